// The picture comparison must accept what two rasterisers legitimately do
// differently and reject a real difference; checked on small made-up pictures.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { comparePictures } from './compare.mjs';

// A black picture with filled rectangles [x0, y0, x1, y1, [r, g, b]].
function picture(width, height, rects) {
  const pixels = new Uint8Array(width * height * 4);
  for (let i = 3; i < pixels.length; i += 4) pixels[i] = 255;
  for (const [x0, y0, x1, y1, rgb] of rects) {
    for (let y = y0; y < y1; y++) {
      for (let x = x0; x < x1; x++) pixels.set(rgb, (y * width + x) * 4);
    }
  }
  return { width, height, pixels };
}

const box = [10, 10, 20, 30, [200, 100, 50]];

test('comparison of pictures of the same frame', () => {
  const reference = picture(40, 40, [box]);
  const cases = [
    { name: 'identical', other: [box], differing: 0, unexplained: 0 },
    { name: 'colour off by the tolerance', other: [[10, 10, 20, 30, [203, 97, 53]]], differing: 0, unexplained: 0 },
    { name: 'edge one pixel over', other: [[10, 10, 21, 30, [200, 100, 50]]], differing: 20, unexplained: 0 },
    { name: 'edge one pixel short', other: [[11, 10, 20, 30, [200, 100, 50]]], differing: 20, unexplained: 0 },
    { name: 'moved by two pixels', other: [[12, 10, 22, 30, [200, 100, 50]]], differing: 80, unexplained: 76 },
    { name: 'box missing', other: [], differing: 200, unexplained: 200 },
    { name: 'recoloured', other: [[10, 10, 20, 30, [100, 200, 50]]], differing: 200, unexplained: 200 },
    { name: 'a stray 2x2 blot', other: [box, [30, 30, 32, 32, [255, 255, 255]]], differing: 4, unexplained: 4 },
  ];
  for (const c of cases) {
    const result = comparePictures(reference, picture(40, 40, c.other), 3);
    assert.deepEqual(
      { differing: result.differing, unexplained: result.unexplained },
      { differing: c.differing, unexplained: c.unexplained },
      c.name,
    );
  }
});

test('pictures of different sizes are refused', () => {
  assert.throws(() => comparePictures(picture(4, 4, []), picture(4, 5, [])), /sizes differ/);
});
