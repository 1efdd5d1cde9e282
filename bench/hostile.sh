#!/bin/bash
# What hostile input costs: a "rolvex.csv" of 100,000 and 200,000 names of formats that
# folders do not play before its one picture, a folder of 100,000 files that are not
# pictures, the filtering of 200,000 names alone, and two small gzip-compressed Radiance
# pictures whose old-form repeat markers claim 65535 x 4096 and 16384 x 16384 pixels.
# Every figure should stay well under a second (the list ones grew with the square of the
# list before it was filtered in one pass).
# Then small files that decode to 16384 x 16384 (written once into BUILD_FOLDER/bench-hostile/:
# the run-length TGA by rolvex-hostile-bench, the others by bench/hostile_files), each fitted
# to the slot by one `rolvex-convert --fit`: wall time and peak memory (maximum resident set),
# the rows streaming from the reader into the resampler. Goals: the TGA at most 400 MB, the
# others at most about 1 GB (fails above 1100 MB); the JPEG 2000 code stream of four
# 8192 x 8192 tiles is to be refused.
# Usage: bench/hostile.sh BUILD_FOLDER
set -euo pipefail

build=$(cd "${1:?usage: hostile.sh BUILD_FOLDER}" && pwd)
bench=$build/rolvex-hostile-bench
[ -x "$bench" ] || { echo "hostile.sh: $bench is missing (build it first)" >&2; exit 1; }

"$bench" list 100000 200000
"$bench" folder 100000
"$bench" filter 200000
"$bench" hdr 65535 4096
"$bench" hdr 16384 16384

convert_tool=$build/rolvex-convert
[ -x "$convert_tool" ] || { echo "hostile.sh: $convert_tool is missing (build it first)" >&2; exit 1; }
folder=$build/bench-hostile
mkdir -p "$folder"
[ -s "$folder/tga-rle.tga" ] || "$bench" tga 16384 16384 "$folder/tga-rle.tga"
"$(dirname "$0")/hostile_files" "$folder"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "16384 x 16384 from small files, rolvex-convert --fit, one run each:"
over=0
for file in tga-rle.tga iff-rle.iff psd-rle.psd psd-zip.psd exr-zip.exr j2k-empty.j2k j2k-tiles.j2k \
    j2k-halves.j2k; do
    status=0
    /usr/bin/time -f '%e %M' -o "$work/time" "$convert_tool" --fit "$folder/$file" "$work/out.pam" \
        2>"$work/error" >/dev/null || status=$?
    read -r seconds kb < <(tail -1 "$work/time")
    outcome="fitted"
    ((status == 0)) || outcome="refused: $(sed 's/^[^:]*: [^:]*: //' "$work/error" | head -1)"
    printf '  %-16s %9s bytes %6.2f s  peak %5d MB  %s\n' "$file" "$(stat -c %s "$folder/$file")" \
        "$seconds" $((kb / 1024)) "$outcome"
    limit=1100
    [ "$file" != tga-rle.tga ] || limit=400
    ((kb <= limit * 1024)) || { echo "hostile.sh: $file peaked over $limit MB" >&2; over=1; }
done
((over == 0)) || exit 1
