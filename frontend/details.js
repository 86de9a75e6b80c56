/*
 * details.js: a widget opened into a larger view. One dialog at a time (id widget-detail-dialog)
 * shows the widget's title, the account in view, one sentence on what the widget measures and a
 * bigger rendering: a full chart with its data table for the P&L charts, the widget's own content
 * otherwise. Total P&L opens the Performance overview instead, a period explorer summed from the
 * snapshot already on the page. Also here: the click hook that opens a detail from a card, the
 * month's P&L beside the calendar's month name, and the retirement of the old "performance"
 * widget from stored layouts.
 *
 * Widget families extend openWidgetDetail and detailExplanation by wrapping them; they run after
 * this script, so the last wrapper runs first.
 */

// The one chart drawn in any detail dialog, or null.
var detailChart = null;

// ---- The retired "performance" widget ------------------------------------------------------------

function dropRetiredWidget(list) {
  return (Array.isArray(list) ? list : []).filter(function (id) { return id !== 'performance'; });
}

(function retirePerformanceWidget() {
  if (Array.isArray(prefs.widgets)) prefs.widgets = dropRetiredWidget(prefs.widgets);
  if (Array.isArray(prefs.rows)) {
    prefs.rows = prefs.rows.map(dropRetiredWidget).filter(function (row) { return row.length > 0; });
  }
  Object.keys(layoutPresets).forEach(function (key) {
    var preset = layoutPresets[key];
    if (preset && Array.isArray(preset.order)) preset.order = dropRetiredWidget(preset.order);
    if (preset && Array.isArray(preset.rows)) {
      preset.rows = preset.rows.map(dropRetiredWidget).filter(function (row) { return row.length > 0; });
    }
  });
})();

// ---- Small globals ---------------------------------------------------------------------------

// Whether the Total P&L card shows its Performance block: the stored choice, else a tall card
// (the card's height is stored under its current id; older layouts stored it as "total").
function showTotalPerformance() {
  if (typeof prefs.totalPerformance === 'boolean') return prefs.totalPerformance;
  var heights = isPlainObject(prefs.heights) ? prefs.heights : {};
  return (hasOwn(heights, 'totalMini') ? heights.totalMini : heights.total) === 'tall';
}

var DETAIL_IGNORED = 'button, select, input, textarea, a, summary, details';

// The click hook of a card: a click on a control inside the card is the control's own.
function expandWidgetClick(event, id) {
  var target = event && event.target;
  if (target && target.closest && target.closest(DETAIL_IGNORED)) return;
  openWidgetDetail(id);
}

var DETAIL_CHART_WIDGETS = ['daily', 'weekly', 'monthly'];

// The points of a P&L chart widget's detail: each {x, y} (y a number or null), the week's also
// with its weekday letter as `label`.
function detailSeries(id) {
  var charts = state && state.data && state.data.charts && typeof state.data.charts === 'object' ? state.data.charts : {};
  var list;
  if (id === 'weekly') list = typeof weeklyChartSeries === 'function' ? weeklyChartSeries() : [];
  else if (id === 'daily') list = charts.today;
  else if (id === 'monthly') list = charts.monthly;
  else list = [];
  return (Array.isArray(list) ? list : []).map(function (p) {
    var point = p && typeof p === 'object' ? p : {};
    var y = typeof point.y === 'number' && isFinite(point.y) ? point.y : null;
    var out = { x: point.x === undefined || point.x === null ? '' : point.x, y: y };
    if (id === 'weekly') out.label = point.label;
    return out;
  });
}

var DETAIL_EXPLANATIONS = {
  daily: 'Today’s cumulative net P&L, in trade order.',
  weekly: 'Cumulative net P&L for the current week.',
  monthly: 'Cumulative net P&L for the current month.',
  risk: 'Average winning trade divided by the absolute average losing trade. This describes realized outcomes, not the risk planned before entry.',
  consistency: 'The share of trading days that closed with positive net P&L. Flat days remain in the total.',
  strategies: 'Net P&L and win rate grouped by the setup tagged on each trade.',
  recent: 'Recent trades from the selected account. Select a date to open its trading journal.',
};

function detailExplanation(id) {
  return hasOwn(DETAIL_EXPLANATIONS, id) ? DETAIL_EXPLANATIONS[id] : '';
}

function destroyDetailChart() {
  if (detailChart) {
    try {
      detailChart.destroy();
    } catch (_) {
      // A chart whose canvas left the page is gone already.
    }
  }
  detailChart = null;
}

function closeWidgetDetail() {
  destroyDetailChart();
  var dialog = document.getElementById('widget-detail-dialog');
  if (dialog && dialog.open) dialog.close();
}

// A render behind an open detail keeps the detail's chart.
var detailsDestroyAllCharts = destroyAllCharts;
destroyAllCharts = function () {
  if (!detailChart || typeof Chart !== 'function' || !Chart.instances) return detailsDestroyAllCharts.apply(this, arguments);
  Object.keys(Chart.instances).forEach(function (key) {
    var chart = Chart.instances[key];
    if (chart && chart !== detailChart) chart.destroy();
  });
  return undefined;
};

// ---- The detail dialog -------------------------------------------------------------------------

// Removes any detail dialog and builds a fresh one from its head and body markup; the backdrop
// closes it and closing destroys its chart.
function newDetailDialog(className, headHtml, bodyHtml) {
  closeWidgetDetail();
  var old = document.getElementById('widget-detail-dialog');
  if (old) old.remove();
  var dialog = document.createElement('dialog');
  dialog.id = 'widget-detail-dialog';
  dialog.className = className;
  dialog.innerHTML = '<div class="detail-dialog-head">' + headHtml + '</div><div class="detail-dialog-body">' + bodyHtml + '</div>';
  dialog.addEventListener('click', function (event) {
    if (event.target === dialog) closeWidgetDetail();
  });
  dialog.addEventListener('close', destroyDetailChart);
  var close = dialog.querySelector('.dialog-x');
  if (close) close.addEventListener('click', closeWidgetDetail);
  document.body.appendChild(dialog);
  return dialog;
}

function detailHeadHtml(title, closeName) {
  return '<div class="detail-dialog-titles"><p class="eyebrow">' + escapeHtml(accountDisplayName(prefs.account)) + '</p>' +
    '<h2>' + escapeHtml(title) + '</h2></div>' +
    '<button type="button" class="dialog-x" aria-label="' + escapeAttr(closeName) + '">×</button>';
}

function detailPnlCell(value) {
  if (value === null || value === undefined) return '—';
  return '<span class="' + pnlTone(value) + '">' + escapeHtml(fmtPnl(value)) + '</span>';
}

function detailChartHtml(id) {
  var points = detailSeries(id);
  var last = 0;
  points.forEach(function (p) { if (p.y !== null) last = p.y; });
  return '<div class="detail-summary ' + pnlTone(last) + '">' + escapeHtml(fmtPnl(last)) + '</div>' +
    '<div class="expanded-chart"><canvas id="expanded-widget-chart"></canvas></div>' +
    '<details class="detail-data" open><summary>' + escapeHtml('Chart data · ' + points.length + ' points') + '</summary>' +
    '<div class="detail-table-wrap"><table class="detail-table"><thead><tr><th scope="col">Date / trade</th>' +
    '<th scope="col">Cumulative P&amp;L</th></tr></thead><tbody>' + points.map(function (p) {
      return '<tr><td>' + escapeHtml(String(p.x)) + '</td><td>' + detailPnlCell(p.y) + '</td></tr>';
    }).join('') + '</tbody></table></div></details>';
}

function dayLinkHtml(date) {
  return '<button type="button" class="text-link detail-day-link" data-act="detail-day" data-day="' + escapeAttr(date) + '">' +
    escapeHtml(/^\d{4}-\d{2}-\d{2}$/.test(String(date)) ? formatDate(String(date), 'weekdayShortYear') : String(date)) + '</button>';
}

function detailGenericHtml(id) {
  var snap = state.data || {};
  var content = widgetContent(id);
  var html = '<div class="expanded-widget-content">' + (content === undefined || content === null ? '' : content) + '</div>';
  if (id === 'risk') {
    var a = snap.analytics && typeof snap.analytics === 'object' ? snap.analytics : {};
    html += '<div class="detail-stat-row">' +
      '<div class="detail-stat"><span>Winning trades</span><strong>' + escapeHtml(String(Number(a.wins) || 0)) + '</strong></div>' +
      '<div class="detail-stat"><span>Gross profit</span><strong>' + detailPnlCell(a.grossProfit) + '</strong></div>' +
      '<div class="detail-stat"><span>Gross loss</span><strong>' + detailPnlCell(a.grossLoss) + '</strong></div></div>';
  } else if (id === 'consistency') {
    var days = snap.calendarTrades && typeof snap.calendarTrades === 'object' ? snap.calendarTrades : {};
    html += '<div class="detail-table-wrap"><table class="detail-table"><thead><tr><th scope="col">Trading day</th>' +
      '<th scope="col">Net P&amp;L</th></tr></thead><tbody>' + Object.keys(days).map(function (date) {
        return '<tr><td>' + dayLinkHtml(date) + '</td><td>' + detailPnlCell(days[date]) + '</td></tr>';
      }).join('') + '</tbody></table></div>';
  }
  return html;
}

function detailChartConfig(id, points) {
  var colors = chartColors();
  var type = prefs.types && prefs.types[id] === 'bar' ? 'bar' : 'line';
  return {
    type: type,
    data: {
      labels: points.map(function (p) { return id === 'weekly' ? p.label : p.x; }),
      datasets: [{
        data: points.map(function (p) { return p.y; }),
        borderColor: colors.accent,
        backgroundColor: colors.accent + '30',
        borderWidth: 2,
        pointRadius: 2,
        fill: true,
        tension: 0.25,
        spanGaps: false,
      }],
    },
    plugins: type === 'line' ? [latestPointPlugin] : [],
    options: {
      responsive: true,
      maintainAspectRatio: false,
      animation: false,
      plugins: { legend: { display: false } },
      scales: {
        x: { grid: { color: colors.border }, ticks: { color: colors.secondary, maxTicksLimit: id === 'weekly' ? 7 : 8, autoSkip: id !== 'weekly' } },
        y: { grid: { color: colors.border }, ticks: { color: colors.secondary } },
      },
    },
  };
}

function openWidgetDetail(id) {
  if (dashboardUi.editing) return;
  var chart = DETAIL_CHART_WIDGETS.indexOf(id) !== -1;
  var dialog = newDetailDialog('widget-detail-dialog', detailHeadHtml(widgetTitle(id), 'Close widget details'),
    '<p class="detail-explanation">' + escapeHtml(detailExplanation(id)) + '</p>' + (chart ? detailChartHtml(id) : detailGenericHtml(id)));
  dialog.showModal();
  if (!chart || typeof Chart !== 'function') return;
  var canvas = dialog.querySelector('#expanded-widget-chart');
  destroyDetailChart();
  detailChart = new Chart(canvas, detailChartConfig(id, detailSeries(id)));
}

PAGE_ACTIONS['detail-day'] = function (el) {
  var day = el.getAttribute('data-day');
  closeWidgetDetail();
  if (typeof openDayRecap === 'function') openDayRecap(day);
};

// ---- Performance overview ------------------------------------------------------------------------

var pnlView = { period: 'all', mode: 'cumulative', type: 'line', from: '', to: '' };

function snapMap(snap, key) {
  var value = snap && snap[key];
  return value && typeof value === 'object' && !Array.isArray(value) ? value : {};
}

// The Monday of a date key's week.
function mondayOf(key) {
  var d = calNoon(key);
  var monday = new Date(d.getFullYear(), d.getMonth(), d.getDate() - ((d.getDay() + 6) % 7), 12);
  return calDayKey(monday.getFullYear(), monday.getMonth(), monday.getDate());
}

// The explorer's figures for a view over a snapshot (both default to the page's own): the days of
// the period with their running sums, the period's trades and what they add up to.
function pnlExplorerData(view, snapshot) {
  var v = view || pnlView;
  var snap = snapshot || (state && state.data) || {};
  var calendar = snapMap(snap, 'calendarTrades');
  var daily = snapMap(snap, 'dailyTrades');
  var keys = Object.keys(calendar).filter(function (k) { return /^\d{4}-\d{2}-\d{2}$/.test(k); }).sort();
  var end = keys.length ? keys[keys.length - 1] : localIso(new Date());
  var first = keys.length ? keys[0] : end;
  var start = first;
  var finish = end;
  if (v.period === 'month') start = end.slice(0, 8) + '01';
  else if (v.period === 'week') start = mondayOf(end);
  else if (v.period === 'custom') {
    start = v.from || first;
    finish = v.to || end;
  }
  var balance = snapMap(snap, 'balance');
  var equityStart = typeof balance.equityStart === 'number' && isFinite(balance.equityStart) ? balance.equityStart : null;
  var before = 0;
  keys.forEach(function (k) { if (k < start) before += Number(calendar[k]) || 0; });
  var rows = [];
  var trades = [];
  var running = 0;
  keys.forEach(function (date) {
    if (date < start || date > finish) return;
    var pnl = Number(calendar[date]) || 0;
    running += pnl;
    var list = Array.isArray(daily[date]) ? daily[date] : [];
    list.forEach(function (t) {
      if (t && typeof t.pnl === 'number' && isFinite(t.pnl)) trades.push(t);
    });
    rows.push({ date: date, pnl: pnl, cumulative: running, equity: equityStart === null ? null : equityStart + before + running, count: list.length });
  });
  var wins = 0;
  var losses = 0;
  var breakeven = 0;
  var grossWin = 0;
  var grossLoss = 0;
  trades.forEach(function (t) {
    if (t.outcome === 'win') wins += 1;
    else if (t.outcome === 'loss') losses += 1;
    else if (t.outcome === 'breakeven') breakeven += 1;
    if (t.pnl > 0) grossWin += t.pnl;
    else if (t.pnl < 0) grossLoss -= t.pnl;
  });
  var total = rows.reduce(function (sum, r) { return sum + r.pnl; }, 0);
  var peak = 0;
  var drawdown = 0;
  rows.forEach(function (r) {
    peak = Math.max(peak, r.cumulative);
    drawdown = Math.max(drawdown, peak - r.cumulative);
  });
  var pf = grossLoss > 0 ? grossWin / grossLoss : grossWin > 0 ? '∞' : 0;
  return {
    rows: rows,
    trades: trades,
    start: start,
    finish: finish,
    total: total,
    wins: wins,
    losses: losses,
    breakeven: breakeven,
    winRate: wins + losses ? wins / (wins + losses) * 100 : null,
    pf: pf,
    drawdown: drawdown,
    average: trades.length ? total / trades.length : 0,
    equityAvailable: equityStart !== null,
  };
}

// The best and the worst day of the rows; on equal values the later day.
function pnlBestWorst(rows) {
  var best = null;
  var worst = null;
  (rows || []).forEach(function (r) {
    if (!best || r.pnl >= best.pnl) best = r;
    if (!worst || r.pnl <= worst.pnl) worst = r;
  });
  return { best: best, worst: worst };
}

var PNL_PERIODS = [['all', 'All time'], ['month', 'This month'], ['week', 'This week'], ['custom', 'Custom']];
var PNL_METRICS = [['cumulative', 'Cumulative P&L'], ['daily', 'Daily P&L'], ['equity', 'Account equity']];
var PNL_HINTS = {
  equity: 'Equity includes the starting balance and earlier trading results.',
  daily: 'Each point shows that day’s net result.',
  cumulative: 'Cumulative P&L starts at zero for the selected period.',
};
var PNL_STYLE_ICONS = {
  line: '<svg viewBox="0 0 24 24" width="16" height="16" aria-hidden="true" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"><path d="M3 17l5-5 4 3 8-8"/></svg>',
  bar: '<svg viewBox="0 0 24 24" width="16" height="16" aria-hidden="true" fill="currentColor"><rect x="4" y="11" width="4" height="9" rx="1"/><rect x="10" y="6" width="4" height="14" rx="1"/><rect x="16" y="13" width="4" height="7" rx="1"/></svg>',
};

function pnlExplorerOpen() {
  var dialog = document.getElementById('widget-detail-dialog');
  return dialog && dialog.open && dialog.classList.contains('pnl-explorer') ? dialog : null;
}

function pnlControlsHtml() {
  return '<div class="pnl-controls">' +
    '<div class="pnl-periods" role="group" aria-label="Performance period">' + PNL_PERIODS.map(function (p) {
      return '<button type="button" class="pnl-period" data-pnl-period="' + p[0] + '" aria-pressed="' +
        (pnlView.period === p[0] ? 'true' : 'false') + '">' + escapeHtml(p[1]) + '</button>';
    }).join('') + '</div>' +
    '<select class="pnl-metric" aria-label="Performance chart metric">' + PNL_METRICS.map(function (m) {
      return '<option value="' + m[0] + '"' + (pnlView.mode === m[0] ? ' selected' : '') + '>' + escapeHtml(m[1]) + '</option>';
    }).join('') + '</select>' +
    '<div class="pnl-styles" role="group" aria-label="Performance chart style">' + ['line', 'bar'].map(function (type) {
      return '<button type="button" class="pnl-style" data-pnl-type="' + type + '" aria-label="Performance ' + type + ' chart" aria-pressed="' +
        (pnlView.type === type ? 'true' : 'false') + '">' + PNL_STYLE_ICONS[type] + '</button>';
    }).join('') + '</div>' +
    '<div class="pnl-dates"' + (pnlView.period === 'custom' ? '' : ' hidden') + '>' +
    '<label>From <input type="date" class="pnl-from" aria-label="Performance start date" value="' + escapeAttr(pnlView.from) + '"></label>' +
    '<label>To <input type="date" class="pnl-to" aria-label="Performance end date" value="' + escapeAttr(pnlView.to) + '"></label></div>' +
    '</div><div id="pnl-explorer-results" aria-live="polite"></div>';
}

function openPnlExplorer() {
  pnlView = {
    period: 'all',
    mode: state.equityMode === 'equity' ? 'equity' : 'cumulative',
    type: prefs.types && prefs.types.total === 'bar' ? 'bar' : 'line',
    from: '',
    to: '',
  };
  var dialog = newDetailDialog('widget-detail-dialog pnl-explorer', detailHeadHtml('Performance overview', 'Close performance overview'),
    pnlControlsHtml());
  dialog.addEventListener('click', function (event) {
    var el = event.target && event.target.closest ? event.target.closest('[data-pnl-period], [data-pnl-type]') : null;
    if (!el) return;
    if (el.hasAttribute('data-pnl-period')) setPnlView('period', el.getAttribute('data-pnl-period'));
    else setPnlView('type', el.getAttribute('data-pnl-type'));
  });
  dialog.addEventListener('change', function (event) {
    var el = event.target;
    if (!el || !el.classList) return;
    if (el.classList.contains('pnl-metric')) setPnlView('mode', el.value);
    else if (el.classList.contains('pnl-from')) setPnlView('from', el.value);
    else if (el.classList.contains('pnl-to')) setPnlView('to', el.value);
  });
  dialog.showModal();
  renderPnlExplorer();
}

function setPnlView(key, value) {
  if (!hasOwn(pnlView, key)) return;
  pnlView[key] = value === null || value === undefined ? '' : String(value);
  renderPnlExplorer();
}

function pnlMessageHtml(text) {
  return '<p class="pnl-message">' + escapeHtml(text) + '</p>';
}

function pnlDateText(date) {
  return /^\d{4}-\d{2}-\d{2}$/.test(String(date)) ? formatDate(String(date), 'shortYear') : String(date || '');
}

function pnlResultsHtml(data) {
  var days = data.rows.length;
  var pick = pnlBestWorst(data.rows);
  var record = data.wins + 'W / ' + data.losses + 'L' + (data.breakeven ? ' / ' + data.breakeven + ' BE' : '');
  var pf = data.pf === '∞' ? '∞' : Number(data.pf).toFixed(2);
  var dayFigure = function (label, row) {
    return '<div class="pnl-day"><span class="pnl-label">' + label + '</span>' +
      (row ? '<strong class="' + pnlTone(row.pnl) + '">' + escapeHtml(fmtPnl(row.pnl)) + '</strong><span class="pnl-sub">' +
        escapeHtml(pnlDateText(row.date)) + '</span>'
        : '<strong>—</strong><span class="pnl-sub">No data</span>') + '</div>';
  };
  return '<div class="pnl-headline"><div class="pnl-net"><span class="pnl-label">Net P&amp;L · selected period</span>' +
    '<strong class="pnl-total ' + pnlTone(data.total) + '">' + escapeHtml(fmtPnl(data.total)) + '</strong>' +
    '<span class="pnl-sub">' + escapeHtml(pnlDateText(data.start) + ' — ' + pnlDateText(data.finish)) + '</span></div>' +
    '<div class="pnl-count"><span class="pnl-label">Trades</span><strong class="pnl-trades">' + data.trades.length + '</strong>' +
    '<span class="pnl-sub">' + days + ' trading days</span></div></div>' +
    '<div class="pnl-figures">' +
    '<div class="pnl-figure"><span class="pnl-label">Win rate</span><strong>' + escapeHtml(fmtWinRate(data.winRate, 1)) +
    '</strong><span class="pnl-sub">' + escapeHtml(record) + '</span></div>' +
    '<div class="pnl-figure"><span class="pnl-label">Profit factor</span><strong>' + escapeHtml(pf) + '</strong></div>' +
    '<div class="pnl-figure"><span class="pnl-label">Average trade</span><strong class="' + pnlTone(data.average) + '">' +
    escapeHtml(fmtPnl(data.average)) + '</strong></div>' +
    '<div class="pnl-figure"><span class="pnl-label">Daily drawdown</span><strong class="' + pnlTone(-data.drawdown) + '">' +
    escapeHtml(fmtPnl(-data.drawdown)) + '</strong></div></div>' +
    (days ? '<div class="pnl-chart"><canvas id="pnl-explorer-chart"></canvas></div>'
      : pnlMessageHtml('No trades in this period. Choose another date range.')) +
    '<p class="pnl-hint">' + escapeHtml(PNL_HINTS[pnlView.mode] + ' Select a chart point or a table row to open that day’s journal.') + '</p>' +
    '<div class="pnl-days">' + dayFigure('Best day', pick.best) + dayFigure('Worst day', pick.worst) + '</div>' +
    '<details class="detail-data pnl-breakdown"><summary>' + escapeHtml('Daily breakdown · ' + days + ' days') + '</summary>' +
    '<div class="detail-table-wrap"><table class="detail-table"><thead><tr><th scope="col">Trading day</th><th scope="col">Trades</th>' +
    '<th scope="col">Daily P&amp;L</th><th scope="col">Cumulative P&amp;L</th></tr></thead><tbody>' + data.rows.map(function (r) {
      return '<tr><td>' + dayLinkHtml(r.date) + '</td><td>' + r.count + '</td><td>' + detailPnlCell(r.pnl) + '</td><td>' +
        detailPnlCell(r.cumulative) + '</td></tr>';
    }).join('') + '</tbody></table></div></details>';
}

function pnlChartConfig(data) {
  var colors = chartColors();
  var rows = data.rows;
  var key = pnlView.mode === 'equity' ? 'equity' : pnlView.mode === 'daily' ? 'pnl' : 'cumulative';
  return {
    type: pnlView.type === 'bar' ? 'bar' : 'line',
    data: {
      labels: rows.map(function (r) { return r.date; }),
      datasets: [{
        data: rows.map(function (r) { return r[key]; }),
        borderColor: colors.accent,
        backgroundColor: colors.accent + '40',
        fill: true,
        pointRadius: 3,
        pointHitRadius: 18,
        borderWidth: 2,
        tension: 0.25,
      }],
    },
    plugins: pnlView.type === 'bar' ? [] : [latestPointPlugin],
    options: {
      responsive: true,
      maintainAspectRatio: false,
      animation: false,
      interaction: { mode: 'index', intersect: false, axis: 'x' },
      plugins: { legend: { display: false } },
      onClick: function (_event, elements) {
        var hit = elements && elements[0];
        var row = hit ? rows[hit.index] : null;
        if (!row) return;
        closeWidgetDetail();
        if (typeof openDayRecap === 'function') openDayRecap(row.date);
      },
      scales: {
        x: { grid: { display: false }, ticks: { color: colors.secondary, maxTicksLimit: 8 } },
        y: {
          grid: { color: colors.border },
          ticks: {
            color: colors.secondary,
            callback: function (value) { return moneyPrefix() + Number(value).toLocaleString('en-US'); },
          },
        },
      },
    },
  };
}

function renderPnlExplorer() {
  var dialog = pnlExplorerOpen();
  if (!dialog) return;
  destroyDetailChart();
  dialog.querySelectorAll('[data-pnl-period]').forEach(function (b) {
    b.setAttribute('aria-pressed', b.getAttribute('data-pnl-period') === pnlView.period ? 'true' : 'false');
  });
  dialog.querySelectorAll('[data-pnl-type]').forEach(function (b) {
    b.setAttribute('aria-pressed', b.getAttribute('data-pnl-type') === pnlView.type ? 'true' : 'false');
  });
  var dates = dialog.querySelector('.pnl-dates');
  if (dates) dates.hidden = pnlView.period !== 'custom';
  var results = dialog.querySelector('#pnl-explorer-results');
  if (!results) return;
  var snap = state.data || {};
  var balance = snapMap(snap, 'balance');
  if (pnlView.mode === 'equity' && !(typeof balance.equityStart === 'number' && isFinite(balance.equityStart))) {
    results.innerHTML = pnlMessageHtml('Account equity needs a starting balance for every included account. Open the account switcher and select the settings button beside an account to add one.');
    return;
  }
  var data = pnlExplorerData(pnlView, snap);
  if (data.start > data.finish) {
    results.innerHTML = pnlMessageHtml('Choose a start date on or before the end date.');
    return;
  }
  results.innerHTML = pnlResultsHtml(data);
  var canvas = results.querySelector('#pnl-explorer-chart');
  if (canvas && typeof Chart === 'function') detailChart = new Chart(canvas, pnlChartConfig(data));
}

// ---- Hooks into the cards ----------------------------------------------------------------------

function calendarMonthPnl() {
  var d = state.currentDate instanceof Date && !isNaN(state.currentDate) ? state.currentDate : new Date();
  var month = d.getFullYear() + '-' + (d.getMonth() < 9 ? '0' : '') + (d.getMonth() + 1);
  var days = snapMap(state.data, 'calendarTrades');
  var total = 0;
  Object.keys(days).forEach(function (key) { if (key.indexOf(month) === 0) total += Number(days[key]) || 0; });
  return total;
}

// Outside customize mode cards are zoomable; the trading score loses its long explanation and the
// calendar's month name gains the month's P&L.
var detailsWidgetHtml = widgetHtml;
widgetHtml = function (id) {
  var html = detailsWidgetHtml.apply(this, arguments);
  if (!dashboardUi.editing && id !== 'calendar') html = html.replace('class="qx-widget ', 'class="qx-widget is-expandable ');
  if (id === 'score') html = html.replace(/<details class="score-explanation"[\s\S]*?<\/details>/, '');
  if (id === 'calendar') {
    html = html.replace(/<span class="cal-month">([\s\S]*?)<\/span>/, function (whole) {
      var total = calendarMonthPnl();
      return '<div class="calendar-month-heading">' + whole + '<span class="calendar-month-pnl ' + pnlTone(total) +
        '" aria-label="Monthly P&amp;L">' + escapeHtml(fmtPnl(total)) + '</span></div>';
    });
  }
  return html;
};

// One delegated listener stands for every card's click hook; the global is read at the click, so
// a later replacement of expandWidgetClick applies.
document.addEventListener('click', function (event) {
  if (dashboardUi.editing) return;
  var card = event.target && event.target.closest ? event.target.closest('.qx-widget[data-widget]') : null;
  if (!card || card.classList.contains('rail-widget') || !card.closest('#app')) return;
  var id = card.getAttribute('data-widget');
  if (id === 'calendar') return;
  expandWidgetClick(event, id);
});
