// The journal session over 100,000 trades in five accounts, "All accounts", 1500 by 900. Each
// figure is the median of three runs, page time apart from the commands' round trips:
// - opening a day of 40 trades: from the call until the card is painted with focus on its plan
//   chip, and until the timeline is redrawn from the journal_session reply;
// - one Save until the next card shows (save_trade_journal, then journal_session);
// - openJournalQueue over the whole snapshot, until the card is painted;
// - closing after a save until the page is drawn again from the dashboard refresh.
// No figure is asserted; they go into the change's notes.
import { RUNS, TRADES, openBench, commandTimes, callCount, median, roundTripFloor, sqliteFloor, report } from './browser.mjs';

const bench = await openBench();
const { page, host } = bench;
try {
  const roundTrip = await roundTripFloor(page);
  const bareRead = sqliteFloor(host.dataDir);
  const days = await page.evaluate(() => Object.keys(snapshotDays()).filter((d) => dayRows(d).length === 40).slice(0, 8));

  // Page helpers: two frames, and a promise for the next drawing of the page.
  await page.evaluate(() => {
    window.__frames = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    window.__nextRender = () => new Promise((resolve) => {
      const kept = renderDashboard;
      renderDashboard = function () {
        renderDashboard = kept;
        const result = kept.apply(this, arguments);
        resolve();
        return result;
      };
    });
  });

  const open = [];
  const timeline = [];
  const sessions = [];
  const saves = [];
  const saveCalls = { save_trade_journal: [], journal_session: [] };
  const closes = [];
  const dashboards = [];
  for (let i = 0; i < RUNS; i++) {
    const from = await callCount(page);
    const [card, reply] = await page.evaluate(async (day) => {
      const began = performance.now();
      openJournalSession(day);
      await window.__frames();
      const focused = document.activeElement && document.activeElement.hasAttribute('data-jc-plan');
      const card = performance.now() - began;
      while (!jc.sessions[day]) await new Promise((resolve) => setTimeout(resolve, 1));
      await window.__frames();
      return [focused ? card : NaN, performance.now() - began];
    }, days[i]);
    open.push(card);
    timeline.push(reply);
    sessions.push(...await commandTimes(page, 'journal_session', from));

    const before = await callCount(page);
    saves.push(await page.evaluate(async () => {
      const row = jc.queue[jc.index];
      setCardPlan('yes');
      const began = performance.now();
      await saveCard();
      await window.__frames();
      return jc.queue[jc.index] !== row ? performance.now() - began : NaN;
    }));
    for (const c of Object.keys(saveCalls)) saveCalls[c].push(...await commandTimes(page, c, before));

    const beforeClose = await callCount(page);
    closes.push(await page.evaluate(async () => {
      const drawn = window.__nextRender();
      const began = performance.now();
      closeCard();
      await drawn;
      await window.__frames();
      return performance.now() - began;
    }));
    dashboards.push(...await commandTimes(page, 'dashboard', beforeClose));
  }

  const queue = [];
  for (let i = 0; i < RUNS; i++) {
    queue.push(await page.evaluate(async () => {
      const began = performance.now();
      openJournalQueue();
      await window.__frames();
      const ms = performance.now() - began;
      closeCard();
      return ms;
    }));
  }

  const page_ = (total, trips) => Math.max(0, total - trips);
  report(`Journal session over ${TRADES.toLocaleString('en-US')} trades, days of 40 trades (median of ${RUNS})`, [
    { name: 'open a day: card painted, plan chip focused', ms: median(open), floorName: 'bridge round trip', floorMs: roundTrip },
    { name: 'open a day: timeline redrawn from the reply', ms: median(timeline), floorName: 'sqlite3 shell SELECT', floorMs: bareRead },
    { name: '  journal_session reply', ms: median(sessions), floorName: 'sqlite3 shell SELECT', floorMs: bareRead },
    { name: 'Save until the next card shows', ms: median(saves), floorName: 'sqlite3 shell SELECT', floorMs: bareRead },
    { name: '  save_trade_journal reply', ms: median(saveCalls.save_trade_journal), floorName: 'bridge round trip', floorMs: roundTrip },
    { name: '  journal_session reply', ms: median(saveCalls.journal_session), floorName: 'sqlite3 shell SELECT', floorMs: bareRead },
    { name: '  page time of the Save', ms: page_(median(saves), median(saveCalls.save_trade_journal) + median(saveCalls.journal_session)) },
    { name: 'openJournalQueue over the snapshot: card painted', ms: median(queue), floorName: 'bridge round trip', floorMs: roundTrip },
    { name: 'close after a save: page drawn again', ms: median(closes), floorName: 'sqlite3 shell SELECT', floorMs: bareRead },
    { name: '  dashboard reply', ms: median(dashboards), floorName: 'sqlite3 shell SELECT', floorMs: bareRead },
    { name: '  page time of the close', ms: page_(median(closes), median(dashboards)) },
  ]);
  if (bench.errors.length) console.log(`  page errors: ${bench.errors.join('; ')}`);
} finally {
  await bench.close();
}
