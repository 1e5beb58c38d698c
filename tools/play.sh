#!/usr/bin/env bash
# Builds the game and starts it in a window. Extra arguments go to the game (for instance -size 480x640).
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh
install_missing_packages

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target korvane korvane_catalogues -j"$(nproc)"
exec build/korvane "$@"
