#!/usr/bin/env bash
# The browser build. `tools/web.sh` builds the page and serves it on http://127.0.0.1:8000 (this
# machine only); `tools/web.sh build` only builds, and prints the path of korvane.html, the whole
# game in one file that also plays when opened straight from disk.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh
install_missing_packages emscripten libstb-dev python3

# Debian's emscripten finds its own node modules only here.
export NODE_PATH=/usr/share/nodejs
build=${KORVANE_WEB_BUILD:-build-web}
# Built for size, as the page is downloaded; the painter's hot paths still inline (platform/CMakeLists.txt).
emcmake cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=MinSizeRel -DKORVANE_TESTS=OFF >/dev/null
cmake --build "$build" --target korvane korvane_split -j"$(nproc)" >&2
page=$(realpath "$build/korvane.html")

if [ "${1:-}" = build ]; then
  echo "$page"
  exit 0
fi
echo "Korvane: http://127.0.0.1:8000/korvane.html (Ctrl-C stops)"
exec python3 -m http.server 8000 --bind 127.0.0.1 --directory "$(dirname "$page")"
