#!/usr/bin/env bash
# Starts one loopback peer for tests in its own folder and prints what a test needs as KEY=VALUE
# lines (also kept in DIR/stack.env). `stop.sh DIR` stops it by the recorded process id.
#
#   start.sh PEER DIR [--owner PID] [--port N] [peer options]
#
# PEER is one of:
#   prosody  [--domain NAME] [--user NAME:PASSWORD]... [--plain | --no-tls] [--contacts NAME,NAME...]
#            [--hidden-jids] [--extra-host NAME] [--history-age SECONDS]
#            XMPP server for DOMAIN (default "localhost") with a "conference." multi-user chat,
#            TLS from a CA and certificate made for this run; --plain also allows c2s without TLS,
#            --no-tls offers no TLS at all (no STARTTLS, SASL PLAIN allowed in the clear).
#            Without --user, users "alice" and "bob" get random passwords. --contacts makes the
#            named users mutual contacts (one roster group). Names within [a-z0-9._+-], not
#            beginning with ".", "+" or "-".
#            --hidden-jids: new rooms show real JIDs to moderators only (the usual server default).
#            --extra-host: a second virtual host NAME on the same server with the same users.
#            --history-age: the messages rooms keep in their history are replayed with delay stamps
#            SECONDS before they came, as if an earlier lesson had sent them.
#   nginx    RTMP server on 127.0.0.1 and 127.0.0.2 (one port) with application "lc": publish
#            from 127.0.0.1, play from anyone, FLV recording into RECORD_DIR, a line per ended
#            session in ACCESS_LOG. --port N restarts it on the port of an earlier run.
#   xvfb     [--screen WxHxD]   X server on a free display.
#   xephyr   [--screen WxH] [--title TEXT]   a nested X server on a free display, shown as a window
#            on the caller's DISPLAY (1280x800 by default), for a person to use.
#   pulse    [--tone HZ] [--debug-log]  PulseAudio daemon with a null sink whose monitor is the
#            default source; --tone adds a microphone "melno_mic" carrying a sine of HZ, the default
#            source then. --debug-log logs at debug level, where the daemon reports each underrun
#            of a playback stream ("... underrun of 'NAME'").
#   http     [--root FOLDER]    recording HTTP server (see http_recorder.py).
#   keyring  [--bus-only]  a private D-Bus session bus with gnome-keyring's Secret Service on it,
#            unlocked with a password made for this run, its "login" collection the default;
#            --bus-only: the bus alone, with no Secret Service on it.
#   webhost  --accounts FILE  the lesson web host (see webhost.py): per account a web and a
#            sign-on origin.
#
# --owner PID: the peer is stopped when process PID ends (a test process that dies before it
# could stop its peers).
#
# Every wait polls for the peer's readiness and ends early when the peer ends; it is bounded by
# MELNO_STACK_TIMEOUT seconds (default 20; the web host, which encodes media first, at least 90).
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
no_tls=0
contacts=""
hidden_jids=0
extra_host=""
history_age=0
screen=""
title=""
root=""
tone=""
accounts=""
bus_only=0
debug_log=0
while (($#)); do
  case "$1" in
    --owner) owner=$2; shift 2 ;;
    --port) fixed_port=$2; shift 2 ;;
    --domain) domain=$2; shift 2 ;;
    --user) users+=("$2"); shift 2 ;;
    --plain) plain=1; shift ;;
    --no-tls) plain=1; no_tls=1; shift ;;
    --contacts) contacts=$2; shift 2 ;;
    --hidden-jids) hidden_jids=1; shift ;;
    --extra-host) extra_host=$2; shift 2 ;;
    --history-age) history_age=$2; shift 2
      [[ "$history_age" =~ ^[0-9]+$ ]] || die "--history-age wants whole seconds, not $history_age" ;;
    --screen) screen=$2; shift 2 ;;
    --title) title=$2; shift 2 ;;
    --root) root=$2; shift 2 ;;
    --tone) tone=$2; shift 2 ;;
    --accounts) accounts=$2; shift 2 ;;
    --bus-only) bus_only=1; shift ;;
    --debug-log) debug_log=1; shift ;;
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
# A peer that logs elsewhere names that file here, for the tail shown when it does not come up.
server_log=""
# A peer that stays up when its port is taken names a check here that is true once it has said so.
port_refused=""
pid=""
env_lines=()
listen_addresses=()

# A peer that did not come up is not left behind.
cleanup_on_failure() {
  local status=$?
  if ((status != 0)); then
    stop_extras "$dir"
    [[ -z "$pid" ]] || stop_pid "$pid" "$(proc_start_time "$pid")" 2 || true
  fi
}
trap cleanup_on_failure EXIT

# Runs the peer in the background, its output in the log; sets pid.
launch() {
  "$@" </dev/null >>"$log" 2>&1 &
  pid=$!
}

# Polls a check until it succeeds. Returns 1 when the peer ended, 2 on the deadline, 3 when the
# peer said it cannot use its port (see port_refused).
await() {
  local deadline=$((SECONDS + timeout_s))
  until "$@"; do
    proc_alive "$pid" || return 1
    [[ -z "$port_refused" ]] || ! "$port_refused" || return 3
    ((SECONDS < deadline)) || return 2
    sleep 0.02
  done
}

# Fails for a wait that did not end in readiness ($1: 1 the peer ended, 2 the bound passed, 3 the
# peer said its port is taken; $2 what was awaited), with the end of the peer's log.
die_waiting() {
  local how="the peer ended first"
  (($1 == 2)) && how="${timeout_s}s passed"
  (($1 == 3)) && how="the peer says the port is taken by another program"
  local tails
  tails="the end of $log:
$(tail -n 30 "$log" 2>/dev/null)"
  [[ -z "$server_log" ]] || tails+="
the end of $server_log:
$(tail -n 30 "$server_log" 2>/dev/null)"
  die "waited for $2, but $how; $tails"
}

# Starts a peer on a TCP port: `start_on_port COMMAND_FUNCTION`. The function gets the port and
# launches; a peer that ends before it listens, or says it cannot use the port (the port was taken
# between its choice and the peer's bind: a free port is one the kernel also hands out to outgoing
# connections), is retried on a new port, unless the port was fixed by --port.
start_on_port() {
  local status
  for _ in 1 2 3 4 5; do
    port=${fixed_port:-$(free_port)}
    "$1" "$port"
    status=0
    await owns_port_of_pid || status=$?
    case $status in
      0) return 0 ;;
      2) die_waiting 2 "$peer to listen on port $port" ;;
      3)
        stop_pid "$pid" "$(proc_start_time "$pid")" 2 || true
        wait "$pid" 2>/dev/null || true
        pid=""
        ;;
    esac
    [[ -z "$fixed_port" ]] || die_waiting "$status" "$peer to listen on port $port"
    echo "stack: $peer could not use port $port, retrying" >>"$log"
  done
  die_waiting 1 "$peer to listen on a free port (five tries)"
}
# Every address in listen_addresses (default 127.0.0.1) must be held by the peer.
owns_port_of_pid() {
  local address
  for address in "${listen_addresses[@]:-127.0.0.1}"; do
    owns_port "$pid" "$port" "$address" || return 1
  done
}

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
  log_format melno '\$remote_addr [\$time_local] \$command \$app \$name "\$tcurl" \$bytes_received \$bytes_sent';
  server {
    listen 127.0.0.1:$1;
    listen 127.0.0.2:$1;
    access_log $dir/access.log melno;
    application lc {
      live on;
      allow publish 127.0.0.1;
      deny publish all;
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
  listen_addresses=(127.0.0.1 127.0.0.2)
  start_on_port launch_nginx
  env_lines+=("HOST=127.0.0.1" "PORT=$port" "APP=lc" "URL=rtmp://127.0.0.1:$port/lc"
              "HOST2=127.0.0.2" "URL2=rtmp://127.0.0.2:$port/lc" "RECORD_DIR=$dir/rec"
              "ACCESS_LOG=$dir/access.log")
}

# Starts X server $1 (with its arguments) that reports its display number on descriptor 3, and
# waits until it answers.
start_x_server() {
  rm -f "$dir/display"
  launch "$@" -displayfd 3 -nolisten tcp -noreset 3>"$dir/display"
  local status=0
  await test -s "$dir/display" || status=$?
  ((status == 0)) || die_waiting "$status" "$1 to report its display"
  local number
  number=$(tr -dc 0-9 <"$dir/display")
  x_answers() { xdpyinfo -display ":$number" >/dev/null 2>&1; }
  await x_answers || die_waiting $? "$1 on :$number to answer xdpyinfo"
  env_lines+=("DISPLAY=:$number")
}

start_xvfb() {
  start_x_server Xvfb -screen 0 "${screen:-1280x1024x24}"
}

# The nested server opens a window on the caller's display; input reaches it only while the pointer
# is over that window (no grab of the caller's keyboard and mouse).
start_xephyr() {
  [[ -n "${DISPLAY:-}" ]] || die "xephyr needs a DISPLAY to show its window on"
  command -v Xephyr >/dev/null || die "missing Xephyr (package xserver-xephyr)"
  local options=(-screen "${screen:-1280x800}" -resizeable -no-host-grab)
  [[ -z "$title" ]] || options+=(-title "$title")
  start_x_server Xephyr "${options[@]}"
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
  if [[ -n "$tone" ]]; then
    [[ "$tone" =~ ^[0-9]+$ ]] || die "--tone wants a frequency in Hz, not $tone"
    # The microphone: a source of its own carrying the sine, listed as a microphone and not as a
    # monitor of the output. The sine plays into a sink of its own whose monitor the microphone
    # remaps (module-sine-source delivers two seconds at a time whatever the recorder asks); a
    # listener below keeps that sink prompt.
    cat >>"$dir/pulse.pa" <<CONF
load-module module-null-sink sink_name=melno_tone sink_properties=device.description=melno_tone
load-module module-sine sink=melno_tone frequency=$tone
load-module module-remap-source master=melno_tone.monitor source_name=melno_mic source_properties=device.description=melno_mic
set-default-source melno_mic
CONF
  fi
  printf 'autospawn = no\n' >"$dir/client.conf"
  rm -f "$socket"
  launch env HOME="$dir" XDG_RUNTIME_DIR="$dir/pulse-runtime" XDG_CONFIG_HOME="$dir/pulse-config" \
    PULSE_RUNTIME_PATH="$dir/pulse-runtime" PULSE_STATE_PATH="$dir/pulse-state" \
    PULSE_CLIENTCONFIG="$dir/client.conf" DBUS_SESSION_BUS_ADDRESS=disabled: \
    pulseaudio -n -F "$dir/pulse.pa" --daemonize=no --system=false --exit-idle-time=-1 \
    --disallow-exit --use-pid-file=no --log-target=stderr --log-level="$( ((debug_log)) && echo debug || echo notice)"
  local client=(env PULSE_SERVER="unix:$socket" PULSE_CLIENTCONFIG="$dir/client.conf")
  pulse_answers() {
    "${client[@]}" pactl info >/dev/null 2>&1
  }
  await pulse_answers || die_waiting $? "PulseAudio to answer pactl on $socket"
  if [[ -n "$tone" ]]; then
    # A null sink renders in blocks of about two seconds unless a recorder asks for less, and the
    # remapped microphone is no recorder of it while nothing records the microphone: a recording
    # heard its first sound two seconds after it started, so a one-second test of the microphone
    # heard nothing. A recorder with a low latency on the microphone keeps it running in short
    # blocks. The sink takes up the short blocks with the first block it renders after the block
    # under way when the listener came (up to two seconds), and that is the listener's first data:
    # once the listener has heard the tone, a new recording hears it within two short blocks, as
    # with a real microphone. Its first 20 ms (mono at 44.1 kHz) are kept in tone-heard.raw, the
    # rest dropped.
    local fifo="$dir/tone.fifo" heard="$dir/tone-heard.raw"
    rm -f "$fifo" "$heard" "$heard.part"
    mkfifo "$fifo"
    { head -c 1764 >"$heard.part" && mv "$heard.part" "$heard"; exec cat; } <"$fifo" >/dev/null 2>>"$log" &
    local drain=$!
    "${client[@]}" parec --latency-msec=20 --raw --format=s16le --rate=44100 --channels=1 -d melno_mic \
      </dev/null >"$fifo" 2>>"$log" &
    local listener=$!
    printf '%s %s\n' "$listener" "$(proc_start_time "$listener")" "$drain" "$(proc_start_time "$drain")" \
      >"$dir/extra.pid"
    # Heard: the 20 ms are there and most of their samples are far from silence (a sine is near
    # zero only around its crossings).
    tone_heard() {
      proc_alive "$listener" && [[ -f "$heard" ]] || return 1
      od -An -v -td2 -w2 "$heard" |
        awk '$1 > 1000 || $1 < -1000 { loud++ } END { exit !(NR == 882 && loud > NR / 2) }'
    }
    await tone_heard || die_waiting $? "the tone microphone's low-latency listener to hear the tone"
  fi
  env_lines+=("PULSE_SERVER=unix:$socket" "PULSE_CLIENTCONFIG=$dir/client.conf" "SINK=melno_null"
              "MONITOR=melno_null.monitor")
  [[ -z "$tone" ]] || env_lines+=("MICROPHONE=melno_mic" "TONE_HZ=$tone")
}

start_http() {
  local www=${root:-$dir/www}
  mkdir -p "$www"
  rm -f "$dir/http.port"
  launch /usr/bin/python3 "$here/http_recorder.py" --dir "$dir" --root "$www" --port "${fixed_port:-0}"
  local status=0
  await test -s "$dir/http.port" || status=$?
  ((status == 0)) || die_waiting "$status" "the HTTP recorder to write $dir/http.port"
  port=$(<"$dir/http.port")
  env_lines+=("HOST=127.0.0.1" "PORT=$port" "URL=http://127.0.0.1:$port" "ROOT=$www"
              "REQUESTS=$dir/requests.jsonl" "RESPONSES=$dir/responses.json")
}

start_keyring() {
  mkdir -p "$dir/home" "$dir/run"
  chmod 700 "$dir/run"
  local socket="$dir/run/bus"
  ((${#socket} < 100)) || die "socket path too long for a unix socket: $socket"
  # No service folders: nothing is started on demand, only the keyring started here answers.
  cat >"$dir/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  rm -f "$dir/bus.address"
  launch dbus-daemon --config-file="$dir/bus.conf" --nofork --print-address=3 3>"$dir/bus.address"
  local status=0
  await test -s "$dir/bus.address" || status=$?
  ((status == 0)) || die_waiting "$status" "dbus-daemon to report its address"
  local address
  address=$(head -n1 "$dir/bus.address")
  if ((bus_only)); then
    env_lines+=("DBUS_SESSION_BUS_ADDRESS=$address" "KEYRING_HOME=$dir/home" "XDG_RUNTIME_DIR=$dir/run")
    return 0
  fi
  local keyring_env=(HOME="$dir/home" XDG_RUNTIME_DIR="$dir/run" XDG_DATA_HOME="$dir/home/.local/share"
                     XDG_CONFIG_HOME="$dir/home/.config" DBUS_SESSION_BUS_ADDRESS="$address" DISPLAY=)
  # The keyring's password protects only this folder; it is made here and kept nowhere.
  openssl rand -hex 16 | env "${keyring_env[@]}" gnome-keyring-daemon --foreground --unlock \
    --components=secrets >>"$log" 2>&1 &
  local keyring=$!
  echo "$keyring $(proc_start_time "$keyring")" >"$dir/extra.pid"
  default_collection() {
    local reply
    reply=$(DBUS_SESSION_BUS_ADDRESS="$address" dbus-send --session --print-reply \
      --dest=org.freedesktop.secrets /org/freedesktop/secrets \
      org.freedesktop.Secret.Service.ReadAlias string:default 2>/dev/null) || return 1
    [[ "$reply" == *"object path"* && "$reply" != *'object path "/"'* ]]
  }
  await default_collection || die_waiting $? "the Secret Service's default collection"
  env_lines+=("DBUS_SESSION_BUS_ADDRESS=$address" "KEYRING_HOME=$dir/home" "XDG_RUNTIME_DIR=$dir/run")
}

start_webhost() {
  [[ -f "$accounts" ]] || die "webhost wants --accounts FILE"
  rm -f "$dir/webhost.json"
  launch /usr/bin/python3 "$here/webhost.py" --dir "$dir" --accounts "$accounts"
  # It encodes its lessons with ffmpeg before it listens, bounded there at 60 s: a loaded machine
  # waits for that, and a failed encoding ends the host.
  local status=0
  timeout_s=$((timeout_s > 90 ? timeout_s : 90))
  await test -s "$dir/webhost.json" || status=$?
  ((status == 0)) || die_waiting "$status" "the web host to write $dir/webhost.json"
  env_lines+=("HOST=127.0.0.1" "ORIGINS=$dir/webhost.json" "UPLOADS=$dir/uploads"
              "LESSONS=$dir/www/lessons" "REQUESTS=$dir/requests.jsonl" "AUTOPILOT=$dir/autopilot")
}

case "$peer" in
  nginx | xvfb | xephyr | pulse | http | prosody | keyring | webhost) ;;
  *) die "unknown peer '$peer' (prosody, nginx, xvfb, xephyr, pulse, http, keyring, webhost)" ;;
esac
[[ "$peer" != prosody ]] || source "$here/prosody.sh"
"start_$peer"

start_time=$(proc_start_time "$pid")
echo "$pid $start_time" >"$dir/pid"
if [[ -n "$owner" ]]; then
  # Watchdog: when the owner ends, the peer goes too. stop.sh ends the watchdog first.
  setsid bash -c 'source "$1"; tail --pid="$2" -f /dev/null; stop_extras "$5"; stop_pid "$3" "$4" 3' \
    _ "$here/common.sh" "$owner" "$pid" "$start_time" "$dir" </dev/null >/dev/null 2>&1 &
  watchdog=$!
  echo "$watchdog $(proc_start_time "$watchdog")" >"$dir/watchdog.pid"
fi
env_lines=("PEER=$peer" "DIR=$dir" "PID=$pid" "LOG=$log" "${env_lines[@]}")
printf '%s\n' "${env_lines[@]}" >"$dir/stack.env"
printf '%s\n' "${env_lines[@]}"
