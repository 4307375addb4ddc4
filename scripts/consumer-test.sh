#!/usr/bin/env bash
# Installs the release build into a folder outside the tree, builds the consumer program
# in examples/consumer against the installed package there, and runs it: it packs a few
# numbers through the library and must read back the smallest members of their classes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$root/build/release" --prefix "$work/prefix" >/dev/null
cmake -S "$root/examples/consumer" -B "$work/build" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/build" >/dev/null
"$work/build/zentrok_consumer" "$work/five.ztk" >"$work/out.txt"
printf '%s\n' 196 689 879 1997 10000 | sort -n >"$work/expected.txt"
sort -n "$work/out.txt" | diff - "$work/expected.txt"
echo "consumer: built against the installed package and read back $(wc -l <"$work/out.txt") classes"
