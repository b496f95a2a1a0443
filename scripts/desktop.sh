# Test desktops, for the scripts, the package tests, the benchmarks and the window tests' harness
# (through tests/support/desktop): a private Xvfb, a window manager on it, weston inside it, and
# the session Windows programs run in under Wine. Each piece is ready by one rule, written here
# once. Sourced, not run.
#
# Every function returns 0 once its piece is ready, or 1 with DESKTOP_WHY saying why (the
# piece's log included). What was started is stopped by desktop_stop, the last started first.
# Logs and runtime folders go to DESKTOP_DIR (made when not set; removed by desktop_stop only
# when it was made here).

DESKTOP_PIDS=()
DESKTOP_WHY=
DESKTOP_WINE=
DESKTOP_WINE_PREFIXES=()

# DESKTOP_DIR, made once.
desktop_dir() {
    if [ -z "${DESKTOP_DIR:-}" ]; then
        DESKTOP_DIR=$(mktemp -d "${TMPDIR:-/tmp}/starfield-desktop.XXXXXX")
        DESKTOP_DIR_MADE=yes
    fi
}

# Records why a piece did not start, with the end of its log if it has one; returns 1.
desktop_failed() {
    local why=$1 log=${2:-}
    DESKTOP_WHY=$why
    if [ -n "$log" ] && [ -s "$log" ]; then DESKTOP_WHY+=$'\n'"--- $(basename "$log") ---"$'\n'"$(tail -n 30 "$log")"; fi
    return 1
}

desktop_alive() { kill -0 "$1" 2>/dev/null; }
# Whether the child PID has ended: gone, or a zombie until it is waited for.
desktop_exited() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
    [[ ${stat##*) } == Z* ]]
}

# Stops what was started, the last first: SIGTERM, then SIGKILL if it has not ended after two
# seconds. (Each is this shell's child: until it is waited for it is a zombie, which kill -0 still
# finds.)
desktop_stop() {
    local i pid tries prefix
    [ -z "$DESKTOP_WINE" ] || wineserver -k 2>/dev/null || true
    DESKTOP_WINE=
    for prefix in "${DESKTOP_WINE_PREFIXES[@]}"; do WINEPREFIX=$prefix wineserver -k 2>/dev/null || true; done
    DESKTOP_WINE_PREFIXES=()
    for ((i = ${#DESKTOP_PIDS[@]} - 1; i >= 0; i--)); do
        pid=${DESKTOP_PIDS[i]}
        kill "$pid" 2>/dev/null || continue
        for ((tries = 0; tries < 40; tries++)); do
            desktop_exited "$pid" && break
            sleep 0.05
        done
        desktop_exited "$pid" || kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    DESKTOP_PIDS=()
    if [ "${DESKTOP_DIR_MADE:-}" = yes ]; then rm -rf "$DESKTOP_DIR"; fi
    DESKTOP_DIR= DESKTOP_DIR_MADE=
    return 0
}

# desktop_xvfb [WIDTHxHEIGHTxDEPTH] [XVFB-ARGUMENTS...]: a private Xvfb (default 1280x1024x24),
# its DISPLAY exported, and DESKTOP_XVFB_PID set. Ready once it has its display number and
# answers. The number is any free one (-displayfd), or one of FIRST to LAST when
# STARFIELD_DISPLAYS=FIRST-LAST says so (on a machine others share). -noreset: by default Xvfb
# resets itself each time its last client disconnects, and refuses a client that connects during
# the reset; tests connect and disconnect all the time, many at once.
desktop_xvfb() {
    local screen=${1:-1280x1024x24}
    [ $# -gt 0 ] && shift
    desktop_dir
    if [ -n "${STARFIELD_DISPLAYS:-}" ]; then
        desktop_xvfb_in_range "$screen" "$@"
    else
        desktop_xvfb_any "$screen" "$@"
    fi || return 1
    local tries=0
    until xdpyinfo >/dev/null 2>&1; do
        desktop_alive "$DESKTOP_XVFB_PID" || desktop_failed "Xvfb on $DISPLAY exited" "$DESKTOP_DIR/xvfb.log" || return 1
        [ $tries -lt 200 ] || desktop_failed "Xvfb on $DISPLAY does not answer" "$DESKTOP_DIR/xvfb.log" || return 1
        sleep 0.05
        tries=$((tries + 1))
    done
}

desktop_xvfb_any() {
    local screen=$1 fd_file log=$DESKTOP_DIR/xvfb.log tries=0
    shift
    fd_file=$(mktemp "$DESKTOP_DIR/displayfd.XXXXXX")
    Xvfb -displayfd 3 -noreset -screen 0 "$screen" -nolisten tcp "$@" 3>"$fd_file" </dev/null >"$log" 2>&1 &
    DESKTOP_XVFB_PID=$!
    DESKTOP_PIDS+=("$DESKTOP_XVFB_PID")
    while [ ! -s "$fd_file" ]; do
        desktop_alive "$DESKTOP_XVFB_PID" || desktop_failed "Xvfb exited as it started (is it installed?)" "$log" || return 1
        [ $tries -lt 400 ] || desktop_failed "Xvfb reported no display within 20 s" "$log" || return 1
        sleep 0.05
        tries=$((tries + 1))
    done
    export DISPLAY=":$(head -n1 "$fd_file")"
    rm -f "$fd_file"
}

# The numbers from FIRST to LAST, each tried in turn from a place of this process's own (so that
# servers starting at once seldom try the same one): a number another server holds makes Xvfb
# exit at once (its lock or its socket taken), and the next is tried.
desktop_xvfb_in_range() {
    local screen=$1 first last count offset i number log=$DESKTOP_DIR/xvfb.log tries fd_file
    shift
    if [[ ! $STARFIELD_DISPLAYS =~ ^([0-9]+)-([0-9]+)$ ]] || [ "${BASH_REMATCH[1]}" -gt "${BASH_REMATCH[2]}" ]; then
        desktop_failed "STARFIELD_DISPLAYS must be FIRST-LAST (e.g. 200-299), not \"$STARFIELD_DISPLAYS\""
        return 1
    fi
    first=${BASH_REMATCH[1]} last=${BASH_REMATCH[2]}
    count=$((last - first + 1))
    offset=$((($$ + RANDOM) % count))
    for ((i = 0; i < count; i++)); do
        number=$((first + (offset + i) % count))
        [ -e "/tmp/.X$number-lock" ] && continue
        fd_file=$(mktemp "$DESKTOP_DIR/displayfd.XXXXXX")
        Xvfb ":$number" -displayfd 3 -noreset -screen 0 "$screen" -nolisten tcp "$@" 3>"$fd_file" </dev/null \
            >"$log" 2>&1 &
        DESKTOP_XVFB_PID=$!
        tries=0
        # It writes its number once it listens; a number taken ends it first.
        while desktop_alive "$DESKTOP_XVFB_PID" && [ ! -s "$fd_file" ] && [ $tries -lt 400 ]; do
            sleep 0.05
            tries=$((tries + 1))
        done
        if [ -s "$fd_file" ]; then
            rm -f "$fd_file"
            DESKTOP_PIDS+=("$DESKTOP_XVFB_PID")
            export DISPLAY=":$number"
            return 0
        fi
        rm -f "$fd_file"
        kill -KILL "$DESKTOP_XVFB_PID" 2>/dev/null
        wait "$DESKTOP_XVFB_PID" 2>/dev/null
    done
    desktop_failed "no display from $first to $last is free (STARFIELD_DISPLAYS), or Xvfb cannot start" "$log"
}

# openbox on $DISPLAY, DESKTOP_WM_PID set. Ready once it manages a window, not when it announces
# itself: it announces itself before it manages windows, and a window mapped in between is never
# managed (it stays unmapped, and SDL waits for ever for it to be mapped). The first time openbox
# runs for a user it builds its font cache, so on a fresh machine that lasts seconds. Each try
# maps a new window, as one it missed stays missed.
desktop_window_manager() {
    local log tries=0 try i managed=no logo
    desktop_dir
    log=$DESKTOP_DIR/openbox.log
    openbox --sm-disable </dev/null >"$log" 2>&1 &
    DESKTOP_WM_PID=$!
    DESKTOP_PIDS+=("$DESKTOP_WM_PID")
    until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
        desktop_alive "$DESKTOP_WM_PID" ||
            desktop_failed "openbox did not start on $DISPLAY (it exited; is it installed?)" "$log" || return 1
        [ $tries -lt 400 ] || desktop_failed "openbox did not start on $DISPLAY within 20 s" "$log" || return 1
        sleep 0.05
        tries=$((tries + 1))
    done
    for try in $(seq 30); do
        xlogo -geometry 20x20+0+0 </dev/null >/dev/null 2>&1 &
        logo=$!
        for i in $(seq 10); do
            if xprop -root _NET_CLIENT_LIST 2>/dev/null | grep -q 'window id # 0x'; then
                managed=yes
                break
            fi
            sleep 0.1
        done
        kill "$logo" 2>/dev/null
        wait "$logo" 2>/dev/null
        [ $managed = yes ] && return 0
    done
    desktop_failed "openbox on $DISPLAY did not manage a window within 30 s" "$log"
}

# desktop_weston [SCALE]: weston's X11 backend on $DISPLAY (whose screen must be larger than the
# output at that scale: 1280x1024 times SCALE, plus 64), a real compositor with a seat. Sets
# DESKTOP_WESTON_PID, DESKTOP_WAYLAND_DISPLAY, DESKTOP_RUNTIME_DIR (its clients' XDG_RUNTIME_DIR)
# and DESKTOP_WESTON_WINDOW; exports none of them (a client must not see DISPLAY either, or SDL
# picks X11). Ready once its window is on the screen and its shell client has made the background
# and the panel: a pointer entering before that can bring the shell client down, and weston with
# it. weston 10's shell client now and then fails as it starts and weston quits: tried three times.
desktop_weston() {
    local scale=${1:-1} attempt
    desktop_dir
    for attempt in 1 2 3; do
        desktop_weston_once "$scale" "$attempt" && return 0
        kill -KILL "$DESKTOP_WESTON_PID" 2>/dev/null
        wait "$DESKTOP_WESTON_PID" 2>/dev/null
        unset 'DESKTOP_PIDS[${#DESKTOP_PIDS[@]}-1]'
    done
    return 1
}

desktop_weston_once() {
    local scale=$1 attempt=$2 log tries=0 graph
    DESKTOP_RUNTIME_DIR=$DESKTOP_DIR/wayland-$attempt
    mkdir -m 0700 "$DESKTOP_RUNTIME_DIR" || desktop_failed "cannot make $DESKTOP_RUNTIME_DIR" || return 1
    DESKTOP_WAYLAND_DISPLAY=wayland-starfield
    log=$DESKTOP_DIR/weston-$attempt.log
    # --debug: for weston-debug, which reads the scene graph.
    XDG_RUNTIME_DIR=$DESKTOP_RUNTIME_DIR weston --backend=x11-backend.so --use-pixman \
        --socket="$DESKTOP_WAYLAND_DISPLAY" --width=1280 --height=1024 --idle-time=0 --scale="$scale" --debug \
        --log="$log" </dev/null >/dev/null 2>&1 &
    DESKTOP_WESTON_PID=$!
    DESKTOP_PIDS+=("$DESKTOP_WESTON_PID")
    DESKTOP_WESTON_WINDOW=
    while :; do
        desktop_alive "$DESKTOP_WESTON_PID" ||
            desktop_failed "weston did not start on $DISPLAY (it exited; is it installed?)" "$log" || return 1
        [ $tries -lt 400 ] || desktop_failed "weston did not start on $DISPLAY within 20 s" "$log" || return 1
        [ -n "$DESKTOP_WESTON_WINDOW" ] ||
            DESKTOP_WESTON_WINDOW=$(xdotool search --onlyvisible --class '^Weston Compositor$' 2>/dev/null | head -n1)
        graph=$(desktop_wayland_client weston-debug scene-graph 2>/dev/null || true)
        if [ -n "$DESKTOP_WESTON_WINDOW" ] && [[ $graph == *"background for output"* ]] &&
            [[ $graph == *"panel for output"* ]]; then
            break
        fi
        sleep 0.05
        tries=$((tries + 1))
    done
    # Keys go to weston's window whichever window the pointer is in; the pointer waits in the
    # output's bottom right corner, out of the way. (weston moves its pointer by the X pointer's
    # motion and puts it at the X pointer's place only as it enters: so it leaves the window first.)
    xdotool windowfocus --sync "$DESKTOP_WESTON_WINDOW" >/dev/null 2>&1
    xdotool mousemove --sync $((1280 * scale + 32)) 16 mousemove --sync $((1280 * scale - 1)) \
        $((1024 * scale - 1)) >/dev/null 2>&1
    # Still there a moment later: weston quits if its shell client fails as it starts.
    sleep 0.2
    desktop_alive "$DESKTOP_WESTON_PID" || desktop_failed "weston quit as it started" "$log"
}

# Runs a command as a client of the compositor desktop_weston started: no DISPLAY.
desktop_wayland_client() {
    env -u DISPLAY XDG_RUNTIME_DIR="$DESKTOP_RUNTIME_DIR" WAYLAND_DISPLAY="$DESKTOP_WAYLAND_DISPLAY" "$@"
}

# desktop_wine PREFIX SDL_BIN: the session Windows programs run in here: a private Xvfb
# (exported DISPLAY) with openbox, and one wineserver kept running until desktop_stop (without it
# every Wine program pays seconds to start one), in the Wine prefix PREFIX, made the first time.
# SDL2.dll is found in the folder SDL_BIN. No Mono or Gecko prompts, and no debugger: a program
# that crashes ends at once with its exit status, where Wine would start winedbg, which waits for
# ever.
desktop_wine() {
    local sdl_bin
    sdl_bin=$(cd "$2" && pwd) || desktop_failed "no folder $2" || return 1
    desktop_xvfb || return 1
    desktop_window_manager || return 1
    export WINEPREFIX=$1 WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d" WINEDEBUG=fixme-all
    # WINEPATH holds Windows paths; Z: is the root of the Linux file system.
    export WINEPATH="Z:${sdl_bin//\//\\}"
    DESKTOP_WINE=yes
    desktop_wine_prefix "$WINEPREFIX"
}

# desktop_wine_density DOTS_PER_INCH PREFIX: beside the session desktop_wine started, on the same
# display, a Wine prefix of its own whose desktop has another pixel density (192: a scale of
# 200 %), as its registry says (LogPixels); made the first time, and served by a wineserver of its
# own until desktop_stop. Programs run in it with WINEPREFIX=PREFIX.
desktop_wine_density() {
    local dpi=$1 prefix=$2
    [ -n "$DESKTOP_WINE" ] || desktop_failed "no Wine session to add a prefix to" || return 1
    DESKTOP_WINE_PREFIXES+=("$prefix")
    WINEPREFIX=$prefix desktop_wine_prefix "$prefix" "$dpi"
}

# desktop_wine_prefix PREFIX [DOTS_PER_INCH]: starts the wineserver of the prefix WINEPREFIX
# names (PREFIX, for the messages), making the prefix the first time, with the density given.
desktop_wine_prefix() {
    mkdir -p "$WINEPREFIX"
    wineserver -p </dev/null >/dev/null 2>&1 || desktop_failed "wineserver did not start for $1" || return 1
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        printf 'Making the Wine prefix %s\n' "$1" >&2
        wineboot -i >/dev/null 2>&1
        # Wine draws the window's frame itself, as Windows does, rather than leaving it to the
        # window manager: so the outer frame is the one the program sizes.
        /usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1
    else
        # Starts the session's own processes (the desktop among them) before anyone else's.
        wineboot >/dev/null 2>&1
    fi
    [ -z "${2:-}" ] || /usr/lib/wine/wine64 reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD \
        /d "$2" /f >/dev/null 2>&1 || desktop_failed "cannot set the density of $1"
}
