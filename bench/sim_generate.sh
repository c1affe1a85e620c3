#!/usr/bin/env bash
# How long the platform simulator takes to build the large generated company (20 000 products,
# 50 000 variants by default) and to serve its whole catalogue in the app's page size.
# Usage: bench/sim_generate.sh [BUILD_DIR] [SIZES]
set -euo pipefail
build=$(realpath "${1:-build}")
sizes="${2:-products=20000,variants=50000,customers=5000,orders=2000}"
sim="$build/bin/vorena-platform-sim"
[ -x "$sim" ] || { echo "sim_generate: $sim not built (cmake --build $build --target vorena-platform-sim)" >&2; exit 1; }

work=$(mktemp -d)
sim_pid=""
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

ms() { date +%s%3N; }

start=$(ms)
"$sim" --port 0 --state "$work/state.db" --reset --control --generate "$sizes" >"$work/log" 2>&1 &
sim_pid=$!
until grep -q "listening on" "$work/log" 2>/dev/null; do
  kill -0 "$sim_pid" 2>/dev/null || { cat "$work/log" >&2; exit 1; }
  sleep 0.02
done
ready=$(ms)
base=$(sed -n 's/.*listening on \(http:[^ ]*\).*/\1/p' "$work/log" | head -1)

token=$(curl -sf -X POST "$base/__control/token" -d '{"email":"gerant@bench.demo"}' |
  python3 -c 'import json,sys; print(json.load(sys.stdin)["access_token"])')

# The app's pull: pages of 500 until has_more is false.
pull=$(python3 - "$base" "$token" <<'PY'
import json, sys, time, urllib.request
base, token = sys.argv[1], sys.argv[2]
cursor, pages, changes, began = "", 0, 0, time.monotonic()
while True:
    url = base + "/oauth/connect/sync/changes?entities=products&limit=500" + ("&cursor=" + cursor if cursor else "")
    req = urllib.request.Request(url, headers={"Authorization": "Bearer " + token, "X-Company": "cmp_bench"})
    page = json.load(urllib.request.urlopen(req))
    pages, changes, cursor = pages + 1, changes + len(page["changes"]["products"]), page["next_cursor"]
    if not page["has_more"]:
        break
print(changes, pages, int((time.monotonic() - began) * 1000))
PY
)
read -r changes pages pull_ms <<<"$pull"

echo "sizes: $sizes"
echo "seed + generation until listening: $((ready - start)) ms"
echo "state file: $(du -h "$work/state.db" | cut -f1)"
echo "products pulled: $changes in $pages pages of 500, $pull_ms ms"
