#!/usr/bin/env bash
# Sets up a fresh machine, builds the saver (release) and makes its Debian
# package, dominoes_<version>_<arch>.deb. The last line of the output is the
# package's path:  sudo apt install "$(bash scripts/package.sh | tail -n 1)"
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja
cmake --build build/release -j "$(nproc)" --target dominoes package_files
# CPack installs the package's component (packaging/CMakeLists.txt) into a
# staging folder and makes the package from it with dpkg-shlibdeps' Depends.
cpack --config build/release/CPackConfig.cmake -B build/release/package | tee build/release/package.log
deb=$(sed -n 's/^CPack: - package: \(.*\.deb\) generated\.$/\1/p' build/release/package.log | tail -n 1)
if [ -z "$deb" ] || [ ! -f "$deb" ]; then
  echo "package.sh: CPack made no package (see build/release/package.log)" >&2
  exit 1
fi
realpath "$deb"
