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

# The Debian mirror this machine's apt already uses for its own release, from
# the one-line or the deb822 source lists; fails when none names the release.
debian_mirror() {
    local codename file
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    [ -n "$codename" ] || return 1
    {
        for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
            [ -f "$file" ] || continue
            sed -e 's/#.*//' -e 's/\[[^]]*\]//' "$file" |
                awk -v s="$codename" '$1 == "deb" && $3 == s { print $2 }'
        done
        for file in /etc/apt/sources.list.d/*.sources; do
            [ -f "$file" ] || continue
            awk -v s="$codename" '
                function flush() { if (deb && suite && uri != "") print uri; uri = ""; deb = suite = 0 }
                /^[ \t]*#/ { next }
                /^[ \t]*$/ { flush(); next }
                tolower($1) == "types:" { for (i = 2; i <= NF; i++) if ($i == "deb") deb = 1 }
                tolower($1) == "uris:" { uri = $2 }
                tolower($1) == "suites:" { for (i = 2; i <= NF; i++) if ($i == s) suite = 1 }
                END { flush() }' "$file"
        done
    } | head -n 1 | grep .
}

# qemu's i386 user-mode emulator, version 10 from the release's backports
# (older ones let Wine's fixed-address mappings land elsewhere and Wine stops),
# fetched once into the build folder with private apt lists: the machine's own
# apt set-up and installed packages stay as they are. Prints the emulator's path.
qemu_i386() {
    local dir="$build/qemu" codename mirror deb
    if [ ! -x "$dir/usr/bin/qemu-i386" ]; then
        codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
        mirror=$(debian_mirror) || { echo "no Debian mirror in this machine's apt sources" >&2; return 1; }
        rm -rf "$dir"
        mkdir -p "$dir/apt/lists/partial" "$dir/apt/cache/archives/partial" "$dir/apt/parts"
        echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $codename-backports main" \
            >"$dir/apt/sources.list"
        local apt=(apt-get -qq -o Dir::Etc::sourcelist="$dir/apt/sources.list"
            -o Dir::Etc::sourceparts="$dir/apt/parts" -o Dir::State::Lists="$dir/apt/lists"
            -o Dir::Cache="$dir/apt/cache" -o APT::Sandbox::User="$(id -un)")
        "${apt[@]}" update >&2 &&
            (cd "$dir" && "${apt[@]}" download "qemu-user/$codename-backports" >&2) ||
            { echo "qemu-user could not be fetched from $codename-backports" >&2; return 1; }
        deb=$(ls "$dir"/qemu-user_*.deb)
        dpkg-deb --fsys-tarfile "$deb" |
            tar -x -C "$dir" ./usr/bin/qemu-i386 ./usr/share/qemu/binfmt.d/qemu-i386.conf || return 1
        rm -rf "$deb" "$dir/apt"
    fi
    echo "$dir/usr/bin/qemu-i386"
}

# How the i686 build's programs run here: "direct" where the machine executes
# 32-bit code, "qemu" where a private namespace can send them through qemu.
# Otherwise fails, with the reason on standard error.
i686_route() {
    if can_run_32bit; then echo direct; return 0; fi
    local kernel major minor
    kernel=$(uname -r)
    IFS=. read -r major minor _ <<<"$kernel"
    if [ "$major" -lt 6 ] || { [ "$major" -eq 6 ] && [ "${minor%%[!0-9]*}" -lt 7 ]; }; then
        echo "kernel $kernel is older than 6.7 (no binfmt_misc of its own in a namespace)" >&2
        return 1
    fi
    if ! unshare --user --map-root-user --mount --fork \
        mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc 2>/dev/null; then
        echo "no user namespace with its own binfmt_misc allowed here" >&2
        return 1
    fi
    qemu_i386 >/dev/null || return 1
    echo qemu
}

# Runs a command where the i686 build's programs run (see i686_route). Under
# qemu: in a private user and mount namespace whose own binfmt_misc hands every
# i386 ELF program to qemu, with the flags F (the emulator is opened now, so it
# is found from anywhere) and P (programs see their own argv[0]); Wine starts
# further 32-bit programs itself, and they go through qemu too, while 64-bit
# ones (the wineserver, Xvfb, ctest) run natively. The registration is gone
# with the namespace; nothing changes for the rest of the machine.
run_i686() {  # direct | qemu, then the command
    local route=$1
    shift
    if [ "$route" = direct ]; then "$@"; return; fi
    local qemu
    qemu=$(qemu_i386) || return 1
    unshare --user --map-root-user --mount --fork bash -c '
        set -e
        mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
        IFS=: read -r _ _ _ _ magic mask _ <"$2"
        echo ":tessaline-i386:M::$magic:$mask:$1:FP" >/proc/sys/fs/binfmt_misc/register
        shift 2
        exec "$@"' run_i686 "$qemu" "${qemu%/bin/qemu-i386}/share/qemu/binfmt.d/qemu-i386.conf" "$@"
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

build_windows() {  # win32 | win64, then further cmake arguments
    local target=$1
    shift
    configure_and_build "$build/$target" -DCMAKE_TOOLCHAIN_FILE="$(windows_toolchain "$target")" \
        -DCMAKE_BUILD_TYPE=Release "$@"
}

# A private Wine prefix per build, made once.
prepare_wine() {  # win32 | win64
    export WINEDEBUG=-all WINEPREFIX="$build/$1/wineprefix"
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        echo "== preparing a Wine prefix in $WINEPREFIX"
        "$(wine_for "$1")" wineboot -i >/dev/null 2>&1 || true
    fi
}

# Keeps one wineserver for the prefix until stop_wineserver. Debian starts
# wineserver with -p0: it shuts down the moment its last program ends, and a
# program that starts in that moment can find the server's socket closing under
# it ("wine client error:0: recvmsg: Connection reset by peer"). Test programs
# started one after another do that now and then. Wine's own services live as
# long as the server: they are started here with no pipe of ours, since ctest
# waits for every holder of a test's output to close it.
start_wineserver() {  # win32 | win64
    /usr/lib/wine/wineserver -p </dev/null >/dev/null 2>&1
    "$(wine_for "$1")" cmd /c exit </dev/null >/dev/null 2>&1 || true
}

# Ends the kept wineserver and what it serves, once it has written the prefix.
stop_wineserver() {
    /usr/lib/wine/wineserver -k 2>/dev/null || true
    /usr/lib/wine/wineserver -w
}

# Runs a Windows build's test programs (the release zip's check among them) in
# a private X server, four at a time: the editor's tests, which mostly wait on
# windows, run as shards with an X server and a prefix each (wine_shard.sh).
# Then writes the command's output for a table of settings into
# build/BUILD/outputs, which test.sh compares between the two builds.
windows_tests() {  # win32 | win64
    local t=$SECONDS
    prepare_wine "$1"
    echo "-- Wine prefix ready in $((SECONDS - t))s"
    xvfb-run -a -s "-screen 0 1280x1024x24" bash -c 'source "$1"; windows_tests_on_display "$2"' \
        windows_tests "$root/scripts/common.sh" "$1"
}

# The lock between the builds: the native tests' program runs its test of it
# with the x86_64 build's command under wine64 (the lock is the same code in
# both Windows builds). Nothing to do without a native build.
between_builds() {  # win32 | win64
    local tests="$build/native/tests/cli/cli_tests"
    [ "$1" = win64 ] && [ -x "$tests" ] || return 0
    TESSALINE_WINDOWS_CLI="$build/$1/tessaline-cli.exe" TESSALINE_WINE="$(command -v "$(wine_for "$1")")" \
        "$tests" --fixtures "$root/tests/fixtures" --gtest_filter='CliBetweenBuilds.*'
}

# windows_tests' work, in its X server, with one wineserver throughout. The
# server is stopped whatever the tests did: kept, it would outlive the run.
windows_tests_on_display() {  # win32 | win64
    local t=$SECONDS status=0
    start_wineserver "$1"
    # A test that hangs fails after 15 minutes, not at the limit of the whole run.
    if (cd "$build/$1" && ctest --output-on-failure -j4 --timeout 900) && between_builds "$1"; then
        echo "-- $1 tests ran in $((SECONDS - t))s"
        t=$SECONDS
        if bash "$root/tests/release/command_outputs.sh" "$build/$1/tessaline-cli.exe" "$(wine_for "$1")" \
            "$build/$1/outputs"; then
            echo "-- $1 command output written in $((SECONDS - t))s"
        else
            status=1
        fi
    else
        status=1
    fi
    stop_wineserver
    return $status
}
