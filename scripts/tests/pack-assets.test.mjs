// The packer on a small page of its own: which files are taken, vendor files mapped
// from node_modules byte for byte, equal streams stored once, and the depfile.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';

const packer = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'pack-assets.mjs');

function write(root, rel, content) {
  const p = path.join(root, rel);
  fs.mkdirSync(path.dirname(p), { recursive: true });
  fs.writeFileSync(p, content);
}

// Reads the generated table back: path -> decompressed bytes.
function unpack(out) {
  const blob = fs.readFileSync(path.join(out, 'assets.bin'));
  const cpp = fs.readFileSync(path.join(out, 'assets_table.cpp'), 'utf8');
  const rows = {};
  for (const m of cpp.matchAll(/\{"([^"]+)", (\d+)u, (\d+)u\}/g)) {
    const [, p, off, size] = m;
    rows[p] = { bytes: zlib.brotliDecompressSync(blob.subarray(Number(off), Number(off) + Number(size))), off: Number(off) };
  }
  return rows;
}

test('packs the page and its vendor files, leaving development files out', () => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'qm-pack-'));
  try {
    const font = Buffer.from(Array.from({ length: 3000 }, (_, i) => (i * 7919) % 256));
    write(root, 'frontend/index.html', '<!DOCTYPE html><title>Q</title>');
    write(root, 'frontend/app.js', 'var a = 1;\n');
    write(root, 'frontend/copy.js', 'var a = 1;\n');
    write(root, 'frontend/overview/charts/daily_chart.js', '// chart\n');
    write(root, 'frontend/tests/app.test.mjs', 'test');
    write(root, 'frontend/.DS_Store', 'junk');
    write(root, 'frontend/notes.md', 'dev notes');
    write(root, 'node_modules/chart.js/dist/chart.umd.js', '/* chart */');
    write(root, 'node_modules/@fontsource/inter/files/inter-latin-400-normal.woff2', font);
    write(root, 'frontend/vendor-files.json', JSON.stringify({
      'vendor/chart.umd.js': 'node_modules/chart.js/dist/chart.umd.js',
      'vendor/inter/files/inter-latin-400-normal.woff2': 'node_modules/@fontsource/inter/files/inter-latin-400-normal.woff2',
    }));
    const out = path.join(root, 'out');
    execFileSync('node', [packer, '--root', root, '--out', out, '--depfile', path.join(out, 'a.d'), '--target', 'T']);
    const rows = unpack(out);
    assert.deepEqual(Object.keys(rows), ['/app.js', '/copy.js', '/index.html', '/overview/charts/daily_chart.js',
      '/vendor/chart.umd.js', '/vendor/inter/files/inter-latin-400-normal.woff2']);
    assert.equal(rows['/vendor/chart.umd.js'].bytes.toString(), '/* chart */');
    assert.deepEqual(rows['/vendor/inter/files/inter-latin-400-normal.woff2'].bytes, font);
    assert.equal(rows['/app.js'].off, rows['/copy.js'].off, 'equal files share one stream');
    const dep = fs.readFileSync(path.join(out, 'a.d'), 'utf8');
    assert.match(dep, /^T: /);
    assert.match(dep, /node_modules\/chart\.js\/dist\/chart\.umd\.js/);
    assert.match(dep, /vendor-files\.json/);
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
});

test('a vendor file that is missing or escapes the page fails the build', () => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'qm-pack-'));
  try {
    write(root, 'frontend/index.html', 'x');
    write(root, 'frontend/vendor-files.json', JSON.stringify({ 'vendor/x.js': 'node_modules/x/x.js' }));
    assert.throws(() => execFileSync('node', [packer, '--root', root, '--out', path.join(root, 'o')], { stdio: 'pipe' }),
      /vendor file node_modules\/x\/x\.js/);
    write(root, 'frontend/vendor-files.json', JSON.stringify({ '../x.js': 'frontend/index.html' }));
    assert.throws(() => execFileSync('node', [packer, '--root', root, '--out', path.join(root, 'o')], { stdio: 'pipe' }),
      /bad asset path/);
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
});

test('the build\'s support address is filled into the pages that show it', () => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'qm-pack-'));
  try {
    const page = '<a href="mailto:{{SUPPORT_EMAIL}}?subject=S">{{SUPPORT_EMAIL}}</a>{{OTHER}}';
    write(root, 'frontend/migration-error.html', page);
    write(root, 'frontend/notes.js', '// {{SUPPORT_EMAIL}} stays in scripts\n');
    const cases = [
      // address given to the build, what the page shows
      ['help@example.test', '<a href="mailto:help@example.test?subject=S">help@example.test</a>{{OTHER}}'],
      ['a"b<c>@x.test', '<a href="mailto:a&#34;b&#60;c&#62;@x.test?subject=S">a&#34;b&#60;c&#62;@x.test</a>{{OTHER}}'],
    ];
    for (const [address, shown] of cases) {
      const out = path.join(root, 'out');
      execFileSync('node', [packer, '--root', root, '--out', out, '--support-email', address]);
      const rows = unpack(out);
      assert.equal(rows['/migration-error.html'].bytes.toString(), shown, address);
      assert.equal(rows['/notes.js'].bytes.toString(), '// {{SUPPORT_EMAIL}} stays in scripts\n');
    }
    assert.throws(() => execFileSync('node', [packer, '--root', root, '--out', path.join(root, 'o')], { stdio: 'pipe' }),
      /migration-error\.html shows the build setting SUPPORT_EMAIL/);
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
});

test('the real start-failure page shows the address of the build', () => {
  const root = path.resolve(path.dirname(packer), '..');
  const out = fs.mkdtempSync(path.join(os.tmpdir(), 'qm-pack-'));
  try {
    execFileSync('node', [packer, '--root', root, '--out', out, '--support-email', 'desk@broker.example']);
    const html = unpack(out)['/migration-error.html'].bytes.toString();
    assert.match(html, /<a id="support" href="mailto:desk@broker\.example\?subject=Quillmark%20data%20update%20failed">desk@broker\.example<\/a>/);
    assert.doesNotMatch(html, /\{\{|support@quillmark/);
  } finally {
    fs.rmSync(out, { recursive: true, force: true });
  }
});
