#!/usr/bin/env bash
# Stops the peer that start.sh started in DIR, by its recorded process id: SIGTERM, a bounded wait,
# then SIGKILL. Succeeds when nothing runs there any more.
#
#   stop.sh DIR [--kill]     --kill sends SIGKILL at once (a crash, for restart tests).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=tools/stack/common.sh
source "$here/common.sh"

(($# >= 1)) || die "usage: stop.sh DIR [--kill]"
dir=$1
grace=5
[[ "${2:-}" != --kill ]] || grace=0

if [[ -f "$dir/watchdog.pid" ]]; then
  read -r pid start <"$dir/watchdog.pid"
  # The watchdog leads its own process group (it and its tail): end the group.
  if [[ "$(proc_start_time "$pid")" == "$start" ]]; then
    kill -KILL -- "-$pid" 2>/dev/null || true
  fi
  rm -f "$dir/watchdog.pid"
fi
stop_extras "$dir"
[[ -f "$dir/pid" ]] || exit 0
read -r pid start <"$dir/pid"
stop_pid "$pid" "$start" "$grace" || die "pid $pid in $dir did not stop"
rm -f "$dir/pid"
