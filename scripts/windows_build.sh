#!/usr/bin/env bash
# Cross-builds the Windows program and its tests with mingw-w64, then packs
# <build>/vesk-vip-windows.zip: the program alone (static: it needs only Windows' own DLLs).
# Usage: scripts/windows_build.sh [build folder, default build-windows]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-windows}
jobs=${JOBS:-$(nproc)}
triple=x86_64-w64-mingw32

scripts/windows_deps.sh "$build"
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESK_WERROR="${VESK_WERROR:-OFF}" >/dev/null
# The compiler's progress goes to a log; its errors are shown when the build fails.
if ! cmake --build "$build" -j "$jobs" >"$build/build.log" 2>&1; then
  grep -E 'error|FAILED|undefined reference' "$build/build.log" | head -n 40 >&2
  echo "windows build: failed (whole log: $build/build.log)" >&2
  exit 1
fi

# The package: the program without its debugging sections, under its own name.
stage="$build/package"
rm -rf "$stage"
mkdir -p "$stage"
$triple-strip -o "$stage/vesk-vip.exe" "$build/vesk-vip.exe"
# Only Windows' own DLLs may be named: anything else would have to ship beside the program.
if $triple-objdump -p "$stage/vesk-vip.exe" | sed -n 's/^\s*DLL Name: //p' |
   grep -viE '^(kernel32|user32|advapi32|shell32|ole32|ws2_32|crypt32|bcrypt|msvcrt|userenv|secur32|gdi32|winhttp)\.dll$'; then
  echo "windows build: vesk-vip.exe needs a DLL that is not part of Windows (listed above)" >&2
  exit 1
fi
rm -f "$build/vesk-vip-windows.zip"
(cd "$stage" && cmake -E tar cf ../vesk-vip-windows.zip --format=zip vesk-vip.exe)
echo "windows build: $build/vesk-vip-windows.zip"
