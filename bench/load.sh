#!/bin/bash
# Loading a folder of 32 pictures of 4096 x 2048 (JPEG, made from the Earth picture) into the
# player's slots: one picture after another against decoding ahead on worker threads, whole
# processes, alternating, ROUNDS rounds each (default 3). Prints each run's wall time and peak
# memory and processor time, then the median ratio; flags a ratio above 0.6 (the goal on two
# cores). Other work on the machine skews the ratio: compare the processor times too.
# Usage: bench/load.sh BUILD_FOLDER
set -euo pipefail

build=$(cd "${1:?usage: load.sh BUILD_FOLDER}" && pwd)
rounds=${ROUNDS:-3}
workers=${WORKERS:-$(nproc)}
earth=/usr/share/xplanet/images/earth.jpg
bench=$build/rolvex-load-bench

command -v convert >/dev/null || { echo "load.sh: convert (ImageMagick) is missing" >&2; exit 1; }
[ -x "$bench" ] || { echo "load.sh: $bench is missing (build it first)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/folder"
# Each picture is the Earth turned by another amount, so no two files are the same.
convert "$earth" -resize '4096x2048!' -quality 92 "$work/big.jpg"
for i in $(seq 1 32); do
    convert "$work/big.jpg" -roll "+$((i * 128))+0" -quality 92 "$work/folder/earth$i.jpg"
done
cat "$work"/folder/* >/dev/null  # in the file cache for every run alike

serial=() parallel=()
for round in $(seq 1 "$rounds"); do
    line=$("$bench" 0 "$work/folder"); echo "$line"
    serial+=("$(echo "$line" | awk '{ print $6 }')")
    line=$("$bench" "$workers" "$work/folder"); echo "$line"
    parallel+=("$(echo "$line" | awk '{ print $6 }')")
done
median() { printf '%s\n' "$@" | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
s=$(median "${serial[@]}")
p=$(median "${parallel[@]}")
ratio=$(awk -v s="$s" -v p="$p" 'BEGIN { printf "%.2f", p / s }')
echo "median: one at a time ${s} s, $workers workers ${p} s, ratio $ratio (goal 0.6 or less on two cores)"
if awk -v r="$ratio" 'BEGIN { exit !(r > 0.6) }'; then
    echo "load.sh: ratio $ratio is above 0.6" >&2
fi
