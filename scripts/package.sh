#!/usr/bin/env bash
# Sets up a fresh machine, builds the saver (release) and makes its Debian
# package, dominoes_<version>_<arch>.deb. The last line of the output is the
# package's path:  sudo apt install "$(bash scripts/package.sh | tail -n 1)"
#
#   --maintainer 'Name <address>'   who publishes the package: its Maintainer,
#                                   upstream contact and changelog signature
#                                   (kept in build/release for later runs)
set -euo pipefail
cd "$(dirname "$0")/.."

settings=()
maintainer_form='^[^<>,]*[^<>, ] <[^<>@ ]+@[^<>@ ]+>$'
while [ $# -gt 0 ]; do
  case "$1" in
    --maintainer=*) maintainer=${1#--maintainer=}; shift ;;
    --maintainer) [ $# -ge 2 ] || { echo "package.sh: --maintainer needs 'Name <address>'" >&2; exit 2; }
                  maintainer=$2; shift 2 ;;
    *) echo "package.sh: unknown option '$1' (only --maintainer 'Name <address>')" >&2; exit 2 ;;
  esac
  if ! [[ "$maintainer" =~ $maintainer_form ]]; then
    echo "package.sh: --maintainer '$maintainer' is not 'Name <address>'" >&2
    exit 2
  fi
  settings+=("-DDOMINOES_MAINTAINER=$maintainer")
done

bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja "${settings[@]}"
cmake --build build/release -j "$(nproc)" --target dominoes package_files
# CPack installs the package's component (packaging/CMakeLists.txt) into a
# staging folder and makes the package from it with dpkg-shlibdeps' Depends.
cpack --config build/release/CPackConfig.cmake -B build/release/package | tee build/release/package.log
deb=$(sed -n 's/^CPack: - package: \(.*\.deb\) generated\.$/\1/p' build/release/package.log | tail -n 1)
if [ -z "$deb" ] || [ ! -f "$deb" ]; then
  echo "package.sh: CPack made no package (see build/release/package.log)" >&2
  exit 1
fi
if dpkg-deb --field "$deb" Maintainer | grep -q 'set DOMINOES_MAINTAINER'; then
  echo "package.sh: the package names a placeholder maintainer; to publish it, run again with" \
       "--maintainer 'Your Name <you@example.org>'" >&2
fi
realpath "$deb"
