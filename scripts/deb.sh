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
doc="$root/usr/share/doc/vesk-vip"
install -d -m 0755 "$root/DEBIAN" "$root/usr/bin" "$root/usr/lib/vesk-vip" "$root/usr/share/applications" \
  "$root/usr/share/icons/hicolor/192x192/apps" "$root/usr/share/man/man1" "$doc"
bin="$root/usr/lib/vesk-vip/vesk-vip"
install -m 0755 "$exe" "$bin"

# The program goes in stripped; its debug symbols go into a package of their own beside it,
# found by the program's build id as debuggers look for them.
dbg="$stage/dbgsym"
build_id=$(readelf -n "$bin" | sed -n 's/^ *Build ID: *\([0-9a-f]*\)$/\1/p' | head -n1)
if [ -n "$build_id" ]; then
  debug_file="usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug"
else
  debug_file="usr/lib/debug/usr/lib/vesk-vip/vesk-vip.debug"
fi
install -d -m 0755 "$dbg/DEBIAN" "$(dirname "$dbg/$debug_file")" "$dbg/usr/share/doc"
objcopy --only-keep-debug --compress-debug-sections "$bin" "$dbg/$debug_file"
chmod 0644 "$dbg/$debug_file"
strip --remove-section=.comment --remove-section=.note --strip-unneeded "$bin"
objcopy --add-gnu-debuglink="$dbg/$debug_file" "$bin"
ln -s vesk-vip "$dbg/usr/share/doc/vesk-vip-dbgsym"

# Tells the program its folder belongs to the package manager: files go to the user's data
# folder, and updates come through the system's packages.
echo "installed by the vesk-vip Debian package" >"$root/usr/lib/vesk-vip/vesk-vip.packaged"
chmod 0644 "$root/usr/lib/vesk-vip/vesk-vip.packaged"
ln -s ../lib/vesk-vip/vesk-vip "$root/usr/bin/vesk-vip"
install -m 0644 packaging/vesk-vip.desktop "$root/usr/share/applications/vesk-vip.desktop"
install -m 0644 assets/ui/icon.png "$root/usr/share/icons/hicolor/192x192/apps/vesk-vip.png"
sed "s/@VERSION@/$version/" packaging/vesk-vip.1 | gzip -9n >"$root/usr/share/man/man1/vesk-vip.1.gz"
install -m 0644 README.md "$doc/README.md"
install -m 0644 packaging/copyright "$doc/copyright"
# The changelog's newest entry names the package's version; a build of another version gets an
# entry of its own on top.
changelog="$stage/changelog"
if [ "$(dpkg-parsechangelog -l packaging/changelog -S Version)" = "$version" ]; then
  cp packaging/changelog "$changelog"
else
  when=$(date -R ${SOURCE_DATE_EPOCH:+-d @$SOURCE_DATE_EPOCH})
  printf 'vesk-vip (%s) unstable; urgency=medium\n\n  * Local build.\n\n -- %s  %s\n\n' \
    "$version" "Vesk VIP <vesk-vip@users.invalid>" "$when" >"$changelog"
  cat packaging/changelog >>"$changelog"
fi
gzip -9n <"$changelog" >"$doc/changelog.gz"
chmod 0644 "$root/usr/share/man/man1/vesk-vip.1.gz" "$doc/changelog.gz"

# The shared libraries the executable links, as dpkg-shlibdeps reads them, plus what it starts
# (the browser, the folder opener) and the fonts its pages need.
mkdir -p "$stage/debian"
printf 'Source: vesk-vip\n\nPackage: vesk-vip\nArchitecture: any\n' >"$stage/debian/control"
shlibs=$(cd "$stage" && dpkg-shlibdeps -O "root/usr/lib/vesk-vip/vesk-vip" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
[ -n "$shlibs" ] || { echo "deb: dpkg-shlibdeps found no library dependencies" >&2; exit 1; }
maintainer="Vesk VIP <vesk-vip@users.invalid>"
size=$(du -sk --exclude=DEBIAN "$root" | cut -f1)
cat >"$root/DEBIAN/control" <<CONTROL
Package: vesk-vip
Version: $version
Architecture: $arch
Maintainer: $maintainer
Installed-Size: $size
Depends: $shlibs, chromium, fonts-noto-color-emoji, fonts-noto-mono, xdg-utils
Section: utils
Priority: optional
Homepage: https://vesk-vip.invalid/
Description: multi-account launcher and automation assistant for an H5 MMORPG
 Opens an isolated game window per account, logs in and reconnects by itself
 and works through each account's queue of in-game jobs. A launcher window
 shows every account live. It ships a practice world to try it offline.
CONTROL

dbg_size=$(du -sk --exclude=DEBIAN "$dbg" | cut -f1)
cat >"$dbg/DEBIAN/control" <<CONTROL
Package: vesk-vip-dbgsym
Source: vesk-vip
Version: $version
Auto-Built-Package: debug-symbols
Architecture: $arch
Maintainer: $maintainer
Installed-Size: $dbg_size
Depends: vesk-vip (= $version)
Section: debug
Priority: optional
Description: debug symbols for vesk-vip
${build_id:+Build-Ids: $build_id}
CONTROL
sed -i '/^$/d' "$dbg/DEBIAN/control"

# What dpkg --verify checks the installed files against.
for r in "$root" "$dbg"; do
  (cd "$r" && find . -type f ! -path './DEBIAN/*' -printf '%P\0' | LC_ALL=C sort -z | xargs -0 md5sum >DEBIAN/md5sums)
  chmod 0644 "$r/DEBIAN/md5sums"
done

mkdir -p "$out"
dpkg-deb --root-owner-group -Zgzip --build "$root" "$out/$name.deb" >/dev/null
dpkg-deb --root-owner-group -Zgzip --build "$dbg" "$out/vesk-vip-dbgsym_${version}_${arch}.deb" >/dev/null
# The package first, then its debug symbols.
echo "$out/$name.deb"
echo "$out/vesk-vip-dbgsym_${version}_${arch}.deb"
