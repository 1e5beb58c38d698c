#!/usr/bin/env bash
# Runs the game in its default window under a virtual X server and reads the kernel's accounting of
# the process: CPU time per second of wall time over the measured span, and peak resident memory.
#   tools/measure_window.sh BINARY [SECONDS] [extra game arguments...]
# Prints one line: "window cpu_percent=P peak_rss_mb=M seconds=S".
set -euo pipefail

binary=${1:?usage: measure_window.sh BINARY [SECONDS] [ARGS...]}
seconds=${2:-10}
shift $(( $# >= 2 ? 2 : 1 ))

# The first display number with no server on it.
display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
  display=$((display + 1))
done

home=$(mktemp -d)
xvfb_pid=""
game_pid=""
cleanup() {
  [ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$home"
}
trap cleanup EXIT

Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -e "/tmp/.X11-unix/X$display" ] && break
  sleep 0.05
done

# A settings folder of its own, so the measurement leaves the user's handedness alone.
DISPLAY=":$display" XDG_CONFIG_HOME="$home" "$binary" "$@" >/dev/null 2>&1 &
game_pid=$!

# Clock ticks of user plus system time, fields 14 and 15 after the parenthesised name.
cpu_ticks() { sed 's/.*) //' "/proc/$game_pid/stat" | awk '{print $12 + $13}'; }

# Start-up is not play: let the window come up, then start a game the way a player would.
sleep 1
if command -v xdotool >/dev/null; then
  DISPLAY=":$display" xdotool key space >/dev/null 2>&1 || true
fi
sleep 1
kill -0 "$game_pid" 2>/dev/null || { echo "measure_window: the game did not keep running" >&2; exit 1; }

start_ticks=$(cpu_ticks)
start_ns=$(date +%s%N)
sleep "$seconds"
end_ticks=$(cpu_ticks)
end_ns=$(date +%s%N)
hwm_kb=$(awk '/^VmHWM:/ {print $2}' "/proc/$game_pid/status")

hz=$(getconf CLK_TCK)
awk -v t=$((end_ticks - start_ticks)) -v ns=$((end_ns - start_ns)) -v hz="$hz" -v kb="$hwm_kb" \
  'BEGIN { s = ns / 1e9; printf "window cpu_percent=%.2f peak_rss_mb=%.1f seconds=%.1f\n", 100 * t / hz / s, kb / 1024, s }'
