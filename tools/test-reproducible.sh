#!/usr/bin/env bash
# Checks that the Debian packages are reproducible: copies of this tree at two other paths, each built
# in a folder of its own beside it, must make the same .debs byte for byte (the game's, and the
# server's where one is made). Given the game's package already built from this tree (in a build
# folder outside it), it builds only one copy and compares with that and the packages beside it.
#   tools/test-reproducible.sh [PACKAGE]
# On a difference it names each file of the packages that differs, and where.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh
install_missing_packages dpkg-dev

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The files the tree holds, without its build folders: what git tracks or would track, as they are
# now; with no git, everything but the build and output folders. The copies' time stamps are new,
# as a fresh clone's are.
copy_tree() {
  local to=$1 path
  mkdir -p "$to"
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z --cached --others --exclude-standard |
      while IFS= read -r -d '' path; do [ -e "$path" ] && printf '%s\0' "$path"; done |
      tar --null -T - -cf - | tar -xmf - -C "$to"
  else
    tar --exclude='./build*' --exclude=./out -cf - . | tar -xmf - -C "$to"
  fi
}

# build_copy TREE BUILD: prints the path of the package built from a copy of the tree at TREE in the
# build folder BUILD, which lies outside it
build_copy() {
  copy_tree "$1"
  "$1/tools/package.sh" --build-dir "$2" "$1/out" | tail -n 1
}

if [ $# -gt 0 ]; then
  first=$(realpath "$1")
else
  first=$(build_copy "$work/one/korvane" "$work/one/build")
fi
second=$(build_copy "$work/a-second-and-longer-path/korvane" "$work/another-build-folder")

# same FIRST SECOND: whether two packages are the same byte for byte; when not, says where they differ.
same() {
  local first=$1 second=$2 side
  sha256sum "$first" "$second"
  if cmp -s "$first" "$second"; then
    echo "reproducible: $(basename "$first") is the same byte for byte from two paths"
    return 0
  fi
  # Unpacked, file by file, the control part as well as the files.
  echo "reproducible: the packages differ" >&2
  rm -rf "$work/first" "$work/second"
  for side in first second; do
    mkdir -p "$work/$side"
    dpkg-deb -x "${!side}" "$work/$side/files"
    dpkg-deb -e "${!side}" "$work/$side/control"
    (cd "$work/$side" && find . -type f -print0 | sort -z | xargs -0 sha256sum) >"$work/$side.sums"
  done
  diff "$work/first.sums" "$work/second.sums" >&2 || true
  while read -r _ path; do
    if [ -f "$work/second/$path" ] && ! cmp -s "$work/first/$path" "$work/second/$path"; then
      echo "reproducible: $path differs in $(cmp -l "$work/first/$path" "$work/second/$path" | wc -l) bytes, first at:" >&2
      cmp -l "$work/first/$path" "$work/second/$path" | head -n 5 >&2 || true
    fi
  done <"$work/first.sums"
  # The same files in the same state, so the difference is in the archives themselves (order, time
  # stamps, owners): their listings show it.
  if diff -q "$work/first.sums" "$work/second.sums" >/dev/null; then
    diff <(dpkg-deb -c "$first") <(dpkg-deb -c "$second") >&2 || true
    diff <(ar tv "$first") <(ar tv "$second") >&2 || true
  fi
  return 1
}

status=0
for deb in "$first" "$(dirname "$first")"/korvane-server_*.deb; do
  [ -e "$deb" ] || continue
  same "$deb" "$(dirname "$second")/$(basename "$deb")" || status=1
done
exit "$status"
