#!/usr/bin/env bash
# `make install`'s part: everything lands under the prefix, the desktop entry is valid and
# starts the installed player, the icon is there, and the systemd user unit runs the installed
# player unattended.
set -euo pipefail
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
stage=$(mktemp -d "${TMPDIR:-/tmp}/rolvex-install.XXXXXX")
trap 'rm -rf "$stage"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
DESTDIR="$stage" cmake --install "$build" >/dev/null
root="$stage$prefix"
for file in bin/rolvex-player bin/rolvex-render bin/rolvex-convert; do
    [ -x "$root/$file" ] || fail "$file is not installed"
done
[ "$("$root/bin/rolvex-player" -version)" = 2.0.0 ] || fail "the installed player does not answer -version"

desktop="$root/share/applications/rolvex-player.desktop"
[ -f "$desktop" ] || fail "no desktop entry"
[ -z "$(desktop-file-validate "$desktop")" ] || fail "the desktop entry is not valid: $(desktop-file-validate "$desktop")"
grep -qx "Exec=$prefix/bin/rolvex-player %f" "$desktop" || fail "the desktop entry starts $(grep ^Exec= "$desktop")"
grep -qx "Icon=rolvex-player" "$desktop" || fail "the desktop entry names no icon"
icon="$root/share/icons/hicolor/scalable/apps/rolvex-player.svg"
[ -f "$icon" ] || fail "no icon"
# The icon is a picture an independent renderer can draw.
convert "$icon" -resize 48x48 "$stage/icon.png" || fail "the icon cannot be drawn"

unit="$root/share/systemd/user/rolvex-player.service"
[ -f "$unit" ] || fail "no systemd user unit"
grep -q "^ExecStart=$prefix/bin/rolvex-player --unattended \$ROLVEX_OPTIONS$" "$unit" || fail "the unit starts $(grep ^ExecStart= "$unit")"
grep -qx "Restart=on-failure" "$unit" || fail "the unit does not restart the player when it fails"
grep -qx "RestartPreventExitStatus=255 2" "$unit" || fail "the unit restarts a refused or second player"
grep -qx "WantedBy=graphical-session.target" "$unit" || fail "the unit does not start with the session"
echo "install_test: binaries, desktop entry, icon and user unit installed under $prefix"
