#!/usr/bin/env bash
# Builds the Debian package korvane_VERSION_ARCH.deb and prints its path as the last line; built for
# this machine, korvane-server_VERSION_ARCH.deb too, beside it, from the same build.
#   tools/package.sh [--toolchain FILE] [--build-dir DIR] [OUTDIR]
# OUTDIR is out/ unless given. With a CMake toolchain file the program is cross-built and the
# package is labelled for the toolchain's architecture; dpkg-shlibdeps then needs that
# architecture's libraries installed (libsdl2-dev:ARCH, libpng-dev:ARCH). A cross build makes no
# server package.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh
install_missing_play_packages dpkg-dev retroarch-dev

toolchain=""
build=""
while [ $# -gt 0 ]; do
  case $1 in
    --toolchain) toolchain=$(realpath "${2:?--toolchain needs a file}"); shift 2 ;;
    --build-dir) build=${2:?--build-dir needs a folder}; shift 2 ;;
    -*) echo "package.sh: unknown option '$1'" >&2; exit 2 ;;
    *) break ;;
  esac
done
out=${1:-out}
if [ -z "$build" ]; then
  build=build-package
  [ -n "$toolchain" ] && build="build-package-$(basename "$toolchain" .cmake)"
fi
cross=(-DKORVANE_SERVER=ON)
[ -n "$toolchain" ] && cross=(-DCMAKE_TOOLCHAIN_FILE="$toolchain" -DKORVANE_SERVER=OFF)
[ -n "$toolchain" ] || install_missing "${korvane_server_packages[@]}"

# The same sources make the same package byte for byte, wherever they lie and whenever they are
# built: every time stamp in it is the change log's newest entry, and the paths of the tree and of
# the build folder are mapped to fixed names in what the compiler writes (the debug information,
# which the build id is taken over before the strip, and the names of the generated image sources).
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l data/changelog -S Timestamp)
export SOURCE_DATE_EPOCH
mkdir -p "$build"
build_path=$(realpath "$build")

# Debian's hardening flags, all of them (fortified functions, stack protector, relocations read-only
# and bound at start), and its flags for reproducible builds, which map this tree to "."; the build
# folder's map comes last, so it wins inside the tree too. CMake reads no CPPFLAGS, so the
# preprocessor's part goes with the compilers'.
# Lintian still notes the .comment section as unneeded: CPack's strip leaves it, and it is harmless.
eval "$(DEB_BUILD_MAINT_OPTIONS="hardening=+all reproducible=+all" dpkg-buildflags --export=sh)"
map="-ffile-prefix-map=$build_path=build"
flags=(-DCMAKE_C_FLAGS="$CFLAGS $CPPFLAGS $map" -DCMAKE_CXX_FLAGS="$CXXFLAGS $CPPFLAGS $map"
  -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" -DCMAKE_MODULE_LINKER_FLAGS="$LDFLAGS")

# The build type the test suite runs, so the packaged program is the one that was tested; games
# go in /usr/games, and the program looks for its catalogues under the same /usr it is packaged for.
# The core for libretro frontends goes in the same package, beside where Debian's RetroArch looks.
cmake -S . -B "$build" "${cross[@]}" "${flags[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_TESTS=OFF \
  -DKORVANE_LIBRETRO=ON -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_BINDIR=games \
  -DKORVANE_FIND_BUILD_CATALOGUES=OFF >/dev/null
cmake --build "$build" -j"${KORVANE_JOBS:-$(nproc)}"

architecture=$(sed -n 's/^KORVANE_DEB_ARCHITECTURE:INTERNAL=//p' "$build/CMakeCache.txt")
# dpkg-shlibdeps looks for the libraries of the architecture dpkg-architecture names.
[ -n "$toolchain" ] && export DEB_HOST_ARCH="$architecture"
mkdir -p "$out"
(cd "$build" && cpack -G DEB >/dev/null)
package=$(ls "$build"/korvane_*_"$architecture".deb)
if [ -z "$toolchain" ]; then
  (cd "$build" && cpack -G DEB --config CPackServerConfig.cmake >/dev/null)
  mv "$build"/korvane-server_*_"$architecture".deb "$out/"
fi
mv "$package" "$out/"
echo "$out/$(basename "$package")"
