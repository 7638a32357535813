#!/usr/bin/env bash
# Makes the README's pictures from the program's own frames, as set in
# docs/pictures.conf: docs/dominoes.png, a still, and docs/dominoes.webp, a
# few seconds of animation (animated WebP, by ffmpeg from the video stream).
# Each replaces the old file only once it is complete. The same program
# makes the same bytes again, so a rerun leaves the checkout as it was.
#   bash scripts/pictures.sh [--help]
set -euo pipefail
. "$(dirname "$0")/usage.sh"
only_help "$@"
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja
cmake --build build/release -j "$(nproc)" --target dominoes

# shellcheck source=../docs/pictures.conf
. docs/pictures.conf
saver=build/release/dominoes

"$saver" --frames "$still_frame" --size "$still_size" --output docs/dominoes.png

animation=$(mktemp docs/.dominoes.webp.XXXXXX)
trap 'rm -f "$animation"' EXIT
"$saver" --frames "$animation_frames" --size "$animation_size" --output - |
  ffmpeg -hide_banner -loglevel error -y -i - -vf "fps=$animation_rate" \
         -c:v libwebp_anim -lossless 0 -quality 65 -compression_level 6 -loop 0 -f webp "$animation"
bytes=$(stat -c %s "$animation")
if [ "$bytes" -ge $((2 * 1024 * 1024)) ]; then
  echo "pictures.sh: the animation is $bytes bytes, over 2 MiB: make it shorter or smaller in docs/pictures.conf" >&2
  exit 1
fi
chmod 644 "$animation"
mv "$animation" docs/dominoes.webp
trap - EXIT
echo "docs/dominoes.png: frame $still_frame at $still_size"
echo "docs/dominoes.webp: frames 1-$animation_frames at $animation_size, $animation_rate a second, $bytes bytes"
