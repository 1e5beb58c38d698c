#!/usr/bin/env bash
# Cross-builds the game and its tests for 64-bit (aarch64) and 32-bit (armhf) ARM, runs each build's
# whole suite under qemu's user-mode emulator, and checks that every frame each ARM build grabs is
# byte for byte the native build's; then builds, lints and plays each target's Debian package.
#   tools/test-arm.sh     (KORVANE_JOBS=N caps the parallel jobs; all cores by default)
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh

jobs=${KORVANE_JOBS:-$(nproc)}
targets=(aarch64-linux-gnu arm-linux-gnueabihf)
declare -A qemu=([aarch64-linux-gnu]=qemu-aarch64-static [arm-linux-gnueabihf]=qemu-arm-static)
install_missing_cross_packages "${targets[@]}"

# Each build's frames are grabbed as soon as it is built, beside the rest: under the emulator the
# grab of the largest screen takes longest of all. An ARM build runs through a starter that puts its
# emulator in front.
frames=$(mktemp -d)
trap 'rm -rf "$frames"' EXIT
grabs=()
echo "== build natively and for ${targets[*]}"
# The same configuration as the test command's native build, so that one build serves both.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_WERROR=ON -DKORVANE_LIBRETRO=ON >/dev/null
cmake --build build -j"$jobs"
tools/grab_frames.sh build/korvane "$frames/native" >"$frames/native.log" 2>&1 &
grabs+=($!)
for target in "${targets[@]}"; do
  # With the libretro core, whose harness then loads the target's core under the emulator.
  cmake -S . -B "build-$target" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_WERROR=ON -DKORVANE_LIBRETRO=ON \
    -DCMAKE_TOOLCHAIN_FILE="cmake/$target.cmake" >/dev/null
  cmake --build "build-$target" -j"$jobs"
  starter="$frames/korvane-$target"
  printf '#!/bin/sh\nexec %s %q "$@"\n' "${qemu[$target]}" "$PWD/build-$target/korvane" >"$starter"
  chmod +x "$starter"
  tools/grab_frames.sh "$starter" "$frames/$target" >"$frames/$target.log" 2>&1 &
  grabs+=($!)
done

# The two suites side by side, each with half the jobs: a suite has a few long tests that would
# leave cores idle at its end.
half=$(((jobs + 1) / 2))
declare -A pids
for target in "${targets[@]}"; do
  ctest --test-dir "build-$target" -j"$half" --output-on-failure >"build-$target/ctest.log" 2>&1 &
  pids[$target]=$!
done

failed=0
summary=()
for target in "${targets[@]}"; do
  echo "== tests of $target under ${qemu[$target]}"
  status=0
  wait "${pids[$target]}" || status=$?
  cat "build-$target/ctest.log"
  [ "$status" -eq 0 ] || failed=1
  summary+=("$target: $(sed -n 's/.*tests passed, \([0-9]*\) tests failed out of \([0-9]*\).*/\2 \1/p' \
    "build-$target/ctest.log" | awk '{ print $1 - $2 " passed, " $2 " failed" }')")
done

echo "== frames of each build against the native ones"
for pid in "${grabs[@]}"; do
  wait "$pid" || failed=1
done
native_count=$(ls "$frames/native" | wc -l)
for target in "${targets[@]}"; do
  differ=0
  for frame in "$frames/native"/*.png; do
    if ! cmp -s "$frame" "$frames/$target/$(basename "$frame")"; then
      echo "$target differs: $(basename "$frame")"
      differ=$((differ + 1))
    fi
  done
  echo "$target: $native_count frames, $differ differ from the native build's"
  [ "$differ" -eq 0 ] && [ "$native_count" -gt 0 ] || failed=1
  summary+=("$target frames: $((native_count - differ)) passed, $differ failed")
done

# Each target's Debian package: built, linted, unpacked into a scratch root and played there under
# the emulator, which must draw the native build's title screen.
echo "== the Debian packages for ${targets[*]}"
install_missing_packages lintian
printf 'wait 100\ngrab %s\n' "$frames/title.png" >"$frames/title.script"
XDG_CONFIG_HOME="$frames" build/korvane -platform offscreen -seed 7 -script "$frames/title.script"
mv "$frames/title.png" "$frames/native-title.png"
for target in "${targets[@]}"; do
  good=0
  if package=$(tools/package.sh --toolchain "cmake/$target.cmake" "$frames/debs" | tail -n 1); then
    echo "$package"
    lintian --fail-on error,warning "$package" && good=$((good + 1))
    dpkg-deb -x "$package" "$frames/root-$target"
    if XDG_CONFIG_HOME="$frames" "${qemu[$target]}" "$frames/root-$target/usr/games/korvane" \
      -platform offscreen -seed 7 -script "$frames/title.script" &&
      cmp -s "$frames/title.png" "$frames/native-title.png"; then
      good=$((good + 1))
    else
      echo "$target: the packaged program does not draw the native title screen"
    fi
    rm -f "$frames/title.png"
  fi
  [ "$good" -eq 2 ] || failed=1
  summary+=("$target package: $good passed, $((2 - good)) failed")
done

printf '%s\n' "${summary[@]}"
exit "$failed"
