// The day-complete moment's and the daily recap's plain functions without a browser: what a day
// did to the 30-day scores and why, the reminder window narrowing the recent days without a
// recap, late recaps by local date, the reminder's key and text, and what a recap save sends.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './page-env.mjs';

const SCRIPTS = ['desktop.js', 'dates.js', 'currency.js', 'journal-quiz.js', 'app.js', 'dashboard.js',
  'dashboard-filters.js', 'trades.js', 'journal-card.js', 'day-notes.js', 'journal-summary.js'];

function page(snapshot = {}) {
  const p = loadPage(SCRIPTS, { language: 'en-US', bridge: { invoke: () => new Promise(() => {}) } });
  p.run(`state.data = ${JSON.stringify(snapshot)};`);
  return p;
}

const text = (html) => html.replace(/<[^>]*>/g, '|').split('|').map((s) => s.trim()).filter(Boolean);

test('day scores: the change chip and the reason of each score', () => {
  const p = page();
  const sc = (discipline, trading, plan = { yes: 0, partly: 0, no: 0 }) => ({ discipline, trading, plan });
  const reason = (s, which) => p.call('dayScoreReason', s, which);
  const cases = [
    [sc({ before: null, after: 60 }, {}, { yes: 1 }), 'discipline', 'your first plan answers'],
    [sc({}, { before: null, after: 40 }, { yes: 1 }), 'trading', 'its first value'],
    [sc({ before: 60, after: 60 }, {}, { yes: 1 }), 'discipline', 'no change this day'],
    [sc({ before: 50, after: 60 }, {}, { yes: 2, no: 1 }), 'discipline', '2 trades with plan followed'],
    [sc({ before: 50, after: 60 }, {}, { partly: 1 }), 'discipline', 'this day’s plan answers'],
    [sc({ before: 60, after: 50 }, {}, { yes: 3 }), 'discipline', 'mistake tags or broken rules this day'],
    [sc({ before: 60, after: 50 }, {}, { yes: 1, no: 1 }), 'discipline', '1 trade with plan not followed'],
    [sc({ before: 60, after: 50 }, {}, { partly: 2 }), 'discipline', '2 trades only partly followed'],
    [sc({ before: 60, after: 50 }, {}, { partly: 1, no: 2 }), 'discipline', '3 trades with plan not fully followed'],
    [sc({}, { before: 50, after: 55, valuesBefore: [50, 1, 2, 40, 60], valuesAfter: [60, 1, 2, 30, 60] }, { yes: 1 }),
      'trading', 'most from win rate'],
    [sc({}, { before: 50, after: 55, valuesBefore: [50, 1, 2, 40, 60], valuesAfter: [50, 1, 2, 40, 72] }, { yes: 1 }),
      'trading', 'most from discipline'],
  ];
  for (const [s, which, want] of cases) assert.equal(reason(s, which), want, want);

  // Shown only with plan answers and a value after the day; a new value is "New", a fall "−".
  assert.equal(p.call('dayScoresHtml', sc({ before: null, after: 60 }, {}, {}), ''), '');
  assert.equal(p.call('dayScoresHtml', sc({ before: 1, after: null }, { after: null }, { yes: 1 }), ''), '');
  const html = p.call('dayScoresHtml', sc({ before: null, after: 60 }, { before: 52.25, after: 50 }, { no: 1 }));
  assert.deepEqual(text(html), ['What this day did to your 30-day scores', 'Discipline', '60', 'New', 'your first plan answers',
    'Trading score', '50', '−2.3', 'most from win rate', '30-day scores, before and after this day']);
  assert.equal(p.call('changeText', p.call('scoreChange', { before: 10, after: 10 })), 'No change');
});

test('the reminder window narrows the recent days without a recap; 0 asks none', () => {
  const status = { dailyRecaps: { recentMissing: ['2024-03-01', '2024-03-05', '2024-03-08', '2024-03-10'],
    missingDates: ['2024-02-01', '2024-03-01', '2024-03-05', '2024-03-08', '2024-03-10'], missing: 5, windowDays: 14, tradingDays: 9 } };
  const narrowed = (days) => {
    const p = page({ journalStatus: status, filter: { today: '2024-03-10' }, settings: days === undefined ? {} : { recapReminderDays: days } });
    const s = p.call('dayNoteStatus');
    return [s.recentMissing.join(','), s.windowDays, p.call('recapReminderDays')];
  };
  assert.deepEqual(narrowed(undefined), ['2024-03-05,2024-03-08,2024-03-10', 7, 7]);
  assert.deepEqual(narrowed(3), ['2024-03-08,2024-03-10', 3, 3]);
  assert.deepEqual(narrowed(14), ['2024-03-01,2024-03-05,2024-03-08,2024-03-10', 14, 14]);
  assert.deepEqual(narrowed(0), ['', 0, 0]);
  assert.deepEqual(narrowed(5), ['2024-03-05,2024-03-08,2024-03-10', 7, 7]);
  // Without a journal status: an empty one with a 14-day window.
  const empty = page({}).call('dayNoteStatus');
  assert.deepEqual([empty.recentMissing.length, empty.windowDays], [0, 7]);
});

test('a recap is late from the second day after its trading day, by local date', () => {
  const p = page();
  const day = (back) => p.run(`(() => { const d = new Date(); d.setDate(d.getDate() - ${back}); return localDayKey(d); })()`);
  assert.deepEqual([0, 1, 2, 9].map((back) => p.call('recapIsLate', day(back))), [false, false, true, true]);
  assert.equal(p.call('dayAfterKey', '2024-02-28'), '2024-02-29');
  assert.equal(p.call('dayAfterKey', '2024-12-31'), '2025-01-01');
});

test('the reminder: its key counts the recent days without a recap; its text and dismissal per account', () => {
  const journalStatus = { unjournalled: 2, latestRowIndex: 7, days: 1, oldest: '2024-03-05', newest: '2024-03-05',
    dailyRecaps: { recentMissing: ['2024-03-04'], missingDates: ['2024-03-04'], missing: 1, windowDays: 14 } };
  const p = page({ journalStatus, filter: { today: '2024-03-06' } });
  assert.equal(p.call('journalNoticeKey', journalStatus), '2:7:1');
  p.run("PAGE_ACTIONS['dn-x'] = 1; state.tab = 'overview';");
  assert.deepEqual(text(p.call('journalReminderHtml')), ['2 trades', 'and', '1 daily recap', 'to journal', '1 trading day, since Tue, Mar 5',
    'Journal now', 'Edit', '×']);
  assert.match(p.call('journalReminderHtml'), /title="Choose what you journal for every trade"/);
  p.run("prefs.account = 'acc1'; prefs.journalNoticeDismissed = { acc1: '2:7:1' };");
  assert.equal(p.call('journalReminderHtml'), '');
  p.run("prefs.account = 'acc2';");
  assert.notEqual(p.call('journalReminderHtml'), '');
  p.run("state.tab = 'journal';");
  assert.equal(p.call('journalReminderHtml'), '');
  // Only recaps waiting: their window instead of the trading days.
  const q = page({ journalStatus: { ...journalStatus, unjournalled: 0 }, filter: { today: '2024-03-06' } });
  assert.deepEqual(text(q.call('journalReminderHtml')).slice(0, 3), ['1 daily recap', 'to journal', 'Recent trading days without a recap (last 7 days)']);
});

test('a recap save sends every field, empty texts for unset ones and no rating until one is chosen', () => {
  const p = page();
  p.run("dayNoteDraft('2024-03-05').wentWell = 'Kept to my plan';");
  assert.deepEqual(JSON.parse(JSON.stringify(p.call('recapPayload', '2024-03-05'))),
    { period: 'daily', periodKey: '2024-03-05', rating: null, wentWell: 'Kept to my plan', improve: '', focus: '', notes: '' });
  p.run("dayNoteDraft('2024-03-05').rating = 4;");
  assert.equal(p.call('recapPayload', '2024-03-05').rating, 4);
});
