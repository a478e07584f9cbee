#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds and runs every test: a plain build, the lock annotations checked by
# clang, the install and the packages, the browser tests, the Windows builds
# under Wine, one build with AddressSanitizer and UndefinedBehaviorSanitizer,
# one with ThreadSanitizer, and the fuzz targets. Fails when any test fails;
# ends with the time each stage took.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# fonts-dejavu-core: the font files of the font-folder tests (tests/e2e/font_fixture.txt).
"$root/scripts/deps.sh" fonts-dejavu-core
jobs="$(nproc)"
base="${FONTSPANEL_BUILD_DIR:-$root/build}"

timings=()
# Runs one stage and notes how long it took.
stage() {
  local name="$1"; shift
  local start=$SECONDS
  "$@"
  timings+=("$(printf '%-22s %4d s' "$name" $((SECONDS - start)))")
}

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
stage plain run_suite plain -DCMAKE_INSTALL_PREFIX=/usr
stage thread-safety "$root/scripts/check_thread_safety.sh"
stage install "$root/scripts/test_install.sh" "$base-test-plain"
stage browser "$root/scripts/test_browser.sh"
stage windows "$root/scripts/test_windows.sh"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  stage asan-ubsan run_suite asan-ubsan -DFONTSPANEL_SANITIZE=address,undefined -DFONTSPANEL_BENCH=OFF -DFONTSPANEL_CHECK_ABI32=OFF
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/tsan.supp \
  stage tsan run_suite tsan -DFONTSPANEL_SANITIZE=thread -DFONTSPANEL_BENCH=OFF -DFONTSPANEL_CHECK_ABI32=OFF
stage fuzz "$root/scripts/test_fuzz.sh"
echo "=== time per stage ==="
printf '%s\n' "${timings[@]}"
echo "all test suites passed"
