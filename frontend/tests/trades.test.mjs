// The trade screens' shared helpers without a browser: the flat trade list and its lookup, the
// texts of a trade entry, the P&L preview of the check, and the wraps of earlier screens.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './page-env.mjs';

const SCRIPTS = ['desktop.js', 'dates.js', 'currency.js', 'journal-quiz.js', 'app.js', 'dashboard.js',
  'dashboard-filters.js', 'trades.js', 'trade-review.js'];

function tradesPage(prefs = {}) {
  const bridge = { invoke: () => new Promise(() => {}) };
  return loadPage(SCRIPTS, { bridge, storage: { 'quillmark.dashboard.v1': JSON.stringify(prefs) } });
}

const plain = (value) => JSON.parse(JSON.stringify(value));

test('the flat trade list follows the snapshot, is built once per snapshot, and the lookup falls back to the drawn one', () => {
  const page = tradesPage();
  page.run(`state.data = { accounts: [{ id: 'a', currency: 'USD' }], dailyTrades: {
    '2024-03-05': [{ rowIndex: 7, symbol: 'B' }, { rowIndex: 3, symbol: 'C' }],
    '2024-03-04': [{ rowIndex: 2, symbol: 'A' }],
    'bad': null,
  } };`);
  assert.deepEqual(plain(page.run('allAccountTrades().map((t) => t.rowIndex)')), [7, 3, 2]);
  assert.equal(page.run('allAccountTrades() === allAccountTrades()'), true);
  assert.equal(page.run('findTrade("3").symbol'), 'C');
  assert.equal(page.run('findTrade(99)'), undefined);

  // The full snapshot wins; a trade only the drawn (filtered) snapshot holds is still found.
  page.run(`state.view = state.full; state.full = { dailyTrades: { '2024-03-06': [{ rowIndex: 9, symbol: 'D' }] } };`);
  assert.deepEqual(plain(page.run('allAccountTrades().map((t) => t.rowIndex)')), [9]);
  assert.equal(page.run('findTrade(9).symbol'), 'D');
  assert.equal(page.run('findTrade(2).symbol'), 'A');

  // A new snapshot object, or a replaced dailyTrades, is read afresh.
  page.run(`state.full = { dailyTrades: { '2024-03-06': [{ rowIndex: 10, symbol: 'E' }] } };`);
  assert.equal(page.run('findTrade(10).symbol'), 'E');
  page.run(`state.full.dailyTrades = { '2024-03-07': [{ rowIndex: 11, symbol: 'F' }] };`);
  assert.equal(page.run('findTrade(11).symbol'), 'F');
  assert.equal(page.run('findTrade(10)'), undefined);
});

test('the texts of a trade entry: P&L, tone, badge and label', () => {
  const page = tradesPage();
  page.run(`state.data = { accounts: [{ id: 'a', currency: 'USD' }], dailyTrades: {} };`);
  const cases = [
    // entry, pnlText, pnlClass, pnlCellHtml
    [{ pnl: 100, outcome: 'win' }, '+$100.00', 'positive', '+$100.00'],
    [{ pnl: -50.5, outcome: 'loss' }, '-$50.50', 'negative', '-$50.50'],
    [{ pnl: 0.4, outcome: 'breakeven' }, '+$0.40', '', '+$0.40<span class="be-badge" title="Breakeven">BE</span>'],
    [{ pnl: null, outcome: null }, 'Needs review', '', 'Needs review'],
    [{ outcome: 'breakeven' }, 'Needs review', '', 'Needs review'],
  ];
  for (const [entry, text, tone, cell] of cases) {
    const json = JSON.stringify(entry);
    assert.equal(page.run(`pnlText(${json})`), text, json);
    assert.equal(page.run(`pnlClass(${json})`), tone, json);
    assert.equal(page.run(`pnlCellHtml(${json})`), cell, json);
  }
  assert.equal(page.run(`tradeTime({ date: '2024-03-04 09:30:00' })`), '09:30');
  assert.equal(page.run(`tradeLabel({ symbol: 'AAA', side: 'Long', date: '2024-03-04 09:30:00', pnl: 100, outcome: 'win' })`),
    'AAA Long, 4 March 2024 09:30, +$100.00');
  assert.equal(page.run(`tradeLabel({ side: '', date: '2024-03-04', day: '2024-03-05', pnl: null })`),
    'Unknown, 5 March 2024, Needs review');
});

test('a trade needs journalling by its flag, else by an empty emotional state', () => {
  const page = tradesPage();
  const cases = [
    [{ journalled: true, emotionalState: '' }, false],
    [{ journalled: false, emotionalState: 'Calm' }, true],
    [{ emotionalState: 'Calm' }, false],
    [{ emotionalState: '' }, true],
    [{}, true],
  ];
  for (const [entry, want] of cases) assert.equal(page.run(`needsJournal(${JSON.stringify(entry)})`), want, JSON.stringify(entry));
});

test('the P&L preview converts texts as they stand and needs a side', () => {
  const page = tradesPage();
  const cases = [
    [{ side: 'Long', entry: '100', exit: '101.5', qty: '2', multiplier: '20' }, 60],
    [{ side: 'Short', entry: '100', exit: '101.5', qty: '2', multiplier: '20' }, -60],
    [{ side: 'Long', entry: 100, exit: 90, qty: 1, multiplier: 1 }, -10],
    [{ side: '', entry: '100', exit: '101', qty: '1', multiplier: '1' }, null],
    [{ side: 'Buy', entry: '100', exit: '101', qty: '1', multiplier: '1' }, null],
    [{ side: 'Long', entry: '100', exit: '', qty: '1', multiplier: '1' }, null],
    [{ side: 'Long', entry: '100', exit: '101', qty: '1,000', multiplier: '1' }, null],
    [{ side: 'Long', entry: '100', exit: 'abc', qty: '1', multiplier: '1' }, null],
    [{ side: 'Long', entry: '100', exit: '101', qty: '1' }, null],
    [{ side: 'Long', entry: '0', exit: '1e308', qty: '1e308', multiplier: '10' }, null],
  ];
  for (const [values, want] of cases) {
    assert.equal(page.run(`reviewCalcPnl(${JSON.stringify(values)})`), want, JSON.stringify(values));
  }
});

test('the review groups split on a missing P&L, and the Trades tab is drawn by the Trades page once it exists', () => {
  const page = tradesPage({ tradesView: { view: 'list' } });
  page.run(`state.data = { reviewTrades: [
    { rowIndex: 1, pnl: null, flags: ['pnl-review-required'] },
    { rowIndex: 2, pnl: 5, flags: ['unknown-side'] },
    { rowIndex: 3, pnl: 0, flags: ['missing-symbol'] },
  ] };`);
  assert.deepEqual(plain(page.run('(() => { const g = reviewGroups(); return [g.excluded.map((e) => e.rowIndex), g.counted.map((e) => e.rowIndex)]; })()')),
    [[1], [2, 3]]);

  // Missing view settings take their defaults; the saved ones stay.
  assert.deepEqual(plain(page.run('prefs.tradesView')),
    { view: 'list', result: 'all', strategy: 'all', journal: 'all', shots: false, sort: 'newest' });

  page.run('var pageDraws = 0; state.tab = "trades"; renderDashboard();');
  page.run('function renderTradesPage() { pageDraws++; }');
  page.run('renderDashboard(); state.tab = "overview"; renderDashboard();');
  assert.equal(page.run('pageDraws'), 1);
});
