/*
 * goals.js: personal goals on the page. For now the way every screen opens a day's recap.
 */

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
