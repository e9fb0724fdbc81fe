#!/bin/sh
# fetch_target_libs.sh ARCH DIR: unpacks Debian's ncurses for ARCH (arm64,
# armhf) into DIR, for a cross build to link kovdesk against and for the
# emulator to load it from. The packages are fetched with apt-get download
# and unpacked with dpkg-deb, never installed: installing the target's
# libraries beside this machine's (multiarch) needs the very same version of
# the C library for both, which a machine a point release behind lacks. It
# needs the architecture known to apt: dpkg --add-architecture ARCH and
# apt-get update (.ci/run does both).
set -eu
arch=$1
dir=$2
[ -f "$dir/.unpacked" ] && exit 0
rm -rf "$dir.tmp"
mkdir -p "$dir.tmp/debs"
(cd "$dir.tmp/debs" &&
 apt-get download -q libncurses-dev:"$arch" libncurses6:"$arch" libncursesw6:"$arch" \
   libtinfo6:"$arch" 2>&1 | grep -v "^W: Download is performed unsandboxed" || true)
found=0
for deb in "$dir.tmp"/debs/*.deb; do
  [ -f "$deb" ] || continue
  dpkg-deb -x "$deb" "$dir.tmp"
  found=$((found + 1))
done
if [ "$found" -ne 4 ]; then
  echo "cannot fetch ncurses for $arch: run dpkg --add-architecture $arch; apt-get update" >&2
  exit 1
fi
# A link that names an absolute path (usr/lib/.../libtinfo.so ->
# /lib/.../libtinfo.so.6) names this machine's file: point it into DIR.
# (Else -ltinfo finds the static libtinfo.a beside it, and kovdesk holds a
# second copy of the terminal state that libncursesw's own libtinfo keeps.)
root=$(cd "$(dirname "$dir")" && pwd)/$(basename "$dir")
find "$dir.tmp" -type l | while read -r link; do
  target=$(readlink "$link")
  case $target in
    /*) ln -sf "$root$target" "$link" ;;
  esac
done
# Only the shared libraries are linked: without the static ones beside them
# nothing can take in a copy of libtinfo of its own.
rm -f "$dir.tmp"/usr/lib/*/lib*.a
rm -rf "$dir.tmp/debs" "$dir"
mv "$dir.tmp" "$dir"
touch "$dir/.unpacked"
