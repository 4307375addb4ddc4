#!/usr/bin/env bash
# Merging the classes up to 11 digits split in two with search records, against the same
# merge of the same classes packed without records, both on one processor: split by whole
# digit counts (1 to 10 digits, and 11), in halves by one range of classes each, and in
# 1,000 ranges of classes dealt to the two files in turn, the ranges following the lines
# of the list. Each file holds the classes its record covers, as two searches over their
# work lists find them, so that the merge meets no disagreement. Generating the list takes
# some minutes once.
#
#   bench/combine_records.sh [BUILD_DIR [WORK_DIR]]   defaults build/release and /tmp/zentrok-combine-records
#
# Environment: RUNS (default 7), CPU (default 1).
set -euo pipefail

source "$(dirname "$0")/setup.sh"
bench_setup /tmp/zentrok-combine-records 7 "hyperfine" "$@"

[[ -s classes11.txt ]] || "$generate" classes 11 >classes11.txt
lines=$(wc -l <classes11.txt)
largest=99999999999

# Packs `list` to `name.ztk` without a record and to `name-record.ztk` with the words.
pack() {
    local list=$1 name=$2
    shift 2
    [[ -s $name.ztk ]] || "$zentrok" c "$list" "$name.ztk" >/dev/null
    [[ -s $name-record.ztk ]] || "$zentrok" c "$list" "$name-record.ztk" "$@" | grep -q '^Wrote '
}

# Whole digit counts.
awk 'length($0) <= 10' classes11.txt >digits-a.txt
awk 'length($0) == 11' classes11.txt >digits-b.txt
pack digits-a.txt digits-a 1~9999999999
pack digits-b.txt digits-b 10000000000~$largest
# Halves, each one range of classes.
half=$((lines / 2))
middle=$(sed -n "${half}p" classes11.txt)
head -n "$half" classes11.txt >halves-a.txt
tail -n +"$((half + 1))" classes11.txt >halves-b.txt
pack halves-a.txt halves-a 1~"$middle"
pack halves-b.txt halves-b "$((middle + 1))"~$largest
# 1,000 ranges of classes, each as many lines, dealt in turn.
awk -v size=$(((lines + 999) / 1000)) -v largest=$largest '
    { chunk = int((NR - 1) / size); print > (chunk % 2 ? "ranges-b.txt" : "ranges-a.txt") }
    (NR - 1) % size == 0 { starts[chunk] = $0; last = chunk }
    END {
        for (c = 0; c <= last; ++c) {
            low = c == 0 ? 1 : starts[c]
            high = c == last ? largest : starts[c + 1] - 1
            printf "%s~%.0f\n", low, high > (c % 2 ? "ranges-b.words" : "ranges-a.words")
        }
    }' classes11.txt
pack ranges-a.txt ranges-a $(cat ranges-a.words)
pack ranges-b.txt ranges-b $(cat ranges-b.words)

echo "| split | m with records: wall s (median), processor s (mean) | m without | ratio wall, processor |"
echo "|---|---|---|---|"
for split in digits halves ranges; do
    hyperfine --style none --runs "$runs" --export-csv timing.csv \
        --prepare 'rm -f with.ztk without.ztk' \
        "taskset -c $cpu $zentrok m $split-a-record.ztk $split-b-record.ztk with.ztk" \
        "taskset -c $cpu $zentrok m $split-a.ztk $split-b.ztk without.ztk" >/dev/null
    awk -F, -v name=$split '
        NR == 2 { with = $4; with_cpu = $5 + $6 }
        NR == 3 { without = $4; without_cpu = $5 + $6 }
        END {
            printf "| %s | %.4f, %.4f | %.4f, %.4f | %.2f, %.2f |\n", name, with, with_cpu,
                without, without_cpu, with / without, with_cpu / without_cpu
        }' timing.csv
done
rm -f with.ztk without.ztk
