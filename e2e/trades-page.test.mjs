// The Trades tab in a real browser against the real backend: listing and paging, filters,
// sorting and day groups, the summary, the duplicate review, saved views, selection with
// undoable deletion, the CSV export into Downloads, editing and stepping in the trade detail,
// hostile names, and how it looks at 1500 and 390 pixels.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { openApp, screenshot, fakeCommands, waitInPage, cli, pastFirstRun, inlineHandlers } from './app.mjs';

const RECORD = fakeCommands({});
const HOSTILE = '"><img src=x onerror=__pwned=1>';
const HOSTILE_JS = "');window.__pwned=1//";

// Imports CSV rows (objects keyed by header) as a broker file would bring them.
function importRows(dataDir, rows) {
  const headers = Object.keys(rows[0]);
  const quote = (v) => (/[",\n]/.test(String(v)) ? `"${String(v).replace(/"/g, '""')}"` : String(v));
  const csvText = [headers.join(','), ...rows.map((r) => headers.map((h) => quote(r[h] ?? '')).join(','))].join('\n') + '\n';
  const preview = cli(dataDir, 'import_preview', { csvText });
  return cli(dataDir, 'import_commit', { previewId: preview.previewId, skipDuplicates: false });
}

// One trade a row: `pnl` of '' leaves the trade without a P&L (no exit either).
function row({ day, time = '09:30', account = 'Main', symbol = 'AAA', side = 'Buy', qty = 1, entry = 100, pnl = 10, stop = '', ticket = '', notes = '', setup = '' }) {
  const open = pnl === '';
  return {
    Date: `${day} ${time}`, Account: account, Symbol: symbol, Side: side, Qty: qty, Entry: entry,
    Exit: open ? '' : entry + 1, 'Net P&L': pnl, Stop: stop, Ticket: ticket, Notes: notes, Setup: setup,
  };
}

async function openTrades(t, { prepare, init = [], width = 1500, height = 900, env, installClock, storage } = {}) {
  const scripts = [RECORD, ...init];
  if (storage) scripts.unshift(`localStorage.setItem('quillmark.dashboard.v1', ${JSON.stringify(JSON.stringify(storage))});`);
  const app = await openApp(t, {
    width, height, env, installClock, reducedMotion: 'reduce', init: scripts,
    prepare: (dir) => { pastFirstRun(dir); if (prepare) prepare(dir); },
  });
  const { page } = app;
  await waitInPage(page, () => typeof state === 'object' && state.data && typeof renderTradesPage === 'function');
  await page.locator('.qx-nav [data-tab="trades"]').click();
  await page.waitForSelector('.trades-page');
  // Off the navigation, so its widened column no longer covers the page.
  await page.mouse.move(width - 420, height - 40);
  await page.mouse.move(width - 400, height - 30);
  return app;
}

function sent(page, command) {
  return page.evaluate((c) => window.__fakeCalls.filter((x) => x.command === c).map((x) => x.args), command);
}

const text = (page, selector) => page.locator(selector).first().innerText();
const view = (page) => page.evaluate(() => JSON.parse(JSON.stringify(prefs.tradesView)));

async function openMenu(page, name) {
  await page.locator(`[data-tp-menu="${name}"] > summary`).click();
  await page.waitForSelector(`[data-tp-menu="${name}"][open]`);
}

// Rows of the table as [symbol, cells of the named column].
function columnCells(page, label) {
  return page.evaluate((want) => {
    const heads = [...document.querySelectorAll('.tp-table thead th')].map((th) => th.textContent.replace(/[↑↓]/g, ''));
    const at = heads.indexOf(want);
    return [...document.querySelectorAll('.tp-table tbody tr[data-row]')].map((tr) => tr.children[at].textContent);
  }, label);
}

test('an empty workspace, then 100 trades paged by 48, sorted by column and grouped by day', async (t) => {
  const empty = await openTrades(t);
  assert.equal(await text(empty.page, '.tp-title'), '0 trades in All accounts · 0 not journalled · 0 with screenshots');
  assert.equal(await text(empty.page, '.tp-empty h2'), 'No trades yet');
  assert.equal(await text(empty.page, '.tp-empty p'), 'Import trades to see them here with their journal status and screenshots.');
  assert.equal(await empty.page.locator('#trades-summary').isHidden(), true);

  const days = ['2024-03-04', '2024-03-05', '2024-03-06', '2024-03-07', '2024-03-08'];
  const { page, problems } = await openTrades(t, {
    prepare: (dir) => importRows(dir, Array.from({ length: 100 }, (_, i) => row({
      day: days[i % 5], time: `${String(9 + (i % 7)).padStart(2, '0')}:${String(i % 60).padStart(2, '0')}`,
      symbol: `S${String(i).padStart(3, '0')}`, pnl: (i * 37) % 200 - 100, stop: i % 20 === 0 ? '' : 90 + (i % 9),
    }))),
  });
  assert.equal(await page.locator('.tp-card').count(), 48);
  assert.match(await text(page, '.tp-count'), /^Showing 48 of 100 matching trades/);
  await page.getByRole('button', { name: 'Show 48 more' }).click();
  assert.equal(await page.locator('.tp-card').count(), 96);
  await page.getByRole('button', { name: 'Show 4 more' }).click();
  assert.equal(await page.locator('.tp-card').count(), 100);
  assert.equal(await page.locator('.tp-more').count(), 0);

  // A search matching nothing.
  await page.locator('#trades-search').fill('zzz');
  assert.equal(await text(page, '.tp-empty h2'), 'No trades match');
  assert.equal(await text(page, '.tp-empty p'), 'Change the search or filters to see more trades.');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'trades-search');
  await page.locator('.tp-empty [data-tp="clear"]').click();
  assert.equal(await page.locator('.tp-card').count(), 48);

  // List view: the Net P&L header from "newest" stores "best", then "worst".
  await page.getByRole('button', { name: 'List', exact: true }).click();
  await page.locator('[data-tp-sort="pnl"]').click();
  assert.equal((await view(page)).sort, 'best');
  await page.locator('[data-tp-sort="pnl"]').click();
  assert.equal((await view(page)).sort, 'worst');
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('data-tp-sort')), 'pnl');

  // By Stop: trades without one last in both directions (every page shown).
  await openMenu(page, 'columns');
  await page.locator('[data-tp-col="stop"]').check();
  await page.keyboard.press('Escape');
  for (const [clicks, dir] of [[1, 'asc'], [1, 'desc']]) {
    for (let i = 0; i < clicks; i++) await page.locator('[data-tp-sort="stop"]').click();
    assert.equal((await view(page)).sort, `stop:${dir}`);
    await page.getByRole('button', { name: 'Show 48 more' }).click();
    await page.getByRole('button', { name: 'Show 4 more' }).click();
    const stops = await columnCells(page, 'Stop');
    assert.equal(stops.length, 100);
    assert.ok(stops.slice(0, 95).every((s) => s !== '—'), dir);
    assert.deepEqual(stops.slice(95), ['—', '—', '—', '—', '—'], dir);
    const numbers = stops.slice(0, 95).map(Number);
    const ordered = numbers.every((n, i) => i === 0 || (dir === 'asc' ? numbers[i - 1] <= n : numbers[i - 1] >= n));
    assert.ok(ordered, `stops ${dir}`);
  }

  // Grouped by day and sorted by Net P&L: days newest first, P&L order inside each.
  await page.locator('[data-tp-key="sort"]').selectOption('best');
  await page.locator('[data-tp-key="group"]').check();
  const groups = await page.evaluate(() => [...document.querySelectorAll('.tp-day-row')].map((r) => r.querySelector('.tp-day').textContent));
  const want = await page.evaluate((list) => list.map((d) => formatDate(d, 'weekdayShortYear')), days.slice().reverse());
  assert.deepEqual(groups, want.slice(0, groups.length));
  assert.match(await text(page, '.tp-day-row'), /20 trades/);
  const firstDay = await page.evaluate(() => {
    const out = [];
    for (let tr = document.querySelector('.tp-day-row').nextElementSibling; tr && !tr.classList.contains('tp-day-row'); tr = tr.nextElementSibling) {
      out.push(Number(findTrade(tr.getAttribute('data-row')).pnl));
    }
    return out;
  });
  assert.equal(firstDay.length, 20);
  assert.deepEqual(firstDay, firstDay.slice().sort((a, b) => b - a));
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

test('"Show 48 more" adds the next trades as a full draw of the page shows them, in the gallery and in day groups', async (t) => {
  const days = ['2024-03-04', '2024-03-05', '2024-03-06'];
  const { page, problems } = await openTrades(t, {
    prepare: (dir) => importRows(dir, Array.from({ length: 110 }, (_, i) => row({
      day: days[i % 3], time: `${String(9 + (i % 7)).padStart(2, '0')}:${String(i % 60).padStart(2, '0')}`,
      symbol: `S${String(i).padStart(3, '0')}`, pnl: i % 11 === 0 ? '' : (i * 37) % 200 - 100,
    }))),
  });
  // The page as it is, then as a full draw makes it: the same markup.
  const drawnTwice = () => page.evaluate(() => {
    const shown = document.querySelector('.trades-page').outerHTML;
    renderTradesPage();
    return [shown, document.querySelector('.trades-page').outerHTML];
  });
  await page.getByRole('button', { name: 'Show 48 more' }).click();
  assert.equal(await page.locator('.tp-card').count(), 96);
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('data-tp')), 'more');
  const [gallery, galleryFull] = await drawnTwice();
  assert.equal(gallery, galleryFull);

  // Grouped by day and sorted by P&L: a day runs on over the page break, with no second day row.
  await page.getByRole('button', { name: 'List', exact: true }).click();
  await page.locator('[data-tp-key="sort"]').selectOption('best');
  await page.locator('[data-tp-key="group"]').check();
  await page.getByRole('button', { name: 'Show 48 more' }).click();
  await page.getByRole('button', { name: 'Show 14 more' }).click();
  assert.equal(await page.locator('.tp-more').count(), 0);
  assert.equal(await page.locator('.tp-table tbody tr[data-row]').count(), 110);
  assert.equal(await page.locator('.tp-day-row').count(), 3);
  assert.match(await text(page, '.tp-count'), /^Showing 110 of 110 matching trades/);
  const [grouped, groupedFull] = await drawnTwice();
  assert.equal(grouped, groupedFull);
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

test('P&L bounds, the account filter, Clear filters and a screenshot added in the detail', async (t) => {
  const prepare = (dir) => importRows(dir, [
    row({ day: '2024-03-04', account: 'Alpha', symbol: 'EXACT', pnl: -50 }),
    row({ day: '2024-03-04', time: '10:00', account: 'Alpha', symbol: 'BELOW', pnl: -50.01 }),
    row({ day: '2024-03-05', account: 'Bravo', symbol: 'WIN', pnl: 20 }),
    row({ day: '2024-03-05', time: '11:00', account: 'Bravo', symbol: 'OPEN', pnl: '' }),
  ]);
  const { page, problems } = await openTrades(t, { prepare });
  const symbols = () => page.evaluate(() => [...document.querySelectorAll('.tp-card .tp-symbol')].map((s) => s.textContent).sort());
  assert.deepEqual(await symbols(), ['BELOW', 'EXACT', 'OPEN', 'WIN']);

  await openMenu(page, 'more');
  assert.equal(await page.locator('[data-tp-key="account"]').count(), 1);
  await page.locator('[data-tp-key="pnlMin"]').pressSequentially('-50');
  assert.deepEqual(await symbols(), ['EXACT', 'WIN']);
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('data-tp-key')), 'pnlMin');
  await page.locator('[data-tp-key="pnlMin"]').fill('1e400');
  assert.deepEqual(await symbols(), ['BELOW', 'EXACT', 'WIN']);
  assert.equal(await text(page, '[data-tp-menu="more"] .tp-badge'), '1');
  await page.locator('[data-tp-key="account"]').selectOption({ label: 'Bravo' });
  assert.deepEqual(await symbols(), ['WIN']);
  assert.equal(await text(page, '[data-tp-menu="more"] .tp-badge'), '2');
  // A click outside closes the menu.
  await page.locator('.tp-title').click();
  assert.equal(await page.locator('[data-tp-menu][open]').count(), 0);

  // Clear filters keeps the layout, sort, columns and grouping.
  await page.getByRole('button', { name: 'List', exact: true }).click();
  await page.locator('[data-tp-key="sort"]').selectOption('worst');
  await openMenu(page, 'columns');
  await page.locator('[data-tp-col="fees"]').check();
  await page.locator('.tp-title').click();
  await page.locator('[data-tp-key="group"]').check();
  await page.locator('#trades-search').fill('w');
  await page.locator('.tp-toolbar [data-tp="clear"]').click();
  const after = await view(page);
  assert.deepEqual([after.view, after.sort, after.group, after.columns.includes('fees'), after.account, after.pnlMin],
    ['list', 'worst', true, true, 'all', '']);
  assert.equal(await page.locator('#trades-search').inputValue(), '');
  assert.equal(await page.locator('.tp-toolbar [data-tp="clear"]').count(), 0);

  // A screenshot added in the detail puts the trade under "With screenshots".
  await page.getByRole('button', { name: 'Gallery', exact: true }).click();
  await page.locator('[data-tp-key="shots"]').check();
  assert.equal(await page.locator('.tp-empty h2').innerText(), 'No trades match');
  await page.locator('[data-tp-key="shots"]').uncheck();
  await page.locator('.tp-card', { hasText: 'WIN' }).locator('.tp-card-open').click();
  await page.waitForSelector('#trade-detail-dialog[open]');
  await page.evaluate(async () => {
    const canvas = document.createElement('canvas');
    canvas.width = 640;
    canvas.height = 400;
    const ctx = canvas.getContext('2d');
    ctx.fillStyle = '#1d3557';
    ctx.fillRect(0, 0, 640, 400);
    const blob = await new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
    const input = document.querySelector('#trade-detail-dialog [data-shot-file]');
    const dt = new DataTransfer();
    dt.items.add(new File([blob], 'chart.png', { type: 'image/png' }));
    input.files = dt.files;
    input.dispatchEvent(new Event('change', { bubbles: true }));
  });
  await waitInPage(page, () => document.querySelector('#trade-detail-dialog .shot-status')?.textContent === 'Screenshot saved.');
  await page.keyboard.press('Escape');
  await page.locator('[data-tp-key="shots"]').check();
  assert.deepEqual(await symbols(), ['WIN']);
  assert.match(await text(page, '.tp-title'), /· 1 with screenshots$/);
  await waitInPage(page, () => document.querySelector('.tp-card img[data-shot]')?.src.startsWith('data:image/jpeg'));
  assert.deepEqual(problems, { errors: [], failedRequests: [] });

});

test('with one account selected the account filter is not offered or counted', async (t) => {
  const prepare = (dir) => importRows(dir, [
    row({ day: '2024-03-04', account: 'Alpha', symbol: 'A1' }),
    row({ day: '2024-03-05', account: 'Bravo', symbol: 'B1' }),
  ]);
  const { page } = await openTrades(t, { prepare, storage: { account: 'Alpha', tradesView: { account: 'Bravo' } } });
  assert.match(await text(page, '.tp-title'), /^1 trade in Alpha/);
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.tp-card .tp-symbol')].map((s) => s.textContent)), ['A1']);
  assert.equal(await page.locator('[data-tp-menu="more"] .tp-badge').count(), 0);
  assert.equal(await page.locator('.tp-toolbar [data-tp="clear"]').count(), 0);
  await openMenu(page, 'more');
  assert.equal(await page.locator('[data-tp-key="account"]').count(), 0);
});

test('the summary of the matching trades, with one request in flight while the search is typed', async (t) => {
  const prepare = (dir) => {
    cli(dir, 'save_breakeven_rule', { rule: { mode: 'dollar', amount: 5, r: 0.1 } });
    importRows(dir, [
      row({ day: '2024-03-04', symbol: 'WIN', pnl: 100 }),
      row({ day: '2024-03-04', time: '10:00', symbol: 'LOSS', pnl: -50 }),
      row({ day: '2024-03-05', symbol: 'FLAT', pnl: 2 }),
      row({ day: '2024-03-05', time: '10:00', symbol: 'OPEN', pnl: '' }),
    ]);
  };
  const hold = fakeCommands({
    trade_summary: 'if (window.__hold) await new Promise((r) => { window.__release = r; }); return bridge.invoke("trade_summary", args);',
  });
  const { page, problems } = await openTrades(t, { prepare, init: [hold] });
  await waitInPage(page, () => document.querySelector('#trades-summary:not([hidden]):not(.is-stale)'));
  const cells = await page.evaluate(() => [...document.querySelectorAll('.ts-cell')].map((c) => [...c.children].map((x) => x.textContent)));
  assert.deepEqual(cells, [
    ['Net P&L', '+$52.00', '3 trades'], ['Win rate', '50%', '1 W · 1 L · 1 BE'], ['Avg win', '+$100.00'], ['Avg loss', '-$50.00'],
    ['Profit factor', '2.04'], ['Expectancy', '+$17.33', 'per trade'],
  ]);
  assert.equal(await text(page, '.ts-note'), '1 trade without a P&L is left out. Check P&L');
  assert.equal(await page.locator('.ts-value').first().getAttribute('class'), 'ts-value positive');
  await page.getByRole('button', { name: 'Check P&L' }).click();
  await page.waitForSelector('#pnl-review-dialog[open]');
  await page.keyboard.press('Escape');

  await page.evaluate(() => { window.__hold = true; });
  const before = (await sent(page, 'trade_summary')).length;
  await page.locator('#trades-search').pressSequentially('w');
  await waitInPage(page, () => typeof window.__release === 'function');
  assert.equal((await sent(page, 'trade_summary')).length, before + 1);
  await page.locator('#trades-search').pressSequentially('ixlo');
  await page.locator('#trades-search').press('Backspace');
  await page.locator('#trades-search').fill('lo');
  assert.equal((await sent(page, 'trade_summary')).length, before + 1);
  assert.equal(await page.locator('#trades-summary').getAttribute('aria-busy'), 'true');
  assert.match(await page.locator('#trades-summary').getAttribute('class'), /is-stale/);
  await page.evaluate(() => { window.__hold = false; window.__release(); });
  await waitInPage(page, () => document.querySelector('#trades-summary:not(.is-stale)'));
  const asked = await sent(page, 'trade_summary');
  assert.equal(asked.length, before + 2);
  const loss = await page.evaluate(() => allAccountTrades().find((x) => x.symbol === 'LOSS').rowIndex);
  assert.deepEqual(asked.at(-1), { rowIndices: [loss] });
  assert.equal(await text(page, '.ts-cell .ts-value'), '-$50.00');
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

test('the duplicate review marks originals and selects the extra copies', async (t) => {
  const rows = [row({ day: '2024-03-04', symbol: 'DUPA', ticket: 'T1' }), row({ day: '2024-03-05', symbol: 'DUPB', entry: 120 })];
  const { page } = await openTrades(t, { prepare: (dir) => { importRows(dir, rows); importRows(dir, rows); } });
  assert.equal(await text(page, '.tp-dupes p'),
    '2 trades look imported more than once: same ticket, or same time, symbol, prices and quantity.');
  await page.getByRole('button', { name: 'Review duplicates' }).click();
  assert.equal(await text(page, '.tp-dupes p'), 'Showing 2 groups of possible duplicates. The oldest copy in each group is marked Original.');
  const badges = await page.evaluate(() => [...document.querySelectorAll('.tp-card')].map((c) =>
    [Number(c.getAttribute('data-row')), c.querySelector('.tp-original, .tp-duplicate').textContent]));
  const sorted = badges.map((b) => b[0]);
  assert.equal(badges.length, 4);
  assert.deepEqual(badges.map((b) => b[1]), ['Original', 'Duplicate', 'Original', 'Duplicate']);
  assert.ok(sorted[0] < sorted[1] && sorted[2] < sorted[3]);
  assert.equal(await page.locator('[data-tp-key="sort"]').isDisabled(), true);
  await page.getByRole('button', { name: 'Select 2 extra copies' }).click();
  assert.equal(await text(page, '.tp-selcount'), '2 trades selected');
  assert.deepEqual(await page.evaluate(() => [...tradesSelected].sort((a, b) => a - b)), [sorted[1], sorted[3]].sort((a, b) => a - b));
  await page.getByRole('button', { name: 'Show all trades' }).click();
  assert.equal((await view(page)).dupes, false);
  assert.equal(await page.locator('.tp-card').count(), 4);
  // Asked once for this snapshot; a redraw does not ask again.
  assert.equal((await sent(page, 'duplicate_trades')).length, 1);
  assert.deepEqual((await sent(page, 'duplicate_trades'))[0], { accountId: 'all' });
});

test('saved views are named, replaced, deleted with undo, and refuse a blank name', async (t) => {
  const { page } = await openTrades(t, { prepare: (dir) => importRows(dir, [row({ day: '2024-03-04' })]) });
  const names = () => page.evaluate(() => prefs.tradesSaved.map((v) => v.name));
  const toast = () => page.locator('#trades-toast .tt-text').innerText();
  await openMenu(page, 'views');
  assert.equal(await text(page, '[data-tp-menu="views"] .tp-hint'), 'Save the current filters, sort and columns to come back to them.');
  await page.locator('[data-tp-view-name]').fill('  My   view ');
  await page.locator('[data-tp-view-name]').press('Enter');
  assert.equal(await toast(), 'Saved view “My view”.');
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('[data-tp-menu][open]').count(), 0);
  await page.locator('[data-tp-key="result"]').selectOption('win');
  await openMenu(page, 'views');
  await page.locator('[data-tp-view-name]').fill('Wins');
  await page.getByRole('button', { name: 'Save view' }).click();
  assert.deepEqual(await names(), ['My view', 'Wins']);
  assert.equal(await page.locator('.tp-view.is-current .tp-view-apply').innerText(), 'Wins Current');
  await page.getByRole('button', { name: 'Delete view My view' }).click();
  assert.equal(await toast(), 'Deleted view “My view”.');
  assert.deepEqual(await names(), ['Wins']);
  await page.locator('#trades-toast [data-toast-action]').click();
  assert.deepEqual(await names(), ['My view', 'Wins']);
  await openMenu(page, 'views');
  await page.locator('[data-tp-view-name]').fill('MY VIEW');
  await page.locator('[data-tp-view-name]').press('Enter');
  assert.deepEqual(await names(), ['MY VIEW', 'Wins']);
  await page.locator('[data-tp-view-name]').fill('   ');
  await page.locator('[data-tp-view-name]').press('Enter');
  assert.equal(await toast(), 'Enter a name for this view.');
  // Escape closes the menu onto its button; applying a view brings back its filters and clears the search.
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('[data-tp-menu][open]').count(), 0);
  assert.equal(await page.evaluate(() => document.activeElement.parentElement.getAttribute('data-tp-menu')), 'views');
  await page.locator('[data-tp-key="result"]').selectOption('loss');
  await page.locator('#trades-search').fill('abc');
  await openMenu(page, 'views');
  await page.locator('[data-tp="apply-view"]').first().click();
  assert.equal((await view(page)).result, 'win');
  assert.equal(await page.locator('#trades-search').inputValue(), '');
  assert.equal(await page.locator('[data-tp-menu][open]').count(), 0);
});

test('deleting a selection waits 8 seconds, Undo sends nothing, and then exactly one delete goes out', async (t) => {
  const { page, problems } = await openTrades(t, {
    installClock: true,
    prepare: (dir) => importRows(dir, ['AAA', 'BBB', 'CCC', 'DDD', 'EEE'].map((s, i) => row({ day: `2024-03-0${i + 1}`, symbol: s }))),
  });
  // Newest first: EEE DDD CCC BBB AAA. A click on DDD, a shift-click on BBB selects three.
  const box = (s) => page.locator('.tp-card', { hasText: s }).locator('[data-tp-select]');
  await box('DDD').click();
  await box('BBB').click({ modifiers: ['Shift'] });
  assert.equal(await text(page, '.tp-selcount'), '3 trades selected');
  assert.match(await text(page, '.tp-selbar'), /Select all 5/);
  await page.screenshot({ path: path.join('e2e', 'screenshots', 'trades-selection-1500.png') });
  const selected = await page.evaluate(() => selectedTrades().map((x) => x.rowIndex));

  await page.getByRole('button', { name: 'Delete', exact: true }).click();
  assert.equal(await page.locator('#trades-toast .tt-text').innerText(), 'Deleted 3 trades, with their journal and screenshots.');
  assert.equal(await page.locator('.tp-card').count(), 2);
  await page.clock.runFor(7000);
  await page.locator('#trades-toast [data-toast-action]').click();
  assert.equal(await page.locator('#trades-toast .tt-text').innerText(), 'Restored 3 trades.');
  assert.equal(await page.locator('.tp-card').count(), 5);
  await page.clock.runFor(10000);
  assert.deepEqual(await sent(page, 'delete_trades'), []);

  await page.evaluate((rows) => { rows.forEach((r) => tradesSelected.add(r)); renderTradesPage(); }, selected);
  await page.getByRole('button', { name: 'Delete', exact: true }).click();
  // The page's clock also runs on its own meanwhile: well inside the window, then past it.
  await page.clock.runFor(7000);
  assert.deepEqual(await sent(page, 'delete_trades'), []);
  await page.clock.runFor(1500);
  await waitInPage(page, () => document.querySelectorAll('.tp-card').length === 2 && tradesPending.size === 0);
  assert.deepEqual(await sent(page, 'delete_trades'), [{ rowIndices: selected }]);
  assert.match(await text(page, '.tp-title'), /^2 trades in All accounts/);
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

// What a selection shows: every check box and Select all box, the selected cards and rows, the
// page's selection class, the cards' box opacity and the selection bar.
function selectionShown(page) {
  return page.evaluate(() => {
    const el = document.querySelector('.trades-page');
    return {
      boxes: [...el.querySelectorAll('[data-tp-select], [data-tp="select-all"]')].map((b) => [b.getAttribute('data-tp-select'), b.checked, b.hasAttribute('checked')]),
      selected: [...el.querySelectorAll('.tp-card.is-selected, tr.is-selected')].map((x) => x.getAttribute('data-row')),
      page: el.classList.contains('has-selection'),
      opacity: [...el.querySelectorAll('.tp-card .tp-select')].map((b) => getComputedStyle(b).opacity),
      bar: el.querySelector('.tp-selbar') ? el.querySelector('.tp-selbar').innerText : null,
    };
  });
}

test('a selection change shows on the page as a fresh draw of it would', async (t) => {
  const { page, problems } = await openTrades(t, {
    installClock: true,
    prepare: (dir) => importRows(dir, ['AAA', 'BBB', 'CCC', 'DDD', 'EEE'].map((s, i) => row({ day: `2024-03-0${i + 1}`, symbol: s }))),
  });
  // Checks what is on screen, then draws the page afresh and expects the same.
  const same = async (label) => {
    const shown = await selectionShown(page);
    await page.evaluate(() => renderTradesPage());
    assert.deepEqual(await selectionShown(page), shown, label);
    return shown;
  };
  await page.locator('.tp-count [data-tp="select-all"]').check();
  let shown = await same('gallery, all selected');
  assert.equal(shown.selected.length, 5);
  assert.deepEqual(shown.opacity, ['1', '1', '1', '1', '1']);
  assert.equal(shown.bar.split('\n')[0], '5 trades selected');
  assert.equal(await page.locator('.tp-count [data-tp="select-all"]').isChecked(), true);

  await page.locator('.tp-card', { hasText: 'CCC' }).locator('[data-tp-select]').uncheck();
  shown = await same('gallery, one left out');
  assert.equal(shown.selected.length, 4);
  assert.match(shown.bar, /4 trades selected/);
  assert.match(shown.bar, /Select all 5/);
  await page.getByRole('button', { name: 'Select all 5' }).click();
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('data-tp')), 'sel-edit');
  assert.equal((await same('gallery, all again')).selected.length, 5);
  await page.getByRole('button', { name: 'Clear', exact: true }).click();
  assert.equal(await page.evaluate(() => document.activeElement.id), 'trades-search');
  shown = await same('gallery, cleared');
  assert.deepEqual([shown.selected, shown.page, shown.bar], [[], false, null]);

  // The list: the header box selects every listed row; a search afterwards keeps the matching ones.
  await page.locator('[data-tp="view"][data-value="list"]').click();
  await page.locator('.tp-table [data-tp="select-all"]').check();
  shown = await same('list, all selected');
  assert.equal(shown.selected.length, 5);
  assert.equal(await page.locator('.tp-table [data-tp="select-all"]').isChecked(), true);
  await page.locator('#trades-search').fill('bbb');
  assert.equal(await page.locator('.tp-table tbody tr[data-row]').count(), 1);
  assert.equal(await text(page, '.tp-selcount'), '1 trade selected');
  assert.equal((await same('list, searched')).selected.length, 1);
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

test('the CSV export lands in Downloads with guarded cells', async (t) => {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'qm-home-'));
  fs.mkdirSync(path.join(home, 'Downloads'));
  t.after(() => fs.rmSync(home, { recursive: true, force: true }));
  const { page, problems } = await openTrades(t, {
    env: { HOME: home, XDG_DOWNLOAD_DIR: path.join(home, 'Downloads') },
    prepare: (dir) => importRows(dir, [row({ day: '2024-03-04', symbol: 'AAA', pnl: -50, ticket: '-12', notes: '=SUM(A1)' })]),
  });
  await openMenu(page, 'export');
  assert.equal(await page.getByRole('button', { name: 'Export 1 trade as CSV' }).isEnabled(), true);
  await page.getByRole('button', { name: 'Export 1 trade as CSV' }).click();
  await waitInPage(page, () => /^Exported 1 trade to /.test(document.querySelector('#trades-toast .tt-text')?.textContent || ''));
  const today = await page.evaluate(() => localIso(new Date()));
  const file = path.join(home, 'Downloads', `Quillmark trades ${today}.csv`);
  assert.equal(await text(page, '#trades-toast .tt-text'), `Exported 1 trade to ${file}`);
  assert.deepEqual(await sent(page, 'export_trades').then((c) => c.map((a) => a.fileName)), [`Quillmark trades ${today}`]);
  let csv = fs.readFileSync(file, 'utf8');
  assert.equal(csv.charCodeAt(0), 0xfeff);
  let [head, line] = csv.slice(1).split('\r\n');
  assert.equal(head, 'Date,Exit time,Account,Symbol,Side,Quantity,Entry,Exit,Multiplier,Fees,Net P&L,Outcome,Breakeven override,Currency,' +
    'Strategy,Ticket,Stop,Target,R,Planned R:R');
  const cells = line.split(',');
  assert.equal(cells[15], "'-12");
  assert.equal(cells[10], '-50');

  await openMenu(page, 'export');
  await page.getByLabel('Include journal answers and notes').check();
  assert.equal(await page.evaluate(() => prefs.tradesExportJournal), true);
  await page.getByRole('button', { name: 'Export 1 trade as CSV' }).click();
  await waitInPage(page, () => /\(2\)\.csv$/.test(document.querySelector('#trades-toast .tt-text')?.textContent || ''));
  csv = fs.readFileSync(path.join(home, 'Downloads', `Quillmark trades ${today} (2).csv`), 'utf8');
  [head, line] = csv.slice(1).split('\r\n');
  assert.ok(head.endsWith(',Notes'));
  assert.ok(line.endsWith(",'=SUM(A1)"));
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

test('editing in the detail: unchanged, commas, letters, emptied fields, and stepping through a selection', async (t) => {
  const prepare = (dir) => importRows(dir, ['ALPHA', 'BRAVO', 'CHARLIE'].map((s, i) => Object.assign(
    row({ day: `2024-03-0${i + 1}`, symbol: s, qty: 2, entry: 1000, pnl: 5 }), { Fees: 1.5 })));
  const { page, problems } = await openTrades(t, { prepare });
  await page.locator('.tp-card', { hasText: 'CHARLIE' }).locator('.tp-card-open').click();
  await page.waitForSelector('#trade-detail-dialog[open]');
  assert.equal(await text(page, '.td-step-count'), '1 of 3');
  await page.getByRole('button', { name: 'Edit trade' }).click();
  assert.equal(await page.evaluate(() => document.activeElement.name), 'symbol');
  assert.match(await text(page, '.te-preview'), /^Net P&L is what counts in your totals\. Leave it empty to calculate it from side, prices, quantity and multiplier\.$/);
  const field = (name) => page.locator(`.te-form [name="${name}"]`);
  await field('qty').fill('2');
  await page.getByRole('button', { name: 'Save trade' }).click();
  assert.equal(await text(page, '#trade-detail-dialog .shot-status'), 'No changes.');
  assert.equal(await page.locator('.te-form').count(), 0);
  assert.deepEqual(await sent(page, 'edit_trade'), []);

  await page.getByRole('button', { name: 'Edit trade' }).click();
  await field('entry').fill('abc');
  await page.getByRole('button', { name: 'Save trade' }).click();
  assert.equal(await text(page, '.te-status'), 'Enter a number for Entry price.');
  assert.equal(await page.evaluate(() => document.activeElement.name), 'entry');
  await field('entry').fill('1,250.5');
  await field('netPnl').fill('');
  assert.equal(await text(page, '.te-preview'),
    'Net P&L is what counts in your totals. Leave it empty to calculate it from side, prices, quantity and multiplier (now -$499.00).');
  await field('netPnl').fill('5');
  await page.getByRole('button', { name: 'Save trade' }).click();
  await waitInPage(page, () => document.querySelector('#trade-detail-dialog .shot-status')?.textContent === 'Trade saved.');
  const edited = await page.evaluate(() => detailRow);
  assert.deepEqual(await sent(page, 'edit_trade'), [{ rowIndex: edited, data: { entry: 1250.5 } }]);
  assert.equal(await page.evaluate((r) => findTrade(r).entry, edited), 1250.5);
  await page.getByRole('button', { name: 'Edit trade' }).click();
  await field('fees').fill('');
  await page.getByRole('button', { name: 'Save trade' }).click();
  await waitInPage(page, () => document.querySelector('#trade-detail-dialog .shot-status')?.textContent === 'Trade saved.');
  assert.deepEqual((await sent(page, 'edit_trade')).at(-1), { rowIndex: edited, data: { fees: null } });
  await page.keyboard.press('Escape');

  // Edit on three selected trades: a queue of forms, stepped by the buttons and the arrow keys.
  await page.locator('.tp-toolbar').waitFor();
  await page.locator('.tp-count [data-tp="select-all"]').check();
  await page.locator('.tp-selbar [data-tp="sel-edit"]').click();
  await page.waitForSelector('#trade-detail-dialog[open] .te-form');
  assert.equal(await text(page, '.td-step-count'), '1 of 3 selected');
  assert.equal(await page.evaluate(() => document.activeElement.name), 'symbol');
  await page.screenshot({ path: path.join('e2e', 'screenshots', 'trades-edit-form-1500.png') });
  // In a text field the arrows move the caret, not the trade.
  await page.keyboard.press('ArrowRight');
  assert.equal(await text(page, '.td-step-count'), '1 of 3 selected');
  await page.getByRole('button', { name: 'Next trade' }).click();
  await waitInPage(page, () => document.querySelector('.td-step-count')?.textContent === '2 of 3 selected');
  assert.equal(await page.locator('.te-form').count(), 1);
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Next trade');
  await page.keyboard.press('ArrowRight');
  await waitInPage(page, () => document.querySelector('.td-step-count')?.textContent === '3 of 3 selected');
  assert.equal(await page.getByRole('button', { name: 'Next trade' }).isDisabled(), true);
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Close trade');
  await page.keyboard.press('ArrowLeft');
  await waitInPage(page, () => document.querySelector('.td-step-count')?.textContent === '2 of 3 selected');
  await page.keyboard.press('Escape');
  // Closing the dialog ends the queue and the editing.
  await waitInPage(page, () => !document.querySelector('#trade-detail-dialog').open && tradesEditQueue === null && tradeEditing === null);
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

test('hostile names show as text, and the page looks right at 1500 and 390 pixels', async (t) => {
  for (const width of [1500, 390]) {
    const prepare = (dir) => {
      importRows(dir, [
        row({ day: '2024-03-04', account: 'Acct', symbol: HOSTILE, setup: HOSTILE, notes: HOSTILE, pnl: 120 }),
        row({ day: '2024-03-05', account: 'Acct', symbol: HOSTILE_JS, setup: HOSTILE_JS, notes: HOSTILE_JS, pnl: -40 }),
        row({ day: '2024-03-05', time: '11:15', account: 'Other', symbol: 'NQ', setup: 'Breakout', pnl: '' }),
      ]);
    };
    const { page, problems } = await openTrades(t, { prepare, width, height: 900 });
    const named = await page.evaluate(([a, b]) => {
      const ok = renameAccount('Acct', a.repeat(2).slice(0, 32));
      const views = [{ name: b, view: {} }, { name: a, view: {} }];
      prefs.tradesSaved = views;
      renderTradesPage();
      return ok;
    }, [HOSTILE, HOSTILE_JS]);
    assert.equal(named, true);
    const texts = await page.evaluate(() => [...document.querySelectorAll('.tp-card .tp-symbol')].map((s) => s.textContent));
    assert.ok(texts.includes(HOSTILE.toUpperCase()) && texts.includes(HOSTILE_JS.toUpperCase()), JSON.stringify(texts));
    await screenshot(page, `trades-gallery-${width}`);
    await openMenu(page, 'views');
    assert.ok((await text(page, '.tp-views')).includes(HOSTILE_JS));
    await page.keyboard.press('Escape');
    await openMenu(page, 'more');
    await screenshot(page, `trades-more-filters-${width}`);
    await page.keyboard.press('Escape');
    await page.getByRole('button', { name: 'List', exact: true }).click();
    await openMenu(page, 'columns');
    for (const col of ['entry', 'exit', 'qty', 'r', 'duration', 'mistakes']) await page.locator(`[data-tp-col="${col}"]`).check();
    await page.keyboard.press('Escape');
    await page.locator('[data-tp-key="group"]').check();
    await page.locator('.tp-table [data-tp="select-all"]').check();
    await screenshot(page, `trades-list-${width}`);
    await page.locator('.tp-open-date').first().click();
    await page.waitForSelector('#trade-detail-dialog[open]');
    await page.getByRole('button', { name: 'Edit trade' }).click();
    await screenshot(page, `trades-edit-form-${width}`);
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.deepEqual(await inlineHandlers(page), []);
    assert.deepEqual(problems, { errors: [], failedRequests: [] });
  }
});
