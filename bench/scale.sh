#!/usr/bin/env bash
# Packing a list of the density of a complete search, streamed through a pipe: PERCENT of
# the classes of DIGITS digits, one random member each (by default 75 % of 14 digits, about
# 635 M lines), from bench/generate_lists into `zentrok MODE - out.ztk` under GNU time.
# Prints the classes, the peak memory, the seconds of processor time and their share of a
# class, against the same mode on the classes up to 10 digits (kept in WORK_DIR).
#
#   bench/scale.sh [BUILD_DIR [WORK_DIR]]      defaults build/release and /tmp/zentrok-scale
#
# Environment: DIGITS (14), PERCENT (75), MODE (c when the program has it, else a, whose
# reading, survey and sorting are those of c), KEEP=1 keeps the packed files, LIST=FILE
# streams a list made before (through cat) in place of the generator, RUNS (1) packs the
# large list that many times and takes the median, PIN (1) the processor zentrok runs on
# (empty: any), INPUT=file hands zentrok the path of LIST and of the reference in place of
# a pipe, so that both read a file (the pipe costs the large list system time that the
# reference, read from a file, does not pay). Scratch runs of the positions go to TMPDIR:
# about 8 bytes a class.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/release}" && pwd)
work=${2:-/tmp/zentrok-scale}
digits=${DIGITS:-14}
percent=${PERCENT:-75}
zentrok=$build/zentrok
generate=$build/bench/generate_lists
[[ -x $zentrok && -x $generate ]] || {
    echo "build $build first (zentrok and bench/generate_lists)" >&2
    exit 1
}
if [[ -z ${MODE:-} ]]; then
    MODE=a
    if "$zentrok" 2>&1 | grep -q 'zentrok[.a-z]* c '; then MODE=c; fi
fi
input=${INPUT:-pipe}
[[ $input == pipe || ( $input == file && -n ${LIST:-} ) ]] || {
    echo "INPUT is pipe or file, and file needs LIST" >&2
    exit 1
}
mkdir -p "$work"
pin=${PIN-1}
pinned=()
[[ -n $pin ]] && pinned=(taskset -c "$pin")

# Runs zentrok on a list under GNU time: its path (INPUT=file), or the output of the
# shell command SOURCE through a pipe; prints: classes, peak KiB, processor seconds, wall.
measure() {
    local path=$1 source=$2 out=$3 report=$work/time.txt
    rm -f "$out"
    if [[ $input == file ]]; then
        /usr/bin/time -v -o "$report" "${pinned[@]}" "$zentrok" $MODE "$path" "$out" >"$work/console.txt"
    else
        bash -c "$source | /usr/bin/time -v -o '$report' ${pinned[*]} '$zentrok' $MODE - '$out'" >"$work/console.txt"
    fi
    local classes peak user sys
    classes=$(awk '/^Wrote /{ print $2 }' "$work/console.txt")
    peak=$(awk -F': ' '/Maximum resident set size/{ print $2 }' "$report")
    user=$(awk -F': ' '/User time/{ print $2 }' "$report")
    sys=$(awk -F': ' '/System time/{ print $2 }' "$report")
    wall=$(awk -F': ' '/Elapsed/{ print $2 }' "$report")
    echo "$classes $peak $(echo "$user + $sys" | bc) $wall"
}

reference=$work/classes10.txt
[[ -s $reference ]] || "$generate" classes 10 >"$reference"
# The reference takes a few hundredths of a second, near the resolution of GNU time: it
# is packed REF_RUNS (10) times under one timer, and the peak is that of one run.
read -r ref_classes ref_peak _ ref_wall < <(measure "$reference" "cat '$reference'" "$work/classes10.ztk")
runs=${REF_RUNS:-10}
ref_input="- '$work/classes10.ztk' <'$reference'"
[[ $input == file ]] && ref_input="'$reference' '$work/classes10.ztk'"
/usr/bin/time -f '%U %S' -o "$work/time.txt" bash -c \
    "for i in \$(seq $runs); do ${pinned[*]} '$zentrok' $MODE $ref_input >/dev/null; done"
ref_seconds=$(awk -v runs="$runs" '{ print ($1 + $2) / runs }' "$work/time.txt")
source="'$generate' synthetic $digits $percent"
name="synthetic $digits $percent"
if [[ -n ${LIST:-} ]]; then
    source="cat '$LIST'"
    name=$(basename "$LIST")
fi
# The median run of the large list by processor time.
for ((run = 0; run < ${RUNS:-1}; ++run)); do
    measure "${LIST:-}" "$source" "$work/synthetic$digits-$percent.ztk"
done | sort -n -k3 >"$work/runs.txt"
read -r classes peak seconds wall < <(sed -n "$(((${RUNS:-1} + 1) / 2))p" "$work/runs.txt")
size=$(stat -c %s "$work/synthetic$digits-$percent.ztk")
[[ ${KEEP:-0} == 1 ]] || rm -f "$work/classes10.ztk" "$work/synthetic$digits-$percent.ztk"

awk -v mode="$MODE" -v input="$input" -v rc="$ref_classes" -v rp="$ref_peak" -v rs="$ref_seconds" \
    -v c="$classes" -v p="$peak" -v s="$seconds" -v w="$wall" -v size="$size" \
    -v name="$name" 'BEGIN {
    printf "mode %s, lists read from a %s; processor seconds of zentrok alone (user + system)\n", mode, input
    printf "%-22s %12s %10s %9s %11s\n", "list", "classes", "peak MiB", "seconds", "ns a class"
    printf "%-22s %12d %10.1f %9.3f %11.2f\n", "classes up to 10", rc, rp / 1024, rs, rs * 1e9 / rc
    printf "%-22s %12d %10.1f %9.3f %11.2f\n", name, c, p / 1024, s, s * 1e9 / c
    printf "time a class: %.2fx that of the classes up to 10 digits; wall %s; file %d bytes\n",
           (s / c) / (rs / rc), w, size
}'
