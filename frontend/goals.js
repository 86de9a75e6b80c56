/*
 * goals.js: personal goals on the page. For now the way every screen opens a day's recap, and the
 * day and week keys that goals, recaps and the day overview share.
 */

// A "YYYY-MM-DD" key read as that day at local noon, so no zone or summer-time shift moves it.
function keyDate(key) {
  var p = String(key).slice(0, 10).split('-').map(Number);
  return new Date(p[0], p[1] - 1, p[2], 12);
}

// The local "YYYY-MM-DD" of a date.
function dateKeyOf(date) {
  var pad = function (n) { return (n < 10 ? '0' : '') + n; };
  return date.getFullYear() + '-' + pad(date.getMonth() + 1) + '-' + pad(date.getDate());
}

function shiftDay(key, days) {
  var d = keyDate(key);
  return dateKeyOf(new Date(d.getFullYear(), d.getMonth(), d.getDate() + Number(days || 0), 12));
}

// The ISO week "YYYY-Www" a day belongs to: the week of its Thursday, weeks starting Monday.
function weekKeyOfDay(key) {
  var d = keyDate(key);
  var thursday = new Date(d.getFullYear(), d.getMonth(), d.getDate() + 3 - ((d.getDay() + 6) % 7), 12);
  var firstThursday = new Date(thursday.getFullYear(), 0, 4, 12);
  firstThursday.setDate(firstThursday.getDate() + 3 - ((firstThursday.getDay() + 6) % 7));
  var week = 1 + Math.round((thursday - firstThursday) / (7 * 86400000));
  return thursday.getFullYear() + '-W' + (week < 10 ? '0' : '') + week;
}

// Opens the daily recap of a day (its first 10 characters), else that day's overview.
function openDayRecap(date) {
  var day = String(date === null || date === undefined ? '' : date).slice(0, 10);
  if (typeof closeWidgetDetail === 'function') closeWidgetDetail();
  if (typeof openRecap === 'function') {
    openRecap('daily', day);
    return;
  }
  if (typeof openDayOverview === 'function') openDayOverview(day);
}

// The trash-can icon of delete buttons (goals, and the accounts dialog).
var trashIcon = '<svg class="icon-trash" viewBox="0 0 24 24" width="16" height="16" aria-hidden="true" fill="none" ' +
  'stroke="currentColor" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round">' +
  '<path d="M4 7h16"/><path d="M9 7V4h6v3"/><path d="M6 7l1 13h10l1-13"/><path d="M10 11v6"/><path d="M14 11v6"/></svg>';
