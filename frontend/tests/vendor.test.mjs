// The vendor files packed with the page: exactly the chart library and the six font families,
// each a file that npm installed, and a font sheet that points at every font file and no other.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { FRONTEND } from './page-env.mjs';

const ROOT = path.resolve(FRONTEND, '..');
const FAMILIES = {
  'atkinson-hyperlegible': [400, 700],
  'ibm-plex-sans': [400, 500, 600, 700],
  inter: [400, 500, 600, 700],
  'jetbrains-mono': [400, 500, 600, 700],
  outfit: [400, 500, 600, 700, 800],
  'source-serif-4': [400, 500, 600, 700],
};

const vendor = JSON.parse(fs.readFileSync(path.join(FRONTEND, 'vendor-files.json'), 'utf8'));

test('vendor-files.json names exactly the chart library, its licence and the fonts', () => {
  const want = ['vendor/chart.umd.js', 'vendor/CHARTJS-LICENSE.md'];
  for (const [family, weights] of Object.entries(FAMILIES)) {
    want.push(`vendor/${family}/LICENSE`);
    for (const w of weights) want.push(`vendor/${family}/files/${family}-latin-${w}-normal.woff2`);
  }
  assert.deepEqual(Object.keys(vendor).sort(), want.sort());
  for (const [asset, source] of Object.entries(vendor)) {
    assert.match(source, /^node_modules\//, asset);
    assert.ok(fs.existsSync(path.join(ROOT, source)), `${source} is not installed`);
  }
  const chart = JSON.parse(fs.readFileSync(path.join(ROOT, 'node_modules/chart.js/package.json'), 'utf8'));
  assert.equal(chart.version, '4.4.8');
});

test('fonts.css has one swap face per family and weight, each pointing at a packed file', () => {
  const css = fs.readFileSync(path.join(FRONTEND, 'vendor/fonts.css'), 'utf8');
  const faces = [...css.matchAll(/@font-face\s*{([^}]*)}/g)].map((m) => m[1]);
  const urls = faces.map((face) => {
    assert.match(face, /font-display:\s*swap/);
    assert.match(face, /font-style:\s*normal/);
    const weight = /font-weight:\s*(\d+)/.exec(face)[1];
    const url = /url\(([^)]+)\)\s*format\('woff2'\)/.exec(face)[1];
    assert.ok(url.endsWith(`-latin-${weight}-normal.woff2`), url);
    return `vendor/${url}`;
  });
  assert.deepEqual(urls.sort(), Object.keys(vendor).filter((k) => k.endsWith('.woff2')).sort());
});
