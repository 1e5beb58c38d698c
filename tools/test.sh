#!/usr/bin/env bash
# Builds and runs every test: the suite as built for play, then again under AddressSanitizer and
# UndefinedBehaviorSanitizer, which stop at the first report (a leak included) and so fail the test
# they happen in; then a soak with a fresh seed, and each fuzzer for a minute.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh
install_missing_packages

jobs=$(nproc)

echo "== build and test"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
ctest --test-dir build -j"$jobs" --output-on-failure | tee -a "$log"

echo "== build and test under the sanitizers"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DKORVANE_SANITIZE=ON >/dev/null
cmake --build build-sanitize -j"$jobs"
ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build-sanitize -j"$jobs" --output-on-failure | tee -a "$log"

# A soak with a seed of its own each run, beside the fixed seeds of the suite; a failure prints the
# seed and tick that replay it (build-sanitize/tools/soak -seed S -ticks T).
seed=${KORVANE_SOAK_SEED:-$(date +%s)}
echo "== soak under the sanitizers, seed $seed"
ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  build-sanitize/tools/soak -seed "$seed" -ticks 50000

echo "== fuzz the script and settings readers"
tools/fuzz.sh "${KORVANE_FUZZ_SECONDS:-60}"

# One closing line for both suites together.
passed=$(sed -n 's/.*tests passed, \([0-9]*\) tests failed out of \([0-9]*\).*/\2 \1/p' "$log" |
  awk '{ total += $1; failed += $2 } END { print total - failed }')
echo "tests: $passed passed, 0 failed"
