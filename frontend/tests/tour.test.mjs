// The guide engine's plain rules: where the tooltip goes beside a highlighted box, how long the
// spotlight takes to the next step, its easing, and when the page scrolls to a target.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './page-env.mjs';

const page = () => loadPage(['desktop.js', 'app.js', 'tour.js'], { bridge: { invoke: () => new Promise(() => {}) } });
const json = (v) => JSON.parse(JSON.stringify(v));

test('tooltip placement: below, above, beside, and kept inside the window and its dialog', () => {
  const p = page();
  const view = { width: 1200, height: 800 };
  const tip = { width: 364, height: 150 };
  const box = (left, top, right, bottom) => ({ left, top, right, bottom });
  const cases = [
    [box(100, 100, 300, 200), null, { left: 100, top: 214, side: 'below' }],
    [box(100, 600, 300, 700), null, { left: 100, top: 436, side: 'above' }],
    // Too tall for either: beside it, on the right when it fits, its top clamped.
    [box(100, 10, 300, 700), null, { left: 314, top: 16, side: 'right' }],
    [box(900, 150, 1100, 700), null, { left: 506, top: 150, side: 'left' }],
    [box(900, 200, 1000, 780), null, { left: 506, top: 200, side: 'left' }],
    // Clamped 16 px inside the window, and inside a hosting dialog.
    [box(1100, 100, 1190, 200), null, { left: 820, top: 214, side: 'below' }],
    [box(-50, 100, 40, 200), null, { left: 16, top: 214, side: 'below' }],
    [box(100, 100, 300, 200), { left: 200, right: 700 }, { left: 216, top: 214, side: 'below' }],
  ];
  for (const [b, host, expected] of cases) {
    assert.deepEqual(json(p.call('tourTipPlace', b, view, tip, host)), expected, JSON.stringify(b));
  }
  assert.equal(p.call('tourTipPlace', box(1100, 100, 1190, 200), view, {}, null).left, 820, 'unmeasured: 364 px wide');
  assert.equal(p.call('tourTipPlace', box(100, 10, 300, 700), { width: 1200, height: 200 }, tip, null).top, 16, 'never above the window');
});

test('glide length, easing and scrolling to a target', () => {
  const p = page();
  assert.deepEqual([0, 100, 600, 2000, -2000].map((d) => p.call('tourGlideMs', d, false)), [380, 450, 560, 900, 900]);
  assert.equal(Math.round(p.call('tourGlideMs', 0, true)), 646);
  assert.deepEqual([0, 0.25, 0.5, 0.75, 1].map((k) => p.call('tourEase', k)), [0, 0.0625, 0.5, 0.9375, 1]);
  // Already 16 px inside the view: no scroll; else centred, never past the scroll range.
  assert.equal(p.call('tourScrollTarget', 100, 300, 800, 0, 5000), null);
  assert.equal(p.call('tourScrollTarget', 900, 1100, 800, 0, 5000), 600);
  assert.equal(p.call('tourScrollTarget', 900, 1100, 800, 0, 300), 300);
  assert.equal(p.call('tourScrollTarget', -500, -300, 800, 200, 5000), 0);
  // Taller than the view: its top goes 16 px down, unless its top already shows.
  assert.equal(p.call('tourScrollTarget', 900, 2000, 800, 0, 5000), 884);
  assert.equal(p.call('tourScrollTarget', 300, 2000, 800, 0, 5000), null);
});
