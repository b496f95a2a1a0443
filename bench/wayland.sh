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

# The table's rows, as scripts/bench prints them, and the test desktops.
source "$(dirname "$0")/../scripts/lib.sh"
at_exit desktop_stop

for scale in 1 2; do
    log=$LOG_DIR/wayland-scale-$scale.log
    # weston's window must fit on the screen with its output scaled.
    if desktop_xvfb "$((1280 * scale + 64))x$((1024 * scale + 64))x24" && desktop_weston "$scale"; then
        (cd "$RUN_DIR" && desktop_wayland_client env SDL_VIDEODRIVER=wayland LP_NUM_THREADS=1 \
            STARFIELD_BENCH_FRAMES="$FRAMES" STARFIELD_BENCH_WARMUP="$WARMUP" STARFIELD_BENCH_REPS="$REPS" \
            STARFIELD_BENCH_TIMEOUT=400 timeout 420 "$BENCH/starfield_bench_frames") >"$log" 2>&1 || true
    else
        printf '%s\n' "$DESKTOP_WHY" >"$log"
    fi
    desktop_stop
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
