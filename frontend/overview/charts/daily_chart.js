/*
 * daily_chart.js: the Today chart. It steps through the day's trades, so once the day has been
 * below zero the zero line sits in the middle of the plot.
 */

var dailyChartSeries = chartSeries;
chartSeries = function (id) {
  if (id !== 'daily') return dailyChartSeries.apply(this, arguments);
  var list = chartSnapshotCharts().today;
  return Array.isArray(list) ? list : [];
};

// Today's value axis: symmetric around zero once any value is negative.
function centredAxis(series) {
  var values = (Array.isArray(series) ? series : []).map(function (p) { return p ? p.y : null; })
    .filter(function (v) { return typeof v === 'number' && isFinite(v); });
  var low = values.length ? listMin(values) : 0;
  if (!(low < 0)) return {};
  var largest = listMax(values.map(Math.abs));
  var m = 1.08 * largest;
  return { min: -m, max: m, beginAtZero: false, suggestedMax: undefined };
}
