#!/usr/bin/env bash
# Sets up a fresh machine, builds the saver as a web page (Emscripten,
# WebGL2) and serves it on this machine only.
#   bash scripts/web.sh [PORT]      (default 8000)
set -euo pipefail
cd "$(dirname "$0")/.."

port=${1:-8000}
case "$port" in
  ''|*[!0-9]*) echo "web.sh: port must be a number, e.g. 8000" >&2; exit 2 ;;
esac

bash scripts/install-deps.sh
emcmake cmake -S . -B build/web -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/web --target saver_page clear_page -j "$(nproc)"

echo "Serving the saver at http://127.0.0.1:$port/ (add ?frames=N to stop at frame N; Ctrl+C ends)"
exec python3 -m http.server "$port" --bind 127.0.0.1 --directory build/web/web
