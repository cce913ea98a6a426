#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine (as root), builds the signed release
# installer, shows its help, and runs a demonstration installation and
# uninstallation on a stand-in host: a private mount namespace with empty
# /opt, /usr/local/bin and /etc/systemd/system and a stand-in systemctl, so
# the machine itself is left as it was.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --workflow --preset release
build/release/zarn-setup --help

host=$(mktemp -d /tmp/zarn-demo.XXXXXX)
trap 'rm -rf "$host"' EXIT
mkdir -p "$host"/{opt,bin,units,tmp,stub}
cat >"$host/stub/systemctl" <<'STUB'
#!/bin/sh
state=$(dirname "$0")
case "$1" in
  status|is-active) [ -f "$state/active" ] ;;
  start) touch "$state/active" ;;
  stop) rm -f "$state/active" ;;
esac
STUB
chmod +x "$host/stub/systemctl"
echo
installer/tests/in_namespace.sh "$host" "$PWD/build/release/zarn-setup" install --silent
echo
echo "Installed on the stand-in host:"
ls -l "$host/opt/Kelmora/ZARN" "$host/bin"
echo
installer/tests/in_namespace.sh "$host" "$PWD/build/release/zarn-setup" uninstall --silent
echo
echo "Installer log: $(ls "$host"/tmp/*.jsonl | head -n 1)"
