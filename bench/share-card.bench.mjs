// The share cards over 100,000 trades in five accounts, 1500 by 900, reduced motion. Figures,
// each the median of three runs:
// - the month of the last trade as a Process card: from read_recap_card sent to the card painted;
// - that card encoded as a PNG and saved into Downloads (a temporary HOME) through export_image;
// - the trade share dialog of a trade with a 15 MB screenshot: from the call until the preview
//   with the screenshot is painted (the screenshot read cold each run).
// Floors from the same run: the sqlite3 read of all trades, a PNG of the same size encoded alone,
// and the 15 MB screenshot read and decoded alone. No figure is asserted.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {
  RUNS, TRADES, LAST_DAY, openBench, commandTimes, callCount, median, roundTripFloor, sqliteFloor, report, addPageWaits,
} from './browser.mjs';

const MONTH = LAST_DAY.slice(0, 7);

// Saved cards land in a Downloads of their own, never the user's.
const home = fs.mkdtempSync(path.join(os.tmpdir(), 'qm-bench-share-'));
fs.mkdirSync(path.join(home, 'Downloads'));
process.env.HOME = home;
process.env.XDG_CONFIG_HOME = path.join(home, '.config');

const bench = await openBench();
const { page, host } = bench;
try {
  const roundTrip = await roundTripFloor(page);
  const bareRead = sqliteFloor(host.dataDir);
  await addPageWaits(page);

  const cards = [];
  const saves = [];
  const encodes = [];
  const cardCalls = [];
  const saveCalls = [];
  for (let i = 0; i < RUNS; i++) {
    const from = await callCount(page);
    const [drawn, saved, encoded] = await page.evaluate(async (month) => {
      const canvas = document.createElement('canvas');
      canvas.width = 1080;
      canvas.height = 1350;
      document.body.appendChild(canvas);
      let began = performance.now();
      const reply = await desktop.invoke('read_recap_card', { period: 'monthly', periodKey: month });
      const ok = await drawProcessCard(canvas, processCardData(reply));
      if (!ok) throw new Error('the card was not drawn');
      await window.__frames();
      const paint = performance.now() - began;
      began = performance.now();
      await exportCardPng(canvas.toDataURL('image/png'), 'Quillmark bench process');
      const save = performance.now() - began;
      // The floor: a PNG of the same size, encoded without the card's drawing or the save.
      const plain = document.createElement('canvas');
      plain.width = 1080;
      plain.height = 1350;
      const ctx = plain.getContext('2d');
      ctx.drawImage(canvas, 0, 0);
      began = performance.now();
      plain.toDataURL('image/png');
      const encode = performance.now() - began;
      canvas.remove();
      return [paint, save, encode];
    }, MONTH);
    cards.push(drawn);
    saves.push(saved);
    encodes.push(encoded);
    cardCalls.push(...await commandTimes(page, 'read_recap_card', from));
    saveCalls.push(...await commandTimes(page, 'export_image', from));
  }

  // A screenshot of nearly 15 MB: noise does not compress. The largest square under the limit.
  const row = await page.evaluate(async () => {
    const entry = allAccountTrades()[0];
    let blob = null;
    for (const side of [2200, 2100, 1950, 1800]) {
      const canvas = document.createElement('canvas');
      canvas.width = side;
      canvas.height = side;
      const ctx = canvas.getContext('2d');
      const image = ctx.createImageData(side, side);
      for (let off = 0; off < image.data.length; off += 65536) {
        crypto.getRandomValues(image.data.subarray(off, Math.min(off + 65536, image.data.length)));
      }
      for (let i = 3; i < image.data.length; i += 4) image.data[i] = 255;
      ctx.putImageData(image, 0, 0);
      blob = await new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
      if (blob.size <= 15 * 1024 * 1024) break;
    }
    const payload = await prepareScreenshot(new File([blob], 'chart.png', { type: 'image/png' }));
    await saveScreenshotPayload(entry.rowIndex, payload, false);
    await loadScreenshots(true);
    prefs.tradeShare.shot = true;
    return { row: entry.rowIndex, bytes: blob.size };
  });

  const dialogs = [];
  const decodes = [];
  for (let i = 0; i < RUNS; i++) {
    const [open, decode] = await page.evaluate(async (r) => {
      const dialog = document.getElementById('trade-share');
      if (dialog) {
        if (dialog.open) dialog.close();
        dialog.innerHTML = '';
      }
      shotState.thumbs.clear();
      let began = performance.now();
      openTradeShare(r);
      await window.__until(() => {
        const c = document.querySelector('#trade-share .tsh-canvas');
        return c && c.height > 1100;
      });
      await window.__frames();
      const ms = performance.now() - began;
      document.getElementById('trade-share').close();
      // The floor: the same screenshot read and decoded alone.
      shotState.thumbs.clear();
      const id = tradeShots(r)[0].id;
      began = performance.now();
      const url = await screenshotUrl(id, false);
      const img = new Image();
      img.src = url;
      await img.decode();
      return [ms, performance.now() - began];
    }, row.row);
    dialogs.push(open);
    decodes.push(decode);
  }

  report(`Share cards (${TRADES} trades, month ${MONTH}, round trip ${roundTrip.toFixed(2)} ms)`, [
    { name: 'month Process card, read_recap_card to painted', ms: median(cards), floorName: 'sqlite3 read of all trades', floorMs: bareRead },
    { name: '  read_recap_card (monthly)', ms: median(cardCalls), floorName: 'sqlite3 read of all trades', floorMs: bareRead },
    { name: 'PNG encoded and saved to Downloads', ms: median(saves), floorName: 'the PNG encoded alone', floorMs: median(encodes) },
    { name: '  export_image', ms: median(saveCalls), floorName: 'the PNG encoded alone', floorMs: median(encodes) },
    { name: `trade share dialog, open to preview (${(row.bytes / 1048576).toFixed(1)} MB shot)`, ms: median(dialogs), floorName: 'the shot read and decoded', floorMs: median(decodes) },
  ]);
} finally {
  await bench.close();
  fs.rmSync(home, { recursive: true, force: true });
}
