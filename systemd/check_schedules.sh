#!/bin/sh
# The schedules of the housekeeping modes, as the documents give them and as
# cmake --install lays them out, run as cron and systemd would run them.
#   check_schedules.sh cron KOVRAN SOURCE_DIR
#       the crontab lines of README.md, doc/*.md and the manual pages
#   check_schedules.sh units CMAKE BUILD_DIR
#       the systemd units installed into a temporary prefix; exit status 77
#       (skipped) where systemd-analyze is missing
set -eu
what=$1

# Every run below has KOVRAN_LOG=off in its environment: tests write no
# line into the machine's log.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

# emulated PROGRAM: for a build for another machine (KOVRAN_TEST_EMULATOR
# names its emulator), PROGRAM becomes a script that starts the real one,
# moved to PROGRAM.target, through the emulator; cron's and systemd's clean
# environments do not pass the variable on.
emulated() {
  [ -n "${KOVRAN_TEST_EMULATOR:-}" ] || return 0
  mv "$1" "$1.target"
  printf '#!/bin/sh\nexec %s "%s" "$@"\n' "$KOVRAN_TEST_EMULATOR" "$1.target" >"$1"
  chmod +x "$1"
}

# make_station DIR: a station with a mail file waiting to be moved up and,
# in its working directory, a part 40 days old and a new one.
make_station() {
  mkdir -p "$1/mail" "$1/work" "$1/download" "$1/converted"
  printf 'TEST1\r\ndownload/\r\nmail/mail.in\r\nwork/\r\nconverted/\r\nSYSOP\r\n20 -1 0\r\n1\r\n' \
    >"$1/KOVRAN.CFG"
  printf 'queued\r\n' >"$1/mail/MAIL.000"
  printf 'part\r\n' >"$1/work/old.p01"
  touch -d '40 days ago' "$1/work/old.p01"
  printf 'part\r\n' >"$1/work/new.p01"
}

# moved_and_deleted DIR WHO: the work of one KOVRANCLOCK and one DELETIME 30.
moved_and_deleted() {
  [ -f "$1/mail/mail.in" ] && [ ! -f "$1/mail/MAIL.000" ] ||
    fail "$2: MAIL.000 was not moved up"
  [ ! -f "$1/work/old.p01" ] && [ -f "$1/work/new.p01" ] ||
    fail "$2: the old part was not deleted alone"
}

check_cron() {
  kovran=$1
  src=$2
  # Every line of the documents that begins with five time fields and runs
  # one of the programs, roff's escapes undone, with the document's name.
  for doc in "$src/README.md" "$src"/doc/*.md "$src"/doc/*.1; do
    [ -f "$doc" ] || continue
    sed 's/\\-/-/g; s/\\e/\\/g; s/^[[:space:]]*//' "$doc" |
      grep -E '^([-0-9*/,]+[[:space:]]+){5}.*kov(ran|feed)' |
      sed "s|^|${doc#"$src"/}: |" || true
  done >"$tmp/lines"
  [ -s "$tmp/lines" ] || fail "no crontab line found"
  # cron's PATH is /usr/bin:/bin: a program is called by its installed
  # path; its banner goes to /dev/null; "%" would end cron's command.
  if grep -E '(&&|;|\|\||=[^ ]*)[[:space:]]+kov(ran|feed)[[:space:]]' "$tmp/lines"; then
    fail "a crontab line calls a program by a bare name"
  fi
  if grep -v '>/dev/null' "$tmp/lines"; then fail "a crontab line mails the banner"; fi
  if grep '%' "$tmp/lines"; then fail "a crontab line holds a %"; fi
  # One line for each mode, the same wherever it is given.
  for mode in KOVRANCLOCK DELETIME; do
    grep "kovran $mode" "$tmp/lines" | sed 's/^[^:]*: //' | sort -u >"$tmp/$mode"
    [ "$(wc -l <"$tmp/$mode")" -eq 1 ] ||
      fail "the documents give $mode in several forms: $(grep "kovran $mode" "$tmp/lines")"
  done

  # Both lines as cron runs them: the command after the five fields by
  # /bin/sh, in cron's environment, with the program where the line says it
  # is installed and the station where it says it lies. Cron mails what
  # they print: nothing, when all went well.
  mkdir -p "$tmp/bin"
  ln -s "$kovran" "$tmp/bin/kovran"
  emulated "$tmp/bin/kovran"
  make_station "$tmp/station"
  for mode in KOVRANCLOCK DELETIME; do
    sed -E 's/^([^[:space:]]+[[:space:]]+){5}//' "$tmp/$mode" |
      sed "s|/srv/kovran|$tmp/station|g; s|/usr/local/bin/|$tmp/bin/|g" >"$tmp/$mode.sh"
    env -i PATH=/usr/bin:/bin KOVRAN_LOG=off HOME="$tmp" SHELL=/bin/sh /bin/sh -c "$(cat "$tmp/$mode.sh")" \
      >"$tmp/mailed" 2>&1 || fail "$mode: status $?"
    [ ! -s "$tmp/mailed" ] || fail "cron would mail for $mode: $(cat "$tmp/mailed")"
  done
  moved_and_deleted "$tmp/station" "the crontab lines"
  # A run that fails is mailed, with its status.
  printf 'queued\r\n' >"$tmp/station/mail/MAIL.001"
  rm "$tmp/station/mail/mail.in"
  env -i PATH=/usr/bin:/bin KOVRAN_LOG=off HOME="$tmp" KOVRAN_FAULTS=rename:1:EACCES /bin/sh -c \
    "$(cat "$tmp/KOVRANCLOCK.sh")" >"$tmp/mailed" 2>&1 || true
  grep -q 'status 255' "$tmp/mailed" || fail "a failed KOVRANCLOCK is not mailed: $(cat "$tmp/mailed")"
  echo "crontab lines: one form each, quiet, and run"
}

check_units() {
  cmake=$1
  build=$2
  if ! command -v systemd-analyze >/dev/null 2>&1; then
    echo "systemd-analyze not found: the units are not checked"
    exit 77
  fi
  prefix=$tmp/prefix
  "$cmake" --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1 ||
    fail "cmake --install: $(cat "$tmp/install.log")"
  units=$prefix/lib/systemd/system
  for unit in kovran-clock.service kovran-clock.timer kovran-deltime.service \
    kovran-deltime.timer; do
    [ -f "$units/$unit" ] || fail "$unit not installed in $units"
  done
  [ -x "$prefix/bin/kovran" ] || fail "no $prefix/bin/kovran"
  emulated "$prefix/bin/kovran"
  [ -f "$prefix/share/doc/kovran/kovran.default" ] || fail "no example /etc/default/kovran"
  # Installed, not enabled.
  if find "$prefix" -name '*.wants' | grep -q .; then fail "a timer is enabled"; fi

  # systemd's own reading, with the installed manual page for Documentation=
  # where man is there to find it.
  man=yes
  command -v man >/dev/null 2>&1 || man=no
  if ! MANPATH=$prefix/share/man systemd-analyze verify --man="$man" \
    "$units"/kovran-*.service "$units"/kovran-*.timer >"$tmp/verify.log" 2>&1; then
    fail "systemd-analyze verify: $(cat "$tmp/verify.log")"
  fi
  if grep kovran "$tmp/verify.log"; then fail "systemd-analyze verify warns"; fi

  # The command of a service as the shell gets it: the value of ExecStart
  # after /bin/sh -c, its quotes taken off and "$$" made "$".
  command_of() {
    sed -n "s|^ExecStart=/bin/sh -c '\\(.*\\)'\$|\\1|p" "$units/$1" | sed 's/\$\$/$/g'
  }
  for service in kovran-clock.service kovran-deltime.service; do
    grep -q "exec \"$prefix/bin/kovran\" " "$units/$service" ||
      fail "$service does not start $prefix/bin/kovran"
    [ -n "$(command_of "$service")" ] || fail "$service: no /bin/sh -c command"
  done

  station=$tmp/station
  make_station "$station"
  sed "s|^KOVRAN_STATION=.*|KOVRAN_STATION=$station|" \
    "$prefix/share/doc/kovran/kovran.default" >"$tmp/default"
  # run SERVICE: its command in a clean environment with the settings file
  # read, as systemd runs it.
  run() {
    command_of "$1" >"$tmp/command"
    env -i PATH=/usr/bin:/bin KOVRAN_LOG=off sh -c 'set -a; . "$1"; set +a; exec sh -c "$(cat "$2")"' \
      run "$tmp/default" "$tmp/command" >"$tmp/out" 2>"$tmp/err"
  }
  run kovran-clock.service || fail "kovran-clock.service: status $?: $(cat "$tmp/err")"
  run kovran-deltime.service || fail "kovran-deltime.service: status $?: $(cat "$tmp/err")"
  moved_and_deleted "$station" "the services"

  # Without a station set, nothing runs and standard error says why.
  printf '' >"$tmp/default"
  if run kovran-clock.service; then fail "kovran-clock.service ran without a station"; fi
  grep -q 'KOVRAN_STATION' "$tmp/err" || fail "no word of KOVRAN_STATION: $(cat "$tmp/err")"

  # A staged install for a package: the units name the program where the
  # package puts it, not where it was staged.
  DESTDIR=$tmp/stage "$cmake" --install "$build" --prefix /usr >"$tmp/install.log" 2>&1 ||
    fail "staged install: $(cat "$tmp/install.log")"
  staged=$tmp/stage/usr/lib/systemd/system/kovran-clock.service
  grep -q 'exec "/usr/bin/kovran" KOVRANCLOCK' "$staged" ||
    fail "staged kovran-clock.service: $(grep ExecStart "$staged")"
  echo "systemd units: verified and run"
}

case $what in
  cron) check_cron "$2" "$3" ;;
  units) check_units "$2" "$3" ;;
  *) fail "usage: check_schedules.sh cron|units ..." ;;
esac
