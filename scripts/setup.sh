#!/usr/bin/env bash
# Installs the build and test dependencies on a Debian 12 machine (xdotool, handy for driving
# the editor window by hand, is left to whoever wants it). Idempotent: does nothing
# when everything is present. Must run as root (or with sudo available) when something is missing.
set -euo pipefail

packages=(g++ cmake ninja-build pkg-config libcairo2-dev libfreetype-dev libpng-dev zlib1g-dev
          libsndfile1-dev libgtest-dev libbenchmark-dev locales
          libx11-dev libxkbcommon-dev libxtst-dev xvfb xauth python3 clang libclang-rt-14-dev clang-format)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "setup: installing ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
