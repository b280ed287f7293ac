#!/bin/sh
# peer.sh MIRROR THRESHOLD KEY...
#
# What an administrator would script instead of vantrel-fetch, with standard
# tools: download MIRROR/vantrel.manifest, cut it into the signed part and
# the signatures, let ecdsaverify require THRESHOLD valid signatures by the
# given public keys, and print the signed part. It checks no header.
set -eu
mirror=$1
threshold=$2
shift 2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

curl -fsS -o "$work/manifest" "$mirror/vantrel.manifest"
sed '/^---$/,$d' "$work/manifest" > "$work/signed"

args=
for signature in $(awk 'area { print } $0 == "---" { area = 1 }' "$work/manifest"); do
	args="$args -s $signature"
done
for key in "$@"; do
	args="$args -p $key"
done
# shellcheck disable=SC2086 # the words are hexadecimal digits and flags
ecdsaverify -n "$threshold" $args "$work/signed"
cat "$work/signed"
