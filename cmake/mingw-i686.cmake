# Cross-compiles the Windows build that users get: 32-bit, run by Wine's
# 32-bit loader.
set(MINGW_PROCESSOR i686)
set(WINE_NAMES wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
