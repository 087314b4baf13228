#!/usr/bin/env bash
# Statistical queries on one thread and on several, through zorvel-verify:
# wall time of each whole run, and the ratio one thread / several threads.
# The queries: an estimate to a half-width of 0.002 (461,110 runs) on the
# shipped example and on the example grown to ten processes (every location
# without an upper invariant keeps its exit rate), an expected value over
# 20,000 runs, a simulation of 10,000 runs (also with its plot written to
# files) and a hypothesis test that takes some 200,000 runs. The seed is
# fixed, so both columns make the same runs.
#
# Usage: bench/smc/statistical_threads.sh [ZORVEL_VERIFY] [THREADS]
# (default build/server/zorvel-verify and the number of cores).
set -euo pipefail
cd "$(dirname "$0")/../.."
verify=${1:-build/server/zorvel-verify}
threads=${2:-$(nproc)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed 's/const int N = 4;/const int N = 10;/' examples/fischer.xml >"$work/fischer10.xml"

seconds() {
  /usr/bin/time -f %e -o "$work/time" "$verify" --seed 1 "$@" >/dev/null || true
  cat "$work/time"
}

printf '%-58s %9s %9s %7s\n' query "1 thread" "$threads thr" ratio
run() {
  local label=$1; shift
  local one many
  one=$(seconds --threads 1 "$@")
  many=$(seconds --threads "$threads" "$@")
  printf '%-58s %8ss %8ss %6.2fx\n' "$label" "$one" "$many" "$(echo "$one / $many" | bc -l)"
}
run "Pr[<=100](<> P(1).cs), epsilon 0.002" --epsilon 0.002 examples/fischer.xml -q 'Pr[<=100](<> P(1).cs)'
run "the same, 10 processes" --epsilon 0.002 "$work/fischer10.xml" -q 'Pr[<=100](<> P(1).cs)'
run "E[<=100; 20000](max: P(1).x)" examples/fischer.xml -q 'E[<=100; 20000](max: P(1).x)'
run "simulate 10000 [<=100] {P(1).x, id}" examples/fischer.xml -q 'simulate 10000 [<=100] {P(1).x, id}'
mkdir "$work/plots"
run "the same, its plot written to files" --plot "$work/plots" examples/fischer.xml \
  -q 'simulate 10000 [<=100] {P(1).x, id}'
run "Pr[<=50](<> P(1).cs) >= 0.908, delta 0.0005" --delta-minus 0.0005 --delta-plus 0.0005 examples/fischer.xml \
  -q 'Pr[<=50](<> P(1).cs) >= 0.908'
