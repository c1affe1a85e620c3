#!/usr/bin/env bash
# `make dist`: the release of this build for one platform, in $VORENA_DIST_DIR (default dist/):
#   vorena-desktop-<version>-<platform>.tar.gz          the application folder, gzip tar
#   vorena-desktop-<version>-<platform>.tar.gz.minisig  its Minisign signature
#   latest.json                                         the release description the updater reads
#   vorena-desktop_<version>_<arch>.deb                 the Debian package (packaging/deb.sh)
# The signing key's secret half is handed in, never kept here:
#   VORENA_UPDATER_SECRET_KEY  Minisign secret key file (required)
#   VORENA_UPDATER_KEY_PASSWORD_FILE  its password, when the key has one
#   VORENA_DOWNLOAD_BASE_URL   HTTPS address the archives are published under (default: the updater
#                              endpoint's folder + /archives)
#   VORENA_RELEASE_NOTES       release notes (default: none)
# A build for tests (VORENA_TEST_OVERRIDES=ON: its program takes the update key from the
# environment), a demo build and any build whose platform addresses are not HTTPS or whose update
# key is empty are refused unless VORENA_DIST_TEST_BUILD=1, which only the tests set
# (packaging/release-settings.sh).
set -euo pipefail
build=$(realpath "${1:-build}")
here=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${VORENA_DIST_DIR:-$here/dist}")
platform="linux-$(uname -m)"

cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
version=$(cache_value CMAKE_PROJECT_VERSION)
endpoint=$(cache_value VORENA_UPDATER_ENDPOINT)
base_url="${VORENA_DOWNLOAD_BASE_URL:-${endpoint%/*}/archives}"
key="${VORENA_UPDATER_SECRET_KEY:?set VORENA_UPDATER_SECRET_KEY to the Minisign secret key file}"
[ -f "$key" ] || { echo "dist: no secret key at $key" >&2; exit 1; }
[ -n "$version" ] || { echo "dist: no version in $build/CMakeCache.txt" >&2; exit 1; }
source "$here/packaging/release-settings.sh"
require_release_settings "$build" dist

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cmake --install "$build" --prefix "$stage" --strip >/dev/null
name="vorena-desktop-$version-$platform.tar.gz"
mkdir -p "$out"
# Owners and times of the build machine do not belong in the release.
tar --sort=name --owner=0 --group=0 --numeric-owner -C "$stage/lib" -czf "$out/$name" vorena-desktop

sign=(minisign -S -s "$key" -m "$out/$name" -x "$out/$name.minisig" -t "vorena-desktop $version $platform")
if [ -n "${VORENA_UPDATER_KEY_PASSWORD_FILE:-}" ]; then
  "${sign[@]}" <"$VORENA_UPDATER_KEY_PASSWORD_FILE" >/dev/null
else
  "${sign[@]}" </dev/null >/dev/null
fi

python3 - "$out/latest.json" "$version" "$platform" "$base_url/$name" "$out/$name.minisig" <<'PY'
import base64, datetime, json, os, sys
path, version, platform, url, sig = sys.argv[1:]
release = {
    "version": version,
    "notes": os.environ.get("VORENA_RELEASE_NOTES", ""),
    "pub_date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
    "platforms": {platform: {"url": url, "signature": base64.b64encode(open(sig, "rb").read()).decode()}},
}
with open(path, "w") as f:
    json.dump(release, f, indent=2)
    f.write("\n")
PY
bash "$here/packaging/deb.sh" "$build" "$out"
echo "dist: $out/$name, $out/$name.minisig, $out/latest.json"
