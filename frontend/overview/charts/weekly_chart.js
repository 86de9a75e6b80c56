/*
 * weekly_chart.js: the This week chart, one point per day of the current week, each with its
 * calendar day so the tooltip can tell the day's trades.
 */

var weeklyChartSeriesOf = chartSeries;
chartSeries = function (id) {
  if (id !== 'weekly') return weeklyChartSeriesOf.apply(this, arguments);
  var days = state.data && state.data.calendarDays ? state.data.calendarDays : {};
  return weeklyChartSeries().map(function (p) {
    var point = Object.assign({}, p, { date: p.x });
    if (days[p.x]) point.day = days[p.x];
    return point;
  });
};
