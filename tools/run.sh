#!/usr/bin/env bash
# Installs what is missing, builds, starts a local lesson stack on loopback (XMPP server, streaming
# server, web host) and runs the program as the teacher, in the foreground. Its own home and
# keyring; the desktop's display (else a virtual one) and its sound when it has a microphone (else a
# test tone). When the program ends, or on Ctrl+C, everything started here stops and its folder
# goes. Prints the page address and the account names, never a password.
#
# With --student a second instance runs as the student, in its own home and keyring, so that one
# person can hold a lesson alone: on the desktop it gets a nested X server (Xephyr) whose window
# shows its screen, and the desktop's sound when that has a microphone (else a tone of its own); the
# teacher's microphone is then the stack's test tone, since a real one would pick up the student's
# playback. Without a display both run on virtual ones. The run still ends with the teacher's
# program.
#
#   tools/run.sh [--no-build] [--student] [--client PROGRAM] [program arguments...]
#
# --no-build skips installing and building; --client runs PROGRAM in place of the program (a
# probe client for tests), with the same environment; the program arguments go to each instance.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${MELNO_BUILD_DIR:-$root/build}"
lesson="$root/tools/stack/lesson.sh"
client="$build/bin/melno"
do_build=1
student=0
while (($#)); do
  case "$1" in
    --no-build) do_build=0; shift ;;
    --student) student=1; shift ;;
    --client) client=$2; shift 2 ;;
    *) break ;;
  esac
done

if ((do_build)); then
  bash "$root/tools/setup.sh"
  cmake -S "$root" -B "$build" -G Ninja >/dev/null
  cmake --build "$build" --target melno melno_skin_files Metronome
fi

# shellcheck source=tools/stack/common.sh
source "$root/tools/stack/common.sh"

run_dir=$(mktemp -d "${TMPDIR:-/tmp}/melno-run-XXXXXX")
# The clients still to stop: "pid start-time" each (the start time tells a reused pid apart).
clients=()
# Instance set-ups still running; an interrupted run waits for them (each wait is bounded) before it
# takes the folder down, so that none starts a peer after that.
setups=()
finish() {
  local status=$?
  trap - EXIT INT TERM
  local setup
  for setup in "${setups[@]}"; do
    wait "$setup" 2>/dev/null || true
  done
  local client pid
  for client in "${clients[@]}"; do
    pid=${client%% *}
    stop_pid "$pid" "${client#* }" 10 || status=1
    wait "$pid" 2>/dev/null || true
  done
  bash "$lesson" down "$run_dir" || status=1
  exit "$status"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Starts the client in the background with the environment of instance $1; the rest are the
# program's arguments. The client runs in the background so that Ctrl+C and the end of this script
# reach it by its pid; it is added to clients. Its temporary files go to a folder of the instance,
# so that what a program ended by a signal leaves there goes with the run.
start_client() {
  local environment=() line temp="$run_dir/$1/tmp"
  while IFS= read -r line; do
    environment+=("$line")
  done <"$run_dir/$1/instance.env"
  shift
  mkdir -m 700 "$temp"
  env "${environment[@]}" TMPDIR="$temp" "$client" "$@" &
  clients+=("$! $(proc_start_time $!)")
}

echo "run: starting the lesson stack in $run_dir"
bash "$lesson" up "$run_dir" --owner $$
if ((student)); then
  # The two instances share nothing but the stack's settings, so they start side by side.
  bash "$lesson" instance "$run_dir" teacher --owner $$ --bin "$build/bin" --desktop-display &
  setups+=($!)
  bash "$lesson" instance "$run_dir" student --owner $$ --bin "$build/bin" --tone 660 --nested --desktop-sound &
  setups+=($!)
  setup_status=0
  for setup in "${setups[@]}"; do
    wait "$setup" || setup_status=$?
  done
  setups=()
  ((setup_status == 0)) || exit "$setup_status"
else
  bash "$lesson" instance "$run_dir" teacher --owner $$ --bin "$build/bin" --desktop
fi

accounts=$(sed -n 's/^ACCOUNTS=//p' "$run_dir/lesson.env")
echo "run: page $(<"$run_dir/teacher/page")"
echo "run: accounts ${accounts// /, } (the pages fill them in); this program runs as teacher"
echo "run: starting $client"
start_client teacher "$@"
teacher_pid=${clients[0]%% *}
if ((student)); then
  student_display=$(sed -n 's/^DISPLAY=//p' "$run_dir/student/instance.env")
  echo "run: the student's program on display $student_display (window \"melno: student\" when nested)"
  start_client student "$@"
fi
status=0
wait "$teacher_pid" || status=$?
clients=("${clients[@]:1}")
exit "$status"
