#!/usr/bin/env bash
# Ctrl+C and SIGTERM end scripts/test, and .ci/run in its first stage (scripts/test), at once,
# with everything they started: the private Xvfb, ctest, the window tests and their desktops and
# programs. The scripts run as they are, copied into a project of the test's own in its temporary
# folder, whose tests are this build tree's window tests, each running its cases over and over (a
# run that would last for ever, so that nothing it started can end by itself within the bound
# below): configuring, building and testing that project touches nothing of this tree but the
# test programs it runs, and needs no second build. The run is interrupted once the window tests'
# desktops and programs are up, and must end with a line saying it was interrupted and a non-zero
# code, with none of the processes it started left. Its processes are told from everyone else's
# by a variable of this run's own in their environment, which every one of them inherits; no
# other process is looked at or touched.
#
# Usage: tests/scripts/interrupt_test.sh BUILD_DIR INT|TERM [ci]
#   INT is sent to the script's process group, as Ctrl+C at a terminal sends it; TERM to the
#   script alone, as a CI runner's time-out or kill sends it. With "ci" the script is .ci/run,
#   interrupted in its first stage, scripts/test: the stage must end as it does alone, saying
#   so, before CI says it was interrupted.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$1 signal=$2 through=${3:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/starfield-interrupt.XXXXXX")
mark=starfield-interrupt-$$-$RANDOM$RANDOM

# The processes of this run: those whose environment holds the mark.
ours() {
    grep -lasF "STARFIELD_RUN_MARK=$mark" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3 | grep -vx "$$" || true
}
# How many of ours run the program NAME.
count_of() {
    local pid count=0
    for pid in $(ours); do [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "$1" ] && count=$((count + 1)); done
    echo $count
}
finish() {
    local left
    left=$(ours)
    # shellcheck disable=SC2086 # a list of pids
    [ -z "$left" ] || kill -KILL $left 2>/dev/null
    rm -rf "$work"
}
trap finish EXIT
fail() {
    printf 'FAIL: %s\n' "$*" >&2
    printf -- '--- scripts/test said ---\n' >&2
    cat "$work/said" >&2
    exit 1
}

# The project: the scripts, and window tests of this tree that start desktops and programs.
project=$work/project
mkdir -p "$project"
cp -R "$root/scripts" "$root/.ci" "$project/"
{
    echo 'cmake_minimum_required(VERSION 3.25)'
    echo 'project(interrupted NONE)'
    echo 'enable_testing()'
    for row in X11 Wayland; do
        echo "add_test(NAME focus_$row COMMAND \"$build/tests/window/window_frames_test\"" \
            "--gtest_filter=On/FocusFreeze.*/$row --gtest_repeat=-1)"
        echo "add_test(NAME keys_$row COMMAND \"$build/tests/window/window_keys_test\"" \
            "--gtest_filter=On/Keys.*/$row --gtest_repeat=-1)"
    done
} >"$project/CMakeLists.txt"

# In a process group of its own (job control), as a shell starts a command: so a signal to the
# group reaches the script and nothing else, and the script does not start with SIGINT ignored.
command=("$project/scripts/test")
[ "$through" = ci ] && command=("$project/.ci/run")
set -m
env -u LOG_DIR -u CTEST_DIR STARFIELD_RUN_MARK="$mark" BUILD_DIR="$project/build" \
    "${command[@]}" >"$work/said" 2>&1 &
script=$!
set +m

# Interrupted once window tests run their programs on their own desktops (the script's Xvfb is
# one more).
tries=0
until [ "$(count_of starfield_probe)" -ge 2 ] && [ "$(count_of Xvfb)" -ge 3 ]; do
    kill -0 "$script" 2>/dev/null || fail "scripts/test ended before its window tests had started"
    [ $tries -lt 1200 ] || fail "the window tests had not started after 2 minutes"
    sleep 0.1
    tries=$((tries + 1))
done
echo "interrupting a run of $(ours | wc -l) processes with SIG$signal"
started=$(date +%s%N)
if [ "$signal" = INT ]; then kill -INT -- "-$script"; else kill -TERM "$script"; fi

# Within the bound a hang is told by; the time it took is printed, a figure for the reader.
tries=0
status=
while :; do
    if [ -z "$status" ] && ! kill -0 "$script" 2>/dev/null; then
        wait "$script"
        status=$?
        echo "scripts/test ended with code $status after $((($(date +%s%N) - started) / 1000000)) ms"
    fi
    [ -n "$status" ] && [ -z "$(ours)" ] && break
    [ $tries -lt 300 ] || break
    sleep 0.05
    tries=$((tries + 1))
done
echo "its last process was gone after $((($(date +%s%N) - started) / 1000000)) ms"
[ -n "$status" ] || fail "scripts/test was still running 15 s after SIG$signal"
left=$(ours)
if [ -n "$left" ]; then
    # shellcheck disable=SC2086 # a list of pids
    fail "processes it started were still running 15 s after SIG$signal: $(ps -o pid=,comm= -p $left | tr '\n' ' ')"
fi
expected=$((128 + $(kill -l "$signal")))
[ "$status" -eq "$expected" ] || fail "it exited with $status, not $expected (128 + SIG$signal)"
last=$(tail -n 1 "$work/said")
if [ "$through" = ci ]; then
    [[ $last == "CI: interrupted (SIG$signal) in scripts/test after "* ]] || fail "its last line was \"$last\""
    last=$(tail -n 2 "$work/said" | head -n 1)
fi
[[ $last == "scripts/test: interrupted (SIG$signal) after "* ]] || fail "scripts/test's last line was \"$last\""
grep -q ': done in \|passed in' "$work/said" && fail "it said it was done"
echo "passed: $(tail -n 2 "$work/said" | tr '\n' ' ')"
