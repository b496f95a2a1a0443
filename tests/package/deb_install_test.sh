#!/usr/bin/env bash
# Installs the .deb that deb_test.sh made, starts the installed program from /usr/share/starfield
# under a private Xvfb, quits it with Escape, checks code 0, then removes the package again.
# It changes the machine, so it runs only as root under CI; elsewhere it is skipped.
#
# Usage: deb_install_test.sh DEB_DIR
source "$(dirname "$0")/common.sh"

DEB_DIR=$1
ID=io.github.starfield.Starfield

if [ "$(id -u)" != 0 ] || [ "${CI:-}" != true ]; then
    echo "skipped: installs a package system-wide, so it runs only as root with CI=true"
    exit $SKIP
fi
if dpkg-query -W -f='${Status}' starfield 2>/dev/null | grep -q 'install ok installed'; then
    echo "skipped: a starfield package is already installed here, and this test would remove it"
    exit $SKIP
fi
require apt-get dpkg-query
debs=("$DEB_DIR"/*.deb)
[ -f "${debs[0]}" ] || fail "no .deb in $DEB_DIR (made by deb_test.sh)"
DEB=$(cd "$(dirname "${debs[0]}")" && pwd)/$(basename "${debs[0]}")

remove_package() {
    DEBIAN_FRONTEND=noninteractive timeout 300 apt-get -o DPkg::Lock::Timeout=240 remove -y --purge starfield >/dev/null 2>&1 ||
        timeout 120 dpkg --purge starfield >/dev/null 2>&1 || true
}
CLEANUP+=(remove_package)
if ! output=$(DEBIAN_FRONTEND=noninteractive timeout 300 apt-get -o DPkg::Lock::Timeout=240 install -y --no-install-recommends "$DEB" 2>&1); then
    fail "apt-get install $DEB failed: $output"
fi

ENTRY=/usr/share/applications/$ID.desktop
[ "$(desktop_value "$ENTRY" Path)" = /usr/share/starfield ] || fail "the installed entry's Path= is not /usr/share/starfield"
start_xvfb
run_and_quit /usr/bin/starfield /usr/share/starfield starfield

remove_package
! dpkg-query -W -f='${Status}' starfield 2>/dev/null | grep -q 'install ok installed' || fail "the package is still installed"
[ ! -e /usr/bin/starfield ] && [ ! -e /usr/share/starfield ] || fail "removing the package left its files behind"
echo "$(basename "$DEB") installed, ran from /usr/share/starfield, quit with code 0 and was removed"
