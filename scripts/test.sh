#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build and
# the build with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

echo "== normal build"
build build
ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 300

echo "== sanitizer build"
build build-asan -DBEXIL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
ctest --test-dir build-asan --output-on-failure -j"$(nproc)" --timeout 600
echo "All tests passed."
