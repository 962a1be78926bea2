#!/usr/bin/env bash
# Builds the Debian package from a finished build: scripts/deb.sh [BUILD_DIR [OUT_DIR]].
# The one executable carries the interface, the bot and the practice world inside it.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=${2:-$build}
exe="$build/vesk-vip"
[ -x "$exe" ] || { echo "deb: no $exe; run 'make build' first" >&2; exit 1; }

version=${VESK_DEB_VERSION:-$(sed -nE 's/^project\(vesk_vip VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)}
version=${version:-0.0.0}
arch=$(dpkg --print-architecture)
name="vesk-vip_${version}_${arch}"

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
root="$stage/root"
install -d -m 0755 "$root/DEBIAN" "$root/usr/bin" "$root/usr/lib/vesk-vip" \
  "$root/usr/share/applications" "$root/usr/share/icons/hicolor/192x192/apps" "$root/usr/share/doc/vesk-vip"
install -m 0755 "$exe" "$root/usr/lib/vesk-vip/vesk-vip"
strip --strip-debug "$root/usr/lib/vesk-vip/vesk-vip"
# Tells the program its folder belongs to the package manager: files go to the user's data
# folder, and updates come through the system's packages.
echo "installed by the vesk-vip Debian package" >"$root/usr/lib/vesk-vip/vesk-vip.packaged"
chmod 0644 "$root/usr/lib/vesk-vip/vesk-vip.packaged"
ln -s ../lib/vesk-vip/vesk-vip "$root/usr/bin/vesk-vip"
install -m 0644 packaging/vesk-vip.desktop "$root/usr/share/applications/vesk-vip.desktop"
install -m 0644 assets/ui/icon.png "$root/usr/share/icons/hicolor/192x192/apps/vesk-vip.png"
install -m 0644 README.md "$root/usr/share/doc/vesk-vip/README.md"

# The shared libraries the executable links, as dpkg-shlibdeps reads them, plus what it starts
# (the browser, the folder opener) and the fonts its pages need.
mkdir -p "$stage/debian"
printf 'Source: vesk-vip\n\nPackage: vesk-vip\nArchitecture: any\n' >"$stage/debian/control"
shlibs=$(cd "$stage" && dpkg-shlibdeps -O "root/usr/lib/vesk-vip/vesk-vip" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
[ -n "$shlibs" ] || { echo "deb: dpkg-shlibdeps found no library dependencies" >&2; exit 1; }
size=$(du -sk --exclude=DEBIAN "$root" | cut -f1)
cat >"$root/DEBIAN/control" <<CONTROL
Package: vesk-vip
Version: $version
Architecture: $arch
Maintainer: Vesk VIP <vesk-vip@users.invalid>
Installed-Size: $size
Depends: $shlibs, chromium, fonts-noto-color-emoji, fonts-noto-mono, xdg-utils
Section: games
Priority: optional
Homepage: https://vesk-vip.invalid/
Description: multi-account launcher and automation assistant for an H5 MMORPG
 Opens an isolated game window per account, logs in and reconnects by itself
 and works through each account's queue of in-game jobs. A launcher window
 shows every account live. It ships a practice world to try it offline.
CONTROL

mkdir -p "$out"
dpkg-deb --root-owner-group -Zgzip --build "$root" "$out/$name.deb" >/dev/null
echo "$out/$name.deb"
