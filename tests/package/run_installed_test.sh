#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR and starts the installed command under a private
# Xvfb, the way a user or the menu does:
#   - as the menu entry does, in the folder its Path= names: the window shows with no
#     "GL initialization failed." box, its WM_CLASS class is the entry's StartupWMClass (so docks
#     can match the window to the entry), and Escape ends it with code 0;
#   - typed in a folder without star.bmp: the launcher starts the program in its data folder,
#     so the window shows with no box;
#   - in a folder with a star.bmp of its own, here one that is not a bitmap: that file wins, so
#     the box shows, and standard error names that file, that folder and why;
#   - the program itself (not the launcher) in a folder without star.bmp: the box shows, which
#     shows the checks above can see one;
#   - typed in a folder without star.bmp when the data folder cannot be entered: the program
#     starts there and says so itself (its box and its line), not the shell.
#
# Usage: run_installed_test.sh CMAKE BUILD_DIR CONFIG DATADIR LIBEXECDIR
source "$(dirname "$0")/common.sh"

CMAKE=$1 BUILD_DIR=$2 CONFIG=$3 DATADIR=$4 LIBEXECDIR=$5
ID=io.github.starfield.Starfield
require xprop

make_temp_dir ROOT
install_into "$ROOT" /usr
ENTRY=$ROOT/usr/$DATADIR/applications/$ID.desktop
[ -f "$ENTRY" ] || fail "no menu entry installed at $ENTRY"
FOLDER=$ROOT$(desktop_value "$ENTRY" Path)
COMMAND=$ROOT/usr/bin/$(desktop_value "$ENTRY" Exec)
PROGRAM=$ROOT/usr/$LIBEXECDIR/starfield/starfield
[ -d "$FOLDER" ] || fail "the folder Path= names, $FOLDER, was not installed"
[ -x "$COMMAND" ] || fail "the command Exec= names, $COMMAND, was not installed"
[ -x "$PROGRAM" ] || fail "the program was not installed at $PROGRAM"
WM_CLASS=$(desktop_value "$ENTRY" StartupWMClass)
[ -n "$WM_CLASS" ] || fail "the menu entry has no StartupWMClass"

start_xvfb

# The class part of a window's WM_CLASS (the second of its two strings).
window_class() {
    xprop -id "$1" WM_CLASS | sed -n 's/^WM_CLASS(STRING) = "[^"]*", "\([^"]*\)"$/\1/p'
}

# Waits for the "GL initialization failed." box and dismisses it. Where the X server can show no
# box (no core fonts, no zenity) the message goes to standard error, in LOG, and start-up goes on.
expect_failure_message() {
    local log=$1 box
    if box_possible; then
        box=$(wait_for_box starfield)
        # A real key to the focused box (SDL shows it with zenity where that is installed, and GTK
        # ignores synthetic key events), pressed again until the box has gone, as a box may not
        # listen for keys the moment it maps. xdotool complains on standard error that nothing
        # had the focus.
        for _ in $(seq 30); do
            box_windows starfield | grep -q . || break
            xdotool windowfocus "$box" key Return 2>/dev/null || true
            sleep 0.5
        done
    else
        note "the X server has no fonts for a message box (xfonts-base); checking standard error instead"
        wait_for_window 30 >/dev/null
        grep -qxF "starfield: GL initialization failed." "$log" ||
            fail "without a box, the message did not go to standard error; output: $(cat "$log")"
    fi
}

# As the menu starts it; boxes are captioned with the program file's name.
make_temp_dir LOGS
start_program "$COMMAND" "$FOLDER" "$LOGS/menu.log"
WINDOW=$(wait_for_window 30)
[ -z "$(box_windows starfield)" ] || fail "a box is on the screen beside the window; output: $(cat "$LOGS/menu.log")"
CLASS=$(window_class "$WINDOW")
[ "$CLASS" = "$WM_CLASS" ] || fail "the window's WM_CLASS class is \"$CLASS\", the entry's StartupWMClass is \"$WM_CLASS\""
wait_for_focus "$WINDOW"
xdotool key Escape
wait_for_exit 30
[ "$EXIT_CODE" = 0 ] || fail "started as the menu does, the program ended with code $EXIT_CODE after Escape"

# Typed in a folder without the texture.
make_temp_dir EMPTY
run_and_quit "$COMMAND" "$EMPTY" starfield

# Typed in a folder with a star.bmp of its own, which is not a bitmap.
make_temp_dir OWN
printf 'not a Windows bitmap\n' >"$OWN/star.bmp"
start_program "$COMMAND" "$OWN" "$LOGS/own.log"
expect_failure_message "$LOGS/own.log"
expected="starfield: cannot read star.bmp in $(cd "$OWN" && pwd -P): not a bitmap"
grep -qxF "$expected" "$LOGS/own.log" || fail "standard error does not say \"$expected\": $(cat "$LOGS/own.log")"
WINDOW=$(wait_for_window 30)
wait_for_focus "$WINDOW"
xdotool key Escape
wait_for_exit 30
[ "$EXIT_CODE" = 0 ] || fail "with its own star.bmp, the program ended with code $EXIT_CODE after Escape"

# The control: the program itself, no texture in the current folder.
start_program "$PROGRAM" "$EMPTY" "$LOGS/control.log"
expect_failure_message "$LOGS/control.log"
WINDOW=$(wait_for_window 30)
wait_for_focus "$WINDOW"
xdotool key Escape
wait_for_exit 30
[ "$EXIT_CODE" = 0 ] || fail "without a texture, the program ended with code $EXIT_CODE after Escape"

# The data folder gone: the launcher's cd fails, and the program gives the only line.
mv "$FOLDER" "$FOLDER.gone"
start_program "$COMMAND" "$EMPTY" "$LOGS/gone.log"
expect_failure_message "$LOGS/gone.log"
expected="starfield: cannot read star.bmp in $(cd "$EMPTY" && pwd -P): no such file"
WINDOW=$(wait_for_window 30)
wait_for_focus "$WINDOW"
xdotool key Escape
wait_for_exit 30
[ "$EXIT_CODE" = 0 ] || fail "with its data folder gone, the program ended with code $EXIT_CODE after Escape"
lines=$(grep -v -xF "starfield: GL initialization failed." "$LOGS/gone.log" || true)
[ "$lines" = "$expected" ] || fail "with its data folder gone, standard error is not just \"$expected\": $(cat "$LOGS/gone.log")"
mv "$FOLDER.gone" "$FOLDER"
echo "the installed command ran from its menu folder (WM_CLASS \"$CLASS\"), from a folder without star.bmp and from one with its own"
