#!/usr/bin/env bash
# Starts one loopback peer for tests in its own folder and prints what a test needs as KEY=VALUE
# lines (also kept in DIR/stack.env). `stop.sh DIR` stops it by the recorded process id.
#
#   start.sh PEER DIR [--owner PID] [--port N] [peer options]
#
# PEER is one of:
#   prosody  [--domain NAME] [--user NAME:PASSWORD]... [--plain] [--hidden-jids] [--extra-host NAME]
#            XMPP server for DOMAIN (default "localhost") with a "conference." multi-user chat,
#            TLS from a CA and certificate made for this run; --plain also allows c2s without TLS.
#            Without --user, users "alice" and "bob" get random passwords. --hidden-jids: new rooms
#            show real JIDs to moderators only (the usual server default). --extra-host: a second
#            virtual host NAME on the same server with the same users, whose users use the rooms.
#   nginx    RTMP server with application "lc" (publish, play, FLV recording into RECORD_DIR).
#            --port N restarts it on the port of an earlier run.
#   xvfb     [--screen WxHxD]   X server on a free display.
#   pulse    PulseAudio daemon with a null sink whose monitor is the default source.
#   http     [--root FOLDER]    recording HTTP server (see http_recorder.py).
#
# --owner PID: the peer is stopped when process PID ends (a test process that dies before it
# could stop its peers).
#
# Every wait is bounded by MELNO_STACK_TIMEOUT seconds (default 20).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=tools/stack/common.sh
source "$here/common.sh"

(($# >= 2)) || die "usage: start.sh PEER DIR [--owner PID] [--port N] [options]"
peer=$1
dir=$2
shift 2
owner=""
fixed_port=""
domain="localhost"
users=()
plain=0
hidden_jids=0
extra_host=""
screen="1280x1024x24"
root=""
while (($#)); do
  case "$1" in
    --owner) owner=$2; shift 2 ;;
    --port) fixed_port=$2; shift 2 ;;
    --domain) domain=$2; shift 2 ;;
    --user) users+=("$2"); shift 2 ;;
    --plain) plain=1; shift ;;
    --hidden-jids) hidden_jids=1; shift ;;
    --extra-host) extra_host=$2; shift 2 ;;
    --screen) screen=$2; shift 2 ;;
    --root) root=$2; shift 2 ;;
    *) die "unknown option $1" ;;
  esac
done

mkdir -p "$dir"
dir="$(cd "$dir" && pwd)"
if [[ -f "$dir/pid" ]]; then
  read -r old_pid old_start <"$dir/pid" || true
  if proc_alive "$old_pid" && [[ "$(proc_start_time "$old_pid")" == "$old_start" ]]; then
    die "$peer already runs in $dir (pid $old_pid)"
  fi
fi
timeout_s=${MELNO_STACK_TIMEOUT:-20}
log="$dir/$peer.log"
pid=""
env_lines=()

# A peer that did not come up is not left behind.
cleanup_on_failure() {
  local status=$?
  if ((status != 0)) && [[ -n "$pid" ]]; then
    stop_pid "$pid" "$(proc_start_time "$pid")" 2 || true
  fi
}
trap cleanup_on_failure EXIT

# Runs the peer in the background, its output in the log; sets pid.
launch() {
  "$@" </dev/null >>"$log" 2>&1 &
  pid=$!
}

# Polls a check until it succeeds. Returns 1 when the peer ended, 2 on the deadline.
await() {
  local deadline=$((SECONDS + timeout_s))
  until "$@"; do
    proc_alive "$pid" || return 1
    ((SECONDS < deadline)) || return 2
    sleep 0.02
  done
}

# Starts a peer on a TCP port: `start_on_port COMMAND_FUNCTION`. The function gets the port and
# launches; a peer that ends before it listens (the port was taken meanwhile) is retried on a new
# port, unless the port was fixed by --port.
start_on_port() {
  local status
  for _ in 1 2 3 4 5; do
    port=${fixed_port:-$(free_port)}
    "$1" "$port"
    status=0
    await owns_port_of_pid || status=$?
    case $status in
      0) return 0 ;;
      2) die "$peer did not listen on port $port within ${timeout_s}s, see $log" ;;
    esac
    [[ -z "$fixed_port" ]] || die "$peer ended before listening on port $port, see $log"
    echo "stack: $peer could not use port $port, retrying" >>"$log"
  done
  die "$peer could not find a free port, see $log"
}
owns_port_of_pid() { owns_port "$pid" "$port"; }

start_nginx() {
  local module=/usr/lib/nginx/modules/ngx_rtmp_module.so
  [[ -f "$module" ]] || die "missing $module (package libnginx-mod-rtmp)"
  mkdir -p "$dir/rec" "$dir/nginx-temp"
  launch_nginx() {
    cat >"$dir/nginx.conf" <<CONF
daemon off;
master_process off;
pid $dir/nginx.pid;
error_log $dir/nginx-error.log info;
load_module $module;
events { worker_connections 256; }
rtmp {
  server {
    listen 127.0.0.1:$1;
    application lc {
      live on;
      allow publish all;
      allow play all;
      record all;
      record_path $dir/rec;
      record_unique on;
    }
  }
}
CONF
    launch nginx -p "$dir/nginx-temp/" -c "$dir/nginx.conf" -e "$dir/nginx-error.log"
  }
  start_on_port launch_nginx
  env_lines+=("HOST=127.0.0.1" "PORT=$port" "APP=lc" "URL=rtmp://127.0.0.1:$port/lc"
              "RECORD_DIR=$dir/rec")
}

start_xvfb() {
  rm -f "$dir/display"
  launch Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 "$screen" 3>"$dir/display"
  local status=0
  await test -s "$dir/display" || status=$?
  ((status == 0)) || die "Xvfb did not report a display (status $status), see $log"
  local number
  number=$(tr -dc 0-9 <"$dir/display")
  x_answers() { xdpyinfo -display ":$number" >/dev/null 2>&1; }
  await x_answers || die "Xvfb on :$number does not answer, see $log"
  env_lines+=("DISPLAY=:$number")
}

start_pulse() {
  local socket="$dir/pulse.sock"
  ((${#socket} < 100)) || die "socket path too long for a unix socket: $socket"
  mkdir -p "$dir/pulse-runtime" "$dir/pulse-state" "$dir/pulse-config"
  cat >"$dir/pulse.pa" <<CONF
load-module module-native-protocol-unix auth-anonymous=1 socket=$socket
load-module module-null-sink sink_name=melno_null sink_properties=device.description=melno_null
set-default-sink melno_null
set-default-source melno_null.monitor
CONF
  printf 'autospawn = no\n' >"$dir/client.conf"
  rm -f "$socket"
  launch env HOME="$dir" XDG_RUNTIME_DIR="$dir/pulse-runtime" XDG_CONFIG_HOME="$dir/pulse-config" \
    PULSE_RUNTIME_PATH="$dir/pulse-runtime" PULSE_STATE_PATH="$dir/pulse-state" \
    PULSE_CLIENTCONFIG="$dir/client.conf" DBUS_SESSION_BUS_ADDRESS=disabled: \
    pulseaudio -n -F "$dir/pulse.pa" --daemonize=no --system=false --exit-idle-time=-1 \
    --disallow-exit --use-pid-file=no --log-target=stderr
  pulse_answers() {
    PULSE_SERVER="unix:$socket" PULSE_CLIENTCONFIG="$dir/client.conf" pactl info >/dev/null 2>&1
  }
  await pulse_answers || die "PulseAudio does not answer on $socket, see $log"
  env_lines+=("PULSE_SERVER=unix:$socket" "PULSE_CLIENTCONFIG=$dir/client.conf" "SINK=melno_null"
              "MONITOR=melno_null.monitor")
}

start_http() {
  local www=${root:-$dir/www}
  mkdir -p "$www"
  rm -f "$dir/http.port"
  launch /usr/bin/python3 "$here/http_recorder.py" --dir "$dir" --root "$www" --port "${fixed_port:-0}"
  local status=0
  await test -s "$dir/http.port" || status=$?
  ((status == 0)) || die "HTTP recorder did not start (status $status), see $log"
  port=$(<"$dir/http.port")
  env_lines+=("HOST=127.0.0.1" "PORT=$port" "URL=http://127.0.0.1:$port" "ROOT=$www"
              "REQUESTS=$dir/requests.jsonl" "RESPONSES=$dir/responses.json")
}

case "$peer" in
  nginx | xvfb | pulse | http | prosody) ;;
  *) die "unknown peer '$peer' (prosody, nginx, xvfb, pulse, http)" ;;
esac
[[ "$peer" != prosody ]] || source "$here/prosody.sh"
"start_$peer"

start_time=$(proc_start_time "$pid")
echo "$pid $start_time" >"$dir/pid"
if [[ -n "$owner" ]]; then
  # Watchdog: when the owner ends, the peer goes too. stop.sh ends the watchdog first.
  setsid bash -c 'source "$1"; tail --pid="$2" -f /dev/null; stop_pid "$3" "$4" 3' \
    _ "$here/common.sh" "$owner" "$pid" "$start_time" </dev/null >/dev/null 2>&1 &
  watchdog=$!
  echo "$watchdog $(proc_start_time "$watchdog")" >"$dir/watchdog.pid"
fi
env_lines=("PEER=$peer" "DIR=$dir" "PID=$pid" "LOG=$log" "${env_lines[@]}")
printf '%s\n' "${env_lines[@]}" >"$dir/stack.env"
printf '%s\n' "${env_lines[@]}"
