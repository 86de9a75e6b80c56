/*
 * widget-resize.js: how wide and how tall each widget may be. Every widget has a minimum width
 * in columns that the row model honours; stored "span-N" widths are exact. Every row has one
 * height, never under its tallest widget's minimum; a pixel height set for a widget wins over
 * the named heights, and a card gets the height class of its row's pixels.
 */

var SPAN_LIMITS = {
  calendar: 6,
  score: 5,
  strategies: 4, drawdown: 4, accountRules: 4, goalsProgress: 4, 'j-discipline': 4, 'j-mistakes': 4, 'j-mindset': 4,
};

function spanMin(id) {
  return hasOwn(SPAN_LIMITS, id) ? SPAN_LIMITS[id] : 3;
}

function storedSpan(id) {
  var size = prefs.sizes && prefs.sizes[id];
  var m = typeof size === 'string' ? /^span-(\d{1,2})$/.exec(size) : null;
  return m ? Math.min(12, Math.max(1, Number(m[1]))) : null;
}

var resizeWidgetSpan = widgetSpan;
widgetSpan = function (id) {
  var exact = storedSpan(id);
  return exact === null ? resizeWidgetSpan.apply(this, arguments) : exact;
};

// Raises every widget under its minimum, a column at a time from the widget with the most to
// spare; a row whose minimums exceed 12 keeps what it can.
function raiseToMinimums(row, spans) {
  var out = spans.slice();
  row.forEach(function (id, i) {
    while (out[i] < spanMin(id)) {
      var giver = -1;
      var spare = 0;
      row.forEach(function (other, j) {
        if (j === i) return;
        var s = out[j] - spanMin(other);
        if (s > spare) { spare = s; giver = j; }
      });
      if (giver === -1) break;
      out[giver] -= 1;
      out[i] += 1;
    }
  });
  return out;
}

var resizeRowSpans = rowSpans;
rowSpans = function (row) {
  var list = row || [];
  var own = list.map(widgetSpan);
  var sum = own.reduce(function (a, b) { return a + b; }, 0);
  var spans = sum === 12 ? own : resizeRowSpans.apply(this, arguments);
  return raiseToMinimums(list, spans);
};

// ---- Row heights -------------------------------------------------------------------------------

var ROW_MAX = 800;
var ROW_STEP = 20;
var SMALL_ROW_DEFAULT = 240;
var SMALL_WIDGETS = ['daily', 'weekly', 'monthly', 'totalMini', 'commitment'];
var PNL_CHART_WIDGETS = ['daily', 'weekly', 'monthly', 'totalMini'];
var SCROLLING_WIDGETS = ['recent'];
var HEIGHT_MIN = {
  daily: 140, weekly: 140, monthly: 140, totalMini: 140, calendar: 400, recent: 180, scoresOverview: 160,
  timeSession: 360,
  'j-mistakes': function () { return prefs.mistakeInsights === false ? 240 : 320; },
};
var HEIGHT_DEFAULT = { calendar: 600 };
var START_HEIGHT = { timeSession: 360, accountRules: 460, recent: 360, daily: 260, weekly: 260, monthly: 260, totalMini: 260 };
var CONTENT_HEIGHT = ['goals', 'symbols', 'commitment', 'j-discipline', 'streaks', 'direction', 'j-mindset', 'consistency',
  'insight', 'j-coverage', 'accountRules'];
var SIDEBAR_HEIGHT_DEFAULT = { recent: 320 };

// Measured in this session only: content minimums and cut-off minimums per widget.
var contentMin = {};
var fitMin = {};

function chartHidden(id) {
  return !!(prefs.chartHidden && prefs.chartHidden[id]);
}

function figureOnly(id) {
  return chartHidden(id);
}

function contentSized(id) {
  return CONTENT_HEIGHT.indexOf(id) !== -1 || figureOnly(id);
}

function fixedMinHeight(id) {
  var v = HEIGHT_MIN[id];
  return typeof v === 'function' ? v() : v;
}

function widgetMinHeight(id) {
  var base;
  if (contentSized(id)) {
    base = typeof contentMin[id] === 'number' ? contentMin[id] : 180;
  } else {
    var fixed = fixedMinHeight(id);
    base = typeof fixed === 'number' ? fixed : (SMALL_WIDGETS.indexOf(id) !== -1 ? 180 : 360);
  }
  if (SCROLLING_WIDGETS.indexOf(id) !== -1) return base;
  var fit = fitMin[id] && typeof fitMin[id].px === 'number' ? fitMin[id].px : 0;
  return Math.max(base, fit);
}

function rowMinHeight(row) {
  return (row || []).reduce(function (m, id) { return Math.max(m, widgetMinHeight(id)); }, 0);
}

function heightClass(px) {
  if (px < 300) return 'mini';
  if (px < 410) return 'compact';
  if (px < 540) return 'normal';
  return 'tall';
}

var resizeRowHeight = rowHeight;
rowHeight = function (row) {
  var list = row || [];
  var min = rowMinHeight(list);
  var stored = list.filter(function (id) {
    return !figureOnly(id) && prefs.heightPx && typeof prefs.heightPx[id] === 'number' && isFinite(prefs.heightPx[id]);
  }).map(function (id) { return prefs.heightPx[id]; });
  if (stored.length) return Math.min(ROW_MAX, Math.max(min, Math.max.apply(null, stored)));
  var named = list.filter(function (id) { return CONTENT_HEIGHT.indexOf(id) === -1 && !figureOnly(id); });
  if (!named.length) return min;
  if (named.every(function (id) { return SMALL_WIDGETS.indexOf(id) !== -1; })) return Math.max(min, SMALL_ROW_DEFAULT);
  var h = Math.max(min, resizeRowHeight.call(this, named));
  list.forEach(function (id) { if (HEIGHT_DEFAULT[id]) h = Math.max(h, HEIGHT_DEFAULT[id]); });
  return h;
};

var HEIGHT_CLASSES = ['height-mini', 'height-compact', 'height-normal', 'height-tall'];

// After every placement each card carries the height class of its row's pixels.
var resizeApplyRows = applyRowsToDOM;
applyRowsToDOM = function (rows) {
  var result = resizeApplyRows.apply(this, arguments);
  var grid = dashboardGrid();
  if (!grid) return result;
  (rows || []).forEach(function (row) {
    var name = heightClass(rowHeight(row));
    row.forEach(function (id) {
      var card = gridCard(grid, id);
      if (!card) return;
      HEIGHT_CLASSES.forEach(function (c) { card.classList.remove(c); });
      if (name === 'mini') card.classList.add('height-compact', 'height-mini');
      else card.classList.add('height-' + name);
    });
  });
  return result;
};
