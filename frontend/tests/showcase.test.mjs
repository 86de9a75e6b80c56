// The Showcase's plain functions without a browser: which cards show under a filter and a
// strategy, their order and month sections, the achievement lookups and progress figures, the
// stored page choices, and the celebration queue driven with fake timers.
import test, { mock } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './page-env.mjs';

const SCRIPTS = ['desktop.js', 'dates.js', 'currency.js', 'journal-quiz.js', 'app.js', 'dashboard.js',
  'dashboard-filters.js', 'trades.js', 'journal-card.js', 'trades-page.js', 'showcase.js'];

const plain = (value) => JSON.parse(JSON.stringify(value));

function page({ storage = {}, invoke } = {}) {
  const calls = [];
  const bridge = {
    invoke: (command, args) => {
      calls.push({ command, args: plain(args ?? null) });
      return invoke ? invoke(command, args) : new Promise(() => {});
    },
  };
  const p = loadPage(SCRIPTS, { bridge, storage });
  p.calls = calls;
  return p;
}

const trade = (id, kind, date, time, pnl, setup, extra = {}) => ({
  id, kind, style: '', reference: id.replace(/\D/g, ''), settings: null, note: '', pinned: false, auto: false, badges: [],
  trade: { symbol: 'ES', side: 'Long', date, time, pnl, outcome: pnl > 0 ? 'win' : 'loss', setup, realizedR: null },
  month: date ? date.slice(0, 7) : null, ...extra,
});
const recap = (id, kind, style, start, pnl, month) => ({
  id, kind, style, reference: start, settings: {}, note: '', pinned: false, auto: true, badges: [],
  recap: { label: id, start, end: start, pnl, outcome: 'win', trades: 2 }, month,
});

const CARDS = [
  trade('trade-1', 'trade', '2024-03-05', '09:30', 100, 'Breakout'),
  trade('trade-2', 'lesson', '2024-03-06', '10:00', -50, 'Fade'),
  trade('trade-3', 'trade', '2024-02-01', '09:00', 100, 'Breakout'),
  trade('trade-4', 'trade', '', '', 20, 'Fade', { month: null }),
  recap('monthly-process-2024-03', 'monthly', 'process', '2024-03-01', 300, '2024-03'),
  recap('monthly-results-2024-03', 'monthly', 'results', '2024-03-01', 300, '2024-03'),
  recap('weekly-results-2024-W10', 'weekly', 'results', '2024-03-04', 80, '2024-03'),
];

test('filters and strategies pick the visible cards; recap cards never match a strategy', () => {
  const p = page();
  p.run(`var cards = ${JSON.stringify(CARDS)};`);
  const ids = (filter, strategy) => plain(p.run(`scVisibleCards(cards, ${JSON.stringify(filter)}, ${JSON.stringify(strategy)}).map((c) => c.id)`));
  assert.deepEqual(ids('all', 'all'), CARDS.map((c) => c.id));
  assert.deepEqual(ids('trade', 'all'), ['trade-1', 'trade-3', 'trade-4']);
  assert.deepEqual(ids('lesson', 'Breakout'), []);
  assert.deepEqual(ids('lesson', 'Fade'), ['trade-2']);
  assert.deepEqual(ids('all', 'Breakout'), ['trade-1', 'trade-3']);
  assert.deepEqual(ids('monthly', 'all'), ['monthly-process-2024-03', 'monthly-results-2024-03']);
  assert.deepEqual(plain(p.run('scStrategies(cards)')), ['Breakout', 'Fade']);
});

test('the sorts are stable and compare when as text; month sections put undated cards at the far end', () => {
  const p = page();
  p.run(`var cards = ${JSON.stringify(CARDS)};`);
  const order = (sort) => plain(p.run(`scSortCards(cards, ${JSON.stringify(sort)}).map((c) => c.id)`));
  // Equal results (trade-1 and trade-3 both +100, the two monthly cards +300) keep the state's order.
  assert.deepEqual(order('best'), ['monthly-process-2024-03', 'monthly-results-2024-03', 'trade-1', 'trade-3',
    'weekly-results-2024-W10', 'trade-4', 'trade-2']);
  assert.deepEqual(order('worst'), ['trade-2', 'trade-4', 'weekly-results-2024-W10', 'trade-1', 'trade-3',
    'monthly-process-2024-03', 'monthly-results-2024-03']);
  assert.deepEqual(order('newest'), ['trade-2', 'trade-1', 'weekly-results-2024-W10', 'monthly-process-2024-03',
    'monthly-results-2024-03', 'trade-3', 'trade-4']);
  assert.deepEqual(order('oldest'), ['trade-4', 'trade-3', 'monthly-process-2024-03', 'monthly-results-2024-03',
    'weekly-results-2024-W10', 'trade-1', 'trade-2']);

  const sections = (sort) => plain(p.run(`scMonthSections(scSortCards(cards, ${JSON.stringify(sort)}), ${JSON.stringify(sort)})
    .map((s) => [s.title, s.groups.map((g) => g.title + ':' + g.cards.map((c) => c.id).join(','))])`));
  assert.deepEqual(sections('newest'), [
    ['March 2024', ['Trades:trade-2,trade-1', 'Weekly:weekly-results-2024-W10',
      'Monthly:monthly-results-2024-03,monthly-process-2024-03']],
    ['February 2024', ['Trades:trade-3']],
    ['Undated', ['Trades:trade-4']],
  ]);
  assert.deepEqual(sections('oldest').map((s) => s[0]), ['Undated', 'February 2024', 'March 2024']);
  // Whatever the sort, the monthly results card stands before the process card.
  assert.deepEqual(sections('worst')[0][1].at(-1), 'Monthly:monthly-results-2024-03,monthly-process-2024-03');
  assert.deepEqual(sections('best').map((s) => s[0]), ['March 2024', 'February 2024', 'Undated']);
});

test('card words: result texts, titles, kind labels and tones', () => {
  const p = page();
  const cases = [
    [{ trade: { pnl: null, symbol: 'ES', side: 'Long' } }, 'Needs review'],
    [{ trade: { pnl: 120, realizedR: 1.5 }, settings: { hideMoney: true } }, '+1.5R'],
    [{ trade: { pnl: 120, realizedR: null }, settings: { hideMoney: true } }, 'Hidden'],
    [{ trade: { pnl: -42.5 } }, '-$42.50'],
    [{ recap: { pnl: 300 }, settings: { hideMoney: true } }, 'Hidden'],
    [{ recap: { pnl: 300 } }, '+$300.00'],
  ];
  for (const [card, want] of cases) assert.equal(p.run(`scResultText(${JSON.stringify(card)})`), want, JSON.stringify(card));
  assert.equal(p.run(`scTitle({ trade: { symbol: '', side: 'Short' } })`), 'Unknown Short');
  assert.equal(p.run(`scKindLabel({ kind: 'weekly', style: 'process', recap: {} })`), 'Weekly · Process');
  assert.equal(p.run(`scKindLabel({ kind: 'monthly', style: 'results', recap: {} })`), 'Monthly · Results');
  assert.equal(p.run(`scKindLabel({ kind: 'lesson', trade: {} })`), 'Lesson');
  assert.equal(p.run(`scTone({ kind: 'weekly', style: 'process', process: {}, recap: { outcome: 'win' } })`), 'neutral');
  assert.equal(p.run(`scResult({ trade: { pnl: null }, recap: { pnl: 5 } })`), 5);
  assert.equal(p.run(`scResult({})`), 0);
});

const BADGES = [
  { id: 'first-card', group: 'collector', title: 'First card', hint: 'Add a card', tiers: [], tier: null, unlocked: '2024-03-01',
    progress: { current: 1, target: 1 } },
  { id: 'journaler', group: 'journal', title: 'Journaler', hint: 'Journal 100 trades', tier: 'bronze', unlocked: '2024-03-02',
    tiers: [
      { tier: 'bronze', id: 'journaler-bronze', target: 25, unlocked: '2024-03-02', xp: 25 },
      { tier: 'silver', id: 'journaler-silver', target: 100, unlocked: null, xp: 75, hint: 'Journal 100 trades' },
      { tier: 'gold', id: 'journaler-gold', target: 250, unlocked: null, xp: 150 }],
    progress: { current: 40, target: 100 } },
  { id: 'collector', group: 'collector', title: 'Collector', hint: '', tiers: [], tier: null, unlocked: null, progress: { current: 20, target: 25 } },
  { id: 'sniper', group: 'trades', title: 'Sniper', hint: '', tiers: [], tier: null, unlocked: null, progress: { current: 1, target: 5 } },
  { id: 'streak', group: 'journal', title: 'Streak', hint: '', tier: null, unlocked: null, progress: { current: 1, target: 5 },
    tiers: [{ tier: 'bronze', id: 'streak-bronze', target: 5, unlocked: null }, { tier: 'silver', id: 'streak-silver', target: 10, unlocked: null },
      { tier: 'gold', id: 'streak-gold', target: 30, unlocked: null }] },
  { id: 'week-one', group: 'recaps', title: 'Week one', hint: '', tiers: [], tier: null, unlocked: null, progress: { current: 0, target: 0 } },
];

test('achievement lookups: tier keys, medal counts, progress bars and what is next up', () => {
  const p = page();
  p.run(`showcase.page = { achievements: ${JSON.stringify(BADGES)}, cards: [] };`);
  const silver = plain(p.run(`scAchievement('journaler-silver')`));
  assert.equal(silver.title, 'Journaler Silver');
  assert.equal(silver.tier, 'silver');
  assert.equal(silver.unlocked, null);
  assert.deepEqual(silver.tiers, []);
  assert.equal(p.run(`scAchievement('journaler').title`), 'Journaler');
  assert.equal(p.run(`scAchievement('nope')`), null);
  assert.equal(p.run(`scTierName('gold')`), 'Gold');
  assert.equal(p.run(`scNextTier(scAchievement('journaler')).id`), 'journaler-silver');
  assert.equal(p.run(`scDone(scAchievement('first-card'))`), true);
  assert.equal(p.run(`scDone(scAchievement('journaler'))`), false);
  // Each tier of a habit is a medal: 1 + 3 + 1 + 1 + 3 + 1 medals, two of them won.
  assert.deepEqual(plain(p.run(`scMedalCount(showcase.page.achievements)`)), [2, 10]);
  const bars = [[{ current: 40, target: 100 }, 40], [{ current: 1, target: 3 }, 33], [{ current: 2, target: 3 }, 67],
    [{ current: 5, target: 0 }, 0], [{}, 0], [{ current: 9, target: 5 }, 100]];
  for (const [progress, pct] of bars) assert.match(p.run(`scBar(${JSON.stringify(progress)})`), new RegExp(`width:${pct}%`));
  // collector 0.8, journaler 0.4, then sniper and streak tie at 0.2: both target 5, kept in order.
  assert.deepEqual(plain(p.run(`scNextUp(showcase.page.achievements).map((b) => b.id)`)), ['collector', 'journaler', 'sniper']);
});

test('the page choices: defaults under the saved values, unknown values read as defaults, each change saved', () => {
  const p = page({ storage: { 'quillmark.dashboard.v1': JSON.stringify({ showcase: { sort: 'best', filter: 'bogus', extra: 1 } }) } });
  assert.deepEqual(plain(p.run('scPrefs()')), { filter: 'all', strategy: 'all', sort: 'best', extra: 1 });
  p.run(`scSetPref('strategy', 'Breakout')`);
  const saved = JSON.parse(p.run(`localStorage.getItem('quillmark.dashboard.v1')`));
  assert.equal(saved.showcase.strategy, 'Breakout');
  assert.equal(saved.showcase.sort, 'best');
});

// A page whose card drawings are recorded instead of shown, with a dialog check the test sets.
function celebrationPage(options) {
  const p = page(options);
  p.run(`
    var shown = [];
    var openDialog = null;
    document.querySelector = (sel) => (sel === 'dialog[open]:not(.qx-celebrate)' ? openDialog : null);
    scShowUnlock = (item) => shown.push(item.group ? 'group:' + item.group.join(',') : 'one:' + item.id);
    showLevelUp = (item) => shown.push('level:' + item.level);
    showcase.page = { achievements: ${JSON.stringify(BADGES)}, cards: [] };
  `);
  // The card on screen closes: the next item follows after the gap.
  p.close = () => p.run(`showcase.toast = null; showcase.wait = setTimeout(() => { showcase.wait = null; nextToast(); }, 120);`);
  return p;
}

test('unlocks queue once each: unknown keys dropped, three or more as one group, seen marked at once', (t) => {
  mock.timers.enable({ apis: ['setTimeout'] });
  t.after(() => mock.timers.reset());
  const p = celebrationPage({ invoke: () => Promise.resolve({ success: true }) });
  p.run(`celebrateAchievements(['first-card', 'nope', 'journaler-bronze'])`);
  assert.deepEqual(plain(p.run('shown')), ['one:first-card']);
  assert.deepEqual(p.calls.filter((c) => c.command === 'mark_achievements_seen').map((c) => c.args.ids), [['first-card', 'journaler-bronze']]);
  p.close();
  mock.timers.tick(119);
  assert.equal(p.run('shown.length'), 1);
  mock.timers.tick(1);
  assert.deepEqual(plain(p.run('shown')), ['one:first-card', 'one:journaler-bronze']);
  // Already celebrated keys come to nothing, even within a later list.
  p.run(`celebrateAchievements(['first-card', 'journaler-bronze'])`);
  assert.equal(p.calls.filter((c) => c.command === 'mark_achievements_seen').length, 1);

  p.close();
  mock.timers.tick(120);
  p.run(`celebrateAchievements(['collector', 'sniper', 'week-one'])`);
  assert.deepEqual(plain(p.run('shown')).at(-1), 'group:collector,sniper,week-one');
});

test('the queue skips what a finale listed, splits a shrunken group and waits for other dialogs and guides', (t) => {
  mock.timers.enable({ apis: ['setTimeout'] });
  t.after(() => mock.timers.reset());
  const p = celebrationPage({ storage: { 'quillmark.levelSeen': '3' } });
  // Something is on screen, so items only queue.
  p.run(`showcase.toast = { id: 'busy' };
    showcase.queue.push({ level: 3, xp: {} }, { id: 'first-card' }, { group: ['collector', 'sniper', 'week-one'] }, { level: 4, xp: {} });
    scMarkShownInFinale(['first-card', 'collector'])`);
  p.close();
  mock.timers.tick(120);
  // Level 3 is seen, first-card was listed; the group keeps two keys and is split.
  assert.deepEqual(plain(p.run('shown')), ['one:sniper']);
  assert.deepEqual(plain(p.run('showcase.queue')), [{ id: 'week-one' }, { level: 4, xp: {} }]);

  // Another dialog holds the queue, checked again every 600 ms; a running guide every 800 ms.
  p.run(`openDialog = {}`);
  p.close();
  mock.timers.tick(120);
  mock.timers.tick(600);
  mock.timers.tick(600);
  assert.deepEqual(plain(p.run('shown')), ['one:sniper']);
  p.run(`openDialog = null; var tourState = { active: true };`);
  mock.timers.tick(600);
  mock.timers.tick(799);
  assert.deepEqual(plain(p.run('shown')), ['one:sniper']);
  p.run(`tourState.active = false`);
  mock.timers.tick(1);
  assert.deepEqual(plain(p.run('shown')), ['one:sniper', 'one:week-one']);
  p.close();
  mock.timers.tick(120);
  assert.deepEqual(plain(p.run('shown')), ['one:sniper', 'one:week-one', 'level:4']);
});

test('levels: the first one known is stored quietly; higher ones queue once, on the next turn', (t) => {
  mock.timers.enable({ apis: ['setTimeout'] });
  t.after(() => mock.timers.reset());
  const p = celebrationPage();
  assert.equal(p.run('levelSeen()'), null);
  p.run(`noteLevel({ level: 1, total: 40 })`);
  mock.timers.tick(0);
  assert.equal(p.run(`localStorage.getItem('quillmark.levelSeen')`), '1');
  assert.deepEqual(plain(p.run('shown')), []);
  // Rising levels each queue, lowest first; a level at or below one already queued does not.
  p.run(`showcase.toast = { id: 'busy' }; noteLevel({ level: 2 }); noteLevel({ level: 3 }); noteLevel({ level: 3 }); noteLevel({ level: 1 })`);
  mock.timers.tick(0);
  p.run(`noteLevel({ level: 2 })`);
  mock.timers.tick(0);
  assert.deepEqual(plain(p.run('showcase.queue.map((i) => i.level)')), [2, 3]);
  p.run(`markLevelSeen(2); markLevelSeen(1)`);
  assert.equal(p.run('levelSeen()'), 2);
  for (const [stored, want] of [['0', null], ['-4', null], ['abc', null], ['7', 7], ['2.5', 2.5]]) {
    p.run(`localStorage.setItem('quillmark.levelSeen', ${JSON.stringify(stored)})`);
    assert.equal(p.run('levelSeen()'), want, stored);
  }
});

test('checks within 400 ms of each other read the showcase once, and a read runs at most once at a time', async (t) => {
  mock.timers.enable({ apis: ['setTimeout'] });
  t.after(() => mock.timers.reset());
  let answer;
  const p = page({ invoke: (command) => (command === 'read_showcase' ? new Promise((r) => { answer = r; }) : new Promise(() => {})) });
  p.run('checkAchievements(); checkAchievements();');
  mock.timers.tick(399);
  p.run('checkAchievements();');
  mock.timers.tick(399);
  assert.equal(p.calls.filter((c) => c.command === 'read_showcase').length, 0);
  mock.timers.tick(1);
  assert.equal(p.calls.filter((c) => c.command === 'read_showcase').length, 1);
  assert.equal(p.run('loadShowcase() === showcase.loading'), true);
  assert.equal(p.calls.filter((c) => c.command === 'read_showcase').length, 1);
  answer({ achievements: [], cards: [{ id: 'x' }], new: [], streak: 0 });
  for (let i = 0; i < 5; i++) await Promise.resolve();
  assert.equal(p.run('showcase.page.cards.length'), 1);
  assert.equal(p.run('showcase.loading'), null);
});

test('Add to Showcase sends every trade but a loss at once as a trade card; a trade not loaded is ignored', async () => {
  const p = page({ invoke: (command) => (command === 'add_to_showcase'
    ? Promise.resolve({ achievements: [], cards: [], new: [], streak: 0 }) : new Promise(() => {})) });
  p.run(`state.data = { dailyTrades: { '2024-03-05': [
    { rowIndex: 1, symbol: 'ES', outcome: 'win', pnl: 50 },
    { rowIndex: 2, symbol: 'NQ', outcome: null, pnl: -20 },
    { rowIndex: 3, symbol: 'CL', outcome: 'breakeven', pnl: -1 }, { rowIndex: 4, symbol: 'GC', outcome: 'loss', pnl: -5 }] } };
    var reports = []; scOpenAddDialog = (trade) => reports.push('dialog:' + trade.rowIndex);`);
  for (const row of [1, 2, 3, 99, 4]) await p.run(`addToShowcase(${row}, { unit: 'money' }, (m) => reports.push(m))`);
  assert.deepEqual(p.calls.filter((c) => c.command === 'add_to_showcase').map((c) => c.args),
    [1, 2, 3].map((row) => ({ rowIndex: row, kind: 'trade', settings: { unit: 'money' }, note: null })));
  assert.deepEqual(plain(p.run('reports')), ['Added to your Showcase.', 'Added to your Showcase.', 'Added to your Showcase.', 'dialog:4']);
});
