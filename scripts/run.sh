#!/usr/bin/env bash
# Builds the library and the reference container, then plays the scripted
# panel session. Extra arguments go to fontspanel-host (e.g. a scenario file).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
build="${FONTSPANEL_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFONTSPANEL_TESTS=OFF -DFONTSPANEL_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target fontspanel fontspanel-host
exec "$build/host/fontspanel-host" "$@"
