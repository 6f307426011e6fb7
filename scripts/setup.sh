#!/usr/bin/env bash
# Installs the Debian packages that a task needs, only those missing:
#   scripts/setup.sh [group...]        (default: build net)
#     build     compiler, CMake, Qt 6 (with its SQLite driver, for the write journal) and GoogleTest:
#               building, and the unit tests
#     net       the private test network and firmware: ip, the atftp client, the tftpd-hpa server
#               (its program only: the service Debian would start and enable is kept off, see
#               keep_tftp_service_off)
#     screen    a virtual X screen (Xvfb) and X11 input (xdotool): the window's tests under real
#               input, the demo without a display and the start-up benchmark
#     fuzz      clang and its sanitizer and libFuzzer runtime
#     package   lintian, which checks the Debian package
#     playbook  ansible-core: the Ansible example in the demo's shell
#     ansible   ansible-core and the linters its sanity tests run (yamllint, pylint, pycodestyle,
#               voluptuous; venv for their environments): the Ansible collection's tests, its tarball
# Each script asks for its own groups. apt-get runs as root (through sudo when not root), and waits
# while another package manager run holds the dpkg lock, as an unattended upgrade does on a fresh
# machine.
#
# The other scripts source this file for the functions below.
set -euo pipefail

# as_root COMMAND [ARG...]: runs COMMAND as root: as it is when already root, else through sudo,
# passing on DISPLAY and XAUTHORITY (sudo resets the environment and HOME); without sudo it stops
# and says that root is needed.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null; then
    local keep=()
    if [ -n "${DISPLAY:-}" ]; then
      keep+=("DISPLAY=$DISPLAY" "XAUTHORITY=${XAUTHORITY:-$HOME/.Xauthority}")
    fi
    sudo "${keep[@]}" "$@"
  else
    echo "${0##*/} needs root (to run $1), and sudo is not installed: run it as root." >&2
    return 1
  fi
}

# as_root_in DIR COMMAND [ARG...]: as_root, then whatever root wrote under DIR (ctest's records, the
# tests' logs, sanitizer reports, Python's caches) is handed to the invoking user, so that nothing
# in the clone stays root's. Returns COMMAND's status.
as_root_in() {
  local dir=$1 uid gid
  shift
  uid=$(id -u) gid=$(id -g)
  if [ "$uid" -eq 0 ]; then
    "$@"
    return
  fi
  # shellcheck disable=SC2016 # expanded by the shell run as root
  as_root sh -c 'dir=$1 owner=$2; shift 2; status=0; "$@" || status=$?
    chown -R --from=0 "$owner" "$dir"; exit $status' sh "$dir" "$uid:$gid" "$@"
}

# as_root_qt [VAR=VALUE...] PROGRAM [ARG...]: runs a Qt program that needs the test network as root
# (as_root), with the variables given and a runtime directory of root's own for its run (Qt wants
# XDG_RUNTIME_DIR owned by the user it runs as, and warns otherwise).
as_root_qt() {
  # shellcheck disable=SC2016 # expanded by the shell run as root
  as_root sh -c 'runtime=$(mktemp -d /tmp/tolmar-runtime.XXXXXX) || exit 1; status=0
    XDG_RUNTIME_DIR=$runtime env "$@" || status=$?
    rm -rf "$runtime"; exit $status' sh "$@"
}

# wait_for_package_locks: returns when no other process holds the locks of dpkg and of apt's
# package lists, or after 20 minutes (apt-get then says who holds them). apt-get itself waits for
# the dpkg lock when given DPkg::Lock::Timeout, but "apt-get update" does not wait for the lists.
wait_for_package_locks() {
  local file inode holder said=false deadline=$((SECONDS + 1200))
  while [ $SECONDS -lt $deadline ]; do
    holder=
    for file in /var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock; do
      [ -e "$file" ] || continue
      inode=$(stat -c %i "$file")
      # /proc/locks: "1: POSIX ADVISORY WRITE <pid> <major>:<minor>:<inode> 0 EOF"; "->" marks waiters.
      holder=$(awk -v inode="$inode" '$2 != "->" && $6 ~ (":" inode "$") { print $5; exit }' /proc/locks)
      [ -n "$holder" ] && break
    done
    [ -z "$holder" ] && return 0
    if ! $said; then
      echo "Waiting for another package manager run to finish (process $holder," \
           "$(cat "/proc/$holder/comm" 2>/dev/null || echo gone), holds $file) ..."
      said=true
    fi
    sleep 2
  done
}

# need_root [WHY]: at the start of a script that will need root: when not root, has sudo ask for
# the password now rather than after a long build; without sudo, stops and says so.
need_root() {
  [ "$(id -u)" -eq 0 ] && return 0
  if command -v sudo >/dev/null; then
    sudo -v
  else
    echo "${0##*/} needs root${1:+ ($1)}, and sudo is not installed: run it as root." >&2
    exit 1
  fi
}

# install_groups GROUP...: installs the packages of the groups that are not installed yet.
install_groups() {
  local group package packages=() missing=()
  for group in "$@"; do
    case $group in
      build) packages+=(build-essential cmake qt6-base-dev libqt6sql6-sqlite libgtest-dev) ;;
      net) packages+=(iproute2 atftp tftpd-hpa) ;;
      screen) packages+=(xvfb xdotool) ;;
      fuzz) packages+=(clang libclang-rt-14-dev) ;;
      package) packages+=(lintian file) ;;
      playbook) packages+=(ansible-core) ;;
      ansible) packages+=(ansible-core yamllint pylint python3-pycodestyle python3-voluptuous python3-venv ansible-lint) ;;
      *) echo "setup.sh: unknown group '$group' (build, net, screen, fuzz, package, playbook, ansible)" >&2; return 2 ;;
    esac
  done
  for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing ${missing[*]} with apt-get."
  wait_for_package_locks
  local wait=(-o DPkg::Lock::Timeout=1200)
  as_root apt-get "${wait[@]}" update
  # Under a policy-rc.d of its own (for this run, when the machine has none) tftpd-hpa's service
  # does not start; see keep_tftp_service_off.
  local policy=() refuse_tftpd=$'#!/bin/sh\n[ "$1" = tftpd-hpa ] && exit 101\nexit 0\n'
  if [[ " ${missing[*]} " == *" tftpd-hpa "* ]] && [ ! -e /usr/sbin/policy-rc.d ]; then
    # shellcheck disable=SC2016 # expanded by the shell run as root
    policy=(sh -c 'trap "rm -f /usr/sbin/policy-rc.d" EXIT
      printf %s "$0" >/usr/sbin/policy-rc.d && chmod 755 /usr/sbin/policy-rc.d && "$@"' "$refuse_tftpd")
  fi
  as_root "${policy[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get "${wait[@]}" install -y --no-install-recommends "${missing[@]}"
  if [[ " ${missing[*]} " == *" tftpd-hpa "* ]]; then
    keep_tftp_service_off
  fi
}

# keep_tftp_service_off: Debian's tftpd-hpa starts its service on install and enables it at every
# boot, serving UDP port 69 on every interface. The tests and the demo start their own in.tftpd
# inside their namespaces and need only the program, so install_groups installs it under a
# policy-rc.d that refuses to start the service (when the machine has no policy of its own), and
# this disables it (and stops it, had it started).
keep_tftp_service_off() {
  if [ -d /run/systemd/system ]; then
    as_root systemctl disable --now --quiet tftpd-hpa.service
  elif command -v systemctl >/dev/null; then
    as_root systemctl disable --quiet tftpd-hpa.service
  else
    as_root update-rc.d tftpd-hpa disable >/dev/null
  fi
  echo "tftpd-hpa installed for its program in.tftpd; its service is disabled and not running."
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  if [ $# -eq 0 ]; then
    set -- build net
  fi
  install_groups "$@"
fi
