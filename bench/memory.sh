#!/usr/bin/env bash
# The peak memory of a pack above the store's budget of 4,194,304 numbers, against the
# bound the man page states: 32 MiB of numbers held, a map of at most 256 MiB (a bit a
# position over 2^31 positions, or a byte a position over 2^28 where numbers repeat),
# twice that for a moment while the map grows or turns into bytes, and a few MiB of
# buffers: 544 MiB and 8 MiB besides. Each list is packed once under GNU time; a peak
# above the bound fails the script.
#
#   bench/memory.sh [BUILD_DIR [WORK_DIR]]     defaults build/release and /tmp/zentrok-memory
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/release}" && pwd)
work=${2:-/tmp/zentrok-memory}
zentrok=$build/zentrok
generate=$build/bench/generate_lists
[[ -x $zentrok && -x $generate ]] || {
    echo "build $build first (zentrok and bench/generate_lists)" >&2
    exit 1
}
if [[ ! -x /usr/bin/time ]]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update >/dev/null
    apt-get install -y --no-install-recommends time >/dev/null
fi
mkdir -p "$work"
cd "$work"

bound_kib=$(((544 + 8) * 1024))
failed=0

# name, then the command that writes the list: a small span just above the budget, a
# dense map, the same list with every number twice (a map of counts), and a map that
# grows to 2 x 106 MB over the 847 M positions of 14 digits.
lists=(
    "small-span-4194305|seq 1 4194305"
    "synthetic13-3.59|$generate synthetic 13 3.59"
    "synthetic13-3.59-twice|$generate synthetic 13 3.59 | awk '{ print; print }'"
    "synthetic14-1.8|$generate synthetic 14 1.8"
)
echo "| list | numbers | peak KiB | bound KiB |"
echo "|---|---|---|---|"
for entry in "${lists[@]}"; do
    name=${entry%%|*}
    [[ -s $name.txt ]] || bash -c "${entry#*|}" >"$name.txt"
    numbers=$(wc -l <"$name.txt")
    peak=$(/usr/bin/time -f %M "$zentrok" a "$name.txt" "$name.ztk" 2>&1 >"$name.log" | tail -n 1)
    grep -q '^Wrote ' "$name.log" || {
        echo "$name: the pack did not end in its closing line" >&2
        failed=1
    }
    echo "| $name | $numbers | $peak | $bound_kib |"
    ((peak <= bound_kib)) || {
        echo "$name: a peak of $peak KiB is above the bound" >&2
        failed=1
    }
done
exit $failed
