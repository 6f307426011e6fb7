#!/usr/bin/env bash
# Builds the tool and the simulated modem in release mode (without the tests) into build-package
# and makes the Debian package tolmar-config_<version>_<arch>.deb there; then shows its control
# data and contents. Install it with: sudo apt install ./build-package/tolmar-config_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build-package}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j2
(cd "$build" && cpack -G DEB)
package=$(ls -t "$build"/tolmar-config_*.deb | head -n1)
echo
echo "== $package"
dpkg-deb -I "$package"
dpkg-deb -c "$package"
