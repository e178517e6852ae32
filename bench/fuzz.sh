#!/usr/bin/env bash
# Fuzzes each target for SECONDS (default 60), one after the other, under
# ASan and UBSan: builds the clang fuzz build in build-fuzz, starts from the
# target's seed corpus in tests/fuzz, and prints per target the inputs a
# second, the inputs in all, the corpus size and any crash.
#   bench/fuzz.sh SECONDS [TARGET...]   targets: records split cp1251 websafe process
# Needs clang-14 and libFuzzer: apt-get install clang-14 libfuzzer-14-dev
# New inputs go to build-fuzz/fuzz-finds/TARGET, crashes to
# build-fuzz/fuzz-crashes/TARGET. Afterwards the finds that add coverage and
# are at most KEEP_MAX bytes (1024) join the seed corpus (KEEP=0 leaves it
# alone); a corpus over 256 KB is reported. Commit what is worth keeping.
#   JOBS=N runs N fuzzing processes; MAX_LEN limits the input size.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
all=(records split cp1251 websafe process)
targets=("$@")
((${#targets[@]})) || targets=("${all[@]}")
clang="${CLANG:-clang++-14}"
if ! command -v "$clang" >/dev/null; then
    echo "fuzz.sh needs $clang: apt-get install clang-14 libfuzzer-14-dev" >&2
    exit 1
fi

# The seed corpus, dictionary and largest input of each target.
seeds() { [ "$1" = process ] && echo tests/fuzz/corpus || echo "tests/fuzz/$1"; }
dict() { [ -f "tests/fuzz/$1.dict" ] && echo "-dict=tests/fuzz/$1.dict"; }
maxlen() { [ "$1" = process ] && echo 16384 || echo 4096; }

for t in "${targets[@]}"; do
    [[ " ${all[*]} " == *" $t "* ]] || { echo "unknown target $t (${all[*]})" >&2; exit 2; }
done
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER="$clang" -DBEXIL_FUZZ=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]/#/fuzz_}" >/dev/null

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
jobs="${JOBS:-1}"
fork=()
if [ "$jobs" -gt 1 ]; then fork=(-fork="$jobs" -ignore_crashes=1); fi
kb() { du -sk --apparent-size "$1" | cut -f1; }
status=0
for t in "${targets[@]}"; do
    bin=build-fuzz/tests/fuzz/fuzz_$t
    finds=build-fuzz/fuzz-finds/$t
    crashes=build-fuzz/fuzz-crashes/$t
    log=build-fuzz/fuzz-$t.log
    seed=$(seeds "$t")
    mkdir -p "$finds" "$crashes"
    echo "== $t: $seconds s"
    rc=0
    "$bin" "$finds" "$seed" $(dict "$t") -max_total_time="$seconds" \
        -max_len="${MAX_LEN:-$(maxlen "$t")}" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$crashes/" -print_final_stats=1 "${fork[@]}" >"$log" 2>&1 || rc=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    corp=$(grep -o 'corp: [0-9]*/[0-9a-zA-Z]*' "$log" | tail -1 | cut -d' ' -f2)
    if [ "${KEEP:-1}" = 1 ] && [ "$rc" = 0 ]; then
        # The finds that add coverage to the seeds, and of those only the small.
        merged=build-fuzz/fuzz-merged/$t
        rm -rf "$merged" && mkdir -p "$merged" && cp "$seed"/* "$merged"/
        "$bin" -merge=1 "$merged" "$finds" -max_len="${MAX_LEN:-$(maxlen "$t")}" \
            >>"$log" 2>&1 || true
        for f in "$merged"/*; do
            [ -e "$seed/${f##*/}" ] || [ "$(stat -c %s "$f")" -gt "${KEEP_MAX:-1024}" ] ||
                cp "$f" "$seed"/
        done
    fi
    ncrash=$(find "$crashes" -type f | wc -l)
    echo "$t: inputs per second ${rate:-?}"
    echo "$t: inputs in all     ${runs:-?}"
    echo "$t: corpus            ${corp:-?} in the fuzzer; $(find "$seed" -type f | wc -l)" \
        "inputs, $(kb "$seed") KB in $seed"
    echo "$t: crashes           $ncrash in $crashes (fuzzer exit $rc; log $log)"
    [ "$(kb "$seed")" -le 256 ] || echo "$t: the seed corpus is over 256 KB: minimize it"
    [ "$rc" = 0 ] && [ "$ncrash" = 0 ] || status=1
done
exit "$status"
