#!/usr/bin/env bash
# Builds the Debian package, lints it, builds it again from a copy of the tree at another path to
# check that the bytes are the same, installs it, plays the installed program offscreen and removes
# it again, checking that nothing it brought is left behind. Needs root (or sudo).
#   tools/test-package.sh
#
# It installs with apt-get into the machine itself, as a player would: that proves the worked-out
# dependencies can be met, and the program finds its catalogues at the absolute place it was built
# to look, which a scratch root (dpkg --root) would only give with forced dependencies and a chroot
# holding a whole system. So it is meant for CI's throwaway machine, and refuses to touch a machine
# where korvane is already installed.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh
install_missing_packages lintian

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if dpkg-query -W -f='${Status}' korvane 2>/dev/null | grep -q "installed"; then
  echo "test-package: korvane is already installed here; remove it first" >&2
  exit 1
fi

work=$(mktemp -d)
installed=""
cleanup() {
  [ -n "$installed" ] && $sudo apt-get purge -y -q korvane >/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

echo "== build the package"
package=$(tools/package.sh --build-dir "$work/build" "$work" | tail -n 1)
echo "$package"

echo "== lint it"
# Fails on any error or warning; informational notes are printed and allowed.
lintian --display-info --fail-on error,warning "$package"

echo "== build it again from a copy of the tree elsewhere: the same bytes"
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

# Every path the package holds, and which of them the machine had already (shared folders).
dpkg-deb --fsys-tarfile "$package" | tar -t | sed 's|^\./|/|; s|/$||' | grep -v '^$' | grep -v '^/$' >"$work/paths"
while read -r path; do if [ -e "$path" ]; then echo "$path"; fi; done <"$work/paths" >"$work/before"

echo "== install it"
installed=yes
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends \
  -o DPkg::Lock::Timeout=300 "$(realpath "$package")" >/dev/null
[ -x /usr/games/korvane ] || { echo "test-package: /usr/games/korvane is missing" >&2; exit 1; }
missing=$(while read -r path; do [ -e "$path" ] || echo "$path"; done <"$work/paths")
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

echo "== remove it"
$sudo apt-get purge -y -q -o DPkg::Lock::Timeout=300 korvane >/dev/null
installed=""
if dpkg-query -W -f='${Status}' korvane 2>/dev/null | grep -q "installed"; then
  echo "test-package: korvane is still installed" >&2
  exit 1
fi
left=$(while read -r path; do
  if [ -e "$path" ] && ! grep -qxF "$path" "$work/before"; then echo "$path"; fi
done <"$work/paths")
[ -z "$left" ] || { echo "test-package: left behind: $left" >&2; exit 1; }
echo "test-package: $(basename "$package") built, linted, installed, played and removed cleanly"
