// The Strategies page's plain functions without a browser: preferences repaired in place, the
// range and confluence-filter caches (one request per key and snapshot, late replies dropped),
// list sorting, the count-up text, combination colours, name checks and suggestions.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadPage, settle } from './page-env.mjs';

const SCRIPTS = ['desktop.js', 'dates.js', 'currency.js', 'overview/charts/equity_chart.js', 'overview/calendar.js', 'app.js',
  'dashboard.js', 'details.js', 'sidebar-layout.js', 'dashboard-filters.js', 'dashboard-widgets.js', 'workspace-v4.js',
  'strategies-page.js'];

const plain = (value) => JSON.parse(JSON.stringify(value));

// `replies` answers dashboard requests in order; a request beyond them stays pending.
function page({ prefs = {}, replies = [] } = {}) {
  const calls = [];
  const resolvers = [];
  const bridge = {
    invoke: (command, args) => {
      calls.push({ command, args: plain(args ?? {}) });
      if (command !== 'dashboard' || calls.length === 1) return new Promise(() => {});
      return new Promise((resolve, reject) => resolvers.push({ resolve, reject }));
    },
  };
  const p = loadPage(SCRIPTS, { bridge, storage: { 'quillmark.dashboard.v1': JSON.stringify(prefs) } });
  p.calls = () => calls.filter((c, i) => i > 0);
  p.resolvers = resolvers;
  p.run('state.data = { strategies: [], strategyPage: { rows: [], untagged: null } };');
  return p;
}

test('stored preferences are filled and repaired in place', () => {
  const p = page({ prefs: { strategyPage: { range: 'year', compare: 'x' } } });
  const got = plain(p.run('strategyPagePrefs()'));
  assert.equal(got.range, 'all');
  assert.deepEqual(got.compare, []);
  assert.equal(got.sort, 'net');
  assert.deepEqual(plain(p.run('prefs.strategyPage')), got, 'the object holds the repaired values');
  assert.deepEqual(got, {
    range: 'all', compare: [], sort: 'net', selected: null, comparing: false, breakdown: 'sides', confluence: null,
    comboMode: 'cumulative', comboBenchmark: true, combos: null,
  });

  const q = page({ prefs: { strategyPage: {
    range: 'month', sort: 'recent', selected: 7, compare: ['a', 'a', 3, 'b', 'c', 'd', 'e'], comparing: 'yes', breakdown: 'hours',
    confluence: { key: 'Breakout', names: ['Trend', 4] }, comboMode: 'bars', comboBenchmark: false, combos: { key: 'X', shown: 'all' },
  } } });
  assert.deepEqual(plain(q.run('strategyPagePrefs()')), {
    range: 'month', sort: 'recent', selected: null, compare: ['a', 'b', 'c', 'd'], comparing: false, breakdown: 'sides',
    confluence: { key: 'Breakout', names: ['Trend'] }, comboMode: 'cumulative', comboBenchmark: false, combos: null,
  });
});

test('a range is asked once per snapshot; all time never; late replies are dropped', async () => {
  const p = page({ prefs: { account: 'acc1', strategyPage: { range: 'month' } } });
  assert.equal(p.run('spRangeTable().loading'), true);
  assert.equal(p.run('spRangeTable().loading'), true, 'a second read while loading sends nothing more');
  assert.deepEqual(p.calls(), [{ command: 'dashboard', args: {
    accountId: 'acc1', filter: { range: 'month', start: null, end: null, strategies: [] } } }]);
  p.resolvers[0].resolve({ strategyPage: { rows: [{ name: 'A' }] }, filter: { label: 'December 2026' } });
  await settle(5);
  assert.deepEqual(plain(p.run('spRangeTable()')), { table: { rows: [{ name: 'A' }] }, label: 'December 2026' });

  p.run("prefs.strategyPage.range = 'all'");
  assert.equal(p.run('spRangeTable().label'), 'All time');
  p.run("prefs.strategyPage.range = 'month'");
  assert.equal(p.run('spRangeTable().label'), 'December 2026');
  assert.equal(p.calls().length, 1, 'all time and the cached month send nothing');

  // A new snapshot makes the cache stale; the reply to the older request is dropped.
  p.run('state.data = Object.assign({}, state.data)');
  p.run('spRangeTable()');
  p.run('state.data = Object.assign({}, state.data)');
  p.run('spRangeTable()');
  assert.equal(p.calls().length, 3);
  p.resolvers[2].resolve({ strategyPage: { rows: [{ name: 'new' }] }, filter: { label: 'L' } });
  await settle(5);
  p.resolvers[1].resolve({ strategyPage: { rows: [{ name: 'old' }] }, filter: { label: 'L' } });
  await settle(5);
  assert.equal(p.run('spRangeTable().table.rows[0].name'), 'new');

  // A failed load keeps its message until the snapshot changes.
  p.run("prefs.strategyPage.range = 'week'");
  p.run('spRangeTable()');
  p.resolvers[3].reject(new Error('Database is busy'));
  await settle(5);
  assert.equal(p.run('spRangeTable().error'), 'Database is busy');
});

test('the confluence filter asks the row of one exact combination, cached by row and names', async () => {
  const p = page({ prefs: { strategyPage: { range: 'all' } } });
  assert.equal(p.run("spFilteredRow('Breakout', ['Trend']).loading"), true);
  assert.deepEqual(p.calls()[0].args.filter, {
    range: 'all', start: null, end: null, strategies: [], confluenceView: { strategy: 'Breakout', confluences: ['Trend'] } });
  p.resolvers[0].resolve({ strategyPage: { confluenceView: { strategy: 'Breakout', confluences: ['Trend'], row: { trades: 3 } } } });
  await settle(5);
  assert.equal(p.run("spFilteredRow('Breakout', ['Trend']).row.trades"), 3);
  p.run("spFilteredRow('Scalp', ['Trend'])");
  assert.equal(p.calls().length, 2, 'another strategy is another request');
});

test('list sorts: nets, win rates with missing ones last, last traded with undated rows last, names', () => {
  const p = page();
  const rows = [
    { name: 'b', net: 5, trades: 2, winRate: null, lastDate: null },
    { name: 'A', net: 5, trades: 9, winRate: 40, lastDate: '2024-03-01' },
    { name: 'c', net: -3, trades: 1, winRate: 0, lastDate: '2024-04-01' },
    { name: 'D', net: 10, trades: 0, winRate: null, lastDate: null },
  ];
  p.run(`var rows = ${JSON.stringify(rows)}`);
  const order = (sort) => plain(p.run(`spSortRows(rows, '${sort}').map((r) => r.name)`));
  assert.deepEqual(order('net'), ['D', 'A', 'b', 'c']);
  assert.deepEqual(order('trades'), ['A', 'b', 'c', 'D']);
  assert.deepEqual(order('winRate'), ['A', 'c', 'b', 'D']);
  assert.deepEqual(order('recent'), ['c', 'A', 'b', 'D']);
  assert.deepEqual(order('name'), ['A', 'b', 'c', 'D']);
});

test('the count-up text runs the first number with its sign, separators and decimals, and ends on the text', () => {
  const p = page();
  const at = (text, t) => p.call('countUpText', text, t);
  assert.equal(at('+$1,234.50', 0), '+$0.00');
  assert.equal(at('+$1,234.50', 0.5), '+$1,080.19');
  assert.equal(at('+$1,234.50', 1), '+$1,234.50');
  assert.equal(at('-$12,000 on 3 trades', 0.5), '-$10,500 on 3 trades', 'only the first number moves');
  assert.equal(at('$0.00', 0.3), '$0.00', 'a zero does not count');
  assert.equal(at('No losses', 0.3), 'No losses');
  assert.equal(at('61%', 0), '0%');
});

test('combination colours: FNV-1a slot, the next free slot for a later group, muted for none', () => {
  const p = page();
  assert.equal(p.call('comboHash', 'Volume') % 12, 3);
  assert.equal(p.call('comboHash', 'Gap') % 12, 3);
  assert.equal(p.call('comboHash', ''), 2166136261);
  p.run(`var combos = { groups: [{ key: 'Volume', names: ['Volume'] }, { key: 'Gap', names: ['Gap'] }, { key: '', names: [] }] }`);
  const colors = plain(p.run('Array.from(comboColors(combos))'));
  assert.deepEqual(colors, [['Volume', '#4fc9c0'], ['Gap', '#f28bb0'], ['', '#8692a2']]);
  assert.equal(p.run('comboColors(combos) === comboColors(combos)'), true, 'computed once per object');

  // Twelve groups hashing anywhere still get twelve different colours.
  p.run('var many = { groups: Array.from({ length: 12 }, (_, i) => ({ key: "k" + i, names: ["k" + i] })) }');
  assert.equal(new Set(plain(p.run('Array.from(comboColors(many).values())'))).size, 12);
});

test('name checks, the shown combinations and entry model suggestions', () => {
  const p = page();
  p.run(`var records = [{ name: 'Breakout' }, { name: '  Scalp ' }]`);
  const problem = (draft) => p.run(`strategyNameProblem(${JSON.stringify(draft)}, records)`);
  assert.equal(problem({ name: ' \t', originalName: null }), 'Give the strategy a name to continue.');
  assert.equal(problem({ name: 'breakout', originalName: null }), 'A strategy called \u201cBreakout\u201d already exists.');
  assert.equal(problem({ name: ' SCALP', originalName: null }), 'A strategy called \u201c  Scalp \u201d already exists.');
  assert.equal(problem({ name: 'breakout', originalName: 'Breakout' }), null, 'renaming a strategy onto its own name in another case');
  assert.equal(problem({ name: 'Reversal', originalName: null }), null);

  assert.deepEqual(plain(p.call('confluenceSuggestions', ' Breakout ')), ['Key level break', 'Volume spike', 'Retest holds', 'With the trend',
    'HTF bias aligned', 'Liquidity sweep', 'FVG', 'OB retest', 'Session timing', 'Trendline break']);
  assert.equal(plain(p.call('confluenceSuggestions', 'reversal')).filter((s) => s.toLowerCase() === 'liquidity sweep').length, 1);

  const groups = Array.from({ length: 8 }, (_, i) => ({ key: `g${i}`, names: [`g${i}`] }));
  p.run(`var row = { combinations: { groups: ${JSON.stringify(groups)} } }`);
  assert.deepEqual(plain(p.run("comboShown(row, 'Breakout')")), ['g0', 'g1', 'g2', 'g3', 'g4']);
  p.run("prefs.strategyPage = { combos: { key: 'Breakout', shown: ['g7', 'gone', 'g1'] } }");
  assert.deepEqual(plain(p.run("comboShown(row, 'Breakout')")), ['g7', 'g1']);
  assert.deepEqual(plain(p.run("comboShown(row, 'Scalp')")), ['g0', 'g1', 'g2', 'g3', 'g4'], 'the choice belongs to its row');
});
