#!/usr/bin/env bash
# Sets up a fresh machine, builds the saver as a web page (Emscripten,
# WebGL2) and serves it on this machine only.
#   bash scripts/web.sh [PORT]      (default 8000; 1024 to 65535, or below
#                                   as root; one nothing listens on)
set -euo pipefail
. "$(dirname "$0")/usage.sh"
case "${1:-}" in
  --help|-h) usage; exit 0 ;;
  -*) refuse "unknown option '$1'" ;;
esac
[ $# -le 1 ] || refuse "one port only, not '$*'"
cd "$(dirname "$0")/.."

# The port is looked at before the build, which takes minutes.
port=${1:-8000}
case "$port" in
  ''|*[!0-9]*|0*) refuse "port '$port' is not a number from 1 to 65535, e.g. 8000" ;;
esac
if [ "${#port}" -gt 5 ] || [ "$port" -gt 65535 ]; then
  refuse "port '$port' is not a number from 1 to 65535, e.g. 8000"
fi
if [ "$port" -lt 1024 ] && [ "$(id -u)" -ne 0 ]; then
  refuse "port $port is below 1024, which only root may serve on; e.g. 8000"
fi
if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
  refuse "port $port is in use (another server answers on it); give another, e.g. $((port < 65535 ? port + 1 : 8000))"
fi

bash scripts/install-deps.sh
emcmake cmake -S . -B build/web -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/web --target saver_page clear_page -j "$(nproc)"

echo "Serving the saver at http://127.0.0.1:$port/ (add ?frames=N to stop at frame N; Ctrl+C ends)"
exec python3 -m http.server "$port" --bind 127.0.0.1 --directory build/web/web
