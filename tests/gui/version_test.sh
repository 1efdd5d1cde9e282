#!/usr/bin/env bash
# `rolvex-player -version` answers without a display; anything else is not the version answer.
source "$(dirname "$0")/gui_lib.sh"

expected="$WORK_DIR/expected"
printf '2.0.0\n' >"$expected"

status=0
env -u DISPLAY timeout 10 "$PLAYER" -version >"$WORK_DIR/out" 2>"$WORK_DIR/err" || status=$?
[ "$status" -eq 0 ] || fail "-version exited with $status"
cmp -s "$expected" "$WORK_DIR/out" || fail "-version printed '$(od -c "$WORK_DIR/out")'"
[ ! -s "$WORK_DIR/err" ] || fail "-version wrote to stderr: $(cat "$WORK_DIR/err")"

# With further arguments, or in another case, the argument is a path to open: the player
# then needs a display, which it does not have here, and must not answer with the version.
for arguments in "-version extra" "-VERSION" "-version/" "--version"; do
    status=0
    # shellcheck disable=SC2086  # the arguments are meant to split
    env -u DISPLAY timeout 10 "$PLAYER" $arguments >"$WORK_DIR/out" 2>"$WORK_DIR/err" || status=$?
    [ "$status" -ne 0 ] || fail "'$arguments' exited with 0"
    [ "$status" -ne 124 ] || fail "'$arguments' hung"
    ! grep -q '2\.0\.0' "$WORK_DIR/out" || fail "'$arguments' printed the version"
done
note "ok"
