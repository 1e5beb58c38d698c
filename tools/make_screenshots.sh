#!/usr/bin/env bash
# Makes the README's three pictures from one seeded offscreen game: the title screen, a busy moment
# of play and the game-over screen, turned upright and enlarged by the build's upright_shot tool.
#   tools/make_screenshots.sh BUILD_DIR [OUTDIR]    (OUTDIR is docs/ unless given)
# The screenshot test runs it into a scratch folder and compares the pixels with the committed ones.
set -euo pipefail

build=${1:?usage: make_screenshots.sh BUILD_DIR [OUTDIR]}
out=${2:-$(dirname "$0")/../docs}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Keys are the device's own: for the right hand Up and Down jump, Right fires, Left bombs. The ship
# fires once a second, which its guns can keep up, and sweeps four beams one way and six back.
{
  echo "wait 100"
  echo "grab $work/title.png"
  echo "key Space"
  for step in $(seq 1 370); do
    [ $((step % 10)) -eq 0 ] && echo "key Right"
    if [ $((step % 15)) -eq 7 ]; then
      leg=$(((step / 15) % 12))
      if [ "$leg" -lt 4 ] || [ "$leg" -ge 10 ]; then echo "key Up"; else echo "key Down"; fi
    fi
    echo "wait 100"
  done
  # Four miners, a mine, a shot in flight, a burst and a falling bonus, with guns and shield full.
  echo "grab $work/play.png"
  # Left alone, the ship is worn down by mines; 50 s later the game-over screen has settled.
  echo "wait 50000"
  echo "grab $work/gameover.png"
} >"$work/screenshots.script"

# A folder of its own for the settings, so the run is right-handed whatever the user has stored.
mkdir -p "$work/config"
XDG_CONFIG_HOME="$work/config" "$build/korvane" -platform offscreen -seed 19 -script "$work/screenshots.script"
for shot in title play gameover; do
  "$build/tools/upright_shot" "$work/$shot.png" "$out/$shot.png"
done
