// Where the trader stands: the Account rules widget for one account and for all, its breach
// pop-over, reset and details view, and the score, risk, consistency, drawdown and insight widgets.
import test from 'node:test';
import assert from 'node:assert/strict';
import { openApp, cli, pastFirstRun, screenshot, waitInPage, inlineHandlers, dayKey } from './app.mjs';

function layout(widgets, account) {
  return `localStorage.setItem('quillmark.dashboard.v1', JSON.stringify(${JSON.stringify({ version: 2, widgets, sidebarWidgets: [], account })}))`;
}

function account(dataDir, name) {
  return cli(dataDir, 'create_account', { name }).accountId;
}

function rule(dataDir, accountId, kind, limit, extra = {}) {
  cli(dataDir, 'save_account_rule', { accountId, kind, rule: { kind, limit, ...extra }, applyAllHistory: true });
}

function trade(dataDir, accountId, netPnl, time = '10:00', date = dayKey(0)) {
  cli(dataDir, 'add_manual_trade', { trade: { date, time, account: accountId, symbol: 'ES', side: 'Long', netPnl } });
}

test('one breached account: hero, title badge and its pop-over, reset and undo', async (t) => {
  const init = [];
  const { page, problems } = await openApp(t, {
    init,
    prepare(dataDir) {
      pastFirstRun(dataDir);
      const id = account(dataDir, 'Funded');
      rule(dataDir, id, 'dailyLossLimit', 500);
      rule(dataDir, id, 'maxTradesPerDay', 5);
      rule(dataDir, id, 'profitTarget', 3000, { severity: 'goal' });
      trade(dataDir, id, -300, '09:30');
      trade(dataDir, id, -250, '10:30');
      init.push(layout(['accountRules'], id));
    },
  });
  const card = page.locator('.widget-accountRules');
  await waitInPage(page, () => document.querySelector('.widget-accountRules .rule-hero'));
  const hero = card.locator('.rule-hero[data-rule-kind="dailyLossLimit"]');
  assert.equal(await hero.locator('.rule-hero-state').textContent(), 'Breached');
  assert.equal(await hero.evaluate((el) => el.classList.contains('breached')), true);
  assert.match(await hero.locator('.rule-hero-foot').textContent(), /^\$550\.00 used of \$500\.00 · Resets in \d+h \d\dm$/);
  assert.equal(await card.locator('.rule-group h3').first().textContent(), 'Limits 1');
  assert.match(await card.locator('.rule-recent .rule-violation').first().textContent(), /Daily loss limit-\$550\.00 vs -\$500\.00$/);
  await screenshot(page, 'account-rules-one-1500');

  // The title badge opens the breach details; Escape closes them with focus back on the badge.
  const badge = card.getByRole('button', { name: /^Breached/ });
  await badge.click();
  const pop = card.locator('.rule-breach-pop');
  assert.equal(await pop.isVisible(), true);
  assert.equal(await pop.locator('strong').first().textContent(), 'Account breached');
  assert.match(await pop.locator('p').textContent(), /^1 violation in this account’s history\./);
  await screenshot(page, 'account-rules-breach-1500');
  // Where the focus is as the key is handled: a background refresh may redraw the card a
  // moment later, on a loaded machine before the next check.
  await page.evaluate(() => document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') window.__focusAfterEscape = document.activeElement.className;
  }, true));
  await page.keyboard.press('Escape');
  assert.equal(await pop.isVisible(), false);
  assert.match(await page.evaluate(() => window.__focusAfterEscape), /\brule-breach-toggle\b/);
  await badge.click();
  await pop.getByRole('button', { name: 'See all violations' }).click();
  const detail = page.locator('#widget-detail-dialog.account-rules-detail');
  await detail.waitFor();
  assert.equal(await detail.locator('h2').textContent(), 'Account rules');
  assert.deepEqual(await detail.locator('.rule-history thead th').allTextContents(), ['Date', 'Rule', 'Value vs limit', 'Severity']);
  await screenshot(page, 'account-rules-detail-1500');
  await detail.getByRole('button', { name: 'Close account rule details' }).click();

  // Reset asks first; undo does not.
  await card.getByRole('button', { name: 'Reset rules from today' }).click();
  const ask = page.locator('dialog[open]').filter({ hasText: 'Reset this account’s rules from today?' });
  await ask.getByRole('button', { name: 'Reset rules' }).click();
  await waitInPage(page, () => /Rules count trades from .* \(reset\)\./.test(document.querySelector('.widget-accountRules .rule-reset')?.textContent || ''));
  const calls = await page.evaluate(() => document.querySelectorAll('dialog[open]').length);
  assert.equal(calls, 0);
  await card.getByRole('button', { name: 'Undo reset' }).click();
  await waitInPage(page, () => document.querySelector('.widget-accountRules .rule-reset-btn'));
  assert.equal(await page.locator('dialog[open]').count(), 0, 'undo asks nothing');
  assert.deepEqual(await inlineHandlers(page), []);
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

test('All accounts: riskiest first, an account without rules, and a late reply dropped', async (t) => {
  const { page, problems } = await openApp(t, {
    init: [layout(['accountRules'], 'all')],
    prepare(dataDir) {
      pastFirstRun(dataDir);
      const calm = account(dataDir, 'Calm');
      rule(dataDir, calm, 'maxTradesPerDay', 5);
      trade(dataDir, calm, 10);
      const near = account(dataDir, 'Near');
      rule(dataDir, near, 'maxTradesPerDay', 5);
      for (let i = 0; i < 4; i++) trade(dataDir, near, 5, `1${i}:00`);
      const broke = account(dataDir, 'Broke');
      rule(dataDir, broke, 'dailyLossLimit', 500);
      trade(dataDir, broke, -600);
      account(dataDir, 'Bare');
    },
  });
  await waitInPage(page, () => document.querySelector('.widget-accountRules .rule-card'));
  const names = await page.locator('.rule-card-name').allTextContents();
  assert.deepEqual(names.slice(0, 3), ['Broke', 'Near', 'Calm']);
  const bare = page.locator('.rule-card.no-rules');
  assert.equal(await bare.locator('.rule-card-name').textContent(), 'Bare');
  assert.equal(await bare.locator('.rule-badge').textContent(), 'No rules');
  assert.equal(await bare.locator('.rule-card-lead').textContent(), 'No limits or goals yet');
  assert.equal(await bare.getByRole('button').textContent(), 'Set rules →');
  assert.match(await page.locator('.rule-summary').textContent(), /^4 accounts · 1 breached · 1 near limit · 1 on track · 1 without rules$/);
  await screenshot(page, 'account-rules-all-1500');

  // Switching the scope shows the loading line; the earlier scope's late reply is ignored.
  await page.evaluate(() => {
    const real = desktop.invoke;
    desktop.invoke = function (command, args) {
      if (command === 'read_account_rules') return new Promise((resolve) => setTimeout(() => resolve(real(command, args)), 400));
      return real(command, args);
    };
  });
  const seen = await page.evaluate(async () => {
    const near = state.data.accounts.find((a) => a.name === 'Near').id;
    const calm = state.data.accounts.find((a) => a.name === 'Calm').id;
    prefs.account = near;
    renderDashboard();
    const loading = document.querySelector('.widget-accountRules .rule-loading')?.textContent;
    prefs.account = calm;
    renderDashboard();
    await new Promise((r) => setTimeout(r, 1200));
    return { loading, scope: ruleWidget.scope === calm, reply: ruleWidget.reply && ruleWidget.reply.accountId === calm };
  });
  assert.deepEqual(seen, { loading: 'Loading account rules…', scope: true, reply: true });
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

test('the daily loss card counts down to a 17:00 trading-day start', async (t) => {
  const init = [];
  const now = new Date();
  now.setHours(16, 55, 0, 0);
  const { page, problems } = await openApp(t, {
    init,
    clockTime: now,
    prepare(dataDir) {
      pastFirstRun(dataDir);
      const id = account(dataDir, 'Evening');
      cli(dataDir, 'save_account_rule_settings', { accountId: id, tradingDayStart: '17:00', stage: 'none' });
      rule(dataDir, id, 'dailyLossLimit', 500);
      trade(dataDir, id, -100, '09:00', dayKey(-1));
      init.push(layout(['accountRules'], id));
    },
  });
  await waitInPage(page, () => document.querySelector('.widget-accountRules .rule-reset-in'));
  assert.equal(await page.locator('.rule-reset-in').textContent(), 'Resets in 0h 05m');
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

// Three winning days, a losing one and a flat one, and a Saturday trade.
function fiveDays(dataDir) {
  pastFirstRun(dataDir);
  const id = account(dataDir, 'Main');
  const days = [[-12, 200], [-11, 120], [-10, -150], [-9, 0], [-8, 90], [-7, 60]];
  for (const [offset, pnl] of days) trade(dataDir, id, pnl, '10:00', dayKey(offset));
}

const FIVE = ['score', 'risk', 'consistency', 'drawdown', 'insight'];

test('the five score and analysis widgets at two widths', async (t) => {
  for (const width of [1500, 390]) {
    await t.test(`${width} px`, async (t) => {
      const { page, problems } = await openApp(t, { width, height: 1000, prepare: fiveDays, init: [layout(FIVE, 'all')] });
      await waitInPage(page, () => document.querySelector('.widget-insight .insight-widget') && document.querySelector('#trading-score-chart'));
      await waitInPage(page, () => Chart.getChart(document.getElementById('trading-score-chart')));
      assert.match(await page.locator('.score-caption').textContent(), /^Across 6 trades$/);
      assert.match(await page.locator('.score-figure').textContent(), /^\d+\/100/);
      assert.deepEqual(await page.locator('.score-parts span').allTextContents(), ['Win rate', 'Profit factor', 'Reward / risk', 'Consistency', 'Discipline']);
      assert.match(await page.locator('.risk-ratio').textContent(), /^\d+\.\d\d : 1$/);
      assert.equal(await page.locator('.risk-basis').textContent(), 'Realized R = net P&L ÷ initial risk. 0 of 6 trades have risk data.');
      assert.equal(await page.locator('.consistency-caption').textContent(), '4 of 5 days green · 1 flat day');
      assert.equal(await page.locator('.streak-pill').count(), 1);
      assert.match(await page.locator('.dd-basis').textContent(), /^Based on cumulative net P&L, in trade order\. Add starting balances to see percentages\.$/);
      await screenshot(page, `score-widgets-${width}`);
      assert.deepEqual(problems, { errors: [], failedRequests: [] });
    });
  }
});

test('Review insight answered in the page: filter keeps the height, side wording, inspect; hostile text', async (t) => {
  const hostile = '<img src=x onerror=__pwned=5>';
  const { page, problems } = await openApp(t, { prepare: fiveDays, init: [layout(['insight', 'drawdown'], 'all')] });
  await waitInPage(page, () => document.querySelector('.widget-insight .insight-widget'));
  const rows = await page.evaluate(() => Object.values(state.data.dailyTrades).flat().map((t) => t.rowIndex));
  await page.evaluate(({ rows, hostile }) => {
    const finding = (extra) => ({ sampleSize: 25, winRate: 60, netPnl: 500, comparisonSize: 30, comparisonWinRate: 40, comparisonNetPnl: -120,
      rowIndices: rows, body: 'Worth $1,200 over 25 trades.', ...extra });
    state.data.reviewInsight = { status: 'ok', minimumSample: 10, threshold: 10, findings: [
      finding({ kind: 'strategy', subject: hostile, title: hostile, difference: 20 }),
      finding({ kind: 'side', subject: 'Short', title: 'Shorts', difference: 12 }),
    ] };
    state.data.drawdown = { status: 'ok', basis: 'pnl', current: 0, currentPeakValue: 320, currentEpisode: {}, max: null, series: [] };
    renderDashboard();
  }, { rows, hostile });
  const card = page.locator('.widget-insight');
  assert.equal(await card.locator('.insight-headline').first().textContent(), `${hostile} is working for you`);
  assert.equal(await card.locator('.insight-headline').nth(1).textContent(), 'Your shorts beat your longs');
  assert.equal(await page.locator('.widget-drawdown .dd-sub').first().textContent(), 'At the high');
  assert.equal(await page.locator('.widget-drawdown .dd-share').count(), 0);
  // The layout height: an entrance still scaling the card changes only its drawn box.
  const before = await card.evaluate((el) => el.querySelector('.insight-list-wrap').offsetHeight);
  await card.getByRole('button', { name: 'Leaks' }).click();
  assert.equal(await page.locator('.widget-insight .insight-none').textContent(), 'No leaks in the current filters.');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.filter), 'leaks');
  const after = await page.locator('.widget-insight').evaluate((el) => el.querySelector('.insight-list-wrap').offsetHeight);
  assert.equal(after, before);
  await screenshot(page, 'insight-leaks-1500');
  await page.locator('.widget-insight').getByRole('button', { name: 'All' }).click();

  // A leak on the short side, and a not-ready insight.
  await page.evaluate(() => {
    state.data.reviewInsight.findings[1].difference = -12;
    renderDashboard();
  });
  assert.equal(await page.locator('.widget-insight .insight-headline').nth(1).textContent(), 'Your shorts lag your longs');
  await page.locator('.widget-insight').getByRole('button', { name: `Inspect 25 trades ›` }).first().click();
  const inspect = page.locator('#widget-detail-dialog');
  await inspect.waitFor();
  assert.deepEqual(await inspect.locator('thead th').allTextContents(), ['Date', 'Symbol', 'Side', 'Strategy', 'Net P&L']);
  assert.equal(await inspect.locator('h2').textContent(), hostile);
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Close matching trades');
  assert.equal(await inspect.locator('tbody tr').count(), 6);
  await page.keyboard.press('Escape');
  await page.evaluate(() => {
    state.data.reviewInsight = { status: 'insufficient', message: 'Not enough trades yet.', minimumSample: 10, threshold: 10 };
    renderDashboard();
  });
  assert.equal(await page.locator('.insight-message').textContent(), 'Not enough trades yet.');
  assert.match(await page.locator('.insight-rule').textContent(), /Each group needs 10\+ trades and a gap of 10\+ win-rate points\.$/);
  assert.equal(await page.locator('.qx-widget img, dialog img').count(), 0);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(await inlineHandlers(page), []);
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

test('hostile account names stay text in the All accounts cards and the rule details', async (t) => {
  const hostile = '"><img src=x onerror=__pwned=1>';
  const { page, problems } = await openApp(t, {
    init: [layout(['accountRules'], 'all')],
    prepare(dataDir) {
      pastFirstRun(dataDir);
      const id = account(dataDir, hostile);
      rule(dataDir, id, 'dailyLossLimit', 100);
      trade(dataDir, id, -150);
    },
  });
  await waitInPage(page, () => document.querySelector('.widget-accountRules .rule-card'));
  assert.equal(await page.locator('.rule-card-name').first().textContent(), hostile);
  assert.match(await page.locator('.rule-card').first().getAttribute('aria-label'), /^"><img src=x onerror=__pwned=1>: /);
  await page.evaluate(() => openAccountRulesDetail());
  const detail = page.locator('#widget-detail-dialog.account-rules-detail');
  await waitInPage(page, () => document.querySelector('#widget-detail-dialog .rule-history'));
  assert.equal(await detail.locator('.rule-detail-account h3').first().textContent(), hostile);
  assert.equal(await detail.locator('.rule-history tbody td:nth-child(2)').first().textContent(), hostile);
  assert.equal(await page.locator('.qx-widget img, dialog img').count(), 0);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(await inlineHandlers(page), []);
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});
