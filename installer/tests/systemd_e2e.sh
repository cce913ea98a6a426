#!/usr/bin/env bash
# The shipped installer against a real systemd: boots a throwaway container
# (see container.sh) and runs new installation, update, repair,
# uninstallation, uninstallation on a clean host, and a daemon that never
# becomes active. Needs root and systemd-nspawn; skipped (77) without them.
#
#   systemd_e2e.sh BUILDDIR    (holding zarn-setup, zarn-setup.sig, product/zarn)
set -uo pipefail
build=$(readlink -f "$1")
here=$(dirname "$(readlink -f "$0")")
# shellcheck source=container.sh
source "$here/container.sh"
if ! container_available; then
  echo "systemd e2e: needs root and systemd-nspawn; skipped"
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/zarn-e2e.XXXXXX")
cleanup() {
  container_stop
  rm -rf "$work"
}
failures=0
fail() {
  echo "FAIL [$scenario]: $*"
  failures=$((failures + 1))
}

scenario="boot"
container_start "$build" "$work/container.log" || exit 1
trap cleanup EXIT
echo "container up (init pid $container_init)"

# run_setup EXE ARGS...: runs an installer inside; sets $status and $out (the
# console without the progress-bar lines).
run_setup() {
  NO_COLOR=1 TERM=dumb in_container "$@" >"$work/console" 2>"$work/stderr" </dev/null
  status=$?
  out=$(grep -v "Copying file" "$work/console")
}
expect_status() { [ "$status" -eq "$1" ] || fail "exit status $status, want $1; console: $(cat "$work/console")"; }
expect_line() { grep -qxF -- "$1" <<<"$out" || fail "missing line: $1"; }
inside() { in_container "$@" 2>/dev/null; }
# The web page as the daemon serves it on the container's loopback.
page() {
  inside timeout 5 bash -c 'exec 3<>/dev/tcp/127.0.0.1/44399 && printf "GET / HTTP/1.0\r\n\r\n" >&3 && cat <&3'
}
main_pid() { inside systemctl show -p MainPID --value kelmora-zarn; }
# Inode of the file a process runs, and of a path.
exe_inode() { inside stat -L -c %i "/proc/$1/exe"; }
file_inode() { inside stat -c %i "$1"; }
snapshot() { inside sh -c 'ls -la /opt /usr/local/bin; ls /etc/systemd/system'; }

setup=/kit/zarn-setup
copy=/usr/local/bin/zarn-setup

scenario="uninstall on a clean host"
before=$(snapshot)
run_setup "$setup" uninstall -S
expect_status 1
[ "$(snapshot)" = "$before" ] || fail "the host changed"

scenario="new installation"
run_setup "$setup" install --silent
expect_status 0
expect_line "» Installing ZARN system service... ✓ DONE"
expect_line "» Starting the ZARN service... ✓ DONE"
expect_line "✓ ZARN installation completed successfully."
[ "$(inside systemctl is-active kelmora-zarn)" = active ] || fail "service not active"
[ "$(inside systemctl is-enabled kelmora-zarn)" = enabled ] || fail "service not enabled"
page >"$work/page"
grep -q "^HTTP/1.1 200 OK" "$work/page" && grep -q "<h1>Kelmora ZARN!</h1>" "$work/page" ||
  fail "page not served: $(cat "$work/page")"
inside test -x "$copy" && inside test -f "$copy.sig" || fail "uninstaller copy missing"
inside cmp -s "$setup" "$copy" || fail "uninstaller copy differs"

scenario="update"
old_pid=$(main_pid)
old_inode=$(exe_inode "$old_pid")
run_setup "$setup" install
expect_status 0
expect_line "» Install type: update"
expect_line "» Stopping ZARN service... ✓ DONE"
expect_line "» Starting the ZARN service... ✓ DONE"
new_pid=$(main_pid)
[ "$(inside systemctl is-active kelmora-zarn)" = active ] || fail "service not active"
[ "$new_pid" != "$old_pid" ] && [ "$new_pid" != 0 ] || fail "service not restarted (pid $old_pid, then $new_pid)"
# The copy replaces the daemon's file by rename: the restarted service runs
# the new file, not the old one.
new_inode=$(file_inode /opt/Kelmora/ZARN/zarn)
[ "$(exe_inode "$new_pid")" = "$new_inode" ] && [ "$new_inode" != "$old_inode" ] ||
  fail "service does not run the new daemon file"
page | grep -q "<h1>Kelmora ZARN!</h1>" || fail "page not served after the update"

scenario="repair"
eula_sum=$(inside sha256sum /opt/Kelmora/ZARN/zarn-eula.pdf)
inside rm /opt/Kelmora/ZARN/zarn-eula.pdf
run_setup "$setup" install --repair
expect_status 0
expect_line "» Install type: repair"
[ "$(inside sha256sum /opt/Kelmora/ZARN/zarn-eula.pdf)" = "$eula_sum" ] || fail "EULA not restored"
[ "$(inside systemctl is-active kelmora-zarn)" = active ] || fail "service not active"

scenario="update with the service stopped"
# systemctl status fails for a stopped unit, so the stop step is skipped
# without a console line; the start step brings the service back.
inside systemctl stop kelmora-zarn
run_setup "$setup" install
expect_status 0
expect_line "» Install type: update"
grep -q "Stopping ZARN service" <<<"$out" && fail "the stop step printed a line"
expect_line "» Starting the ZARN service... ✓ DONE"
[ "$(inside systemctl is-active kelmora-zarn)" = active ] || fail "service not active"

scenario="uninstall"
run_setup "$copy" uninstall -S
expect_status 0
expect_line "» Stopping and removing ZARN service... ✓ DONE"
expect_line "✓ Uninstallation completed successfully."
inside test ! -e /opt/Kelmora/ZARN || fail "product folder left"
inside test ! -e "$copy" && inside test ! -e "$copy.sig" || fail "uninstaller copy left"
inside test ! -e /etc/systemd/system/kelmora-zarn.service || fail "unit file left"
inside systemctl cat kelmora-zarn >/dev/null && fail "systemd still knows the unit"
page >/dev/null && fail "page still served"

scenario="daemon never active"
# Another process holds the daemon's port, so the daemon exits at once each
# time it starts. Its unit's restarts are switched off here: each restart is
# "active" for the moment between fork and exit, which a check could catch.
inside systemd-run --quiet --unit=zarn-port-holder /kit/product/zarn run || fail "port holder not started"
inside mkdir -p /etc/systemd/system/kelmora-zarn.service.d
inside sh -c 'printf "[Service]\nRestart=no\n" >/etc/systemd/system/kelmora-zarn.service.d/no-restart.conf'
inside bash -c 'for i in $(seq 50); do (exec 3<>/dev/tcp/127.0.0.1/44399) && exit 0; sleep 0.1; done; exit 1' ||
  fail "port holder not listening"
run_setup "$setup" install --silent
expect_status 1
expect_line "» Installing ZARN system service... ✓ DONE"
expect_line "» Starting the ZARN service... ✗ ERROR"
expect_line "⊙ Unable to start service kelmora-zarn"
expect_line "⊙ Reason: timeout waiting for service to start"
expect_line "⊙ Please start it manually and try again"
inside sh -c 'grep -qF "\"comment\":\"Unable to start ZARN service\"" /tmp/zarn-setup-*.jsonl' ||
  fail "log lacks the start error"
[ "$(inside systemctl is-active kelmora-zarn)" != active ] || fail "service became active"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s); container log:"
  tail -n 20 "$work/container.log"
  exit 1
fi
echo "systemd e2e: all scenarios passed"
