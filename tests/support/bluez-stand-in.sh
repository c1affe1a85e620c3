#!/usr/bin/env bash
# A BlueZ stand-in for tests: a private D-Bus daemon, given to the program under test as its
# system bus, with python3-dbusmock's "bluez5" template on it, plus the printers the tests need
# (LE devices with GATT services and characteristics whose writes are recorded).
#
#   bluez-stand-in.sh start DIR        start both; prints two lines and exits:
#                                        DBUS_SYSTEM_BUS_ADDRESS=unix:path=DIR/bus.sock
#                                        BLUEZ_STAND_IN_PIDS=<daemon pid> <mock pid>
#   bluez-stand-in.sh adapter DIR NAME add the adapter NAME ("hci0"); prints its address
#   bluez-stand-in.sh printer DIR ADAPTER ADDRESS NAME CHARACTERISTIC...
#                                      add a device seen by ADAPTER; NAME "-" means it advertises
#                                      none. Each CHARACTERISTIC is SERVICE_UUID/UUID/FLAG+FLAG
#                                      (BlueZ flag names: write, write-without-response, read,
#                                      notify, ...). Connecting to it resolves its services; with
#                                      --late before the characteristics, 300 ms afterwards; with
#                                      --unresolved, never.
#   bluez-stand-in.sh writes DIR ADDRESS
#                                      one JSON line: the device's recorded calls, as
#                                      {"connects":n,"disconnects":n,"writes":[{"uuid","type","bytes"}]}
#                                      with the writes in the order they were received
#   bluez-stand-in.sh scans DIR ADAPTER
#                                      one JSON line: the adapter's discovery calls, as
#                                      {"filters":[{...}],"starts":n,"stops":n}
#   bluez-stand-in.sh stop DIR         stop both
#
# DIR must exist and is the caller's to delete after "stop". dbusmock is installed for Debian's
# own /usr/bin/python3, which is used whatever python comes first on PATH.
# Exit status 0 on success; otherwise a message on stderr.
set -euo pipefail

die() { echo "bluez-stand-in: $*" >&2; exit 1; }

PYTHON=/usr/bin/python3

[ $# -ge 2 ] || die "usage: bluez-stand-in.sh start|adapter|printer|writes|stop DIR ..."
command=$1
dir=$(cd "$2" 2>/dev/null && pwd) || die "no such folder: $2"
socket="$dir/bus.sock"
address="unix:path=$socket"
shift 2

running() { kill -0 "$1" 2>/dev/null && ! grep -q '^State:.*Z' "/proc/$1/status" 2>/dev/null; }

start() {
  command -v dbus-daemon >/dev/null || die "dbus-daemon not found (Debian package \"dbus\")"
  "$PYTHON" -c 'import dbusmock' 2>/dev/null || die "$PYTHON has no dbusmock (Debian package \"python3-dbusmock\")"
  [ ${#socket} -lt 100 ] || die "folder path too long for a socket: $dir"
  cat >"$dir/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>$address</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
  </policy>
</busconfig>
EOF
  dbus-daemon --config-file="$dir/bus.conf" --nofork --nopidfile >"$dir/bus.log" 2>&1 </dev/null &
  local bus=$!
  echo "$bus" >"$dir/bus.pid"
  for _ in $(seq 1 100); do
    [ -S "$socket" ] && break
    running "$bus" || die "dbus-daemon exited at start: $(tail -5 "$dir/bus.log")"
    sleep 0.05
  done
  [ -S "$socket" ] || die "dbus-daemon did not listen on $socket"

  DBUS_SYSTEM_BUS_ADDRESS=$address "$PYTHON" -m dbusmock --system --template bluez5 \
    >"$dir/mock.log" 2>&1 </dev/null &
  local mock=$!
  echo "$mock" >"$dir/mock.pid"
  for _ in $(seq 1 200); do
    if dbus-send --bus="$address" --print-reply --dest=org.freedesktop.DBus / \
        org.freedesktop.DBus.NameHasOwner string:org.bluez 2>/dev/null | grep -q 'boolean true'; then
      echo "DBUS_SYSTEM_BUS_ADDRESS=$address"
      echo "BLUEZ_STAND_IN_PIDS=$bus $mock"
      return 0
    fi
    running "$mock" || { stop; die "dbusmock exited at start: $(tail -5 "$dir/mock.log")"; }
    sleep 0.05
  done
  stop
  die "the BlueZ stand-in did not take its name within 10 s"
}

# The mock's control calls, in Python (dbus-send cannot write the nested variants).
control() {
  DBUS_SYSTEM_BUS_ADDRESS=$address "$PYTHON" - "$@" <<'EOF'
import json, sys
import dbus

MOCK = 'org.freedesktop.DBus.Mock'
DEVICE = 'org.bluez.Device1'
bus = dbus.SystemBus()
root = dbus.Interface(bus.get_object('org.bluez', '/'), 'org.bluez.Mock')
mock = dbus.Interface(bus.get_object('org.bluez', '/'), MOCK)
command, args = sys.argv[1], sys.argv[2:]

def device_path(adapter, address):
    return '/org/bluez/%s/dev_%s' % (adapter, address.replace(':', '_').upper())

if command == 'adapter':
    path = root.AddAdapter(args[0], 'vorena-test')
    props = dbus.Interface(bus.get_object('org.bluez', path), 'org.freedesktop.DBus.Properties')
    print(props.Get('org.bluez.Adapter1', 'Address'))
elif command == 'printer':
    adapter, address, name, characteristics = args[0], args[1], args[2], args[3:]
    timing = characteristics[0] if characteristics[:1] in (['--late'], ['--unresolved']) else ''
    if timing:
        characteristics = characteristics[1:]
    path = device_path(adapter, address)
    props = {
        'Address': dbus.String(address.upper()),
        'AddressType': dbus.String('public'),
        'Alias': dbus.String(address.replace(':', '-').upper()),
        'Adapter': dbus.ObjectPath('/org/bluez/' + adapter),
        'Paired': dbus.Boolean(False),
        'Connected': dbus.Boolean(False),
        'ServicesResolved': dbus.Boolean(False),
        'RSSI': dbus.Int16(-60),
        'UUIDs': dbus.Array([], signature='s'),
    }
    if name != '-':
        props['Name'] = dbus.String(name)
    # A real stack resolves the services some time after the connection; so does this one.
    resolved = "self.UpdateProperties('org.bluez.Device1', {'ServicesResolved': dbus.Boolean(True, variant_level=1)})"
    if timing == '--unresolved':
        resolved = "pass"
    elif timing == '--late':
        resolved = ("from gi.repository import GLib; "
                    "GLib.timeout_add(300, lambda device=self: device.UpdateProperties('org.bluez.Device1', "
                    "{'ServicesResolved': dbus.Boolean(True, variant_level=1)}) and False)")
    methods = [
        ('Connect', '', '', "self.UpdateProperties('org.bluez.Device1', {'Connected': dbus.Boolean(True, variant_level=1)}); " + resolved),
        ('Disconnect', '', '', "self.UpdateProperties('org.bluez.Device1', {'Connected': dbus.Boolean(False, variant_level=1), 'ServicesResolved': dbus.Boolean(False, variant_level=1)})"),
    ]
    mock.AddObject(path, DEVICE, props, methods)
    services = {}
    for n, spec in enumerate(characteristics):
        service_uuid, uuid, flags = spec.split('/')
        if service_uuid not in services:
            service_path = '%s/service%04x' % (path, len(services) + 1)
            services[service_uuid] = service_path
            mock.AddObject(service_path, 'org.bluez.GattService1',
                           {'UUID': dbus.String(service_uuid), 'Device': dbus.ObjectPath(path),
                            'Primary': dbus.Boolean(True)}, [])
        char_path = '%s/char%04x' % (services[service_uuid], n + 1)
        mock.AddObject(char_path, 'org.bluez.GattCharacteristic1',
                       {'UUID': dbus.String(uuid), 'Service': dbus.ObjectPath(services[service_uuid]),
                        'Flags': dbus.Array(flags.split('+'), signature='s')},
                       [('WriteValue', 'aya{sv}', '', ''), ('ReadValue', 'a{sv}', 'ay', 'ret = []')])
    print(path)
elif command == 'scans':
    adapter = dbus.Interface(bus.get_object('org.bluez', '/org/bluez/' + args[0]), MOCK)
    filters = [{str(k): str(v) for k, v in f.items()} for _, (f,) in adapter.GetMethodCalls('SetDiscoveryFilter')]
    print(json.dumps({'filters': filters, 'starts': len(adapter.GetMethodCalls('StartDiscovery')),
                      'stops': len(adapter.GetMethodCalls('StopDiscovery'))}))
elif command == 'writes':
    # Search every adapter for the device.
    managed = dbus.Interface(bus.get_object('org.bluez', '/'), 'org.freedesktop.DBus.ObjectManager').GetManagedObjects()
    device = [p for p, i in managed.items() if DEVICE in i and str(i[DEVICE].get('Address', '')).upper() == args[0].upper()]
    if not device:
        sys.exit('no device ' + args[0])
    device = str(device[0])
    calls = dbus.Interface(bus.get_object('org.bluez', device), MOCK)
    writes = []
    for p, i in managed.items():
        if 'org.bluez.GattCharacteristic1' in i and str(p).startswith(device + '/'):
            uuid = str(i['org.bluez.GattCharacteristic1']['UUID'])
            for stamp, (value, options) in dbus.Interface(bus.get_object('org.bluez', p), MOCK).GetMethodCalls('WriteValue'):
                writes.append((stamp, {'uuid': uuid, 'type': str(options.get('type', '')), 'bytes': [int(b) for b in value]}))
    writes.sort(key=lambda w: w[0])
    print(json.dumps({'connects': len(calls.GetMethodCalls('Connect')),
                      'disconnects': len(calls.GetMethodCalls('Disconnect')),
                      'writes': [w for _, w in writes]}))
EOF
}

stop() {
  local f pid
  for f in mock.pid bus.pid; do
    [ -f "$dir/$f" ] || continue
    pid=$(cat "$dir/$f")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 50); do running "$pid" || break; sleep 0.05; done
    kill -KILL "$pid" 2>/dev/null || true
    rm -f "$dir/$f"
  done
}

case $command in
  start) start ;;
  adapter | printer | writes | scans) control "$command" "$@" ;;
  stop) stop ;;
  *) die "unknown command: $command" ;;
esac
