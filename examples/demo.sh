#!/bin/sh
# The demo: runs kovran on the example station as the host BBS would.
#
# The station under examples/station/ is copied to examples/station/run/
# (ignored by git), its text files get DOS line ends, and then each step
# hands kovran one message file (or one mode word) in that directory.
#
# To add a step: put the message under examples/station/messages/ and add a
# `step` line at the end of this file.
set -eu

kovran=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
here=$(cd "$(dirname "$0")" && pwd)
station="$here/station"
run="$station/run"

rm -rf "$run"
mkdir -p "$run/mail"
cp "$station/KOVRAN.CFG" "$run/"
cp -r "$station/download" "$station/messages" "$run/"
# A file of two parts (8,893 bytes), made here rather than kept in git.
seq 1 2000 > "$run/download/NUMBERS.TXT"
# The host writes DOS text files: CR LF line ends.
for f in "$run/KOVRAN.CFG" "$run"/messages/*; do
  sed 's/$/\r/' "$f" > "$f.tmp" && mv "$f.tmp" "$f"
done
cd "$run"

# run_step TITLE ARGS...: runs kovran with ARGS, shows its console, its exit
# status and the mail it appended. Status 99 means the step needs an
# operation that is not built yet; status 30 or a crash fails the demo.
mail_seen=0

# Shows DOS text: CR LF line ends as plain line ends, and the code page 437
# characters of 7PLUS code lines readable where iconv is at hand.
show() {
  if command -v iconv >/dev/null 2>&1; then
    tr -d '\r' | iconv -f CP437 -t UTF-8 2>/dev/null || true
  else
    tr -d '\r'
  fi
}

run_step() {
  title=$1
  shift
  echo "=== $title"
  echo "\$ kovran $*"
  set +e
  "$kovran" "$@" > console.txt
  status=$?
  set -e
  show < console.txt
  # Progress lines end without a line end; start the status on a line of its own.
  [ -z "$(tail -c 1 console.txt)" ] || echo
  rm -f console.txt
  echo "(exit status $status)"
  if [ "$status" -eq 99 ]; then
    echo "(this step needs an operation that is not built yet)"
  elif [ "$status" -eq 30 ] || [ "$status" -gt 128 ]; then
    echo "demo: step failed: $title" >&2
    exit 1
  fi
  if [ -f mail/MAIL.IN ]; then
    size=$(wc -c < mail/MAIL.IN)
    if [ "$size" -gt "$mail_seen" ]; then
      echo "--- appended to mail/MAIL.IN:"
      tail -c +"$((mail_seen + 1))" mail/MAIL.IN | show
      mail_seen=$size
    fi
  fi
  echo
}

run_step "DL1ABC asks for HELLO.TXT" messages/01-request-hello.txt
run_step "DL1ABC asks for part 2 of NUMBERS.TXT" messages/02-request-part.txt
run_step "The sysop sends part 1 of NUMBERS.TXT to ALL @ WW" messages/03-sysop-redirects.txt
run_step "DL1ABC may not redirect: error reply and sysop report" messages/04-user-redirects.txt
run_step "DL1ABC asks for a file that is not there" messages/05-file-not-found.txt
echo "demo: done; the station is in $run"
echo "demo: the answers the host would import are in $run/mail/MAIL.IN"
