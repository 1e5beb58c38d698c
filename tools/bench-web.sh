#!/usr/bin/env bash
# The browser page's benchmark rows: CPU of headless Chromium while the game plays at 240x320 (seven
# pairs of the game page and a plain canvas page, 10 s each, in turn; the median of the pairs'
# ratios) and 1080x1920 (the median of three), the .wasm's size, and page load to first frame (the
# median of five), and the page's own build drawing its frames under node beside its fill-and-copy
# floor. --quick: one brief run of each, judging nothing; --threads: where the time went,
# thread by thread. KORVANE_BENCH_CPUS=LIST keeps the browser on those cores (a taskset list), away
# from the machine's other work.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh
install_missing_packages emscripten libstb-dev chromium
command -v npm >/dev/null || install_missing_packages nodejs npm

page=$(tools/web.sh build 2>/dev/null | tail -n 1)
build=$(dirname "$page")
export NODE_PATH=/usr/share/nodejs
cmake --build "$build" --target korvane_page_frames -j"$(nproc)" >/dev/null
(cd web/test && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
cd web/test
KORVANE_PAGE="$page" KORVANE_NATIVE=unused KORVANE_WASM="$build/web/split/korvane.wasm" \
  KORVANE_PAGE_FRAMES="$build/web/korvane_page_frames.js" node bench.mjs "$@"
