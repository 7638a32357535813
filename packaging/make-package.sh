#!/usr/bin/env bash
# Makes the Fedora (RPM) or Arch package of this checkout: a tarball of its
# sources, dominoes-VERSION.tar.gz, built by rpmbuild with dominoes.rpmspec or
# by makepkg with PKGBUILD, which both run the project's own CMake build and
# install rules. The last line of the output is the package's path.
# scripts/package.sh runs it once the machine is set up; so do the tests.
#
#   make-package.sh --format rpm|arch --output DIR [--maintainer 'Name <address>']
#
# The version and SOURCE_DATE_EPOCH come from packaging/changelog (one set in
# the environment wins). On a system that is not the package's own, such as
# Debian, the build dependencies are there under that system's names and are
# not checked (--nodeps). makepkg refuses to run as root: as root, it runs as
# the user "nobody". The tools' output goes to rpmbuild.log or makepkg.log in
# the output folder.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd -P)
. "$source_dir/scripts/usage.sh"

format= output= maintainer=
value_options format output maintainer -- "$@"
case "$format" in
  rpm|arch) ;;
  *) refuse "--format is '$format', not rpm or arch" ;;
esac
[ -n "$output" ] || refuse "no --output folder"
mkdir -p "$output"
output=$(cd "$output" && pwd)

changelog=$source_dir/packaging/changelog
version=$(sed -n '1s/^dominoes (\([^)]*\)).*/\1/p' "$changelog")
# The signature line: " -- Name <address>  Mon, 14 Dec 2026 00:00:00 +0000".
changelog_date=$(sed -n 's/^ -- .*>  //p' "$changelog" | head -n 1)
if [ -z "$version" ] || ! changelog_epoch=$(date -d "$changelog_date" +%s 2>/dev/null); then
  echo "make-package.sh: cannot read the version and date of $changelog" >&2
  exit 1
fi
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$changelog_epoch}
name=dominoes-$version

# The sources as they are in the checkout: the files git tracks (with their
# uncommitted changes, without untracked files and build folders), or every
# file but build/ where there is no git. Names, times and owners are fixed,
# so the same sources give the same tarball.
make_tarball() {
  local tarball=$1
  (
    cd "$source_dir"
    if [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$source_dir" ]; then
      git ls-files -z | while IFS= read -r -d '' file; do
        if [ -e "$file" ] || [ -L "$file" ]; then printf '%s\0' "$file"; fi
      done
    else
      find . \( -path ./build -o -path ./.git \) -prune -o \( -type f -o -type l \) -printf '%P\0'
    fi | tar --create --null --files-from=- --sort=name --format=gnu --mtime="@$SOURCE_DATE_EPOCH" \
             --owner=0 --group=0 --numeric-owner --mode=go-w --transform="flags=r;s,^,$name/," |
      gzip -9n > "$tarball"
  )
}

# The command's output goes to a log named after the tool (rpmbuild.log,
# makepkg.log); on failure its end is shown.
run_logged() {
  local log=$1 tool
  tool=$(basename "$log" .log)
  shift
  echo "make-package.sh: $tool is building $name (its output: $log)" >&2
  if ! "$@" > "$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "make-package.sh: $tool failed (the whole log: $log)" >&2
    exit 1
  fi
}

build_rpm() {
  local top=$output/rpmbuild
  rm -rf "$top"
  mkdir -p "$top/SOURCES"
  make_tarball "$top/SOURCES/$name.tar.gz"
  local recipe=$top/dominoes.rpmspec
  cp "$source_dir/packaging/dominoes.rpmspec" "$recipe"
  local args=(-bb --define "_topdir $top")
  if [ -n "$maintainer" ]; then
    # Who builds the package signs its changelog entry and is its Packager.
    local placeholder='Unnamed maintainer (set DOMINOES_MAINTAINER) <maintainer@dominoes.example>'
    MAINTAINER=$maintainer PLACEHOLDER=$placeholder \
      perl -pi -e 's/\Q$ENV{PLACEHOLDER}\E/$ENV{MAINTAINER}/g' "$recipe"
    args+=(--define "packager $maintainer")
  fi
  rpm -q --quiet rpm 2>/dev/null || args+=(--nodeps)
  run_logged "$output/rpmbuild.log" rpmbuild "${args[@]}" "$recipe"
  local rpm
  rpm=$(sed -n 's/^Wrote: \(.*\.rpm\)$/\1/p' "$output/rpmbuild.log" | tail -n 1)
  [ -f "$rpm" ] || { echo "make-package.sh: rpmbuild wrote no package (see $output/rpmbuild.log)" >&2; exit 1; }
  rm -f "$output"/dominoes-*.rpm
  mv "$rpm" "$output/"
  rm -rf "$top"
  package=$output/$(basename "$rpm")
}

build_arch() {
  # makepkg's folder, in the output folder, so that each build runs in the
  # same place (its path is recorded in the package's .BUILDINFO). As root,
  # makepkg runs as "nobody", in a temporary folder if nobody cannot reach
  # the output folder.
  local work=$output/makepkg as_user=()
  if [ "$(id -u)" -eq 0 ]; then
    as_user=(setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups --)
    if ! "${as_user[@]}" test -x "$output"; then
      work=$(mktemp -d)
    fi
  fi
  rm -rf "$work"
  mkdir -p "$work/out"
  cp "$source_dir/packaging/PKGBUILD" "$work/"
  make_tarball "$work/$name.tar.gz"
  [ ${#as_user[@]} -eq 0 ] || chown -R nobody "$work"
  local settings=(SOURCE_DATE_EPOCH="$SOURCE_DATE_EPOCH" PKGEXT=.pkg.tar.zst PKGDEST="$work/out"
                  SRCDEST="$work" BUILDDIR="$work/build" HOME="$work")
  [ -z "$maintainer" ] || settings+=(PACKAGER="$maintainer")
  # Arch's own compiler and linker flags, where this system's makepkg.conf
  # (Debian's) sets none: the build would not even be optimised.
  if ! grep -q '^[[:space:]]*CFLAGS=' /etc/makepkg.conf 2>/dev/null; then
    local cflags="-O2 -pipe -fno-plt -fexceptions -Wp,-D_FORTIFY_SOURCE=2 -Wformat -Werror=format-security"
    cflags+=" -fstack-clash-protection -fcf-protection"
    settings+=(CFLAGS="$cflags" CXXFLAGS="$cflags -Wp,-D_GLIBCXX_ASSERTIONS"
               LDFLAGS="-Wl,-O1 -Wl,--sort-common -Wl,--as-needed -Wl,-z,relro -Wl,-z,now")
  fi
  local args=(--force --noprogressbar)
  pacman -Q pacman > /dev/null 2>&1 || args+=(--nodeps)
  run_logged "$output/makepkg.log" \
    env -C "$work" "${as_user[@]}" env "${settings[@]}" makepkg "${args[@]}"
  local built=("$work"/out/dominoes-"$version"-*.pkg.tar.zst)
  [ -f "${built[0]}" ] || { echo "make-package.sh: makepkg made no package (see $output/makepkg.log)" >&2; exit 1; }
  rm -f "$output"/dominoes-*.pkg.tar.zst
  cp "${built[0]}" "$output/"
  package=$output/$(basename "${built[0]}")
  rm -rf "$work"
}

package=
"build_$format"
echo "$package"
