#!/bin/sh
# lintian on a package: fails on any error, and on a warning whose tag the
# README does not name (each warning that remains has its reason there).
#   lintian_check.sh DEB README
set -eu
deb=$1
readme=$2
command -v lintian >/dev/null 2>&1 || { echo "lintian is missing: apt-get install lintian"; exit 1; }
status=0
out=$(lintian --display-info --pedantic "$deb" 2>&1) || status=$?
echo "lintian $(basename "$deb"):"
printf '%s\n' "$out" | sed 's/^/  /'
printf '%s\n' "$out" | grep -q '^E: ' && { echo "FAIL: lintian reports an error"; exit 1; }
[ "$status" -eq 0 ] || { echo "FAIL: lintian ended with status $status"; exit 1; }
for tag in $(printf '%s\n' "$out" | sed -n 's/^W: [^ ]* \([^ ]*\).*/\1/p' | sort -u); do
  grep -q -- "$tag" "$readme" || { echo "FAIL: the README does not name the warning $tag"; exit 1; }
done
