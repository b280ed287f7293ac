#!/bin/sh
# lint_man_page.sh PAGE: passes when mandoc finds nothing of warning level or
# worse. Style notes are left out: they include lookups of the manuals named
# under SEE ALSO, which depend on what the machine has installed.
# Fails when mandoc is not installed: the page would go unchecked.
command -v mandoc > /dev/null 2>&1 || { echo "mandoc not installed (scripts/install-deps installs it)"; exit 1; }
report=$(mandoc -T lint -W warning "$1" 2>&1)
status=$?
[ -z "$report" ] && [ "$status" -eq 0 ] && exit 0
printf '%s\n' "$report"
exit 1
