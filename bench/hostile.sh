#!/bin/bash
# What hostile input costs: a "rolvex.csv" of 100,000 and 200,000 names of formats that
# folders do not play before its one picture, a folder of 100,000 files that are not
# pictures, the filtering of 200,000 names alone, and two small gzip-compressed Radiance
# pictures whose old-form repeat markers claim 65535 x 4096 and 16384 x 16384 pixels.
# Every figure should stay well under a second (the list ones grew with the square of the
# list before it was filtered in one pass).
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
