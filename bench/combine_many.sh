#!/usr/bin/env bash
# m, i and x of 64 inputs against the same mode of two, in both forms: the classes up to
# 11 digits split into 64 files by ranges of lines and into 64 by interleaving (line n to
# file n mod 64), against the first and second half (ranges) and the odd and even lines
# (interleaved), each file packed with `zentrok a` (standard) and `zentrok c` (compact).
# Both commands of a pair timed in one hyperfine run on one processor: the medians of
# their wall times, the means of their processor times (user + system), each ratio
# 64 inputs / two.
#
#   bench/combine_many.sh [BUILD_DIR [WORK_DIR]]     defaults build/release and /tmp/zentrok-many
#
# Environment: RUNS (default 5), CPU (default 1).
set -euo pipefail

source "$(dirname "$0")/setup.sh"
bench_setup /tmp/zentrok-many 5 "hyperfine" "$@"

[[ -s classes11.txt ]] || "$generate" classes 11 >classes11.txt
if [[ ! -s ranges/63c.ztk ]]; then
    mkdir -p ranges interleaved two
    lines=$(wc -l <classes11.txt)
    awk -v n="$lines" '{ print > ("ranges/" int((NR - 1) * 64 / n) ".txt") }' classes11.txt
    awk '{ print > ("interleaved/" (NR % 64) ".txt") }' classes11.txt
    awk -v n="$lines" '{ print > ("two/ranges" (NR * 2 <= n ? 0 : 1) ".txt") }' classes11.txt
    awk '{ print > ("two/interleaved" (NR % 2) ".txt") }' classes11.txt
    for list in ranges/*.txt interleaved/*.txt two/*.txt; do
        "$zentrok" a "$list" "${list%.txt}.ztk" >/dev/null
        "$zentrok" c "$list" "${list%.txt}c.ztk" >/dev/null
    done
fi

echo "| mode | form | split | 64 inputs s | two s | ratio | processor: 64 inputs s | two s | ratio |"
echo "|---|---|---|---|---|---|---|---|---|"
for form in standard compact; do
    suffix=$([[ $form == compact ]] && echo c || echo "")
    for split in ranges interleaved; do
        many=$(for k in $(seq 0 63); do printf '%s/%s%s.ztk ' "$split" "$k" "$suffix"; done)
        for mode in m i x; do
            hyperfine --style none --runs "$runs" --export-csv timing.csv \
                --prepare 'rm -f out.ztk' \
                "taskset -c $cpu $zentrok $mode $many out.ztk" \
                "taskset -c $cpu $zentrok $mode two/${split}0$suffix.ztk two/${split}1$suffix.ztk out.ztk" \
                >/dev/null
            awk -F, -v m="$mode" -v f="$form" -v s="$split" '
                NR == 2 { many = $4; many_cpu = $5 + $6 } NR == 3 { two = $4; two_cpu = $5 + $6 }
                END { printf "| %s | %s | %s | %.4f | %.4f | %.2f | %.4f | %.4f | %.2f |\n",
                             m, f, s, many, two, many / two, many_cpu, two_cpu, many_cpu / two_cpu }' \
                timing.csv
        done
    done
done
rm -f out.ztk
