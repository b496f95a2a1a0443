#!/usr/bin/env bash
# How promptly the program ends, in scripts/bench's table format: after a signal, with a message
# box up or drawing, and after its display goes (the X server killed, the Wayland compositor
# killed or ended). The window tests make these trials, each on a private desktop, and print
# their times (min / median / max of the trials); the tests hold the program only to a bound that
# tells a hang, and the figures are shown here. Nothing here fails on a slow figure.
#
#   bench/exit.sh LOG_DIR     (the tests' output is kept in LOG_DIR/exit.log)
#
# Builds the window tests in scripts/test's build tree (build/) first.
set -euo pipefail

LOG_DIR=$1
source "$(dirname "$0")/../scripts/lib.sh"
BUILD_DIR=$ROOT/build
log=$LOG_DIR/exit.log

bench_section "How promptly the program ends, in ms (window tests' trials on private desktops, polled every 20 ms)"
if ! BUILD_LOG=$LOG_DIR/exit-build.log configure_tests window_desktop_test window_startup_test >/dev/null 2>&1; then
    bench_row "The window tests did not build" "see $(shown_path "$LOG_DIR/exit-build.log")"
    exit 1
fi
# ctest -V prefixes each line of a test's output with the test's number.
status=0
(cd "$BUILD_DIR" && run_child --own-group ctest -V --parallel "$(nproc)" \
    -R '^On/(DisplayLoss|SignalWithABoxUp|CompositorLoss)\.|^Window/SignalDefault\.') >"$log" 2>&1 || status=$?
sed -n -E 's/^[0-9]+: //; s/^exit time, (.*): ([0-9]+) \/ ([0-9]+) \/ ([0-9]+) ms \(min \/ median \/ max of ([0-9]+)\)$/\1|\3|\2-\4, \5 trials/p' \
    "$log" | sort -u |
    while IFS='|' read -r name median spread; do
        bench_row "$name: median (range, trials)" "$median ($spread)"
    done
[ $status -eq 0 ] || bench_row "Some of the trials failed" "see $(shown_path "$log")"
exit $status
