// The dashboard's row model, its editing operations, the preferences it loads, the This week
// series, the value axes of its charts and its theme accents, run as page scripts in a VM.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './page-env.mjs';

const SCRIPTS = ['desktop.js', 'dates.js', 'currency.js', 'overview/charts/equity_chart.js',
  'overview/charts/daily_chart.js', 'overview/charts/weekly_chart.js', 'overview/charts/monthly_chart.js',
  'overview/calendar.js', 'app.js', 'dashboard.js', 'dashboard-filters.js', 'widget-resize.js'];

function page(stored) {
  const storage = stored === undefined ? {} : { 'quillmark.dashboard.v1': typeof stored === 'string' ? stored : JSON.stringify(stored) };
  const bridge = { invoke: () => new Promise(() => {}) };
  return loadPage(SCRIPTS, { storage, bridge });
}

const json = (value) => JSON.parse(JSON.stringify(value));

test('preferences: merged widgets, defaults, versions and retired themes', () => {
  const p = page({ widgets: ['total', 'cumulative', 'performance', 'calendar'], sizes: { total: 'half' } });
  assert.deepEqual(json(p.run('prefs.widgets')), ['totalMini', 'calendar']);
  assert.deepEqual(json(p.run('getWidgetRows()')), [['totalMini'], ['calendar']]);
  assert.equal(p.run('prefs.sizes.totalMini'), 'half');
  assert.equal(p.run('prefs.sizes.total'), undefined);
  assert.equal(p.run('prefs.sizes.calendar'), 'two-thirds');
  assert.equal(p.run('prefs.version'), 2);
  assert.equal(p.run('prefs.preset'), 'midnight');
  assert.equal(p.run('prefsFresh'), false);

  assert.equal(page({ version: 2, preset: 'rose' }).run('prefs.preset'), 'amethyst');
  assert.equal(page({ version: 2, preset: 'ocean' }).run('prefs.preset'), 'midnight');

  // The width of `total` moves only when `totalMini` had none.
  const kept = page({ version: 2, widgets: ['total', 'totalMini'], sizes: { total: 'half', totalMini: 'full' } });
  assert.equal(kept.run('prefs.sizes.totalMini'), 'full');
  assert.deepEqual(json(kept.run('prefs.widgets')), ['totalMini']);

  // Rows: merged ids keep their first place, emptied rows go; the sidebar leaves every grid.
  const rows = page({
    version: 2,
    widgets: ['cumulative', 'daily', 'total', 'calendar'],
    rows: [['cumulative', 'daily'], ['total'], ['calendar', 'nonsense']],
    sidebarWidgets: ['j-tilt', 'recent', 'daily', 'calendar'],
    layouts: { journal: { widgets: ['j-trend', 'recent'], sidebarWidgets: ['j-discipline', 'streaks'] } },
  });
  assert.deepEqual(json(rows.run('prefs.rows')), [['totalMini', 'daily'], ['calendar', 'nonsense']]);
  assert.deepEqual(json(rows.run('getWidgetRows()')), [['totalMini', 'daily'], ['calendar']]);
  assert.deepEqual(json(rows.run('prefs.sidebarWidgets')), ['j-mindset']);
  assert.deepEqual(json(rows.run('prefs.layouts.journal')), { widgets: ['j-discipline', 'recent'], sidebarWidgets: ['streaks'] });

  // Unreadable text starts from the defaults, as a fresh install does.
  for (const text of ['{not json', 'null', '[]']) {
    const fresh = page(text);
    assert.equal(fresh.run('prefsFresh'), true, text);
    assert.equal(fresh.run('prefs.layout'), 'balanced');
  }
});

test('a fresh install gets the Default preset, saved once', () => {
  const p = page();
  assert.deepEqual(json(p.run('prefs.rows')),
    [['totalMini'], ['daily', 'weekly'], ['calendar', 'tradeWinRate'], ['consistency'], ['drawdown']]);
  const saved = JSON.parse(p.run('localStorage.getItem("quillmark.dashboard.v1")'));
  assert.deepEqual(saved.rows, json(p.run('prefs.rows')));
  assert.deepEqual(saved.sidebarWidgets, ['scoresOverview', 'goalsProgress', 'recent']);
  assert.deepEqual(json(p.run('getWidgetRows().map(rowSpans)')), [[12], [6, 6], [7, 5], [12], [12]]);
  assert.deepEqual(json(p.run('getWidgetRows().map(rowHeight)')), [180, 180, 460, 180, 360]);
});

test('row widths: stored spans, automatic widths and minimums', () => {
  const p = page({ version: 2 });
  const spans = (row, sizes = {}) => {
    p.run(`prefs.sizes = ${JSON.stringify(sizes)}`);
    return json(p.call('rowSpans', row));
  };
  assert.deepEqual(spans(['calendar', 'risk']), [8, 4]);
  assert.deepEqual(spans(['calendar']), [12]);
  assert.deepEqual(spans(['calendar', 'risk', 'symbols']), [6, 3, 3],
    'the calendar gives way to the minimums of its neighbours');
  assert.deepEqual(spans(['daily', 'weekly', 'monthly', 'risk']), [3, 3, 3, 3]);
  assert.deepEqual(spans(['daily', 'weekly'], { daily: 'wide', weekly: 'half' }), [7, 5]);
  assert.deepEqual(spans(['daily', 'weekly'], { daily: 'span-6', weekly: 'span-6' }), [6, 6]);
  assert.deepEqual(spans(['daily', 'weekly'], { daily: 'span-8', weekly: 'span-6' }), [7, 5], '14 columns fall back to the automatic widths');
  assert.deepEqual(spans(['calendar', 'risk'], { calendar: 'span-3', risk: 'span-9' }), [6, 6]);
});

test('rows split when full, and lists without rows wrap by width and breaks', () => {
  const p = page({ version: 2 });
  p.run(`prefs.widgets = ['daily','weekly','monthly','risk','symbols']; prefs.rows = [prefs.widgets.slice()]; prefs.sizes = {}`);
  assert.deepEqual(json(p.run('getWidgetRows()')), [['daily', 'weekly', 'monthly', 'risk'], ['symbols']]);
  p.run(`prefs.widgets = ['calendar','score','drawdown']; prefs.rows = [prefs.widgets.slice()]`);
  assert.deepEqual(json(p.run('getWidgetRows()')), [['calendar', 'score'], ['drawdown']], 'minimums 6 + 5 + 4 exceed 12');
  p.run(`prefs.widgets = ['daily','weekly','risk']; prefs.rows = [['daily']]`);
  assert.deepEqual(json(p.run('getWidgetRows()')), [['daily'], ['weekly'], ['risk']], 'widgets in no row go last, one row each');
  p.run(`delete prefs.rows; prefs.widgets = ['daily','weekly','monthly','risk']; prefs.breaks = { monthly: true }`);
  assert.deepEqual(json(p.run('getWidgetRows()')), [['daily', 'weekly'], ['monthly', 'risk']]);
  p.run(`prefs.breaks = {}; prefs.sizes = { daily: 'half', weekly: 'two-thirds' }`);
  assert.deepEqual(json(p.run('getWidgetRows()')), [['daily'], ['weekly', 'monthly'], ['risk']]);
});

test('placementRows and the editing operations', () => {
  const p = page({ version: 2 });
  const place = (origin, id, target, zone) => json(p.call('placementRows', origin, id, target, zone));
  const four = [['a', 'b', 'c', 'd'], ['x']];
  assert.deepEqual(place(four, 'x', 'b', 'left'), [['a', 'b', 'c', 'd'], ['x']]);
  assert.deepEqual(place([['a', 'b', 'c', 'd'], ['e'], ['x']], 'x', 'b', 'left'), [['a', 'b', 'c', 'd'], ['x'], ['e']]);
  assert.deepEqual(place([['a', 'b'], ['x']], 'x', 'b', 'left'), [['a', 'x', 'b']]);
  assert.deepEqual(place([['a', 'b'], ['x']], 'x', 'a', 'right'), [['a', 'x', 'b']]);
  assert.deepEqual(place([['a', 'b'], ['x']], 'x', 'b', 'before'), [['x'], ['a', 'b']]);
  assert.deepEqual(place([['x', 'a'], ['b']], 'x', 'b', 'after'), [['a'], ['b'], ['x']]);
  assert.deepEqual(place([['x', 'a']], 'x', null), [['a'], ['x']]);
  assert.deepEqual(place([['x', 'a']], 'x', 'zz', 'left'), [['x', 'a']]);

  p.run(`renderDashboard = function () {}; presetIntoPrefs(layoutPresets.balanced, 'balanced')`);
  p.call('addWidget', 'daily');
  assert.deepEqual(json(p.run('prefs.rows'))[0], ['totalMini'], 'a widget already on the grid changes nothing');
  p.call('addWidget', 'risk');
  assert.deepEqual(json(p.run('prefs.rows')).slice(0, 2), [['risk'], ['totalMini']]);
  p.call('moveWidget', 'risk', -1);
  assert.equal(p.run('prefs.widgets[0]'), 'risk', 'no step past the first widget');
  p.call('moveWidget', 'risk', 1);
  assert.deepEqual(json(p.run('prefs.rows')).slice(0, 2), [['totalMini'], ['risk']]);
  p.call('removeWidget', 'risk');
  assert.equal(p.run('prefs.widgets.indexOf("risk")'), -1);
  assert.equal(JSON.parse(p.run('localStorage.getItem("quillmark.dashboard.v1")')).widgets.indexOf('risk'), -1);
  p.run(`prefs.sidebarWidgets = ['recent', 'symbols']; applyLayout('rules')`);
  assert.deepEqual(json(p.run('prefs.sidebarWidgets')), ['recent', 'symbols']);
  p.run(`prefs.sidebarWidgets = ['recent', 'timeSession']; applyLayout('rules')`);
  assert.deepEqual(json(p.run('prefs.sidebarWidgets')), ['recent'], 'the sidebar drops what the preset puts on the grid');
  p.run(`applyLayout('nope')`);
  assert.equal(p.run('prefs.layout'), 'rules');
});

test('row heights: stored pixels, small rows, minimums and height classes', () => {
  const p = page({ version: 2 });
  const height = (row, extra) => {
    p.run(`prefs.heightPx = {}; prefs.heights = {}; prefs.chartHidden = {}; ${extra || ''}`);
    return p.call('rowHeight', row);
  };
  assert.equal(height(['daily', 'weekly']), 240);
  assert.equal(height(['calendar']), 600);
  assert.equal(height(['calendar'], 'prefs.heightPx.calendar = 300'), 400, 'never under the calendar minimum');
  assert.equal(height(['risk'], 'prefs.heightPx.risk = 2000'), 800);
  assert.equal(height(['totalMini'], 'prefs.chartHidden.totalMini = true; prefs.heightPx.totalMini = 500'), 180,
    'a figure-only card is sized to its content');
  assert.equal(height(['risk'], 'prefs.heights.risk = "tall"'), 600);
  assert.deepEqual([299, 300, 409, 410, 539, 540].map((px) => p.call('heightClass', px)),
    ['mini', 'compact', 'compact', 'normal', 'normal', 'tall']);
});

test('This week: Monday to Sunday, running P&L, null ahead, weekdays only when weekends are off', () => {
  const p = page({ version: 2 });
  // Wednesday 2025-06-11.
  p.run(`state.data = { filter: { today: '2025-06-11' }, calendarTrades: { '2025-06-09': 100, '2025-06-11': -30, '2025-06-06': 999 },
    settings: {} }`);
  assert.deepEqual(json(p.call('weeklyChartSeries')), [
    { x: '2025-06-09', label: 'M', y: 100 }, { x: '2025-06-10', label: 'T', y: 100 }, { x: '2025-06-11', label: 'W', y: 70 },
    { x: '2025-06-12', label: 'T', y: null }, { x: '2025-06-13', label: 'F', y: null },
  ]);
  p.run(`state.data.settings.dailyGoalsWeekends = true`);
  assert.equal(p.call('weeklyChartSeries').length, 7);
  p.run(`state.data.settings.dailyGoalsWeekends = false; state.data.filter.today = '2025-06-15'; state.data.calendarTrades['2025-06-14'] = 5`);
  const week = json(p.call('weeklyChartSeries'));
  assert.equal(week.length, 7, 'a traded Saturday brings the weekend back');
  assert.deepEqual(week.map((d) => d.y), [100, 100, 70, 70, 70, 75, 75]);
});

test('chart axes: Today centred once negative, Drawdown with round ticks, dots up to 40 trades', () => {
  const p = page({ version: 2 });
  const axis = json(p.call('centredAxis', [{ y: 0, start: true }, { y: 100 }, { y: -250 }]));
  assert.deepEqual([Math.round(axis.min * 1e6) / 1e6, Math.round(axis.max * 1e6) / 1e6], [-270, 270]);
  assert.deepEqual(json(p.call('centredAxis', [{ y: 0 }, { y: 100 }])), {});

  const ticksOf = (low) => {
    const a = p.call('drawdownAxis', [{ y: 0 }, { y: low / 2 }, { y: low }, { y: 0 }]);
    const scale = { ticks: [] };
    a.afterBuildTicks(scale);
    return { ticks: json(scale.ticks).map((t) => t.value + 0), min: Math.round(a.min * 1e6) / 1e6, max: Math.round(a.max * 1e6) / 1e6 };
  };
  assert.deepEqual(json(ticksOf(-700)), { ticks: [0, -350, -700], min: -728, max: 28 });
  assert.deepEqual(ticksOf(-45).ticks, [0, -20, -40]);
  assert.deepEqual(json(p.call('drawdownAxis', [{ y: 0 }, { y: 10 }])), {});

  assert.deepEqual(json(p.call('drawdownSpan', [0, -10, -40, -5, 0, -2])), { peak: 0, trough: 2, end: 4 });
  assert.deepEqual(json(p.call('drawdownSpan', [5, 0, -3, -8])), { peak: 1, trough: 3, end: 3 });
  assert.equal(p.call('drawdownSpan', [0, 3, 1]), null);

  p.run(`state.data = { charts: {}, balance: {} }`);
  const radius = (n) => {
    const points = [{ x: 'Start', y: 0, start: true }].concat(Array.from({ length: n }, (_, i) => ({ x: 'ES', y: i })));
    p.run(`getComputedStyle = function () { return { getPropertyValue: function () { return ''; } }; }`);
    const r = p.call('chartConfig', 'daily', points).data.datasets[0].pointRadius;
    return Array.isArray(r) ? r.filter((v) => v > 0).length : r;
  };
  assert.equal(radius(40), 40);
  assert.equal(radius(41), 0);
});

test('theme accents: the theme\'s own, or the chosen shade for its mode', () => {
  const p = page({ version: 2 });
  const accent = (preset, choice) => {
    p.run(`prefs.preset = ${JSON.stringify(preset)}; prefs.accent = ${JSON.stringify(choice)}`);
    return json(p.call('themeAccent'));
  };
  assert.deepEqual(accent('daylight', 'ice'), { accent: '#397caf', ink: '#ffffff' });
  assert.deepEqual(accent('daylight', 'gold'), { accent: '#8a6a12', ink: '#ffffff' });
  assert.deepEqual(accent('midnight', 'gold'), { accent: '#e6c66e', ink: '#10161f' });
  assert.deepEqual(accent('nonsense', 'ice'), { accent: '#9bc9ee', ink: '#101c2b' });
});

test('calendar month: padding, weekend columns, day and week cells', () => {
  const p = page({ version: 2 });
  p.run(`state.data = { filter: { today: '2025-06-11' }, settings: {},
    calendarTrades: { '2025-06-02': 0, '2025-06-03': 120.5, '2025-06-10': -40 },
    dayOutcomes: { '2025-06-02': 'breakeven', '2025-06-03': 'win', '2025-06-10': 'loss' },
    calendarDays: { '2025-06-02': { trades: 2, wins: 1, losses: 1, breakeven: 0, winRate: 50, pnl: 0, outcome: 'breakeven' } },
    calendarWeeks: { '2025-06:2': { pnl: 120.5, tradeCount: 3 } } }`);
  const html = p.call('genCal', 2025, 5, p.run('state.data.calendarTrades'), {});
  const cells = html.match(/<div class="cal-(?:cell|week-cell)[^"]*"/g).map((c) => c.slice(16, -1));
  // June 2025 starts on a Sunday: five empty weekdays, then the first week's cell (no Sunday column).
  assert.deepEqual(cells.slice(0, 7), ['cell empty', 'cell empty', 'cell empty', 'cell empty', 'cell empty', 'week-cell', 'cell flat-day']);
  assert.equal(cells.filter((c) => c.startsWith('week-cell')).length, 6);
  assert.equal(cells.filter((c) => !c.startsWith('week')).length, 5 + 21 + 4, 'weekdays only, the last week padded');
  assert.match(html, /aria-label="2 June: \$0\.00, 2 trades, 1 wins, 1 losses, flat day\. Open the day\."/);
  assert.match(html, /<span class="cal-week-num">W2<\/span><span class="cal-week-pnl green">\+\$120\.50<\/span><span class="cal-week-count">3 trades<\/span>/);
  assert.match(html, /aria-label="Week 2: \+\$120\.50, 3 trades"/);
  assert.match(html, /<span class="cal-week-num">W1<\/span><span class="cal-week-pnl muted">--<\/span>/);
  assert.match(html, /aria-label="11 June: no trades\. Open the day\."/, 'today without trades opens');
  assert.match(html, /<div class="cal-cell idle"><span class="cal-day-num">12<\/span><\/div>/, 'a later day is idle');

  p.run(`state.data.calendarTrades['2025-06-07'] = 10`);
  const weekend = p.call('genCal', 2025, 5, p.run('state.data.calendarTrades'), {});
  assert.ok(weekend.startsWith('<div class="cal-cell empty"></div>'.repeat(6) + '<div class="cal-cell idle" role="button"'),
    'a traded Saturday brings the weekend columns back');
});

test('the chart bounds of a list agree with Math.max and Math.min, and take 500,000 values', () => {
  const p = page();
  for (const list of [[], [3], [2, -7.5, 11], [1, NaN, 4], [-Infinity, 5], ['4', 2]]) {
    const text = JSON.stringify(list.map((v) => (Number.isNaN(v) ? 'NaN' : v === -Infinity ? '-Infinity' : v)))
      .replace(/"NaN"/g, 'NaN').replace(/"-Infinity"/g, '-Infinity');
    assert.deepEqual([p.run(`listMax(${text})`), p.run(`listMin(${text})`)], [Math.max(...list), Math.min(...list)], text);
  }
  assert.deepEqual(json(p.run('(function () { var v = []; for (var i = 0; i < 500000; i++) v.push(i % 977 - 300); return [listMax(v), listMin(v)]; })()')),
    [676, -300]);
});
