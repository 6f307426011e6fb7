#!/usr/bin/env bash
# Opens the tool inside a private test network with three simulated modems, one of them with a
# TFTP server so that a firmware update can be tried. Nothing leaves the machine: the network is
# made of namespaces joined by a bridge, and is removed again when the tool closes. The network
# needs root: run as another user this runs again through sudo, and the window (or the shell) runs
# as that user again, with the user's own environment.
# With --cli it opens a shell in the test network instead of the window, for trying tolmar and the
# Ansible example: TOLMAR_DEMO_PASSWORD_FILE names a file (mode 0600) with the modems' password,
# and ANSIBLE_INVENTORY the demo's local inventory (ansible/examples/demo/inventory.yml).
#   scripts/demo.sh [build-dir] [--cli]
set -euo pipefail
# shellcheck source=scripts/setup.sh
. "$(dirname "$0")/setup.sh"
password=Demo-731 # the simulated modems' password: Ansible masks it in its output, so not a digit
# Your own files for the demo (the password, your environment), in a private directory of yours;
# the root part of the demo is told where with --private.
if [ "$(id -u)" -ne 0 ]; then
  need_root "for the simulated modems' test network"
  private=$(mktemp -d /tmp/tolmar-demo.XXXXXX)
  trap 'rm -rf "$private"' EXIT
  env -0 >"$private/environment"
  status=0
  as_root "$0" --private "$private" "$@" || status=$?
  exit $status
fi
groups=(net)
[ -n "${DISPLAY:-}" ] || groups+=(screen)
build=build
cli=
private=
while [ $# -gt 0 ]; do
  case $1 in
    --cli) cli=1 ;;
    --private) private=$2; shift ;;
    *) build=$1 ;;
  esac
  shift
done
[ -n "$cli" ] && groups+=(playbook)
install_groups "${groups[@]}"
simmodem="$build/tools/tolmar-simmodem"
tool="$build/app/tolmar-config"
net=tlmdemo
subnet=10.232.0
# The user the window or the shell runs as: who called sudo, or root.
uid=${SUDO_UID:-0}
gid=${SUDO_GID:-0}
if [ -z "$private" ]; then
  private=$(mktemp -d /tmp/tolmar-demo.XXXXXX)
  chown "$uid:$gid" "$private"
fi
# Uploads are written by the TFTP server's user and readable by yours (its group).
tftp_dir=$(mktemp -d /tmp/tolmar-demo-tftp.XXXXXX)
pids=()

cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  for ns in tool m1 m2 m3 br; do ip netns del "$net-$ns" 2>/dev/null || true; rm -rf "/etc/netns/$net-$ns"; done
  rm -rf "$tftp_dir" "$private"
}
trap cleanup EXIT
cleanup_stale() { for ns in tool m1 m2 m3 br; do ip netns del "$net-$ns" 2>/dev/null || true; done; }
cleanup_stale

# The bridge lives in its own namespace, so the machine's own interfaces are never touched.
ip netns add "$net-br"
ip -n "$net-br" link add br0 type bridge
ip -n "$net-br" link set br0 up
ip -n "$net-br" link set lo up
add_host() { # name address
  local ns="$net-$1"
  ip netns add "$ns"
  mkdir -p "/etc/netns/$ns" && : > "/etc/netns/$ns/resolv.conf"
  ip -n "$net-br" link add "v-$1" type veth peer name eth0 netns "$ns"
  ip -n "$net-br" link set "v-$1" master br0 up
  ip -n "$ns" addr add "$2/24" dev eth0
  ip -n "$ns" link set eth0 up
  ip -n "$ns" link set lo up
}
add_host tool "$subnet.1"
ip -n "$net-tool" route add 255.255.255.255/32 dev eth0
add_host m1 "$subnet.11"
add_host m2 "$subnet.12"
add_host m3 "$subnet.13"

start_modem() { # host address args...
  local ns="$net-$1" address=$2; shift 2
  ip netns exec "$ns" "$simmodem" --ip "$address" --gateway "$subnet.1" --password "$password" "$@" &
  pids+=($!)
}
start_modem m1 "$subnet.11" --mac 00:1A:2B:3C:4D:01 --server-ip "$subnet.100" --server-port 5001 \
  --sys 1 --obj 101 --protocol 6 --serial 01000001 --test 120
start_modem m2 "$subnet.12" --mac 00:1A:2B:3C:4D:02 --dhcp 1 --dns 1 --dns-server "$subnet.53" \
  --domain monitoring.example --sys 2 --obj 202 --protocol 4 --serial 02000002 --test 300
start_modem m3 "$subnet.13" --mac 00:1A:2B:3C:4D:03 --server-ip "$subnet.100" --server-port 6000 \
  --sys 3 --obj 303 --protocol 7 --serial 12345678 --test 60
chown "tftp:$gid" "$tftp_dir"
chmod 2750 "$tftp_dir"
ip netns exec "$net-m3" in.tftpd --listen --foreground --address "$subnet.13:69" --create --permissive \
  --secure --user tftp --umask 027 "$tftp_dir" &
pids+=($!)

# The environment of the window or the shell: yours, as you started the demo (or, under a bare
# sudo, the essentials of your account), with a runtime directory of yours for Qt.
user_env=()
if [ -s "$private/environment" ]; then
  mapfile -d '' user_env <"$private/environment"
else
  IFS=: read -r name _ _ _ _ home shell < <(getent passwd "$uid")
  user_env=(USER="$name" LOGNAME="$name" HOME="$home" SHELL="$shell" PATH="$PATH" TERM="${TERM:-dumb}"
            LANG="${LANG:-C.UTF-8}")
  [ -n "${DISPLAY:-}" ] && user_env+=(DISPLAY="$DISPLAY" XAUTHORITY="${XAUTHORITY:-$home/.Xauthority}")
fi
runtime_dir=$(printf '%s\n' "${user_env[@]}" | sed -n 's/^XDG_RUNTIME_DIR=//p')
if [ -z "$runtime_dir" ] || [ "$(stat -c %u "$runtime_dir" 2>/dev/null)" != "$uid" ]; then
  install -d -m 700 -o "$uid" -g "$gid" "$private/runtime"
  user_env+=(XDG_RUNTIME_DIR="$private/runtime")
fi

if [ -z "$cli" ] && ! printf '%s\n' "${user_env[@]}" | grep '^DISPLAY=.' >/dev/null; then
  echo "No DISPLAY: starting a virtual screen :88 (look at it with, e.g., ImageMagick's" \
       "import -display :88 -window root shot.png)"
  Xvfb :88 -screen 0 1024x768x24 -nolisten tcp &
  pids+=($!)
  user_env+=(DISPLAY=:88)
  sleep 1
fi
echo "Simulated modems: $subnet.11, $subnet.12 and $subnet.13 (user Admin, password $password)."
echo "Firmware uploaded to $subnet.13 lands in $tftp_dir."
# Only the network needs root: the window, or the shell, runs as the user who started the demo.
as_user=()
[ "$uid" != 0 ] && as_user=(setpriv --reuid="$uid" --regid="$gid" --init-groups --)
in_network() { ip netns exec "$net-tool" "${as_user[@]}" env -i "${user_env[@]}" "$@"; }
if [ -n "$cli" ]; then
  install -m 600 -o "$uid" -g "$gid" /dev/null "$private/password"
  echo "$password" >"$private/password"
  echo "A shell in the test network, with tolmar on its PATH: try 'tolmar discover'. The modems'"
  echo "password is in \$TOLMAR_DEMO_PASSWORD_FILE; Ansible's inventory is the demo's own."
  echo "Leave it (exit or Ctrl-D) to stop the demo; the test network goes with it."
  in_network PATH="$(realpath "$build/cli"):$(printf '%s\n' "${user_env[@]}" | sed -n 's/^PATH=//p')" \
    TOLMAR_DEMO_PASSWORD_FILE="$private/password" \
    ANSIBLE_INVENTORY="$(cd "$(dirname "$0")/.." && pwd)/ansible/examples/demo/inventory.yml" \
    PS1='(tolmar demo) \w\$ ' bash --norc -i
else
  echo "Close the window (or press Ctrl-C here) to stop the demo; the test network goes with it."
  in_network "$tool"
fi
