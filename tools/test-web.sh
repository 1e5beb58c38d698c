#!/usr/bin/env bash
# The browser build's tests: builds the page, the native program and korvane-server, then drives the
# page in headless Chromium (puppeteer-core from web/test's lock file) against the native program's
# offscreen frames, and served by korvane-server on loopback against its world table; and runs the
# unit tests built for WebAssembly under node. Prints the runners' own closing lines.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh
install_missing_packages emscripten libstb-dev chromium "${korvane_server_packages[@]}"
# The machine's node may come from elsewhere than Debian, with npm inside it.
command -v npm >/dev/null || install_missing_packages nodejs npm

echo "== build the native program for the reference frames, and the board's server"
jobs=${KORVANE_JOBS:-$(nproc)}
# The test command's own native configuration, so that one build serves both; the server is built
# whenever its libraries are installed, which they are now.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_WERROR=ON -DKORVANE_SERVER=ON >/dev/null
cmake --build build --target korvane korvane_catalogues korvane-server -j"$jobs" >/dev/null

echo "== build the page"
page=$(tools/web.sh build 2>/dev/null | tail -n 1)
echo "$page"

echo "== the page in headless Chromium"
(cd web/test && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
(cd web/test && KORVANE_PAGE="$page" KORVANE_NATIVE="$PWD/../../build/korvane" \
  KORVANE_SERVER="$PWD/../../build/server/korvane-server" \
  node --test page.test.mjs viewer.test.mjs bestgames.test.mjs world.test.mjs) |
  tee "$log" || status=$?
# The figures of each runner, in the form the test command adds up.
page_figures="page in Chromium: $(sed -n 's/^# pass \([0-9]*\)$/\1/p' "$log" | tail -n 1) passed, $(sed -n 's/^# fail \([0-9]*\)$/\1/p' "$log" | tail -n 1) failed"

# Tests that start the native program or its tools, or write PNG files (the page has no encoder),
# are native only; so are those of test_desktop (an X server), test_offscreen (death tests) and
# test_hostile_settings (Linux capabilities), which web/unit_tests.cmake leaves out of the build.
echo "== the unit tests built for WebAssembly, under node"
export NODE_PATH=/usr/share/nodejs
emcmake cmake -S . -B build-web-tests -DCMAKE_BUILD_TYPE=Release \
  -DKORVANE_WEB_LOCALEDIR="$PWD/build-web-tests/locale" >/dev/null
cmake --build build-web-tests -j"$jobs" >/dev/null
native_only='^(ProgramRun|SettingsRuns|SoundRun|SoakTool|Screenshots|Replay)\.|^Seeds/SoakTest\.'
native_only+='|^ViewerOverlay\.TheRealProgram|^Verify\.ReachesTheGameOverOfTheSameGameThatTheProgramShows'
native_only+='|^Assets\.TheToolRedraws|^Png\.(EachColourTypeDecodes|FrameGrabsRoundTrip)'
# and the tests of several threads: the page's audio and its checks run on the game's own thread.
native_only+='|^Mixer\.TheGameThreadAndTheAudioThread|^Verify\.ChecksOnSeveralThreads'
# and the board's tests whose stand-in board listens on a socket from a second thread.
native_only+='|^BoardOverASocket\.'
# One at a time: the C library's temporary names come from the clock alone here, so two tests
# started in the same moment would share a folder.
ctest --test-dir build-web-tests -j1 --timeout 300 --output-on-failure -E "$native_only" | tee "$log" ||
  status=$?
units_figures=$(sed -n 's/.*tests passed, \([0-9]*\) tests failed out of \([0-9]*\).*/\2 \1/p' "$log" |
  awk '{ print "WebAssembly units under node: " $1 - $2 " passed, " $2 " failed" }')
echo "$page_figures"
echo "${units_figures:-WebAssembly units under node: 0 passed, 1 failed}"
exit "$status"
