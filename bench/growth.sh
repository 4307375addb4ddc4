#!/usr/bin/env bash
# How the time of a pack grows with the highest digit count (synthetic lists of 8, 10
# and 12 digits, 1% of the classes) and with the size of the list at ten digits (1%,
# 10% and 50% of the classes); then dense 13-digit lists of 16 M, 64 M and 100 M entries
# (3.59 %, 14.35 % and 22.43 % of the classes, 0.2 to 1.4 GB of text) against zstd -1
# on the same text, with the peak memory (GNU time). Mean wall-clock time of hyperfine
# on one processor.
#
#   bench/growth.sh [BUILD_DIR [WORK_DIR]]     defaults build/release and /tmp/zentrok-growth
#
# Environment: RUNS (default 3), CPU (default 1). zentrok places itself on processor 1
# whatever CPU says: the setting only moves the taskset around it.
set -euo pipefail

source "$(dirname "$0")/setup.sh"
bench_setup /tmp/zentrok-growth 3 "hyperfine zstd time" "$@"

echo "| list | numbers | blocks | progress lines | pack s | ns per number | ms per block |"
echo "|---|---|---|---|---|---|---|"
for list in "8 1" "10 1" "12 1" "10 10" "10 50"; do
    read -r digits percent <<<"$list"
    name=synthetic$digits-$percent
    [[ -s $name.txt ]] || "$generate" synthetic "$digits" "$percent" >"$name.txt"
    numbers=$(wc -l <"$name.txt")
    "$zentrok" a "$name.txt" "$name.ztk" >"$name.log"
    blocks=$(sed -n 's/.*(\([0-9]*\) blocks).*/\1/p' "$name.log")
    windows=$(grep -c '^Block = ' "$name.log" || true)
    hyperfine --style none --runs "$runs" --export-csv timing.csv \
        "taskset -c $cpu $zentrok a $name.txt $name.ztk" >/dev/null 2>&1
    seconds=$(tail -n 1 timing.csv | cut -d, -f2)
    awk -v n="$name" -v c="$numbers" -v b="$blocks" -v w="$windows" -v s="$seconds" 'BEGIN {
        printf "| %s digits, %s%% | %d | %d | %d | %.3f | %.0f | %.1f |\n",
               substr(n, 10, index(n, "-") - 10), substr(n, index(n, "-") + 1), c, b, w, s,
               s * 1e9 / c, s * 1e3 / b }'
done

# Mean seconds of a command over the runs.
mean_seconds() {
    hyperfine --style none --runs "$runs" --export-csv timing.csv "taskset -c $cpu $1" \
        >/dev/null 2>&1
    tail -n 1 timing.csv | cut -d, -f2
}

echo
echo "| dense 13-digit list | entries | pack s | ns per entry | peak KiB | zstd -1 s | pack / zstd -1 |"
echo "|---|---|---|---|---|---|---|"
for percent in 3.59 14.35 22.43; do
    name=dense13-$percent
    [[ -s $name.txt ]] || "$generate" synthetic 13 "$percent" >"$name.txt"
    entries=$(wc -l <"$name.txt")
    seconds=$(mean_seconds "$zentrok a $name.txt $name.ztk")
    peak=$(/usr/bin/time -f %M "$zentrok" a "$name.txt" "$name.ztk" 2>&1 >/dev/null | tail -n 1)
    zstd_seconds=$(mean_seconds "zstd -q -1 -f $name.txt -o $name.zst")
    awk -v c="$entries" -v s="$seconds" -v p="$peak" -v z="$zstd_seconds" 'BEGIN {
        printf "| %.0f M | %d | %.3f | %.1f | %d | %.3f | %.2f |\n", c / 1e6, c, s, s * 1e9 / c, p, z, s / z }'
done
rm -f timing.csv
