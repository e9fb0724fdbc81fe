#!/bin/sh
# Debian's packages of the shared libraries kovdesk and kovfeed link
# against, for another machine:
#   target_libs.sh ARCH DIR
# fetched with apt-get download and unpacked, never installed (installing
# them beside this machine's own would need the very same version of the C
# library for both). Each package lands in DIR/<package>/ with its control
# files in DEBIAN/, where dpkg-shlibdeps reads their symbols; all of them
# together in DIR/root/, a root the emulator runs the packaged programs on.
# apt must know the architecture: dpkg --add-architecture ARCH and
# apt-get update.
set -eu
arch=$1
dir=$2
packages="libc6 libgcc-s1 libstdc++6 libncursesw6 libtinfo6"
[ -f "$dir/.unpacked" ] && exit 0
rm -rf "$dir.tmp"
mkdir -p "$dir.tmp/debs" "$dir.tmp/root"
for package in $packages; do
  (cd "$dir.tmp/debs" && apt-get download -qq "$package:$arch" 2>&1 |
    grep -v '^W: Download is performed unsandboxed' || true)
  deb=$(ls "$dir.tmp/debs/${package}_"*"_$arch.deb" 2>/dev/null || true)
  if [ -z "$deb" ]; then
    echo "cannot fetch $package:$arch: run dpkg --add-architecture $arch; apt-get update" >&2
    exit 1
  fi
  dpkg-deb -R "$deb" "$dir.tmp/$package"
  dpkg-deb -x "$deb" "$dir.tmp/root"
done
rm -rf "$dir.tmp/debs" "$dir"
mv "$dir.tmp" "$dir"
touch "$dir/.unpacked"
