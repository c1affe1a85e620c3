#!/usr/bin/env bash
# The fuzz targets of tests/fuzz, built with libFuzzer and the sanitizers in a build folder of their own.
#   scripts/fuzz.sh run [BUILD_DIR] [TARGET...]     each target for FUZZ_SECONDS (60) on a scratch corpus
#   scripts/fuzz.sh replay [BUILD_DIR] [TARGET...]  each target once over its committed corpus and reproducers
# A crash, a leak, a sanitizer report or a broken invariant fails the run; `run` keeps the input
# that did it under tests/fuzz/reproducers/<target>/, where every later replay runs it again.
set -uo pipefail
mode=${1:-run}
build=${2:-build-fuzz}
shift $(($# > 2 ? 2 : $#))
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${FUZZ_SECONDS:-60}

case "$mode" in run|replay) ;; *) echo "usage: $0 run|replay [BUILD_DIR] [TARGET...]" >&2; exit 2 ;; esac

if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DVORENA_FUZZ=ON \
    >/dev/null || exit 1
fi
targets=("$@")
if ((${#targets[@]} == 0)); then
  for source in tests/fuzz/*_fuzz.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi
cmake --build "$build" --target "${targets[@]}" || exit 1

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
logs="$build/logs"
mkdir -p "$logs"
status=0
for t in "${targets[@]}"; do
  bin="$build/fuzz/$t"
  corpus="tests/fuzz/corpus/$t"
  reproducers="tests/fuzz/reproducers/$t"
  inputs=()
  [ -d "$corpus" ] && inputs+=("$corpus")
  [ -d "$reproducers" ] && inputs+=("$reproducers")
  options=(-timeout=10 -rss_limit_mb=2048 -print_final_stats=1)
  [ -f "tests/fuzz/$t.dict" ] && options+=("-dict=tests/fuzz/$t.dict")
  log="$logs/$t.$mode.log"
  if [ "$mode" = replay ]; then
    "$bin" "${options[@]}" -runs=0 "${inputs[@]}" >"$log" 2>&1
  else
    # New inputs go to a scratch folder; the committed corpus is only read.
    scratch=$(mktemp -d)
    mkdir -p "$reproducers"
    "$bin" "${options[@]}" -max_total_time="$seconds" -artifact_prefix="$root/$reproducers/" \
      "$scratch" "${inputs[@]}" >"$log" 2>&1
  fi
  rc=$?
  [ "$mode" = run ] && rm -rf "$scratch"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  secs=$(grep -o 'Done [0-9]* runs in [0-9]* second' "$log" | tail -1 | awk '{print $5}')
  if ((rc == 0)); then
    echo "fuzz $mode $t: ok, ${runs:-?} runs in ${secs:-?} s, cov: ${cov:-?} ft: ${ft:-?}"
  else
    status=1
    echo "fuzz $mode $t: FAILED (exit $rc), log $log"
    grep -E '(==ERROR|SUMMARY|runtime error|invariant broken|Test unit written)' "$log" | head -8
  fi
done
if [ "$mode" = run ]; then
  # Folders made for a run that found nothing are not kept.
  for t in "${targets[@]}"; do rmdir "tests/fuzz/reproducers/$t" 2>/dev/null; done
fi
exit $status
