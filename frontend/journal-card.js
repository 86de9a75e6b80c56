/*
 * journal-card.js: journalling trades, one trading day at a time.
 *
 * - What every trade list shares: the Execution level as five dots, the number texts of prices,
 *   sizes, R and planned reward to risk, the mindset choices, the journal card's optional fields
 *   and the labels of the journal's tag lists (mistakes, market conditions, exit reasons).
 * - The session window: one modal dialog with a top bar (where the trader is, how much of the
 *   run is left), a timeline of the day's trades and a pane that shows the card of the current
 *   trade. The backend grades each trade and flags the day (journal_session); the card asks for a
 *   live grade (journal_preview) and for R figures (trade_risk) while the answers change.
 * - The trade card: numbered steps answered with chips and short inputs, the trade's facts and
 *   details beside them, the Execution level in the footer, Save.
 * - The journal facts of the trade detail dialog.
 *
 * Later scripts (the day-complete moment, the daily recap, the share card, the hints) wrap
 * renderCard, saveCard, openCardDialog and openJournalQueue, and read the state in `jc`. Every
 * value from data is escaped where it lands; controls carry data- attributes read by listeners
 * bound once on the dialog.
 */

// Execution level 1 to 5 as five dots; dot colours follow the level (4-5 good, 3 fair, 1-2 poor).
function execDots(level, cls) {
  var n = Math.round(Number(level));
  var extra = cls ? ' ' + cls : '';
  if (level === null || level === undefined || !isFinite(n) || n < 1 || n > 5) {
    return '<span class="exec-dots is-unrated' + extra + '" role="img" aria-label="Execution not rated yet">' +
      '<i></i><i></i><i></i><i></i><i></i></span>';
  }
  var tone = n >= 4 ? ' is-good' : n === 3 ? ' is-fair' : ' is-poor';
  var dots = '';
  for (var i = 1; i <= 5; i++) dots += '<i' + (i <= n ? ' class="on"' : '') + '></i>';
  return '<span class="exec-dots' + tone + extra + '" role="img" aria-label="Execution ' + n + ' of 5">' + dots + '</span>';
}

// The same level as characters, for option texts: "●●●○○".
function execText(level) {
  var n = Math.round(Number(level));
  if (level === null || level === undefined || !isFinite(n) || n < 1 || n > 5) return '';
  return '\u25cf\u25cf\u25cf\u25cf\u25cf'.slice(0, n) + '\u25cb\u25cb\u25cb\u25cb\u25cb'.slice(0, 5 - n);
}

// "+1.5R", "−0.75R"; the empty text when R is not known.
function fmtR(r) {
  if (r === null || r === undefined || r === '') return '';
  var n = Number(r);
  if (!isFinite(n)) return '';
  var text = Math.abs(n).toFixed(2).replace(/0$/, '');
  return (n < 0 ? '−' : n > 0 ? '+' : '') + text + 'R';
}

// "1 : 2.5"; the empty text when the ratio is not known.
function fmtRR(rr) {
  if (rr === null || rr === undefined || rr === '') return '';
  var n = Number(rr);
  if (!isFinite(n)) return '';
  return '1 : ' + numberText(n, 1, 2);
}

var numberTextCache = new Map();

// en-US grouping with between min and max fraction digits.
function numberText(n, min, max) {
  var key = min + ':' + max;
  var format = numberTextCache.get(key);
  if (!format) {
    format = new Intl.NumberFormat('en-US', { minimumFractionDigits: min, maximumFractionDigits: max });
    numberTextCache.set(key, format);
  }
  return format.format(n);
}

function finiteOrNull(value) {
  if (value === null || value === undefined || value === '' || typeof value === 'boolean') return null;
  var n = Number(value);
  return isFinite(n) ? n : null;
}

// A price with the instrument's decimals (2 to 5; 2 when the trade names none).
function fmtPrice(value, decimals) {
  var n = finiteOrNull(value);
  if (n === null) return '';
  var d = Math.round(Number(decimals));
  if (!isFinite(d)) d = 2;
  d = Math.min(5, Math.max(2, d));
  return numberText(n, d, d);
}

// A position size: fractional lots keep up to four decimals.
function fmtSize(value) {
  var n = finiteOrNull(value);
  return n === null ? '' : numberText(n, 0, 4);
}

var MINDSET_OPTIONS = [['calm', 'Calm'], ['hesitant', 'Hesitant'], ['impulsive', 'Impulsive'], ['tilted', 'Tilted']];

// The tag lists of the snapshot (each entry {id, label}); empty until the snapshot carries them.
function snapshotTagList(key) {
  var snap = typeof accountSnapshot === 'function' ? accountSnapshot() : null;
  var list = snap && Array.isArray(snap[key]) ? snap[key] : null;
  return list || [];
}

function journalTagsList() { return snapshotTagList('journalTags'); }
function contextTagsList() { return snapshotTagList('contextTags'); }
function exitReasonsList() { return snapshotTagList('exitReasons'); }

// id -> label of one list, built once per list object (lists are asked per trade row).
var tagLabelMaps = new WeakMap();

function labelFrom(list, id) {
  var map = tagLabelMaps.get(list);
  if (!map) {
    map = new Map();
    for (var i = 0; i < list.length; i++) {
      var tag = list[i];
      if (tag && typeof tag === 'object' && !map.has(String(tag.id))) map.set(String(tag.id), String(tag.label));
    }
    tagLabelMaps.set(list, map);
  }
  var key = id === null || id === undefined ? '' : String(id);
  return map.has(key) ? map.get(key) : key;
}

function tagLabel(id) { return labelFrom(journalTagsList(), id); }
function contextLabel(id) { return labelFrom(contextTagsList(), id); }

function exitReasonLabel(id) {
  if (id === null || id === undefined || id === '') return '';
  return labelFrom(exitReasonsList(), id);
}

// ---- Journal card fields and tag choices --------------------------------------------------------

// The optional fields of the card as [key, label, description], in the order the card asks them.
var JOURNAL_CARD_FIELDS = [
  ['note', 'Note', 'One line on what to repeat or avoid'],
  ['screenshot', 'Screenshot', 'Add or open the trade chart'],
  ['confluences', 'Confluences', 'The strategy checklist'],
  ['risk', 'Risk (stop/target)', 'Stop and target prices, with R'],
  ['exitReason', 'Exit reason', 'Why the trade closed'],
  ['context', 'Market condition', 'Trending, ranging, news day and your own tags'],
];
var JOURNAL_FIELDS_OFF = ['exitReason', 'context'];

function workspaceSettings() {
  var snap = typeof accountSnapshot === 'function' ? accountSnapshot() : null;
  return snap && snap.settings && typeof snap.settings === 'object' ? snap.settings : {};
}

function journalFieldOn(key) {
  if (key === 'mindset') return true;
  var stored = workspaceSettings().journalCardFields;
  if (stored && typeof stored === 'object' && typeof stored[key] === 'boolean') return stored[key];
  return JOURNAL_FIELDS_OFF.indexOf(key) === -1;
}

function journalFieldLabel(key) {
  if (key === 'mindset') return 'Mindset';
  for (var i = 0; i < JOURNAL_CARD_FIELDS.length; i++) {
    if (JOURNAL_CARD_FIELDS[i][0] === key) return JOURNAL_CARD_FIELDS[i][1];
  }
  return key;
}

// Whether a mistake tag is offered on the card. A saved list names the tracked tags (empty: all);
// without one the first three built-in tags and every custom tag are offered.
function mistakeTracked(id) {
  var tracked = workspaceSettings().trackedMistakes;
  if (Array.isArray(tracked)) return tracked.length === 0 || tracked.indexOf(id) !== -1;
  var list = journalTagsList();
  var builtins = 0;
  for (var i = 0; i < list.length; i++) {
    var tag = list[i];
    if (!tag || tag.archived) continue;
    if (tag.custom) {
      if (tag.id === id) return true;
      continue;
    }
    builtins += 1;
    if (builtins <= 3 && tag.id === id) return true;
  }
  return false;
}

function strategyList() {
  if (typeof state === 'object' && state && Array.isArray(state.strategies)) return state.strategies;
  var snap = typeof accountSnapshot === 'function' ? accountSnapshot() : null;
  return snap && Array.isArray(snap.strategies) ? snap.strategies : [];
}

function strategyByName(name) {
  var want = String(name === null || name === undefined ? '' : name).trim();
  var list = strategyList();
  for (var i = 0; i < list.length; i++) {
    if (list[i] && String(list[i].name || '').trim() === want) return list[i];
  }
  return null;
}

// ---- Number and time texts ---------------------------------------------------------------------

function priceDecimals(decimals) {
  var d = Math.round(Number(decimals));
  if (decimals === null || decimals === undefined || !isFinite(d)) d = 2;
  return Math.min(5, Math.max(2, d));
}

// A stored price as the text of a price field: fixed to the instrument's decimals, no grouping.
function priceInputText(value, decimals) {
  var n = finiteOrNull(value);
  return n === null ? '' : n.toFixed(priceDecimals(decimals));
}

var PRICE_TEXT = /^[+-]?(?:\d+\.?\d*|\.\d+)(?:e[+-]?\d+)?$/i;

// A typed price: thousands commas dropped; empty is null, a number is the number, anything else
// stays text so the backend refuses it with its own message.
function parsePriceInput(text) {
  var s = String(text === null || text === undefined ? '' : text).replace(/,/g, '').trim();
  if (s === '') return null;
  if (PRICE_TEXT.test(s)) {
    var n = Number(s);
    if (isFinite(n)) return n;
  }
  return s;
}

function heldText(seconds) {
  var s = Number(seconds);
  if (seconds === null || seconds === undefined || !isFinite(s) || s < 0) return '';
  if (s < 60) return Math.floor(s) + 's';
  if (s < 3600) return Math.round(s / 60) + 'm';
  var h = Math.floor(s / 3600);
  var m = Math.floor((s % 3600) / 60);
  return h + 'h ' + (m < 10 ? '0' : '') + m + 'm';
}

// A trading day as the journal shows it, in the user's date order.
function dayLabel(date, options) {
  return formatDate(String(date === null || date === undefined ? '' : date).slice(0, 10), options || 'long');
}

// ---- Small pieces of markup --------------------------------------------------------------------

function icon(path, cls) {
  return '<svg class="jc-icon' + (cls ? ' ' + cls : '') + '" viewBox="0 0 24 24" width="16" height="16" aria-hidden="true" ' +
    'fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"><path d="' +
    path + '"/></svg>';
}

// A chip button; `attrs` are ready attributes, `label` ready markup. A radio chip is checked when
// on, any other chip pressed.
function chip(attrs, label, on, role) {
  var aria = role === 'radio'
    ? ' role="radio" aria-checked="' + (on ? 'true' : 'false') + '"'
    : ' aria-pressed="' + (on ? 'true' : 'false') + '"';
  return '<button type="button" class="jc-chip' + (on ? ' is-on' : '') + '" ' + attrs + aria + '>' + label + '</button>';
}

var ICON_PATHS = {
  check: 'M5 12.5l4.5 4.5L19 7.5',
  warning: 'M12 4l9 16H3z M12 10v4 M12 17v.5',
  close: 'M6 6l12 12 M18 6L6 18',
  plus: 'M12 5v14 M5 12h14',
  calm: 'M4 14c2.5-3 5.5-3 8 0s5.5 3 8 0',
  hesitant: 'M12 4v10 M12 18v1.5',
  impulsive: 'M13 3L5 14h6l-1 7 8-11h-6z',
  tilted: 'M12 3c3 4 6 6.5 6 10.5a6 6 0 0 1-12 0c0-2 1-3.5 2.5-5 .5 2 1.5 3 3 3.5C11 9 11 6 12 3z',
  image: 'M4 5h16v14H4z M4 16l5-5 4 4 3-3 4 4 M15.5 9.5v.5',
};

// "＋ Tag", "＋ New": the full-width plus is drawn as an icon (the page fonts lack it), its
// character kept for assistive technology.
function plusLabel(word) {
  return icon(ICON_PATHS.plus) + '<span class="sr-only">\uff0b</span> ' + escapeHtml(word);
}

var PLAN_OPTIONS = [['yes', 'Yes', 'Y'], ['partly', 'Partly', 'P'], ['no', 'No', 'N']];
var OUTCOME_CHOICES = [['', 'Auto'], ['breakeven', 'Breakeven'], ['not_breakeven', 'Not breakeven']];
var EXEC_HELP = 'Execution is based on your plan answer, mindset and mistake tags, never P&L, so a losing trade can still score 5 of 5.';
var OLDER_MINDSETS = {
  Calm: 'calm', Focused: 'calm', Anxious: 'hesitant', Overconfident: 'impulsive', FOMO: 'impulsive',
  Revenge: 'tilted', Frustrated: 'tilted',
};
var SHOT_ON_CARD = 3;

// ---- Session state -----------------------------------------------------------------------------

var jc = {
  queue: [], index: 0, answers: {}, last: null, saved: 0, savedDays: 0, single: false, bulk: false,
  sessions: {}, loading: {}, preview: {}, risk: {}, skipped: new Set(), done: new Set(),
  skippedDays: new Set(), daySaved: {}, run: null, recapDay: null, summary: null, before: {},
  dayDrafts: {}, flowFailed: false, shareRow: null, pop: null, goalPop: false, addingTag: null,
  addingContext: null, addingExit: null, newStrategy: null, planMissing: false, closeTimer: null,
};

// What the session keeps out of `jc`: the number of the opening (replies of an earlier opening are
// dropped), running session requests by date, the goal status for the goal chip, the pending risk
// request and which sub-lists should animate on the next draw.
var jcPrivate = { saving: false, lastKey: null, opening: 0, loads: {}, goals: null, goalsAsked: false, riskTimer: 0, riskRow: null, anim: {}, jcShownDay: null };

function resetJc(queue, index, bulk) {
  jc.queue = queue.slice();
  jc.index = index;
  jc.answers = {};
  jc.last = null;
  jc.saved = 0;
  jc.savedDays = 0;
  jc.single = false;
  jc.bulk = !!bulk;
  jc.sessions = {};
  jc.loading = {};
  jc.preview = {};
  jc.risk = {};
  jc.skipped = new Set();
  jc.done = new Set();
  jc.skippedDays = new Set();
  jc.daySaved = {};
  jc.summary = null;
  jc.before = {};
  jc.dayDrafts = {};
  jc.shareRow = null;
  jc.pop = null;
  jc.goalPop = false;
  jc.addingTag = null;
  jc.addingContext = null;
  jc.addingExit = null;
  jc.newStrategy = null;
  jc.planMissing = false;
  jcPrivate.opening += 1;
  jcPrivate.loads = {};
  jcPrivate.anim = {};
  clearTimeout(jcPrivate.riskTimer);
}

function journalAccount() {
  return typeof prefs === 'object' && prefs && prefs.account ? prefs.account : 'all';
}

function jcError(error) {
  return error && error.message !== undefined ? String(error.message) : String(error);
}

function jcCurrentRow() {
  var entry = jc.queue[jc.index];
  return typeof entry === 'number' ? entry : null;
}

function jcRowDay(row) {
  var t = findTrade(row);
  return t ? tradeDayKey(t) : '';
}

function sessionTrade(row) {
  var day = jcRowDay(row);
  var session = jc.sessions[day];
  var list = session && Array.isArray(session.trades) ? session.trades : [];
  for (var i = 0; i < list.length; i++) {
    if (list[i] && Number(list[i].rowIndex) === row) return list[i];
  }
  return null;
}

// Saved in this opening, else what the day's session says, else the snapshot.
function rowJournalled(row) {
  if (jc.done.has(row)) return true;
  var s = sessionTrade(row);
  if (s) return !!s.journalled;
  var t = findTrade(row);
  return !!t && !needsJournal(t);
}

function snapshotDays() {
  var snap = typeof accountSnapshot === 'function' ? accountSnapshot() : null;
  return snap && snap.dailyTrades && typeof snap.dailyTrades === 'object' ? snap.dailyTrades : {};
}

// The day's trades of the account-wide snapshot in time order, as row indices.
function dayRows(date) {
  var list = snapshotDays()[date];
  if (!Array.isArray(list)) return [];
  return list.filter(function (t) { return t && typeof t === 'object'; }).slice().sort(function (a, b) {
    var x = String(a.date || '');
    var y = String(b.date || '');
    if (x !== y) return x < y ? -1 : 1;
    return Number(a.rowIndex) - Number(b.rowIndex);
  }).map(function (t) { return Number(t.rowIndex); });
}

// The day's rows as the timeline lists them: the backend's order once it answered, then any row
// of the queue on that day that neither list has.
function dayOrder(date) {
  var session = jc.sessions[date];
  var rows = session && Array.isArray(session.trades)
    ? session.trades.map(function (t) { return Number(t.rowIndex); }) : dayRows(date);
  jc.queue.forEach(function (row) {
    if (typeof row === 'number' && rows.indexOf(row) === -1 && jcRowDay(row) === date) rows.push(row);
  });
  return rows;
}

// Days with a trade still to journal, oldest first, leaving out the given ones.
function openDays(leaveOut) {
  var days = snapshotDays();
  return Object.keys(days).filter(function (date) {
    if (leaveOut && leaveOut.has(date)) return false;
    var list = days[date];
    return Array.isArray(list) && list.some(function (t) { return t && !rowJournalled(Number(t.rowIndex)); });
  }).sort();
}

function recentMissingDays() {
  if (typeof dayNoteStatus !== 'function') return [];
  var status = dayNoteStatus();
  return status && Array.isArray(status.recentMissing) ? status.recentMissing : [];
}

// Whether the day's daily recap is asked in this opening.
function recapAsked(date) {
  if (jc.run) {
    for (var i = 0; i < jc.run.length; i++) if (jc.run[i].date === date) return !!jc.run[i].recap;
    return false;
  }
  return !jc.bulk && recentMissingDays().indexOf(date) !== -1;
}

function recapWritten(date) {
  return typeof dayHasRecap === 'function' && !!dayHasRecap(date);
}

function buildRun() {
  if (jc.bulk || !jc.queue.length) {
    jc.run = null;
    return;
  }
  var recent = recentMissingDays();
  var dates = openDays(null);
  jc.queue.forEach(function (row) {
    var day = typeof row === 'number' ? jcRowDay(row) : '';
    if (day && dates.indexOf(day) === -1) dates.push(day);
  });
  if (jc.recapDay && dates.indexOf(jc.recapDay) === -1) dates.push(jc.recapDay);
  dates.sort();
  jc.run = dates.map(function (date) {
    return { date: date, recap: recent.indexOf(date) !== -1 || date === jc.recapDay };
  });
  jc.recapDay = null;
}

function ensureRunDay(date) {
  if (!jc.run || !date) return;
  if (jc.run.some(function (d) { return d.date === date; })) return;
  jc.run.push({ date: date, recap: false });
  jc.run.sort(function (a, b) { return a.date < b.date ? -1 : a.date > b.date ? 1 : 0; });
}

// ---- Entry points ------------------------------------------------------------------------------

function journalDialog() {
  return document.getElementById('journal-card-dialog');
}

function startSession(rows, index, bulk, skippedDays) {
  clearTimeout(jc.closeTimer);
  jc.closeTimer = null;
  var dialog = journalDialog();
  var open = !!(dialog && dialog.open);
  // A next day in the open dialog keeps what the run has done: the trades saved (so the close
  // still refreshes the page and finished days are not offered again) and the run itself.
  var keep = open ? { saved: jc.saved, savedDays: jc.savedDays, done: jc.done, run: jc.run } : null;
  resetJc(rows, index, bulk);
  if (keep) {
    jc.saved = keep.saved;
    jc.savedDays = keep.savedDays;
    jc.done = keep.done;
    jc.run = keep.run;
  }
  if (skippedDays) jc.skippedDays = new Set(skippedDays);
  openCardDialog();
}

function openJournalSession(date, row, skippedDays) {
  var day = String(date === null || date === undefined ? '' : date).slice(0, 10);
  var rows = dayRows(day);
  var given = row === null || row === undefined ? null : Number(row);
  if (given !== null && rows.indexOf(given) === -1) rows.push(given);
  var index = given !== null ? rows.indexOf(given) : -1;
  if (index < 0) {
    for (var i = 0; i < rows.length; i++) {
      if (!jc.done.has(rows[i]) && !(findTrade(rows[i]) && !needsJournal(findTrade(rows[i])))) { index = i; break; }
    }
  }
  startSession(rows, Math.max(0, index), false, skippedDays);
}

function openJournalCard(row) {
  var t = findTrade(row);
  if (!t) return;
  openJournalSession(tradeDayKey(t), Number(t.rowIndex));
}

function openJournalList(rows) {
  var list = (Array.isArray(rows) ? rows : []).map(Number).filter(function (r) { return isFinite(r); });
  startSession(list, 0, true);
}

function openNextJournalDay(date, skipped) {
  openJournalSession(date, null, skipped || jc.skippedDays);
}

function openJournalQueue() {
  var days = openDays(null);
  if (days.length) {
    openJournalSession(days[0]);
    return;
  }
  startSession([], 0, false);
}

var launchQuiz = openJournalQueue;

function closeCard() {
  var dialog = journalDialog();
  if (dialog && dialog.open) dialog.close();
}

// ---- The dialog --------------------------------------------------------------------------------

function createJournalDialog() {
  var dialog = document.createElement('dialog');
  dialog.id = 'journal-card-dialog';
  dialog.className = 'jc-dialog';
  dialog.setAttribute('aria-labelledby', 'jc-title');
  dialog.addEventListener('click', onCardClick);
  dialog.addEventListener('keydown', onCardKeydown);
  dialog.addEventListener('input', onCardInput);
  dialog.addEventListener('change', onCardChange);
  dialog.addEventListener('dragover', onCardDragOver);
  dialog.addEventListener('dragleave', onCardDragLeave);
  dialog.addEventListener('drop', onCardDrop);
  dialog.addEventListener('close', onCardClose);
  document.body.appendChild(dialog);
  return dialog;
}

// Shows the dialog on the current entry: the run is built and the screenshots listed when the
// dialog was closed; focus goes to the first plan chip.
function openCardDialog() {
  var dialog = journalDialog() || createJournalDialog();
  var wasOpen = dialog.open;
  if (!wasOpen) {
    jc.flowFailed = false;
    jcPrivate.jcShownDay = null;
    jcPrivate.goals = null;
    jcPrivate.goalsAsked = false;
    buildRun();
  }
  renderCard();
  if (!wasOpen) {
    dialog.showModal();
    document.addEventListener('paste', onCardPaste);
  }
  if (!focusPlan()) dialogFocus('[data-jc-close]');
  if (typeof loadScreenshots === 'function' && !(shotState.loaded && shotState.account === prefs.account)) {
    var opening = jcPrivate.opening;
    loadScreenshots().then(function () {
      if (opening === jcPrivate.opening) repaintShots(jcCurrentRow());
    }, function () {});
  }
}

function onCardClose(event) {
  // On a busy page the close event can arrive after the journal was opened again; it belongs to
  // the earlier session, and the open one keeps its state.
  var dialog = event && event.currentTarget;
  if (dialog && dialog.open) return;
  clearTimeout(jc.closeTimer);
  jc.closeTimer = null;
  clearTimeout(jcPrivate.riskTimer);
  document.removeEventListener('paste', onCardPaste);
  var saved = jc.saved > 0;
  var onStage = !!jc.summary;
  jc.saved = 0;
  jc.savedDays = 0;
  jc.summary = null;
  jcPrivate.opening += 1;
  jcPrivate.jcShownDay = null;
  if (saved) {
    Promise.resolve().then(function () { return refreshSnapshot(); }).then(function () { renderDashboard(); }, function (error) {
      desktop.showError(error);
      renderDashboard();
    });
  } else if (onStage) {
    renderDashboard();
  }
}

function focusPlan() {
  var dialog = journalDialog();
  var first = dialog && dialog.querySelector('[data-jc-plan]');
  if (first) first.focus({ preventScroll: true });
  return !!first;
}

function dialogFocus(selector) {
  var dialog = journalDialog();
  var el = dialog && selector ? dialog.querySelector(selector) : null;
  if (el) el.focus({ preventScroll: true });
  return !!el;
}

// ---- Top bar, timeline and picker --------------------------------------------------------------

function sessionTradeOrSnapshot(row) {
  var s = sessionTrade(row);
  var t = findTrade(row) || {};
  var time = '';
  if (s) time = s.time || '';
  else if (t.hasTime !== false) time = String(t.date || '').slice(11, 16);
  return {
    row: row,
    time: time || '--:--',
    symbol: (s ? s.symbol : t.symbol) || 'Unknown',
    pnl: s ? s.pnl : t.pnl,
    outcome: s ? s.outcome : t.outcome,
    grade: s && s.journalled && s.grade && s.grade.level ? s.grade.level : null,
    flags: s && Array.isArray(s.flags) ? s.flags : [],
    held: s ? s.heldSeconds : null,
  };
}

function rowPnlText(pnl) {
  return pnl === null || pnl === undefined ? 'Needs review' : fmtPnl(pnl);
}

function jcStage() {
  if (!jc.summary) return 'trade';
  return jc.summary.recap ? 'recap' : 'summary';
}

function dayTradeUnits(date) {
  var rows = dayOrder(date);
  var done = rows.filter(rowJournalled).length;
  return { rows: rows, done: done };
}

function jcWhereText(date) {
  if (jc.summary && jc.summary.date === date) return jc.summary.recap ? 'daily recap' : 'day complete';
  var row = jcCurrentRow();
  var rows = dayOrder(date);
  var text = 'trade ' + (rows.indexOf(row) + 1) + ' of ' + rows.length;
  if (jc.bulk) text += ' \u00b7 ' + (jc.index + 1) + ' of ' + jc.queue.length + ' selected';
  return text;
}

function progressHtml(date) {
  var current = jcCurrentRow();
  var onStage = jc.summary && jc.summary.date === date;
  if (!jc.run) {
    var day = dayTradeUnits(date);
    var segs = day.rows.map(function (row) {
      var cls = (rowJournalled(row) ? ' is-done' : '') + (!onStage && row === current ? ' is-current' : '');
      return '<span class="jc-seg' + cls + '"></span>';
    }).join('');
    return '<div class="jc-progress" role="img" aria-label="' + escapeAttr(day.done + ' of ' + fmtCount(day.rows.length, 'trade') +
      ' journalled') + '"><span class="jc-seg-group is-current" style="flex-grow:1">' + segs + '</span></div>';
  }
  var total = 0;
  var totalDone = 0;
  var recaps = 0;
  var recapsDone = 0;
  var at = 0;
  var groups = jc.run.map(function (entry, i) {
    var units = dayTradeUnits(entry.date);
    var written = entry.recap && recapWritten(entry.date);
    total += units.rows.length;
    totalDone += units.done;
    if (entry.recap) {
      recaps += 1;
      if (written) recapsDone += 1;
    }
    var size = units.rows.length + (entry.recap ? 1 : 0);
    if (entry.date === date) {
      at = i + 1;
      var segs = units.rows.map(function (row) {
        var cls = (rowJournalled(row) ? ' is-done' : '') + (!onStage && row === current ? ' is-current' : '');
        return '<span class="jc-seg' + cls + '"></span>';
      }).join('');
      if (entry.recap) {
        segs += '<span class="jc-seg is-recap' + (written ? ' is-done' : '') + (onStage && jc.summary.recap ? ' is-current' : '') + '"></span>';
      }
      return '<span class="jc-seg-group is-current" style="flex-grow:' + Math.max(1, size) + '">' + segs + '</span>';
    }
    var doneUnits = units.done + (written ? 1 : 0);
    var share = size ? Math.round((doneUnits / size) * 100) : 0;
    var title = dayLabel(entry.date, 'weekdayShort') + ': ' + units.done + ' of ' + fmtCount(units.rows.length, 'trade') + ' journalled' +
      (entry.recap ? (written ? ', recap written' : ', recap to write') : '');
    return '<span class="jc-seg-group" style="flex-grow:' + Math.max(1, size) + '" title="' + escapeAttr(title) + '">' +
      '<span class="jc-seg-fill" style="width:' + share + '%"></span></span>';
  }).join('');
  var label = totalDone + ' of ' + fmtCount(total, 'trade') + ' journalled' +
    (recaps ? ', ' + recapsDone + ' of ' + fmtCount(recaps, 'daily recap') + ' written' : '') +
    ', day ' + at + ' of ' + jc.run.length;
  var counter = jc.run.length > 1 || recaps
    ? '<span class="jc-counter">Day ' + at + ' of ' + jc.run.length + ' \u00b7 ' + totalDone + '/' + fmtCount(total, 'trade') +
      (recaps ? ' \u00b7 ' + recapsDone + '/' + fmtCount(recaps, 'recap') : '') + '</span>'
    : '';
  return '<div class="jc-progress" role="img" aria-label="' + escapeAttr(label) + '">' + groups + '</div>' + counter;
}

function goalChipHtml(date) {
  var session = jc.sessions[date];
  if (!session || !session.today) return '';
  var status = jcPrivate.goals;
  if (!status || !Array.isArray(status.goals)) return '';
  var goal = status.goals.find(function (g) { return g && g.kind === 'journal'; });
  if (goal && !goal.enabled) return '';
  var day = dayTradeUnits(date);
  var all = day.rows.length > 0 && day.done === day.rows.length;
  var pop = jc.goalPop ? ' jc-pop' : '';
  jc.goalPop = false;
  return '<span class="jc-goal' + (all ? ' is-done' : '') + pop + '">' + (all ? icon(ICON_PATHS.check) : '') +
    'Journal today\u2019s trades ' + day.done + '/' + day.rows.length + '</span>';
}

// The goal chip needs the goals status once per opening (the goals screen's when it has one).
function askGoals(date) {
  if (jcPrivate.goalsAsked) return;
  jcPrivate.goalsAsked = true;
  if (typeof goalsState === 'object' && goalsState && goalsState.status) {
    jcPrivate.goals = goalsState.status;
    return;
  }
  var opening = jcPrivate.opening;
  desktop.invoke('read_goals_status', { dayKey: date }).then(function (reply) {
    if (opening !== jcPrivate.opening) return;
    jcPrivate.goals = reply && typeof reply === 'object' ? reply : null;
    refreshSessionParts();
  }, function () { jcPrivate.goals = null; });
}

function topBarHtml(date) {
  return '<header class="jc-top">' +
    '<div class="jc-top-row">' +
      '<h2 id="jc-title" class="jc-title">Session \u00b7 ' + escapeHtml(dayLabel(date, 'weekdayShort')) + ' \u00b7 ' +
        escapeHtml(jcWhereText(date)) + '</h2>' +
      '<div class="jc-top-side">' + goalChipHtml(date) +
        '<button type="button" class="jc-close" data-jc-close aria-label="Close journal">' + icon(ICON_PATHS.close) + '</button>' +
      '</div>' +
    '</div>' +
    '<div class="jc-progress-row">' + progressHtml(date) + '</div>' +
  '</header>';
}

function recapRowState(date) {
  if (recapWritten(date)) return 'written';
  if (jc.summary && jc.summary.date === date && jc.summary.recap) return 'writing';
  var open = dayOrder(date).some(function (row) { return !rowJournalled(row) && !jc.skipped.has(row); });
  return open ? 'locked' : 'ready';
}

function recapRowHtml(date) {
  if (!recapAsked(date) && !(jc.summary && jc.summary.date === date && jc.summary.recap)) return '';
  var st = recapRowState(date);
  var late = typeof recapIsLate === 'function' && recapIsLate(date) ? ' \u00b7 late' : '';
  var text = st === 'written' ? 'Written' : st === 'writing' ? 'Writing' : st === 'locked' ? 'Unlocks after the trades' : 'Ready to write' + late;
  var badge = st === 'writing' ? '<span class="jc-badge jc-now">now</span>' : st === 'written' ? icon(ICON_PATHS.check, 'jc-done-icon') : '';
  var inner = '<span class="jc-tl-main"><span class="jc-tl-symbol">Daily recap</span><span class="jc-tl-sub">' + escapeHtml(text) + '</span></span>' + badge;
  if (st === 'written' || st === 'locked') {
    return '<div class="jc-tl-item jc-tl-recap is-' + st + '"' + (st === 'locked' ? ' aria-disabled="true"' : '') + '>' + inner + '</div>';
  }
  return '<button type="button" class="jc-tl-item jc-tl-recap is-' + st + '" data-jc-recap>' + inner + '</button>';
}

function timelineHtml(date) {
  var session = jc.sessions[date];
  var rows = dayOrder(date);
  var items = rows.map(function (row) { return sessionTradeOrSnapshot(row); });
  var pnl = session && session.pnl !== undefined ? session.pnl
    : items.reduce(function (sum, item) { return sum + (item.pnl === null || item.pnl === undefined ? 0 : raw(item.pnl)); }, 0);
  var current = jc.summary ? null : jcCurrentRow();
  var list = items.map(function (item) {
    var badge = item.row === current ? '<span class="jc-badge jc-now">now</span>'
      : item.grade ? execDots(item.grade, 'jc-tl-dots' + (jc.pop === item.row ? ' jc-pop' : ''))
      : rowJournalled(item.row) ? icon(ICON_PATHS.check, 'jc-done-icon' + (jc.pop === item.row ? ' jc-pop' : '')) : '';
    var hasValue = item.pnl !== null && item.pnl !== undefined;
    return '<li><button type="button" class="jc-tl-item' + (item.row === current ? ' is-current' : '') +
      (jc.skipped.has(item.row) ? ' is-skipped' : '') + '" data-jc-row="' + item.row + '"' +
      (item.row === current ? ' aria-current="true"' : '') + '>' +
      '<span class="jc-tl-time">' + escapeHtml(item.time) + '</span>' +
      '<span class="jc-tl-main"><span class="jc-tl-symbol">' + escapeHtml(item.symbol) + '</span>' +
        '<span class="jc-tl-pnl ' + (hasValue ? pnlTone(item.pnl) : 'is-review') + '">' + escapeHtml(rowPnlText(item.pnl)) +
        (hasValue ? breakevenBadge(item.outcome) : '') + '</span></span>' +
      '<span class="jc-tl-badge">' + badge + '</span></button></li>';
  }).join('');
  var flags = session && Array.isArray(session.flags) ? session.flags : [];
  if (jc.pop !== null && !jc.summary) jc.pop = null;
  return '<aside class="jc-timeline" aria-label="Trades of the day">' +
    '<div class="jc-day-head"><h3>' + escapeHtml(dayLabel(date, 'weekdayLongShort')) + '</h3>' +
      '<p><span class="' + pnlTone(pnl) + '">' + escapeHtml(fmtPnl(pnl)) + '</span> \u00b7 ' + escapeHtml(fmtCount(rows.length, 'trade')) + '</p></div>' +
    '<ol class="jc-tl-list">' + list + '</ol>' + recapRowHtml(date) +
    (flags.length ? '<ul class="jc-day-flags">' + flags.map(function (f) {
      return '<li>' + icon(ICON_PATHS.warning, 'jc-warn') + escapeHtml(f && f.label) + '</li>';
    }).join('') + '</ul>' : '') +
  '</aside>';
}

function pickerHtml(date) {
  var current = jc.summary ? null : jcCurrentRow();
  var options = dayOrder(date).map(function (row) {
    var item = sessionTradeOrSnapshot(row);
    var mark = item.grade ? ' \u00b7 ' + execText(item.grade) : rowJournalled(row) ? ' \u00b7 \u2713' : '';
    return '<option value="' + row + '"' + (row === current ? ' selected' : '') + '>' +
      escapeHtml(item.time + ' ' + item.symbol + ' ' + rowPnlText(item.pnl) + mark) + '</option>';
  }).join('');
  if (jc.summary && jc.summary.date === date && !jc.summary.recap) options += '<option value="" disabled selected>Day complete</option>';
  var onRecap = jc.summary && jc.summary.date === date && jc.summary.recap;
  if (onRecap || (recapAsked(date) && !recapWritten(date) && recapRowState(date) !== 'locked')) {
    options += '<option value="recap"' + (onRecap ? ' selected' : '') + '>Daily recap</option>';
  }
  return '<div class="jc-picker-wrap"><label class="sr-only" for="jc-picker">Trade</label>' +
    '<select id="jc-picker" class="jc-picker" data-jc-pick>' + options + '</select></div>';
}

// Swaps the markup of one part of the dialog, keeping focus on the same control when it was there.
function jcSwap(selector, html) {
  var dialog = journalDialog();
  var old = dialog && dialog.querySelector(selector);
  if (!old) return;
  var active = document.activeElement;
  var key = null;
  if (active && old.contains(active)) {
    key = active.id ? '#' + CSS.escape(active.id)
      : active.hasAttribute('data-jc-row') ? '[data-jc-row="' + active.getAttribute('data-jc-row') + '"]'
      : active.hasAttribute('data-jc-recap') ? '[data-jc-recap]'
      : active.hasAttribute('data-jc-close') ? '[data-jc-close]' : null;
  }
  var holder = document.createElement('div');
  holder.innerHTML = html;
  var fresh = holder.firstElementChild;
  if (!fresh) return;
  old.replaceWith(fresh);
  if (key) dialogFocus(key);
}

// The parts that change when a session reply or a save lands, redrawn without touching the card.
function refreshSessionParts() {
  var dialog = journalDialog();
  var shell = dialog && dialog.querySelector('.jc-shell');
  if (!shell) return;
  var date = shell.getAttribute('data-day');
  jcSwap('.jc-top', topBarHtml(date));
  jcSwap('.jc-timeline', timelineHtml(date));
  jcSwap('.jc-picker-wrap', pickerHtml(date));
  var row = jcCurrentRow();
  var card = dialog.querySelector('.jc-card');
  if (!card || row === null || Number(card.getAttribute('data-row')) !== row) return;
  jcSwap('.jc-trade-flags', tradeFlagsHtml(row));
  var held = sessionTradeOrSnapshot(row).held;
  var heldCell = card.querySelector('.jc-fact-held');
  if (heldCell) {
    heldCell.hidden = !heldText(held);
    var dd = heldCell.querySelector('dd');
    if (dd) dd.textContent = heldText(held);
  }
  var save = card.querySelector('[data-jc-save]');
  if (save) save.textContent = jcSaveLabel();
}

// The pane of the day's window for a stage; the window is built when it shows another day.
function dayPane(date, stage) {
  var dialog = journalDialog() || createJournalDialog();
  var shell = dialog.querySelector('.jc-shell');
  var fresh = !shell || shell.getAttribute('data-day') !== date;
  var hadDay = !!shell;
  if (fresh) {
    dialog.innerHTML = '<div class="jc-shell" data-day="' + escapeAttr(date) + '">' + topBarHtml(date) +
      '<div class="jc-body">' + timelineHtml(date) + pickerHtml(date) +
      '<section class="jc-pane" aria-live="off"></section></div></div>';
    shell = dialog.querySelector('.jc-shell');
  } else {
    jcSwap('.jc-top', topBarHtml(date));
    jcSwap('.jc-timeline', timelineHtml(date));
    jcSwap('.jc-picker-wrap', pickerHtml(date));
  }
  var pane = shell.querySelector('.jc-pane');
  var before = pane.getAttribute('data-stage');
  pane.setAttribute('data-stage', stage);
  if ((fresh && hadDay) || (before && before !== stage)) {
    pane.classList.remove('jc-enter');
    void pane.offsetWidth;
    pane.classList.add('jc-enter');
  }
  return pane;
}

// ---- The trade card ----------------------------------------------------------------------------

function tradeAccount(t) {
  return t.accountId !== undefined && t.accountId !== null ? t.accountId : t.account;
}

function tradeHasPnl(t) {
  return !!t && t.pnl !== null && t.pnl !== undefined;
}

function initialAnswers(t) {
  var plan = ['yes', 'partly', 'no'].indexOf(t.planFollowed) !== -1 ? t.planFollowed
    : t.riskFollowed === true ? 'yes' : t.riskFollowed === false ? 'no' : '';
  var mindset = t.mindset ? String(t.mindset) : '';
  if (!mindset) {
    var older = String(t.emotionalState || '').trim();
    mindset = Object.prototype.hasOwnProperty.call(OLDER_MINDSETS, older) ? OLDER_MINDSETS[older] : '';
  }
  var setup = t.setup ? String(t.setup) : (jc.last && jc.last.setup) || '';
  var list = function (v) { return Array.isArray(v) ? v.map(String) : []; };
  return {
    setup: setup,
    setupSet: setup !== '',
    plan: plan,
    mistakes: list(t.mistakes),
    mindset: mindset,
    confluences: list(t.confluences),
    notes: t.notes ? String(t.notes) : '',
    stop: priceInputText(t.initialStop, t.priceDecimals),
    target: priceInputText(t.target, t.priceDecimals),
    exitReason: t.exitReason ? String(t.exitReason) : '',
    context: list(t.context),
    outcome: t.outcomeOverride ? String(t.outcomeOverride) : '',
  };
}

function cardAnswers(row) {
  if (!jc.answers[row]) jc.answers[row] = initialAnswers(findTrade(row) || {});
  return jc.answers[row];
}

function strategyConfluences(name) {
  var s = strategyByName(name);
  return s && Array.isArray(s.confluences) ? s.confluences.map(String) : [];
}

// Where Next goes from the current entry: an index of the queue, or -1.
function jcNextIndex() {
  if (jc.bulk) return jc.index + 1 < jc.queue.length ? jc.index + 1 : -1;
  var n = jc.queue.length;
  for (var step = 1; step < n; step++) {
    var i = (jc.index + step) % n;
    var row = jc.queue[i];
    if (typeof row === 'number' && !rowJournalled(row) && !jc.skipped.has(row)) return i;
  }
  return -1;
}

function jcSaveLabel() {
  return jcNextIndex() === -1 ? 'Save' : 'Save & next';
}

function tradeFlagsHtml(row) {
  var flags = sessionTradeOrSnapshot(row).flags;
  return '<ul class="jc-trade-flags">' + flags.map(function (f) {
    return '<li>' + icon(ICON_PATHS.warning, 'jc-warn') + escapeHtml(f && f.label) + '</li>';
  }).join('') + '</ul>';
}

function jcFactCell(label, value, cls, hidden) {
  return '<div class="jc-fact' + (cls ? ' ' + cls : '') + '"' + (hidden ? ' hidden' : '') + '><dt>' + escapeHtml(label) +
    '</dt><dd>' + escapeHtml(value) + '</dd></div>';
}

function tradeBarHtml(t) {
  var row = Number(t.rowIndex);
  var decimals = t.priceDecimals;
  var entry = fmtPrice(t.entryPrice !== undefined ? t.entryPrice : t.entry, decimals);
  var exit = fmtPrice(t.exitPrice !== undefined ? t.exitPrice : t.exit, decimals);
  var size = fmtSize(t.size !== undefined ? t.size : t.qty);
  var held = heldText(sessionTradeOrSnapshot(row).held);
  var time = t.hasTime === false ? '' : String(t.date || '').slice(11, 16);
  var meta = [dayLabel(tradeDayKey(t), 'weekdayShort'), time, accountDisplayName(tradeAccount(t))].filter(Boolean).join(' \u00b7 ');
  var has = tradeHasPnl(t);
  return '<div class="jc-tradebar">' +
    '<p class="jc-trade-title"><strong>' + escapeHtml(t.symbol || 'Unknown') + '</strong>' +
      (t.side ? ' <span class="jc-side">' + escapeHtml(t.side) + '</span>' : '') +
      ' <span class="jc-trade-pnl ' + (has ? pnlTone(t.pnl) : 'is-review') + '">' + escapeHtml(rowPnlText(has ? t.pnl : null)) +
      (has ? breakevenBadge(t.outcome) : '') + '</span></p>' +
    '<p class="jc-trade-meta">' + escapeHtml(meta) + '</p>' +
    '<dl class="jc-facts">' +
      (entry ? jcFactCell('Entry', entry) : '') + (exit ? jcFactCell('Exit', exit) : '') + (size ? jcFactCell('Size', size) : '') +
      jcFactCell('Time held', held, 'jc-fact-held', !held) +
    '</dl></div>';
}

function stepHtml(key, number, done, title, extra, body) {
  return '<li class="jc-step' + (done ? ' is-done' : '') + (key === 'plan' && jc.planMissing ? ' is-missing' : '') + '" data-step="' + key + '">' +
    '<div class="jc-step-head"><span class="jc-step-num" aria-hidden="true">' + (done ? icon(ICON_PATHS.check) : number) + '</span>' +
    '<h3 id="jc-step-' + key + '">' + escapeHtml(title) + '</h3>' + (extra || '') + '</div>' + body + '</li>';
}

function addTagHtml(kind) {
  var slot = kind === 'mistake' ? 'addingTag' : kind === 'context' ? 'addingContext' : 'addingExit';
  var open = jc[slot];
  var manage = typeof showTagManager === 'function'
    ? '<button type="button" class="text-link jc-manage" data-jc-manage="' + kind + '">Manage tags</button>' : '';
  if (!open) {
    return '<div class="jc-tag-tools">' + chip('data-jc-add="' + kind + '"', plusLabel('Tag'), false) + manage + '</div>';
  }
  var id = 'jc-new-' + kind;
  return '<div class="jc-tag-tools jc-inline-form"><label class="sr-only" for="' + id + '">' +
    (kind === 'exit' ? 'New exit reason' : 'New tag') + '</label>' +
    '<input type="text" id="' + id + '" class="jc-input" data-jc-new-tag="' + kind + '" maxlength="32" placeholder="' +
    (kind === 'exit' ? 'New exit reason' : 'New tag') + '" value="' + escapeAttr(open.text) + '">' +
    '<button type="button" class="btn" data-jc-tag-create="' + kind + '">Add</button>' + manage + '</div>';
}

// Tags of a list that the card offers: the non-archived ones that pass `offered`, then any the
// trade already carries (archived ones marked).
function offeredTags(list, carried, offered) {
  var out = [];
  var seen = {};
  list.forEach(function (tag) {
    if (!tag || tag.archived || (offered && !offered(tag))) return;
    seen[tag.id] = true;
    out.push({ id: String(tag.id), label: String(tag.label) });
  });
  carried.forEach(function (id) {
    if (seen[id] || !id) return;
    seen[id] = true;
    var tag = list.find(function (x) { return x && String(x.id) === id; });
    out.push({ id: id, label: tag ? String(tag.label) + (tag.archived ? ' (archived)' : '') : id });
  });
  return out;
}

function strategyStepHtml(a, number) {
  var list = strategyList().slice();
  if (a.setup && !strategyByName(a.setup)) list.push({ name: a.setup });
  var chips = list.map(function (s) {
    var name = String(s.name || '');
    var dot = s.color ? '<span class="jc-dot" style="background:' + escapeAttr(/^#[0-9a-f]{3,8}$/i.test(s.color) ? s.color : '') + '"></span>' : '';
    return chip('data-jc-strategy="' + escapeAttr(name) + '"', dot + escapeHtml(name), a.setupSet && a.setup.trim() === name.trim(), 'radio');
  }).join('') + chip('data-jc-strategy=""', 'None', a.setupSet && !a.setup, 'radio') +
    '</div><div class="jc-chips jc-chip-tools">' + chip('data-jc-new-strategy', plusLabel('New'), !!jc.newStrategy);
  var form = '';
  if (jc.newStrategy) {
    form = '<div class="jc-inline-form jc-strategy-form">' +
      '<label class="jc-field"><span>Name</span><input type="text" id="jc-strategy-name" class="jc-input" maxlength="60" ' +
        'placeholder="e.g. 3-Step Model" value="' + escapeAttr(jc.newStrategy.name) + '"></label>' +
      '<label class="jc-field"><span>Confluences <small>optional, separated by commas</small></span>' +
        '<input type="text" id="jc-strategy-confs" class="jc-input" maxlength="400" placeholder="e.g. Trend aligned, Retest held" value="' +
        escapeAttr(jc.newStrategy.confs) + '"></label>' +
      '<div class="jc-form-actions"><button type="button" class="btn accent-btn" data-jc-strategy-save>Save strategy</button>' +
      '<button type="button" class="btn" data-jc-strategy-cancel>Cancel</button></div></div>';
  }
  var confs = a.setupSet && a.setup ? strategyConfluences(a.setup) : [];
  var sub = '';
  if (confs.length && journalFieldOn('confluences')) {
    var ticked = confs.filter(function (c) { return a.confluences.indexOf(c) !== -1; }).length;
    sub = '<div class="jc-sub' + (jcPrivate.anim.confs ? ' jc-sub-enter' : '') + '"><p class="jc-sub-title" id="jc-sub-confs">Confluences <span>' +
      ticked + ' of ' + confs.length + '</span></p><div class="jc-chips" role="group" aria-labelledby="jc-sub-confs">' +
      confs.map(function (c) { return chip('data-jc-conf="' + escapeAttr(c) + '"', escapeHtml(c), a.confluences.indexOf(c) !== -1); }).join('') +
      '</div></div>';
  }
  return stepHtml('strategy', number, a.setupSet, 'Strategy', '',
    '<div class="jc-chips" role="radiogroup" aria-labelledby="jc-step-strategy">' + chips + '</div>' + form + sub);
}

function planStepHtml(a, number, t) {
  var chips = PLAN_OPTIONS.map(function (p) {
    return chip('data-jc-plan="' + p[0] + '"', escapeHtml(p[1]) + ' <kbd>' + p[2] + '</kbd>', a.plan === p[0], 'radio');
  }).join('');
  var sub = '';
  if (a.plan === 'partly' || a.plan === 'no') {
    var tags = offeredTags(journalTagsList(), (Array.isArray(t.mistakes) ? t.mistakes.map(String) : []).concat(a.mistakes),
      function (tag) { return tag.custom || mistakeTracked(tag.id); });
    sub = '<div class="jc-sub' + (jcPrivate.anim.mistakes ? ' jc-sub-enter' : '') + '"><p class="jc-sub-title" id="jc-sub-mistakes">What went wrong?</p>' +
      '<div class="jc-chips" role="group" aria-labelledby="jc-sub-mistakes">' + tags.map(function (tag) {
        return chip('data-jc-tag="' + escapeAttr(tag.id) + '" data-jc-kind="mistake"', escapeHtml(tag.label), a.mistakes.indexOf(tag.id) !== -1);
      }).join('') + '</div>' + addTagHtml('mistake') + '</div>';
  }
  return stepHtml('plan', number, !!a.plan, 'Did you follow your plan?', '<span class="jc-required">Required</span>',
    '<div class="jc-chips" role="radiogroup" aria-labelledby="jc-step-plan">' + chips + '</div>' +
    (jc.planMissing && !a.plan ? '<p class="jc-missing">Choose Yes, Partly or No to save this trade.</p>' : '') + sub);
}

function exitStepHtml(a, number, t) {
  var tags = offeredTags(exitReasonsList(), [t.exitReason ? String(t.exitReason) : '', a.exitReason], null);
  var chips = tags.map(function (tag) {
    return chip('data-jc-exit="' + escapeAttr(tag.id) + '"', escapeHtml(tag.label), a.exitReason === tag.id, 'radio');
  }).join('');
  return stepHtml('exitReason', number, !!a.exitReason, 'Exit reason', '<span class="jc-optional">optional</span>',
    '<div class="jc-chips" role="radiogroup" aria-labelledby="jc-step-exitReason">' + chips + '</div>' + addTagHtml('exit'));
}

function mindsetStepHtml(a, number) {
  var chips = MINDSET_OPTIONS.map(function (m, i) {
    return chip('data-jc-mind="' + m[0] + '"', icon(ICON_PATHS[m[0]]) + escapeHtml(m[1]) + ' <kbd>' + (i + 1) + '</kbd>', a.mindset === m[0], 'radio');
  }).join('');
  return stepHtml('mindset', number, !!a.mindset, 'How did you feel?', '',
    '<div class="jc-chips" role="radiogroup" aria-labelledby="jc-step-mindset">' + chips + '</div>');
}

function contextStepHtml(a, number, t) {
  var tags = offeredTags(contextTagsList(), (Array.isArray(t.context) ? t.context.map(String) : []).concat(a.context), null);
  var chips = tags.map(function (tag) {
    return chip('data-jc-tag="' + escapeAttr(tag.id) + '" data-jc-kind="context"', escapeHtml(tag.label), a.context.indexOf(tag.id) !== -1);
  }).join('');
  return stepHtml('context', number, a.context.length > 0, 'Market condition', '<span class="jc-optional">optional</span>',
    '<div class="jc-chips" role="group" aria-labelledby="jc-step-context">' + chips + '</div>' + addTagHtml('context'));
}

function noteStepHtml(a, number) {
  return stepHtml('note', number, a.notes.trim() !== '', 'Note', '<span class="jc-optional">optional</span>',
    '<label class="sr-only" for="jc-note">Note</label><input type="text" id="jc-note" class="jc-input jc-note" maxlength="200" ' +
    'placeholder="What to repeat or avoid next time" value="' + escapeAttr(a.notes) + '">');
}

function stepsHtml(t, a) {
  var parts = [];
  var n = 0;
  parts.push(strategyStepHtml(a, ++n));
  parts.push(planStepHtml(a, ++n, t));
  if (journalFieldOn('exitReason')) parts.push(exitStepHtml(a, ++n, t));
  parts.push(mindsetStepHtml(a, ++n));
  if (journalFieldOn('context')) parts.push(contextStepHtml(a, ++n, t));
  if (journalFieldOn('note')) parts.push(noteStepHtml(a, ++n));
  return '<ol class="jc-steps">' + parts.join('') + '</ol>';
}

var OUTCOME_WORDS = { win: 'Win', loss: 'Loss', breakeven: 'Breakeven' };

// What the result would be under a choice: the backend's outcome for the stored choice, else
// a preview by the P&L in whole cents.
function outcomePreview(t, choice) {
  var stored = t.outcomeOverride ? String(t.outcomeOverride) : '';
  if (choice === stored) return OUTCOME_WORDS[t.outcome] || 'Automatic';
  if (choice === 'breakeven') return 'Breakeven';
  if (choice === 'not_breakeven') {
    var cents = Math.round(Math.abs(raw(t.pnl)) * 100) * (raw(t.pnl) < 0 ? -1 : 1);
    return cents > 0 ? 'Win' : cents < 0 ? 'Loss' : 'Breakeven';
  }
  return 'Automatic';
}

function resultHtml(t, a) {
  if (!tradeHasPnl(t)) return '';
  var chips = OUTCOME_CHOICES.map(function (c) {
    return chip('data-jc-outcome="' + c[0] + '"', escapeHtml(c[1]), a.outcome === c[0], 'radio');
  }).join('');
  return '<section class="jc-detail jc-result"><h4 id="jc-result-title">Result</h4><p class="jc-outcome">' + escapeHtml(outcomePreview(t, a.outcome)) + '</p>' +
    '<div class="jc-chips" role="radiogroup" aria-labelledby="jc-result-title">' + chips + '</div></section>';
}

function jcRiskHtml(t, a) {
  if (!journalFieldOn('risk')) return '';
  return '<section class="jc-detail jc-risk"><h4>Risk</h4><div class="jc-risk-fields">' +
    '<label class="jc-field"><span>Stop</span><input type="text" inputmode="decimal" id="jc-stop" class="jc-input" autocomplete="off" value="' + escapeAttr(a.stop) + '"></label>' +
    '<label class="jc-field"><span>Target</span><input type="text" inputmode="decimal" id="jc-target" class="jc-input" autocomplete="off" value="' + escapeAttr(a.target) + '"></label>' +
    '</div><div class="jc-risk-out" aria-live="polite">' + riskOutHtml(Number(t.rowIndex)) + '</div></section>';
}

function similarHtml(row) {
  var p = jc.preview[row];
  var s = p && p.data && p.data.similar;
  if (!s || !s.count) return '<p class="jc-similar" hidden></p>';
  var word = s.side === 'Short' ? 'shorts' : 'longs';
  return '<p class="jc-similar">Your last ' + escapeHtml(String(s.count)) + ' ' + escapeHtml(s.symbol) + ' ' + word + ' with ' +
    escapeHtml(s.setup) + ': ' + escapeHtml(fmtCount(Number(s.wins) || 0, 'win')) + ', <span class="' + pnlTone(s.pnl) + '">' +
    escapeHtml(fmtPnl(s.pnl)) + '</span></p>';
}

function cardShotsHtml(row) {
  if (!journalFieldOn('screenshot')) return '';
  var shots = typeof tradeShots === 'function' ? tradeShots(row) : [];
  var thumbs = shots.slice(0, SHOT_ON_CARD).map(function (shot, i) {
    var id = String(shot.id);
    var fresh = jcPrivate.anim.shots && jcPrivate.anim.shots.indexOf(id) !== -1 ? ' jc-pop' : '';
    return '<span class="jc-thumb' + fresh + '"><button type="button" class="jc-thumb-open" data-jc-shot="' + escapeAttr(id) + '" aria-label="' +
      escapeAttr('Open screenshot ' + (i + 1)) + '"><img data-shot="' + escapeAttr(id) + '" alt="' + escapeAttr(shot.caption || 'Screenshot ' + (i + 1)) + '"></button>' +
      '<button type="button" class="jc-thumb-remove" data-jc-shot-remove="' + escapeAttr(id) + '" aria-label="Remove screenshot ' + (i + 1) + '">\u00d7</button></span>';
  }).join('');
  var more = shots.length > SHOT_ON_CARD ? '<span class="jc-thumb-more">+' + (shots.length - SHOT_ON_CARD) + '</span>' : '';
  var drop = shots.length < SHOT_LIMIT
    ? '<div class="jc-drop" data-jc-drop role="button" tabindex="0" aria-describedby="jc-drop-hint">' + icon(ICON_PATHS.image) +
      '<span class="jc-drop-title">' + (shots.length ? 'Add another screenshot' : 'Add a screenshot') + '</span>' +
      '<span class="jc-drop-hint" id="jc-drop-hint">Drop an image, click to choose a file, or press Ctrl+V anywhere on the card</span>' +
      '<input type="file" data-jc-file hidden accept="image/png,image/jpeg,image/webp" multiple></div>'
    : '';
  return '<section class="jc-detail jc-shots"><h4>Screenshots</h4>' + (thumbs || more ? '<div class="jc-thumbs">' + thumbs + more + '</div>' : '') + drop + '</section>';
}

function currentGrade(row) {
  var p = jc.preview[row];
  return p && p.data && p.data.grade ? p.data.grade : null;
}

function execHtml(row, a) {
  var grade = currentGrade(row);
  var level = grade && grade.level ? grade.level : null;
  var hint = grade ? grade.hint : (a.plan ? '' : 'Answer the plan question to see it');
  var pop = jcPrivate.anim.pop === row ? ' jc-pop' : '';
  jcPrivate.anim.pop = null;
  return '<div class="jc-exec">' + execDots(level, (grade && grade.provisional ? 'is-provisional' : '') + pop) +
    '<span class="jc-exec-label">' + (level ? 'Execution ' + level + ' of 5' : 'Execution') + '</span>' +
    (hint ? '<span class="jc-exec-hint">' + escapeHtml(hint) + '</span>' : '') +
    '<span class="jc-help-wrap"><button type="button" class="jc-help" aria-label="How Execution is graded" aria-describedby="jc-exec-help">?</button>' +
    '<span class="jc-tip" role="tooltip" id="jc-exec-help">' + escapeHtml(EXEC_HELP) + '</span></span></div>';
}

function footerHtml(row, a, status) {
  var keys = ['Y P N plan', '1\u20134 mindset'];
  if (journalFieldOn('screenshot')) keys.push('Ctrl+V screenshot');
  keys.push('Enter save');
  var same = jc.last && !jc.single ? '<button type="button" class="btn" data-jc-same>Same as last trade</button>' : '';
  return '<footer class="jc-footer">' + execHtml(row, a) +
    '<p class="jc-keys">' + escapeHtml(keys.join(' \u00b7 ')) + '</p>' +
    '<p class="jc-status" role="status" aria-live="polite">' + escapeHtml(status || '') + '</p>' +
    '<div class="jc-actions">' + same + '<button type="button" class="btn" data-jc-skip>Skip</button>' +
    '<button type="button" class="btn accent-btn" data-jc-save>' + escapeHtml(jcSaveLabel()) + '</button></div></footer>';
}

function tradeCardHtml(t, status) {
  var row = Number(t.rowIndex);
  var a = cardAnswers(row);
  return '<div class="jc-card" data-row="' + row + '">' + tradeBarHtml(t) +
    '<div class="jc-columns"><div class="jc-steps-col">' + tradeFlagsHtml(row) + stepsHtml(t, a) + '</div>' +
    '<aside class="jc-details">' + resultHtml(t, a) + jcRiskHtml(t, a) + similarHtml(row) + cardShotsHtml(row) + '</aside></div>' +
    footerHtml(row, a, status) + '</div>';
}

function emptyQueueHtml() {
  return '<div class="jc-shell jc-empty"><header class="jc-top"><div class="jc-top-row"><h2 id="jc-title" class="jc-title">Nothing to journal</h2>' +
    '</div></header><p class="jc-empty-text">Every trade is journalled and every recent trading day has a recap.</p>' +
    '<div class="jc-actions"><button type="button" class="btn accent-btn" data-jc-close>Close</button></div></div>';
}

// Draws the current entry. A trade that left the snapshot is dropped and the next entry drawn.
function renderCard(status) {
  var dialog = journalDialog();
  if (!dialog) return;
  if (!jc.queue.length) {
    dialog.innerHTML = emptyQueueHtml();
    return;
  }
  if (jc.index >= jc.queue.length) {
    closeCard();
    return;
  }
  var row = jcCurrentRow();
  if (row === null) return;
  var t = findTrade(row);
  if (!t) {
    jc.queue.splice(jc.index, 1);
    renderCard(status);
    return;
  }
  var date = tradeDayKey(t);
  ensureRunDay(date);
  cardAnswers(row);
  var pane = dayPane(date, 'trade');
  pane.innerHTML = tradeCardHtml(t, status);
  jcPrivate.anim = {};
  jcPrivate.jcShownDay = date;
  if (typeof fillThumbs === 'function') fillThumbs(pane);
  ensureSession(date);
  askPreview(row);
  scheduleRisk(row, 0);
}

// ---- Replies: the day's session, the live grade and the R figures ---------------------------------

function cardStatus(text) {
  var dialog = journalDialog();
  var line = dialog && dialog.querySelector('.jc-status');
  if (line) line.textContent = text === null || text === undefined ? '' : String(text);
}

function ensureSession(date) {
  if (!date || jc.sessions[date] || jc.loading[date]) return;
  requestSession(date);
}

// Asks the day again; a request already running for the day is waited for first, so two never
// run at once.
function requestSession(date) {
  var opening = jcPrivate.opening;
  var running = jcPrivate.loads[date];
  if (running) {
    var again = running.then(function () { return opening === jcPrivate.opening ? requestSession(date) : null; });
    return again;
  }
  jc.loading[date] = true;
  var load = desktop.invoke('journal_session', { accountId: journalAccount(), date: date, mindsetOn: journalFieldOn('mindset') })
    .then(function (reply) {
      if (opening !== jcPrivate.opening) return null;
      jc.loading[date] = false;
      jc.sessions[date] = reply && typeof reply === 'object' ? reply : {};
      reorderQueue(date);
      if (reply && reply.today) askGoals(date);
      refreshSessionParts();
      return reply;
    }, function (error) {
      if (opening !== jcPrivate.opening) return null;
      jc.loading[date] = false;
      cardStatus(jcError(error));
      return null;
    });
  jcPrivate.loads[date] = load;
  var settle = function () { if (jcPrivate.loads[date] === load) delete jcPrivate.loads[date]; };
  load.then(settle, settle);
  return load;
}

// A day session follows the backend's time order once it answers; the current trade stays current.
function reorderQueue(date) {
  if (jc.bulk) return;
  var onDay = jc.queue.every(function (row) { return typeof row === 'number' && jcRowDay(row) === date; });
  if (!onDay) return;
  var session = jc.sessions[date];
  var order = (session && Array.isArray(session.trades) ? session.trades : []).map(function (t) { return Number(t.rowIndex); });
  var current = jc.queue[jc.index];
  var next = order.filter(function (row) { return jc.queue.indexOf(row) !== -1; });
  jc.queue.forEach(function (row) { if (next.indexOf(row) === -1) next.push(row); });
  jc.queue = next;
  var at = next.indexOf(current);
  jc.index = at === -1 ? 0 : at;
}

function previewSignature(row, a) {
  var on = journalFieldOn('mindset');
  return [row, a.setup, a.plan, on ? a.mindset : '', a.plan === 'yes' ? 0 : a.mistakes.length, on].join('|');
}

function askPreview(row) {
  var a = cardAnswers(row);
  var sig = previewSignature(row, a);
  var known = jc.preview[row];
  if (known && known.sig === sig) return;
  var on = journalFieldOn('mindset');
  jc.preview[row] = { sig: sig, data: known ? known.data : null };
  var opening = jcPrivate.opening;
  desktop.invoke('journal_preview', {
    accountId: journalAccount(), rowIndex: row, setup: a.setup, plan: a.plan, mindset: on ? a.mindset : '',
    mistakes: a.plan === 'yes' ? [] : a.mistakes.slice(), mindsetOn: on,
  }).then(function (reply) {
    var entry = jc.preview[row];
    if (opening !== jcPrivate.opening || !entry || entry.sig !== sig) return;
    var before = entry.data && entry.data.grade ? entry.data.grade.level : null;
    entry.data = reply && typeof reply === 'object' ? reply : null;
    var level = entry.data && entry.data.grade ? entry.data.grade.level : null;
    if (level && level !== before) jcPrivate.anim.pop = row;
    paintPreview(row);
  }, function (error) {
    var entry = jc.preview[row];
    if (entry && entry.sig === sig) entry.sig = null;
    if (opening === jcPrivate.opening && jcCurrentRow() === row) cardStatus(jcError(error));
  });
}

function jcShownCard(row) {
  var dialog = journalDialog();
  var card = dialog && dialog.querySelector('.jc-card');
  return card && Number(card.getAttribute('data-row')) === row ? card : null;
}

function paintPreview(row) {
  var card = jcShownCard(row);
  if (!card) return;
  jcSwap('.jc-exec', execHtml(row, cardAnswers(row)));
  jcSwap('.jc-similar', similarHtml(row));
}

var RISK_HINT = 'Enter prices as numbers, for example 20212.50';

// What the risk box shows now, and whether the backend must be asked for it.
function riskView(row) {
  var t = findTrade(row) || {};
  var a = cardAnswers(row);
  var stored = initialAnswers(t);
  if (a.stop === stored.stop && a.target === stored.target) {
    return { figures: { realizedR: t.realizedR, plannedRR: t.plannedRR, stopWarning: t.stopWarning } };
  }
  var stop = parsePriceInput(a.stop);
  var target = parsePriceInput(a.target);
  if (typeof stop === 'string' || typeof target === 'string') return { text: RISK_HINT };
  if (stop === null) return { text: 'Add your stop to track R' };
  var sig = stop + '|' + target;
  var known = jc.risk[row];
  if (known && known.sig === sig && known.data) return { figures: known.data };
  return { ask: { sig: sig, stop: stop, target: target } };
}

function riskOutHtml(row) {
  var view = riskView(row);
  if (view.text) return '<p class="jc-risk-note">' + escapeHtml(view.text) + '</p>';
  if (!view.figures) return '';
  var f = view.figures;
  if (f.stopWarning) return '<p class="jc-risk-warn">' + icon(ICON_PATHS.warning, 'jc-warn') + escapeHtml(f.stopWarning) + '</p>';
  var r = f.realizedR === null || f.realizedR === undefined ? null : Number(f.realizedR);
  if (r === null && (f.plannedRR === null || f.plannedRR === undefined)) {
    return parsePriceInput(cardAnswers(row).stop) === null ? '<p class="jc-risk-note">Add your stop to track R</p>' : '';
  }
  return '<dl class="jc-risk-figures"><div><dt>Result</dt><dd class="' + (r === null ? '' : pnlTone(r)) + '">' +
    escapeHtml(r === null ? '\u2014' : fmtR(r)) + '</dd></div><div><dt>Planned R:R</dt><dd>' +
    escapeHtml(fmtRR(f.plannedRR) || '\u2014') + '</dd></div></dl>';
}

function paintRisk(row) {
  var card = jcShownCard(row);
  var out = card && card.querySelector('.jc-risk-out');
  if (out) out.innerHTML = riskOutHtml(row);
}

// The R figures of a typed stop and target, asked 150 ms after the last change.
function scheduleRisk(row, delay) {
  if (!journalFieldOn('risk')) return;
  clearTimeout(jcPrivate.riskTimer);
  paintRisk(row);
  var view = riskView(row);
  if (!view.ask) return;
  var opening = jcPrivate.opening;
  jcPrivate.riskTimer = setTimeout(function () {
    var now = riskView(row);
    if (!now.ask || opening !== jcPrivate.opening) return;
    var sig = now.ask.sig;
    jc.risk[row] = { sig: sig, data: null };
    desktop.invoke('trade_risk', { rowIndex: row, stop: now.ask.stop, target: now.ask.target }).then(function (reply) {
      var entry = jc.risk[row];
      if (opening !== jcPrivate.opening || !entry || entry.sig !== sig) return;
      entry.data = reply && typeof reply === 'object' ? reply : {};
      paintRisk(row);
    }, function (error) {
      var entry = jc.risk[row];
      if (entry && entry.sig === sig) delete jc.risk[row];
      if (opening === jcPrivate.opening && jcCurrentRow() === row) cardStatus(jcError(error));
    });
  }, delay === undefined ? 150 : delay);
}

// ---- Answering ---------------------------------------------------------------------------------

// Reads what the text fields hold into the answers (they are not redrawn while typed in).
function keepTyped() {
  var row = jcCurrentRow();
  var card = row === null ? null : jcShownCard(row);
  if (!card) return;
  var a = cardAnswers(row);
  var note = card.querySelector('#jc-note');
  if (note) a.notes = note.value;
  var stop = card.querySelector('#jc-stop');
  if (stop) a.stop = stop.value;
  var target = card.querySelector('#jc-target');
  if (target) a.target = target.value;
}

// Redraws the card, then puts focus on the control the selector names.
function cardRedraw(focus, status) {
  keepTyped();
  renderCard(status);
  if (focus) dialogFocus(focus);
}

function setCardPlan(plan) {
  var row = jcCurrentRow();
  if (row === null) return;
  var a = cardAnswers(row);
  var wasOpen = a.plan === 'partly' || a.plan === 'no';
  a.plan = plan;
  if (plan === 'yes') a.mistakes = [];
  if (!wasOpen && (plan === 'partly' || plan === 'no')) jcPrivate.anim.mistakes = true;
  jc.planMissing = false;
  cardRedraw('[data-jc-plan="' + plan + '"]');
}

function setCardMindset(mind) {
  var row = jcCurrentRow();
  if (row === null) return;
  var a = cardAnswers(row);
  a.mindset = a.mindset === mind ? '' : mind;
  cardRedraw('[data-jc-mind="' + mind + '"]');
}

function setCardStrategy(name) {
  var row = jcCurrentRow();
  if (row === null) return;
  var a = cardAnswers(row);
  var changed = !a.setupSet || a.setup !== name;
  a.setup = name;
  a.setupSet = true;
  var confs = strategyConfluences(name);
  a.confluences = a.confluences.filter(function (c) { return confs.indexOf(c) !== -1; });
  if (changed) jcPrivate.anim.confs = true;
}

function jcToggle(list, id) {
  var at = list.indexOf(id);
  if (at === -1) list.push(id);
  else list.splice(at, 1);
}

function copyLastTrade() {
  var row = jcCurrentRow();
  if (row === null || !jc.last) return;
  var a = cardAnswers(row);
  var last = jc.last;
  var parts = [];
  setCardStrategy(last.setup || '');
  if (last.setup) parts.push('strategy');
  if (journalFieldOn('confluences')) {
    var confs = strategyConfluences(last.setup || '');
    a.confluences = (last.confluences || []).filter(function (c) { return confs.indexOf(c) !== -1; });
    if (a.confluences.length) parts.push('confluences');
  }
  a.mindset = last.mindset || '';
  if (a.mindset) parts.push('mindset');
  if (journalFieldOn('context')) {
    a.context = (last.context || []).slice();
    if (a.context.length) parts.push('context');
  }
  var list = parts.length > 1 ? parts.slice(0, -1).join(', ') + ' and ' + parts[parts.length - 1] : parts.join('');
  cardRedraw('[data-jc-plan]', (list ? 'Copied ' + list + '. ' : '') + 'Answer the plan question for this trade.');
}

// ---- Save, skip and moving between trades --------------------------------------------------------

function cardData(t, a) {
  var data = { setup: a.setup, planFollowed: a.plan, mistakes: a.plan === 'yes' ? [] : a.mistakes.slice() };
  if (journalFieldOn('mindset')) data.mindset = a.mindset;
  if (journalFieldOn('confluences')) {
    var confs = strategyConfluences(a.setup);
    data.confluences = a.confluences.filter(function (c) { return confs.indexOf(c) !== -1; });
  }
  if (journalFieldOn('note')) data.notes = a.notes.trim();
  if (journalFieldOn('risk')) {
    data.initialStop = parsePriceInput(a.stop);
    data.target = parsePriceInput(a.target);
  }
  if (journalFieldOn('exitReason')) data.exitReason = a.exitReason;
  if (journalFieldOn('context')) data.context = a.context.slice();
  var stored = t.outcomeOverride ? String(t.outcomeOverride) : '';
  if (tradeHasPnl(t) && a.outcome !== stored) data.outcomeOverride = a.outcome || null;
  return data;
}

function setSaveBusy(busy) {
  var dialog = journalDialog();
  var button = dialog && dialog.querySelector('[data-jc-save]');
  if (button) button.disabled = busy;
}

function reducedMotionOn() {
  return typeof reducedMotion === 'function' && reducedMotion();
}

async function saveCard() {
  if (jcPrivate.saving) return;
  jcPrivate.saving = true;
  try {
    await saveCurrentCard();
  } finally {
    jcPrivate.saving = false;
  }
}

async function saveCurrentCard() {
  var row = jcCurrentRow();
  if (row === null) return;
  var t = findTrade(row);
  if (!t) return;
  keepTyped();
  var a = cardAnswers(row);
  if (!a.plan) {
    jc.planMissing = true;
    renderCard();
    var step = journalDialog().querySelector('[data-step="plan"]');
    if (step) step.scrollIntoView({ block: 'nearest' });
    focusPlan();
    return;
  }
  var date = tradeDayKey(t);
  var opening = jcPrivate.opening;
  var data = cardData(t, a);
  setSaveBusy(true);
  cardStatus('Saving\u2026');
  if (typeof captureBefore === 'function') {
    try {
      await captureBefore(date);
    } catch (_) {
      // A goal state that cannot be read only leaves the day-complete moment without goals.
    }
  }
  try {
    await desktop.invoke('save_trade_journal', { rowIndex: row, data: data });
  } catch (error) {
    if (opening !== jcPrivate.opening) return;
    setSaveBusy(false);
    cardStatus(jcError(error));
    return;
  }
  if (opening !== jcPrivate.opening) return;
  var dayBefore = dayTradeUnits(date).done;
  jc.saved += 1;
  jc.daySaved[date] = (jc.daySaved[date] || 0) + 1;
  jc.done.add(row);
  jc.skipped.delete(row);
  jc.last = { setup: a.setup, confluences: a.confluences.slice(), mindset: a.mindset, context: a.context.slice() };
  jc.shareRow = row;
  jc.addingTag = null;
  jc.addingContext = null;
  jc.addingExit = null;
  jc.newStrategy = null;
  jc.planMissing = false;
  await requestSession(date);
  if (opening !== jcPrivate.opening) return;
  jc.pop = row;
  var session = jc.sessions[date];
  if (session && session.today && dayTradeUnits(date).done !== dayBefore) jc.goalPop = true;
  if (typeof refreshGoals === 'function') {
    try { refreshGoals(); } catch (_) { /* the goals panel redraws itself on its next render */ }
  }
  var graded = sessionTrade(row);
  var level = graded && graded.grade && graded.grade.level;
  var status = level ? 'Saved. Execution ' + level + ' of 5.' : 'Saved.';
  var next = jcNextIndex();
  var nextRow = next === -1 ? null : jc.queue[next];
  if (nextRow === null || typeof nextRow !== 'number' || jcRowDay(nextRow) !== date) {
    if (!jc.bulk) {
      var open = dayOrder(date).some(function (r) { return !rowJournalled(r); });
      status += open ? ' Skipped trades stay in the reminder.' : ' Every trade this day is journalled.';
    }
    renderCard(status);
    // The day-complete moment replaces the card once it has loaded, at least 900 ms from now.
    if (typeof showDaySummary === 'function') showDaySummary(date, jc.bulk ? next : -1, reducedMotionOn() ? 0 : 900);
    return;
  }
  jc.index = next;
  renderCard(status);
  focusPlan();
}

function skipCard() {
  var row = jcCurrentRow();
  if (row === null) return;
  keepTyped();
  var date = jcRowDay(row);
  jc.skipped.add(row);
  var next = jcNextIndex();
  var nextRow = next === -1 ? null : jc.queue[next];
  var sameDay = nextRow !== null && typeof nextRow === 'number' && jcRowDay(nextRow) === date;
  if (!sameDay && jc.daySaved[date] && typeof showDaySummary === 'function') {
    showDaySummary(date, jc.bulk ? next : -1, 0);
    return;
  }
  if (nextRow === null) {
    if (jc.bulk) {
      closeCard();
      return;
    }
    var skipped = new Set(jc.skippedDays);
    skipped.add(date);
    var days = openDays(skipped);
    if (days.length) openNextJournalDay(days[0], skipped);
    else closeCard();
    return;
  }
  jc.index = next;
  renderCard();
  focusPlan();
}

// Moves to a trade of the timeline or the picker; a row that is not queued goes after the current.
function goToRow(row) {
  keepTyped();
  // The day-complete and recap stages may hold a chart.
  if (jc.summary && typeof Chart === 'function' && Chart.getChart) {
    journalDialog().querySelectorAll('.jc-pane canvas').forEach(function (canvas) {
      var chart = Chart.getChart(canvas);
      if (chart) chart.destroy();
    });
  }
  jc.summary = null;
  var at = jc.queue.indexOf(row);
  if (at === -1) {
    jc.queue.splice(jc.index + 1, 0, row);
    at = jc.index + 1;
  }
  jc.index = at;
  renderCard();
}

function openRecapFromTimeline(date) {
  if (recapRowState(date) === 'locked') return;
  keepTyped();
  if (jc.summary && jc.summary.date === date) jc.summary.recap = true;
  else jc.summary = { date: date, recap: true, fromTrades: true, next: null };
  renderCard();
}

// ---- Tags and strategies made on the card ----------------------------------------------------------

// Reads the tag lists and strategies again: the reply becomes the account-wide snapshot, then the
// filtered view follows.
async function reloadTags() {
  var snapshot = await desktop.invoke('dashboard', { accountId: journalAccount() });
  state.data = snapshot;
  state.strategies = snapshot ? snapshot.strategies : undefined;
  if (typeof loadView === 'function') await loadView();
}

var TAG_SLOTS = { mistake: 'addingTag', context: 'addingContext', exit: 'addingExit' };

function tagChipSelector(kind, id) {
  return kind === 'exit' ? '[data-jc-exit="' + CSS.escape(id) + '"]'
    : '[data-jc-tag="' + CSS.escape(id) + '"][data-jc-kind="' + kind + '"]';
}

async function createCardTag(label, kind) {
  var row = jcCurrentRow();
  if (row === null || !TAG_SLOTS[kind]) return;
  var opening = jcPrivate.opening;
  var tag;
  try {
    tag = await desktop.invoke('create_journal_tag', { label: String(label === null || label === undefined ? '' : label), kind: kind });
    await reloadTags();
  } catch (error) {
    if (opening !== jcPrivate.opening) return;
    cardStatus(jcError(error));
    dialogFocus('#jc-new-' + kind);
    return;
  }
  if (opening !== jcPrivate.opening || !tag) return;
  var id = String(tag.id);
  var a = cardAnswers(row);
  if (kind === 'exit') a.exitReason = id;
  else if (kind === 'context') { if (a.context.indexOf(id) === -1) a.context.push(id); }
  else if (a.mistakes.indexOf(id) === -1) a.mistakes.push(id);
  jc[TAG_SLOTS[kind]] = null;
  cardRedraw(tagChipSelector(kind, id), 'Added tag \u201c' + String(tag.label) + '\u201d.');
}

function cleanStrategyName(name) {
  return String(name === null || name === undefined ? '' : name).trim().replace(/\s+/g, ' ');
}

async function createCardStrategy(name, confsText) {
  var row = jcCurrentRow();
  if (row === null) return;
  var clean = cleanStrategyName(name);
  if (!clean) {
    cardStatus('Name the strategy, or choose Cancel.');
    dialogFocus('#jc-strategy-name');
    return;
  }
  var existing = strategyList().find(function (s) {
    return s && cleanStrategyName(s.name).toLowerCase() === clean.toLowerCase();
  });
  if (existing) {
    setCardStrategy(String(existing.name));
    jc.newStrategy = null;
    cardRedraw('[data-jc-strategy="' + CSS.escape(String(existing.name)) + '"]',
      '\u201c' + String(existing.name) + '\u201d already exists, so it is selected.');
    return;
  }
  var confs = [];
  String(confsText === null || confsText === undefined ? '' : confsText).split(',').forEach(function (c) {
    var text = c.trim();
    if (text && confs.indexOf(text) === -1) confs.push(text);
  });
  var opening = jcPrivate.opening;
  try {
    await desktop.invoke('save_strategy', {
      name: clean, description: '', confluences: confs,
      color: STRAT_COLORS[strategyList().length % STRAT_COLORS.length], originalName: null,
    });
    await reloadTags();
  } catch (error) {
    if (opening !== jcPrivate.opening) return;
    cardStatus(jcError(error));
    dialogFocus('#jc-strategy-name');
    return;
  }
  if (opening !== jcPrivate.opening) return;
  setCardStrategy(clean);
  jc.newStrategy = null;
  cardRedraw('[data-jc-strategy="' + CSS.escape(clean) + '"]', 'Strategy \u201c' + clean + '\u201d saved and selected.');
}

// ---- Screenshots on the card -------------------------------------------------------------------

function repaintShots(row) {
  if (row === null || !jcShownCard(row)) return;
  jcSwap('.jc-shots', cardShotsHtml(row));
  jcPrivate.anim.shots = null;
  var shots = journalDialog().querySelector('.jc-shots');
  if (shots && typeof fillThumbs === 'function') fillThumbs(shots);
}

async function uploadCardFiles(files) {
  var row = jcCurrentRow();
  var list = files ? Array.prototype.slice.call(files) : [];
  if (row === null || !list.length) return;
  var before = tradeShots(row).map(function (s) { return String(s.id); });
  var status = await uploadScreenshotFiles(row, list, function (text) {
    if (jcCurrentRow() === row) cardStatus(text);
  });
  if (jcCurrentRow() !== row) return;
  jcPrivate.anim.shots = tradeShots(row).map(function (s) { return String(s.id); })
    .filter(function (id) { return before.indexOf(id) === -1; });
  repaintShots(row);
  cardStatus(status);
}

async function removeCardShot(id) {
  var row = jcCurrentRow();
  try {
    await desktop.invoke('delete_trade_screenshot', { id: String(id) });
    shotState.thumbs.delete(id + ':t');
    shotState.thumbs.delete(id + ':f');
    await loadScreenshots(true);
  } catch (error) {
    cardStatus(jcError(error));
    return;
  }
  if (jcCurrentRow() !== row) return;
  repaintShots(row);
  cardStatus('Screenshot removed.');
  if (!dialogFocus('[data-jc-drop]')) focusPlan();
}

function jcTextField(el) {
  if (!el || !el.tagName) return false;
  if (el.isContentEditable) return true;
  if (el.tagName === 'TEXTAREA' || el.tagName === 'SELECT') return true;
  return el.tagName === 'INPUT' && ['button', 'checkbox', 'radio', 'file', 'submit', 'reset'].indexOf(el.type) === -1;
}

function jcOnTradeCard() {
  var dialog = journalDialog();
  return !!(dialog && dialog.open && !jc.summary && jcCurrentRow() !== null && dialog.querySelector('.jc-card'));
}

function onCardPaste(event) {
  if (!jcOnTradeCard() || !journalFieldOn('screenshot')) return;
  if (jcTextField(event.target)) return;
  var files = clipboardImages(event);
  if (!files.length) {
    cardStatus('The clipboard has no image. Copy a screenshot first, then paste.');
    return;
  }
  event.preventDefault();
  uploadCardFiles(files);
}

function onCardDragOver(event) {
  dropZoneOver(event, '[data-jc-drop]');
}

function onCardDragLeave(event) {
  dropZoneLeave(event, '[data-jc-drop]');
}

function onCardDrop(event) {
  event.preventDefault();
  var zone = event.target.closest && event.target.closest('[data-jc-drop]');
  if (!zone || !jcOnTradeCard()) return;
  zone.classList.remove('is-over');
  uploadCardFiles(event.dataTransfer ? event.dataTransfer.files : []);
}

// ---- Events of the dialog ----------------------------------------------------------------------

function jcShownDay() {
  var shell = journalDialog() && journalDialog().querySelector('.jc-shell');
  return shell ? shell.getAttribute('data-day') : '';
}

function onCardClick(event) {
  var el = event.target && event.target.closest ? event.target.closest(
    '[data-jc-close],[data-jc-row],[data-jc-recap],[data-jc-plan],[data-jc-mind],[data-jc-strategy],[data-jc-new-strategy],' +
    '[data-jc-strategy-save],[data-jc-strategy-cancel],[data-jc-conf],[data-jc-tag],[data-jc-exit],[data-jc-add],' +
    '[data-jc-tag-create],[data-jc-manage],[data-jc-outcome],[data-jc-same],[data-jc-skip],[data-jc-save],[data-jc-shot],' +
    '[data-jc-shot-remove],[data-jc-drop]') : null;
  if (!el || el.disabled) return;
  var row = jcCurrentRow();
  var a = row === null ? null : cardAnswers(row);
  var attr = function (name) { return el.getAttribute(name); };
  if (el.hasAttribute('data-jc-close')) closeCard();
  else if (el.hasAttribute('data-jc-row')) { goToRow(Number(attr('data-jc-row'))); dialogFocus('[data-jc-row="' + attr('data-jc-row') + '"]'); }
  else if (el.hasAttribute('data-jc-recap')) openRecapFromTimeline(jcShownDay());
  else if (!a) return;
  else if (el.hasAttribute('data-jc-plan')) setCardPlan(attr('data-jc-plan'));
  else if (el.hasAttribute('data-jc-mind')) setCardMindset(attr('data-jc-mind'));
  else if (el.hasAttribute('data-jc-strategy')) {
    setCardStrategy(attr('data-jc-strategy'));
    cardRedraw('[data-jc-strategy="' + CSS.escape(attr('data-jc-strategy')) + '"]');
  } else if (el.hasAttribute('data-jc-new-strategy')) {
    jc.newStrategy = jc.newStrategy ? null : { name: '', confs: '' };
    cardRedraw(jc.newStrategy ? '#jc-strategy-name' : '[data-jc-new-strategy]');
  } else if (el.hasAttribute('data-jc-strategy-save')) {
    createCardStrategy(jc.newStrategy ? jc.newStrategy.name : '', jc.newStrategy ? jc.newStrategy.confs : '');
  } else if (el.hasAttribute('data-jc-strategy-cancel')) {
    jc.newStrategy = null;
    cardRedraw('[data-jc-new-strategy]');
  } else if (el.hasAttribute('data-jc-conf')) {
    jcToggle(a.confluences, attr('data-jc-conf'));
    cardRedraw('[data-jc-conf="' + CSS.escape(attr('data-jc-conf')) + '"]');
  } else if (el.hasAttribute('data-jc-tag')) {
    var kind = attr('data-jc-kind');
    jcToggle(kind === 'context' ? a.context : a.mistakes, attr('data-jc-tag'));
    cardRedraw(tagChipSelector(kind, attr('data-jc-tag')));
  } else if (el.hasAttribute('data-jc-exit')) {
    a.exitReason = a.exitReason === attr('data-jc-exit') ? '' : attr('data-jc-exit');
    cardRedraw(tagChipSelector('exit', attr('data-jc-exit')));
  } else if (el.hasAttribute('data-jc-add')) {
    jc[TAG_SLOTS[attr('data-jc-add')]] = { text: '' };
    cardRedraw('#jc-new-' + attr('data-jc-add'));
  } else if (el.hasAttribute('data-jc-tag-create')) {
    var slot = jc[TAG_SLOTS[attr('data-jc-tag-create')]];
    createCardTag(slot ? slot.text : '', attr('data-jc-tag-create'));
  } else if (el.hasAttribute('data-jc-manage')) {
    keepTyped();
    if (typeof showTagManager === 'function') showTagManager(undefined, attr('data-jc-manage'));
  } else if (el.hasAttribute('data-jc-outcome')) {
    a.outcome = attr('data-jc-outcome');
    cardRedraw('[data-jc-outcome="' + attr('data-jc-outcome') + '"]');
  } else if (el.hasAttribute('data-jc-same')) copyLastTrade();
  else if (el.hasAttribute('data-jc-skip')) skipCard();
  else if (el.hasAttribute('data-jc-save')) saveCard();
  else if (el.hasAttribute('data-jc-shot')) openShotViewer(row, attr('data-jc-shot'));
  else if (el.hasAttribute('data-jc-shot-remove')) removeCardShot(attr('data-jc-shot-remove'));
  else if (el.hasAttribute('data-jc-drop') && !event.target.hasAttribute('data-jc-file')) {
    var input = el.querySelector('[data-jc-file]');
    if (input) input.click();
  }
}

function onCardInput(event) {
  var el = event.target;
  var row = jcCurrentRow();
  if (row === null) return;
  var a = cardAnswers(row);
  if (el.id === 'jc-note') {
    a.notes = el.value;
    var step = el.closest('.jc-step');
    var done = a.notes.trim() !== '';
    if (step && step.classList.contains('is-done') !== done) {
      step.classList.toggle('is-done', done);
      var num = step.querySelector('.jc-step-num');
      if (num) num.innerHTML = done ? icon(ICON_PATHS.check) : String(Array.prototype.indexOf.call(step.parentNode.children, step) + 1);
    }
  } else if (el.id === 'jc-stop' || el.id === 'jc-target') {
    a[el.id === 'jc-stop' ? 'stop' : 'target'] = el.value;
    scheduleRisk(row);
  } else if (el.id === 'jc-strategy-name' && jc.newStrategy) {
    jc.newStrategy.name = el.value;
  } else if (el.id === 'jc-strategy-confs' && jc.newStrategy) {
    jc.newStrategy.confs = el.value;
  } else if (el.hasAttribute('data-jc-new-tag')) {
    var slot = jc[TAG_SLOTS[el.getAttribute('data-jc-new-tag')]];
    if (slot) slot.text = el.value;
  }
}

function onCardChange(event) {
  var el = event.target;
  if (el.hasAttribute('data-jc-pick')) {
    if (el.value === 'recap') openRecapFromTimeline(jcShownDay());
    else if (el.value !== '') goToRow(Number(el.value));
    dialogFocus('#jc-picker');
  } else if (el.hasAttribute('data-jc-file')) {
    var files = Array.prototype.slice.call(el.files || []);
    el.value = '';
    uploadCardFiles(files);
  }
}

var PLAN_KEYS = { y: 'yes', p: 'partly', n: 'no' };

function onCardKeydown(event) {
  if (event.defaultPrevented || event.isComposing) return;
  var el = event.target;
  var tagField = el.hasAttribute && el.hasAttribute('data-jc-new-tag') ? el.getAttribute('data-jc-new-tag') : null;
  var strategyField = el.id === 'jc-strategy-name' || el.id === 'jc-strategy-confs';
  if (event.key === 'Escape' && (tagField || strategyField)) {
    event.preventDefault();
    if (tagField) {
      jc[TAG_SLOTS[tagField]] = null;
      cardRedraw('[data-jc-add="' + tagField + '"]');
    } else {
      jc.newStrategy = null;
      cardRedraw('[data-jc-new-strategy]');
    }
    return;
  }
  if (el.hasAttribute && el.hasAttribute('data-jc-drop') && (event.key === 'Enter' || event.key === ' ')) {
    event.preventDefault();
    var input = el.querySelector('[data-jc-file]');
    if (input) input.click();
    return;
  }
  if (!jcOnTradeCard()) return;
  if (event.key === 'Enter') {
    if (tagField) {
      event.preventDefault();
      createCardTag(el.value, tagField);
      return;
    }
    if (strategyField) {
      event.preventDefault();
      createCardStrategy(jc.newStrategy ? jc.newStrategy.name : '', jc.newStrategy ? jc.newStrategy.confs : '');
      return;
    }
    if (event.ctrlKey || event.metaKey || event.altKey || event.shiftKey) return;
    if (el.id === 'jc-note' || el.id === 'jc-stop' || el.id === 'jc-target') {
      event.preventDefault();
      saveCard();
      return;
    }
    if (jcTextField(el) || (el.closest && el.closest('summary'))) return;
    var buttonLike = el.tagName === 'BUTTON' || el.tagName === 'A' || (el.getAttribute && el.getAttribute('role') === 'button');
    if (buttonLike && !(el.classList && el.classList.contains('jc-chip'))) return;
    event.preventDefault();
    saveCard();
    return;
  }
  if (event.ctrlKey || event.metaKey || event.altKey || jcTextField(el)) return;
  var key = String(event.key || '').toLowerCase();
  if (Object.prototype.hasOwnProperty.call(PLAN_KEYS, key)) {
    event.preventDefault();
    setCardPlan(PLAN_KEYS[key]);
  } else if (/^[1-4]$/.test(key)) {
    event.preventDefault();
    setCardMindset(MINDSET_OPTIONS[Number(key) - 1][0]);
  }
}

// ---- Journal facts of the trade detail -----------------------------------------------------------

var PLAN_WORDS = { yes: 'Yes', partly: 'Partly', no: 'No' };

function planAnswerText(t) {
  if (PLAN_WORDS[t.planFollowed]) return PLAN_WORDS[t.planFollowed];
  if (t.riskFollowed === true) return 'Yes';
  if (t.riskFollowed === false) return 'No';
  return '';
}

function mindsetText(t) {
  for (var i = 0; i < MINDSET_OPTIONS.length; i++) if (MINDSET_OPTIONS[i][0] === t.mindset) return MINDSET_OPTIONS[i][1];
  return t.emotionalState ? String(t.emotionalState) : '';
}

function journalDetailCell(label, valueHtml) {
  return '<div class="td-fact"><dt>' + escapeHtml(label) + '</dt><dd>' + valueHtml + '</dd></div>';
}

function jcDash(text) {
  return text ? escapeHtml(text) : '\u2014';
}

function setJournalDetailCell(cell, label, valueHtml) {
  if (!cell) return;
  var dt = cell.querySelector('dt');
  var dd = cell.querySelector('dd');
  if (dt) dt.textContent = label;
  if (dd) dd.innerHTML = valueHtml;
}

function earlierNotesHtml(t) {
  var items = [];
  var add = function (label, text) { if (text) items.push(journalDetailCell(label, escapeHtml(text))); };
  add('Entry thesis', String(t.entryThesis || t.thesis || '').trim());
  add('Exit thesis', String(t.exitThesis || '').trim());
  add('Execution', String(t.execution || '').trim());
  var rating = function (v) { var n = Number(v); return n > 0 && isFinite(n) ? n + ' of 5' : ''; };
  add('Entry rating', rating(t.entryQuality));
  add('Exit rating', rating(t.exitQuality));
  return items.length ? '<section class="td-earlier"><h3>Earlier notes</h3><dl class="td-facts">' + items.join('') + '</dl></section>' : '';
}

function onDetailJournalClick(event) {
  var el = event.target && event.target.closest ? event.target.closest('[data-jc-open]') : null;
  if (!el) return;
  event.stopPropagation();
  var row = Number(el.getAttribute('data-jc-open'));
  var dialog = tradeDetailDialog();
  if (dialog && dialog.open) dialog.close();
  openJournalCard(row);
}

// Rewrites the detail's facts with the trade's journal answers and offers its journal card.
function decorateTradeDetail() {
  var dialog = typeof tradeDetailDialog === 'function' ? tradeDetailDialog() : null;
  if (!dialog || detailRow === null) return;
  var t = findTrade(detailRow);
  var facts = dialog.querySelector('.td-facts');
  if (!t || !facts) return;
  if (!dialog.__journalBound) {
    dialog.__journalBound = true;
    dialog.addEventListener('click', onDetailJournalClick, true);
  }
  var cells = facts.querySelectorAll('.td-fact');
  var d = t.priceDecimals;
  setJournalDetailCell(cells[0], 'Entry', jcDash(fmtPrice(t.entryPrice !== undefined ? t.entryPrice : t.entry, d)));
  setJournalDetailCell(cells[1], 'Exit', jcDash(fmtPrice(t.exitPrice !== undefined ? t.exitPrice : t.exit, d)));
  setJournalDetailCell(cells[2], 'Quantity', jcDash(fmtSize(t.size !== undefined ? t.size : t.qty)));
  var mistakes = Array.isArray(t.mistakes) ? t.mistakes.map(tagLabel).filter(Boolean) : [];
  setJournalDetailCell(cells[4], 'Plan followed', jcDash(planAnswerText(t)) +
    (mistakes.length ? ' <small class="td-mistakes">' + escapeHtml(mistakes.join(', ')) + '</small>' : ''));
  setJournalDetailCell(cells[5], 'Mindset', jcDash(mindsetText(t)));
  var context = Array.isArray(t.context) ? t.context.map(contextLabel).filter(Boolean).join(', ') : '';
  facts.insertAdjacentHTML('beforeend',
    journalDetailCell('Stop', jcDash(fmtPrice(t.initialStop, d))) +
    journalDetailCell('Target', jcDash(fmtPrice(t.target, d))) +
    journalDetailCell('R', jcDash(fmtR(t.realizedR))) +
    journalDetailCell('Planned R:R', jcDash(fmtRR(t.plannedRR))) +
    journalDetailCell('Exit reason', jcDash(exitReasonLabel(t.exitReason))) +
    journalDetailCell('Market condition', jcDash(context)));
  var extra = (t.stopWarning ? '<p class="td-warning">' + escapeHtml(t.stopWarning) + '</p>' : '') + earlierNotesHtml(t);
  if (extra) facts.insertAdjacentHTML('afterend', extra);
  var old = dialog.querySelector('[data-td="journal"]');
  if (old) old.remove();
  var actions = dialog.querySelector('.td-actions');
  if (!actions) {
    dialog.querySelector('.td-shell').insertAdjacentHTML('beforeend', '<div class="td-actions"></div>');
    actions = dialog.querySelector('.td-actions');
  }
  var pending = needsJournal(t);
  actions.insertAdjacentHTML('beforeend', '<button type="button" class="btn' + (pending ? ' accent-btn' : '') +
    '" data-jc-open="' + Number(t.rowIndex) + '">' + (pending ? 'Journal this trade' : 'Edit journal') + '</button>');
}

if (typeof renderTradeDetail === 'function') {
  var journalCardRenderTradeDetail = renderTradeDetail;
  renderTradeDetail = function () {
    var result = journalCardRenderTradeDetail.apply(this, arguments);
    decorateTradeDetail();
    return result;
  };
}

// ---- Tag manager ---------------------------------------------------------------------------------

// The three tag lists: title, the snapshot list and the new tag field's example.
var TAG_MANAGER_KINDS = {
  mistake: { title: 'Mistake tags', list: journalTagsList, example: 'e.g. Traded into news' },
  context: { title: 'Market condition tags', list: contextTagsList, example: 'e.g. Opening drive' },
  exit: { title: 'Exit reasons', list: exitReasonsList, example: 'e.g. Hit daily goal' },
};
var tagManagerKind = 'mistake';

var TAG_ACTION_DONE = {
  add: 'Tag added.', rename: 'Tag renamed. Past trades keep it.', archive: 'Tag archived. Its history stays in your statistics.',
  restore: 'Tag restored.', merge: 'Tags merged.', delete: 'Tag deleted.', remove: 'Tag removed.',
};

function tagUses(tag) {
  var n = Number(tag && tag.uses);
  return isFinite(n) && n > 0 ? n : 0;
}

function tagUseText(tag) {
  return fmtCount(tagUses(tag), 'trade') + (tag.archived ? ' \u00b7 archived' : '');
}

function tmButton(action, id, label) {
  return '<button type="button" class="btn tm-btn" data-tm-action="' + action + '" data-tm-id="' + escapeAttr(id) + '">' + label + '</button>';
}

function customTagRowHtml(tag, list) {
  var id = String(tag.id);
  var label = String(tag.label);
  var uses = tagUses(tag);
  var actions = tmButton('rename', id, 'Rename') + tmButton(tag.archived ? 'restore' : 'archive', id, tag.archived ? 'Restore' : 'Archive');
  if (uses > 0) {
    var targets = list.filter(function (t) { return t && !t.archived && String(t.id) !== id; });
    actions += '<select class="tm-merge" data-tm-merge data-tm-id="' + escapeAttr(id) + '" aria-label="' + escapeAttr('Merge ' + label + ' into') + '">' +
      '<option value="">Merge into\u2026</option>' + targets.map(function (t) {
        return '<option value="' + escapeAttr(String(t.id)) + '">' + escapeHtml(String(t.label)) + '</option>';
      }).join('') + '</select>' + tmButton('merge', id, 'Merge');
  } else {
    actions += tmButton('delete', id, 'Delete');
  }
  return '<li class="tm-row' + (tag.archived ? ' is-archived' : '') + '"><div class="tm-name">' +
    '<input type="text" class="jc-input tm-label" maxlength="32" data-tm-label data-tm-id="' + escapeAttr(id) + '" value="' + escapeAttr(label) +
    '" aria-label="' + escapeAttr('Name of ' + label) + '"><span class="tm-uses">' + escapeHtml(tagUseText(tag)) + '</span></div>' +
    '<div class="tm-actions">' + actions + '</div></li>';
}

function builtinTagRowHtml(tag) {
  var id = String(tag.id);
  var actions = tmButton(tag.archived ? 'restore' : 'archive', id, tag.archived ? 'Restore' : 'Archive') +
    (tagUses(tag) === 0 ? tmButton('remove', id, 'Remove') : '');
  return '<li class="tm-row' + (tag.archived ? ' is-archived' : '') + '"><div class="tm-name"><span class="tm-fixed">' + escapeHtml(String(tag.label)) +
    '</span><span class="tm-uses">' + escapeHtml(tagUseText(tag)) + '</span></div><div class="tm-actions">' + actions + '</div></li>';
}

function tagManagerHtml(status) {
  var kind = TAG_MANAGER_KINDS[tagManagerKind];
  var list = kind.list().filter(function (t) { return t && typeof t === 'object'; });
  var custom = list.filter(function (t) { return t.custom; });
  var builtin = list.filter(function (t) { return !t.custom; });
  return '<div class="dialog-heading"><h2 id="tag-manager-title">' + escapeHtml(kind.title) + '</h2>' +
    '<button type="button" class="dialog-close" data-tm-action="close" aria-label="Close">\u00d7</button></div>' +
    '<p class="tm-intro">Add your own tags from the journal card or below. Built-in tags keep their name: archive one you don\u2019t use, ' +
    'or remove it when no trade has it.</p>' +
    '<div class="tm-add"><label class="sr-only" for="tm-new">New tag</label><input type="text" id="tm-new" class="jc-input" maxlength="32" ' +
    'placeholder="' + escapeAttr(kind.example) + '"><button type="button" class="btn accent-btn" data-tm-action="add">Add tag</button></div>' +
    '<h3 class="tm-subhead">Your tags</h3>' +
    (custom.length ? '<ul class="tm-list">' + custom.map(function (t) { return customTagRowHtml(t, list); }).join('') + '</ul>'
      : '<p class="tm-empty">No custom tags yet.</p>') +
    '<h3 class="tm-subhead">Built-in tags</h3>' +
    (builtin.length ? '<ul class="tm-list">' + builtin.map(builtinTagRowHtml).join('') + '</ul>'
      : '<p class="tm-empty">All built-in tags removed.</p>') +
    '<p class="tm-status" role="status" aria-live="polite">' + escapeHtml(status || '') + '</p>';
}

function tagManagerDialog() {
  return pageDialog('tag-manager', 'appearance-dialog tag-manager', 'tag-manager-title', function (dialog) {
    dialog.addEventListener('click', onTagManagerClick);
    dialog.addEventListener('keydown', function (event) {
      if (event.key === 'Enter' && event.target.id === 'tm-new' && !event.isComposing) {
        event.preventDefault();
        runTagAction('add', '');
      }
    });
    // The journal card shows the new tags and labels once the manager closes.
    dialog.addEventListener('close', function () {
      var journal = journalDialog();
      if (journal && journal.open) renderCard();
    });
  });
}

// Draws the manager for a tag list (the one shown last when none is given) and opens it.
function showTagManager(status, kind) {
  if (Object.prototype.hasOwnProperty.call(TAG_MANAGER_KINDS, kind)) tagManagerKind = kind;
  var dialog = tagManagerDialog();
  var active = document.activeElement;
  var again = active && dialog.contains(active) && active.hasAttribute('data-tm-action')
    ? '[data-tm-action="' + active.getAttribute('data-tm-action') + '"][data-tm-id="' + CSS.escape(active.getAttribute('data-tm-id') || '') + '"]' : null;
  dialog.innerHTML = tagManagerHtml(status);
  if (!dialog.open) dialog.showModal();
  var target = (again && dialog.querySelector(again)) || dialog.querySelector('#tm-new');
  if (target) target.focus({ preventScroll: true });
  return dialog;
}

function onTagManagerClick(event) {
  var dialog = tagManagerDialog();
  if (event.target === dialog) {
    var r = dialog.getBoundingClientRect();
    if (event.clientX < r.left || event.clientX > r.right || event.clientY < r.top || event.clientY > r.bottom) {
      dialog.close();
      return;
    }
  }
  var el = event.target && event.target.closest ? event.target.closest('[data-tm-action]') : null;
  if (!el || el.disabled) return;
  var action = el.getAttribute('data-tm-action');
  if (action === 'close') dialog.close();
  else runTagAction(action, el.getAttribute('data-tm-id') || '');
}

function tagRowField(selector, id) {
  var el = tagManagerDialog().querySelector(selector + '[data-tm-id="' + CSS.escape(id) + '"]');
  return el ? el.value : '';
}

// One action of the manager: its command, then the tag lists again, then a redraw with the outcome.
async function runTagAction(action, id) {
  var kind = tagManagerKind;
  var command;
  var args;
  if (action === 'add') {
    command = 'create_journal_tag';
    args = { label: tagManagerDialog().querySelector('#tm-new').value, kind: kind };
  } else if (action === 'rename') {
    command = 'update_journal_tag';
    args = { id: id, label: tagRowField('[data-tm-label]', id), kind: kind };
  } else if (action === 'archive' || action === 'restore') {
    command = 'update_journal_tag';
    args = { id: id, archived: action === 'archive', kind: kind };
  } else if (action === 'merge') {
    var target = tagRowField('[data-tm-merge]', id);
    if (!target) {
      showTagManager('Choose a tag to merge into.');
      return;
    }
    command = 'merge_journal_tags';
    args = { source: id, target: target, kind: kind };
  } else if (action === 'delete' || action === 'remove') {
    command = 'delete_journal_tag';
    args = { id: id, kind: kind };
  } else {
    return;
  }
  try {
    await desktop.invoke(command, args);
    await reloadTags();
  } catch (error) {
    showTagManager(jcError(error));
    return;
  }
  showTagManager(TAG_ACTION_DONE[action]);
}

// ---- Scroll positions across redraws of the same entry ----------------------------------------------

function journalEntryKey() {
  return String(jc.queue[jc.index]) + '|' + jcStage() + '|' + (jc.summary ? jc.summary.date : '');
}

// Every scrolled element of the dialog by its place in the tree.
function scrollPlaces(root) {
  var out = [];
  (function walk(el, path) {
    if (el.scrollTop || el.scrollLeft) out.push({ path: path, top: el.scrollTop, left: el.scrollLeft });
    for (var i = 0; i < el.children.length; i++) walk(el.children[i], path.concat(i));
  })(root, []);
  return out;
}

function putScrollPlaces(root, places) {
  places.forEach(function (p) {
    var el = root;
    for (var i = 0; el && i < p.path.length; i++) el = el.children[p.path[i]];
    if (el) {
      el.scrollTop = p.top;
      el.scrollLeft = p.left;
    }
  });
}

function keepJournalScroll() {
  var journalCardKeepScroll = renderCard;
  renderCard = function () {
    var dialog = journalDialog();
    var key = journalEntryKey();
    var places = dialog && dialog.open && jcPrivate.lastKey === key ? scrollPlaces(dialog) : null;
    var result = journalCardKeepScroll.apply(this, arguments);
    jcPrivate.lastKey = journalEntryKey();
    if (places && places.length && jcPrivate.lastKey === key) {
      putScrollPlaces(dialog, places);
      requestAnimationFrame(function () { putScrollPlaces(dialog, places); });
    }
    return result;
  };
}

// Installed once every script has loaded, so it lies outside every wrap made at load.
if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', keepJournalScroll, { once: true });
else keepJournalScroll();
