#!/usr/bin/env bash
# Sanitizer runs. The builds are yours; the tests run as root, like scripts/test.sh's (the network
# tests build their own namespaces), and what they write in the build trees is handed back to you.
#   asan: the whole tree built with AddressSanitizer and UndefinedBehaviorSanitizer in build-asan,
#         every test run there;
#   tsan: the link and end-to-end tests (the UDP endpoint, the session link and tests/net) built
#         with ThreadSanitizer in build-tsan and run there.
# Every report fails: the sanitizers stop the process at the first one, and the reports of every
# process (the simulated modems included) are also written under <build>/sanitizer-reports, which
# must stay empty.
#   scripts/sanitize.sh [asan|tsan|all]     (default all)
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/setup.sh
. scripts/setup.sh
root=$(pwd)
what=${1:-all}
need_root "for the network tests"
install_groups build net screen ansible

# configure_and_build <dir> <compiler> <flags> [targets...]
configure_and_build() {
  local dir=$1 compiler=$2 flags=$3
  shift 3
  cmake -S . -B "$dir" -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS="$flags -fno-omit-frame-pointer" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags ${extra_link:-}" >/dev/null
  if [ $# -gt 0 ]; then
    cmake --build "$dir" -j"$(nproc)" --target "$@"
  else
    cmake --build "$dir" -j"$(nproc)"
  fi
}

# run_tests <dir> [VAR=VALUE...] [ctest arguments...]: runs the tests with the sanitizers' options
# given; fails when a test fails or any process wrote a report.
run_tests() {
  local dir=$1 status=0
  shift
  rm -rf "$dir/sanitizer-reports"
  mkdir -p "$dir/sanitizer-reports"
  local options=()
  while [ $# -gt 0 ] && [[ $1 == *=* ]]; do options+=("$1"); shift; done
  (cd "$dir" && as_root_in "$root" env "${options[@]}" ctest --output-on-failure -j2 --timeout 900 "$@") || status=1
  if compgen -G "$dir/sanitizer-reports/*" >/dev/null; then
    echo "Sanitizer reports in $dir/sanitizer-reports:"
    cat "$dir"/sanitizer-reports/*
    status=1
  fi
  return $status
}

status=0
if [ "$what" = asan ] || [ "$what" = all ]; then
  configure_and_build build-asan g++ "-fsanitize=address,undefined -fno-sanitize-recover=all"
  echo "== AddressSanitizer and UndefinedBehaviorSanitizer: every test"
  run_tests build-asan \
    ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:suppressions=$root/tests/sanitizers/asan.supp:print_suppressions=0:log_path=$root/build-asan/sanitizer-reports/asan" \
    LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0" \
    UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$root/build-asan/sanitizer-reports/ubsan" || status=1
fi
if [ "$what" = tsan ] || [ "$what" = all ]; then
  link_tests=(test_udp_endpoint test_session_link $(basename -s .cpp tests/net/*.cpp))
  # Every program gets the clone wrapper that keeps Qt's process start from upsetting the
  # sanitizer (see the file).
  mkdir -p build-tsan
  g++ -fsanitize=thread -O1 -c tests/sanitizers/fork_style_clone.cpp -o build-tsan/fork_style_clone.o
  extra_link="$root/build-tsan/fork_style_clone.o" \
    configure_and_build build-tsan g++ "-fsanitize=thread" tolmar-simmodem "${link_tests[@]}"
  echo "== ThreadSanitizer: the link and end-to-end tests"
  run_tests build-tsan \
    TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/sanitizers/tsan.supp:print_suppressions=0:log_path=$root/build-tsan/sanitizer-reports/tsan" \
    -R "^($(IFS='|'; echo "${link_tests[*]}"))\$" || status=1
fi
exit $status
