#!/usr/bin/env bash
# Sets up a fresh machine, builds the saver and runs it: in a window where
# there is a display, otherwise headless to a picture (DOMINOES_OUTPUT, else
# dominoes.png). The saver's own options go to build/release/dominoes.
#   bash scripts/run.sh [--help]
set -euo pipefail
. "$(dirname "$0")/usage.sh"
only_help "$@"
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja
cmake --build build/release -j "$(nproc)" --target dominoes

saver=build/release/dominoes
# A window where a Wayland compositor or an X display answers (Escape or q
# closes it); else a picture.
wayland_socket=${WAYLAND_DISPLAY:-}
case "$wayland_socket" in
  ''|/*) ;;
  *) wayland_socket=${XDG_RUNTIME_DIR:-/nonexistent}/$wayland_socket ;;
esac
if { [ -n "$wayland_socket" ] && [ -S "$wayland_socket" ]; } ||
   { [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; }; then
  exec "$saver"
fi
out=${DOMINOES_OUTPUT:-dominoes.png}
"$saver" --frames 1 --size 1280x800 --output "$out"
echo "no display: wrote the first frame to $(realpath "$out")"
