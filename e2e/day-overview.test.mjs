// A calendar day and a calendar week opened whole: figures, mistakes, arrows and keys between
// trading days, the goals card's answers, and every value kept as text.
import test from 'node:test';
import assert from 'node:assert/strict';
import { openApp, cli, pastFirstRun, screenshot, waitInPage, inlineHandlers, fakeCommands } from './app.mjs';

const LAYOUT = `localStorage.setItem('quillmark.dashboard.v1', JSON.stringify({ version: 2,
  widgets: ['calendar'], sidebarWidgets: [] }))`;

function addTrade(dataDir, trade) {
  return cli(dataDir, 'add_manual_trade', { trade: { side: 'Long', ...trade } });
}

function rowOf(reply) {
  return reply.rowIndex ?? reply.trade?.rowIndex ?? reply.trades?.[0]?.rowIndex;
}

// June 2025: +150 and -50 on Tuesday the 10th, a -100 tagged with two mistakes on Thursday the
// 12th, +20 on Monday the 16th.
function juneTrades(dataDir) {
  pastFirstRun(dataDir);
  addTrade(dataDir, { date: '2025-06-10', time: '09:30', symbol: 'ES', netPnl: 150, setup: 'ORB' });
  addTrade(dataDir, { date: '2025-06-10', time: '10:15', symbol: 'NQ', side: 'Short', netPnl: -50 });
  const loss = addTrade(dataDir, { date: '2025-06-12', time: '11:00', symbol: 'CL', netPnl: -100 });
  cli(dataDir, 'save_trade_journal', { rowIndex: rowOf(loss), data: { mistakes: ['moved-stop', 'revenge-fomo'] } });
  addTrade(dataDir, { date: '2025-06-16', time: '14:05', symbol: 'ES', netPnl: 20 });
}

const GOALS_GONE = fakeCommands({
  read_goals_status: "throw new Error('Command read_goals_status not found');",
  read_recap: "throw new Error('Command read_recap not found');",
});

async function openJune(t, options = {}) {
  const app = await openApp(t, { prepare: juneTrades, init: [LAYOUT, GOALS_GONE], ...options });
  await waitInPage(app.page, () => document.querySelector('.widget-calendar .profit-day'));
  return app;
}

test('a day: its figures, table and stats; arrows and keys to the neighbouring trading days', async (t) => {
  const { page, problems } = await openJune(t);
  await page.locator('.widget-calendar [data-day="2025-06-10"]').click();
  const dialog = page.locator('#day-overview');
  await dialog.waitFor();
  assert.equal(await dialog.evaluate((el) => el.open && el.classList.contains('widget-detail-dialog')), true);
  assert.equal(await dialog.locator('.eyebrow').textContent(), 'Day overview');
  assert.equal(await dialog.locator('#dv-title').textContent(), 'Tuesday, June 10, 2025');
  assert.equal(await dialog.locator('.dv-line').textContent(), '+$100.00 · 2 trades');
  assert.deepEqual(await dialog.locator('.dv-table thead th').allTextContents(), ['Time', 'Symbol', 'Side', 'P&L', 'R', 'Strategy', 'Journal']);
  assert.deepEqual(await dialog.locator('.dv-table tbody tr').evaluateAll((rows) => rows.map((r) =>
    Array.from(r.cells).slice(0, 6).map((c) => c.textContent))),
  [['09:30', 'ES', 'Long', '+$150.00', '—', 'ORB'], ['10:15', 'NQ', 'Short', '-$50.00', '—', '—']]);
  const stats = await dialog.locator('.dv-stat').evaluateAll((els) => els.map((el) => el.textContent));
  assert.deepEqual(stats.slice(0, 6), ['P&L+$100.00', 'Win rate50%', 'Avg R—', 'Best+$150.00', 'Worst-$50.00', 'Fees—']);
  assert.match(await dialog.locator('.dv-curve').getAttribute('aria-label'), /ending at \+\$100\.00$/);
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Write daily recap');
  await waitInPage(page, () => document.querySelector('#day-overview .dv-goals').textContent.includes('Goals are in the desktop app.'));
  assert.equal(await dialog.locator('.dv-mistakes-card .dv-muted').first().textContent(), 'No mistakes tagged.');
  assert.equal(await dialog.getByRole('button', { name: 'Previous trading day' }).isDisabled(), true);
  await screenshot(page, 'day-overview-1500');

  // The Right arrow key opens the next trading day, whose mistakes share its loss.
  await page.keyboard.press('ArrowRight');
  await waitInPage(page, () => document.getElementById('dv-title').textContent === 'Thursday, June 12, 2025');
  const mistakes = await dialog.locator('.dv-mistakes li').evaluateAll((els) => els.map((el) => el.textContent));
  assert.deepEqual(mistakes, ['Moved stop×1-$50.00', 'Revenge / FOMO×1-$50.00']);
  assert.equal(await dialog.locator('.dv-mistake-total').textContent(), 'Cost of mistakes-$100.00');
  assert.equal(await dialog.getByRole('button', { name: 'Previous trading day' }).isDisabled(), false);
  await dialog.getByRole('button', { name: 'Next trading day' }).click();
  await waitInPage(page, () => document.getElementById('dv-title').textContent === 'Monday, June 16, 2025');
  assert.equal(await dialog.getByRole('button', { name: 'Next trading day' }).isDisabled(), true);
  assert.equal(await dialog.locator('.dv-stat').nth(4).textContent(), 'Worst—', 'one valued trade has no worst');

  // A date between trading days points at the nearest on each side.
  await page.keyboard.press('Escape');
  await page.locator('.widget-calendar [data-day="2025-06-11"]').click();
  await waitInPage(page, () => document.getElementById('dv-title')?.textContent === 'Wednesday, June 11, 2025' && document.getElementById('day-overview').open);
  assert.equal(await dialog.locator('.dv-empty h3').textContent(), 'No trades this day');
  assert.equal(await dialog.locator('.dv-line').textContent(), 'No trades');
  assert.deepEqual(await dialog.locator('.dv-arrow').evaluateAll((els) => els.map((el) => el.dataset.date)), ['2025-06-10', '2025-06-12']);
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Close');
  await dialog.getByRole('button', { name: 'Close' }).click();
  assert.equal(await dialog.evaluate((el) => el.open), false);
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

test('a week: its line, seven days, the weekly recap and days that open their own overview', async (t) => {
  const { page, problems } = await openJune(t);
  await page.locator('.widget-calendar .cal-week-cell[data-week-days*="2025-06-10"]').click();
  const dialog = page.locator('#day-overview');
  await waitInPage(page, () => document.getElementById('day-overview')?.open);
  assert.equal(await dialog.locator('.eyebrow').textContent(), 'Week overview · Week 24');
  assert.equal(await dialog.locator('#dv-title').textContent(), 'Jun 9 – Jun 15, 2025');
  assert.equal(await dialog.locator('.dv-line').textContent(), '$0.00 · 3 trades · 2 trading days');
  assert.equal(await dialog.locator('.dv-day').count(), 7);
  assert.equal(await dialog.locator('.dv-day:disabled').count(), 5);
  assert.equal(await dialog.locator('.dv-recap').textContent(), 'Weekly recap');
  assert.deepEqual(await dialog.locator('.dv-table thead th').evaluateAll((els) => els.slice(0, 2).map((el) => el.textContent)), ['Day', 'Time']);
  assert.equal(await dialog.getByRole('button', { name: 'Previous trading week' }).isDisabled(), true);
  assert.equal(await dialog.getByRole('button', { name: 'Next trading week' }).getAttribute('data-date'), '2025-06-16');
  await screenshot(page, 'week-overview-1500');
  await dialog.locator('.dv-day:not(:disabled)').nth(1).click();
  await waitInPage(page, () => document.getElementById('dv-title').textContent === 'Thursday, June 12, 2025');
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

test('replies of an earlier opening are dropped; the goals card reads the real command', async (t) => {
  const slowGoals = fakeCommands({
    read_goals_status: `if (args.dayKey === '2025-06-10') { await new Promise((r) => setTimeout(r, 600));
      return { day: { key: '2025-06-10', goals: [{ id: 'g', label: 'Old day goal', custom: true, state: 'notDone' }] } }; }
      return bridge.invoke('read_goals_status', args);`,
  });
  const { page, problems } = await openApp(t, { prepare: juneTrades, init: [LAYOUT, slowGoals] });
  await waitInPage(page, () => document.querySelector('.widget-calendar .profit-day'));
  await page.evaluate(() => openDayOverview('2025-06-10'));
  await page.keyboard.press('ArrowRight');
  await waitInPage(page, () => !document.querySelector('#day-overview .dv-goals').textContent.includes('Loading…'));
  await page.waitForTimeout(800);
  const goals = await page.locator('#day-overview .dv-goals').textContent();
  assert.doesNotMatch(goals, /Old day goal/);
  assert.doesNotMatch(goals, /desktop app/);
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

test('a phone-wide window stacks the overview in one column', async (t) => {
  const { page, problems } = await openJune(t, { width: 390, height: 844 });
  await page.evaluate(() => openDayOverview('2025-06-12'));
  await waitInPage(page, () => document.getElementById('day-overview')?.open);
  const columns = await page.locator('#day-overview .dv-body').evaluate((el) => getComputedStyle(el).gridTemplateColumns.split(' ').length);
  assert.equal(columns, 1);
  await screenshot(page, 'day-overview-390');
  await page.evaluate(() => openWeekOverview('2025-06-12'));
  await screenshot(page, 'week-overview-390');
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

test('hostile names, tags and recap focus stay text in the overviews', async (t) => {
  const hostileAccount = '"><img src=x onerror=__pwned=1>';
  const recap = fakeCommands({
    read_recap: "return { recap: { rating: 4, focus: '<img src=x onerror=__pwned=4>', wentWell: '', improve: '', notes: '' } };",
  });
  const { page, problems } = await openApp(t, {
    init: [LAYOUT, recap],
    prepare(dataDir) {
      pastFirstRun(dataDir);
      const id = cli(dataDir, 'create_account', { name: hostileAccount }).accountId;
      const tag = cli(dataDir, 'create_journal_tag', { label: '<img src=x onerror=__pwned=3>', kind: 'mistake' });
      cli(dataDir, 'save_account_rule', { accountId: id, kind: 'maxTradesPerDay', rule: { kind: 'maxTradesPerDay', limit: 1 }, applyAllHistory: true });
      for (const netPnl of [-40, 25]) {
        const added = addTrade(dataDir, { date: '2025-06-10', time: '10:15', account: id, symbol: "');window.__pwned=2//", netPnl, setup: '<b>x</b>' });
        cli(dataDir, 'save_trade_journal', { rowIndex: rowOf(added), data: { mistakes: [tag.id] } });
      }
    },
  });
  await waitInPage(page, () => document.querySelector('.widget-calendar .profit-day, .widget-calendar .loss-day'));
  await page.evaluate(() => openWeekOverview('2025-06-10'));
  const dialog = page.locator('#day-overview');
  await waitInPage(page, () => document.querySelector('#day-overview .dv-rule-list') && document.querySelector('#day-overview .dv-recap-info h4'));
  assert.equal(await dialog.locator('.dv-symbol').first().textContent(), "');WINDOW.__PWNED=2//");
  assert.equal(await dialog.locator('.dv-table tbody td:nth-child(7)').first().textContent(), '<b>x</b>');
  assert.equal(await dialog.locator('.dv-mistake-label').first().textContent(), '<img src=x onerror=__pwned=3>');
  assert.equal(await dialog.locator('.dv-focus strong').textContent(), '<img src=x onerror=__pwned=4>');
  assert.deepEqual(await dialog.locator('.dv-rule-list li').allTextContents(), ['Max trades per dayBroken']);
  assert.equal(await page.locator('#day-overview img:not([data-shot]), #day-overview b').count(), 0);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(await inlineHandlers(page), []);
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});
