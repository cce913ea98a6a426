#!/bin/sh
# loglib-log end to end: lines in, exact lines out (times masked), refusals
# with their line numbers, and the exit statuses.
set -eu
tool=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '%s\n' \
  '{"level":"trace","subsystem":"installer","fn":"DoInstall","tag":"+entry","comment":"100% done"}' \
  '{"n":1,"f":2.5,"big":18446744073709551615,"ok":false,"s":"a\"b<c"}' \
  'not json' \
  '{"nested":{"a":1}}' \
  '{"level":"debug","dropped":"below the threshold"}' \
  '{"level":"shout"}' \
  | "$tool" --name demo --severity 1 --dest json-stdout >"$work/out" 2>"$work/err"

sed -E 's/"time":"[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}"/"time":"T"/' "$work/out" >"$work/masked"
cat >"$work/want" <<'WANT'
{"time":"T","level":"trace","service":"demo","subsystem":"installer","fn":"DoInstall","tag":"+entry","comment":"100% done"}
{"time":"T","level":"info","service":"demo","n":1,"f":2.5,"big":18446744073709551615,"ok":false,"s":"a\"b\u003cc"}
{"time":"T","level":"debug","service":"demo","dropped":"below the threshold"}
WANT
diff -u "$work/want" "$work/masked"
grep -q '^loglib-log: line 3: ' "$work/err"
grep -q '^loglib-log: line 4: ' "$work/err"
grep -q '^loglib-log: line 6: ' "$work/err"

# Console form on standard output, plain.
printf '{"subsystem":"s"}\n' | "$tool" --name demo --dest stdout >"$work/console"
grep -Eq '^[0-9-]{10} [0-9:.]{12} INF > service="demo" subsystem="s" $' "$work/console"

# Configuration error: 1; usage error: 2.
set +e
"$tool" --severity 0 </dev/null 2>"$work/cfg"; cfg=$?
"$tool" --no-such-flag </dev/null 2>/dev/null; usage=$?
set -e
[ "$cfg" -eq 1 ] && grep -q 'severity level must be set, and cannot be set to SeverityNone' "$work/cfg"
[ "$usage" -eq 2 ]
# A signed rolling log, its anchors, and the verifier: intact, then with one
# line changed, then with the newest segment's tail cut off.
head -c 32 /dev/urandom >"$work/key"
i=0
while [ "$i" -lt 12 ]; do
  printf '{"n":%d,"pad":"%s"}\n' "$i" "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
  i=$((i + 1))
done | "$tool" --name app --dest file --dir "$work/signed" --max-size 500 --max-files 50 \
  --chain-key-file "$work/key" --anchors "$work/anchors"
[ "$(grep -c '"final":true' "$work/anchors")" -ge 2 ]
"$tool" verify "$work/signed" --key-file "$work/key" --anchors "$work/anchors" >"$work/verified"
grep -Eq '^ok: [0-9]+ lines in [0-9]+ segments of 1 chain verified, [0-9]+ segments anchored$' "$work/verified"
newest=$(ls "$work/signed"/app.*.jsonl | tail -n 1)
cp "$newest" "$work/newest"
sed -i 's/"n":11/"n":12/' "$newest"
set +e
"$tool" verify "$work/signed" --key-file "$work/key" >"$work/broken"; broken=$?
set -e
[ "$broken" -eq 1 ] && grep -q "^$(basename "$newest"):[0-9]*: MAC does not match" "$work/broken"
sed '$d' "$work/newest" >"$newest"
"$tool" verify "$work/signed" --key-file "$work/key" >/dev/null
set +e
"$tool" verify "$work/signed" --key-file "$work/key" --anchors "$work/anchors" >"$work/cut"; cut=$?
set -e
[ "$cut" -eq 1 ] && grep -q "cut off" "$work/cut"

echo "loglib-log end to end: ok"
