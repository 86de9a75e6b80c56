// The dashboard filter's page logic without a browser: the stored filter, the argument sent, the
// snapshot the page reads, replies overtaken by newer requests, the empty-state texts and the
// Total P&L figures.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadPage, settle } from './page-env.mjs';

const SCRIPTS = ['desktop.js', 'dates.js', 'currency.js', 'journal-quiz.js', 'app.js', 'dashboard.js', 'details.js',
  'dashboard-filters.js'];

const plain = (value) => JSON.parse(JSON.stringify(value));

// A page whose commands are recorded and answered by `answer` (a promise per call). `held`
// collects replies a test releases itself.
function page({ prefs = {}, answer } = {}) {
  const calls = [];
  const bridge = {
    invoke: (command, args) => {
      calls.push({ command, args: plain(args) });
      return answer ? answer(command, plain(args)) : new Promise(() => {});
    },
  };
  const p = loadPage(SCRIPTS, { bridge, storage: { 'quillmark.dashboard.v1': JSON.stringify(prefs) } });
  // Nothing is drawn here: no element is ever found.
  p.run('document.querySelector = function () { return null; }; document.querySelectorAll = function () { return []; };');
  p.calls = calls;
  return p;
}

// Holds every reply but the boot's first snapshot request, which never answers.
function holder() {
  const held = [];
  let boot = true;
  const answer = (command, args) => {
    if (boot) {
      boot = false;
      return new Promise(() => {});
    }
    return new Promise((resolve, reject) => held.push({ command, args, resolve, reject }));
  };
  return { held, answer };
}

const snap = (extra = {}) => ({ accounts: [], filter: { today: '2024-05-31', accountTrades: 3, matchedTrades: 3 }, ...extra });

test('a stored filter loads normalised, and Custom without dates asks for the 30 days ending today', async () => {
  const p = page({ prefs: { account: 'a1', filter: { range: 'bogus', strategies: [1, ' ', 'A', 'A'], start: 5 } } });
  assert.deepEqual(plain(p.run('prefs.filter')), { range: 'all', start: '', end: '', strategies: ['A'] });
  p.run(`state.data = ${JSON.stringify(snap())};`);
  p.run(`setFilterRange('custom')`);
  const sent = p.calls.filter((c) => c.command === 'dashboard');
  assert.deepEqual(sent.at(-1).args, {
    accountId: 'a1', filter: { range: 'custom', start: '2024-05-02', end: '2024-05-31', strategies: ['A'] },
  });
  // Only a custom range sends its dates; other ranges send null.
  p.run(`setFilterRange('week')`);
  assert.deepEqual(p.calls.at(-1).args.filter, { range: 'week', start: null, end: null, strategies: ['A'] });
});

test('the page reads the filtered view on the workspace tabs and the account snapshot elsewhere', () => {
  const p = page();
  p.run(`state.data = { name: 'full' }; state.view = { name: 'view' };`);
  const seen = (tab) => p.run(`state.tab = '${tab}'; state.data.name`);
  assert.deepEqual(['overview', 'journal', 'trades', 'strategies'].map(seen), ['view', 'view', 'full', 'full']);
  // Assigning a snapshot replaces the account one and drops the view; the balance is read-only.
  p.run(`state.tab = 'overview'; state.data = { name: 'next', balance: { startingBalance: 5000 } }; state.startingBalance = 1;`);
  assert.equal(p.run('state.view'), null);
  assert.equal(p.run('state.startingBalance'), 5000);
});

test('a filtered reply overtaken by clearing the filter is dropped', async () => {
  const { held, answer } = holder();
  const p = page({ prefs: { account: 'a1' }, answer });
  p.run(`state.data = ${JSON.stringify(snap())};`);
  p.run(`toggleStrategyFilter({ value: 'A', checked: true })`);
  assert.equal(held.length, 1);
  assert.equal(p.run('viewPending()'), true);
  p.run('clearStrategyFilter()');
  assert.equal(p.run('viewPending()'), false);
  held[0].resolve({ filter: { label: 'All time', matchedTrades: 1 } });
  await settle();
  assert.equal(p.run('state.view'), null);
  assert.equal(p.run('state.filterError'), '');
  // A failure of the newest request is kept for the status line; the account snapshot stays.
  p.run(`toggleStrategyFilter({ value: 'B', checked: true })`);
  held.at(-1).reject(new Error('Unknown strategy'));
  await settle();
  assert.equal(p.run('state.filterError'), 'Unknown strategy');
  assert.equal(p.run('state.data.filter.accountTrades'), 3);
});

test('account switches: the newest wins, and a failing newest one goes back to the account shown', async () => {
  const { held, answer } = holder();
  const p = page({ prefs: { account: 'all' }, answer });
  p.run(`state.data = ${JSON.stringify(snap())};`);
  p.run(`selectAccount('X'); selectAccount('Y');`);
  held[1].resolve({ who: 'Y' });
  await settle();
  held[0].resolve({ who: 'X' });
  await settle();
  assert.equal(p.run('state.full.who'), 'Y');
  assert.equal(p.run('prefs.account'), 'Y');
  p.run(`selectAccount('Z')`);
  held.at(-1).reject(new Error('Database is busy'));
  await settle();
  assert.equal(p.run('prefs.account'), 'Y');
  assert.deepEqual(p.alerts, ['Database is busy']);
});

test('the strategy summary and the empty states read as the trader expects', () => {
  const p = page({ prefs: { account: 'acc' } });
  p.run(`state.data = { accounts: [{ id: 'acc', name: 'Main' }], strategyOptions: { untaggedValue: '__untagged__' } };`);
  const summary = (list) => p.run(`strategySummaryText(${JSON.stringify(list)})`);
  assert.equal(summary([]), 'All strategies');
  assert.equal(summary(['A', '__untagged__']), 'A or Untagged');
  assert.equal(summary(['A', 'B', 'C']), '3 strategies');

  const empty = (filter, extra = '') => {
    p.run(`state.view = null; state.filterError = ''; prefs.filter = normalizeFilter({}); state.data = ${JSON.stringify({
      accounts: [{ id: 'acc', name: 'Main' }], filter,
    })}; ${extra}`);
    return p.run('filterEmptyHtml()').replace(/<[^>]+>/g, '|').split('|').filter(Boolean);
  };
  assert.deepEqual(empty({ accountTrades: 3, matchedTrades: 0, strategyActive: true, strategies: ['Breakout'] }),
    ['No trades match these filters', 'Main has 3 trades, but none tagged Breakout.', 'Clear strategy filter']);
  assert.deepEqual(empty({ accountTrades: 1, matchedTrades: 0, timeActive: true, strategyActive: true, label: 'May 2024', strategies: ['A', 'B'] }),
    ['No trades match these filters', 'Main has 1 trade, but none in May 2024 and tagged A or B.', 'Show all time', 'Clear strategy filter']);
  assert.deepEqual(empty({ accountTrades: 0, matchedTrades: 0 }),
    ['No trades yet', 'Main has no trades yet. Your widgets fill in as soon as you import some.', '＋ Add trades']);
  assert.deepEqual(empty({ accountTrades: 3, matchedTrades: 2 }), []);
  assert.deepEqual(empty({ accountTrades: 3, matchedTrades: 3 }, `prefs.filter = normalizeFilter({ range: 'day' }); state.viewLoading = true;`),
    ['Applying filters…']);
  assert.deepEqual(empty({ accountTrades: 3, matchedTrades: 3 }, `state.filterError = 'No such range';`),
    ['The filter could not be applied', 'No such range', 'Clear filters']);
});

test('the Performance block: profit factor, expectancy, average win and loss, drawdown', () => {
  const p = page();
  const figures = (snapshot) => {
    p.run(`state.data = ${JSON.stringify({ accounts: [], ...snapshot })};`);
    const html = p.run('totalStatsHtml()');
    return [...html.matchAll(/total-stat-value[^>]*>([^<]*)</g)].map((m) => m[1]);
  };
  assert.deepEqual(figures({ statsRaw: { total: 300 }, analytics: { totalTrades: 2, grossProfit: '300.00', grossLoss: '0.00', avgWin: '150.00', avgLoss: '0.00' } }),
    ['+$150.00', '∞', '$150.00 / $0.00', '$0.00']);
  assert.deepEqual(figures({ statsRaw: { total: 0 }, analytics: { totalTrades: 0, grossProfit: '0.00', grossLoss: '0.00' } }),
    ['—', '—', '$0.00 / $0.00', '$0.00']);
  assert.deepEqual(figures({
    statsRaw: { total: -100 }, drawdown: { max: { depth: 250, percent: 2.54 } },
    analytics: { totalTrades: 4, grossProfit: '1,200.00', grossLoss: '1,300.00', avgWin: '600.00', avgLoss: '-650.00' },
  }), ['\u2212$25.00', '0.92', '$600.00 / $650.00', '\u2212$250.00 (2.5%)']);
});
