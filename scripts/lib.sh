# Shared by the scripts: where things are, installing what is missing, configuring and building.
# Sourced, not run.

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}

# What building and running the program needs, as Debian packages.
RUN_PACKAGES=(cmake ninja-build g++ pkg-config libsdl2-dev libgl-dev libglu1-mesa-dev libgl1-mesa-dri)
# What the tests and benchmarks need on top.
TEST_PACKAGES=(libgtest-dev libgmock-dev libbenchmark-dev xvfb xdotool x11-utils x11-apps imagemagick clang
               libclang-rt-dev desktop-file-utils appstream dpkg-dev file pngcheck)
# What the Windows cross-build needs (scripts/build-windows; SDL2 comes from Debian's source
# package, GoogleTest from /usr/src/googletest), and what running its tests under Wine needs on
# top of the Linux build's tests (scripts/test-windows).
WINDOWS_PACKAGES=(cmake ninja-build mingw-w64 dpkg-dev googletest)
WINE_PACKAGES=(wine64 wine openbox)

say() { printf '%s\n' "$*" >&2; }

# Installs the Debian packages among "$@" that are not installed yet.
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
        say "  xwininfo (x11-utils), xlogo (x11-apps) and ImageMagick."
        say "Missing here: ${missing[*]}"
        exit 1
    fi
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    say "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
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

# True when an X server answers on $DISPLAY.
display_usable() {
    [ -n "${DISPLAY:-}" ] && command -v xdpyinfo >/dev/null 2>&1 && xdpyinfo >/dev/null 2>&1
}

# Starts a private Xvfb and exports its DISPLAY; stopped when the calling shell exits.
start_private_xvfb() {
    local fd_file
    fd_file=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fd_file" >/dev/null 2>&1 &
    XVFB_PID=$!
    trap 'kill "$XVFB_PID" 2>/dev/null; wait "$XVFB_PID" 2>/dev/null' EXIT
    local tries=0
    while [ ! -s "$fd_file" ] && [ $tries -lt 100 ]; do sleep 0.05; tries=$((tries + 1)); done
    if [ ! -s "$fd_file" ]; then
        say "Xvfb did not start"
        exit 1
    fi
    export DISPLAY=":$(head -n1 "$fd_file")"
    rm -f "$fd_file"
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
