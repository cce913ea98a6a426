#!/usr/bin/env bash
# loglib-log --w3c writes rolling W3C extended log files that an independent
# reader accepts: every file (the rotated ones too) starts with the four
# header lines, and lnav recognises every data line and decodes every column
# to what was logged. Skipped (77) when lnav is not installed.
#
#   w3c_lnav_test.sh LOGLIB_LOG
set -uo pipefail
loglib_log=$(readlink -f "$1")
if ! command -v lnav >/dev/null; then
  echo "w3c: lnav not installed; skipped"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/loglib-w3c.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Request entries, in three groups a second apart: files are named by the
# second, so a small size limit makes the writer rotate between the groups.
entries() {
  local i
  for i in $(seq 1 12); do
    [ $((i % 4)) -eq 1 ] && [ "$i" -gt 1 ] && sleep 1.1
    printf '{"clientIp":"192.168.1.%d","username":"zo\\u00eb %d","serverIp":"10.0.0.1","serverPort":443,' "$i" "$i"
    printf '"method":"GET","path":"/api/users list/%d","queryString":"a/b?c=d&n=%d","statusCode":200,' "$i" "$i"
    printf '"srvToCliBytes":%d,"cliToSrvBytes":312,"latencyMillisec":12,' "$((5000 + i))"
    printf '"userAgent":"Mozilla \\"5.0\\" (X11)","nodeId":"n1","sessionId":"s-%d","protocol":"HTTP/1.1",' "$i"
    printf '"latencyHuman":"12ms","comment":"served #%d"}\n' "$i"
  done
}
entries | "$loglib_log" --name web --dest file --dir "$work/logs" --w3c --max-size 1200 --max-files 100 ||
  fail "loglib-log exited with $?"

files=$(find "$work/logs" -type f -name 'web.*.log' | sort)
[ "$(wc -l <<<"$files")" -ge 3 ] || fail "want several files after rotation, got: $files"
fields="#Fields: date time c-ip cs-username s-ip s-port cs-method cs-uri-stem cs-uri-query sc-status sc-bytes cs-bytes time-taken cs(UserAgent) x-node x-session x-protocol x-sender x-latency-human x-comment"
data_lines=0
for f in $files; do
  head -n 4 "$f" | tr -d '\r' >"$work/head"
  { sed -n 1p "$work/head" | grep -qx '#web'; } &&
    { sed -n 2p "$work/head" | grep -qx '#Version: 1.0'; } &&
    { sed -n 3p "$work/head" | grep -qE '^#Date: [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}$'; } &&
    { sed -n 4p "$work/head" | grep -qxF "$fields"; } || fail "$f does not start with the header: $(cat "$work/head")"
  [ "$(grep -c $'\r$' "$f")" -eq "$(wc -l <"$f")" ] || fail "$f has lines without carriage return"
  data_lines=$((data_lines + $(grep -vc '^#' "$f")))
done
[ "$data_lines" -eq 12 ] || fail "want 12 data lines, got $data_lines"

# lnav reads the "#Fields:" line and decodes quoted values; the field
# encoding ("+" for a blank, %XX) is undone in the query.
query="SELECT c_ip, decode(replace(cs_username, '+', ' '), 'uri') AS username, s_ip, s_port, cs_method,
  decode(replace(cs_uri_stem, '+', ' '), 'uri') AS stem,
  decode(replace(cs_uri_query, '+', ' '), 'uri') AS query,
  sc_status, sc_bytes, cs_bytes, time_taken, jget(cs_headers, '/UserAgent') AS agent,
  jget(x_fields, '/x-node') AS node, jget(x_fields, '/x-session') AS session,
  jget(x_fields, '/x-protocol') AS protocol, jget(x_fields, '/x-sender') AS sender,
  jget(x_fields, '/x-latency-human') AS human, jget(x_fields, '/x-comment') AS comment
  FROM w3c_log ORDER BY sc_bytes"
# shellcheck disable=SC2086
HOME=$work/home timeout 60 lnav -n -c ";$query" -c ':write-csv-to -' $files >"$work/got.csv" 2>"$work/lnav.err"
{
  echo "c_ip,username,s_ip,s_port,cs_method,stem,query,sc_status,sc_bytes,cs_bytes,time_taken,agent,node,session,protocol,sender,human,comment"
  for i in $(seq 1 12); do
    printf '192.168.1.%d,zoë %d,10.0.0.1,443,GET,/api/users list/%d,a/b?c=d&n=%d,200,%d,312,12,' "$i" "$i" "$i" "$i" "$((5000 + i))"
    printf '"Mozilla ""5.0"" (X11)",n1,s-%d,HTTP/1.1,web,12ms,served #%d\n' "$i" "$i"
  done
} >"$work/want.csv"
diff "$work/want.csv" "$work/got.csv" >"$work/diff" || fail "lnav read differently: $(cat "$work/diff" "$work/lnav.err")"

[ "$failures" -eq 0 ] || exit 1
echo "w3c: passed"
