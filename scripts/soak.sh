#!/usr/bin/env bash
# A day at three tills under faults (see README, "Soak"): the full day by default, the short one
# that `make test` runs with SOAK_SALES=150 SOAK_KILLS=3.
#   scripts/soak.sh [BUILD_DIR]   env: SOAK_SALES (2000), SOAK_KILLS (12), SOAK_SEED, SOAK_REPORT
set -euo pipefail
build=$(realpath "${1:-build}")
cd "$(dirname "$0")/.."
export SOAK_SALES="${SOAK_SALES:-2000}" SOAK_KILLS="${SOAK_KILLS:-12}"
export SOAK_REPORT="${SOAK_REPORT:-$PWD/bench/results/soak.json}"
exec bash scripts/with-session.sh bash -c \
  "cd ui && VORENA_BRIDGE_SERVER='$build/bin/vorena-bridge-server' VORENA_PLATFORM_SIM='$build/bin/vorena-platform-sim' npx vitest run --config vitest.soak.config.ts"
