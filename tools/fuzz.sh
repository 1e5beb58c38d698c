#!/usr/bin/env bash
# Builds the fuzzers with clang and runs each for a bounded time: tools/fuzz.sh [SECONDS] [TARGET...]
# (60 seconds each by default; targets: script, config). New inputs go to build-fuzz/corpus/, not to
# the committed seeds in fuzz/corpus/; an input that breaks a reader is kept in build-fuzz/artifacts/
# and fails the run. KORVANE_WERROR=ON makes warnings errors.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(script config)

cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DKORVANE_FUZZ=ON -DKORVANE_TESTS=OFF \
  -DKORVANE_WERROR="${KORVANE_WERROR:-OFF}" >/dev/null
cmake --build build-fuzz -j"${KORVANE_JOBS:-$(nproc)}" --target "${targets[@]/#/fuzz_}"

mkdir -p build-fuzz/artifacts
for target in "${targets[@]}"; do
  mkdir -p "build-fuzz/corpus/$target"
  echo "== fuzz $target for $seconds s"
  # The first folder takes the new inputs; the committed seeds are only read.
  log="build-fuzz/fuzz-$target.log"
  status=0
  build-fuzz/fuzz/fuzz_"$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="build-fuzz/artifacts/$target-" \
    "build-fuzz/corpus/$target" "fuzz/corpus/$target" >"$log" 2>&1 || status=$?
  grep -E "^(Done |stat::number_of_executed_units|stat::new_units_added)" "$log" || true
  if [ "$status" -ne 0 ]; then
    tail -n 40 "$log" >&2
    echo "fuzz $target failed with status $status; the input is in build-fuzz/artifacts/" >&2
    exit 1
  fi
done
