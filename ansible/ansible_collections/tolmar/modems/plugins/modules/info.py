#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: 2026 Tolmar Config Maintainers <maintainers@tolmar-config.org>

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: info
short_description: The Tolmar modems of a site and their settings
version_added: 1.0.0
description:
  - Lists the Tolmar telemetry modems that answer the search in the managed host's network segment
    (C(tolmar discover)), each with its MAC and IP address and the settings it announces, and with
    I(read) also the settings read after a login (C(tolmar read)) - system and object numbers,
    protocol, serial number and test period.
  - Modems that announce the same IP address (modems fresh from the factory do) are marked
    C(shared_address) and listed by address in C(shared_addresses); tolmar sends them nothing, so
    they are not read, and the task passes on tolmar's warning about them.
  - A modem that could not be read fails the task, which names it (MAC and IP address) with its
    error; the other modems are returned all the same.
  - Never changes anything on a modem.
  - The password goes to tolmar on its standard input (C(--password-file -)), never on a command
    line or in the environment.
  - The modems are returned as C(modems) and as the fact C(tolmar_modems), with tolmar's field names
    spelled with underscores (C(server_ip)), which M(tolmar.modems.settings) takes as they are.
author:
  - Tolmar Config Maintainers (@tolmar)
requirements:
  - tolmar 1.0 on the managed host, which must be in the modems' network segment
  - UDP port 5001 free on the managed host (the configurator window closed)
attributes:
  check_mode:
    support: full
    description: Runs as it does otherwise; it changes nothing.
  diff_mode:
    support: none
    description: It changes nothing, so it has no difference to show.
  facts:
    support: full
    description: Sets the fact C(tolmar_modems).
options:
  read:
    description:
      - Also logs in to each modem that has an address of its own and reads its settings.
    type: bool
    default: false
  targets:
    description:
      - Reads only these modems (MAC or IP addresses); by default every modem found that has an
        address of its own. The search lists every modem all the same.
    type: list
    elements: str
    default: []
  user:
    description:
      - User name for the login, with I(read).
    type: str
    default: Admin
  password:
    description:
      - Password for the login; required with I(read).
    type: str
  jobs:
    description:
      - How many modems are read at a time (tolmar's default is all of them).
    type: int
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
      - How long the search listens for answers, in seconds (tolmar's default is 6). Every modem
        that answers within it is listed.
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
  - Values given with C(no_log) are masked in everything Ansible prints; a password that also
    appears in other data (a short one such as C(1)) masks that data too.
seealso:
  - module: tolmar.modems.settings
'''

EXAMPLES = r'''
- name: Find the site's modems
  tolmar.modems.info:
  register: site

- name: Name the modems that share an address
  ansible.builtin.debug:
    msg: "{{ site.shared_addresses }}"

- name: Read every modem's settings
  tolmar.modems.info:
    read: true
    password: "{{ vault_modem_password }}"
    timeout: 3

- name: Show each modem's server
  ansible.builtin.debug:
    msg: "{{ item.mac }} {{ item.ip }} -> {{ item.server_ip }}:{{ item.server_port }}"
  loop: "{{ tolmar_modems }}"
'''

RETURN = r'''
modems:
  description:
    - Every modem that answered, sorted by MAC address, with the fields it announces and, with
      I(read), those read after the login.
  returned: always
  type: list
  elements: dict
  contains:
    mac:
      description: The modem's MAC address.
      type: str
      sample: "00:1A:2B:3C:4D:01"
    ip:
      description: The IP address the modem announces.
      type: str
      sample: 10.40.2.11
    shared_address:
      description: Another modem announces the same IP address.
      type: bool
      sample: false
    mask:
      description: Subnet mask.
      type: str
      sample: 255.255.255.0
    gateway:
      description: Gateway.
      type: str
      sample: 10.40.2.1
    port:
      description: The modem's TCP port.
      type: int
      sample: 5000
    server_ip:
      description: Monitoring server address.
      type: str
      sample: 10.20.0.5
    server_port:
      description: Monitoring server port.
      type: int
      sample: 4100
    dhcp:
      description: The modem takes its address by DHCP.
      type: bool
      sample: false
    dns:
      description: The server is named by I(domain) rather than by address.
      type: bool
      sample: false
    dns_server:
      description: DNS server address.
      type: str
      sample: 0.0.0.0
    domain:
      description: Server domain name.
      type: str
      sample: ""
    read:
      description: The settings below were read after a login.
      type: bool
      sample: true
    sys:
      description: System number.
      type: int
      returned: with I(read), for the modems read
      sample: 1
    obj:
      description: Object number.
      type: int
      returned: with I(read), for the modems read
      sample: 101
    protocol:
      description: Protocol code.
      type: int
      returned: with I(read), for the modems read
      sample: 6
    serial:
      description: Serial number, as tolmar prints it.
      type: str
      returned: with I(read), for the modems read
      sample: "01000001"
    test_period:
      description: Test period in seconds.
      type: int
      returned: with I(read), for the modems read
      sample: 120
    error:
      description: Why the modem could not be read.
      type: str
      returned: with I(read), for the modems that could not be read
      sample: "login refused (PERROR): wrong user name or password"
shared_addresses:
  description: Each IP address that more than one modem announces, with their MAC addresses.
  returned: always
  type: dict
  sample: {"192.168.11.2": ["00:1A:2B:3C:4D:04", "00:1A:2B:3C:4D:05"]}
ansible_facts:
  description: The modems as the fact C(tolmar_modems).
  returned: always
  type: dict
  contains:
    tolmar_modems:
      description: The same list as C(modems).
      type: list
      elements: dict
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.tolmar.modems.plugins.module_utils import tolmar


def discover(module):
    args = [tolmar.tolmar_path(module), 'discover', '--format', 'json', '--quiet']
    args += tolmar.search_arguments(module)
    rc, out, err = tolmar.run(module, args)
    tolmar.fail_on_status(module, rc, out, err, args)
    tolmar.warn_from_stderr(module, err)
    modems = [tolmar.snake_keys(record) for record in tolmar.parse_json(module, rc, out, err, args)]
    return modems, args


def shared(modems):
    """IP address -> MACs, for the addresses more than one modem announces. tolmar marks such
    modems itself (shared-address); the addresses are compared here as well in case it did not."""
    by_ip = {}
    for modem in modems:
        by_ip.setdefault(modem.get('ip'), []).append(modem['mac'])
    groups = dict((ip, sorted(macs)) for ip, macs in by_ip.items() if len(macs) > 1)
    for modem in modems:
        modem['shared_address'] = bool(modem.get('shared_address')) or modem.get('ip') in groups
        if modem['shared_address'] and modem.get('ip') not in groups:
            groups[modem.get('ip')] = [modem['mac']]
    return groups


def read(module, modems):
    """Reads the modems that have an address of their own (or the targets among them); marks each
    one read or gives its error. Returns the names of the modems that could not be read."""
    params = module.params
    targets = params['targets'] or [m['mac'] for m in modems if not m['shared_address']]
    if not targets:
        return []
    args = [tolmar.tolmar_path(module), 'read', '--format', 'json', '--quiet',
            '--user', params['user'], '--password-file', '-']
    args += tolmar.search_arguments(module)
    if params['jobs'] is not None:
        args += ['--jobs', str(params['jobs'])]
    args += targets
    rc, out, err = tolmar.run(module, args, password=params['password'])
    tolmar.fail_on_status(module, rc, out, err, args, modems=modems)
    by_mac = dict((m['mac'], m) for m in modems)
    unread = []
    told = set()

    def not_read(mac, ip, error):
        told.add(mac)
        modem = by_mac.setdefault(mac, {'mac': mac, 'ip': ip, 'shared_address': False})
        modem['read'] = False
        modem['error'] = error
        unread.append('%s (%s): %s' % (mac, ip, error))

    for record in tolmar.parse_json(module, rc, out, err, args):
        record = tolmar.snake_keys(record)
        if 'result' in record:  # a modem tolmar could not read: its result, not its settings
            not_read(record['mac'], record.get('ip'), record.get('error') or record['result'])
            continue
        modem = by_mac.setdefault(record['mac'], {'mac': record['mac'], 'shared_address': False})
        modem.update(record)
        modem['read'] = True
    # Those the JSON does not list (a target the search did not find) are told on stderr only.
    for mac, (ip, error) in sorted(tolmar.modem_errors(err).items()):
        if mac not in told and not by_mac.get(mac, {}).get('read'):
            not_read(mac, ip, error)
    if rc != tolmar.EXIT_OK and not unread:
        unread.append('tolmar exited with status %d: %s' % (rc, '; '.join(tolmar.stderr_lines(err))))
    modems[:] = list(by_mac.values())
    return unread


def main():
    argument_spec = dict(
        read=dict(type='bool', default=False),
        targets=dict(type='list', elements='str', default=[]),
        user=dict(type='str', default='Admin'),
        password=dict(type='str', no_log=True),
        jobs=dict(type='int'),
    )
    argument_spec.update(tolmar.SEARCH_ARGUMENT_SPEC)
    module = AnsibleModule(argument_spec=argument_spec, supports_check_mode=True,
                           required_if=[('read', True, ('password',))])

    modems, args = discover(module)
    groups = shared(modems)  # tolmar's warning on stderr has named them already
    unread = []
    if module.params['read']:
        for modem in modems:
            modem['read'] = False
        unread = read(module, modems)
    modems.sort(key=lambda m: m['mac'])
    result = dict(changed=False, modems=modems, shared_addresses=groups,
                  ansible_facts=dict(tolmar_modems=modems))
    if unread:
        module.fail_json(msg='%d modems could not be read: %s' % (len(unread), '; '.join(unread)), **result)
    module.exit_json(**result)


if __name__ == '__main__':
    main()
