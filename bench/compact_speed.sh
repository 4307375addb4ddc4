#!/usr/bin/env bash
# Compact against standard decoding and encoding on processor 1, in one run of
# zentrok_bench: ns a class of each, and the compact one's ratio to the standard one.
#
#   bench/compact_speed.sh [BUILD_DIR]     default build/release
#
# Environment: ZENTROK_COMPACT_FILES, the standard packed files to measure besides the
# random sets (colon-separated; bench/compact_sizes.sh leaves the classes up to 10 and 11
# digits in /tmp/zentrok-compact, the default).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/release}" && pwd)
bench=$build/bench/zentrok_bench
[[ -x $bench ]] || { echo "build $build first (bench/zentrok_bench)" >&2; exit 1; }

taskset -c 1 "$bench" --benchmark_filter='^Compact/' --benchmark_format=csv 2>/dev/null |
    awk -F, '
        /^"Compact\// {
            gsub(/"/, "", $1)
            split($1, part, "/")
            ns[part[2], part[3]] = $NF + 0
            if (!(part[3] in seen)) { seen[part[3]] = 1; order[++lists] = part[3] }
        }
        END {
            printf "%-14s %9s %9s %6s %9s %6s | %9s %9s %6s | %9s %9s %6s\n", "list",
                   "std dec", "cmp dec", "ratio", "cmp file", "ratio", "std read", "cmp read",
                   "ratio", "std enc", "cmp enc", "ratio"
            for (i = 1; i <= lists; ++i) {
                l = order[i]
                sd = ns["decode_standard", l]; cd = ns["decode_compact", l]
                cf = ns["decode_compact_file", l]
                sr = ns["read_standard", l]; cr = ns["read_compact", l]
                se = ns["encode_standard", l]; ce = ns["encode_compact", l]
                printf "%-14s %9.3f %9.3f %6.2f %9.3f %6.2f | %9.3f %9.3f %6.2f | %9.3f %9.3f %6.2f\n",
                       l, sd, cd, cd / sd, cf, cf / sd, sr, cr, cr / sr, se, ce, ce / se
            }
            print "(ns a class; ratio = compact / standard; read = the file read once, its digest"
            print " taken and its codes decoded, as l reads it)"
        }'
