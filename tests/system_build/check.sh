#!/usr/bin/env bash
# Guards the detection of the system libraries that real targets use: the
# stand-ins are installed into a temporary prefix under the real libraries'
# names and layout, the product is configured with VANTREL_PLATFORM=system
# against that prefix only, built and linked as OpenWrt builds and links a
# package, checked for what it needs at run time, and run.
set -euo pipefail

source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
jobs=$(nproc)

cmake -S "$source_dir/host" -B "$work/host" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$prefix" > "$work/host-configure.log"
cmake --build "$work/host" -j"$jobs" > "$work/host-build.log"
cmake --install "$work/host" > "$work/host-install.log"

for f in include/uci.h include/libubox/uloop.h include/libubox/blob.h \
         include/libubox/blobmsg.h include/libubox/uclient.h include/libubox/ustream-ssl.h \
         lib/libuci.so lib/libubox.so lib/libuclient.so lib/libecdsautil.so \
         lib/pkgconfig/ecdsautil.pc; do
  [ -e "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
ls -d "$prefix"/include/ecdsautil-*/ecdsautil/ecdsa.h > /dev/null

# OpenWrt's cmake.mk: a Release build whose optimisation comes from the
# target's flags (-Os, with which the C++ runtime's throw helpers are not
# inlined away), linked through g++ without --as-needed, so that a library
# the link names stays in NEEDED whether it is used or not.
PKG_CONFIG_PATH=$prefix/lib/pkgconfig \
  cmake -S "$source_dir" -B "$work/product" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_FLAGS=-Os -DCMAKE_CXX_FLAGS=-Os \
  -DCMAKE_C_FLAGS_RELEASE=-DNDEBUG -DCMAKE_CXX_FLAGS_RELEASE=-DNDEBUG \
  -DCMAKE_EXE_LINKER_FLAGS=-Wl,--no-as-needed \
  -DVANTREL_PLATFORM=system -DCMAKE_PREFIX_PATH="$prefix" -DBUILD_TESTING=OFF \
  > "$work/product-configure.log"
grep -q "vantrel-fetch: system libraries build" "$work/product-configure.log" || {
  cat "$work/product-configure.log"; echo "the system libraries were not chosen"; exit 1; }
cmake --build "$work/product" -j"$jobs" --target vantrel-fetch > "$work/product-build.log"

binary=$work/product/src/cli/vantrel-fetch
ldd "$binary" | grep -q "$prefix/lib/libuclient.so" || {
  ldd "$binary"; echo "the binary does not link the prefix's libuclient"; exit 1; }
"$source_dir/tests/system_build/needed.sh" "$binary"
status=0
"$binary" -h 2> "$work/usage.txt" || status=$?
[ "$status" -eq 0 ] || { echo "-h exited with $status"; exit 1; }
grep -q "^Usage: vantrel-fetch \[options\] \[<mirror> ...\]$" "$work/usage.txt" || {
  cat "$work/usage.txt"; echo "no usage text"; exit 1; }

# A forced system build without the libraries must fail clearly.
if cmake -S "$source_dir" -B "$work/missing" -DVANTREL_PLATFORM=system -DBUILD_TESTING=OFF \
     > "$work/missing.log" 2>&1; then
  echo "VANTREL_PLATFORM=system configured without the libraries"; exit 1
fi
grep -q "were not found" "$work/missing.log" || { cat "$work/missing.log"; exit 1; }
echo "system libraries build: detected, built and ran"
