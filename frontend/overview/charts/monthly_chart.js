/*
 * monthly_chart.js: the This month chart and the Drawdown & recovery chart: a red step line of
 * the distance below the running high, its worst stretch shaded and its deepest point marked.
 */

var monthlyChartSeries = chartSeries;
chartSeries = function (id) {
  if (id === 'monthly') {
    var list = chartSnapshotCharts().monthly;
    return Array.isArray(list) ? list : [];
  }
  if (id === 'drawdown') {
    var drawdown = state.data && state.data.drawdown;
    return drawdown && Array.isArray(drawdown.series) ? drawdown.series : [];
  }
  return monthlyChartSeries.apply(this, arguments);
};

// Drawdown's value axis: zero at the top, three round ticks, the floor just under the trough.
function drawdownAxis(series) {
  var values = (Array.isArray(series) ? series : []).map(function (p) { return p ? p.y : null; })
    .filter(function (v) { return typeof v === 'number' && isFinite(v); });
  var low = Math.min(0, listMin(values));
  if (!(low < 0)) return {};
  var half = -low / 2;
  var mag = Math.pow(10, Math.floor(Math.log10(half)));
  var step = Math.max(mag / 2, Math.floor(half / (mag / 2)) * mag / 2);
  var min = 1.04 * low;
  var max = -0.04 * low;
  var ticks = [0, -step, -2 * step].filter(function (t) { return t >= min; });
  return {
    min: min,
    max: max,
    beginAtZero: false,
    suggestedMax: undefined,
    afterBuildTicks: function (axis) { axis.ticks = ticks.map(function (v) { return { value: v }; }); },
  };
}

// The worst stretch of a drawdown series: from the last point at its high before the trough to
// the first point back at it (or the last point when it has not recovered).
function drawdownSpan(values) {
  var list = Array.isArray(values) ? values : [];
  var trough = -1;
  for (var i = 0; i < list.length; i++) {
    var v = list[i];
    if (typeof v === 'number' && isFinite(v) && v < 0 && (trough < 0 || v < list[trough])) trough = i;
  }
  if (trough < 0) return null;
  var peak = trough;
  while (peak > 0 && !(list[peak] >= 0)) peak -= 1;
  var end = trough;
  while (end < list.length - 1 && !(list[end] >= 0)) end += 1;
  return { peak: peak, trough: trough, end: end };
}

var drawdownMarksPlugin = {
  id: 'drawdownMarks',
  beforeDatasetsDraw: function (chart) {
    var span = drawdownSpan(chart.data.datasets[0].data);
    var x = chart.scales.x;
    var area = chart.chartArea;
    if (!span || !x || !area) return;
    var left = x.getPixelForValue(span.peak);
    var right = x.getPixelForValue(span.end);
    var colors = chartColors();
    var ctx = chart.ctx;
    ctx.save();
    ctx.fillStyle = colors.red + '14';
    ctx.fillRect(left, area.top, right - left, area.bottom - area.top);
    if (right - left > 130) {
      ctx.fillStyle = colors.secondary;
      ctx.font = '12px ' + getComputedStyle(document.body).fontFamily;
      ctx.textBaseline = 'top';
      ctx.fillText('Max drawdown period', left + 6, area.top + 4);
    }
    ctx.restore();
  },
  afterDatasetsDraw: function (chart) {
    var data = chart.data.datasets[0].data;
    var span = drawdownSpan(data);
    var area = chart.chartArea;
    if (!span || !area) return;
    var el = chart.getDatasetMeta(0).data[span.trough];
    if (!el) return;
    var colors = chartColors();
    var ctx = chart.ctx;
    ctx.save();
    ctx.beginPath();
    ctx.arc(el.x, el.y, 4.5, 0, Math.PI * 2);
    ctx.fillStyle = colors.red;
    ctx.strokeStyle = colors.card;
    ctx.lineWidth = 2;
    ctx.fill();
    ctx.stroke();
    var text = '-' + moneyPrefix() + Math.round(Math.abs(data[span.trough])).toLocaleString('en-US');
    ctx.font = '600 12px ' + getComputedStyle(document.body).fontFamily;
    var width = ctx.measureText(text).width + 18;
    var height = 22;
    var left = el.x + 12 + width <= area.right ? el.x + 12 : el.x - 12 - width;
    var top = Math.min(Math.max(el.y - height / 2, area.top), area.bottom - height);
    ctx.fillStyle = colors.elevated;
    ctx.beginPath();
    if (ctx.roundRect) ctx.roundRect(left, top, width, height, 6);
    else ctx.rect(left, top, width, height);
    ctx.fill();
    ctx.fillStyle = colors.text;
    ctx.textBaseline = 'middle';
    ctx.fillText(text, left + 9, top + height / 2);
    ctx.restore();
  },
};
