#!/bin/sh
# The example printed in a manual page's EXAMPLES is the given file byte for
# byte: the lines between .nf and .fi there, with the escapes \e, \- and \&
# read back. Any other escape in the block makes them differ.
set -u
page=$1
file=$2
printed=$(mktemp)
trap 'rm -f "$printed"' EXIT
sed -n '/^\.SH EXAMPLES/,/^\.SH /{/^\.nf$/,/^\.fi$/p;}' "$page" |
  sed -e '1d' -e '$d' -e 's/^\\&//' -e 's/\\-/-/g' -e 's/\\e/\\/g' > "$printed"
if ! [ -s "$printed" ]; then
  echo "$page: no .nf block in EXAMPLES"
  exit 1
fi
if ! cmp -s "$printed" "$file"; then
  echo "$page: the example printed differs from $file:"
  diff -u "$file" "$printed"
  exit 1
fi
