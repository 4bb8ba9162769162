#!/usr/bin/env bash
# Installs what is missing, builds, starts a local lesson stack on loopback (XMPP server, streaming
# server, web host) and runs the program as the teacher, in the foreground. Its own home and
# keyring; the desktop's display (else a virtual one) and its sound when it has a microphone (else a
# test tone). When the program ends, or on Ctrl+C, everything started here stops and its folder
# goes. Prints the page address and the account names, never a password.
#
#   tools/run.sh [--no-build] [--client PROGRAM] [program arguments...]
#
# --no-build skips installing and building; --client runs PROGRAM in place of the program (a
# probe client for tests), with the same environment.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${MELNO_BUILD_DIR:-$root/build}"
lesson="$root/tools/stack/lesson.sh"
client="$build/bin/melno"
do_build=1
while (($#)); do
  case "$1" in
    --no-build) do_build=0; shift ;;
    --client) client=$2; shift 2 ;;
    *) break ;;
  esac
done

if ((do_build)); then
  bash "$root/tools/setup.sh"
  cmake -S "$root" -B "$build" -G Ninja >/dev/null
  cmake --build "$build" --target melno melno_skin_files Metronome
fi

run_dir=$(mktemp -d "${TMPDIR:-/tmp}/melno-run-XXXXXX")
client_pid=""
finish() {
  local status=$?
  trap - EXIT INT TERM
  if [[ -n "$client_pid" ]]; then
    kill -TERM "$client_pid" 2>/dev/null || true
    wait "$client_pid" 2>/dev/null || true
  fi
  bash "$lesson" down "$run_dir" || status=1
  exit "$status"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

echo "run: starting the lesson stack in $run_dir"
bash "$lesson" up "$run_dir" --owner $$
bash "$lesson" instance "$run_dir" teacher --owner $$ --bin "$build/bin" --desktop

environment=()
while IFS= read -r line; do
  environment+=("$line")
done <"$run_dir/teacher/instance.env"

accounts=$(sed -n 's/^ACCOUNTS=//p' "$run_dir/lesson.env")
echo "run: page $(<"$run_dir/teacher/page")"
echo "run: accounts ${accounts// /, } (the pages fill them in); this program runs as teacher"
echo "run: starting $client"
# The client runs in the background so that Ctrl+C and the end of this script reach it by its pid.
env "${environment[@]}" "$client" "$@" &
client_pid=$!
status=0
wait "$client_pid" || status=$?
client_pid=""
exit "$status"
