# Shared helpers for the tests that drive the real player on a virtual X display.
# Sourced by tests/gui/*_test.sh; each test gets the build folder as $1.
#
# Every test starts its own Xvfb on a free display and ends everything it started when it
# exits. Each test runs the player from a private copy with a name of its own, because the
# player refuses to start while another program of the same name runs (a player someone
# has open, or the player of a test running in parallel).

set -euo pipefail

# The whole test is bounded in time; on expiry the EXIT trap below still ends what it started.
if [ -z "${ROLVEX_GUI_TEST_TIMED:-}" ]; then
    ROLVEX_GUI_TEST_TIMED=1 exec timeout -k 10 240 "$0" "$@"
fi

BUILD_DIR=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
# A missing tool fails the test: a GUI test that cannot run has not passed.
for tool in Xvfb xdotool xwininfo xdpyinfo import convert compare; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/install-deps)" >&2; exit 1; }
done
PLAYER="$BUILD_DIR/rolvex-player"
TEST_NAME=$(basename "$0" .sh)
WORK_DIR=$(mktemp -d "${TMPDIR:-/tmp}/rolvex-$TEST_NAME.XXXXXX")
SCREENSHOT_DIR="$BUILD_DIR/gui-screenshots"
mkdir -p "$SCREENSHOT_DIR"

PROJECTOR_TITLE='RolvexPlayer for RolvexK7 ver.2.0.0 - Tarnwick / Veldamore'
ALERT_TITLE='RolvexPlayer'

STARTED_PIDS=()

# Ends the players before the X server they use, newest first.
cleanup() {
    local i pid
    for ((i = ${#STARTED_PIDS[@]} - 1; i >= 0; i--)); do
        pid=${STARTED_PIDS[i]}
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$WORK_DIR"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP
# A command that fails outside a check ends the test (set -e): say which, as fail() would.
set -E
trap 'failed_status=$?; echo "FAIL: ${BASH_SOURCE[0]##*/}:$LINENO: \"$BASH_COMMAND\" ended with status $failed_status" >&2' ERR

fail() {
    echo "FAIL: $*" >&2
    local log
    for log in "$WORK_DIR"/player-*.log; do
        [ -s "$log" ] && { echo "--- $(basename "$log"):"; tail -n 20 "$log"; } >&2
    done
    exit 1
}

note() {
    echo "$TEST_NAME: $*"
}

# Retries a command every 0.1 s until it succeeds or `seconds` have passed.
wait_until() {
    local seconds=$1
    shift
    local deadline=$((SECONDS + seconds))
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}

# start_xvfb SCREEN_ARGS...: starts Xvfb on a free display and exports DISPLAY.
start_xvfb() {
    local number_file="$WORK_DIR/display-number"
    : >"$number_file"
    Xvfb -displayfd 3 -nolisten tcp -noreset "$@" 3>"$number_file" >"$WORK_DIR/xvfb.log" 2>&1 &
    STARTED_PIDS+=($!)
    wait_until 20 test -s "$number_file" || fail "Xvfb did not start: $(cat "$WORK_DIR/xvfb.log")"
    export DISPLAY=":$(head -n1 "$number_file")"
    wait_until 10 xdpyinfo >/dev/null 2>&1 || fail "display $DISPLAY does not answer"
    note "Xvfb on $DISPLAY ($*)"
}

# private_player NAME: copies the player to WORK_DIR/NAME and prints its path.
private_player() {
    local copy="$WORK_DIR/$1"
    cp "$PLAYER" "$copy"
    echo "$copy"
}

# start_player PROGRAM [ARGS...]: starts it in the background; the pid is in PLAYER_PID. It
# runs in PLAYER_DIR (default WORK_DIR), where it reads and writes its settings file.
start_player() {
    local program=$1
    shift
    (cd "${PLAYER_DIR:-$WORK_DIR}" && exec "$program" "$@") >"$WORK_DIR/player-${#STARTED_PIDS[@]}.log" 2>&1 &
    PLAYER_PID=$!
    STARTED_PIDS+=("$PLAYER_PID")
}

# start_player_windows PROGRAM [ARGS...]: start_player, then answers the monitor alert and
# waits for both windows. Sets player, panel (512 x 384) and projector (1024 x 768).
start_player_windows() {
    start_player "$@"
    player=$PLAYER_PID
    dismiss_alert "$(wait_for_window "$player" "^$ALERT_TITLE\$")"
    wait_for_window "$player" "^$PROJECTOR_TITLE\$" 2 >/dev/null
    panel="" projector=""
    local window
    for window in $(windows_of "$player" "^$PROJECTOR_TITLE\$"); do
        case "$(geometry "$window" | cut -d' ' -f3-)" in
            "512 384") panel=$window ;;
            "1024 768") projector=$window ;;
        esac
    done
    [ -n "$panel" ] && [ -n "$projector" ] || fail "panel or projector window missing"
}

# panel_aside: waits for the splash to end (it holds for a second, then the pointer is put on
# the tabs' centre, (128 + 128, 96 + 96) in the panel) and moves the panel to (1100, 100):
# without a window manager it may lie under the projector window.
panel_aside() {
    local x y
    read -r x y _ _ < <(geometry "$panel")
    wait_until 10 sh -c "xdotool getmouselocation | grep -q 'x:$((x + 256)) y:$((y + 192)) '" \
        || fail "pointer not put on the tabs after the splash: $(xdotool getmouselocation)"
    xdotool windowmove "$panel" 1100 100 2>/dev/null || true
    wait_until 10 sh -c "xwininfo -id $panel | grep -q 'Absolute upper-left X:  1100'" || fail "panel did not move"
    sleep 0.3
}

# message_window: id of the player's open message window (titleless, 320 x 80), if any.
message_window() {
    local window
    for window in $(xdotool search --all --onlyvisible --pid "$player" --name '^$' 2>/dev/null); do
        [ "$(geometry "$window" | cut -d' ' -f3-)" = "320 80" ] && { echo "$window"; return 0; }
    done
    return 1
}

# wait_for_message_window SECONDS: waits for the player's message window and prints its id.
# One look both finds and prints it: a second look could miss a window caught mid-change, and
# under `set -e` a failed `id=$(message_window)` would end the test without a word.
wait_for_message_window() {
    local deadline=$((SECONDS + $1)) window
    until window=$(message_window); do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.1
    done
    echo "$window"
}

# windows_of PID TITLE_REGEX: ids of that process's windows whose title matches.
windows_of() {
    xdotool search --all --pid "$1" --name "$2" 2>/dev/null || true
}

# wait_for_window PID TITLE_REGEX [COUNT]: waits until the process has COUNT (default 1)
# such windows mapped, and prints the first one's id.
wait_for_window() {
    local pid=$1 title=$2 count=${3:-1}
    local deadline=$((SECONDS + 30)) ids
    while :; do
        ids=$(xdotool search --all --onlyvisible --pid "$pid" --name "$title" 2>/dev/null || true)
        if [ -n "$ids" ] && [ "$(echo "$ids" | wc -l)" -ge "$count" ]; then
            echo "$ids" | head -n1
            return 0
        fi
        kill -0 "$pid" 2>/dev/null || fail "process $pid ended while waiting for window '$title'"
        [ "$SECONDS" -lt "$deadline" ] || fail "no window '$title' of process $pid within 30 s"
        sleep 0.1
    done
}

# geometry WINDOW: prints "X Y WIDTH HEIGHT", position in root coordinates.
geometry() {
    xwininfo -id "$1" | awk '
        /Absolute upper-left X:/ { x = $NF }
        /Absolute upper-left Y:/ { y = $NF }
        /^ *Width:/ { w = $NF }
        /^ *Height:/ { h = $NF }
        END { print x, y, w, h }'
}

# process_ended PID: true once the process is gone or only awaits reaping.
process_ended() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
    stat=${stat##*) }
    [ "${stat%% *}" = Z ]
}

# wait_for_exit PID SECONDS: waits for the process to end and puts its exit status into
# EXIT_STATUS. (Not printed: only this shell, not a subshell, can collect its children.)
wait_for_exit() {
    local pid=$1 seconds=$2
    wait_until "$seconds" process_ended "$pid" || fail "process $pid still runs after $seconds s"
    EXIT_STATUS=0
    wait "$pid" || EXIT_STATUS=$?
}

# dismiss_alert WINDOW: presses Return in the alert box.
dismiss_alert() {
    # xdotool reports a failure on displays without a focused window, yet delivers the key.
    xdotool key --window "$1" Return 2>/dev/null || true
}

# screenshot WINDOW FILE
screenshot() {
    import -window "$1" "$2"
}

# pixel FILE X Y: prints "R,G,B" (0..255) of one pixel.
pixel() {
    convert "$1" -format "%[fx:int(255*p{$2,$3}.r+0.5)],%[fx:int(255*p{$2,$3}.g+0.5)],%[fx:int(255*p{$2,$3}.b+0.5)]" info:
}

# text_lines FILE: the lines of text in a message window's screenshot: runs of rows of its text
# area (35, 5, W - 35, 45) that hold a dark pixel.
text_lines() {
    convert "$1" -crop 285x45+35+5 +repage -colorspace Gray -threshold 40% -negate -scale '1x45!' \
        -threshold 0 -depth 8 txt:- \
        | awk 'NR > 1 { ink = ($3 == "#FFFFFF"); if (ink && !last) runs++; last = ink } END { print runs + 0 }'
}

# count_colour FILE R,G,B: number of pixels of exactly that colour.
count_colour() {
    convert "$1" -alpha off -fill black +opaque "rgb($2)" -fill white -opaque "rgb($2)" \
        -format "%[fx:int(mean*w*h+0.5)]" info:
}

# check_projector_picture FILE: the projector window's start-up picture is the test pattern
# warped onto the globe: dark red crossed by yellow bands inside the lens circle, black
# outside it. The circle is centred on (511, 388) and reaches 364 pixels to either side.
check_projector_picture() {
    local file=$1 point expected actual
    for point in "2 2" "1021 2" "2 765" "1021 765" "137 388" "885 388" "60 600" "960 150"; do
        actual=$(pixel "$file" $point)
        [ "$actual" = "0,0,0" ] || fail "$(basename "$file"): ($point) is $actual, expected black outside the globe"
    done
    for point in "511 388" "851 388" "171 388" "511 60" "420 700"; do
        actual=$(pixel "$file" $point)
        [ "$actual" = "128,0,0" ] || fail "$(basename "$file"): ($point) is $actual, expected dark red inside the globe"
    done
    local yellow dark_red
    yellow=$(count_colour "$file" 255,255,0)
    dark_red=$(count_colour "$file" 128,0,0)
    # The yellow bands cover a few percent of the globe, the dark red most of it.
    [ "$yellow" -gt 10000 ] || fail "$(basename "$file"): only $yellow yellow pixels"
    [ "$dark_red" -gt 250000 ] || fail "$(basename "$file"): only $dark_red dark red pixels"
    # The pattern and the lens are mirror images about the column x = 511, and so is the
    # warped picture, up to single pixels along the edges of the bands.
    convert "$file" -crop 1023x768+0+0 +repage "$WORK_DIR/left-right.png"
    convert "$WORK_DIR/left-right.png" -flop "$WORK_DIR/right-left.png"
    local asymmetric
    asymmetric=$(compare -metric AE -fuzz 30% "$WORK_DIR/left-right.png" "$WORK_DIR/right-left.png" null: 2>&1 || true)
    [ "$asymmetric" -lt $((yellow / 4)) ] \
        || fail "$(basename "$file"): $asymmetric pixels differ from the mirror image"
    # rolvex-render draws the same first frame off screen, through the same renderer.
    if [ -x "$BUILD_DIR/rolvex-render" ]; then
        "$BUILD_DIR/rolvex-render" "$WORK_DIR/reference.png" >/dev/null
        local differing
        differing=$(compare -metric AE "$file" "$WORK_DIR/reference.png" null: 2>&1 || true)
        # Both are Mesa's software rasteriser; allow a few pixels for another driver's rounding.
        [ "$differing" -lt 800 ] \
            || fail "$(basename "$file"): $differing pixels differ from rolvex-render's picture"
        note "picture matches rolvex-render's up to $differing pixels"
    fi
    note "projector picture: $yellow yellow, $dark_red dark red pixels, $asymmetric off the mirror image"
}

# wait_for_picture WINDOW FILE: screenshots the window until the globe is drawn (its centre
# turns dark red), leaving the last screenshot in FILE.
wait_for_picture() {
    local window=$1 file=$2
    local deadline=$((SECONDS + 30))
    while :; do
        screenshot "$window" "$file"
        [ "$(pixel "$file" 511 388)" = "128,0,0" ] && return 0
        [ "$SECONDS" -lt "$deadline" ] || fail "the globe was not drawn within 30 s"
        sleep 0.2
    done
}

# override_redirect WINDOW: true when the window bypasses the window manager, as a full-screen
# window does on a display without one.
override_redirect() {
    xwininfo -id "$1" | grep -q 'Override Redirect State: yes'
}

# mapped_top_level_windows: ids of the root's mapped children.
mapped_top_level_windows() {
    local window
    for window in $(xwininfo -root -children | awk '/^ +0x/ { print $1 }'); do
        xwininfo -id "$window" | grep -q 'Map State: IsViewable' && echo "$window"
    done
}
