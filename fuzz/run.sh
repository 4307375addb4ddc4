#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and UndefinedBehaviorSanitizer,
# the engine compiled in from its sources) and runs each for a bounded time from its seed
# corpus. Any finding (crash, failed check, leak, hang, memory blow-up) fails the run.
#
#   fuzz/run.sh [target...]        all targets when none is named
#
# FUZZ_BUILD   build folder (default build/fuzz under the repository)
# FUZZ_SECONDS time per target (default 60)
# FUZZ_JOBS    targets run at the same time (default 2)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FUZZ_BUILD:-$root/build/fuzz}"
seconds="${FUZZ_SECONDS:-60}"
jobs="${FUZZ_JOBS:-2}"
all_targets=(list_reader gap_code expand expand_digest round_trip)
targets=("${@:-${all_targets[@]}}")

# Longest input per target: the list reader needs lines longer than one read piece and
# lists longer than the smallest buffer; the others a few hundred codes or entries.
declare -A max_len=([list_reader]=16384 [gap_code]=4096 [expand]=4096 [expand_digest]=4096
                    [round_trip]=4096)
# The slow targets see few inputs in their time: let them try long inputs from the start
# instead of growing the length step by step.
declare -A options=([expand_digest]=-len_control=0 [round_trip]=-len_control=0)

cxx=clang++-14
runtime_dir="$(dirname "$(clang++-14 -print-file-name=libclang_rt.fuzzer-x86_64.a 2>/dev/null || true)")"
if ! command -v "$cxx" >/dev/null 2>&1 || [[ ! -f "$runtime_dir/libclang_rt.fuzzer-x86_64.a" ]]; then
  echo "installing: clang-14 libclang-rt-14-dev"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends clang-14 libclang-rt-14-dev
fi

flags=(-std=c++20 -O2 -g -fno-omit-frame-pointer -I"$root"
       -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Werror
       -fsanitize=address,undefined -fno-sanitize-recover=all)

mkdir -p "$build/obj" "$build/bin" "$build/logs" "$build/artifacts"
echo "building the fuzz targets in $build"
sources=("$root"/seed/*.cpp "$root"/format/*.cpp "$root"/compress/*.cpp "$root"/expand/*.cpp
         "$root"/cli/platform_linux.cpp)
engine=()
pids=()
for source in "${sources[@]}"; do
  relative="${source#"$root"/}"
  object="$build/obj/${relative//\//_}.o"
  engine+=("$object")
  # The block and window sweeps run a million iterations for every input; comparison
  # tracing there would cost far more than it finds.
  coverage=(-fsanitize=fuzzer-no-link)
  [[ "$relative" == compress/block.cpp || "$relative" == compress/window.cpp ]] &&
    coverage+=(-fno-sanitize-coverage=trace-cmp)
  "$cxx" "${flags[@]}" "${coverage[@]}" -c "$source" -o "$object" &
  pids+=($!)
done
for target in "${targets[@]}"; do
  "$cxx" "${flags[@]}" -fsanitize=fuzzer -c "$root/fuzz/${target}_fuzz.cpp" \
    -o "$build/obj/${target}_fuzz.o" &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done
for target in "${targets[@]}"; do
  "$cxx" "${flags[@]}" -fsanitize=fuzzer "$build/obj/${target}_fuzz.o" "${engine[@]}" \
    -o "$build/bin/$target"
done

# New inputs go to a working corpus in the build folder; the seed corpus in the
# repository is only read.
run_target() {
  local target="$1"
  mkdir -p "$build/corpus/$target"
  ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  "$build/bin/$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
    -max_len="${max_len[$target]}" ${options[$target]:-} -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$target-" \
    "$build/corpus/$target" "$root/fuzz/corpus/$target" >"$build/logs/$target.log" 2>&1
}

passed=0
failed=0
declare -A running=()
finish_one() {
  local pid status=0
  wait -n -p pid "${!running[@]}" || status=$?
  local target="${running[$pid]}"
  unset "running[$pid]"
  if ((status == 0)); then
    passed=$((passed + 1))
    echo "fuzz $target: no finding ($(grep -o 'number_of_executed_units: [0-9]*' \
      "$build/logs/$target.log" | grep -o '[0-9]*$') inputs in ${seconds} s)"
  else
    failed=$((failed + 1))
    echo "fuzz $target: FINDING, see $build/logs/$target.log and $build/artifacts/"
    tail -n 60 "$build/logs/$target.log"
  fi
}
for target in "${targets[@]}"; do
  while ((${#running[@]} >= jobs)); do finish_one; done
  run_target "$target" &
  running[$!]="$target"
done
while ((${#running[@]} > 0)); do finish_one; done

echo "fuzz: $passed passed, $failed failed"
((failed == 0))
