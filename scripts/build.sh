#!/usr/bin/env bash
# Configures and builds into build/ (BUILD_TYPE may be set): everything (the tool, the simulated
# modem, the tests and the benchmarks), or only the targets named:
#   scripts/build.sh [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" >/dev/null
targets=()
[ $# -gt 0 ] && targets=(--target "$@")
cmake --build build -j"$(nproc)" "${targets[@]}"
