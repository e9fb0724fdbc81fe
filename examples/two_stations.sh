#!/bin/sh
# The road of a file between two BBS, each with its own kovran: a sysop of
# station A sends a file to the server of station B; on the way some code
# lines are damaged and some lost; B repairs what it can and asks A for the
# rest with an error report; A answers with correction files; B ends with
# the file, byte for byte.
#
# The stations live in examples/two_stations/ (made anew each time, ignored
# by git). Between them runs a host loop: from one station's mail.in it hands
# every message addressed to KOVRAN @ the other station over to the kovran
# there, one run per message, as a host BBS would (send line
# "SP KOVRAN < sender", the title, a forwarding line of the sending BBS, the
# body); messages without an "@" part are sysop reports and stay local.
set -eu

kovran=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
here=$(cd "$(dirname "$0")" && pwd)
run="$here/two_stations"
rm -rf "$run"
mkdir -p "$run"
# The line of each run goes to a file of the demo, not the machine's log.
export KOVRAN_LOG="${KOVRAN_LOG:-$run/kovran.log}"

# station CALL: a station directory with its KOVRAN.CFG (no mail roll-over,
# no limit for error reports, any file size).
station() {
  mkdir -p "$run/$1/download" "$run/$1/mail"
  printf '%s\r\ndownload/\r\nmail/mail.in\r\nwork/\r\nconverted/\r\nSYSOP\r\n0 -1 0\r\n1\r\nSYSOP 2\r\n' \
    "$1" > "$run/$1/KOVRAN.CFG"
}
station DB0AAA
station DB0BBB

# deliver FROM TO DAMAGE: takes FROM's mail.in and hands the messages for
# KOVRAN @ TO over to TO's kovran. With DAMAGE "yes", code line 7 of every
# part loses a character, line 30 gets one changed, and line 55 is lost.
deliver() {
  from=$1 to=$2 damage=$3
  [ -f "$run/$from/mail/mail.in" ] || return 0
  rm -rf "$run/$to/in"
  mkdir -p "$run/$to/in"
  LC_ALL=C awk -v dir="$run/$to/in" -v to="$to" -v from="$from" -v damage="$damage" '
    BEGIN { ORS = "\r\n" }
    { sub(/\r$/, "") }
    $0 == "#" { n++; k = 0; code = 0; keep = 0; next }
    $0 == "/EX" { if (keep) close(f); keep = 0; next }
    {
      k++
      if (k == 1) {
        # "SP KOVRAN @ TO < FROM": for the server there; anything else stays.
        if ($2 == "KOVRAN" && $3 == "@" && $4 == to) {
          keep = 1; f = sprintf("%s/%03d.txt", dir, n)
          print "SP KOVRAN < " $6 > f
        }
        next
      }
      if (!keep) next
      if (k == 2) { print > f; print "R:261222/0412Z @:" from > f; parts = $0 ~ /\.P[0-9A-F][0-9A-F] /; next }
      if (damage == "yes" && parts && length($0) == 69 && substr($0, 1, 1) != " ") {
        code++
        if (code == 8) $0 = substr($0, 1, 20) substr($0, 22)
        if (code == 31) { c = substr($0, 40, 1) == "A" ? "B" : "A"; $0 = substr($0, 1, 39) c substr($0, 41) }
        if (code == 56) next
      }
      print > f
    }' "$run/$from/mail/mail.in"
  # The sysop reports of FROM, and anything not for the other server.
  LC_ALL=C awk '{ sub(/\r$/, "") }
    $0 == "#" { k = 0; show = 0; next }
    { k++ }
    k == 1 { show = !($2 == "KOVRAN" && $3 == "@" && $4 == to); if (show) print "  stays at " from ":" }
    show { print "    " $0 }' to="$to" from="$from" "$run/$from/mail/mail.in"
  rm "$run/$from/mail/mail.in"
  for msg in "$run/$to/in"/*.txt; do
    [ -f "$msg" ] || continue
    title=$(sed -n 2p "$msg" | tr -d '\r')
    set +e
    (cd "$run/$to" && "$kovran" "$msg" > console.txt)
    status=$?
    set -e
    echo "  $to runs kovran on '$title': exit status $status"
    # The closing row of a decode and the lines that say what happened.
    LC_ALL=C tr '\r' '\n' < "$run/$to/console.txt" |
      LC_ALL=C grep -a -E 'done\.\.\.|successful|Compiling|Missing lines left: 0 |Warning' |
      LC_ALL=C awk '!seen[$0]++ { print "      " $0 }' || true
    rm -f "$run/$to/console.txt"
    if [ "$status" -ne 0 ]; then echo "two_stations: step failed" >&2; exit 1; fi
  done
}

echo "=== Two stations: DB0AAA and DB0BBB, each with its own kovran"
seq 1 3000 | sed 's/^/line /' > "$run/DB0AAA/download/REPORT.TXT"
size=$(wc -c < "$run/DB0AAA/download/REPORT.TXT")
echo "DB0AAA offers download/REPORT.TXT ($size bytes)."
echo
echo "=== 1. The sysop of DB0AAA sends REPORT.TXT to the server of DB0BBB"
printf 'SP KOVRAN < SYSOP\r\nREPORT.TXT\r\nKOVRAN TO SP KOVRAN @ DB0BBB\r\n' > "$run/DB0AAA/request.txt"
(cd "$run/DB0AAA" && "$kovran" request.txt > /dev/null)
echo "  DB0AAA mails $(grep -c '^/EX' "$run/DB0AAA/mail/mail.in") parts to KOVRAN @ DB0BBB."
echo
echo "=== 2. The parts travel; in each, one code line loses a character, one"
echo "===    gets a character changed, and one is lost"
deliver DB0AAA DB0BBB yes
echo "  DB0BBB keeps work/$(cd "$run/DB0BBB/work" && ls *.7mf) and asks for the lost lines:"
LC_ALL=C tr -d '\r' < "$run/DB0BBB/mail/mail.in" | sed 's/^/    /'
echo
echo "=== 3. The error report reaches DB0AAA, which answers with correction files"
deliver DB0BBB DB0AAA no
echo "  DB0AAA mails (code lines shortened here):"
LC_ALL=C awk '{ sub(/\r$/, "") } length($0) == 69 && substr($0, 1, 1) != " " { $0 = "<the code line, 69 characters>" }
  { print "    " $0 }' "$run/DB0AAA/mail/mail.in"
echo
echo "=== 4. The correction files reach DB0BBB"
deliver DB0AAA DB0BBB no
echo
echo "=== 5. What DB0BBB's sysop hears"
deliver DB0BBB DB0AAA no
echo
if cmp -s "$run/DB0BBB/converted/report.txt" "$run/DB0AAA/download/REPORT.TXT"; then
  echo "DB0BBB/converted/report.txt is byte for byte the file DB0AAA sent."
else
  echo "two_stations: the file at DB0BBB differs from the one sent" >&2
  exit 1
fi
left=$(ls "$run/DB0BBB/work" "$run/DB0AAA/work" 2>/dev/null | grep -v ':$' | grep -v '^$' || true)
[ -z "$left" ] && echo "Nothing is left in either working directory."
echo "two_stations: done; the stations are in $run"
