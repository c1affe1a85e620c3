#!/usr/bin/env bash
# The Debian package of one build:  packaging/deb.sh BUILD_DIR [OUT_DIR]  → OUT_DIR/vorena-desktop_<version>_<arch>.deb
#   /usr/lib/vorena-desktop/   the program folder (the application, the mark that the package
#                              manager owns it)
#   /usr/bin/vorena-desktop    the launcher link; the desktop entry, icons, AppStream metainfo,
#                              manual page, copyright and changelog under /usr/share
# Depends comes from the programs' libraries (dpkg-shlibdeps); the programs the app starts are
# recommended. `make deb` packages the release build (refused unless configured as one,
# packaging/release-settings.sh); the tests package their own build (VORENA_DIST_TEST_BUILD=1).
set -euo pipefail
build=$(realpath "${1:-build}")
here=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${2:-$here/dist}")

source "$here/packaging/release-settings.sh"
require_release_settings "$build" deb
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "deb: no version in $build/CMakeCache.txt" >&2; exit 1; }
arch=$(dpkg --print-architecture)
name=vorena-desktop
maintainer="Vorena <support@vorena.com>"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# dpkg-shlibdeps reads the package list of a source tree and expects the files in debian/<package>.
root="$work/src/debian/$name"
# The builder's umask (often 077 here) must not leak into the package's modes.
umask 022
DESTDIR="$root" cmake --install "$build" --prefix /usr --strip >/dev/null
folder="$root/usr/lib/$name"
echo "installed by the Debian package $name" >"$folder/package-managed"
# The package manager updates this install: the swap helper and its administrator prompt have no use here.
rm "$folder/vorena-update-swap" "$root/usr/share/polkit-1/actions/com.vorena.desktop.update.policy"
rmdir "$root/usr/share/polkit-1/actions" "$root/usr/share/polkit-1"

doc="$root/usr/share/doc/$name"
install -Dm644 "$here/packaging/debian/copyright" "$doc/copyright"
{
  echo "$name ($version) unstable; urgency=medium"
  echo
  echo "  * Release $version."
  echo
  echo " -- $maintainer  $(date -R -u -d "@${SOURCE_DATE_EPOCH:-$(date +%s)}")"
} | gzip -9n >"$doc/changelog.gz"
install -d "$root/usr/share/man/man1"
gzip -9n <"$here/packaging/debian/vorena-desktop.1" >"$root/usr/share/man/man1/vorena-desktop.1.gz"

find "$root" -type d -exec chmod 0755 {} +
find "$root" -type f -perm /111 -exec chmod 0755 {} +
find "$root" -type f ! -perm /111 -exec chmod 0644 {} +

mkdir -p "$root/DEBIAN"  # marks the package's root for dpkg-shlibdeps
printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$name" "$name" >"$work/src/debian/control"
depends=$(cd "$work/src" && dpkg-shlibdeps -O "debian/$name/usr/lib/$name/vorena-desktop" |
  sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { echo "deb: dpkg-shlibdeps found no dependency" >&2; exit 1; }

(cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
chmod 0644 "$root/DEBIAN/md5sums"
cat >"$root/DEBIAN/control" <<CONTROL
Package: $name
Version: $version
Architecture: $arch
Maintainer: $maintainer
Installed-Size: $(du -sk --exclude=DEBIAN "$root" | cut -f1)
Depends: $depends
Recommends: xdg-utils, cups-client, gnome-keyring
Section: misc
Priority: optional
Homepage: https://vorena.com
Description: point of sale for the Vorena commerce platform, working offline
 Vorena Desktop rings up sales and takes payments with or without a network,
 keeps a copy of the merchant's catalogue, customers and recent orders on the
 computer, sends the sales to the platform whenever it can reach it, and prints
 receipts on network, system, Bluetooth and USB thermal printers.
CONTROL

mkdir -p "$out"
deb="$out/${name}_${version}_${arch}.deb"
dpkg-deb --root-owner-group --build "$root" "$deb" >/dev/null
echo "deb: $deb"
