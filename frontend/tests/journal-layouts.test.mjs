// The Journal page's own layout, without a screen: its defaults, how stored layouts come in at
// start (an old journal layout replaced, retired widgets dropped from the dashboard), how its
// rows are normalised around the two fixed blocks, and that the layout fields of the preferences
// follow the page on screen (resetting one page leaves the other alone).
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './page-env.mjs';

const SCRIPTS = ['desktop.js', 'dates.js', 'currency.js', 'app.js', 'dashboard.js', 'details.js', 'sidebar-layout.js',
  'dashboard-filters.js', 'dashboard-layouts.js', 'journal-workspace.js', 'journal-page.js', 'widget-resize.js', 'layout-undo.js'];
const KEY = 'quillmark.dashboard.v1';

function page(stored, extra = {}) {
  const storage = { ...extra };
  if (stored !== undefined) storage[KEY] = JSON.stringify(stored);
  const bridge = { invoke: () => Promise.resolve({ success: true }) };
  const p = loadPage(SCRIPTS, { storage, bridge });
  p.run(`document.querySelectorAll = function () { return []; };
    document.querySelector = function () { return null; };`);
  return p;
}

const json = (value) => JSON.parse(JSON.stringify(value));
const saved = (p) => JSON.parse(p.run(`localStorage.getItem(${JSON.stringify(KEY)})`));
const DEFAULT_ROWS = [['j-todo'], ['j-today'], ['j-discipline', 'commitment'], ['insight', 'j-mistakes'], ['j-mindset']];

test('the default Journal layout, and stored layouts brought in at start', () => {
  const fresh = page(undefined, { 'quillmark.journal.view': '"list"' });
  assert.deepEqual(json(fresh.run('journalLayoutDefaults().rows')), DEFAULT_ROWS);
  assert.equal(fresh.run('localStorage.getItem("quillmark.journal.view")'), null, 'the older view key is gone after start');

  // A version 1 journal layout gives way to the defaults; the dashboard loses the retired notes
  // widget in its rows, sizes and saved layouts, and the fixed blocks never stay on it.
  const p = page({
    version: 2,
    widgets: ['daily', 'calendar'],
    rows: [['daily', 'j-daynotes'], ['calendar', 'j-todo']],
    sizes: { 'j-daynotes': 'half', daily: 'half' },
    sidebarWidgets: ['recent', 'j-daynotes'],
    savedLayouts: [{ id: 'layout-a', name: 'Mine', widgets: ['daily', 'j-daynotes'], rows: [['daily', 'j-daynotes']], sizes: { 'j-daynotes': 'third' } }],
    layouts: { journal: { version: 1, widgets: ['j-mindset'], rows: [['j-mindset']] } },
  });
  assert.deepEqual(json(p.run('prefs.layouts.journal.rows')), DEFAULT_ROWS);
  assert.equal(p.run('prefs.layouts.journal.version'), 2);
  const dash = json(p.run('prefs.layouts.dashboard'));
  assert.deepEqual(dash.rows, [['daily'], ['calendar']]);
  assert.deepEqual(dash.sizes, { daily: 'half' });
  assert.deepEqual(dash.savedLayouts[0].rows, [['daily']]);
  assert.deepEqual(dash.savedLayouts[0].widgets, ['daily']);
  assert.deepEqual(dash.savedLayouts[0].sizes, {});
  assert.equal(json(p.run('prefs.sidebarWidgets')).indexOf('j-daynotes'), -1);

  // What was written: both layouts under `layouts`, the dashboard's fields also at the top level.
  const out = saved(p);
  assert.deepEqual(out.rows, [['daily'], ['calendar']]);
  assert.deepEqual(out.layouts.journal.rows, DEFAULT_ROWS);
  assert.deepEqual(out.layouts.dashboard.rows, out.rows);

  // A version 2 journal layout is kept, its rows normalised and its widget list rebuilt from them.
  const kept = page({ version: 2, widgets: ['daily'], layouts: { journal: { version: 2, rows: [['j-mindset', 'j-today'], ['j-coverage'], ['symbols']] } } });
  assert.deepEqual(json(kept.run('prefs.layouts.journal.rows')), [['j-mindset'], ['j-todo'], ['j-today'], ['symbols']]);
  assert.deepEqual(json(kept.run('prefs.layouts.journal.widgets')), ['j-mindset', 'j-todo', 'j-today', 'symbols']);
});

test('Journal rows keep the page\u2019s widgets around one pair of fixed rows', () => {
  const p = page({ version: 2, widgets: ['daily'] });
  const norm = (rows) => json(p.call('normalizeJournalRows', rows));
  const cases = [
    [[['insight', 'j-todo', 'j-mindset'], ['j-today']], [['insight'], ['j-todo'], ['j-today'], ['j-mindset']]],
    [[['j-mindset', 'insight']], [['j-todo'], ['j-today'], ['j-mindset', 'insight']]],
    [[['j-today'], ['symbols'], ['j-todo', 'strategies']], [['j-todo'], ['j-today'], ['symbols'], ['strategies']]],
    [[['j-coverage', 'calendar'], ['j-mistakes', 'j-mistakes']], [['j-todo'], ['j-today'], ['j-mistakes']]],
    [[[], ['insight'], ['j-todo', 'j-today']], [['insight'], ['j-todo'], ['j-today']]],
  ];
  for (const [rows, want] of cases) assert.deepEqual(norm(rows), want, JSON.stringify(rows));
});

test('the layout fields follow the page on screen; resetting the Journal page leaves the dashboard alone', () => {
  const p = page({ version: 2, widgets: ['daily', 'weekly'], rows: [['daily', 'weekly']] });
  assert.deepEqual(json(p.run('prefs.rows')), [['daily', 'weekly']]);
  p.run('state.tab = "journal"');
  assert.deepEqual(json(p.run('prefs.rows')), DEFAULT_ROWS);
  assert.deepEqual(json(p.call('contextWidgets')).sort(),
    ['accountRules', 'commitment', 'insight', 'j-confluence', 'j-discipline', 'j-mindset', 'j-mistakes', 'strategies', 'symbols', 'timeSession']);
  assert.equal(p.call('isLockedWidget', 'j-today'), true);
  assert.equal(p.call('sidebarEligible', 'j-todo'), false);

  // A row holding Journal coverage is dropped on the Journal page; the widget stays on the dashboard's offer.
  p.call('saveRows', [['j-coverage'], ['j-todo'], ['j-today'], ['symbols']]);
  assert.deepEqual(json(p.run('prefs.rows')), [['j-todo'], ['j-today'], ['symbols']]);
  assert.ok(json(p.call('contextWidgets', 'dashboard')).includes('j-coverage'));
  assert.ok(!json(p.call('contextWidgets', 'dashboard')).includes('j-todo'));

  // A widget the Journal page does not offer, dropped on its grid, goes back to the sidebar.
  p.call('commitSurfaces', [['j-todo'], ['j-today'], ['calendar', 'symbols'], ['risk']], []);
  assert.deepEqual(json(p.run('prefs.rows')), [['j-todo'], ['j-today'], ['symbols']]);
  assert.deepEqual(json(p.run('prefs.sidebarWidgets')), ['risk'], 'the calendar never goes to the sidebar');

  p.call('resetDashboard');
  assert.deepEqual(json(p.run('prefs.rows')), DEFAULT_ROWS);
  p.run('state.tab = "overview"');
  assert.deepEqual(json(p.run('prefs.rows')), [['daily', 'weekly']]);
  assert.deepEqual(saved(p).rows, [['daily', 'weekly']], 'the stored top level is the dashboard layout');
  assert.deepEqual(saved(p).layouts.journal.rows, DEFAULT_ROWS);
});
