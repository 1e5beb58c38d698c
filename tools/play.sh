#!/usr/bin/env bash
# Builds the game and starts it in a window. Extra arguments go to the game (for instance -size 480x640).
# It installs only what building and playing need, and builds in a folder of its own without the
# tests, so that a player's machine needs none of their tools and a developer's build/ keeps them.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh
install_missing_play_packages

cmake -S . -B build-play -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_TESTS=OFF >/dev/null
cmake --build build-play --target korvane korvane_catalogues -j"$(nproc)"
exec build-play/korvane "$@"
