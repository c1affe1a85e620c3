#!/usr/bin/env bash
# Runs the host and simulator tests, then the UI tests against the bridge server, from a build
# made with -DVORENA_SANITIZE=ON. Any sanitizer report ends the program that has it, so the
# test that ran it fails.
set -uo pipefail
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
exec bash "$(dirname "$0")/test.sh" "${1:-build-sanitize}" host ui
