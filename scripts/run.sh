#!/usr/bin/env bash
# Installs what is missing, builds the tool and opens it against three simulated modems in a
# private test network (needs root). On a network with real modems start build/app/tolmar-config.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
exec scripts/demo.sh build
