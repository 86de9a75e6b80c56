// The dashboard as a trader meets it: the frame and its navigation, the Default layout on a fresh
// device, the P&L cards, the calendar, Recent trades and reading the charts by keyboard.
import test from 'node:test';
import assert from 'node:assert/strict';
import { openApp, cli, pastFirstRun, screenshot, waitInPage, inlineHandlers, dayKey, threeTradingDays } from './app.mjs';

async function openDashboard(t, options = {}) {
  const app = await openApp(t, { prepare: threeTradingDays, ...options });
  await waitInPage(app.page, () => document.querySelector('.dashboard-grid .qx-widget'));
  return app;
}

test('the Default dashboard on a fresh device: frame, rows, spans and heights', async (t) => {
  const { page, problems } = await openDashboard(t);
  const nav = await page.locator('.qx-sidebar nav[aria-label="Main navigation"]');
  assert.deepEqual(await nav.locator('.qx-nav-item .qx-nav-label').allTextContents(),
    ['Dashboard', 'Journal', 'Trades', 'Strategies', 'Mistakes', 'Achievements', 'Showcase']);
  assert.deepEqual(await nav.locator('.qx-nav-heading').allTextContents(), ['Analyze', 'Progress']);
  assert.equal(await nav.locator('[aria-current="page"] .qx-nav-label').textContent(), 'Dashboard');
  assert.equal(await page.locator('h1.qx-greeting-title').textContent(), 'Welcome back');
  await page.getByRole('button', { name: 'Switch trading account: All accounts' }).waitFor();
  await page.getByRole('button', { name: 'Appearance' }).waitFor();
  await page.getByRole('button', { name: '＋ Add trades' }).waitFor();

  const layout = await page.evaluate(() => Array.from(document.querySelectorAll('.dashboard-grid > .qx-widget')).map((el) => ({
    id: el.dataset.widget,
    title: el.querySelector('.widget-top h2').textContent,
    row: Number(el.style.getPropertyValue('--widget-row')),
    span: Number(el.style.getPropertyValue('--widget-span')),
    height: Math.round(el.getBoundingClientRect().height),
  })));
  assert.deepEqual(layout.map((w) => [w.row, w.title, w.span]), [
    [1, 'Total P&L', 12], [2, 'Today', 6], [2, 'This week', 6], [3, 'Trading calendar', 7], [3, 'Key stats', 5],
    [4, 'Daily consistency', 12], [5, 'Drawdown & recovery', 12]]);
  const heightOfRow = (r) => layout.find((w) => w.row === r).height;
  assert.deepEqual([heightOfRow(2), heightOfRow(5)], [180, 360]);
  // The calendar's row is its stored 460 px, raised just enough when a month's weeks would be cut.
  assert.ok(heightOfRow(3) >= 460 && heightOfRow(3) <= 560, String(heightOfRow(3)));
  const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('quillmark.dashboard.v1')));
  assert.deepEqual(stored.rows, [['totalMini'], ['daily', 'weekly'], ['calendar', 'tradeWinRate'], ['consistency'], ['drawdown']]);

  // Total P&L shows its figure only: label, figure, the change of 7 days and the record.
  const hero = page.locator('.widget-totalMini');
  assert.ok(await hero.evaluate((el) => el.classList.contains('is-hero')));
  assert.equal(await hero.locator('.hero-label').textContent(), 'Total P&L');
  await waitInPage(page, () => document.querySelector('.widget-totalMini .hero-figure').textContent === '+$120.00');
  assert.equal(await hero.locator('.hero-change').textContent(), '↑$120.00 in 7 days');
  assert.equal(await hero.locator('.hero-record').textContent(), '2W / 1L');

  // The Default dashboard stacks its key stats in one card.
  assert.deepEqual(await page.locator('.widget-tradeWinRate .stack-member-name').allTextContents(), ['Trade win %', 'Avg R:R', 'Profit factor']);
  assert.equal(await page.locator('.widget-drawdown .dd-sub').first().textContent(), 'At the high');
  await screenshot(page, 'dashboard-default-1500');
  assert.deepEqual(await inlineHandlers(page), []);
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

test('charts read by keys, and the frame marks keyboard and pointer use', async (t) => {
  const { page, problems } = await openDashboard(t);
  await waitInPage(page, () => document.querySelector('#widget-chart-weekly[aria-label]'));
  const canvas = page.locator('#widget-chart-weekly');
  assert.match(await canvas.getAttribute('aria-label'),
    /^This week\. [57] points\. Latest (Cumulative P&L .+|No result yet)\. Use left and right arrow keys to move between points\.$/);
  await canvas.focus();
  await page.keyboard.press('ArrowRight');
  const live = await page.locator('#chart-live').textContent();
  const last = await page.evaluate(() => { const s = weeklyChartSeries(); return formatDate(s[s.length - 1].x, 'long'); });
  assert.ok(live.startsWith(last + ': '), live);
  const tooltipShown = () => page.evaluate(() => {
    const chart = Chart.getChart(document.getElementById('widget-chart-weekly'));
    return chart.tooltip.opacity > 0 && chart.tooltip.getActiveElements().length > 0;
  });
  assert.equal(await tooltipShown(), true);
  await page.keyboard.press('Escape');
  assert.equal(await tooltipShown(), false);

  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.documentElement.classList.contains('is-keyboard')), true);
  await page.mouse.click(700, 150);
  assert.deepEqual(await page.evaluate(() => [document.documentElement.classList.contains('is-keyboard'),
    document.documentElement.classList.contains('pointer-mode')]), [false, true]);

  // Navigation: a page without a screen shows the frame and an empty page.
  await page.getByRole('button', { name: 'Strategies' }).click();
  assert.equal(await page.locator('div.qx-greeting-title').textContent(), 'Welcome back');
  assert.equal(await page.locator('.qx-nav-item[aria-current="page"] .qx-nav-label').textContent(), 'Strategies');
  assert.equal(await page.locator('.dashboard-grid').count(), 0);
  await page.getByRole('button', { name: 'Dashboard' }).click();
  await page.locator('.dashboard-grid').waitFor();
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

test('calendar: flat days, week cells, today open, later days idle; months move', async (t) => {
  const { page, problems } = await openApp(t, {
    prepare(dataDir) {
      pastFirstRun(dataDir);
      cli(dataDir, 'add_manual_trade', { trade: { date: dayKey(0), symbol: 'ES', side: 'Long', netPnl: 0 } });
      cli(dataDir, 'add_manual_trade', { trade: { date: dayKey(-1), symbol: 'ES', side: 'Long', netPnl: 0 } });
    },
  });
  await waitInPage(page, () => document.querySelector('.widget-calendar .cal-cell'));
  const flat = page.locator('.widget-calendar .cal-cell.flat-day').first();
  assert.match(await flat.getAttribute('aria-label'), /, flat day\. Open the day\.$/);
  assert.deepEqual((await page.locator('.widget-calendar .cal-week-num').allTextContents()).slice(0, 2), ['W1', 'W2']);
  // Drop the trades of today from what the page shows: today then opens, tomorrow does not.
  const labels = await page.evaluate(() => {
    const today = calTodayKey();
    delete state.data.calendarTrades[today];
    renderDashboard();
    const cell = (key) => document.querySelector(`.widget-calendar [data-day="${key}"]`);
    const next = new Date(calNoon(today).getTime() + 86400000);
    const tomorrow = calDayKey(next.getFullYear(), next.getMonth(), next.getDate());
    return { today: cell(today)?.getAttribute('aria-label'), tomorrow: !!cell(tomorrow), role: cell(today)?.getAttribute('role') };
  });
  assert.match(labels.today, /: no trades\. Open the day\.$/);
  assert.equal(labels.role, 'button');
  assert.equal(labels.tomorrow, false);
  const month = await page.locator('.cal-month').textContent();
  await page.getByRole('button', { name: 'Next month' }).click();
  assert.notEqual(await page.locator('.cal-month').textContent(), month);
  await page.getByRole('button', { name: 'Previous month' }).click();
  assert.equal(await page.locator('.cal-month').textContent(), month);
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

test('Total P&L counts to a new figure, or jumps with reduced motion', async (t) => {
  for (const reducedMotion of ['no-preference', 'reduce']) {
    const { page } = await openDashboard(t, { reducedMotion });
    await waitInPage(page, () => document.querySelector('.widget-totalMini .hero-figure').textContent === '+$120.00');
    const set = (total) => page.evaluate((value) => {
      state.data = Object.assign({}, state.data, {
        stats: Object.assign({}, state.data.stats, { total: value.toFixed(2) }),
        statsRaw: Object.assign({}, state.data.statsRaw, { total: value }),
      });
      renderDashboard();
    }, total);
    await set(1000);
    await waitInPage(page, () => document.querySelector('.widget-totalMini .hero-figure').textContent === '+$1,000.00');
    // Every frame's text from the change on, read in the page so a slow test runner misses none.
    const frames = await page.evaluate(() => new Promise((resolve) => {
      const figure = () => document.querySelector('.widget-totalMini .hero-figure').textContent;
      state.data = Object.assign({}, state.data, {
        stats: Object.assign({}, state.data.stats, { total: '-200.00' }),
        statsRaw: Object.assign({}, state.data.statsRaw, { total: -200 }),
      });
      const began = performance.now();
      renderDashboard();
      const seen = [[0, figure()]];
      const step = () => {
        seen.push([performance.now() - began, figure()]);
        if (seen[seen.length - 1][1] === '-$200.00' || performance.now() - began > 3000) resolve(seen);
        else requestAnimationFrame(step);
      };
      requestAnimationFrame(step);
    }));
    const [, first] = frames[0];
    const [took, last] = frames[frames.length - 1];
    assert.equal(last, '-$200.00');
    if (reducedMotion === 'reduce') {
      assert.equal(first, '-$200.00');
      continue;
    }
    assert.equal(first, '+$1,000.00', 'the count starts from the figure last shown');
    assert.ok(took >= 850 && took < 2500, `counted for ${took} ms`);
    assert.ok(new Set(frames.map((f) => f[1])).size > 3, `${frames.length} frames`);
  }
});

test('Recent trades: empty, then grouped by day; theme accents on the root', async (t) => {
  const { page, problems } = await openApp(t, { prepare: pastFirstRun });
  await waitInPage(page, () => document.querySelector('.qx-rightbar .widget-recent'));
  const recent = page.locator('.qx-rightbar .widget-recent');
  assert.equal(await recent.locator('.recent-empty p').textContent(), 'No trades yet');
  await recent.getByRole('button', { name: '＋ Add trades' }).click();
  await page.locator('#importer-dialog[open]').waitFor();
  await page.keyboard.press('Escape');

  const rows = await page.evaluate(() => {
    state.data.recentTrades = [
      { rowIndex: 3, date: '2025-06-11', symbol: 'ES', side: 'Long', pnl: 50, outcome: 'win', time: '10:00', setup: 'ORB', journalled: true, execution: { level: 4 }, realizedR: 1.5 },
      { rowIndex: 2, date: '2025-06-11', symbol: 'NQ', side: 'Short', pnl: 0, outcome: 'breakeven', time: '09:40', setup: '', journalled: false },
      { rowIndex: 1, date: '2025-06-10', symbol: '', side: '', pnl: null, outcome: null, time: '', setup: '', journalled: false },
    ];
    state.data.calendarTrades = { '2025-06-11': 50 };
    renderDashboard();
    return Array.from(document.querySelectorAll('.qx-rightbar .recent-list > li')).map((li) => li.className +
      (li.querySelector('.recent-open') ? ' | ' + li.querySelector('.recent-open').getAttribute('aria-label') : ' | ' + li.textContent));
  });
  assert.deepEqual(rows.map((r) => r.replace(/\| \w{3}, .*?(?=[+-]|\$)/, '| DAY ')), [
    'recent-day | DAY +$50.00',
    'recent-row is-win | ES, Long, 10:00, ORB, +$50.00. Open trade',
    'recent-row is-flat | NQ, Short, 09:40, $0.00. Open trade',
    'recent-day | DAY $0.00',
    'recent-row is-flat | Unknown, Tue, 10 Jun, Review. Open trade'.replace('Tue, 10 Jun', rows[4].split(', ')[1] + ', ' + rows[4].split(', ')[2]),
  ]);

  // A short card hides rows from the bottom, never leaving a day header alone.
  const fit = await page.evaluate(() => {
    const card = document.querySelector('.qx-rightbar .widget-recent');
    card.style.setProperty('--rail-height', '150px');
    fitRecentTrades();
    return Array.from(card.querySelectorAll('.recent-list > li')).map((li) => (li.hidden ? '-' : '+') + li.className.split(' ')[0]);
  });
  assert.equal(fit[0], '+recent-day');
  assert.equal(fit[1], '+recent-row');
  const lastShown = fit.filter((f) => f.startsWith('+')).pop();
  assert.equal(lastShown, '+recent-row');

  const themes = await page.evaluate(() => {
    const read = () => [getComputedStyle(document.documentElement).getPropertyValue('--accent').trim(),
      getComputedStyle(document.documentElement).getPropertyValue('--accent-ink').trim()];
    const out = {};
    chooseTheme('daylight');
    out.daylight = read();
    prefs.accent = 'gold';
    applyTheme();
    out.daylightGold = read();
    chooseTheme('midnight');
    out.midnightGold = read();
    out.mode = document.documentElement.dataset.theme;
    return out;
  });
  assert.deepEqual(themes, { daylight: ['#397caf', '#ffffff'], daylightGold: ['#8a6a12', '#ffffff'], midnightGold: ['#e6c66e', '#10161f'], mode: 'dark' });
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

test('hostile names stay text everywhere the dashboard shows them', async (t) => {
  const hostileAccount = '"><img src=x onerror=__pwned=1>';
  const { page, problems } = await openApp(t, {
    prepare(dataDir) {
      pastFirstRun(dataDir);
      const created = cli(dataDir, 'create_account', { name: hostileAccount });
      const id = created.accountId;
      for (const [offset, netPnl] of [[0, 25], [-1, -10]]) {
        cli(dataDir, 'add_manual_trade', {
          trade: { date: dayKey(offset), time: '10:15', account: id, symbol: "');window.__pwned=2//", side: 'Long', netPnl, setup: '<b>x</b>' },
        });
      }
      cli(dataDir, 'save_user_setting', { key: 'onboarding', value: { status: 'skipped' } });
    },
    init: [`localStorage.setItem('quillmark.dashboard.v1', JSON.stringify({ version: 2, sidebarWidgets: ['recent'] }))`],
  });
  await waitInPage(page, () => document.querySelector('.qx-rightbar .recent-row'));
  // Select the hostile account the way the account switch stores it.
  await page.evaluate(async () => {
    const id = state.data.accounts.find((a) => a.id && a.id !== 'all').id;
    prefs.account = id;
    savePrefs();
    state.data = await desktop.invoke('dashboard', { accountId: id });
    renderDashboard();
  });
  await page.locator('.recent-symbol').first().waitFor();
  assert.equal(await page.locator('.account-switch-name').textContent(), hostileAccount);
  assert.equal(await page.locator('.account-switch').getAttribute('aria-label'), `Switch trading account: ${hostileAccount}`);
  const symbol = "');WINDOW.__PWNED=2//";
  assert.equal(await page.locator('.recent-symbol').first().evaluate((el) => el.firstChild.textContent.trim()), symbol);
  assert.equal(await page.locator('.recent-strategy').first().textContent(), '<b>x</b>');
  assert.match(await page.locator('.recent-open').first().getAttribute('aria-label'), /^'\);WINDOW\.__PWNED=2\/\/, Long, 10:15, <b>x<\/b>, \+\$25\.00\. Open trade$/);
  assert.match(await page.locator('.widget-calendar .profit-day').first().getAttribute('aria-label'), /: \+\$25\.00, 1 trades/);
  await waitInPage(page, () => document.querySelector('#widget-chart-daily[aria-label]'));
  await page.locator('#widget-chart-daily').focus();
  await page.keyboard.press('ArrowRight');
  assert.match(await page.locator('#chart-live').textContent(), /Trade '\);WINDOW\.__PWNED=2\/\/ Long \+\$25\.00 \(<b>x<\/b>\)$/);
  assert.equal(await page.locator('.qx-widget b, .qx-rightbar b, .qx-topbar img[src="x"]').count(), 0);

  // The Today detail and the Performance overview of that account keep every value as text.
  await page.keyboard.press('Escape');
  await page.locator('.widget-daily .chart-figure').click();
  const detail = page.locator('#widget-detail-dialog');
  assert.equal(await detail.locator('.eyebrow').textContent(), hostileAccount);
  const labels = await detail.locator('tbody td:first-child').allTextContents();
  assert.ok(labels.some((label) => label.includes(symbol)), labels.join(' | '));
  await page.keyboard.press('Escape');
  await page.locator('.widget-totalMini .expand-target').first().click();
  const overview = page.locator('#widget-detail-dialog.pnl-explorer');
  assert.equal(await overview.locator('.eyebrow').textContent(), hostileAccount);
  assert.deepEqual(await overview.locator('[data-day]').evaluateAll((els) => els.map((el) => el.dataset.day)), [dayKey(-1), dayKey(0)]);
  assert.equal(await page.locator('dialog b, dialog img').count(), 0);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(await inlineHandlers(page), []);
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

test('a phone-wide window: full-width cards, no week column', async (t) => {
  // Reduced motion: boxes measured mid-entrance would still be scaled.
  const { page, problems } = await openDashboard(t, { width: 390, height: 844, reducedMotion: 'reduce' });
  const cards = await page.evaluate(() => {
    const grid = document.querySelector('.dashboard-grid').getBoundingClientRect().width;
    return Array.from(document.querySelectorAll('.dashboard-grid > .qx-widget'))
      .map((el) => Math.round(el.getBoundingClientRect().width - grid));
  });
  assert.deepEqual([...new Set(cards)], [0]);
  assert.equal(await page.locator('.widget-calendar .cal-week-cell').first().isVisible(), false);
  await screenshot(page, 'dashboard-default-390');
  await page.locator('.widget-calendar').scrollIntoViewIfNeeded();
  await screenshot(page, 'dashboard-calendar-390');
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});
