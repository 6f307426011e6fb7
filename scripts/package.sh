#!/usr/bin/env bash
# Builds the tool and the simulated modem in release mode (without the tests) into build-package,
# makes the Debian package tolmar-config_<version>_<arch>.deb there, shows its control data and
# contents, and checks it with lintian, which must find no error and no warning. Also builds the
# Ansible collection's tarball there (tolmar-modems-<version>.tar.gz), for ansible-galaxy collection
# install on a controller that does not install the package.
# Install it with: sudo apt install ./build-package/tolmar-config_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/setup.sh
. scripts/setup.sh
install_groups build package ansible
build="${BUILD_DIR:-build-package}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j2
rm -f "$build"/tolmar-config_*.deb "$build"/tolmar-modems-*.tar.gz
(cd "$build" && cpack -G DEB)
package=$(echo "$build"/tolmar-config_*.deb)
echo
echo "== $package"
dpkg-deb -I "$package"
dpkg-deb -c "$package"
echo
echo "== lintian $package"
lintian --fail-on error,warning "$package"
echo "lintian: no errors, no warnings"

echo
echo "== Ansible collection"
ansible-galaxy collection build ansible/ansible_collections/tolmar/modems --output-path "$build"
tar -tzf "$build"/tolmar-modems-*.tar.gz
