// Sizing widgets: the edge between two widgets of a row, a width drag as state, row heights from
// handles and keys, and the heights added widgets start with, run as page scripts in a VM.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './page-env.mjs';

const SCRIPTS = ['desktop.js', 'dates.js', 'currency.js', 'overview/charts/equity_chart.js',
  'overview/charts/daily_chart.js', 'overview/charts/weekly_chart.js', 'overview/charts/monthly_chart.js',
  'overview/calendar.js', 'app.js', 'dashboard.js', 'dashboard-filters.js', 'widget-resize.js'];

function page(stored = { version: 2 }) {
  const storage = { 'quillmark.dashboard.v1': JSON.stringify(stored) };
  return loadPage(SCRIPTS, { storage, bridge: { invoke: () => new Promise(() => {}) } });
}

const json = (value) => JSON.parse(JSON.stringify(value));

test('edge ranges and moved edges: minimums hold, nearest widgets give first', () => {
  const p = page();
  const cases = [
    // row, spans, index, expected range
    [['calendar', 'tradeWinRate'], [8, 4], 0, { edge: 8, min: 6, max: 9 }],
    [['daily', 'weekly', 'monthly'], [4, 4, 4], 0, { edge: 4, min: 3, max: 6 }],
    [['daily', 'weekly', 'monthly'], [4, 4, 4], 1, { edge: 8, min: 6, max: 9 }],
    [['daily', 'weekly', 'monthly', 'totalMini'], [3, 3, 3, 3], 1, { edge: 6, min: 6, max: 6 }],
    // Under its minimums the range widens to hold the current edge.
    [['calendar', 'score'], [5, 7], 0, { edge: 5, min: 5, max: 7 }],
  ];
  for (const [row, spans, index, range] of cases) {
    assert.deepEqual(json(p.call('resizeRange', row, spans, index)), range, row.join(','));
  }
  const moves = [
    [['daily', 'weekly', 'monthly'], [4, 4, 4], 0, 6, [6, 3, 3]],
    [['daily', 'weekly', 'monthly'], [4, 4, 4], 1, 6, [3, 3, 6]],
    [['daily', 'weekly', 'monthly'], [4, 4, 4], 1, 5, [3, 3, 6]], // only two columns to give,
    [['calendar', 'tradeWinRate'], [8, 4], 0, 6, [6, 6]],
    [['calendar', 'tradeWinRate'], [8, 4], 0, 9, [9, 3]],
    // Asking past what the givers have moves only what they have.
    [['calendar', 'tradeWinRate'], [8, 4], 0, 11, [9, 3]],
    [['daily', 'weekly'], [6, 6], 0, 6, [6, 6]],
  ];
  for (const [row, spans, index, edge, out] of moves) {
    assert.deepEqual(json(p.call('spansForEdge', row, spans, index, edge)), out, `${row.join(',')} edge ${index} to ${edge}`);
  }
});

test('a width drag follows whole columns from its start and stores only a changed edge', () => {
  const p = page();
  p.run(`var d = startSpanDrag(['calendar', 'tradeWinRate'], 0, [8, 4], 500, 80)`);
  assert.equal(p.run('moveSpanDrag(d, 530)'), false, 'under half a column');
  assert.equal(p.run('moveSpanDrag(d, 545)'), true);
  assert.equal(p.run('d.edge'), 9);
  p.run('moveSpanDrag(d, 2000)');
  assert.equal(p.run('d.edge'), 9, 'held inside the range');
  p.run('moveSpanDrag(d, 500)');
  assert.deepEqual(json(p.run('endSpanDrag(d)')), { store: false, notify: true }, 'away and back: nothing stored, still announced');
  p.run(`var still = startSpanDrag(['calendar', 'tradeWinRate'], 0, [8, 4], 500, 80); moveSpanDrag(still, 510)`);
  assert.deepEqual(json(p.run('endSpanDrag(still)')), { store: false, notify: false });
  p.run('moveSpanDrag(d, 340)');
  assert.deepEqual([p.run('d.edge'), json(p.run('endSpanDrag(d)'))], [6, { store: true, notify: true }]);
});

test('committing widths and heights stores them for the whole row', () => {
  const p = page({ version: 2, rows: [['calendar', 'tradeWinRate'], ['daily', 'weekly']], widgets: ['calendar', 'tradeWinRate', 'daily', 'weekly'],
    sizes: {}, heights: {}, heightPx: {}, activeSavedLayout: 'x' });
  assert.deepEqual(json(p.call('rowSpans', ['calendar', 'tradeWinRate'])), [8, 4]);
  assert.deepEqual(json(p.call('commitRowSpans', ['calendar', 'tradeWinRate'], 0, 6)), [6, 6]);
  assert.deepEqual(json(p.run('prefs.sizes')), { calendar: 'span-6', tradeWinRate: 'span-6' });
  assert.equal(p.run('prefs.activeSavedLayout'), null);
  assert.deepEqual(json(p.call('commitRowSpans', ['calendar', 'tradeWinRate'], 0, 2)), [6, 6], 'clamped into the range');

  const heights = [[437, 440, 'normal'], [299, 300, 'compact'], [100, 140, 'compact'], [5000, 800, 'tall'], [560, 560, 'tall']];
  for (const [asked, px, name] of heights) {
    assert.equal(p.call('commitRowHeight', ['daily', 'weekly'], asked), px, String(asked));
    assert.deepEqual(json(p.run('[prefs.heightPx.daily, prefs.heightPx.weekly, prefs.heights.daily, prefs.heights.weekly]')),
      [px, px, name, name]);
  }
  assert.equal(p.call('rowHeight', ['daily', 'weekly']), 560);
  const keys = [['ArrowDown', 260], ['ArrowUp', 220], ['Home', 140], ['End', 800], ['x', null]];
  assert.deepEqual(keys.map(([key]) => p.call('heightForKey', key, 240, 140)), keys.map(([, v]) => v));
  assert.deepEqual([[600, 0, 800], [790, 0, 800], [10, 0, 800], [400, 0, 800]].map(([y, top, bottom]) => p.call('autoScrollStep', y, top, bottom)),
    [0, 15, -15, 0]);
});

test('rows without stored heights, added widgets and reset', () => {
  const p = page({ version: 2, rows: [['daily', 'weekly'], ['calendar']], widgets: ['daily', 'weekly', 'calendar'],
    sizes: {}, heights: {}, heightPx: {}, chartHidden: { monthly: true }, frameless: { monthly: true }, types: { monthly: 'bar' },
    sidebarWidgets: [] });
  assert.deepEqual(json(p.run('getWidgetRows().map(rowHeight)')), [240, 600]);
  assert.equal(p.call('rowMinHeight', ['calendar']), 400);
  p.call('addWidget', 'monthly');
  assert.deepEqual(json(p.run('[prefs.heightPx.monthly, prefs.heights.monthly, prefs.types.monthly, !!prefs.chartHidden.monthly, !!prefs.frameless.monthly]')),
    [260, 'compact', 'line', false, false]);
  p.call('addWidget', 'timeSession');
  assert.equal(p.run('prefs.heightPx.timeSession'), 360);
  p.call('addWidget', 'risk');
  assert.equal(p.run('prefs.heightPx.risk'), 360, 'no start height: its minimum');
  assert.equal(p.run('prefs.heightPx.daily'), undefined, 'rows that gain nothing keep no stored height');
  // Cost of mistakes needs less room without its insight cards.
  assert.equal(p.call('widgetMinHeight', 'j-mistakes'), 320);
  p.run('prefs.mistakeInsights = false');
  assert.equal(p.call('widgetMinHeight', 'j-mistakes'), 240);
  p.run('prefs.sidebarHeightPx = { recent: 800 }');
  p.call('resetDashboard');
  assert.deepEqual(json(p.run('prefs.sidebarHeightPx')), {});
  assert.equal(p.call('sidebarHeight', 'recent'), 320);
});
