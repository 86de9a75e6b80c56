// Looking closer at a widget: the card's settings gear and frame eyes, a widget's detail view, and
// the Performance overview of Total P&L, driven as a trader would with pointer and keyboard.
import test from 'node:test';
import assert from 'node:assert/strict';
import { openApp, cli, pastFirstRun, screenshot, waitInPage, inlineHandlers, dayKey, threeTradingDays } from './app.mjs';

async function openDashboard(t, options = {}) {
  const app = await openApp(t, { prepare: (dir) => threeTradingDays(dir, []), ...options });
  await waitInPage(app.page, () => document.querySelector('.dashboard-grid .qx-widget') && document.querySelector('#widget-chart-daily'));
  return app;
}

const opacity = (locator) => locator.evaluate((el) => Number(getComputedStyle(el).opacity));

test('P&L gear: chart style, figure only, the morph; Total P&L shows P&L or equity', async (t) => {
  const { page, problems } = await openDashboard(t);
  const today = page.locator('.dashboard-grid .widget-daily');
  const gear = today.getByRole('button', { name: 'Today widget settings' });
  assert.equal(await opacity(today.locator('.widget-settings')), 0);
  await today.hover();
  await waitInPage(page, () => Number(getComputedStyle(document.querySelector('.widget-daily .widget-settings')).opacity) === 1);
  await gear.click();
  const panel = page.locator('.widget-daily .widget-settings-panel');
  assert.equal(await panel.evaluate((el) => el.matches(':popover-open')), true);
  assert.deepEqual(await panel.locator('legend').allTextContents(), ['Chart', 'Appearance']);
  assert.deepEqual((await panel.locator('label').allTextContents()).map((s) => s.trim()),
    ['Line', 'Bar', 'None (figure only)', 'Card frameBackground and border']);
  assert.equal(await panel.locator('.settings-title').textContent(), 'Today');
  assert.equal(await panel.getByRole('switch').isChecked(), true);
  await screenshot(page, 'widget-settings-today-1500');

  await panel.getByLabel('None (figure only)').click();
  await waitInPage(page, () => document.querySelector('.widget-daily').classList.contains('is-hero'));
  const classes = await today.evaluate((el) => [el.classList.contains('is-hero'), el.classList.contains('is-frameless'), !!el.querySelector('canvas')]);
  assert.deepEqual(classes, [true, true, false]);
  assert.equal(await panel.evaluate((el) => el.matches(':popover-open')), true, 'the panel stays open');
  assert.equal(await page.evaluate(() => document.activeElement.value + '|' + document.activeElement.dataset.act), 'none|chart-type');
  assert.equal(await panel.getByRole('switch').isChecked(), false, 'the frame is off by default without a chart');

  await panel.getByLabel('Bar').click();
  await waitInPage(page, () => document.querySelector('.widget-daily canvas.chart-morph'));
  await waitInPage(page, () => Chart.getChart(document.getElementById('widget-chart-daily'))?.config.type === 'bar');
  assert.deepEqual(await today.evaluate((el) => [el.classList.contains('is-hero'), el.classList.contains('is-frameless')]), [false, false]);
  await waitInPage(page, () => !document.querySelector('.widget-daily canvas.chart-morph'));
  await panel.getByLabel('Bar').click();
  const morphed = await page.evaluate(() => new Promise((resolve) => {
    let seen = false;
    const began = performance.now();
    const look = () => {
      seen = seen || !!document.querySelector('.widget-daily canvas.chart-morph');
      if (performance.now() - began > 300) resolve(seen);
      else requestAnimationFrame(look);
    };
    requestAnimationFrame(look);
  }));
  assert.equal(morphed, false, 'the same style plays no morph');

  // Total P&L: no starting balance anywhere, so Equity is disabled with its note.
  const total = page.locator('.dashboard-grid .widget-totalMini');
  await total.hover();
  await total.getByRole('button', { name: 'Total P&L widget settings' }).click();
  const totalPanel = page.locator('.widget-totalMini .widget-settings-panel');
  assert.deepEqual(await totalPanel.locator('legend').allTextContents(), ['Show', 'Chart', 'Performance', 'Appearance']);
  assert.equal(await totalPanel.getByLabel('P&L').isChecked(), true);
  assert.equal(await totalPanel.getByLabel('Equity').isDisabled(), true);
  assert.match(await totalPanel.locator('.settings-note').first().textContent(), /^Set a starting balance/);
  assert.equal(await totalPanel.getByLabel('Show performance row').isChecked(), false);
  await screenshot(page, 'widget-settings-total-1500');
  assert.deepEqual(await inlineHandlers(page), []);
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

test('card frames: the heading eye, the eye of a card without settings, customize mode', async (t) => {
  const { page, problems } = await openDashboard(t);
  const eye = page.locator('.frames-toggle');
  assert.equal(await eye.getAttribute('aria-label'), 'Hide all card frames');
  await eye.click();
  const framed = () => page.evaluate(() => Array.from(document.querySelectorAll('.dashboard-grid > .qx-widget'))
    .map((el) => el.classList.contains('is-frameless')));
  assert.ok((await framed()).every(Boolean));
  assert.equal(await page.locator('.frames-toggle').getAttribute('aria-label'), 'Show all card frames');
  assert.equal(await page.locator('.frames-toggle').getAttribute('aria-pressed'), 'true');
  await page.locator('.frames-toggle').click();
  assert.ok((await framed()).every((f) => !f));
  assert.equal(await page.locator('.frames-toggle').getAttribute('aria-label'), 'Hide all card frames');

  // Daily consistency has no settings: only the frame eye, shown on hover.
  const card = page.locator('.dashboard-grid .widget-consistency');
  assert.equal(await card.locator('.widget-gear').count(), 0);
  const own = card.locator('.widget-frame-toggle.frame-eye');
  assert.equal(await own.getAttribute('aria-label'), 'Hide Daily consistency card frame');
  assert.equal(await opacity(own), 0);
  await card.scrollIntoViewIfNeeded();
  const scrolled = await page.evaluate(() => window.scrollY);
  assert.ok(scrolled > 0, 'the card lies below the first screen');
  await card.hover();
  await waitInPage(page, () => Number(getComputedStyle(document.querySelector('.widget-consistency .frame-eye')).opacity) === 1);
  await own.click();
  assert.equal(await page.evaluate(() => window.scrollY), scrolled, 'the render keeps the scroll position');
  assert.equal(await page.locator('.widget-consistency').evaluate((el) => el.classList.contains('is-frameless')), true);
  assert.equal(await page.locator('.widget-consistency .frame-eye').getAttribute('aria-label'), 'Show Daily consistency card frame');
  // The activity sidebar's Recent trades has neither gear nor eye.
  assert.equal(await page.locator('.qx-rightbar .widget-recent :is(.widget-gear, .widget-frame-toggle)').count(), 0);

  // Customize mode: every card leads its controls with its eye, and the focus stays on it.
  await page.getByRole('button', { name: 'Customize' }).click();
  await waitInPage(page, () => document.querySelector('.dashboard-grid > .qx-widget.is-editing'));
  const firsts = await page.evaluate(() => Array.from(document.querySelectorAll('.dashboard-grid > .qx-widget'))
    .map((el) => el.querySelector('.widget-controls').firstElementChild?.className));
  assert.ok(firsts.every((c) => c === 'widget-frame-toggle'), firsts.join());
  await page.getByRole('button', { name: 'Hide This week card frame' }).click();
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Show This week card frame');
  await screenshot(page, 'widget-frames-customize-1500');
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

test('Today detail: figure opens it, title does not; Esc, replacement, keyboard, names', async (t) => {
  let accountId;
  const { page, problems } = await openApp(t, {
    prepare(dataDir) {
      pastFirstRun(dataDir);
      accountId = cli(dataDir, 'create_account', { name: 'Broker' }).accountId;
      cli(dataDir, 'add_manual_trade', { trade: { date: dayKey(0), time: '09:45', account: accountId, symbol: 'ES', side: 'Long', netPnl: 80 } });
      cli(dataDir, 'add_manual_trade', { trade: { date: dayKey(0), time: '10:30', account: accountId, symbol: 'NQ', side: 'Short', netPnl: -30 } });
    },
  });
  await waitInPage(page, () => document.querySelector('.widget-daily .chart-summary.expand-target'));
  const dialog = page.locator('#widget-detail-dialog');

  await page.locator('.widget-daily .widget-top h2').click();
  assert.equal(await dialog.count(), 0, 'the title opens nothing');
  await page.locator('.widget-daily .chart-figure').click();
  await dialog.waitFor();
  assert.equal(await dialog.locator('.eyebrow').textContent(), 'All accounts');
  assert.equal(await dialog.locator('h2').textContent(), 'Today');
  assert.equal(await dialog.locator('.detail-explanation').textContent(), 'Today’s cumulative net P&L, in trade order.');
  assert.equal(await dialog.locator('.detail-summary').textContent(), '+$50.00');
  assert.equal(await dialog.locator('.detail-data summary').textContent(), 'Chart data · 3 points');
  assert.deepEqual(await dialog.locator('th').allTextContents(), ['Date / trade', 'Cumulative P&L']);
  assert.deepEqual((await dialog.locator('td:last-child').allTextContents()).slice(1), ['+$80.00', '+$50.00']);
  await waitInPage(page, () => detailChart && Chart.getChart(document.getElementById('expanded-widget-chart')) === detailChart);
  await screenshot(page, 'widget-detail-today-1500');

  // A second detail replaces the first, whose chart is destroyed first.
  const replaced = await page.evaluate(() => {
    const first = detailChart;
    openWidgetDetail('weekly');
    return {
      dialogs: document.querySelectorAll('#widget-detail-dialog').length,
      firstAlive: Object.values(Chart.instances).includes(first),
      title: document.querySelector('#widget-detail-dialog h2').textContent,
    };
  });
  assert.deepEqual(replaced, { dialogs: 1, firstAlive: false, title: 'This week' });
  await page.keyboard.press('Escape');
  // The close event (Esc too) destroys the chart.
  await waitInPage(page, () => !document.querySelector('#widget-detail-dialog').open && detailChart === null);

  // In customize mode the figure opens nothing.
  await page.evaluate(() => setCustomizing(true));
  await waitInPage(page, () => document.querySelector('.dashboard-grid > .qx-widget.is-editing'));
  await page.locator('.widget-daily .chart-figure').click();
  assert.equal(await page.evaluate(() => document.getElementById('widget-detail-dialog').open), false);
  await page.evaluate(() => setCustomizing(false));
  await waitInPage(page, () => !document.querySelector('.qx-widget.is-editing'));

  // Keyboard: Tab reaches the figure as "Expand Today"; Enter opens it.
  await page.locator('.qx-topbar').click({ position: { x: 5, y: 5 } });
  let name = '';
  for (let i = 0; i < 60 && name !== 'Expand Today'; i++) {
    await page.keyboard.press('Tab');
    name = await page.evaluate(() => document.activeElement?.getAttribute('aria-label') || '');
  }
  assert.equal(name, 'Expand Today');
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('role')), 'button');
  await page.keyboard.press('Enter');
  await waitInPage(page, () => document.getElementById('widget-detail-dialog').open);
  await page.getByRole('button', { name: 'Close widget details' }).click();
  assert.equal(await page.evaluate(() => document.getElementById('widget-detail-dialog').open), false);

  // A display name chosen on this device names the selected account in the eyebrow.
  const renamed = await page.evaluate((id) => {
    prefs.account = id;
    const refused = [renameAccount(id, '   '), renameAccount(id, 'x'.repeat(33))];
    const stored = JSON.parse(localStorage.getItem('quillmark.dashboard.v1')).accountNames?.[id];
    const ok = renameAccount(id, 'Prop A');
    openWidgetDetail('daily');
    return { refused, stored, ok, eyebrow: document.querySelector('#widget-detail-dialog .eyebrow').textContent };
  }, accountId);
  assert.deepEqual(renamed, { refused: [false, false], stored: undefined, ok: true, eyebrow: 'Prop A' });
  await page.keyboard.press('Escape');

  // The calendar's month P&L, and a month without trades.
  const pill = page.getByLabel('Monthly P&L');
  assert.equal(await pill.textContent(), '+$50.00');
  await page.getByRole('button', { name: 'Next month' }).click();
  assert.equal(await page.getByLabel('Monthly P&L').textContent(), '$0.00');
  assert.deepEqual(await inlineHandlers(page), []);
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

// +150 and -50 on one day, -40 the next.
function explorerDays(dataDir) {
  pastFirstRun(dataDir);
  [[-2, 150], [-2, -50], [-1, -40]].forEach(([offset, netPnl], i) => {
    cli(dataDir, 'add_manual_trade', { trade: { date: dayKey(offset), time: `1${i}:00`, symbol: 'ES', side: 'Long', netPnl } });
  });
}

for (const width of [1500, 390]) {
  test(`Performance overview at ${width} px: figures, days, messages`, async (t) => {
    const { page, problems } = await openApp(t, { prepare: explorerDays, width, height: width > 1000 ? 900 : 844 });
    await waitInPage(page, () => document.querySelector('.widget-totalMini .hero-figure.expand-target'));
    await page.locator('.widget-totalMini .hero-figure').click();
    const dialog = page.locator('#widget-detail-dialog.pnl-explorer');
    await dialog.waitFor();
    assert.equal(await dialog.locator('h2').textContent(), 'Performance overview');
    assert.equal(await dialog.getByRole('group', { name: 'Performance period' }).locator('[aria-pressed="true"]').textContent(), 'All time');
    const results = dialog.locator('#pnl-explorer-results');
    const read = () => results.evaluate((el) => ({
      total: el.querySelector('.pnl-total')?.textContent,
      trades: el.querySelector('.pnl-trades')?.textContent,
      days: el.querySelector('.pnl-count .pnl-sub')?.textContent,
      figures: Array.from(el.querySelectorAll('.pnl-figure')).map((f) => f.innerText.replace(/\n+/g, ' | ')),
      best: el.querySelector('.pnl-day strong')?.textContent,
      worst: el.querySelectorAll('.pnl-day strong')[1]?.textContent,
      breakdown: el.querySelector('.pnl-breakdown summary')?.textContent,
      message: el.querySelector('.pnl-message')?.textContent,
      chart: !!(detailChart && el.querySelector('canvas') && Chart.getChart(el.querySelector('canvas')) === detailChart),
    }));
    const all = await read();
    assert.deepEqual(all, {
      total: '+$60.00', trades: '3', days: '2 trading days',
      figures: ['Win rate | 33.3% | 1W / 2L', 'Profit factor | 1.67', 'Average trade | +$20.00', 'Daily drawdown | -$40.00'],
      best: '+$100.00', worst: '-$40.00', breakdown: 'Daily breakdown · 2 days', message: undefined, chart: true,
    });
    await screenshot(page, `performance-overview-${width}`);
    await dialog.getByRole('button', { name: 'This month' }).click();
    assert.equal(await dialog.getByRole('button', { name: 'This month' }).getAttribute('aria-pressed'), 'true');
    assert.equal((await read()).chart, true);

    // A period without trades, a start after its end, equity without a starting balance.
    await dialog.getByRole('button', { name: 'Custom' }).click();
    await dialog.getByLabel('Performance start date').fill('2001-01-01');
    await dialog.getByLabel('Performance end date').fill('2001-01-31');
    const empty = await read();
    assert.deepEqual([empty.total, empty.trades, empty.days, empty.figures[0], empty.figures[1], empty.message, empty.chart],
      ['$0.00', '0', '0 trading days', 'Win rate | — | 0W / 0L', 'Profit factor | 0.00', 'No trades in this period. Choose another date range.', false]);
    await dialog.getByLabel('Performance start date').fill('2001-02-10');
    assert.equal(await results.textContent(), 'Choose a start date on or before the end date.');
    await dialog.getByLabel('Performance start date').fill('');
    await dialog.getByLabel('Performance end date').fill('');
    await dialog.getByLabel('Performance chart metric').selectOption('equity');
    assert.equal(await results.textContent(), 'Account equity needs a starting balance for every included account. Open the account switcher and select the settings button beside an account to add one.');
    if (width < 1000) await screenshot(page, 'performance-overview-equity-390');
    await dialog.getByLabel('Performance chart metric').selectOption('daily');
    assert.equal((await read()).chart, true);
    await dialog.getByRole('button', { name: 'Performance bar chart' }).click();
    assert.equal(await page.evaluate(() => detailChart.config.type), 'bar');

    // A date of the daily breakdown closes the dialog and opens that day's recap.
    await page.evaluate(() => {
      window.__recaps = [];
      const kept = openDayRecap;
      openDayRecap = (date) => { window.__recaps.push(date); return kept(date); };
    });
    await dialog.locator('.pnl-breakdown summary').click();
    await dialog.locator('.pnl-breakdown [data-day]').first().click();
    assert.deepEqual(await page.evaluate(() => [window.__recaps, document.getElementById('widget-detail-dialog').open, detailChart]),
      [[dayKey(-2)], false, null]);
    assert.deepEqual(await inlineHandlers(page), []);
    assert.deepEqual(problems, { errors: [], failedRequests: [] });
  });
}
