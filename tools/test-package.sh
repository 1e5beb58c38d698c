#!/usr/bin/env bash
# Builds the Debian packages (the game, and korvane-server from the same build), lints them, builds
# them again from a copy of the tree at another path to check that the bytes are the same, installs
# them, plays the installed game offscreen, starts the installed server on loopback and asks it for
# its health, and removes them again, checking that nothing they brought is left behind. Needs root
# (or sudo).
#   tools/test-package.sh
#
# It installs with apt-get into the machine itself, as a player would: that proves the worked-out
# dependencies can be met, and the program finds its catalogues at the absolute place it was built
# to look, which a scratch root (dpkg --root) would only give with forced dependencies and a chroot
# holding a whole system. So it is meant for CI's throwaway machine, and refuses to touch a machine
# where korvane or korvane-server is already installed.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh
install_missing_packages lintian

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
for name in korvane korvane-server; do
  if dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q "installed"; then
    echo "test-package: $name is already installed here; remove it first" >&2
    exit 1
  fi
done

work=$(mktemp -d)
installed=()
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
  [ ${#installed[@]} -eq 0 ] || $sudo apt-get purge -y -q "${installed[@]}" >/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

echo "== build the packages"
package=$(tools/package.sh --build-dir "$work/build" "$work" | tail -n 1)
server_package=$(ls "$work"/korvane-server_*.deb)
echo "$package"
echo "$server_package"

echo "== lint them"
# Fails on any error or warning; informational notes are printed and allowed.
lintian --display-info --fail-on error,warning "$package" "$server_package"

echo "== build them again from a copy of the tree elsewhere: the same bytes"
tools/test-reproducible.sh "$package"

# One short game: the title screen in English and in German, and a moment of play.
cat >"$work/en.script" <<EOF
wait 100
grab $work/OUT-title.png
key Space
wait 2000
grab $work/OUT-play.png
EOF
cat >"$work/de.script" <<EOF
wait 100
grab $work/OUT-title-de.png
EOF
play() {
  local binary=$1 tag=$2
  mkdir -p "$work/config-$tag"
  for language in en de; do
    sed "s/OUT/$tag/" "$work/$language.script" >"$work/$tag-$language.script"
    LANGUAGE=$language XDG_CONFIG_HOME="$work/config-$tag" \
      "$binary" -platform offscreen -seed 19 -script "$work/$tag-$language.script"
  done
}
# The frames the installed program must draw, from the build it was packaged from (which, like the
# installed program, looks for catalogues only where it is installed, so its German is English
# until then); then the build folder goes.
play "$work/build/korvane" built
rm -rf "$work/build"

# Every path a package holds (NAME.paths), and which of them the machine had already (NAME.before:
# shared folders).
for deb in "$package" "$server_package"; do
  name=$(dpkg-deb -f "$deb" Package)
  dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|; s|/$||' | grep -v '^$' | grep -v '^/$' >"$work/$name.paths"
  while read -r path; do if [ -e "$path" ]; then echo "$path"; fi; done <"$work/$name.paths" >"$work/$name.before"
done

echo "== install them"
installed=(korvane korvane-server)
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends \
  -o DPkg::Lock::Timeout=300 "$(realpath "$package")" "$(realpath "$server_package")" >/dev/null
for program in /usr/games/korvane /usr/bin/korvane-server; do
  [ -x "$program" ] || { echo "test-package: $program is missing" >&2; exit 1; }
done
missing=$(cat "$work/korvane.paths" "$work/korvane-server.paths" |
  while read -r path; do [ -e "$path" ] || echo "$path"; done)
[ -z "$missing" ] || { echo "test-package: not installed: $missing" >&2; exit 1; }

echo "== play the installed program"
play /usr/games/korvane installed
for frame in title play; do
  if ! cmp -s "$work/built-$frame.png" "$work/installed-$frame.png"; then
    echo "test-package: the installed program draws $frame differently" >&2
    exit 1
  fi
done
if cmp -s "$work/installed-title.png" "$work/installed-title-de.png" ||
  ! cmp -s "$work/built-title.png" "$work/built-title-de.png"; then
  echo "test-package: only the installed program must find the German catalogue, where it is installed" >&2
  exit 1
fi

echo "== start the installed server"
version=$(/usr/bin/korvane-server --version)
[ "$version" = "korvane-server $(dpkg-deb -f "$server_package" Version)" ] ||
  { echo "test-package: korvane-server --version says '$version'" >&2; exit 1; }
# On loopback, on a port of its own choosing, with its table in a folder of this test; as an ordinary
# user, since it refuses root.
mkdir -p "$work/server-data"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  chown nobody:nogroup "$work/server-data"
  chmod 755 "$work"
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
fi
"${as_user[@]}" env XDG_DATA_HOME="$work/server-data" /usr/bin/korvane-server --listen 127.0.0.1:0 \
  >"$work/server.out" 2>"$work/server.log" &
server_pid=$!
port=""
for _ in $(seq 300); do
  port=$(sed -n 's|^korvane-server: listening on http://127.0.0.1:\([0-9]*\)/$|\1|p' "$work/server.out")
  [ -n "$port" ] || ! kill -0 "$server_pid" 2>/dev/null && break
  sleep 0.1
done
[ -n "$port" ] || { echo "test-package: the installed server did not start: $(cat "$work/server.log")" >&2; exit 1; }
exec 3<>"/dev/tcp/127.0.0.1/$port"
printf 'GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n' >&3
health=$(timeout 30 cat <&3)
exec 3<&-
kill "$server_pid"
wait "$server_pid" || true
server_pid=""
case $health in
  "HTTP/1.1 200 "*'"status":"ok"'*) ;;
  *) echo "test-package: the installed server's health: $health" >&2; exit 1 ;;
esac
[ -f "$work/server-data/korvane-server/scores.sqlite" ] ||
  { echo "test-package: the installed server kept no table in XDG_DATA_HOME" >&2; exit 1; }

echo "== remove them"
$sudo apt-get purge -y -q -o DPkg::Lock::Timeout=300 "${installed[@]}" >/dev/null
installed=()
for name in korvane korvane-server; do
  if dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q "installed"; then
    echo "test-package: $name is still installed" >&2
    exit 1
  fi
  left=$(while read -r path; do
    if [ -e "$path" ] && ! grep -qxF "$path" "$work/$name.before"; then echo "$path"; fi
  done <"$work/$name.paths")
  [ -z "$left" ] || { echo "test-package: left behind: $left" >&2; exit 1; }
done
echo "test-package: $(basename "$package") and $(basename "$server_package") built, linted, installed," \
  "tried and removed cleanly"
