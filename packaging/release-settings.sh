# Sourced by deb.sh and dist.sh: a build is packaged only when configured as a release, with the
# checks its configuration made (CMakeLists.txt) made again on what its cache holds, so that a demo
# build (VORENA_DEMO_BUILD) or a build for tests is never shipped. VORENA_DIST_TEST_BUILD=1, which
# only the tests set, lets them package their own build.
#   require_release_settings BUILD_DIR WHO
require_release_settings() {
  local build=$1 who=$2 problems="" setting value
  [ "${VORENA_DIST_TEST_BUILD:-}" = 1 ] && return 0
  cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
  if [ "$(cache VORENA_TEST_OVERRIDES)" != OFF ]; then
    echo "$who: $build is a build for tests (VORENA_TEST_OVERRIDES is not OFF); make $who builds the release" >&2
    return 1
  fi
  for setting in VORENA_APP_URL VORENA_API_URL VORENA_UPDATER_ENDPOINT VORENA_SUPPORT_CHAT_URL; do
    value=$(cache "$setting")
    if ! [[ $value =~ ^https://[^/?#] ]]; then
      problems+=$'\n'"  $setting is not an https:// address: \"$value\""
    elif [[ $value =~ ^https://(localhost|127\.[0-9.]+|\[::1\])(:[0-9]*)?([/?#]|$) ]]; then
      problems+=$'\n'"  $setting names this machine, not the platform: \"$value\""
    fi
  done
  [ -n "$(cache VORENA_UPDATER_PUBKEY)" ] || problems+=$'\n'"  VORENA_UPDATER_PUBKEY (the update signature key) is empty"
  if [ -n "$problems" ]; then
    echo "$who: $build is not a release build:$problems" >&2
    return 1
  fi
}
