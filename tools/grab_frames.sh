#!/usr/bin/env bash
# Grabs frames of every screen from seeded runs of the game on the offscreen host: the three intro
# pages, play with shots, bombs and moves, the deaths and the game-over screen, in both hands and
# at three sizes. With a reference folder it compares each frame byte for byte, so a change meant
# only for speed can show that not one pixel moved.
#   tools/grab_frames.sh BINARY OUTDIR [REFDIR]
set -euo pipefail

binary=${1:?usage: grab_frames.sh BINARY OUTDIR [REFDIR]}
out=${2:?usage: grab_frames.sh BINARY OUTDIR [REFDIR]}
ref=${3:-}
mkdir -p "$out"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

# One run: intro pages, a game played by keys for a while, then left alone until it ends.
write_script() {
  local tag=$1
  local s="$home/$tag.script"
  {
    echo "wait 100"
    echo "grab $out/$tag-intro-0.png"
    echo "key Down"
    echo "wait 100"
    echo "grab $out/$tag-intro-1.png"
    echo "key Down"
    echo "wait 100"
    echo "grab $out/$tag-intro-2.png"
    echo "key Space"
    for step in $(seq 1 60); do
      case $((step % 6)) in
        0) echo "key Up" ;;
        1) echo "key Space" ;;
        2) echo "key Down"; echo "key Down" ;;
        3) echo "key Right" ;;
        4) echo "key Left" ;;
        5) echo "press 100 150"; echo "wait 400"; echo "release 100 150" ;;
      esac
      echo "wait 450"
      echo "grab $out/$tag-play-$step.png"
    done
    # Left alone, the ship is worn down by mines within a minute; frames every 2.5 s catch the deaths,
    # the respawns, the game-over screen and the intro it returns to.
    for step in $(seq 1 30); do
      echo "wait 2450"
      echo "grab $out/$tag-late-$step.png"
    done
  } >"$s"
  echo "$s"
}

run() {
  local tag=$1 size=$2 hand=$3
  local script
  script=$(write_script "$tag")
  mkdir -p "$home/$tag"
  # The handedness is the one stored setting; a run of its own folder starts from the chosen hand.
  if [ "$hand" = left ]; then
    printf '[Settings]\nLefthand = 1\n' >"$home/$tag/Korvane.conf"
  fi
  XDG_CONFIG_HOME="$home/$tag" "$binary" -platform offscreen -seed 7 -size "$size" -script "$script"
}

# Side by side, as each run has its own folder and script: a slow binary, an emulated one say, then
# takes as long as its longest run.
runs=()
run r240 240x320 right & runs+=($!)
run l240 240x320 left & runs+=($!)
run r480 480x640 right & runs+=($!)
run r1080 1080x1920 right & runs+=($!)
for pid in "${runs[@]}"; do
  wait "$pid"
done

count=$(ls "$out"/*.png | wc -l)
if [ -z "$ref" ]; then
  echo "grab_frames: $count frames in $out"
  exit 0
fi
differ=0
for f in "$out"/*.png; do
  if ! cmp -s "$f" "$ref/$(basename "$f")"; then
    echo "differs: $(basename "$f")"
    differ=$((differ + 1))
  fi
done
echo "grab_frames: $count frames, $differ differ from $ref"
[ "$differ" -eq 0 ]
