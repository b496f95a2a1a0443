#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR under several prefixes and checks the tree: the
# files where GNUInstallDirs puts them and nothing else, the menu entry and the metainfo valid,
# and the entry's Path= naming the data folder that holds the texture under that very prefix.
#
# The manual page must name the paths of that prefix too, and docs/install.md's table every
# installed file.
#
# Usage: install_test.sh CMAKE BUILD_DIR CONFIG SOURCE_DIR BINDIR DATADIR CONFIGURED_PREFIX LIBEXECDIR MANDIR DOCDIR
source "$(dirname "$0")/common.sh"

CMAKE=$1 BUILD_DIR=$2 CONFIG=$3 SOURCE_DIR=$4 BINDIR=$5 DATADIR=$6 CONFIGURED_PREFIX=$7
LIBEXECDIR=$8 MANDIR=$9 DOCDIR=${10}
ID=io.github.starfield.Starfield
require desktop-file-validate appstreamcli od
case "$DATADIR" in /*) fail "this test expects a relative CMAKE_INSTALL_DATADIR, not $DATADIR" ;; esac

# The width and height in a PNG file's header.
png_size() {
    local bytes
    bytes=$(od -An -tu1 -j16 -N8 "$1" | tr -s ' \n' ' ')
    read -r w1 w2 w3 w4 h1 h2 h3 h4 <<<"$bytes"
    printf '%dx%d\n' $(((w1 << 24) | (w2 << 16) | (w3 << 8) | w4)) $(((h1 << 24) | (h2 << 16) | (h3 << 8) | h4))
}

check_prefix() {
    local prefix=$1 root dest data entry metainfo output path exec icon size expected actual documented
    make_temp_dir root
    install_into "$root" "$prefix"
    dest=$root$prefix
    data=$prefix/$DATADIR

    # Exactly these files, so nothing meant for developers (tools, test programs) ships.
    expected=$(printf '%s\n' \
        "$BINDIR/starfield" \
        "$LIBEXECDIR/starfield/starfield" \
        "$DATADIR/starfield/star.bmp" \
        "$DATADIR/starfield/install-record" \
        "$MANDIR/man6/starfield.6.gz" \
        "$DOCDIR/changelog.gz" \
        "$DOCDIR/copyright" \
        "$DATADIR/applications/$ID.desktop" \
        "$DATADIR/metainfo/$ID.metainfo.xml" \
        "$DATADIR/icons/hicolor/"{256x256,64x64,48x48,32x32,24x24,16x16}"/apps/$ID.png" | sort)
    actual=$(cd "$dest" && find . -type f | sed 's|^\./||' | sort)
    [ "$actual" = "$expected" ] || fail "prefix $prefix: installed files differ from the expected ones:
$(diff <(printf '%s\n' "$expected") <(printf '%s\n' "$actual") || true)"
    # The page that tells users what goes where names the folders GNUInstallDirs uses by default.
    if [ "$BINDIR $DATADIR $LIBEXECDIR $MANDIR $DOCDIR" = "bin share libexec share/man share/doc/starfield" ]; then
        documented=$(documented_install_paths "$SOURCE_DIR")
        [ "$documented" = "$actual" ] || fail "docs/install.md's table of what is installed where is not what installs:
$(diff <(printf '%s\n' "$documented") <(printf '%s\n' "$actual") || true)"
    fi
    [ -x "$dest/$BINDIR/starfield" ] || fail "prefix $prefix: $BINDIR/starfield is not executable"
    [ -x "$dest/$LIBEXECDIR/starfield/starfield" ] ||
        fail "prefix $prefix: $LIBEXECDIR/starfield/starfield is not executable"
    file -b "$dest/$BINDIR/starfield" | grep -q 'shell script' || fail "prefix $prefix: $BINDIR/starfield is not the launcher"
    for path in "$prefix/$BINDIR/starfield" "$data/starfield/star.bmp" "$prefix/$LIBEXECDIR/starfield/starfield"; do
        gzip -dc "$dest/$MANDIR/man6/starfield.6.gz" | grep -qxF ".I $path" ||
            fail "prefix $prefix: the manual page does not name $path"
    done
    cmp -s "$SOURCE_DIR/assets/star.bmp" "$dest/$DATADIR/starfield/star.bmp" ||
        fail "prefix $prefix: the installed star.bmp is not assets/star.bmp"

    entry=$dest/$DATADIR/applications/$ID.desktop
    output=$(desktop-file-validate "$entry" 2>&1) || fail "prefix $prefix: desktop-file-validate failed: $output"
    [ -z "$output" ] || fail "prefix $prefix: desktop-file-validate reports: $output"
    path=$(desktop_value "$entry" Path)
    [ "$path" = "$data/starfield" ] || fail "prefix $prefix: Path=$path, expected $data/starfield"
    [ -f "$root$path/star.bmp" ] || fail "prefix $prefix: no star.bmp in the folder Path= names"
    exec=$(desktop_value "$entry" Exec)
    [ "$exec" = starfield ] || fail "prefix $prefix: Exec=$exec, expected starfield"
    [ "$(desktop_value "$entry" Terminal)" = false ] || fail "prefix $prefix: the entry does not say Terminal=false"
    icon=$(desktop_value "$entry" Icon)
    [ "$icon" = "$ID" ] || fail "prefix $prefix: Icon=$icon, expected $ID"
    for size in 256x256 64x64 48x48 32x32 24x24 16x16; do
        [ "$(png_size "$dest/$DATADIR/icons/hicolor/$size/apps/$icon.png")" = "$size" ] ||
            fail "prefix $prefix: the $size icon is $(png_size "$dest/$DATADIR/icons/hicolor/$size/apps/$icon.png")"
    done

    metainfo=$dest/$DATADIR/metainfo/$ID.metainfo.xml
    output=$(appstreamcli validate --no-net "$metainfo" 2>&1) ||
        fail "prefix $prefix: appstreamcli validate failed: $output"
    ! grep -qE '^[EW]:' <<<"$output" || fail "prefix $prefix: appstreamcli validate reports: $output"
    grep -qF "<launchable type=\"desktop-id\">$ID.desktop</launchable>" "$metainfo" ||
        fail "prefix $prefix: the metainfo does not launch $ID.desktop"
}

# What an install writes in the build folder's generated assets, with times: files it left
# there would belong to root after "sudo cmake --install", and the user's next install or cpack
# could not write them again.
generated_assets() { find "$BUILD_DIR/assets" -printf '%p %s %T@\n' 2>/dev/null | sort; }
before=$(generated_assets)

# The configured prefix uses the entry written at configure time; the others have it written anew.
for prefix in /usr "$CONFIGURED_PREFIX" /opt/starfield; do
    check_prefix "$prefix"
done

[ "$(generated_assets)" = "$before" ] || fail "installing wrote into the build folder:
$(diff <(printf '%s\n' "$before") <(generated_assets) || true)"
echo "install tree checked under /usr, $CONFIGURED_PREFIX and /opt/starfield"
