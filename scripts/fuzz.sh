#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang in build-fuzz (the whole tree instrumented
# with AddressSanitizer and UndefinedBehaviorSanitizer) and runs each for a number of seconds,
# printing its executions and executions per second:
#   scripts/fuzz.sh [seconds-per-target]      (default 20; pass e.g. 3600 for a long run)
# Each target starts from its seeds in tests/fuzz/seeds and from what earlier runs kept in
# build-fuzz/corpus. A crash or a failed check stops that target; its input is saved as
# build-fuzz/artifacts/<target>-crash-*, and the script fails.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
build=build-fuzz
flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
scripts/setup.sh build fuzz

targets=$(basename -s .cpp tests/fuzz/fuzz_*.cpp)
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DTOLMAR_FUZZ=ON -DBUILD_TESTING=OFF \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link $flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
# shellcheck disable=SC2086
cmake --build "$build" -j"$(nproc)" --target $targets >/dev/null

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export QT_QPA_PLATFORM=offscreen
status=0
mkdir -p "$build/artifacts" "$build/logs"
for target in $targets; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  seeds=()
  [ -d "tests/fuzz/seeds/$target" ] && seeds=("tests/fuzz/seeds/$target")
  log="$build/logs/$target.log"
  if "$build/tests/fuzz/$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
       -artifact_prefix="$build/artifacts/$target-" "$corpus" "${seeds[@]}" >"$log" 2>&1; then
    result=ok
  else
    result=FAILED
    status=1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  printf '%-22s %-6s %12s executions in %s s, %7s a second\n' "$target" "$result" "${runs:-?}" "$seconds" \
    "${rate:-?}"
  if [ "$result" = FAILED ]; then
    tail -n 40 "$log"
  fi
done
exit $status
