// The Account rules widget's reset countdown, All accounts order and merged violations, and the
// figures of the consistency, drawdown and insight widgets, run as page scripts in a VM.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './page-env.mjs';

const SCRIPTS = ['desktop.js', 'dates.js', 'currency.js', 'overview/charts/equity_chart.js', 'overview/calendar.js',
  'app.js', 'dashboard.js', 'details.js', 'dashboard-filters.js', 'dashboard-widgets.js', 'journal-card.js', 'goals.js'];

function page(data) {
  const p = loadPage(SCRIPTS, { bridge: { invoke: () => new Promise(() => {}) } });
  p.context.__data = data || {};
  p.run('state.data = __data');
  return p;
}

const json = (value) => JSON.parse(JSON.stringify(value));

test('reset countdown to the next trading-day start', () => {
  const p = page();
  const cases = [
    ['17:00', [2025, 5, 10, 16, 55], 'Resets in 0h 05m'],
    ['17:00', [2025, 5, 10, 17, 0], 'Resets in 24h 00m'],
    ['00:00', [2025, 5, 10, 20, 55], 'Resets in 3h 05m'],
    [undefined, [2025, 5, 10, 23, 59, 30], 'Resets in 0h 00m'],
    ['09:30', [2025, 5, 10, 12, 0], 'Resets in 21h 30m'],
  ];
  for (const [start, at, text] of cases) {
    p.context.__at = at;
    assert.equal(p.run(`ruleResetText(${JSON.stringify(start)}, new Date(...__at))`), text, `${start} ${at}`);
  }
});

test('All accounts: breached, then near limit, then by risk; equal ones keep their order', () => {
  const p = page();
  const rule = (kind, progress) => ({ kind, progress, rule: { severity: kind === 'profitTarget' ? 'goal' : 'hard' } });
  const entries = [
    { accountId: 'calm', status: 'onTrack', rules: [rule('maxTradesPerDay', 60), rule('profitTarget', 99)] },
    { accountId: 'none', status: null, rules: [] },
    { accountId: 'near', status: 'nearLimit', rules: [rule('maxTradesPerDay', 80)] },
    { accountId: 'risky', status: 'onTrack', rules: [rule('dailyLossLimit', 70)] },
    { accountId: 'broke', status: 'breached', rules: [rule('maxDrawdown', 10)] },
    { accountId: 'none2', status: null, rules: [] },
  ];
  p.context.__entries = entries;
  assert.deepEqual(json(p.run('sortAccountRuleCards(__entries)')).map((e) => e.accountId),
    ['broke', 'near', 'risky', 'calm', 'none', 'none2']);
});

test('rule values, violation texts and merged violations', () => {
  const p = page();
  assert.equal(p.call('accountRuleValue', 'dailyLossLimit', 1234.5), '$1,234.50');
  assert.equal(p.call('accountRuleValue', 'maxTradesPerDay', 12345), '12,345');
  assert.equal(p.call('accountRuleValue', 'lossStreak', null), '—');
  assert.equal(p.call('accountRuleViolationValue', { kind: 'maxLossPerTrade', value: 600, limit: 500 }), '$600.00 vs $500.00');
  assert.equal(p.call('accountRuleViolationValue', { kind: 'tradingHours', value: 1 }), '1 · outside window');
  const hours = { date: '2025-06-10', kind: 'tradingHours', value: 1 };
  p.context.__list = [hours, { ...hours }, { date: '2025-06-11', kind: 'dailyLossLimit', value: 550, limit: 500 }, { ...hours }];
  const merged = json(p.run('mergedViolations(__list)'));
  assert.deepEqual(merged.map((m) => [m.v.date, m.v.kind, m.count]), [['2025-06-11', 'dailyLossLimit', 1], ['2025-06-10', 'tradingHours', 3]]);
});

test('daily consistency: streak, heatmap weeks, columns and levels', () => {
  const p = page({
    calendarTrades: { '2025-06-02': 300, '2025-06-03': -100, '2025-06-04': 0, '2025-06-05': 150, '2025-06-06': 40, '2025-06-09': -30 },
    dayOutcomes: { '2025-06-02': 'win', '2025-06-03': 'loss', '2025-06-04': 'breakeven', '2025-06-05': 'win', '2025-06-06': 'win', '2025-06-09': 'loss' },
  });
  const days = json(p.call('consistencyDays'));
  assert.deepEqual(days.map((d) => d.outcome), ['win', 'loss', 'flat', 'win', 'win', 'loss']);
  p.context.__days = days;
  assert.equal(p.run('consistencyStreak(__days)'), 0, 'the latest day is red');
  assert.equal(p.run('consistencyStreak(__days.slice(0, 5))'), 2);
  assert.equal(p.run('consistencyStreak([__days[0], __days[2]])'), 1, 'a flat day neither adds nor ends');
  const map = json(p.run('consistencyHeatmap(__days)'));
  assert.equal(map.columns, 5);
  assert.deepEqual(map.weeks.map((w) => w.label), ['W23', 'W24']);
  assert.deepEqual(map.weeks[0].cells.map((c) => c.level), ['g3', 'l2', 'flat', 'g2', 'g1']);
  assert.deepEqual(map.weeks[1].cells.map((c) => c.level), ['l1', null, null, null, null]);
  // A Saturday trade widens the map to seven columns; only the last five weeks show.
  p.context.__long = [{ date: '2025-04-05', pnl: 10, outcome: 'win' }, { date: '2025-06-14', pnl: 5, outcome: 'win' }];
  const wide = json(p.run('consistencyHeatmap(__long)'));
  assert.equal(wide.columns, 7);
  assert.deepEqual(wide.weeks.map((w) => w.monday), ['2025-05-12', '2025-05-19', '2025-05-26', '2025-06-02', '2025-06-09']);
});

test('insight headlines and comparisons by kind and direction', () => {
  const p = page();
  const cases = [
    [{ kind: 'strategy', subject: 'ORB', difference: 5 }, 'ORB is working for you', 'Rest'],
    [{ kind: 'mistake', subject: 'FOMO', difference: -5 }, '“FOMO” trades cost you', 'Clean'],
    [{ kind: 'weekday', subject: 'Tuesday', difference: 3 }, 'You trade well on Tuesdays', 'Rest'],
    [{ kind: 'weekday', subject: 'Friday', difference: -3 }, 'Fridays are costing you', 'Rest'],
    [{ kind: 'session', subject: 'London', difference: -1 }, 'The London session is underperforming', 'Rest'],
    [{ kind: 'side', subject: 'Short', difference: -12 }, 'Your shorts lag your longs', 'Long'],
    [{ kind: 'side', subject: 'Long', difference: 12 }, 'Your longs beat your shorts', 'Short'],
    [{ kind: 'other', title: 'Something', difference: 1 }, 'Something', 'Rest'],
  ];
  for (const [finding, headline, label] of cases) {
    p.context.__f = finding;
    assert.equal(p.run('insightHeadline(__f)'), headline);
    assert.equal(p.run('insightComparison(__f).label'), label);
  }
});

test('empty objects before their builders count as absent', () => {
  const p = page({ drawdown: {}, reviewInsight: {} });
  assert.match(p.call('drawdownHtml'), /No data\./);
  assert.match(p.call('insightHtml'), /No data\./);
  assert.equal(p.call('insightReady'), false);
  const m = json(p.call('scoreMetrics'));
  assert.deepEqual([m.total, m.values, m.ratio, m.consistency], [0, [null, null, null, null, null], 0, null]);
});
