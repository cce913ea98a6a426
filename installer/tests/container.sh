# Throwaway systemd host for end-to-end runs, to be sourced by bash scripts.
#
# container_start KITDIR LOGFILE
#   Boots the machine's own systemd in a container: a volatile root (tmpfs
#   with the host's /usr read-only), empty tmpfs over /opt and /usr/local, a
#   private network (its own loopback), and KITDIR bound read-only at /kit.
#   Returns once systemd has finished booting. Registers an EXIT trap that
#   powers the container off (and kills it if it does not go), so no path out
#   of the calling script leaves it running.
# in_container CMD ARGS...
#   Runs a command inside, as root, with a plain environment (PATH, TMPDIR=/tmp
#   of the container, and NO_COLOR/TERM when set) and returns its status. It
#   is killed after CONTAINER_COMMAND_TIMEOUT seconds (default 180).
# container_stop
#   Powers the container off and waits for it; safe to call more than once.
#
# Needs root and systemd-nspawn (Debian package systemd-container). Works
# with and without set -e in the caller.

container_pid=
container_init=

# Whether this machine can boot the container: root and systemd-nspawn.
container_available() {
  [ "$(id -u)" -eq 0 ] && command -v systemd-nspawn >/dev/null
}

container_start() {
  local kit=$1 log=$2 name i
  name="zarn-e2e-$$-$RANDOM"
  trap container_stop EXIT
  # A signal ends the script through its EXIT trap instead of around it.
  trap 'exit 130' INT TERM HUP
  systemd-nspawn --quiet --register=no --keep-unit --volatile=yes \
    --tmpfs=/opt --tmpfs=/usr/local --private-network \
    --bind-ro="$kit:/kit" -D / --machine="$name" \
    --boot -- systemd.firstboot=off >"$log" 2>&1 &
  container_pid=$!
  for i in $(seq 1 300); do
    container_init=$(find_container_init)
    [ -n "$container_init" ] && break
    kill -0 "$container_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$container_init" ]; then
    echo "container: systemd-nspawn did not start an init process:" >&2
    cat "$log" >&2
    return 1
  fi
  # The system bus comes up a moment after init starts; until then the query
  # cannot connect. "degraded" (a unit of the host's set failed inside) is fine.
  local state
  for i in $(seq 1 600); do
    state=$(timeout 120 nsenter -t "$container_init" -a systemctl is-system-running --wait 2>&1 || true)
    case "$state" in
      running | degraded) return 0 ;;
      *"Failed to connect to bus"*) sleep 0.2 ;;
      *) break ;;
    esac
  done
  echo "container: systemd did not finish booting: $state" >&2
  return 1
}

in_container() {
  timeout --kill-after=5 "${CONTAINER_COMMAND_TIMEOUT:-180}" nsenter -t "$container_init" -a env -i PATH=/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin TMPDIR=/tmp \
    ${NO_COLOR:+NO_COLOR="$NO_COLOR"} ${TERM:+TERM="$TERM"} "$@"
}

# The container's init: the child of nspawn that runs systemd (nspawn's first
# child is short-lived). Empty while there is none.
find_container_init() {
  pgrep -P "$container_pid" -x systemd 2>/dev/null | head -n 1 || true
}

container_stop() {
  [ -n "$container_pid" ] || return 0
  local i
  # Looked up again: a start that failed early may not have recorded it, and
  # killing nspawn alone would leave the container's systemd running.
  container_init=$(find_container_init)
  if [ -n "$container_init" ]; then
    nsenter -t "$container_init" -a systemctl poweroff >/dev/null 2>&1 || true
  fi
  for i in $(seq 1 200); do
    kill -0 "$container_pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$container_pid" 2>/dev/null; then
    # Killing the container's init ends every process in its PID namespace.
    container_init=$(find_container_init)
    [ -n "$container_init" ] && kill -KILL "$container_init" 2>/dev/null
    kill -KILL "$container_pid" 2>/dev/null
  fi
  wait "$container_pid" 2>/dev/null || true
  container_pid=
  container_init=
}
