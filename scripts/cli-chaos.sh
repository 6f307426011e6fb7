#!/usr/bin/env bash
# tolmar under chaos: rounds of tolmar runs (apply, read, write --dry-run, diff, firmware) against 50
# simulated modems in chaos mode, each with a TFTP server, in a private test network (so it runs as
# root, through sudo when this is not run as root; the build is yours). Every modem's reported
# result is held against its memory and log; prints the outcomes by kind, every mismatch, each kind
# of run's worst wall time against its bound, and tolmar's peak resident memory over the runs. A failure prints the command that replays it.
#   scripts/cli-chaos.sh [rounds, default 20] [seed, default 1] [rate, default 0.1]
# 20 rounds are 1,000 modem-operations in 100 runs of tolmar, about 11 minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/setup.sh
. scripts/setup.sh
need_root "for the test network"
install_groups build net
build="${BUILD_DIR:-build-release}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target tolmar tolmar-simmodem cli_chaos >/dev/null
as_root_qt QT_QPA_PLATFORM=offscreen "$build/tests/cli_chaos" "$@"
