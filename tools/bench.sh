#!/usr/bin/env bash
# Builds in release mode and runs the benchmarks: the world update, the frames at three sizes beside
# the fill-and-copy floor and beside SDL2's own surfaces, image decoding, start-up, recorded games
# checked headless, and the game in a window under a virtual X server. Ends with a table of medians,
# ratios and goals.
#   tools/bench.sh            five repetitions of each, 10 s in the window
#   tools/bench.sh --quick    one short run of each, 2 s in the window, nothing judged (for CI)
#   tools/bench.sh --against=DIR
#                             also every frame at every size beside the same frame of the checkout in
#                             DIR (an older commit, built there in release mode), timed in turns and
#                             counted with callgrind: no frame may be slower than it was there
# Other arguments go to the benchmark program (for instance --benchmark_filter=frame).
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh
install_missing_packages xdotool valgrind

quick=0
against=""
args=()
for a in "$@"; do
  case "$a" in
  --quick) quick=1 ;;
  --against=*) against=${a#--against=} ;;
  *) args+=("$a") ;;
  esac
done

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKORVANE_BENCH=ON -DKORVANE_TESTS=OFF >/dev/null
cmake --build build-bench --target korvane korvane_bench korvane_bench_verify -j"$(nproc)"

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
echo "== instructions per frame at 240x320, counted by callgrind: the same however busy the machine is"
# Collection is on only inside the function that draws the frames, so start-up is not counted.
frames=30
[ "$quick" -eq 1 ] && frames=3
count_frame() {
  valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*countedFrames*' \
    --callgrind-out-file=/dev/null build-bench/bench/korvane_bench --count="$1/240x320/$frames" 2>&1 |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
floor=$(count_frame floor)
missed=0
printf '%-34s %-10s %12s %12s %7s  %-10s\n' "fill+copy floor, instructions" 240x320 $((floor / frames)) - - ""
for row in "playing drawPlaying 1.5" "intro drawIntro 1.3" "gameover drawGameOver 1.3"; do
  read -r kind name goal <<<"$row"
  ours=$(count_frame "$kind")
  ratio=$(awk -v a="$ours" -v b="$floor" 'BEGIN { printf "%.2f", a / b }')
  verdict=""
  if [ "$quick" -eq 0 ]; then
    verdict=$(awk -v r="$ratio" -v g="$goal" 'BEGIN { print (r <= g ? "ok" : "MISSED") }')
    [ "$verdict" = ok ] || missed=$((missed + 1))
  fi
  printf '%-34s %-10s %12s %12s %7s  %-10s  %s\n' "$name / floor, instructions" 240x320 \
    $((ours / frames)) $((floor / frames)) "$ratio" "<= $goal" "$verdict"
done
# The whole offscreen program, per tick of play: two seeded runs that differ only in how long they
# play, so that start-up and exit cancel out. A wait draws only its last tick's frame, so each tick
# is a wait of its own, and every tick draws its frame as a window's would.
ticks=200
[ "$quick" -eq 1 ] && ticks=20
count_run() {
  local script="$tmp/run.script"
  {
    echo "key Space"
    for ((t = 0; t < $1; ++t)); do echo "wait 50"; done
  } >"$script"
  XDG_CONFIG_HOME="$tmp" valgrind --tool=callgrind --callgrind-out-file=/dev/null \
    build-bench/korvane -platform offscreen -seed 1 -script "$script" 2>&1 |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
tmp=$(mktemp -d)
short=$(count_run 1)
long=$(count_run $((1 + ticks)))
rm -rf "$tmp"
per_tick=$(((long - short) / ticks))
ratio=$(awk -v a="$per_tick" -v b="$((floor / frames))" 'BEGIN { printf "%.2f", a / b }')
verdict=""
if [ "$quick" -eq 0 ]; then
  verdict=$(awk -v r="$ratio" 'BEGIN { print (r <= 1.5 ? "ok" : "MISSED") }')
  [ "$verdict" = ok ] || missed=$((missed + 1))
fi
printf '%-34s %-10s %12s %12s %7s  %-10s  %s\n' "offscreen program per tick, instr." 240x320 \
  "$per_tick" $((floor / frames)) "$ratio" "<= 1.5" "$verdict"
# Making every sound, as the program does at start-up: the count beside the synthesis's time above.
repeats=5
[ "$quick" -eq 1 ] && repeats=1
sounds=$(valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*countedSounds*' \
  --callgrind-out-file=/dev/null build-bench/bench/korvane_bench --count-sounds=$repeats 2>&1 |
  sed -n 's/.*Collected : \([0-9]*\).*/\1/p')
printf '%-34s %-10s %12s %12s %7s  %-10s\n' "synthesise all 21 sounds, instr." 1-thread $((sounds / repeats)) - - ""
[ "$quick" -eq 1 ] || echo "instructions: $missed goal(s) missed"

if [ -n "$against" ]; then
  echo
  echo "== every frame beside the same frame of $against (its own build-bench, release mode)"
  cmake -S "$against" -B "$against/build-bench" -DCMAKE_BUILD_TYPE=Release -DKORVANE_BENCH=ON \
    -DKORVANE_TESTS=OFF >/dev/null
  cmake --build "$against/build-bench" --target korvane_bench -j"$(nproc)" >/dev/null
  theirs_bench="$against/build-bench/bench/korvane_bench"
  # Rounds of one short run each, taking turns, so that the machine's slow and fast spells fall on
  # both alike; the median of the rounds is the figure.
  rounds=15
  [ "$quick" -eq 1 ] && rounds=2
  times=$(mktemp)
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
  count_in() {
    local n=$frames
    [ "${2%%x*}" -ge 1000 ] && n=$(((frames + 5) / 6))
    valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*countedFrames*' \
      --callgrind-out-file=/dev/null "$3" --count="$1/$2/$n" 2>&1 |
      sed -n 's/.*Collected : \([0-9]*\).*/\1/p' | awk -v n="$n" '{ printf "%d", $1 / n }'
  }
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
      ours_count=$(count_in "$kind" "$size" build-bench/bench/korvane_bench)
      theirs_count=$(count_in "$kind" "$size" "$theirs_bench")
      count_ratio=$(awk -v a="$ours_count" -v b="$theirs_count" 'BEGIN { printf "%.2f", a / b }')
      verdict=""
      if [ "$quick" -eq 0 ]; then
        verdict=$(awk -v r="$ratio" -v c="$count_ratio" 'BEGIN { print (r <= 1 && c <= 1 ? "ok" : "SLOWER") }')
        [ "$verdict" = ok ] || slower=$((slower + 1))
      fi
      printf '%-34s %-10s %9s us %9s us %7s  %-10s  %s\n' "$name, time" "$size" "$ours" "$theirs" "$ratio" \
        "<= 1.0" "$verdict"
      printf '%-34s %-10s %12s %12s %7s  %-10s\n' "$name, instructions" "$size" "$ours_count" \
        "$theirs_count" "$count_ratio" "<= 1.0"
    done
  done
  rm -f "$times"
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
