#!/usr/bin/env bash
# The compact code stream against the standard form and the order-0 entropy on the lists
# of the size aims: the classes up to 8, 10 and 11 digits, and random sets of 1, 10, 50,
# 80, 95 and 99 percent of the 12-digit classes. Each list is packed with `zentrok a` (kept
# in WORK_DIR for the next run), and compact_sizes measures both streams on processor 1.
#
#   bench/compact_sizes.sh [BUILD_DIR [WORK_DIR]]   defaults build/release and /tmp/zentrok-compact
#
# Environment: LISTS (default "classes8 classes10 classes11 synthetic12-1 synthetic12-10
# synthetic12-50 synthetic12-80 synthetic12-95 synthetic12-99").
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/release}" && pwd)
work=${2:-/tmp/zentrok-compact}
lists=${LISTS:-classes8 classes10 classes11 synthetic12-1 synthetic12-10 synthetic12-50 synthetic12-80 synthetic12-95 synthetic12-99}
zentrok=$build/zentrok
generate=$build/bench/generate_lists
measure=$build/bench/compact_sizes
[[ -x $zentrok && -x $generate && -x $measure ]] || {
    echo "build $build first (zentrok, bench/generate_lists and bench/compact_sizes)" >&2
    exit 1
}
mkdir -p "$work"

files=()
for list in $lists; do
    packed=$work/$list.ztk
    if [[ ! -s $packed ]]; then
        case $list in
            classes*) "$generate" classes "${list#classes}" >"$work/$list.txt" ;;
            synthetic12-*) "$generate" synthetic 12 "${list#synthetic12-}" >"$work/$list.txt" ;;
            *) echo "unknown list $list" >&2; exit 1 ;;
        esac
        "$zentrok" a "$work/$list.txt" "$packed" >/dev/null
        rm -f "$work/$list.txt"
    fi
    files+=("$packed")
done
taskset -c 1 "$measure" "${files[@]}"
