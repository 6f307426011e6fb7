#!/usr/bin/env bash
# Opens the tool inside a private test network with three simulated modems, one of them with a
# TFTP server so that a firmware update can be tried. Nothing leaves the machine: the network is
# made of namespaces joined by a bridge, and is removed again when the tool closes. Needs root: run
# as another user it runs again through sudo, with the caller's DISPLAY and XAUTHORITY.
# With --cli it opens a shell in the test network instead of the window, for trying tolmar.
#   scripts/demo.sh [build-dir] [--cli]
set -euo pipefail
# shellcheck source=scripts/setup.sh
. "$(dirname "$0")/setup.sh"
become_root "$@"
groups=(net)
[ -n "${DISPLAY:-}" ] || groups+=(screen)
install_groups "${groups[@]}"
build=build
cli=
for argument in "$@"; do
  case $argument in
    --cli) cli=1 ;;
    *) build=$argument ;;
  esac
done
simmodem="$build/tools/tolmar-simmodem"
tool="$build/app/tolmar-config"
net=tlmdemo
subnet=10.232.0
tftp_dir=$(mktemp -d /tmp/tolmar-demo-tftp.XXXXXX)
pids=()

cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  for ns in tool m1 m2 m3 br; do ip netns del "$net-$ns" 2>/dev/null || true; rm -rf "/etc/netns/$net-$ns"; done
  rm -rf "$tftp_dir"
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
  ip netns exec "$ns" "$simmodem" --ip "$address" --gateway "$subnet.1" "$@" &
  pids+=($!)
}
start_modem m1 "$subnet.11" --mac 00:1A:2B:3C:4D:01 --server-ip "$subnet.100" --server-port 5001 \
  --sys 1 --obj 101 --protocol 6 --serial 01000001 --test 120
start_modem m2 "$subnet.12" --mac 00:1A:2B:3C:4D:02 --dhcp 1 --dns 1 --dns-server "$subnet.53" \
  --domain monitoring.example --sys 2 --obj 202 --protocol 4 --serial 02000002 --test 300
start_modem m3 "$subnet.13" --mac 00:1A:2B:3C:4D:03 --server-ip "$subnet.100" --server-port 6000 \
  --sys 3 --obj 303 --protocol 7 --serial 12345678 --test 60
chown tftp "$tftp_dir" 2>/dev/null || chmod 777 "$tftp_dir"
ip netns exec "$net-m3" in.tftpd --listen --foreground --address "$subnet.13:69" --create --permissive \
  --secure --user tftp "$tftp_dir" &
pids+=($!)

if [ -z "$cli" ] && [ -z "${DISPLAY:-}" ]; then
  echo "No DISPLAY: starting a virtual screen :88 (look at it with, e.g., ImageMagick's" \
       "import -display :88 -window root shot.png)"
  Xvfb :88 -screen 0 1024x768x24 -nolisten tcp &
  pids+=($!)
  export DISPLAY=:88
  sleep 1
fi
echo "Simulated modems: $subnet.11, $subnet.12 and $subnet.13 (user Admin, password 1)."
echo "Firmware uploaded to $subnet.13 lands in $tftp_dir."
# Only the network needs root: the window, or the shell, runs as the user who started the demo.
as_user=()
home=$HOME
if [ -n "${SUDO_UID:-}" ] && [ "$SUDO_UID" != 0 ]; then
  as_user=(setpriv --reuid="$SUDO_UID" --regid="$SUDO_GID" --init-groups --)
  home=$(getent passwd "$SUDO_UID" | cut -d: -f6)
fi
if [ -n "$cli" ]; then
  echo "A shell in the test network, with tolmar on its PATH: try 'tolmar discover'."
  echo "Leave it (exit or Ctrl-D) to stop the demo; the test network goes with it."
  ip netns exec "$net-tool" "${as_user[@]}" env HOME="$home" PATH="$(realpath "$build/cli"):$PATH" \
    PS1='(tolmar demo) \w\$ ' bash --norc -i
else
  echo "Close the window (or press Ctrl-C here) to stop the demo; the test network goes with it."
  ip netns exec "$net-tool" "${as_user[@]}" env HOME="$home" DISPLAY="$DISPLAY" \
    XAUTHORITY="${XAUTHORITY:-$home/.Xauthority}" "$tool"
fi
