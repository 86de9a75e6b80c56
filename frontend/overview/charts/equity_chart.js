/*
 * equity_chart.js: what every dashboard chart shares (series and kinds, colours from the theme,
 * point texts, the zero line, the latest-point dot, keyboard reading and the live region), and
 * the Total P&L line. The three scripts after it add Today, This week, This month and Drawdown.
 *
 * These scripts load before app.js: they only define globals, and read the page's state and
 * helpers when a chart is drawn.
 */

// The widget ids that carry a chart of this family, in drawing order.
var CHART_WIDGETS = ['totalMini', 'daily', 'weekly', 'monthly', 'drawdown'];

// Colours of the theme at drawing time, with the fallbacks of a page not yet themed.
function chartColors() {
  var css = getComputedStyle(document.documentElement);
  var read = function (name, fallback) { return (css.getPropertyValue(name) || '').trim() || fallback; };
  return {
    accent: read('--accent', '#9bc9ee'),
    secondary: read('--text-secondary', '#94a0af'),
    border: read('--border', '#1b222c'),
    text: read('--text', '#eaf0f6'),
    card: read('--bg-card', '#090d12'),
    elevated: read('--bg-elevated', '#12171e'),
    red: read('--red', '#ef8993'),
  };
}

function chartSnapshotCharts() {
  var charts = state && state.data && state.data.charts;
  return charts && typeof charts === 'object' ? charts : {};
}

function chartKind(id) {
  if (id === 'drawdown') return 'drawdown';
  if (id === 'totalMini' && typeof totalShowsEquity === 'function' && totalShowsEquity()) return 'equity';
  return 'pnl';
}

// The points of one widget's chart; each later chart script answers for its own ids.
function chartSeries(id) {
  var charts = chartSnapshotCharts();
  if (id === 'totalMini') {
    var list = chartKind(id) === 'equity' ? charts.equity : charts.pnl;
    return Array.isArray(list) ? list : [];
  }
  return [];
}

function chartFinite(v) {
  return typeof v === 'number' && isFinite(v);
}

// The largest and the smallest of a list of numbers, as Math.max and Math.min give them (NaN when
// any value is NaN, -Infinity and Infinity for an empty list). Spreading a list into Math.max
// passes each value as an argument, which overflows the stack for a few hundred thousand trades.
function listMax(values) {
  var high = -Infinity;
  for (var i = 0; i < values.length; i++) {
    var v = +values[i];
    if (v !== v) return NaN;
    if (v > high) high = v;
  }
  return high;
}

function listMin(values) {
  var low = Infinity;
  for (var i = 0; i < values.length; i++) {
    var v = +values[i];
    if (v !== v) return NaN;
    if (v < low) low = v;
  }
  return low;
}

// The calendar day a point stands for: its date, else the date that begins its label.
function chartPointDate(point) {
  if (!point) return '';
  if (typeof point.date === 'string' && point.date) return point.date.slice(0, 10);
  var x = typeof point.x === 'string' ? point.x : '';
  return /^\d{4}-\d{2}-\d{2}/.test(x) ? x.slice(0, 10) : '';
}

function chartPointLabel(point) {
  if (!point) return '';
  if (point.start) return 'Start of range';
  var day = chartPointDate(point);
  var x = point.x === null || point.x === undefined ? '' : String(point.x);
  if (day) {
    var time = x.length > 10 ? /(\d{2}):(\d{2})/.exec(x.slice(10)) : null;
    return formatDate(day, 'long') + (time ? ' ' + time[1] + ':' + time[2] : '');
  }
  return x;
}

function chartValueText(value, kind) {
  if (!chartFinite(value)) return 'No result yet';
  return kind === 'equity' ? fmtMoney(value) : fmtPnl(value);
}

function chartPointLines(point, kind) {
  if (!point || !chartFinite(point.y)) return ['No result yet'];
  var first = kind === 'equity' ? 'Equity ' + fmtMoney(point.y)
    : kind === 'drawdown' ? 'Below high ' + fmtMoney(point.y)
      : 'Cumulative P&L ' + fmtPnl(point.y);
  var lines = [first];
  if (point.rowIndex !== undefined && point.rowIndex !== null) {
    var trade = ('Trade ' + (point.symbol || '') + ' ' + (point.side || '') + ' ' + fmtPnl(point.pnl))
      .replace(/\s+/g, ' ').trim();
    if (point.setup) trade += ' (' + point.setup + ')';
    lines.push(trade);
    return lines;
  }
  var days = state && state.data && state.data.calendarDays ? state.data.calendarDays : {};
  var day = point.day && typeof point.day === 'object' ? point.day : days[chartPointDate(point)];
  if (day && !point.start) {
    lines.push('Day ' + fmtPnl(day.pnl) + ', ' + (day.trades || 0) + ' trades (' + (day.wins || 0) + 'W / ' +
      (day.losses || 0) + 'L)');
  } else if (point.start) {
    lines.push('Before the first trade in range');
  }
  return lines;
}

// ---- Live region and keyboard reading --------------------------------------------------------

function chartAnnounce(text) {
  var live = document.getElementById('chart-live');
  if (!live) {
    live = document.createElement('p');
    live.id = 'chart-live';
    live.className = 'sr-only';
    live.setAttribute('aria-live', 'polite');
    document.body.appendChild(live);
  }
  live.textContent = text;
}

function enableChartKeyboard(chart, canvas, series, kind, title) {
  if (!chart || !canvas) return;
  var points = Array.isArray(series) ? series : [];
  canvas.tabIndex = 0;
  canvas.setAttribute('role', 'img');
  var label = points.length
    ? title + '. ' + points.length + ' points. Latest ' + chartPointLines(points[points.length - 1], kind)[0] +
      '. Use left and right arrow keys to move between points.'
    : title + '. No data.';
  canvas.setAttribute('aria-label', label);
  var index = -1;
  var show = function () {
    var active = [{ datasetIndex: 0, index: index }];
    var meta = chart.getDatasetMeta(0);
    var el = meta && meta.data ? meta.data[index] : null;
    chart.setActiveElements(active);
    if (chart.tooltip) chart.tooltip.setActiveElements(active, el ? { x: el.x, y: el.y } : { x: 0, y: 0 });
    chart.update('none');
    var p = points[index];
    chartAnnounce(chartPointLabel(p) + ': ' + chartPointLines(p, kind).join('. '));
  };
  var hide = function () {
    chart.setActiveElements([]);
    if (chart.tooltip) chart.tooltip.setActiveElements([], { x: 0, y: 0 });
    chart.update('none');
  };
  canvas.addEventListener('keydown', function (event) {
    if (!points.length) return;
    var key = event.key;
    if (key === 'ArrowLeft' || key === 'ArrowRight') {
      if (index < 0) index = points.length - 1;
      else index += key === 'ArrowLeft' ? -1 : 1;
    } else if (key === 'Home') {
      index = 0;
    } else if (key === 'End') {
      index = points.length - 1;
    } else if (key === 'Escape') {
      event.preventDefault();
      index = -1;
      hide();
      return;
    } else if (key === 'Enter') {
      if (index < 0) return;
      event.preventDefault();
      var day = chartPointDate(points[index]);
      var calendar = state && state.data && state.data.calendarTrades ? state.data.calendarTrades : {};
      if (day && Object.prototype.hasOwnProperty.call(calendar, day) && typeof openDayRecap === 'function') {
        openDayRecap(day);
      }
      return;
    } else {
      return;
    }
    event.preventDefault();
    index = Math.max(0, Math.min(points.length - 1, index));
    show();
  });
  canvas.addEventListener('blur', function () {
    if (index >= 0) hide();
  });
}

// ---- Plug-ins -------------------------------------------------------------------------------

// A dashed line across the plot at the zero (or the starting balance when drawing equity).
var zeroLinePlugin = {
  id: 'zeroLine',
  beforeDatasetsDraw: function (chart, _args, options) {
    if (!options || !options.enabled) return;
    var scale = chart.scales.y;
    var area = chart.chartArea;
    if (!scale || !area) return;
    var value = chartFinite(options.value) ? options.value : 0;
    if (value < scale.min || value > scale.max) return;
    var y = scale.getPixelForValue(value);
    var ctx = chart.ctx;
    ctx.save();
    ctx.strokeStyle = options.color || '#94a0af';
    ctx.globalAlpha = 0.55;
    ctx.lineWidth = 1;
    ctx.setLineDash([4, 4]);
    ctx.beginPath();
    ctx.moveTo(area.left, y);
    ctx.lineTo(area.right, y);
    ctx.stroke();
    ctx.restore();
  },
};

// The same line for charts whose options name it qxZeroLine (the strategies page's charts).
var qxZeroLinePlugin = { id: 'qxZeroLine', beforeDatasetsDraw: zeroLinePlugin.beforeDatasetsDraw };

// A dot over the last point with a value; its halo pulses through the style sheets. While a line
// chart reveals, its data (not its grid or labels) is clipped at the reveal edge, and the dot
// rides that edge.
var latestPointPlugin = {
  id: 'latestPoint',
  beforeDatasetsDraw: function (chart) {
    if (typeof chart.$revealX !== 'number') return;
    var area = chart.chartArea;
    chart.ctx.save();
    chart.ctx.beginPath();
    chart.ctx.rect(0, 0, chart.$revealX, area ? area.bottom + 8 : chart.height);
    chart.ctx.clip();
    chart.$clipped = true;
  },
  afterDatasetsDraw: function (chart) {
    if (!chart.$clipped) return;
    chart.$clipped = false;
    chart.ctx.restore();
  },
  afterDraw: function (chart) {
    latestPointDot(chart);
    if (typeof lineReveal === 'function') lineReveal(chart);
  },
  afterDestroy: function (chart) {
    if (chart.$latestDot) chart.$latestDot.remove();
    chart.$latestDot = null;
  },
};

function latestPointDot(chart) {
  var canvas = chart.canvas;
  var holder = canvas && canvas.parentNode;
  if (!holder) return;
  var data = chart.data.datasets[0] ? chart.data.datasets[0].data : [];
  var last = -1;
  for (var i = data.length - 1; i >= 0; i--) {
    if (chartFinite(data[i])) { last = i; break; }
  }
  var dot = chart.$latestDot;
  if (last < 0) {
    if (dot) dot.hidden = true;
    return;
  }
  var el = chart.getDatasetMeta(0).data[last];
  if (!el) return;
  if (!dot || !dot.isConnected) {
    dot = document.createElement('span');
    dot.className = 'chart-latest-dot';
    dot.setAttribute('aria-hidden', 'true');
    holder.appendChild(dot);
    chart.$latestDot = dot;
  }
  dot.hidden = false;
  var x = el.x;
  var y = el.y;
  if (typeof chart.$revealX === 'number' && chart.$revealX < el.x && typeof lineYAt === 'function') {
    x = chart.$revealX;
    var at = lineYAt(chart, x);
    if (at !== null) y = at;
  }
  dot.style.left = (canvas.offsetLeft + x) + 'px';
  dot.style.top = (canvas.offsetTop + y) + 'px';
  dot.style.setProperty('--dot-color', chart.data.datasets[0].borderColor);
}

// Bars grow from the axis once, while the page opens (only when motion is allowed).
var chartEntrancePlugin = {
  id: 'chartEntrance',
  beforeInit: function (chart) {
    if (chart.canvas) chart.canvas.classList.add('is-bar');
  },
  afterDraw: function (chart) {
    if (chart.$barsQueued || typeof growBars !== 'function') return;
    chart.$barsQueued = true;
    requestAnimationFrame(function () { growBars(chart); });
  },
};

// ---- Configuration --------------------------------------------------------------------------

// Compact money for axis ticks: "-$1.2K", "$350".
function chartTick(value) {
  var n = Number(value);
  if (!isFinite(n)) return '';
  var abs = Math.abs(n);
  var text = new Intl.NumberFormat('en-US', { notation: 'compact', maximumFractionDigits: 1 }).format(abs);
  return (n < 0 ? '-' : '') + moneyPrefix() + text;
}

var SMALL_CHART_WIDGETS = ['daily', 'weekly', 'monthly', 'totalMini'];

function chartConfig(id, series) {
  var points = Array.isArray(series) ? series : [];
  var kind = chartKind(id);
  var colors = chartColors();
  var type = id === 'drawdown' ? 'line'
    : (prefs.types && prefs.types[id] === 'bar' ? 'bar' : 'line');
  var color = id === 'drawdown' ? colors.red : colors.accent;
  var line = type === 'line';
  var dots = id === 'daily' && line && todayTradePoints(points) <= 40;
  var plugins = [];
  if (!line) plugins.push(chartEntrancePlugin);
  if (id === 'drawdown' && typeof drawdownMarksPlugin === 'object') plugins.push(drawdownMarksPlugin);
  if (line) plugins.push(latestPointPlugin);
  var values = points.map(function (p) { return p && chartFinite(p.y) ? p.y : null; });
  var equityStart = state.data && state.data.balance ? state.data.balance.equityStart : null;
  var small = SMALL_CHART_WIDGETS.indexOf(id) !== -1;
  var finite = values.filter(chartFinite);
  var high = finite.length ? listMax(finite) : 0;
  var yAxis = {
    position: 'right',
    beginAtZero: kind !== 'equity',
    grid: { color: colors.border, drawTicks: false },
    border: { display: false },
    ticks: { color: colors.secondary, font: { size: 12 }, maxTicksLimit: 4, callback: chartTick },
  };
  if (line && high > 0) yAxis.suggestedMax = high * 1.06;
  if (id === 'daily' && typeof centredAxis === 'function') Object.assign(yAxis, centredAxis(points));
  if (id === 'drawdown' && typeof drawdownAxis === 'function') Object.assign(yAxis, drawdownAxis(points));
  return {
    type: type,
    data: {
      labels: points.map(function (p) { return id === 'weekly' ? p.label : p.x; }),
      datasets: [{
        data: values,
        borderColor: color,
        backgroundColor: line ? color + (id === 'daily' ? '12' : '1f') : color,
        borderWidth: 2,
        fill: line ? (id === 'drawdown' ? 'origin' : 'start') : false,
        pointRadius: dots ? points.map(function (p) { return p && p.start ? 0 : 3; }) : 0,
        pointHoverRadius: 5,
        pointHitRadius: 12,
        pointBackgroundColor: color,
        pointBorderColor: colors.card,
        pointBorderWidth: 1.5,
        tension: id === 'daily' || id === 'drawdown' || id === 'totalMini' ? 0 : 0.3,
        stepped: id === 'drawdown' ? 'after' : false,
        borderRadius: 3,
        spanGaps: false,
      }],
    },
    plugins: plugins,
    options: {
      responsive: true,
      maintainAspectRatio: false,
      animation: false,
      layout: { padding: { top: 8 } },
      interaction: { mode: 'index', intersect: false, axis: 'x' },
      plugins: {
        legend: { display: false },
        zeroLine: { enabled: true, value: kind === 'equity' && chartFinite(equityStart) ? equityStart : 0, color: colors.secondary },
        tooltip: {
          displayColors: false,
          backgroundColor: colors.card,
          borderColor: colors.border,
          borderWidth: 1,
          titleColor: colors.secondary,
          bodyColor: colors.text,
          padding: 10,
          callbacks: {
            title: function (items) { return items.length ? chartPointLabel(points[items[0].dataIndex]) : ''; },
            label: function (item) {
              var p = points[item.dataIndex];
              return small ? chartValueText(p ? p.y : null, kind) : chartPointLines(p, kind);
            },
          },
        },
      },
      scales: {
        x: {
          grid: { display: false },
          border: { display: false },
          ticks: {
            color: colors.secondary,
            font: { size: 12 },
            maxRotation: 0,
            minRotation: 0,
            autoSkip: id !== 'weekly',
            autoSkipPadding: 12,
            maxTicksLimit: id === 'weekly' ? 7 : 5,
            callback: function (_value, index) {
              var p = points[index];
              if (!p) return '';
              if (id === 'weekly') return p.label;
              if (p.start) return '';
              var day = chartPointDate(p);
              if (day) return formatDate(day, 'short');
              return String(p.x === undefined || p.x === null ? '' : p.x).slice(0, 8);
            },
          },
        },
        y: yAxis,
      },
    },
  };
}

// The trades of a Today series: every point but the one before the first trade.
function todayTradePoints(points) {
  return points.filter(function (p) { return p && !p.start; }).length;
}

if (typeof Chart === 'function') {
  Chart.defaults.interaction.mode = 'index';
  Chart.defaults.interaction.intersect = false;
  Chart.register(zeroLinePlugin);
  if (!Chart.registry.plugins.get('qxZeroLine')) Chart.register(qxZeroLinePlugin);
}
