// The page bridge of the browser host, driven from the page as the page's own scripts use
// it: invoke with JSON and with raw bytes, rejections carrying the error text, listen and
// setZoom; and the start-failure page reached through a data folder that cannot open.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startHost, launchBrowser, screenshot } from './host.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

test('the page can invoke commands through the injected bridge', async () => {
  const host = await startHost();
  const page = await browser.newPage();
  try {
    await page.goto(host.url);
    assert.equal(new URL(page.url()).pathname, '/index.html');
    const result = await page.evaluate(async () => {
      const b = window.__QUILLMARK_BRIDGE__;
      const out = {};
      out.version = await b.invoke('app_version');
      out.versionWithArgs = await b.invoke('app_version', { extra: [1, 2] });
      out.rawRequest = await b.invoke('app_version', new Uint8Array([1, 2, 3]));
      out.blobRequest = await b.invoke('app_version', new Blob(['x']));
      try { await b.invoke('Dashboard', {}); } catch (e) { out.unknown = e; }
      // An import file of more than a megabyte travels in its JSON arguments like a small one.
      const lines = ['Instrument,Action,Quantity,Price,Time,ID,E/X,Position,Order ID,Account'];
      const id = (n) => String(n).padStart(10, '0');
      for (let n = 0; n < 8000; n++) {
        const day = 1 + Math.floor(n / 300), h = 9 + Math.floor((30 + (n % 300)) / 60), m = (30 + (n % 300)) % 60;
        const at = (s) => `1/${day}/2024 ${h > 12 ? h - 12 : h}:${String(m).padStart(2, '0')}:${s} ${h < 12 ? 'AM' : 'PM'}`;
        lines.push(`ES 03-25,Buy,1,5000,${at('00')},E${id(2 * n)},Entry,1 L,O${id(2 * n)},Sim101`,
          `ES 03-25,Sell,1,5001.25,${at('45')},X${id(2 * n + 1)},Exit,-,O${id(2 * n + 1)},Sim101`);
      }
      const preview = await b.invoke('import_preview', { csvText: lines.join('\n') + '\n' });
      out.largePreview = [preview.trades.length, preview.trades[7999].netPnl];
      const unlisten = await b.listen('update-progress', () => {});
      out.unlisten = typeof unlisten;
      unlisten();
      await b.setZoom(1.25);
      out.zoom = document.documentElement.style.zoom;
      out.frozen = Object.isFrozen(b);
      return out;
    });
    assert.deepEqual(result, {
      version: '0.9.8',
      versionWithArgs: '0.9.8',
      rawRequest: '0.9.8',
      blobRequest: '0.9.8',
      unknown: 'Command Dashboard not found',
      largePreview: [8000, 62.5],
      unlisten: 'function',
      zoom: '1.25',
      frozen: true,
    });
    await screenshot(page, 'bridge-index');
  } finally {
    await page.close();
    await host.stop();
  }
});

test('a page of another origin cannot use the bridge endpoints', async () => {
  const host = await startHost();
  const page = await browser.newPage();
  try {
    await page.goto(host.url);  // the cookie is now set for the host
    await page.goto('about:blank');
    const status = await page.evaluate(async (origin) => {
      try {
        const r = await fetch(`${origin}/__bridge/invoke/app_version`, { method: 'POST', body: '{}', credentials: 'include' });
        return r.status;
      } catch (e) {
        return 'blocked';
      }
    }, host.origin);
    assert.notEqual(status, 200);
  } finally {
    await page.close();
    await host.stop();
  }
});

test('a data folder whose database cannot open shows the start-failure page with the reason', async () => {
  const host = await startHost({
    prepare: (dir) => fs.writeFileSync(path.join(dir, 'quillmark.sqlite3'), 'x'.repeat(4096)),
  });
  const page = await browser.newPage();
  try {
    await page.goto(host.url);
    const url = new URL(page.url());
    assert.equal(url.pathname, '/migration-error.html');
    assert.equal(url.searchParams.get('reason'), 'Database error: file is not a database');
    assert.match(host.stderr(), /^\[startup\] Database error: file is not a database$/m);
    assert.equal(await page.evaluate(() => window.__QUILLMARK_BRIDGE__.invoke('app_version')), '0.9.8');
    await screenshot(page, 'bridge-start-failure');
  } finally {
    await page.close();
    await host.stop();
  }
});

test('two hosts on two ports in one browser profile both keep answering', async () => {
  const first = await startHost();
  const second = await startHost();
  const context = await browser.newContext();
  try {
    const a = await context.newPage();
    const b = await context.newPage();
    await a.goto(first.url);
    await b.goto(second.url);  // signs in to the second host in the same profile
    await a.reload();
    await b.reload();
    for (const page of [a, b]) {
      assert.equal(await page.evaluate(() => window.__QUILLMARK_BRIDGE__.invoke('app_version')), '0.9.8');
    }
    const cookies = (await context.cookies()).map((c) => c.name).sort();
    assert.deepEqual(cookies, [`quillmark_token_${new URL(first.url).port}`, `quillmark_token_${new URL(second.url).port}`].sort());
  } finally {
    await context.close();
    await first.stop();
    await second.stop();
  }
});

test('the page\'s scripts arrive as their packed Brotli bytes and bridge replies unpacked', async () => {
  const host = await startHost();
  const page = await browser.newPage();
  try {
    await page.goto(host.url, { waitUntil: 'load' });
    const seen = await page.evaluate(async () => {
      const entry = performance.getEntriesByType('resource').find((e) => e.name.endsWith('/vendor/chart.umd.js'));
      const script = await fetch('/vendor/chart.umd.js', { cache: 'no-store' });
      const reply = await fetch('/__bridge/invoke/app_version', { method: 'POST', body: '{}' });
      return {
        loaded: Boolean(entry),
        packed: entry ? entry.encodedBodySize < entry.decodedBodySize / 2 : false,
        scriptEncoding: script.headers.get('content-encoding'),
        replyEncoding: reply.headers.get('content-encoding'),
        reply: await reply.text(),
      };
    });
    assert.deepEqual(seen, { loaded: true, packed: true, scriptEncoding: 'br', replyEncoding: null, reply: '"0.9.8"' });
  } finally {
    await page.close();
    await host.stop();
  }
});
