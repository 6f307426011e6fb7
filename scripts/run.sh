#!/usr/bin/env bash
# Installs what is missing, builds the window, tolmar and the simulated modem (not the tests) and
# opens the window against three simulated modems in a private test network (with --cli, a shell in
# that network for trying tolmar and the Ansible example instead). Only the network needs root:
# scripts/demo.sh goes through sudo for it when not root. On a network with real modems start
# build/app/tolmar-config instead.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/setup.sh
. scripts/setup.sh
need_root "for the simulated modems' test network"
groups=(build net)
[ -n "${DISPLAY:-}" ] || groups+=(screen)
install_groups "${groups[@]}"
scripts/build.sh tolmar-config tolmar tolmar-simmodem
exec scripts/demo.sh build "$@"
