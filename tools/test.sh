#!/usr/bin/env bash
# Builds and runs every test: the suite as built for play, then again under AddressSanitizer and
# UndefinedBehaviorSanitizer, which stop at the first report (a leak included) and so fail the test
# they happen in; then a soak with a fresh seed, the tests of code on two threads under
# ThreadSanitizer, both ARM builds' suites, frames and packages under qemu, the browser build in
# headless Chromium and its unit tests under node, and each fuzzer for a minute. Warnings are errors.
# A step that fails does not stop the later ones: the summary names it, and the script then fails.
# KORVANE_JOBS sets the parallel jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh
install_missing_packages

jobs=${KORVANE_JOBS:-$(nproc)}
summary=()
failed_steps=()
passed_total=0
failed_total=0
failures=()

fail_step() {
  summary+=("$1: $2")
  failed_steps+=("$1")
}

# Keeps, from a failed step's log, the names of the tests that failed and the first lines of what
# they reported, so that the end of the run says what broke without a search through the whole log:
# note_failures STEP LOG
note_failures() {
  local step=$1 log=$2 line
  while IFS= read -r line; do
    failures+=("$step: $line")
  done < <(
    {
      # ctest's list, node's test runner, and the frame and package checks of the ARM script
      grep -E '^[[:space:]]+[0-9]+ - .+ \(.+\)$|^not ok [0-9]+ - |differs: |does not draw' "$log" |
        grep -v '(Skipped)$' | sed 's/^[[:space:]]*//'
      # gtest's and the sanitizers' first words on each failure
      grep -E -A6 ': Failure$|^==[0-9]+==ERROR|runtime error:|ThreadSanitizer' "$log" | head -n 40
    } | head -n 60
  )
}

# Configures and builds one tree: build_tree NAME DIR CMAKE_OPTION...
build_tree() {
  local name=$1 dir=$2
  shift 2
  if cmake -S . -B "$dir" -DKORVANE_WERROR=ON "$@" >/dev/null && cmake --build "$dir" -j"$jobs"; then
    return 0
  fi
  fail_step "$name" "the build failed, no tests ran"
  return 1
}

# Runs one suite and takes its own figures from ctest's closing line: run_suite NAME COMMAND...
# A suite that ends without that line counts as one failed test, so that the sum below cannot read
# as a clean run.
run_suite() {
  local name=$1
  shift
  local log status=0 figures failed total
  log=$(mktemp)
  "$@" 2>&1 | tee "$log" || status=$?
  figures=$(sed -n 's/.*tests passed, \([0-9]*\) tests failed out of \([0-9]*\).*/\1 \2/p' "$log" | tail -n 1)
  [ "$status" -eq 0 ] || note_failures "$name" "$log"
  rm -f "$log"
  if [ -z "$figures" ]; then
    fail_step "$name" "no result (ctest exited with status $status)"
    failed_total=$((failed_total + 1))
    return
  fi
  read -r failed total <<<"$figures"
  passed_total=$((passed_total + total - failed))
  failed_total=$((failed_total + failed))
  if [ "$failed" -ne 0 ] || [ "$status" -ne 0 ]; then
    fail_step "$name" "$((total - failed)) passed, $failed failed"
  else
    summary+=("$name: $((total - failed)) passed, $failed failed")
  fi
}

# Runs a script that ends with lines of its own figures, `LABEL: N passed, N failed` (one for each
# suite or check it ran), and adds them to the sum: run_counted NAME COMMAND...
run_counted() {
  local name=$1
  shift
  local log status=0 line passed failed counted=0
  log=$(mktemp)
  "$@" 2>&1 | tee "$log" || status=$?
  while read -r line; do
    passed=$(sed 's/.*: \([0-9]*\) passed, \([0-9]*\) failed$/\1/' <<<"$line")
    failed=$(sed 's/.*: \([0-9]*\) passed, \([0-9]*\) failed$/\2/' <<<"$line")
    passed_total=$((passed_total + passed))
    failed_total=$((failed_total + failed))
    summary+=("$name, $line")
    counted=1
  done < <(grep -E '^[A-Za-z0-9 _.-]+: [0-9]+ passed, [0-9]+ failed$' "$log")
  [ "$status" -eq 0 ] || note_failures "$name" "$log"
  rm -f "$log"
  if [ "$counted" -eq 0 ]; then
    fail_step "$name" "no result (exited with status $status)"
    failed_total=$((failed_total + 1))
  elif [ "$status" -ne 0 ]; then
    fail_step "$name" "FAILED (status $status)"
  fi
}

# Runs a step that is not a suite: run_step NAME COMMAND...
run_step() {
  local name=$1
  shift
  if "$@"; then
    summary+=("$name: passed")
  else
    fail_step "$name" "FAILED"
  fi
}

sanitizers=(ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1)

echo "== build and test"
if build_tree "suite" build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_LIBRETRO=ON; then
  run_suite "suite" ctest --test-dir build -j"$jobs" --output-on-failure
fi

# Optimised further, GCC looks deeper into the code and warns of more; the tests ran above, so this
# tree is only built.
echo "== build a Release tree with warnings as errors"
if build_tree "Release build" build-release -DCMAKE_BUILD_TYPE=Release; then
  summary+=("Release build with warnings as errors: passed")
fi

echo "== build and test under the sanitizers"
if build_tree "suite under the sanitizers" build-sanitize -DCMAKE_BUILD_TYPE=Debug -DKORVANE_SANITIZE=ON; then
  run_suite "suite under the sanitizers" \
    env "${sanitizers[@]}" ctest --test-dir build-sanitize -j"$jobs" --output-on-failure -LE long

  # A soak with a seed of its own each run, beside the fixed seeds of the suite; a failure prints
  # the seed and tick that replay it (build-sanitize/tools/soak -seed S -ticks T).
  seed=${KORVANE_SOAK_SEED:-$(date +%s)}
  echo "== soak under the sanitizers, seed $seed"
  run_step "soak, seed $seed" env "${sanitizers[@]}" build-sanitize/tools/soak -seed "$seed" -ticks 50000
fi

echo "== build and test the code on two threads under ThreadSanitizer"
run_suite "two-thread tests under ThreadSanitizer" env KORVANE_WERROR=ON tools/test-tsan.sh "$jobs"

echo "== the leaderboard server against a PostgreSQL of its own, and its load test"
run_counted "server" tools/test-server.sh "$jobs"

echo "== cross-build for 64- and 32-bit ARM, test under qemu, compare the frames"
run_counted "ARM" tools/test-arm.sh

echo "== the browser build: the page in headless Chromium, and the unit tests under node"
run_counted "browser" tools/test-web.sh

echo "== fuzz the script and settings readers"
run_step "fuzz" env KORVANE_WERROR=ON tools/fuzz.sh "${KORVANE_FUZZ_SECONDS:-60}"

echo "== summary"
printf '%s\n' "${summary[@]}"
# The closing line that CI reads: the suites summed.
echo "tests: $passed_total passed, $failed_total failed"
if [ ${#failed_steps[@]} -ne 0 ]; then
  printf 'failed: %s\n' "${failed_steps[@]}"
  [ ${#failures[@]} -eq 0 ] || printf 'failure: %s\n' "${failures[@]}"
  exit 1
fi
