#!/bin/sh
# Run by the packages feed's CI on a target with the package installed, as
# test.sh PACKAGE VERSION for each package this recipe builds: the binary
# must run there and print its usage.

[ "$1" = vantrel-fetch ] || exit 0

usage=$(vantrel-fetch -h 2>&1) || {
	echo "vantrel-fetch -h failed"
	exit 1
}
echo "$usage" | grep -qxF 'Usage: vantrel-fetch [options] [<mirror> ...]' || {
	echo "vantrel-fetch -h printed no usage:"
	echo "$usage"
	exit 1
}
