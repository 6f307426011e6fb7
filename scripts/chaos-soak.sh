#!/usr/bin/env bash
# Chaos soak: search -> authorization -> save cycles (a firmware update on every tenth cycle) of the
# real window against three simulated modems in chaos mode, in a private test network (so it runs
# as root, through sudo when this is not run as root; the build is yours). After every operation it
# checks the outcome, the buttons, pages, list and progress bar against the control-state table,
# and that the operation ended within the tool's longest wait plus 2 s; at the end it prints the outcomes by kind, the longest operation of each kind against its
# bound, and resident memory, threads and open descriptors at the start and the end. A failure
# prints its seed and the command that replays it.
#   scripts/chaos-soak.sh [operations, default 1000] [seed, default 1] [rate, default 0.3] [timer ms, default 100]
# About 2.5 s an operation: 1,000 operations take some 40 minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/setup.sh
. scripts/setup.sh
need_root "for the test network"
install_groups build net
build="${BUILD_DIR:-build-release}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target tolmar-simmodem chaos_soak >/dev/null
status=0
as_root_qt QT_QPA_PLATFORM=offscreen "$build/tests/chaos_soak" "$@" || status=$?
if [ $status -ne 0 ]; then
  # A crash prints nothing of its own: say how to run the same decisions again.
  echo "chaos soak failed (exit status $status); replay: scripts/chaos-soak.sh ${*:-1000 1}" >&2
fi
exit $status
