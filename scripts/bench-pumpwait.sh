#!/usr/bin/env bash
# Builds and runs the pump-wait benchmark: the processor time a 10-second pump-wait costs, which
# should stay under 1 % of one core. BUILD_DIR may name the build directory (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" >/dev/null
cmake --build "$build" --target pumpwait_bench -j2 >/dev/null
"$build/tests/pumpwait_bench" "${1:-10000}"
