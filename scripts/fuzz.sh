#!/usr/bin/env bash
# Builds the libFuzzer targets with Clang, AddressSanitizer and UndefinedBehaviorSanitizer,
# replays the saved regression inputs, then fuzzes each target for FUZZ_SECONDS (default 30)
# from seed corpora generated out of the test fixtures. Any crash, leak or sanitizer report
# fails the run; the crashing input is left in build-fuzz/artifacts/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${FUZZ_SECONDS:-30}
build=build-fuzz
bash scripts/build.sh "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFERNQUILL_FUZZ=ON \
  -DFERNQUILL_SANITIZE=ON -DFERNQUILL_TESTS=OFF \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14

rm -rf "$build/corpus"
/usr/bin/python3 scripts/fuzz_seeds.py "$build/corpus"
mkdir -p "$build/artifacts"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

status=0
for target in "$build"/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  regressions="fuzz/regressions/$name"
  if [ -d "$regressions" ] && [ -n "$(ls -A "$regressions")" ]; then
    echo "== $name: replaying $(ls "$regressions" | wc -l) regression input(s)"
    "$target" "$regressions"/* >/dev/null 2>"$build/artifacts/$name.replay.log" || {
      cat "$build/artifacts/$name.replay.log"; status=1; }
  fi
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  echo "== $name: fuzzing for ${seconds}s"
  if ! "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
      -artifact_prefix="$build/artifacts/$name-" "$corpus" >"$build/artifacts/$name.log" 2>&1; then
    tail -n 60 "$build/artifacts/$name.log"
    echo "fuzz: $name found a failure; add the input under $regressions after fixing it"
    status=1
  fi
done
[ $status -eq 0 ] && echo "fuzz: every target ran without findings"
exit $status
