#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the library with clang and -Wthread-safety -Werror: what MessengerLock
# guards is annotated, and this build fails when code touches it unlocked.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="${FONTSPANEL_BUILD_DIR:-$root/build}-thread-safety"
echo "=== thread-safety build (clang) ==="
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS="-Wthread-safety -Werror" -DFONTSPANEL_TESTS=OFF -DFONTSPANEL_BENCH=OFF -DFONTSPANEL_HOST=OFF \
  -DFONTSPANEL_CHECK_ABI32=OFF >/dev/null
cmake --build "$dir" -j"$(nproc)" --target fontspanel
