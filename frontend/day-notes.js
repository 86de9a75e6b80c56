/*
 * day-notes.js: the daily recap inside the journal dialog, the queue of recent days that still
 * lack one, and the reminder on the workspace pages.
 *
 * - The recap card of one trading day: a rating, the four answer fields and the day's trades.
 *   In a day session it fills the day's pane; in the recap queue it is the dialog's content.
 * - The recap queue: "Journal now" with no trade waiting walks through the recent days without a
 *   recap, one card each ("day:" and the date as the queue entry).
 * - The reminder status: the snapshot's daily-recap status narrowed to the reminder setting, and
 *   the "Needs attention" notice that counts trades and recaps still to journal.
 *
 * It wraps renderCard (the day entries of the queue and the stages of the day), saveCard (saving
 * a recap), openCardDialog (focus on the first recap field), openJournalQueue, journalNoticeKey and
 * attentionHtml, always reaching the kept function for what it does not change. Values from data
 * are escaped where they land; the controls carry data-dn attributes read by one listener per
 * event on the journal dialog.
 */

var RECAP_REMINDER_CHOICES = [0, 3, 7, 14];
var RECAP_TEXT_LIMIT = 5000;

// The daily recap's answer fields, unless the goals screen defines them.
var DAILY_RECAP_FIELDS = [
  ['wentWell', 'What went well'], ['improve', 'What to improve'], ['focus', 'Focus for tomorrow'], ['notes', 'Notes'],
];

function dailyRecapFields() {
  if (typeof RECAP_FIELDS === 'object' && RECAP_FIELDS && Array.isArray(RECAP_FIELDS.daily)) return RECAP_FIELDS.daily;
  return DAILY_RECAP_FIELDS;
}

// Days whose recap this page saved since the last snapshot said otherwise.
var recapsSavedHere = new Set();

// ---- Dates and the reminder setting ----------------------------------------------------------------

// The local calendar date of a date value (default now) as YYYY-MM-DD.
function localDayKey(d) {
  return localIso(d === undefined || d === null ? new Date() : d);
}

// The day after a YYYY-MM-DD key, by the local calendar.
function dayAfterKey(key) {
  var p = String(key).slice(0, 10).split('-').map(Number);
  return localDayKey(new Date(p[0], p[1] - 1, p[2] + 1, 12));
}

function dayBeforeKey(key, days) {
  var p = String(key).slice(0, 10).split('-').map(Number);
  return localDayKey(new Date(p[0], p[1] - 1, p[2] - days, 12));
}

function recapReminderDays() {
  var value = workspaceSettings().recapReminderDays;
  return RECAP_REMINDER_CHOICES.indexOf(value) === -1 ? 7 : value;
}

function snapshotToday() {
  var snap = accountSnapshot();
  var today = snap && snap.filter && typeof snap.filter.today === 'string' ? snap.filter.today : '';
  return /^\d{4}-\d{2}-\d{2}$/.test(today) ? today : localDayKey();
}

function journalStatusOfSnapshot() {
  var snap = accountSnapshot();
  return snap && snap.journalStatus && typeof snap.journalStatus === 'object' ? snap.journalStatus : null;
}

// The snapshot's daily-recap status, narrowed to the reminder window.
function dayNoteStatus() {
  var js = journalStatusOfSnapshot();
  var sent = js && js.dailyRecaps && typeof js.dailyRecaps === 'object' ? js.dailyRecaps : null;
  var list = function (v) { return Array.isArray(v) ? v.map(String) : []; };
  var status = {
    recentMissing: list(sent && sent.recentMissing),
    missingDates: list(sent && sent.missingDates),
    missing: sent ? Number(sent.missing) || 0 : 0,
    windowDays: sent && Number(sent.windowDays) > 0 ? Number(sent.windowDays) : 14,
    tradingDays: sent ? Number(sent.tradingDays) || 0 : 0,
  };
  var days = recapReminderDays();
  if (days >= status.windowDays) return status;
  if (days === 0) {
    status.recentMissing = [];
  } else {
    var from = dayBeforeKey(snapshotToday(), days - 1);
    status.recentMissing = status.recentMissing.filter(function (d) { return d >= from; });
  }
  status.windowDays = days;
  return status;
}

// Whether the day has a written daily recap: saved here, or a trading day the snapshot does not
// list as missing one.
function dayHasRecap(date) {
  if (recapsSavedHere.has(date)) return true;
  var js = journalStatusOfSnapshot();
  var sent = js && js.dailyRecaps;
  if (!sent || !Array.isArray(sent.missingDates)) return false;
  var days = snapshotDays();
  return Array.isArray(days[date]) && days[date].length > 0 && sent.missingDates.indexOf(date) === -1;
}

// A recap written today counts late once today is past the day after the trading day.
function recapIsLate(date) {
  return localDayKey() > dayAfterKey(date);
}

function dayNoteDraft(date) {
  if (!jc.dayDrafts[date]) jc.dayDrafts[date] = { rating: null, wentWell: '', improve: '', focus: '', notes: '' };
  return jc.dayDrafts[date];
}

// ---- The recap card ----------------------------------------------------------------------------

function queueDay(entry) {
  return typeof entry === 'string' && entry.indexOf('day:') === 0 ? entry.slice(4) : null;
}

function inRecapQueue() {
  return queueDay(jc.queue[jc.index]) !== null;
}

var STAR_PATH = 'M12 3.5l2.6 5.3 5.9.9-4.3 4.1 1 5.8-5.2-2.7-5.2 2.7 1-5.8-4.3-4.1 5.9-.9z';

function dayNoteStarsHtml(rating) {
  var stars = '';
  for (var n = 1; n <= 5; n++) {
    stars += '<button type="button" class="dn-star' + (rating && n <= rating ? ' is-on' : '') + '" role="radio" aria-checked="' +
      (rating === n ? 'true' : 'false') + '" aria-label="' + n + ' of 5" data-dn-star="' + n + '">' + icon(STAR_PATH) + '</button>';
  }
  return '<div class="dn-rating"><span class="dn-stars" role="radiogroup" aria-labelledby="dn-rating-title">' + stars + '</span>' +
    (rating ? '<button type="button" class="text-link dn-clear" data-dn-clear>Clear</button>' : '') + '</div>';
}

function dayNoteTrades(date) {
  return dayRows(date).map(findTrade).filter(Boolean);
}

function dayPnlOf(date, trades) {
  var snap = accountSnapshot();
  var cal = snap && snap.calendarTrades ? snap.calendarTrades[date] : undefined;
  if (cal !== undefined && cal !== null) return cal;
  var priced = trades.filter(tradeHasPnl);
  return priced.length ? priced.reduce(function (sum, t) { return sum + raw(t.pnl); }, 0) : null;
}

function recapMetaText(date) {
  var trades = dayNoteTrades(date);
  if (!trades.length) return '';
  var pnl = dayPnlOf(date, trades);
  var done = trades.filter(function (t) { return rowJournalled(Number(t.rowIndex)); }).length;
  return [fmtCount(trades.length, 'trade'), pnl === null ? '' : fmtPnl(pnl), done + ' of ' + trades.length + ' journalled']
    .filter(Boolean).join(' \u00b7 ');
}

function dayNoteTradesHtml(date) {
  var trades = dayNoteTrades(date);
  if (!trades.length) return '';
  return '<ul class="dn-trades" aria-label="Trades of the day">' + trades.map(function (t) {
    var name = [t.symbol || 'Unknown', t.side || ''].filter(Boolean).join(' ') + (t.setup ? ' \u00b7 ' + t.setup : '');
    var has = tradeHasPnl(t);
    return '<li><span class="dn-trade-name">' + escapeHtml(name) + '</span><span class="dn-trade-pnl ' + (has ? pnlTone(t.pnl) : 'is-review') + '">' +
      escapeHtml(rowPnlText(has ? t.pnl : null)) + '</span></li>';
  }).join('') + '</ul>';
}

function recapFieldsHtml(draft) {
  return dailyRecapFields().map(function (f) {
    var key = String(f[0]);
    var id = 'dn-field-' + key;
    return '<label class="dn-field" for="' + escapeAttr(id) + '"><span>' + escapeHtml(f[1]) + '</span>' +
      '<textarea id="' + escapeAttr(id) + '" class="jc-input dn-text" data-dn-field="' + escapeAttr(key) + '" maxlength="' + RECAP_TEXT_LIMIT +
      '" rows="' + (key === 'notes' ? 3 : 2) + '">' + escapeHtml(draft[key] || '') + '</textarea></label>';
  }).join('');
}

function lateNoteHtml(date) {
  if (!recapIsLate(date)) return '';
  return '<p class="dn-late"><strong>Late recap.</strong> It is saved to your journal, but a daily recap only counts toward your ' +
    'Commitment score on the day or the day after.</p>';
}

function recapFooterHtml(queued, last) {
  var back = !queued && jc.summary ? '<button type="button" class="btn" data-dn-back>' + escapeHtml(backLabel()) + '</button>' : '';
  return '<footer class="dn-footer"><p class="jc-keys">Ctrl+Enter save</p><div class="jc-actions">' + back +
    (queued ? '<button type="button" class="btn" data-dn-skip>Skip</button>' : '') +
    '<button type="button" class="btn accent-btn" data-dn-save>' + (queued && !last ? 'Save &amp; next' : 'Save recap') + '</button></div></footer>';
}

function recapCardHtml(date, status, queued) {
  var draft = dayNoteDraft(date);
  var position = queued ? jc.index + 1 : 0;
  var count = queued ? jc.queue.length : 0;
  var eyebrow = count > 1 ? 'DAILY RECAP \u00b7 ' + position + ' OF ' + count : 'DAILY RECAP';
  var meta = recapMetaText(date);
  var session = jc.sessions[date];
  var scores = !queued && session && typeof dayScoresHtml === 'function' ? dayScoresHtml(session.scores, 'is-compact') : '';
  var heading = queued
    ? '<h2 id="jc-title" class="dn-date">' + escapeHtml(dayLabel(date, 'full')) + '</h2>'
    : '<h3 class="dn-date">' + escapeHtml(dayLabel(date, 'full')) + '</h3>';
  return '<div class="dn-card" data-day="' + escapeAttr(date) + '">' +
    '<header class="dn-head">' +
      (queued ? '<button type="button" class="jc-close" data-jc-close aria-label="Close journal">' + icon(ICON_PATHS.close) + '</button>' : '') +
      '<p class="eyebrow dn-eyebrow">' + eyebrow + '</p>' + heading +
      (meta ? '<p class="dn-meta">' + escapeHtml(meta) + '</p>' : '') +
      (queued ? '<div class="dn-progress" aria-hidden="true"><span style="width:' + Math.round(((position - 1) / Math.max(1, count)) * 100) + '%"></span></div>' : '') +
    '</header>' +
    '<div class="dn-body">' + scores + lateNoteHtml(date) +
      '<section class="dn-section"><h4 id="dn-rating-title">How was the day?</h4>' + dayNoteStarsHtml(draft.rating) + '</section>' +
      '<div class="dn-fields">' + recapFieldsHtml(draft) + '</div>' + dayNoteTradesHtml(date) +
    '</div>' +
    '<p class="jc-status dn-status" role="status" aria-live="polite">' + escapeHtml(status || '') + '</p>' +
    recapFooterHtml(queued, position === count) + '</div>';
}

// The recap card of a day: in the day's pane in a session, else the queue's dialog content. The
// guided recap wraps this and falls back to it.
function renderDayCard(date, status) {
  var dialog = journalDialog() || createJournalDialog();
  bindRecapEvents(dialog);
  var queued = inRecapQueue();
  if (queued) {
    dialog.innerHTML = '<div class="jc-shell jc-queue">' + recapCardHtml(date, status, true) + '</div>';
  } else {
    dayPane(date, 'recap').innerHTML = recapCardHtml(date, status, false);
  }
  fitJournalDialog();
}

// Outside a day's window (the recap queue, "Nothing to journal") the dialog takes its narrow form.
function fitJournalDialog() {
  var dialog = journalDialog();
  if (dialog) dialog.classList.toggle('is-narrow', !dialog.querySelector('.jc-shell[data-day]'));
}

function firstRecapField() {
  var dialog = journalDialog();
  return dialog ? dialog.querySelector('[data-dn-field]') : null;
}

// Focus after a queue entry is drawn: the first recap field, else the first plan chip, else Close.
function focusQueueEntry() {
  var field = firstRecapField();
  if (field) {
    field.focus({ preventScroll: true });
    return;
  }
  if (!focusPlan()) dialogFocus('[data-jc-close]');
}

function setRecapStatus(text) {
  var dialog = journalDialog();
  var line = dialog && dialog.querySelector('.dn-status');
  if (line) line.textContent = text || '';
}

function setRecapBusy(busy) {
  var dialog = journalDialog();
  var button = dialog && dialog.querySelector('[data-dn-save]');
  if (button) button.disabled = busy;
}

function shownRecapDay() {
  var dialog = journalDialog();
  var card = dialog && dialog.querySelector('.dn-card');
  return card ? card.getAttribute('data-day') : null;
}

// The answers of a recap as `save_recap` takes them.
function recapPayload(date) {
  var draft = dayNoteDraft(date);
  var text = function (v) { return v === null || v === undefined ? '' : String(v); };
  return {
    period: 'daily', periodKey: date, rating: draft.rating === null || draft.rating === undefined ? null : Number(draft.rating),
    wentWell: text(draft.wentWell), improve: text(draft.improve), focus: text(draft.focus), notes: text(draft.notes),
  };
}

// After a recap is saved: the goals screen reads its notes again and the day counts as written.
function noteRecapSaved(date) {
  recapsSavedHere.add(date);
  delete jc.dayDrafts[date];
  if (typeof goalsState === 'object' && goalsState && goalsState.notes && typeof goalsState.notes === 'object') goalsState.notes.loaded = false;
}

// Sends the recap of a day. A failure redraws the card with the backend's message while
// `current()` still holds; resolves true once saved in this opening of the dialog.
async function sendDailyRecap(date, current) {
  var opening = jcPrivate.opening;
  setRecapBusy(true);
  setRecapStatus('Saving\u2026');
  try {
    await desktop.invoke('save_recap', { recap: recapPayload(date) });
  } catch (error) {
    if (opening === jcPrivate.opening && current()) {
      renderCard(jcError(error));
      setRecapBusy(false);
    }
    return false;
  }
  if (opening !== jcPrivate.opening) return false;
  noteRecapSaved(date);
  return true;
}

async function saveQueueRecap() {
  var date = queueDay(jc.queue[jc.index]);
  if (date === null) return;
  var entry = jc.index;
  if (!(await sendDailyRecap(date, function () { return jc.index === entry; }))) return;
  jc.saved += 1;
  jc.savedDays += 1;
  advanceRecapQueue('Saved. Next.');
}

// After a queue entry is saved: the next entry with the status; the dialog closes after the last
// entry, and at once when it was opened on a single day.
function advanceRecapQueue(status) {
  if (jc.single) {
    closeCard();
    return;
  }
  jc.index += 1;
  if (jc.index >= jc.queue.length) {
    closeCard();
    return;
  }
  renderCard(status);
  focusQueueEntry();
}

function skipQueueRecap() {
  jc.index += 1;
  if (jc.index >= jc.queue.length) {
    closeCard();
    return;
  }
  renderCard();
  focusQueueEntry();
}

// Saves the recap on screen: a queue entry here, a recap stage of the session by the summary.
function saveShownRecap() {
  if (inRecapQueue()) return saveCard();
  if (jc.summary && jc.summary.recap && typeof saveSummaryRecap === 'function') return saveSummaryRecap();
  return undefined;
}

function backLabel() {
  return jc.summary && jc.summary.fromTrades ? 'Back to trades' : 'Back';
}

// Leaves a recap of the session: a guided recap hosted in the pane ends, and the pane returns to
// the day-complete moment (or to the trades when the recap was opened from them).
function leaveRecap() {
  if (typeof recapFlow !== 'undefined' && recapFlow && recapFlow.mode !== 'dialog') {
    if (Array.isArray(recapFlow.timers)) recapFlow.timers.forEach(function (t) { clearTimeout(t); });
    recapFlow = null;
  }
  if (jc.summary && jc.summary.fromTrades) jc.summary = null;
  else if (jc.summary) jc.summary.recap = false;
  renderCard();
  if (!jc.summary) focusPlan();
}

// ---- Events of the recap card ------------------------------------------------------------------

function bindRecapEvents(dialog) {
  if (dialog.__dayNotes) return;
  dialog.__dayNotes = true;
  dialog.addEventListener('click', onRecapClick);
  dialog.addEventListener('input', onRecapInput);
  dialog.addEventListener('keydown', onRecapKeydown);
}

function onRecapClick(event) {
  var el = event.target && event.target.closest
    ? event.target.closest('[data-dn-star],[data-dn-clear],[data-dn-save],[data-dn-skip],[data-dn-back]') : null;
  var date = shownRecapDay();
  if (!el || el.disabled || date === null) return;
  var draft = dayNoteDraft(date);
  if (el.hasAttribute('data-dn-star') || el.hasAttribute('data-dn-clear')) {
    var n = el.hasAttribute('data-dn-star') ? Number(el.getAttribute('data-dn-star')) : null;
    draft.rating = n;
    var rating = journalDialog().querySelector('.dn-rating');
    if (rating) rating.outerHTML = dayNoteStarsHtml(draft.rating);
    dialogFocus(n ? '[data-dn-star="' + n + '"]' : '[data-dn-star="1"]');
  } else if (el.hasAttribute('data-dn-save')) saveShownRecap();
  else if (el.hasAttribute('data-dn-skip')) skipQueueRecap();
  else if (el.hasAttribute('data-dn-back')) leaveRecap();
}

function onRecapInput(event) {
  var el = event.target;
  if (!el.hasAttribute || !el.hasAttribute('data-dn-field')) return;
  var date = shownRecapDay();
  if (date !== null) dayNoteDraft(date)[el.getAttribute('data-dn-field')] = el.value;
}

function onRecapKeydown(event) {
  var el = event.target;
  if (event.defaultPrevented || event.key !== 'Enter' || !(event.ctrlKey || event.metaKey)) return;
  if (!el.hasAttribute || !el.hasAttribute('data-dn-field')) return;
  event.preventDefault();
  var date = shownRecapDay();
  if (date !== null) dayNoteDraft(date)[el.getAttribute('data-dn-field')] = el.value;
  saveShownRecap();
}

// ---- Wraps of the journal session --------------------------------------------------------------

// Draws the stages of a day and the recap queue's day entries; trade entries go on as before.
var dayNotesRenderCard = renderCard;
renderCard = function (status) {
  var dialog = journalDialog();
  if (!dialog) return dayNotesRenderCard.apply(this, arguments);
  if (jc.summary && !jc.summary.loading) {
    if (jc.summary.recap) return renderDayCard(jc.summary.date, status);
    if (typeof renderSummary === 'function') return renderSummary(status);
  }
  var day = queueDay(jc.queue[jc.index]);
  if (day !== null) return renderDayCard(day, status);
  var result = dayNotesRenderCard.apply(this, arguments);
  fitJournalDialog();
  return result;
};

// Saving on a queue's day entry or a recap stage saves the recap; a day-complete stage saves nothing.
var dayNotesSaveCard = saveCard;
saveCard = function () {
  if (inRecapQueue()) return saveQueueRecap();
  if (jc.summary) return saveShownRecap();
  return dayNotesSaveCard.apply(this, arguments);
};

// A recap card takes focus in its first field when the dialog opens on it.
var dayNotesOpenCardDialog = openCardDialog;
openCardDialog = function () {
  var result = dayNotesOpenCardDialog.apply(this, arguments);
  bindRecapEvents(journalDialog());
  var field = firstRecapField();
  if (field) field.focus({ preventScroll: true });
  return result;
};

// "Journal now": the oldest day with a trade to journal; with none, the recent days without a
// recap one after another; with none of those either, a short all-caught-up message.
openJournalQueue = function () {
  var days = openDays(null);
  if (days.length) {
    openJournalSession(days[0]);
    return;
  }
  var missing = dayNoteStatus().recentMissing.slice().sort();
  if (!missing.length) {
    showToast('All caught up: every trade is journalled and every recent day has a recap.', 3500);
    return;
  }
  startSession(missing.map(function (d) { return 'day:' + d; }), 0, true);
};
launchQuiz = openJournalQueue;

// ---- The reminder on the workspace pages ---------------------------------------------------------

// The dismissed reminder comes back when the unjournalled trades, the latest of them or the number
// of recent days without a recap change.
if (typeof journalNoticeKey === 'function') {
  var dayNotesJournalNoticeKey = journalNoticeKey;
  journalNoticeKey = function (js) {
    var key = dayNotesJournalNoticeKey.apply(this, arguments);
    var recaps = js && js.dailyRecaps && Array.isArray(js.dailyRecaps.recentMissing) ? js.dailyRecaps.recentMissing.length : 0;
    return key + ':' + recaps;
  };
}

function journalReminderHtml() {
  var js = journalStatusOfSnapshot();
  if (!js || state.tab === 'journal') return '';
  var trades = Number(js.unjournalled) || 0;
  var status = dayNoteStatus();
  var recaps = status.recentMissing.length;
  if (!trades && !recaps) return '';
  var dismissed = prefs.journalNoticeDismissed && typeof prefs.journalNoticeDismissed === 'object'
    ? prefs.journalNoticeDismissed[prefs.account] : undefined;
  if (typeof journalNoticeKey === 'function' && dismissed === journalNoticeKey(js)) return '';
  var parts = [];
  if (trades) parts.push('<strong>' + escapeHtml(fmtCount(trades, 'trade')) + '</strong>');
  if (recaps) parts.push('<strong>' + escapeHtml(fmtCount(recaps, 'daily recap')) + '</strong>');
  var detail = trades
    ? fmtCount(Number(js.days) || 0, 'trading day') + ', since ' + formatDate(String(js.oldest || ''), 'weekdayShort')
    : 'Recent trading days without a recap (last ' + status.windowDays + ' days)';
  return '<div class="attention-item dn-notice"><span class="attention-dot" aria-hidden="true"></span>' +
    '<p class="attention-text"><span class="dn-notice-title">' + parts.join(' and ') + ' to journal</span>' +
    '<span class="dn-notice-detail">' + escapeHtml(detail) + '</span></p>' +
    '<div class="dn-notice-actions"><button type="button" class="btn accent-btn attention-btn" data-act="dn-journal-now">Journal now</button>' +
    '<button type="button" class="btn attention-btn" data-act="dn-journal-fields" title="Choose what you journal for every trade">Edit</button>' +
    '<button type="button" class="dn-notice-dismiss" data-act="dn-journal-dismiss" aria-label="Dismiss until there is more to journal"' +
    ' title="Dismiss until there is more to journal">\u00d7</button></div></div>';
}

// The review notice stays first; the journal reminder follows it in the same row.
if (typeof attentionHtml === 'function') {
  var dayNotesAttentionHtml = attentionHtml;
  attentionHtml = function () {
    var html = dayNotesAttentionHtml.apply(this, arguments);
    if (typeof dashboardUi === 'object' && dashboardUi.editing) return html;
    var notice = journalReminderHtml();
    if (!notice) return html;
    if (html && html.slice(-6) === '</div>') return html.slice(0, -6) + notice + '</div>';
    return html + '<div class="attention-row" role="region" aria-label="Needs attention">' + notice + '</div>';
  };
}

PAGE_ACTIONS['dn-journal-now'] = function () { launchQuiz(); };
PAGE_ACTIONS['dn-journal-fields'] = function () {
  if (typeof openJournalFieldsDialog === 'function') openJournalFieldsDialog();
  else if (typeof openJournalFieldSettings === 'function') openJournalFieldSettings();
};
PAGE_ACTIONS['dn-journal-dismiss'] = function () { if (typeof dismissJournalNotice === 'function') dismissJournalNotice(); };
