#!/usr/bin/env bash
# The .deb that deb_test.sh made, as apt and a user meet it, without changing the machine: apt
# resolves its dependencies against this machine's package lists (a simulated install), then the
# package is unpacked into a temporary root and its command is started from an empty folder, as
# a menu or a terminal would start it, under a private Xvfb; Escape must end it with code 0 and
# no start-up box. The launcher finds its data folder relative to itself, so the unpacked tree
# runs as the installed one would.
#
# Usage: deb_install_test.sh DEB_DIR
source "$(dirname "$0")/common.sh"

DEB_DIR=$1
require apt-get dpkg-deb
debs=("$DEB_DIR"/*.deb)
[ -f "${debs[0]}" ] || fail "no .deb in $DEB_DIR (made by deb_test.sh)"
DEB=$(cd "$(dirname "${debs[0]}")" && pwd)/$(basename "${debs[0]}")

# A simulation needs no root and writes nothing; it fails as a real install would on a
# dependency the package lists cannot satisfy.
if ! plan=$(timeout 300 apt-get install --simulate --no-install-recommends "$DEB" 2>&1); then
    fail "apt-get cannot install $(basename "$DEB") here: $plan"
fi
grep -q '^Inst starfield ' <<<"$plan" || fail "apt-get's plan does not install starfield: $plan"

make_temp_dir root
dpkg-deb -x "$DEB" "$root" || fail "dpkg-deb -x could not unpack $DEB"
make_temp_dir elsewhere
start_xvfb
run_and_quit "$root/usr/bin/starfield" "$elsewhere" starfield
echo "$(basename "$DEB") resolves here, and its unpacked command ran from an empty folder and quit with code 0"
