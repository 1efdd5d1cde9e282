#!/usr/bin/env bash
# Frames per second of the globe renderer on this machine's software OpenGL (OSMesa),
# with the 8 MiB picture sent on every frame and only when it changed.
set -euo pipefail
build=${1:-build}
frames=${FRAMES:-300}
picture=/usr/share/xplanet/images/earth.jpg
[ -r "$picture" ] || picture=""
out=$(mktemp --suffix=.png)
trap 'rm -f "$out"' EXIT
for round in 1 2; do
  "$build/rolvex-render" --frames "$frames" --upload-every-frame $picture "$out"
  "$build/rolvex-render" --frames "$frames" $picture "$out"
done
