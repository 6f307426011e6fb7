#!/usr/bin/env bash
# Installs every Debian package that building, testing and running the tool need.
set -euo pipefail
packages=(build-essential cmake qt6-base-dev libgtest-dev iproute2 atftp tftpd-hpa
          xvfb x11-apps imagemagick xdotool clang libclang-rt-14-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
