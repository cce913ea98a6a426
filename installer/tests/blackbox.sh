#!/usr/bin/env bash
# Black-box scenarios of the built, signed installer. Each run happens in a
# private mount namespace with tmpfs over /opt, /usr/local/bin,
# /etc/systemd/system and its own TMPDIR, and a stand-in systemctl first on
# PATH, so the host is never touched. Needs root (unshare -m).
#
#   blackbox.sh ZARN_SETUP      (the .sig file beside it)
set -uo pipefail
setup=$(readlink -f "$1")
here=$(dirname "$(readlink -f "$0")")
if [ "$(id -u)" -ne 0 ] || ! unshare -m true 2>/dev/null; then
  echo "blackbox: needs root and mount namespaces; skipped"
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/zarn-blackbox.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL [$scenario]: $*"; failures=$((failures + 1)); }

# A fresh host: empty /opt, /usr/local/bin, unit folder, TMPDIR and stub
# state. Files that a scenario wants to survive across runs live in $host.
new_host() {
  host=$work/$1
  mkdir -p "$host"/{opt,bin,units,tmp,stub,kit}
  cp "$setup" "$setup.sig" "$host/kit/"
  cat >"$host/stub/systemctl" <<'STUB'
#!/bin/sh
state=$(dirname "$0")
echo "systemctl $*" >>"$state/calls"
case "$1" in
  status|is-active) [ -f "$state/active" ] && exit 0; exit 3 ;;
  start) [ -f "$state/fail-start" ] && exit 1; touch "$state/active"; exit 0 ;;
  stop) rm -f "$state/active"; exit 0 ;;
  *) exit 0 ;;
esac
STUB
  chmod +x "$host/stub/systemctl"
}

# run_setup ARGS...: runs the kit's installer inside the namespace; sets
# $status and $out (console with the progress-bar lines removed).
run_setup() {
  local exe=${EXE:-$host/kit/zarn-setup}
  NO_COLOR=1 TERM=dumb "$here/in_namespace.sh" "$host" "$exe" "$@" >"$host/console" 2>"$host/stderr" </dev/null
  status=$?
  out=$(grep -v "Copying file" "$host/console")
}

expect_status() { [ "$status" -eq "$1" ] || fail "exit status $status, want $1; console: $(cat "$host/console")"; }
expect_line() { grep -qxF -- "$1" <<<"$out" || fail "missing line: $1"; }
expect_no_line() { ! grep -qF -- "$1" <<<"$out" || fail "unexpected: $1"; }
expect_file() { [ -f "$host/$1" ] || fail "missing file $1"; }
expect_mode() { [ "$(stat -c %a "$host/$1")" = "$2" ] || fail "$1 mode $(stat -c %a "$host/$1"), want $2"; }
expect_log() { grep -qF -- "$1" "$host"/tmp/zarn-setup-*.jsonl || fail "log lacks $1"; }

rule78=$(printf '─%.0s' $(seq 78))
rule79=$(printf '─%.0s' $(seq 79))

scenario="new installation"
new_host new
run_setup install --silent
expect_status 0
want_tail=$(cat <<WANT
» Version: 4.1.2 • Operating System: linux • Architecture: amd64
» Install type: new installation

» Validating installer signature... ✓ DONE

✓ Silent mode enabled, proceeding with installation without confirmation.

$rule78

» Ensuring necessary directories exist... ✓ DONE
» Installing ZARN system service... ✓ DONE
» Starting the ZARN service... ✓ DONE
» Configuring uninstaller... ✓ DONE

$rule79

✓ ZARN installation completed successfully.
⊙ You can now access the ZARN web interface on this machine at:
  http://127.0.0.1:44399
  (or externally, on the same port, using the hostname or IP address of this machine)

$rule79
WANT
)
[ "$(tail -n +7 <<<"$out")" = "$want_tail" ] || fail "console differs: $(diff <(echo "$want_tail") <(tail -n +7 <<<"$out"))"
[ "$(grep -c 'Copying file' "$host/console")" -eq 2 ] || fail "want two progress bars"
expect_file opt/Kelmora/ZARN/zarn
expect_file opt/Kelmora/ZARN/zarn-eula.pdf
expect_mode opt/Kelmora/ZARN/zarn 755
expect_mode opt/Kelmora/ZARN/zarn-eula.pdf 644
expect_mode bin/zarn-setup 755
cmp -s "$host/bin/zarn-setup" "$setup" || fail "uninstaller copy differs"
cmp -s "$host/bin/zarn-setup.sig" "$setup.sig" || fail "uninstaller signature differs"
expect_file units/kelmora-zarn.service
expect_log '"subsystem":"selector","fn":"DoInstall","install_type":"new installation"'
expect_log '"fn":"startZARNService","tag":"+exit"'
link=$(find "$host/tmp" -maxdepth 1 -regextype posix-extended -regex '.*/zarn-setup-[0-9]{8}-[0-9]{6}\.jsonl')
[ -L "$link" ] && [ -f "$link" ] || fail "log link missing: $(ls "$host/tmp")"

scenario="update"
echo "$out" >"$work/new-console"
run_setup install
expect_status 0
expect_line "» Install type: update"
expect_line "» Running post-update tasks... ▷"
expect_line "  ⋮ Validating ZARN configuration... ✓ DONE"
expect_line "» Stopping ZARN service... ✓ DONE"
expect_line "✓ Update/Repair installation completed successfully."
expect_no_line "EULA"

scenario="repair"
run_setup install --repair
expect_status 0
expect_line "» Install type: repair"

scenario="uninstall"
run_setup uninstall -S
expect_status 0
expect_line "» Stopping and removing ZARN service... ✓ DONE"
expect_line "» Removing installation files... ✓ DONE"
expect_line "» Removing uninstaller... ✓ DONE"
expect_line "✓ Uninstallation completed successfully."
[ ! -e "$host/opt/Kelmora/ZARN" ] || fail "product folder left"
[ -d "$host/opt/Kelmora" ] || fail "/opt/Kelmora removed"
[ ! -e "$host/bin/zarn-setup" ] && [ ! -e "$host/bin/zarn-setup.sig" ] || fail "uninstaller left"
[ ! -e "$host/units/kelmora-zarn.service" ] || fail "unit left"

scenario="uninstall on a clean host"
new_host clean
run_setup uninstall --silent
expect_status 1
expect_line "» Stopping and removing ZARN service... ✗ ERROR"
grep -q "⊙ Failed to remove ZARN service: chdir /opt/Kelmora/ZARN: No such file or directory" <<<"$out" || fail "reason: $out"

scenario="install --repair on a clean host"
new_host repairclean
run_setup install --repair -S
expect_status 0
expect_line "» Install type: new installation"

scenario="signature missing"
new_host nosig
rm "$host/kit/zarn-setup.sig"
run_setup install -S
expect_status 1
expect_line "» Validating installer signature... ✗ ERROR"
expect_line "⊙ Installer signature validation failed"
expect_line "⊙ Reason: open $host/kit/zarn-setup.sig: No such file or directory"
expect_line "⊙ This installer may have been tampered with"
[ ! -e "$host/opt/Kelmora" ] || fail "host changed"
expect_log '"comment":"Error validating binary signature"'

scenario="signature too long"
new_host longsig
printf '\n' >>"$host/kit/zarn-setup.sig"
run_setup install -S
expect_status 1
expect_line "⊙ Reason: invalid signature"

scenario="executable altered"
new_host altered
printf 'X' | dd of="$host/kit/zarn-setup" bs=1 seek=$(( $(stat -c %s "$host/kit/zarn-setup") - 100 )) conv=notrunc 2>/dev/null
run_setup uninstall -S
expect_status 1
expect_line "⊙ Reason: invalid signature"

scenario="started through a symbolic link"
new_host linked
mkdir "$host/elsewhere"
ln -s "$host/kit/zarn-setup" "$host/elsewhere/zarn-setup"
EXE=$host/elsewhere/zarn-setup run_setup install -S
expect_status 0
expect_line "» Validating installer signature... ✓ DONE"

scenario="failing step in the middle"
new_host failing
touch "$host/stub/fail-start"
run_setup install -S
expect_status 1
expect_line "» Starting the ZARN service... ✗ ERROR"
expect_line "⊙ Unable to start service kelmora-zarn"
expect_line "⊙ Reason: exit status 1"
expect_line "⊙ Please start it manually and try again"
expect_file opt/Kelmora/ZARN/zarn
[ ! -e "$host/bin/zarn-setup" ] || fail "uninstaller copied after a failed step"
expect_log '"comment":"Unable to start ZARN service"'

scenario="no colour capability"
new_host plain
run_setup install -S
! grep -q $'\x1b\\[38;2' <(grep -v "Copying file" "$host/console") || fail "colour without capability"
grep "Copying file" "$host/console" | grep -q $'\x1b\\[38;2;0;193;89m=' || fail "the bar keeps its own sequences"

scenario="log cannot be opened"
new_host nolog
touch "$host/tmp/file"
TMPDIR_FOR_RUN=$host/tmp/file/sub run_setup install -S
expect_status 1
grep -q "^Failed to initialize logger: loglib: create log directory $host/tmp/file/sub: mkdir $host/tmp/file: Not a directory" "$host/console" || fail "install: $(cat "$host/console")"
TMPDIR_FOR_RUN=$host/tmp/file/sub run_setup uninstall -S
expect_status 0

if [ "$failures" -ne 0 ]; then
  echo "blackbox: $failures failed"
  exit 1
fi
echo "blackbox: all scenarios passed"
