#!/usr/bin/env bash
# The throwaway systemd host never outlives the script that started it: not
# when the script fails, and not when it is terminated by a signal. Needs
# root and systemd-nspawn; skipped (77) without them.
#
#   container_cleanup_test.sh KITDIR
set -uo pipefail
kit=$(readlink -f "$1")
here=$(dirname "$(readlink -f "$0")")
# shellcheck source=container.sh
source "$here/container.sh"
if ! container_available; then
  echo "container cleanup: needs root and systemd-nspawn; skipped"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/zarn-container.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0

# run_case NAME ENDING: a script boots a container, writes the pids of nspawn
# and of the container's init, and then ends as ENDING says.
run_case() {
  local name=$1 ending=$2
  rm -f "$work/pids"
  bash -c '
    set -euo pipefail
    source "$1"
    container_start "$2" "$3/container.log"
    echo "$container_pid $container_init" >"$3/pids"
    case "$4" in
      fail) false ;;
      signal) kill -TERM $$; sleep 60 ;;
    esac
  ' _ "$here/container.sh" "$kit" "$work" "$ending"
  local status=$?
  if [ ! -s "$work/pids" ]; then
    echo "FAIL [$name]: the container did not boot (status $status)"
    cat "$work/container.log"
    failures=$((failures + 1))
    return
  fi
  local pid
  for pid in $(cat "$work/pids"); do
    if kill -0 "$pid" 2>/dev/null; then
      echo "FAIL [$name]: process $pid of the container still runs"
      kill -KILL "$pid"
      failures=$((failures + 1))
    fi
  done
  [ "$status" -ne 0 ] || { echo "FAIL [$name]: the script's failure was lost"; failures=$((failures + 1)); }
}

run_case "a failing command under set -e" fail
run_case "terminated by a signal" signal
[ "$failures" -eq 0 ] || exit 1
echo "container cleanup: passed"
