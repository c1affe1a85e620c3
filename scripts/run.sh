#!/usr/bin/env bash
# Starts the platform simulator in the background (log in its data folder), then the app.
set -euo pipefail
build=$(realpath "${1:-build}")
shift || true
data_home="${XDG_DATA_HOME:-$HOME/.local/share}"
sim_dir="$data_home/vorena-platform-sim"
mkdir -p "$sim_dir"

sim_pid=""
cleanup() { [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true; }
trap cleanup EXIT

if (exec 3<>/dev/tcp/127.0.0.1/3110) 2>/dev/null; then
  echo "run: a platform is already answering on port 3110; using it" >&2
else
  "$build/bin/vorena-platform-sim" >"$sim_dir/sim.log" 2>&1 &
  sim_pid=$!
  for _ in $(seq 1 100); do
    grep -q "listening on" "$sim_dir/sim.log" 2>/dev/null && break
    kill -0 "$sim_pid" 2>/dev/null || { echo "run: the simulator stopped; see $sim_dir/sim.log" >&2; exit 1; }
    sleep 0.1
  done
  echo "run: simulator $(head -1 "$sim_dir/sim.log") (log: $sim_dir/sim.log)" >&2
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display; starting a private Xvfb (nothing will be visible)" >&2
  bash "$(dirname "$0")/with-session.sh" "$build/bin/vorena-desktop" "$@"
  exit $?
fi
"$build/bin/vorena-desktop" "$@"
