#!/usr/bin/env bash
# The apply benchmark's harness: a generated company in the simulator, the host router on its
# own folders, and bench/apply/applyModes.ts bundled for Node. Prints the harness's JSON line.
# Usage: bench/apply_modes.sh [BUILD_DIR]   (sizes from BENCH_APPLY_SIZES)
set -euo pipefail
build=$(realpath "${1:-build}")
root=$(cd "$(dirname "$0")/.." && pwd)
sizes="${BENCH_APPLY_SIZES:-products=20000,variants=50000,customers=10000,orders=5000}"
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

"$build/bin/vorena-platform-sim" --port 0 --state "$work/sim.db" --reset --control --generate "$sizes" >"$work/sim.log" 2>&1 &
pids+=($!)
until grep -q "listening on" "$work/sim.log" 2>/dev/null; do
  kill -0 "${pids[0]}" 2>/dev/null || { cat "$work/sim.log" >&2; exit 1; }
  sleep 0.05
done
sim_url=$(sed -n 's/.*listening on \(http:[^ ]*\).*/\1/p' "$work/sim.log" | head -1)
access_token=$(curl -sf -X POST "$sim_url/__control/token" -d '{"email":"gerant@bench.demo"}' |
  python3 -c 'import json,sys; print(json.load(sys.stdin)["access_token"])')

mkfifo "$work/ready"
XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" "$build/bin/vorena-bridge-server" >"$work/ready" 2>"$work/bridge.log" &
pids+=($!)
read -r ready <"$work/ready"
bridge_port=$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["port"])' "$ready")
bridge_token=$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["token"])' "$ready")

"$root/ui/node_modules/.bin/esbuild" "$root/bench/apply/applyModes.ts" --bundle --platform=node --format=esm \
  --define:import.meta.env='{}' --log-level=warning --outfile="$work/applyModes.mjs"
SIM_URL="$sim_url" ACCESS_TOKEN="$access_token" COMPANY_ID=cmp_bench \
  BRIDGE_URL="http://127.0.0.1:$bridge_port" BRIDGE_TOKEN="$bridge_token" node "$work/applyModes.mjs"
