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
# The line of each run goes to a file of the demo, not the machine's log.
export KOVRAN_LOG="${KOVRAN_LOG:-$run/kovran.log}"

# run_step TITLE ARGS...: runs kovran with ARGS, shows its console, its exit
# status and the mail it appended. Status 99 means the step needs an
# operation that is not built yet; status 30 or a crash fails the demo.
mail_seen=0

# Shows DOS text: CR LF line ends as plain line ends, and the code page 437
# characters of 7PLUS code lines readable where iconv is at hand.
show() {
  # A CR of its own ends a progress row: it shows as a line end here.
  if command -v iconv >/dev/null 2>&1; then
    LC_ALL=C sed 's/\r$//' | LC_ALL=C tr '\r' '\n' | iconv -f CP437 -t UTF-8 2>/dev/null || true
  else
    LC_ALL=C sed 's/\r$//' | LC_ALL=C tr '\r' '\n'
  fi
}

# Folds the code lines of every 7PLUS part (between its " go_7+." header
# and its " stop_7+." line) to the first two and the last one.
fold_code() {
  LC_ALL=C awk '
    / go_7\+\. / && !code { print; code = 1; n = 0; next }
    code && / stop_7\+\. / {
      for (i = 1; i <= n && i <= 2; i++) print line[i]
      if (n > 3) printf "... %d more code lines ...\n", n - 3
      if (n > 2) print last
      print; code = 0; next
    }
    code { n++; if (n <= 2) line[n] = $0; last = $0; next }
    { print }
    END { for (i = 1; i <= n && i <= 2 && code; i++) print line[i] }'
}

messages_in=0
messages_out=0

run_step() {
  title=$1
  shift
  echo "=== $title"
  if [ -f "$1" ]; then
    messages_in=$((messages_in + 1))
    echo "--- the message the host hands over ($1):"
    show < "$1" | fold_code
  fi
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
  if [ -f mail/mail.in ]; then
    size=$(wc -c < mail/mail.in)
    if [ "$size" -gt "$mail_seen" ]; then
      echo "--- appended to mail/mail.in:"
      tail -c +"$((mail_seen + 1))" mail/mail.in | show | fold_code
      new=$(tail -c +"$((mail_seen + 1))" mail/mail.in | LC_ALL=C grep -c '^/EX' || true)
      messages_out=$((messages_out + new))
      mail_seen=$size
    fi
  fi
  echo
}

# run_word TITLE WORD: one of the sysop's words; it changes nothing.
run_word() {
  echo "=== $1"
  echo "\$ kovran $2"
  set +e
  "$kovran" "$2"
  status=$?
  set -e
  echo "(exit status $status)"
  echo
}

run_word "The sysop checks the station before the host starts kovran" --check
run_step "DL1ABC asks for HELLO.TXT" messages/01-request-hello.txt
run_step "DL1ABC asks for part 2 of NUMBERS.TXT" messages/02-request-part.txt
run_step "The sysop sends part 1 of NUMBERS.TXT to ALL @ WW" messages/03-sysop-redirects.txt
run_step "DL1ABC may not redirect: error reply and sysop report" messages/04-user-redirects.txt
run_step "DL1ABC asks for a file that is not there" messages/05-file-not-found.txt

# Receiving a file: the parts of LIST.GZ come from the server of another BBS,
# DB0OTH, out of order, and one code line of part 1 has one character
# damaged on the way. DB0OTH is a second station beside this one; its answer
# to a request for the file gives the parts.
other="$run/other"
mkdir -p "$other/download" "$other/mail"
printf 'DB0OTH\r\ndownload/\r\nmail/mail.in\r\nwork/\r\nconverted/\r\n*\r\n0 -1 0\r\n1\r\n' \
  > "$other/KOVRAN.CFG"
if command -v gzip >/dev/null 2>&1; then
  seq 1 4000 | gzip -n -9 > "$other/download/LIST.GZ"
else
  seq 1 1500 > "$other/download/LIST.GZ"
fi
printf 'SP KOVRAN < DEMO1\r\nLIST.GZ\r\nThanks.\r\n' > "$other/request.txt"
(cd "$other" && "$kovran" request.txt > /dev/null)
# Each part as the host hands it to kovran here: our mailbox, the title, the
# forwarding line of DB0OTH, then the body. Code line 9 of part 1 (line 14 of
# its message) loses its character 21 to another one.
LC_ALL=C awk -v out="$run/messages/part" 'BEGIN { ORS = "\r\n" }
  { sub(/\r$/, "") }
  $0 == "#" { n++; k = 0; f = out n ".txt"; next }
  $0 == "/EX" { close(f); next }
  {
    k++
    if (k == 1) { print "SP KOVRAN < DL1XYZ" > f; next }
    if (k == 2) { print > f; print "R:261222/0412Z @:DB0OTH.#BAY.DEU.EU" > f; next }
    if (n == 1 && k == 14) {
      c = substr($0, 21, 1) == "A" ? "B" : "A"
      $0 = substr($0, 1, 20) c substr($0, 22)
    }
    print > f
  }' "$other/mail/mail.in"

run_step "Part 2 of LIST.GZ arrives from DB0OTH: staged, nothing to say yet" messages/part2.txt
run_word "What waits now: one of the two parts of LIST.GZ" --status
run_step "Part 1 arrives with a damaged line: repaired, decoded, sysop report" messages/part1.txt
echo "=== The converted directory"
ls -l converted
if cmp -s converted/list.gz "$other/download/LIST.GZ"; then
  echo "converted/list.gz is byte for byte the file DB0OTH sent."
else
  echo "demo: converted/list.gz differs from the file sent" >&2
  exit 1
fi
echo

decoded=$(ls converted | wc -l)
echo "=== Summary"
echo "messages handed over to kovran: $messages_in"
echo "messages kovran appended to mail/mail.in: $messages_out"
echo "files decoded into converted/: $decoded"
echo
echo "demo: done; the station is left for inspection in $run"
echo "demo: the answers the host would import are in $run/mail/mail.in;"
echo "demo: run \"cd $run && $kovran --status\" to see what waits there"
if [ -f "$run/kovran.log" ]; then
  echo
  echo "=== The log: one line per run ($run/kovran.log)"
  cat "$run/kovran.log"
fi
