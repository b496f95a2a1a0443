#!/usr/bin/env bash
# Runs lintian, Debian's package checker, on the .deb that deb_test.sh made. Any error (E:) or
# warning (W:) fails the test; the informational tags (I:, shown with --info) are printed.
#
# Usage: lintian_test.sh DEB_DIR
source "$(dirname "$0")/common.sh"

DEB_DIR=$1
require lintian
debs=("$DEB_DIR"/*.deb)
[ -f "${debs[0]}" ] || fail "no .deb in $DEB_DIR (made by deb_test.sh)"

# lintian notes on standard error that it runs as root; that is no finding.
output=$(timeout 240 lintian --info --pedantic --display-experimental "${debs[0]}" 2>/dev/null) || status=$?
[ "${status:-0}" -le 1 ] || fail "lintian itself failed (exit ${status}): $output"
tags=$(grep -E '^[EWIPX]: ' <<<"$output" || true)
[ -z "$tags" ] || printf '%s\n' "$tags"
! grep -qE '^[EW]: ' <<<"$tags" || fail "lintian reports errors or warnings on $(basename "${debs[0]}")"
echo "lintian: no errors or warnings on $(basename "${debs[0]}")$([ -n "$tags" ] || echo ', no other tags')"
