// The guided recap's own logic, run as page scripts in a VM: which steps a period gets and which
// are skipped, the questions' prompts and quick answers, the goal's first day, the month's
// calendar and the equity curve's points.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './page-env.mjs';

const SCRIPTS = ['desktop.js', 'dates.js', 'currency.js', 'journal-quiz.js', 'app.js', 'dashboard.js', 'details.js',
  'dashboard-filters.js', 'dashboard-widgets.js', 'trades.js', 'journal-card.js', 'day-notes.js', 'goals.js',
  'journal-summary.js', 'recap-flow.js'];

// A value of the page as plain data of this realm.
const plain = (p, expr) => JSON.parse(p.run(`JSON.stringify(${expr})`));

function page() {
  return loadPage(SCRIPTS, { language: 'en-US', bridge: { invoke: () => new Promise(() => {}) } });
}

// A flow object as startFlow makes it, without a host.
function flow(p, period, key, data, draft = {}) {
  p.run(`var __f = ${JSON.stringify({
    period, key, data, draft: { rating: null, wentWell: '', improve: '', focus: '', notes: '', focusCheck: '', ...draft },
    goalsBefore: null, goalAnswer: null,
  })};`);
  return '__f';
}

const PLAN_SCORES = { plan: { yes: 1, partly: 0, no: 0 }, discipline: { before: 50, after: 60 }, trading: { before: null, after: null } };

test('steps: what each period plays, in order', () => {
  const p = page();
  const cases = [
    ['daily', { previousFocus: null, story: { trades: [] } }, ['rating', 'wentWell', 'improve', 'focus', 'goalAsk', 'notes']],
    ['daily', { previousFocus: { from: '2024-05-16', text: 'Wait' }, story: { trades: [{ pnl: 5 }], scores: PLAN_SCORES } },
      ['net', 'scores', 'focusCheck', 'rating', 'wentWell', 'improve', 'focus', 'goalAsk', 'notes']],
    // Scores without plan answers are no beat; a blank previous focus is no question.
    ['daily', { previousFocus: { from: '2024-05-16', text: '  ' }, story: { trades: [{ pnl: 5 }], scores: { ...PLAN_SCORES, plan: { yes: 0 } } } },
      ['net', 'rating', 'wentWell', 'improve', 'focus', 'goalAsk', 'notes']],
    ['weekly', { story: { trades: 3, bestTrade: { pnl: 1 }, answers: [{}], discipline: { current: 70 }, topMistake: { label: 'x' }, clean: { journalled: 2 } } },
      ['net', 'days', 'best', 'words', 'discipline', 'mistake', 'clean', 'wentWell', 'improve', 'focus', 'goalAsk', 'notes']],
    ['monthly', { story: { trades: 3, bestTrade: null, answers: [], discipline: { current: null }, topMistake: null, clean: { journalled: 0 } } },
      ['net', 'weeks', 'equity', 'wentWell', 'improve', 'focus', 'goalAsk', 'notes']],
    // A week without trades still brings back its answers.
    ['weekly', { story: { trades: 0, answers: [{}], discipline: { current: null } } },
      ['words', 'wentWell', 'improve', 'focus', 'goalAsk', 'notes']],
  ];
  for (const [period, data, steps] of cases) {
    const f = flow(p, period, period === 'daily' ? '2024-05-17' : '2024-W20', data);
    assert.deepEqual(plain(p, `flowSteps(${f})`), steps, `${period} ${JSON.stringify(data)}`);
  }
});

test('skips: a ticked previous focus, a blank or known focus, an answered goal question', () => {
  const p = page();
  const f = flow(p, 'daily', '2024-05-17', { previousFocus: { from: '2024-05-16', text: ' Wait for setups ' }, story: {} });
  assert.equal(p.run(`flowSkipped(${f}, 'focusCheck')`), false);
  p.run(`${f}.goalsBefore = { today: '2024-05-17', status: { goals: [{ label: 'wait FOR setups', state: 'notApplicable' }] }, goals: [] };`);
  assert.equal(p.run(`flowSkipped(${f}, 'focusCheck')`), false, 'a goal that does not apply is not ticked');
  p.run(`${f}.goalsBefore.status.goals[0].state = 'notDone';`);
  assert.equal(p.run(`flowSkipped(${f}, 'focusCheck')`), true);

  assert.equal(p.run(`flowSkipped(${f}, 'goalAsk')`), true, 'blank focus');
  p.run(`${f}.draft.focus = 'No revenge trades';`);
  assert.equal(p.run(`flowSkipped(${f}, 'goalAsk')`), false);
  p.run(`${f}.goalsBefore.goals = [{ period: 'daily', label: ' no revenge TRADES', deleted: '2024-05-17' }];`);
  assert.equal(p.run(`flowSkipped(${f}, 'goalAsk')`), false, 'a goal deleted today is gone');
  p.run(`${f}.goalsBefore.goals[0].deleted = '2024-05-18';`);
  assert.equal(p.run(`flowSkipped(${f}, 'goalAsk')`), true, 'a goal deleted after today still exists');
  p.run(`${f}.goalsBefore.goals[0].period = 'weekly';`);
  assert.equal(p.run(`flowSkipped(${f}, 'goalAsk')`), false, 'a goal of another period does not count');
  p.run(`${f}.goalAnswer = { focus: 'No revenge trades', added: false };`);
  assert.equal(p.run(`flowSkipped(${f}, 'goalAsk')`), true, 'answered for this focus');
  p.run(`${f}.draft.focus = 'Something else';`);
  assert.equal(p.run(`flowSkipped(${f}, 'goalAsk')`), false);
});

test('questions: prompts and quick answers follow the story, first match wins', () => {
  const p = page();
  const q = (period, story, field, draft) => plain(p, `questionFor(${flow(p, period, period === 'daily' ? '2024-05-17' : '2024-W20', { story }, draft)}, '${field}')`);
  let r = q('daily', { journalled: 3, clean: 3, trades: [{ outcome: 'loss' }] }, 'wentWell');
  assert.equal(r.prompt, 'Every trade today followed your plan. What helped?');
  assert.deepEqual(r.quick, ['Stuck to my plan', 'Stayed calm after a loss', 'Waited for my setups', 'Didn’t force trades', 'Stopped when I planned to']);
  r = q('daily', { journalled: 3, clean: 1, trades: [{ outcome: 'loss' }], quickReentries: 1 }, 'wentWell');
  assert.equal(r.prompt, '1 of 3 trades today were clean. What went well?');
  assert.equal(r.quick[0], 'Waited for my setups');
  assert.equal(q('daily', { journalled: 1, clean: 1 }, 'wentWell').prompt, '1 of 1 trade today were clean. What went well?');

  r = q('daily', { costliestMistake: { tag: 'moved-stop', label: 'Moved stop', trades: 2, pnl: -50 }, quickReentries: 2 }, 'improve');
  assert.equal(r.prompt, 'Moved stop showed up on 2 trades today. What will you do differently?');
  assert.deepEqual(r.quick.slice(0, 2), ['Avoid moved stop', 'Wait 5 minutes after a loss']);
  assert.equal(q('daily', { quickReentries: 1 }, 'improve').prompt, 'You re-entered within 5 minutes of a loss once today. What will you do instead?');
  assert.equal(q('daily', { quickReentries: 3 }, 'improve').prompt, 'You re-entered within 5 minutes of a loss 3 times today. What will you do instead?');
  assert.equal(q('daily', { impulsive: 1 }, 'improve').prompt, 'One trade was impulsive or tilted today. What set it off?');
  assert.equal(q('daily', { impulsive: 2 }, 'improve').prompt, '2 trades were impulsive or tilted today. What set it off?');

  // The lines just written under improve come first (60 characters at most), repeats ignoring case.
  r = q('daily', { costliestMistake: { tag: 'oversized', label: 'Oversized', trades: 1 } }, 'focus',
    { improve: 'stick to my stop\n' + 'x'.repeat(61) + '\n  Trade less  ' });
  assert.deepEqual(r.quick, ['stick to my stop', 'Trade less', 'No oversized', 'Wait for my A+ setups', 'Stop after my daily loss limit']);

  r = q('weekly', { discipline: { current: 80, previous: 60 }, repeated: { wentWell: [{ text: 'Kept my size', count: 2 }], improve: [] },
    clean: { rate: 50 }, previousClean: { rate: 40 }, recapped: 2 }, 'wentWell');
  assert.equal(r.prompt, 'Discipline rose from 60% to 80%. What helped?');
  assert.deepEqual(r.quick, ['Kept my size', 'More clean trades than last week', 'Recapped my days', 'Waited for my setups', 'Stopped when I planned to']);
  assert.equal(q('weekly', { bestDay: { date: '2024-05-15' }, discipline: {} }, 'wentWell').prompt, 'Wednesday was your best day. What went right?');
  assert.equal(q('monthly', { bestDay: { date: '2024-05-15' }, discipline: {} }, 'wentWell').prompt, 'Wed, May 15 was your best day. What went right?');
  assert.equal(q('monthly', { topMistake: { label: 'Chased entry', count: 1, pnl: -20 } }, 'improve').prompt,
    'Chased entry showed up on 1 trade and made -$20.00. What will you change?');
  r = q('weekly', { suggestions: [{ label: 'No moved stops', why: 'Moved stop on 2 trades this week' }] }, 'focus');
  assert.equal(r.prompt, 'Pick one focus for next week.');
  assert.deepEqual(r.quick, ['No moved stops', 'Wait for my A+ setups', 'Stick to my stop', 'Stop after my daily loss limit']);
  assert.equal(q('monthly', {}, 'notes').prompt, 'Anything else about this month?');
});

test('the goal\'s first day: past the weekend unless weekends count, never before today', () => {
  const p = page();
  const f = flow(p, 'daily', '2024-05-17', { story: {} });
  p.run('var __today = "2024-05-17"; flowToday = function () { return __today; };');
  assert.equal(p.run(`nextGoalDay(${f})`), '2024-05-20');
  p.run('state.full = { settings: { dailyGoalsWeekends: true } };');
  assert.equal(p.run(`nextGoalDay(${f})`), '2024-05-18');
  p.run('__today = "2024-06-03";');
  assert.equal(p.run(`nextGoalDay(${f})`), '2024-06-03');
  assert.equal(p.run(`goalDayWord(${f}, '2024-06-03')`), 'today');
  assert.equal(p.run(`goalDayWord(${f}, '2024-05-20')`), 'Monday');
});

test('the month\'s calendar: five columns unless a weekend day traded; tint by size', () => {
  const p = page();
  const month = (days) => ({ start: '2024-05-01', end: '2024-05-31', story: { days } });
  let cal = plain(p, `monthCalendar(${flow(p, 'monthly', '2024-05', month([{ date: '2024-05-02', pnl: 100 }, { date: '2024-05-31', pnl: -25 }]))})`);
  assert.equal(cal.cols, 5);
  assert.equal(cal.weeks.length, 5);
  assert.deepEqual(cal.weeks[0], [null, null, '2024-05-01', '2024-05-02', '2024-05-03']);
  assert.equal(cal.most, 100);
  cal = plain(p, `monthCalendar(${flow(p, 'monthly', '2024-05', month([{ date: '2024-05-04', pnl: 0.5 }]))})`);
  assert.equal(cal.cols, 7);
  assert.equal(cal.most, 1, 'the largest size is at least 1');
  const html = p.run(`flowCalendarHtml(${flow(p, 'monthly', '2024-05', month([{ date: '2024-05-02', pnl: 100, outcome: 'win', trades: 1 }, { date: '2024-05-03', pnl: -25, outcome: 'loss', trades: 2 }]))})`);
  assert.match(html, /--rf-tint:1\.00" aria-label="Thursday, May 2: \+\$100\.00, 1 trade"/);
  assert.match(html, /--rf-tint:0\.44" aria-label="Friday, May 3: -\$25\.00, 2 trades"/);
  assert.match(html, /aria-label="Monday, May 6: no trades"/);
});

test('equity points: from the starting balance plus what came before, else from zero', () => {
  const p = page();
  const story = (equity) => ({ story: { days: [{ date: '2024-05-02', pnl: 100 }, { date: '2024-05-03', pnl: null }, { date: '2024-05-06', pnl: -40 }], equity } });
  let e = plain(p, `equityPoints(${flow(p, 'monthly', '2024-05', story({ startingBalance: 1000, before: 250, previous: [10, -5], previousPnl: 5 }))})`);
  assert.equal(e.equity, true);
  assert.equal(e.start, 1250);
  assert.deepEqual(e.points.map((x) => x.value), [1250, 1350, 1350, 1310]);
  assert.deepEqual(e.last.map((x) => x.value), [1250, 1260, 1255]);
  e = plain(p, `equityPoints(${flow(p, 'monthly', '2024-05', story({ startingBalance: null, before: 250, previous: [] }))})`);
  assert.equal(e.equity, false);
  assert.deepEqual(e.points.map((x) => x.value), [0, 100, 100, 60]);
  assert.equal(e.last, null);
});
