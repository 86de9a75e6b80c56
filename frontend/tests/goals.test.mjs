// The goals script's own logic, run as page scripts in a VM: the Commitment explanation, when a
// period counts as finished, the celebration card, the ISO week keys and the day ring's share.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './page-env.mjs';

const SCRIPTS = ['desktop.js', 'dates.js', 'currency.js', 'app.js', 'dashboard.js', 'details.js', 'dashboard-filters.js',
  'dashboard-widgets.js', 'goals.js'];

function page() {
  return loadPage(SCRIPTS, { bridge: { invoke: () => new Promise(() => {}) } });
}

const parts = (d, w, m) => [
  { period: 'daily', completion: d, count: 3, share: 50 },
  { period: 'weekly', completion: w, count: 2, share: 30 },
  { period: 'monthly', completion: m, count: 1, share: 20 },
];

test('the Commitment explanation follows the parts that have results', () => {
  const p = page();
  const cases = [
    [{ score: null, parts: parts(null, null, null) }, 'Your score starts once you complete or fail a goal, and updates every time you do.'],
    [{ score: 78, parts: parts(90, 70, 60), today: { points: 0, total: 0 } },
      'You completed 78% of your goals over the last 30 days, weighted by importance. Daily goals count most, then weekly, then monthly. ' +
      'Your monthly goals (60%) are holding it back.'],
    [{ score: 80, parts: parts(80, null, null), today: { points: 2, total: 5 } },
      'You completed 80% of your goals over the last 30 days, weighted by importance. Only your daily goals have results so far. ' +
      'Today you are at 2 of 5 points; each goal you complete raises the score.'],
    // A spread under 15 points names nothing; ties take the first part.
    [{ score: 70, parts: parts(75, 61, null) }, 'You completed 70% of your goals over the last 30 days, weighted by importance. ' +
      'Daily goals count most, then weekly.'],
    [{ score: 50, parts: parts(40, 80, 40) }, 'You completed 50% of your goals over the last 30 days, weighted by importance. ' +
      'Daily goals count most, then weekly, then monthly. Your daily goals (40%) are holding it back.'],
  ];
  for (const [c, text] of cases) {
    p.context.__c = c;
    assert.equal(p.run('commitmentExplanation(__c)'), text);
  }
});

test('a period is finished once every applying goal is answered', () => {
  const p = page();
  const g = (state) => ({ id: state, label: state, state, weight: 2 });
  const cases = [
    [[], null],
    [[g('notApplicable')], null],
    [[g('done'), g('notDone')], null],
    [[g('done'), g('notApplicable')], 'perfect'],
    [[g('done'), g('failed')], 'complete'],
    [[g('late'), g('done')], 'complete'],
  ];
  for (const [goals, level] of cases) {
    p.context.__p = { goals };
    assert.equal(p.run('goalsFinish(__p)'), level, JSON.stringify(goals));
  }
});

test('the celebration card: perfect and complete, full and compact, labels as text', () => {
  const p = page();
  p.context.__perfect = { done: 2, total: 2, points: 5, goals: [
    { label: '"><img src=x onerror=__pwned=1>', state: 'done', weight: 3 }, { label: 'Plan', state: 'done', weight: 2 },
    { label: 'Off', state: 'notApplicable', weight: 2 }] };
  const full = p.run('goalsCelebrationHtml(__perfect, "daily", 4, false)');
  assert.match(full, /Perfect day/);
  assert.match(full, /All 2 daily goals done · \+5 pts/);
  assert.match(full, /4-day streak/);
  assert.equal((full.match(/<i style="--i:/g) || []).length, 22);
  assert.doesNotMatch(full, /<img/);
  const compact = p.run('goalsCelebrationHtml(__perfect, "daily", 4, true)');
  assert.doesNotMatch(compact, /pts|streak|gc-goals/);
  p.context.__complete = { done: 1, total: 2, points: 3, goals: [{ label: 'A', state: 'done', weight: 3 }, { label: 'B', state: 'failed', weight: 1 }] };
  const complete = p.run('goalsCelebrationHtml(__complete, "weekly", 9, false)');
  assert.match(complete, /Week complete!/);
  assert.match(complete, /1 of 2 weekly goals done · \+3 pts/);
  assert.doesNotMatch(complete, /streak/);
  p.context.__open = { goals: [{ label: 'A', state: 'notDone' }] };
  assert.equal(p.run('goalsCelebrationHtml(__open, "monthly", 0, false)'), '');
});

test('ISO week keys, week days and the last weekday', () => {
  const p = page();
  for (const [day, key] of [['2024-12-30', '2025-W01'], ['2021-01-03', '2020-W53'], ['2024-02-05', '2024-W06'], ['2024-05-14', '2024-W20']]) {
    assert.equal(p.run(`weekKeyOfDay(${JSON.stringify(day)})`), key, day);
  }
  assert.deepEqual(JSON.parse(JSON.stringify(p.run('weekDayKeys("2024-05-14")'))),
    ['2024-05-13', '2024-05-14', '2024-05-15', '2024-05-16', '2024-05-17', '2024-05-18', '2024-05-19']);
  assert.equal(p.run('lastWeekdayKey("2024-03-31")'), '2024-03-29');
  assert.equal(p.run('lastWeekdayKey("2024-05-19")'), '2024-05-17');
  assert.equal(p.run('shiftDay("2024-03-31", 1)'), '2024-04-01');
});

test('a calendar day fills its ring by points, else by goals', () => {
  const p = page();
  const cases = [
    [{ state: 'partial', total: 3, done: 1, points: 3, pointsTotal: 8 }, 38],
    [{ state: 'partial', total: 3, done: 2, points: 0, pointsTotal: 0 }, 67],
    [{ state: 'complete', total: 2, done: 2, points: 1, pointsTotal: 4 }, 100],
    [{ state: 'none', total: 0, done: 0 }, 0],
  ];
  for (const [d, share] of cases) {
    p.context.__d = d;
    assert.equal(p.run('dayShare(__d)'), share);
  }
});

test('a Commitment change badges its rise and bursts only when it reaches 100', () => {
  const p = page();
  const badge = p.run('commitBadgeHtml({ from: 96, to: 100, start: 0, age: 300 })');
  assert.match(badge, /animation-delay:-300ms/);
  assert.match(badge, />\+4</);
  assert.equal((p.run('commitSparksHtml({ from: 96, to: 100, start: 0, age: 300 })').match(/commit-spark"/g) || []).length, 10);
  assert.equal(p.run('commitSparksHtml({ from: 90, to: 99, start: 0, age: 300 })'), '');
  assert.equal(p.run('commitBadgeHtml({ from: 90, to: 80, start: 0, age: 300 })'), '');
  assert.equal(p.run('commitBadgeHtml({ from: 90, to: 95, start: 0, age: 1500 })'), '');
});
