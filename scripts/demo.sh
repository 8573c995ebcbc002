#!/usr/bin/env bash
# Sets up the machine, builds, and runs the effect on a built-in phrase: out/input.wav and
# out/output.wav, with a short summary of levels and echo times.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build -G Ninja -DOVELLE_WERROR=ON
cmake --build build -j "$(nproc)" --target ovelle-host
build/ovelle-host demo out/
