// The journal session over 100,000 trades in five accounts, "All accounts", 1500 by 900. Each
// figure is the median of three runs, page time apart from the commands' round trips:
// - opening a day of 40 trades: from the call until the card is painted with focus on its plan
//   chip, and until the timeline is redrawn from the journal_session reply;
// - one Save until the next card shows (save_trade_journal, then journal_session);
// - openJournalQueue over the whole snapshot, until the card is painted;
// - closing after a save until the page is drawn again from the dashboard refresh;
// - the day's last save until the day-complete moment is drawn (motion reduced, so no wait is
//   added), with its dashboard refresh and journal_session apart;
// - "Journal now" with no trade waiting until the first recap card is drawn;
// - one tag manager action (adding a tag) until the dialog is drawn again from the reload;
// - switching to the Journal tab with the snapshot held until every widget is drawn (the cost of
//   mistakes line chart over all trades apart), to the Mistakes page, and one tracked-mistake
//   toggle (save_user_setting and the page drawn again).
// No figure is asserted; they go into the change's notes.
import {
  RUNS, TRADES, openBench, commandTimes, callCount, median, roundTripFloor, sqliteFloor, report, addPageWaits,
} from './browser.mjs';

const bench = await openBench();
const { page, host } = bench;
try {
  const roundTrip = await roundTripFloor(page);
  const bareRead = sqliteFloor(host.dataDir);
  const days = await page.evaluate(() => Object.keys(snapshotDays()).filter((d) => dayRows(d).length === 40).slice(0, 8));

  // Page helpers: two frames, and a promise for the next drawing of the page.
  await addPageWaits(page);
  await page.evaluate(() => {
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

  // The day's last save: every other trade of the day counts as saved, motion is reduced.
  const moments = [];
  const momentCalls = { save_trade_journal: [], dashboard: [], journal_session: [] };
  await page.evaluate(() => { window.__motion = reducedMotion; reducedMotion = () => true; });
  for (let i = 0; i < RUNS; i++) {
    const day = days[RUNS + i] || days[i];
    await page.evaluate(async (d) => {
      openJournalSession(d);
      while (!jc.sessions[d]) await new Promise((resolve) => setTimeout(resolve, 1));
      const current = jc.queue[jc.index];
      dayOrder(d).forEach((row) => { if (row !== current) jc.done.add(row); });
      setCardPlan('yes');
    }, day);
    const before = await callCount(page);
    moments.push(await page.evaluate(async () => {
      const began = performance.now();
      saveCard();
      while (!document.querySelector('#journal-card-dialog .ds-scene')) await new Promise((resolve) => setTimeout(resolve, 1));
      await window.__frames();
      const ms = performance.now() - began;
      closeCard();
      return ms;
    }));
    for (const c of Object.keys(momentCalls)) momentCalls[c].push(...await commandTimes(page, c, before));
  }
  await page.evaluate(() => { reducedMotion = window.__motion; });

  // "Journal now" with every trade journalled and five recent days without a recap.
  const recapQueue = [];
  await page.evaluate(() => {
    window.__rowJournalled = rowJournalled;
    rowJournalled = () => true;
    const recaps = state.full.journalStatus.dailyRecaps;
    window.__recent = recaps.recentMissing;
    recaps.recentMissing = Object.keys(snapshotDays()).sort().slice(-5);
    recaps.windowDays = 14;
    state.full.settings = state.full.settings || {};
    prefs.__days = state.full.settings.recapReminderDays;
    state.full.settings.recapReminderDays = 14;
  });
  for (let i = 0; i < RUNS; i++) {
    recapQueue.push(await page.evaluate(async () => {
      const began = performance.now();
      launchQuiz();
      await window.__frames();
      const ms = document.activeElement && document.activeElement.hasAttribute('data-dn-field') ? performance.now() - began : NaN;
      closeCard();
      return ms;
    }));
  }
  await page.evaluate(() => {
    rowJournalled = window.__rowJournalled;
    state.full.journalStatus.dailyRecaps.recentMissing = window.__recent;
    state.full.settings.recapReminderDays = prefs.__days;
    delete prefs.__days;
  });

  // One tag manager action: a new tag, the tag lists reloaded, the dialog drawn again.
  const tagActions = [];
  const tagCalls = { create_journal_tag: [], dashboard: [] };
  for (let i = 0; i < RUNS; i++) {
    const before = await callCount(page);
    tagActions.push(await page.evaluate(async (n) => {
      showTagManager('', 'mistake');
      document.getElementById('tm-new').value = 'Bench tag ' + n + ' ' + Date.now() % 100000;
      const began = performance.now();
      await runTagAction('add', '');
      await window.__frames();
      const ok = document.querySelector('#tag-manager .tm-status').textContent === 'Tag added.';
      document.getElementById('tag-manager').close();
      return ok ? performance.now() - began : NaN;
    }, i));
    for (const c of Object.keys(tagCalls)) tagCalls[c].push(...await commandTimes(page, c, before));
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
  const momentTrips = median(momentCalls.save_trade_journal) + median(momentCalls.dashboard) + median(momentCalls.journal_session) * 2;
  report(`Finishing a day over ${TRADES.toLocaleString('en-US')} trades (median of ${RUNS})`, [
    { name: 'day\'s last save until the moment is drawn', ms: median(moments), floorName: 'sqlite3 shell SELECT', floorMs: bareRead },
    { name: '  save_trade_journal reply', ms: median(momentCalls.save_trade_journal), floorName: 'bridge round trip', floorMs: roundTrip },
    { name: '  dashboard reply (the refresh)', ms: median(momentCalls.dashboard), floorName: 'sqlite3 shell SELECT', floorMs: bareRead },
    { name: '  journal_session reply (each of two)', ms: median(momentCalls.journal_session), floorName: 'sqlite3 shell SELECT', floorMs: bareRead },
    { name: '  page time of the moment', ms: page_(median(moments), momentTrips) },
    { name: '"Journal now", no trade waiting: first recap card', ms: median(recapQueue), floorName: 'bridge round trip', floorMs: roundTrip },
    { name: 'tag manager: add a tag until redrawn', ms: median(tagActions), floorName: 'sqlite3 shell SELECT', floorMs: bareRead },
    { name: '  create_journal_tag reply', ms: median(tagCalls.create_journal_tag), floorName: 'bridge round trip', floorMs: roundTrip },
    { name: '  dashboard reply (the reload)', ms: median(tagCalls.dashboard), floorName: 'sqlite3 shell SELECT', floorMs: bareRead },
    { name: '  page time of the action', ms: page_(median(tagActions), median(tagCalls.create_journal_tag) + median(tagCalls.dashboard)) },
  ]);

  // The Journal tab and the Mistakes page drawn from the snapshot held in the page. The bench's
  // imported trades carry no journal answers, so the held snapshot is given some: every seventh
  // trade of the cost of mistakes counts as a mistake trade, the plan as answered.
  await page.evaluate(() => {
    const full = state.full;
    const mc = full.mistakeCost;
    let n = 0;
    mc.points.forEach((p, i) => {
      if (i % 7 === 3) {
        p.mistakes = ['Moved stop'];
        n += 1;
      }
    });
    mc.mistakeTrades = mc.mistakeTrades || n;
    mc.mistakeNet = mc.mistakeNet || -1234.5;
    full.process.planAnswered = full.process.planAnswered || 1;
    switchTab('overview');
  });
  const journalTab = [];
  const mistakeChart = [];
  const mistakesTab = [];
  for (let i = 0; i < RUNS; i++) {
    journalTab.push(await page.evaluate(async () => {
      switchTab('overview');
      await window.__frames();
      const began = performance.now();
      switchTab('journal');
      await window.__frames();
      const canvas = document.getElementById('widget-chart-j-mistakes');
      return canvas && Chart.getChart(canvas) && document.querySelector('.jt-card') ? performance.now() - began : NaN;
    }));
    mistakeChart.push(await page.evaluate(() => {
      const canvas = document.getElementById('widget-chart-j-mistakes');
      const began = performance.now();
      const chart = drawMistakeChart(canvas);
      return chart ? performance.now() - began : NaN;
    }));
    mistakesTab.push(await page.evaluate(async () => {
      switchTab('overview');
      await window.__frames();
      const began = performance.now();
      switchTab('mistakes');
      await window.__frames();
      const canvas = document.getElementById('widget-chart-j-mistakes');
      return canvas && Chart.getChart(canvas) && document.querySelector('.mk-table') ? performance.now() - began : NaN;
    }));
  }

  // A tracked-mistake toggle on the Mistakes page: saved, then the page drawn again.
  const toggles = [];
  const toggleCalls = [];
  for (let i = 0; i < RUNS; i++) {
    const before = await callCount(page);
    toggles.push(await page.evaluate(async () => {
      const began = performance.now();
      await toggleTrackedMistake('oversized');
      await window.__frames();
      return /tracking/i.test(document.querySelector('.mk-status').textContent) ? performance.now() - began : NaN;
    }));
    toggleCalls.push(...await commandTimes(page, 'save_user_setting', before));
  }
  const points = await page.evaluate(() => state.full.mistakeCost.points.length);
  report(`Journal and Mistakes pages over ${TRADES.toLocaleString('en-US')} trades, snapshot held (median of ${RUNS})`, [
    { name: 'switch to the Journal tab: every widget drawn', ms: median(journalTab), floorName: 'bridge round trip', floorMs: roundTrip },
    { name: `  cost-of-mistakes line chart alone (${points.toLocaleString('en-US')} points)`, ms: median(mistakeChart), floorName: 'bridge round trip', floorMs: roundTrip },
    { name: 'switch to the Mistakes page: drawn with its chart', ms: median(mistakesTab), floorName: 'bridge round trip', floorMs: roundTrip },
    { name: 'tracked-mistake toggle: saved and drawn again', ms: median(toggles), floorName: 'bridge round trip', floorMs: roundTrip },
    { name: '  save_user_setting reply', ms: median(toggleCalls), floorName: 'bridge round trip', floorMs: roundTrip },
  ]);
  if (bench.errors.length) console.log(`  page errors: ${bench.errors.join('; ')}`);
} finally {
  await bench.close();
}
