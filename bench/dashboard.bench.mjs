// The dashboard on a large workspace, in a real browser on the bench build: 100,000 trades over
// three years in two accounts with starting balances. At 1500 by 900 it logs the `dashboard`
// command's time and reply size, the time from that reply until the page is interactive (cards
// placed, charts drawn, two frames later, with the entrance playing) and until the entrance has
// ended, and a month change of the calendar; then, looking closer: a click on Today's figure
// until its detail chart is drawn, a click on Total P&L until the Performance overview shows
// "All time", the change to "This month", and the heading eye that hides every card frame (a full
// render); arranging: Customize to the widget library shown, one drag preview step, one width and
// one height step by key (stored and drawn) and an undo; then the first paint again with the day
// overview of the busiest trading day from its click until every part has settled (its commands
// answered, two frames later), the same for that day's week, and the Account rules widget for All
// accounts from its request until it is drawn. Each figure is the median of three runs; no figure
// is asserted.
//
// Run: QUILLMARK_BUILD=build/bench node bench/dashboard.bench.mjs (make bench does).
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { startHost, launchBrowser, buildDir } from '../e2e/host.mjs';
import { SMOKE, RUNS, median, sqliteFloor, watchPageErrors } from './browser.mjs';

const TRADES = Number(process.env.QUILLMARK_BENCH_TRADES || (SMOKE ? 1000 : 100000));

function cli(dataDir, command, args) {
  const exe = path.join(buildDir(), 'desktop', 'quillmark-cli');
  return JSON.parse(execFileSync(exe, ['--data', dataDir, command, JSON.stringify(args)]).toString());
}

// Two accounts with balances through the app, then the trades straight into the table: one per
// trading minute, pseudo-random P&L, about 130 a day over the last three years.
export function seedWorkspace(dataDir, count = TRADES) {
  cli(dataDir, 'save_user_setting', { key: 'onboarding', value: { status: 'skipped' } });
  const a = cli(dataDir, 'create_account', { name: 'Futures 50K', startingBalance: 50000 }).accountId;
  const b = cli(dataDir, 'create_account', { name: 'Swing', startingBalance: 25000 }).accountId;
  const days = 3 * 365;
  const sql = `
    WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ${count})
    INSERT INTO trades (date_time, entry_time, symbol, symbol_raw, side, net_pnl, setup, trade_id, account_id, import_batch,
                        entry_quality, exit_quality, confluences, multiplier, currency, flags, pnl_source, fills, mistakes, context)
    SELECT t, t, sym, sym, side, pnl, setup, lower(hex(randomblob(16))), acct, 'bench',
           0, 0, '[]', 1, 'USD', '[]', 'manual-net', 'null', '[]', '[]'
    FROM (
      SELECT strftime('%Y-%m-%d %H:%M:%S', 'now', 'localtime', '-' || (${days} - (i * ${days} / ${count})) || ' days',
                      'start of day', '+' || (14 * 60 + (i % 360)) || ' minutes') AS t,
             CASE i % 4 WHEN 0 THEN 'ES' WHEN 1 THEN 'NQ' WHEN 2 THEN 'CL' ELSE 'GC' END AS sym,
             CASE i % 3 WHEN 0 THEN 'Short' ELSE 'Long' END AS side,
             round(((abs(random()) % 60000) / 100.0) - 280.0, 2) AS pnl,
             CASE i % 5 WHEN 0 THEN 'Breakout' WHEN 1 THEN 'Pullback' WHEN 2 THEN 'Reversal' ELSE '' END AS setup,
             CASE i % 2 WHEN 0 THEN '${a}' ELSE '${b}' END AS acct
      FROM n);`;
  execFileSync('sqlite3', [path.join(dataDir, 'quillmark.sqlite3')], { input: sql });
  return { a, b };
}

// Times the page's own calls: when each `dashboard` call was asked and answered, and, with
// `keepReply`, the reply itself (for its size; large replies held this way cost memory); and how
// many calls are still waiting for their answer.
export function dashboardProbe(keepReply = true) {
  return `(() => {
  window.__bench = { calls: [], inflight: 0 };
  const wrap = (real) => real && Object.freeze({
    invoke(command, args) {
      const began = performance.now();
      window.__bench.inflight += 1;
      const settle = () => { window.__bench.inflight -= 1; };
      return real.invoke(command, args).then((reply) => {
        settle();
        if (command === 'dashboard') window.__bench.calls.push({ began, answered: performance.now()${keepReply ? ', reply' : ''} });
        return reply;
      }, (error) => {
        settle();
        throw error;
      });
    },
    listen: (e, h) => real.listen(e, h),
    setZoom: (f) => real.setZoom(f),
  });
  const define = Object.defineProperty;
  Object.defineProperty = function (target, key, descriptor) {
    if (target === window && key === '__QUILLMARK_BRIDGE__' && descriptor && 'value' in descriptor) {
      descriptor = Object.assign({}, descriptor, { value: wrap(descriptor.value) });
    }
    return define.call(Object, target, key, descriptor);
  };
  let current;
  define(window, '__QUILLMARK_BRIDGE__', { configurable: true, get: () => current, set: (v) => { current = wrap(v); } });
})();`;
}

export const PROBE = dashboardProbe(true);

// Resolves, in the page, once the grid's cards stand and every chart canvas has its chart, two
// frames after that; returns the time.
export const INTERACTIVE = `new Promise((resolve) => {
  const ready = () => {
    const grid = document.querySelector('.dashboard-grid');
    if (!grid || !grid.querySelector('.qx-widget')) return false;
    return Array.from(document.querySelectorAll('canvas[id^="widget-chart-"]')).every((c) => Chart.getChart(c));
  };
  const tick = () => {
    if (!ready()) { requestAnimationFrame(tick); return; }
    requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now())));
  };
  tick();
})`;

// Clicks through the detail views in the page; each time runs from the click to two frames after
// what it opened is drawn.
const CLOSER = `(async () => {
  const frames = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  const out = {};
  let began = performance.now();
  document.querySelector('.dashboard-grid .widget-daily .expand-target').click();
  await new Promise((resolve) => {
    const tick = () => (detailChart && detailChart.chartArea ? resolve() : requestAnimationFrame(tick));
    tick();
  });
  await frames();
  out.today = performance.now() - began;
  closeWidgetDetail();
  began = performance.now();
  document.querySelector('.dashboard-grid .widget-totalMini .expand-target').click();
  await frames();
  if (!document.querySelector('#pnl-explorer-results .pnl-total')) throw new Error('no overview results');
  out.overviewAll = performance.now() - began;
  began = performance.now();
  document.querySelector('#widget-detail-dialog [data-pnl-period="month"]').click();
  await frames();
  out.overviewMonth = performance.now() - began;
  closeWidgetDetail();
  began = performance.now();
  document.querySelector('.frames-toggle').click();
  await frames();
  out.framesEye = performance.now() - began;
  document.querySelector('.frames-toggle').click();
  await frames();
  return out;
})()`;

// The day overview of the busiest day and of its week, each from the click until no command is
// in flight and two frames have passed; then the Account rules widget for All accounts from its
// request until its cards are drawn.
const OVERVIEWS = `(async () => {
  const frames = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  const settled = async () => {
    while (window.__bench.inflight > 0) await new Promise((resolve) => setTimeout(resolve, 5));
    await frames();
  };
  const daily = state.data.dailyTrades;
  const busiest = Object.keys(daily).reduce((best, key) => (!best || daily[key].length > daily[best].length ? key : best), null);
  const out = {};
  let began = performance.now();
  openDayOverview(busiest);
  await settled();
  if (document.querySelector('#day-overview .dv-goals').textContent.includes('Loading')) throw new Error('goals never settled');
  out.day = performance.now() - began;
  closeDayOverview();
  began = performance.now();
  openWeekOverview(busiest);
  await settled();
  out.week = performance.now() - began;
  closeDayOverview();
  if (!gridWidgetIds().includes('accountRules')) addWidget('accountRules');
  await settled();
  began = performance.now();
  await refreshAccountRuleWidget(true);
  await frames();
  if (!document.querySelector('.widget-accountRules .rule-card')) throw new Error('no account cards');
  out.rules = performance.now() - began;
  return out;
})()`;

// Arranging: the Customize button pressed until the widget library stands (the view transition
// over), one drag preview step (the pointer moved beside This week until the cards stand in their
// new places), and an undo of a keyboard move; each until two frames after.
const ARRANGE = `(async () => {
  const frames = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  const until = (test) => new Promise((resolve) => { const tick = () => (test() ? resolve() : requestAnimationFrame(tick)); tick(); });
  const out = {};
  let began = performance.now();
  document.querySelector('.workspace-customize').click();
  await until(() => document.querySelector('.sidebar-library .library-item') &&
    !document.documentElement.classList.contains('customize-transition'));
  await frames();
  out.customize = performance.now() - began;

  const pointer = (type, target, x, y) => target.dispatchEvent(new PointerEvent(type,
    { bubbles: true, cancelable: true, pointerId: 7, button: 0, clientX: x, clientY: y }));
  const handle = document.querySelector('.dashboard-grid [data-widget="daily"] .widget-drag-handle');
  const start = handle.getBoundingClientRect();
  pointer('pointerdown', handle, start.left + 4, start.top + 4);
  pointer('pointermove', document, start.left + 16, start.top + 12);
  await new Promise((resolve) => setTimeout(resolve, 160));
  const week = document.querySelector('.dashboard-grid [data-widget="weekly"]').getBoundingClientRect();
  began = performance.now();
  pointer('pointermove', document, week.left + week.width * 0.8, week.top + week.height / 2);
  await frames();
  out.preview = performance.now() - began;
  if (!dragSession || JSON.stringify(dragSession.preview) === JSON.stringify(dragSession.origin)) throw new Error('no drag preview');
  cancelWidgetPointer();

  // One width step and one height step by key, each stored and drawn again.
  const key = (selector, name) => {
    const el = document.querySelector(selector);
    if (!el) throw new Error('no handle ' + selector);
    el.focus();
    el.dispatchEvent(new KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true }));
  };
  began = performance.now();
  key('.span-resizer', 'ArrowRight');
  await frames();
  out.widthStep = performance.now() - began;
  began = performance.now();
  key('.row-resizer', 'ArrowDown');
  await frames();
  out.heightStep = performance.now() - began;

  moveWidget('daily', 1);
  await frames();
  began = performance.now();
  undoLayout();
  await frames();
  out.undo = performance.now() - began;
  setCustomizing(false);
  await until(() => !document.documentElement.classList.contains('customize-transition'));
  return out;
})()`;

async function main() {
  const host = await startHost({
    prepare: (dir) => {
      const { a } = seedWorkspace(dir);
      cli(dir, 'save_account_rule', { accountId: a, kind: 'dailyLossLimit', rule: { kind: 'dailyLossLimit', limit: 1500 }, applyAllHistory: true });
    },
  });
  const base = sqliteFloor(host.dataDir, RUNS);
  const browser = await launchBrowser();
  const figures = { command: [], bytes: [], interactive: [], month: [], today: [], overviewAll: [], overviewMonth: [], framesEye: [],
    entrance: [], customize: [], preview: [], widthStep: [], heightStep: [], undo: [], paint: [], day: [], week: [], rules: [] };
  try {
    // The host's address opens once (it sets the session cookie); later runs reload the page.
    const context = await browser.newContext({ viewport: { width: 1500, height: 900 } });
    await context.addInitScript(PROBE);
    const page = await context.newPage();
    watchPageErrors(page);
    for (let run = 0; run < RUNS; run++) {
      if (run === 0) await page.goto(host.url, { waitUntil: 'load' });
      else await page.reload({ waitUntil: 'load' });
      await page.waitForFunction(() => window.__bench && window.__bench.calls.length > 0, null, { timeout: 120000 });
      const done = await page.evaluate(INTERACTIVE);
      const call = await page.evaluate(() => {
        const c = window.__bench.calls[0];
        return { began: c.began, answered: c.answered, bytes: JSON.stringify(c.reply).length };
      });
      figures.command.push(call.answered - call.began);
      figures.bytes.push(call.bytes);
      figures.interactive.push(done - call.answered);
      // The entrance plays on (motion is not reduced here): until the page stops entering.
      const entered = await page.evaluate(() => new Promise((resolve) => {
        const tick = () => (document.documentElement.classList.contains('is-entering') ? requestAnimationFrame(tick) : resolve(performance.now()));
        tick();
      }));
      figures.entrance.push(entered - call.answered);
      const month = await page.evaluate(`(() => {
        const began = performance.now();
        document.querySelector('[aria-label="Previous month"]').click();
        return ${INTERACTIVE}.then((t) => t - began);
      })()`);
      figures.month.push(month);
      const closer = await page.evaluate(CLOSER);
      Object.keys(closer).forEach((key) => figures[key].push(closer[key]));
      const arrange = await page.evaluate(ARRANGE);
      Object.keys(arrange).forEach((key) => figures[key].push(arrange[key]));
    }
    // The first paint again, then the overviews and the rules widget on the painted page.
    for (let run = 0; run < RUNS; run++) {
      await page.reload({ waitUntil: 'load' });
      await page.waitForFunction(() => window.__bench && window.__bench.calls.length > 0, null, { timeout: 120000 });
      const done = await page.evaluate(INTERACTIVE);
      figures.paint.push(done - await page.evaluate(() => window.__bench.calls[0].answered));
      const overviews = await page.evaluate(OVERVIEWS);
      Object.keys(overviews).forEach((key) => figures[key].push(overviews[key]));
      await page.evaluate(() => { removeWidget('accountRules'); });
    }
    await context.close();
  } finally {
    await browser.close();
    await host.stop();
  }
  const ms = (v) => `${v.toFixed(0)} ms (${(v / base).toFixed(1)}x the floor)`;
  console.log(`  floor, the sqlite3 shell reading every trade: ${base.toFixed(0)} ms`);
  console.log(`dashboard page, ${TRADES} trades, 1500x900, median of ${RUNS}`);
  console.log(`  dashboard command (asked to answered in the page): ${ms(median(figures.command))}, ${(median(figures.bytes) / 1e6).toFixed(2)} MB`);
  console.log(`  reply to interactive (cards placed, charts drawn, two frames): ${ms(median(figures.interactive))}`);
  console.log(`  reply to the entrance's end: ${ms(median(figures.entrance))}`);
  console.log(`  month change to interactive: ${ms(median(figures.month))}`);
  console.log(`  Today's figure clicked to its detail chart drawn: ${ms(median(figures.today))}`);
  console.log(`  Total P&L clicked to the Performance overview, All time: ${ms(median(figures.overviewAll))}`);
  console.log(`  Performance overview, All time to This month: ${ms(median(figures.overviewMonth))}`);
  console.log(`  heading eye, every card frame hidden (a full render): ${ms(median(figures.framesEye))}`);
  console.log(`  first paint again (reply to interactive): ${ms(median(figures.paint))}`);
  console.log(`  busiest day clicked to its overview settled: ${ms(median(figures.day))}`);
  console.log(`  that day's week clicked to its overview settled: ${ms(median(figures.week))}`);
  console.log(`  Account rules, All accounts, request to drawn: ${ms(median(figures.rules))}`);
  console.log(`  Customize pressed to the widget library shown: ${ms(median(figures.customize))}`);
  console.log(`  one drag preview step (pointer beside This week to cards placed): ${ms(median(figures.preview))}`);
  console.log(`  one width step by key (stored and drawn): ${ms(median(figures.widthStep))}`);
  console.log(`  one height step by key (stored and drawn): ${ms(median(figures.heightStep))}`);
  console.log(`  undo of a layout step: ${ms(median(figures.undo))}`);
  console.log(`  runs: ${JSON.stringify(Object.fromEntries(Object.entries(figures).map(([k, v]) => [k, v.map(Math.round)])))}`);
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) {
  main().catch((error) => {
    console.error(error);
    process.exitCode = 1;
  });
}
