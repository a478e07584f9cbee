#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets of tests/fuzz with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each, in parallel, for
# FONTSPANEL_FUZZ_SECONDS (default 60), starting from the committed seeds.
# Fails when a target finds a crash, a leak or a broken boundary promise (an
# outgoing document that expat does not read as well-formed XML among them);
# the input that did it is left in <build>/artifacts.
#
#   scripts/test_fuzz.sh                      # every target, 60 s each
#   FONTSPANEL_FUZZ_SECONDS=3600 scripts/test_fuzz.sh session
#   scripts/test_fuzz.sh --coverage           # line and branch coverage of src/ reached by the corpus
#
# New inputs a run finds are kept in <build>/corpus/<target> and used again
# by the next run in the same build folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
base="${FONTSPANEL_BUILD_DIR:-$root/build}"
seconds="${FONTSPANEL_FUZZ_SECONDS:-60}"
coverage=0
if [ "${1:-}" = "--coverage" ]; then coverage=1; shift; fi
targets=("$@")
((${#targets[@]})) || targets=(delivery session stream xml)

packages=(clang libclang-rt-14-dev libexpat1-dev)
((coverage)) && packages+=(llvm-14)
"$root/scripts/deps.sh" "${packages[@]}"

configure() {
  local dir="$1"; shift
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DFONTSPANEL_FUZZ=ON -DFONTSPANEL_TESTS=OFF -DFONTSPANEL_HOST=OFF -DFONTSPANEL_BENCH=OFF \
    -DFONTSPANEL_CHECK_ABI32=OFF "$@" >/dev/null
}

if ((coverage)); then
  dir="$base-fuzz-coverage"
  flags="-fprofile-instr-generate -fcoverage-mapping"
  configure "$dir" -DFONTSPANEL_SANITIZE= -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags"
  cmake --build "$dir" -j"$(nproc)" --target "${targets[@]/#/fuzz_}"
  rm -rf "$dir/profiles" && mkdir -p "$dir/profiles"
  objects=()
  for t in "${targets[@]}"; do
    inputs=("$root/tests/fuzz/corpus/$t")
    if [ -d "$base-test-fuzz/corpus/$t" ]; then inputs+=("$base-test-fuzz/corpus/$t"); fi
    LLVM_PROFILE_FILE="$dir/profiles/$t-%p.profraw" "$dir/tests/fuzz/fuzz_$t" -runs=0 "${inputs[@]}" >/dev/null 2>&1
    objects+=(-object "$dir/tests/fuzz/fuzz_$t")
  done
  llvm-profdata-14 merge -sparse "$dir"/profiles/*.profraw -o "$dir/fuzz.profdata"
  llvm-cov-14 report "${objects[@]:1}" -instr-profile="$dir/fuzz.profdata" "$root/src"
  exit 0
fi

dir="$base-test-fuzz"
echo "=== fuzz build (clang, address,undefined) ==="
configure "$dir" -DFONTSPANEL_SANITIZE=address,undefined
# The plug-in and the checker too: clang's sanitized link of them must keep working.
cmake --build "$dir" -j"$(nproc)" --target fontspanel fontspanel-check "${targets[@]/#/fuzz_}"

echo "=== fuzz runs (${seconds} s each) ==="
mkdir -p "$dir/artifacts"
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$dir/corpus/$t"
  dict=()
  if [ "$t" != xml ]; then dict=(-dict="$root/tests/fuzz/messages.dict"); fi
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$dir/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -print_final_stats=1 \
    "${dict[@]}" -artifact_prefix="$dir/artifacts/$t-" "$dir/corpus/$t" "$root/tests/fuzz/corpus/$t" \
    >"$dir/fuzz_$t.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  t="${targets[$i]}"
  if wait "${pids[$i]}"; then
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/fuzz_$t.log")"
    documents="$(sed -n 's/^outgoing documents checked: *//p' "$dir/fuzz_$t.log" | tail -n 1)"
    echo "fuzz_$t: ${runs:-?} inputs, ${documents:-0} outgoing documents read by expat, in ${seconds} s, no failure"
  else
    failed=1
    echo "fuzz_$t FAILED:"
    tail -n 60 "$dir/fuzz_$t.log"
  fi
done
exit "$failed"
