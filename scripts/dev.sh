#!/usr/bin/env bash
# Installs what the project needs, builds it and runs it.
#   scripts/dev.sh run    build, then run the program
#   scripts/dev.sh test   build, then run every test: the plain build, then
#                         ASan+UBSan over every test and TSan over the
#                         concurrency tests
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:-}
jobs=$(nproc)

"$PWD/scripts/install-deps.sh"

# Let checkouts in different folders share one compiler cache.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-8G}

configure() {  # configure <dir> <sanitizer>
  local flags=()
  # Instrumented builds compile and run fast enough at -O1.
  [[ $2 != none ]] && flags+=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g -DNDEBUG")
  cmake -S . -B "$1" -G Ninja -DMQ_SANITIZER="$2" "${flags[@]}" >/dev/null
}

build() {  # build <dir> <sanitizer> [targets...]
  local dir=$1 sanitizer=$2
  shift 2
  configure "$dir" "$sanitizer"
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

case "$mode" in
  run)
    build build none
    # The application entry does not exist yet: run what does, the test suite.
    ctest --test-dir build --output-on-failure -j "$jobs"
    ;;
  test)
    build build none
    ctest --test-dir build --output-on-failure -j "$jobs"
    build build-asan address
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
      ctest --test-dir build-asan --output-on-failure -j "$jobs"
    configure build-tsan thread
    mapfile -t concurrent < <(labelled_tests build-tsan concurrency)
    build build-tsan thread "${concurrent[@]}"
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
      ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L concurrency
    ;;
  *)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
