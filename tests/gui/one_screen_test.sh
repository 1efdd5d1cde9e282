#!/usr/bin/env bash
# With one 1920 x 1080 screen the player warns that no 1024 x 768 screen exists, then puts
# the projector window at (0, 0) and shows the warped test pattern in it.
source "$(dirname "$0")/gui_lib.sh"

start_xvfb -screen 0 1920x1080x24

program=$(private_player "rolvex-one-$(printf '%04x' $((RANDOM % 65536)))")
start_player "$program"
player=$PLAYER_PID

alert=$(wait_for_window "$player" "^$ALERT_TITLE\$")
screenshot "$alert" "$SCREENSHOT_DIR/one_screen-monitor-alert.png"
# The alert comes before the windows are built.
[ -z "$(windows_of "$player" "^$PROJECTOR_TITLE\$")" ] || fail "windows exist before the alert was answered"
sleep 0.5
[ "$(xdotool search --all --onlyvisible --pid "$player" --name "^$ALERT_TITLE\$" 2>/dev/null | wc -l)" -eq 1 ] \
    || fail "more than one alert"
dismiss_alert "$alert"
note "monitor alert shown and dismissed"

wait_for_window "$player" "^$PROJECTOR_TITLE\$" 2 >/dev/null
sleep 0.5
[ -z "$(xdotool search --all --onlyvisible --pid "$player" --name "^$ALERT_TITLE\$" 2>/dev/null)" ] \
    || fail "a second alert appeared"

projector="" panel=""
for window in $(windows_of "$player" "^$PROJECTOR_TITLE\$"); do
    read -r x y width height < <(geometry "$window")
    case "${width}x$height" in
        1024x768) projector=$window; projector_at="$x $y" ;;
        512x384) panel=$window ;;
    esac
done
[ -n "$projector" ] || fail "no 1024 x 768 projector window"
[ -n "$panel" ] || fail "no 512 x 384 panel window"
[ "$projector_at" = "0 0" ] || fail "projector window at ($projector_at), expected (0, 0)"
# Moved, not made full screen: an ordinary window left to the window manager.
! override_redirect "$projector" || fail "projector window was made full screen on the only screen"
note "projector window 1024x768 at (0, 0), panel 512x384"

# Without a window manager the panel opens on top of the projector window; move it aside so
# the screenshot shows the whole globe.
xdotool windowmove "$panel" 1200 100 2>/dev/null || true
wait_until 10 sh -c "xwininfo -id $panel | grep -q 'Absolute upper-left X:  1200'" || fail "panel did not move"
screenshot "$panel" "$SCREENSHOT_DIR/one_screen-panel.png"
wait_for_picture "$projector" "$SCREENSHOT_DIR/one_screen-projector.png"
check_projector_picture "$SCREENSHOT_DIR/one_screen-projector.png"
import -window root "$SCREENSHOT_DIR/one_screen-desktop.png"

kill -0 "$player" 2>/dev/null || fail "player ended"

# The player raises its priority where the system lets it (root, or CAP_SYS_NICE).
if [ "$(nice -n -1 nice 2>/dev/null)" -lt "$(nice)" ]; then
    player_nice=$(ps -o ni= -p "$player" | tr -d ' ')
    [ "$player_nice" -lt "$(nice)" ] || fail "player runs at niceness $player_nice, not raised"
    note "player runs at raised priority (niceness $player_nice)"
fi

# Escape asks whether to end the player; OK (where the question puts the pointer) ends it
# cleanly.
xdotool key --window "$panel" Escape 2>/dev/null || true
wait_until 10 sh -c "xdotool search --all --onlyvisible --pid $player --name '^\$' >/dev/null 2>&1" \
    || fail "no exit question after Escape"
sleep 0.3
xdotool click 1
wait_for_exit "$player" 10
[ "$EXIT_STATUS" -eq 0 ] || fail "player ended with status $EXIT_STATUS after the exit was confirmed"
note "Escape and OK ended the player with status 0"
note "ok"
