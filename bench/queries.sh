#!/usr/bin/env bash
# Times the modes that ask a packed file against their yardsticks, all on one processor:
# `zentrok l` of the classes up to 11 digits against `md5sum` of the packed file, and
# `zentrok e` of the classes up to 7 digits (every candidate below 10^7) against
# `zstd -d` writing the same text. Means of hyperfine over the runs.
#
#   bench/queries.sh [BUILD_DIR [WORK_DIR]]     defaults build/release and /tmp/zentrok-queries
#
# Environment: RUNS (default 10), CPU (the processor to run on, default 1). The list of
# the classes up to 11 digits takes minutes to make; it is kept in the work folder.
set -euo pipefail

source "$(dirname "$0")/setup.sh"
bench_setup /tmp/zentrok-queries 10 "hyperfine zstd taskset" "$@"

# Mean seconds of a command over the runs.
mean_seconds() {
    hyperfine --style none --warmup 2 --runs "$runs" --export-csv timing.csv --shell=bash \
        "taskset -c $cpu $1" >/dev/null 2>&1
    tail -n 1 timing.csv | cut -d, -f2
}

[[ -s classes11.ztk ]] || {
    echo "generating and packing the classes up to 11 digits" >&2
    "$generate" classes 11 >classes11.txt
    "$zentrok" a classes11.txt classes11.ztk >/dev/null
    rm classes11.txt
}
[[ -s classes7.ztk ]] || {
    "$generate" classes 7 >classes7.txt
    "$zentrok" a classes7.txt classes7.ztk >/dev/null
    rm classes7.txt
}

list=$(mean_seconds "$zentrok l classes11.ztk >/dev/null")
md5=$(mean_seconds "md5sum classes11.ztk >/dev/null")
"$zentrok" e classes7.ztk members7.txt >/dev/null
zstd -q -f -3 members7.txt -o members7.txt.zst
members=$(mean_seconds "$zentrok e classes7.ztk members7.out 9999999 >/dev/null")
cmp -s members7.out members7.txt || { echo "the bound changed the list" >&2; exit 1; }
unzstd=$(mean_seconds "zstd -q -d -f members7.txt.zst -o members7.check")

echo "# zentrok l and e against their yardsticks"
echo
echo "$(lscpu | sed -n 's/^Model name: *//p'), processor $cpu; mean of $runs runs; $(date -u +%Y-%m-%d)"
echo
awk -v l="$list" -v m="$md5" -v e="$members" -v z="$unzstd" 'BEGIN {
    printf "| command | s | yardstick s | ratio |\n|---|---|---|---|\n"
    printf "| zentrok l classes11.ztk / md5sum | %.4f | %.4f | %.2f |\n", l, m, l / m
    printf "| zentrok e classes7.ztk 9999999 / zstd -d | %.4f | %.4f | %.2f |\n", e, z, e / z }'
rm -f timing.csv members7.out members7.check
