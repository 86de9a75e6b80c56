// The Trades tab over 100,000 trades in five accounts, "All accounts", at 1500 by 900. Each
// figure runs from the input to the list painted (two frames later); the median of three runs
// unless said otherwise:
// - switching to the tab with the snapshot held (the first switch builds the page's indexes and
//   is shown apart), and a snapshot refresh while on it, to the first cards painted;
// - a search keystroke, a Result change, a sort change and the grouped list view;
// - ten "Show 48 more" presses, then the frames of scrolling over the 528 rows;
// - a click on Select all and Delete (the trades hidden for their undo window; Undo then brings
//   them back);
// - the trade_summary and duplicate_trades round trips.
// No figure is asserted; they go into the change's notes.
import { RUNS, TRADES, openBench, commandTimes, callCount, painted, median, roundTripFloor, sqliteFloor, report } from './browser.mjs';


const bench = await openBench();
const { page, host } = bench;

// Runs `act` in the page (a function Playwright sends over) and returns the milliseconds from
// just before it until two frames after it settled. The page's security policy allows no eval,
// so the start mark is set by a call of its own (about a millisecond of the bridge to the test).
async function timed(act, arg) {
  await page.evaluate(() => { window.__benchStart = performance.now(); });
  await page.evaluate(act, arg);
  return page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => {
    resolve(performance.now() - window.__benchStart);
  }))));
}

try {
  const roundTrip = await roundTripFloor(page);
  const bareRead = sqliteFloor(host.dataDir);

  // Switching to the tab; the first switch also builds the per-snapshot index and sort order.
  const switches = [];
  for (let i = 0; i <= RUNS; i++) {
    if (i > 0) await page.evaluate(() => switchTab('overview'));
    await painted(page);
    switches.push(await timed(() => { switchTab('trades'); }));
  }
  const cards = await page.evaluate(() => document.querySelectorAll('.tp-card').length);

  // A snapshot refresh while on the tab: the dashboard command, then the page drawn again.
  const refresh = [];
  let from = await callCount(page);
  for (let i = 0; i < RUNS; i++) refresh.push(await timed(async () => { await refreshSnapshot(); renderDashboard(); }));
  const dashboardReply = await commandTimes(page, 'dashboard', from);
  // The first draw after a new snapshot builds its index; the next render is the plain one.
  const indexBuild = [];
  for (let i = 0; i < RUNS; i++) {
    indexBuild.push(await page.evaluate(() => {
      state.data = Object.assign({}, state.data);
      const began = performance.now();
      renderTradesPage();
      return performance.now() - began;
    }));
  }

  const input = (selector, value) => timed(({ selector: s, value: v }) => {
    const el = document.querySelector(s);
    el.value = v;
    el.dispatchEvent(new Event(el.tagName === 'SELECT' ? 'change' : 'input', { bubbles: true }));
  }, { selector, value });

  const keys = [];
  for (const text of ['a', 'aa', 'aap']) keys.push(await input('#trades-search', text));
  await input('#trades-search', '');
  const results = [];
  for (const value of ['win', 'loss', 'all']) results.push(await input('[data-tp-key="result"]', value));
  const sorts = [];
  for (const value of ['oldest', 'best', 'worst']) sorts.push(await input('[data-tp-key="sort"]', value));
  await input('[data-tp-key="sort"]', 'newest');
  await timed(() => { setTradesView('view', 'list'); });
  const grouped = [];
  for (let i = 0; i < RUNS; i++) {
    await timed(() => { setTradesView('group', false); });
    grouped.push(await timed(() => { setTradesView('group', true); }));
  }

  // Ten presses of "Show 48 more" in the grouped list, then scrolling over the 528 rows.
  const more = await timed(async () => {
    for (let i = 0; i < 10; i++) {
      document.querySelector('[data-tp="more"]').click();
      await new Promise((resolve) => requestAnimationFrame(resolve));
    }
  });
  const rows = await page.evaluate(() => document.querySelectorAll('.tp-table tbody tr[data-row]').length);
  const frames = await page.evaluate(async () => {
    const out = [];
    const bottom = document.documentElement.scrollHeight - innerHeight;
    let last = performance.now();
    for (let y = 0; y <= bottom; y += 120) {
      scrollTo(0, y);
      await new Promise((resolve) => requestAnimationFrame(resolve));
      const now = performance.now();
      out.push(now - last);
      last = now;
    }
    scrollTo(0, 0);
    return out;
  });

  // A click on the list's Select all box, Delete (hidden during the undo window), then Undo.
  const selectAll = [];
  const del = [];
  let selected = 0;
  let listedAfter = 0;
  for (let i = 0; i < RUNS; i++) {
    selectAll.push(await timed(() => { document.querySelector('.tp-table [data-tp="select-all"]').click(); }));
    selected = await page.evaluate(() => tradesSelected.size);
    del.push(await timed(() => { document.querySelector('[data-tp="sel-delete"]').click(); }));
    listedAfter = await page.evaluate(() => matchingTrades().length);
    await page.evaluate(() => document.querySelector('#trades-toast [data-toast-action]').click());
    await painted(page);
  }

  // Round trips of the summary and the duplicate groups over every trade.
  from = await callCount(page);
  for (let i = 0; i < RUNS; i++) {
    await page.evaluate(async () => {
      await desktop.invoke('trade_summary', { rowIndices: matchingTrades().map((t) => t.rowIndex) });
      await desktop.invoke('duplicate_trades', { accountId: 'all' });
    });
  }
  const summaryReply = await commandTimes(page, 'trade_summary', from);
  const dupesReply = await commandTimes(page, 'duplicate_trades', from);

  report(`Trades page over ${TRADES.toLocaleString('en-US')} trades, All accounts, 1500 x 900 (median of ${RUNS})`, [
    { name: `first switch to the tab, ${cards} cards painted (index built)`, ms: switches[0], floorName: 'bridge round trip', floorMs: roundTrip },
    { name: 'switch to the tab again, cards painted', ms: median(switches.slice(1)), floorName: 'bridge round trip', floorMs: roundTrip },
    { name: 'snapshot refresh on the tab, cards painted', ms: median(refresh), floorName: 'sqlite3 shell SELECT', floorMs: bareRead },
    { name: '  dashboard reply', ms: median(dashboardReply), floorName: 'sqlite3 shell SELECT', floorMs: bareRead },
    { name: '  page drawn on a new snapshot (index built)', ms: median(indexBuild), floorName: 'bridge round trip', floorMs: roundTrip },
    { name: 'search keystroke, list painted', ms: median(keys), floorName: 'bridge round trip', floorMs: roundTrip },
    { name: 'Result change, list painted', ms: median(results), floorName: 'bridge round trip', floorMs: roundTrip },
    { name: 'sort change, list painted', ms: median(sorts), floorName: 'bridge round trip', floorMs: roundTrip },
    { name: 'grouped list view, painted', ms: median(grouped), floorName: 'bridge round trip', floorMs: roundTrip },
    { name: `ten "Show 48 more", ${rows} rows painted`, ms: more, floorName: 'bridge round trip', floorMs: roundTrip },
    { name: `scroll over ${rows} rows: median frame (${frames.length} frames)`, ms: median(frames), floorName: 'bridge round trip', floorMs: roundTrip },
    { name: `scroll over ${rows} rows: slowest frame`, ms: Math.max(...frames), floorName: 'bridge round trip', floorMs: roundTrip },
    { name: `select all ${selected}, painted`, ms: median(selectAll), floorName: 'bridge round trip', floorMs: roundTrip },
    { name: `Delete, painted (${listedAfter} listed after)`, ms: median(del), floorName: 'bridge round trip', floorMs: roundTrip },
    { name: 'trade_summary reply, every trade', ms: median(summaryReply), floorName: 'sqlite3 shell SELECT', floorMs: bareRead },
    { name: 'duplicate_trades reply, all accounts', ms: median(dupesReply), floorName: 'sqlite3 shell SELECT', floorMs: bareRead },
  ]);
  if (bench.errors.length) console.log(`  page errors: ${bench.errors.join('; ')}`);
} finally {
  await bench.close();
}
