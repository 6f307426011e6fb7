#!/usr/bin/env bash
# Configures and builds the tool, the simulated modem and the tests into build/ (BUILD_TYPE may be set).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" >/dev/null
cmake --build build -j"$(nproc)"
