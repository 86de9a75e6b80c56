// Widget details and the Performance overview: the detail series, the explorer's period figures,
// best and worst days, the retired widget, account display names, and the card frame rules of the
// header script, run as page scripts in a VM.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './page-env.mjs';

const SCRIPTS = ['desktop.js', 'dates.js', 'currency.js', 'overview/charts/equity_chart.js',
  'overview/charts/daily_chart.js', 'overview/charts/weekly_chart.js', 'overview/charts/monthly_chart.js',
  'overview/calendar.js', 'app.js', 'dashboard.js', 'details.js', 'dashboard-filters.js', 'workspace-v4.js',
  'widget-resize.js', 'widget-header.js'];

function page(stored, data) {
  const storage = stored === undefined ? {} : { 'quillmark.dashboard.v1': JSON.stringify(stored) };
  const p = loadPage(SCRIPTS, { storage, bridge: { invoke: () => new Promise(() => {}) } });
  p.context.__data = data || {};
  p.run('state.data = __data');
  return p;
}

const json = (value) => JSON.parse(JSON.stringify(value));

const trade = (pnl, outcome) => ({ pnl, outcome });

// +150 and -50 on one day, -40 the next.
const TWO_DAYS = {
  calendarTrades: { '2025-06-10': 100, '2025-06-11': -40 },
  dailyTrades: { '2025-06-10': [trade(150, 'win'), trade(-50, 'loss')], '2025-06-11': [trade(-40, 'loss')] },
};

test('explorer data: figures of a period', () => {
  const p = page(undefined, TWO_DAYS);
  const view = (extra) => Object.assign({ period: 'all', mode: 'cumulative', type: 'line', from: '', to: '' }, extra);
  const data = json(p.call('pnlExplorerData', view()));
  assert.deepEqual(data.rows, [
    { date: '2025-06-10', pnl: 100, cumulative: 100, equity: null, count: 2 },
    { date: '2025-06-11', pnl: -40, cumulative: 60, equity: null, count: 1 },
  ]);
  assert.equal(data.trades.length, 3);
  assert.deepEqual([data.start, data.finish, data.total, data.wins, data.losses, data.breakeven],
    ['2025-06-10', '2025-06-11', 60, 1, 2, 0]);
  assert.equal(data.winRate.toFixed(1), '33.3');
  assert.equal(data.pf.toFixed(2), '1.67');
  assert.deepEqual([data.average, data.drawdown, data.equityAvailable], [20, 40, false]);

  const cases = [
    // [name, snapshot, view changes, expected {start, finish, days, extra checks}]
    ['no days at all: today, zeros', {}, {}, (d) => {
      assert.equal(d.start, d.finish);
      assert.match(d.start, /^\d{4}-\d{2}-\d{2}$/);
      assert.deepEqual([d.rows.length, d.trades.length, d.total, d.winRate, d.pf, d.average, d.drawdown], [0, 0, 0, null, 0, 0, 0]);
    }],
    ['this week ending on a Sunday covers Monday to Sunday', {
      calendarTrades: { '2025-06-06': 10, '2025-06-09': 5, '2025-06-15': 7 },
    }, { period: 'week' }, (d) => assert.deepEqual([d.start, d.finish, d.rows.map((r) => r.date)], ['2025-06-09', '2025-06-15', ['2025-06-09', '2025-06-15']])],
    ['this month is the month of the last trading day', {
      calendarTrades: { '2025-05-30': 10, '2025-06-02': 5 },
    }, { period: 'month' }, (d) => assert.deepEqual([d.start, d.finish, d.total], ['2025-06-01', '2025-06-02', 5])],
    ['custom with only To starts at the first trading day', TWO_DAYS, { period: 'custom', to: '2025-06-10' },
      (d) => assert.deepEqual([d.start, d.finish, d.rows.length], ['2025-06-10', '2025-06-10', 1])],
    ['custom From after To', TWO_DAYS, { period: 'custom', from: '2025-06-12', to: '2025-06-01' },
      (d) => assert.ok(d.start > d.finish)],
    ['equity adds the starting balance and earlier days', {
      calendarTrades: { '2025-05-30': 50, '2025-06-02': 10, '2025-06-03': -5 },
      balance: { equityStart: 1000 },
    }, { period: 'month' }, (d) => {
      assert.deepEqual(d.rows.map((r) => r.equity), [1060, 1055]);
      assert.equal(d.equityAvailable, true);
    }],
    ['a trade without a P&L counts for its day only; breakeven and gains without losses', {
      calendarTrades: { '2025-06-10': 20 },
      dailyTrades: { '2025-06-10': [trade(20, 'win'), trade(null, null), trade(0, 'breakeven')] },
    }, {}, (d) => {
      assert.deepEqual([d.rows[0].count, d.trades.length, d.wins, d.losses, d.breakeven, d.winRate, d.pf], [3, 2, 1, 0, 1, 100, '∞']);
    }],
    ['the drawdown runs from a peak of at least zero', {
      calendarTrades: { '2025-06-09': -30, '2025-06-10': 50, '2025-06-11': -70, '2025-06-12': 10 },
    }, {}, (d) => assert.equal(d.drawdown, 70)],
  ];
  for (const [name, snapshot, changes, check] of cases) {
    const q = page(undefined, snapshot);
    const d = json(q.call('pnlExplorerData', view(changes)));
    if (d.winRate === undefined) d.winRate = null;
    check(d, name);
  }
});

test('best and worst day: the later day wins a tie; none without rows', () => {
  const p = page();
  const rows = [{ date: 'a', pnl: 50 }, { date: 'b', pnl: -20 }, { date: 'c', pnl: 50 }, { date: 'd', pnl: -20 }];
  const pick = json(p.call('pnlBestWorst', rows));
  assert.deepEqual([pick.best.date, pick.worst.date], ['c', 'd']);
  assert.deepEqual(json(p.call('pnlBestWorst', [])), { best: null, worst: null });
});

test('detail series: Today, This month and This week; missing series are empty', () => {
  const p = page(undefined, {
    charts: {
      today: [{ x: 'Start', y: 0, start: true }, { x: '10:15 ES', y: 25.5 }, { x: '11:00 NQ', y: 'bad' }],
      monthly: [{ x: '2025-06-01', y: 10 }],
    },
    calendarTrades: {},
  });
  assert.deepEqual(json(p.call('detailSeries', 'daily')), [{ x: 'Start', y: 0 }, { x: '10:15 ES', y: 25.5 }, { x: '11:00 NQ', y: null }]);
  assert.deepEqual(json(p.call('detailSeries', 'monthly')), [{ x: '2025-06-01', y: 10 }]);
  assert.deepEqual(json(p.call('detailSeries', 'score')), []);
  const week = json(p.call('detailSeries', 'weekly'));
  assert.ok(week.length === 5 || week.length === 7);
  assert.equal(week[0].label, 'M');
  assert.equal(page(undefined, {}).call('detailSeries', 'daily').length, 0);
});

test('explanations and the Total P&L performance block', () => {
  const p = page({ version: 2, heights: { total: 'tall' } });
  assert.equal(p.call('detailExplanation', 'daily'), 'Today’s cumulative net P&L, in trade order.');
  assert.equal(p.call('detailExplanation', 'calendar'), '');
  assert.equal(p.call('showTotalPerformance'), true);
  p.run('prefs.totalPerformance = false');
  assert.equal(p.call('showTotalPerformance'), false);
  assert.equal(page({ version: 2 }).call('showTotalPerformance'), false);
});

test('the retired performance widget leaves the stored layout and the presets', () => {
  const p = page({ version: 2, widgets: ['performance', 'calendar'], rows: [['performance'], ['calendar']] });
  assert.deepEqual(json(p.run('prefs.rows')), [['calendar']]);
  assert.deepEqual(json(p.run('prefs.widgets')), ['calendar']);
  assert.equal(JSON.stringify(json(p.run('layoutPresets'))).includes('"performance"'), false);
});

test('account display names: 1 to 32 characters after trimming, kept on the device', () => {
  const p = page({ version: 2 }, { accounts: [{ id: 'acc1', name: 'Broker name' }] });
  p.run('renderDashboard = function () {}');
  assert.equal(p.call('accountDisplayName', 'acc1'), 'Broker name');
  for (const bad of ['   ', 'x'.repeat(33)]) assert.equal(p.call('renameAccount', 'acc1', bad), false);
  assert.equal(p.run('prefs.accountNames && prefs.accountNames.acc1'), undefined);
  assert.equal(p.call('renameAccount', 'acc1', '  Prop A '), true);
  assert.equal(p.call('accountDisplayName', 'acc1'), 'Prop A');
  assert.deepEqual([p.call('accountDisplayName', 'all'), p.call('accountDisplayName', ''), p.call('accountDisplayName', 'zz')],
    ['All accounts', 'Unassigned', 'zz']);
});

test('card frames: stored choice, else hidden only for a P&L card without its chart', () => {
  const p = page({ version: 2, widgets: ['daily', 'calendar'], chartHidden: { daily: true, calendar: true } });
  const hidden = (id) => p.call('frameHidden', id);
  assert.deepEqual([hidden('daily'), hidden('calendar'), hidden('weekly')], [true, false, false]);
  p.run('prefs.frameless = { daily: false, calendar: true }');
  assert.deepEqual([hidden('daily'), hidden('calendar')], [false, true]);
  p.run('prefs.stacks = { daily: ["weekly"], tradeWinRate: ["avgRR"] }');
  assert.deepEqual([p.call('settingsTitle', 'daily'), p.call('settingsTitle', 'tradeWinRate'), p.call('settingsTitle', 'monthly')],
    ['P&L', 'Key stats', 'This month']);
});
