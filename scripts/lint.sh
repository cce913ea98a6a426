#!/usr/bin/env bash
# Checks formatting (clang-format) and the chosen clang-tidy checks over
# every C++ source of the project. Needs a configured build for its compile
# commands (default: build/release).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
mapfile -t files < <(git ls-files '*.cpp' '*.h')
clang-format --dry-run -Werror "${files[@]}"
# clang-tidy looks at the shipped code: the libraries, tools and programs.
# Tests, benchmarks and fuzz targets are held to clang-format only.
mapfile -t units < <(git ls-files '*.cpp' | grep -v -E '(^|/)(tests|bench|fuzz)/|^testing/')
# The compile commands are g++'s: clang 16 spells the dialect c++2b, and
# needs the concepts level of cmake/clang/concepts_level.h for <expected>.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
printf '%s\n' "${units[@]}" | xargs -P "$(nproc)" -n 4 clang-tidy-16 -p "$build" --quiet \
  --extra-arg=-std=c++2b --extra-arg=-include --extra-arg="$PWD/cmake/clang/concepts_level.h" \
  --extra-arg=-Wno-builtin-macro-redefined --extra-arg=-Wno-unknown-warning-option >"$log" 2>&1 || status=$?
grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter' "$log" || true
[ "$status" -eq 0 ] || { echo "lint: clang-tidy found problems" >&2; exit 1; }
echo "lint: clean"
