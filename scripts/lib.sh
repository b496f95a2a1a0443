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

# Test desktops: one library for the scripts, the package tests, the benchmarks and the window
# tests' harness.
source "$ROOT/scripts/desktop.sh"

# Starts a private Xvfb and exports its DISPLAY; stopped when the calling shell exits.
start_private_xvfb() {
    trap desktop_stop EXIT
    desktop_xvfb || { say "$DESKTOP_WHY"; exit 1; }
    say "Using a private Xvfb on $DISPLAY"
}

# Starts the Wine session (desktop_wine) in the Wine prefix $1 with SDL2.dll from the folder $2;
# stopped when the calling shell exits.
start_wine_session() {
    trap desktop_stop EXIT
    desktop_wine "$1" "$2" || { say "$DESKTOP_WHY"; exit 1; }
}
