#!/bin/sh
# Builds the Debian package of the programs in a build directory:
#   build_deb.sh SOURCE_DIR BUILD_DIR ARCH OUT_DIR [LIBS_DIR]
# ARCH is the Debian name of the machine the build is for (amd64, arm64,
# armhf); the package is OUT_DIR/kovran_<version>_<ARCH>.deb. For another
# machine than this one, LIBS_DIR holds Debian's packages of that machine's
# libraries (target_libs.sh fetches them there), whose symbols give Depends.
#
# The files are those `cmake --install` lays out under /usr, with the
# programs stripped, the manual pages compressed, the systemd units moved to
# /lib/systemd/system (where Debian 12 keeps them) and Debian's own files
# added from this folder. The package has no maintainer scripts: its units
# are installed, never enabled or started.
#
# Every file gets the time of the changelog's last entry (or
# SOURCE_DATE_EPOCH, where set) and root as owner, so the same build gives
# the same package. (A build in another directory gives programs with other
# build IDs: the linker hashes their debug information, which names the
# directories.)
set -eu
src=$1
build=$2
arch=$3
out=$4
libs=${5:-}
here=$src/packaging

fail() {
  echo "build_deb: $*" >&2
  exit 1
}

# The machine the binaries were built for, as readelf names it.
case $arch in
  amd64) machine='Advanced Micro Devices X86-64' triplet=x86_64-linux-gnu emulator=qemu-x86_64-static ;;
  arm64) machine=AArch64 triplet=aarch64-linux-gnu emulator=qemu-aarch64-static ;;
  armhf) machine=ARM triplet=arm-linux-gnueabihf emulator=qemu-arm-static ;;
  *) fail "no package for the machine '$arch' (amd64, arm64 or armhf)" ;;
esac
# A package for this machine runs its programs as they are; another
# machine's through qemu's user emulation.
[ "$arch" = "$(dpkg --print-architecture)" ] && emulator=
for program in kovran kovdesk kovfeed; do
  [ -x "$build/$program" ] || fail "$build/$program is not built"
  readelf -h "$build/$program" | grep -q "Machine: *$machine\$" ||
    fail "$build/$program is not built for $arch"
done
if [ "$arch" = armhf ]; then
  readelf -h "$build/kovran" | grep -q 'hard-float ABI' ||
    fail "$build/kovran is not built for hard float"
fi

# The version: kovran's own (kovran --version says "kovran 1.32b") and the
# package revision; the changelog's last entry must be for that version.
upstream=$($emulator "$build/kovran" --version | sed -n 's/^kovran //p')
[ -n "$upstream" ] || fail "kovran --version names no version"
version=$(dpkg-parsechangelog -l "$here/changelog" -S Version)
case $version in
  "$upstream"-*) ;;
  *) fail "kovran is $upstream but packaging/changelog's last entry is $version" ;;
esac
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(dpkg-parsechangelog -l "$here/changelog" -S Timestamp)}
export SOURCE_DATE_EPOCH

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Laid out as dpkg-shlibdeps expects a package's files: debian/<package>/.
root=$work/debian/kovran
DESTDIR=$root cmake --install "$build" --prefix /usr >"$work/install.log" ||
  { cat "$work/install.log" >&2; fail "cmake --install failed"; }

# The units where Debian 12 keeps those of its packages.
mkdir -p "$root/lib/systemd"
mv "$root/usr/lib/systemd/system" "$root/lib/systemd/system"
rmdir "$root/usr/lib/systemd" "$root/usr/lib"

# Stripped as Debian strips programs; the strip of the build's compiler.
strip=$(sed -n 's/^CMAKE_STRIP:FILEPATH=//p' "$build/CMakeCache.txt")
[ -n "$strip" ] || strip=strip
for program in "$root"/usr/bin/*; do
  "$strip" --remove-section=.comment --remove-section=.note "$program"
done

for page in "$root"/usr/share/man/man*/*; do
  gzip -9n "$page"
done

# Documents over 4 KB compressed, as Debian's policy asks (the guide).
doc=$root/usr/share/doc/kovran
find "$doc" -type f -size +4k -exec gzip -9n {} +
cp "$here/copyright" "$doc/copyright"
gzip -9n <"$here/changelog" >"$doc/changelog.Debian.gz"
mkdir -p "$root/usr/share/lintian/overrides"
cp "$here/lintian-overrides" "$root/usr/share/lintian/overrides/kovran"

# The shared libraries of kovdesk and kovfeed as dpkg-shlibdeps finds them:
# this machine's installed packages, or for another machine the packages
# unpacked into LIBS_DIR. kovran is static and needs none.
dirs=
if [ -n "$emulator" ]; then
  [ -n "$libs" ] || fail "a package for $arch needs LIBS_DIR"
  sh "$here/target_libs.sh" "$arch" "$libs"
  for package in "$libs"/*/DEBIAN; do
    package=${package%/DEBIAN}
    dirs="$dirs -l$package/lib/$triplet -l$package/usr/lib/$triplet"
  done
fi
mkdir "$root/DEBIAN"
printf 'Source: kovran\n\nPackage: kovran\nArchitecture: any\n' >"$work/debian/control"
depends=$(cd "$work" && DEB_HOST_ARCH=$arch dpkg-shlibdeps -O $dirs \
  debian/kovran/usr/bin/kovdesk debian/kovran/usr/bin/kovfeed | sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || fail "dpkg-shlibdeps found no library"

find "$root" -type d -exec chmod 0755 {} +
find "$root" -type f -exec chmod 0644 {} +
chmod 0755 "$root"/usr/bin/*

(cd "$root" && find usr lib -type f | LC_ALL=C sort | xargs md5sum) >"$root/DEBIAN/md5sums"
size=$(du -k -s --exclude=DEBIAN "$root" | cut -f1)
sed -e "s/@VERSION@/$version/" -e "s/@ARCH@/$arch/" -e "s/@INSTALLED_SIZE@/$size/" \
  -e "s/@DEPENDS@/$depends/" "$here/control.in" >"$root/DEBIAN/control"
chmod 0644 "$root/DEBIAN/md5sums" "$root/DEBIAN/control"
find "$root" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

mkdir -p "$out"
rm -f "$out"/kovran_*_"$arch".deb
deb=$out/kovran_${version}_$arch.deb
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "$deb"
