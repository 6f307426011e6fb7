# -*- coding: utf-8 -*-
# Copyright: 2026 Tolmar Config Maintainers <maintainers@tolmar-config.org>
"""Running the tolmar command-line tool from the collection's modules.

tolmar prints its results as JSON on stdout, its progress (silenced with --quiet), warnings and one
line per failed modem on stderr, and exits 0 (every modem succeeded), 1 (some failed), 2 (bad
input, nothing sent), 3 (local network failure) or 130/143 (interrupted). The password always goes
through --password-file: from the standard input or from a file of mode 0600 in the module's
private temporary directory, never in argv or the environment.
"""

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import json
import os
import re
import tempfile

# Options every module passes on to tolmar's search as they are.
SEARCH_ARGUMENT_SPEC = dict(
    tolmar=dict(type='str', default='tolmar'),
    interface=dict(type='list', elements='str', default=[]),
    broadcast=dict(type='list', elements='str', default=[]),
    timeout=dict(type='float'),
    repeat=dict(type='int'),
    wait=dict(type='int'),
)

EXIT_OK = 0
EXIT_SOME_FAILED = 1
EXIT_BAD_INPUT = 2
EXIT_LOCAL_NETWORK = 3
EXIT_SIGINT = 130
EXIT_SIGTERM = 143

# A modem named on stderr: "tolmar: 00:1A:2B:3C:4D:03 (10.233.0.13): login refused ...".
_MODEM_LINE = re.compile(r'^tolmar: ([0-9A-F]{2}(?::[0-9A-F]{2}){5}) \(([^)]*)\): (.*)$')
_WARNING_LINE = re.compile(r'^tolmar: warning: (.*)$')


def tolmar_path(module):
    """The tolmar binary: a path as given, or looked up on the managed host's PATH."""
    name = module.params['tolmar']
    if os.sep in name:
        if not (os.path.isfile(name) and os.access(name, os.X_OK)):
            module.fail_json(msg='tolmar binary %s is not an executable file' % name)
        return name
    return module.get_bin_path(name, required=True)


def search_arguments(module):
    """The search options common to every tolmar command."""
    params = module.params
    args = []
    for name in params['interface']:
        args += ['--interface', name]
    for address in params['broadcast']:
        args += ['--broadcast', address]
    for option in ('timeout', 'repeat', 'wait'):
        if params[option] is not None:
            args += ['--' + option, str(params[option])]
    return args


def private_file(module, text, suffix=''):
    """Writes text to a new file of mode 0600 in the module's temporary directory; returns its path.

    The caller removes it (remove_quietly) when tolmar has run."""
    fd, path = tempfile.mkstemp(dir=module.tmpdir, prefix='tolmar-', suffix=suffix)
    try:
        os.fchmod(fd, 0o600)
        os.write(fd, text.encode('utf-8'))
    finally:
        os.close(fd)
    return path


def remove_quietly(path):
    if path:
        try:
            os.remove(path)
        except OSError:
            pass


def run(module, args, password=None):
    """Runs tolmar with args, the password (if any) on its standard input; returns (rc, out, err)."""
    environ = dict(NO_COLOR='1', TERM='dumb')
    if password is None:
        return module.run_command(args, environ_update=environ)
    # run_command ends the data with a newline: the password is the first line of stdin.
    return module.run_command(args, data=password, environ_update=environ)


def stderr_lines(err):
    return [line for line in err.splitlines() if line.strip()]


def modem_errors(err):
    """The failed modems tolmar named on stderr: {MAC: (IP, error)}."""
    errors = {}
    for line in stderr_lines(err):
        match = _MODEM_LINE.match(line)
        if match:
            errors[match.group(1)] = (match.group(2), match.group(3))
    return errors


def warn_from_stderr(module, err):
    """Passes tolmar's own warnings on as the task's warnings."""
    for line in stderr_lines(err):
        match = _WARNING_LINE.match(line)
        if match:
            module.warn('tolmar: ' + match.group(1))


def fail_on_status(module, rc, out, err, args, **result):
    """Fails the task for the statuses that carry no per-modem results: bad input, a local network
    failure, or anything tolmar does not document; returns for 0, 1, 130 and 143."""
    if rc in (EXIT_OK, EXIT_SOME_FAILED, EXIT_SIGINT, EXIT_SIGTERM):
        return
    message = '; '.join(stderr_lines(err)) or 'tolmar exited with status %d' % rc
    if rc == EXIT_BAD_INPUT:
        message = 'tolmar refused its input, nothing was sent to any modem: ' + message
    elif rc == EXIT_LOCAL_NETWORK:
        message = 'tolmar could not use the local network: ' + message
    module.fail_json(msg=message, rc=rc, cmd=args, stdout=out, stderr=err, **result)


def parse_json(module, rc, out, err, args):
    """tolmar's JSON output; fails the task when it is not JSON."""
    try:
        return json.loads(out) if out.strip() else []
    except ValueError as exc:
        module.fail_json(msg='tolmar printed no JSON (%s)' % exc, rc=rc, cmd=args, stdout=out, stderr=err)
        return None


def snake_keys(record):
    """tolmar's field names (server-ip) as Jinja-friendly keys (server_ip)."""
    return dict((key.replace('-', '_'), value) for key, value in record.items())


def tolmar_field(name):
    """A field name as tolmar spells it, from either spelling (server_ip or server-ip)."""
    return name.replace('_', '-')
