#!/usr/bin/env bash
# Sets up a fresh machine and makes the saver's package: Debian's (the
# default; the release build and CPack), Fedora's RPM or Arch's package (a
# tarball of the sources built by rpmbuild or makepkg,
# packaging/make-package.sh), or the Windows installer (the release build's
# dominoes.scr in an NSIS installer, packaging/windows/make-installer.sh).
# Each lands in build/release/package/; the last line of the output is its
# path:
#   sudo apt install "$(bash scripts/package.sh | tail -n 1)"
#
#   bash scripts/package.sh [--format deb|rpm|arch|windows]
#                           [--maintainer 'Name <addr>']
#
#   --format deb|rpm|arch|windows   which package (deb unless said)
#   --maintainer 'Name <address>'   who publishes the package: its Maintainer
#                                   or Packager, upstream contact and
#                                   changelog signature (kept in build/release
#                                   for later runs)
set -euo pipefail
. "$(dirname "$0")/usage.sh"
cd "$(dirname "$0")/.."

settings=()
format= maintainer=
maintainer_form='^[^<>,]*[^<>, ] <[^<>@ ]+@[^<>@ ]+>$'
value_options format maintainer -- "$@"
if [ -n "$maintainer" ]; then
  [[ "$maintainer" =~ $maintainer_form ]] || refuse "--maintainer '$maintainer' is not 'Name <address>'"
  settings+=("-DDOMINOES_MAINTAINER=$maintainer")
fi
format=${format:-deb}
case "$format" in
  deb|rpm|arch|windows) ;;
  *) refuse "--format '$format' is not deb, rpm, arch or windows" ;;
esac

# The Windows build beside the Linux one (<build>/windows/dominoes.scr).
[ "$format" != windows ] || settings+=(-DDOMINOES_WINDOWS=ON)
bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja "${settings[@]}"
to_publish="to publish it, run again with --maintainer 'Your Name <you@example.org>'"

if [ "$format" != deb ]; then
  # The maintainer as the build folder keeps it, unless it is the placeholder.
  maintainer=$(sed -n 's/^DOMINOES_MAINTAINER:STRING=//p' build/release/CMakeCache.txt)
  maintainer_args=()
  if [[ "$maintainer" == *"set DOMINOES_MAINTAINER"* ]]; then
    echo "package.sh: the package names a placeholder maintainer; $to_publish" >&2
  else
    maintainer_args=(--maintainer "$maintainer")
  fi
  if [ "$format" = windows ]; then
    bash scripts/windows-toolchain.sh ensure >&2
    cmake --build build/release -j "$(nproc)" --target windows_saver
    bash packaging/windows/make-installer.sh --scr build/release/windows/dominoes.scr \
      --output build/release/package/windows "${maintainer_args[@]}"
    exit
  fi
  bash packaging/make-package.sh --format "$format" --output build/release/package "${maintainer_args[@]}"
  exit
fi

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
  echo "package.sh: the package names a placeholder maintainer; $to_publish" >&2
fi
realpath "$deb"
