#!/usr/bin/env bash
# Soak: consecutive search -> authorization -> write cycles of the real window against a simulated
# modem in a private test network (so it needs root), printing the tool process's resident memory,
# thread count and open file descriptors at the start, along the way and at the end. The search
# timer runs at 100 ms there, so a cycle takes about 4 s and 200 cycles about 14 minutes.
#   scripts/soak.sh [cycles, default 200]
set -euo pipefail
# shellcheck source=scripts/setup.sh
. "$(dirname "$0")/setup.sh"
become_root "$@"
cd "$(dirname "$0")/.."
install_groups build net
build="${BUILD_DIR:-build-release}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target tolmar-simmodem soak >/dev/null
runtime=$(mktemp -d /tmp/tolmar-soak.XXXXXX)
trap 'rm -rf "$runtime"' EXIT
XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=offscreen "$build/tests/soak" "${1:-200}"
