#!/usr/bin/env bash
# With two monitors, one of them 1024 x 768, the player asks nothing and makes the projector
# window full screen on exactly that monitor, showing the warped test pattern there.
source "$(dirname "$0")/gui_lib.sh"

# Xvfb's Xinerama puts every screen's origin at (0, 0); the heads differ in size only.
start_xvfb +xinerama -screen 0 1920x1080x24 -screen 1 1024x768x24
xdpyinfo -ext XINERAMA | grep -q 'head #1: 1024x768' || fail "Xvfb offers no second Xinerama head"

program=$(private_player "rolvex-two-$(printf '%04x' $((RANDOM % 65536)))")
start_player "$program"
player=$PLAYER_PID

panel_window() {
    local window
    for window in $(windows_of "$player" "^$PROJECTOR_TITLE\$"); do
        [ "$(geometry "$window" | cut -d' ' -f3-)" = "512 384" ] && { echo "$window"; return 0; }
    done
    return 1
}
wait_until 30 panel_window >/dev/null || fail "no 512 x 384 panel window"
panel=$(panel_window)
[ -z "$(windows_of "$player" "^$ALERT_TITLE\$")" ] || fail "monitor alert shown although a 1024 x 768 screen exists"

# Without a window manager the toolkit makes a full-screen window by creating it anew,
# borderless and bypassing the (absent) window manager, over the chosen monitor.
full_screen_projector() {
    local window
    for window in $(mapped_top_level_windows); do
        [ "$window" = "$(printf '0x%x' "$panel")" ] && continue
        override_redirect "$window" && [ "$(geometry "$window")" = "0 0 1024 768" ] && { echo "$window"; return 0; }
    done
    return 1
}
wait_until 15 full_screen_projector >/dev/null || {
    for window in $(mapped_top_level_windows); do note "window $window: $(geometry "$window")"; done
    fail "no full-screen window covers the 1024 x 768 head"
}
projector=$(full_screen_projector)
note "projector window is full screen on the 1024 x 768 head"

# The panel opened over the projector window; move it aside for the screenshot.
xdotool windowmove "$panel" 1200 100 2>/dev/null || true
wait_until 10 sh -c "xwininfo -id $panel | grep -q 'Absolute upper-left X:  1200'" || fail "panel did not move"
wait_for_picture "$projector" "$SCREENSHOT_DIR/two_screens-projector.png"
check_projector_picture "$SCREENSHOT_DIR/two_screens-projector.png"
import -window root "$SCREENSHOT_DIR/two_screens-desktop.png"

kill -0 "$player" 2>/dev/null || fail "player ended"
note "ok"
