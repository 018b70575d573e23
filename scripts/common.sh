# Shared by the scripts: package installation and the Windows-build helpers.
# Sourced, not run.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build"

as_root() {
    if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs the Debian packages named that are not installed yet.
install_packages() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "== installing: ${missing[*]}"
    if [[ " ${missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
        as_root dpkg --add-architecture i386
    fi
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
}

base_packages=(cmake ninja-build g++ make googletest
    g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
    wine wine32:i386 wine64 xvfb xauth util-linux)
# Only the tests need these: a browser that shows the preview's SVG, and
# strace stands in for a full disk.
test_packages=(chromium python3 strace)

# Whether this machine executes 32-bit x86 programs. Some virtual machines
# run 64-bit code only; there 32-bit Wine cannot start at all.
can_run_32bit() {
    local loader=/usr/lib/i386-linux-gnu/ld-linux.so.2
    [ -x "$loader" ] && "$loader" --version >/dev/null 2>&1
}

# The Windows build that Wine can run here: win32 (i686, what users get) where
# 32-bit code runs, else the same sources built for x86_64.
runnable_windows_build() {
    if can_run_32bit; then echo win32; else echo win64; fi
}

windows_toolchain() {
    case "$1" in
        win32) echo "$root/cmake/mingw-i686.cmake" ;;
        win64) echo "$root/cmake/mingw-x86_64.cmake" ;;
    esac
}

wine_for() {
    case "$1" in
        win32) echo wine ;;
        win64) echo /usr/lib/wine/wine64 ;;
    esac
}

configure_and_build() {  # dir, then cmake arguments
    local dir=$1
    shift
    cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir"
}

build_windows() {  # win32 | win64
    configure_and_build "$build/$1" -DCMAKE_TOOLCHAIN_FILE="$(windows_toolchain "$1")" -DCMAKE_BUILD_TYPE=Release
}

# A private Wine prefix per build, made once.
prepare_wine() {  # win32 | win64
    export WINEDEBUG=-all WINEPREFIX="$build/$1/wineprefix"
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        echo "== preparing a Wine prefix in $WINEPREFIX"
        "$(wine_for "$1")" wineboot -i >/dev/null 2>&1 || true
    fi
}
