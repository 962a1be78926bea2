#!/usr/bin/env bash
# Runs every benchmark under bench/, prints its figures, and ends with one table of the checked
# figures (figure, reference, ratio, target, met or not). Fails when any target is missed or any
# bench fails to run to its end.
#   BUILD=<dir>              the build folder holding bench_* and vesk-vip (default build)
#   BENCH_ONLY=<regex>       only the benches whose path matches
#   BENCH_SCALE=1            also bench/scale (many game windows at once; about 15 minutes)
#   BENCH_SOAK_MINUTES=<n>   also the soak, for that many minutes
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD="${BUILD:-build}"
export BUILD
export VESK_EXE="${VESK_EXE:-$PWD/$BUILD/vesk-vip}"
only="${BENCH_ONLY:-}"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
status=0
n=0

run() {
  local label="$1"; shift
  [ -z "$only" ] || [[ "$label" =~ $only ]] || return 0
  n=$((n + 1))
  local log="$out/$(printf '%03d' "$n").log"
  echo "== $label"
  "$@" 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  if [ "$rc" -ne 0 ]; then
    status=1
    # A bench that stopped without stating a missed figure is a row of its own.
    grep -q '^\[figure\] .*| MISSED$' "$log" || echo "[figure] $label: ended with exit code $rc | - | - | - | runs to its end | MISSED" >>"$log"
  fi
}

for exe in "$BUILD"/bench_*; do
  [ -x "$exe" ] || continue
  run "$exe" "$exe"
done
for js in $(find bench -name '*.bench.mjs' -not -path 'bench/scale/*' | sort); do
  run "$js" node "$js"
done
[ -n "${BENCH_SCALE:-}" ] && run bench/scale/scale.mjs node bench/scale/scale.mjs
[ -n "${BENCH_SOAK_MINUTES:-}" ] && run bench/soak/soak.mjs node bench/soak/soak.mjs --minutes "$BENCH_SOAK_MINUTES"

echo
echo "== summary"
cat "$out"/*.log 2>/dev/null | grep '^\[figure\] ' | sed 's/^\[figure\] //' | perl -CS -ne '
  BEGIN { printf "%-72s %-14s %-14s %-9s %-14s %s\n", "figure", "value", "reference", "ratio", "target", "result"; }
  chomp; my @f = split / \| /; $total++; $missed++ if $f[5] eq "MISSED";
  printf "%-72s %-14s %-14s %-9s %-14s %s\n", substr($f[0], 0, 72), @f[1..5];
  END { printf "\n%d figures, %d missed\n", $total, $missed; exit($missed ? 1 : 0) }' || status=1
exit $status
