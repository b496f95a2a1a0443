#!/usr/bin/env bash
# The snapshot tool against the program itself: the frame the probe captures before swap N must
# be, pixel for pixel, the tool's picture of the same frame, drawn both offscreen with no X server
# and in an X window. The PNG files must pass pngcheck, whose checks include the chunk
# CRCs and the zlib stream's Adler-32; a shrunk picture must be the box average of the large one;
# the committed README picture and icons must be what the `snapshots` target draws now; the
# Windows icon must hold the menu icon's picture averaged down at each size from 40 and the small
# menu icons below; and bad arguments or a missing texture must end in a clear message, quickly.
#
# Usage: snapshot_test.sh SNAPSHOT PROBE SOURCE_DIR CMAKE
source "$(dirname "$0")/common.sh"

SNAPSHOT=$1 PROBE=$2 SOURCE_DIR=$3 CMAKE=$4
require pngcheck compare identify
# /usr/local/bin may hold a stand-in called convert; ImageMagick's own is this one.
CONVERT=$(command -v convert-im6.q16 || command -v /usr/bin/convert || true)
[ -n "$CONVERT" ] || fail "ImageMagick's convert is not installed"

make_temp_dir WORK
cp "$SOURCE_DIR/assets/star.bmp" "$WORK/star.bmp"
cd "$WORK"

# Runs the tool offscreen with no X server, in the current folder.
snapshot_offscreen() {
    env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen timeout 60 "$SNAPSHOT" "$@"
}

# The number of pixels that differ between two pictures.
differing_pixels() {
    local result
    result=$(compare -metric AE "$@" null: 2>&1 || true)
    printf '%s\n' "$result"
}

# Fails unless pngcheck finds the file a sound PNG.
check_png() {
    local output
    output=$(pngcheck "$1" 2>&1) || fail "pngcheck rejects $1: $output"
}

# --- The probe's frame N, and the paints that advanced the stars before it. ---
N=200
start_xvfb
mkdir captures
STARFIELD_PROBE_LOG=$WORK/probe.log STARFIELD_PROBE_BOXES=log STARFIELD_PROBE_CAPTURE=$WORK/captures:$N \
    STARFIELD_PROBE_STOP_AFTER=$N start_program "$PROBE" "$WORK" "$WORK/probe.out"
wait_for_exit 60
[ "$EXIT_CODE" = 0 ] || fail "the probe ended with code $EXIT_CODE: $(cat "$WORK/probe.out")"
[ -f "captures/frame-$N.ppm" ] || fail "the probe captured no frame $N"
! grep -q '^box ' probe.log || fail "the probe showed a box: $(grep '^box ' probe.log)"
# A paint draws, and so advances, the stars once more without a swap.
PAINTS=$(sed "/^swap $N /q" probe.log | grep -c '^handler OnPaint' || true)
FRAME=$((N + PAINTS))

snapshot_offscreen --tilt 90 --distance -15 offscreen.png "$FRAME" 648 507 || fail "the offscreen snapshot failed"
timeout 60 "$SNAPSHOT" x11.png "$FRAME" || fail "the snapshot in an X window failed"
for picture in offscreen.png x11.png; do
    check_png "$picture"
    differences=$(differing_pixels "$picture" "captures/frame-$N.ppm")
    [ "$differences" = 0 ] ||
        fail "$picture (frame $FRAME) differs from the program's frame before swap $N in $differences pixels"
done

# --- Shrinking averages blocks: the 64 x 64 picture is the 256 x 256 one scaled down. ---
snapshot_offscreen --mirror --shrink 4 small.png 300 64 64 || fail "the shrunk snapshot failed"
snapshot_offscreen --mirror large.png 300 256 256 || fail "the large snapshot failed"
check_png small.png
"$CONVERT" large.png -scale 64x64 scaled.png
# Rounding of the averages may differ by one level.
differences=$(differing_pixels -fuzz 1% small.png scaled.png)
[ "$differences" = 0 ] || fail "the shrunk picture differs from the box-averaged large one in $differences pixels"

# --- The committed pictures, drawn again as the snapshots target draws them. ---
make_temp_dir DRAWN
env -u DISPLAY "$CMAKE" -DSNAPSHOT="$SNAPSHOT" -DASSETS="$SOURCE_DIR/assets" -DOUT="$DRAWN" \
    -P "$SOURCE_DIR/tools/snapshot.cmake" >/dev/null || fail "tools/snapshot.cmake could not draw the pictures"
for picture in screenshot.png windows/small-icons.png \
    icons/hicolor/{256x256,64x64,48x48,32x32,24x24,16x16}/apps/io.github.starfield.Starfield.png; do
    [ -f "$SOURCE_DIR/assets/$picture" ] || fail "assets/$picture is missing"
    check_png "$DRAWN/$picture"
    # Another GL build may round a few pixels differently; a changed texture or frame changes many.
    differences=$(differing_pixels -fuzz 3% "$SOURCE_DIR/assets/$picture" "$DRAWN/$picture")
    pixels=$(identify -format '%[fx:w*h]' "$DRAWN/$picture")
    [[ "$differences" =~ ^[0-9]+$ ]] && [ $((differences * 1000)) -le "$pixels" ] ||
        fail "assets/$picture is not what the snapshots target draws now ($differences pixels differ): redraw it with cmake --build BUILD --target snapshots"
done

# --- The Windows icon: the 256 x 256 menu icon's picture, averaged down to each size Windows
# shows from 40 on, and the small menu icons at 16, 24 and 32 (20 has none), read here by
# ImageMagick's own reader of icons. ---
ICON=windows/starfield.ico
MENU_ICON=$DRAWN/icons/hicolor/256x256/apps/io.github.starfield.Starfield.png
[ -f "$SOURCE_DIR/assets/$ICON" ] || fail "assets/$ICON is missing"
sizes=$(identify -format '%w,' "$DRAWN/$ICON")
[ "$sizes" = "16,20,24,32,40,48,64,96,256," ] || fail "the icon holds the sizes $sizes, not 16 to 256"
index=0
for size in ${sizes//,/ }; do
    if [ "$size" -ge 40 ]; then
        "$CONVERT" "$MENU_ICON" -scale "${size}x$size" "scaled-$size.png"
        differences=$(differing_pixels -fuzz 1% "$DRAWN/$ICON[$index]" "scaled-$size.png")
        [ "$differences" = 0 ] ||
            fail "the icon's $size x $size picture differs from the averaged menu icon in $differences pixels"
    elif [ "$size" != 20 ]; then
        differences=$(differing_pixels "$DRAWN/$ICON[$index]" \
            "$DRAWN/icons/hicolor/${size}x$size/apps/io.github.starfield.Starfield.png")
        [ "$differences" = 0 ] ||
            fail "the icon's $size x $size picture differs from the small menu icon in $differences pixels"
    fi
    differences=$(differing_pixels -fuzz 3% "$SOURCE_DIR/assets/$ICON[$index]" "$DRAWN/$ICON[$index]")
    [[ "$differences" =~ ^[0-9]+$ ]] && [ $((differences * 1000)) -le $((size * size)) ] ||
        fail "assets/$ICON at $size x $size is not what the snapshots target draws now ($differences pixels differ): redraw it with cmake --build BUILD --target snapshots"
    index=$((index + 1))
done

# --- Bad input: a message naming the fault, the exit code, no picture, no hang. ---
make_temp_dir EMPTY
make_temp_dir BROKEN
printf 'XX' >"$BROKEN/star.bmp"
# expected code | folder | environment | arguments | words the message must hold
cases=(
    "0|$WORK|offscreen|--help|usage: starfield_snapshot"
    "2|$WORK|offscreen||expected OUTPUT.png"
    "2|$WORK|offscreen|out.png abc|FRAME must be a whole number"
    "2|$WORK|offscreen|out.png 0|FRAME must be a whole number"
    "2|$WORK|offscreen|out.png 10 64|expected OUTPUT.png"
    "2|$WORK|offscreen|out.png 10 0 64|WIDTH and HEIGHT must be"
    "2|$WORK|offscreen|--shrink 9 out.png|--shrink needs a whole number"
    "2|$WORK|offscreen|--tilt out.png|--tilt needs a number"
    "2|$WORK|offscreen|--distance nan out.png|--distance needs a number"
    "2|$WORK|offscreen|--bogus out.png|unknown option --bogus"
    "2|$WORK|offscreen|out.ico 10 64 64|an icon is drawn at 256 x 256"
    "2|$WORK|offscreen|--shrink 2 out.ico|an icon is drawn at 256 x 256"
    "2|$WORK|offscreen|--small-icon out.png 10 64 64|a small icon is at most 32"
    "2|$WORK|offscreen|--small-icon out.png 10 16 24|a small icon needs FRAME and its SIZE twice"
    "2|$WORK|offscreen|--icon-sheet out.png 10 64 64|an icon sheet has its own size"
    "2|$WORK|offscreen|--small-icon --icon-sheet out.png|draw one of"
    "1|$WORK|offscreen|out.png 10 4000 10|must fit the window"
    "1|$WORK|offscreen|--shrink 8 out.png 10 100 100|must fit the window"
    "1|$EMPTY|offscreen|out.png|cannot read star.bmp in the current folder"
    "1|$BROKEN|offscreen|out.png|cannot read star.bmp in the current folder"
    "1|$WORK|offscreen|missing/out.png 2|cannot write missing/out.png"
    "1|$WORK|none|out.png|run it with SDL_VIDEODRIVER=offscreen"
)
for entry in "${cases[@]}"; do
    IFS='|' read -r code folder environment arguments words <<<"$entry"
    rm -f "$folder/out.png"
    read -ra argv <<<"$arguments"
    if [ "$environment" = offscreen ]; then
        environment_args=(SDL_VIDEODRIVER=offscreen)
    else
        environment_args=(-u SDL_VIDEODRIVER)
    fi
    actual=0
    output=$(cd "$folder" && env -u DISPLAY -u WAYLAND_DISPLAY "${environment_args[@]}" timeout 60 "$SNAPSHOT" \
        ${argv[@]+"${argv[@]}"} 2>&1) || actual=$?
    [ "$actual" = "$code" ] || fail "snapshot $arguments (in $folder): code $actual, expected $code; output: $output"
    grep -qF -- "$words" <<<"$output" || fail "snapshot $arguments: the message does not say \"$words\": $output"
    [ "$code" = 0 ] || [ ! -e "$folder/out.png" ] || fail "snapshot $arguments failed but wrote out.png"
done
echo "snapshot frame $FRAME matches the program's frame before swap $N; ${#cases[@]} bad-input cases checked"
