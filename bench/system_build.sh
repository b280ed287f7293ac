#!/usr/bin/env bash
# Builds vantrel-fetch as a router build would be, for the size figure: the
# host stand-ins are installed under the real libraries' names into a
# prefix, and the product is configured with VANTREL_PLATFORM=system against
# that prefix, in Release. It links with --no-as-needed first, as OpenWrt's
# toolchain links C++, so that NEEDED lists what a router would load.
# Everything is built afresh, so that a later change of the build's flags
# always shows in the figure.
#
# Usage: bench/system_build.sh BUILD_DIR   (the binary: BUILD_DIR/product/src/cli/vantrel-fetch)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:?usage: bench/system_build.sh BUILD_DIR}
rm -rf "$build"
prefix=$build/prefix
jobs=$(nproc)

cmake -S host -B "$build/host" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$prefix" > /dev/null
cmake --build "$build/host" -j"$jobs" > /dev/null
cmake --install "$build/host" > /dev/null

PKG_CONFIG_PATH=$prefix/lib/pkgconfig \
  cmake -S . -B "$build/product" -DCMAKE_BUILD_TYPE=Release \
  -DVANTREL_PLATFORM=system -DCMAKE_PREFIX_PATH="$prefix" -DBUILD_TESTING=OFF \
  -DCMAKE_EXE_LINKER_FLAGS=-Wl,--no-as-needed > "$build/product-configure.log"
grep -q "vantrel-fetch: system libraries build" "$build/product-configure.log" || {
  cat "$build/product-configure.log"; echo "bench: the system libraries were not chosen" >&2; exit 1; }
cmake --build "$build/product" -j"$jobs" --target vantrel-fetch > /dev/null
