#!/usr/bin/env bash
# Builds the tree in release mode into build-release and prints the performance figures:
#  (a) processor load of full search + authorization + write cycles of the real window against a
#      simulated modem (target under 2 % of one core),
#  (b) wall times of the authorization and of the write beside the least the fixed waits allow,
#  (c) start-up to the first painted window and peak resident memory, under Xvfb
#      (targets under 150 ms and 40 MB),
#  (d) 50 and 500 simulated modems answering one search at once.
# (a), (b) and (d) run in a private test network of namespaces, so they run as root (through sudo
# when this is not run as root); the build and (c) are yours.
#   scripts/bench.sh [cycles for (a) and (b), default 3]
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/setup.sh
. scripts/setup.sh
need_root "for the test network of (a), (b) and (d)"
install_groups build net screen
build="${BUILD_DIR:-build-release}"
cycles="${1:-3}"

echo "Building in release mode into $build ..."
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target tolmar-config tolmar-simmodem cycle_bench crowd_bench startup_bench >/dev/null

work=$(mktemp -d /tmp/tolmar-bench.XXXXXX)
chmod 700 "$work"
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_RUNTIME_DIR="$work"

echo
echo "== (a), (b): $cycles full cycles with the real window (offscreen platform)"
as_root_qt QT_QPA_PLATFORM=offscreen "$build/tests/cycle_bench" "$cycles"

echo
echo "== (c): start-up and memory on a virtual X screen (Xvfb, xcb platform)"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
DISPLAY=":$(head -n1 "$work/display")" QT_QPA_PLATFORM=xcb "$build/tests/startup_bench" 5

echo
echo "== (d): many modems answering one search (offscreen platform)"
as_root_qt QT_QPA_PLATFORM=offscreen "$build/tests/crowd_bench"
