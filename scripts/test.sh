#!/usr/bin/env bash
# Sets up the machine, checks the formatting, builds, and runs every test: a plain build, an
# optimised release build, then the same tests under AddressSanitizer + UndefinedBehaviorSanitizer,
# then the threaded tests under ThreadSanitizer, then a short run of every fuzz target.
# Usage: scripts/test.sh [STRESS_SECONDS]  (how long the stress battery runs in each build; 3)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -gt 0 ]; then
    export OVELLE_STRESS_SECONDS="$1"
fi

bash scripts/setup.sh

jobs=$(nproc)

echo "== formatting"
bash scripts/format.sh --check

run_build() {
    local dir=$1; shift
    cmake -S . -B "$dir" -G Ninja -DOVELLE_WERROR=ON "$@"
    cmake --build "$dir" -j "$jobs"
}

echo "== build"
run_build build
echo "== tests"
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== release build (optimised, warnings as errors) and its tests"
run_build build-release -DCMAKE_BUILD_TYPE=Release
ctest --test-dir build-release --output-on-failure -j "$jobs"

echo "== tests under address and undefined-behaviour sanitizers"
run_build build-asan -DOVELLE_SANITIZE=address,undefined
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== threaded tests under thread sanitizer"
run_build build-tsan -DOVELLE_SANITIZE=thread
# Older TSan runtimes cannot map their shadow memory with a high-entropy ASLR layout.
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions="$PWD/scripts/tsan.supp" \
    setarch "$(uname -m)" -R ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L threads --no-tests=error
echo "== fuzzing, about a minute per target"
bash scripts/fuzz.sh 60
echo "== all tests passed"
