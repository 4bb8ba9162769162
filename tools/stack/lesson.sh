#!/usr/bin/env bash
# The local lesson stack: the shared peers of a lesson and, per program instance, its own home,
# display, sound, keyring and environment. The run command and the test fixture both use it.
#
#   lesson.sh up DIR [--owner PID] [--autopilot] [--teacher NAME] [--student NAME]
#       prosody with the users teacher, student and observer (random passwords; teacher and
#       student are mutual contacts; --teacher and --student name the first two otherwise, as
#       "li.wei"), nginx on streaming hosts 1 and 2, and the web host, in
#       DIR/prosody, DIR/nginx and DIR/web. Writes DIR/lesson.env (no password in it) and
#       DIR/accounts.json (the passwords, readable by the owner only).
#   lesson.sh instance DIR NAME [--owner PID] [--bin FOLDER] [--tone HZ] [--desktop]
#                     [--desktop-display] [--desktop-sound] [--nested]
#       Program instance NAME (an account of the stack) in DIR/NAME: its home (MELNO_HOME) with
#       links to the skin and helper programs of FOLDER, an Xvfb, PulseAudio with a microphone
#       carrying a tone of HZ (default 440), a private keyring. --desktop-display keeps this
#       process's DISPLAY when it has one; --nested shows the instance's own X server (Xephyr) as
#       a window on it instead; --desktop-sound keeps this process's sound server when that has a
#       microphone; --desktop is --desktop-display with --desktop-sound. Writes the
#       program's environment to DIR/NAME/instance.env (KEY=VALUE lines, taken literally) and
#       its sign-on page address to DIR/NAME/page.
#   lesson.sh down DIR
#       Stops everything started in DIR by process id and removes DIR.
#
# Prints nothing secret: the passwords stay in DIR, which only its owner can read.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=tools/stack/common.sh
source "$here/common.sh"

(($# >= 2)) || die "usage: lesson.sh up|instance|down DIR ..."
command=$1
dir=$2
shift 2

# The value of KEY $2 in the KEY=VALUE file $1 (taken literally, never run).
setting() {
  sed -n "s/^$2=//p" "$1" | head -n1
}

# The value of KEY $2 in the stack.env of folder $1.
value() {
  setting "$1/stack.env" "$2"
}

# Starts one peer with start.sh in DIR/$1; the rest are start.sh options.
peer() {
  local folder=$1 kind=$2
  shift 2
  bash "$here/start.sh" "$kind" "$dir/$folder" "${owner_args[@]}" "$@" >/dev/null
}

# True for an account name that is also a plain folder name: a user id within [a-z0-9._+-] that
# does not begin with ".", "+" or "-".
account_name() {
  [[ "$1" =~ ^[a-z0-9_][a-z0-9._+-]*$ ]]
}

up() {
  local autopilot=false teacher=teacher student=student
  owner_args=()
  while (($#)); do
    case "$1" in
      --owner) owner_args=(--owner "$2"); shift 2 ;;
      --autopilot) autopilot=true; shift ;;
      --teacher) teacher=$2; shift 2 ;;
      --student) student=$2; shift 2 ;;
      *) die "unknown option $1" ;;
    esac
  done
  mkdir -p "$dir"
  chmod 700 "$dir"
  local names=("$teacher" "$student" observer) users=() accounts="" id=0 name password
  for name in "${names[@]}"; do
    account_name "$name" || die "account name $name is not within [a-z0-9._+-]"
    password=$(openssl rand -hex 12)
    users+=(--user "$name:$password")
    id=$((id + 1))
    accounts+="${accounts:+,}{\"name\": \"$name\", \"password\": \"$password\", \"id\": $id}"
  done
  (umask 077; printf '{"autopilot": %s, "lecturer": "%s", "accounts": [%s]}\n' \
    "$autopilot" "$teacher" "$accounts" >"$dir/accounts.json")
  peer prosody prosody "${users[@]}" --contacts "$teacher,$student"
  peer nginx nginx
  peer web webhost --accounts "$dir/accounts.json"
  {
    echo "ACCOUNTS=${names[*]}"
    echo "XMPP_SERVER=127.0.0.1"
    echo "XMPP_PORT=$(value "$dir/prosody" PORT)"
    echo "XMPP_DOMAIN=$(value "$dir/prosody" DOMAIN)"
    echo "XMPP_CONFERENCE=$(value "$dir/prosody" MUC_DOMAIN)"
    echo "XMPP_CA_FILE=$(value "$dir/prosody" CA_FILE)"
    echo "STREAM_HOST1=127.0.0.1"
    echo "STREAM_HOST2=127.0.0.2"
    echo "STREAM_PORT=$(value "$dir/nginx" PORT)"
    echo "RECORD_DIR=$(value "$dir/nginx" RECORD_DIR)"
    echo "ACCESS_LOG=$(value "$dir/nginx" ACCESS_LOG)"
    echo "WEB_ORIGINS=$(value "$dir/web" ORIGINS)"
    echo "WEB_DIR=$dir/web"
  } >"$dir/lesson.env"
}

# The origin ("http://127.0.0.1:P") of kind $2 (web or sso) of account $1.
origin() {
  /usr/bin/python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))[sys.argv[2]][sys.argv[3]])' \
    "$dir/web/webhost.json" "$1" "$2"
}

# True when the sound server this process would use answers and has a source that is not a monitor.
# The question never starts a sound server (autospawn off for it).
desktop_microphone() {
  local config="$dir/probe-client.conf"
  printf 'autospawn = no\n' >"$config"
  PULSE_CLIENTCONFIG="$config" pactl list short sources 2>/dev/null \
    | awk '$2 !~ /\.monitor$/ { found = 1 } END { exit !found }'
}

instance() {
  (($# >= 1)) || die "usage: lesson.sh instance DIR NAME [options]"
  local name=$1 bin="" tone=440 desktop_display=0 desktop_sound=0 nested=0
  shift
  owner_args=()
  while (($#)); do
    case "$1" in
      --owner) owner_args=(--owner "$2"); shift 2 ;;
      --bin) bin=$2; shift 2 ;;
      --tone) tone=$2; shift 2 ;;
      --desktop) desktop_display=1; desktop_sound=1; shift ;;
      --desktop-display) desktop_display=1; shift ;;
      --desktop-sound) desktop_sound=1; shift ;;
      --nested) nested=1; shift ;;
      *) die "unknown option $1" ;;
    esac
  done
  [[ -f "$dir/lesson.env" ]] || die "no lesson stack in $dir (lesson.sh up first)"
  account_name "$name" || die "instance name $name is not within [a-z0-9._+-]"
  [[ " $(setting "$dir/lesson.env" ACCOUNTS) " == *" $name "* ]] || die "no account $name"
  local home="$dir/$name/home"
  mkdir -p "$home"
  chmod 700 "$dir/$name" "$home"
  # Links into the build: removing the home removes the links, never what they point to.
  local item
  if [[ -n "$bin" ]]; then
    for item in Skin Metronome Update; do
      [[ ! -e "$bin/$item" ]] || ln -sfn "$bin/$item" "$home/$item"
    done
  fi
  local display="" pulse_server="" pulse_config=""
  if ((nested)) && [[ -n "${DISPLAY:-}" ]]; then
    peer "$name/xephyr" xephyr --title "melno: $name"
    display=$(value "$dir/$name/xephyr" DISPLAY)
  elif ((desktop_display)) && [[ -n "${DISPLAY:-}" ]]; then
    display=$DISPLAY
  else
    peer "$name/xvfb" xvfb
    display=$(value "$dir/$name/xvfb" DISPLAY)
  fi
  if ((desktop_sound)) && desktop_microphone; then
    pulse_server=${PULSE_SERVER:-}
    pulse_config=${PULSE_CLIENTCONFIG:-}
  else
    peer "$name/pulse" pulse --tone "$tone"
    pulse_server=$(value "$dir/$name/pulse" PULSE_SERVER)
    pulse_config=$(value "$dir/$name/pulse" PULSE_CLIENTCONFIG)
  fi
  peer "$name/keyring" keyring
  local web sso
  web=$(origin "$name" web)
  sso=$(origin "$name" sso)
  {
    echo "MELNO_HOME=$home"
    echo "MELNO_WEB_HOST=${web#http://}"
    echo "MELNO_SSO_HOST=${sso#http://}"
    echo "MELNO_LESSON_HOSTS=${web#http://}"
    echo "MELNO_XMPP_SERVER=$(setting "$dir/lesson.env" XMPP_SERVER)"
    echo "MELNO_XMPP_DOMAIN=$(setting "$dir/lesson.env" XMPP_DOMAIN)"
    echo "MELNO_XMPP_PORT=$(setting "$dir/lesson.env" XMPP_PORT)"
    echo "MELNO_XMPP_CONFERENCE=$(setting "$dir/lesson.env" XMPP_CONFERENCE)"
    echo "MELNO_XMPP_CA_FILE=$(setting "$dir/lesson.env" XMPP_CA_FILE)"
    echo "MELNO_STREAM_HOST1=$(setting "$dir/lesson.env" STREAM_HOST1)"
    echo "MELNO_STREAM_HOST2=$(setting "$dir/lesson.env" STREAM_HOST2)"
    echo "MELNO_STREAM_PORT=$(setting "$dir/lesson.env" STREAM_PORT)"
    echo "MELNO_SYNTHETIC_CAMERA=Camera of $name"
    echo "MELNO_METRONOME_LOG=$dir/$name/metronome.log"
    echo "DISPLAY=$display"
    [[ -z "$pulse_server" ]] || echo "PULSE_SERVER=$pulse_server"
    [[ -z "$pulse_config" ]] || echo "PULSE_CLIENTCONFIG=$pulse_config"
    echo "DBUS_SESSION_BUS_ADDRESS=$(value "$dir/$name/keyring" DBUS_SESSION_BUS_ADDRESS)"
  } >"$dir/$name/instance.env"
  echo "$sso/sso/login" >"$dir/$name/page"
}

down() {
  [[ -d "$dir" ]] || return 0
  local status=0 env
  # Instances first (their peers are deepest), then the shared peers.
  while IFS= read -r env; do
    bash "$here/stop.sh" "$(dirname "$env")" || status=1
  done < <(find "$dir" -name stack.env -printf '%d %p\n' | sort -rn | cut -d' ' -f2-)
  # Nothing is followed: the home's links go, their targets stay.
  rm -rf --one-file-system "$dir"
  return $status
}

case "$command" in
  up) up "$@" ;;
  instance) instance "$@" ;;
  down) down ;;
  *) die "unknown command $command (up, instance, down)" ;;
esac
