# The same Windows build for 64-bit Windows: what the tests run under Wine on
# machines that cannot execute 32-bit code.
set(MINGW_PROCESSOR x86_64)
set(WINE_NAMES wine64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
