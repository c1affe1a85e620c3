#!/usr/bin/env bash
# Runs the host and simulator tests, then the UI tests against the bridge server, from a build
# made with -DVORENA_SANITIZE=ON. Any sanitizer report ends the program that has it, so the
# test that ran it fails.
set -uo pipefail
build=$(realpath "${1:-build-sanitize}")
cd "$(dirname "$0")/.."
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
status=0

echo "== sanitized host and simulator tests"
bash scripts/with-session.sh bash -c "cd '$build' && ctest --output-on-failure" || status=1

echo "== UI tests against the sanitized bridge server"
bash scripts/with-session.sh bash -c \
  "cd ui && VORENA_BRIDGE_SERVER='$build/bin/vorena-bridge-server' VORENA_PLATFORM_SIM='$build/bin/vorena-platform-sim' npx vitest run" || status=1

exit $status
