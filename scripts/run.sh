#!/usr/bin/env bash
# Installs what is missing, builds the tool and opens it against three simulated modems in a
# private test network (with --cli, a shell in that network for trying tolmar instead). The network needs root: scripts/demo.sh goes through sudo when not root,
# passing on the display. On a network with real modems start build/app/tolmar-config instead.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/setup.sh
. scripts/setup.sh
need_root "for the simulated modems' test network"
groups=(build net)
[ -n "${DISPLAY:-}" ] || groups+=(screen)
install_groups "${groups[@]}"
scripts/build.sh
exec scripts/demo.sh build "$@"
