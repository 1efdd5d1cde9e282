#!/usr/bin/env bash
# Turning the globe in the real player: a left drag turns it by 0.3 degree per pixel from the
# view's centre and puts the pointer back at 10 % of the width after the release; the
# keys tilt and level it; the wheel rolls it; a fling spins it and three middle clicks stop
# it, put it back at rest and return to the panel; the calibration tab's keys move the
# calibration; the panel's project button and edge zones place the pointer. Each picture is
# compared with rolvex-render's at the angles the gesture should have given.
source "$(dirname "$0")/gui_lib.sh"

start_xvfb -screen 0 1920x1080x24
program=$(private_player "rolvex-input-$(printf '%04x' $((RANDOM % 65536)))")

start_player_windows "$program"
panel_aside
read -r px py _ _ < <(geometry "$projector")
wait_for_picture "$projector" "$WORK_DIR/start.png"

# expect_pointer WHAT X Y: the pointer reaches (X, Y) within 3 s.
expect_pointer() {
    wait_until 3 sh -c "xdotool getmouselocation | grep -q 'x:$2 y:$3 '" \
        || fail "$1: pointer at $(xdotool getmouselocation | cut -d' ' -f1-2), expected ($2, $3)"
    note "$1: pointer at ($2, $3)"
}

# expect_picture NAME RENDER_OPTIONS...: the projector shows what rolvex-render draws with
# those options, up to the few pixels two rasterisations may differ in. Retries for a second
# while the last input reaches the frame.
expect_picture() {
    local name=$1
    shift
    local file="$SCREENSHOT_DIR/globe_input-$name.png" reference="$WORK_DIR/reference-$name.png"
    "$BUILD_DIR/rolvex-render" "$@" "$reference" >/dev/null
    local differing deadline=$((SECONDS + 3))
    while :; do
        screenshot "$projector" "$file"
        differing=$(compare -metric AE "$file" "$reference" null: 2>&1 || true)
        [ "$differing" -lt 800 ] && break
        [ "$SECONDS" -lt "$deadline" ] || fail "$name: $differing pixels differ from rolvex-render $*"
        sleep 0.2
    done
    note "$name: matches rolvex-render $* up to $differing pixels"
}

# still_picture NAME: the globe comes to a stop: within 5 s two screenshots 0.4 s apart are
# the same. (The first screenshot may come before the player has handled the input.)
still_picture() {
    local differing deadline=$((SECONDS + 5))
    screenshot "$projector" "$WORK_DIR/still-a.png"
    while :; do
        sleep 0.4
        screenshot "$projector" "$WORK_DIR/still-b.png"
        differing=$(compare -metric AE "$WORK_DIR/still-a.png" "$WORK_DIR/still-b.png" null: 2>&1 || true)
        [ "$differing" -eq 0 ] && return 0
        [ "$SECONDS" -lt "$deadline" ] || fail "$1: the globe still moves ($differing pixels changed in 0.4 s)"
        mv "$WORK_DIR/still-b.png" "$WORK_DIR/still-a.png"
    done
}

centre_x=$((px + 512)) centre_y=$((py + 384))

# A left drag, 100 pixels left and 50 down from the centre, held still before the release so
# that it does not fling: angleY 30, angleX 15.
xdotool mousemove $((px + 300)) $((py + 300))
sleep 0.2
xdotool mousedown 1
expect_pointer "left press" "$centre_x" "$centre_y"
xdotool mousemove_relative -- -100 0
sleep 0.1
xdotool mousemove_relative -- 0 50
sleep 1.2
expect_picture drag --angles 15 30 0
xdotool mouseup 1
# It last moved left: 0.2 s after the release the pointer goes to 10 % of the width.
expect_pointer "release after a leftward drag" $((px + 102)) "$centre_y"
still_picture "after a slow release"

# A click without movement: the pointer ends at 90 % of the width, the angles stay.
xdotool mousedown 1
sleep 0.3
xdotool mouseup 1
expect_pointer "click without movement" $((px + 921)) "$centre_y"
expect_picture click --angles 15 30 0

# The keys over the globe: Down tilts by 1 a press; Home levels the tilt and Y.
xdotool mousemove $((px + 600)) $((py + 300))
for _ in 1 2 3 4 5; do xdotool key Down; done
expect_picture tilt --angles 20 30 0
xdotool key Home
expect_picture home --angles 15 0 0
# The wheel, three steps down: 6 degrees about Z.
xdotool click 5 click 5 click 5
expect_picture wheel --angles 15 0 6

# A quick, long stroke to the right flings the globe into a spin. The move and the release
# go in one call, so that a busy player reads them together: the move must still count as a
# drag before the release. 1380 pixels stay above 3 degrees per second for up to 0.46 s
# between the two.
xdotool mousedown 1
sleep 0.2
xdotool mousemove_relative -- 1380 0 mouseup 1
expect_pointer "release after a rightward stroke" $((px + 921)) "$centre_y"
# The globe turns on from one screenshot to the next (allowing a busy machine a few seconds
# to draw the next frame).
screenshot "$projector" "$SCREENSHOT_DIR/globe_input-spin-a.png"
deadline=$((SECONDS + 5))
while :; do
    sleep 0.3
    screenshot "$projector" "$SCREENSHOT_DIR/globe_input-spin-b.png"
    spun=$(compare -metric AE "$SCREENSHOT_DIR/globe_input-spin-a.png" "$SCREENSHOT_DIR/globe_input-spin-b.png" null: 2>&1 || true)
    [ "$spun" -gt 1000 ] && break
    [ "$SECONDS" -lt "$deadline" ] || fail "the fling did not spin the globe ($spun pixels changed)"
done
note "fling: $spun pixels changed between two screenshots"

# Three middle clicks: stop, back to rest, back to the panel.
xdotool mousemove $((px + 600)) $((py + 300))
xdotool click 2
still_picture "first middle click"
xdotool click 2
expect_picture rest
xdotool click 2
expect_pointer "third middle click: the tabs" $((1100 + 256)) $((100 + 192))

# The panel's project button brings the projector forward and the pointer onto the globe at
# 10 % of its width.
xdotool mousemove $((1100 + 128 + 165 + 25)) $((100 + 96 + 10)) click 1
expect_pointer "project button" $((px + 102)) "$centre_y"

# Space on the projector window does nothing: no menu opens at the pointer, the globe stays.
windows_before=$({ mapped_top_level_windows || true; } | wc -l)
xdotool mousemove $((px + 700)) $((py + 200))
xdotool key space
sleep 0.5
windows_after=$({ mapped_top_level_windows || true; } | wc -l)
[ "$windows_after" = "$windows_before" ] || fail "Space opened a window: $windows_before before, $windows_after after"
expect_picture space-key

# FILE pressed again, while it is selected, puts the globe back at the tilt sliders' angles
# (0) and stops it: after a slow drag to angles 15 and 30, the rest picture again.
xdotool mousemove $((px + 300)) $((py + 300))
sleep 0.2
xdotool mousedown 1
expect_pointer "left press for FILE again" "$centre_x" "$centre_y"
xdotool mousemove_relative -- -100 0
sleep 0.1
xdotool mousemove_relative -- 0 50
sleep 1.2
xdotool mouseup 1
expect_picture turned --angles 15 30 0
xdotool mousemove $((1100 + 128 + 16)) $((100 + 120 + 159)) click 1
expect_picture file-again
# An edge zone of the panel brings the pointer back to the tabs.
xdotool mousemove $((1100 + 20)) $((100 + 20)) click 1
expect_pointer "edge zone" $((1100 + 256)) $((100 + 192))

# The calibration tab: over the globe, Right shifts and Shift+Right magnifies left-right,
# Down shifts front-back.
xdotool mousemove $((1100 + 128 + 140)) $((100 + 96 + 12)) click 1
sleep 0.3
xdotool mousemove $((px + 600)) $((py + 300))
xdotool key Right Right Right shift+Right shift+Right Down
expect_picture calibration --calibration-x 3 1.02 --calibration-y 1 1

# Projector adjustment, confirmed in the question: the arrows move the projector calibration
# instead; leaving the view with the middle button ends the mode.
xdotool mousemove $((1100 + 128 + 219)) $((100 + 96 + 183)) click 1
question=""
for _ in $(seq 50); do
    for window in $(xdotool search --all --onlyvisible --pid "$player" --name '^$' 2>/dev/null); do
        [ "$(geometry "$window" | cut -d' ' -f3-)" = "320 80" ] && question=$window
    done
    [ -n "$question" ] && break
    sleep 0.1
done
[ -n "$question" ] || fail "no projector adjustment question"
read -r qx qy _ _ < <(geometry "$question")
xdotool mousemove $((qx + 270 + 23)) $((qy + 54 + 11)) click 1
expect_pointer "projector adjustment" $((px + 102)) "$centre_y"
xdotool key Right Right Up shift+Right
expect_picture adjust --adjust --projector-calibration 3 -1 --calibration-x 3 1.02 --calibration-y 1 1
xdotool click 2
expect_pointer "middle click in adjustment" $((1100 + 256)) $((100 + 192))
expect_picture adjusted --projector-calibration 3 -1 --calibration-x 3 1.02 --calibration-y 1 1

kill -0 "$player" || fail "the player ended"
note "done"
