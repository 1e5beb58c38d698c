#!/usr/bin/env bash
# Installs the Debian packages that building, playing and testing need, when any is missing.
# Sourced by the play, test and benchmark scripts; uses sudo unless already root.
set -euo pipefail

korvane_packages=(
  build-essential cmake pkg-config
  libpng-dev zlib1g-dev libsdl2-dev gettext
  googletest libgtest-dev libbenchmark-dev
  xvfb xauth weston xdotool
  clang libclang-rt-14-dev
)

install_missing_packages() {
  local missing=()
  local package
  for package in "${korvane_packages[@]}" "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$package")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
}
