#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test. The network tests build their
# own namespaces, so this needs root.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
cd build
ctest --output-on-failure -j2 --timeout 600
