#!/usr/bin/env bash
# Runs two builds of zentrok over one table of lists, every mode, each build in a folder
# of its own with the same relative names (the info text holds the output path), and
# compares every file and every console with the Time figures masked. Prints the files
# that differ and exits 1 when any does.
#   scripts/compare-builds.sh OLD_ZENTROK NEW_ZENTROK [GENERATE_LISTS] [WORK_FOLDER]
set -euo pipefail
old=$(realpath "$1"); new=$(realpath "$2")
root=$(cd "$(dirname "$0")/.." && pwd)
generate=${3:-$root/build/release/bench/generate_lists}
work=${4:-$(mktemp -d)}
mkdir -p "$work/lists"
lists=$work/lists

# The table of lists: the sample, the golden lists, classes and members, synthetic dense
# and sparse lists, random numbers of 1 to 29 digits, and the empty list.
cp "$root/examples/lychrel-candidates.txt" "$lists/sample.txt"
for f in "$root"/tests/golden/*.txt; do cp "$f" "$lists/golden-$(basename "$f")"; done
: >"$lists/empty.txt"
"$generate" classes 7 >"$lists/classes-7.txt"
"$generate" members 200000 >"$lists/members-200000.txt"
for shape in "10 50" "12 1" "14 0.001"; do
  set -- $shape
  "$generate" synthetic "$1" "$2" 10 7 >"$lists/synthetic-$1-$2.txt" 2>/dev/null || true
done
for digits in 1 2 3 5 9 13 17 20 25 29; do
  awk -v d="$digits" -v seed="$digits" 'BEGIN { srand(seed);
    for (n = 0; n < 300; ++n) { s = int(1 + rand() * 9);
      for (k = 1; k < d; ++k) s = s "" int(rand() * 10); print s } }' >"$lists/random-$digits.txt"
done
awk 'BEGIN { srand(99); for (n = 0; n < 2000; ++n) { d = int(1 + rand() * 29);
  s = int(1 + rand() * 9); for (k = 1; k < d; ++k) s = s "" int(rand() * 10); print s } }' \
  >"$lists/random-mixed.txt"

queries="196 0196 1 879 99999 10000000 abc 0 89 187 1186060307891929990 12345678901234567890123456789"
mask() { sed -E 's/Time = [0-9]+ \/ [0-9]+/Time = T/'; }

run_build() {
  local exe=$1 out=$2
  rm -rf "$out"; mkdir -p "$out"; cd "$out"
  local names=()
  for list in "$lists"/*.txt; do
    local n; n=$(basename "$list" .txt); names+=("$n")
    "$exe" a "$list" "$n.ztk" | mask >"$n.a.console"
    "$exe" d "$n.ztk" "$n.d.txt" | mask >"$n.d.console"
    "$exe" l "$n.ztk" | mask >"$n.l.console"
    # shellcheck disable=SC2086
    "$exe" q "$n.ztk" $queries | mask >"$n.q.console"
    "$exe" e "$n.ztk" "$n.e.txt" 99999999 | mask >"$n.e.console"
  done
  local previous=sample
  for n in "${names[@]}"; do
    for mode in m i x; do
      "$exe" "$mode" "$n.ztk" "$previous.ztk" "$n.$mode.ztk" | mask >"$n.$mode.console"
    done
    previous=$n
  done
  "$exe" m "${names[@]/%/.ztk}" all.m.ztk | mask >all.m.console
  "$exe" i sample.ztk members-200000.ztk classes-7.ztk all.i.ztk | mask >all.i.console
  "$exe" x members-200000.ztk sample.ztk classes-7.ztk all.x.ztk | mask >all.x.console
  "$exe" d all.m.ztk - 2>all.m.d.console | md5sum >all.m.d.md5
}

(run_build "$old" "$work/old")
(run_build "$new" "$work/new")
files=$(ls "$work/old" | wc -l)
if diff -rq "$work/old" "$work/new"; then
  echo "all $files files the same"
else
  exit 1
fi
