#!/usr/bin/env bash
# Times `zentrok a` and `zentrok d` against xz -6, xz -9, zstd -1, zstd -19, gzip -9 and
# bzip2 -9 on the same lists in one run, and reports the ratios of time and the size
# in bytes per listed number. All programs run on one processor (taskset), each
# command `RUNS` times; the tables give the mean wall-clock time of hyperfine.
#
#   bench/compare.sh [BUILD_DIR [WORK_DIR]]     defaults build/release and /tmp/zentrok-compare
#
# Environment: RUNS (default 3), LISTS (default "classes10 members7 synthetic12"; also
# classes11 and synthetic10-P),
# CPU (the processor the other programs run on, default 1). zentrok places itself on
# processor 1 whatever CPU says, so the peers are compared with it only at the default.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/release}" && pwd)
work=${2:-/tmp/zentrok-compare}
runs=${RUNS:-3}
lists=${LISTS:-classes10 members7 synthetic12}
cpu=${CPU:-1}
zentrok=$build/zentrok
generate=$build/bench/generate_lists
[[ -x $zentrok && -x $generate ]] || {
    echo "build $build first (zentrok and bench/generate_lists)" >&2
    exit 1
}

need=()
for tool in hyperfine xz zstd gzip bzip2 taskset; do
    command -v "$tool" >/dev/null 2>&1 || need+=("$tool")
done
if ((${#need[@]})); then
    packages=()
    for tool in "${need[@]}"; do
        case $tool in
            taskset) packages+=(util-linux) ;;
            *) packages+=("$tool") ;;
        esac
    done
    echo "installing: ${packages[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update >/dev/null
    apt-get install -y --no-install-recommends "${packages[@]}" >/dev/null
fi

mkdir -p "$work"
cd "$work"

# The lists, made once and kept in the work folder.
make_list() {
    local name=$1
    [[ -s $name.txt ]] && return
    echo "generating $name.txt" >&2
    case $name in
        classes10) "$generate" classes 10 >"$name.txt" ;;
        classes11) "$generate" classes 11 >"$name.txt" ;;  # some minutes
        members7) "$generate" members 10000000 >"$name.txt" ;;
        synthetic12) "$generate" synthetic 12 1 >"$name.txt" ;;
        synthetic10-*) "$generate" synthetic 10 "${name#synthetic10-}" >"$name.txt" ;;
        *) echo "unknown list $name" >&2; exit 1 ;;
    esac
}

# Mean seconds of a command over the runs.
mean_seconds() {
    hyperfine --style none --runs "$runs" --export-csv timing.csv --shell=bash \
        "taskset -c $cpu $1" >/dev/null 2>&1
    tail -n 1 timing.csv | cut -d, -f2
}

size_of() { stat -c %s "$1"; }

report_list() {
    local name=$1
    make_list "$name"
    local text=$name.txt
    local count
    count=$(wc -l <"$text")
    local text_size
    text_size=$(size_of "$text")

    local pack unpack
    pack=$(mean_seconds "$zentrok a $text $name.ztk >/dev/null")
    unpack=$(mean_seconds "$zentrok d $name.ztk $name.out >/dev/null")
    local packed_size
    packed_size=$(size_of "$name.ztk")
    local out_size
    out_size=$(size_of "$name.out")
    # The yardstick of unpacking: zstd -d writing the text zentrok d writes.
    zstd -q -f -3 "$name.out" -o "$name.out.zst"
    local zstd_out
    # Over an existing file, as zentrok d replaces its list.
    cp "$name.out" "$name.out.check"
    zstd_out=$(mean_seconds "zstd -q -d -f $name.out.zst -o $name.out.check")

    echo
    echo "## $name: $count numbers, $text_size bytes of text"
    echo
    echo "| program | pack s | unpack s | size bytes | bytes/number | pack time / zentrok a | unpack time / zentrok d |"
    echo "|---|---|---|---|---|---|---|"
    awk -v c="$count" -v p="$pack" -v u="$unpack" -v s="$packed_size" 'BEGIN {
        printf "| zentrok | %.3f | %.3f | %d | %.3f | 1 | 1 |\n", p, u, s, s / c }'
    local tool
    for tool in "xz -6" "xz -9" "zstd -1" "zstd -19" "gzip -9" "bzip2 -9"; do
        local program=${tool%% *}
        local file=$name.$program
        local c d
        c=$(mean_seconds "$tool -c $text >$file")
        d=$(mean_seconds "$program -d -c $file >$name.check")
        cmp -s "$name.check" "$text" || { echo "$tool did not give the text back" >&2; exit 1; }
        awk -v t="$tool" -v n="$count" -v c="$c" -v d="$d" -v s="$(size_of "$file")" \
            -v p="$pack" -v u="$unpack" 'BEGIN {
            printf "| %s | %.3f | %.3f | %d | %.3f | %.1f | %.2f |\n", t, c, d, s, s / n, c / p, d / u }'
    done
    echo
    awk -v u="$unpack" -v z="$zstd_out" -v o="$out_size" 'BEGIN {
        printf "zentrok d writes %d bytes in %.3f s; zstd -d writes the same text in %.3f s: ratio %.2f.\n",
               o, u, z, u / z }'
    rm -f "$name.check" "$name.out.check"
}

echo "# zentrok against general compressors"
echo
echo "$(lscpu | sed -n 's/^Model name: *//p'), processor $cpu; mean of $runs runs; $(date -u +%Y-%m-%d)"
for name in $lists; do report_list "$name"; done
rm -f timing.csv
