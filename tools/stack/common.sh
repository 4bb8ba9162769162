# shellcheck shell=bash
# Shared helpers for start.sh and stop.sh. Sourced, not run.

die() {
  echo "stack: $*" >&2
  exit 1
}

# A free TCP port on 127.0.0.1: bind port 0 and release it. The caller retries on a collision.
free_port() {
  /usr/bin/python3 -c 'import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])'
}

# True when something accepts TCP connections on 127.0.0.1:$1.
port_open() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# The process state letter of $1 (R, S, Z, ...), empty when there is no such process.
proc_state() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
  stat=${stat##*) }
  echo "${stat%% *}"
}

# True while $1 runs (a zombie counts as gone).
proc_alive() {
  local state
  state=$(proc_state "$1")
  [[ -n "$state" && "$state" != Z ]]
}

# The start time of $1 in clock ticks since boot, which tells a reused pid from the one recorded.
proc_start_time() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
  stat=${stat##*) }
  local fields
  read -r -a fields <<<"$stat"
  echo "${fields[19]}"
}

# Sends signal $3 to pid $1 only if it is still the process that started at $2.
kill_checked() {
  local pid=$1 start=$2 sig=$3
  [[ -n "$pid" && "$(proc_start_time "$pid")" == "$start" ]] || return 0
  kill "-$sig" "$pid" 2>/dev/null || true
}

# Stops pid $1 (started at $2): SIGTERM and up to $3 seconds for it to go (SIGKILL at once when $3 is
# 0), then SIGKILL and up to two more seconds. Fails when the process is still there.
stop_pid() {
  local pid=$1 start=$2 grace=${3:-5}
  same() { proc_alive "$pid" && [[ "$(proc_start_time "$pid")" == "$start" ]]; }
  wait_gone() {
    local deadline=$((SECONDS + $1))
    while same; do
      ((SECONDS < deadline)) || return 1
      sleep 0.02
    done
  }
  if ((grace > 0)); then
    kill_checked "$pid" "$start" TERM
    wait_gone "$grace" && return 0
  fi
  kill_checked "$pid" "$start" KILL
  wait_gone 2
}

# Stops the helper processes a peer recorded in $1/extra.pid ("pid start" lines), SIGTERM first.
stop_extras() {
  [[ -f "$1/extra.pid" ]] || return 0
  local pid start
  while read -r pid start; do
    stop_pid "$pid" "$start" 3 || true
  done <"$1/extra.pid"
  rm -f "$1/extra.pid"
}

# The inode of the socket listening on ${2:-127.0.0.1}:$1 (TCP, an IPv4 loopback address), empty
# when none.
listen_inode() {
  local a b c d hex
  IFS=. read -r a b c d <<<"${2:-127.0.0.1}"
  hex=$(printf '%02X%02X%02X%02X:%04X' "$d" "$c" "$b" "$a" "$1")
  awk -v local="$hex" '$2 == local && $4 == "0A" { print $10; exit }' /proc/net/tcp
}

# True when pid $1 holds the socket listening on ${3:-127.0.0.1}:$2, so a port taken by someone
# else between picking and binding is not mistaken for our peer.
owns_port() {
  local inode
  inode=$(listen_inode "$2" "${3:-}")
  [[ -n "$inode" ]] || return 1
  local fd
  for fd in /proc/"$1"/fd/*; do
    [[ "$(readlink "$fd" 2>/dev/null)" == "socket:[$inode]" ]] && return 0
  done
  return 1
}
