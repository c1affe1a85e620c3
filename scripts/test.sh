#!/usr/bin/env bash
# The project's tests against one build: host (CTest), UI logic against the real router (Vitest),
# a short soak day (three tills under faults), the fuzz corpora replayed under the sanitizers,
# end to end against the real application under Xvfb (WebDriver), and the Debian package of the
# build checked by Debian's tools and started from a throwaway root.
#   scripts/test.sh [BUILD_DIR] [layers|host|ui|soak|fuzz|e2e|package ...]   every stage when none is named
set -uo pipefail
build=$(realpath "${1:-build}")
shift $(($# > 0 ? 1 : 0))
stages=("$@")
((${#stages[@]} == 0)) && stages=(layers host ui soak fuzz e2e package)
cd "$(dirname "$0")/.."
status=0

for stage in "${stages[@]}"; do
  case "$stage" in
    layers)
      echo "== layers"
      { node scripts/check-layers.mjs && node --test scripts/check-layers.test.mjs scripts/check-guide.test.mjs; } || status=1 ;;
    host)
      echo "== host tests"
      # The keychain tests need the private D-Bus session and its keyring.
      bash scripts/with-session.sh bash -c "cd '$build' && ctest --output-on-failure" || status=1 ;;
    ui)
      echo "== UI tests"
      # The bridge server keeps the session in the real keychain: same private session.
      bash scripts/with-session.sh bash -c \
        "cd ui && VORENA_BRIDGE_SERVER='$build/bin/vorena-bridge-server' VORENA_PLATFORM_SIM='$build/bin/vorena-platform-sim' npx vitest run" || status=1 ;;
    soak)
      echo "== soak (short day)"
      SOAK_SALES=150 SOAK_KILLS=3 SOAK_REPORT="$build/soak-short.json" bash scripts/soak.sh "$build" || status=1 ;;
    fuzz)
      echo "== fuzz corpus replay"
      # The committed corpora and every past reproducer, once each, under the sanitized fuzz build.
      bash scripts/fuzz.sh replay build-fuzz || status=1 ;;
    e2e)
      echo "== end-to-end tests"
      bash scripts/with-session.sh bash -c \
        "VORENA_DESKTOP='$build/bin/vorena-desktop' node --test --test-concurrency=1 tests/e2e/" || status=1 ;;
    package)
      echo "== package"
      # What may be configured and packaged as a release; then the test build packaged as
      # `make deb` packages the release one: same script, same checks.
      node --test packaging/release-settings.test.mjs || status=1
      bash packaging/check-deb.sh "$build" || status=1 ;;
    *)
      echo "unknown test stage: $stage (layers, host, ui, soak, fuzz, e2e, package)" >&2
      exit 2 ;;
  esac
done

exit $status
