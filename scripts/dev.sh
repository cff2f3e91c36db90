#!/usr/bin/env bash
# Installs what the project needs, builds it and runs it.
#   scripts/dev.sh run    build the program, then run it (without DISPLAY, on a
#                         virtual display of its own: Xvfb and openbox)
#   scripts/dev.sh test   build, then run every test: the suites that drive
#                         the whole program and the benchmarks' smoke runs on
#                         the plain build, every other test under ASan+UBSan,
#                         the concurrency tests again under TSan, then the
#                         front end's checks (frontend/scripts/test.sh), then a
#                         clang build of the fuzz targets with a short run of
#                         each. The last line is the sum over every suite:
#                         "N passed, N failed".
# MQ_JOBS sets the build and test parallelism (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:-}
jobs=${MQ_JOBS:-$(nproc)}

"$PWD/scripts/install-deps.sh"

# Let checkouts in different folders share one compiler cache.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-8G}

sanitized_flags="-O1 -g -DNDEBUG"

configure() {  # configure <dir> <sanitizer>
  local flags=()
  # Instrumented builds compile and run fast enough at -O1.
  [[ $2 != none ]] && flags+=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$sanitized_flags")
  cmake -S . -B "$1" -G Ninja -DMQ_SANITIZER="$2" "${flags[@]}" >/dev/null
}

# The suites below run inside run_suite, where `set -e` does not apply, so
# each step returns its failure itself.
build() {  # build <dir> <sanitizer> [targets...]
  local dir=$1 sanitizer=$2
  shift 2
  configure "$dir" "$sanitizer" || return
  if (($#)); then
    cmake --build "$dir" -j "$jobs" --target "$@"
  else
    cmake --build "$dir" -j "$jobs"
  fi
}

# The test binaries that carry a label (each test is its own target).
labelled_tests() {  # labelled_tests <dir> <label>
  ctest --test-dir "$1" -N -L "$2" | sed -n 's/^ *Test *#[0-9]*: *//p'
}

# start_virtual_display: Xvfb on a free display number and openbox on it,
# both stopped when this script ends; exports DISPLAY. Each runs in a session
# of its own, so that a stop meant for the script (Ctrl+C, a service
# manager's SIGTERM to the group) leaves the display to the program until
# the program has ended.
start_virtual_display() {
  local number_file
  number_file=$(mktemp)
  setsid Xvfb -displayfd 3 -nolisten tcp -screen 0 1600x1000x24 3>"$number_file" >/dev/null 2>&1 &
  local xvfb=$!
  trap "kill $xvfb \${openbox:-} 2>/dev/null || true; rm -f '$number_file'" EXIT
  until [[ -s $number_file ]]; do
    kill -0 "$xvfb" 2>/dev/null || { echo "Xvfb did not start" >&2; exit 1; }
    sleep 0.05
  done
  export DISPLAY=":$(head -n 1 "$number_file")"
  setxkbmap -display "$DISPLAY" us 2>/dev/null || true
  setsid openbox --sm-disable >/dev/null 2>&1 &
  openbox=$!
}

passed=0
failed=0

# run_suite <name> <command...>: runs one suite, adds its counts to the totals
# and goes on when it fails, so that the summary covers every suite. A suite
# that prints no counts (it did not build or start) counts as one failure.
run_suite() {
  local name=$1 log status=0
  shift
  log=$(mktemp)
  "$@" 2>&1 | tee "$log" || status=$?
  local counts
  counts=$(sed -n 's/.*tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\).*/\1 \2/p' "$log" | tail -n 1)
  # The front end's own summary, "frontend: P passed, F failed", as "F total".
  [[ -n $counts ]] || counts=$(sed -n 's/^frontend: \([0-9]*\) passed, \([0-9]*\) failed$/\2 \1/p' "$log" |
    tail -n 1 | awk '{ print $1, $1 + $2 }')
  rm -f "$log"
  if [[ -n $counts ]]; then
    local f=${counts% *} total=${counts#* }
    passed=$((passed + total - f))
    failed=$((failed + f))
    ((status == 0 || f > 0)) || failed=$((failed + 1))
  elif ((status != 0)); then
    echo "$name: did not run (exit $status)"
    failed=$((failed + 1))
  fi
}

# The UI suites drive the real program, a browser and terminals under Xvfb,
# where a machine busy with the other suites can stretch one step past its
# wait: a test is run a second time before it counts as failed, and a test
# that fails twice fails the suite.
retry=(--repeat until-pass:2)

# Each test runs in one of the two trees (see plain_suites in CMakeLists.txt):
# the program's suites and the benchmarks in the plain one, the rest under
# ASan+UBSan.
plain_labels='^(program|bench)$'

plain_tests() {
  build build none plain_suites || return
  ctest --test-dir build --output-on-failure -j "$jobs" -L "$plain_labels" "${retry[@]}"
}

asan_tests() {
  build build-asan address sanitized_suites || return
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE "$plain_labels" "${retry[@]}"
}

tsan_tests() {
  configure build-tsan thread || return
  local concurrent
  mapfile -t concurrent < <(labelled_tests build-tsan concurrency)
  build build-tsan thread "${concurrent[@]}" || return
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L concurrency
}

frontend_tests() {
  bash frontend/scripts/test.sh
}

# The fuzz targets build with clang alone, so nothing else would notice when
# they stop compiling; a few hundred inputs each show that they still run.
# Longer runs are by hand (see the top-level CMakeLists.txt).
fuzz_smoke() {
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DMQ_FUZZ=ON -DMQ_SANITIZER=address \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$sanitized_flags" >/dev/null || return
  local targets=(record_decode_fuzz records_text_reader_fuzz salvage_fuzz) target
  cmake --build build-fuzz -j "$jobs" --target "${targets[@]}" || return
  for target in "${targets[@]}"; do
    "build-fuzz/fuzz/$target" -runs=300 -seed=1 -rss_limit_mb=2048 -timeout=30 || return
  done
}

case "$mode" in
  run)
    build build none mirabelquill
    if [[ -z ${DISPLAY:-} ]]; then
      start_virtual_display
      echo "No DISPLAY: running on the virtual display $DISPLAY (Xvfb and openbox)."
      echo "Ctrl+C ends the program."
    fi
    # In the background, so that a stop of this script (SIGTERM, SIGINT,
    # SIGHUP) reaches the program at once; the virtual display ends after it.
    build/src/app/mirabelquill "${@:2}" &
    program=$!
    trap 'kill -TERM "$program" 2>/dev/null || true' TERM INT HUP
    # A trapped signal ends a wait early: wait again until the program ends.
    status=0
    wait "$program" || status=$?
    while kill -0 "$program" 2>/dev/null; do
      status=0
      wait "$program" || status=$?
    done
    exit "$status"
    ;;
  test)
    run_suite "C++ tests" plain_tests
    run_suite "C++ tests under ASan+UBSan" asan_tests
    run_suite "C++ concurrency tests under TSan" tsan_tests
    run_suite "Front end" frontend_tests
    run_suite "Fuzz targets" fuzz_smoke
    echo "$passed passed, $failed failed"
    ((failed == 0))
    ;;
  *)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
