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
#                         each. At its end it prints one line per phase
#                         (each tree's build and tests, the front end, the
#                         fuzz targets) with its wall time and the
#                         CPU-seconds (user + system) of its processes, so
#                         a change that makes CI slower shows in its log; the
#                         last line is the sum over every suite:
#                         "N passed, N failed".
# MQ_JOBS sets the build and test parallelism (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:-}
jobs=${MQ_JOBS:-$(nproc)}
run_start=$EPOCHREALTIME

"$PWD/scripts/install-deps.sh"

# Let checkouts in different folders share one compiler cache.
# The tests' precompiled headers (cmake/PrecompiledHeaders.cmake) need the two
# sloppiness settings for their sources to be cached.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-8G} \
  CCACHE_SLOPPINESS=pch_defines,time_macros

# Every tree keeps line tables only (-g1): what sanitizer reports, crash
# backtraces and profilers read. Full debug information doubles the objects
# and costs a quarter of the compile time; configure a tree of your own with
# -g to step through locals in a debugger.
plain_flags="-O2 -g1 -DNDEBUG"
# Instrumented builds compile and run fast enough at -O1.
sanitized_flags="-O1 -g1 -DNDEBUG"

configure() {  # configure <dir> <sanitizer>
  local flags=$sanitized_flags
  [[ $2 == none ]] && flags=$plain_flags
  cmake -S . -B "$1" -G Ninja -DMQ_SANITIZER="$2" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" >/dev/null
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

# The phases' times, one line each, printed at the end of a test run: a
# file (made when the tests start), since the suites run in subshells (the
# left side of a pipe).
phase_times=

# cpu_ms_into <variable>: the CPU time in milliseconds (user + system) of
# this shell's finished child processes, which include every process they
# waited for in turn. It sets the variable, and `times` writes to a file:
# it must run in this shell, and a command substitution is a subshell
# without those children.
cpu_ms_into() {
  local -n total=$1
  local line field minutes seconds
  total=0
  # The second line of `times` is the children's: "0m1.250s 0m0.300s".
  times >"$phase_times.cpu"
  { read -r line; read -r line; } <"$phase_times.cpu"
  for field in $line; do
    [[ $field =~ ^([0-9]+)m([0-9]+)\.([0-9]{3})s$ ]] || continue
    minutes=${BASH_REMATCH[1]} seconds=${BASH_REMATCH[2]}
    total=$((total + (10#$minutes * 60 + 10#$seconds) * 1000 + 10#${BASH_REMATCH[3]}))
  done
}

# phase <name> <command...>: runs one step and notes its wall time and the
# CPU time of its processes; answers the step's status.
phase() {
  local name=$1 start_wall=$EPOCHREALTIME start_cpu end_cpu status=0
  shift
  cpu_ms_into start_cpu
  "$@" || status=$?
  cpu_ms_into end_cpu
  print_phase "$name" "$start_wall" $((end_cpu - start_cpu)) "$status" >>"$phase_times"
  return "$status"
}

print_phase() {  # print_phase <name> <start wall> <cpu ms> [status]
  awk -v n="$1" -v w0="$2" -v w1="$EPOCHREALTIME" -v c="$3" -v s="${4:-0}" \
    'BEGIN { printf "phase %-12s wall %7.1f s  cpu %8.1f s%s\n", n, w1 - w0, c / 1000, (s ? "  (failed)" : "") }'
}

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
  phase build-plain build build none plain_suites || return
  phase test-plain ctest --test-dir build --output-on-failure -j "$jobs" -L "$plain_labels" "${retry[@]}"
}

asan_tests() {
  phase build-asan build build-asan address sanitized_suites || return
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    phase test-asan ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE "$plain_labels" "${retry[@]}"
}

tsan_tests() {
  configure build-tsan thread || return
  local concurrent
  mapfile -t concurrent < <(labelled_tests build-tsan concurrency)
  phase build-tsan build build-tsan thread "${concurrent[@]}" || return
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    phase test-tsan ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L concurrency
}

frontend_tests() {
  phase frontend bash frontend/scripts/test.sh
}

# The fuzz targets build with clang alone, so nothing else would notice when
# they stop compiling; a few hundred inputs each show that they still run.
# Longer runs are by hand (see the top-level CMakeLists.txt).
fuzz_smoke() {
  phase build-fuzz fuzz_build || return
  phase test-fuzz fuzz_run
}

fuzz_targets=(record_decode_fuzz records_text_reader_fuzz salvage_fuzz)

fuzz_build() {
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DMQ_FUZZ=ON -DMQ_SANITIZER=address \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$sanitized_flags" >/dev/null || return
  cmake --build build-fuzz -j "$jobs" --target "${fuzz_targets[@]}"
}

fuzz_run() {
  local target
  for target in "${fuzz_targets[@]}"; do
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
    phase_times=$(mktemp)
    run_suite "C++ tests" plain_tests
    run_suite "C++ tests under ASan+UBSan" asan_tests
    run_suite "C++ concurrency tests under TSan" tsan_tests
    run_suite "Front end" frontend_tests
    run_suite "Fuzz targets" fuzz_smoke
    # The total is the whole run's, package check and configuring included.
    cat "$phase_times"
    cpu_ms_into run_cpu
    print_phase total "$run_start" "$run_cpu"
    rm -f "$phase_times" "$phase_times.cpu"
    echo "$passed passed, $failed failed"
    ((failed == 0))
    ;;
  *)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
