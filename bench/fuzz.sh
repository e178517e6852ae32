#!/usr/bin/env bash
# Fuzzes the master-server stream for SECONDS (default 60): builds the clang
# fuzz build in build-fuzz, starts from tests/fuzz/corpus, and keeps what it
# finds in build-fuzz/fuzz-finds (new inputs) and build-fuzz/fuzz-crashes.
# Copy a find worth keeping into tests/fuzz/corpus; the corpus replays in ctest.
#   JOBS=N runs N fuzzing processes; MAX_LEN limits the input size.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
clang="${CLANG:-clang++-14}"
if ! command -v "$clang" >/dev/null; then
    echo "fuzz.sh needs $clang: apt-get install clang-14 libfuzzer-14-dev" >&2
    exit 1
fi
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER="$clang" -DBEXIL_FUZZ=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz --target fuzz_process -j"$(nproc)"

finds=build-fuzz/fuzz-finds
crashes=build-fuzz/fuzz-crashes
mkdir -p "$finds" "$crashes"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
jobs="${JOBS:-1}"
fork=()
if [ "$jobs" -gt 1 ]; then fork=(-fork="$jobs" -ignore_crashes=1); fi
status=0
build-fuzz/tests/fuzz/fuzz_process "$finds" tests/fuzz/corpus \
    -dict=tests/fuzz/process.dict -max_total_time="$seconds" -max_len="${MAX_LEN:-16384}" \
    -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$crashes/" -print_final_stats=1 \
    "${fork[@]}" || status=$?
echo "new inputs: $(find "$finds" -type f | wc -l) in $finds"
echo "crashes:    $(find "$crashes" -type f | wc -l) in $crashes"
exit "$status"
