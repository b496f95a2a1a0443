# Shared by the package tests: failing with a message, temporary folders, a private Xvfb, and
# starting, watching and quitting the program in it. Sourced, not run. Every wait is bounded.

set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/desktop.sh"

# ctest's code for a test that did not run.
SKIP=77

CLEANUP=()
APP_PID=
EXIT_CODE=

fail() {
    printf 'FAIL: %s\n' "$*" >&2
    exit 1
}

note() { printf '%s\n' "$*" >&2; }

# Runs the cleanups, the last registered first; kills what is still running.
cleanup() {
    local i
    if [ -n "$APP_PID" ] && kill -0 "$APP_PID" 2>/dev/null; then
        kill "$APP_PID" 2>/dev/null || true
        wait "$APP_PID" 2>/dev/null || true
    fi
    for ((i = ${#CLEANUP[@]} - 1; i >= 0; i--)); do eval "${CLEANUP[i]}" || true; done
    desktop_stop
}
trap cleanup EXIT

# Sets the variable named NAME to a new temporary folder, removed when the test ends.
make_temp_dir() {
    local made
    made=$(mktemp -d "${TMPDIR:-/tmp}/starfield-package.XXXXXX")
    CLEANUP+=("rm -rf '$made'")
    printf -v "$1" '%s' "$made"
}

require() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null 2>&1 || fail "$tool is not installed (scripts/test installs what the tests need)"
    done
}

# Starts a private Xvfb and exports its DISPLAY; it is stopped when the test ends.
start_xvfb() {
    require Xvfb xdotool xwininfo
    desktop_xvfb || fail "$DESKTOP_WHY"
    unset SDL_VIDEODRIVER WAYLAND_DISPLAY
}

# Installs the build into DESTDIR with the given prefix (default /usr).
install_into() {
    local destdir=$1 prefix=${2:-/usr}
    DESTDIR=$destdir timeout 120 "$CMAKE" --install "$BUILD_DIR" --config "$CONFIG" --prefix "$prefix" >/dev/null ||
        fail "cmake --install --prefix $prefix failed"
}

# The value of KEY in a desktop entry's main group.
desktop_value() {
    sed -n "s/^$2=//p" "$1" | head -n1
}

# The ids of the message-box windows titled TITLE: SDL gives them no class, only a name.
box_windows() {
    xwininfo -root -tree 2>/dev/null | grep -F "\"$1\": (" | awk '{print $1}' || true
}

# True when SDL can show a box here: the X server has the core fonts its X11 box asks for
# (xfonts-base), or zenity is there to show one instead.
box_possible() {
    [ -n "$(xlsfonts -fn '-*-*-medium-r-normal--*-120-*-*-*-*-*-*' 2>/dev/null)" ] || command -v zenity >/dev/null 2>&1
}

# Starts PROGRAM in FOLDER with its output in LOG; sets APP_PID.
start_program() {
    local program=$1 folder=$2 log=$3
    (cd "$folder" && exec "$program") >"$log" 2>&1 &
    APP_PID=$!
}

# Waits for a visible window of APP_PID and prints its id; fails with what is on screen if none
# comes within SECONDS.
wait_for_window() {
    local seconds=${1:-30} window
    window=$(timeout "$seconds" xdotool search --sync --onlyvisible --pid "$APP_PID" 2>/dev/null | head -n1) || true
    if [ -z "$window" ]; then
        note "windows on the screen:"
        xwininfo -root -tree 2>/dev/null | grep -E '^\s+0x' | head -n 20 >&2 || true
        fail "no visible window of the program appeared within $seconds s"
    fi
    printf '%s\n' "$window"
}

# Waits for a box titled TITLE to appear and prints its id, or fails.
wait_for_box() {
    local title=$1 tries=0 box=
    while [ -z "$box" ] && [ $tries -lt 300 ]; do
        kill -0 "$APP_PID" 2>/dev/null || fail "the program exited before its box appeared"
        box=$(box_windows "$title" | head -n1)
        [ -n "$box" ] || sleep 0.1
        tries=$((tries + 1))
    done
    [ -n "$box" ] || fail "no box titled \"$title\" appeared within 30 s"
    printf '%s\n' "$box"
}

# Waits until WINDOW has the input focus, as SDL takes it when its window maps on a bare server.
wait_for_focus() {
    local window=$1 tries=0
    while [ "$(xdotool getwindowfocus 2>/dev/null || true)" != "$window" ]; do
        [ $tries -lt 200 ] || fail "the program's window did not get the input focus within 20 s"
        sleep 0.1
        tries=$((tries + 1))
    done
}

# Waits up to SECONDS for APP_PID to end and sets EXIT_CODE to its exit code, or fails.
wait_for_exit() {
    local seconds=$1 tries=0
    while kill -0 "$APP_PID" 2>/dev/null; do
        [ $tries -lt $((seconds * 10)) ] || fail "the program did not end within $seconds s"
        sleep 0.1
        tries=$((tries + 1))
    done
    EXIT_CODE=0
    wait "$APP_PID" || EXIT_CODE=$?
    APP_PID=
}

# Starts PROGRAM in FOLDER as a menu would, checks that its window shows with no box titled
# TITLE, quits it with Escape at the focused window and checks that it ends with code 0.
run_and_quit() {
    local program=$1 folder=$2 title=$3 dir log window boxes
    make_temp_dir dir
    log=$dir/output.log
    start_program "$program" "$folder" "$log"
    window=$(wait_for_window 30)
    # The start-up boxes all come before the window is shown, and each waits to be dismissed.
    boxes=$(box_windows "$title")
    [ -z "$boxes" ] || fail "a box titled \"$title\" is on the screen beside the window; program output: $(cat "$log")"
    wait_for_focus "$window"
    xdotool key Escape
    wait_for_exit 30
    [ "$EXIT_CODE" = 0 ] || fail "the program ended with code $EXIT_CODE after Escape; output: $(cat "$log")"
}

# The paths that docs/install.md's table "What is installed where" names, one a line, sorted;
# with "package", only those it does not mark as left out of the package.
documented_install_paths() {
    awk -v only="${2:-}" '
        /^## / { inside = ($0 == "## What is installed where") }
        inside && /^\| `/ {
            if (only == "package" && /not in the package/) next
            split($0, cell, "`"); print cell[2]
        }' "$1/docs/install.md" | sort
}
