#!/usr/bin/env bash
# Soak: consecutive search -> authorization -> write cycles of the real window against a simulated
# modem in a private test network (so it runs as root, through sudo when this is not run as root;
# the build is yours), printing the tool process's resident memory,
# thread count and open file descriptors at the start, along the way and at the end. The search
# timer runs at 100 ms there, so a cycle takes about 4 s and 200 cycles about 14 minutes.
#   scripts/soak.sh [cycles, default 200]
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/setup.sh
. scripts/setup.sh
need_root "for the test network"
install_groups build net
build="${BUILD_DIR:-build-release}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target tolmar-simmodem soak >/dev/null
as_root_qt QT_QPA_PLATFORM=offscreen "$build/tests/soak" "${1:-200}"
