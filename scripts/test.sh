#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds and runs every test three times: a plain build, one with
# AddressSanitizer and UndefinedBehaviorSanitizer, and one with
# ThreadSanitizer. Fails when any test fails.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# fonts-dejavu-core: the font files of the font-folder tests (tests/e2e/font_fixture.txt).
"$root/scripts/deps.sh" fonts-dejavu-core
jobs="$(nproc)"
base="${FONTSPANEL_BUILD_DIR:-$root/build}"

run_suite() {
  local name="$1"; shift
  local dir="$base-test-$name"
  echo "=== $name build ==="
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  echo "=== $name tests ==="
  (cd "$dir" && ctest --output-on-failure -j"$jobs" --timeout 300)
}

# Configured for /usr, as the Debian packages that test_install.sh makes from it.
run_suite plain -DCMAKE_INSTALL_PREFIX=/usr
"$root/scripts/check_thread_safety.sh"
"$root/scripts/test_install.sh" "$base-test-plain"
"$root/scripts/test_browser.sh"
"$root/scripts/test_windows.sh"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite asan-ubsan -DFONTSPANEL_SANITIZE=address,undefined -DFONTSPANEL_BENCH=OFF -DFONTSPANEL_CHECK_ABI32=OFF
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  run_suite tsan -DFONTSPANEL_SANITIZE=thread -DFONTSPANEL_BENCH=OFF -DFONTSPANEL_CHECK_ABI32=OFF
"$root/scripts/test_fuzz.sh"
echo "all test suites passed"
