#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the library and the reference container, then plays the scripted
# panel session. Extra arguments go to fontspanel-host (e.g. a scenario file).
# The build is quiet: its output is shown only when it fails.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
build="${FONTSPANEL_BUILD_DIR:-$root/build}"
log="$(mktemp)"
quietly() {
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    exit 1
  fi
}
quietly cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFONTSPANEL_TESTS=OFF -DFONTSPANEL_BENCH=OFF
quietly cmake --build "$build" -j"$(nproc)" --target fontspanel fontspanel-host
rm -f "$log"
exec "$build/host/fontspanel-host" "$@"
