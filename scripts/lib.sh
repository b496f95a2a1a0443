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
# What the browser build needs (scripts/build-web; SDL2 comes from Debian's source package, and
# npm installs the Closure Compiler, which minifies the program's script, from the lock file in
# tools/web/), and what testing it needs on top: Debian's Chromium, driven from Node through
# playwright-core, which npm installs from the lock file in tests/web/.
WEB_PACKAGES=(cmake ninja-build emscripten dpkg-dev)
# A Node from elsewhere (NodeSource's) brings its own npm, which Debian's would conflict with.
command -v npm >/dev/null 2>&1 || WEB_PACKAGES+=(npm)
WEB_TEST_PACKAGES=(chromium)

say() { printf '%s\n' "$*" >&2; }

# The script's name as its messages give it ("scripts/test", ".ci/run").
SCRIPT_NAME=$(basename "$(dirname "$0")")/$(basename "$0")

# -v (or VERBOSE=1 in the environment, which reaches the scripts a script calls) shows the output
# of installs, builds and tests as it comes; by default it goes to logs, each named as it starts.
VERBOSE=${VERBOSE:-0}

# Prints the calling script's usage, its header comment, and exits with CODE (default 0).
usage() {
    sed -n '2,/^\([^#]\|$\)/ { /^#/ { s/^# \{0,1\}//; p } }' "$0"
    exit "${1:-0}"
}

# Rejects an argument: a line saying why, and where the usage is, on standard error; code 2.
bad_argument() {
    say "$SCRIPT_NAME: $*"
    say "($SCRIPT_NAME --help shows its usage)"
    exit 2
}

# Takes the arguments every script knows: -h/--help (the usage) and -v/--verbose. Returns 1 for
# anything else, so that the caller can look at it.
common_argument() {
    case "$1" in
    -h | --help) usage 0 ;;
    -v | --verbose) VERBOSE=1; export VERBOSE ;;
    *) return 1 ;;
    esac
}

# For the scripts that take no arguments but -h and -v.
no_arguments() {
    while [ $# -gt 0 ]; do
        common_argument "$1" || bad_argument "unknown argument: $1"
        shift
    done
}

# Sets CTEST_ARGS to the arguments that go on to ctest: -L/-LE/-R/-E/-j with a value, -V/-VV,
# --repeat with a value, --stop-on-failure, and everything after "--". Takes -h and -v, and
# rejects anything else.
CTEST_ARGS=()
ctest_arguments() {
    while [ $# -gt 0 ]; do
        case "$1" in
        -L | -LE | -R | -E | -j | --parallel | --repeat | --label-regex | --tests-regex | --exclude-regex | --label-exclude)
            [ $# -ge 2 ] || bad_argument "$1 needs a value"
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
            common_argument "$1" || bad_argument "unknown argument: $1"
            shift ;;
        esac
    done
}

# The ctest labels and the scripts that run their tests.
declare -A LABEL_SCRIPT=([unit]=scripts/test [gl]=scripts/test [window]=scripts/test [package]=scripts/test
                         [harness]=scripts/test [scripts]=scripts/test [wine]=scripts/test-windows [web]=scripts/test-web)

# labels_served_here LABEL...: for the scripts that run ctest, given the labels of the tests they
# run. A -L among the ctest arguments that matches none of them would run nothing: the script
# says which script runs the tests it asks for, and exits with 2.
labels_served_here() {
    local i wanted label matched
    for ((i = 0; i < ${#CTEST_ARGS[@]}; i++)); do
        case "${CTEST_ARGS[$i]}" in -L | --label-regex) ;; *) continue ;; esac
        wanted=${CTEST_ARGS[$((i + 1))]}
        for label in "$@"; do [[ $label =~ $wanted ]] && continue 2; done
        matched=()
        for label in "${!LABEL_SCRIPT[@]}"; do
            [[ $label =~ $wanted ]] && matched+=("the tests labelled $label run with ${LABEL_SCRIPT[$label]}")
        done
        [ ${#matched[@]} -gt 0 ] || matched=("no tests have a label that matches it: ${!LABEL_SCRIPT[*]}")
        say "$SCRIPT_NAME: -L $wanted matches none of the labels it runs ($*);"
        printf '  %s\n' "${matched[@]}" >&2
        exit 2
    done
}

# Commands run when the script exits, last added first (the one trap on EXIT, so that helpers
# can each add their own clean-up); EXIT_STATUS holds the script's exit code meanwhile.
EXIT_COMMANDS=()
at_exit() {
    EXIT_COMMANDS+=("$1")
}
run_exit_commands() {
    EXIT_STATUS=$?
    local i
    # A second signal does not cut the clean-up short (a trap, where ignoring the signals would
    # have the commands it runs ignore them too).
    trap true INT TERM HUP
    for ((i = ${#EXIT_COMMANDS[@]} - 1; i >= 0; i--)); do eval "${EXIT_COMMANDS[$i]}" || true; done
    exit "$EXIT_STATUS"
}
trap run_exit_commands EXIT

# Ctrl+C, SIGTERM and a closed terminal end the script at once: what it started is ended (see
# start_child), the exit commands run, and it exits with 128 + the signal's number. Everything
# long runs through start_child and is waited for with wait, which a signal interrupts (a command
# bash waits for in the foreground would hold the signal until it ended).
INTERRUPTED=
on_signal() {
    INTERRUPTED=$1
    trap true INT TERM HUP
    stop_children
    case "$1" in INT) exit 130 ;; HUP) exit 129 ;; *) exit 143 ;; esac
}
trap 'on_signal INT' INT
trap 'on_signal TERM' TERM
trap 'on_signal HUP' HUP

# The children start_child started and nobody has waited for yet: "group PID" for a process
# group of its own, "child PID" for one in the script's own group.
CHILDREN=()

# start_child [--own-group] COMMAND...: starts COMMAND (a program or a function) in the
# background, its pid in CHILD_PID, for wait_child. With --own-group it leads a process group of
# its own, so that it and everything it starts can be ended as one: for builds and ctest, whose
# children a signal to them alone would leave running. Without it, it stays in the script's group
# and keeps the terminal (sudo may ask for a password there), and must end its own children
# when signalled (sudo and the scripts do). (A background command of a shell without job control
# ignores SIGINT; SIGTERM is what ends it.)
start_child() {
    local kind=child
    if [ "$1" = --own-group ]; then
        kind=group
        shift
        set -m
    fi
    "$@" &
    CHILD_PID=$!
    set +m
    CHILDREN+=("$kind $CHILD_PID")
}

# wait_child PID: waits for a child start_child started and returns its code. A process its group
# has left behind is ended too.
wait_child() {
    local status=0 i
    wait "$1" || status=$?
    for i in "${!CHILDREN[@]}"; do
        case "${CHILDREN[$i]}" in
        "group $1") kill -KILL -- "-$1" 2>/dev/null || true; unset 'CHILDREN[i]' ;;
        "child $1") unset 'CHILDREN[i]' ;;
        esac
    done
    return $status
}

# Ends every child still running: SIGTERM (to the whole group where it has one), then SIGKILL to
# whatever is left after STOP_GRACE seconds (default 1), a child in the script's group with all
# its descendants.
stop_children() {
    local entry kind pid tries=0
    for entry in "${CHILDREN[@]}"; do
        read -r kind pid <<<"$entry"
        if [ "$kind" = group ]; then kill -TERM -- "-$pid" 2>/dev/null || true; else kill -TERM "$pid" 2>/dev/null || true; fi
    done
    while children_running && [ $tries -lt $((${STOP_GRACE:-1} * 20)) ]; do
        sleep 0.05
        tries=$((tries + 1))
    done
    for entry in "${CHILDREN[@]}"; do
        read -r kind pid <<<"$entry"
        if [ "$kind" = group ]; then kill -KILL -- "-$pid" 2>/dev/null || true
        else kill -KILL $(descendants "$pid") "$pid" 2>/dev/null || true; fi
    done
    CHILDREN=()
    return 0
}

# Every process as "PID STATE PARENT GROUP", from /proc (procps may not be installed).
process_table() {
    # (A process that ends meanwhile takes its file with it: cat says so and goes on.)
    { cat /proc/[0-9]*/stat 2>/dev/null || true; } | sed -E 's/^([0-9]+) \(.*\) ([A-Za-z]) ([0-9]+) ([0-9]+) .*/\1 \2 \3 \4/'
}

# Whether any child start_child started, or any member of its group, still runs (a zombie has
# ended: it only waits for its parent to collect its code).
children_running() {
    local entry kind pid groups=() children=()
    for entry in "${CHILDREN[@]}"; do
        read -r kind pid <<<"$entry"
        if [ "$kind" = group ]; then groups+=("$pid"); else children+=("$pid"); fi
    done
    local running
    running=$(process_table | awk -v groups="${groups[*]}" -v children="${children[*]}" '
        BEGIN { split(groups, g); for (i in g) group[g[i]] = 1; split(children, c); for (i in c) child[c[i]] = 1 }
        $2 != "Z" && (($4 in group) || ($1 in child)) { found = 1 }
        END { print found + 0 }') || true
    [ "$running" = 1 ]
}

# The pids of every descendant of PID.
descendants() {
    process_table | awk -v top="$1" '
        { parent[$1] = $3 }
        END {
            for (pid in parent) {
                for (p = parent[pid]; p != "" && p > 1; p = parent[p]) if (p == top) { print pid; break }
            }
        }'
}

# run_child [--own-group] COMMAND...: start_child, then wait_child.
run_child() {
    start_child "$@"
    wait_child "$CHILD_PID"
}

# A duration in seconds as "1 min 52 s".
duration() {
    if [ "$1" -ge 60 ]; then printf '%d min %d s' $(($1 / 60)) $(($1 % 60)); else printf '%d s' "$1"; fi
}

# Ends the script with one line saying how it ended and how long it took; called once the
# arguments have been checked. Only a success says "done".
closing_line() {
    STARTED_AT=$SECONDS
    at_exit 'report_end "$EXIT_STATUS"'
}
report_end() {
    say "$SCRIPT_NAME: $(how_it_ended "$1") $(duration $((SECONDS - STARTED_AT)))"
}
# "done in", "interrupted (SIGINT) after" or "FAILED (exit code N) after", for exit code $1.
how_it_ended() {
    if [ -n "$INTERRUPTED" ]; then printf 'interrupted (SIG%s) after' "$INTERRUPTED"
    elif [ "$1" -eq 0 ]; then printf 'done in'
    else printf 'FAILED (exit code %s) after' "$1"; fi
}

# The path of the log NAME.log in LOG_DIR (default BUILD_DIR/logs), its folder made.
log_file() {
    local dir=${LOG_DIR:-$BUILD_DIR/logs}
    mkdir -p "$dir"
    printf '%s/%s.log' "$dir" "$1"
}

# PATH as the scripts print it: relative to the folder the script was started in, when it lies
# inside it.
STARTED_IN=$PWD
shown_path() {
    case "$1" in "$STARTED_IN"/*) printf '%s' "${1#"$STARTED_IN"/}" ;; *) printf '%s' "$1" ;; esac
}

# Shows the lines of LOG as the command CHILD_PID writes them, until it has ended: on a terminal
# its latest line in place, after LABEL, cleared at the end; with -v every line as it comes;
# otherwise nothing. Started in the background; its pid in FOLLOW_PID.
follow_output() {
    local log=$1 label=$2
    if [ "$VERBOSE" = 1 ]; then
        tail -n +1 -s 0.1 -f --pid="$CHILD_PID" "$log" >&2 &
    elif [ -t 2 ]; then
        tail -n +1 -s 0.1 -f --pid="$CHILD_PID" "$log" | show_in_place "$label" &
    else
        FOLLOW_PID=
        return 0
    fi
    FOLLOW_PID=$!
    CHILDREN+=("child $FOLLOW_PID")
}
show_in_place() {
    local line width
    width=$(tput cols 2>/dev/null || echo 100)
    while IFS= read -r line; do
        line="  $1: $line"
        printf '\r\033[K%s' "${line:0:$((width - 1))}" >&2
    done
    printf '\r\033[K' >&2
}

# run_logged [--same-group] LABEL LOG COMMAND...: runs COMMAND with its output in LOG (emptied
# first), after one line "LABEL (log: LOG)", in a process group of its own unless --same-group
# (start_child). On a failure it prints the log's last lines and where the whole log is, and
# returns the command's code. The command runs with errexit off (it is tested), so a function
# given here must stop on its own failures.
run_logged() {
    local group=--own-group label log status=0
    if [ "$1" = --same-group ]; then group=; shift; fi
    label=$1 log=$2
    shift 2
    say "$label (log: $(shown_path "$log"))"
    : >"$log"
    start_child $group "$@" </dev/null >>"$log" 2>&1
    local command=$CHILD_PID
    follow_output "$log" "$label"
    wait_child "$command" || status=$?
    [ -z "$FOLLOW_PID" ] || wait_child "$FOLLOW_PID" || true
    if [ $status -ne 0 ]; then
        [ "$VERBOSE" = 1 ] || tail -n 30 "$log" >&2
        say "$label failed; the whole log is in $(shown_path "$log")"
    fi
    return $status
}

# Installs the Debian packages among "$@" that are not installed yet, with apt-get's output in
# the install log. Exits on a failure.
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
    local packages="${#missing[@]} packages"
    if [ ${#missing[@]} -eq 1 ]; then packages="1 package"; fi
    run_logged --same-group "Installing $packages and what they need with apt-get" \
        "$(log_file install)" apt_install "${missing[@]}" || exit 1
}

# apt-get update and install, as root (through sudo when not root), with no questions and no
# recommended packages, waiting for another apt-get to finish rather than failing. sudo clears
# the environment, so the settings go through env.
apt_install() {
    local as_root=()
    [ "$(id -u)" -ne 0 ] && as_root=(sudo)
    as_root+=(env DEBIAN_FRONTEND=noninteractive DEBCONF_NOWARNINGS=yes apt-get -q -o DPkg::Lock::Timeout=300)
    "${as_root[@]}" update &&
        "${as_root[@]}" -y -o Dpkg::Use-Pty=0 install --no-install-recommends "$@"
}

# apt-get source needs a deb-src entry; this adds one beside each deb entry of the archives the
# machine already uses (deb822 files in sources.list.d, or the one-line sources.list).
add_deb_src() {
    local file sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] || continue
        grep -qE '^Types:.*\bdeb-src\b' "$file" && return 0
    done
    if [ -f /etc/apt/sources.list ] && grep -qE '^deb-src ' /etc/apt/sources.list; then return 0; fi
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        say "Adding deb-src entries for the archives in /etc/apt/sources.list.d/debian.sources"
        sed -e 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
            "${sudo[@]}" tee /etc/apt/sources.list.d/debian-src.sources >/dev/null
    elif [ -f /etc/apt/sources.list ]; then
        say "Adding deb-src lines for the archives in /etc/apt/sources.list"
        sed -n -e 's/^deb \(.*\)/deb-src \1/p' /etc/apt/sources.list |
            "${sudo[@]}" tee /etc/apt/sources.list.d/debian-src.list >/dev/null
    else
        say "No Debian archive is configured here, so apt-get source cannot fetch SDL2"
        exit 1
    fi
    run_logged "Updating apt-get's lists" "$(log_file apt-update)" "${sudo[@]}" apt-get -q update || exit 1
}

# The version of Debian's SDL2 source package, e.g. 2.26.5+dfsg-1.
sdl_version() {
    apt-cache showsrc libsdl2 2>/dev/null | sed -n 's/^Version: //p' | sort -V | tail -n1
}

# Debian's own SDL2 source, for the builds that make SDL2 themselves (Windows, the browser),
# fetched with apt-get source once per version into DIR/sdl2-VERSION/source/tree. Sets
# SDL_VERSION, SDL_DIR (DIR/sdl2-VERSION, where the caller keeps its SDL2 build) and SDL_SOURCE.
fetch_sdl_source() {
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    add_deb_src
    SDL_VERSION=$(sdl_version)
    if [ -z "$SDL_VERSION" ]; then
        run_logged "Updating apt-get's lists" "$(log_file apt-update)" "${sudo[@]}" apt-get -q update || exit 1
        SDL_VERSION=$(sdl_version)
    fi
    [ -n "$SDL_VERSION" ] || { say "apt-cache knows no source package libsdl2"; exit 1; }
    SDL_DIR=$1/sdl2-$SDL_VERSION
    SDL_SOURCE=$SDL_DIR/source/tree
    [ -f "$SDL_SOURCE/CMakeLists.txt" ] && return 0
    rm -rf "$SDL_DIR"
    mkdir -p "$SDL_DIR/source"
    run_logged "Fetching Debian's SDL2 $SDL_VERSION source" "$(log_file sdl2-fetch)" \
        bash -c 'cd "$1" && apt-get source -q --download-only "libsdl2=$2" && dpkg-source -x ./*.dsc tree' \
        - "$SDL_DIR/source" "$SDL_VERSION" || exit 1
}

# npm_ci WHAT FOLDER LOG [VARIABLE=VALUE...]: installs the Node packages of the lock file in
# FOLDER with npm ci, with the settings given, its output in LOG. Node trusts the certificate
# authorities the machine trusts, as apt-get and curl do (Node otherwise has its own list).
npm_ci() {
    local what=$1 folder=$2 log=$3 trusted=()
    shift 3
    [ -z "${NODE_EXTRA_CA_CERTS:-}" ] && [ -f /etc/ssl/certs/ca-certificates.crt ] &&
        trusted=(NODE_EXTRA_CA_CERTS=/etc/ssl/certs/ca-certificates.crt)
    run_logged "Installing $what with npm ci" "$log" \
        env "${trusted[@]}" "$@" npm ci --prefix "$folder" --no-audit --no-fund
}

# The browser tests' Node packages (playwright-core), from the lock file in tests/web/, without
# the browser Playwright would otherwise download (Debian's is used), with npm's output in LOG.
npm_ci_tests() {
    npm_ci "the tests' Node packages" "$ROOT/tests/web" "$1" PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
}

# The browser build's Node tools (the Closure Compiler), from the lock file in tools/web/, with
# npm's output in LOG; once for each lock file: a copy of the one installed from is kept beside
# the packages.
npm_ci_web_tools() {
    local folder=$ROOT/tools/web
    cmp -s "$folder/package-lock.json" "$folder/node_modules/.installed-lock.json" && return 0
    npm_ci "the browser build's Node tools" "$folder" "$1" &&
        cp "$folder/package-lock.json" "$folder/node_modules/.installed-lock.json"
}

# Configures BUILD_DIR with the given cache settings, then builds the given targets (all when
# none), with the output in BUILD_LOG (default: the build log). Exits on a failure.
configure_and_build() {
    local settings=() targets=() what
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do settings+=("$1"); shift; done
    [ "${1:-}" = "--" ] && shift
    targets=("$@")
    what=${targets[*]:-everything}
    run_logged "Building $what in $(shown_path "$BUILD_DIR")" "${BUILD_LOG:-$(log_file build)}" \
        cmake_configure_and_build "${settings[@]}" -- "${targets[@]}" || exit 1
}
cmake_configure_and_build() {
    local settings=() generator=() target_args=()
    while [ "$1" != "--" ]; do settings+=("$1"); shift; done
    shift
    [ $# -eq 0 ] || target_args=(--target "$@")
    # One configure and build of a tree at a time (scripts/test-windows and scripts/test-web share
    # scripts/test's); the lock goes with this process.
    mkdir -p "$BUILD_DIR"
    exec 8>"$BUILD_DIR/.build-lock"
    flock 8
    [ -f "$BUILD_DIR/CMakeCache.txt" ] || generator=(-G Ninja)
    cmake -S "$ROOT" -B "$BUILD_DIR" "${generator[@]}" "${settings[@]}" &&
        cmake --build "$BUILD_DIR" --parallel "${target_args[@]}"
}

# Configures and builds the Linux build tree of the tests (BUILD_DIR, build/ by default) with the
# given targets (all when none). One tree serves scripts/test, scripts/test-windows and
# scripts/test-web, so all three configure it alike. Warnings are errors under CI.
configure_tests() {
    local werror=OFF
    [ "${CI:-}" = "true" ] && werror=ON
    configure_and_build -DBUILD_TESTING=ON -DSTARFIELD_BUILD_TESTS=ON -DSTARFIELD_BUILD_BENCHMARKS=ON \
        -DSTARFIELD_WARNINGS_AS_ERRORS=$werror -- "$@"
}

# exclude_labels REGEX: has the ctest arguments leave out the tests whose labels match REGEX,
# with any -LE among them (ctest takes one).
exclude_labels() {
    local kept=() exclude=$1 i
    for ((i = 0; i < ${#CTEST_ARGS[@]}; i++)); do
        case "${CTEST_ARGS[$i]}" in
        -LE | --label-exclude) exclude+="|${CTEST_ARGS[$((i + 1))]}"; i=$((i + 1)) ;;
        *) kept+=("${CTEST_ARGS[$i]}") ;;
        esac
    done
    CTEST_ARGS=(-LE "$exclude" "${kept[@]}")
}

# Shows ctest's progress as one line rewritten in place on a terminal, and as a line at every
# tenth of the tests otherwise.
show_progress() {
    local terminal=false width=100 line finished total name result passed=0 failed=0 skipped=0 step=0
    if [ -t 2 ]; then
        terminal=true
        width=$(tput cols 2>/dev/null || echo 100)
    fi
    local pattern='^ *([0-9]+)/([0-9]+) Test +#[0-9]+: (.*[^ .]) *\.+ *(\*\*\*)?([A-Za-z]+( Run)?)'
    while IFS= read -r line; do
        [[ $line =~ $pattern ]] || continue
        finished=${BASH_REMATCH[1]} total=${BASH_REMATCH[2]} name=${BASH_REMATCH[3]} result=${BASH_REMATCH[5]}
        name=${name%%  #*}
        case "$result" in
        Passed) passed=$((passed + 1)) ;;
        Skipped | "Not Run") skipped=$((skipped + 1)) ;;
        *) failed=$((failed + 1)) ;;
        esac
        if $terminal; then
            line="[$finished/$total] $passed passed, $failed failed, $skipped skipped: $name"
            printf '\r\033[K%s' "${line:0:$((width - 1))}" >&2
        elif [ $((finished * 10 / total)) -gt $step ] || [ "$finished" = "$total" ]; then
            step=$((finished * 10 / total))
            say "[$finished/$total] $passed passed, $failed failed, $skipped skipped"
        fi
    done
    ! $terminal || printf '\r\033[K' >&2
}

# Each failed test with its output (at most 150 lines of it), then each skipped test with its
# reason: GoogleTest's message after "Skipped", or a script's "skipped: ..." line. The results
# come from ctest's progress lines (the log $1), the outputs from its LastTest.log ($2).
report_tests() {
    awk -v limit=150 '
        function strip(text) { sub(/  #.*/, "", text); return text }
        FNR == NR {
            if (match($0, /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: /)) {
                entry = substr($0, RLENGTH + 1)
                verdict = entry; sub(/^.* \.+ *(\*\*\*)?/, "", verdict); sub(/ +[0-9.]+ sec$/, "", verdict)
                test = entry; sub(/ \.+ *(\*\*\*)?[A-Za-z ]+ +[0-9.]+ sec$/, "", test)
                status[strip(test)] = verdict
            }
            next
        }
        function flush(   i, first, result) {
            if (name == "") return
            result = status[name]
            if (result == "Skipped" || result == "Not Run") {
                skipped[++skips] = name ": " (reason == "" ? "no reason given" : reason)
            } else if (result != "Passed") {
                printf "\n---- %s: %s\n", (result == "" ? "not finished" : result), name
                first = (count > limit) ? count - limit + 1 : 1
                if (first > 1) printf "(%d earlier lines of its output are in LastTest.log)\n", first - 1
                for (i = first; i <= count; i++) print out[i]
            }
            name = ""
        }
        /^[0-9]+\/[0-9]+ Test: / { flush(); name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name); name = strip(name)
                                    count = 0; inside = 0; grab = 0; reason = ""; next }
        name == "" { next }
        /^Output:$/ { getline; inside = 1; next }
        inside && /^<end of output>$/ { inside = 0; next }
        inside {
            out[++count] = $0
            if (grab) { if ($0 ~ /^\[  SKIPPED \]/) grab = 0; else reason = reason (reason == "" ? "" : " ") $0 }
            if ($0 ~ /: Skipped$/) grab = 1
            if ($0 ~ /^skipped: /) { reason = $0; sub(/^skipped: /, "", reason) }
            next
        }
        / end time: / { flush() }
        END {
            flush()
            if (skips > 0) {
                printf "\nSkipped (%d):\n", skips
                for (i = 1; i <= skips; i++) printf "  %s\n", skipped[i]
            }
        }' "$1" "$2"
}

# enter_ctest_dir TREE...: changes to the folder ctest runs in, which keeps its Testing folder:
# the build tree itself when there is one and CTEST_DIR is not set, otherwise CTEST_DIR (made),
# whose tests are those of every TREE (a run beside another on the same tree sets CTEST_DIR).
enter_ctest_dir() {
    if [ $# -eq 1 ] && [ -z "${CTEST_DIR:-}" ]; then
        cd "$1"
        return
    fi
    local tree
    mkdir -p "$CTEST_DIR"
    for tree in "$@"; do printf 'subdirs("%s")\n' "$tree"; done >"$CTEST_DIR/CTestTestfile.cmake"
    cd "$CTEST_DIR"
}

# Runs ctest in the current folder with the given arguments, its whole output in the ctest log.
# Prints progress, each failed test with its output, each skipped test once with its reason,
# and ctest's closing summary (without its second list of the tests that did not run). Returns
# ctest's code; with -v, ctest's output is shown as it comes instead.
run_ctest() {
    local log status=0
    log=$(log_file ctest)
    rm -f Testing/Temporary/LastTest.log
    say "Running the tests in $(shown_path "$PWD") (log: $(shown_path "$log"))"
    : >"$log"
    start_child --own-group ctest --output-on-failure "$@" </dev/null >>"$log" 2>&1
    local tests=$CHILD_PID
    if [ "$VERBOSE" = 1 ]; then
        start_child tail -n +1 -s 0.1 -f --pid="$tests" "$log" >&2
    else
        start_child show_progress < <(tail -n +1 -s 0.1 -f --pid="$tests" "$log")
    fi
    local progress=$CHILD_PID
    wait_child "$tests" || status=$?
    wait_child "$progress" || true
    [ "$VERBOSE" = 1 ] && return "$status"
    [ ! -f Testing/Temporary/LastTest.log ] || report_tests "$log" Testing/Temporary/LastTest.log
    echo
    sed -n '/^[0-9]*% tests passed/,$p' "$log" |
        awk '/^The following tests did not run:/ { skip = 1; next }
             skip && /^\t/ { next }
             { skip = 0 }
             /^$/ { blanks++; next }
             { if (blanks) print ""; blanks = 0; print }'
    say "Logs: $(shown_path "$log") and $(shown_path "$PWD/Testing/Temporary/LastTest.log") (every test's output)"
    return "$status"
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

# Starts a private Xvfb and exports its DISPLAY, in place of any display the environment names
# (a Wayland one included); stopped when the calling shell exits (at_exit).
start_private_xvfb() {
    at_exit desktop_stop
    unset WAYLAND_DISPLAY SDL_VIDEODRIVER
    desktop_xvfb || { say "$DESKTOP_WHY"; exit 1; }
    say "Using a private Xvfb on $DISPLAY"
}

# Starts the Wine session (desktop_wine) in the Wine prefix $1 with SDL2.dll from the folder $2;
# stopped when the calling shell exits (at_exit).
start_wine_session() {
    at_exit desktop_stop
    desktop_wine "$1" "$2" || { say "$DESKTOP_WHY"; exit 1; }
}
