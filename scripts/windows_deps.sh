#!/usr/bin/env bash
# Builds the libraries the Windows program links, for the mingw-w64 target, from Debian's own
# source packages (the versions the Linux build links), into <build>/deps/root.
# Usage: scripts/windows_deps.sh [build folder, default build-windows]
# Quiet and quick when the folder already holds this script's build of every library; the
# system's apt configuration is never touched (a private source list and state folder).
set -euo pipefail
cd "$(dirname "$0")/.."
root_dir=$PWD
build=${1:-build-windows}
mkdir -p "$build"
build=$(cd "$build" && pwd)
deps=$build/deps
prefix=$deps/root
log=$deps/build.log
jobs=${JOBS:-$(nproc)}
triple=x86_64-w64-mingw32
toolchain=$root_dir/cmake/mingw-w64.cmake

# Source package → what this script builds from it.
pkgs=(libsodium libzip sqlite3 googletest nlohmann-json3 tl-expected cpp-httplib)

# The cache key: this script and the toolchain file, plus the Debian version of every package
# (recorded on the first build; a folder built by another script version is rebuilt).
key=$(cat "$0" "$toolchain" | sha256sum | cut -c1-16)
if [ -f "$deps/ready" ] && [ "$(head -n1 "$deps/ready")" = "$key" ]; then
  exit 0
fi

step="preparing"
trap 'echo "windows deps: failed while $step (log: $log)" >&2; tail -n 30 "$log" >&2' ERR
rm -rf "$deps"
mkdir -p "$deps/apt/lists/partial" "$deps/apt/cache/archives/partial" "$deps/src" "$prefix"
: >"$log"
echo "windows deps: building ${pkgs[*]} for $triple (once; cached in $deps)"

# A deb-src twin of the system's own Debian entries, in a folder of its own.
step="writing the source list"
found=0
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  if grep -qi '^URIs:.*debian' "$f"; then
    sed 's/^Types: deb$/Types: deb-src/' "$f" >"$deps/apt/$(basename "$f")"
    found=1
  fi
done
if [ -f /etc/apt/sources.list ] && grep -q '^deb .*debian' /etc/apt/sources.list; then
  grep '^deb .*debian' /etc/apt/sources.list | sed 's/^deb /deb-src /' >"$deps/apt/system.list"
  found=1
fi
[ "$found" = 1 ] || { echo "windows deps: no Debian entry in the system's apt sources" >&2; exit 1; }
apt_opts=(-o Dir::Etc::sourcelist=/dev/null -o Dir::Etc::sourceparts="$deps/apt"
          -o Dir::State::Lists="$deps/apt/lists" -o Dir::Cache="$deps/apt/cache"
          -o APT::Sandbox::User=root -qq)

step="reading the source package lists (apt-get update)"
apt-get "${apt_opts[@]}" update >>"$log" 2>&1
step="fetching the source packages (apt-get source)"
(cd "$deps/src" && apt-get "${apt_opts[@]}" source --download-only "${pkgs[@]}" >>"$log" 2>&1)
step="unpacking the source packages (dpkg-source, with Debian's patches)"
versions=()
for p in "${pkgs[@]}"; do
  dsc=$(ls "$deps/src/${p}"_*.dsc | head -n1)
  ver=$(sed -n 's/^Version: //p' "$dsc")
  versions+=("$p $ver")
  (cd "$deps/src" && dpkg-source --no-check -x "$(basename "$dsc")" "$p" >>"$log" 2>&1)
done

cmake_cross=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
             -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF)
export VESK_WIN_DEPS=$prefix

build_sodium() {
  cd "$deps/src/libsodium"
  [ -x configure ] || ./autogen.sh -s
  ./configure --host=$triple CC=$triple-gcc-posix --prefix="$prefix" --disable-shared \
    --enable-static --disable-dependency-tracking
  make -j"$jobs"
  make install
}

build_zip() {
  cmake -S "$deps/src/libzip" -B "$deps/obj/libzip" "${cmake_cross[@]}" \
    -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_GNUTLS=OFF -DENABLE_OPENSSL=OFF \
    -DENABLE_MBEDTLS=OFF -DENABLE_COMMONCRYPTO=OFF -DENABLE_WINDOWS_CRYPTO=ON -DBUILD_TOOLS=OFF \
    -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
  cmake --build "$deps/obj/libzip" -j "$jobs"
  cmake --install "$deps/obj/libzip"
}

# The source tree is SQLite's canonical one: its one-file form is generated on this machine
# (tclsh), then compiled for the target.
build_sqlite() {
  mkdir -p "$deps/obj/sqlite3"
  cd "$deps/obj/sqlite3"
  "$deps/src/sqlite3/configure" --disable-tcl >/dev/null
  make sqlite3.c sqlite3.h
  $triple-gcc-posix -O2 -c sqlite3.c -o sqlite3.o -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION
  $triple-ar rcs libsqlite3.a sqlite3.o
  install -D -m 0644 libsqlite3.a "$prefix/lib/libsqlite3.a"
  install -D -m 0644 sqlite3.h "$prefix/include/sqlite3.h"
  install -D -m 0644 "$deps/src/sqlite3/src/sqlite3ext.h" "$prefix/include/sqlite3ext.h" 2>/dev/null || true
}

build_gtest() {
  cmake -S "$deps/src/googletest" -B "$deps/obj/googletest" "${cmake_cross[@]}" -Dgtest_disable_pthreads=OFF
  cmake --build "$deps/obj/googletest" -j "$jobs"
  cmake --install "$deps/obj/googletest"
}

# Header-only libraries; cpp-httplib is split once into a header and one source file, so its
# implementation compiles once instead of in every file that includes it.
install_headers() {
  mkdir -p "$prefix/include/nlohmann" "$prefix/include/tl" "$prefix/src"
  cp "$deps/src/nlohmann-json3/single_include/nlohmann/"*.hpp "$prefix/include/nlohmann/"
  cp "$deps/src/tl-expected/include/tl/expected.hpp" "$prefix/include/tl/"
  (cd "$deps/src/cpp-httplib" && python3 ./split.py -o "$deps/obj/httplib" >/dev/null)
  cp "$deps/obj/httplib/httplib.h" "$prefix/include/httplib.h"
  cp "$deps/obj/httplib/httplib.cc" "$prefix/src/httplib.cc"
}

step="building libsodium"; (build_sodium) >>"$log" 2>&1 &
p1=$!
step="building libzip"; (build_zip) >>"$log" 2>&1 &
p2=$!
step="building SQLite"; (build_sqlite) >>"$log" 2>&1 &
p3=$!
step="building googletest"; (build_gtest) >>"$log" 2>&1 &
p4=$!
step="building libsodium"; wait $p1
step="building libzip"; wait $p2
step="building SQLite"; wait $p3
step="building googletest"; wait $p4
step="installing the header-only libraries"; install_headers >>"$log" 2>&1

{ echo "$key"; printf '%s\n' "${versions[@]}"; } >"$deps/ready"
rm -rf "$deps/obj" "$deps/apt/cache"
echo "windows deps: ready ($(tail -n +2 "$deps/ready" | tr '\n' ';' | sed 's/;$//; s/;/, /g'))"
