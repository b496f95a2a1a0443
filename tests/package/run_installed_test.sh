#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR and starts the installed program as the menu entry
# does, in the folder its Path= names, under a private Xvfb: its window must show with no
# "GL initialization failed." box, and Escape must end it with code 0. Started from a folder
# without the texture, the same program must show that box, which shows the check can see one.
#
# Usage: run_installed_test.sh CMAKE BUILD_DIR CONFIG DATADIR
source "$(dirname "$0")/common.sh"

CMAKE=$1 BUILD_DIR=$2 CONFIG=$3 DATADIR=$4
ID=io.github.starfield.Starfield

make_temp_dir ROOT
install_into "$ROOT" /usr
ENTRY=$ROOT/usr/$DATADIR/applications/$ID.desktop
[ -f "$ENTRY" ] || fail "no menu entry installed at $ENTRY"
FOLDER=$ROOT$(desktop_value "$ENTRY" Path)
PROGRAM=$ROOT/usr/bin/$(desktop_value "$ENTRY" Exec)
[ -d "$FOLDER" ] || fail "the folder Path= names, $FOLDER, was not installed"
[ -x "$PROGRAM" ] || fail "the program Exec= names, $PROGRAM, was not installed"

start_xvfb
# Boxes are captioned with the program file's name.
run_and_quit "$PROGRAM" "$FOLDER" starfield

# The control: no texture in the current folder. The box comes before the window shows.
make_temp_dir EMPTY
make_temp_dir LOGS
start_program "$PROGRAM" "$EMPTY" "$LOGS/output.log"
BOX=$(wait_for_box starfield)
# A real key to the focused box (SDL shows it with zenity where that is installed, and GTK
# ignores synthetic key events), pressed again until the box has gone, as a box may not listen
# for keys the moment it maps. xdotool complains on standard error that nothing had the focus.
for _ in $(seq 30); do
    box_windows starfield | grep -q . || break
    xdotool windowfocus "$BOX" key Return 2>/dev/null || true
    sleep 0.5
done
WINDOW=$(wait_for_window 30)
wait_for_focus "$WINDOW"
xdotool key Escape
wait_for_exit 30
[ "$EXIT_CODE" = 0 ] || fail "without a texture, the program ended with code $EXIT_CODE after Escape"
echo "the installed program started from $FOLDER, showed its window and quit with code 0"
