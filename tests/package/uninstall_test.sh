#!/usr/bin/env bash
# Installs into temporary prefixes and takes the install away again, with the uninstall script
# and with the build's uninstall target: the prefix must be left as it was, down to its empty
# folders and their modes. What the install did not put there stays: other programs' files in
# the folders it shares, a file it installed that was changed since, a file a Debian package
# owns (as dpkg-query -S answers), a file added to its own folder. A second uninstall finds
# nothing to remove and says so.
#
# Usage: uninstall_test.sh CMAKE BUILD_DIR CONFIG SOURCE_DIR DATADIR
source "$(dirname "$0")/common.sh"

CMAKE=$1 BUILD_DIR=$2 CONFIG=$3 SOURCE_DIR=$4 DATADIR=$5
RECORD=$DATADIR/starfield/install-record
case "$DATADIR" in /*) fail "this test expects a relative CMAKE_INSTALL_DATADIR, not $DATADIR" ;; esac

# Every path under a folder with its type and mode.
tree_of() { (cd "$1" && find . -printf '%p %y %m\n' | sort); }

install_to() {
    timeout 120 "$CMAKE" --install "$BUILD_DIR" --config "$CONFIG" --prefix "$1" >/dev/null ||
        fail "cmake --install --prefix $1 failed"
    [ -f "$1/$RECORD" ] || fail "the install into $1 left no $RECORD"
}

# Sets UNINSTALLED to what the uninstall printed; returns its status.
uninstall_from() {
    UNINSTALLED=$(timeout 120 "$CMAKE" -DPREFIX="$1" -DRECORD="$RECORD" -P "$SOURCE_DIR/cmake/Uninstall.cmake" 2>&1)
}

# Others' files in the folders a prefix shares, and empty folders that were there before.
shared_prefix() {
    mkdir -p "$1/bin" "$1/share/applications" "$1/share/man/man6" "$1/share/doc" \
        "$1/share/icons/hicolor/64x64/apps" "$1/libexec"
    printf '#!/bin/sh\n' >"$1/bin/other" && chmod 755 "$1/bin/other"
    printf '[Desktop Entry]\n' >"$1/share/applications/other.desktop"
    printf 'png\n' >"$1/share/icons/hicolor/64x64/apps/other.png"
    chmod 700 "$1/libexec"
}

# A new prefix, and a prefix shared with others: after install and uninstall, as before.
for kind in new shared; do
    make_temp_dir root
    prefix=$root/opt/starfield
    [ "$kind" = shared ] && shared_prefix "$prefix"
    before=$(tree_of "$root")
    install_to "$prefix"
    uninstall_from "$prefix" || fail "$kind prefix: the uninstall failed: $UNINSTALLED"
    after=$(tree_of "$root")
    [ "$after" = "$before" ] || fail "$kind prefix: the uninstall did not leave it as it was:
$(diff <(printf '%s\n' "$before") <(printf '%s\n' "$after") || true)
$UNINSTALLED"

    # Nothing left to remove: a clear failure that changes nothing.
    ! uninstall_from "$prefix" || fail "$kind prefix: a second uninstall succeeded: $UNINSTALLED"
    grep -qF "starfield is not installed in $prefix" <<<"$UNINSTALLED" ||
        fail "$kind prefix: a second uninstall says: $UNINSTALLED"
    [ "$(tree_of "$root")" = "$before" ] || fail "$kind prefix: a second uninstall changed the prefix"
done

# What changed or was added since the install, or a package owns, stays, with the folders that
# hold it, and is named. The package's file is unchanged: only dpkg-query tells it apart, here a
# stand-in on PATH that answers as dpkg-query -S does.
make_temp_dir root
prefix=$root/usr
install_to "$prefix"
changed=$prefix/share/doc/starfield/copyright
added=$prefix/$DATADIR/starfield/mine.bmp
packaged=$prefix/$DATADIR/starfield/star.bmp
printf 'another install wrote this\n' >"$changed"
printf 'BM\n' >"$added"
make_temp_dir stand_in
cat >"$stand_in/dpkg-query" <<STAND_IN
#!/bin/sh
[ "\$1" = -S ] || exit 2
shift
status=0
for path; do
    if [ "\$path" = "$packaged" ]; then echo "starfield:amd64: \$path"
    else echo "dpkg-query: no path found matching pattern \$path" >&2; status=1; fi
done
exit \$status
STAND_IN
chmod +x "$stand_in/dpkg-query"
PATH=$stand_in:$PATH uninstall_from "$prefix" || fail "the uninstall failed with a changed file: $UNINSTALLED"
left=$(cd "$root" && find . -type f | sort)
expected=$(printf '%s\n' "./usr/share/doc/starfield/copyright" "./usr/$DATADIR/starfield/mine.bmp" \
    "./usr/$DATADIR/starfield/star.bmp" | sort)
[ "$left" = "$expected" ] || fail "after the uninstall these files are left:
$left
expected:
$expected
$UNINSTALLED"
grep -qF "Keeping $changed: it has changed since the install" <<<"$UNINSTALLED" ||
    fail "the uninstall does not name the changed file it kept: $UNINSTALLED"
grep -qF "Keeping $packaged: the package starfield:amd64 owns it" <<<"$UNINSTALLED" ||
    fail "the uninstall does not name the package's file it kept: $UNINSTALLED"
grep -qF "Keeping $prefix/$DATADIR/starfield: it holds what the install did not put there" <<<"$UNINSTALLED" ||
    fail "the uninstall does not name the folder it kept: $UNINSTALLED"

# The configured prefix, staged under DESTDIR, taken away by the build's uninstall target.
make_temp_dir root
stage=$root/stage
DESTDIR=$stage timeout 120 "$CMAKE" --install "$BUILD_DIR" --config "$CONFIG" >/dev/null ||
    fail "DESTDIR=$stage cmake --install failed"
[ -n "$(find "$stage" -type f -name install-record)" ] || fail "the staged install left no record"
output=$(DESTDIR=$stage timeout 120 "$CMAKE" --build "$BUILD_DIR" --config "$CONFIG" --target uninstall 2>&1) ||
    fail "the uninstall target failed: $output"
[ -z "$(find "$stage" -mindepth 1)" ] || fail "the uninstall target left:
$(find "$stage" -mindepth 1)
$output"
echo "installed into new, shared and staged prefixes, and uninstalled back to what was there"
