#!/usr/bin/env bash
# q, e and c of the classes up to 11 digits packed with a search record, against the same
# modes of the same classes packed without one, both on one processor: a record of whole
# digit counts (1-99999999999), and one of 1,001 ranges (1,000 ranges with a one-number
# gap at every 10^6 up to 10^9, and 1000000001-99999999999). e is bounded at 999999999,
# which writes the 383,840,235 members of up to 9 digits; q asks 1,000 numbers; c gives
# the packed file a record anew. Generating the list takes some minutes once.
#
#   bench/query_records.sh [BUILD_DIR [WORK_DIR]]   defaults build/release and /tmp/zentrok-query-records
#
# Environment: RUNS (default 7), CPU (default 1).
set -euo pipefail

source "$(dirname "$0")/setup.sh"
bench_setup /tmp/zentrok-query-records 7 "hyperfine" "$@"

[[ -s classes11.txt ]] || "$generate" classes 11 >classes11.txt
{
    echo 1-999999
    for k in $(seq 1 999); do echo "$((k * 1000000 + 1))-$(((k + 1) * 1000000 - 1))"; done
    echo 1000000001-99999999999
} >ranges.words
[[ -s plain.ztk ]] || "$zentrok" c classes11.txt plain.ztk >/dev/null
[[ -s whole.ztk ]] || "$zentrok" c classes11.txt whole.ztk 1-99999999999 >/dev/null
[[ -s ranges.ztk ]] || "$zentrok" c classes11.txt ranges.ztk $(cat ranges.words) >/dev/null
[[ -s numbers.txt ]] || awk 'BEGIN { srand(11); for (i = 0; i < 1000; ++i) printf "%.0f\n", 1 + int(rand() * 99999999999) }' >numbers.txt

# Median seconds (wall, processor) of two commands, run in one hyperfine call.
pair() {
    hyperfine --style none --runs "$runs" --warmup 1 --export-csv timing.csv --prepare 'rm -f out.ztk' \
        "taskset -c $cpu $1" "taskset -c $cpu $2" >/dev/null
    awk -F, -v name="$3" '
        NR == 2 { with = $4; with_cpu = $5 + $6 }
        NR == 3 { without = $4; without_cpu = $5 + $6 }
        END {
            printf "| %s | %.4f, %.4f | %.4f, %.4f | %.2f, %.2f |\n", name, with, with_cpu,
                without, without_cpu, with / without, with_cpu / without_cpu
        }' timing.csv
}

echo "| mode, record | with: wall s (median), processor s (mean) | without | ratio wall, processor |"
echo "|---|---|---|---|"
for record in whole ranges; do
    pair "$zentrok e $record.ztk /dev/null 999999999" "$zentrok e plain.ztk /dev/null 999999999" "e, $record"
    pair "$zentrok q $record.ztk $(tr '\n' ' ' <numbers.txt)" "$zentrok q plain.ztk $(tr '\n' ' ' <numbers.txt)" "q, $record"
done
pair "$zentrok c plain.ztk out.ztk $(tr '\n' ' ' <ranges.words)" "$zentrok c plain.ztk out.ztk" "c of the packed file, ranges given"
rm -f out.ztk timing.csv
