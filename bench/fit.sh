#!/bin/bash
# Fitting a 4096 x 2048 picture to the 2048 x 1024 slot, whole processes, against libvips:
#   ours:  rolvex-convert --fit big.tif out.pam    (read, fit, write PAM)
#   vips:  vips resize big.tif out.v 0.5 --kernel linear
# on the same uncompressed 8-bit RGB TIFF, alternating, ROUNDS rounds each (default 5), then
# the in-process breakdown of rolvex-fit-bench. Prints our time as a ratio of vips's and
# flags a median ratio above 0.8 (the goal); fails when it is above 1.5.
# Usage: bench/fit.sh BUILD_FOLDER
set -euo pipefail

build=$(cd "${1:?usage: fit.sh BUILD_FOLDER}" && pwd)
rounds=${ROUNDS:-5}
earth=/usr/share/xplanet/images/earth.jpg
convert_tool=$build/rolvex-convert

for need in convert vips /usr/bin/time; do
    command -v "$need" >/dev/null || { echo "fit.sh: $need is missing" >&2; exit 1; }
done
[ -x "$convert_tool" ] || { echo "fit.sh: $convert_tool is missing (build it first)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
convert "$earth" -resize '4096x2048!' -type TrueColor -depth 8 -compress none "$work/big.tif"

ours=("$convert_tool" --fit "$work/big.tif" "$work/out.pam")
theirs=(vips resize "$work/big.tif" "$work/out.v" 0.5 --kernel linear)

# Wall time of one whole process, in microseconds.
time_process() {
    local start=${EPOCHREALTIME/./}
    "$@" >/dev/null
    local end=${EPOCHREALTIME/./}
    echo $((end - start))
}

# Warm the file cache and the binaries, and check both work.
"${ours[@]}"
"${theirs[@]}"

ours_times=()
vips_times=()
for ((round = 0; round < rounds; ++round)); do
    # Alternate which goes first, so neither always follows the other.
    if ((round % 2 == 0)); then
        ours_times+=("$(time_process "${ours[@]}")")
        vips_times+=("$(time_process "${theirs[@]}")")
    else
        vips_times+=("$(time_process "${theirs[@]}")")
        ours_times+=("$(time_process "${ours[@]}")")
    fi
done

# min and median of microsecond figures, in milliseconds
stats() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { printf "%.1f %.1f", v[1] / 1000, v[int((NR + 1) / 2)] / 1000 }'; }
read -r ours_min ours_median <<<"$(stats "${ours_times[@]}")"
read -r vips_min vips_median <<<"$(stats "${vips_times[@]}")"

echo "fit 4096 x 2048 RGB TIFF -> 2048 x 1024, whole processes, $rounds rounds each, alternating"
printf '  %-44s min %7.1f ms  median %7.1f ms\n' "rolvex-convert --fit (PAM)" "$ours_min" "$ours_median"
printf '  %-44s min %7.1f ms  median %7.1f ms\n' "vips resize 0.5 --kernel linear (.v)" "$vips_min" "$vips_median"
ratio_min=$(awk -v a="$ours_min" -v b="$vips_min" 'BEGIN { printf "%.2f", a / b }')
ratio_median=$(awk -v a="$ours_median" -v b="$vips_median" 'BEGIN { printf "%.2f", a / b }')
echo "  ours / vips: min ${ratio_min}x, median ${ratio_median}x (goal: at most 0.8x; fails above 1.5x)"
# Peak memory (maximum resident set) of one more run of each.
peak_mb() {
    /usr/bin/time -f '%M' -o "$work/peak" "$@" >/dev/null
    echo $(($(tail -1 "$work/peak") / 1024))
}
echo "  peak memory: rolvex-convert --fit $(peak_mb "${ours[@]}") MB, vips resize $(peak_mb "${theirs[@]}") MB"
slower=$(awk -v r="$ratio_median" 'BEGIN { print (r > 0.8) ? 1 : 0 }')
if ((slower)); then
    echo "  >>> OVER THE GOAL: median ratio ${ratio_median}x is above 0.8x"
fi

if [ -x "$build/rolvex-fit-bench" ]; then
    echo "in-process breakdown (rolvex-fit-bench):"
    "$build/rolvex-fit-bench" "$work/big.tif" "$rounds" | sed 's/^/  /'
fi

awk -v r="$ratio_median" 'BEGIN { exit !(r <= 1.5) }' || { echo "fit.sh: over the goal" >&2; exit 1; }
