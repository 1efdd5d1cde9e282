#!/bin/bash
# What hostile input costs: a "rolvex.csv" of 100,000 and 200,000 names of formats that
# folders do not play before its one picture, a folder of 100,000 files that are not
# pictures, the filtering of 200,000 names alone, and two small gzip-compressed Radiance
# pictures whose old-form repeat markers claim 65535 x 4096 and 16384 x 16384 pixels.
# Every figure should stay well under a second (the list ones grew with the square of the
# list before it was filtered in one pass). Last, the peak memory of fitting a small
# run-length TGA that claims 16384 x 16384 pixels (fails above 400 MB).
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

# A 16384 x 16384 run-length TGA of about 8 MB fitted to the slot by the whole converter:
# its peak memory (maximum resident set) should stay at most 400 MB, the rows streaming from
# the reader into the resampler. The file is kept in BUILD_FOLDER/bench-hostile/.
convert_tool=$build/rolvex-convert
[ -x "$convert_tool" ] || { echo "hostile.sh: $convert_tool is missing (build it first)" >&2; exit 1; }
folder=$build/bench-hostile
mkdir -p "$folder"
tga=$folder/flat-16384.tga
[ -s "$tga" ] || "$bench" tga 16384 16384 "$tga"
/usr/bin/time -f '%e %M' -o "$folder/time" "$convert_tool" --fit "$tga" "$folder/flat-16384.pam"
read -r seconds kilobytes <"$folder/time"
rm -f "$folder/flat-16384.pam"
megabytes=$((kilobytes / 1024))
printf 'tga: %s-byte run-length TGA of 16384 x 16384, rolvex-convert --fit: %s s, peak %d MB (goal: at most 400 MB)\n' \
    "$(stat -c %s "$tga")" "$seconds" "$megabytes"
if ((megabytes > 400)); then
    echo "hostile.sh: the run-length TGA's peak of $megabytes MB is above 400 MB" >&2
    exit 1
fi
