#!/usr/bin/env bash
# Hostile settings on the real player: a settings file that is a FIFO or a link to /dev/zero
# (start-up used to block or read NUL lines for ever), lines with infinite, undefined or
# out-of-range numbers (they used to blank the projector picture and be written back), and a
# number field that is typed into past the largest number (the field keeps its value).
source "$(dirname "$0")/gui_lib.sh"

start_xvfb -screen 0 1920x1080x24
program=$(private_player "rolvex-hostile-$(printf '%04x' $((RANDOM % 65536)))")

# start_panel_player: the player in PLAYER_DIR with both windows, the panel moved aside once
# the splash has ended. Sets player, panel, projector and started_in (seconds until both
# windows were there).
start_panel_player() {
    local start=$EPOCHREALTIME
    start_player_windows "$program"
    started_in=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }')
    panel_aside
}

# exit_with_ok: Escape, then OK on the exit question (the pointer is put on it); waits for
# status 0.
exit_with_ok() {
    xdotool mousemove 1300 300
    xdotool key Escape
    wait_until 10 message_window >/dev/null || fail "no exit question"
    sleep 0.3
    xdotool click 1
    wait_for_exit "$player" 10
    [ "$EXIT_STATUS" -eq 0 ] || fail "player ended with status $EXIT_STATUS"
}

fresh_file='# RolvexPlayer init file - Veldamore

Mode FILE
ImageFile ""
ImageFolder "" 0
Rotation 0 0 0
RotTimeOut 0
CalibrationX 0 1
CalibrationY 0 1
ProjectorCalibration 0 0'

# --- Settings files that are not regular files -------------------------------------------
for kind in fifo zero; do
    PLAYER_DIR="$WORK_DIR/$kind"
    mkdir -p "$PLAYER_DIR"
    if [ "$kind" = fifo ]; then
        mkfifo "$PLAYER_DIR/RolvexPlayer.ini"
    else
        ln -s /dev/zero "$PLAYER_DIR/RolvexPlayer.ini"
    fi
    start_panel_player
    note "settings file a $kind: both windows after $started_in s"
    wait_for_picture "$projector" "$SCREENSHOT_DIR/hostile_settings-$kind-projector.png"
    check_projector_picture "$SCREENSHOT_DIR/hostile_settings-$kind-projector.png"
    exit_with_ok
    # The exit puts a regular file in the place of the FIFO or the link.
    [ -f "$PLAYER_DIR/RolvexPlayer.ini" ] && [ ! -L "$PLAYER_DIR/RolvexPlayer.ini" ] \
        || fail "the exit did not replace the $kind with a file"
    [ "$(cat "$PLAYER_DIR/RolvexPlayer.ini")" = "$fresh_file" ] \
        || fail "settings written after a $kind: $(cat "$PLAYER_DIR/RolvexPlayer.ini")"
    note "settings file a $kind: start-up values shown, a plain file written at the exit"
done

# --- Refused numbers leave the clean file's picture; they are not written back -------------
PLAYER_DIR="$WORK_DIR/hostile-lines"
mkdir -p "$PLAYER_DIR"
clean='# RolvexPlayer init file - Veldamore

Mode FILE
ImageFile ""
ImageFolder "" 0
Rotation 20 -35 10
RotTimeOut 2.5
CalibrationX 6 1.05
CalibrationY -4 0.95
ProjectorCalibration 12 -8'
printf '\xef\xbb\xbf%s\nRotation 1e39 0 0\nRotation nan 0 0\nCalibrationX inf 1\nCalibrationY nan 1\nProjectorCalibration nan 0\nRotTimeOut -inf\n' \
    "$clean" >"$PLAYER_DIR/RolvexPlayer.ini"
start_panel_player
wait_for_picture "$projector" "$SCREENSHOT_DIR/hostile_settings-lines-projector.png"
"$BUILD_DIR/rolvex-render" --rotation 20 -35 10 --calibration-x 6 1.05 --calibration-y -4 0.95 \
    --projector-calibration 12 -8 "$WORK_DIR/clean-reference.png" >/dev/null
differing=$(compare -metric AE "$SCREENSHOT_DIR/hostile_settings-lines-projector.png" \
    "$WORK_DIR/clean-reference.png" null: 2>&1 || true)
[ "$differing" -lt 800 ] || fail "$differing pixels differ from the clean file's picture"
note "lines with inf and nan ignored: the picture is the clean file's up to $differing pixels"

# --- A number field refuses an edit that would make its number infinite -------------------
# The calibration tab, then the end of the left-right shift field ("6"): "e30" is taken,
# the 8 of "e308" would pass the largest number and is refused.
xdotool mousemove $((1100 + 128 + 140)) $((100 + 96 + 12)) click 1
sleep 0.4
xdotool mousemove $((1100 + 128 + 35 + 30)) $((100 + 120 + 28 + 7)) click 1
sleep 0.2
xdotool key End
xdotool type --delay 80 "e308"
sleep 0.3
screenshot "$panel" "$SCREENSHOT_DIR/hostile_settings-refused-field.png"
exit_with_ok
expected=${clean/CalibrationX 6 1.05/CalibrationX 6e+30 1.05}
[ "$(cat "$PLAYER_DIR/RolvexPlayer.ini")" = "$expected" ] \
    || fail "settings written after the refused edit: $(cat "$PLAYER_DIR/RolvexPlayer.ini")"
note "typing past the largest number left the field at 6e30; the clean values were written back"
note "ok"
