#!/usr/bin/env bash
# Builds zentrok for 64-bit and 32-bit Windows with MinGW-w64, runs the unit tests of the
# 64-bit build under Wine, packs and unpacks the sample list under Wine, and checks the
# round trips between the Linux and the Windows executable: the same packed file from
# both, and the same numbers unpacked by either (CRLF line ends on Windows). Installs the
# cross compilers and Wine with apt-get where they are missing. Any failure fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

need=()
command -v cmake >/dev/null 2>&1 || need+=(cmake)
command -v make >/dev/null 2>&1 || need+=(make)
command -v g++ >/dev/null 2>&1 || need+=(g++)
command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 || need+=(g++-mingw-w64-x86-64)
command -v i686-w64-mingw32-g++-posix >/dev/null 2>&1 || need+=(g++-mingw-w64-i686)
command -v wine >/dev/null 2>&1 || need+=(wine64 wine)
[[ -f /usr/src/googletest/CMakeLists.txt ]] || need+=(libgtest-dev)
if ((${#need[@]})); then
  echo "installing: ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y "${need[@]}"
fi

# A Wine prefix of our own, made afresh for each run; no Mono or Gecko is wanted (a console
# program needs neither, and Wine would try to fetch them), and no display.
export WINEPREFIX="$root/build/wine-prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=;mshtml="
unset DISPLAY
rm -rf "$WINEPREFIX"
mkdir -p "$root/build"
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
wineboot --init >/dev/null 2>&1
wineserver -w

# Both Windows executables; the 64-bit one with its unit tests, run by CTest under Wine.
cmake --workflow --preset windows-x64
cmake --workflow --preset windows-x86
# The Linux executable for the round trips.
cmake --preset release >/dev/null
cmake --build --preset release --target zentrok

linux_exe="$root/build/release/zentrok"
windows_exe="$root/build/windows-x64/zentrok.exe"
[[ -f "$root/build/windows-x86/zentrok.exe" ]]

passed=0
failed=0
check() {
  local what=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
    echo "ok: $what"
  else
    failed=$((failed + 1))
    echo "FAILED: $what"
  fi
}

# Each run works in this folder with relative paths, so that both executables write the
# same output path into the info text.
work="$root/build/windows-round-trip"
rm -rf "$work"
mkdir -p "$work/linux" "$work/windows"
cp examples/lychrel-candidates.txt "$work/list.txt"
sed 's/$/\r/' "$work/list.txt" >"$work/list-crlf.txt"
cd "$work"

# The console of a run, with its time figures left out (they may differ by a second) and,
# for Windows, its CRLF line ends read as LF.
linux_run() { "$linux_exe" "$@" | sed 's/Time = .*/Time/'; }
windows_run() { wine "$windows_exe" "$@" | tr -d '\r' | sed 's/Time = .*/Time/'; }

same_file() { cmp -s "$1" "$2"; }
contains() { grep -qF -- "$2" "$1"; }
every_line_ends_in_crlf() { [[ -s "$1" ]] && ! grep -qv $'\r$' "$1"; }
no_carriage_return() { ! grep -q $'\r' "$1"; }
same_lines_without_cr() { cmp -s <(tr -d '\r' <"$1") <(tr -d '\r' <"$2"); }

# Packing: the same file from either executable, and from either line end.
(cd linux && linux_run a ../list.txt packed.ztk >pack.console)
(cd windows && windows_run a ../list.txt packed.ztk >pack.console)
check "Windows packs the sample list" contains windows/pack.console "Wrote "
check "Windows and Linux print the same packing console" \
  same_file linux/pack.console windows/pack.console
check "Windows and Linux pack the sample list to the same bytes" \
  same_file linux/packed.ztk windows/packed.ztk
(cd linux && linux_run a ../list-crlf.txt crlf.ztk >/dev/null && mv crlf.ztk packed-crlf.ztk)
(cd windows && windows_run a ../list-crlf.txt crlf.ztk >/dev/null && mv crlf.ztk packed-crlf.ztk)
(cd linux && linux_run a ../list.txt crlf.ztk >/dev/null)
check "Linux packs the CRLF list as the LF list" same_file linux/packed-crlf.ztk linux/crlf.ztk
check "Windows packs the CRLF list as the LF list" same_file windows/packed-crlf.ztk linux/crlf.ztk

# Unpacking, each executable the other's file.
cp windows/packed.ztk linux/other.ztk
cp linux/packed.ztk windows/other.ztk
(cd linux && linux_run d other.ztk unpacked.txt >unpack.console)
(cd windows && windows_run d other.ztk unpacked.txt >unpack.console)
check "Windows unpacks the Linux file" contains windows/unpack.console "MD5 checksum okay"
check "Windows and Linux print the same unpacking console" \
  same_file linux/unpack.console windows/unpack.console
check "Windows writes every line with CRLF" every_line_ends_in_crlf windows/unpacked.txt
check "Linux writes every line with LF alone" no_carriage_return linux/unpacked.txt
check "both unpack to the same numbers" same_lines_without_cr linux/unpacked.txt windows/unpacked.txt
classes=$(wc -l <linux/unpacked.txt)
check "the unpacked list holds one line for every class packed" \
  contains linux/pack.console "Wrote $classes Lychrels"

# Each unpacked list packed again by the other executable gives the file it came from.
(cd linux && linux_run a ../windows/unpacked.txt packed-again.ztk >/dev/null)
(cd windows && windows_run a ../linux/unpacked.txt packed-again.ztk >/dev/null)
mkdir reference
(cd reference && linux_run a ../list.txt packed-again.ztk >/dev/null)
check "Linux packs the Windows-unpacked list to the original file" \
  same_file linux/packed-again.ztk reference/packed-again.ztk
check "Windows packs the Linux-unpacked list to the original file" \
  same_file windows/packed-again.ztk reference/packed-again.ztk

# The entry: usage and a failed open report on the console, exit status 0 under Wine.
status=0
usage=$(wine "$windows_exe" | tr -d '\r') || status=$?
check "Windows prints the usage and exits with 0" \
  test "$status" -eq 0 -a "${usage#*USAGE:  zentrok.exe}" != "$usage"

echo "windows-test: $passed passed, $failed failed"
((failed == 0))
