#!/usr/bin/env bash
# Merging the two halves of the classes up to 11 digits (odd and even lines of
# `generate_lists classes 11`, packed) against md5sum of the two inputs, both on one
# processor; the merged file compared with the whole list packed to the same path, and
# the peak memory of the merge (GNU time). Then the same halves in the compact form
# (packed with `zentrok c`), merged block by block, against md5sum of the standard
# halves. Generating the list takes some minutes once.
#
#   bench/combine.sh [BUILD_DIR [WORK_DIR]]     defaults build/release and /tmp/zentrok-combine
#
# Environment: RUNS (default 5), CPU (default 1).
set -euo pipefail

source "$(dirname "$0")/setup.sh"
bench_setup /tmp/zentrok-combine 5 "hyperfine time" "$@"
mkdir -p whole

[[ -s classes11.txt ]] || "$generate" classes 11 >classes11.txt
[[ -s odd.ztk ]] || {
    awk 'NR % 2 == 1' classes11.txt >odd.txt
    awk 'NR % 2 == 0' classes11.txt >even.txt
    "$zentrok" a odd.txt odd.ztk >/dev/null
    "$zentrok" a even.txt even.ztk >/dev/null
}
[[ -s oddc.ztk ]] || {
    "$zentrok" c odd.txt oddc.ztk >/dev/null
    "$zentrok" c even.txt evenc.ztk >/dev/null
}
[[ -s whole/all.ztk ]] || (cd whole && "$zentrok" a ../classes11.txt all.ztk >/dev/null)
[[ -s whole/allc.ztk ]] || (cd whole && "$zentrok" c ../classes11.txt allc.ztk >/dev/null)

hyperfine --style none --runs "$runs" --export-csv timing.csv \
    --prepare 'rm -f all.ztk' \
    "taskset -c $cpu md5sum odd.ztk even.ztk" \
    "taskset -c $cpu $zentrok m odd.ztk even.ztk all.ztk" >/dev/null
md5=$(awk -F, 'NR == 2 { print $2 }' timing.csv)
merge=$(awk -F, 'NR == 3 { print $2 }' timing.csv)
# Processor time (user and system, means): on a shared processor the wall time also
# counts the waits for it.
md5_cpu=$(awk -F, 'NR == 2 { print $5 + $6 }' timing.csv)
merge_cpu=$(awk -F, 'NR == 3 { print $5 + $6 }' timing.csv)
hyperfine --style none --runs "$runs" --export-csv timing_compact.csv \
    --prepare 'rm -f allc.ztk' \
    "taskset -c $cpu md5sum odd.ztk even.ztk" \
    "taskset -c $cpu $zentrok m oddc.ztk evenc.ztk allc.ztk" >/dev/null
md5_compact=$(awk -F, 'NR == 2 { print $2 }' timing_compact.csv)
merge_compact=$(awk -F, 'NR == 3 { print $2 }' timing_compact.csv)
md5_compact_cpu=$(awk -F, 'NR == 2 { print $5 + $6 }' timing_compact.csv)
merge_compact_cpu=$(awk -F, 'NR == 3 { print $5 + $6 }' timing_compact.csv)
rm -f all.ztk
peak=$( { /usr/bin/time -f '%M' "$zentrok" m odd.ztk even.ztk all.ztk >/dev/null; } 2>&1)
cmp -s all.ztk whole/all.ztk && same=yes || same=no
rm -f allc.ztk
peak_compact=$( { /usr/bin/time -f '%M' "$zentrok" m oddc.ztk evenc.ztk allc.ztk >/dev/null; } 2>&1)
cmp -s allc.ztk whole/allc.ztk && same_compact=yes || same_compact=no
echo "| form | md5sum s | zentrok m s | ratio | processor s, md5sum / m | processor ratio | peak KiB | same as packing the whole list |"
echo "|---|---|---|---|---|---|---|---|"
awk -v m="$md5" -v z="$merge" -v mc="$md5_cpu" -v zc="$merge_cpu" -v p="$peak" -v s="$same" \
    'BEGIN { printf "| standard | %.4f | %.4f | %.2f | %.4f / %.4f | %.2f | %s | %s |\n", m, z, z / m, mc, zc, zc / mc, p, s }'
awk -v m="$md5_compact" -v z="$merge_compact" -v mc="$md5_compact_cpu" -v zc="$merge_compact_cpu" \
    -v p="$peak_compact" -v s="$same_compact" \
    'BEGIN { printf "| compact | %.4f | %.4f | %.2f | %.4f / %.4f | %.2f | %s | %s |\n", m, z, z / m, mc, zc, zc / mc, p, s }'
