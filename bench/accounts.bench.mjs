// Accounts and filters on a large workspace, in a real browser on the bench build: 100,000 trades
// in two accounts with starting balances (the dashboard bench's workspace). At 1500 by 900 it
// times, from the click until the page is drawn again (two frames after), a time range change
// (Month), a strategy change (Breakout), an account switch from the accounts dialog and a
// starting balance saved in the account settings; each split into the `dashboard` reply (asked
// to answered in the page) and the drawing after the last reply. Medians of three runs against
// the floor of the same run, the sqlite3 shell reading every trade; no figure is asserted.
//
// Run: QUILLMARK_BUILD=build/bench node bench/accounts.bench.mjs (make bench does).
import { pathToFileURL } from 'node:url';
import { startHost, launchBrowser } from '../e2e/host.mjs';
import { seedWorkspace, dashboardProbe } from './dashboard.bench.mjs';
import { RUNS, TRADES, median, sqliteFloor, watchPageErrors } from './browser.mjs';


const PROBE = dashboardProbe(false);

// Runs `act` (page code) and waits, in the page, until `done` (page code) holds, then two frames;
// returns the whole time and the share spent in `dashboard` calls made meanwhile.
function timed(act, done) {
  return `(async () => {
    const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const from = window.__bench.calls.length;
    const began = performance.now();
    ${act};
    await new Promise((resolve) => {
      const tick = () => ((${done}) ? resolve() : requestAnimationFrame(tick));
      tick();
    });
    await frames();
    const end = performance.now();
    const calls = window.__bench.calls.slice(from);
    const reply = calls.reduce((sum, c) => sum + (c.answered - c.began), 0);
    const last = calls.length ? calls[calls.length - 1].answered : began;
    return { total: end - began, reply, drawing: end - last };
  })()`;
}

const STATUS_SHOWING = `(document.querySelector('.filter-status') || {}).textContent.startsWith('Showing') && !state.viewLoading`;

async function main() {
  const host = await startHost({ prepare: (dir) => seedWorkspace(dir) });
  const base = sqliteFloor(host.dataDir, RUNS);
  const browser = await launchBrowser();
  const figures = { range: [], strategy: [], account: [], balance: [] };
  try {
    const context = await browser.newContext({ viewport: { width: 1500, height: 900 } });
    await context.addInitScript(PROBE);
    const page = await context.newPage();
    watchPageErrors(page);
    await page.goto(host.url, { waitUntil: 'load' });
    await page.waitForFunction(() => document.querySelector('.dashboard-grid .qx-widget') && typeof showAccounts === 'function',
      null, { timeout: 300000 });
    const ids = await page.evaluate(() => state.full.accounts.map((a) => a.id));
    page.setDefaultTimeout(300000);
    for (let run = 0; run < RUNS; run++) {
      figures.range.push(await page.evaluate(timed(
        `document.querySelector('[data-act="ws-range"][data-range="month"]').click()`, STATUS_SHOWING)));
      await page.evaluate(() => clearDashboardFilters());
      await page.waitForFunction(() => !state.viewLoading);
      figures.strategy.push(await page.evaluate(timed(
        `document.querySelector('.strategy-filter').open = true; document.querySelector('[data-act="filter-strategy"][value="Breakout"]').click()`,
        STATUS_SHOWING)));
      await page.evaluate(() => clearDashboardFilters());
      await page.waitForFunction(() => !state.viewLoading);
      const target = ids[run % ids.length];
      await page.evaluate(() => showAccounts());
      figures.account.push(await page.evaluate(timed(
        `document.querySelector('#accounts-dialog [data-acct="select"][data-id="${target}"]').click()`,
        `prefs.account === '${target}' && state.full && document.querySelector('.dashboard-grid .qx-widget') && window.__bench.calls.length > from`)));
      await page.evaluate((id) => { showAccountSettings(id); }, target);
      await page.fill('#account-settings-dialog [data-balance-field]', String(50000 + run));
      figures.balance.push(await page.evaluate(timed(
        `document.querySelector('#account-settings-dialog [data-set="save-balance"]').click()`,
        `(document.querySelector('[data-status="balance"]') || {}).textContent.startsWith('Starting balance saved')`)));
      await page.evaluate(() => document.getElementById('account-settings-dialog').close());
    }
    await context.close();
  } finally {
    await browser.close();
    await host.stop();
  }
  const ms = (v) => `${v.toFixed(0)} ms (${(v / base).toFixed(1)}x)`;
  console.log(`  floor, the sqlite3 shell reading every trade: ${base.toFixed(0)} ms`);
  console.log(`accounts and filters, ${TRADES.toLocaleString('en-US')} trades, 1500x900, median of ${RUNS} (x = times the floor)`);
  const line = (label, list) => {
    console.log(`  ${label}: click to drawn ${ms(median(list.map((f) => f.total)))}; dashboard reply ${ms(median(list.map((f) => f.reply)))};` +
      ` drawing ${ms(median(list.map((f) => f.drawing)))}`);
  };
  line('range change (Month)', figures.range);
  line('strategy change (Breakout)', figures.strategy);
  line('account switch', figures.account);
  line('balance save', figures.balance);
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) {
  main().catch((error) => {
    console.error(error);
    process.exitCode = 1;
  });
}
