/*
 * journal-page.js: the Journal tab, the workspace page of the review habit. It uses the
 * dashboard's widget grid with the Journal page's own layout: two fixed blocks, To journal (what
 * waits, with "Journal now") and the Today panel of the goals screen, with psychology and a few
 * dashboard widgets above or below them, then the timeline of recap notes. Every figure is the
 * snapshot's; the page only counts what it shows.
 */

function jpSnap() {
  return typeof state === 'object' && state && state.data ? state.data : null;
}

function jpObject(value) {
  return value && typeof value === 'object' && !Array.isArray(value) ? value : {};
}

function jpStrong(text) {
  return '<strong>' + escapeHtml(text) + '</strong>';
}

// The account's journal status (what waits does not depend on the filter).
function jpJournalStatus() {
  var snap = typeof accountSnapshot === 'function' ? accountSnapshot() : jpSnap();
  return jpObject(snap && snap.journalStatus);
}

function journalToDoHtml() {
  var process = jpObject(jpSnap() && jpSnap().process);
  var js = jpJournalStatus();
  var recaps = typeof dayNoteStatus === 'function' ? dayNoteStatus()
    : { recentMissing: [], windowDays: 14, tradingDays: 0 };
  var trades = Number(process.trades) || 0;
  var journalled = Number(process.journalled) || 0;
  var waiting = Number(js.unjournalled) || 0;
  var recapDays = recaps.recentMissing.length;
  var stat = trades
    ? '<div class="jt-stat"><strong class="jt-figure">' + escapeHtml(Math.round(journalled / trades * 100) + '%') +
      '</strong><span class="jt-figure-label">journalled</span><span class="jt-figure-sub">' +
      escapeHtml(journalled + ' of ' + fmtCount(trades, 'trade') + ' in this view') + '</span></div>'
    : '<div class="jt-stat"><strong class="jt-figure">—</strong><span class="jt-figure-sub">No trades in this view</span></div>';
  if (waiting || recapDays) {
    var parts = [];
    if (waiting) parts.push(jpStrong(fmtCount(waiting, 'trade')));
    if (recapDays) parts.push(jpStrong(fmtCount(recapDays, 'daily recap')));
    var detail = waiting
      ? fmtCount(Number(js.days) || 0, 'trading day') + ', since ' + formatDate(String(js.oldest || ''), 'weekdayShort')
      : 'Recent trading days without a recap (last ' + recaps.windowDays + ' days)';
    return '<div class="jt-card is-waiting"><div class="jt-main"><p class="eyebrow">TO JOURNAL</p><h2 class="jt-heading">' +
      parts.join(' and ') + ' to journal</h2><p class="jt-detail">' + escapeHtml(detail) + '</p><div class="jt-actions">' +
      '<button type="button" class="btn accent-btn" data-act="jt-journal-now">Journal now</button>' +
      '<button type="button" class="btn" data-act="jt-fields" title="Choose what you journal for every trade">Edit</button></div></div>' +
      stat + '</div>';
  }
  var last = typeof js.lastJournalled === 'string' && js.lastJournalled ? js.lastJournalled : '';
  var lastText = /^\d{4}-\d{2}-\d{2}/.test(last) ? formatDate(last.slice(0, 10), 'weekdayShort') : last;
  var sub = last ? 'Last journalled trade: ' + lastText
    : (trades > 0 || recaps.tradingDays > 0 ? '' : 'No trades to journal yet');
  return '<div class="jt-card is-done"><div class="jt-main"><p class="eyebrow">TO JOURNAL</p><h2 class="jt-heading">All trades journalled</h2>' +
    (sub ? '<p class="jt-detail">' + escapeHtml(sub) + '</p>' : '') + '</div>' + stat + '</div>';
}

function journalNotesHtml() {
  if (typeof notesTimelineHtml !== 'function') return '';
  return '<section class="journal-notes" aria-labelledby="journal-notes-title"><h2 id="journal-notes-title">Notes</h2>' +
    notesTimelineHtml() + '</section>';
}

function journalPageHtml() {
  var editing = dashboardUi.editing;
  var pending = typeof viewPending === 'function' && viewPending();
  var failed = !!state.filterError;
  var blocked = pending || failed;
  return '<div class="workspace journal-page">' + headingHtml() + (typeof attentionHtml === 'function' ? attentionHtml() : '') +
    (editing && typeof editDockHtml === 'function' ? editDockHtml() : '') +
    (blocked && typeof filterEmptyHtml === 'function' ? filterEmptyHtml() : '') +
    (blocked ? '' : workspaceGridHtml()) + journalNotesHtml() + '</div>';
}

// The fixed blocks: full width, without a frame, a "Fixed" badge while the grid is edited.
var journalPageWidgetHtml = widgetHtml;
widgetHtml = function (id) {
  if (!isLockedWidget(id)) return journalPageWidgetHtml.apply(this, arguments);
  var editing = dashboardUi.editing;
  var body = id === 'j-todo' ? journalToDoHtml()
    : (typeof todayPanelHtml === 'function' ? todayPanelHtml() : '<div class="jt-today-empty"></div>');
  return '<section class="qx-widget locked-widget widget-' + escapeAttr(id) + (editing ? ' is-editing' : '') + '" data-widget="' +
    escapeAttr(id) + '" style="--widget-span:12" aria-label="' + escapeAttr(widgetTitle(id)) + '">' +
    (editing ? '<span class="locked-badge">Fixed</span>' : '') + '<div class="widget-body">' + body + '</div></section>';
};

var journalPageRender = renderDashboard;
renderDashboard = function () {
  if (state.tab !== 'journal') return journalPageRender.apply(this, arguments);
  var app = document.getElementById('app');
  if (!app || !state.full) return undefined;
  if (typeof filterActive === 'function' && filterActive() && !state.view && !state.filterError && !state.viewLoading) {
    loadView().then(function (current) { if (current && state.tab === 'journal') renderDashboard(); });
  }
  destroyAllCharts();
  dashboardUi.wasShown = false;
  frameUi.closeOnMove = frameUi.sidebarOpen;
  app.innerHTML = frameHtml(journalPageHtml());
  prepareDashboardLayout();
  document.documentElement.setAttribute('data-tab', 'journal');
  if (typeof watchEditDock === 'function') watchEditDock();
  focusAfterRender();
  if (typeof placeOpenSettings === 'function') placeOpenSettings();
  if (typeof syncGoalTweens === 'function') syncGoalTweens();
  requestAnimationFrame(function () {
    if (state.tab !== 'journal') return;
    drawDashboardCharts();
    drawScoreChart();
  });
  return undefined;
};

PAGE_ACTIONS['jt-journal-now'] = function () { if (typeof launchQuiz === 'function') launchQuiz(); };
PAGE_ACTIONS['jt-fields'] = function () {
  if (typeof openJournalFieldsDialog === 'function') openJournalFieldsDialog();
  else if (typeof openJournalFieldSettings === 'function') openJournalFieldSettings();
};
