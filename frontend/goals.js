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
