#!/usr/bin/env bash
# Every test of the project: host (CTest), UI logic against the real router (Vitest), and
# end to end against the real application under Xvfb (WebDriver).
set -uo pipefail
build=$(realpath "${1:-build}")
cd "$(dirname "$0")/.."
status=0

echo "== host tests"
# The keychain tests need the private D-Bus session and its keyring.
bash scripts/with-session.sh bash -c "cd '$build' && ctest --output-on-failure" || status=1

echo "== UI tests"
# The bridge server keeps the session in the real keychain: same private session.
bash scripts/with-session.sh bash -c \
  "cd ui && VORENA_BRIDGE_SERVER='$build/bin/vorena-bridge-server' VORENA_PLATFORM_SIM='$build/bin/vorena-platform-sim' npx vitest run" || status=1

echo "== fuzz corpus replay"
# The committed corpora and every past reproducer, once each, under the sanitized fuzz build.
bash scripts/fuzz.sh replay build-fuzz || status=1

echo "== end-to-end tests"
bash scripts/with-session.sh bash -c \
  "VORENA_DESKTOP='$build/bin/vorena-desktop' node --test --test-concurrency=1 tests/e2e/" || status=1

exit $status
