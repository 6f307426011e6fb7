#!/usr/bin/env bash
# Installs what is missing, builds the tool and starts it on this machine's network.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
exec build/app/tolmar-config "$@"
