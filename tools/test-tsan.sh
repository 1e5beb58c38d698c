#!/usr/bin/env bash
# Builds the tests of code that runs on several threads (the mixer and its audio thread, the jobs
# that make the sounds at start-up, replays checked at once, a game sent to a board, the server's
# workers and stores) with ThreadSanitizer, and runs them; any report fails the run.
# KORVANE_WERROR=ON makes warnings errors.
#   tools/test-tsan.sh [JOBS]
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh
install_missing_packages

jobs=${1:-$(nproc)}
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_TSAN=ON -DKORVANE_SERVER=ON \
  -DKORVANE_WERROR="${KORVANE_WERROR:-OFF}" >/dev/null
cmake --build build-tsan --target test_mixer test_verify test_board test_server_storage \
  test_server_api -j"$jobs"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tools/tsan-suppressions.txt \
  ctest --test-dir build-tsan -j"$jobs" --output-on-failure
