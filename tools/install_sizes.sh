#!/usr/bin/env bash
# Prints what each script would install with apt-get on this machine: the number of packages,
# the download and the disk space, as apt-get reports them before it asks to go on (it is told
# no, so nothing is installed). Run on a fresh machine, it gives the figures the README quotes:
#
#   tools/install_sizes.sh
#
# It refreshes apt's package lists first (through sudo when not root).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
"${sudo[@]}" apt-get -q update >/dev/null

# NAME PACKAGES...: one line, e.g. "scripts/run: 212 packages (12 upgraded), 161 MB, 631 MB".
sizes() {
    local name=$1 summary
    shift
    summary=$("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive LC_ALL=C apt-get install --no-install-recommends \
        --assume-no "$@" 2>&1 || true)
    awk -v name="$name" '
        /newly installed/ { upgraded = $1; installed = $3 }
        /^Need to get/ { download = $4 " " $5 }
        /^After this operation/ { disk = $4 " " $5 }
        END {
            if (installed + upgraded == 0) { print name ": nothing to install"; exit }
            printf "%s: %s packages (%s upgraded), download %s, disk %s\n", name, installed, upgraded, download, disk
        }' <<<"$summary"
}

web_test=("${WEB_TEST_PACKAGES[@]}")
sizes "scripts/run" "${RUN_PACKAGES[@]}"
sizes "scripts/test" "${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
sizes "scripts/build-windows" "${WINDOWS_PACKAGES[@]}"
sizes "scripts/test-windows" "${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}" "${WINE_PACKAGES[@]}"
sizes "scripts/build-web" "${WEB_PACKAGES[@]}"
sizes "scripts/test-web" "${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${WEB_PACKAGES[@]}" "${web_test[@]}"
sizes "all of them (.ci/run)" "${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}" \
    "${WINE_PACKAGES[@]}" "${WEB_PACKAGES[@]}" "${web_test[@]}"
sizes "man-db (the man command)" man-db
