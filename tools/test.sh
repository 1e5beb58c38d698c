#!/usr/bin/env bash
# Builds and runs every test: the suite as built for play, then again under AddressSanitizer and
# UndefinedBehaviorSanitizer, which stop at the first report.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh
install_missing_packages

jobs=$(nproc)

echo "== build and test"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build -j"$jobs" --output-on-failure

echo "== build and test under the sanitizers"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DKORVANE_SANITIZE=ON >/dev/null
cmake --build build-sanitize -j"$jobs"
ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build-sanitize -j"$jobs" --output-on-failure
