// The day and week overview's plain figures: trading days and weeks, a day's figures, mistake
// costs, the days of a week and the ISO week keys, run as page scripts in a VM.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './page-env.mjs';

const SCRIPTS = ['desktop.js', 'dates.js', 'currency.js', 'overview/charts/equity_chart.js', 'overview/calendar.js',
  'app.js', 'dashboard.js', 'details.js', 'dashboard-filters.js', 'dashboard-widgets.js', 'journal-card.js', 'goals.js',
  'day-overview.js'];

function page(data) {
  const p = loadPage(SCRIPTS, { bridge: { invoke: () => new Promise(() => {}) } });
  p.context.__data = data || {};
  p.run('state.data = __data');
  return p;
}

const json = (value) => JSON.parse(JSON.stringify(value));

test('trading days, weeks and the neighbours of a day', () => {
  const p = page({
    dailyTrades: {
      '2025-06-13': [{ pnl: 1 }], '2025-06-09': [{ pnl: 1 }], '2025-06-10': [], '2025-06-17': [{ pnl: 2 }], junk: [{}],
    },
  });
  assert.deepEqual(json(p.call('dayOverviewDays')), ['2025-06-09', '2025-06-13', '2025-06-17']);
  assert.deepEqual(json(p.call('weekOverviewWeeks')), ['2025-06-09', '2025-06-16']);
  const near = (key) => json(p.run(`dayNeighbours(dayOverviewDays(), ${JSON.stringify(key)})`));
  assert.deepEqual(near('2025-06-09'), { prev: null, next: '2025-06-13' });
  assert.deepEqual(near('2025-06-11'), { prev: '2025-06-09', next: '2025-06-13' }, 'between trading days');
  assert.deepEqual(near('2025-06-17'), { prev: '2025-06-13', next: null });
  // The trades of a day in the order of their date text, equal texts in their own order.
  p.run(`state.data.dailyTrades['2025-06-20'] = [{ date: '2025-06-20 10:00', rowIndex: 1 }, { date: '2025-06-20 09:00', rowIndex: 2 },
    { date: '2025-06-20 10:00', rowIndex: 3 }]`);
  assert.deepEqual(json(p.call('dayTradesOf', '2025-06-20')).map((t) => t.rowIndex), [2, 1, 3]);
});

test('week days and ISO week keys across year ends', () => {
  const p = page();
  assert.deepEqual(json(p.call('weekDaysOf', '2025-06-15')),
    ['2025-06-09', '2025-06-10', '2025-06-11', '2025-06-12', '2025-06-13', '2025-06-14', '2025-06-15']);
  assert.equal(p.call('weekDaysOf', '2025-06-09 14:00')[0], '2025-06-09');
  const cases = [['2025-06-09', '2025-W24'], ['2024-12-30', '2025-W01'], ['2021-01-03', '2020-W53'], ['2026-01-01', '2026-W01'],
    ['2027-01-01', '2026-W53']];
  for (const [day, key] of cases) assert.equal(p.call('weekKeyOfDay', day), key, day);
  assert.equal(p.call('shiftDay', '2025-03-30', 1), '2025-03-31');
  assert.equal(p.call('shiftDay', '2025-01-01', -1), '2024-12-31');
});

test('day figures: P&L, win rate, R, best and worst, fees and the curve', () => {
  const p = page();
  const figures = (trades) => json(p.call('dayFigures', trades));
  const two = figures([{ pnl: 150, outcome: 'win', fees: 2 }, { pnl: -50, outcome: 'loss', commission: 1.5 }]);
  assert.equal(two.pnl, 100);
  assert.equal(two.count, 2);
  assert.equal(two.winRate, 50);
  assert.equal(two.avgR, null);
  assert.equal(two.best.pnl, 150);
  assert.equal(two.worst.pnl, -50);
  assert.equal(two.fees, 3.5);
  assert.deepEqual(two.curve, [0, 150, 100]);
  // A trade without P&L counts as a trade but stays out of the P&L, best, worst and curve.
  const one = figures([{ pnl: 40, outcome: 'win', realizedR: 1.5 }, { pnl: null, outcome: 'breakeven', realizedR: 0.5 }]);
  assert.deepEqual([one.pnl, one.count, one.winRate, one.avgR, one.best.pnl, one.worst, one.curve], [40, 2, 100, 1, 40, null, [0, 40]]);
  const flat = figures([{ pnl: 0, outcome: 'breakeven' }]);
  assert.equal(flat.winRate, null);
});

test('mistakes: a loss shared among its distinct tags, costliest first', () => {
  const p = page();
  const list = json(p.call('dayMistakes', [
    { pnl: -100, outcome: 'loss', mistakes: ['moved-stop', 'revenge-fomo', 'moved-stop'] },
    { pnl: 30, outcome: 'win', mistakes: ['early-exit'] },
    { pnl: -30, outcome: 'loss', mistakes: ['early-exit'] },
    { pnl: 20, outcome: 'win', mistakes: ['chased'] },
    { pnl: 10, outcome: 'win', mistakes: ['chased'] },
  ]));
  assert.deepEqual(list, [
    { id: 'moved-stop', count: 1, cost: 50 },
    { id: 'revenge-fomo', count: 1, cost: 50 },
    { id: 'early-exit', count: 2, cost: 30 },
    { id: 'chased', count: 2, cost: 0 },
  ]);
  assert.deepEqual(json(p.call('dayMistakes', [{ pnl: -10, outcome: 'loss' }])), []);
});
