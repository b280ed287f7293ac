#!/usr/bin/env bash
# Fails unless BINARY needs exactly the product's five libraries and libc
# (any version of each): above all not the C++ runtime (libstdc++, libgcc_s)
# nor libm, which a router may not carry.
#
# Usage: needed.sh BINARY
set -euo pipefail

binary=$1
needed=$(readelf --dynamic "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
[ -n "$needed" ] || { echo "$binary: no NEEDED entries read"; exit 1; }

runtime=$(grep -E '^lib(stdc\+\+|gcc_s|m)\.so' <<< "$needed" || true)
if [ -n "$runtime" ]; then
  echo "$binary needs a runtime library it must not:" $runtime
  echo "all it needs:" $needed
  exit 1
fi

names=$(sed 's/\.so.*$//' <<< "$needed" | sort | tr '\n' ' ')
expected="libc libecdsautil libubox libuci libuclient libuecc "
[ "$names" = "$expected" ] || {
  echo "$binary needs: $names"; echo "expected exactly: $expected"; exit 1; }
echo "$binary needs only:" $needed
