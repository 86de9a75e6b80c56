// The Trades page's plain functions without a browser: number texts and tag labels, matching,
// sorting, the stored sort of a column click, saved views, the summary's one request in flight,
// the CSV text and the duration text.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadPage, settle } from './page-env.mjs';

const SCRIPTS = ['desktop.js', 'dates.js', 'currency.js', 'journal-quiz.js', 'app.js', 'dashboard.js',
  'dashboard-filters.js', 'trades.js', 'journal-card.js', 'trade-review.js', 'trades-page.js'];

const plain = (value) => JSON.parse(JSON.stringify(value));

function page({ prefs = {}, invoke } = {}) {
  const calls = [];
  const bridge = {
    invoke: (command, args) => {
      calls.push({ command, args });
      return invoke ? invoke(command, args) : new Promise(() => {});
    },
  };
  const p = loadPage(SCRIPTS, { bridge, storage: { 'quillmark.dashboard.v1': JSON.stringify(prefs) } });
  p.calls = calls;
  p.run('var toasts = []; tradesToast = function (m, action) { toasts.push(m); window.lastToastAction = action; };');
  // The screenshot cache counts as loaded, with row 3 holding one screenshot.
  p.run(`shotState.loaded = true; shotState.account = 'all'; shotState.byRow = { 3: [{ id: 's1', rowIndex: 3 }] };`);
  return p;
}

function withTrades(p, trades, extra = '') {
  const daily = {};
  for (const t of trades) {
    const day = t.day || String(t.date || '').slice(0, 10);
    (daily[day] ||= []).push(t);
  }
  p.run(`state.data = Object.assign({ accounts: [{ id: 'a', name: 'Alpha', currency: 'USD' }, { id: 'b', name: 'Bravo', currency: 'USD' }],
    dailyTrades: ${JSON.stringify(daily)} }, ${extra || '{}'});`);
}

const rows = (p) => plain(p.run('matchingTrades().map((t) => t.rowIndex)'));

test('number texts and tag labels of the journal card', () => {
  const p = page();
  p.run(`state.data = { dailyTrades: {}, journalTags: [{ id: 'fomo', label: 'FOMO' }], contextTags: [{ id: 'trend', label: 'Trending' }],
    exitReasons: [{ id: 'tp', label: 'Target hit' }] };`);
  const cases = [
    ['fmtPrice(1234.5)', '1,234.50'], ['fmtPrice(1.123456, 5)', '1.12346'], ['fmtPrice(1.1, 9)', '1.10000'],
    ['fmtPrice(2, 0)', '2.00'], ['fmtPrice(null)', ''], ['fmtPrice(Infinity)', ''], ['fmtPrice("abc", 2)', ''],
    ['fmtSize(12500)', '12,500'], ['fmtSize(0.123456)', '0.1235'], ['fmtSize(undefined)', ''],
    ['fmtR(1.5)', '+1.5R'], ['fmtR(-0.75)', '\u22120.75R'], ['fmtR(2)', '+2.0R'], ['fmtR(0)', '0.0R'], ['fmtR(null)', ''],
    ['fmtRR(2.5)', '1 : 2.5'], ['fmtRR(3)', '1 : 3.0'], ['fmtRR(1.234)', '1 : 1.23'], ['fmtRR(null)', ''],
    ['tagLabel("fomo")', 'FOMO'], ['tagLabel("gone")', 'gone'], ['contextLabel("trend")', 'Trending'],
    ['exitReasonLabel("tp")', 'Target hit'], ['exitReasonLabel("")', ''], ['exitReasonLabel(null)', ''],
    ['MINDSET_OPTIONS.map((o) => o.join("=")).join(",")', 'calm=Calm,hesitant=Hesitant,impulsive=Impulsive,tilted=Tilted'],
  ];
  for (const [expr, want] of cases) assert.equal(p.run(expr), want, expr);
});

test('the stored view is laid over the defaults key by key and keeps extra keys', () => {
  const p = page({ prefs: { tradesView: { view: 'list', sort: 'pnl:asc', extra: 7 }, tradesSaved: 'nonsense' } });
  const view = plain(p.run('prefs.tradesView'));
  assert.equal(view.view, 'list');
  assert.equal(view.sort, 'pnl:asc');
  assert.equal(view.extra, 7);
  assert.equal(view.result, 'all');
  assert.deepEqual(view.columns, ['side', 'strategy', 'account', 'journal', 'shots']);
  assert.deepEqual(plain(p.run('prefs.tradesSaved')), []);
  // The defaults' column list is not shared with the view.
  p.run('prefs.tradesView.columns.push("r")');
  assert.equal(p.run('TRADE_VIEW_DEFAULTS.columns.length'), 5);
});

test('matching: search, result, strategy, journal, screenshots, account scope, weekday, hour and P&L bounds', () => {
  const p = page();
  withTrades(p, [
    { rowIndex: 1, date: '2024-03-04 09:30:00', hasTime: true, symbol: 'AAPL', side: 'Long', pnl: 120, outcome: 'win', accountId: 'a', setup: 'Breakout', journalled: true, notes: 'clean break' },
    { rowIndex: 2, date: '2024-03-05 14:05:00', hasTime: true, symbol: 'MSFT', side: 'Short', pnl: -50, outcome: 'loss', accountId: 'b', setup: ' ', journalled: false, ticket: 'T-77' },
    { rowIndex: 3, date: '2024-03-05 10:00:00', hasTime: true, symbol: 'NVDA', side: 'Long', pnl: null, outcome: null, accountId: 'a', setup: 'Breakout ', journalled: false },
    { rowIndex: 4, date: '2024-03-06', hasTime: false, symbol: 'SPY', side: 'Long', pnl: -50.01, outcome: 'loss', accountId: 'b', setup: 'Pullback', journalled: true, mistakes: ['fomo'], context: ['trend'], mindset: 'calm', exitReason: 'tp' },
  ]);
  const cases = [
    // view changes, search, expected rows (newest first)
    [{}, '', [4, 2, 3, 1]],
    [{}, '  CLEAN ', [1]],
    [{}, 't-77', [2]],
    [{}, 'bravo', [4, 2]],
    [{}, 'clean\nbreak', []],
    [{ result: 'loss' }, '', [4, 2]],
    [{ result: 'review' }, '', [3]],
    [{ strategy: '__untagged__' }, '', [2]],
    [{ strategy: 'Breakout' }, '', [3, 1]],
    [{ journal: 'pending' }, '', [2, 3]],
    [{ journal: 'done' }, '', [4, 1]],
    [{ shots: true }, '', [3]],
    [{ side: 'Short' }, '', [2]],
    [{ account: 'b' }, '', [4, 2]],
    [{ dow: '2' }, '', [2, 3]],
    [{ hour: '9' }, '', [1]],
    [{ hour: '0' }, '', []],
    [{ tag: 'fomo' }, '', [4]],
    [{ mindset: 'calm', exitReason: 'tp', context: 'trend' }, '', [4]],
    [{ pnlMin: '-50' }, '', [2, 1]],
    [{ pnlMax: '-50' }, '', [4, 2]],
    [{ pnlMin: '1e400' }, '', [4, 2, 1]],
    [{ pnlMin: '', pnlMax: '1,000' }, '', [4, 2, 1]],
  ];
  for (const [view, query, want] of cases) {
    p.run(`Object.assign(prefs.tradesView, TRADE_VIEW_DEFAULTS, { columns: [] }, ${JSON.stringify(view)}); tradesQuery = ${JSON.stringify(query)};`);
    assert.deepEqual(rows(p), want, JSON.stringify([view, query]));
  }
  // Scoped to one account, the account filter is neither applied nor counted.
  p.run(`Object.assign(prefs.tradesView, TRADE_VIEW_DEFAULTS, { account: 'b' }); tradesQuery = ''; prefs.account = 'a';`);
  assert.deepEqual(rows(p), [4, 2, 3, 1]);
  assert.equal(p.run('moreFiltersActive()'), 0);
  assert.equal(p.run('filtersActive()'), false);
  p.run(`prefs.account = 'all';`);
  assert.equal(p.run('moreFiltersActive()'), 1);
  // Trades waiting out their undo window are not listed, and are again once they stop waiting.
  const listed = rows(p);
  p.run('tradesPending.add(2)');
  assert.deepEqual(rows(p), listed.filter((r) => r !== 2));
  p.run('tradesPending.delete(2); tradesPending.add(4)');
  assert.deepEqual(rows(p), listed.filter((r) => r !== 4));
  p.run('tradesPending.clear()');
  assert.deepEqual(rows(p), listed);
});

test('sorting: missing values last both ways, ties by later date then higher row, day groups newest first', () => {
  const p = page();
  withTrades(p, [
    { rowIndex: 1, date: '2024-03-04 09:30:00', symbol: 'b', pnl: 10, initialStop: 99 },
    { rowIndex: 2, date: '2024-03-04 10:30:00', symbol: 'a', pnl: null, initialStop: null },
    { rowIndex: 3, date: '2024-03-05 09:00:00', symbol: 'C', pnl: 10, initialStop: 101 },
    { rowIndex: 4, date: '2024-03-05 09:00:00', symbol: 'é', pnl: -5 },
    { rowIndex: 5, date: '2024-03-06 08:00:00', symbol: 'D', pnl: 40, initialStop: 100 },
  ]);
  const sorted = (sort, extra = {}) => {
    p.run(`Object.assign(prefs.tradesView, TRADE_VIEW_DEFAULTS, ${JSON.stringify(extra)}, { sort: ${JSON.stringify(sort)} });`);
    return rows(p);
  };
  assert.deepEqual(sorted('newest'), [5, 4, 3, 2, 1]);
  assert.deepEqual(sorted('oldest'), [1, 2, 4, 3, 5]);
  assert.deepEqual(sorted('best'), [5, 3, 1, 4, 2]);
  assert.deepEqual(sorted('worst'), [4, 3, 1, 5, 2]);
  assert.deepEqual(sorted('stop:asc'), [1, 5, 3, 4, 2]);
  assert.deepEqual(sorted('stop:desc'), [3, 5, 1, 4, 2]);
  // Texts in locale order: é sorts with e, after D.
  assert.deepEqual(sorted('symbol:asc'), [2, 1, 3, 5, 4]);
  assert.deepEqual(sorted('nonsense:asc'), sorted('oldest'));
  // Grouped by day and sorted by P&L: days newest first, P&L order within a day.
  assert.deepEqual(sorted('best', { view: 'list', group: true }), [5, 3, 4, 1, 2]);
  assert.deepEqual(sorted('oldest', { view: 'list', group: true }), sorted('oldest'));
  // Grouping is a list-view matter.
  assert.deepEqual(sorted('best', { view: 'gallery', group: true }), [5, 3, 1, 4, 2]);
  // sortTrades sorts a given list in place the same way.
  p.run(`Object.assign(prefs.tradesView, TRADE_VIEW_DEFAULTS, { sort: 'worst' });`);
  assert.deepEqual(plain(p.run('sortTrades([findTrade(1), findTrade(5), findTrade(4)]).map((t) => t.rowIndex)')), [4, 1, 5]);
});

// The order by dates, day groups and P&L against a plain comparison of the trades (locale order of
// the date text, ties by later date then higher row), for date texts of one shape and of mixed
// shapes, including a date alone, one without seconds and none at all.
test('date orders equal a plain comparison whatever shape the date texts have', () => {
  const shapes = {
    plain: (d, h, m, s) => (h === null ? d : s === null ? `${d} ${h}:${m}` : `${d} ${h}:${m}:${s}`),
    mixed: (d, h, m, s) => (h === null ? d : `${d}T${h}:${m}${s === null ? '' : `:${s}`}`),
  };
  for (const [shape, text] of Object.entries(shapes)) {
    const trades = [];
    for (let i = 0; i < 60; i++) {
      const d = `2024-03-0${1 + (i % 4)}`;
      const h = i % 7 === 0 ? null : String(9 + (i % 3)).padStart(2, '0');
      const s = i % 5 === 0 ? null : String(i % 2 ? 0 : 30).padStart(2, '0');
      const date = i % 13 === 12 ? '' : text(d, h, '15', s);
      trades.push({ rowIndex: (i * 17) % 60, date, day: d, symbol: 'X', pnl: i % 9 === 0 ? null : (i % 6) - 3 });
    }
    const p = page();
    withTrades(p, trades);
    const c = new Intl.Collator();
    const tie = (a, b) => c.compare(b.date, a.date) || b.rowIndex - a.rowIndex;
    const byDate = (dir) => (a, b) => dir * c.compare(a.date, b.date) || tie(a, b);
    const missingLast = (key, dir) => (a, b) => {
      if ((a[key] === null) !== (b[key] === null)) return a[key] === null ? 1 : -1;
      return (a[key] === null ? 0 : dir * (a[key] - b[key])) || tie(a, b);
    };
    const byDay = (dir, then) => (a, b) => dir * c.compare(a.day, b.day) || then(a, b);
    const cases = [
      ['newest', {}, byDate(-1)],
      ['oldest', {}, byDate(1)],
      ['best', {}, missingLast('pnl', -1)],
      ['newest', { view: 'list', group: true }, byDay(-1, byDate(-1))],
      ['oldest', { view: 'list', group: true }, byDay(1, byDate(1))],
      ['worst', { view: 'list', group: true }, byDay(-1, missingLast('pnl', 1))],
    ];
    for (const [sort, extra, compare] of cases) {
      p.run(`Object.assign(prefs.tradesView, TRADE_VIEW_DEFAULTS, ${JSON.stringify(extra)}, { sort: ${JSON.stringify(sort)} });`);
      const want = trades.slice().sort(compare).map((t) => t.rowIndex);
      assert.deepEqual(rows(p), want, `${shape} ${sort} ${JSON.stringify(extra)}`);
    }
  }
});

// A snapshot usually lists its trades in date order already; the orders must not depend on how.
test('trades listed newest first, oldest first or nearly so sort as a shuffled list does', () => {
  const trades = [];
  for (let i = 0; i < 40; i++) {
    const day = `2024-03-0${1 + Math.floor(i / 10)}`;
    // Pairs of trades share a time, so ties fall to the row index.
    const date = i % 10 === 9 ? day : `${day} ${String(9 + Math.floor((i % 10) / 2)).padStart(2, '0')}:00:00`;
    trades.push({ rowIndex: (i * 7) % 40, date, day, symbol: 'X', pnl: (i % 5) - 2 });
  }
  const c = new Intl.Collator();
  const tie = (a, b) => c.compare(b.date, a.date) || b.rowIndex - a.rowIndex;
  const oldest = trades.slice().sort((a, b) => tie(b, a));
  const newest = oldest.slice().reverse();
  const swapped = (list, at) => list.slice(0, at).concat([list[at + 1], list[at]], list.slice(at + 2));
  const listings = {
    'newest first': newest,
    'oldest first': oldest,
    'newest first but one pair': swapped(newest, 4),
    'newest first but one tie': swapped(newest, 1),
    'oldest first but one tie': swapped(oldest, 1),
  };
  const cases = [
    ['newest', {}, tie],
    // Equal dates keep the higher row first in both directions.
    ['oldest', {}, (a, b) => c.compare(a.date, b.date) || b.rowIndex - a.rowIndex],
    ['best', {}, (a, b) => b.pnl - a.pnl || tie(a, b)],
    ['worst', { view: 'list', group: true }, (a, b) => c.compare(b.day, a.day) || a.pnl - b.pnl || tie(a, b)],
  ];
  for (const [name, list] of Object.entries(listings)) {
    const p = page();
    withTrades(p, list);
    for (const [sort, extra, compare] of cases) {
      p.run(`Object.assign(prefs.tradesView, TRADE_VIEW_DEFAULTS, ${JSON.stringify(extra)}, { sort: ${JSON.stringify(sort)} });`);
      assert.deepEqual(rows(p), trades.slice().sort(compare).map((t) => t.rowIndex), `${name}: ${sort} ${JSON.stringify(extra)}`);
    }
  }
});

test('a search reads account names as they are named now, and durations sort before any is drawn', () => {
  const p = page();
  withTrades(p, [
    { rowIndex: 1, date: '2024-03-04 09:30:00', entryTime: '2024-03-04 09:30:00', exitTime: '2024-03-04 11:00:00', symbol: 'AAA', accountId: 'a' },
    { rowIndex: 2, date: '2024-03-04 10:00:00', entryTime: '2024-03-04 10:00:00', exitTime: '2024-03-04 10:05:00', symbol: 'BBB', accountId: 'b' },
  ]);
  p.run(`tradesQuery = 'alpha';`);
  assert.deepEqual(rows(p), [1]);
  p.run(`prefs.accountNames = { b: 'Alpha swing' };`);
  assert.deepEqual(rows(p), [2, 1]);
  p.run(`tradesQuery = ''; prefs.tradesView.sort = 'duration:asc';`);
  assert.deepEqual(rows(p), [2, 1]);
});

test('a column click toggles its direction and stores legacy names where they exist', () => {
  const p = page();
  withTrades(p, []);
  const clicks = [
    // from, column, stored
    ['newest', 'pnl', 'best'], ['best', 'pnl', 'worst'], ['worst', 'pnl', 'best'],
    ['newest', 'date', 'oldest'], ['oldest', 'date', 'newest'],
    ['newest', 'symbol', 'symbol:asc'], ['symbol:asc', 'symbol', 'symbol:desc'],
    ['newest', 'duration', 'duration:desc'], ['newest', 'stop', 'stop:asc'], ['newest', 'shots', 'shots:desc'],
  ];
  for (const [from, key, want] of clicks) {
    p.run(`prefs.tradesView.sort = ${JSON.stringify(from)}; setTradesSort(${JSON.stringify(key)});`);
    assert.equal(p.run('prefs.tradesView.sort'), want, `${from} + ${key}`);
  }
  p.run(`prefs.tradesView.dupes = true; prefs.tradesView.sort = 'newest'; setTradesSort('pnl');`);
  assert.equal(p.run('prefs.tradesView.sort'), 'newest');
});

test('saved views: names cleaned, replaced ignoring case, deleted with an undo at their place', () => {
  const p = page();
  withTrades(p, []);
  assert.equal(p.run(`saveTradesView('   ')`), false);
  assert.equal(p.run(`saveTradesView('  My   view ')`), true);
  p.run(`prefs.tradesView.result = 'win'; saveTradesView('Second'); prefs.tradesView.result = 'loss'; saveTradesView('MY VIEW');`);
  assert.deepEqual(plain(p.run('prefs.tradesSaved.map((v) => [v.name, v.view.result])')), [['MY VIEW', 'loss'], ['Second', 'win']]);
  assert.deepEqual(plain(p.run('toasts')), ['Enter a name for this view.', 'Saved view \u201cMy view\u201d.', 'Saved view \u201cSecond\u201d.',
    'Saved view \u201cMY VIEW\u201d.']);
  assert.equal(p.run('viewIsCurrent(prefs.tradesSaved[0])'), true);
  assert.equal(p.run('viewIsCurrent(prefs.tradesSaved[1])'), false);
  p.run(`tradesQuery = 'x'`);
  assert.equal(p.run('viewIsCurrent(prefs.tradesSaved[0])'), false);
  p.run(`tradesQuery = ''; deleteTradesView(0);`);
  assert.deepEqual(plain(p.run('prefs.tradesSaved.map((v) => v.name)')), ['Second']);
  assert.equal(p.run('toasts[toasts.length - 1]'), 'Deleted view \u201cMY VIEW\u201d.');
  p.run('window.lastToastAction.run()');
  assert.deepEqual(plain(p.run('prefs.tradesSaved.map((v) => v.name)')), ['MY VIEW', 'Second']);
  // Applying a view lays it over the defaults and clears the search.
  p.run(`prefs.tradesView.journal = 'pending'; tradesQuery = 'abc'; applyTradesView(1);`);
  assert.equal(p.run('prefs.tradesView.result'), 'win');
  assert.equal(p.run('prefs.tradesView.journal'), 'all');
  assert.equal(p.run('tradesQuery'), '');
});

test('the summary keeps one request in flight and then asks only for the newest list', async () => {
  let release;
  const p = page({
    invoke: (command) => (command === 'trade_summary'
      ? new Promise((resolve) => { release = resolve; }) : new Promise(() => {})),
  });
  withTrades(p, []);
  const asked = () => p.calls.filter((c) => c.command === 'trade_summary').map((c) => c.args.rowIndices);
  p.run('loadSummary([1, 2, 3])');
  for (const list of [[1], [1, 2], [2], [3], [2, 3]]) p.run(`loadSummary(${JSON.stringify(list)})`);
  assert.deepEqual(plain(asked()), [[1, 2, 3]]);
  release({ trades: 3, resolved: 3 });
  await settle();
  assert.deepEqual(plain(asked()), [[1, 2, 3], [2, 3]]);
  // Figures already held for a list are not asked again; an empty list asks nothing.
  release({ trades: 2, resolved: 2 });
  await settle();
  p.run('loadSummary([2, 3]); loadSummary([])');
  assert.equal(asked().length, 2);
  // A new snapshot makes them stale by identity.
  p.run('state.data = Object.assign({}, state.data); loadSummary([2, 3])');
  assert.equal(asked().length, 3);
});

test('the CSV text: byte order mark, CR LF, guarded and quoted cells, plain numbers', () => {
  const p = page();
  p.run(`state.data = { accounts: [{ id: 'a', name: 'Alpha' }], dailyTrades: {}, journalTags: [{ id: 'fomo', label: 'FOMO' }] };`);
  const trade = {
    rowIndex: 1, date: '2024-03-04 09:30:00', entryTime: '2024-03-04 09:30:00.123', exitTime: '2024-03-04 10:00:00', accountId: 'a',
    symbol: 'ES', side: 'Long', qty: 2, entry: 5000.25, exit: 5001, multiplier: 50, fees: 0.1, pnl: -50, outcome: 'loss',
    outcomeOverride: 'not_breakeven', currency: 'USD', setup: 'Open, drive', ticket: '-12', initialStop: null, target: 5010,
    realizedR: -0.5, plannedRR: 2, planFollowed: 'partly', mistakes: ['fomo', 'late'], mindset: 'tilted', notes: '=SUM(A1)',
    execution: 'said "wait"', thesis: '@open', entryThesis: '',
  };
  const text = p.run(`tradesCsv([${JSON.stringify(trade)}], true)`);
  assert.equal(text.charCodeAt(0), 0xfeff);
  const [head, row, ...rest] = text.slice(1).split('\r\n');
  assert.equal(rest.length, 0);
  assert.equal(head, 'Date,Exit time,Account,Symbol,Side,Quantity,Entry,Exit,Multiplier,Fees,Net P&L,Outcome,Breakeven override,Currency,' +
    'Strategy,Ticket,Stop,Target,R,Planned R:R,Plan followed,Mistakes,Mindset,Exit reason,Market condition,Entry thesis,Exit thesis,Execution,Notes');
  assert.equal(row, '2024-03-04 09:30:00,2024-03-04 10:00:00,Alpha,ES,Long,2,5000.25,5001,50,0.1,-50,Loss,Not breakeven,USD,' +
    '"Open, drive",\'-12,,5010,-0.5,2,Partly,FOMO; late,Tilted,,,\'@open,,"said ""wait""",\'=SUM(A1)');
  const cells = [['\tx', "'\tx"], ['+1', "'+1"], ['a\nb', '"a\nb"'], ['\r', '"\'\r"'], ['', ''], [0.1 + 0.2, '0.30000000000000004']];
  for (const [value, want] of cells) assert.equal(p.run(`csvCell(${JSON.stringify(value)})`), want, JSON.stringify(value));
  assert.equal(p.run('tradesCsv([], false)'), '\ufeffDate,Exit time,Account,Symbol,Side,Quantity,Entry,Exit,Multiplier,Fees,Net P&L,' +
    'Outcome,Breakeven override,Currency,Strategy,Ticket,Stop,Target,R,Planned R:R');
});

test('duration and hour of a trade', () => {
  const p = page();
  const cases = [
    [{ hasTime: true, date: '2024-03-04 09:30', exitTime: '2024-03-04 09:30:40' }, 1, '1m'],
    [{ hasTime: true, date: '2024-03-04 09:30', exitTime: '2024-03-04T10:30' }, 60, '1h'],
    [{ hasTime: true, date: '2024-03-04 09:30', entryTime: '2024-03-04 09:00', exitTime: '2024-03-04 11:15' }, 135, '2h 15m'],
    [{ hasTime: true, date: '2024-03-04 09:30', exitTime: '2024-03-06 12:30' }, 3060, '2d 3h'],
    [{ hasTime: true, date: '2024-03-04 09:30', exitTime: '2024-03-04 09:00' }, null, '—'],
    [{ hasTime: false, date: '2024-03-04', exitTime: '2024-03-05 09:00' }, null, '—'],
    [{ hasTime: true, date: '2024-03-04 09:30' }, null, '—'],
  ];
  for (const [t, minutes, text] of cases) {
    assert.equal(p.run(`tradeDurationMinutes(${JSON.stringify(t)})`), minutes, JSON.stringify(t));
    assert.equal(p.run(`durationText(${JSON.stringify(minutes)})`), text);
  }
  assert.equal(p.run(`tradeHour({ hasTime: true, date: '2024-03-04 07:05' })`), 7);
  assert.equal(p.run(`tradeHour({ hasTime: false, date: '2024-03-04 07:05' })`), null);
  assert.equal(p.run(`tradeWeekday('2024-03-04')`), 1);
  assert.equal(p.run(`tradeWeekday('bad')`), null);
});

test('a day group colours its total by the day outcome only while it holds every trade of the day', () => {
  const p = page();
  withTrades(p, [
    { rowIndex: 1, date: '2024-03-04 09:30', symbol: 'A', pnl: 3, outcome: 'breakeven' },
    { rowIndex: 2, date: '2024-03-04 10:30', symbol: 'B', pnl: 1, outcome: 'breakeven' },
    { rowIndex: 3, date: '2024-03-04 11:30', symbol: 'C', pnl: null, outcome: null },
  ], `{ dayOutcomes: { '2024-03-04': 'breakeven' } }`);
  const dayRow = () => p.run(`(() => { const recs = matchingRecords(); return dayRowHtml('2024-03-04', dayTotals(recs), tradesIndex(), 5); })()`);
  const whole = dayRow();
  assert.match(whole, /class="tp-day-total "/);
  assert.match(whole, /3 trades · 1 without P&amp;L/);
  assert.match(whole, /\+\$4\.00/);
  p.run(`tradesQuery = 'b'`);
  assert.match(dayRow(), /class="tp-day-total positive">\+\$1\.00/);
});
