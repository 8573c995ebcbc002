#!/usr/bin/env bash
# Formats the C++ sources with the repository's .clang-format, or, with --check, lists the files
# that are not formatted and fails. Uses clang-format 14 (Debian 12's), as other versions break
# some lines differently; CLANG_FORMAT names another binary.
set -euo pipefail
cd "$(dirname "$0")/.."

check=0
case "${1:-}" in
    "") ;;
    --check) check=1 ;;
    *) echo "usage: scripts/format.sh [--check]" >&2; exit 2 ;;
esac

tool=${CLANG_FORMAT:-}
if [ -z "$tool" ]; then
    for candidate in clang-format-14 clang-format; do
        if command -v "$candidate" > /dev/null; then tool=$candidate; break; fi
    done
fi
if [ -z "$tool" ]; then
    echo "format: clang-format not found (scripts/setup.sh installs it)" >&2
    exit 1
fi

mapfile -t files < <(git ls-files -- '*.h' '*.cpp')
if [ "$check" -eq 1 ]; then
    unformatted=()
    for f in "${files[@]}"; do
        if ! "$tool" --style=file --dry-run --Werror "$f" > /dev/null 2>&1; then
            unformatted+=("$f")
        fi
    done
    if [ ${#unformatted[@]} -ne 0 ]; then
        printf 'not formatted: %s\n' "${unformatted[@]}" >&2
        echo "format: run scripts/format.sh to format them" >&2
        exit 1
    fi
    echo "format: ${#files[@]} files formatted"
else
    "$tool" --style=file -i "${files[@]}"
fi
