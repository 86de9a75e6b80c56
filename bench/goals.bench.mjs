// Goals and recaps over 100,000 trades in five accounts, "All accounts", 1500 by 900. The
// workspace gains a custom daily, weekly and monthly goal answered in every period of its span
// and a recap for every day, week and month (written with the sqlite3 shell). Each figure is the
// median of three runs:
// - the Personal goals, Commitment and Goals progress widgets from the call to the painted grid;
// - one tick of a daily goal until its row is redrawn from the status reply;
// - the Today panel from a status request until it is painted;
// - the notes timeline's first page, and one search, until painted.
// No figure is asserted; they go into the change's notes.
import { spawnSync } from 'node:child_process';
import path from 'node:path';
import {
  RUNS, TRADES, openBench, commandTimes, callCount, median, roundTripFloor, sqliteFloor, report, addPageWaits,
} from './browser.mjs';

const DAYS = Math.ceil(TRADES / 40);
const FIRST = Date.UTC(2019, 0, 2);

function dayKey(ms) {
  return new Date(ms).toISOString().slice(0, 10);
}

function weekKey(ms) {
  const d = new Date(ms);
  const thursday = new Date(ms + (3 - ((d.getUTCDay() + 6) % 7)) * 86400000);
  const jan4 = Date.UTC(thursday.getUTCFullYear(), 0, 4);
  const firstThursday = jan4 + (3 - ((new Date(jan4).getUTCDay() + 6) % 7)) * 86400000;
  const week = 1 + Math.round((thursday.getTime() - firstThursday) / (7 * 86400000));
  return `${thursday.getUTCFullYear()}-W${String(week).padStart(2, '0')}`;
}

// Goals checked in every period of the span, and a recap for every period.
function goalsSql() {
  const keys = { daily: new Set(), weekly: new Set(), monthly: new Set() };
  for (let i = 0; i < DAYS; i++) {
    const ms = FIRST + i * 86400000;
    keys.daily.add(dayKey(ms));
    keys.weekly.add(weekKey(ms));
    keys.monthly.add(dayKey(ms).slice(0, 7));
  }
  const q = (s) => `'${s.replace(/'/g, "''")}'`;
  const lines = ['BEGIN;'];
  const stamp = '2019-01-01T00:00:00+00:00';
  for (const [period, set] of Object.entries(keys)) {
    const id = `g-bench${period}`;
    lines.push(`INSERT INTO personal_goals(id,period,kind,label,enabled,position,created,weight) VALUES (${q(id)},${q(period)},'custom',${q(`Bench ${period} goal`)},1,9,${q(stamp)},2);`);
    lines.push(`INSERT INTO goal_versions(goal_id,effective_from,enabled,weight) VALUES (${q(id)},'2019-01-01',1,2);`);
    let n = 0;
    for (const key of set) {
      lines.push(`INSERT INTO goal_checks(goal_id,period_key,done,updated) VALUES (${q(id)},${q(key)},${n++ % 4 === 3 ? 0 : 1},${q(stamp)});`);
      lines.push(`INSERT OR REPLACE INTO recaps(period,period_key,rating,went_well,improve,focus,notes,updated) VALUES (${q(period)},${q(key)},` +
        `${period === 'daily' ? 1 + (n % 5) : 'NULL'},'Followed the plan','Less fomo after a loss','Wait for the setup','Notes for ${key}',${q(stamp)});`);
    }
  }
  lines.push('COMMIT;');
  return lines.join('\n');
}

const bench = await openBench({
  prepare(dataDir) {
    const run = spawnSync('sqlite3', [path.join(dataDir, 'quillmark.sqlite3')], { input: goalsSql(), stdio: ['pipe', 'inherit', 'inherit'] });
    if (run.status !== 0) throw new Error('sqlite3 shell failed to add goals and recaps');
  },
});
const { page, host } = bench;
try {
  const roundTrip = await roundTripFloor(page);
  const bareRead = sqliteFloor(host.dataDir);
  await addPageWaits(page);
  await page.evaluate(() => {
    prefs.widgets = ['goals', 'commitment', 'goalsProgress'];
    prefs.rows = [['goals', 'commitment', 'goalsProgress']];
    prefs.sidebarWidgets = [];
    const host = document.createElement('div');
    host.id = 'bench-goals';
    document.body.appendChild(host);
  });

  const widgets = [];
  const statusCalls = [];
  const calendarCalls = [];
  for (let i = 0; i < RUNS; i++) {
    const from = await callCount(page);
    widgets.push(await page.evaluate(async () => {
      goalsState.status = null;
      goalsCal.data = null;
      const began = performance.now();
      renderDashboard();
      while (!goalsState.status || !goalsCal.data) await new Promise((resolve) => setTimeout(resolve, 1));
      await window.__frames();
      const drawn = document.querySelector('.widget-goals .goal-row') && document.querySelector('.widget-goalsProgress .gp-grid') &&
        document.querySelector('.widget-commitment .commit-card');
      return drawn ? performance.now() - began : NaN;
    }));
    statusCalls.push(...await commandTimes(page, 'read_goals_status', from));
    calendarCalls.push(...await commandTimes(page, 'read_goals_calendar', from));
  }

  const ticks = [];
  for (let i = 0; i < RUNS; i++) {
    ticks.push(await page.evaluate(async (n) => {
      const s = goalsState.status;
      const goal = s.day.goals.find((g) => g.custom);
      const began = performance.now();
      await markGoal(goal.id, s.day.key, n % 2 === 0 ? (goal.state === 'done' ? null : true) : true);
      await window.__frames();
      return document.querySelector(`.widget-goals .goal-row[data-goal="${goal.id}"]`) ? performance.now() - began : NaN;
    }, i));
  }

  const panels = [];
  for (let i = 0; i < RUNS; i++) {
    panels.push(await page.evaluate(async () => {
      const host = document.getElementById('bench-goals');
      const began = performance.now();
      await refreshGoals();
      host.innerHTML = todayPanelHtml();
      syncGoalTweens();
      await window.__frames();
      return host.querySelector('.gt-hero') ? performance.now() - began : NaN;
    }));
  }

  const firstPages = [];
  const searches = [];
  const listCalls = [];
  for (let i = 0; i < RUNS; i++) {
    const from = await callCount(page);
    const [first, search] = await page.evaluate(async () => {
      const host = document.getElementById('bench-goals');
      host.innerHTML = notesTimelineHtml();
      goalsState.notes.query = '';
      let began = performance.now();
      await loadRecapNotes(true);
      await window.__frames();
      const first = host.querySelectorAll('.gn-row').length ? performance.now() - began : NaN;
      goalsState.notes.query = 'fomo';
      began = performance.now();
      await loadRecapNotes(true);
      await window.__frames();
      return [first, host.querySelectorAll('.gn-row').length ? performance.now() - began : NaN];
    });
    firstPages.push(first);
    searches.push(search);
    listCalls.push(...await commandTimes(page, 'list_recaps', from));
  }

  const floor = (name, ms) => ({ name, ms, floorName: 'sqlite3 read of all trades', floorMs: bareRead });
  report(`Goals and recaps (${TRADES} trades, round trip ${roundTrip.toFixed(2)} ms)`, [
    floor('three goals widgets, call to painted', median(widgets)),
    floor('  read_goals_status', median(statusCalls)),
    floor('  read_goals_calendar', median(calendarCalls)),
    floor('one tick to the redrawn row', median(ticks)),
    floor('Today panel, status request to painted', median(panels)),
    floor('notes timeline, first page painted', median(firstPages)),
    floor('notes timeline, one search painted', median(searches)),
    floor('  list_recaps', median(listCalls)),
  ]);
} finally {
  await bench.close();
}
