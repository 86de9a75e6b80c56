// How a trader reads their trading on the dashboard: the key-stat cards and stacking them by drag,
// Time & session with its tabs and session windows, Symbols, Streaks, Long vs short, the Scores
// overview with its pop-ups, hostile names, and screenshots of the ten cards at every size.
import test from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { openApp, cli, pastFirstRun, screenshot, waitInPage, inlineHandlers, fakeCommands, dayKey, seedDashboardPrefs as seedPrefs } from './app.mjs';
import { screenshotDir } from './host.mjs';

// The whole page, for cards below the fold.
async function fullShot(page, name) {
  await page.evaluate(() => document.fonts.ready);
  await page.screenshot({ path: path.join(screenshotDir, `${name}.png`), fullPage: true });
}

const PREFS_KEY = 'quillmark.dashboard.v1';
const STATS = ['tradeWinRate', 'avgRR', 'dayWinRate', 'avgWinLoss', 'profitFactor'];
const ANALYSIS = ['scoresOverview', 'timeSession', 'symbols', 'streaks', 'direction'];

function trade(dataDir, offset, time, netPnl, more = {}) {
  return cli(dataDir, 'add_manual_trade', { trade: { date: dayKey(offset), time, symbol: 'ES', side: 'Long', netPnl, ...more } }).rowIndex;
}

function layout(rows, more = {}) {
  return { version: 2, layout: null, rows, widgets: rows.flat(), sizes: {}, heights: {}, heightPx: {}, types: {}, stacks: {},
    sidebarWidgets: [], ...more };
}

// The real dashboard reply, changed in the page by window.__alter(reply) when a test sets it.
const ALTER = fakeCommands({ dashboard: 'const r = await bridge.invoke("dashboard", args); if (window.__alter) window.__alter(r); return r;' });

async function open(t, { prefs, prepare, fake = true, ...options }) {
  const init = [seedPrefs(prefs)];
  if (fake) init.push(ALTER);
  const app = await openApp(t, { prepare, init, reducedMotion: 'reduce', ...options });
  await waitInPage(app.page, () => document.querySelector('.dashboard-grid .qx-widget'));
  return app;
}

async function alter(page, fn) {
  await page.evaluate(async (source) => {
    // eslint-disable-next-line no-new-func
    window.__alter = new Function('r', source);
    await refreshSnapshot();
    renderDashboard();
  }, fn);
}

const stored = (page) => page.evaluate((key) => JSON.parse(localStorage.getItem(key)), PREFS_KEY);
const card = (page, id) => page.locator(`.dashboard-grid > .qx-widget[data-widget="${id}"]`);
const statText = (page, id) => card(page, id).locator('.stat').first().evaluate((el) => el.innerText.replace(/\s+/g, ' ').trim());

test('key stats read the figures of the snapshot', async (t) => {
  const { page, problems } = await open(t, {
    prefs: layout([STATS.slice(0, 3), STATS.slice(3)]),
    prepare(dir) {
      pastFirstRun(dir);
      trade(dir, -4, '09:30', 100);
      trade(dir, -3, '09:30', 100);
      trade(dir, -2, '10:30', -50);
      trade(dir, -1, '11:30', 0);
    },
  });
  assert.equal(await statText(page, 'tradeWinRate'), '66.7% 2 wins 1 BE 1 loss');
  assert.equal(await statText(page, 'avgRR'), '1 : 2.00 Risk 1R Reward 2.00R');
  assert.equal(await statText(page, 'avgWinLoss'), '2.00 Avg win $100 Avg loss −$50');
  assert.equal(await statText(page, 'dayWinRate'), '66.7% 2 green 1 BE 1 red');
  assert.equal(await statText(page, 'profitFactor'), '4.00 Gross profit $200 Gross loss −$50');
  await screenshot(page, 'key-stats-1500');

  await alter(page, `Object.assign(r.analytics, { totalTrades: 3, wins: 0, losses: 0, breakeven: 3 }); r.winRate = null;`);
  assert.equal(await statText(page, 'tradeWinRate'), '— 0 wins 3 BE 0 losses');
  assert.deepEqual(await card(page, 'tradeWinRate').locator('.stat-part').evaluateAll((els) => els.map((e) => e.className)), ['stat-part even']);
  await alter(page, `Object.assign(r.analytics, { losses: 0, avgLoss: '0.00', grossLoss: '0.00', profitFactor: '∞' }); r.dailyTrades = {};`);
  assert.equal(await statText(page, 'profitFactor'), '∞ Gross profit $200 Gross loss $0');
  assert.equal(await statText(page, 'avgRR'), '— Needs a winning and a losing trade');
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

async function customize(page) {
  await page.getByRole('button', { name: 'Customize' }).click();
  await waitInPage(page, () => document.querySelector('.qx-widget.is-editing'));
  await page.waitForFunction(() => !document.documentElement.classList.contains('customize-transition'), null, { timeout: 30000 });
}

async function dragTo(page, from, x, y) {
  await from.scrollIntoViewIfNeeded();
  const box = await from.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2 + 10, box.y + box.height / 2 + 4);
  await page.mouse.move(x, y);
  await page.waitForTimeout(220);
  await page.mouse.move(x + 1, y + 1);
  await page.waitForTimeout(220);
}

async function middleOf(locator) {
  const b = await locator.boundingBox();
  return [b.x + b.width / 2, b.y + b.height / 2];
}

test('dragging a key stat onto another stacks them; Separate and presets undo it', async (t) => {
  const { page, problems } = await open(t, {
    prefs: layout([['totalMini', 'tradeWinRate'], ['profitFactor', 'avgRR']]),
    prepare(dir) {
      pastFirstRun(dir);
      trade(dir, -1, '09:30', 100);
      trade(dir, 0, '10:30', -40);
    },
  });
  await customize(page);
  const handle = (id) => page.locator(`.qx-widget[data-widget="${id}"] [data-act="widget-move"]`);
  await dragTo(page, handle('profitFactor'), ...(await middleOf(card(page, 'tradeWinRate'))));
  assert.equal(await page.locator('.widget-drag-hint').textContent(), 'Release to stack with Trade win % in one card');
  assert.equal(await card(page, 'tradeWinRate').evaluate((el) => el.classList.contains('stack-target')), true);
  await screenshot(page, 'key-stats-stack-drag-1500');
  await page.mouse.up();
  await waitInPage(page, () => !document.querySelector('.dashboard-grid > [data-widget="profitFactor"]'));
  assert.deepEqual((await stored(page)).stacks, { tradeWinRate: ['profitFactor'] });
  assert.equal(await card(page, 'tradeWinRate').locator('.widget-top h2').evaluate((h) => h.lastChild.textContent), 'Key stats');
  assert.equal(await page.locator('.stack-target').count(), 0);
  await screenshot(page, 'key-stats-stacked-edit-1500');

  await page.getByRole('button', { name: 'Separate Profit factor from this card' }).click();
  await waitInPage(page, () => document.querySelector('.dashboard-grid > [data-widget="profitFactor"]'));
  assert.deepEqual((await stored(page)).stacks, {});
  assert.deepEqual(await page.evaluate(() => getWidgetRows()), [['totalMini', 'tradeWinRate', 'profitFactor'], ['avgRR']]);

  // From beside it in the same row, where taking the card out widens the target under the pointer.
  await dragTo(page, handle('profitFactor'), ...(await middleOf(card(page, 'tradeWinRate'))));
  assert.equal(await page.locator('.widget-drag-hint').textContent(), 'Release to stack with Trade win % in one card');
  await page.mouse.up();
  await waitInPage(page, () => !document.querySelector('.dashboard-grid > [data-widget="profitFactor"]'));
  assert.deepEqual((await stored(page)).stacks, { tradeWinRate: ['profitFactor'] });

  // A key stat dropped on the middle of Total P&L goes beside it.
  await dragTo(page, handle('avgRR'), ...(await middleOf(card(page, 'totalMini'))));
  assert.notEqual(await page.locator('.widget-drag-hint').textContent(), 'Release to stack with Total P&L in one card');
  await page.mouse.up();
  await page.waitForTimeout(300);
  assert.deepEqual((await stored(page)).stacks, { tradeWinRate: ['profitFactor'] });
  assert.ok((await page.evaluate(() => getWidgetRows())).flat().includes('avgRR'));

  await page.locator('[data-act="choose-layout"][data-layout="rules"]').first().click();
  await waitInPage(page, () => JSON.parse(localStorage.getItem('quillmark.dashboard.v1')).layout === 'rules');
  assert.deepEqual((await stored(page)).stacks, {});
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

test('a fresh install shows the Default dashboard with its key stats in one card', async (t) => {
  const { page } = await openApp(t, { prepare: pastFirstRun });
  await waitInPage(page, () => document.querySelector('.dashboard-grid .qx-widget'));
  assert.deepEqual((await stored(page)).stacks, { tradeWinRate: ['avgRR', 'profitFactor'] });
  assert.equal(await card(page, 'tradeWinRate').locator('.widget-top h2').innerText(), 'Key stats');
  assert.deepEqual(await card(page, 'tradeWinRate').locator('.stack-member-name').allInnerTexts(), ['Trade win %', 'Avg R:R', 'Profit factor']);
});

test('Time & session: callouts, tabs from the keyboard, and the session windows', async (t) => {
  const { page, problems } = await open(t, {
    prefs: layout([['timeSession']], { sizes: { timeSession: 'span-12' }, heightPx: { timeSession: 460 } }),
    prepare(dir) {
      pastFirstRun(dir);
      trade(dir, -3, '09:30', 10);
      trade(dir, -3, '10:30', 20);
      trade(dir, -2, '14:30', -5);
      trade(dir, -1, '15:30', 1);
      trade(dir, -1, '', 3);
    },
  });
  const ts = card(page, 'timeSession');
  assert.deepEqual(await ts.locator('.ts-callout-sub').allInnerTexts(), Array(3).fill('Needs 5 trades with a time (4 so far)'));
  assert.deepEqual(await ts.locator('.ts-callout strong').allInnerTexts(), ['—', '—', '—']);

  // Arrow keys move along the tabs; the choice is stored.
  await ts.getByRole('tab', { name: 'Hour' }).focus();
  await page.keyboard.press('ArrowRight');
  await waitInPage(page, () => document.querySelector('.widget-timeSession .ts-tab-weekday'));
  assert.equal((await stored(page)).timeSessionTab, 'weekday');
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('data-tab')), 'weekday');
  await page.keyboard.press('ArrowRight');
  await waitInPage(page, () => document.querySelector('.widget-timeSession .ts-tab-session'));
  assert.equal((await stored(page)).timeSessionTab, 'session');
  await ts.getByRole('tab', { name: 'Hour' }).press('Enter');
  await waitInPage(page, () => document.querySelector('.widget-timeSession .ts-tab-hour'));

  // The best window and the worst that does not overlap it.
  const hours = (pnls) => `r.timeSession.hours.forEach((h) => { h.trades = 0; h.pnl = 0; });
    ${JSON.stringify(pnls)}.forEach(([h, p]) => Object.assign(r.timeSession.hours[h], { trades: 1, wins: p > 0 ? 1 : 0, losses: p < 0 ? 1 : 0, pnl: p, winRate: p > 0 ? 100 : 0 }));`;
  await alter(page, hours([[9, 50], [10, 40], [11, -30], [14, 5], [20, 1]]));
  assert.deepEqual(await ts.locator('.ts-callout strong').allInnerTexts(), ['09:00–11:00', '11:00–12:00', 'London']);
  await screenshot(page, 'time-session-hour-1500');
  await ts.locator('.ts-col.has-trades').first().hover();
  assert.match(await page.locator('#ts-tip').innerText(), /^09:00–10:00\n1 trade · 100% win rate\n\+\$50\.00$/);
  await alter(page, hours([[9, -5], [10, -50], [12, -1], [13, -2], [23, -3]]));
  assert.equal(await ts.locator('.ts-callout-sub').first().innerText(), 'No winning window yet');

  // Saving: a stored start of "9:00" is refused before anything is sent.
  await alter(page, `r.timeSession.windows[0].start = '9:00';`);
  await ts.getByRole('button', { name: 'Session windows' }).click();
  const panel = page.locator('#timeSession-settings');
  await panel.waitFor();
  await screenshot(page, 'time-session-settings-1500');
  await page.evaluate(() => { window.__fakeCalls.length = 0; });
  await panel.getByRole('button', { name: 'Save' }).click();
  const error = page.locator('dialog[open]').filter({ hasText: 'Enter session times as HH:MM.' });
  await error.waitFor();
  await error.getByRole('button', { name: 'OK' }).click();
  assert.deepEqual(await page.evaluate(() => window.__fakeCalls.filter((c) => c.command === 'save_user_setting')), []);

  await alter(page, '');
  await ts.getByRole('button', { name: 'Session windows' }).click();
  await panel.getByLabel('Sydney start').fill('');
  await panel.getByLabel('London end').fill('12:30');
  await panel.getByLabel('Show Asia').uncheck();
  await page.evaluate(() => { window.__fakeCalls.length = 0; });
  await panel.getByRole('button', { name: 'Save' }).click();
  await waitInPage(page, () => window.__fakeCalls.some((c) => c.command === 'dashboard'));
  // Background reads (the goals status, the showcase sync) may come between; only these two count.
  const sent = await page.evaluate(() => window.__fakeCalls.filter((c) => ['save_user_setting', 'dashboard'].includes(c.command))
    .map((c) => [c.command, c.args]));
  assert.deepEqual(sent[0], ['save_user_setting', { key: 'sessionWindows', value: [
    { name: 'Sydney', start: '22:00', end: '07:00', enabled: true }, { name: 'Asia', start: '00:00', end: '08:00', enabled: false },
    { name: 'London', start: '08:00', end: '12:30', enabled: true }, { name: 'New York', start: '13:00', end: '22:00', enabled: true }] }]);
  assert.equal(sent[1][0], 'dashboard');

  await ts.getByRole('button', { name: 'Session windows' }).click();
  await page.evaluate(() => { window.__fakeCalls.length = 0; });
  await panel.getByRole('button', { name: 'Reset to defaults' }).click();
  await waitInPage(page, () => window.__fakeCalls.some((c) => c.command === 'dashboard'));
  assert.deepEqual(await page.evaluate(() => window.__fakeCalls.find((c) => c.command === 'save_user_setting').args.value), [
    { name: 'Sydney', start: '22:00', end: '07:00', enabled: true }, { name: 'Asia', start: '00:00', end: '08:00', enabled: true },
    { name: 'London', start: '08:00', end: '13:00', enabled: true }, { name: 'New York', start: '13:00', end: '22:00', enabled: true }]);
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

const SYMBOLS = Array.from({ length: 40 }, (_, i) => `S${String(i).padStart(2, '0')}`);

test('Symbols, Streaks and Long vs short', async (t) => {
  const { page, problems } = await open(t, {
    prefs: layout([['symbols', 'streaks'], ['direction']], { heightPx: { symbols: 240, streaks: 240 } }),
    prepare(dir) {
      pastFirstRun(dir);
      // More symbols than the tallest row holds, so the card hides some even at its content height.
      SYMBOLS.forEach((symbol, i) => trade(dir, -1, `1${i % 10}:00`, 10 * (i + 1), { symbol }));
    },
  });
  const sym = card(page, 'symbols');
  assert.deepEqual(await sym.locator('.sym-zero').evaluateAll((els) => [...new Set(els.map((e) => e.style.left))]), ['0%']);
  await waitInPage(page, () => !document.querySelector('.widget-symbols .sym-more').hidden);
  const hidden = await sym.locator('.sym-row[hidden]').count();
  assert.ok(hidden > 0 && hidden < SYMBOLS.length);
  assert.equal(await sym.locator('.sym-more').innerText(), `${hidden} more symbol${hidden === 1 ? '' : 's'}`);
  assert.equal(await sym.locator('.sym-row:not([hidden])').last().locator('th').innerText(), [...SYMBOLS].reverse()[SYMBOLS.length - 1 - hidden]);
  await screenshot(page, 'symbols-streaks-direction-1500');

  const dir = card(page, 'direction');
  assert.equal(await dir.locator('.dir-long').evaluate((el) => el.style.width), '100%');
  await alter(page, `r.direction = { long: { trades: 0 }, short: { trades: 0 }, unknown: 3 };
    Object.assign(r.streaks, { current: { length: 3, start: '${dayKey(-3)}', end: '${dayKey(-1)}', type: 'win' },
      longestWin: { length: 5, start: '${dayKey(-20)}', end: '${dayKey(-15)}' } });`);
  assert.equal(await dir.locator('.dir-long').evaluate((el) => el.style.width), '50%');
  assert.equal(await dir.locator('.dir-unknown').innerText(), '3 unknown');
  const st = card(page, 'streaks');
  assert.equal(await st.locator('.st-record-text').innerText(), '2 more to match your best (5)');
  assert.equal(await st.locator('.st-record-bar i').evaluate((el) => el.style.width), '60%');

  await st.getByRole('button', { name: 'Streaks widget settings' }).click();
  const labels = await page.locator('#streaks-settings .settings-option').allInnerTexts();
  assert.deepEqual(labels.slice(0, 4).map((s) => s.trim()), ['Wins and losses', 'Followed plan', 'No mistakes', 'Good mindset']);
  await page.locator('#streaks-settings').getByLabel('Followed plan').check();
  await waitInPage(page, () => JSON.parse(localStorage.getItem('quillmark.dashboard.v1')).streaksType === 'plan');
  await page.keyboard.press('Escape');
  await alter(page, 'delete r.habitStreaks;');
  assert.equal(await st.locator('.widget-empty').innerText(), 'No trades with P&L yet.');
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

test('Scores overview: empty tiles, trends, and the pop-ups the tiles open', async (t) => {
  const { page, problems } = await open(t, { prefs: layout([['scoresOverview']], { sizes: { scoresOverview: 'span-12' } }), prepare: pastFirstRun });
  const so = card(page, 'scoresOverview');
  assert.deepEqual(await so.locator('.so-num').allInnerTexts(), ['—', '—', '—']);
  assert.deepEqual(await so.locator('.so-label').allInnerTexts(), Array(3).fill('Not enough data yet'));
  assert.equal(await so.locator('.score-trend, .so-weakest').count(), 0);
  await screenshot(page, 'scores-overview-empty-1500');

  await alter(page, `r.scores = { trading: { score: 58, label: 'Building', trend: -3, last30: 58, previous30: 61,
      history: Array.from({ length: 30 }, (_, i) => ({ date: '2026-01-' + String(i + 1).padStart(2, '0'), value: 40 + i })) },
    discipline: { score: 80, label: 'Strong', trend: 0, last30: 80, previous30: 80, history: [] } };
    r.tradingScore = { score: 58, label: 'Building', values: [50, 66.7, 66.7, 50, null], ratio: 2, consistency: 50 };
    r.process.disciplineScore = 80;`);
  assert.deepEqual(await so.locator('.score-trend').allInnerTexts(), ['↓3', '±0']);
  await screenshot(page, 'scores-overview-1500');
  await so.locator('[data-score="score"]').click();
  const pop = page.locator('#widget-detail-dialog.score-popup');
  await pop.waitFor();
  assert.equal(await pop.locator('h2').innerText(), 'Trading score');
  assert.deepEqual(await pop.locator('.scp-weight').allInnerTexts(), ['25%', '25%', '25%', '25%', '']);
  assert.match(await pop.locator('.scp-part').nth(4).innerText(), /no journalled trades/);
  await waitInPage(page, () => window.Chart && Chart.getChart(document.querySelector('.score-popup canvas')));
  await pop.getByText("How it's calculated").click();
  assert.match(await pop.locator('.scp-how p').innerText(), /^The average of five parts, 20% each: win rate; profit factor \(100 at 3\.0\); /);
  await screenshot(page, 'score-popup-1500');
  await pop.getByRole('button', { name: 'Close widget details' }).click();
  assert.equal(await page.locator('dialog[open]').count(), 0);
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

const HOSTILE = ['"><img src=x onerror=__pwned=1>', "');window.__pwned=1//"];

test('hostile symbols and session names stay text', async (t) => {
  const { page, problems } = await open(t, {
    prefs: layout([['timeSession']], { sidebarWidgets: ['symbols'] }),
    fake: false,
    prepare(dir) {
      pastFirstRun(dir);
      HOSTILE.forEach((symbol, i) => {
        const row = trade(dir, -1, `${String(i + 9).padStart(2, '0')}:30`, 10 + i);
        cli(dir, 'edit_trade', { rowIndex: row, data: { symbol } });
      });
      for (let i = 0; i < 4; i++) trade(dir, -2, `1${i}:15`, -5);
      cli(dir, 'save_user_setting', { key: 'sessionWindows',
        value: HOSTILE.map((name, i) => ({ name, start: i ? '12:00' : '00:00', end: i ? '00:00' : '12:00' })) });
    },
  });
  await waitInPage(page, () => document.querySelector('.rail-widget[data-widget="symbols"] .sym-row'));
  const names = await page.locator('.rail-widget[data-widget="symbols"] .sym-name').allInnerTexts();
  assert.ok(HOSTILE.every((h) => names.includes(h)));
  // A redraw under a resting pointer (a late snapshot refresh on a busy machine) drops the tip
  // until the pointer moves again, so the hover is repeated until the tip shows.
  const firstRow = page.locator('.rail-widget[data-widget="symbols"] .sym-row').first();
  for (let attempt = 0; attempt < 10; attempt++) {
    await page.mouse.move(0, 0);
    await firstRow.hover();
    if (await page.locator('#ts-tip strong').isVisible()) break;
    await page.waitForTimeout(300);
  }
  assert.ok(HOSTILE.includes((await page.locator('#ts-tip strong').innerText())));
  const ts = card(page, 'timeSession');
  await ts.getByRole('tab', { name: 'Session' }).click();
  await waitInPage(page, () => document.querySelector('.widget-timeSession .ts-tab-session'));
  assert.deepEqual((await ts.locator('.ts-names span').allInnerTexts()).slice(0, 2), HOSTILE);
  await ts.locator('.ts-col.has-trades').first().hover();
  assert.ok((await page.locator('#ts-tip strong').innerText()).startsWith(HOSTILE[0]));
  await ts.getByRole('button', { name: 'Session windows' }).click();
  assert.deepEqual(await page.locator('#timeSession-settings .ts-window-name').allInnerTexts(), HOSTILE);
  await screenshot(page, 'analysis-hostile-1500');
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(await inlineHandlers(page), []);
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

function busyWorkspace(dir) {
  pastFirstRun(dir);
  const symbols = ['ES', 'NQ', 'CL', 'GC', 'YM', 'RTY', 'ZB'];
  for (let i = 0; i < 28; i++) {
    const pnl = [120, -60, 45, -30, 80, 0, -20][i % 7] + i;
    trade(dir, -(i % 12) - 1, `${String(8 + (i % 9)).padStart(2, '0')}:${i % 2 ? '45' : '15'}`, pnl,
      { symbol: symbols[i % symbols.length], side: i % 3 ? 'Long' : 'Short' });
  }
}

const TEN = STATS.concat(ANALYSIS);

for (const [width, height] of [[1500, 1000], [390, 900]]) {
  test(`the ten cards at ${width} px: compact, normal, tall, expanded and in the sidebar`, async (t) => {
    const rows = [['tradeWinRate', 'avgRR', 'dayWinRate', 'avgWinLoss'], ['profitFactor', 'scoresOverview'], ['timeSession', 'symbols'], ['streaks', 'direction']];
    const { page, problems } = await open(t, { width, height, prefs: layout(rows), prepare: busyWorkspace });
    for (const size of ['compact', 'normal', 'tall']) {
      await page.evaluate((s) => {
        prefs.heights = {};
        prefs.heightPx = {};
        getWidgetRows().flat().forEach((id) => { prefs.heights[id] = s; prefs.heightPx[id] = { compact: 360, normal: 460, tall: 600 }[s]; });
        savePrefs();
        renderDashboard();
      }, size);
      await page.waitForTimeout(300);
      await fullShot(page, `analysis-ten-${size}-${width}`);
    }
    for (const id of ['timeSession', 'symbols', 'streaks', 'tradeWinRate']) {
      await page.evaluate((w) => openWidgetDetail(w), id);
      await page.locator('#widget-detail-dialog[open]').waitFor();
      await page.waitForTimeout(100);
      await screenshot(page, `analysis-expand-${id}-${width}`);
      await page.keyboard.press('Escape');
    }
    await page.evaluate((ids) => {
      prefs.rows = [['tradeWinRate']];
      prefs.widgets = ['tradeWinRate'];
      prefs.sidebarWidgets = ids;
      prefs.railHidden = false;
      savePrefs();
      renderDashboard();
    }, ['scoresOverview', 'timeSession', 'symbols', 'streaks', 'direction', 'avgRR']);
    await page.waitForTimeout(300);
    await fullShot(page, `analysis-sidebar-${width}`);
    assert.equal(await page.locator('.rail-widget[data-widget="timeSession"] .widget-body > .ts-tabs').count(), 1);
    assert.deepEqual(await inlineHandlers(page), []);
    assert.deepEqual(problems, { errors: [], failedRequests: [] });
  });
}
