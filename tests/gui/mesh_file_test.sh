#!/usr/bin/env bash
# The player with --mesh: a mesh file exported by rolvex-render with a calibration draws the
# start-up picture as rolvex-render draws it through the same file; opening the calibration
# tab says once that its values do not move the mesh; a malformed file is refused with its
# line and the computed mesh stays; --mesh without a file ends the player with status 2.
source "$(dirname "$0")/gui_lib.sh"

RENDER="$BUILD_DIR/rolvex-render"
start_xvfb -screen 0 1920x1080x24
program=$(private_player "rolvex-mesh-$(printf '%04x' $((RANDOM % 65536)))")

# --mesh without its file: a usage error before anything opens.
status=0
"$program" --mesh >"$WORK_DIR/usage.log" 2>&1 || status=$?
[ "$status" -eq 2 ] || fail "--mesh without a file: status $status"
grep -q -- "--mesh needs a file" "$WORK_DIR/usage.log" || fail "--mesh without a file: $(cat "$WORK_DIR/usage.log")"
note "--mesh without a file: status 2"

# A calibration that moves the picture well away from the default one.
"$RENDER" --export-mesh "$WORK_DIR/calibrated.mesh" --calibration-x 40 0.9 --calibration-y -30 1.1
"$RENDER" --mesh "$WORK_DIR/calibrated.mesh" "$WORK_DIR/through-mesh.png"
"$RENDER" "$WORK_DIR/computed.png"

# differing A B: number of pixels that differ.
differing() {
    compare -metric AE "$1" "$2" null: 2>&1 || true
}

# --- A good mesh file ----------------------------------------------------------------------
PLAYER_DIR="$WORK_DIR/good"
mkdir -p "$PLAYER_DIR"
start_player_windows "$program" --mesh "$WORK_DIR/calibrated.mesh"
read -r x y _ _ < <(geometry "$panel")
wait_until 10 sh -c "xdotool getmouselocation | grep -q 'x:$((x + 256)) y:$((y + 192)) '" \
    || fail "pointer not put on the tabs after the splash"
xdotool windowmove "$panel" 1100 100 2>/dev/null || true
wait_until 10 sh -c "xwininfo -id $panel | grep -q 'Absolute upper-left X:  1100'" || fail "panel did not move"
sleep 0.5
shot="$SCREENSHOT_DIR/mesh_file-projector.png"
screenshot "$projector" "$shot"
to_mesh=$(differing "$shot" "$WORK_DIR/through-mesh.png")
to_computed=$(differing "$shot" "$WORK_DIR/computed.png")
# Both are Mesa's software rasteriser: a few pixels for another driver's rounding.
[ "$to_mesh" -lt 800 ] || fail "$to_mesh pixels differ from rolvex-render's picture through the file"
[ "$to_computed" -gt 20000 ] || fail "only $to_computed pixels differ from the computed mesh's picture"
note "projector picture matches rolvex-render --mesh up to $to_mesh pixels ($to_computed off the computed mesh)"

# The calibration tab: the notice comes the first time only.
xdotool mousemove $((1100 + 128 + 140)) $((100 + 96 + 12)) click 1
notice=$(wait_for_message_window 10) || fail "no notice when the calibration tab opened"
screenshot "$notice" "$SCREENSHOT_DIR/mesh_file-calibration-notice.png"
sleep 0.3
xdotool click 1
wait_until 5 sh -c "! xwininfo -id $notice 2>/dev/null | grep -q IsViewable" || fail "notice still open"
# The tab's values do not move the mesh: a shift typed on the tab changes nothing drawn.
xdotool mousemove $((1100 + 128 + 30)) $((100 + 96 + 12)) click 1
sleep 0.3
xdotool mousemove $((1100 + 128 + 140)) $((100 + 96 + 12)) click 1
sleep 1
! message_window >/dev/null || fail "the notice came a second time"
xdotool mousemove $((1100 + 170)) $((100 + 159)) click --repeat 3 1 type "55"
xdotool key Return
sleep 0.5
screenshot "$panel" "$SCREENSHOT_DIR/mesh_file-shift-typed.png"
screenshot "$projector" "$WORK_DIR/after-shift.png"
moved=$(differing "$WORK_DIR/after-shift.png" "$WORK_DIR/through-mesh.png")
[ "$moved" -lt 800 ] || fail "the calibration tab's shift moved the file's mesh ($moved pixels)"
note "calibration tab: one notice, its shift leaves the mesh alone"
kill "$player"
wait "$player" 2>/dev/null || true

# --- A malformed mesh file -------------------------------------------------------------------
PLAYER_DIR="$WORK_DIR/bad"
mkdir -p "$PLAYER_DIR"
printf '2\n3 2\n0 0 0.5 0.5 1\n0 0 0.5 0.5 1\n0 0 0.5\n' >"$WORK_DIR/broken.mesh"
start_player_windows "$program" --mesh "$WORK_DIR/broken.mesh"
refusal=$(wait_for_message_window 15) || fail "no message for a malformed mesh file"
screenshot "$refusal" "$SCREENSHOT_DIR/mesh_file-refused.png"
grep -q "broken.mesh: line 5: expected 5 numbers" "$WORK_DIR"/player-*.log \
    || fail "the refusal does not name the line: $(cat "$WORK_DIR"/player-*.log)"
sleep 0.3
xdotool click 1
sleep 1
xdotool windowmove "$panel" 1100 100 2>/dev/null || true
sleep 0.5
wait_for_picture "$projector" "$SCREENSHOT_DIR/mesh_file-refused-projector.png"
check_projector_picture "$SCREENSHOT_DIR/mesh_file-refused-projector.png"
note "malformed file refused with its line; the computed mesh stays"
note "ok"
