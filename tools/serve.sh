#!/usr/bin/env bash
# The leaderboard on this machine: installs what it needs, builds korvane-server and the page, and
# starts the server with SQLite on loopback, serving the page with the world's table switched on.
#   tools/serve.sh [PORT]        (8080 by default; Ctrl-C stops)
# The table lives in $XDG_DATA_HOME/korvane-server/ (~/.local/share/korvane-server/). The server never
# runs as root: started by root, it runs as `nobody`, with its table under /var/lib/korvane-server/.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh
install_missing_play_packages "${korvane_server_packages[@]}"

port=${1:-8080}
build=${KORVANE_SERVE_BUILD:-build-serve}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_TESTS=OFF -DKORVANE_SERVER=ON >/dev/null
cmake --build "$build" --target korvane-server -j"$(nproc)" >&2
page=$(tools/web.sh build)

# Only the page itself is served: the folder it was built in holds the whole build tree.
if [ "$(id -u)" -eq 0 ]; then
  home=/var/lib/korvane-server
  mkdir -p "$home/page" "$home/data"
  chown nobody:nogroup "$home/data"
  install -m 755 "$build/server/korvane-server" "$home/korvane-server"
  install -m 644 "$page" "$home/page/korvane.html"
  exec setpriv --reuid=nobody --regid=nogroup --clear-groups -- env XDG_DATA_HOME="$home/data" \
    "$home/korvane-server" --listen "127.0.0.1:$port" --page "$home/page"
fi
mkdir -p "$build/page"
install -m 644 "$page" "$build/page/korvane.html"
exec "$build/server/korvane-server" --listen "127.0.0.1:$port" --page "$build/page"
