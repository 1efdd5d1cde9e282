#!/usr/bin/env bash
# Opening pictures and folders in the real player: a folder with a rolvex.csv given on the
# command line (the load question answered OK, then the globe changes between the day and the
# night picture as the list says), a picture opened through the open-image dialog by typing its
# name, and a broken picture from the command line (the notice, then the test pattern).
source "$(dirname "$0")/gui_lib.sh"

EARTH=/usr/share/xplanet/images/earth.jpg
NIGHT=/usr/share/xplanet/images/night.jpg
[ -r "$EARTH" ] && [ -r "$NIGHT" ] || { echo "FAIL: xplanet-images is not installed" >&2; exit 1; }

start_xvfb -screen 0 1920x1080x24
program=$(private_player "rolvex-open-$(printf '%04x' $((RANDOM % 65536)))")
# FLTK's own file chooser rather than the desktop's: it takes typed names reliably on a display
# without a window manager. The player reads this user preference like any FLTK program.
export HOME="$WORK_DIR/home"
mkdir -p "$HOME/.fltk/fltk.org"
printf '; FLTK preferences file format 1.0\n; vendor: fltk.org\n; application: fltk\n\n[.]\n\n[./options]\nFNFCUsesGTK:0\n' \
    >"$HOME/.fltk/fltk.org/fltk.prefs"

# answer_ok WINDOW: clicks OK at (W - 50, H - 26, 46, 22).
answer_ok() {
    read -r x y _ _ < <(geometry "$1")
    xdotool mousemove $((x + 270 + 23)) $((y + 54 + 11)) click 1
    wait_until 10 sh -c "! xwininfo -id $1 >/dev/null 2>&1 || ! xwininfo -id $1 | grep -q IsViewable" \
        || fail "message window still open after OK"
}

# brightness FILE: mean of the picture, 0..1000.
brightness() {
    convert "$1" -colorspace Gray -format "%[fx:int(1000*mean)]" info:
}

# --- A folder from the command line ---------------------------------------------------------
PLAYER_DIR="$WORK_DIR/folder-run"
show="$WORK_DIR/show"
mkdir -p "$PLAYER_DIR" "$show"
ln -s "$EARTH" "$show/day.jpg"
ln -s "$NIGHT" "$show/dark.jpg"
printf '# name, seconds, offsets, rates\nday.jpg,2,0,0,0,0,0,0\ndark.jpg,2,0,0,0,0,0,0\n' >"$show/rolvex.csv"
start_player_windows "$program" "$show"
question=$(wait_for_message_window 20) || fail "no load question for the folder"
screenshot "$question" "$SCREENSHOT_DIR/open_media-load-question.png"
answer_ok "$question"
# The globe changes between the bright day picture and the dark night one every 2 seconds
# (samples come at whatever pace the machine allows).
day=0 night=0 changes=0 last="" sequence=""
for i in $(seq 1 40); do
    sleep 0.4
    screenshot "$projector" "$WORK_DIR/globe.png"
    level=$(brightness "$WORK_DIR/globe.png")
    if [ "$level" -gt 80 ]; then kind=day; day=$((day + 1)); cp "$WORK_DIR/globe.png" "$SCREENSHOT_DIR/open_media-day.png"
    elif [ "$level" -lt 40 ]; then kind=night; night=$((night + 1)); cp "$WORK_DIR/globe.png" "$SCREENSHOT_DIR/open_media-night.png"
    else kind=other; fi
    [ -n "$last" ] && [ "$kind" != "$last" ] && changes=$((changes + 1))
    last=$kind
    sequence="$sequence ${kind:0:1}"
    [ "$day" -ge 3 ] && [ "$night" -ge 3 ] && [ "$changes" -ge 2 ] && break
done
[ "$day" -ge 3 ] && [ "$night" -ge 3 ] || fail "globe showed day $day and night $night times:$sequence"
[ "$changes" -ge 2 ] || fail "the picture changed only $changes times:$sequence"
xdotool windowmove "$panel" 1100 100 2>/dev/null || true
sleep 0.5
screenshot "$panel" "$SCREENSHOT_DIR/open_media-folder-panel.png"
# FOLDER mode with the parameter list: the "<<< rolvex.csv >>>" label (tab colour) under the list.
[ "$(pixel "$SCREENSHOT_DIR/open_media-folder-panel.png" 140 259)" != "0,0,0" ] \
    || fail "no rolvex.csv label under the list"
note "folder from the command line: day $day, night $night samples, $changes changes:$sequence"
kill "$player"; wait "$player" 2>/dev/null || true

# --- A picture through the open-image dialog ------------------------------------------------
PLAYER_DIR="$WORK_DIR/dialog-run"
mkdir -p "$PLAYER_DIR"
cp "$NIGHT" "$PLAYER_DIR/night.jpg"
start_player_windows "$program"
sleep 2
xdotool windowmove "$panel" 1100 100 2>/dev/null || true
wait_until 10 sh -c "xwininfo -id $panel | grep -q 'Absolute upper-left X:  1100'" || fail "panel did not move"
sleep 0.5
wait_for_picture "$projector" "$WORK_DIR/before.png"
# The open-image button: (65, 150, 190, 18) in the tab at (128, 120).
xdotool mousemove $((1100 + 128 + 65 + 95)) $((100 + 120 + 150 + 9)) click 1
wait_until 20 sh -c "xdotool search --onlyvisible --name '^Open Image\$' >/dev/null 2>&1" \
    || fail "no Open Image dialog"
dialog=$(xdotool search --onlyvisible --name '^Open Image$' | head -n1)
xdotool windowfocus --sync "$dialog" 2>/dev/null || true
sleep 0.5
# The name field starts with the current folder, the player's own: type the name after it.
xdotool key End
xdotool type --delay 40 "night.jpg"
sleep 0.3
screenshot "$dialog" "$SCREENSHOT_DIR/open_media-image-dialog.png"
xdotool key Return
wait_until 10 sh -c "! xdotool search --onlyvisible --name '^Open Image\$' >/dev/null 2>&1" \
    || fail "the dialog stayed open"
sleep 1
screenshot "$projector" "$SCREENSHOT_DIR/open_media-opened-picture.png"
screenshot "$panel" "$SCREENSHOT_DIR/open_media-file-panel.png"
level=$(brightness "$SCREENSHOT_DIR/open_media-opened-picture.png")
[ "$level" -lt 40 ] || fail "globe brightness $level after opening the night picture"
[ "$(pixel "$SCREENSHOT_DIR/open_media-opened-picture.png" 511 388)" != "128,0,0" ] \
    || fail "the globe still shows the test pattern"
# The thumbnail (240 x 120 in the 256 x 128 box at the tab's corner) is no longer the empty box.
thumbnail_colours=$(convert "$SCREENSHOT_DIR/open_media-file-panel.png" -crop 240x120+136+124 +repage \
    -format "%k" info:)
[ "$thumbnail_colours" -gt 50 ] || fail "the thumbnail shows $thumbnail_colours colours"
note "dialog: night.jpg typed and opened; globe brightness $level, thumbnail of $thumbnail_colours colours"

# A typed name of a file that does not exist is taken, with the chosen type's extension: the
# load fails with the notice and the globe shows the test pattern.
xdotool mousemove $((1100 + 128 + 65 + 95)) $((100 + 120 + 150 + 9)) click 1
wait_until 20 sh -c "xdotool search --onlyvisible --name '^Open Image\$' >/dev/null 2>&1" \
    || fail "no Open Image dialog the second time"
dialog=$(xdotool search --onlyvisible --name '^Open Image$' | head -n1)
xdotool windowfocus --sync "$dialog" 2>/dev/null || true
sleep 0.5
# The name field holds the shown picture's folder: a missing name goes after it.
xdotool key End
xdotool type --delay 40 "/missing"
sleep 0.3
screenshot "$dialog" "$SCREENSHOT_DIR/open_media-typed-missing.png"
xdotool key Return
wait_until 10 sh -c "! xdotool search --onlyvisible --name '^Open Image\$' >/dev/null 2>&1" \
    || fail "the dialog refused the typed name of a missing file"
notice=$(wait_for_message_window 20) || fail "no notice for the typed missing file"
screenshot "$notice" "$SCREENSHOT_DIR/open_media-typed-missing-notice.png"
answer_ok "$notice"
wait_for_picture "$projector" "$WORK_DIR/after-missing.png"
check_projector_picture "$WORK_DIR/after-missing.png"
note "dialog: a typed missing name gave the notice and the test pattern"
kill "$player"; wait "$player" 2>/dev/null || true

# --- A folder through the open-folder dialog ------------------------------------------------
# Nothing open yet: the dialog starts in the home folder. Typing a folder's path and pressing
# Enter goes there; pressing it again with nothing highlighted chooses it.
PLAYER_DIR="$WORK_DIR/folder-dialog-run"
mkdir -p "$PLAYER_DIR" "$HOME/slides"
ln -sf "$EARTH" "$HOME/slides/a.jpg"
ln -sf "$NIGHT" "$HOME/slides/b.jpg"
start_player_windows "$program"
sleep 2
xdotool windowmove "$panel" 1100 100 2>/dev/null || true
wait_until 10 sh -c "xwininfo -id $panel | grep -q 'Absolute upper-left X:  1100'" || fail "panel did not move"
sleep 0.5
# The FOLDER mode button (32, 150, 32, 18), then the open-folder button in the same place as
# the open-image one.
xdotool mousemove $((1100 + 128 + 48)) $((100 + 120 + 159)) click 1
sleep 0.5
xdotool mousemove $((1100 + 128 + 65 + 95)) $((100 + 120 + 150 + 9)) click 1
wait_until 20 sh -c "xdotool search --onlyvisible --name '^Open Folder\$' >/dev/null 2>&1" \
    || fail "no Open Folder dialog"
dialog=$(xdotool search --onlyvisible --name '^Open Folder$' | head -n1)
xdotool windowfocus --sync "$dialog" 2>/dev/null || true
sleep 0.5
xdotool key End
xdotool type --delay 40 "/slides"
screenshot "$dialog" "$SCREENSHOT_DIR/open_media-folder-dialog.png"
xdotool key Return
sleep 1
xdotool key Return
question=$(wait_for_message_window 20) || fail "no load question after choosing the folder"
screenshot "$question" "$SCREENSHOT_DIR/open_media-folder-question.png"
answer_ok "$question"
sleep 1
screenshot "$projector" "$WORK_DIR/globe.png"
level=$(brightness "$WORK_DIR/globe.png")
# The selection rests on the last picture loaded, b.jpg, the night side.
[ "$level" -lt 40 ] || fail "globe brightness $level after loading the folder, expected the night side"
screenshot "$panel" "$SCREENSHOT_DIR/open_media-folder-dialog-panel.png"
note "folder dialog: typed path, Enter twice, load question answered; the globe shows b.jpg"
kill "$player"; wait "$player" 2>/dev/null || true

# --- A broken picture from the command line -------------------------------------------------
PLAYER_DIR="$WORK_DIR/broken-run"
mkdir -p "$PLAYER_DIR"
echo "not a picture" >"$PLAYER_DIR/broken.jpg"
start_player_windows "$program" "$PLAYER_DIR/broken.jpg"
notice=$(wait_for_message_window 20) || fail "no notice for the broken picture"
screenshot "$notice" "$SCREENSHOT_DIR/open_media-load-failed.png"
# The notice's two lines (the text and the path) show as two lines.
lines=$(text_lines "$SCREENSHOT_DIR/open_media-load-failed.png")
[ "$lines" -eq 2 ] || fail "the two-line notice shows $lines lines of text"
answer_ok "$notice"
wait_for_picture "$projector" "$SCREENSHOT_DIR/open_media-after-failure.png"
check_projector_picture "$SCREENSHOT_DIR/open_media-after-failure.png"
note "broken picture: the notice, then the test pattern"
