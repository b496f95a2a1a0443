#!/usr/bin/env bash
# Builds the .deb with cpack into OUT_DIR and checks its control data and contents: Depends as
# dpkg-shlibdeps derives it (SDL2, GLU, the C and C++ runtimes) plus libgl1, and the menu entry's
# Path= naming the folder the texture installs to.
#
# Usage: deb_test.sh CPACK BUILD_DIR CONFIG OUT_DIR
source "$(dirname "$0")/common.sh"

CPACK=$1 BUILD_DIR=$2 CONFIG=$3 OUT_DIR=$4
ID=io.github.starfield.Starfield
require dpkg-deb dpkg-shlibdeps file

rm -rf "$OUT_DIR"
mkdir -p "$OUT_DIR"
if ! output=$(cd "$BUILD_DIR" && timeout 300 "$CPACK" -G DEB -C "$CONFIG" --config "$BUILD_DIR/CPackConfig.cmake" -B "$OUT_DIR" 2>&1); then
    fail "cpack -G DEB failed: $output"
fi
rm -rf "$OUT_DIR/_CPack_Packages"
debs=("$OUT_DIR"/*.deb)
[ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb in $OUT_DIR: $output"
DEB=${debs[0]}

field() { dpkg-deb -f "$DEB" "$1"; }
[ "$(field Package)" = starfield ] || fail "the package is called $(field Package)"
[ -n "$(field Maintainer)" ] || fail "the package names no maintainer"
[ -n "$(field Description)" ] || fail "the package has no description"
DEPENDS=$(field Depends)
echo "Depends: $DEPENDS"
# Every package Depends names, alternatives included, one a line, without versions.
names=$(tr ',|' '\n\n' <<<"$DEPENDS" | awk 'NF {print $1}')
for package in libsdl2-2.0-0 libglu1-mesa libgl1 libc6 libstdc++6; do
    grep -qxF "$package" <<<"$names" || fail "Depends does not name $package: $DEPENDS"
done

# Message boxes on Wayland need zenity.
[ "$(field Recommends)" = zenity ] || fail "Recommends is '$(field Recommends)', expected zenity"

contents=$(dpkg-deb -c "$DEB" | awk '{print $NF}')
for file in ./usr/bin/starfield ./usr/share/starfield/star.bmp ./usr/share/applications/$ID.desktop \
    ./usr/share/metainfo/$ID.metainfo.xml ./usr/share/icons/hicolor/256x256/apps/$ID.png; do
    grep -qxF "$file" <<<"$contents" || fail "the package does not hold $file"
done
path=$(dpkg-deb --fsys-tarfile "$DEB" | tar -xOf - "./usr/share/applications/$ID.desktop" | sed -n 's/^Path=//p')
[ "$path" = /usr/share/starfield ] || fail "the packaged entry says Path=$path, expected /usr/share/starfield"
echo "$(basename "$DEB") checked"
