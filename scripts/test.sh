#!/usr/bin/env bash
# Sets up a fresh machine, builds the saver twice (optimised, and with
# AddressSanitizer + UndefinedBehaviorSanitizer) and runs every test in both.
# The optimised build makes the Windows one too (build/release/windows), which
# its tests run under Wine.
#   bash scripts/test.sh [--help]
# One suite at a time: docs/testing.md.
set -euo pipefail
. "$(dirname "$0")/usage.sh"
only_help "$@"
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
for config in release asan; do
  flags=(-DDOMINOES_WERROR=ON -DDOMINOES_TESTS=ON)
  if [ "$config" = asan ]; then
    flags+=(-DDOMINOES_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
  else
    flags+=(-DDOMINOES_SANITIZE=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDOMINOES_WINDOWS=ON)
  fi
  cmake -S . -B "build/$config" -G Ninja "${flags[@]}"
  cmake --build "build/$config" -j "$jobs"
done

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
for config in release asan; do
  echo "== tests: $config"
  ctest --test-dir "build/$config" --output-on-failure --no-tests=error -j "$jobs"
done
