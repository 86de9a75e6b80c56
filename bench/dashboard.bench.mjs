// The dashboard on a large workspace, in a real browser on the bench build: 100,000 trades over
// three years in two accounts with starting balances. At 1500 by 900 it logs the `dashboard`
// command's time and reply size, the time from that reply until the page is interactive (cards
// placed, charts drawn, two frames later) and a month change of the calendar; then, looking
// closer: a click on Today's figure until its detail chart is drawn, a click on Total P&L until
// the Performance overview shows "All time", the change to "This month", and the heading eye
// that hides every card frame (a full render). Each figure is the median of three runs; no
// figure is asserted.
//
// Run: QUILLMARK_BUILD=build/bench node bench/dashboard.bench.mjs (make bench does).
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { startHost, launchBrowser, buildDir } from '../e2e/host.mjs';

const TRADES = Number(process.env.QUILLMARK_BENCH_TRADES || 100000);
const RUNS = 3;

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
}

// Times the page's own calls: when `dashboard` was asked and answered, and its reply's size.
export const PROBE = `(() => {
  window.__bench = { calls: [] };
  const wrap = (real) => real && Object.freeze({
    invoke(command, args) {
      const began = performance.now();
      return real.invoke(command, args).then((reply) => {
        if (command === 'dashboard') window.__bench.calls.push({ began, answered: performance.now(), reply });
        return reply;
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

// Resolves, in the page, once the grid's cards stand and every chart canvas has its chart, two
// frames after that; returns the time.
const INTERACTIVE = `new Promise((resolve) => {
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

const median = (list) => list.slice().sort((x, y) => x - y)[Math.floor(list.length / 2)];

async function main() {
  const host = await startHost({ prepare: (dir) => seedWorkspace(dir) });
  // The floor: the sqlite3 shell reading every trade of the same database.
  const floor = [];
  for (let run = 0; run < RUNS; run++) {
    const began = performance.now();
    execFileSync('sqlite3', [path.join(host.dataDir, 'quillmark.sqlite3'), 'SELECT * FROM trades'], { maxBuffer: 1 << 30 });
    floor.push(performance.now() - began);
  }
  const browser = await launchBrowser();
  const figures = { command: [], bytes: [], interactive: [], month: [], today: [], overviewAll: [], overviewMonth: [], framesEye: [] };
  try {
    // The host's address opens once (it sets the session cookie); later runs reload the page.
    const context = await browser.newContext({ viewport: { width: 1500, height: 900 } });
    await context.addInitScript(PROBE);
    const page = await context.newPage();
    page.on('pageerror', (error) => console.error('page error:', error.message));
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
      const month = await page.evaluate(`(() => {
        const began = performance.now();
        document.querySelector('[aria-label="Previous month"]').click();
        return ${INTERACTIVE}.then((t) => t - began);
      })()`);
      figures.month.push(month);
      const closer = await page.evaluate(CLOSER);
      Object.keys(closer).forEach((key) => figures[key].push(closer[key]));
    }
    await context.close();
  } finally {
    await browser.close();
    await host.stop();
  }
  const base = median(floor);
  const ms = (v) => `${v.toFixed(0)} ms (${(v / base).toFixed(1)}x the floor)`;
  console.log(`  floor, the sqlite3 shell reading every trade: ${base.toFixed(0)} ms`);
  console.log(`dashboard page, ${TRADES} trades, 1500x900, median of ${RUNS}`);
  console.log(`  dashboard command (asked to answered in the page): ${ms(median(figures.command))}, ${(median(figures.bytes) / 1e6).toFixed(2)} MB`);
  console.log(`  reply to interactive (cards placed, charts drawn, two frames): ${ms(median(figures.interactive))}`);
  console.log(`  month change to interactive: ${ms(median(figures.month))}`);
  console.log(`  Today's figure clicked to its detail chart drawn: ${ms(median(figures.today))}`);
  console.log(`  Total P&L clicked to the Performance overview, All time: ${ms(median(figures.overviewAll))}`);
  console.log(`  Performance overview, All time to This month: ${ms(median(figures.overviewMonth))}`);
  console.log(`  heading eye, every card frame hidden (a full render): ${ms(median(figures.framesEye))}`);
  console.log(`  runs: ${JSON.stringify(Object.fromEntries(Object.entries(figures).map(([k, v]) => [k, v.map(Math.round)])))}`);
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) {
  main().catch((error) => {
    console.error(error);
    process.exitCode = 1;
  });
}
