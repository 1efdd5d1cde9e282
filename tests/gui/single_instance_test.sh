#!/usr/bin/env bash
# A second player of the same executable name is refused with an alert and status 255; the
# name is compared without regard to ASCII case; a differently named copy is not refused.
source "$(dirname "$0")/gui_lib.sh"

# One 1024 x 768 screen: the players need no monitor alert.
start_xvfb -screen 0 1024x768x24

suffix=$(printf '%04x' $((RANDOM % 65536)))
name="rolvex-si-$suffix"
first_program=$(private_player "$name")

start_player "$first_program"
first=$PLAYER_PID
wait_for_window "$first" "^$PROJECTOR_TITLE\$" 2 >/dev/null
note "first player $first is up"

# The version answer comes before the instance test.
version=$("$first_program" -version) || fail "-version failed while a player runs"
[ "$version" = "2.0.0" ] || fail "-version printed '$version' while a player runs"

# expect_refused PROGRAM: starts it, expects the alert, dismisses it, expects status 255.
expect_refused() {
    start_player "$1"
    local second=$PLAYER_PID alert
    alert=$(wait_for_window "$second" "^$ALERT_TITLE\$")
    screenshot "$alert" "$SCREENSHOT_DIR/single_instance-alert.png"
    read -r _ _ width height < <(geometry "$alert")
    [ "$width" -gt 200 ] && [ "$height" -gt 40 ] || fail "alert is only ${width}x$height"
    [ -z "$(windows_of "$second" "^$PROJECTOR_TITLE\$")" ] || fail "refused player opened its windows"
    dismiss_alert "$alert"
    wait_for_exit "$second" 10
    [ "$EXIT_STATUS" -eq 255 ] || fail "$(basename "$1") exited with $EXIT_STATUS, expected 255"
    note "$(basename "$1") refused with status 255"
}

expect_refused "$first_program"
upper_case_program="$WORK_DIR/upper/${name^^}"
mkdir -p "$WORK_DIR/upper"
cp "$first_program" "$upper_case_program"
expect_refused "$upper_case_program"

# Another name: a separate program as far as the instance test goes.
other_program=$(private_player "rolvex-other-$suffix")
start_player "$other_program"
other=$PLAYER_PID
wait_for_window "$other" "^$PROJECTOR_TITLE\$" 2 >/dev/null
[ -z "$(windows_of "$other" "^$ALERT_TITLE\$")" ] || fail "differently named copy was refused"
note "differently named copy runs beside the first"

kill -0 "$first" 2>/dev/null || fail "first player ended"
note "ok"
