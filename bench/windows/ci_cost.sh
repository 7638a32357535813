#!/usr/bin/env bash
# What the Windows part adds to a CI run: the Windows build from nothing (the
# same commands as the release build's external project, in a folder of its
# own) and the Windows tests (ctest in the release build's tests/windows and
# tests/windows_installer; the build must be configured with
# DOMINOES_WINDOWS=ON and built), optionally the toolchain's system made
# anew. Prints the times with the cores they ran on.
#
#   bench/windows/ci_cost.sh [--cpus LIST] [--toolchain]
#
#   --cpus LIST    run on those processors only (taskset -c), e.g. 0,1
#   --toolchain    also time making the toolchain's system from nothing, in a
#                  temporary folder (downloads about 400 MB from Debian)
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd -P)
. "$source_dir/scripts/usage.sh"

cpus= toolchain_too=
while [ $# -gt 0 ]; do
  case "$1" in
    --help|-h) usage; exit 0 ;;
    --cpus) [ $# -ge 2 ] && [ -n "$2" ] || refuse "--cpus needs a list"; cpus=$2; shift 2 ;;
    --toolchain) toolchain_too=1; shift ;;
    *) refuse "unknown option '$1'" ;;
  esac
done
on_cpus=()
[ -z "$cpus" ] || on_cpus=(taskset -c "$cpus")
cores=$("${on_cpus[@]}" nproc)
build=$source_dir/build/release
[ -f "$build/CMakeCache.txt" ] && grep -q '^DOMINOES_WINDOWS:BOOL=ON' "$build/CMakeCache.txt" ||
  refuse "build/release is not configured with -DDOMINOES_WINDOWS=ON"

work=$(mktemp -d "$build/windows-ci-cost.XXXXXX")
trap 'rm -rf "$work"' EXIT
seconds_of() {
  local start=$SECONDS
  "$@" > "$work/log" 2>&1 || { tail -n 30 "$work/log" >&2; echo "ci_cost.sh: '$*' failed" >&2; exit 1; }
  echo $((SECONDS - start))
}

echo "windows CI cost: $cores cores${cpus:+ (taskset -c $cpus)}, load $(cut -d' ' -f1-3 /proc/loadavg)"
toolchain=(bash "$source_dir/scripts/windows-toolchain.sh")
if [ -n "$toolchain_too" ]; then
  took=$(DOMINOES_WINDOWS_TOOLCHAIN=$work/toolchain seconds_of "${on_cpus[@]}" "${toolchain[@]}" ensure)
  echo "  toolchain's system from nothing: $took s"
  rm -rf "$work/toolchain"
fi
tree=$work/windows
took=$(seconds_of "${on_cpus[@]}" "${toolchain[@]}" run sh -c "
  cmake -S '$source_dir' -B '$tree' -G Ninja -DCMAKE_TOOLCHAIN_FILE='$source_dir/cmake/mingw-w64.cmake' \
    -DCMAKE_BUILD_TYPE=Release -DDOMINOES_WERROR=ON -DDOMINOES_TESTS=ON &&
  cmake --build '$tree' --parallel 4")
echo "  Windows build from nothing: $took s"
for suite in windows windows_installer; do
  took=$(seconds_of "${on_cpus[@]}" ctest --test-dir "$build/tests/$suite" -j "$cores" --output-on-failure)
  echo "  tests/$suite (ctest -j $cores): $took s, $(grep -E 'tests passed' "$work/log")"
done
