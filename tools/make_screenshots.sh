#!/usr/bin/env bash
# Makes the README's pictures from seeded offscreen games: the title screen, a busy moment of play
# and the game-over screen, and the best-games table, turned upright and enlarged by the build's
# upright_shot tool.
#   tools/make_screenshots.sh BUILD_DIR [OUTDIR]    (OUTDIR is docs/ unless given)
# The screenshot test runs it into a scratch folder and compares the pixels with the committed ones.
set -euo pipefail

build=${1:?usage: make_screenshots.sh BUILD_DIR [OUTDIR]}
out=${2:-$(dirname "$0")/../docs}
mkdir -p "$out"
# A cross build's programs run under its emulator: KORVANE_EMULATOR holds the words that start them.
emulator=${KORVANE_EMULATOR:-}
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
XDG_CONFIG_HOME="$work/config" $emulator "$build/korvane" -platform offscreen -seed 19 -script "$work/screenshots.script"
for shot in title play gameover; do
  $emulator "$build/tools/upright_shot" "$work/$shot.png" "$out/$shot.png"
done

# The best-games table after a few games kept from one seeded run, each dealt from the next seed and
# played by the same keys until it ends; the initials are typed into each new best game's entry. Its
# dates are the day it is made, so the screenshot test leaves this picture out.
{
  for game in 1 2 3 4 5; do
    echo "wait 100"
    echo "key Space"
    for step in $(seq 1 60); do
      case $((step % 6)) in
        0) echo "key Up" ;; 1) echo "key Space" ;; 2) echo "key Down" ;; 3) echo "key Right" ;;
        4) echo "key Left" ;; 5) echo "press 100 150"; echo "wait 400"; echo "release 100 150" ;;
      esac
      echo "wait 450"
    done
    echo "wait 150000"
    # Initials from the game's number: A to E, then K and V; Enter confirms.
    printf 'key 0x%x\nkey 0x4b\nkey 0x56\nkey Enter\n' $((0x40 + game))
    echo "wait 31000"
  done
  echo "key 0x1001"
  echo "key Down"
  echo "grabview $work/recent.png"
  echo "key Down"
  echo "grabview $work/bestgames.png"
} >"$work/bestgames.script"
XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" $emulator "$build/korvane" -platform offscreen \
  -keep-games -rotate 0 -seed 19 -script "$work/bestgames.script"
$emulator "$build/tools/upright_shot" "$work/bestgames.png" "$out/bestgames.png"
