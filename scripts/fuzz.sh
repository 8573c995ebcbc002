#!/usr/bin/env bash
# Builds the fuzz targets of tests/fuzz with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) into build-fuzz and runs each for SECONDS (default 60) from its
# seed corpus. New inputs go to build-fuzz/corpus/<Name>, findings to build-fuzz/findings/.
# Fails on any finding.
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
    echo "usage: scripts/fuzz.sh [SECONDS]" >&2
    exit 2
fi
dir=build-fuzz

names=()
for src in tests/fuzz/*Fuzz.cpp; do
    name=$(basename "$src" .cpp)
    names+=("${name%Fuzz}")
done
if [ ${#names[@]} -eq 0 ]; then
    echo "fuzz: no targets in tests/fuzz" >&2
    exit 1
fi

cmake -S . -B "$dir" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DOVELLE_FUZZ=ON -DOVELLE_SANITIZE=address,undefined >/dev/null
cmake --build "$dir" -j "$(nproc)" --target "${names[@]/%/_fuzzer}"

mkdir -p "$dir/findings"
status=0
for name in "${names[@]}"; do
    echo "== fuzzing $name for ${seconds}s"
    mkdir -p "$dir/corpus/$name"
    if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
         UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
         "$dir/tests/fuzz/${name}_fuzzer" -max_total_time="$seconds" -timeout=10 \
             -artifact_prefix="$dir/findings/$name-" -print_final_stats=1 \
             "$dir/corpus/$name" "tests/fuzz/corpus/$name"; then
        echo "fuzz: $name found a fault; the input is in $dir/findings/" >&2
        status=1
    fi
done
exit $status
