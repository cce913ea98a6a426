#!/usr/bin/env bash
# Runs a program in a private mount namespace that stands in for a host:
# HOSTDIR/opt, HOSTDIR/bin and HOSTDIR/units are mounted over /opt,
# /usr/local/bin and /etc/systemd/system; HOSTDIR/stub (a stand-in
# systemctl) comes first on PATH; TMPDIR is HOSTDIR/tmp unless TMPDIR_FOR_RUN
# says otherwise. The rest of the environment is cleared but for TERM and
# NO_COLOR as given.
#
#   in_namespace.sh HOSTDIR PROGRAM ARGS...
set -euo pipefail
host=$1
shift
exec unshare -m --propagation private bash -c '
  set -e
  host=$1; shift
  mount --bind "$host/opt" /opt
  mkdir -p /usr/local/bin /etc/systemd/system
  mount --bind "$host/bin" /usr/local/bin
  mount --bind "$host/units" /etc/systemd/system
  exec env -i PATH="$host/stub:/usr/sbin:/usr/bin:/sbin:/bin" TMPDIR="${TMPDIR_FOR_RUN:-$host/tmp}" \
    ${NO_COLOR:+NO_COLOR="$NO_COLOR"} ${TERM:+TERM="$TERM"} "$@"
' _ "$host" "$@"
