#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the tests:
#   scripts/test.sh          every test. The network tests make namespaces of their own, so the
#                            tests run as root (through sudo when this is not run as root); the
#                            build and every file the tests leave in it stay yours.
#   scripts/test.sh --unit   the unit tests only (loopback): no root, and no network packages.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/setup.sh
. scripts/setup.sh
case ${1:-} in
  "") unit=false ;;
  --unit) unit=true ;;
  *) echo "usage: scripts/test.sh [--unit]" >&2; exit 2 ;;
esac
if $unit; then
  install_groups build
else
  need_root "for the network tests"
  install_groups build net screen ansible
fi
scripts/build.sh
cd build
if $unit; then
  exec ctest --output-on-failure -j2 --timeout 600 -L unit
fi
# The network tests run as root; what they and ctest write in the clone is handed back to you.
as_root_in .. ctest --output-on-failure -j2 --timeout 600
