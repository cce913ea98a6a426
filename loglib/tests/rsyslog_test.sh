#!/usr/bin/env bash
# A real rsyslog receives what loglib-log sends to destination 4: started
# with a configuration of the test's own, listening on loopback ports the
# system picks, writing what it receives into a file in a private folder.
# Skipped (77) when rsyslogd is not installed.
#
#   rsyslog_test.sh LOGLIB_LOG
set -uo pipefail
loglib_log=$(readlink -f "$1")
rsyslogd=$(command -v rsyslogd || echo /usr/sbin/rsyslogd)
if [ ! -x "$rsyslogd" ]; then
  echo "rsyslog: rsyslogd not installed; skipped"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/loglib-rsyslog.XXXXXX")
rsyslog_pid=
cleanup() {
  [ -n "$rsyslog_pid" ] && kill "$rsyslog_pid" 2>/dev/null && wait "$rsyslog_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL [$scenario]: $*"
  failures=$((failures + 1))
}

cat >"$work/rsyslog.conf" <<CONF
global(workDirectory="$work")
module(load="imtcp")
input(type="imtcp" address="127.0.0.1" port="0" listenPortFileName="$work/tcp-port")
template(name="plain" type="string" string="%pri%|%syslogtag%|%msg%\n")
*.* action(type="omfile" file="$work/received.log" template="plain")
CONF
"$rsyslogd" -n -f "$work/rsyslog.conf" -i "$work/rsyslogd.pid" >"$work/rsyslogd.out" 2>&1 &
rsyslog_pid=$!
for _ in $(seq 100); do
  [ -s "$work/tcp-port" ] && break
  sleep 0.1
done
if [ ! -s "$work/tcp-port" ]; then
  echo "rsyslogd did not start:"
  cat "$work/rsyslogd.out"
  exit 1
fi
port=$(cat "$work/tcp-port")

scenario="tcp"
printf '%s\n' '{"level":"info","comment":"hello","n":1}' '{"level":"warn","comment":"careful"}' \
  '{"level":"error","comment":"broken"}' '{"level":"debug","comment":"detail"}' |
  "$loglib_log" --name svc --severity 1 --dest syslog --network tcp --address "127.0.0.1:$port" --tag zarn-test ||
  fail "loglib-log exited with $?"
for _ in $(seq 100); do
  [ "$(wc -l <"$work/received.log" 2>/dev/null || echo 0)" -ge 4 ] && break
  sleep 0.1
done
pid_re='zarn-test\[[0-9]+\]:'
check() { # PRI TEXT
  grep -qE "^$1\|$pid_re\|.*\"comment\":\"$2\"" "$work/received.log" || fail "no line with priority $1 and $2"
}
check 6 hello
check 4 careful
check 3 broken
check 7 detail
grep -qF '"level":"info","service":"svc","comment":"hello","n":1}' "$work/received.log" || fail "body differs"

if [ "$failures" -ne 0 ]; then
  echo "received:"
  cat "$work/received.log"
  exit 1
fi
[ -n "${VERBOSE:-}" ] && cat "$work/received.log"
echo "rsyslog: passed"
