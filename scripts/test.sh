#!/bin/sh
# Everything from nothing: packages, the normal, sanitizer, thread-sanitizer, browser and
# fuzzing builds, then every test of each. Exits non-zero when anything fails.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
# Optimised builds without debug information: a quarter less compile time, the same code.
nodebug='-O2 -DNDEBUG'
"$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$nodebug" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$nodebug"
"$root/scripts/build.sh" "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DTQ_SANITIZE=ON -DTQ_BUILD_BENCH=OFF
# ThreadSanitizer on the code that runs threads: the advertisement provider and manager, the
# task runner under it, HTTP and the usage reports. Only those test programs are built.
tsan_tests="tq_ads_tests tq_platform_tests tq_services_tests"
cmake -S "$root" -B "$root/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTQ_SANITIZE_THREAD=ON \
  -DTQ_BUILD_BENCH=OFF "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$nodebug" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$nodebug" >/dev/null
# shellcheck disable=SC2086
cmake --build "$root/build-tsan" -j "$(nproc)" --target $tsan_tests
# The screenshot tests draw into real windows: an X server of our own, on a display number
# that Xvfb picks free and tells us (-displayfd) once it accepts clients; stopped by its pid.
xdir=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$xdir/display" >"$xdir/xvfb.log" 2>&1 &
xvfb_pid=$!
stop_xvfb() {
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  rm -rf "$xdir"
}
trap stop_xvfb EXIT
trap 'stop_xvfb; exit 1' INT TERM
tries=0
while [ ! -s "$xdir/display" ]; do
  tries=$((tries + 1))
  if [ "$tries" -gt 100 ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then
    echo "test: Xvfb did not start:" >&2
    cat "$xdir/xvfb.log" >&2
    exit 1
  fi
  sleep 0.1
done
DISPLAY=":$(head -n 1 "$xdir/display")"
export DISPLAY
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
ctest --test-dir "$root/build" --output-on-failure -j "$(nproc)"
# Every shipped level loads, fits the table and is cleared by the built-in player.
"$root/build/app/tumble" levels check --assets "$root/assets"
ctest --test-dir "$root/build-asan" --output-on-failure -j "$(nproc)"
# The game for the browser, and its tests in a headless Chromium.
"$root/scripts/web.sh" build
"$root/scripts/web.sh" test
# A data race is a failure (halt_on_error), not a warning.
(
  export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
  export SDL_AUDIODRIVER=dummy
  cd "$root/build-tsan/tests"
  ./tq_ads_tests
  ./tq_platform_tests --gtest_filter='HttpTest.*:TaskRunner.*'
  ./tq_services_tests
)
# A short run of every fuzzer (its own build in build-fuzz/); scripts/fuzz.sh SECONDS runs longer.
TQ_FUZZ_NO_DEBUG_INFO=1 "$root/scripts/fuzz.sh" 5
