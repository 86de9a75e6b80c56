// Arranging the dashboard, the parts that need no screen: the sidebar list as it loads and
// placing on it, the widget library's search, named layouts (names, limits, switching back),
// undo snapshots and steps, the drag's scroll speed, and the sidebar's strategy figures.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './page-env.mjs';

const SCRIPTS = ['desktop.js', 'dates.js', 'currency.js', 'app.js', 'dashboard.js', 'sidebar-layout.js',
  'dashboard-filters.js', 'dashboard-layouts.js', 'widget-resize.js'];

// Without a screen: the render chain finds no application element, and queries find nothing.
function page(stored, extra = []) {
  const storage = stored === undefined ? {} : { 'quillmark.dashboard.v1': JSON.stringify(stored) };
  const bridge = { invoke: () => Promise.resolve({ success: true }) };
  const p = loadPage(SCRIPTS.concat(extra), { storage, bridge });
  p.run(`document.querySelectorAll = function () { return []; };
    document.querySelector = function () { return null; };`);
  return p;
}

const json = (value) => JSON.parse(JSON.stringify(value));
const stored = (p) => JSON.parse(p.run('localStorage.getItem("quillmark.dashboard.v1")'));

test('the sidebar list loads without the calendar, repeats or grid widgets; placing moves a widget across', () => {
  const p = page({ version: 2, widgets: ['daily', 'calendar'], sidebarWidgets: ['calendar', 'recent', 'recent', 'daily', 'nope'] });
  assert.deepEqual(json(p.run('prefs.sidebarWidgets')), ['recent']);
  assert.deepEqual(json(page({ version: 2, widgets: ['daily'] }).run('prefs.sidebarWidgets')), ['scoresOverview', 'goalsProgress', 'recent']);
  assert.equal(p.call('sidebarEligible', 'totalMini'), true, 'Total P&L may live in the sidebar');
  assert.equal(p.call('sidebarEligible', 'calendar'), false);

  const place = (...args) => json(p.call('sidebarPlacement', ...args));
  const rows = [['daily', 'weekly'], ['risk']];
  assert.deepEqual(place(rows, ['recent', 'streaks'], 'risk', 'streaks', false),
    { rows: [['daily', 'weekly']], side: ['recent', 'risk', 'streaks'] });
  assert.deepEqual(place(rows, ['recent', 'streaks'], 'daily', 'recent', true),
    { rows: [['weekly'], ['risk']], side: ['recent', 'daily', 'streaks'] });
  assert.deepEqual(place(rows, ['recent', 'streaks'], 'recent', null, false), { rows, side: ['streaks', 'recent'] });
  assert.equal(p.call('sidebarPlacement', rows, [], 'calendar', null, false), null);

  // Committing keeps each sidebar widget once and off the grid; saving rows takes grid ids out of the sidebar.
  p.call('commitSurfaces', [['daily', 'risk'], ['weekly']], ['risk', 'calendar', 'recent', 'recent']);
  assert.deepEqual(json(p.run('prefs.sidebarWidgets')), ['risk', 'recent']);
  assert.deepEqual(json(p.run('prefs.rows')), [['daily'], ['weekly']]);
  p.call('saveRows', [['daily', 'recent'], ['weekly']]);
  assert.deepEqual(stored(p).sidebarWidgets, ['risk']);

  // Sidebar widgets move within the sidebar by keyboard and leave it when removed.
  p.call('moveWidget', 'risk', -1);
  assert.deepEqual(json(p.run('prefs.sidebarWidgets')), ['risk'], 'no step past the first');
  p.run(`prefs.sidebarWidgets = ['risk', 'streaks']`);
  p.call('moveWidget', 'risk', 1);
  assert.deepEqual(json(p.run('prefs.sidebarWidgets')), ['streaks', 'risk']);
  p.call('removeWidget', 'streaks');
  assert.deepEqual(stored(p).sidebarWidgets, ['risk']);
  p.call('addWidget', 'risk');
  assert.equal(p.run('prefs.widgets.indexOf("risk")'), -1, 'a sidebar widget is not added to the grid again');

  // Browser drops: the dropped text counts only as a catalogue id, and only while customizing.
  const drop = (text, onList) => p.run(`dropWidget({ preventDefault() {}, clientX: 0, clientY: 0,
    dataTransfer: { getData: () => ${JSON.stringify(text)} },
    target: { closest: (s) => (${onList ? 'true' : 'false'} && s === '.rail-widget-list' ? {} : null) } }, null)`);
  const before = json(p.run('prefs.rows'));
  drop('streaks');
  assert.deepEqual(json(p.run('prefs.rows')), before, 'nothing outside customize mode');
  p.run('dashboardUi.editing = true');
  for (const text of ['<img src=x onerror=alert(1)>', 'constructor', '__proto__']) drop(text);
  assert.deepEqual(json(p.run('prefs.rows')), before);
  drop('streaks');
  assert.deepEqual(json(p.run('prefs.rows')), before.concat([['streaks']]), 'a catalogue id becomes a new last row');
  drop('symbols', true);
  assert.deepEqual(json(p.run('prefs.sidebarWidgets')), ['risk', 'symbols'], 'dropped on the sidebar list it joins the sidebar');
  drop('calendar', true);
  assert.deepEqual(json(p.run('prefs.sidebarWidgets')), ['risk', 'symbols'], 'the sidebar refuses the calendar');
});

test('library search: every word in the title and category, ignoring case', () => {
  const p = page({ version: 2 });
  const shown = (query) => {
    const out = [];
    for (const [category, ids] of p.call('libraryCategories')) {
      for (const id of ids) if (p.call('libraryMatches', query, p.call('widgetTitle', id), category)) out.push(id);
    }
    return out;
  };
  assert.deepEqual(shown('risk rules'), ['risk', 'drawdown', 'accountRules']);
  assert.deepEqual(shown('RISK'), ['risk', 'drawdown', 'accountRules']);
  assert.deepEqual(shown('zzz'), []);
  assert.equal(shown('   ').length, 31, 'a blank search shows everything');
  assert.deepEqual(shown('win other'), ['tradeWinRate', 'dayWinRate', 'avgWinLoss']);
  const categories = json(p.call('libraryCategories'));
  assert.deepEqual(categories.map((c) => c[0]),
    ['P&L', 'Calendar & trades', 'Performance', 'Risk & rules', 'Goals', 'Psychology', 'Journal', 'Other']);
  assert.deepEqual(categories[7][1], ['scoresOverview', 'timeSession', 'symbols', 'streaks', 'direction', 'tradeWinRate', 'avgRR',
    'dayWinRate', 'avgWinLoss', 'profitFactor']);
  assert.deepEqual(['P&L', 'Calendar & trades', 'Risk & rules'].map((n) => p.call('libraryGroupId', n)),
    ['library-p-l', 'library-calendar-trades', 'library-risk-rules']);
});

test('named layouts: names, replacing in place, the limit, deleting', () => {
  const p = page({ version: 2 });
  const save = (name) => json(p.call('saveNamedLayout', name));
  let result = save('  My   layout ');
  assert.deepEqual([result.ok, result.message], [true, 'Saved "My layout".']);
  const id = result.id;
  assert.match(id, /^layout-[0-9a-z]+$/);
  assert.equal(p.run('prefs.activeSavedLayout'), id);
  const entry = stored(p).savedLayouts[0];
  assert.deepEqual(Object.keys(entry), ['id', 'name', 'savedAt', 'widgets', 'rows', 'sidebarWidgets', 'sizes', 'heights',
    'heightPx', 'breaks', 'types', 'chartHidden', 'frameless', 'stacks', 'layout', 'totalMode']);
  assert.equal(entry.name, 'My layout');

  result = save('MY LAYOUT');
  assert.deepEqual([result.ok, result.message, result.id], [true, 'Replaced "MY LAYOUT".', id]);
  assert.deepEqual(stored(p).savedLayouts.map((e) => e.name), ['MY LAYOUT']);

  for (const bad of ['', '   ', 'x'.repeat(41)]) {
    assert.deepEqual(save(bad), { ok: false, message: 'Use a name between 1 and 40 characters.' }, JSON.stringify(bad));
  }
  assert.equal(save('y'.repeat(40)).ok, true);
  for (let i = 3; i <= 20; i++) save(`Layout ${i}`);
  assert.equal(p.run('prefs.savedLayouts.length'), 20);
  assert.deepEqual(save('One more'), { ok: false, message: 'You can keep up to 20 layouts. Delete one to save another.' });
  assert.equal(save('layout 7').message, 'Replaced "layout 7".', 'replacing still works at 20');

  p.call('deleteSavedLayout', p.run('prefs.activeSavedLayout'));
  assert.equal(p.run('prefs.activeSavedLayout'), null);
  assert.equal(stored(p).savedLayouts.length, 19);
});

test('switching to a saved layout: catalogue ids once, the sidebar off the grid, P&L without balances', async () => {
  const saved = {
    id: 'layout-x"\'', name: 'Hostile <b>', widgets: ['daily'],
    rows: [['daily', 'ghost', 'daily'], ['recent'], [], ['weekly', 'daily']],
    sidebarWidgets: ['recent', 'calendar', 'streaks'], sizes: { daily: 'span-6' }, types: { daily: 'bar' },
    layout: 'nope', totalMode: 'equity',
  };
  const p = page({ version: 2, savedLayouts: [saved, { name: '  ', widgets: [] }, 'junk', { name: 'No widgets' }] });
  assert.equal(p.run('prefs.savedLayouts.length'), 1, 'unusable entries are dropped when the preferences load');
  p.run(`state.equityMode = 'pnl'; state.data = { balance: { equityStart: null } }`);
  assert.equal(p.call('applySavedLayout', 'missing'), false);
  assert.equal(p.call('applySavedLayout', saved.id), true);
  assert.deepEqual(json(p.run('prefs.rows')), [['daily'], ['recent'], ['weekly']]);
  assert.deepEqual(json(p.run('prefs.sidebarWidgets')), ['streaks']);
  assert.deepEqual([p.run('prefs.layout'), p.run('prefs.types.daily'), p.run('state.equityMode')], ['balanced', 'bar', 'pnl']);
  assert.equal(p.run('prefs.activeSavedLayout'), saved.id);

  // With balances the equity view comes back, and the change is stored as a workspace setting.
  p.run(`window.__calls = []; desktop.invoke = function (c, a) { window.__calls.push([c, a]); return Promise.resolve({}); };
    state.data = { balance: { equityStart: 5000 } }`);
  p.call('applySavedLayout', saved.id);
  assert.equal(p.run('state.equityMode'), 'equity');
  assert.deepEqual(json(p.run('window.__calls')), [['save_user_setting', { key: 'equityMode', value: 'equity' }]]);

  // The choices: the saved layout pressed; a preset pressed only while the grid is as it left it.
  const pressed = () => (p.call('layoutSelectHtml', '').match(/data-layout="([^"]*)" aria-pressed="true"/) || [])[1];
  assert.equal(pressed(), 'saved:layout-x&quot;&#39;');
  const html = p.call('layoutSelectHtml', '');
  assert.ok(html.includes('>Hostile &lt;b&gt;</button>') && html.includes('aria-label="Delete Hostile &lt;b&gt;"'));
  p.call('applyLayout', 'progress');
  assert.equal(pressed(), 'progress');
  assert.equal(p.run('prefs.activeSavedLayout'), null);
  assert.equal(p.run('state.equityMode'), 'pnl', 'a preset shows P&L');
  p.call('saveRows', [['dayWinRate', 'totalMini']]);
  assert.equal(pressed(), undefined, 'after a manual change nothing is pressed');
  assert.ok(p.call('layoutSelectHtml', 'aria-label="Dashboard layout (pinned)"').startsWith(
    '<div class="layout-choices" role="group" aria-label="Dashboard layout (pinned)">'));
});

test('undo: snapshots of the layout fields, one step per change, none for other saves', () => {
  const p = page({ version: 2 }, ['layout-undo.js']);
  const snap = JSON.parse(p.call('layoutUndoSnapshot', { zz: 1, rows: [['a']], widgets: ['a'], layout: 'rules' }));
  assert.deepEqual(Object.keys(snap), ['widgets', 'rows', 'sizes', 'heights', 'heightPx', 'breaks', 'types', 'stacks', 'chartHidden',
    'frameless', 'layout', 'activeSavedLayout', 'sidebarWidgets']);
  assert.deepEqual([snap.widgets, snap.sizes, snap.layout], [['a'], null, 'rules']);

  p.run(`presetIntoPrefs(layoutPresets.balanced, 'balanced'); prefs.sidebarWidgets = ['recent']; savePrefs()`);
  p.run(`dashboardUi.editing = true; renderDashboard()`);
  const steps = () => p.run('undoHistory.steps.length');
  p.call('removeWidget', 'drawdown');
  p.call('addWidget', 'streaks');
  p.run(`prefs.preset = 'ember'; savePrefs()`);
  assert.equal(steps(), 2, 'a theme change is no layout step');
  p.call('applyLayout', 'rules');
  assert.deepEqual(json(p.run('prefs.sidebarWidgets')), ['recent']);
  p.call('undoLayout');
  assert.equal(p.run('prefs.layout'), 'balanced');
  assert.deepEqual(json(p.run('prefs.rows'))[0], ['streaks']);
  p.call('undoLayout');
  p.call('undoLayout');
  assert.equal(p.run('prefs.widgets.indexOf("drawdown") !== -1 && prefs.widgets.indexOf("streaks") === -1'), true);
  assert.equal(steps(), 0);
  p.call('undoLayout');
  assert.equal(steps(), 0, 'nothing left to take back');
  // Leaving customize mode drops the history.
  p.run(`dashboardUi.editing = false; renderDashboard()`);
  assert.equal(p.run('undoHistory'), null);
});

test('drag scroll speed near the edges, and the sidebar\'s strategy figures', () => {
  const p = page({ version: 2 });
  const speed = (y) => Math.round(p.call('dragScrollSpeed', y, 900) * 100) / 100;
  assert.deepEqual([0, 90, 140, 190, 500, 800, 850, 900].map(speed), [-22, -22, -11, 0, 0, 0, 11, 22]);

  p.run(`state.data = { balance: { startingBalance: null }, strategyOverview: [
    { name: 'Breakout', pnl: 250, trades: 4, wr: 75 }, { name: '<img src=x>', pnl: -1000, count: 2, wr: null }] };
    prefs.strategyMode = 'percent'`);
  let html = p.call('strategyMini');
  assert.deepEqual(html.match(/strategy-mini-value[^"]*">([^<]*)</g).map((m) => m.split('>')[1].slice(0, -1)), ['—', '—']);
  assert.ok(html.includes('&lt;img src=x&gt;') && !html.includes('<img'));
  assert.ok(html.includes('Return = strategy P&amp;L ÷ selected account starting balance.'));
  assert.ok(html.includes('4 trades · 75% win rate') && html.includes('2 trades · — win rate'));
  p.run(`state.data.balance.startingBalance = 20000`);
  html = p.call('strategyMini');
  assert.deepEqual(html.match(/strategy-mini-value[^"]*">([^<]*)</g).map((m) => m.split('>')[1].slice(0, -1)), ['+1.25%', '-5.00%']);
  assert.match(html, /width:25\.0%/);
  p.run(`prefs.strategyMode = 'pnl'; state.data.strategyOverview = []`);
  assert.match(p.call('strategyMini'), /\$ P&amp;L ⇄<\/button><\/div><p class="widget-empty">No strategies tagged yet\.<\/p>/);
});
