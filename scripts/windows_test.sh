#!/usr/bin/env bash
# Runs the cross-built C++ tests under Wine (no display needed), in a few shards at once, each
# under a time limit so a hang fails the run instead of holding it. Prints gtest's failures
# and the closing line "N passed, N failed, N skipped".
# Usage: scripts/windows_test.sh [build folder, default build-windows]
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-windows}
shards=${VESK_WINE_SHARDS:-4}
limit=${VESK_WINE_TIMEOUT:-600}
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
[ -x "$wine" ] || { echo "windows tests: wine64 not found (run make setup)" >&2; exit 1; }
[ -f "$build/vesk_tests.exe" ] || { echo "windows tests: $build/vesk_tests.exe missing (run make windows)" >&2; exit 1; }

case $build in /*) build_abs=$build ;; *) build_abs=$PWD/$build ;; esac
export WINEPREFIX=${WINEPREFIX:-$build_abs/wineprefix}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko install prompts in a fresh prefix
# Wine's own first-start output (the prefix being made) is not the tests'.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  timeout 300 "$wine" wineboot -i >/dev/null 2>&1 || true
fi

out=$(mktemp -d)
trap 'rm -rf "$out"; "$wineserver" -k >/dev/null 2>&1 || true' EXIT
pids=()
for ((i = 0; i < shards; i++)); do
  GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$i \
    timeout -k 10 "$limit" "$wine" "$build/vesk_tests.exe" --gtest_brief=1 \
    --gtest_output="xml:Z:$out/shard$i.xml" \
    >"$out/shard$i.log" 2>&1 &
  pids+=($!)
done
status=0
for ((i = 0; i < shards; i++)); do
  rc=0
  wait "${pids[$i]}" || rc=$?
  if [ "$rc" -ne 0 ]; then
    status=1
    [ "$rc" -eq 124 ] && echo "windows tests: shard $i did not finish within ${limit}s (a hang?)"
    grep -v '^Running main()' "$out/shard$i.log" | grep -v '^$'
  fi
done

# Counts from the gtest reports; a shard that never wrote one counts as a failure.
passed=0 failed=0 skipped=0
for ((i = 0; i < shards; i++)); do
  x="$out/shard$i.xml"
  if [ ! -s "$x" ]; then failed=$((failed + 1)); status=1; continue; fi
  t=$(sed -n 's/.*<testsuites tests="\([0-9]*\)".*/\1/p' "$x" | head -n1)
  f=$(sed -n 's/.*<testsuites tests="[0-9]*" failures="\([0-9]*\)".*/\1/p' "$x" | head -n1)
  s=$(grep -c '<skipped' "$x" || true)
  passed=$((passed + ${t:-0} - ${f:-0} - s))
  failed=$((failed + ${f:-0}))
  skipped=$((skipped + s))
done
[ "$failed" -gt 0 ] && status=1
echo "wine: $passed passed, $failed failed, $skipped skipped"
exit $status
