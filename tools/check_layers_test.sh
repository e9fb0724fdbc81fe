#!/bin/sh
# The layer check on a temporary copy of the tree: the copy passes, and each
# include that reaches up or sideways, added on its own, fails the check with
# the file and line named.
#
#   sh tools/check_layers_test.sh CHECKER SOURCE_ROOT
checker=$1
source=$2
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
failures=0
passes=0

for dir in common codec server desk feed; do
  [ -d "$source/$dir" ] && cp -R "$source/$dir" "$tmp/$dir"
done
mkdir -p "$tmp/desk" "$tmp/feed"

fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# expect STATUS TEXT: runs the checker on the copy; its exit status must be
# STATUS and its output must hold TEXT.
expect() {
  out=$(sh "$checker" "$tmp" 2>&1)
  status=$?
  if [ "$status" -ne "$1" ]; then
    fail "$case: exit status $status, expected $1"
    echo "$out"
  elif ! printf '%s\n' "$out" | grep -qF -- "$2"; then
    fail "$case: output lacks '$2'"
    echo "$out"
  else
    passes=$((passes + 1))
  fi
}

# probe FILE INCLUDE: a small source file whose third line is the include.
probe() {
  printf '// probe\n#include <string>\n#include %s\n' "$2" >"$tmp/$1"
}

case="the copy of the tree"
expect 0 "keep to the layers"

# Includes that keep to the layers, one file each.
while read -r file include; do
  case="$file with $include"
  probe "$file" "$include"
  expect 0 "keep to the layers"
  rm -f "$tmp/$file"
done <<'CASES'
codec/probe.cc "common/dos_file.h"
server/probe.cc "codec/tables.h"
server/probe.h "common/text_line.h"
desk/probe.cc "common/dos_path.h"
feed/probe.cc <common/dos_time.h>
common/probe.cc "text_line.h"
CASES

# Includes against the layers, one at a time.
while read -r file include; do
  case="$file with $include"
  probe "$file" "$include"
  target=$(printf '%s' "$include" | tr -d '"<>' | sed 's#^\(\.\./\)*##')
  expect 1 "$file:3: ${file%%/*}/ may not include $target"
  rm -f "$tmp/$file"
done <<'CASES'
common/probe.cc "codec/tables.h"
common/probe.h "server/dispatch.h"
common/probe.cc "desk/screen.h"
common/probe.cc <feed/feed.h>
codec/probe.cc "server/dispatch.h"
codec/probe.h "../server/request.h"
codec/probe.cc "desk/screen.h"
codec/probe.cc "feed/feed.h"
server/probe.cc "desk/screen.h"
server/probe.cc "feed/feed.h"
desk/probe.cc "codec/tables.h"
desk/probe.cc "server/request.h"
desk/probe.h "feed/feed.h"
feed/probe.cc "codec/metafile.h"
feed/probe.cc <server/server_config.h>
feed/probe.cc "desk/screen.h"
CASES

# A real file of the copy that reaches up, deep in the file.
case="codec/tables.cc with server/dispatch.h"
lines=$(wc -l <"$tmp/codec/tables.cc")
printf '  #  include "server/dispatch.h"  // reaches up\n' >>"$tmp/codec/tables.cc"
expect 1 "codec/tables.cc:$((lines + 1)): codec/ may not include server/dispatch.h"

case="a folder that does not exist"
out=$(sh "$checker" "$tmp/none" 2>&1)
if [ $? -eq 2 ]; then passes=$((passes + 1)); else fail "$case: exit status is not 2"; fi

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
