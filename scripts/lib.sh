# Shared by the scripts: where things are, installing what is missing, configuring and building.
# Sourced, not run.

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}

# What building and running the program needs, as Debian packages.
RUN_PACKAGES=(cmake ninja-build g++ pkg-config libsdl2-dev libgl-dev libglu1-mesa-dev libgl1-mesa-dri)
# What the tests and benchmarks need on top.
# xfonts-base: the X server's core fonts, which SDL's X11 message boxes draw their text with;
# Xvfb's xserver-common only recommends them, and recommends are not installed. The Wayland
# window tests run weston inside Xvfb; SDL shows message boxes there with zenity, and libdecor's
# plugin draws the window's frame (as a desktop installing recommended packages has it), whose
# close button the tests click.
TEST_PACKAGES=(libgtest-dev libgmock-dev libbenchmark-dev xvfb xdotool x11-utils x11-apps imagemagick clang
               libclang-rt-dev desktop-file-utils appstream dpkg-dev file pngcheck xfonts-base lintian openbox
               weston zenity libdecor-0-plugin-1-cairo)
# What the Windows cross-build needs (scripts/build-windows; SDL2 comes from Debian's source
# package, GoogleTest from /usr/src/googletest), and what running its tests under Wine needs on
# top of the Linux build's tests (scripts/test-windows).
WINDOWS_PACKAGES=(cmake ninja-build mingw-w64 dpkg-dev googletest)
WINE_PACKAGES=(wine64 wine openbox)
# What the browser build needs (scripts/build-web; SDL2 comes from Debian's source package), and
# what testing it needs on top: Debian's Chromium, driven from Node through playwright-core,
# which npm installs from the lock file in tests/web/.
WEB_PACKAGES=(cmake ninja-build emscripten dpkg-dev)
WEB_TEST_PACKAGES=(chromium npm)

say() { printf '%s\n' "$*" >&2; }

# Prints the calling script's usage, its header comment, and exits with CODE (default 0).
usage() {
    sed -n '2,/^\([^#]\|$\)/ { /^#/ { s/^# \{0,1\}//; p } }' "$0"
    exit "${1:-0}"
}

# Answers --help with the usage, and any other argument with the usage on standard error and
# code 2: for the scripts that take no arguments.
no_arguments() {
    [ $# -eq 0 ] && return 0
    case "$1" in -h | --help) usage 0 ;; esac
    say "$(basename "$0"): unknown argument: $1"
    usage 2 >&2
}

# Sets CTEST_ARGS to the arguments that go on to ctest: -L/-LE/-R/-E/-j with a value, -V/-VV,
# --repeat with a value, --stop-on-failure, and everything after "--". Answers --help with the
# usage and anything else with the usage on standard error and code 2.
CTEST_ARGS=()
ctest_arguments() {
    while [ $# -gt 0 ]; do
        case "$1" in
        -h | --help) usage 0 ;;
        -L | -LE | -R | -E | -j | --parallel | --repeat | --label-regex | --tests-regex | --exclude-regex | --label-exclude)
            [ $# -ge 2 ] || { say "$(basename "$0"): $1 needs a value"; usage 2 >&2; }
            CTEST_ARGS+=("$1" "$2")
            shift 2 ;;
        -V | -VV | --verbose | --extra-verbose | --stop-on-failure)
            CTEST_ARGS+=("$1")
            shift ;;
        --)
            shift
            CTEST_ARGS+=("$@")
            break ;;
        *)
            say "$(basename "$0"): unknown argument: $1"
            usage 2 >&2 ;;
        esac
    done
}

# Installs the Debian packages among "$@" that are not installed yet. apt-get's output goes to
# the file INSTALL_LOG names when it is set (the caller's summary names it), else to standard
# error.
install_missing() {
    local missing=() package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if ! command -v apt-get >/dev/null 2>&1; then
        say "This is not a Debian-like system, so install these by hand and run this again:"
        say "  a C++20 compiler, CMake 3.25 or newer, Ninja, the SDL2 development files, OpenGL and GLU"
        say "  development files; for the tests also GoogleTest, Google Benchmark, Xvfb, xdotool,"
        say "  xwininfo (x11-utils), xlogo (x11-apps), ImageMagick, openbox and lintian."
        say "Missing here: ${missing[*]}"
        exit 1
    fi
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    say "Installing: ${missing[*]}${INSTALL_LOG:+ (log: $INSTALL_LOG)}"
    local status=0
    if [ -n "${INSTALL_LOG:-}" ]; then
        apt_install "${sudo[@]}" -- "${missing[@]}" >>"$INSTALL_LOG" 2>&1 || status=$?
    else
        apt_install "${sudo[@]}" -- "${missing[@]}" >&2 || status=$?
    fi
    if [ $status -ne 0 ]; then
        [ -z "${INSTALL_LOG:-}" ] || tail -n 20 "$INSTALL_LOG" >&2
        say "Installing failed${INSTALL_LOG:+; the whole log is in $INSTALL_LOG}"
        exit 1
    fi
}

# apt-get update and install, through the command before "--" (sudo, or nothing).
apt_install() {
    local prefix=()
    while [ "$1" != "--" ]; do prefix+=("$1"); shift; done
    shift
    "${prefix[@]}" apt-get update -qq &&
        DEBIAN_FRONTEND=noninteractive "${prefix[@]}" apt-get install -y -qq --no-install-recommends "$@"
}

# apt-get source needs a deb-src entry; this adds one beside each deb entry of the archives the
# machine already uses (deb822 files in sources.list.d, or the one-line sources.list).
add_deb_src() {
    local file sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] || continue
        grep -qE '^Types:.*\bdeb-src\b' "$file" && return 0
    done
    if [ -f /etc/apt/sources.list ] && grep -qE '^deb-src ' /etc/apt/sources.list; then return 0; fi
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        say "Adding deb-src entries for the archives in /etc/apt/sources.list.d/debian.sources"
        sed -e 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
            "${sudo[@]}" tee /etc/apt/sources.list.d/debian-src.sources >/dev/null
    elif [ -f /etc/apt/sources.list ]; then
        say "Adding deb-src lines for the archives in /etc/apt/sources.list"
        sed -n -e 's/^deb \(.*\)/deb-src \1/p' /etc/apt/sources.list |
            "${sudo[@]}" tee /etc/apt/sources.list.d/debian-src.list >/dev/null
    else
        say "No Debian archive is configured here, so apt-get source cannot fetch SDL2"
        exit 1
    fi
    "${sudo[@]}" apt-get update -qq
}

# The version of Debian's SDL2 source package, e.g. 2.26.5+dfsg-1.
sdl_version() {
    apt-cache showsrc libsdl2 2>/dev/null | sed -n 's/^Version: //p' | sort -V | tail -n1
}

# Debian's own SDL2 source, for the builds that make SDL2 themselves (Windows, the browser):
# fetched with apt-get source once per version into DIR/sdl2-VERSION/source/tree. Sets
# SDL_VERSION, SDL_DIR (DIR/sdl2-VERSION, where the caller keeps its build) and SDL_SOURCE.
fetch_sdl_source() {
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    add_deb_src
    SDL_VERSION=$(sdl_version)
    if [ -z "$SDL_VERSION" ]; then
        "${sudo[@]}" apt-get update -qq
        SDL_VERSION=$(sdl_version)
    fi
    [ -n "$SDL_VERSION" ] || { say "apt-cache knows no source package libsdl2"; exit 1; }
    SDL_DIR=$1/sdl2-$SDL_VERSION
    SDL_SOURCE=$SDL_DIR/source/tree
    [ -f "$SDL_SOURCE/CMakeLists.txt" ] && return 0
    rm -rf "$SDL_DIR"
    mkdir -p "$SDL_DIR/source"
    say "Fetching Debian's SDL2 $SDL_VERSION source"
    if ! (cd "$SDL_DIR/source" && apt-get source -qq --download-only "libsdl2=$SDL_VERSION" &&
        dpkg-source -x ./*.dsc tree) >"$SDL_DIR/fetch.log" 2>&1; then
        cat "$SDL_DIR/fetch.log" >&2
        say "Could not fetch SDL2's source"
        exit 1
    fi
}

# Configures BUILD_DIR with the given cache settings, then builds the given targets.
configure_and_build() {
    local settings=() targets=()
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do settings+=("$1"); shift; done
    [ "${1:-}" = "--" ] && shift
    targets=("$@")
    local generator=()
    [ -f "$BUILD_DIR/CMakeCache.txt" ] || generator=(-G Ninja)
    cmake -S "$ROOT" -B "$BUILD_DIR" "${generator[@]}" "${settings[@]}" >/dev/null
    if [ ${#targets[@]} -eq 0 ]; then
        cmake --build "$BUILD_DIR" --parallel
    else
        cmake --build "$BUILD_DIR" --parallel --target "${targets[@]}"
    fi
}

# The table scripts/bench prints, for it and for the bench scripts it calls: a header, section
# titles, and rows of a description in plain words, the figure, and optionally a target and the
# verdict on it ("figure only" when there is no target).
bench_header() {
    bench_row "What is measured" "Figure" "Target" "Verdict"
    bench_row "----------------" "------" "------" "-------"
}
bench_section() { printf '%s\n' "$1"; }
bench_row() {
    local target=${3:--} verdict=${4:-figure only}
    [ -n "${3:-}" ] || verdict="figure only"
    printf '  %-68s %-24s %-9s %s\n' "$1" "$2" "$target" "$verdict"
}
# The verdict on VALUE against an upper LIMIT: OK, MISSED (by how much), or NO FIGURE.
bench_verdict() {
    local value=$1 limit=$2
    [ -z "$value" ] && { echo "NO FIGURE"; return; }
    awk -v v="$value" -v l="$limit" 'BEGIN {
        if (v <= l) print "OK"
        else if (l > 0) printf "MISSED (+%.1f %%)\n", 100 * (v - l) / l
        else printf "MISSED\n" }'
}

# True when an X server answers on $DISPLAY.
display_usable() {
    [ -n "${DISPLAY:-}" ] && command -v xdpyinfo >/dev/null 2>&1 && xdpyinfo >/dev/null 2>&1
}

# Starts a private Xvfb and exports its DISPLAY once it answers; stopped when the calling shell
# exits. -noreset: by default Xvfb resets itself each time its last client disconnects, and a
# client that connects during the reset is refused. Tests connect and disconnect all the time,
# many at once, so the server must stay up between them.
start_private_xvfb() {
    local fd_file tries=0
    fd_file=$(mktemp)
    Xvfb -displayfd 3 -noreset -screen 0 1280x1024x24 -nolisten tcp 3>"$fd_file" >/dev/null 2>&1 &
    XVFB_PID=$!
    trap 'kill "$XVFB_PID" 2>/dev/null; wait "$XVFB_PID" 2>/dev/null' EXIT
    while [ ! -s "$fd_file" ] && [ $tries -lt 200 ] && kill -0 "$XVFB_PID" 2>/dev/null; do
        sleep 0.05
        tries=$((tries + 1))
    done
    if [ ! -s "$fd_file" ]; then
        say "Xvfb did not start"
        exit 1
    fi
    export DISPLAY=":$(head -n1 "$fd_file")"
    rm -f "$fd_file"
    tries=0
    until display_usable; do
        tries=$((tries + 1))
        if [ $tries -ge 100 ] || ! kill -0 "$XVFB_PID" 2>/dev/null; then
            say "Xvfb on $DISPLAY does not answer"
            exit 1
        fi
        sleep 0.05
    done
    say "Using a private Xvfb on $DISPLAY"
}

# Starts the session Windows programs run in here: a private Xvfb (exported DISPLAY) with
# openbox, and one wineserver kept running until the calling shell exits (without it every Wine
# program pays seconds to start one), in the Wine prefix $1, made the first time. SDL2.dll is
# found in the folder $2. No Mono or Gecko prompts.
start_wine_session() {
    local sdl_bin
    sdl_bin=$(cd "$2" && pwd)
    start_private_xvfb
    export WINEPREFIX=$1 WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=fixme-all
    # WINEPATH holds Windows paths; Z: is the root of the Linux file system.
    export WINEPATH="Z:${sdl_bin//\//\\}"
    openbox --sm-disable >/dev/null 2>&1 &
    OPENBOX_PID=$!
    trap 'wineserver -k 2>/dev/null; kill "$OPENBOX_PID" "$XVFB_PID" 2>/dev/null; wait "$OPENBOX_PID" "$XVFB_PID" 2>/dev/null' EXIT
    local tries=0
    until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
        tries=$((tries + 1))
        [ $tries -lt 200 ] || { say "openbox did not start"; exit 1; }
        sleep 0.05
    done
    mkdir -p "$WINEPREFIX"
    wineserver -p </dev/null >/dev/null 2>&1
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        say "Making the Wine prefix $WINEPREFIX"
        wineboot -i >/dev/null 2>&1
        # Wine draws the window's frame itself, as Windows does, rather than leaving it to the
        # window manager: so the outer frame is the one the program sizes.
        /usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1
    else
        # Starts the session's own processes (the desktop among them) before anyone else's.
        wineboot >/dev/null 2>&1
    fi
}
