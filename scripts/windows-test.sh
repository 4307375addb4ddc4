#!/usr/bin/env bash
# Builds zentrok for 64-bit and 32-bit Windows with MinGW-w64, runs the unit tests of both
# builds under Wine, packs and unpacks the sample list under Wine, and checks the round
# trips between the Linux and each Windows executable: the same packed file from both, and
# the same numbers unpacked by either (CRLF line ends on Windows). Installs the cross
# compilers and Wine with apt-get where they are missing. Any failure fails the run.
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
  # Another apt-get holding the lock is waited for.
  apt-get -o DPkg::Lock::Timeout=600 update
  apt-get -o DPkg::Lock::Timeout=600 install -y "${need[@]}"
fi

# The 64-bit Wine of Debian runs 32-bit programs too (its wow64 mode) when it finds the
# 32-bit Windows DLLs, which only the package libwine:i386 holds. Installing that package
# would pull in the whole i386 side of the machine; the DLLs alone are unpacked from it into
# build/wine-i386, with apt-get in a state folder of our own (the machine's own package
# lists and its architectures stay as they are).
wine_version=$(dpkg-query -W -f='${Version}' libwine)
wine_i386="$root/build/wine-i386"
if [[ "$(cat "$wine_i386/version" 2>/dev/null)" != "$wine_version" ]]; then
  echo "fetching the 32-bit Wine DLLs (libwine:i386 $wine_version)"
  state="$root/build/apt-i386"
  rm -rf "$wine_i386" "$state"
  mkdir -p "$state/lists/partial" "$state/cache/archives/partial" "$wine_i386"
  apt_i386=(-o APT::Architectures::=i386 -o "Dir::State::Lists=$state/lists"
            -o "Dir::Cache=$state/cache" -o APT::Sandbox::User=root -o Acquire::Retries=3)
  apt-get -qq "${apt_i386[@]}" update
  (cd "$state" && apt-get -qq "${apt_i386[@]}" download "libwine:i386=$wine_version")
  dpkg-deb --fsys-tarfile "$state"/libwine_*_i386.deb |
    tar -x -C "$wine_i386" ./usr/lib/i386-linux-gnu/wine/i386-windows
  rm -rf "$state"
  echo "$wine_version" >"$wine_i386/version"
fi

# Each build runs Wine in a prefix of its own in its build folder, through the build's
# wine-env, which makes the prefix on first use. A run starts and ends without one. Wine
# keeps the server folder of a prefix in the temporary folder, under the name that the
# prefix's file "wineserver" holds: it goes with the prefix.
presets=(windows-x64 windows-x86)
remove_prefix() {
  local prefix="$root/build/$1/wine-prefix" server
  [[ -d "$prefix" ]] || return 0
  "$root/build/$1/wine-env" wineserver -k >/dev/null 2>&1 || true
  server=$(cat "$prefix/wineserver" 2>/dev/null) || server=
  if [[ "$server" =~ ^wine-[A-Za-z0-9]+$ ]]; then rm -rf "${TMPDIR:-/tmp}/$server"; fi
  rm -rf "$prefix" "$prefix.lock"
}
remove_prefixes() {
  local preset
  for preset in "${presets[@]}"; do remove_prefix "$preset"; done
}
trap remove_prefixes EXIT
for preset in "${presets[@]}"; do cmake --preset "$preset" >/dev/null; done
remove_prefixes

# Under load Wine now and then fails to start a process ("popen failed",
# "ShellExecuteEx failed: Internal error", or its cmd.exe "Can't recognize '<the
# program's command line>' as an internal or external command", though the program
# is there and every other test starts it). A test that failed so runs again, at most
# twice, each retry told; a test that failed in any other way fails the run.
wine_start_failed() {
  grep -qE "popen failed|ShellExecuteEx failed|Can't recognize '.*' as an internal or external command"
}
# The output of test $2 in the CTest log $1.
test_output() {
  awk -v name="$2" '/^[0-9]+\/[0-9]+ Testing: / { on = ($3 == name) } on' "$1"
}
run_tests() {
  local preset=$1 temporary="$root/build/$1/Testing/Temporary" name output attempt passed
  local status=0 failed_tests
  ctest --preset "$preset" && return 0
  mapfile -t failed_tests < <(sed 's/^[0-9]*://' "$temporary/LastTestsFailed.log")
  cp "$temporary/LastTest.log" "$temporary/FirstRun.log"
  for name in "${failed_tests[@]}"; do
    output=$(test_output "$temporary/FirstRun.log" "$name")
    passed=false
    for attempt in 1 2; do
      wine_start_failed <<<"$output" || break
      echo "windows-test: Wine failed to start a process in $name ($preset): retry $attempt of 2"
      if ctest --preset "$preset" -R "^${name}\$"; then passed=true; break; fi
      output=$(test_output "$temporary/LastTest.log" "$name")
    done
    $passed || { echo "windows-test: $name failed ($preset)"; status=1; }
  done
  return $status
}

# Both Windows executables with their unit tests, run by CTest under Wine.
for preset in "${presets[@]}"; do
  cmake --build --preset "$preset"
  run_tests "$preset"
done
# The Linux executable for the round trips.
cmake --preset release >/dev/null
cmake --build --preset release --target zentrok

linux_exe="$root/build/release/zentrok"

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

# Each run works in this folder with relative paths, so that every executable writes the
# same output path into the info text.
work="$root/build/windows-round-trip"
rm -rf "$work"
mkdir -p "$work/linux" "$work/reference"
cp examples/lychrel-candidates.txt "$work/list.txt"
sed 's/$/\r/' "$work/list.txt" >"$work/list-crlf.txt"
cd "$work"

# The console of a run, with its time figures left out (they may differ by a second) and,
# for Windows, its CRLF line ends read as LF.
linux_run() { "$linux_exe" "$@" | sed 's/Time = .*/Time/'; }
windows_run() {
  "$wine_env" wine "$windows_exe" "$@" | tr -d '\r' | sed 's/Time = .*/Time/'
}

same_file() { cmp -s "$1" "$2"; }
contains() { grep -qF -- "$2" "$1"; }
every_line_ends_in_crlf() { [[ -s "$1" ]] && ! grep -qv $'\r$' "$1"; }
no_carriage_return() { ! grep -q $'\r' "$1"; }
same_lines_without_cr() { cmp -s <(tr -d '\r' <"$1") <(tr -d '\r' <"$2"); }

# The Linux side, once: the packed file, the unpacked list, and for the runs that write
# other names the files that the LF list packs to under those names.
(cd linux && linux_run a ../list.txt packed.ztk >pack.console)
cp linux/packed.ztk linux/other.ztk
(cd linux && linux_run d other.ztk unpacked.txt >unpack.console)
(cd reference && linux_run a ../list.txt crlf.ztk >/dev/null)
(cd reference && linux_run a ../list.txt packed-again.ztk >/dev/null)
(cd linux && linux_run a ../list-crlf.txt crlf.ztk >/dev/null)
check "Linux packs the CRLF list as the LF list" same_file linux/crlf.ztk reference/crlf.ztk
check "Linux writes every line with LF alone" no_carriage_return linux/unpacked.txt
classes=$(wc -l <linux/unpacked.txt)
check "the unpacked list holds one line for every class packed" \
  contains linux/pack.console "Wrote $classes Lychrels"

for preset in "${presets[@]}"; do
  windows_exe="$root/build/$preset/zentrok.exe"
  wine_env="$root/build/$preset/wine-env"
  w=$preset
  mkdir "$w"

  # Packing: the same file as Linux packs, from either line end.
  (cd "$w" && windows_run a ../list.txt packed.ztk >pack.console)
  check "$w packs the sample list" contains "$w/pack.console" "Wrote "
  check "$w and Linux print the same packing console" \
    same_file linux/pack.console "$w/pack.console"
  check "$w and Linux pack the sample list to the same bytes" \
    same_file linux/packed.ztk "$w/packed.ztk"
  (cd "$w" && windows_run a ../list-crlf.txt crlf.ztk >/dev/null)
  check "$w packs the CRLF list as the LF list" same_file "$w/crlf.ztk" reference/crlf.ztk

  # Unpacking the file that Linux packed.
  cp linux/packed.ztk "$w/other.ztk"
  (cd "$w" && windows_run d other.ztk unpacked.txt >unpack.console)
  check "$w unpacks the Linux file" contains "$w/unpack.console" "MD5 checksum okay"
  check "$w and Linux print the same unpacking console" \
    same_file linux/unpack.console "$w/unpack.console"
  check "$w writes every line with CRLF" every_line_ends_in_crlf "$w/unpacked.txt"
  check "$w and Linux unpack to the same numbers" \
    same_lines_without_cr linux/unpacked.txt "$w/unpacked.txt"

  # Linux unpacks the Windows file, and each packs the list the other unpacked back to
  # the file it came from.
  cp "$w/packed.ztk" "linux/$w.ztk"
  (cd linux && linux_run d "$w.ztk" "$w-unpacked.txt" >/dev/null)
  check "Linux unpacks the $w file to the same numbers" \
    same_file linux/unpacked.txt "linux/$w-unpacked.txt"
  (cd linux && linux_run a "../$w/unpacked.txt" packed-again.ztk >/dev/null)
  check "Linux packs the $w-unpacked list to the original file" \
    same_file linux/packed-again.ztk reference/packed-again.ztk
  (cd "$w" && windows_run a ../linux/unpacked.txt packed-again.ztk >/dev/null)
  check "$w packs the Linux-unpacked list to the original file" \
    same_file "$w/packed-again.ztk" reference/packed-again.ztk

  # NUL is a device, written in place: the check of a packed file without its list.
  (cd "$w" && windows_run d other.ztk NUL >nul.console)
  check "$w unpacks to NUL" contains "$w/nul.console" "Lychrels to \"NUL\""
  check "$w leaves no temporary file for NUL" test -z "$(ls "$w" | grep zentrok-)"
  # An output marked read-only (Wine reads the attribute from the missing write bits) is
  # refused and kept as it was.
  echo "read-only" >"$w/read-only.txt"
  chmod 444 "$w/read-only.txt"
  (cd "$w" && windows_run d other.ztk read-only.txt >read-only.console)
  check "$w refuses a read-only output" \
    contains "$w/read-only.console" "Cannot open \"read-only.txt\" for output."
  check "$w keeps the read-only output" test "$(cat "$w/read-only.txt")" = "read-only"

  # The entry: the usage text, exit status 0 under Wine.
  status=0
  usage=$("$wine_env" wine "$windows_exe" | tr -d '\r') || status=$?
  check "$w prints the usage and exits with 0" \
    test "$status" -eq 0 -a "${usage#*USAGE:  zentrok.exe}" != "$usage"
done

echo "windows-test: $passed passed, $failed failed"
((failed == 0))
