#!/bin/bash
# Fitting a big picture to the 2048 x 1024 slot, whole processes, against libvips:
#   ours:  rolvex-convert --fit big.jpg out.pam
#   vips:  vips resize big.jpg out.v 0.0925946 --kernel linear
# on a 22118 x 11059 JPEG (the Earth picture enlarged 10.8 times by libvips, quality 90, about
# 13.6 MB), alternating, ROUNDS rounds each (default 3): wall time and peak memory (maximum
# resident set) of each. The picture is made once into BUILD_FOLDER/bench-big/ and kept.
# Goals: at most 200 MB peak (fails above); time at most 1.0x vips's (flagged above).
# Usage: bench/big.sh BUILD_FOLDER
set -euo pipefail

build=$(cd "${1:?usage: big.sh BUILD_FOLDER}" && pwd)
rounds=${ROUNDS:-3}
earth=/usr/share/xplanet/images/earth.jpg
convert_tool=$build/rolvex-convert

for need in vips /usr/bin/time; do
    command -v "$need" >/dev/null || { echo "big.sh: $need is missing" >&2; exit 1; }
done
[ -x "$convert_tool" ] || { echo "big.sh: $convert_tool is missing (build it first)" >&2; exit 1; }

folder=$build/bench-big
mkdir -p "$folder"
big=$folder/big.jpg
if [ ! -s "$big" ]; then
    vips resize "$earth" "$folder/making.jpg[Q=90]" 10.8 --kernel linear
    mv "$folder/making.jpg" "$big"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ours=("$convert_tool" --fit "$big" "$work/out.pam")
theirs=(vips resize "$big" "$work/out.v" 0.0925946 --kernel linear)

# "milliseconds kilobytes" of one whole process.
measure() {
    /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null
    awk '{ printf "%d %d\n", $1 * 1000, $2 }' "$work/time"
}

# Warm the file cache and the binaries, and check both work.
"${ours[@]}"
"${theirs[@]}"

ours_ms=() ours_kb=() vips_ms=() vips_kb=()
for ((round = 0; round < rounds; ++round)); do
    if ((round % 2 == 0)); then
        read -r ms kb <<<"$(measure "${ours[@]}")"; ours_ms+=("$ms"); ours_kb+=("$kb")
        read -r ms kb <<<"$(measure "${theirs[@]}")"; vips_ms+=("$ms"); vips_kb+=("$kb")
    else
        read -r ms kb <<<"$(measure "${theirs[@]}")"; vips_ms+=("$ms"); vips_kb+=("$kb")
        read -r ms kb <<<"$(measure "${ours[@]}")"; ours_ms+=("$ms"); ours_kb+=("$kb")
    fi
done

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
largest() { printf '%s\n' "$@" | sort -n | tail -1; }
om=$(median "${ours_ms[@]}") vm=$(median "${vips_ms[@]}")
ok=$(largest "${ours_kb[@]}") vk=$(largest "${vips_kb[@]}")

size=$(vipsheader -f width "$big")x$(vipsheader -f height "$big")
echo "fit $size JPEG ($(($(stat -c %s "$big") / 1000)) kB) -> 2048 x 1024, whole processes, $rounds rounds each, alternating"
printf '  %-44s median %6d ms  peak %5d MB\n' "rolvex-convert --fit (PAM)" "$om" $((ok / 1024))
printf '  %-44s median %6d ms  peak %5d MB\n' "vips resize 0.0925946 --kernel linear (.v)" "$vm" $((vk / 1024))
ratio=$(awk -v a="$om" -v b="$vm" 'BEGIN { printf "%.2f", a / b }')
echo "  ours / vips: ${ratio}x time (goal: at most 1.0x), $((ok / 1024)) MB peak (goal: at most 200 MB)"
if awk -v r="$ratio" 'BEGIN { exit !(r > 1.0) }'; then
    echo "  >>> SLOWER THAN VIPS: ${ratio}x"
fi
((ok <= 200 * 1024)) || { echo "big.sh: peak memory over 200 MB" >&2; exit 1; }
