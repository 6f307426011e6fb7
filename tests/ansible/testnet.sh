# shellcheck shell=bash
# A private test network for the collection's tests, sourced by them: a bridge namespace, the
# tool's namespace and one namespace per simulated modem, all named "tla<pid>-*" after the process
# that made them, 10.233.0.0/24. Nothing in it is routed to the machine's own interfaces: the
# bridge has no port outside its namespaces. Needs root.
#   testnet_up                         the bridge and the tool at 10.233.0.1 (with a route for
#                                      255.255.255.255, which the search is sent to)
#   testnet_host NAME BYTE             a host namespace at 10.233.0.BYTE on the bridge
#   testnet_modem NAME BYTE DIR ARG..  tolmar-simmodem ($SIMMODEM) in that host, announcing
#                                      10.233.0.BYTE unless ARG.. gives another --ip, with its
#                                      memory in DIR/NAME.mem, log in DIR/NAME.log; waits until
#                                      it listens
#   testnet_in_tool COMMAND..          runs COMMAND in the tool's namespace
#   testnet_down                       stops the modems and deletes every namespace it made

testnet_prefix="tla$$-"
testnet_subnet=10.233.0
testnet_pids=()

# Namespaces left by an earlier run whose process no longer runs (a killed test), and the
# simulated modems still running in them.
testnet_delete_stale() {
  local path name pid
  for path in /run/netns/tla* /etc/netns/tla*; do
    name=${path##*/}
    [[ $name =~ ^tla([0-9]+)- ]] || continue
    pid=${BASH_REMATCH[1]}
    if [ "$pid" = $$ ] || ! [ -d "/proc/$pid" ]; then
      # shellcheck disable=SC2046
      kill $(ip netns pids "$name" 2>/dev/null) 2>/dev/null || true
      ip netns del "$name" 2>/dev/null || true
      rm -rf "/etc/netns/$name"
    fi
  done
}

testnet_ns() { echo "$testnet_prefix$1"; }

testnet_up() {
  testnet_delete_stale
  local br
  br=$(testnet_ns br)
  ip netns add "$br"
  ip -n "$br" link set lo up
  ip -n "$br" link add br0 type bridge
  ip -n "$br" link set br0 up
  testnet_host tool 1
  ip -n "$(testnet_ns tool)" route add 255.255.255.255/32 dev eth0
}

testnet_host() { # name byte
  local ns br
  ns=$(testnet_ns "$1")
  br=$(testnet_ns br)
  ip netns add "$ns"
  # ip netns exec puts this file over /etc/resolv.conf: no name server, so no lookup goes out.
  mkdir -p "/etc/netns/$ns" && : > "/etc/netns/$ns/resolv.conf"
  ip -n "$ns" link set lo up
  ip -n "$br" link add "v-$1" type veth peer name eth0 netns "$ns"
  ip -n "$br" link set "v-$1" master br0 up
  ip -n "$ns" addr add "$testnet_subnet.$2/24" dev eth0
  ip -n "$ns" link set eth0 up
}

testnet_modem() { # name byte dir args...
  local name=$1 byte=$2 dir=$3
  shift 3
  testnet_host "$name" "$byte"
  rm -f "$dir/$name.ready"
  ip netns exec "$(testnet_ns "$name")" "$SIMMODEM" --ip "$testnet_subnet.$byte" \
    --gateway "$testnet_subnet.1" --memory "$dir/$name.mem" --log "$dir/$name.log" \
    --ready "$dir/$name.ready" "$@" 2>>"$dir/$name.err" &
  testnet_pids+=($!)
  for _ in $(seq 50); do
    [ -e "$dir/$name.ready" ] && return 0
    sleep 0.1
  done
  echo "testnet: simulated modem $name did not start listening" >&2
  return 1
}

testnet_in_tool() { ip netns exec "$(testnet_ns tool)" "$@"; }

testnet_down() {
  local pid path
  for pid in "${testnet_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${testnet_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  testnet_pids=()
  for path in /run/netns/"$testnet_prefix"*; do
    if [ -e "$path" ]; then ip netns del "${path##*/}" 2>/dev/null || true; fi
  done
  rm -rf /etc/netns/"$testnet_prefix"*
}
