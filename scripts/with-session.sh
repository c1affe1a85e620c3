#!/usr/bin/env bash
# Runs a command inside a private X server (Xvfb) and a private D-Bus session with an
# unlocked throwaway keyring (gnome-keyring, secrets only), as the window, the keychain and
# the Bluetooth tests need; all of them end with the command.
set -euo pipefail

display=""
for n in $(seq 90 140); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "with-session: no free X display" >&2; exit 1; }

Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
# The keyring's files and control socket stay out of the user's own folders.
keyring_home=$(mktemp -d -t vorena-keyring.XXXXXX)
trap 'kill $xvfb_pid 2>/dev/null || true; rm -rf "$keyring_home"' EXIT
for _ in $(seq 1 50); do
  [ -e "/tmp/.X11-unix/X${display#:}" ] && break
  sleep 0.1
done
export DISPLAY="$display"
export NO_AT_BRIDGE=1
# Software rendering: there is no GPU on these machines.
export WEBKIT_DISABLE_COMPOSITING_MODE=1 LIBGL_ALWAYS_SOFTWARE=1
# The daemon ends with the bus. Its login keyring, created and unlocked with a password
# nobody keeps, is the default collection, so items can be stored without any prompt.
dbus-run-session -- bash -c '
  set -euo pipefail
  home=$1; shift
  pw=$(head -c 24 /dev/urandom | base64)
  if ! started=$(printf "%s" "$pw" | XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run" \
      gnome-keyring-daemon --unlock --components=secrets); then
    echo "with-session: gnome-keyring-daemon did not start" >&2
    exit 1
  fi
  eval "$started"
  export GNOME_KEYRING_CONTROL
  # Wait for the daemon to own the Secret Service name, or the bus would start another
  # (locked) instance on the first call.
  for _ in $(seq 1 100); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true" && break
    sleep 0.05
  done
  exec "$@"
' with-session "$keyring_home" "$@"
