#!/usr/bin/env bash
# The control panel on the real player: its start-up state, the exit question from either
# window (Cancel keeps everything and writes nothing, OK writes the settings file and ends
# with status 0), F12's about box, the right-button menu, and a settings file that changes the
# projector picture as rolvex-render draws it with the same values.
source "$(dirname "$0")/gui_lib.sh"

start_xvfb -screen 0 1920x1080x24
program=$(private_player "rolvex-panel-$(printf '%04x' $((RANDOM % 65536)))")

# start_panel_player: starts the player in PLAYER_DIR with the panel beside the projector
# window and the splash over. Sets player, panel, projector.
start_panel_player() {
    start_player_windows "$program"
    panel_aside
}

# expect_question WHAT: waits for the message window, checks that it lies centred over the
# tabs (32 left of and 56 below their corner) with the pointer on OK; prints its id.
expect_question() {
    local window
    window=$(wait_for_message_window 10) || fail "$1: no 320 x 80 message window"
    read -r x y _ _ < <(geometry "$window")
    [ "$x $y" = "$((1228 - 32)) $((196 + 56))" ] || fail "$1: message window at ($x, $y)"
    # OK is at (W - 50, H - 26, 46, 22).
    wait_until 5 sh -c "xdotool getmouselocation | grep -q 'x:$((x + 270 + 23)) y:$((y + 54 + 11)) '" \
        || fail "$1: pointer not on OK: $(xdotool getmouselocation)"
    echo "$window"
}

# answer_cancel WINDOW: clicks Cancel at (W - 100, H - 26, 46, 20).
answer_cancel() {
    read -r x y _ _ < <(geometry "$1")
    xdotool mousemove $((x + 220 + 23)) $((y + 54 + 10)) click 1
    wait_until 5 sh -c "! xwininfo -id $1 >/dev/null 2>&1 || ! xwininfo -id $1 | grep -q IsViewable" \
        || fail "message window still open after Cancel"
}

panel_pixel() {
    pixel "$SCREENSHOT_DIR/control_panel-$1.png" "$2" "$3"
}

expect_pixel() {
    local shot=$1 x=$2 y=$3 expected=$4 what=$5 actual
    actual=$(panel_pixel "$shot" "$x" "$y")
    [ "$actual" = "$expected" ] || fail "$shot: $what at ($x, $y) is $actual, expected $expected"
}

# --- Fresh start: no settings file -------------------------------------------------------
PLAYER_DIR="$WORK_DIR/fresh"
mkdir -p "$PLAYER_DIR"
start_panel_player
screenshot "$panel" "$SCREENSHOT_DIR/control_panel-image-tab.png"
# Panel coordinates: the tabs at (128, 96), a tab's area at (128, 120, 256, 168).
expect_pixel image-tab 10 10 16,16,128 "window colour"
expect_pixel image-tab 500 370 16,16,128 "window colour"
expect_pixel image-tab 240 180 26,26,26 "picture area (tab colour 34)"
expect_pixel image-tab 240 259 0,0,0 "path field (colour 56)"
expect_pixel image-tab 300 279 128,128,128 "open-picture button (colour 43)"
# The close button (368, 99, 15, 15): a white cross on red.
expect_pixel image-tab 372 103 255,255,255 "close button's cross"
expect_pixel image-tab 379 103 255,255,255 "close button's cross"
expect_pixel image-tab 374 105 255,255,255 "close button's cross"
[ "$(panel_pixel image-tab 375 101 | cut -d, -f1)" -gt 150 ] || fail "close button is not red"
# FILE mode is selected: its button is drawn down in the selection colour, FOLDER's up.
expect_pixel image-tab 131 279 150,170,220 "selected FILE mode button"
[ "$(panel_pixel image-tab 163 279)" != 150,170,220 ] || fail "FOLDER mode button drawn selected"
note "fresh panel: FILE mode, picture area, path field and buttons at their rectangles"

# The tilt and calibration tabs.
xdotool mousemove $((1100 + 128 + 80)) $((100 + 96 + 12)) click 1
sleep 0.4
screenshot "$panel" "$SCREENSHOT_DIR/control_panel-tilt-tab.png"
# Three sliders at 0: each thumb sits in the middle of its track (x 133..379 plus the
# value box); the slider rows are at y 120 + 37, 65, 93.
xdotool mousemove $((1100 + 128 + 140)) $((100 + 96 + 12)) click 1
sleep 0.4
screenshot "$panel" "$SCREENSHOT_DIR/control_panel-adjust-tab.png"
expect_pixel adjust-tab 240 230 192,128,128 "calibration tab colour"
expect_pixel adjust-tab 170 159 255,255,255 "shift field"
xdotool mousemove $((1100 + 128 + 30)) $((100 + 96 + 12)) click 1
sleep 0.3

# --- Escape in the panel, then Cancel: nothing changes, nothing is written ------------------
xdotool mousemove 1300 300
xdotool key Escape
question=$(expect_question "Escape in the panel")
screenshot "$question" "$SCREENSHOT_DIR/control_panel-exit-question.png"
lines=$(text_lines "$SCREENSHOT_DIR/control_panel-exit-question.png")
[ "$lines" -eq 1 ] || fail "the exit question shows $lines lines of text"
answer_cancel "$question"
[ ! -e "$PLAYER_DIR/RolvexPlayer.ini" ] || fail "Cancel wrote a settings file"
[ -n "$(windows_of "$player" "^$PROJECTOR_TITLE\$")" ] || fail "a window closed after Cancel"
[ "$(xdotool search --all --onlyvisible --pid "$player" --name "^$PROJECTOR_TITLE\$" | wc -l)" -eq 2 ] \
    || fail "both windows should stay after Cancel"
note "Escape in the panel asks; Cancel keeps both windows and writes nothing"

# --- Escape in the projector window ------------------------------------------------------
xdotool mousemove 600 300
xdotool key Escape
question=$(expect_question "Escape in the projector window")
answer_cancel "$question"
note "Escape in the projector window asks the same question"

# --- F12: the about box over the splash --------------------------------------------------
xdotool mousemove 1300 300
xdotool key F12
question=$(expect_question "F12")
screenshot "$panel" "$SCREENSHOT_DIR/control_panel-about.png"
screenshot "$question" "$SCREENSHOT_DIR/control_panel-about-box.png"
# The splash replaces the tabs under the box: its bottom rows are not the tab colour.
[ "$(panel_pixel about 200 280)" != 26,26,26 ] || fail "no splash behind the about box"
xdotool key Escape
no_message_window() { ! message_window >/dev/null; }
wait_until 5 no_message_window || fail "about box still open after Escape"
note "F12 shows the about box over the splash"

# --- Close boxes ---------------------------------------------------------------------------
# The about box offers only OK; its close box closes it all the same (the answer is 0).
xdotool key F12
question=$(expect_question "F12 again")
"$(dirname "$0")/close_window.py" "$question"
wait_until 5 no_message_window || fail "about box still open after its close box"
sleep 0.3
screenshot "$panel" "$SCREENSHOT_DIR/control_panel-about-closed.png"
expect_pixel about-closed 240 180 26,26,26 "tabs back after the about box's close box"
# The exit question's close box answers Cancel.
xdotool key Escape
question=$(expect_question "Escape for the close box")
"$(dirname "$0")/close_window.py" "$question"
wait_until 5 no_message_window || fail "exit question still open after its close box"
sleep 0.3
kill -0 "$player" 2>/dev/null || fail "the exit question's close box ended the player"
[ ! -e "$PLAYER_DIR/RolvexPlayer.ini" ] || fail "the exit question's close box wrote a settings file"
# The projector window's close box asks the same question; Cancel leaves both windows open.
"$(dirname "$0")/close_window.py" "$projector"
question=$(expect_question "projector window's close box")
answer_cancel "$question"
[ "$(xdotool search --all --onlyvisible --pid "$player" --name "^$PROJECTOR_TITLE\$" | wc -l)" -eq 2 ] \
    || fail "both windows should stay after Cancel to the projector window's close box"
[ ! -e "$PLAYER_DIR/RolvexPlayer.ini" ] || fail "Cancel wrote a settings file"
note "close boxes: the about box closes, the exit question answers Cancel, the projector window asks"

# --- The band around the panel -------------------------------------------------------------
# A click in the band puts the pointer on the tabs' centre (1356, 292); in the lower half of
# the band right of the panel it does nothing.
xdotool mousemove $((1100 + 450)) $((100 + 250)) click 1
sleep 0.5
xdotool getmouselocation | grep -q "x:$((1100 + 450)) y:$((100 + 250)) " \
    || fail "a click in the lower right band moved the pointer: $(xdotool getmouselocation)"
xdotool mousemove $((1100 + 450)) $((100 + 150)) click 1
wait_until 5 sh -c "xdotool getmouselocation | grep -q 'x:1356 y:292 '" \
    || fail "a click in the upper right band did not put the pointer on the tabs"
note "band: the upper right half brings the pointer back, the lower right half does nothing"

# A middle click on the tabs goes to the projector window, like 投影: the pointer lands on the
# globe a tenth of its width in (the projector window is at (0, 0)).
xdotool mousemove 1356 292 click 2
wait_until 5 sh -c "xdotool getmouselocation | grep -q 'x:102 y:384 '" \
    || fail "a middle click on the tabs did not go to the projector: $(xdotool getmouselocation)"
xdotool mousemove 1356 292
note "a middle click on the tabs goes to the projector window"

# --- The right-button menu -----------------------------------------------------------------
xdotool mousemove 600 300
sleep 0.2
xdotool click 3
wait_until 5 sh -c "xdotool getmouselocation | grep -q 'x:512 y:537 '" \
    || fail "right click did not move the pointer to (512, 537): $(xdotool getmouselocation)"
sleep 0.5
import -window root "$SCREENSHOT_DIR/control_panel-menu.png"
# The menu opens below (464, 537), at least 96 wide: light entries over the globe.
[ "$(pixel "$SCREENSHOT_DIR/control_panel-menu.png" 470 560)" != 128,0,0 ] || fail "menu did not open"
# The fourth line is the adjust entry (title, 画像, 傾き, adjust).
xdotool mousemove 512 593 click 1
wait_until 5 sh -c "xdotool getmouselocation | grep -q 'x:1356 y:292 '" \
    || fail "the adjust entry did not put the pointer on the tabs: $(xdotool getmouselocation)"
sleep 0.4
screenshot "$panel" "$SCREENSHOT_DIR/control_panel-after-menu.png"
expect_pixel after-menu 240 230 192,128,128 "calibration tab shown after the menu's adjust entry"
note "right click moves the pointer to (512, 537); the adjust entry brings the calibration tab"
# Back to the picture tab for the saved values below.
xdotool mousemove $((1100 + 128 + 30)) $((100 + 96 + 12)) click 1
sleep 0.3

# --- OK: the nine-line file and status 0 --------------------------------------------------
xdotool key Escape
question=$(expect_question "Escape before OK")
xdotool click 1
wait_for_exit "$player" 10
[ "$EXIT_STATUS" -eq 0 ] || fail "player ended with status $EXIT_STATUS after OK"
expected_fresh='# RolvexPlayer init file - Veldamore

Mode FILE
ImageFile ""
ImageFolder "" 0
Rotation 0 0 0
RotTimeOut 0
CalibrationX 0 1
CalibrationY 0 1
ProjectorCalibration 0 0'
[ "$(cat "$PLAYER_DIR/RolvexPlayer.ini")" = "$expected_fresh" ] \
    || fail "settings written at exit: $(cat "$PLAYER_DIR/RolvexPlayer.ini")"
note "OK wrote the start-up values and ended with status 0"

# --- A settings file changes the projector picture, and survives the next exit ------------
PLAYER_DIR="$WORK_DIR/calibrated"
mkdir -p "$PLAYER_DIR"
saved='# RolvexPlayer init file - Veldamore

Mode FILE
ImageFile ""
ImageFolder "" 0
Rotation 20 -35 10
RotTimeOut 2.5
CalibrationX 6 1.05
CalibrationY -4 0.95
ProjectorCalibration 12 -8'
echo "$saved" >"$PLAYER_DIR/RolvexPlayer.ini"
start_panel_player
wait_for_picture "$projector" "$SCREENSHOT_DIR/control_panel-calibrated-projector.png"
"$BUILD_DIR/rolvex-render" --rotation 20 -35 10 --calibration-x 6 1.05 --calibration-y -4 0.95 \
    --projector-calibration 12 -8 "$WORK_DIR/calibrated-reference.png" >/dev/null
"$BUILD_DIR/rolvex-render" "$WORK_DIR/plain-reference.png" >/dev/null
differing=$(compare -metric AE "$SCREENSHOT_DIR/control_panel-calibrated-projector.png" \
    "$WORK_DIR/calibrated-reference.png" null: 2>&1 || true)
from_plain=$(compare -metric AE "$SCREENSHOT_DIR/control_panel-calibrated-projector.png" \
    "$WORK_DIR/plain-reference.png" null: 2>&1 || true)
[ "$differing" -lt 800 ] || fail "$differing pixels differ from rolvex-render's picture with the same values"
[ "$from_plain" -gt 20000 ] || fail "the saved values barely changed the picture ($from_plain pixels)"
note "projector picture matches rolvex-render's with the saved values up to $differing pixels ($from_plain differ from the plain picture)"

xdotool mousemove 1300 300
xdotool key Escape
expect_question "Escape with saved values" >/dev/null
xdotool click 1
wait_for_exit "$player" 10
[ "$EXIT_STATUS" -eq 0 ] || fail "player ended with status $EXIT_STATUS"
[ "$(cat "$PLAYER_DIR/RolvexPlayer.ini")" = "$saved" ] \
    || fail "values did not survive the run: $(cat "$PLAYER_DIR/RolvexPlayer.ini")"
note "the saved values came back and were written again unchanged"
note "ok"
