#!/usr/bin/env bash
# The browser build's figures, printed as rows of scripts/bench's table: the program's loop
# against a bare loop in the same page in headless Chromium with its frame-rate limit off, the
# time from the start of the page's load to the first presented frame, the page's peak memory and
# its renderer process's with the folder's star.bmp and with a large one, and the folder's size as
# gzip sends it.
#
# Usage: bench/web.sh [NATIVE_STARTUP_MS]
#   NATIVE_STARTUP_MS  the native program's start-up to its first frame (scripts/bench passes its
#                      own), shown beside the page's.
# Settings (environment): REPS (pairs of stretches, 20), WEB_FRAMES (frames a stretch, 100),
# WEB_LOADS (page loads timed, 10).
set -euo pipefail
source "$(dirname "$0")/../scripts/lib.sh"

native=${1:-}
REPS=${REPS:-20} WEB_FRAMES=${WEB_FRAMES:-100} WEB_LOADS=${WEB_LOADS:-10}
WEB_DIR=${WEB_BUILD_DIR:-$ROOT/build-web}
LOG_DIR=$WEB_DIR/logs

install_missing "${WEB_PACKAGES[@]}" "${WEB_TEST_PACKAGES[@]}"
site=$(WEB_BUILD_DIR=$WEB_DIR "$ROOT/scripts/build-web" | tail -n1)
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
run_logged "Building the browser's frame loops" "$(log_file bench-build)" \
    cmake --build "$WEB_DIR/starfield" --parallel --target starfield_bench_web_frames || exit 1
npm_ci_tests "$(log_file npm)" || exit 1

results=$(log_file bench-results)
declare -A R=()
if run_logged "Running the browser's figures (about two minutes)" "$results" \
    node "$ROOT/bench/web/bench.mjs" "$site" "$WEB_DIR/starfield/frames-site" "$REPS" "$WEB_FRAMES" "$WEB_LOADS"; then
    while read -r _ key value; do R[$key]=$value; done < <(grep '^RESULT ' "$results" || true)
fi

fig() { local v=${R[$1]:-}; [ -z "$v" ] && { echo "-"; return; }; awk -v v="$v" -v d="${2:-1}" 'BEGIN { printf "%.*f", d, v }'; }
kb() { local v=${R[$1]:-}; [ -z "$v" ] && { echo "-"; return; }; awk -v v="$v" 'BEGIN { printf "%.0f kB", v / 1000 }'; }

bench_section "The browser build in headless Chromium (SwiftShader), 648x507 ($REPS pairs of $WEB_FRAMES frames, uncapped)"
bench_row "Frames a second: the program | a bare loop, in the same page" \
    "$(fig web.frames.program_fps 0) | $(fig web.frames.bare_fps 0)"
bench_row "Program's frame time over the bare loop's" "$(fig web.frames.ratio 3)" "<= 1.02" \
    "$(bench_verdict "${R[web.frames.ratio]:-}" 1.02)"
bench_row "Page load to the first presented frame (median of $WEB_LOADS)" \
    "$(fig web.first_frame_ms 0) ms${native:+ (native start-up $native ms)}"
bench_row "Page's peak JavaScript memory: star.bmp | an 8192x8192 one" \
    "$(kb web.memory_bytes) | $(kb web.memory_large_bytes)"
bench_row "Tab's renderer process, peak private memory: star.bmp | 8192x8192" \
    "$(kb web.renderer_private_bytes) | $(kb web.renderer_private_large_bytes)"
bench_row "Tab's renderer process, peak resident set: star.bmp | 8192x8192" \
    "$(kb web.renderer_rss_bytes) | $(kb web.renderer_rss_large_bytes)"
bench_row "The folder: as it is | as gzip sends it (the target is gzip's)" "$(kb web.bytes) | $(kb web.gzip_bytes)" \
    "<= 200 kB" "$(bench_verdict "${R[web.gzip_bytes]:-}" 200000)"
[ -n "${R[web.gzip_bytes]:-}" ]
