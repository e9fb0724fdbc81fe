#!/bin/sh
# Checks that each folder of the tree includes only headers of its own layer
# or of the layers below it:
#
#   common/  <-  codec/  <-  server/
#   common/  <-  desk/, feed/
#
# common/ includes none of the others; codec/ may include common/; server/
# may include common/ and codec/; desk/ and feed/ may include common/ only.
# Every #include line of every .h and .cc under those folders is read, and
# each one that reaches up or sideways is named with its file and line.
# Folders that do not exist are skipped.
#
#   sh tools/check_layers.sh [ROOT]      (ROOT defaults to the current folder)
#
# Exit status 0 when every include keeps to the layers, 1 when one does not,
# 2 when ROOT is not a folder.
root=${1:-.}
if [ ! -d "$root" ]; then
  echo "check_layers: $root is not a folder" >&2
  exit 2
fi
cd "$root" || exit 2

layers=""
for dir in common codec server desk feed; do
  [ -d "$dir" ] && layers="$layers $dir"
done
[ -n "$layers" ] || { echo "check_layers: no layer folders under $root"; exit 0; }

# shellcheck disable=SC2086  # the folder names split on purpose
find $layers -type f \( -name '*.h' -o -name '*.cc' \) | LC_ALL=C sort |
  LC_ALL=C awk '
    BEGIN {
      allowed["common"] = " common "
      allowed["codec"] = " common codec "
      allowed["server"] = " common codec server "
      allowed["desk"] = " common desk "
      allowed["feed"] = " common feed "
      bad = 0
    }
    # The file names come on standard input; each file is read in turn.
    {
      file = $0
      split(file, parts, "/")
      layer = parts[1]
      files++
      line = 0
      while ((getline text < file) > 0) {
        line++
        if (text !~ /^[ \t]*#[ \t]*include[ \t]*["<]/) continue
        target = text
        sub(/^[ \t]*#[ \t]*include[ \t]*["<]/, "", target)
        sub(/[">].*$/, "", target)
        # A path relative to the including file still names its folder.
        while (target ~ /^\.\.?\//) sub(/^\.\.?\//, "", target)
        n = index(target, "/")
        if (n == 0) continue
        folder = substr(target, 1, n - 1)
        if (!(folder in allowed)) continue
        if (index(allowed[layer], " " folder " ") == 0) {
          printf "%s:%d: %s/ may not include %s\n", file, line, layer, target
          bad++
        }
      }
      close(file)
    }
    END {
      if (bad > 0) {
        printf "check_layers: %d include(s) against the layers in %d files\n", bad, files
        exit 1
      }
      printf "check_layers: %d files keep to the layers\n", files
    }'
