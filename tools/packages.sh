#!/usr/bin/env bash
# Installs the Debian packages that building, playing and testing need, when any is missing.
# Sourced by the play, package, test and benchmark scripts; uses sudo unless already root.
set -euo pipefail

# What building the game and playing it in a window need.
korvane_play_packages=(
  build-essential cmake pkg-config
  libpng-dev zlib1g-dev libsdl2-dev gettext
)
# What the tests and benchmarks need besides: their libraries, the virtual displays and the tools
# that drive them, and clang for the fuzzers and the sanitizers' runtime.
korvane_test_packages=(
  googletest libgtest-dev libbenchmark-dev
  xvfb xauth weston xdotool x11-apps
  clang libclang-rt-14-dev
  retroarch retroarch-dev
)
# korvane-server's libraries, which the game itself does not need; the tests build the server too.
korvane_server_packages=(libcpp-httplib-dev nlohmann-json3-dev libsqlite3-dev libpqxx-dev libssl-dev)
korvane_packages=("${korvane_play_packages[@]}" "${korvane_test_packages[@]}" "${korvane_server_packages[@]}")

# install_missing_packages [PACKAGE...]: every package above, and the ones named.
install_missing_packages() {
  install_missing "${korvane_packages[@]}" "$@"
}

# install_missing_play_packages [PACKAGE...]: only what building and playing need, and the ones named.
install_missing_play_packages() {
  install_missing "${korvane_play_packages[@]}" "$@"
}

# install_missing_cross_packages TARGET...: for each GNU target (aarch64-linux-gnu,
# arm-linux-gnueabihf), its cross compiler and its libraries, and qemu's user-mode emulator that runs
# what it builds, with every package above. The target's libraries install beside the machine's own
# once dpkg knows the architecture; the installer then reads the new package lists before it installs.
install_missing_cross_packages() {
  local -A debian_arch=([aarch64-linux-gnu]=arm64 [arm-linux-gnueabihf]=armhf)
  local extra=(qemu-user-static)
  local target arch library
  for target in "$@"; do
    arch=${debian_arch[$target]}
    if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
      if [ "$(id -u)" -eq 0 ]; then dpkg --add-architecture "$arch"; else sudo dpkg --add-architecture "$arch"; fi
    fi
    extra+=("g++-$target")
    for library in libpng-dev zlib1g-dev libgtest-dev libbenchmark-dev libsdl2-dev; do
      extra+=("$library:$arch")
    done
  done
  install_missing_packages "${extra[@]}"
}

install_missing() {
  local missing=()
  local package
  for package in "$@"; do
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
