#!/usr/bin/env bash
# The package of a build, checked by Debian's own tools: lintian (no error, and no warning but
# those explained in packaging/debian/lintian-accepted), desktop-file-validate, appstreamcli; then
# unpacked into a throwaway root whose program is started under Xvfb to its first screen.
#   packaging/check-deb.sh BUILD_DIR
set -euo pipefail
build=$(realpath "${1:-build}")
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d -t vorena-deb.XXXXXX)
trap 'rm -rf "$work"' EXIT

VORENA_DIST_TEST_BUILD=1 bash "$here/packaging/deb.sh" "$build" "$work/out"
deb=$(echo "$work"/out/*.deb)

accepted=$(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$here/packaging/debian/lintian-accepted" | awk '{print $1}' | paste -sd, -)
echo "lintian ${deb##*/}"
lintian --fail-on error,warning ${accepted:+--suppress-tags "$accepted"} "$deb"

root="$work/root"
dpkg-deb -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/com.vorena.desktop.desktop"
appstreamcli validate --no-net "$root/usr/share/metainfo/com.vorena.desktop.metainfo.xml"

VORENA_DEB="$deb" VORENA_DEB_ROOT="$root" bash "$here/scripts/with-session.sh" \
  node --test --test-concurrency=1 "$here/packaging/installed.test.mjs"
