#!/usr/bin/env bash
# The tolmar.modems collection against simulated modems, through ansible-playbook on this machine
# (a local connection), inside a test network of namespaces this script makes (tests/ansible/
# testnet.sh); needs root and ansible-core (scripts/setup.sh ansible).
#   tests/ansible/integration.sh TOLMAR SIMMODEM [LOG_DIR]
#
# The site: modems 1 and 2 take the test password, modem 3 another one, modems 4 and 5 announce one
# address. The playbooks (tests/ansible/playbooks) check what the modules report; this script
# checks what the modems' memory holds after each run (bytes at their addresses, the file holding
# addresses 25..176), that no password reached any output, tolmar's command line or environment,
# and prints each run's PLAY RECAP line. LOG_DIR keeps every run's full output (ansible-playbook -v).
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 TOLMAR SIMMODEM [LOG_DIR]" >&2
  exit 2
fi
TOLMAR=$(realpath "$1")
SIMMODEM=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
collections=$(cd "$here/../../ansible" && pwd)
work=$(mktemp -d /tmp/tolmar-ansible.XXXXXX)
logs=${3:-$work/logs}
rm -rf "$logs"
mkdir -p "$logs"
chmod 755 "$work"

# shellcheck source=tests/ansible/testnet.sh
. "$here/testnet.sh"
cleanup() {
  testnet_down
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM   # a CTest time-out: the network goes too
trap 'exit 130' INT

password=Wq7pass9      # eight bytes: all the modem's password field holds
new_password=Nw8pass7
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# The modems' memory: their files hold addresses 25..176, so address A is at byte A-25.
memory=$work/modems
mkdir -p "$memory"
bytes() { # file address count -> lowercase hex
  od -An -tx1 -v -j $(($2 - 25)) -N "$3" "$1" | tr -d ' \n'
}
hex() { printf '%s' "$1" | od -An -tx1 -v | tr -d ' \n'; }
padded() { # text width -> hex of the text, NUL-padded
  local h
  h=$(hex "$1")
  while [ ${#h} -lt $(($2 * 2)) ]; do h+=00; done
  echo "$h"
}
expect_bytes() { # modem address count hex what
  local got
  got=$(bytes "$memory/$1.mem" "$2" "$3")
  [ "$got" = "$4" ] || fail "$1 $5 (addresses $2..$(($2 + $3 - 1))): $got, expected $4"
}
snapshot() { # name: a copy of every modem's memory
  local m
  for m in m1 m2 m3 m4 m5; do cp "$memory/$m.mem" "$memory/$m.mem.$1"; done
}
expect_same_memory() { # snapshot what
  local m
  for m in m1 m2 m3 m4 m5; do
    cmp -s "$memory/$m.mem" "$memory/$m.mem.$1" || fail "$2: the memory of $m changed"
  done
}

testnet_up
testnet_modem m1 11 "$memory" --mac 00:1A:2B:3C:4D:01 --password "$password" --server-ip 10.233.0.100 \
  --server-port 5001 --sys 1 --obj 101 --protocol 6 --serial 01000001 --test 120
testnet_modem m2 12 "$memory" --mac 00:1A:2B:3C:4D:02 --password "$password" --domain monitoring.example \
  --sys 2 --obj 202 --protocol 4 --serial 02000002 --test 300
testnet_modem m3 13 "$memory" --mac 00:1A:2B:3C:4D:03 --password Xy5other
testnet_modem m4 14 "$memory" --mac 00:1A:2B:3C:4D:04 --ip 10.233.0.16
testnet_modem m5 15 "$memory" --mac 00:1A:2B:3C:4D:05 --ip 10.233.0.16
snapshot start

# tolmar through a wrapper that records its command line and environment, to be searched for the
# passwords afterwards.
wrapper=$work/tolmar
cat > "$wrapper" <<EOF
#!/bin/sh
{ echo "argv: \$*"; env; } >> "$logs/tolmar-calls.log"
exec "$TOLMAR" "\$@"
EOF
chmod 755 "$wrapper"

# The secrets reach ansible-playbook in a vars file of mode 0600, never on its command line.
secrets=$work/secrets.yml
(umask 077; printf 'modem_password: %s\nnew_modem_password: %s\n' "$password" "$new_password" > "$secrets")
printf 'site:\n  hosts:\n    localhost:\n      ansible_connection: local\n      ansible_python_interpreter: /usr/bin/python3\n      tolmar_wrapper: %s\n' \
  "$wrapper" > "$work/inventory.yml"

# tolmar's write journal, of this run's own.
export XDG_STATE_HOME=$work/state
export ANSIBLE_COLLECTIONS_PATH=$collections
export ANSIBLE_LOCAL_TEMP=$work/ansible-local ANSIBLE_REMOTE_TEMP=$work/ansible-remote
export ANSIBLE_NOCOLOR=1 ANSIBLE_RETRY_FILES_ENABLED=0 ANSIBLE_STDOUT_CALLBACK=default
# An empty configuration of its own: no ansible.cfg of the caller's applies.
: > "$work/ansible.cfg"
export ANSIBLE_CONFIG=$work/ansible.cfg
recaps=()
play() { # name expected-status playbook args...
  local name=$1 expected=$2 playbook=$3 status=0 recap
  shift 3
  local start=$SECONDS
  testnet_in_tool ansible-playbook -v -i "$work/inventory.yml" -e "@$secrets" "$@" \
    "$here/playbooks/$playbook" > "$logs/$name.log" 2>&1 || status=$?
  recap=$(grep -A1 '^PLAY RECAP' "$logs/$name.log" | tail -1 | tr -s ' ' || true)
  recaps+=("$(printf '%-9s %s (%d s)' "$name:" "$recap" $((SECONDS - start)))")
  if [ "$status" -ne "$expected" ]; then
    fail "$name: ansible-playbook exited $status, expected $expected"
    sed 's/^/    /' "$logs/$name.log" >&2
  fi
}

# 1. Discovery and read.
play info 0 info.yml
expect_same_memory start "discovery and read"

# 2. Check mode: every modem would change, and nothing is written.
play check 0 settings.yml --check --diff -e expect=would-change
expect_same_memory start "check mode"
grep -q -- '--dry-run' "$logs/tolmar-calls.log" || fail "check mode: tolmar apply ran without --dry-run"
grep -q -- '^-test-period: 120' "$logs/check.log" || fail "check mode: no diff of modem 1's test period shown"

# 3. The real run writes the new bytes, and only those, after a backup of what the modems held.
play apply 0 settings.yml -e expect=written -e backup_dir="$work/backups"
[ "$(find "$work/backups" -name '00:1A:2B:3C:4D:0*_config.*.json' | wc -l)" -eq 2 ] ||
  fail "apply: no backup file per modem in $work/backups"
expect_bytes m1 168 2 0700 "object number"
expect_bytes m1 175 2 5a00 "test period"
expect_bytes m1 167 1 01 "system number (not to change)"
expect_bytes m1 170 5 0601000001 "protocol and serial (not to change)"
expect_bytes m1 40 8 "$(padded "$password" 8)" "password (not to change)"
expect_bytes m1 48 15 "$(padded 10.233.0.100 15)" "server address (not to change)"
expect_bytes m1 63 5 "$(padded 4100 5)" "server port"
expect_bytes m2 63 5 "$(padded 4100 5)" "server port"
expect_bytes m2 167 1 09 "system number"
expect_bytes m2 168 2 e407 "object number"
expect_bytes m2 170 1 06 "protocol"
expect_bytes m2 171 4 02000002 "serial (not to change)"
expect_bytes m2 175 2 5a00 "test period"
expect_bytes m2 135 32 "$(padded monitoring.example 32)" "domain name (not to change)"
for m in m3 m4 m5; do
  cmp -s "$memory/$m.mem" "$memory/$m.mem.start" || fail "apply: the memory of $m, not listed, changed"
done
snapshot applied

# 4. Again: every modem is in its desired state, nothing is written.
play reapply 0 settings.yml -e expect=unchanged
expect_same_memory applied "second apply"

# 5. A modem that refuses the login fails the task, named; the others are still reported.
play failure 0 failure.yml
expect_same_memory applied "the run with the refusing modem"
grep -q '00:1A:2B:3C:4D:03 (10.233.0.13) failed at logging in: login refused' "$logs/failure.log" ||
  fail "failure: the output does not name modem 3 and its error"

# 6. A new password, then the same task again.
play rotate 0 rotate.yml -e expect=written
expect_bytes m1 40 8 "$(padded "$new_password" 8)" "new password"
expect_bytes m2 40 8 "$(padded "$new_password" 8)" "new password"
expect_bytes m1 168 2 0700 "object number (kept)"
snapshot rotated
play rotate-2 0 rotate.yml -e expect=unchanged
expect_same_memory rotated "second run of the new login"

# No password in any output (the full -v output of every run), nor on tolmar's command line or in
# its environment.
for secret in "$password" "$new_password"; do
  if grep -l -F -- "$secret" "$logs"/*.log; then
    fail "a password appears in the files above"
  fi
done
grep -q '^argv: apply' "$logs/tolmar-calls.log" || fail "tolmar's calls were not recorded"

echo
echo "PLAY RECAP of each run:"
printf '  %s\n' "${recaps[@]}"
if [ "$failures" -ne 0 ]; then
  echo "$failures checks failed; the runs' output is in $logs" >&2
  exit 1
fi
echo "ansible integration: every check passed"
