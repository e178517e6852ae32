#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build and
# the build with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# The tests bind the program's fixed ports on loopback. Where we may, they run
# in a network namespace of their own, so a scanner or lab already running on
# this machine cannot get in their way (nor they in its).
run_ctest() { # BUILD_DIR TIMEOUT
  local cmd="ctest --test-dir $1 --output-on-failure -j$(nproc) --timeout $2"
  if unshare -n true 2>/dev/null; then
    unshare -n bash -c "ip link set lo up && $cmd"
  else
    $cmd
  fi
}

echo "== normal build"
build build
run_ctest build 300

echo "== sanitizer build"
build build-asan -DBEXIL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
run_ctest build-asan 600
echo "All tests passed."
