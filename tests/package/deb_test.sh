#!/usr/bin/env bash
# Builds the .deb with cpack into OUT_DIR and checks its control data and contents: Depends as
# dpkg-shlibdeps derives it (SDL2, GLU, the C and C++ runtimes) plus libgl1, and the menu entry's
# Path= naming the folder the texture installs to, the documentation Debian wants, and the
# changelog's latest entry matching the package's version.
#
# Packaging must not touch the build folder's install_manifest.txt, which an install made from
# it with sudo leaves owned by root; and the package holds what docs/install.md's table says.
#
# Usage: deb_test.sh CPACK BUILD_DIR CONFIG OUT_DIR SOURCE_DIR
source "$(dirname "$0")/common.sh"

CPACK=$1 BUILD_DIR=$2 CONFIG=$3 OUT_DIR=$4 SOURCE_DIR=$5
ID=io.github.starfield.Starfield
require dpkg-deb dpkg-shlibdeps file

rm -rf "$OUT_DIR"
mkdir -p "$OUT_DIR"
# As a "sudo cmake --install" leaves it, owned by root: cpack must not write it at all, so its
# bytes must stay. (Made read-only here, a test killed before its clean-up would leave the next
# install, as a user, unable to write its manifest.)
manifest=$BUILD_DIR/install_manifest.txt
printf '/usr/local/bin/starfield\n' >"$manifest"
if ! output=$(cd "$BUILD_DIR" && timeout 300 "$CPACK" -G DEB -C "$CONFIG" --config "$BUILD_DIR/CPackConfig.cmake" -B "$OUT_DIR" 2>&1); then
    fail "cpack -G DEB failed: $output"
fi
[ "$(cat "$manifest")" = /usr/local/bin/starfield ] || fail "cpack rewrote $manifest: $(cat "$manifest")"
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
# The start-up boxes are drawn with the X server's core fonts.
grep -qw xfonts-base <<<"$(field Recommends)" || fail "Recommends does not name xfonts-base: $(field Recommends)"

# Message boxes on Wayland need zenity, which is only suggested: it brings a web engine with it.
grep -qw zenity <<<"$(field Suggests)" || fail "Suggests does not name zenity: $(field Suggests)"
! grep -qw zenity <<<"$(field Recommends)" || fail "Recommends names zenity: $(field Recommends)"

contents=$(dpkg-deb -c "$DEB" | awk '{print $NF}')
for file in ./usr/bin/starfield ./usr/libexec/starfield/starfield ./usr/share/starfield/star.bmp \
    ./usr/share/man/man6/starfield.6.gz ./usr/share/doc/starfield/copyright ./usr/share/doc/starfield/changelog.gz \
    ./usr/share/applications/$ID.desktop ./usr/share/metainfo/$ID.metainfo.xml ./usr/share/icons/hicolor/256x256/apps/$ID.png; do
    grep -qxF "$file" <<<"$contents" || fail "the package does not hold $file"
done
# Exactly the files docs/install.md says the package holds, under /usr.
packaged=$(dpkg-deb -c "$DEB" | awk '$1 !~ /^d/ {print $NF}' | sed 's|^\./usr/||' | sort)
documented=$(documented_install_paths "$SOURCE_DIR" package)
[ "$packaged" = "$documented" ] || fail "the package's files are not what docs/install.md's table says:
$(diff <(printf '%s\n' "$documented") <(printf '%s\n' "$packaged") || true)"
path=$(dpkg-deb --fsys-tarfile "$DEB" | tar -xOf - "./usr/share/applications/$ID.desktop" | sed -n 's/^Path=//p')
[ "$path" = /usr/share/starfield ] || fail "the packaged entry says Path=$path, expected /usr/share/starfield"
# The changelog's latest entry is this very version.
latest=$(dpkg-deb --fsys-tarfile "$DEB" | tar -xOf - ./usr/share/doc/starfield/changelog.gz | gzip -dc | head -n1)
[[ $latest == "starfield ($(field Version)) "* ]] ||
    fail "the changelog's latest entry is \"$latest\", not version $(field Version)"
# The pages that say how to install it name this version's package.
for page in README.md docs/install.md; do
    grep -qF "apt-get install ./starfield_$(field Version)_" "$SOURCE_DIR/$page" ||
        fail "$page does not say to install ./starfield_$(field Version)_*.deb"
done
echo "$(basename "$DEB") checked"
