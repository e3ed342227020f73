#!/usr/bin/env bash
# Builds FernQuill and runs the whole test suite: unit and end-to-end tests with GCC,
# then the same suite built with Clang, AddressSanitizer and UndefinedBehaviorSanitizer, then
# every fuzz target for a short bounded time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh

bash scripts/build.sh build -DFERNQUILL_TESTS=ON
(cd build && ctest --output-on-failure)

if [ "${FERNQUILL_SKIP_SANITIZERS:-}" != "1" ]; then
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  bash scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DFERNQUILL_SANITIZE=ON \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
  (cd build-asan && ctest --output-on-failure)
fi

# Every parser under libFuzzer for a short bounded time; any finding fails the run.
if [ "${FERNQUILL_SKIP_FUZZ:-}" != "1" ]; then
  FUZZ_SECONDS=${FUZZ_SECONDS:-20} bash scripts/fuzz.sh
fi
