#!/usr/bin/env bash
# Builds the tree in release mode into build-release and prints the figures of the command-line
# tool `tolmar`:
#  - the window's full cycle (search + login + write, one run of tests/bench/cycle_bench), the
#    measure of what the window needs per modem,
#  - `tolmar apply` on one simulated modem and on 50 at once in the same run (goals: 50 modems in
#    under 1.5 x the time of one, and under 1 % of 50 window cycles), and the 50 and the 1,000 with
#    the write journal against without it (goal: at most 1.1 x),
#  - the tool's peak resident memory,
#  - `tolmar discover` with 500 simulated modems answering one search at once (goal: 500 listed),
#  - at scale: `tolmar apply` on 1,000 simulated modems against one in the same run (goals: at most
#    2 x the time of one, peak resident memory at most 64 MB) and `tolmar discover` run as the user
#    nobody with the 1,000 answering (goal: 1000/1000 listed).
# The modems run in a private test network of namespaces, and the neighbour table's limits are
# raised for the run: both as root (through sudo when this is not run as root); the build is yours.
#   scripts/bench-cli.sh
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/setup.sh
. scripts/setup.sh
need_root "for the test network and the neighbour table's limits"
install_groups build net
build="${BUILD_DIR:-build-release}"

echo "Building in release mode into $build ..."
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target tolmar tolmar-simmodem cycle_bench cli_bench >/dev/null

# The kernel keeps one neighbour (ARP) table for all network namespaces, limited by gc_thresh3
# (1024 by default). At scale the tool's namespace needs an entry per modem, as a computer on a
# real site of 1,000 modems does, and the simulated modems' side of the test network needs entries
# of its own in the same table. Room for both while the bench runs; the values are put back at the end.
neigh=net.ipv4.neigh.default
saved=$(sysctl -n "$neigh.gc_thresh1" "$neigh.gc_thresh2" "$neigh.gc_thresh3" | tr '\n' ' ')
# tolmar's write journal for the bench's runs, not the operator's.
state=$(mktemp -d /tmp/tolmar-bench-journal.XXXXXX)
restore() {
  read -r t1 t2 t3 <<<"$saved"
  as_root sysctl -q -w "$neigh.gc_thresh1=$t1" "$neigh.gc_thresh2=$t2" "$neigh.gc_thresh3=$t3"
  as_root rm -rf "$state"
}
trap restore EXIT
as_root sysctl -q -w "$neigh.gc_thresh1=1024" "$neigh.gc_thresh2=4096" "$neigh.gc_thresh3=8192"
echo "Neighbour table limits for the run (gc_thresh1/2/3): 1024 4096 8192 (were: $saved)"

echo
echo "== the window: one full cycle (offscreen platform)"
cycle=$(as_root_qt QT_QPA_PLATFORM=offscreen "$build/tests/cycle_bench" 1 | tee /dev/stderr |
  sed -n 's/.*whole cycle \([0-9.]*\) s wall.*/\1/p' | head -n1)

echo
echo "== the command-line tool"
# A job a modem: many jobs at once need a descriptor each.
# shellcheck disable=SC2016 # expanded by the shell run as root
as_root_qt XDG_STATE_HOME="$state" QT_QPA_PLATFORM=offscreen sh -c 'ulimit -n "$(ulimit -Hn)" && exec "$@"' sh \
  "$build/tests/cli_bench" "${cycle:-0}"
