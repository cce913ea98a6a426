#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine (as root) and runs every test:
# the release build (the static installer as shipped), the same tests under
# AddressSanitizer + UndefinedBehaviorSanitizer, the logging library's
# concurrency tests under ThreadSanitizer, the bounded fuzz runs and the lint.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

# Tests keep their temporary files in the build tree, never in a shared /tmp.
export TMPDIR=$PWD/build/test-tmp
rm -rf "$TMPDIR" && mkdir -p "$TMPDIR"

step() { printf '\n==== %s\n' "$*"; }

step "release build and tests"
cmake --workflow --preset release-test

step "AddressSanitizer + UndefinedBehaviorSanitizer"
cmake --workflow --preset asan-test

step "ThreadSanitizer (concurrency tests)"
# Only the library's concurrency tests run under TSan, so only they are built.
cmake --preset tsan
cmake --build --preset tsan --target loglib_concurrency_test
ctest --preset tsan

if [ -x scripts/fuzz.sh ]; then
  step "fuzzing (bounded)"
  scripts/fuzz.sh 20
fi

step "format and clang-tidy"
scripts/lint.sh build/release
