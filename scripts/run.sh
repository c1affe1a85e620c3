#!/usr/bin/env bash
# Opens the application (and, once it exists, the platform simulator in the background).
set -euo pipefail
build=$(realpath "${1:-build}")
sim_pid=""
if [ -x "$build/bin/vorena-platform-sim" ]; then
  "$build/bin/vorena-platform-sim" &
  sim_pid=$!
  trap 'kill $sim_pid 2>/dev/null || true' EXIT
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display; starting a private Xvfb (nothing will be visible)" >&2
  bash "$(dirname "$0")/with-session.sh" "$build/bin/vorena-desktop" "$@"
  exit $?
fi
"$build/bin/vorena-desktop" "$@"
