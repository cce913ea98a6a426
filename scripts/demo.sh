#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine (as root), builds the signed release
# installer, and demonstrates it on a throwaway systemd host: a container
# booted from this machine's own system with empty /opt and /usr/local and a
# private network. Inside it the installer installs the product, systemd runs
# its service, the web page answers, and the uninstaller copy removes it all
# again. The machine itself is left as it was; the container is powered off
# on every way out.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --workflow --preset release
build/release/zarn-setup --help

source installer/tests/container.sh
log=$(mktemp "${TMPDIR:-/tmp}/zarn-demo-container.XXXXXX")
echo
echo "==== booting a throwaway systemd host"
container_start "$PWD/build/release" "$log"
trap 'container_stop; rm -f "$log"' EXIT

echo
echo "==== zarn-setup install --silent"
in_container /kit/zarn-setup install --silent </dev/null

echo
echo "==== the service, as systemd sees it"
in_container systemctl --no-pager status kelmora-zarn || true

echo
echo "==== the web page on http://127.0.0.1:44399"
in_container bash -c 'exec 3<>/dev/tcp/127.0.0.1/44399 && printf "GET / HTTP/1.0\r\n\r\n" >&3 && cat <&3'
echo

echo
echo "==== /usr/local/bin/zarn-setup uninstall --silent (the uninstaller copy)"
in_container /usr/local/bin/zarn-setup uninstall --silent </dev/null

echo
echo "==== after the uninstallation"
in_container sh -c 'ls -la /opt /usr/local/bin; systemctl --no-pager status kelmora-zarn' || true
echo
echo "Installer logs inside the host were in its /tmp; it is gone with the container."
