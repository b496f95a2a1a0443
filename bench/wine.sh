#!/usr/bin/env bash
# The frame loops of the Windows build under Wine next to the native build's, run one after the
# other on the same display, printed as rows of scripts/bench's table: the program's loop
# against the bare loop under Wine, and the frame rates of the two builds.
#
# Usage: bench/wine.sh [NATIVE_FRAME_BENCH]
#   NATIVE_FRAME_BENCH  the native starfield_bench_frames (scripts/bench passes its own); without
#                       it only the Wine figures are given.
# Settings (environment): FRAMES, WARMUP, REPS as for scripts/bench (200, 30, 20).
set -euo pipefail
source "$(dirname "$0")/../scripts/lib.sh"

native=${1:-}
FRAMES=${FRAMES:-200} WARMUP=${WARMUP:-30} REPS=${REPS:-20}
WINDOWS_DIR=${WINDOWS_BUILD_DIR:-$ROOT/build-windows}

install_missing "${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}" "${WINE_PACKAGES[@]}"
WINDOWS_BUILD_DIR=$WINDOWS_DIR "$ROOT/scripts/build-windows" >/dev/null
sdl_dir=$(sed -n 's|^SDL2_DIR:[A-Z]*=||p' "$WINDOWS_DIR/starfield/CMakeCache.txt")
BUILD_DIR=$WINDOWS_DIR/bench-release
configure_and_build -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" -DSDL2_DIR="$sdl_dir" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DSTARFIELD_BUILD_TESTS=OFF -DSTARFIELD_BUILD_BENCHMARKS=ON \
    -- starfield_bench_frames

start_wine_session "$WINDOWS_DIR/wine-prefix" "$sdl_dir/../../../bin"
LOG_DIR=$BUILD_DIR/bench-results
mkdir -p "$LOG_DIR/run"
cp -f "$ROOT/assets/star.bmp" "$LOG_DIR/run/star.bmp"

declare -A R=()
# Runs the frame loops with COMMAND..., keeping the log as LOG_DIR/NAME.log and the
# "RESULT KEY VALUE" lines in R under NAME.KEY.
run_frames() {
    local name=$1
    shift
    say "Running the frame loops: $name"
    (cd "$LOG_DIR/run" && STARFIELD_BENCH_FRAMES=$FRAMES STARFIELD_BENCH_WARMUP=$WARMUP STARFIELD_BENCH_REPS=$REPS \
        STARFIELD_BENCH_TIMEOUT=400 timeout 420 "$@") >"$LOG_DIR/$name.log" 2>&1 || say "  $name failed; see $LOG_DIR/$name.log"
    local key value
    while read -r _ key value; do R[$name.$key]=$value; done < <(grep '^RESULT ' "$LOG_DIR/$name.log" || true)
}
[ -n "$native" ] && run_frames native env -u LP_NUM_THREADS "$native"
run_frames wine env -u LP_NUM_THREADS /usr/lib/wine/wine64 "$BUILD_DIR/bench/starfield_bench_frames.exe"

fig() { local v=${R[$1]:-}; [ -z "$v" ] && { echo "-"; return; }; awk -v v="$v" -v d="${2:-1}" 'BEGIN { printf "%.*f", d, v }'; }
# Frames a second from a median frame time in microseconds.
rate() { local v=${R[$1]:-}; [ -z "$v" ] && { echo "-"; return; }; awk -v v="$v" 'BEGIN { printf "%.0f", 1e6 / v }'; }
ratio() {
    local a=${R[$1]:-} b=${R[$2]:-}
    { [ -z "$a" ] || [ -z "$b" ]; } && { echo "-"; return; }
    awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f", b / a }'
}

bench_section "Frames of the Windows build under Wine, 640x480 ($REPS pairs of $FRAMES frames)"
words() {
    case $1 in
    floor) echo "clear and swap only" ;;
    bare50) echo "a bare loop drawing 50 squares" ;;
    pumped50) echo "that loop with one event pump a frame" ;;
    program50) echo "the program drawing 50 squares" ;;
    bare100) echo "a bare loop drawing 100 squares" ;;
    pumped100) echo "that loop with one event pump a frame" ;;
    program100) echo "the program drawing 100 squares" ;;
    esac
}
for step in floor bare50 pumped50 program50 bare100 pumped100 program100; do
    bench_row "Frame time, $(words "$step"): median / 99th percentile" \
        "$(fig "wine.frames.$step.median_us") / $(fig "wine.frames.$step.p99_us") us"
done
for squares in 50 100; do
    value=${R[wine.frames.ratio_cb$squares]:-}
    bench_row "Program's frame time over the bare loop's, $squares squares" "$(fig wine.frames.ratio_cb$squares 3)" \
        "<= 1.02" "$(bench_verdict "$value" 1.02)"
done
# Where the difference goes: the program's loop pumps the window system's event queue once a
# frame, which the bare loop does not; under Wine each PeekMessage is a request to wineserver.
bench_row "One event pump (SDL_PumpEvents) / one PeekMessage alone" \
    "$(fig wine.frames.pump_us 1) / $(fig wine.frames.peek_us 1) us"
for squares in 50 100; do
    bench_row "Bare loop with one pump a frame over the bare loop, $squares squares" "$(fig wine.frames.ratio_pb$squares 3)"
    bench_row "Program's frame time over that loop's, $squares squares" "$(fig wine.frames.ratio_cp$squares 3)"
done
if [ -n "$native" ]; then
    for squares in 50 100; do
        bench_row "Frames a second drawing $squares squares, Wine / native build" \
            "$(rate "wine.frames.program$squares.median_us") / $(rate "native.frames.program$squares.median_us")"
        bench_row "The same as a fraction of the native build's rate" \
            "$(ratio "wine.frames.program$squares.median_us" "native.frames.program$squares.median_us")"
    done
fi
