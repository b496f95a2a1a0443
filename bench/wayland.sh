#!/usr/bin/env bash
# The frame-rate ratio on Wayland: the program's loop against the bare loop on the same window
# (starfield_bench_frames, as scripts/bench runs it on X11), at output scale 1 and 2, with the
# program a client of weston's X11 backend inside a private Xvfb and no X server reachable.
# Prints rows in scripts/bench's table format; nothing here fails on a missed target.
#
#   bench/wayland.sh BENCH_DIR RUN_DIR LOG_DIR
#     BENCH_DIR  the folder holding starfield_bench_frames
#     RUN_DIR    a folder holding star.bmp, to run it in
#     LOG_DIR    where each run's output is kept (wayland-scale-N.log)
#
# Settings (environment): FRAMES, WARMUP, REPS as for scripts/bench (default 200, 30, 20).
set -euo pipefail

BENCH=$1 RUN_DIR=$2 LOG_DIR=$3
FRAMES=${FRAMES:-200} WARMUP=${WARMUP:-30} REPS=${REPS:-20}

# The table's rows, as scripts/bench prints them.
source "$(dirname "$0")/../scripts/lib.sh"

# The processes started here, ended by their ids.
PIDS=()
stop() {
    local pid
    for pid in "${PIDS[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    PIDS=()
}
trap 'stop; [ -n "${RUNTIME:-}" ] && rm -rf "$RUNTIME"' EXIT

# Starts Xvfb and weston at the scale; sets RUNTIME and WESTON_OK.
start_session() {
    local scale=$1 fd_file tries
    fd_file=$(mktemp)
    Xvfb -displayfd 3 -screen 0 "$((1280 * scale + 64))x$((1024 * scale + 64))x24" -nolisten tcp \
        3>"$fd_file" >/dev/null 2>&1 &
    PIDS+=($!)
    tries=0
    while [ ! -s "$fd_file" ] && [ $tries -lt 200 ]; do sleep 0.05; tries=$((tries + 1)); done
    local display=":$(head -n1 "$fd_file")"
    rm -f "$fd_file"
    RUNTIME=$(mktemp -d /tmp/starfield-bench-wayland-XXXXXX)
    DISPLAY=$display XDG_RUNTIME_DIR=$RUNTIME weston --backend=x11-backend.so --use-pixman \
        --socket=wayland-bench --width=1280 --height=1024 --idle-time=0 --scale="$scale" --debug \
        --log="$RUNTIME/weston.log" >/dev/null 2>&1 &
    PIDS+=($!)
    # Ready once its shell has made the panel.
    WESTON_OK=no
    for tries in $(seq 200); do
        if env -u DISPLAY XDG_RUNTIME_DIR="$RUNTIME" WAYLAND_DISPLAY=wayland-bench weston-debug scene-graph \
            2>/dev/null | grep -q 'panel for output'; then
            WESTON_OK=yes
            break
        fi
        sleep 0.05
    done
}

for scale in 1 2; do
    start_session "$scale"
    log=$LOG_DIR/wayland-scale-$scale.log
    if [ "$WESTON_OK" = yes ]; then
        (cd "$RUN_DIR" && env -u DISPLAY XDG_RUNTIME_DIR="$RUNTIME" WAYLAND_DISPLAY=wayland-bench \
            SDL_VIDEODRIVER=wayland LP_NUM_THREADS=1 STARFIELD_BENCH_FRAMES="$FRAMES" \
            STARFIELD_BENCH_WARMUP="$WARMUP" STARFIELD_BENCH_REPS="$REPS" STARFIELD_BENCH_TIMEOUT=400 \
            timeout 420 "$BENCH/starfield_bench_frames") >"$log" 2>&1 || true
    else
        echo "weston did not start" >"$log"
    fi
    stop
    rm -rf "$RUNTIME"
    RUNTIME=
    value() { sed -n "s/^RESULT frames\.$1 //p" "$log" | head -n1; }
    three() { [ -n "$1" ] && printf '%.3f' "$1"; }
    r50=$(value ratio_cb50) r100=$(value ratio_cb100)
    r50=$(three "$r50") r100=$(three "$r100")
    viewport=$(sed -n 's/^viewport: //p' "$log" | head -n1)
    # The window is 640x480 in the desktop's units, so its drawable has scale x scale the pixels.
    bench_section "Frames on Wayland at output scale $scale, a 640x480 window, LP_NUM_THREADS=1 ($REPS pairs of $FRAMES frames)"
    bench_row "The GL drawable's size in pixels" "${viewport:--}"
    bench_row "Program's frame time over the bare loop's, 50 squares" "${r50:--}" "<= 1.02" "$(bench_verdict "$r50" 1.02)"
    bench_row "Program's frame time over the bare loop's, 100 squares" "${r100:--}" "<= 1.02" "$(bench_verdict "$r100" 1.02)"
done
