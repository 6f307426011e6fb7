#!/usr/bin/env bash
# ansible-test sanity on the tolmar.modems collection, offline, with Debian's ansible-core and
# linters (scripts/setup.sh ansible) and Debian's /usr/bin/python3, then ansible-lint on the
# example and test playbooks:
#   tests/ansible/sanity.sh [LOG_DIR]
#
# ansible-test runs most of its sanity tests in virtual environments of its own, which it fills
# from the Python package index, out of reach here. It takes an environment it finds ready (its
# marker file present) as it is, so this script makes those environments first, from the system's
# Python with its site packages (yamllint, pylint, pycodestyle, voluptuous, jinja2, PyYAML from
# Debian), at the paths ansible-test computes for them. The environment of the modules' import
# test is ansible-test's own: it needs no package and keeps the system's packages out, so an
# import of anything outside the standard library and ansible still fails there.
#
# The collection is copied to a temporary directory outside any git work tree (in one, ansible-test
# would take the files git lists and skip the copy) and tested there, with HOME there too: nothing
# is written to the source tree or to the caller's home. LOG_DIR keeps ansible-test's output.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
source_dir="$root/ansible/ansible_collections/tolmar/modems"
python=/usr/bin/python3
version=$($python -c 'import sys; print("%d.%d" % sys.version_info[:2])')
# The tests ansible-test can run here. Left out: shellcheck and pslint (no shell or PowerShell
# files), changelog (no changelog fragments are kept), mypy (not in Debian 12 at the versions
# ansible-test wants), integration-aliases (no ansible-test integration targets).
tests=(
  action-plugin-docs ansible-doc compile empty-init future-import-boilerplate ignores import
  line-endings metaclass-boilerplate no-assert no-basestring no-dict-iteritems no-dict-iterkeys
  no-dict-itervalues no-get-exception no-illegal-filenames no-main-display no-smart-quotes
  no-unicode-literals pep8 pylint replace-urlopen runtime-metadata shebang symlinks
  use-argspec-type-path use-compat-six validate-modules yamllint
)

work=$(mktemp -d /tmp/tolmar-sanity.XXXXXX)
trap 'rm -rf "$work"' EXIT
log=${1:-$work}/ansible-test.log
mkdir -p "$(dirname "$log")"
collection="$work/ansible_collections/tolmar/modems"
mkdir -p "$(dirname "$collection")"
cp -r "$source_dir" "$collection"
rm -rf "$collection/tests/output"
export HOME="$work/home"
mkdir -p "$HOME"
# A clean PATH, so ansible-test finds Debian's interpreters and tools whatever the caller has first.
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
cd "$collection"

"$python" - "$version" <<'EOF'
import json
import os
import subprocess
import sys

from ansible_test._internal.commands.sanity import hash_pip_commands
from ansible_test._internal.host_configs import NativePythonConfig
from ansible_test._internal.python_requirements import collect_requirements

version = sys.argv[1]
python = NativePythonConfig(version=version, path=sys.executable)
for name in ('ansible-doc', 'import', 'pep8', 'pylint', 'runtime-metadata', 'validate-modules', 'yamllint'):
    commands = collect_requirements(python=python, controller=True, virtualenv=False, command=None,
                                    ansible=False, cryptography=False, coverage=False, minimize=False,
                                    sanity=name)
    path = os.path.expanduser(os.path.join('~/.ansible/test/venv', 'sanity.' + name, version,
                                           hash_pip_commands(commands)))
    if os.path.exists(os.path.join(path, 'marker.txt')):
        continue
    subprocess.run([sys.executable, '-m', 'venv', '--without-pip', '--system-site-packages', path], check=True)
    with open(os.path.join(path, 'meta.install.json'), 'w') as out:
        out.write('[]')
    with open(os.path.join(path, 'meta.yaml.json'), 'w') as out:
        json.dump(True, out)  # Debian's PyYAML has libyaml
    open(os.path.join(path, 'marker.txt'), 'w').close()
EOF

selection=()
for test in "${tests[@]}"; do selection+=(--test "$test"); done
echo "ansible-test sanity (Python $version): ${tests[*]}"
status=0
ansible-test sanity --local --python "$version" --python-interpreter "$python" --color no "${selection[@]}" \
  > "$log" 2>&1 || status=$?
# The examples and the integration test's playbooks, against this collection: ansible-lint (its
# syntax check included), offline.
for dir in "$root/ansible/examples" "$root/tests/ansible/playbooks"; do
  (cd "$dir" && ANSIBLE_COLLECTIONS_PATH="$root/ansible" ansible-lint --offline --nocolor ./*.yml >> "$log" 2>&1) ||
    { echo "ansible-lint failed in $dir" >> "$log"; status=1; }
done
cat "$log"
# A test that found nothing to check passes: a collection it cannot see would pass them all.
if grep -q 'All targets skipped' "$log"; then
  echo "ansible-test found no file of the collection to check" >&2
  exit 1
fi
exit $status
