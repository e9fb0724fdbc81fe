#!/bin/sh
# The message-base demo: a file that travels in two bulletins is found in
# the host's message base by kovfeed, extracted by kovran INQUIRYFILE and
# decoded into the converted directory.
#
#   sh examples/feed_demo.sh build/kovran build/kovfeed
#
# The host under examples/feedhost/ (INIT.SRV, DIRMES.SYS with 194-byte
# records, the message files MAILd/M_nnnnnn.MES: two bulletins carry the
# two parts that kovran encoded from BANDPLAN.TXT, among ordinary messages)
# is copied to
# examples/feedhost/run/ (ignored by git) together with the KOVRAN.CFG of
# the demo station; both programs run in that directory, as a sysop's
# scheduler would run them in the host's directory.
set -eu

abs() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
kovran=$(abs "$1")
kovfeed=$(abs "$2")
here=$(cd "$(dirname "$0")" && pwd)
host="$here/feedhost"
run="$host/run"

rm -rf "$run"
mkdir -p "$run/mail"
cp -r "$host/INIT.SRV" "$host/host" "$run/"
sed 's/$/\r/' "$here/station/KOVRAN.CFG" > "$run/KOVRAN.CFG"
cd "$run"
# The line of each run goes to a file of the demo, not the machine's log.
export KOVRAN_LOG="${KOVRAN_LOG:-$run/kovran.log}"

step() {
  echo "=== $1"
  shift
  status=0
  "$@" > console.txt || status=$?
  # A CR of its own ends a progress row: it shows as a line end here.
  LC_ALL=C sed 's/\r$//' console.txt | LC_ALL=C tr '\r' '\n'
  rm -f console.txt
  echo
  echo "--- exit status $status"
  case $status in
    0) ;;
    *) echo "demo: unexpected exit status" >&2; exit 1 ;;
  esac
  echo
}

step "kovfeed: 7PLUS parts among the messages of the base, copied to feed.out" \
  "$kovfeed" feed.out
step "kovran INQUIRYFILE: each part through intake and dispatch; the second decodes" \
  "$kovran" INQUIRYFILE feed.out
step "A second kovfeed run: nothing new since KOVFEED.NBR" "$kovfeed" feed.out
step "A second kovran INQUIRYFILE run: nothing to stage" "$kovran" INQUIRYFILE feed.out

echo "=== The converted directory"
ls -l converted
if cmp -s converted/bandplan.txt "$host/BANDPLAN.TXT"; then
  echo "converted/bandplan.txt is byte for byte the file of the two bulletins."
else
  echo "demo: converted/bandplan.txt differs from the file sent" >&2
  exit 1
fi
if [ -n "$(ls work)" ] || [ -e feed.out ]; then
  echo "demo: the working directory or feed.out was left behind" >&2
  exit 1
fi
echo
echo "feed demo: done; the host is in $run"
