#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: 2026 Tolmar Config Maintainers <maintainers@tolmar-config.org>

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: settings
short_description: Desired settings of the Tolmar modems of a site
version_added: 1.0.0
description:
  - Brings the Tolmar telemetry modems of one network segment to the settings given as data, with
    C(tolmar apply) on the managed host, which must be in that segment (the modems answer only
    their own LAN). Run it on one machine per site.
  - The settings are a profile, as C(tolmar apply) takes it; I(defaults) for every modem it applies
    to, I(modems) per MAC address over the defaults, and I(all) for every modem that answers the
    search. The module writes the profile to a private temporary file (mode 0600), runs
    C(tolmar apply --format json) on it and reports every modem.
  - A modem that already holds every value is left alone. The task is C(changed) when a modem was
    written, or may hold part of a change - C(uncertain), or interrupted in its write, its commit or
    the check of a new login after it.
  - A modem that failed, may hold part of a change (uncertain), was interrupted or was never started
    fails the task, which names each such modem (MAC and IP address) with its error; the results of
    the other modems are returned all the same. Ansible shows no diff of a failed task, so in diff
    mode its message ends with the changes.
  - The password goes to tolmar on its standard input (C(--password-file -)), the new password in a
    private temporary file that is removed afterwards; neither is ever on a command line or in the
    environment.
  - With I(new_user) or I(new_password) the modems get a new login. A modem whose old login is
    refused is tried once more with the new login, so a later run with the same task finds the
    modems that already hold it in their desired state.
  - Field names are those of tolmar (C(server-ip)), or the same with underscores (C(server_ip)).
    The fields are C(ip), C(mask), C(gateway), C(port), C(server-ip), C(server-port), C(dhcp),
    C(dns), C(dns-server), C(domain), C(sys), C(obj), C(protocol), C(serial) and C(test-period);
    tolmar(1) gives their ranges. tolmar checks every value before anything is sent; a bad value,
    an unknown field or two modems given the same C(ip) fail the task with nothing sent.
author:
  - Tolmar Config Maintainers (@tolmar)
requirements:
  - tolmar 1.0 on the managed host, which must be in the modems' network segment
  - UDP port 5001 free on the managed host (the configurator window closed)
attributes:
  check_mode:
    support: full
    description: Runs C(tolmar apply --dry-run) - each modem is logged in to and read; nothing is written.
  diff_mode:
    support: full
    description: Shows per modem the fields that change, before and after.
options:
  defaults:
    description:
      - Fields for every modem the profile applies to (those in I(modems), or every modem that
        answers with I(all)), beneath each modem's own values.
    type: dict
    default: {}
  modems:
    description:
      - Fields per modem, keyed by MAC address (C(00:1A:2B:3C:4D:5E), or with dashes). A modem listed
        with no fields of its own gets the I(defaults). One modem under two spellings of its MAC fails
        the task, naming both.
    type: dict
    default: {}
  all:
    description:
      - Applies the profile to every modem that answers the search, not only to those in I(modems).
    type: bool
    default: false
  user:
    description:
      - User name for the login to the modems.
    type: str
    default: Admin
  password:
    description:
      - Password for the login to the modems.
    type: str
    required: true
  new_user:
    description:
      - Gives the modems this user name for their login (default I(user)). Checked by a login after
        the commit. Cannot go with a change of C(ip), C(port) or C(dhcp).
    type: str
  new_password:
    description:
      - Gives the modems this password for their login. Checked by a login after the commit. Cannot
        go with a change of C(ip), C(port) or C(dhcp).
    type: str
  jobs:
    description:
      - How many modems are worked on at a time (tolmar's default is all of them).
    type: int
  backup:
    description:
      - Before anything is written, keeps what each modem of the task holds in a file of its own
        (C(tolmar backup)), as C(tolmar read --format json) prints it; C(backup_path) in each modem's
        result names it. The file is a profile that C(tolmar apply) puts back.
    type: bool
    default: false
  backup_options:
    description:
      - Where I(backup) keeps the files.
    type: dict
    suboptions:
      dir_path:
        description:
          - The folder on the managed host, made with mode 0700 when missing.
        type: path
        default: ~/.local/state/tolmar/backups
      filename:
        description:
          - The name of each modem's file; C({mac}) stands for the modem's MAC address and
            C({date}) and C({time}) for the time of the task. Without C({mac}) the MAC comes first.
        type: str
        default: "{mac}_config.{date}@{time}.json"
  tolmar:
    description:
      - The tolmar program on the managed host, a path or a name looked up on its C(PATH).
    type: str
    default: tolmar
  interface:
    description:
      - Searches through these network interfaces only (their broadcast addresses), not through
        every interface and 255.255.255.255.
    type: list
    elements: str
    default: []
  broadcast:
    description:
      - Also searches these directed broadcast addresses, of routed subnets whose routers forward
        them (for 10.40.2.0/24, C(10.40.2.255)).
    type: list
    elements: str
    default: []
  timeout:
    description:
      - How long the search listens for answers, in seconds (tolmar's default is 6). The search ends
        half a second after every listed modem has answered.
    type: float
  repeat:
    description:
      - How many times the search is sent over the first half of the timeout (tolmar's default is 3).
    type: int
  wait:
    description:
      - How long to wait, in seconds, for another tolmar on the managed host to finish (tolmar's
        default is 60; 0 does not wait, and the task fails when another one runs).
    type: int
notes:
  - The task runs C(tolmar) on the managed host; run it with a local connection or on a host of the site.
  - Values given with C(no_log) are masked in everything Ansible prints; a password that also
    appears in other data (a short one such as C(1)) masks that data too.
seealso:
  - module: tolmar.modems.info
'''

EXAMPLES = r'''
- name: Point the site's modems at the new monitoring server
  tolmar.modems.settings:
    password: "{{ vault_modem_password }}"
    defaults:
      server-ip: 10.20.0.5
      server-port: 4100
    modems:
      "00:1A:2B:3C:4D:01":
        obj: 101
      "00:1A:2B:3C:4D:02":
        obj: 102
        test-period: 300

- name: The same settings for every modem that answers, through one interface
  tolmar.modems.settings:
    password: "{{ vault_modem_password }}"
    all: true
    interface: [eth1]
    defaults:
      test_period: 120

- name: A new login for the listed modems
  tolmar.modems.settings:
    password: "{{ vault_modem_password }}"
    new_password: "{{ vault_new_modem_password }}"
    modems:
      "00:1A:2B:3C:4D:01": {}
      "00:1A:2B:3C:4D:02": {}
'''

RETURN = r'''
modems:
  description: One result per modem, as tolmar reports it, the failed modems included.
  returned: when tolmar ran
  type: list
  elements: dict
  contains:
    mac:
      description: The modem's MAC address.
      type: str
      sample: "00:1A:2B:3C:4D:01"
    ip:
      description: The modem's IP address as it announced it.
      type: str
      sample: 10.40.2.11
    result:
      description:
        - C(written), C(unchanged), C(would-change) (check mode), C(failed), C(uncertain) (the modem
          may hold part of the change), C(interrupted) or C(not-started).
      type: str
      sample: written
    changes:
      description: The fields that change (or would), each with C(field), C(old) and C(new).
      type: list
      elements: dict
      sample: [{"field": "server-port", "old": "5001", "new": "4100"}]
    stage:
      description: The last stage reached (authorizing, logging in, reading, writing, committing).
      type: str
      sample: committing
    error:
      description: Why the modem failed; null on success.
      type: str
      sample: "login refused (PERROR): wrong user name or password"
    seconds:
      description: How long the modem's job took; null for a modem never started.
      type: float
      sample: 3.2
    credentials:
      description:
        - With a new login, the login the modem holds - C(new), C(old) or C(unknown) (written, but the
          new login was not accepted).
      type: str
      returned: with I(new_user) or I(new_password)
      sample: new
    backup_path:
      description:
        - With I(backup), the file that holds what the modem held before the task.
      type: str
      returned: with I(backup), for the modems it read
      sample: /root/.local/state/tolmar/backups/00:1A:2B:3C:4D:01_config.2026-05-01@08:00:00.json
written:
  description: The MAC addresses of the modems that were written.
  returned: always
  type: list
  elements: str
  sample: ["00:1A:2B:3C:4D:01"]
failed_modems:
  description: The MAC addresses of the modems that failed, are uncertain, were interrupted or were never started.
  returned: always
  type: list
  elements: str
  sample: ["00:1A:2B:3C:4D:03"]
rc:
  description: tolmar's exit status (0 every modem succeeded, 1 some failed, 2 bad input, 3 local network failure).
  returned: when tolmar ran
  type: int
  sample: 0
cmd:
  description: The tolmar command line (it holds no password).
  returned: when tolmar ran
  type: list
  elements: str
  sample: ["tolmar", "apply", "--format", "json", "--quiet", "--password-file", "-", "/tmp/tolmar-profile.json"]
'''

import json
import os
import re
import shutil
import tempfile
import time

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.tolmar.modems.plugins.module_utils import tolmar

MAC = re.compile(r'^[0-9A-Fa-f]{2}([:-][0-9A-Fa-f]{2}){5}$')
SUCCEEDED = ('written', 'unchanged', 'would-change')


def profile_fields(module, fields, where):
    if not isinstance(fields, dict):
        module.fail_json(msg='%s: expected a dictionary of fields, got %r' % (where, fields))
    return dict((tolmar.tolmar_field(str(name)), value) for name, value in fields.items())


def build_profile(module):
    params = module.params
    modems = {}
    spelled = {}  # each modem's MAC as the task spelled it
    for mac, fields in params['modems'].items():
        mac = str(mac)
        if not MAC.match(mac):
            module.fail_json(msg="modems: '%s' is not a MAC address" % mac)
        key = mac.replace('-', ':').upper()
        if key in spelled:
            # One entry's fields would silently replace the other's.
            module.fail_json(msg="modems: '%s' and '%s' are one modem (%s): give its fields under one of them"
                             % (spelled[key], mac, key))
        spelled[key] = mac
        modems[key] = profile_fields(module, fields or {}, 'modems.' + mac)
    return {
        'defaults': profile_fields(module, params['defaults'], 'defaults'),
        'modems': modems,
        'all': params['all'],
    }


def backup(module, profile):
    """tolmar backup of the task's modems, before anything is written: a file per modem, named as
    backup_options say; returns their paths by MAC."""
    params = module.params
    folder = params['backup_options']['dir_path']
    pattern = params['backup_options']['filename']
    if '{mac}' not in pattern:
        pattern = '{mac}_' + pattern
    now = time.localtime()
    kept = tempfile.mkdtemp(dir=module.tmpdir)
    args = [tolmar.tolmar_path(module), 'backup', kept, '--format', 'json', '--quiet',
            '--user', params['user'], '--password-file', '-']
    args += tolmar.search_arguments(module)
    args += ['--all'] if profile['all'] else sorted(profile['modems'])
    rc, out, err = tolmar.run(module, args, password=params['password'])
    tolmar.fail_on_status(module, rc, out, err, args)
    if rc != tolmar.EXIT_OK:
        module.fail_json(msg='the backup before the task failed, nothing was written: %s'
                         % '; '.join(tolmar.stderr_lines(err)), rc=rc, cmd=args)
    if not os.path.isdir(folder):
        os.makedirs(folder, 0o700)
    paths = {}
    for name in sorted(os.listdir(kept)):
        mac = name[:-len('.json')]
        path = os.path.join(folder, pattern.format(mac=mac, date=time.strftime('%Y-%m-%d', now),
                                                   time=time.strftime('%H:%M:%S', now)))
        shutil.move(os.path.join(kept, name), path)
        paths[mac] = path
    return paths


def apply(module, profile_path, user, password, new_login_path=None, targets=()):
    """One tolmar apply; returns (rc, results, stderr, argv)."""
    params = module.params
    args = [tolmar.tolmar_path(module), 'apply', '--format', 'json', '--quiet',
            '--user', user, '--password-file', '-']
    args += tolmar.search_arguments(module)
    if params['jobs'] is not None:
        args += ['--jobs', str(params['jobs'])]
    if params['new_user'] is not None and new_login_path is not None:
        args += ['--new-user', params['new_user']]
    if params['new_password'] is not None and new_login_path is not None:
        args += ['--new-password-file', new_login_path]
    if module.check_mode:
        args.append('--dry-run')
    args.append(profile_path)
    args += list(targets)
    rc, out, err = tolmar.run(module, args, password=password)
    tolmar.fail_on_status(module, rc, out, err, args)
    tolmar.warn_from_stderr(module, err)
    return rc, tolmar.parse_json(module, rc, out, err, args), err, args


def retry_with_new_login(module, profile_path, results):
    """Modems whose old login was refused may hold the new one already (a run before this one gave
    it to them): those are tried once more, logging in with the new login."""
    params = module.params
    refused = [r['mac'] for r in results if r.get('result') == 'failed' and r.get('stage') == 'logging in']
    if not refused:
        return results
    user = params['new_user'] if params['new_user'] is not None else params['user']
    password = params['new_password'] if params['new_password'] is not None else params['password']
    retried = apply(module, profile_path, user, password, targets=refused)[1]
    by_mac = dict((r.get('mac'), r) for r in retried)
    merged = []
    for result in results:
        again = by_mac.get(result.get('mac'))
        if result.get('mac') in refused and again is not None:
            if again.get('result') in SUCCEEDED:
                again['credentials'] = 'new'
                result = again
            else:
                result = dict(result)
                result['error'] = '%s (with the new login: %s)' % (result.get('error'), again.get('error'))
        merged.append(result)
    return merged


def may_have_changed(result):
    """Whether the modem may hold some of the change: written, or left midway by a failure
    (uncertain) or by an interruption in its write, its commit or the check of a new login after it."""
    outcome = result.get('result')
    if outcome in ('written', 'uncertain'):
        return True
    return outcome == 'interrupted' and (result.get('stage') in ('writing', 'committing')
                                         or result.get('credentials') == 'unknown')


def modem_name(result):
    """MAC (IP), as tolmar names a modem; a modem the search did not find has no address."""
    return '%s (%s)' % (result.get('mac'), result.get('ip') or 'not found')


def listing(fields):
    return ''.join('%s: %s\n' % (name, value) for name, value in fields)


def diff_text(results):
    """The changes in one line, for a failure message: Ansible shows no diff of a failed task."""
    return '; '.join('%s %s' % (modem_name(r), ', '.join(
        '%s: %s -> %s' % (c.get('field'), c.get('old'), c.get('new')) for c in r.get('changes')))
        for r in results if r.get('changes'))


def diffs(results):
    out = []
    for result in results:
        changes = result.get('changes') or []
        if not changes:
            continue
        header = modem_name(result)
        out.append({
            'before_header': header,
            'after_header': header,
            'before': listing((c.get('field'), c.get('old')) for c in changes),
            'after': listing((c.get('field'), c.get('new')) for c in changes),
        })
    return out


def main():
    argument_spec = dict(
        defaults=dict(type='dict', default={}),
        modems=dict(type='dict', default={}),
        all=dict(type='bool', default=False),
        user=dict(type='str', default='Admin'),
        password=dict(type='str', required=True, no_log=True),
        new_user=dict(type='str'),
        new_password=dict(type='str', no_log=True),
        jobs=dict(type='int'),
        backup=dict(type='bool', default=False),
        backup_options=dict(type='dict', apply_defaults=True, options=dict(
            dir_path=dict(type='path', default='~/.local/state/tolmar/backups'),
            filename=dict(type='str', default='{mac}_config.{date}@{time}.json'))),
    )
    argument_spec.update(tolmar.SEARCH_ARGUMENT_SPEC)
    module = AnsibleModule(argument_spec=argument_spec, supports_check_mode=True)
    params = module.params

    profile = build_profile(module)
    if not profile['modems'] and not profile['all']:
        module.exit_json(changed=False, modems=[], written=[], failed_modems=[],
                         msg='the profile lists no modem and all is false: nothing to do')

    backup_paths = backup(module, profile) if params['backup'] else None
    profile_path = new_login_path = None
    try:
        profile_path = tolmar.private_file(module, json.dumps(profile, indent=2, sort_keys=True), '.json')
        new_login = params['new_user'] is not None or params['new_password'] is not None
        if params['new_password'] is not None:
            new_login_path = tolmar.private_file(module, params['new_password'] + '\n')
        elif new_login:
            new_login_path = ''  # a new user name alone needs no file
        rc, results, err, args = apply(module, profile_path, params['user'], params['password'], new_login_path)
        retried = new_login and rc == tolmar.EXIT_SOME_FAILED
        if retried:
            results = retry_with_new_login(module, profile_path, results)
    finally:
        tolmar.remove_quietly(profile_path)
        tolmar.remove_quietly(new_login_path)

    written = [r.get('mac') for r in results if r.get('result') == 'written']
    failed = [r for r in results if r.get('result') not in SUCCEEDED]
    if retried and not failed:
        rc = tolmar.EXIT_OK  # the modems whose old login was refused hold the new one
    changed = any(may_have_changed(r) for r in results) or (
        module.check_mode and any(r.get('result') == 'would-change' for r in results))
    result = dict(changed=changed, modems=results, written=written,
                  failed_modems=[r.get('mac') for r in failed], rc=rc, cmd=args)
    if module._diff:
        result['diff'] = diffs(results)
    for modem in results if backup_paths is not None else []:
        if modem.get('mac') in backup_paths:
            modem['backup_path'] = backup_paths[modem.get('mac')]

    def fail(msg):
        if module._diff and diff_text(results):
            msg += '. The changes: ' + diff_text(results)
        module.fail_json(msg=msg, **result)

    if rc in (tolmar.EXIT_SIGINT, tolmar.EXIT_SIGTERM):
        fail('tolmar was interrupted (status %d) before every modem was done' % rc)
    if failed:
        fail('%d of %d modems not done: %s' % (len(failed), len(results), '; '.join(
            '%s %s at %s: %s' % (modem_name(r), r.get('result'), r.get('stage') or 'the start', r.get('error'))
            for r in failed)))
    if rc != tolmar.EXIT_OK and not retried:
        fail('tolmar exited with status %d: %s' % (rc, '; '.join(tolmar.stderr_lines(err))))
    module.exit_json(**result)


if __name__ == '__main__':
    main()
