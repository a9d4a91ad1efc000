#!/bin/sh
# Builds the fuzzers in build-fuzz/ (clang's libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for SECONDS (default 60) on a corpus seeded from
# the shipped assets, fuzz/seeds/ and the inputs kept under tests/fuzz/. An input that makes
# a fuzzer fail is written to tests/fuzz/<fuzzer>/, where the normal tests replay it.
# Prints executions, time and failures per fuzzer; exits non-zero when any failed.
#   scripts/fuzz.sh [SECONDS]        FUZZERS="level_xml report_url" scripts/fuzz.sh 600
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build="$root/build-fuzz"
fuzzers=${FUZZERS:-"scene_json level_xml input_script prefs_store http_answer report_url"}

# TQ_FUZZ_NO_DEBUG_INFO=1 (the test command's short runs) builds without debug information.
flags=""
[ "${TQ_FUZZ_NO_DEBUG_INFO:-0}" = 1 ] && flags='-O2 -DNDEBUG'
CC=clang CXX=clang++ "$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTQ_FUZZ=ON \
  -DTQ_BUILD_TESTS=OFF -DTQ_BUILD_BENCH=OFF ${flags:+"-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$flags"} \
  ${flags:+"-DCMAKE_C_FLAGS_RELWITHDEBINFO=$flags"}

# Stores to start the store fuzzer from: a fresh one, one with values of every type.
seeds="$build/seeds"
rm -rf "$seeds"
mkdir -p "$seeds/prefs_store"
for n in 1 2; do
  d="$seeds/store-$n"
  SDL_AUDIODRIVER=dummy "$build/app/tumble" prefs --data-dir "$d" set LevelCounter int 3 >/dev/null
  if [ "$n" = 2 ]; then
    "$build/app/tumble" prefs --data-dir "$d" set volume float 0.5 >/dev/null
    "$build/app/tumble" prefs --data-dir "$d" set fristTimePlayedDateStr string 2026-01-02 >/dev/null
    "$build/app/tumble" prefs --data-dir "$d" delete LevelCounter >/dev/null
  fi
  cp "$d/prefs.sqlite" "$seeds/prefs_store/store-$n.sqlite"
done

# Where each fuzzer's first inputs come from, and the longest input worth trying.
sources() {
  case $1 in
    scene_json) echo "$root/assets $root/tests/fixtures" ;;
    level_xml) echo "$root/assets/LevelData.xml $root/tests/fixtures/leveldata" ;;
    prefs_store) echo "$seeds/prefs_store" ;;
    *) echo "$root/fuzz/seeds/$1" ;;
  esac
}
max_len() {
  case $1 in
    scene_json | level_xml) echo 65536 ;;
    prefs_store) echo 32768 ;;
    *) echo 4096 ;;
  esac
}

failed=""
printf '%-14s %12s %8s %9s\n' fuzzer executions seconds failures
for f in $fuzzers; do
  corpus="$build/corpus/$f"
  kept="$root/tests/fuzz/$f"
  mkdir -p "$corpus" "$kept"
  # Single files and folders alike go in as seeds (libFuzzer takes folders only).
  seeddir="$seeds/$f"
  mkdir -p "$seeddir"
  for s in $(sources "$f"); do
    find "$s" -type f | while IFS= read -r p; do
      cp "$p" "$seeddir/$(printf '%s' "$p" | cksum | cut -d ' ' -f 1)"
    done
  done
  log="$build/fuzz-$f.log"
  before=$(find "$kept" -name 'crash-*' -o -name 'timeout-*' -o -name 'oom-*' | wc -l)
  status=0
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/fuzz/fuzz_$f" -max_total_time="$seconds" -max_len="$(max_len "$f")" -timeout=20 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$kept/" "$corpus" "$seeddir" "$kept" >"$log" 2>&1 || status=$?
  after=$(find "$kept" -name 'crash-*' -o -name 'timeout-*' -o -name 'oom-*' | wc -l)
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  took=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -n 1)
  printf '%-14s %12s %8s %9s\n' "$f" "${execs:-?}" "${took:-$seconds}" "$((after - before))"
  if [ "$status" -ne 0 ] || [ "$after" -ne "$before" ]; then
    failed="$failed $f"
    tail -n 40 "$log" >&2
  fi
done
if [ -n "$failed" ]; then
  echo "fuzz: failures in:$failed (inputs kept under tests/fuzz/)" >&2
  exit 1
fi
