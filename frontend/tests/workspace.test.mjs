// The workspace script's text rules run as page scripts in a VM: the header it edits as text
// (pinned to the shell header's anchors), counts of backups and merges, names and initials, the
// review notice, the preferences it normalises, the calendar's day strength and the hidden
// strategies.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './page-env.mjs';

const SCRIPTS = ['desktop.js', 'dates.js', 'currency.js', 'overview/charts/equity_chart.js', 'overview/calendar.js', 'app.js',
  'dashboard.js', 'details.js', 'sidebar-layout.js', 'dashboard-filters.js', 'dashboard-widgets.js', 'workspace-v4.js'];

function page(stored) {
  const storage = stored === undefined ? {} : { 'quillmark.dashboard.v1': JSON.stringify(stored) };
  return loadPage(SCRIPTS, { storage, bridge: { invoke: () => new Promise(() => {}) } });
}

function withSnapshot(p, snapshot) {
  p.context.__snap = snapshot;
  p.run('state.data = __snap; state.full = __snap;');
}

test('the header is the shell\'s, edited at its anchors', () => {
  const p = page();
  withSnapshot(p, { settings: { displayName: ' Ann Lee ' }, reviewTrades: [{ pnl: null }] });
  // The activity sidebar's cards are built as DOM nodes, which this text-only page lacks.
  p.run('prefs.sidebarWidgets = [];');
  const shell = p.run('workspaceHeaderHtml()');
  // The anchors the edit relies on: if the shell's header changes, this fails first.
  assert.match(shell, /<button type="button" class="review-notice"[^>]*>1 trades need review<\/button>/);
  assert.ok(shell.includes('data-act="open-importer">＋ Import trades</button>'));
  assert.match(shell, /<nav class="qx-crumbs"[\s\S]*?<\/nav>/);
  assert.match(shell, /<div class="qx-workspace">[\s\S]*?<small>Local desktop<\/small><\/span><\/div>/);

  const first = p.run('headerHtml()');
  assert.doesNotMatch(first, /review-notice|qx-crumbs|Import trades|qx-workspace-mark/);
  assert.ok(first.includes('data-act="add-trades">＋ Add trades</button>'));
  assert.match(first, /<h1 class="qx-greeting-title shine">Welcome back, Ann Lee<\/h1>/);
  assert.match(first, /<span class="qx-avatar" style="--p:0" aria-hidden="true"><span>AL<\/span><\/span>/);
  assert.match(first, /aria-label="Ann Lee\. Open achievements"/);
  assert.match(first, /<small>Local desktop<\/small>/);
  // Once the level is known the avatar's ring is filled to the level's share done, in percent.
  p.run('var headerXp = { level: 3, rank: "Rookie", progress: 0.426 };');
  assert.match(p.run('headerHtml()'), /<span class="qx-avatar" style="--p:43" aria-hidden="true">/);
  assert.match(first, /aria-label="My workspace settings"/);

  // Only the first render shines; elsewhere the greeting is no heading.
  p.run('state.tab = "trades"');
  const later = p.run('headerHtml()');
  assert.match(later, /<div class="qx-greeting-title">Welcome back, /);

  // Without a name: "Welcome back" and "My workspace"; a hostile name stays text.
  withSnapshot(p, { settings: {} });
  const plain = p.run('headerHtml()');
  assert.match(plain, /Welcome back<\/div>/);
  assert.match(plain, /<strong>My workspace<\/strong>/);
  withSnapshot(p, { settings: { displayName: '"><img src=x onerror=__pwned=1>' } });
  const hostile = p.run('headerHtml()');
  assert.doesNotMatch(hostile, /<img src=x/);
  assert.ok(hostile.includes('Welcome back, &quot;&gt;&lt;img src=x onerror=__pwned=1&gt;'));
});

test('names, initials and the trading day', () => {
  const p = page();
  const cases = [
    ['  Ann   Lee  ', 'Ann Lee', 'AL'],
    ['   ', '', 'QX'],
    ['mary jane watson', 'mary jane watson', 'MJ'],
    ['\tÉmile\nZola', 'Émile Zola', 'ÉZ'],
  ];
  for (const [typed, saved, letters] of cases) {
    assert.equal(p.call('normalizeWorkspaceName', typed), saved, typed);
    assert.equal(p.call('initials', typed), letters, typed);
  }
  withSnapshot(p, { settings: { tradingDayStart: '17:00' } });
  assert.equal(p.run('tradingDayStart()'), '17:00');
  withSnapshot(p, { settings: { tradingDayStart: 'soon' } });
  assert.equal(p.run('tradingDayStart()'), '00:00');
});

test('counts of a backup and of a merge, in the kinds\' order and words', () => {
  const p = page();
  assert.equal(p.call('backupCountText', { goals: 5, screenshots: 1, trades: 2, journalDays: 0 }), '2 trades, 1 screenshot, 5 goals');
  assert.equal(p.call('backupCountText', { strategies: 1, showcaseCards: 2 }), '1 strategy, 2 Showcase cards');
  assert.equal(p.call('backupCountText', { strategies: 2, goalChecks: 1, journalDays: 3 }), '3 journal days, 1 goal check, 2 strategies');
  assert.equal(p.call('backupCountText', {}), '');
  assert.equal(p.call('backupCountText', null), '');

  const merge = { trades: { added: 2, existing: 3 }, screenshots: { added: 0, existing: 1 }, accounts: { added: 1, existing: 0 } };
  assert.equal(p.call('backupMergeText', merge, 'added'), '2 trades, 1 account');
  assert.equal(p.call('backupMergeText', merge, 'existing'), '3 trades, 1 screenshot');

  // The restore confirmation's lines.
  const confirm = (reply) => p.call('restoreConfirmHtml', 'Quillmark backup 2026-12-01.zip', reply);
  const all = confirm({ exported: null, summary: { trades: 2 }, merge: { trades: { added: 2, existing: 0 } } });
  assert.ok(all.includes('Quillmark backup 2026-12-01.zip: 2 trades.'));
  assert.ok(all.includes('None of it is in the app yet.'));
  const some = confirm({ exported: '2026-12-01T10:20:30+00:00', summary: {}, merge: { trades: { added: 0, existing: 2 } } });
  assert.match(some, /Quillmark backup 2026-12-01\.zip, exported \d\d\/12\/2026, \d\d:\d\d:\d\d: no data\./);
  assert.ok(some.includes('Already in the app: 2 trades. Nothing new to add.'));
  assert.ok(confirm({ merge: { trades: { added: 1, existing: 1 } } }).includes('Already in the app: 1 trade. New: 1 trade.'));
  assert.ok(confirm({}).includes('value="keep" checked'));
});

test('the review notice counts trades without a P&L and trades missing details', () => {
  const p = page();
  const notice = (list) => {
    withSnapshot(p, { reviewTrades: list });
    return p.run('reviewNoticeHtml()').replace(/<[^>]+>/g, '');
  };
  const none = { pnl: null };
  const some = { pnl: 12 };
  assert.equal(notice([]), '');
  assert.equal(notice([none, some, some]), '1 trade needs a P&amp;L check before counting in totals, and 2 more are missing detailsReview');
  assert.equal(notice([none, none, some]), '2 trades need a P&amp;L check before counting in totals, and 1 more is missing detailsReview');
  assert.equal(notice([none]), '1 trade needs a P&amp;L check before counting in totals' + 'Review');
  assert.equal(notice([some]), '1 trade is missing details such as side or symbol' + 'Review');
  assert.equal(notice([some, some]), '2 trades are missing details such as side or symbol' + 'Review');
});

test('stored preferences load normalised', () => {
  const p = page({
    version: 2, calendarTone: 'loud', calendarPalette: 'neon', calendarColors: { pos: '#12345', neg: '#ABCDEF' },
    calendarScale: 'yes', strategyView: 'grid', hiddenStrategies: 'Breakout', calendarWeekends: true, calendarMarkers: true,
  });
  const prefs = JSON.parse(p.run('JSON.stringify(prefs)'));
  assert.equal(prefs.calendarTone, 'standard');
  assert.equal(prefs.calendarPalette, 'classic');
  assert.deepEqual(prefs.calendarColors, { pos: '#76dab3', neg: '#ABCDEF' });
  assert.equal(prefs.calendarScale, false);
  assert.equal(prefs.strategyView, 'detailed');
  assert.deepEqual(prefs.hiddenStrategies, []);
  assert.ok(!('calendarWeekends' in prefs) && !('calendarMarkers' in prefs));

  const kept = JSON.parse(page({ version: 2, calendarTone: 'off', calendarPalette: 'custom', strategyView: 'minimal', hiddenStrategies: ['A'] })
    .run('JSON.stringify(prefs)'));
  assert.deepEqual([kept.calendarTone, kept.calendarPalette, kept.strategyView, kept.hiddenStrategies], ['off', 'custom', 'minimal', ['A']]);
});

test('stronger colour on bigger days: strength by the month\'s largest day', () => {
  const p = page({ version: 2, calendarScale: true });
  withSnapshot(p, { calendarTrades: { '2026-03-02': 500, '2026-03-03': -100, '2026-03-04': 0, '2026-04-01': 5000 }, calendarDays: {} });
  const html = p.call('genCal', 2026, 2, p.run('state.data.calendarTrades'), {});
  const strength = (day) => {
    const m = new RegExp(`style="--strength:([0-9.]+)"[^>]*data-day="${day}"`).exec(html);
    return m ? m[1] : null;
  };
  assert.equal(strength('2026-03-02'), '1.00');
  assert.equal(strength('2026-03-03'), '0.48');
  assert.equal(strength('2026-03-04'), null, 'a flat day keeps its neutral cell');
  assert.equal(p.call('calendarStrength', 0.2, 0), '0.48', 'the largest day counts as at least 1');
  p.run('prefs.calendarScale = false');
  assert.doesNotMatch(p.call('genCal', 2026, 2, p.run('state.data.calendarTrades'), {}), /--strength/);
});

test('sparkline and hidden strategies', () => {
  const p = page({ version: 2, hiddenStrategies: ['Breakout', '(untagged)'] });
  assert.equal(p.call('sparkline', [5], 'red'), '');
  const svg = p.call('sparkline', [10, -10, 30], '"><b>');
  assert.match(svg, /viewBox="0 0 120 32"/);
  assert.match(svg, /y1="24\.00"/, 'the zero line at 30 of 40 units down, scaled to 32');
  assert.match(svg, /points="0\.00,16\.00 60\.00,32\.00 120\.00,0\.00"/);
  assert.ok(svg.includes('stroke="&quot;&gt;&lt;b&gt;"'));

  withSnapshot(p, { strategyDetails: [{ name: 'Breakout', net: 10 }], strategyOverview: [{ name: 'Breakout' }, { name: '(untagged)' }] });
  assert.deepEqual(JSON.parse(p.run('JSON.stringify(allStrategyNames())')), ['Breakout', '(untagged)']);
  assert.equal(p.call('strategyDisplayName', '(untagged)'), 'Untagged');
  assert.equal(p.run('withVisibleStrategies(function () { return "drawn"; })'),
    '<p class="widget-empty">All strategies are hidden. Choose which to show in the widget settings.</p>');
  assert.equal(p.run('state.data.strategyOverview.length'), 2, 'the lists are put back');
  p.run('prefs.hiddenStrategies = ["Breakout"]');
  assert.equal(p.run('withVisibleStrategies(function () { return state.data.strategyOverview.map(function (s) { return s.name; }).join(); })'),
    '(untagged)');
});
