#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (all labels). Extra arguments go to ctest,
# e.g. `tools/test.sh -L unit` while working.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/tools/setup.sh"
build="${MELNO_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja -DMELNO_SANITIZE="${MELNO_SANITIZE:-none}" >/dev/null
cmake --build "$build"
jobs=$(nproc)
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$jobs" "$@"
