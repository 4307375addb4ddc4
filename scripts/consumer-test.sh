#!/usr/bin/env bash
# Installs the release build into a folder outside the tree, builds the small search in
# examples/consumer against the installed package there, and runs it over a whole digit
# count and over a range. Its merged file must hold the classes that the program finds
# from the sample search's candidates (every number tested), and its table must be the
# one `zentrok l` prints of that file.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
zentrok=$root/build/release/zentrok
search=$root/build/release/examples/lychrel_search
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$root/build/release" --prefix "$work/prefix" >/dev/null
cmake -S "$root/examples/consumer" -B "$work/build" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/build" >/dev/null

# The classes whose smallest member lies from FROM to TO, of those of the candidates of
# DIGITS digits, as the program finds them: the candidates packed, intersected with the
# smallest members of the range (mode w).
expected_classes() {
  local digits=$1 from=$2 to=$3 at=$4
  "$search" "$to" | awk -v d="$digits" 'length($0) == d' >"$at/candidates.txt"
  "$zentrok" a "$at/candidates.txt" "$at/candidates.ztk" >/dev/null
  "$zentrok" w "$digits" "$at/firsts.txt" "$from" "$to" >/dev/null
  "$zentrok" a "$at/firsts.txt" "$at/firsts.ztk" >/dev/null
  "$zentrok" i "$at/candidates.ztk" "$at/firsts.ztk" "$at/expected.ztk" >/dev/null
  "$zentrok" d "$at/expected.ztk" "$at/expected.txt" >/dev/null
}

for run in "5 10000 99999" "6 123456 654321"; do
  set -- $run
  at=$work/run-$1
  mkdir -p "$at"
  "$work/build/zentrok_consumer" "$1" "$2" "$3" "$at" >"$at/table.txt"
  expected_classes "$1" "$2" "$3" "$at"
  "$zentrok" d "$at/all.ztk" "$at/found.txt" >/dev/null
  cmp "$at/found.txt" "$at/expected.txt"
  "$zentrok" l "$at/all.ztk" | sed -n '/^Digits/,/^ Total/p' | sed '$d' | diff - "$at/table.txt"
  echo "consumer: $1 digits from $2 to $3: $(grep -c . "$at/found.txt") classes, as the program finds them"
done
