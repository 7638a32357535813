#!/usr/bin/env bash
# Installs every Debian package the build, the saver and the tests need.
# Idempotent: safe to run again; apt-get skips what is already there. When
# another apt holds its lock (unattended upgrades), it waits and says so.
#   bash scripts/install-deps.sh [--help]
set -euo pipefail
. "$(dirname "$0")/usage.sh"
only_help "$@"

packages=(
  # toolchain
  build-essential g++ cmake ninja-build pkg-config git
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # graphics: GL loading, EGL/GLX headers, Mesa's drivers (llvmpipe)
  libepoxy-dev libegl-dev libgl-dev libgles-dev libglx-dev
  libegl-mesa0 libgl1-mesa-dri libglx-mesa0 mesa-utils
  # shader tool chain: HLSL -> SPIR-V -> GLSL
  glslang-tools spirv-cross
  # windows, input, pictures
  libsdl2-dev libx11-dev libxtst-dev libxrandr-dev libpng-dev zlib1g-dev libxkbcommon-dev
  # the video stream's colour conversion
  libyuv-dev
  # X server and tools for the host tests
  xvfb xauth x11-utils x11-xserver-utils util-linux procps
  # two monitors for the Windows build under Wine: Xorg's dummy driver
  # (two RandR outputs; Xvfb has one)
  xserver-xorg-core xserver-xorg-video-dummy
  xscreensaver xscreensaver-gl
  # what the saver does once it has faulted, seen by a fault test
  strace
  # Wayland: the client library (with wayland-egl), the protocol code
  # generator and the published protocols (xdg-shell, xdg-output) for the
  # layer-shell host and the tests' pointer client; for the Wayland tests a headless compositor, its idle
  # daemon, screenshot and key tools, and a JSON reader for its answers
  libwayland-dev libwayland-bin wayland-protocols sway swayidle grim wtype jq
  # GNOME's compositor, headless: a Wayland desktop without the layer shell
  mutter
  # session bus tests: a private dbus-daemon, dbus-send; dbus-launch, which
  # libdbus would autolaunch without a bus address
  dbus-daemon dbus-bin dbus-x11
  # the Debian package (scripts/package.sh) and its checks: lintian, the
  # desktop entry, the manual page; mount and unshare for the package run
  # in a system of its dependencies alone
  dpkg-dev lintian desktop-file-utils mandoc man-db mount
  # the Fedora and Arch packages (scripts/package.sh --format rpm|arch), built
  # here with Debian's rpmbuild and makepkg (with fakeroot, bsdtar and zstd),
  # and read back by their tests
  rpm pacman-package-manager makepkg fakeroot libarchive-tools zstd
  # and Debian's rpmlint on the RPM
  rpmlint
  # the other saver daemons the package test runs: MATE's (with its
  # settings on a private session bus) and xsecurelock
  mate-screensaver libglib2.0-bin dconf-gsettings-backend xsecurelock
  # dominoes --idle: GDBus (GLib), the X screen saver extension, the idle
  # protocols' definitions; for its tests a headless GNOME compositor, screen
  # capture through PipeWire (WirePlumber links the stream, GStreamer reads
  # it), Debian's python3 with gi for the D-Bus helpers, gnome-session for
  # idle inhibitors, gsettings' schemas for GNOME's blanking delay, and
  # systemd-analyze for the user unit
  libglib2.0-dev libxss-dev wayland-protocols
  mutter pipewire wireplumber gstreamer1.0-pipewire gstreamer1.0-tools gstreamer1.0-plugins-base
  python3-gi gnome-session-bin gsettings-desktop-schemas systemd
  # and KDE's compositor, for ext-idle-notify-v1 (sway 1.7 offers only KDE's
  # older idle protocol)
  kwin-wayland
  # the video stream test: ffmpeg takes the saver's stream (and makes the
  # README's animation, scripts/pictures.sh)
  ffmpeg
  # web build and browser test
  emscripten nodejs chromium
  # the Windows build's toolchain, a Debian 13 system of its own
  # (scripts/windows-toolchain.sh)
  debootstrap
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

# Another apt (unattended upgrades on a fresh desktop) may hold apt's locks:
# wait for it, and say so, instead of failing. apt's own timeout covers the
# moment between the look and its taking the lock.
wait_for_apt() {
  local apt_locks=" /var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock /var/cache/apt/archives/lock "
  local said= holder
  while holder=$(lslocks --noheadings --raw --output COMMAND,PID,PATH 2>/dev/null |
                 while read -r command pid path; do
                   if [[ "$apt_locks" == *" $path "* ]]; then echo "$command (process $pid)"; break; fi
                 done) && [ -n "$holder" ]; do
    if [ -z "$said" ]; then
      echo "install-deps: waiting for apt's lock, held by $holder" >&2
      said=1
    fi
    sleep 2
  done
  [ -z "$said" ] || echo "install-deps: apt's lock is free" >&2
}

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
else
  wait_for_apt
  export DEBIAN_FRONTEND=noninteractive
  apt_wait=(-o DPkg::Lock::Timeout=600)
  $SUDO apt-get "${apt_wait[@]}" update -qq
  $SUDO apt-get "${apt_wait[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi
# Debian's nodejs comes without npm; other builds of nodejs bundle it and conflict with Debian's npm.
if ! command -v npm >/dev/null; then
  wait_for_apt
  $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends npm
fi

# The Windows build's toolchain, in a system of its own (made once, kept).
bash "$(dirname "$0")/windows-toolchain.sh" ensure
