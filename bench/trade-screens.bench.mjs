// The trade detail and the P&L check over 100,000 trades in five accounts (every 50th without
// an exit, so 2,000 wait in the check). Three figures, each the median of three runs:
// - opening a trade's detail with three screenshots, from the call until the dialog and its
//   previews are painted (cold: the screenshot list and the previews are asked for again);
// - opening the P&L check: its read_trades of every trade, then the table painted;
// - saving one row: review_trade, read_trades again and the snapshot refresh, then painted.
// No figure is asserted; they go into the change's notes.
import { RUNS, TRADES, openBench, commandTimes, callCount, painted, median, roundTripFloor, sqliteFloor, report } from './browser.mjs';


const bench = await openBench();
const { page, host } = bench;
try {
  const roundTrip = await roundTripFloor(page);
  const bareRead = sqliteFloor(host.dataDir);

  // Three chart captures on the first trade.
  const row = await page.evaluate(async () => {
    const entry = allAccountTrades()[0];
    for (let i = 0; i < 3; i++) {
      const canvas = document.createElement('canvas');
      canvas.width = 1600;
      canvas.height = 900;
      const ctx = canvas.getContext('2d');
      ctx.fillStyle = `hsl(${i * 90}, 40%, 30%)`;
      ctx.fillRect(0, 0, 1600, 900);
      const blob = await new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
      const payload = await prepareScreenshot(new File([blob], `chart${i}.png`, { type: 'image/png' }));
      await saveScreenshotPayload(entry.rowIndex, payload, false);
    }
    return entry.rowIndex;
  });

  const detail = [];
  const list = [];
  for (let i = 0; i < RUNS; i++) {
    const from = await callCount(page);
    detail.push(await page.evaluate(async (r) => {
      shotState.loaded = false;
      shotState.thumbs.clear();
      const began = performance.now();
      await openTradeDetail(r);
      const dialog = document.getElementById('trade-detail-dialog');
      await fillThumbs(dialog);
      await Promise.all([...dialog.querySelectorAll('img[data-shot]')].map((img) => img.decode().catch(() => {})));
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      const ms = performance.now() - began;
      dialog.close();
      return ms;
    }, row));
    list.push(...await commandTimes(page, 'list_trade_screenshots', from));
  }

  const review = [];
  const reads = [];
  const rowCounts = [];
  for (let i = 0; i < RUNS; i++) {
    const from = await callCount(page);
    const began = await page.evaluate(() => performance.now());
    await page.evaluate(() => openPnlReview());
    await painted(page);
    review.push(await page.evaluate((b) => performance.now() - b, began));
    reads.push(...await commandTimes(page, 'read_trades', from));
    rowCounts.push(await page.evaluate(() => document.querySelectorAll('#pnl-review-dialog tr[data-row]').length));
    if (i < RUNS - 1) await page.evaluate(() => document.getElementById('pnl-review-dialog').close());
  }

  const save = [];
  const saveCalls = { review_trade: [], read_trades: [], dashboard: [] };
  for (let i = 0; i < RUNS; i++) {
    const from = await callCount(page);
    save.push(await page.evaluate(async () => {
      const row = document.querySelector('#pnl-review-dialog tr[data-row]');
      const entry = row.querySelector('input[name="entry"]');
      const exit = row.querySelector('input[name="exit"]');
      exit.value = String((Number(entry.value) || 100) + 1);
      exit.dispatchEvent(new Event('input', { bubbles: true }));
      const began = performance.now();
      await saveReviewRow(row);
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      return performance.now() - began;
    }));
    for (const c of Object.keys(saveCalls)) saveCalls[c].push(...await commandTimes(page, c, from));
  }
  const status = await page.evaluate(() => document.querySelector('#pnl-review-dialog .review-status').textContent);

  report(`Trade screens over ${rowCounts[0]} flagged of ${TRADES.toLocaleString('en-US')} trades (median of ${RUNS})`, [
    { name: 'open trade detail, 3 previews painted', ms: median(detail), floorName: 'bridge round trip', floorMs: roundTrip },
    { name: '  list_trade_screenshots reply', ms: median(list), floorName: 'bridge round trip', floorMs: roundTrip },
    { name: 'open P&L check, table painted', ms: median(review), floorName: 'sqlite3 shell SELECT', floorMs: bareRead },
    { name: '  read_trades reply', ms: median(reads), floorName: 'sqlite3 shell SELECT', floorMs: bareRead },
    { name: 'save one row, dialog and snapshot refreshed', ms: median(save), floorName: 'sqlite3 shell SELECT', floorMs: bareRead },
    { name: '  review_trade reply', ms: median(saveCalls.review_trade), floorName: 'bridge round trip', floorMs: roundTrip },
    { name: '  read_trades reply', ms: median(saveCalls.read_trades), floorName: 'sqlite3 shell SELECT', floorMs: bareRead },
    { name: '  dashboard reply (snapshot refresh)', ms: median(saveCalls.dashboard), floorName: 'sqlite3 shell SELECT', floorMs: bareRead },
  ]);
  console.log(`  last status: ${status}`);
  if (bench.errors.length) console.log(`  page errors: ${bench.errors.join('; ')}`);
} finally {
  await bench.close();
}
