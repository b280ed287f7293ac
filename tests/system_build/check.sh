#!/usr/bin/env bash
# Guards the detection of the system libraries that real targets use: the
# product is built against the stand-ins installed under the real
# libraries' names and layout, as OpenWrt builds and links a package
# (scripts/build-system-libraries), checked for what it needs at run time,
# and run.
set -euo pipefail

source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

"$source_dir/scripts/build-system-libraries" "$work"

for f in include/uci.h include/libubox/uloop.h include/libubox/blob.h \
         include/libubox/blobmsg.h include/libubox/uclient.h include/libubox/ustream-ssl.h \
         lib/libuci.so lib/libubox.so lib/libuclient.so lib/libecdsautil.so \
         lib/pkgconfig/ecdsautil.pc; do
  [ -e "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
ls -d "$prefix"/include/ecdsautil-*/ecdsautil/ecdsa.h > /dev/null

binary=$work/product/src/cli/vantrel-fetch
# grep -q stops reading at the first match, which under pipefail would fail
# the pipe through ldd's SIGPIPE.
libraries=$(ldd "$binary")
grep -q "$prefix/lib/libuclient.so" <<< "$libraries" || {
  echo "$libraries"; echo "the binary does not link the prefix's libuclient"; exit 1; }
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
# Nor may it take a libecdsautil older than 0.4.1 (CVE-2022-24884).
mkdir "$work/old-ecdsautil"
sed 's/^Version: .*/Version: 0.4.0/' "$prefix/lib/pkgconfig/ecdsautil.pc" \
  > "$work/old-ecdsautil/ecdsautil.pc"
if PKG_CONFIG_PATH=$work/old-ecdsautil cmake -S "$source_dir" -B "$work/old" \
     -DVANTREL_PLATFORM=system -DCMAKE_PREFIX_PATH="$prefix" -DBUILD_TESTING=OFF \
     > "$work/old.log" 2>&1; then
  echo "VANTREL_PLATFORM=system configured with libecdsautil 0.4.0"; exit 1
fi
grep -q "ecdsautil 0.4.1 or later" "$work/old.log" || { cat "$work/old.log"; exit 1; }
echo "system libraries build: detected, built and ran"
