#!/usr/bin/env bash
# Builds in release mode and runs the benchmarks: the world update, the frames at three sizes beside
# the fill-and-copy floor and beside SDL2's own surfaces, image decoding, start-up, recorded games
# checked headless, and the game in a window under a virtual X server; counts the frames'
# instructions natively with callgrind and in the aarch64 and armhf builds under qemu's user-mode
# emulator. Ends with a table of medians, counts, ratios and goals.
#   tools/bench.sh            five repetitions of each, 10 s in the window
#   tools/bench.sh --quick    one short run of each, 2 s in the window, nothing judged (for CI)
#   tools/bench.sh --against=DIR
#                             also every frame at every size beside the same frame of the checkout in
#                             DIR (an older commit, built here in build-bench-against/), timed in
#                             turns and counted with callgrind and in both ARM builds: no frame may
#                             be slower than it was there
#   tools/bench.sh --no-arm   without the ARM builds and their counts (nor their compilers and libraries)
# KORVANE_JOBS=N caps the build's parallel jobs (all cores by default). Other arguments go to the
# benchmark program (for instance --benchmark_filter=frame).
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh
install_missing_packages xdotool valgrind

quick=0
against=""
arm=1
args=()
for a in "$@"; do
  case "$a" in
  --quick) quick=1 ;;
  --against=*) against=${a#--against=} ;;
  --no-arm) arm=0 ;;
  *) args+=("$a") ;;
  esac
done
jobs=${KORVANE_JOBS:-$(nproc)}

# The ARM builds run under the emulator of qemu-user, which loads plugins (the static one does not):
# a plugin of ours counts the instructions.
arm_targets=(aarch64-linux-gnu arm-linux-gnueabihf)
declare -A arm_name=([aarch64-linux-gnu]=aarch64 [arm-linux-gnueabihf]=armhf)
declare -A arm_qemu=([aarch64-linux-gnu]=qemu-aarch64 [arm-linux-gnueabihf]=qemu-arm)
[ "$arm" -eq 0 ] || {
  install_missing_cross_packages "${arm_targets[@]}"
  install_missing_packages qemu-user
}

# quietly COMMAND...: runs it with its output kept back, shown only if it fails.
quietly() {
  local log status=0
  log=$(mktemp)
  "$@" >"$log" 2>&1 || status=$?
  [ "$status" -eq 0 ] || cat "$log" >&2
  rm -f "$log"
  return "$status"
}

# build_bench SOURCE FOLDER TARGET: the benchmark (and the game beside it) of the checkout in SOURCE,
# in release mode, for TARGET (native, or a GNU target with its toolchain file), built in FOLDER. A
# folder that was configured for another checkout is made anew.
build_bench() {
  local source=$1 folder=$2 target=$3 toolchain=()
  if [ -f "$folder/CMakeCache.txt" ] &&
    ! grep -qx "CMAKE_HOME_DIRECTORY:INTERNAL=$(realpath "$source")" "$folder/CMakeCache.txt"; then
    rm -rf "$folder"
  fi
  [ "$target" = native ] || toolchain=(-DCMAKE_TOOLCHAIN_FILE="$(realpath "$source")/cmake/$target.cmake")
  quietly cmake -S "$source" -B "$folder" -DCMAKE_BUILD_TYPE=Release -DKORVANE_BENCH=ON -DKORVANE_TESTS=OFF \
    "${toolchain[@]}"
  quietly cmake --build "$folder" --target korvane korvane_bench -j"$jobs"
}

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKORVANE_BENCH=ON -DKORVANE_TESTS=OFF >/dev/null
cmake --build build-bench --target korvane korvane_bench korvane_bench_verify count_instructions -j"$jobs"
if [ "$arm" -eq 1 ]; then
  for target in "${arm_targets[@]}"; do
    echo "== build the benchmark for $target"
    build_bench . "build-bench-$target" "$target"
  done
fi

if [ "$quick" -eq 1 ]; then
  build-bench/bench/korvane_bench --quick "${args[@]}"
  seconds=2
else
  # Repetitions interleaved across the benchmarks, so that a slow spell of the machine falls on
  # a frame and its reference alike.
  build-bench/bench/korvane_bench --benchmark_enable_random_interleaving=true "${args[@]}"
  seconds=10
fi

echo
echo "== recorded games checked headless, one core, beside the same game replayed with its frames"
if [ "$quick" -eq 1 ]; then
  build-bench/bench/korvane_bench_verify --quick
else
  build-bench/bench/korvane_bench_verify
fi

echo
# Instructions, which do not move with the machine's load: natively as callgrind counts them, and in
# the ARM builds as the emulator executes them (the ARM instructions, not the emulator's own).
plugin=$PWD/build-bench/bench/libcount_instructions.so
# emulated TARGET PROGRAM ARGUMENT...: the instructions the program of the ARM build for TARGET
# executes from start to exit.
emulated() {
  local target=$1 count
  shift
  count=$("${arm_qemu[$target]}" -plugin "$plugin" "$@" 2>&1 >/dev/null |
    sed -n 's/^instructions: \([0-9]*\)$/\1/p')
  if [ -z "$count" ]; then
    echo "bench: no instruction count from ${arm_qemu[$target]} $*" >&2
    return 1
  fi
  echo "$count"
}
# frame_count ARCH BENCH KIND SIZE N: instructions per frame of KIND at SIZE (playing, intro,
# gameover or the floor), over N frames drawn by the benchmark program BENCH built for ARCH (native,
# or a GNU target). Natively, collection is on only inside the function that draws the frames, so
# start-up is not counted; the emulator counts the whole process, so two runs that draw N and 2N
# frames are taken, and start-up and exit cancel out in their difference.
frame_count() {
  local arch=$1 bench=$2 kind=$3 size=$4 n=$5 once twice
  if [ "$arch" = native ]; then
    valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*countedFrames*' \
      --callgrind-out-file=/dev/null "$bench" --count="$kind/$size/$n" 2>&1 |
      sed -n 's/.*Collected : \([0-9]*\).*/\1/p' | awk -v n="$n" '{ printf "%d", $1 / n }'
  else
    once=$(emulated "$arch" "$bench" --count="$kind/$size/$n")
    twice=$(emulated "$arch" "$bench" --count="$kind/$size/$((2 * n))")
    echo $(((twice - once) / n))
  fi
}
# program_count ARCH PROGRAM SCRIPT: instructions of the whole seeded offscreen program playing
# SCRIPT, with a settings folder of its own, so that no run reads the settings another one wrote.
program_count() {
  local arch=$1 program=$2 script=$3 home count
  home=$(mktemp -d)
  if [ "$arch" = native ]; then
    count=$(XDG_CONFIG_HOME="$home" valgrind --tool=callgrind --callgrind-out-file=/dev/null \
      "$program" -platform offscreen -seed 1 -script "$script" 2>&1 |
      sed -n 's/.*Collected : \([0-9]*\).*/\1/p')
  else
    count=$(XDG_CONFIG_HOME="$home" emulated "$arch" "$program" -platform offscreen -seed 1 -script "$script")
  fi
  rm -rf "$home"
  echo "$count"
}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# The whole offscreen program, per tick of play: two seeded runs that differ only in how long they
# play, so that start-up and exit cancel out. A wait draws only its last tick's frame, so each tick
# is a wait of its own, and every tick draws its frame as a window's would.
ticks=200
[ "$quick" -eq 1 ] && ticks=20
for n in 1 $((1 + ticks)); do
  {
    echo "key Space"
    for ((t = 0; t < n; ++t)); do echo "wait 50"; done
  } >"$tmp/ticks-$n.script"
done
frames=30
[ "$quick" -eq 1 ] && frames=3

missed=0
# floor_rows ARCH BUILD LABEL: the frames at 240x320 and the program per tick of the build in the
# folder BUILD against the same build's fill and copy, each with its goal (judged unless quick).
floor_rows() {
  local arch=$1 build=$2 label=$3 floor row kind name goal ours ratio verdict short long
  floor=$(frame_count "$arch" "$build/bench/korvane_bench" floor 240x320 "$frames")
  printf '%-34s %-10s %12s %12s %7s  %-10s\n' "fill+copy floor, $label" 240x320 "$floor" - - ""
  for row in "playing drawPlaying 1.5" "intro drawIntro 1.3" "gameover drawGameOver 1.3" "program - 1.5"; do
    read -r kind name goal <<<"$row"
    if [ "$kind" = program ]; then
      short=$(program_count "$arch" "$build/korvane" "$tmp/ticks-1.script")
      long=$(program_count "$arch" "$build/korvane" "$tmp/ticks-$((1 + ticks)).script")
      ours=$(((long - short) / ticks))
      name="offscreen program / tick,"
    else
      ours=$(frame_count "$arch" "$build/bench/korvane_bench" "$kind" 240x320 "$frames")
      name="$name / floor,"
    fi
    ratio=$(awk -v a="$ours" -v b="$floor" 'BEGIN { printf "%.2f", a / b }')
    verdict=""
    if [ "$quick" -eq 0 ]; then
      verdict=$(awk -v r="$ratio" -v g="$goal" 'BEGIN { print (r <= g ? "ok" : "MISSED") }')
      [ "$verdict" = ok ] || missed=$((missed + 1))
    fi
    printf '%-34s %-10s %12s %12s %7s  %-10s  %s\n' "$name $label" 240x320 "$ours" "$floor" "$ratio" \
      "<= $goal" "$verdict"
  done
}

echo
echo "== instructions per frame at 240x320, counted by callgrind: the same however busy the machine is"
floor_rows native build-bench instr.
# Making every sound, as the program does at start-up: the count beside the synthesis's time above.
repeats=5
[ "$quick" -eq 1 ] && repeats=1
sounds=$(valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*countedSounds*' \
  --callgrind-out-file=/dev/null build-bench/bench/korvane_bench --count-sounds=$repeats 2>&1 |
  sed -n 's/.*Collected : \([0-9]*\).*/\1/p')
printf '%-34s %-10s %12s %12s %7s  %-10s\n' "synthesise all 21 sounds, instr." 1-thread $((sounds / repeats)) - - ""
if [ "$arm" -eq 1 ]; then
  for target in "${arm_targets[@]}"; do
    echo
    echo "== instructions per frame at 240x320 in the ${arm_name[$target]} build, executed under ${arm_qemu[$target]}"
    floor_rows "$target" "build-bench-$target" "${arm_name[$target]}"
  done
fi
[ "$quick" -eq 1 ] || echo "instructions: $missed goal(s) missed"

if [ -n "$against" ]; then
  # The reference is built here, beside our own builds, so that its checkout is left as it was.
  echo
  echo "== build the benchmark of $against"
  build_bench "$against" build-bench-against/native native
  theirs_bench="build-bench-against/native/bench/korvane_bench"
  if [ "$arm" -eq 1 ]; then
    for target in "${arm_targets[@]}"; do
      build_bench "$against" "build-bench-against/$target" "$target"
    done
  fi
  echo
  echo "== every frame beside the same frame of $against (release mode)"
  # Rounds of one short run each, taking turns, so that the machine's slow and fast spells fall on
  # both alike; the median of the rounds is the figure.
  rounds=15
  [ "$quick" -eq 1 ] && rounds=2
  times=$tmp/times
  for ((r = 0; r < rounds; ++r)); do
    for who in ours theirs; do
      bench=build-bench/bench/korvane_bench
      [ "$who" = theirs ] && bench=$theirs_bench
      "$bench" --benchmark_filter='^frame/' --benchmark_repetitions=1 --benchmark_min_time=0.05 \
        2>/dev/null | sed 's/\x1b\[[0-9;]*m/ /g' | awk -v who="$who" '$1 ~ /^frame\// {
          t = $2; if ($3 == "us") t *= 1e3; else if ($3 == "ms") t *= 1e6; print who, $1, t }'
    done
  done >"$times"
  # Frames of the largest size are many instructions each: fewer of them give as steady a count.
  frames_at() {
    if [ "${1%%x*}" -ge 1000 ]; then echo $(((frames + 5) / 6)); else echo "$frames"; fi
  }
  # A count is exact, so it is judged unrounded: not one instruction more than the reference's.
  slower=0
  printf '%-34s %-10s %12s %12s %7s  %-10s\n' "frame, time (median of $rounds)" size ours theirs ratio goal
  for row in "playing drawPlaying" "intro drawIntro" "gameover drawGameOver"; do
    read -r kind name <<<"$row"
    for size in 240x320 480x640 1080x1920; do
      line=$(awk -v name="frame/$kind/$size" '
        $2 == name { v[$1, ++n[$1]] = $3 }
        function median(who,   i, j, k, t, a) {
          k = n[who]; for (i = 1; i <= k; ++i) a[i] = v[who, i]
          for (i = 2; i <= k; ++i) for (j = i; j > 1 && a[j - 1] > a[j]; --j) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
          return k % 2 ? a[(k + 1) / 2] : (a[k / 2] + a[k / 2 + 1]) / 2 }
        END { o = median("ours"); t = median("theirs"); printf "%.2f %.2f %.2f", o / 1e3, t / 1e3, o / t }' "$times")
      read -r ours theirs ratio <<<"$line"
      n=$(frames_at "$size")
      ours_count=$(frame_count native build-bench/bench/korvane_bench "$kind" "$size" "$n")
      theirs_count=$(frame_count native "$theirs_bench" "$kind" "$size" "$n")
      count_ratio=$(awk -v a="$ours_count" -v b="$theirs_count" 'BEGIN { printf "%.2f", a / b }')
      verdict=""
      if [ "$quick" -eq 0 ]; then
        verdict=$(awk -v r="$ratio" -v a="$ours_count" -v b="$theirs_count" \
          'BEGIN { print (r <= 1 && a <= b ? "ok" : "SLOWER") }')
        [ "$verdict" = ok ] || slower=$((slower + 1))
      fi
      printf '%-34s %-10s %9s us %9s us %7s  %-10s  %s\n' "$name, time" "$size" "$ours" "$theirs" "$ratio" \
        "<= 1.0" "$verdict"
      printf '%-34s %-10s %12s %12s %7s  %-10s\n' "$name, instructions" "$size" "$ours_count" \
        "$theirs_count" "$count_ratio" "<= 1.0"
    done
  done
  if [ "$arm" -eq 1 ]; then
    for target in "${arm_targets[@]}"; do
      echo
      echo "== every frame's instructions in the ${arm_name[$target]} build beside $against's, under ${arm_qemu[$target]}"
      printf '%-34s %-10s %12s %12s %7s  %-10s\n' "frame, instructions" size ours theirs ratio goal
      for row in "playing drawPlaying" "intro drawIntro" "gameover drawGameOver"; do
        read -r kind name <<<"$row"
        for size in 240x320 480x640 1080x1920; do
          n=$(frames_at "$size")
          ours_count=$(frame_count "$target" "build-bench-$target/bench/korvane_bench" "$kind" "$size" "$n")
          theirs_count=$(frame_count "$target" "build-bench-against/$target/bench/korvane_bench" "$kind" "$size" "$n")
          count_ratio=$(awk -v a="$ours_count" -v b="$theirs_count" 'BEGIN { printf "%.2f", a / b }')
          verdict=""
          if [ "$quick" -eq 0 ]; then
            verdict=ok
            [ "$ours_count" -le "$theirs_count" ] || verdict=SLOWER
            [ "$verdict" = ok ] || slower=$((slower + 1))
          fi
          printf '%-34s %-10s %12s %12s %7s  %-10s  %s\n' "$name, ${arm_name[$target]}" "$size" "$ours_count" \
            "$theirs_count" "$count_ratio" "<= 1.0" "$verdict"
        done
      done
    done
  fi
  [ "$quick" -eq 1 ] || echo "against $against: $slower frame(s) slower"
fi

echo
echo "== the game in a window with sound ($seconds s of play, default window, Xvfb 1280x1024x24)"
# SDL's disk device stands for a sound card: it takes the mix about in real time, wherever we run.
line=$(SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null tools/measure_window.sh build-bench/korvane "$seconds")
echo "$line"
cpu=$(sed 's/.*cpu_percent=\([0-9.]*\).*/\1/' <<<"$line")
rss=$(sed 's/.*peak_rss_mb=\([0-9.]*\).*/\1/' <<<"$line")
printf '%-34s %-10s %12s %12s %7s  %-10s\n' "windowed game, CPU of one core" "default" "$cpu %" "-" "-" "< 2 %"
printf '%-34s %-10s %12s %12s %7s  %-10s\n' "windowed game, peak resident" "default" "$rss MB" "-" "-" "< 40 MB"
if [ "$quick" -eq 0 ]; then
  awk -v c="$cpu" -v r="$rss" 'BEGIN { printf "windowed: cpu %s, memory %s\n", (c < 2 ? "ok" : "MISSED"), (r < 40 ? "ok" : "MISSED") }'
fi
