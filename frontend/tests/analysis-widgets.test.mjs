// The key-stat cards and their stacks, and the analysis and score widgets, drawn from snapshot
// figures: what each card shows for the cases a trader meets, and how stacks keep the layout whole.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './page-env.mjs';

const SCRIPTS = ['desktop.js', 'dates.js', 'currency.js', 'overview/charts/equity_chart.js', 'overview/charts/daily_chart.js',
  'overview/charts/weekly_chart.js', 'overview/charts/monthly_chart.js', 'overview/calendar.js', 'app.js', 'dashboard.js', 'details.js',
  'sidebar-layout.js', 'dashboard-filters.js', 'dashboard-widgets.js', 'dashboard-layouts.js', 'journal-card.js', 'workspace-v4.js', 'goals.js',
  'widget-resize.js', 'analysis-widgets.js', 'widget-header.js', 'stat-widgets.js'];

function page(prefs) {
  const storage = prefs ? { 'quillmark.dashboard.v1': JSON.stringify(prefs) } : {};
  const p = loadPage(SCRIPTS, { storage, bridge: { invoke: () => new Promise(() => {}) } });
  p.run('renderDashboard = function () {}');
  return p;
}

const json = (v) => JSON.parse(JSON.stringify(v));
const text = (html) => String(html).replace(/<[^>]+>/g, ' ').replace(/\s+/g, ' ').replace(/&amp;/g, '&').trim();

function analytics(over = {}) {
  return { totalTrades: 0, wins: 0, losses: 0, breakeven: 0, avgWin: '0.00', avgLoss: '0.00', grossProfit: '0.00', grossLoss: '0.00',
    profitFactor: 0, ...over };
}

function withSnapshot(p, snap) {
  p.run(`state.data = ${JSON.stringify({ dayOutcomes: {}, dailyTrades: {}, winRate: null, ...snap })}`);
}

test('key stats: figures, bars and labels from the snapshot', () => {
  const p = page({ version: 2 });
  const cases = [
    ['three breakeven trades', { analytics: analytics({ totalTrades: 3, breakeven: 3 }) }, 'tradeWinRate',
      '— 0 wins 3 BE 0 losses', ['even']],
    ['a win and a loss, no stops', { analytics: analytics({ totalTrades: 2, wins: 1, losses: 1, avgWin: '100.00', avgLoss: '-50.00',
      grossProfit: '100.00', grossLoss: '50.00', profitFactor: 2 }), winRate: 50 }, 'avgRR', '1 : 2.00 Risk 1R Reward 2.00R', ['loss', 'win']],
    ['the same, win/loss', { analytics: analytics({ totalTrades: 2, wins: 1, losses: 1, avgWin: '100.00', avgLoss: '-50.00' }) }, 'avgWinLoss',
      '2.00 Avg win $100 Avg loss −$50', ['win', 'loss']],
    ['winners only: profit factor', { analytics: analytics({ totalTrades: 2, wins: 2, avgWin: '1,500.00', grossProfit: '3,000.00',
      profitFactor: '∞' }) }, 'profitFactor', '∞ Gross profit $3K Gross loss $0', ['win']],
    ['winners only: R:R', { analytics: analytics({ totalTrades: 2, wins: 2, avgWin: '150.00' }) }, 'avgRR', '— Needs a winning and a losing trade', []],
    ['no winners and no losers', { analytics: analytics({ totalTrades: 1, breakeven: 1, profitFactor: null }) }, 'profitFactor',
      '— Gross profit $0 Gross loss $0', []],
    ['no trades', { analytics: analytics() }, 'tradeWinRate', '— No trades in this view', []],
    ['day outcomes', { analytics: analytics({ totalTrades: 4 }), dayOutcomes: { d1: 'win', d2: 'win', d3: 'loss', d4: 'breakeven' } },
      'dayWinRate', '66.7% 2 green 1 BE 1 red', ['win', 'even', 'loss']],
    ['no days', { analytics: analytics({ totalTrades: 1 }) }, 'dayWinRate', '— No trading days in this view', []],
    ['realized R wins over the averages', { analytics: analytics({ totalTrades: 3, wins: 2, losses: 1, avgWin: '10.00', avgLoss: '-10.00' }),
      dailyTrades: { d1: [{ realizedR: 3 }, { realizedR: 1 }, { realizedR: -0.5 }, { realizedR: 0 }, { realizedR: null }] } }, 'avgRR',
      '1 : 4.00 Risk 1R Reward 4.00R', ['loss', 'win']],
  ];
  for (const [name, snap, id, expected, parts] of cases) {
    withSnapshot(p, snap);
    const html = p.call('statCardHtml', id);
    assert.equal(text(html), expected, name);
    assert.deepEqual([...html.matchAll(/stat-part (\w+)/g)].map((m) => m[1]), parts, name);
  }
  withSnapshot(p, { analytics: analytics({ totalTrades: 3, wins: 1, losses: 1, breakeven: 1 }), winRate: 50 });
  assert.match(p.call('statCardHtml', 'tradeWinRate'), /50\.0%.*1 win.*1 BE.*1 loss</);
  assert.deepEqual([p.call('statMoney', 2000), p.call('statMoney', -50), p.call('statMoney', 12, true), p.call('statMinus', 1234)],
    ['$2K', '-$50', '+$12', '−$1.2K']);
});

test('stacks: cleaning, adding, separating and presets', () => {
  const p = page({ version: 2, rows: [['totalMini', 'tradeWinRate'], ['calendar']], widgets: ['totalMini', 'tradeWinRate', 'calendar'],
    sidebarWidgets: ['recent'], sizes: { tradeWinRate: 'span-5' }, heightPx: { tradeWinRate: 151 },
    stacks: { tradeWinRate: ['avgRR', 'profitFactor', 'calendar', 'daily', 'avgRR'], avgWinLoss: ['dayWinRate'], totalMini: ['avgRR', 'weekly'] } });
  // Unplaced hosts, other kinds, placed ids and ids listed before are dropped at load.
  assert.deepEqual(json(p.run('prefs.stacks')), { tradeWinRate: ['avgRR', 'profitFactor'], totalMini: ['weekly'] });
  assert.deepEqual(json(p.call('getWidgetRows')), [['totalMini', 'tradeWinRate'], ['calendar']]);
  assert.equal(p.call('isStacked', 'avgRR'), true);
  p.call('addWidget', 'avgRR');
  assert.deepEqual(json(p.run('prefs.widgets')), ['totalMini', 'tradeWinRate', 'calendar'], 'a stacked widget is not added again');

  // A card moving with its own stack brings it along.
  p.run("prefs.stacks.dayWinRate = ['avgWinLoss']");
  p.call('addToStack', 'tradeWinRate', 'dayWinRate');
  assert.deepEqual(json(p.run('prefs.stacks')), { tradeWinRate: ['avgRR', 'profitFactor', 'dayWinRate', 'avgWinLoss'], totalMini: ['weekly'] });

  // Separating the host: the next member hosts the rest in its place and size; the host goes right after.
  p.call('separateStat', 'tradeWinRate');
  assert.deepEqual(json(p.run('prefs.stacks')), { avgRR: ['profitFactor', 'dayWinRate', 'avgWinLoss'], totalMini: ['weekly'] });
  assert.deepEqual(json(p.run('prefs.rows')), [['totalMini', 'avgRR', 'tradeWinRate'], ['calendar']]);
  assert.deepEqual([p.run('prefs.sizes.avgRR'), p.run('prefs.heightPx.avgRR')], ['span-5', 151]);
  // A member leaves from the middle; a full row sends it to a new row below.
  p.run("prefs.rows = [['totalMini', 'avgRR', 'tradeWinRate', 'monthly']]; prefs.widgets = prefs.rows[0].slice()");
  p.call('separateStat', 'dayWinRate');
  assert.deepEqual(json(p.run('prefs.rows')), [['totalMini', 'avgRR', 'tradeWinRate', 'monthly'], ['dayWinRate']]);
  assert.deepEqual(json(p.run('prefs.stacks.avgRR')), ['profitFactor', 'avgWinLoss']);

  // A host in the sidebar keeps its members beside it there.
  p.run("prefs.sidebarWidgets = ['recent', 'profitFactor']; prefs.stacks = { profitFactor: ['avgWinLoss'] }");
  p.call('separateStat', 'avgWinLoss');
  assert.deepEqual(json(p.run('prefs.sidebarWidgets')), ['recent', 'profitFactor', 'avgWinLoss']);

  // Any preset clears stacks first; the Default one sets its own.
  p.run("prefs.stacks = { tradeWinRate: ['avgRR'] }");
  p.call('applyLayout', 'rules');
  assert.deepEqual(json(p.run('prefs.stacks')), {});
  p.call('applyLayout', 'balanced');
  assert.deepEqual(json(p.run('prefs.stacks')), { tradeWinRate: ['avgRR', 'profitFactor'] });
});

test('a stack card: title, member heads and control labels; a fresh install stacks the Default way', () => {
  const p = page();
  assert.deepEqual(json(p.run('prefs.stacks')), { tradeWinRate: ['avgRR', 'profitFactor'] });
  withSnapshot(p, { analytics: analytics({ totalTrades: 1, wins: 1, avgWin: '5.00', grossProfit: '5.00' }), winRate: 100 });
  p.run('dashboardUi.editing = true');
  const html = p.call('widgetHtml', 'tradeWinRate');
  assert.match(html, /class="qx-widget is-stat-stack /);
  assert.match(html, /⠿<\/button>Key stats<\/h2>/);
  assert.match(html, /aria-label="Move Key stats \(Trade win %, Avg R:R, Profit factor\); drag/);
  assert.match(html, /aria-label="Remove Key stats \(Trade win %, Avg R:R, Profit factor\)"/);
  assert.deepEqual([...html.matchAll(/class="stack-member-name">([^<]+)/g)].map((m) => m[1]), ['Trade win %', 'Avg R:R', 'Profit factor']);
  assert.match(html, /aria-label="Separate Profit factor from this card">Separate</);
  p.run('dashboardUi.editing = false');
  assert.doesNotMatch(p.call('widgetHtml', 'tradeWinRate'), /stack-separate/);
  assert.equal(p.call('settingsOwner', 'avgRR'), 'tradeWinRate');
  assert.equal(p.call('widgetSpan', 'dayWinRate'), 3);
});

function hours(pnls) {
  return Array.from({ length: 24 }, (_, h) => {
    const p = pnls[h];
    return p === undefined ? { trades: 0, wins: 0, losses: 0, pnl: 0, winRate: null, hour: h }
      : { trades: 1, wins: p > 0 ? 1 : 0, losses: p < 0 ? 1 : 0, pnl: p, winRate: p > 0 ? 100 : 0, hour: h };
  });
}

const SESSIONS = [{ name: 'Asia', start: '00:00', end: '08:00', trades: 0, pnl: 0 }, { name: 'London', start: '08:00', end: '13:00', trades: 3, pnl: 40 },
  { name: 'New York', start: '13:00', end: '22:00', trades: 2, pnl: 60 }];

test('Time & session highlights: the windows of one and two hours', () => {
  const p = page({ version: 2 });
  const hl = (pnls, sessions = SESSIONS) => json(p.call('timeSessionHighlights', { hours: hours(pnls), sessions }));
  assert.deepEqual(hl({ 9: 10, 10: 10, 14: -5, 15: 1 }), { timed: 4, hl: null }, 'four trades with a time: no highlights');
  const a = hl({ 9: 50, 10: 40, 11: -30, 14: 5, 20: 1 }).hl;
  assert.deepEqual([a.best.label, a.best.session, a.best.sum.pnl], ['09:00–11:00', 'London', 90]);
  assert.equal(a.worst.label, '11:00–12:00', 'the hour after the best window may be the worst; an overlapping one may not');
  assert.equal(a.session.name, 'New York');
  // 10:00–11:00 is the lowest window in P&L terms, but it overlaps the best one.
  const b = hl({ 9: 50, 10: 1, 11: 5, 12: 5, 13: 5 }).hl;
  assert.equal(b.best.label, '09:00–11:00');
  assert.notEqual(b.worst.label, '10:00–11:00');
  assert.equal(b.worst.label, '11:00–12:00');
  const losing = hl({ 9: -5, 10: -50, 12: -1, 13: -2, 23: -3 }, []).hl;
  assert.equal(losing.best, null);
  assert.deepEqual([losing.worst.label, losing.session], ['09:00–11:00', null]);
  assert.equal(hl({ 22: 5, 23: 6, 0: 1, 1: 1, 2: 1 }).hl.best.label, '22:00–24:00', 'hour windows never wrap past midnight');
  assert.deepEqual(json(p.call('tsSum', [{ trades: 1, wins: 1, losses: 0, pnl: 0.1 }, { trades: 2, wins: 0, losses: 1, pnl: 0.2 }])),
    { trades: 3, wins: 1, losses: 1, pnl: 0.3, winRate: 50 });
  assert.deepEqual([['22:00', '07:00', 23 * 60], ['22:00', '07:00', 6 * 60], ['09:00', '09:00', 1], ['08:00', '13:00', 13 * 60]]
    .map(([s, e, t]) => p.call('windowHas', p.call('tsClock', s), p.call('tsClock', e), t)), [true, true, true, false]);
});

test('Time & session callouts and tabs', () => {
  const p = page({ version: 2, timeSessionTab: 'nonsense', streaksType: 42 });
  assert.deepEqual([p.run('prefs.timeSessionTab'), p.run('prefs.streaksType')], ['hour', 'results']);
  const ts = { hours: hours({ 9: 10, 10: 10, 14: -5, 15: 1 }), weekdays: ['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun'].map((day) => ({ day, trades: 0, pnl: 0 })),
    sessions: SESSIONS, outside: { trades: 0 }, windows: SESSIONS.map((s) => ({ ...s, enabled: true })), withoutTime: 2 };
  withSnapshot(p, { analytics: analytics({ totalTrades: 6 }), timeSession: ts });
  const html = p.call('timeSessionHtml');
  assert.equal((html.match(/Needs 5 trades with a time \(4 so far\)/g) || []).length, 3);
  assert.match(text(html), /2 trades without time$/);
  assert.deepEqual([...html.matchAll(/class="ts-day[^"]*"[^>]*>(\w+)</g)].map((m) => m[1]), ['Mon', 'Tue', 'Wed', 'Thu', 'Fri']);
  ts.hours = hours({ 9: -5, 10: -50, 12: -1, 13: -2, 23: -3 });
  withSnapshot(p, { analytics: analytics({ totalTrades: 6 }), timeSession: ts });
  assert.match(text(p.call('timeSessionHtml')), /Best window — No winning window yet Worst window 09:00–11:00/);
  p.run("prefs.timeSessionTab = 'session'");
  assert.match(text(p.call('timeSessionHtml')), /Asia London New York/);
  withSnapshot(p, { analytics: analytics({ totalTrades: 0 }), timeSession: ts, filter: { active: true } });
  assert.equal(text(p.call('timeSessionHtml')), 'No trades with P&L match the current filters.');
});

test('symbols, streaks and long against short', () => {
  const p = page({ version: 2 });
  const zero = (rows) => json(p.call('symbolScale', rows)).zero;
  assert.deepEqual([zero([{ pnl: 5 }, { pnl: 0 }]), zero([{ pnl: -5 }]), zero([{ pnl: 5 }, { pnl: -1 }])], [0, 1, 0.5]);
  withSnapshot(p, { symbols: [{ symbol: '<b>', trades: 2, wins: 1, losses: 1, pnl: 10, winRate: 50, profitFactor: 2, avgWin: 20, avgLoss: -10 }] });
  const sym = p.call('symbolsHtml');
  assert.match(sym, /&lt;b&gt;/);
  assert.match(sym, /data-tip="&lt;b&gt;\|2 trades · 1 won \/ 1 lost\|Win rate 50%\|Avg win \+\$20\.00 · Avg loss -\$10\.00"/);

  const series = { current: { length: 3, start: '2024-03-01', end: '2024-03-04', type: 'win' }, longestWin: { length: 5, start: '2024-01-01', end: '2024-01-09' },
    longestLoss: null, recent: [{ result: 'loss', date: '2024-02-28', pnl: -1 }, { result: 'win', date: '2024-03-01', pnl: 1 },
      { result: 'even', date: '2024-03-02', pnl: 0 }, { result: 'win', date: '2024-03-03', pnl: 1 }, { result: 'win', date: '2024-03-04', pnl: 2 }],
    afterLosses: { trades: 0 }, overall: { trades: 5, winRate: 75, pnl: 3 } };
  withSnapshot(p, { streaks: series });
  const st = p.call('streaksHtml');
  assert.match(text(st), /3 wins since .* 2 more to match your best \(5\)/);
  assert.match(st, /st-record-bar"><i style="width:60%"/);
  assert.equal((st.match(/is-current/g) || []).length, 4, 'the run of three with the breakeven inside it');
  assert.match(st, /aria-label="Last 5 trades, oldest first: 3 won · 1 lost · 1 breakeven"/);
  p.run("prefs.streaksType = 'plan'");
  assert.equal(text(p.call('streaksHtml')), 'No trades with P&L yet.');

  const dir = (d) => p.call('directionHtml', withSnapshot(p, { direction: d }));
  assert.match(dir({ long: { trades: 4, pnl: 5 }, short: { trades: 0 }, unknown: 0 }), /dir-long" style="width:100%/);
  const only = dir({ long: { trades: 0 }, short: { trades: 0 }, unknown: 3 });
  assert.match(only, /dir-long" style="width:50%/);
  assert.match(text(only), /3 unknown$/);
});

test('scores: tiles, trend markers, weakest part and the Trading pop-up', () => {
  const p = page({ version: 2 });
  withSnapshot(p, { scores: { trading: { score: null, trend: null }, discipline: {} }, tradingScore: { score: null, values: [null, null, null, null, null] } });
  const empty = text(p.call('scoresOverviewHtml'));
  assert.equal(empty, '— Trading Not enough data yet Results — Discipline Not enough data yet Execution — Commitment Not enough data yet Habits');
  assert.deepEqual([p.call('scoreTrendHtml', -3, 60), p.call('scoreTrendHtml', 0, 60), p.call('scoreTrendHtml', null, 60)].map(text), ['↓3', '±0', '']);
  assert.match(p.call('scoreTrendHtml', 4, 50), /class="score-trend up" title="Previous 30 days: 50" aria-label="up 4 on the previous 30 days"/);
  assert.equal(p.call('scoreWeakest', [{ name: 'A', value: 40 }, { name: 'B', value: 20 }, { name: 'C', value: 20 }], '%'), 'B 20%');
  assert.equal(p.call('scoreWeakest', [{ name: 'A', value: 40 }, { name: 'B', value: null }], ''), '');
  withSnapshot(p, { scores: { trading: { score: 58, label: 'Building', trend: -3, previous30: 61, history: [] } },
    tradingScore: { score: 58, label: 'Building', values: [50, 66.7, 66.7, 50, null] } });
  const tiles = p.call('scoresOverviewHtml');
  assert.match(tiles, /aria-label="Trading score: 58, Building\. Open Trading score\."/);
  assert.match(text(tiles), /58 Trading Building ↓3 vs previous 30 days Results Weakest Win rate 50/);
  const pop = p.call('scorePopupHtml', 'score');
  assert.deepEqual([...pop.matchAll(/scp-weight">([^<]*)</g)].map((m) => m[1]), ['25%', '25%', '25%', '25%', '']);
  assert.match(pop, /Discipline <small>no journalled trades<\/small>/);
  assert.match(text(pop), /How it's calculated The average of five parts, 20% each: win rate; profit factor \(100 at 3\.0\);/);
  assert.match(pop, /Building history/);
  assert.equal(text(p.call('scorePopupHtml', 'commitment')), 'Loading…', 'Commitment waits for the goals screen');
});
