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

build() {  # build <dir> <sanitizer>
  cmake -S . -B "$1" -G Ninja -DMQ_SANITIZER="$2" >/dev/null
  cmake --build "$1" -j "$jobs"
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
    build build-tsan thread
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
      ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L concurrency
    ;;
  *)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
