#!/usr/bin/env bash
# Runs every benchmark under bench/ and prints its figures.
set -uo pipefail
cd "$(dirname "$0")/.."
status=0
for exe in build/bench_*; do
  [ -x "$exe" ] || continue
  echo "== $exe"; "$exe" || status=1
done
for js in $(find bench -name '*.bench.mjs' | sort); do
  echo "== $js"; node "$js" || status=1
done
# The soak runs an hour by default, far longer than the rest: only when asked, for that many minutes.
[ -n "${BENCH_SOAK_MINUTES:-}" ] && { echo "== bench/soak/soak.mjs"; node bench/soak/soak.mjs --minutes "$BENCH_SOAK_MINUTES" || status=1; }
exit $status
