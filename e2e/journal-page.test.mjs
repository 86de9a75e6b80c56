// The Journal tab in a real browser against the real backend: the To journal block with its
// actions, the page's own layout with the fixed blocks, and the journal widgets (Discipline,
// Cost of mistakes in lines and waterfall bars with its cards and settings, Mindset & results,
// Confluence checklist). Exact pattern and trend cases edit the real dashboard reply's cost of
// mistakes in the page. Trades sit on days counted back from the machine's date, since the
// backend's today and its recap window follow the real clock.
import test from 'node:test';
import assert from 'node:assert/strict';
import { openApp, screenshot, fakeCommands, waitInPage, cli, pastFirstRun } from './app.mjs';

const EN_US = "Object.defineProperty(navigator, 'language', { get: () => 'en-US' });";
// Every command is recorded; the dashboard reply's cost of mistakes takes window.__mcPatch over.
const FAKES = fakeCommands({
  dashboard: `const reply = await bridge.invoke('dashboard', args);
    if (reply && reply.mistakeCost && window.__mcPatch) Object.assign(reply.mistakeCost, window.__mcPatch);
    return reply;`,
});

function dayKey(back) {
  const d = new Date();
  d.setDate(d.getDate() - back);
  const pad = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

function addTrade(dataDir, date, time, netPnl, extra = {}) {
  return cli(dataDir, 'add_manual_trade', { trade: { date, time, symbol: 'ES', side: 'Long', netPnl, ...extra } }).rowIndex;
}

function journal(dataDir, row, data) {
  cli(dataDir, 'save_trade_journal', { rowIndex: row, data });
}

async function open(t, prepare, options = {}) {
  const app = await openApp(t, { prepare, ...options, init: [EN_US, FAKES, ...(options.init || [])] });
  await waitInPage(app.page, () => typeof state === 'object' && state.data && document.querySelector('.qx-main'));
  await app.page.evaluate(() => switchTab('journal'));
  await app.page.waitForSelector('.journal-grid [data-widget="j-todo"] .jt-card');
  return app;
}

function sent(page, command) {
  return page.evaluate((c) => window.__fakeCalls.filter((x) => x.command === c).map((x) => x.args), command);
}

function text(page, selector) {
  return page.evaluate((s) => { const el = document.querySelector(s); return el ? el.textContent.replace(/\s+/g, ' ').trim() : null; }, selector);
}

// Three journalled days with mistakes on some trades, and two trades of yesterday still open.
function reviewedWeek(dataDir) {
  pastFirstRun(dataDir);
  const rows = [];
  for (let back = 6; back >= 2; back -= 1) {
    const d = dayKey(back);
    rows.push(addTrade(dataDir, d, '09:30', 120), addTrade(dataDir, d, '10:15', -60), addTrade(dataDir, d, '11:00', 40));
  }
  rows.forEach((row, i) => {
    const mistake = i % 3 === 1;
    journal(dataDir, row, mistake
      ? { planFollowed: 'no', mindset: 'tilted', mistakes: i % 2 ? ['moved-stop'] : ['chased-entry', 'oversized'] }
      : { planFollowed: 'yes', mindset: 'calm' });
  });
  for (let back = 6; back >= 2; back -= 1) {
    const d = dayKey(back);
    cli(dataDir, 'save_recap', { recap: { period: 'daily', periodKey: d, rating: 4, wentWell: 'Patience', improve: '', focus: '', notes: '' } });
  }
  addTrade(dataDir, dayKey(1), '09:45', 30);
  addTrade(dataDir, dayKey(1), '10:45', -15);
}

test('To journal shows what waits, journals now and opens the journal card fields; the fixed blocks lead the page', async (t) => {
  const { page, problems } = await open(t, reviewedWeek);
  assert.equal(await text(page, '.jt-heading'), '2 trades and 1 daily recap to journal');
  assert.match(await text(page, '.jt-detail'), /^1 trading day, since /);
  assert.match(await text(page, '.jt-stat'), /^88%journalled15 of 17 trades in this view$/);

  // The layout: To journal, Today, then the page's widgets in their rows; the Notes follow the grid.
  const order = await page.evaluate(() => [...document.querySelectorAll('.journal-grid > [data-widget]')].map((el) => el.getAttribute('data-widget')));
  assert.deepEqual(order, ['j-todo', 'j-today', 'j-discipline', 'commitment', 'insight', 'j-mistakes', 'j-mindset']);
  assert.ok(await page.$('.journal-page .journal-notes .gn-timeline'));
  await page.waitForSelector('#widget-chart-j-mistakes');
  await waitInPage(page, () => Chart.getChart(document.getElementById('widget-chart-j-mistakes')));
  await screenshot(page, 'journal-page-1500');
  await page.evaluate(() => document.querySelector('[data-widget="j-discipline"]').scrollIntoView({ block: 'start' }));
  await screenshot(page, 'journal-page-1500-widgets');
  await page.evaluate(() => document.querySelector('[data-widget="j-mindset"]').scrollIntoView({ block: 'start' }));
  await screenshot(page, 'journal-page-1500-mindset');
  await page.evaluate(() => window.scrollTo(0, 0));

  const edit = await page.$('.jt-card [data-act="jt-fields"]');
  assert.equal(await edit.getAttribute('title'), 'Choose what you journal for every trade');
  await edit.click();
  await page.waitForSelector('#journal-fields-dialog[open]');
  await page.keyboard.press('Escape');
  await page.click('.jt-card [data-act="jt-journal-now"]');
  await page.waitForSelector('#journal-card-dialog[open]');
  assert.deepEqual(problems.errors, []);

  await page.setViewportSize({ width: 390, height: 844 });
  await page.keyboard.press('Escape');
  await page.evaluate(() => renderDashboard());
  await screenshot(page, 'journal-page-390');

  // Customizing marks the fixed blocks and keeps them out of the library.
  await page.setViewportSize({ width: 1500, height: 900 });
  await page.evaluate(() => setCustomizing(true));
  await page.waitForSelector('.locked-widget .locked-badge');
  assert.equal(await page.$('.sidebar-library [data-widget-id="j-todo"]'), null);
  assert.equal(await page.$('.sidebar-library [data-widget-id="j-coverage"]'), null);
  assert.ok(await page.$('.sidebar-library [data-widget-id="j-confluence"]'));
  assert.deepEqual(problems.errors, []);
});

test('everything journalled: the block says so', async (t) => {
  const { page } = await open(t, (dataDir) => {
    pastFirstRun(dataDir);
    const d = dayKey(2);
    journal(dataDir, addTrade(dataDir, d, '09:30', 50), { planFollowed: 'yes', mindset: 'calm' });
    cli(dataDir, 'save_recap', { recap: { period: 'daily', periodKey: d, rating: 5, wentWell: 'All good', improve: '', focus: '', notes: '' } });
  });
  assert.equal(await text(page, '.jt-heading'), 'All trades journalled');
  assert.match(await text(page, '.jt-detail'), /^Last journalled trade: /);
  assert.ok(await page.$('.jt-card.is-done'));
});

test('Cost of mistakes: head, cards, the line chart\u2019s mistake dots, waterfall bars and the insights switch', async (t) => {
  const { page, problems } = await open(t, reviewedWeek);
  const patch = async (value) => {
    await page.evaluate(async (v) => {
      window.__mcPatch = v;
      await refreshSnapshot();
      renderDashboard();
    }, value);
  };
  const card = '.journal-grid [data-widget="j-mistakes"]';

  await patch({ mistakeNet: -30 });
  assert.equal(await text(page, `${card} .mc-head-label`), 'Cost you');
  assert.equal(await text(page, `${card} .mc-head-figure`), '\u2212$30.00');
  assert.ok(await page.$(`${card} .mc-head-figure.negative`));
  await patch({ mistakeNet: 12.5 });
  assert.equal(await text(page, `${card} .mc-head-label`), 'Netted');
  assert.equal(await text(page, `${card} .mc-head-figure`), '+$12.50');
  assert.ok(await page.$(`${card} .mc-head-figure.positive`));

  const watch = `${card} .mc-card:nth-child(3)`;
  await patch({ pattern: { kind: 'weekday', day: 'Tuesday', share: 0.5 } });
  assert.equal(await text(page, `${watch} p:last-child`), 'Half your mistake costs came on Tuesdays.');
  assert.equal(await text(page, `${watch} strong`), 'On Tuesdays');
  await patch({ pattern: { kind: 'weekday', day: 'Tuesday', share: 0.56 } });
  assert.equal(await text(page, `${watch} p:last-child`), '56% of your mistake costs came on Tuesdays.');
  await patch({ trend: { kind: 'first' }, period: { current: 'this month', previous: 'last month', unit: 'month' } });
  assert.equal(await text(page, `${card} .mc-trend strong`), 'Not enough history yet');
  assert.equal(await text(page, `${card} .mc-trend p:last-child`), 'Nothing journalled last month to compare with.');

  // The real figures again: a red dot opens its trade.
  await patch(null);
  await waitInPage(page, () => Chart.getChart(document.getElementById('widget-chart-j-mistakes')));
  await page.evaluate(() => document.getElementById('widget-chart-j-mistakes').scrollIntoView({ block: 'center' }));
  // A background redraw can replace the chart at any moment: read the dot from whichever chart
  // is on the page once it has one.
  const dot = await (await page.waitForFunction(() => {
    const canvas = document.getElementById('widget-chart-j-mistakes');
    const chart = canvas && Chart.getChart(canvas);
    if (!chart) return null;
    const points = state.data.mistakeCost.points;
    const i = points.findIndex((p) => p.mistakes.length > 0);
    const el = chart.getDatasetMeta(1).data[i];
    if (!el) return null;
    const box = canvas.getBoundingClientRect();
    return { x: box.left + el.x, y: box.top + el.y, row: points[i].rowIndex };
  }, null, { timeout: 10000 })).jsonValue();
  await page.mouse.move(dot.x, dot.y);
  await page.mouse.click(dot.x, dot.y);
  await page.waitForSelector('#trade-detail-dialog[open]');
  assert.equal(await page.evaluate(() => detailRow), dot.row);
  await screenshot(page, 'journal-mistakes-lines-open');
  await page.keyboard.press('Escape');
  await screenshot(page, 'journal-mistakes-lines');

  // Waterfall bars, with the zero line once a step takes the level below zero.
  await page.click(`${card} [data-act="widget-settings"]`);
  await page.click('[data-act="ws-pref"][data-pref="mistakeChart"][value="waterfall"]');
  await page.waitForSelector(`${card} .mc-waterfall`);
  const labels = await page.$$eval(`${card} .mc-step-label`, (els) => els.map((el) => el.textContent));
  assert.equal(labels[0], 'Without');
  assert.equal(labels[labels.length - 1], 'Actual');
  assert.ok(labels.length >= 3);
  await patch({ waterfall: { without: 40, actual: -50, steps: [{ id: 'moved-stop', label: 'Moved stop', net: -90, trades: 2 }] } });
  assert.ok(await page.$(`${card} .mc-zero`), 'a level below zero draws the zero line');
  await screenshot(page, 'journal-mistakes-waterfall');
  await patch(null);

  // Insights off: stored on this device, the row shrinks by the cards' height.
  const before = await page.evaluate(() => ({
    row: document.querySelector('.journal-grid [data-widget="j-mistakes"]').getBoundingClientRect().height,
    cards: document.querySelector('.journal-grid [data-widget="j-mistakes"] .mc-cards').getBoundingClientRect().height,
  }));
  if (!await page.isVisible('[data-act="mc-insights"]')) await page.click(`${card} [data-act="widget-settings"]`);
  await page.click('[data-act="mc-insights"]');
  await waitInPage(page, () => !document.querySelector('.journal-grid [data-widget="j-mistakes"] .mc-cards'));
  const after = await page.evaluate(() => ({
    pref: JSON.parse(localStorage.getItem('quillmark.dashboard.v1')).mistakeInsights,
    row: document.querySelector('.journal-grid [data-widget="j-mistakes"]').getBoundingClientRect().height,
  }));
  assert.equal(after.pref, false);
  assert.ok(Math.abs(before.row - after.row - before.cards) <= 16, `row ${before.row} → ${after.row}, cards ${before.cards}`);
  assert.deepEqual(problems.errors, []);
});

test('with confluences off the Confluence checklist points at the card fields and Discipline names it', async (t) => {
  const { page, problems } = await open(t, (dataDir) => {
    reviewedWeek(dataDir);
    cli(dataDir, 'save_user_setting', { key: 'journalCardFields', value: { confluences: false } });
  });
  await page.evaluate(() => {
    prefs.layouts.journal.rows.push(['j-confluence']);
    prefs.layouts.journal.widgets.push('j-confluence');
    renderDashboard();
  });
  const conf = '.journal-grid [data-widget="j-confluence"]';
  assert.equal(await text(page, `${conf} .jw-empty p`), 'Confluences is turned off in Journal card fields.');
  assert.equal(await text(page, `${conf} .jw-empty button`), 'Journal card fields');
  const rows = await page.$$eval('.journal-grid [data-widget="j-discipline"] .jw-parts tr', (trs) => trs.map((tr) => tr.textContent));
  assert.ok(rows.some((r) => r.includes('Checklist') && r.includes('Confluences turned off')), rows.join(' | '));
  await page.evaluate(() => document.querySelector('[data-widget="j-confluence"]').scrollIntoView({ block: 'center' }));
  await screenshot(page, 'journal-widgets-fields-off');
  await page.click(`${conf} .jw-empty button`);
  await page.waitForSelector('dialog[open] #journal-card-fields');
  assert.deepEqual(problems.errors, []);
});
