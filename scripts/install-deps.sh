#!/usr/bin/env bash
# Installs every Debian package the build, the saver and the tests need.
# Idempotent: safe to run again; apt-get skips what is already there.
set -euo pipefail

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
  libsdl2-dev libx11-dev libxtst-dev libxrandr-dev libpng-dev
  # X server and tools for the host tests
  xvfb xauth x11-utils x11-xserver-utils util-linux procps
  xscreensaver xscreensaver-gl
  # what the saver does once it has faulted, seen by a fault test
  strace
  # Wayland: the client library, the protocol code generator for the tests'
  # pointer client; for the Wayland tests a headless compositor, its idle
  # daemon, screenshot and key tools, and a JSON reader for its answers
  libwayland-dev libwayland-bin sway swayidle grim wtype jq
  # session bus tests: a private dbus-daemon, dbus-send; dbus-launch, which
  # libdbus would autolaunch without a bus address
  dbus-daemon dbus-bin dbus-x11
  # the Debian package (scripts/package.sh) and its checks: lintian, the
  # desktop entry, the manual page
  dpkg-dev lintian desktop-file-utils mandoc man-db
  # the other saver daemons the package test runs: MATE's (with its
  # settings on a private session bus) and xsecurelock
  mate-screensaver libglib2.0-bin dconf-gsettings-backend xsecurelock
  # the video stream test: ffmpeg takes the saver's stream
  ffmpeg
  # web build and browser test
  emscripten nodejs chromium
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
# Debian's nodejs comes without npm; other builds of nodejs bundle it and conflict with Debian's npm.
command -v npm >/dev/null || $SUDO apt-get install -y -qq --no-install-recommends npm
