// The P&L check in a real browser against the real backend: the flagged trades split into
// "Not in totals" and "Missing details", the live preview and outlines of a row, the refusal of
// what is not a number, row-by-row saving, and the hostile texts that must stay text in the
// trade detail, the viewer and the check.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { openApp, screenshot, fakeCommands, waitInPage, cli, pastFirstRun } from './app.mjs';

const RECORD = fakeCommands({});
const HOSTILE_SYMBOL = '"><img src=x onerror=__pwned=1>';
const HOSTILE_CAPTION = "');window.__pwned=1//";

function manual(dataDir, trade) {
  return cli(dataDir, 'add_manual_trade', { trade }).rowIndex;
}

// +100 and -50 trades that need nothing, an MSFT Long (qty 2, entry 100, multiplier 20) whose
// exit and Net P&L were cleared, and a QQQ trade of Net P&L 1 whose side was cleared.
function flagged(dataDir) {
  pastFirstRun(dataDir);
  const rows = {};
  rows.aaa = manual(dataDir, { date: '2024-03-04', time: '09:30', symbol: 'AAA', side: 'Long', qty: 1, entry: 100, exit: 200 });
  rows.bbb = manual(dataDir, { date: '2024-03-05', time: '10:00', symbol: 'BBB', side: 'Short', qty: 1, entry: 100, exit: 150 });
  rows.msft = manual(dataDir, { date: '2024-03-06', time: '11:00', symbol: 'MSFT', side: 'Long', qty: 2, entry: 100, exit: 101, multiplier: 20 });
  cli(dataDir, 'edit_trade', { rowIndex: rows.msft, data: { exit: null, netPnl: null } });
  rows.qqq = manual(dataDir, { date: '2024-03-07', time: '12:00', symbol: 'QQQ', side: 'Long', netPnl: 1 });
  cli(dataDir, 'edit_trade', { rowIndex: rows.qqq, data: { side: '' } });
  fs.writeFileSync(path.join(dataDir, 'rows.json'), JSON.stringify(rows));
}

async function open(t, prepare, options = {}) {
  const app = await openApp(t, { reducedMotion: 'reduce', prepare, ...options, init: [RECORD] });
  app.rows = JSON.parse(fs.readFileSync(path.join(app.host.dataDir, 'rows.json'), 'utf8'));
  await waitInPage(app.page, () => typeof state === 'object' && state.data && typeof openPnlReview === 'function');
  return app;
}

async function openReview(page) {
  await page.evaluate(() => desktop.openReview());
  await page.waitForSelector('#pnl-review-dialog[open]');
}

function sent(page, command) {
  return page.evaluate((c) => window.__fakeCalls.filter((x) => x.command === c).map((x) => x.args), command);
}

function status(page) {
  return page.locator('#pnl-review-dialog .review-status').textContent();
}

function waitStatus(page, text) {
  return waitInPage(page, (want) => document.querySelector('#pnl-review-dialog .review-status')?.textContent === want, text);
}

test('the check lists the flagged trades, previews a row\'s P&L and refuses what is not a number', async (t) => {
  const { page, rows, problems } = await open(t, flagged);
  await openReview(page);
  assert.equal((await sent(page, 'read_trades')).length, 1);
  assert.equal(await page.locator('#pnl-review-title').textContent(), '2 trades to check');
  const tabs = await page.getByRole('tab').allTextContents();
  assert.deepEqual(tabs, ['Not in totals 1', 'Missing details 1']);
  assert.equal(await page.getByRole('tab', { name: /Not in totals/ }).getAttribute('aria-selected'), 'true');
  assert.match(await page.locator('.rv-hint').textContent(), /^These trades are left out of your totals\./);

  const row = page.locator(`#pnl-review-dialog tr[data-row="${rows.msft}"]`);
  assert.equal(await row.locator('.rv-chip').allTextContents().then((c) => c.join(',')), 'P&L missing');
  // Focus starts in the table.
  assert.equal(await page.evaluate(() => document.activeElement.name), 'symbol');
  // The empty fields the flag points at are outlined until the P&L can be worked out.
  assert.deepEqual(await row.locator('.is-missing').evaluateAll((els) => els.map((e) => e.name)), ['exit', 'netPnl']);
  assert.equal(await row.locator('.rv-calc').textContent(), 'Needs all fields');
  assert.equal(await row.locator('.rv-save').isDisabled(), true);

  await row.locator('input[name="exit"]').fill('101.5');
  assert.equal(await row.locator('.rv-calc').textContent(), 'Calculated');
  assert.equal(await row.locator('.rv-calc').getAttribute('class'), 'rv-calc positive');
  assert.equal(await row.locator('input[name="netPnl"]').getAttribute('placeholder'), '+$60.00');
  assert.equal(await row.locator('.is-missing').count(), 0);
  assert.equal(await row.locator('.rv-save').isDisabled(), false);
  assert.match(await row.getAttribute('class'), /is-changed/);

  await row.locator('input[name="qty"]').fill('');
  assert.equal(await row.locator('.rv-calc').textContent(), 'Needs all fields');
  assert.deepEqual(await row.locator('.is-missing').evaluateAll((els) => els.map((e) => e.name)), ['qty', 'netPnl']);
  assert.equal(await row.locator('input[name="netPnl"]').getAttribute('placeholder'), 'Net P&L');

  await row.locator('input[name="qty"]').fill('abc');
  await row.locator('.rv-save').click();
  assert.equal(await status(page), 'Enter a number for Quantity.');
  assert.equal(await page.evaluate(() => document.activeElement.name), 'qty');
  assert.equal((await sent(page, 'review_trade')).length, 0);

  // Back to its starting value the row has nothing to save.
  await row.locator('input[name="qty"]').fill('2');
  await row.locator('input[name="exit"]').fill('');
  assert.equal(await row.locator('.rv-save').isDisabled(), true);
  assert.doesNotMatch(await row.getAttribute('class'), /is-changed/);

  // A Short preview is negated; a typed Net P&L wins over the preview.
  await row.locator('select[name="side"]').selectOption('Short');
  await row.locator('input[name="exit"]').fill('101.5');
  assert.equal(await row.locator('input[name="netPnl"]').getAttribute('placeholder'), '-$60.00');
  assert.equal(await row.locator('.rv-calc').getAttribute('class'), 'rv-calc negative');
  await row.locator('input[name="netPnl"]').fill('12');
  assert.equal(await row.locator('.rv-calc').textContent(), '');
  await screenshot(page, 'pnl-review');
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

test('each row saves on its own, sends only what changed, and the check empties to its done message', async (t) => {
  const { page, rows, problems } = await open(t, flagged);
  await openReview(page);
  const msft = page.locator(`#pnl-review-dialog tr[data-row="${rows.msft}"]`);
  await msft.locator('input[name="exit"]').fill('101.5');
  await msft.locator('.rv-save').click();
  await waitStatus(page, 'Saved MSFT.');
  assert.deepEqual(await sent(page, 'review_trade'), [{ rowIndex: rows.msft, data: { exit: 101.5 } }]);
  assert.equal(await page.locator('#pnl-review-title').textContent(), '1 trade to check');
  assert.equal(await page.locator('#pnl-review-dialog .rv-tabs').count(), 0);
  assert.match(await page.locator('.rv-hint').textContent(), /^These trades already count in your totals/);
  assert.equal(await msft.count(), 0);
  // The check reloaded the trades and the page its snapshot.
  assert.equal((await sent(page, 'read_trades')).length, 2);
  assert.ok((await sent(page, 'dashboard')).length >= 2);
  assert.equal(await page.evaluate((r) => findTrade(r).pnl, rows.msft), 60);

  const qqq = page.locator(`#pnl-review-dialog tr[data-row="${rows.qqq}"]`);
  assert.equal(await qqq.locator('select[name="side"]').inputValue(), '');
  assert.equal(await qqq.locator('input[name="netPnl"]').inputValue(), '1');
  await qqq.locator('input[name="qty"]').fill('1,000');
  await qqq.locator('input[name="qty"]').press('Enter');
  await waitStatus(page, 'Saved QQQ. It still needs a check.');
  assert.deepEqual((await sent(page, 'review_trade'))[1], { rowIndex: rows.qqq, data: { qty: 1000 } });

  await qqq.locator('input[name="netPnl"]').fill('1.5');
  await qqq.locator('input[name="netPnl"]').press('Enter');
  // The row is drawn afresh from the saved trade.
  await waitInPage(page, (r) => document.querySelector(`#pnl-review-dialog tr[data-row="${r}"] input[name="netPnl"]`)
    ?.getAttribute('data-original') === '1.5', rows.qqq);
  assert.equal(await status(page), 'Saved QQQ. It still needs a check.');
  assert.deepEqual((await sent(page, 'review_trade'))[2], { rowIndex: rows.qqq, data: { netPnl: 1.5 } });
  assert.equal(await page.evaluate(() => document.activeElement.name), 'symbol', 'focus stays on the row');

  // A refusal keeps the row as typed, with the backend's message.
  await qqq.locator('input[name="entry"]').fill('0');
  await qqq.locator('.rv-save').click();
  await waitStatus(page, 'Prices, quantity and multiplier must be above zero');
  assert.equal(await qqq.locator('input[name="entry"]').inputValue(), '0');
  assert.equal(await qqq.locator('.rv-save').textContent(), 'Save');
  assert.equal(await qqq.locator('.rv-save').isDisabled(), false);
  await qqq.locator('input[name="entry"]').fill('');

  await qqq.locator('select[name="side"]').selectOption('Long');
  await qqq.locator('.rv-save').click();
  await waitInPage(page, () => document.querySelector('#pnl-review-title').textContent === 'All trades checked');
  assert.equal(await status(page), 'Saved QQQ.');
  assert.equal(await page.locator('.rv-done p').textContent(), 'Every trade has a usable P&L and the details it needs.');
  await page.getByRole('button', { name: 'Close', exact: true }).click();
  await waitInPage(page, () => !document.querySelector('#pnl-review-dialog').open);

  // Opening again reads the trades again and shows the done state.
  await openReview(page);
  assert.equal((await sent(page, 'read_trades')).length, 6);
  assert.equal(await page.locator('#pnl-review-title').textContent(), 'All trades checked');
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Close P&L check');
  await page.mouse.click(5, 5);
  await waitInPage(page, () => !document.querySelector('#pnl-review-dialog').open);
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

test('a failed load shows the error and opens nothing; the tab chosen is kept on reopening', async (t) => {
  const failing = fakeCommands({ read_trades: 'if (window.__failReads) throw new Error("Database is busy"); return bridge.invoke("read_trades", args);' });
  const app = await openApp(t, { reducedMotion: 'reduce', prepare: flagged, init: [failing] });
  const { page } = app;
  await waitInPage(page, () => typeof state === 'object' && state.data && typeof openPnlReview === 'function');
  await page.evaluate(() => { window.__failReads = true; });
  await page.evaluate(() => desktop.openReview());
  await page.waitForSelector('.app-message-dialog[open]');
  assert.match(await page.locator('.app-message-dialog').textContent(), /Something went wrong.*Database is busy/);
  assert.equal(await page.locator('#pnl-review-dialog[open]').count(), 0);
  await page.locator('.app-message-dialog [data-ok]').click();

  await page.evaluate(() => { window.__failReads = false; });
  await openReview(page);
  await page.getByRole('tab', { name: /Missing details/ }).click();
  assert.equal(await page.getByRole('tab', { name: /Missing details/ }).getAttribute('aria-selected'), 'true');
  await page.keyboard.press('Escape');
  await openReview(page);
  assert.equal(await page.getByRole('tab', { name: /Missing details/ }).getAttribute('aria-selected'), 'true');
  assert.deepEqual(app.problems.errors, []);
});

// A flagged trade with a hostile symbol and a screenshot with a hostile caption.
function hostile(dataDir) {
  pastFirstRun(dataDir);
  const row = manual(dataDir, { date: '2024-03-04', time: '09:30', symbol: 'AAA', side: 'Long', qty: 1, entry: 100, exit: 200 });
  cli(dataDir, 'edit_trade', { rowIndex: row, data: { symbol: HOSTILE_SYMBOL, setup: HOSTILE_CAPTION } });
  const flaggedRow = manual(dataDir, { date: '2024-03-05', time: '10:00', symbol: 'BBB', side: 'Long', qty: 1, entry: 100, exit: 200 });
  cli(dataDir, 'edit_trade', { rowIndex: flaggedRow, data: { symbol: HOSTILE_SYMBOL, exit: null, netPnl: null } });
  fs.writeFileSync(path.join(dataDir, 'rows.json'), JSON.stringify({ row, flaggedRow }));
}

test('hostile symbols and captions stay text in the detail, the viewer and the check', async (t) => {
  const { page, rows, problems } = await open(t, hostile);
  const noHandlers = () => page.evaluate(() => [...document.querySelectorAll('dialog, dialog *')]
    .filter((el) => [...el.attributes].some((a) => /^on/i.test(a.name))).map((el) => el.outerHTML.slice(0, 80)));

  await page.evaluate((r) => openTradeDetail(r), rows.row);
  await page.waitForSelector('#trade-detail-dialog[open]');
  await page.evaluate(async ([r, caption]) => {
    const canvas = document.createElement('canvas');
    canvas.width = 800;
    canvas.height = 500;
    const ctx = canvas.getContext('2d');
    ctx.fillStyle = '#264653';
    ctx.fillRect(0, 0, 800, 500);
    ctx.fillStyle = '#e9c46a';
    ctx.fillRect(100, 120, 600, 240);
    const blob = await new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
    const prepared = await prepareScreenshot(new File([blob], 'x.png', { type: 'image/png' }));
    await saveScreenshotPayload(r, Object.assign(prepared, { caption }));
  }, [rows.row, HOSTILE_CAPTION]);
  await page.waitForSelector('#trade-detail-dialog .shot-open img[src]');
  assert.equal(await page.locator('#trade-detail-title').textContent(), HOSTILE_SYMBOL);
  assert.equal(await page.locator('#trade-detail-dialog .td-fact dd').nth(3).textContent(), HOSTILE_CAPTION);
  assert.equal(await page.locator('#trade-detail-dialog .shot-caption').inputValue(), HOSTILE_CAPTION);
  assert.equal(await page.locator('#trade-detail-dialog .shot-open').getAttribute('aria-label'), `View screenshot 1: ${HOSTILE_CAPTION}`);
  for (const [width, name] of [[1500, 'wide'], [390, 'narrow']]) {
    await page.setViewportSize({ width, height: 900 });
    await screenshot(page, `trade-detail-hostile-${name}`);
  }
  const columns = await page.evaluate(() => getComputedStyle(document.querySelector('.td-facts')).gridTemplateColumns.split(' ').length);
  assert.equal(columns, 2, 'two fact columns on a narrow window');
  await page.setViewportSize({ width: 1500, height: 900 });

  await page.locator('#trade-detail-dialog .shot-open').click();
  await page.waitForSelector('#shot-viewer .sv-body img[src]');
  assert.equal(await page.locator('#shot-viewer .sv-title').textContent(), `1 of 1 · ${HOSTILE_CAPTION}`);
  assert.deepEqual(await noHandlers(), []);
  for (const [width, name] of [[1500, 'wide'], [390, 'narrow']]) {
    await page.setViewportSize({ width, height: 900 });
    await screenshot(page, `trade-viewer-hostile-${name}`);
  }
  await page.setViewportSize({ width: 1500, height: 900 });
  await page.keyboard.press('Escape');
  await page.keyboard.press('Escape');
  await waitInPage(page, () => !document.querySelector('dialog[open]'));

  await openReview(page);
  const row = page.locator(`#pnl-review-dialog tr[data-row="${rows.flaggedRow}"]`);
  assert.equal(await row.locator('input[name="symbol"]').inputValue(), HOSTILE_SYMBOL);
  assert.equal(await page.locator('#pnl-review-dialog img').count(), 0);
  for (const [width, name] of [[1500, 'wide'], [390, 'narrow']]) {
    await page.setViewportSize({ width, height: 900 });
    await screenshot(page, `pnl-review-hostile-${name}`);
  }
  await row.locator('input[name="exit"]').fill('210');
  await row.locator('.rv-save').click();
  await waitStatus(page, `Saved ${HOSTILE_SYMBOL}.`);
  assert.deepEqual(await noHandlers(), []);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(problems.errors, []);
});
