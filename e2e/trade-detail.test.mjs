// The trade detail in a real browser against the real backend: one trade's facts, screenshots
// taken in by file choice, drop and paste (with the preview the page makes), captions, deletion,
// the per-trade limit and the full-size viewer.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { openApp, screenshot, fakeCommands, waitInPage, cli, pastFirstRun } from './app.mjs';

const RECORD = fakeCommands({});

// A workspace with one Long AAA trade of +100 at 09:30 on 4 March 2024.
function withTrade(dataDir) {
  pastFirstRun(dataDir);
  const reply = cli(dataDir, 'add_manual_trade', {
    trade: { date: '2024-03-04', time: '09:30', symbol: 'AAA', side: 'Long', qty: 1, entry: 100, exit: 200 },
  });
  fs.writeFileSync(path.join(dataDir, 'row.txt'), String(reply.rowIndex));
}

async function openDetail(t, options = {}) {
  const app = await openApp(t, { reducedMotion: 'reduce', prepare: withTrade, ...options, init: [RECORD] });
  app.row = Number(fs.readFileSync(path.join(app.host.dataDir, 'row.txt'), 'utf8'));
  await waitInPage(app.page, () => typeof state === 'object' && state.data && typeof openTradeDetail === 'function');
  await app.page.evaluate((r) => openTradeDetail(r), app.row);
  await app.page.waitForSelector('#trade-detail-dialog[open]');
  return app;
}

function sent(page, command) {
  return page.evaluate((c) => window.__fakeCalls.filter((x) => x.command === c).map((x) => x.args), command);
}

function status(page) {
  return page.locator('#trade-detail-dialog .shot-status').textContent();
}

function waitStatus(page, text) {
  return waitInPage(page, (want) => {
    const line = document.querySelector('#trade-detail-dialog .shot-status');
    return line && line.textContent === want;
  }, text);
}

// Page-side helpers: images drawn on a canvas, handed over as files.
const IMAGE_HELPERS = () => {
  window.__makeImage = async (width, height, type = 'image/png', name = 'chart.png', transparentHalf = false) => {
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    const ctx = canvas.getContext('2d');
    if (!transparentHalf) {
      ctx.fillStyle = '#1d3557';
      ctx.fillRect(0, 0, width, height);
    }
    ctx.fillStyle = '#e63946';
    ctx.fillRect(0, 0, Math.ceil(width / 2), height);
    ctx.strokeStyle = '#a8dadc';
    ctx.lineWidth = Math.max(2, width / 200);
    ctx.beginPath();
    ctx.moveTo(0, height * 0.8);
    ctx.lineTo(width * 0.3, height * 0.4);
    ctx.lineTo(width * 0.6, height * 0.6);
    ctx.lineTo(width, height * 0.2);
    ctx.stroke();
    const blob = await new Promise((resolve) => canvas.toBlob(resolve, type, 0.9));
    return new File([blob], name, { type });
  };
  window.__dataUrl = (file) => new Promise((resolve) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result);
    reader.readAsDataURL(file);
  });
  // Adds screenshots straight through the backend, then refreshes the open detail.
  window.__addShots = async (row, captions) => {
    for (let i = 0; i < captions.length; i++) {
      const file = await window.__makeImage(640 + i * 40, 400, 'image/png', `s${i}.png`);
      const image = await window.__dataUrl(file);
      const prepared = await prepareScreenshot(file);
      await desktop.invoke('add_trade_screenshot', {
        rowIndex: row, image, thumb: prepared.thumb, width: prepared.width, height: prepared.height, caption: captions[i],
      });
    }
    await loadScreenshots(true);
    renderTradeDetail();
  };
};

test('the detail shows the trade\'s facts, starts on its close button and closes by Escape or the backdrop', async (t) => {
  const { page, row, problems } = await openDetail(t);
  const facts = await page.evaluate(() => {
    const d = document.querySelector('#trade-detail-dialog');
    const pnl = d.querySelector('.td-pnl');
    return {
      label: document.getElementById(d.getAttribute('aria-labelledby')).textContent,
      meta: d.querySelector('.td-meta').textContent,
      day: formatDate('2024-03-04'),
      title: d.querySelector('h2').textContent,
      side: d.querySelector('.td-side').textContent,
      pnl: pnl.textContent,
      pnlColor: getComputedStyle(pnl).color,
      green: getComputedStyle(document.body).getPropertyValue('--green'),
      facts: [...d.querySelectorAll('.td-fact')].map((f) => [f.querySelector('dt').textContent, f.querySelector('dd').textContent]),
      focus: document.activeElement.getAttribute('aria-label') + ' ' + document.activeElement.textContent,
      heading: d.querySelector('.td-shots h3').textContent,
    };
  });
  assert.equal(facts.label, 'AAA');
  assert.equal(facts.meta, `Unassigned · ${facts.day} 09:30`);
  assert.equal(facts.title, 'AAA');
  assert.equal(facts.side, 'Long');
  assert.equal(facts.pnl, '+$100.00');
  assert.equal(facts.pnlColor, await page.evaluate((c) => {
    const probe = document.createElement('span');
    probe.style.color = c;
    document.body.appendChild(probe);
    const out = getComputedStyle(probe).color;
    probe.remove();
    return out;
  }, facts.green.trim()));
  // The journal card rewrites the journal cells and adds the risk and tag cells.
  assert.deepEqual(facts.facts, [
    ['Entry', '100.00'], ['Exit', '200.00'], ['Quantity', '1'], ['Strategy', 'Untagged'],
    ['Plan followed', '—'], ['Mindset', '—'], ['Stop', '—'], ['Target', '—'], ['R', '—'], ['Planned R:R', '—'],
    ['Exit reason', '—'], ['Market condition', '—'],
  ]);
  assert.equal(facts.focus, 'Close trade ×');
  assert.equal(facts.heading, 'Screenshots 0');
  // The Trades page adds its own two, the day overview the day's recap, the journal card its way
  // to journal this trade.
  assert.deepEqual(await page.locator('#trade-detail-dialog .td-actions button').allInnerTexts(),
    ['Delete trade', 'Edit trade', 'Daily recap', 'Journal this trade', 'Share card']);
  assert.deepEqual(await sent(page, 'list_trade_screenshots'), [{ accountId: 'all' }]);

  await page.keyboard.press('Escape');
  await waitInPage(page, () => !document.querySelector('#trade-detail-dialog').open && detailRow === null);

  await page.evaluate((r) => openTradeDetail(r), row);
  await page.waitForSelector('#trade-detail-dialog[open]');
  await page.mouse.click(5, 5);
  await waitInPage(page, () => !document.querySelector('#trade-detail-dialog').open);
  // The cache was loaded once; the second opening asked nothing again.
  assert.equal((await sent(page, 'list_trade_screenshots')).length, 1);
  // A paste after closing is nobody's business.
  await page.evaluate(() => document.dispatchEvent(new ClipboardEvent('paste', { clipboardData: new DataTransfer(), bubbles: true })));
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

test('a chosen file is sent with its size and a white-backed preview at most 480 wide', async (t) => {
  const { page, row, problems } = await openDetail(t, {});
  await page.evaluate(IMAGE_HELPERS);
  const choose = async (w, h, transparent) => page.evaluate(async ([w, h, transparent]) => {
    const file = await window.__makeImage(w, h, 'image/png', 'chart.png', transparent);
    const input = document.querySelector('#trade-detail-dialog [data-shot-file]');
    const dt = new DataTransfer();
    dt.items.add(file);
    input.files = dt.files;
    input.dispatchEvent(new Event('change', { bubbles: true }));
  }, [w, h, transparent]);

  await choose(3000, 1500, true);
  await waitStatus(page, 'Screenshot saved.');
  let [add] = await sent(page, 'add_trade_screenshot');
  assert.equal(add.rowIndex, row);
  assert.equal(add.width, 3000);
  assert.equal(add.height, 1500);
  assert.equal(add.caption, '');
  assert.match(add.image, /^data:image\/png;base64,/);
  const thumb = await page.evaluate(async (url) => {
    const img = new Image();
    img.src = url;
    await img.decode();
    const canvas = document.createElement('canvas');
    canvas.width = img.naturalWidth;
    canvas.height = img.naturalHeight;
    const ctx = canvas.getContext('2d');
    ctx.drawImage(img, 0, 0);
    return {
      type: url.slice(0, 15), w: img.naturalWidth, h: img.naturalHeight,
      right: [...ctx.getImageData(400, 10, 1, 1).data], left: [...ctx.getImageData(60, 10, 1, 1).data],
    };
  }, add.thumb);
  assert.deepEqual([thumb.type, thumb.w, thumb.h], ['data:image/jpeg', 480, 240]);
  assert.ok(thumb.right.slice(0, 3).every((c) => c > 245), `transparent area white: ${thumb.right}`);
  assert.ok(thumb.left[0] > 180 && thumb.left[1] < 120, `drawn area kept: ${thumb.left}`);
  assert.equal(await page.locator('#trade-detail-dialog .shot-tile').count(), 1);
  await waitInPage(page, () => document.querySelector('#trade-detail-dialog .shot-open img')?.complete);
  assert.match(await page.locator('#trade-detail-dialog .shot-open img').getAttribute('src'), /^data:image\/jpeg;base64,/);

  await choose(300, 1200, false);
  await waitInPage(page, () => document.querySelectorAll('#trade-detail-dialog .shot-tile').length === 2);
  [, add] = await sent(page, 'add_trade_screenshot');
  const tall = await page.evaluate(async (url) => {
    const img = new Image();
    img.src = url;
    await img.decode();
    return [img.naturalWidth, img.naturalHeight];
  }, add.thumb);
  assert.deepEqual(tall, [300, 1200]);
  assert.equal(await status(page), 'Screenshot saved.');

  // Enter on the focused drop zone opens the file chooser.
  const chooser = page.waitForEvent('filechooser');
  await page.locator('#trade-detail-dialog [data-drop]').focus();
  await page.keyboard.press('Enter');
  assert.ok(await chooser);
  await screenshot(page, 'trade-detail-shots');
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

test('drop and paste: wrong types and sizes are refused by name, a caption field keeps its paste', async (t) => {
  const { page, problems } = await openDetail(t);
  await page.evaluate(IMAGE_HELPERS);
  await page.evaluate(async () => {
    const png = await window.__makeImage(200, 120, 'image/png', 'a.png');
    const gif = new File([new Uint8Array([0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 1, 0, 1, 0])], 'b.gif', { type: 'image/gif' });
    const jpeg = await window.__makeImage(200, 120, 'image/jpeg', 'c.jpg');
    const dt = new DataTransfer();
    [png, gif, jpeg].forEach((f) => dt.items.add(f));
    const zone = document.querySelector('#trade-detail-dialog [data-drop]');
    zone.dispatchEvent(new DragEvent('dragover', { dataTransfer: dt, bubbles: true, cancelable: true }));
    window.__over = zone.classList.contains('is-over');
    zone.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
  });
  await waitInPage(page, () => document.querySelectorAll('#trade-detail-dialog .shot-tile').length === 2);
  assert.equal(await page.evaluate(() => window.__over), true);
  assert.equal(await status(page), 'Use a PNG, JPEG or WebP image.');
  assert.equal((await sent(page, 'add_trade_screenshot')).length, 2);

  await page.evaluate(() => {
    const big = new File([new Uint8Array(16 * 1024 * 1024)], 'big.png', { type: 'image/png' });
    const dt = new DataTransfer();
    dt.items.add(big);
    document.querySelector('#trade-detail-dialog [data-drop]').dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
  });
  await waitStatus(page, 'Screenshots can be up to 15 MB.');

  await page.locator('#trade-detail-dialog .td-close').focus();
  await page.evaluate(() => {
    const dt = new DataTransfer();
    dt.setData('text/plain', 'not a picture');
    document.activeElement.dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }));
  });
  assert.equal(await status(page), 'The clipboard has no image. Copy a screenshot first, then paste.');

  const pasted = await page.evaluate(async () => {
    const field = document.querySelector('#trade-detail-dialog .shot-caption');
    field.focus();
    const dt = new DataTransfer();
    dt.items.add(await window.__makeImage(100, 60, 'image/png', 'p.png'));
    const event = new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true });
    field.dispatchEvent(event);
    return event.defaultPrevented;
  });
  assert.equal(pasted, false, 'the browser keeps its own paste in a field');
  await page.waitForTimeout(300);
  assert.equal((await sent(page, 'add_trade_screenshot')).length, 2);

  // An image pasted with the focus outside a field is uploaded.
  await page.locator('#trade-detail-dialog .td-close').focus();
  await page.evaluate(async () => {
    const dt = new DataTransfer();
    dt.items.add(await window.__makeImage(100, 60, 'image/png', 'p.png'));
    document.activeElement.dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }));
  });
  await waitStatus(page, 'Screenshot saved.');
  assert.equal((await sent(page, 'add_trade_screenshot')).length, 3);
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

test('captions save on commit, Delete removes at once, and twelve screenshots reach the limit', async (t) => {
  const { page, row, problems } = await openDetail(t);
  await page.evaluate(IMAGE_HELPERS);
  await page.evaluate((r) => window.__addShots(r, ['', '']), row);
  await waitInPage(page, () => document.querySelectorAll('#trade-detail-dialog .shot-tile').length === 2);

  const field = page.locator('#trade-detail-dialog .shot-caption').first();
  await field.fill('Opening range ');
  assert.equal((await sent(page, 'update_trade_screenshot')).length, 0, 'not per keystroke');
  await field.press('Tab');
  await waitStatus(page, 'Caption saved.');
  const [update] = await sent(page, 'update_trade_screenshot');
  assert.equal(update.caption, 'Opening range ');
  assert.equal(await field.inputValue(), 'Opening range ', 'the field keeps what was typed');
  assert.equal(await page.evaluate((r) => tradeShots(r)[0].caption, row), 'Opening range');

  const firstId = await page.evaluate((r) => tradeShots(r)[0].id, row);
  await page.locator('#trade-detail-dialog .shot-delete').first().click();
  await waitStatus(page, 'Screenshot deleted.');
  assert.equal(await page.locator('#trade-detail-dialog .shot-tile').count(), 1);
  assert.deepEqual(await sent(page, 'delete_trade_screenshot'), [{ id: firstId }]);
  assert.equal(await page.locator('#trade-detail-dialog .shot-delete').getAttribute('aria-label'), 'Delete screenshot 1');

  await page.evaluate((r) => window.__addShots(r, Array(11).fill('')), row);
  await waitInPage(page, () => document.querySelectorAll('#trade-detail-dialog .shot-tile').length === 12);
  const heading = await page.locator('#trade-detail-dialog .td-shots h3').textContent();
  assert.ok(heading.endsWith(' (limit reached)'), heading);
  assert.match(heading, /12/);
  assert.equal(await page.locator('#trade-detail-dialog [data-drop]').count(), 0);

  await page.locator('#trade-detail-dialog .td-close').focus();
  await page.evaluate(async () => {
    const dt = new DataTransfer();
    dt.items.add(await window.__makeImage(100, 60, 'image/png', 'p.png'));
    document.activeElement.dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }));
  });
  await waitInPage(page, () => /screenshots/.test(document.querySelector('#trade-detail-dialog .shot-status').textContent) &&
    !/^Saving/.test(document.querySelector('#trade-detail-dialog .shot-status').textContent));
  assert.match(await status(page), /^A trade can have up to 12 screenshots/);
  assert.equal(await page.locator('#trade-detail-dialog .shot-tile').count(), 12);
  await screenshot(page, 'trade-detail-limit');
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

test('the viewer steps through the trade\'s screenshots, asks for each picture once and shows a lost file as unavailable', async (t) => {
  const { page, row, host, problems } = await openDetail(t);
  await page.evaluate(IMAGE_HELPERS);
  await page.evaluate((r) => window.__addShots(r, ['', 'Opening range', '']), row);
  await waitInPage(page, () => [...document.querySelectorAll('#trade-detail-dialog .shot-open img')].filter((i) => i.complete && i.src).length === 3);

  await page.getByRole('button', { name: 'View screenshot 2: Opening range' }).click();
  const viewer = page.getByRole('dialog', { name: 'Screenshot viewer' });
  await viewer.waitFor();
  assert.equal(await viewer.locator('.sv-title').textContent(), '2 of 3 · Opening range');
  await waitInPage(page, () => document.activeElement?.getAttribute('aria-label') === 'Close viewer');
  await page.keyboard.press('ArrowRight');
  await waitInPage(page, () => document.querySelector('#shot-viewer .sv-title').textContent === '3 of 3');
  assert.equal(await viewer.getByRole('button', { name: 'Next screenshot' }).isDisabled(), true);
  await page.keyboard.press('ArrowRight');
  assert.equal(await viewer.locator('.sv-title').textContent(), '3 of 3');
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('ArrowRight');
  await waitInPage(page, () => document.querySelector('#shot-viewer .sv-title').textContent === '3 of 3' &&
    document.querySelector('#shot-viewer .sv-body img')?.complete);
  const reads = await sent(page, 'read_trade_screenshot');
  const fullReads = reads.filter((r) => r.thumb === false);
  // The Showcase panel's small card draws the first picture; the viewer reads the other two.
  assert.equal(fullReads.length, 3, 'each full picture once');
  assert.equal(new Set(fullReads.map((r) => r.id)).size, 3);
  await screenshot(page, 'trade-detail-viewer');

  // Escape closes the viewer only; the detail stays.
  await page.keyboard.press('Escape');
  await waitInPage(page, () => !document.getElementById('shot-viewer'));
  assert.equal(await page.evaluate(() => document.querySelector('#trade-detail-dialog').open), true);

  // The third screenshot loses its files; a fresh page shows it unavailable, tile and viewer.
  const third = await page.evaluate((r) => tradeShots(r)[2].id, row);
  for (const name of fs.readdirSync(path.join(host.dataDir, 'screenshots'))) {
    if (name.startsWith(third)) fs.rmSync(path.join(host.dataDir, 'screenshots', name));
  }
  await page.reload();
  await waitInPage(page, () => typeof state === 'object' && state.data && typeof openTradeDetail === 'function');
  await page.evaluate((r) => openTradeDetail(r), row);
  await waitInPage(page, () => document.querySelectorAll('#trade-detail-dialog .shot-missing').length === 1);
  await page.getByRole('button', { name: 'View screenshot 3' }).click();
  await waitInPage(page, () => document.querySelector('#shot-viewer .shot-missing')?.textContent === 'Image unavailable');
  assert.deepEqual(problems.errors, []);
});
