/*
 * dashboard-filters.js: the dashboard's filter bar and its small shared helpers. For now the
 * helpers other screens use: counting words and local calendar dates.
 */

// "1 trade", "2 trades", "0 trades".
function fmtCount(n, word) {
  return n + ' ' + word + (n === 1 ? '' : 's');
}

// The local calendar date of a date value as YYYY-MM-DD.
function localIso(date) {
  var d = date instanceof Date ? date : new Date(date);
  var pad = function (v) { return (v < 10 ? '0' : '') + v; };
  return d.getFullYear() + '-' + pad(d.getMonth() + 1) + '-' + pad(d.getDate());
}
