/*
 * widget-preview.js: resting the pointer on an item of the widget library (or tabbing onto it)
 * shows, after a short delay, a small card with the widget's title, a sketch of it and one line
 * about what it shows. The sketches use fixed sample shapes and figures, never the trader's data,
 * so they read the same before the first import.
 */

// ---- Drawing parts (a box 220 wide and 110 high) ---------------------------------------------

function wpText(x, y, text, cls, size, anchor) {
  return '<text x="' + x + '" y="' + y + '" class="' + (cls || 'wp-muted') + '" font-size="' + (size || 10) + '"' +
    (anchor ? ' text-anchor="' + anchor + '"' : '') + '>' + escapeHtml(text) + '</text>';
}

function wpPoints(points) {
  return points.map(function (p) { return p[0] + ',' + p[1]; }).join(' ');
}

function wpLine(points, cls) {
  return '<polyline points="' + wpPoints(points) + '" class="wp-stroke ' + (cls || 'wp-accent') + '" fill="none" stroke-width="2"' +
    ' stroke-linejoin="round" stroke-linecap="round"/>';
}

function wpArea(points, base, cls) {
  var first = points[0];
  var last = points[points.length - 1];
  return '<polygon points="' + first[0] + ',' + base + ' ' + wpPoints(points) + ' ' + last[0] + ',' + base + '" class="wp-fill ' +
    (cls || 'wp-accent') + '" opacity="0.18"/>';
}

function wpRule(y, x1, x2) {
  return '<line x1="' + (x1 === undefined ? 10 : x1) + '" y1="' + y + '" x2="' + (x2 === undefined ? 210 : x2) + '" y2="' + y +
    '" class="wp-rule" stroke-width="1"/>';
}

// Bars around a zero line: positive up in green, negative down in red.
function wpBars(values, x0, x1, zero, scale, gap) {
  var step = (x1 - x0) / values.length;
  var width = Math.max(2, step - (gap === undefined ? 6 : gap));
  return wpRule(zero, x0 - 4, x1 + 4) + values.map(function (v, i) {
    var h = Math.max(1.5, Math.abs(v) * scale);
    var y = v >= 0 ? zero - h : zero;
    return '<rect x="' + (x0 + i * step + (step - width) / 2).toFixed(1) + '" y="' + y.toFixed(1) + '" width="' + width.toFixed(1) +
      '" height="' + h.toFixed(1) + '" rx="1.5" class="wp-fill ' + (v > 0 ? 'wp-up' : v < 0 ? 'wp-down' : 'wp-flat') + '"/>';
  }).join('');
}

function wpMeter(x, y, width, share, cls) {
  return '<rect x="' + x + '" y="' + y + '" width="' + width + '" height="6" rx="3" class="wp-track"/>' +
    '<rect x="' + x + '" y="' + y + '" width="' + (width * share).toFixed(1) + '" height="6" rx="3" class="wp-fill ' + (cls || 'wp-accent') + '"/>';
}

function wpArcPoint(cx, cy, r, share) {
  var a = share * 2 * Math.PI;
  return (cx + r * Math.sin(a)).toFixed(2) + ' ' + (cy - r * Math.cos(a)).toFixed(2);
}

// A ring: a circle track and an arc of `share` from the top, with an optional centred label.
function wpRing(cx, cy, r, share, cls, label, track) {
  return '<circle cx="' + cx + '" cy="' + cy + '" r="' + r + '" class="wp-stroke ' + (track || 'wp-trackline') + '" fill="none" stroke-width="6"/>' +
    '<path d="M ' + cx + ' ' + (cy - r) + ' A ' + r + ' ' + r + ' 0 ' + (share > 0.5 ? 1 : 0) + ' 1 ' + wpArcPoint(cx, cy, r, share) +
    '" class="wp-stroke ' + (cls || 'wp-accent') + '" fill="none" stroke-width="6" stroke-linecap="round"/>' +
    (label ? wpText(cx, cy + 5, label, 'wp-fig', 14, 'middle') : '');
}

function wpCheck(x, y, ticked) {
  return '<rect x="' + x + '" y="' + y + '" width="10" height="10" rx="2.5" class="wp-stroke ' + (ticked ? 'wp-up' : 'wp-trackline') +
    '" fill="none" stroke-width="1.4"/>' +
    (ticked ? '<path d="M ' + (x + 2.3) + ' ' + (y + 5.2) + ' l 2.2 2.2 l 3.6 -4.4" class="wp-stroke wp-up" fill="none" stroke-width="1.6"/>' : '');
}

// Count chips: wins green, breakeven grey, losses red.
function wpChips(x, y, counts) {
  var classes = ['wp-up', 'wp-flat', 'wp-down'];
  return counts.map(function (n, i) {
    var left = x + i * 30;
    return '<rect x="' + left + '" y="' + y + '" width="26" height="14" rx="7" class="wp-fill ' + classes[i] + '" opacity="0.22"/>' +
      wpText(left + 13, y + 10.5, String(n), classes[i] + ' wp-strong', 9, 'middle');
  }).join('');
}

function wpHalfPoint(cx, cy, r, share) {
  var a = Math.PI * (1 - share);
  return (cx + r * Math.cos(a)).toFixed(2) + ' ' + (cy - r * Math.sin(a)).toFixed(2);
}

function wpHalfArc(cx, cy, r, from, to, cls) {
  return '<path d="M ' + wpHalfPoint(cx, cy, r, from) + ' A ' + r + ' ' + r + ' 0 0 1 ' + wpHalfPoint(cx, cy, r, to) +
    '" class="wp-stroke ' + cls + '" fill="none" stroke-width="7"/>';
}

// A half gauge: red over the whole arc, the win share in green and the even share in grey after it.
function wpHalfGauge(cx, cy, r, win, even) {
  return wpHalfArc(cx, cy, r, 0, 1, 'wp-down') + wpHalfArc(cx, cy, r, 0, win, 'wp-up') +
    (even ? wpHalfArc(cx, cy, r, win, win + even, 'wp-flat') : '');
}

// A bar split in proportional parts: [[value, class], ...].
function wpSplitBar(x, y, width, parts) {
  var total = parts.reduce(function (sum, p) { return sum + p[0]; }, 0) || 1;
  var left = x;
  return parts.map(function (p) {
    var w = width * p[0] / total;
    var rect = '<rect x="' + left.toFixed(1) + '" y="' + y + '" width="' + Math.max(0, w - 2).toFixed(1) + '" height="8" rx="3" class="wp-fill ' + p[1] + '"/>';
    left += w;
    return rect;
  }).join('');
}

function wpMeters(rows, x, labelWidth, width) {
  return rows.map(function (row, i) {
    var y = 26 + i * 28;
    return wpText(x, y, row[0], 'wp-muted', 10) + (row[3] ? wpText(x + labelWidth + width, y, row[3], 'wp-strong', 10, 'end') : '') +
      wpMeter(x, y + 6, labelWidth + width, row[1], row[2]);
  }).join('');
}

function wpCells(x, y, columns, classes, size, gap) {
  return classes.map(function (cls, i) {
    return '<rect x="' + (x + (i % columns) * (size + gap)) + '" y="' + (y + Math.floor(i / columns) * (size + gap)) + '" width="' + size +
      '" height="' + size + '" rx="2" class="wp-fill ' + cls + '"' + (cls === 'wp-track' ? '' : ' opacity="0.85"') + '/>';
  }).join('');
}

function wpPentagon(cx, cy, r) {
  var points = [];
  for (var i = 0; i < 5; i++) {
    var a = -Math.PI / 2 + i * 2 * Math.PI / 5;
    points.push([(cx + r * Math.cos(a)).toFixed(1), (cy + r * Math.sin(a)).toFixed(1)]);
  }
  return points;
}

function wpRadar(cx, cy, r, shares) {
  var outer = wpPentagon(cx, cy, r);
  var shape = shares.map(function (s, i) {
    var a = -Math.PI / 2 + i * 2 * Math.PI / 5;
    return [(cx + r * s * Math.cos(a)).toFixed(1), (cy + r * s * Math.sin(a)).toFixed(1)];
  });
  return '<polygon points="' + wpPoints(outer) + '" class="wp-stroke wp-trackline" fill="none"/>' +
    '<polygon points="' + wpPoints(wpPentagon(cx, cy, r * 0.55)) + '" class="wp-stroke wp-trackline" fill="none"/>' +
    '<polygon points="' + wpPoints(shape) + '" class="wp-fill wp-accent" opacity="0.35"/>' +
    '<polygon points="' + wpPoints(shape) + '" class="wp-stroke wp-accent" fill="none" stroke-width="1.6"/>';
}

function wpStat(value, cls, label) {
  return wpText(12, 40, value, 'wp-fig ' + (cls || ''), 24) + (label ? wpText(12, 58, label, 'wp-muted', 10) : '');
}

// ---- The previews ------------------------------------------------------------------------------

var DROP_HINT = ' Drop it on another key stat to stack them in one card.';

var WIDGET_PREVIEWS = {
  totalMini: ['Net P&L as a single figure with a small line, for tight spaces.', function () {
    return wpText(12, 56, '$12,480', 'wp-fig', 28) + wpText(12, 76, 'Net P&L', 'wp-muted', 11) +
      wpLine([[142, 82], [156, 74], [168, 78], [182, 62], [195, 64], [208, 44]], 'wp-up');
  }],
  weekly: ['P&L for each trading day of the current week.', function () {
    return wpBars([38, -22, 28, 44, -14], 30, 190, 60, 0.9, 14) +
      ['M', 'T', 'W', 'T', 'F'].map(function (d, i) { return wpText(46 + i * 32, 102, d, 'wp-muted', 10, 'middle'); }).join('');
  }],
  monthly: ['Daily P&L across the current month.', function () {
    return wpBars([12, 20, -8, 16, 26, 10, -14, 22, 30, 8, 18, -6, 24, 14, 32, -10, 20, 28, 12, 36], 14, 206, 66, 1.1, 3);
  }],
  daily: ['Today\'s P&L, stepping up or down with each closed trade.', function () {
    var steps = [[12, 88], [48, 88], [48, 70], [84, 70], [84, 76], [120, 76], [120, 52], [156, 52], [156, 40], [208, 40]];
    return wpRule(88) + wpArea(steps, 88, 'wp-up') + wpLine(steps, 'wp-up');
  }],
  calendar: ['A month grid with each day\'s P&L: green, red, or grey for a flat day. Select a day to open its recap.', function () {
    var pattern = 'ugdgutnugugdfnudguugnndgugunuudgnufug';
    var map = { u: 'wp-up', d: 'wp-down', g: 'wp-up', f: 'wp-flat', n: 'wp-track', t: 'wp-flat' };
    return wpCells(38, 4, 7, pattern.slice(0, 35).split('').map(function (c) { return map[c]; }), 17, 4);
  }],
  strategies: ['Net P&L per strategy, best first.', function () {
    return wpMeters([['Breakout', 0.92, 'wp-up'], ['Pullback', 0.6, 'wp-up'], ['Reversal', 0.34, 'wp-down']], 14, 60, 132);
  }],
  recent: ['Your latest trading days with their trades and P&L.', function () {
    var rows = [['Mar 14', 'NQ', '+$420', 'wp-up'], ['Mar 14', 'ES', '+$185', 'wp-up'], ['Mar 13', 'CL', '−$96', 'wp-down'],
      ['Mar 12', 'NQ', '+$240', 'wp-up']];
    return rows.map(function (r, i) {
      var y = 22 + i * 24;
      return wpText(14, y, r[0], 'wp-muted', 10) + wpText(78, y, r[1], 'wp-strong', 11) + wpText(206, y, r[2], r[3], 11, 'end') +
        (i < 3 ? wpRule(y + 9, 14, 206) : '');
    }).join('');
  }],
  score: ['One score out of 100 from win rate, profit factor, win/loss size, green days and discipline.', function () {
    return wpText(14, 52, '72', 'wp-fig', 32) + wpText(56, 52, '/100', 'wp-muted', 12) + wpText(14, 72, 'Trading score', 'wp-muted', 10) +
      wpRadar(160, 56, 40, [0.8, 0.65, 0.9, 0.55, 0.75]);
  }],
  risk: ['Average win compared with average loss.', function () {
    return wpText(14, 36, '2.10', 'wp-fig', 24) + wpText(68, 36, ': 1', 'wp-muted', 14) +
      '<rect x="14" y="52" width="150" height="8" rx="3" class="wp-fill wp-up"/><rect x="14" y="68" width="72" height="8" rx="3" class="wp-fill wp-down"/>' +
      wpText(14, 96, 'Avg win', 'wp-muted', 10) + wpText(60, 96, '+$310', 'wp-up', 10) +
      wpText(112, 96, 'Avg loss', 'wp-muted', 10) + wpText(160, 96, '−$148', 'wp-down', 10);
  }],
  consistency: ['Green days against green plus red (flat days left out), with a day-by-day heatmap.', function () {
    var days = 'uudufuuduuduuudfuudu'.split('').map(function (c) { return c === 'u' ? 'wp-up' : c === 'd' ? 'wp-down' : 'wp-flat'; });
    return wpText(14, 32, '68%', 'wp-fig', 24) + wpText(70, 24, '15 of 22 days green · 2 flat days', 'wp-muted', 9) +
      wpText(70, 38, '3-day streak', 'wp-accent', 9) + wpCells(14, 56, 10, days, 16, 4);
  }],
  drawdown: ['How far equity fell from its high, and when it recovered.', function () {
    var curve = [[12, 20], [40, 34], [70, 62], [96, 84], [122, 70], [150, 48], [178, 30], [208, 20]];
    return wpRule(20, 12, 208) + wpArea(curve, 20, 'wp-down') + wpLine(curve, 'wp-down');
  }],
  insight: ['One observation about your past trades, chosen by fixed rules.', function () {
    return '<path d="M 30 18 a 14 14 0 0 0 -8 25 c 2 2 3 4 3 6 h 10 c 0 -2 1 -4 3 -6 a 14 14 0 0 0 -8 -25 z M 26 54 h 8 M 27 59 h 6"' +
      ' class="wp-stroke wp-accent" fill="none" stroke-width="1.8" stroke-linecap="round"/>' +
      wpText(58, 30, 'Your Tuesdays', 'wp-strong', 13) + wpText(58, 46, 'are your best day', 'wp-strong', 13) +
      '<rect x="58" y="62" width="140" height="6" rx="3" class="wp-track"/><rect x="58" y="76" width="120" height="6" rx="3" class="wp-track"/>' +
      '<rect x="58" y="90" width="84" height="6" rx="3" class="wp-track"/>';
  }],
  accountRules: ['Progress on each account\'s rules, such as profit target and loss limits.', function () {
    return wpMeters([['Profit target', 0.62, 'wp-up', '$3,100 / $5,000'], ['Daily loss limit', 0.3, 'wp-accent', '$300 / $1,000'],
      ['Max drawdown', 0.45, 'wp-down', '$900 / $2,000']], 14, 80, 112);
  }],
  goals: ['Your own goals for today, this week and this month, with streaks.', function () {
    var rows = [['Journal every trade', true], ['Stop after 2 losses', true], ['Max 3 trades', false], ['Review the week', false]];
    return rows.map(function (r, i) {
      var y = 12 + i * 20;
      return wpCheck(14, y, r[1]) + wpText(32, y + 9, r[0], r[1] ? 'wp-muted' : 'wp-strong', 10);
    }).join('') + wpText(206, 100, '6-day streak', 'wp-accent', 10, 'end');
  }],
  commitment: ['How much of your goals you completed over the last 30 days.', function () {
    return wpRing(56, 55, 34, 0.86, 'wp-up', '86') + wpText(110, 50, 'Commitment', 'wp-strong', 13) + wpText(110, 68, 'Last 30 days', 'wp-muted', 10);
  }],
  goalsProgress: ['Daily goals done each day this month.', function () {
    var cells = 'udpmdueddpmeuud'.split('').map(function (c) {
      return c === 'u' || c === 'd' ? 'wp-up' : c === 'p' ? 'wp-accent' : c === 'm' ? 'wp-down' : 'wp-track';
    });
    return wpRing(46, 55, 30, 0.7, 'wp-accent', '70%') + wpCells(96, 24, 5, cells, 18, 5);
  }],
  'j-discipline': ['Share of journalled trades where you followed your plan; tall cards add the score over time.', function () {
    return wpRing(44, 55, 30, 0.82, 'wp-accent', '82') +
      wpMeters([['Followed plan', 0.82, 'wp-up'], ['Partly', 0.12, 'wp-flat'], ['Not followed', 0.06, 'wp-down']], 92, 44, 70);
  }],
  'j-mistakes': ['What each mistake tag cost you, most costly first.', function () {
    return wpMeters([['Moved stop', 0.95, 'wp-down', '−$1,240'], ['FOMO entry', 0.58, 'wp-down', '−$760'],
      ['Oversized', 0.32, 'wp-down', '−$410']], 14, 80, 112);
  }],
  'j-mindset': ['Results grouped by the mindset you recorded on each trade.', function () {
    return wpBars([40, 26, -18, -34], 26, 194, 54, 0.9, 22) +
      ['Calm', 'Focused', 'Rushed', 'Tilted'].map(function (m, i) { return wpText(47 + i * 42, 104, m, 'wp-muted', 9, 'middle'); }).join('');
  }],
  'j-confluence': ['Trades with every confluence ticked compared with trades with fewer.', function () {
    return wpText(14, 30, 'All ticked', 'wp-strong', 11) + wpText(206, 30, '58% win', 'wp-up', 11, 'end') + wpMeter(14, 38, 192, 0.58, 'wp-up') +
      wpText(14, 72, 'Fewer', 'wp-strong', 11) + wpText(206, 72, '41% win', 'wp-muted', 11, 'end') + wpMeter(14, 80, 192, 0.41, 'wp-flat');
  }],
  'j-coverage': ['How many trades in this view have a journal entry.', function () {
    return wpText(14, 44, '84%', 'wp-fig', 28) + wpText(14, 64, '42 of 50 trades journalled', 'wp-muted', 10) + wpMeter(14, 80, 192, 0.84, 'wp-accent');
  }],
  tradeWinRate: ['Wins against wins plus losses; breakeven trades are counted in grey and left out.' + DROP_HINT, function () {
    return wpText(14, 40, '62.1%', 'wp-fig', 24) + wpChips(14, 58, [90, 6, 55]) + wpHalfGauge(160, 80, 40, 0.6, 0.04);
  }],
  avgRR: ['Reward against risk as 1 : R, from your stops and targets or your average win and loss.' + DROP_HINT, function () {
    return wpText(14, 44, '1', 'wp-fig wp-down', 26) + wpText(34, 44, ':', 'wp-muted', 22) + wpText(48, 44, '2.97', 'wp-fig wp-up', 26) +
      wpSplitBar(14, 62, 192, [[1, 'wp-down'], [2.97, 'wp-up']]) + wpText(14, 92, 'Avg win / avg loss', 'wp-muted', 10);
  }],
  dayWinRate: ['Green days against green plus red days; flat days are counted in grey and left out.' + DROP_HINT, function () {
    return wpText(14, 40, '92.3%', 'wp-fig', 24) + wpChips(14, 58, [36, 2, 3]) + wpHalfGauge(160, 80, 40, 0.88, 0.05);
  }],
  avgWinLoss: ['Your average winning trade against your average losing trade.' + DROP_HINT, function () {
    return wpText(14, 40, '2.97', 'wp-fig', 26) + wpSplitBar(14, 58, 192, [[2.97, 'wp-up'], [1, 'wp-down']]) +
      wpText(14, 88, '$2.0K', 'wp-up', 11) + wpText(206, 88, '-$660', 'wp-down', 11, 'end');
  }],
  profitFactor: ['Gross profit divided by gross loss; the ring shows profit\'s share of the two.' + DROP_HINT, function () {
    return wpText(14, 44, '4.86', 'wp-fig', 26) + wpText(14, 64, 'Gross profit / gross loss', 'wp-muted', 10) +
      wpRing(170, 55, 30, 0.83, 'wp-up', '', 'wp-down');
  }],
  scoresOverview: ['Your Trading, Discipline and Commitment scores side by side, with their trend.', function () {
    return [['76', 'Trading', 0.76], ['71', 'Discipline', 0.71], ['86', 'Commitment', 0.86]].map(function (s, i) {
      var cx = 40 + i * 70;
      return wpRing(cx, 46, 24, s[2], 'wp-accent', s[0]) + wpText(cx, 94, s[1], 'wp-muted', 10, 'middle');
    }).join('');
  }],
  timeSession: ['P&L and win rate by hour, weekday and trading session.', function () {
    return wpBars([14, -10, 22, 34, -16, 28, 12], 20, 200, 56, 0.9, 10) +
      wpText(40, 102, 'Asia', 'wp-muted', 9, 'middle') + wpText(110, 102, 'London', 'wp-muted', 9, 'middle') +
      wpText(180, 102, 'New York', 'wp-muted', 9, 'middle');
  }],
  symbols: ['P&L, trades, win rate and profit factor for each instrument.', function () {
    return [['NQ', 0.9, 'wp-up'], ['ES', 0.62, 'wp-up'], ['CL', 0.36, 'wp-down']].map(function (r, i) {
      var y = 18 + i * 30;
      return wpText(14, y + 12, r[0], 'wp-strong', 12) + '<rect x="48" y="' + (y + 3) + '" width="' + (158 * r[1]).toFixed(1) +
        '" height="10" rx="3" class="wp-fill ' + r[2] + '"/>';
    }).join('');
  }],
  streaks: ['Current and longest win and loss streaks, and results after losses in a row.', function () {
    var dots = 'wwlwbwwwww'.split('').map(function (c, i) {
      return '<circle cx="' + (18 + i * 13) + '" cy="58" r="4.5" class="wp-fill ' + (c === 'w' ? 'wp-up' : c === 'l' ? 'wp-down' : 'wp-flat') + '"/>';
    }).join('');
    return wpText(14, 28, '4 wins', 'wp-fig wp-up', 18) + wpText(14, 42, 'Current streak', 'wp-muted', 9) + dots +
      wpText(150, 26, 'Longest win  7', 'wp-muted', 9) + wpText(150, 40, 'Longest loss  3', 'wp-muted', 9) +
      wpText(14, 90, '7 wins · 2 losses · 1 breakeven', 'wp-muted', 10);
  }],
  direction: ['Long against short: trades, win rate, P&L and profit factor.', function () {
    return wpSplitBar(14, 36, 192, [[64, 'wp-accent'], [36, 'wp-flat']]) +
      wpText(14, 70, 'Long', 'wp-muted', 10) + wpText(14, 88, '+$4,580', 'wp-up', 12) +
      wpText(206, 70, 'Short', 'wp-muted', 10, 'end') + wpText(206, 88, '+$7,350', 'wp-up', 12, 'end');
  }],
};
window.WIDGET_PREVIEWS = WIDGET_PREVIEWS;

// ---- Showing and hiding ------------------------------------------------------------------------

var PREVIEW_DELAY_MS = 350;
var previewUi = { item: null, pending: null, timer: 0 };

function previewCard() {
  var card = document.getElementById('widget-preview');
  if (card) return card;
  card = document.createElement('div');
  card.id = 'widget-preview';
  card.setAttribute('role', 'tooltip');
  card.hidden = true;
  card.innerHTML = '<strong class="widget-preview-title"></strong><svg class="widget-preview-sketch" viewBox="0 0 220 110" width="220"' +
    ' height="110" aria-hidden="true"></svg><p class="widget-preview-line"></p>';
  document.body.appendChild(card);
  return card;
}

function previewShown() {
  var card = document.getElementById('widget-preview');
  return !!card && !card.hidden;
}

function libraryItemId(item) {
  return item ? item.getAttribute('data-widget-id') : null;
}

function hideWidgetPreview() {
  clearTimeout(previewUi.timer);
  previewUi.pending = null;
  if (previewUi.item) previewUi.item.removeAttribute('aria-describedby');
  previewUi.item = null;
  var card = document.getElementById('widget-preview');
  if (card) card.hidden = true;
}

// Above the item with an 8 px gap when that leaves 12 px at the top of the window, else below it;
// at the item's left edge, kept 12 px inside the window.
function placeWidgetPreview(card, item) {
  var box = item.getBoundingClientRect();
  var width = card.offsetWidth;
  var height = card.offsetHeight;
  var top = box.top - 8 - height;
  if (top < 12) top = box.bottom + 8;
  top = Math.min(top, window.innerHeight - 12 - height);
  var left = Math.max(12, Math.min(box.left, window.innerWidth - 12 - width));
  card.style.top = Math.round(top) + 'px';
  card.style.left = Math.round(left) + 'px';
}

function showWidgetPreview(item) {
  previewUi.pending = null;
  var id = libraryItemId(item);
  if (!item.isConnected || dashboardUi.dragged || (dragSession && dragSession.active) || !hasOwn(WIDGET_PREVIEWS, id)) {
    hideWidgetPreview();
    return;
  }
  var preview = WIDGET_PREVIEWS[id];
  var card = previewCard();
  card.querySelector('.widget-preview-title').textContent = widgetTitle(id);
  card.querySelector('.widget-preview-sketch').innerHTML = preview[1]();
  card.querySelector('.widget-preview-line').textContent = preview[0];
  if (previewUi.item && previewUi.item !== item) previewUi.item.removeAttribute('aria-describedby');
  previewUi.item = item;
  item.setAttribute('aria-describedby', 'widget-preview');
  card.hidden = false;
  placeWidgetPreview(card, item);
}

// A card already open switches to the new item at once; otherwise it shows after the delay.
function scheduleWidgetPreview(item) {
  if (!hasOwn(WIDGET_PREVIEWS, libraryItemId(item))) {
    hideWidgetPreview();
    return;
  }
  if (previewUi.item === item && previewShown()) return;
  if (previewShown()) {
    showWidgetPreview(item);
    return;
  }
  if (previewUi.pending === item) return;
  clearTimeout(previewUi.timer);
  previewUi.pending = item;
  previewUi.timer = setTimeout(function () { showWidgetPreview(item); }, PREVIEW_DELAY_MS);
}

function libraryItemOf(target) {
  return target && target.closest ? target.closest('.library-item[data-widget-id]') : null;
}

if (typeof document.addEventListener === 'function') {
  document.addEventListener('pointerover', function (event) {
    if (event.pointerType === 'touch') return;
    var item = libraryItemOf(event.target);
    if (item) scheduleWidgetPreview(item);
  });
  // Leaving for another item keeps the card, which the next pointerover switches at once.
  document.addEventListener('pointerout', function (event) {
    var item = libraryItemOf(event.target);
    if (!item || (event.relatedTarget && (item.contains(event.relatedTarget) || libraryItemOf(event.relatedTarget)))) return;
    hideWidgetPreview();
  });
  document.addEventListener('focusin', function (event) {
    var item = libraryItemOf(event.target);
    if (item && item.matches(':focus-visible')) scheduleWidgetPreview(item);
  });
  document.addEventListener('focusout', function (event) {
    if (libraryItemOf(event.target)) hideWidgetPreview();
  });
  document.addEventListener('pointerdown', hideWidgetPreview, true);
  document.addEventListener('keydown', function (event) {
    if (event.key === 'Escape' && previewShown()) hideWidgetPreview();
  });
  window.addEventListener('scroll', hideWidgetPreview, true);
  window.addEventListener('resize', hideWidgetPreview);
}
