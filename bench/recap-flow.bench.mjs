// The guided recap over 100,000 trades in five accounts, 1500 by 900, reduced motion (beats hold
// their durations, so only drawing is timed). The figures, each the median of three runs:
// - the month of the last trade: from openRecap to the first beat painted (its calendar), which
//   covers read_recap and the month story;
// - the same month's equity beat: from the step to the curve painted;
// - the last trading day's daily recap: from "Close the day" to the finale painted (save_recap,
//   the snapshot refresh, sync_xp and the goals read).
// No figure is asserted; they go into the change's notes.
import {
  RUNS, TRADES, LAST_DAY, openBench, commandTimes, callCount, median, roundTripFloor, sqliteFloor, report, addPageWaits,
} from './browser.mjs';

const MONTH = LAST_DAY.slice(0, 7);

const bench = await openBench();
const { page, host } = bench;
try {
  const roundTrip = await roundTripFloor(page);
  const bareRead = sqliteFloor(host.dataDir);
  await addPageWaits(page);

  const opens = [];
  const equities = [];
  const readCalls = [];
  for (let i = 0; i < RUNS; i++) {
    const from = await callCount(page);
    const [open, equity] = await page.evaluate(async (month) => {
      const dialog = document.getElementById('recap-dialog');
      if (dialog && dialog.open) dialog.close();
      let began = performance.now();
      openRecap('monthly', month);
      await window.__until(() => document.querySelector('#recap-dialog .rf-scene[data-scene="net"] .rf-cal-day'));
      await window.__frames();
      const first = performance.now() - began;
      began = performance.now();
      flowGo(recapFlow.steps.indexOf('equity'), 1);
      await window.__frames();
      const curve = document.querySelector('#recap-dialog .rf-scene[data-scene="equity"] .rf-equity-line') ? performance.now() - began : NaN;
      return [first, curve];
    }, MONTH);
    opens.push(open);
    equities.push(equity);
    readCalls.push(...await commandTimes(page, 'read_recap', from));
  }

  const saves = [];
  const saveCalls = [];
  for (let i = 0; i < RUNS; i++) {
    const from = await callCount(page);
    saves.push(await page.evaluate(async (day) => {
      const dialog = document.getElementById('recap-dialog');
      if (dialog && dialog.open) dialog.close();
      openRecap('daily', day, { edit: true });
      await window.__until(() => recapFlow && recapFlow.host && recapFlow.host.isConnected && recapFlow.view === 'steps');
      flowGo(recapFlow.steps.length - 1, 1);
      recapFlow.draft.notes = 'Bench run';
      const began = performance.now();
      document.querySelector('#recap-dialog .rf-main').click();
      await window.__until(() => document.querySelector('#recap-dialog .rf-scene[data-scene="finale"] .rf-stamp'));
      await window.__frames();
      return performance.now() - began;
    }, LAST_DAY));
    saveCalls.push(...await commandTimes(page, 'save_recap', from));
  }

  const floor = (name, ms) => ({ name, ms, floorName: 'sqlite3 read of all trades', floorMs: bareRead });
  report(`Guided recap (${TRADES} trades, month ${MONTH}, round trip ${roundTrip.toFixed(2)} ms)`, [
    floor('month recap, call to the first beat painted', median(opens)),
    floor('  read_recap (monthly)', median(readCalls)),
    floor('month equity beat, step to painted', median(equities)),
    floor('daily recap, Close the day to the finale', median(saves)),
    floor('  save_recap', median(saveCalls)),
  ]);
} finally {
  await bench.close();
}
