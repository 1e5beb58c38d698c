#!/usr/bin/env bash
# The leaderboard server with its real parts: builds korvane-server, starts a PostgreSQL of its own in
# a temporary folder (as an ordinary user: the invoking one, or `nobody` when run as root), runs the
# server's tests that need it (the SQLite half runs in the main suite; --all runs both here), then
# the load test on loopback against it, and stops it all. Ends with one line of figures a part.
#   tools/test-server.sh [--all] [JOBS]
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh
install_missing_packages "${korvane_server_packages[@]}" postgresql

tests='[Pp]ostgres'
if [ "${1:-}" = --all ]; then
  tests='^(BothStores/Storage|Server)\.'
  shift
fi
jobs=${1:-$(nproc)}
build=${KORVANE_SERVER_BUILD:-build}
cmake -S . -B "$build" -DKORVANE_SERVER=ON ${KORVANE_WERROR:+-DKORVANE_WERROR=$KORVANE_WERROR} >/dev/null
cmake --build "$build" --target korvane-server korvane_server_load test_server_storage test_server_api -j"$jobs"

pgbin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
work=$(mktemp -d)
chmod 755 "$work"
# Everything the ordinary user runs is run through `as`.
if [ "$(id -u)" -eq 0 ]; then
  user=nobody
  as() { setpriv --reuid=nobody --regid=nogroup --clear-groups --reset-env -- env PATH=/usr/bin:/bin "$@"; }
else
  user=$(id -un)
  as() { "$@"; }
fi
mkdir "$work/pg"
[ "$(id -u)" -ne 0 ] || chown nobody:nogroup "$work/pg"
port=$((20000 + RANDOM % 20000))
stop_all() {
  as "$pgbin/pg_ctl" -D "$work/pg/data" -m immediate stop >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap stop_all EXIT

as "$pgbin/initdb" -D "$work/pg/data" -U "$user" --auth=trust -E UTF8 >/dev/null
as "$pgbin/pg_ctl" -D "$work/pg/data" -l "$work/pg/log" -w \
  -o "-k $work/pg -c listen_addresses=127.0.0.1 -p $port -c fsync=off" start >/dev/null
export KORVANE_TEST_POSTGRES="postgresql://$user@127.0.0.1:$port"

status=0
log="$work/ctest.log"
ctest --test-dir "$build" -R "$tests" -j"$jobs" --output-on-failure | tee "$log" || status=1
figures=$(sed -n 's/.*tests passed, \([0-9]*\) tests failed out of \([0-9]*\).*/\1 \2/p' "$log" | tail -n 1)
read -r failed total <<<"${figures:-1 1}"
echo "server tests: $((total - failed)) passed, $failed failed"

# 200 clients, 2,000 games, on a server of its own with PostgreSQL; bounded at two minutes.
if "$build/server/tests/korvane_server_load" --server "$build/server/korvane-server" \
  --database "$KORVANE_TEST_POSTGRES/postgres" --clients 200 --games 2000 --seconds 120; then
  echo "server load: 1 passed, 0 failed"
else
  echo "server load: 0 passed, 1 failed"
  status=1
fi
exit "$status"
