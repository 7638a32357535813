#!/usr/bin/env bash
# The Windows build's toolchain: MinGW-w64, Wine, NSIS and CMake from Debian 13
# ("trixie"), in a minimal system of its own made by debootstrap. Nothing of
# Debian 13 is installed on this machine itself.
#
#   windows-toolchain.sh ensure        make the toolchain's system, or make it
#                                      anew when its package list changed
#   windows-toolchain.sh run CMD...    run CMD inside it, in the current folder,
#                                      with the source tree, /tmp (the X
#                                      server's sockets) and /dev seen as here
#   windows-toolchain.sh root          print where the system lives
#
# The system is kept between runs (it takes a minute or so to make) in
# DOMINOES_WINDOWS_TOOLCHAIN, by default /var/cache/dominoes/windows-toolchain.
# Needs root: as another user it asks sudo, and runs CMD as that user.
set -euo pipefail

suite=trixie
mirror=${DOMINOES_DEBIAN_MIRROR:-http://deb.debian.org/debian}
root=${DOMINOES_WINDOWS_TOOLCHAIN:-/var/cache/dominoes/windows-toolchain}

packages=(
  # the cross compiler, its runtime and the platform's import libraries; windres
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64
  # Windows programs run here: the shader compiler at build time, the tests
  wine wine64
  # what Wine's Direct3D draws with: OpenGL (GLX) on Mesa's llvmpipe
  libgl1 libglx-mesa0 libgl1-mesa-dri
  # RandR, which Wine opens at run time to see the monitors (without it,
  # every desktop is one monitor of the X screen's size)
  libxrandr2
  # the build and the installer
  cmake ninja-build nsis
)

usage() {
  sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'
}

die() {
  echo "windows-toolchain: $*" >&2
  exit 1
}

as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  else
    command -v sudo >/dev/null || die "needs root (or sudo) to make and enter its system"
    sudo --preserve-env=DOMINOES_WINDOWS_TOOLCHAIN,DOMINOES_DEBIAN_MIRROR "$@"
  fi
}

# What the system is made of; a change makes it anew.
stamp() {
  printf '%s\n' "$suite" "$mirror" "${packages[@]}" | sha256sum | cut -d' ' -f1
}

ensure() {
  local want
  want=$(stamp)
  if [ -f "$root/.dominoes-stamp" ] && [ "$(cat "$root/.dominoes-stamp")" = "$want" ]; then
    echo "windows-toolchain: ready in $root"
    return 0
  fi
  command -v debootstrap >/dev/null || die "debootstrap is missing (scripts/install-deps.sh installs it)"
  echo "windows-toolchain: making Debian $suite with MinGW-w64 and Wine in $root"
  local fresh="$root.new"
  as_root rm -rf "$fresh"
  as_root mkdir -p "$(dirname "$root")"
  as_root debootstrap --variant=minbase "$suite" "$fresh" "$mirror" >/dev/null ||
    die "debootstrap of $suite from $mirror failed"
  echo "deb $mirror $suite main" | as_root tee "$fresh/etc/apt/sources.list" >/dev/null
  as_root unshare --mount --propagation private sh -euc '
    fresh=$1; shift
    mount -t proc proc "$fresh/proc"
    mount --rbind /dev "$fresh/dev"
    chroot "$fresh" sh -euc "
      export DEBIAN_FRONTEND=noninteractive
      apt-get update -qq
      apt-get install -y -qq --no-install-recommends \"\$@\" >/dev/null
      apt-get clean
    " sh "$@"
  ' sh "$fresh" "${packages[@]}" || die "installing the toolchain's packages failed"
  echo "$want" | as_root tee "$fresh/.dominoes-stamp" >/dev/null
  as_root rm -rf "$root"
  as_root mv "$fresh" "$root"
  echo "windows-toolchain: ready in $root"
}

run() {
  [ $# -gt 0 ] || die "run: no command given"
  [ -f "$root/.dominoes-stamp" ] || die "no toolchain in $root: run '$0 ensure' first"
  [ "$(id -u)" -eq 0 ] || command -v sudo >/dev/null || die "needs root (or sudo) to enter its system"
  local tree
  tree=$(git -C "$PWD" rev-parse --show-toplevel 2>/dev/null || pwd)
  local uid gid
  uid=${SUDO_UID:-$(id -u)}
  gid=${SUDO_GID:-$(id -g)}
  # A private mount namespace: the binds go with the command, which takes
  # this process's place (a signal sent to it reaches the command).
  local elevate=()
  [ "$(id -u)" -eq 0 ] || elevate=(sudo --preserve-env=DOMINOES_WINDOWS_TOOLCHAIN,DOMINOES_DEBIAN_MIRROR)
  exec "${elevate[@]}" unshare --mount --propagation private sh -euc '
    root=$1 tree=$2 cwd=$3 uid=$4 gid=$5; shift 5
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
    mount --rbind /tmp "$root/tmp"
    mkdir -p "$root$tree"
    mount --rbind "$tree" "$root$tree"
    exec chroot "$root" setpriv --reuid="$uid" --regid="$gid" --clear-groups \
      env -C "$cwd" "$@"
  ' sh "$root" "$tree" "$PWD" "$uid" "$gid" "$@"
}

case "${1:-}" in
  ensure) ensure ;;
  run) shift; run "$@" ;;
  root) echo "$root" ;;
  -h | --help) usage ;;
  *) usage >&2; exit 2 ;;
esac
