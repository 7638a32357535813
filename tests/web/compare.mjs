// Compares two RGBA pictures of the same frame made by different rasterisers
// (the desktop's OpenGL and the browser's WebGL2). They may differ along
// edges: which pixel a triangle edge or a thin grey edge line covers, and the
// last bit of an interpolated colour. So a pixel counts as agreeing when its
// colour is within `tolerance` of the other picture's colour at the same
// place, or, failing that, at one of the eight neighbours (in both
// directions). What is left over is a real difference: a missing, moved or
// recoloured domino leaves whole areas unexplained.

function near(a, i, b, j, tolerance) {
  return (
    Math.abs(a[i] - b[j]) <= tolerance &&
    Math.abs(a[i + 1] - b[j + 1]) <= tolerance &&
    Math.abs(a[i + 2] - b[j + 2]) <= tolerance
  );
}

function foundNearby(a, b, width, height, x, y, tolerance) {
  const i = (y * width + x) * 4;
  for (let dy = -1; dy <= 1; dy++) {
    for (let dx = -1; dx <= 1; dx++) {
      const nx = x + dx;
      const ny = y + dy;
      if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
      if (near(a, i, b, (ny * width + nx) * 4, tolerance)) return true;
    }
  }
  return false;
}

// Returns { differing, unexplained, blots, total }: pixels whose colours
// differ at the same place; those that match nothing within one pixel either
// way; and 2x2 blocks made only of unexplained pixels. Rasterisers disagree
// on thin things (an edge line narrower than a pixel, a face seen edge-on),
// which leaves unexplained pixels in lines one pixel wide; a domino drawn
// differently leaves an area, and so blots.
export function comparePictures(a, b, tolerance) {
  if (a.width !== b.width || a.height !== b.height) {
    throw new Error(`sizes differ: ${a.width}x${a.height} and ${b.width}x${b.height}`);
  }
  const { width, height } = a;
  let differing = 0;
  let unexplained = 0;
  const lost = new Uint8Array(width * height);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const i = (y * width + x) * 4;
      if (near(a.pixels, i, b.pixels, i, tolerance)) continue;
      differing++;
      if (!foundNearby(a.pixels, b.pixels, width, height, x, y, tolerance) ||
          !foundNearby(b.pixels, a.pixels, width, height, x, y, tolerance)) {
        unexplained++;
        lost[y * width + x] = 1;
      }
    }
  }
  let blots = 0;
  for (let y = 0; y + 1 < height; y++) {
    for (let x = 0; x + 1 < width; x++) {
      const at = y * width + x;
      if (lost[at] && lost[at + 1] && lost[at + width] && lost[at + width + 1]) blots++;
    }
  }
  return { differing, unexplained, blots, total: width * height };
}
