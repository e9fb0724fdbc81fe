#!/bin/sh
# Checks a package as a sysop meets it:
#   check_deb.sh DEB [LIBS_DIR]
# unpacks it (dpkg-deb -x) into a temporary root, checks its files and its
# architecture, runs the packaged programs' --version and, on a station made
# from the packaged example configuration, one request and one decode of the
# parts that request gave. A package for another machine runs its programs
# through qemu's user emulation, on a root of that machine's libraries as
# Debian packages them (target_libs.sh unpacks them into LIBS_DIR): kovdesk
# and kovfeed find there just what Depends names.
set -eu
deb=$1
libs=${2:-}

fail() {
  echo "FAIL: $(basename "$deb"): $*"
  exit 1
}

arch=$(dpkg-deb -f "$deb" Architecture)
version=$(dpkg-deb -f "$deb" Version)
case $arch in
  amd64) machine='Advanced Micro Devices X86-64' emulator=qemu-x86_64-static ;;
  arm64) machine=AArch64 emulator=qemu-aarch64-static ;;
  armhf) machine=ARM emulator=qemu-arm-static ;;
  *) fail "a package for the machine '$arch'" ;;
esac
if [ "$arch" = "$(dpkg --print-architecture)" ]; then
  run() { "$@"; }
else
  [ -n "$libs" ] || fail "a package for $arch needs LIBS_DIR"
  sh "$(dirname "$0")/target_libs.sh" "$arch" "$libs"
  run() { "$emulator" -L "$libs/root" "$@"; }
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
root=$tmp/root
dpkg-deb -x "$deb" "$root"

# Every file where Debian keeps it, and nothing run at installation.
for file in usr/bin/kovran usr/bin/kovdesk usr/bin/kovfeed \
  usr/share/man/man1/kovran.1.gz usr/share/man/man1/kovdesk.1.gz \
  usr/share/man/man1/kovfeed.1.gz usr/share/man/man5/kovran.cfg.5.gz \
  usr/share/doc/kovran/copyright usr/share/doc/kovran/changelog.Debian.gz \
  usr/share/doc/kovran/KOVRAN.CFG.example usr/share/doc/kovran/kovran.default \
  usr/share/doc/kovran/guide.md.gz \
  lib/systemd/system/kovran-clock.service lib/systemd/system/kovran-clock.timer \
  lib/systemd/system/kovran-deltime.service lib/systemd/system/kovran-deltime.timer \
  usr/share/lintian/overrides/kovran; do
  [ -f "$root/$file" ] || fail "no $file"
done
dpkg-deb --ctrl-tarfile "$deb" | tar -t >"$tmp/control-files"
if grep -E 'preinst|postinst|prerm|postrm' "$tmp/control-files"; then
  fail "maintainer scripts: the package enables or starts nothing"
fi
grep -q 'ExecStart=.*"/usr/bin/kovran"' "$root/lib/systemd/system/kovran-clock.service" ||
  fail "kovran-clock.service does not start /usr/bin/kovran"
# The binaries are those of the package's machine; only kovran is static,
# the other two need the libraries of Depends.
for program in kovran kovdesk kovfeed; do
  readelf -h "$root/usr/bin/$program" | grep -q "Machine: *$machine\$" ||
    fail "usr/bin/$program is not built for $arch"
done
readelf -l "$root/usr/bin/kovran" | grep -q 'Requesting program interpreter' &&
  fail "usr/bin/kovran is not static"
for program in kovdesk kovfeed; do
  readelf -d "$root/usr/bin/$program" | grep -q NEEDED || fail "usr/bin/$program is static"
done
dpkg-deb -f "$deb" Depends | grep -q 'libncursesw6' || fail "Depends names no ncurses"

# The programs run from the unpacked root, kovran under the version the
# package carries (without its Debian revision).
[ "$(run "$root/usr/bin/kovran" --version)" = "kovran ${version%-*}" ] ||
  fail "kovran --version is not kovran ${version%-*}"
run "$root/usr/bin/kovdesk" --version >/dev/null || fail "kovdesk --version"
run "$root/usr/bin/kovfeed" --version >/dev/null || fail "kovfeed --version"

# A station from the example configuration, its directories under the
# temporary directory; the BBS keeps its example call.
st=$tmp/srv/kovran
mkdir -p "$st/files" "$st/more" "$st/work" "$st/converted" "$tmp/var/bbs/mail"
sed -e "s|/srv/kovran/|$st/|g" -e "s|/var/bbs/|$tmp/var/bbs/|g" \
  "$root/usr/share/doc/kovran/KOVRAN.CFG.example" >"$st/KOVRAN.CFG"
seq 1 2000 >"$st/files/numbers.txt"
mail=$tmp/var/bbs/mail/mail.in
export KOVRAN_LOG=off
cd "$st"

# The request: DL1ABC asks for NUMBERS.TXT, kovran answers with its parts.
printf 'SP KOVRAN < DL1ABC\r\nNUMBERS.TXT\r\n\r\nPlease send me this file.\r\n' >"$tmp/request.txt"
status=0
run "$root/usr/bin/kovran" "$tmp/request.txt" >"$tmp/console" || status=$?
[ "$status" -eq 0 ] || fail "the request ended with status $status: $(cat "$tmp/console")"
parts=$(LC_ALL=C grep -c ' go_7+\. ' "$mail" || true)
[ "$parts" -ge 2 ] || fail "the request gave $parts parts, not 2 or more"

# The decode: the parts come back to the station as messages from DL1XYZ
# (their mailbox, the title, a forwarding line, the body), and the file they
# rebuild is the one that was sent.
LC_ALL=C awk -v out="$tmp/part" 'BEGIN { ORS = "\r\n" }
  { sub(/\r$/, "") }
  $0 == "#" { n++; k = 0; f = out n ".txt"; next }
  $0 == "/EX" { close(f); next }
  {
    k++
    if (k == 1) { print "SP KOVRAN < DL1XYZ" > f; next }
    if (k == 2) { print > f; print "R:270103/0300Z @:DB0OTH.#BAY.DEU.EU" > f; next }
    print > f
  }' "$mail"
for part in "$tmp"/part*.txt; do
  status=0
  run "$root/usr/bin/kovran" "$part" >"$tmp/console" || status=$?
  [ "$status" -eq 0 ] || fail "$(basename "$part") ended with status $status: $(cat "$tmp/console")"
done
cmp -s "$st/converted/numbers.txt" "$st/files/numbers.txt" ||
  fail "the decoded numbers.txt is not the file sent"
echo "$(basename "$deb"): the files in place, kovran ${version%-*}; a request sent $parts parts, decoded again"
