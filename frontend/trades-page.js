/*
 * trades-page.js: the Trades tab. Every trade of the selected account (or of all accounts) as
 * cards or a sortable table, with a search, filters, saved views, list columns, day groups, a
 * summary of what is listed and a review of trades imported twice; then what the trader does
 * with listed trades: a selection bar, deletion with an undo window, a CSV export the page
 * writes itself, and, inside the trade detail, editing a trade and stepping through the list.
 *
 * The page computes no figure of its own: P&L, outcomes, R, summary figures and duplicate groups
 * all come from the backend; the only sums are the day totals of a grouped list and the preview
 * P&L of the edit form.
 *
 * Speed at 100,000 trades comes from indexes, not from a virtual list:
 * - per snapshot, each trade's lower-cased search text, hour, weekday, duration, trading day and
 *   journal state, and the choices of the More filters menu;
 * - per snapshot, sort and grouping, the sorted order, built once with packed numeric keys, so a
 *   keystroke only filters that order (a stable filter of a sorted list is the sorted filtered
 *   list) and draws 48 trades.
 *
 * Controls carry data- attributes read by listeners bound once on the document and on the
 * detail dialog: no markup holds a handler, and every value is escaped where it lands.
 */

// ---- View state ----------------------------------------------------------------------------------

var TRADE_VIEW_DEFAULTS = {
  view: 'gallery',
  sort: 'newest',
  result: 'all',
  strategy: 'all',
  journal: 'all',
  shots: false,
  side: 'all',
  account: 'all',
  dow: 'all',
  hour: 'all',
  tag: 'all',
  mindset: 'all',
  exitReason: 'all',
  context: 'all',
  pnlMin: '',
  pnlMax: '',
  dupes: false,
  group: false,
  columns: ['side', 'strategy', 'account', 'journal', 'shots'],
};

var TRADE_FILTER_KEYS = ['result', 'strategy', 'journal', 'shots', 'side', 'account', 'dow', 'hour', 'tag', 'mindset',
  'exitReason', 'context', 'pnlMin', 'pnlMax', 'dupes'];
var TRADE_MORE_FILTERS = ['side', 'account', 'dow', 'hour', 'tag', 'mindset', 'exitReason', 'context', 'pnlMin', 'pnlMax'];
var TRADE_SAVED_KEYS = TRADE_FILTER_KEYS.filter(function (k) { return k !== 'dupes'; }).concat(['view', 'sort', 'group', 'columns']);

// key, header label, and whether a number cell (right-aligned)
var TRADE_COLUMNS = [
  { key: 'side', label: 'Side' },
  { key: 'strategy', label: 'Strategy' },
  { key: 'account', label: 'Account' },
  { key: 'entry', label: 'Entry', numeric: true },
  { key: 'exit', label: 'Exit', numeric: true },
  { key: 'qty', label: 'Qty', numeric: true },
  { key: 'stop', label: 'Stop' },
  { key: 'target', label: 'Target' },
  { key: 'r', label: 'R' },
  { key: 'rr', label: 'Planned R:R' },
  { key: 'fees', label: 'Fees', numeric: true },
  { key: 'duration', label: 'Duration', numeric: true },
  { key: 'pnl', label: 'Net P&L', numeric: true },
  { key: 'journal', label: 'Journal' },
  { key: 'mistakes', label: 'Mistakes' },
  { key: 'mindset', label: 'Mindset' },
  { key: 'exitReason', label: 'Exit reason' },
  { key: 'context', label: 'Market condition' },
  { key: 'shots', label: 'Screenshots' },
];

var LEGACY_SORT = { newest: 'date:desc', oldest: 'date:asc', best: 'pnl:desc', worst: 'pnl:asc' };
// Keys a column click starts descending: bigger first is what a trader looks for there.
var SORT_STARTS_DESC = ['date', 'pnl', 'duration', 'qty', 'fees', 'shots'];
var TRADES_PAGE_SIZE = 48;
var WEEKDAY_NAMES = ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'];

function cloneViewValue(value) {
  return Array.isArray(value) ? value.slice() : value;
}

function tradeViewDefaults() {
  var out = {};
  Object.keys(TRADE_VIEW_DEFAULTS).forEach(function (k) { out[k] = cloneViewValue(TRADE_VIEW_DEFAULTS[k]); });
  return out;
}

// The stored view laid over the defaults key by key; extra stored keys are kept.
(function loadTradesView() {
  var stored = prefs.tradesView;
  var view = tradeViewDefaults();
  if (stored && typeof stored === 'object' && !Array.isArray(stored)) {
    Object.keys(stored).forEach(function (k) { view[k] = stored[k]; });
  }
  if (!Array.isArray(view.columns)) view.columns = TRADE_VIEW_DEFAULTS.columns.slice();
  prefs.tradesView = view;
  if (!Array.isArray(prefs.tradesSaved)) prefs.tradesSaved = [];
})();

tradesLimit = TRADES_PAGE_SIZE;
var tradesSelected = new Set();
var tradesAnchor = null;
var tradesOpenMenu = null;
var tradesNav = [];
var tradesDupes = { snapshot: null, account: null, groups: [], groupOf: new Map(), asked: false };
var tradesSummary = { snapshot: null, key: null, figures: null, loading: null, waiting: null, shown: null };

// Actions (Part of the same screen): deletion, editing, stepping.
// The trades waiting out their undo window. The set counts its changes, so the cached lists can
// tell it changed without reading 100,000 row indices on every draw.
var tradesPending = countedSet();
var tradesUndoMs = 8000;
var tradesEditQueue = null;
var tradeEditing = null;

var EDIT_TRADE_FIELDS = [
  { key: 'symbol', label: 'Symbol', kind: 'text' },
  { key: 'side', label: 'Side', kind: 'side' },
  { key: 'setup', label: 'Strategy', kind: 'strategy' },
  { key: 'entryTime', label: 'Entry time', kind: 'time' },
  { key: 'exitTime', label: 'Exit time', kind: 'time' },
  { key: 'qty', label: 'Quantity', kind: 'number' },
  { key: 'entry', label: 'Entry price', kind: 'number' },
  { key: 'exit', label: 'Exit price', kind: 'number' },
  { key: 'multiplier', label: 'Multiplier', kind: 'number' },
  { key: 'fees', label: 'Fees', kind: 'number' },
  { key: 'netPnl', label: 'Net P&L', kind: 'number' },
];

function countedSet() {
  var set = new Set();
  set.changes = 0;
  set.add = function (value) {
    if (!Set.prototype.has.call(this, value)) this.changes++;
    return Set.prototype.add.call(this, value);
  };
  set.delete = function (value) {
    var had = Set.prototype.delete.call(this, value);
    if (had) this.changes++;
    return had;
  };
  set.clear = function () {
    if (this.size) this.changes++;
    Set.prototype.clear.call(this);
  };
  return set;
}

function tradesViewState() {
  return prefs.tradesView;
}

function tradesSnapshot() {
  return typeof accountSnapshot === 'function' ? accountSnapshot() : (state.full || state.data || null);
}

function accountScoped() {
  return prefs.account !== undefined && prefs.account !== null && prefs.account !== 'all';
}

// ---- Per-snapshot index --------------------------------------------------------------------------

function entryAccount(t) {
  return t.accountId !== undefined && t.accountId !== null ? String(t.accountId) : String(t.account || '');
}

function present(value) {
  return value !== null && value !== undefined && value !== '';
}

function numberOrNull(value) {
  if (!present(value) || typeof value === 'boolean') return null;
  var n = Number(value);
  return isFinite(n) ? n : null;
}

var WALL_TIME = /^(\d{4})-(\d{2})-(\d{2})[ T](\d{2}):(\d{2})(?::(\d{2}))?/;

// Minutes of wall-clock time since the epoch, read without a zone (no daylight-saving jumps).
function wallMinutes(text) {
  var m = WALL_TIME.exec(String(text || ''));
  if (!m) return null;
  var ms = Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3]), Number(m[4]), Number(m[5]), Number(m[6] || 0));
  return isFinite(ms) ? ms / 60000 : null;
}

// The hour of a trade's date text ("YYYY-MM-DD HH:..."), null when it has none.
function tradeHour(t) {
  if (t.hasTime === false) return null;
  var text = typeof t.date === 'string' ? t.date : String(t.date || '');
  var a = text.charCodeAt(11) - 48;
  var b = text.charCodeAt(12) - 48;
  return a >= 0 && a <= 9 && b >= 0 && b <= 9 ? a * 10 + b : null;
}

function tradeWeekday(day) {
  var date = calendarDay(String(day || ''));
  return date ? date.getDay() : null;
}

function tradeDurationMinutes(t) {
  if (t.hasTime === false) return null;
  var start = wallMinutes(present(t.entryTime) ? t.entryTime : t.date);
  var end = wallMinutes(t.exitTime);
  if (start === null || end === null || end < start) return null;
  return Math.round(end - start);
}

function durationText(minutes) {
  if (minutes === null || minutes === undefined) return '—';
  if (minutes < 60) return minutes + 'm';
  if (minutes < 1440) {
    var h = Math.floor(minutes / 60);
    var rest = minutes % 60;
    return rest ? h + 'h ' + rest + 'm' : h + 'h';
  }
  return Math.floor(minutes / 1440) + 'd ' + Math.floor((minutes % 1440) / 60) + 'h';
}

function mindsetLabel(key) {
  if (!present(key)) return '';
  for (var i = 0; i < MINDSET_OPTIONS.length; i++) {
    if (MINDSET_OPTIONS[i][0] === key) return MINDSET_OPTIONS[i][1];
  }
  return String(key);
}

function listOf(value) {
  return Array.isArray(value) ? value : [];
}

function accountNamesKey() {
  return prefs.accountNames && typeof prefs.accountNames === 'object' ? JSON.stringify(prefs.accountNames) : '';
}

var tradesIndexCache = new WeakMap();
var EMPTY_TRADES_INDEX = null;

// One record per trade of the snapshot, in snapshot order, with what filtering and sorting read.
// A record holds at first only what the first cards and the heading need; its search text and
// duration come on the first search or duration sort (or in a quiet moment after the first draw).
function tradesIndex() {
  var snap = tradesSnapshot();
  var list = allAccountTrades();
  if (!snap) {
    EMPTY_TRADES_INDEX = EMPTY_TRADES_INDEX || buildTradesIndex([]);
    return EMPTY_TRADES_INDEX;
  }
  var index = tradesIndexCache.get(snap);
  if (!index || index.list !== list) {
    index = buildTradesIndex(list);
    tradesIndexCache.set(snap, index);
  }
  var names = accountNamesKey();
  if (index.names !== names) {
    index.names = names;
    index.sorted = null;
    index.accountRank = null;
    index.searchReady = false;
    index.searchAt = 0;
    var display = new Map();
    index.recs.forEach(function (rec) {
      if (!display.has(rec.account)) display.set(rec.account, accountDisplayName(rec.account));
      rec.accountName = display.get(rec.account);
    });
  }
  return index;
}

function searchText(value) {
  return value === null || value === undefined ? '' : String(value);
}

// Every record's lower-cased search text: its fields joined by a line break, which no search
// holds, so no match spans two fields.
// With a `deadline` (an idle callback's) it works until the idle time is used up and goes on in
// the next idle moment; a search finishes it at once.
function ensureSearchIndex(index, deadline) {
  if (index.searchReady) return;
  var recs = index.recs;
  var lowered = new Map();
  for (var i = index.searchAt; i < recs.length; i++) {
    if (deadline && (i & 255) === 0 && deadline.timeRemaining() < 2) {
      index.searchAt = i;
      scheduleSearchIndex(index);
      return;
    }
    var rec = recs[i];
    if (rec.baseSearch === null) {
      var t = rec.t;
      rec.baseSearch = (searchText(t.symbol) + '\n' + searchText(t.setup) + '\n' + searchText(t.notes) + '\n' +
        searchText(t.entryThesis) + '\n' + searchText(t.exitThesis) + '\n' + searchText(t.execution) + '\n' +
        searchText(t.ticket)).toLowerCase();
    }
    var name = lowered.get(rec.accountName);
    if (name === undefined) {
      name = rec.accountName.toLowerCase();
      lowered.set(rec.accountName, name);
    }
    rec.search = rec.baseSearch + '\n' + name;
  }
  index.searchAt = recs.length;
  index.searchReady = true;
}

function scheduleSearchIndex(index) {
  if (index.searchReady || index.searchQueued || typeof requestIdleCallback !== 'function') return;
  index.searchQueued = true;
  requestIdleCallback(function (deadline) {
    index.searchQueued = false;
    if (tradesIndexCache.get(tradesSnapshot()) === index) ensureSearchIndex(index, deadline);
  });
}

// A record's duration in minutes (null for none), read on first use.
function recMinutes(rec) {
  if (rec.minutes === undefined) rec.minutes = tradeDurationMinutes(rec.t);
  return rec.minutes;
}

function buildTradesIndex(list) {
  var recs = new Array(list.length);
  var dayCounts = new Map();
  var dayWeekdays = new Map();
  var accounts = new Set();
  var dows = new Set();
  var hours = new Set();
  var mistakes = new Set();
  var contexts = new Set();
  for (var i = 0; i < list.length; i++) {
    var t = list[i];
    var day = tradeDayKey(t);
    var dow = dayWeekdays.get(day);
    if (dow === undefined) {
      dow = tradeWeekday(day);
      dayWeekdays.set(day, dow);
    }
    var rec = {
      t: t,
      pos: i,
      row: Number(t.rowIndex),
      account: entryAccount(t),
      day: day,
      hour: tradeHour(t),
      dow: dow,
      minutes: undefined,
      pending: needsJournal(t),
      setup: String(t.setup || '').trim(),
      baseSearch: null,
      search: '',
      accountName: '',
    };
    recs[i] = rec;
    dayCounts.set(day, (dayCounts.get(day) || 0) + 1);
    accounts.add(rec.account);
    if (rec.dow !== null) dows.add(rec.dow);
    if (rec.hour !== null) hours.add(rec.hour);
    var ms = t.mistakes;
    if (Array.isArray(ms)) for (var m = 0; m < ms.length; m++) mistakes.add(String(ms[m]));
    var cs = t.context;
    if (Array.isArray(cs)) for (var c = 0; c < cs.length; c++) contexts.add(String(cs[c]));
  }
  return {
    list: list,
    recs: recs,
    dayCounts: dayCounts,
    accounts: accounts,
    dows: dows,
    hours: hours,
    mistakes: mistakes,
    contexts: contexts,
    names: null,
    searchReady: false,
    searchAt: 0,
    searchQueued: false,
    ranks: {},
    accountRank: null,
    dateValues: undefined,
    dates: null,
    base: null,
    sorted: null,
    matched: null,
    passes: new Map(),
  };
}

// ---- Matching ------------------------------------------------------------------------------------

function boundValue(text) {
  var s = String(text === null || text === undefined ? '' : text).trim();
  if (s === '') return { set: false, n: null };
  var n = Number(s.replace(/,/g, ''));
  return { set: true, n: isFinite(n) ? n : null };
}

// The filter of the current view as one function of an index record.
function tradeFilter() {
  var v = tradesViewState();
  var query = String(tradesQuery || '').trim().toLowerCase();
  var scoped = accountScoped();
  var min = boundValue(v.pnlMin);
  var max = boundValue(v.pnlMax);
  var bounded = min.set || max.set;
  var dow = v.dow === 'all' ? null : Number(v.dow);
  var hour = v.hour === 'all' ? null : Number(v.hour);
  if (query) ensureSearchIndex(tradesIndex());
  return function (rec) {
    var t = rec.t;
    if (tradesPending.has(rec.row)) return false;
    if (query && rec.search.indexOf(query) === -1) return false;
    if (v.result !== 'all') {
      if (v.result === 'review') {
        if (t.pnl !== null && t.pnl !== undefined) return false;
      } else if (t.outcome !== v.result) {
        return false;
      }
    }
    if (v.strategy !== 'all') {
      if (v.strategy === '__untagged__' ? rec.setup !== '' : rec.setup !== v.strategy) return false;
    }
    if (v.journal === 'pending' && !rec.pending) return false;
    if (v.journal === 'done' && rec.pending) return false;
    if (v.shots && !tradeShots(rec.row).length) return false;
    if (v.side !== 'all' && t.side !== v.side) return false;
    if (!scoped && v.account !== 'all' && rec.account !== String(v.account)) return false;
    if (dow !== null && rec.dow !== dow) return false;
    if (hour !== null && rec.hour !== hour) return false;
    if (v.tag !== 'all' && listOf(t.mistakes).indexOf(v.tag) === -1) return false;
    if (v.mindset !== 'all' && t.mindset !== v.mindset) return false;
    if (v.exitReason !== 'all' && String(t.exitReason || '') !== v.exitReason) return false;
    if (v.context !== 'all' && listOf(t.context).indexOf(v.context) === -1) return false;
    if (bounded) {
      if (t.pnl === null || t.pnl === undefined) return false;
      if (min.n !== null && t.pnl < min.n) return false;
      if (max.n !== null && t.pnl > max.n) return false;
    }
    if (v.dupes && !tradesDupes.groupOf.has(rec.row)) return false;
    return true;
  };
}

function tradeMatches(trade) {
  if (!trade) return false;
  var rec = null;
  var index = tradesIndex();
  for (var i = 0; i < index.recs.length && !rec; i++) if (index.recs[i].t === trade) rec = index.recs[i];
  return rec ? tradeFilter()(rec) : false;
}

// The matching records in list order; remembered until anything it depends on changes.
function matchingRecords() {
  var index = tradesIndex();
  var order = sortedRecords(index);
  var v = tradesViewState();
  var key = JSON.stringify(TRADE_FILTER_KEYS.map(function (k) { return v[k]; })) + '\u0000' + tradesQuery + '\u0000' +
    pendingKey() + '\u0000' + prefs.account;
  var m = index.matched;
  if (m && m.order === order && m.key === key && m.shots === shotState.byRow && m.dupes === tradesDupes.groupOf) {
    return m.recs;
  }
  var keep = tradeFilter();
  var recs = [];
  for (var i = 0; i < order.length; i++) if (keep(order[i])) recs.push(order[i]);
  index.matched = { order: order, key: key, shots: shotState.byRow, dupes: tradesDupes.groupOf, recs: recs, passes: {} };
  return recs;
}

function pendingKey() {
  return tradesPending.size ? String(tradesPending.changes) : '';
}

// What the page draws from the whole matching list (row indices, the summary key, day totals,
// the R count), worked out once per list and kept with it.
function matchedPass(name, make) {
  var recs = matchingRecords();
  var passes = tradesIndex().matched.passes;
  if (!Object.prototype.hasOwnProperty.call(passes, name)) passes[name] = make(recs);
  return passes[name];
}

function matchedRows() {
  return matchedPass('rows', function (recs) {
    var rows = new Array(recs.length);
    for (var i = 0; i < recs.length; i++) rows[i] = recs[i].row;
    return rows;
  });
}

function matchedKey() {
  return matchedPass('key', function () { return matchedRows().join(','); });
}

// Whether every listed trade is selected.
function allSelected(recs) {
  if (!recs.length || tradesSelected.size < recs.length) return false;
  for (var i = 0; i < recs.length; i++) if (!tradesSelected.has(recs[i].row)) return false;
  return true;
}

function matchingTrades() {
  return matchingRecords().map(function (rec) { return rec.t; });
}

// ---- Sorting -------------------------------------------------------------------------------------

function sortSpec(value) {
  var text = String(value === null || value === undefined ? '' : value);
  if (Object.prototype.hasOwnProperty.call(LEGACY_SORT, text)) text = LEGACY_SORT[text];
  var parts = text.split(':');
  var key = parts[0];
  var known = key === 'date' || key === 'symbol' || TRADE_COLUMNS.some(function (c) { return c.key === key; });
  return { key: known ? key : 'date', dir: parts[1] === 'asc' ? 'asc' : 'desc' };
}

// A trade's sort value for a key: a number, a text, or null for none.
function sortValue(rec, key) {
  var t = rec.t;
  switch (key) {
    case 'date': return String(t.date || '');
    case 'symbol': return String(t.symbol || '').toLowerCase();
    case 'side': return present(t.side) ? String(t.side) : null;
    case 'strategy': return present(t.setup) ? String(t.setup).toLowerCase() : null;
    case 'account': return rec.accountName.toLowerCase();
    case 'entry': return numberOrNull(present(t.entryPrice) ? t.entryPrice : t.entry);
    case 'exit': return numberOrNull(present(t.exitPrice) ? t.exitPrice : t.exit);
    case 'qty': return numberOrNull(present(t.size) ? t.size : t.qty);
    case 'stop': return numberOrNull(t.initialStop);
    case 'target': return numberOrNull(t.target);
    case 'r': return numberOrNull(t.realizedR);
    case 'rr': return numberOrNull(t.plannedRR);
    case 'fees': return numberOrNull(t.fees);
    case 'duration': return recMinutes(rec);
    case 'pnl': return numberOrNull(t.pnl);
    case 'journal': return rec.pending ? 0 : 1;
    case 'mistakes': return listOf(t.mistakes).length || null;
    case 'mindset': return present(t.mindset) ? mindsetLabel(t.mindset) : null;
    case 'exitReason': return present(t.exitReason) ? exitReasonLabel(t.exitReason) : null;
    case 'context': return listOf(t.context).length || null;
    case 'shots': return tradeShots(rec.row).length || null;
    // Internal orders: the duplicate review's row order and the day groups.
    case '__row': return isFinite(rec.row) ? rec.row : null;
    case '__day': return rec.day;
    default: return null;
  }
}

var tradesCollator = null;

function collator() {
  if (!tradesCollator) tradesCollator = new Intl.Collator();
  return tradesCollator;
}

// Dense ranks of texts in locale order (equal texts for the collator share a rank). The texts
// are put in code-unit order first; when the collator agrees with that order on every
// neighbouring pair (dates, plain symbols) the locale sort is not needed at all.
function textRanks(values) {
  var distinct = Array.from(new Set(values)).sort();
  var c = collator();
  var agrees = true;
  for (var i = 1; i < distinct.length && agrees; i++) if (c.compare(distinct[i - 1], distinct[i]) > 0) agrees = false;
  if (!agrees) distinct.sort(c.compare);
  var ranks = new Map();
  var rank = 0;
  for (var j = 0; j < distinct.length; j++) {
    if (j > 0 && c.compare(distinct[j - 1], distinct[j]) !== 0) rank++;
    ranks.set(distinct[j], rank);
  }
  return ranks;
}

// The distinct numbers of a list in ascending order (0 and -0 count once).
function distinctNumbers(values) {
  var sorted = Float64Array.from(values).sort();
  var out = new Float64Array(sorted.length);
  var count = 0;
  for (var i = 0; i < sorted.length; i++) {
    if (count === 0 || sorted[i] !== out[count - 1]) out[count++] = sorted[i];
  }
  return out.subarray(0, count);
}

// The place of a number in an ascending list of distinct numbers that holds it.
function numberRank(distinct, value) {
  var lo = 0;
  var hi = distinct.length - 1;
  while (lo < hi) {
    var mid = (lo + hi) >>> 1;
    if (distinct[mid] < value) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// Ranks of every record for one key (null for none), with the rank count.
function rankRecords(index, key) {
  var cacheable = key !== 'shots' && key !== 'account';
  if (cacheable && index.ranks[key]) return index.ranks[key];
  if (key === 'date' && dateRanks(index).plain) {
    index.ranks.date = { ranks: dateRanks(index).ranks, count: dateRanks(index).count };
    return index.ranks.date;
  }
  if (key === '__day') {
    // Ranked over the snapshot's distinct days, a few thousand however many trades.
    var dayRank = textRanks(Array.from(index.dayCounts.keys()));
    var days = new Float64Array(index.recs.length);
    var dayCount = 0;
    for (var d = 0; d < index.recs.length; d++) {
      days[d] = dayRank.get(index.recs[d].day);
      if (days[d] + 1 > dayCount) dayCount = days[d] + 1;
    }
    index.ranks.__day = { ranks: days, count: dayCount };
    return index.ranks.__day;
  }
  if (key === 'account' && index.accountRank) return index.accountRank;
  var recs = index.recs;
  var raw = new Array(recs.length);
  var texts = [];
  var numbers = [];
  for (var i = 0; i < recs.length; i++) {
    var value = sortValue(recs[i], key);
    raw[i] = value;
    if (typeof value === 'string') texts.push(value);
    else if (typeof value === 'number') numbers.push(value);
  }
  var textRank = texts.length ? textRanks(texts) : null;
  var distinct = numbers.length ? distinctNumbers(numbers) : null;
  var ranks = new Float64Array(recs.length);
  var count = 0;
  for (var j = 0; j < recs.length; j++) {
    var v = raw[j];
    var r = v === null ? -1 : typeof v === 'string' ? textRank.get(v) : numberRank(distinct, v);
    ranks[j] = r;
    if (r + 1 > count) count = r + 1;
  }
  var out = { ranks: ranks, count: count };
  if (cacheable) index.ranks[key] = out;
  if (key === 'account') index.accountRank = out;
  return out;
}

// Each record's date text as a number that orders as the text does, or null for the whole
// snapshot when one date text is not plain; worked out once per snapshot.
function dateValues(index) {
  if (index.dateValues !== undefined) return index.dateValues;
  var recs = index.recs;
  var n = recs.length;
  var values = new Float64Array(n);
  for (var i = 0; i < n; i++) {
    var value = plainDateNumber(String(recs[i].t.date || ''));
    if (value === null) {
      index.dateValues = null;
      return null;
    }
    values[i] = value;
  }
  index.dateValues = values;
  return values;
}

// Each record's rank among the snapshot's distinct date texts in code-unit order, the count of
// those texts, and whether they are all plain date texts (then these are the locale ranks too).
function dateRanks(index) {
  if (index.dates) return index.dates;
  var recs = index.recs;
  var n = recs.length;
  var ranks = new Float64Array(n);
  var values = dateValues(index);
  if (values) {
    // Plain date texts as numbers in the same order: no text sort and no lookups by text.
    var numbers = distinctNumbers(values);
    for (var w = 0; w < n; w++) ranks[w] = numberRank(numbers, values[w]);
    index.dates = { ranks: ranks, count: numbers.length, plain: true };
    return index.dates;
  }
  var texts = new Array(n);
  for (var i = 0; i < n; i++) texts[i] = String(recs[i].t.date || '');
  var distinct = Array.from(new Set(texts)).sort();
  var seen = new Map();
  for (var j = 0; j < distinct.length; j++) seen.set(distinct[j], j);
  for (var k = 0; k < n; k++) ranks[k] = seen.get(texts[k]);
  index.dates = { ranks: ranks, count: distinct.length, plain: false };
  return index.dates;
}

function digitsAt(text, from, count) {
  var n = 0;
  for (var i = from; i < from + count; i++) n = n * 10 + text.charCodeAt(i) - 48;
  return n;
}

function isDigitAt(text, at) {
  var c = text.charCodeAt(at);
  return c >= 48 && c <= 57;
}

// A plain date text ("YYYY-MM-DD", then " HH:MM" and ":SS" when present) or the empty text as a
// number that orders as the text does: the day, then no time before a time without seconds
// before one with seconds. Null for any other text. Plain date texts differ first at a digit,
// or one is the start of the other, so their code-unit order is the collator's order too, and
// only identical texts are equal for it.
function plainDateNumber(text) {
  if (text === '') return -1;
  var length = text.length;
  if (length !== 10 && length !== 16 && length !== 19) return null;
  if (!isDigitAt(text, 0) || !isDigitAt(text, 1) || !isDigitAt(text, 2) || !isDigitAt(text, 3) || text.charCodeAt(4) !== 45 ||
      !isDigitAt(text, 5) || !isDigitAt(text, 6) || text.charCodeAt(7) !== 45 || !isDigitAt(text, 8) || !isDigitAt(text, 9)) {
    return null;
  }
  var day = digitsAt(text, 0, 4) * 10000 + digitsAt(text, 5, 2) * 100 + digitsAt(text, 8, 2);
  var time = 0;
  if (length > 10) {
    if (text.charCodeAt(10) !== 32 || !isDigitAt(text, 11) || !isDigitAt(text, 12) || text.charCodeAt(13) !== 58 ||
        !isDigitAt(text, 14) || !isDigitAt(text, 15)) {
      return null;
    }
    var seconds = 0;
    if (length > 16) {
      if (text.charCodeAt(16) !== 58 || !isDigitAt(text, 17) || !isDigitAt(text, 18)) return null;
      seconds = 1 + digitsAt(text, 17, 2);
    }
    time = 1 + (digitsAt(text, 11, 2) * 100 + digitsAt(text, 14, 2)) * 101 + seconds;
  }
  return day * 2000000 + time;
}

// Positions of the records in the tie order: later date text first, then higher row index.
function baseOrder(index) {
  if (index.base) return index.base;
  var recs = index.recs;
  var n = recs.length;
  var rowValues = new Float64Array(n);
  for (var r = 0; r < n; r++) rowValues[r] = isFinite(recs[r].row) ? recs[r].row : 0;
  var base = presortedOrder(dateValues(index), rowValues);
  if (base) {
    // The tie positions are the snapshot order or its reverse: each is its own inverse.
    index.base = base;
    index.baseLookup = base;
    return base;
  }
  var dates = dateRanks(index);
  var rows = distinctNumbers(rowValues);
  var span = n + 1;
  var keys = new Float64Array(n);
  for (var i = 0; i < n; i++) {
    var dateRank = dates.count - 1 - dates.ranks[i];
    var rowRank = n - 1 - numberRank(rows, rowValues[i]);
    keys[i] = (dateRank * span + rowRank) * span + i;
  }
  keys.sort();
  base = new Uint32Array(n);
  for (var j = 0; j < n; j++) base[keys[j] % span] = j;
  index.base = base;
  return base;
}

// A snapshot lists its days in order and each day's trades in order, so its records usually
// stand already in the tie order or exactly against it: then the tie positions are read off in
// one pass, without a sort. Null when neither holds (or the date texts are not plain).
function presortedOrder(dates, rows) {
  if (!dates) return null;
  var n = dates.length;
  var newestFirst = true;
  var oldestFirst = true;
  for (var i = 1; i < n && (newestFirst || oldestFirst); i++) {
    var a = dates[i - 1];
    var b = dates[i];
    // Records equal in both keep their snapshot order, so only the newest-first order holds them.
    if (a < b || (a === b && rows[i - 1] < rows[i])) newestFirst = false;
    if (a > b || (a === b && rows[i - 1] >= rows[i])) oldestFirst = false;
  }
  if (!newestFirst && !oldestFirst) return null;
  var base = new Uint32Array(n);
  for (var j = 0; j < n; j++) base[j] = newestFirst ? j : n - 1 - j;
  return base;
}

// Sorts index records by one packed number each: [group part][value part][tie position].
function packedOrder(index, keyOf) {
  var recs = index.recs;
  var n = recs.length;
  var base = baseOrder(index);
  var lookup = baseLookup(index);
  var span = n + 1;
  var keys = new Float64Array(n);
  for (var i = 0; i < n; i++) keys[i] = keyOf(i) * span + base[i];
  keys.sort();
  var out = new Array(n);
  for (var j = 0; j < n; j++) {
    var position = keys[j] % span;
    out[j] = recs[lookup[position]];
  }
  return out;
}

// The inverse of baseOrder: tie position -> record index.
function baseLookup(index) {
  if (index.baseLookup) return index.baseLookup;
  var base = baseOrder(index);
  var lookup = new Uint32Array(base.length);
  for (var i = 0; i < base.length; i++) lookup[base[i]] = i;
  index.baseLookup = lookup;
  return lookup;
}

function tradesGrouped() {
  var v = tradesViewState();
  return v.view === 'list' && !!v.group && !v.dupes;
}

function sortedRecords(index) {
  var v = tradesViewState();
  var spec = sortSpec(v.sort);
  var grouped = tradesGrouped();
  var key = v.dupes ? 'dupes' : spec.key + ':' + spec.dir + (grouped ? ':day' : '');
  var s = index.sorted;
  if (s && s.key === key && s.shots === shotState.byRow && s.dupes === tradesDupes.groupOf) return s.order;
  sortTrades(null, index);
  return index.sorted.order;
}

// Sorts the given list in place (stable) by the current view; without a list, builds the
// sorted order of the whole snapshot index.
function sortTrades(list, indexArg) {
  var index = indexArg || tradesIndex();
  var v = tradesViewState();
  var spec = sortSpec(v.sort);
  var grouped = tradesGrouped();
  var n = index.recs.length;
  var order;
  if (v.dupes) {
    var groupOf = tradesDupes.groupOf;
    var big = tradesDupes.groups.length;
    var rows = rankRecords(index, '__row');
    order = packedOrder(index, function (i) {
      var g = groupOf.get(index.recs[i].row);
      return (g === undefined ? big : g) * (n + 1) + rows.ranks[i];
    });
  } else if (spec.key === 'date' && spec.dir === 'desc' && !grouped && dateValues(index)) {
    // Newest first is the tie order itself.
    var lookup = baseLookup(index);
    if (lookup === index.base && (n < 2 || lookup[0] === 0)) {
      // The snapshot already lists its trades newest first.
      order = index.recs.slice();
    } else {
      order = new Array(n);
      for (var p = 0; p < n; p++) order[p] = index.recs[lookup[p]];
    }
  } else {
    var r = rankRecords(index, spec.key);
    var count = r.count;
    var asc = spec.dir === 'asc';
    var days = grouped ? rankRecords(index, '__day') : null;
    var dayAsc = grouped && spec.key === 'date' && asc;
    order = packedOrder(index, function (i) {
      var rank = r.ranks[i];
      var part = rank < 0 ? count : asc ? rank : count - 1 - rank;
      if (!days) return part;
      var d = days.ranks[i];
      var dayPart = dayAsc ? d : days.count - 1 - d;
      return dayPart * (count + 1) + part;
    });
  }
  var key = v.dupes ? 'dupes' : spec.key + ':' + spec.dir + (grouped ? ':day' : '');
  index.sorted = { key: key, order: order, shots: shotState.byRow, dupes: tradesDupes.groupOf };
  if (!list) return order;
  var position = new Map();
  order.forEach(function (rec, i) { position.set(rec.t, i); });
  var decorated = list.map(function (t, i) { return [position.has(t) ? position.get(t) : n + i, t]; });
  decorated.sort(function (a, b) { return a[0] - b[0]; });
  for (var i = 0; i < list.length; i++) list[i] = decorated[i][1];
  return list;
}

function setTradesSort(key) {
  if (tradesViewState().dupes) return;
  var current = sortSpec(tradesViewState().sort);
  var dir;
  if (current.key === key) dir = current.dir === 'asc' ? 'desc' : 'asc';
  else dir = SORT_STARTS_DESC.indexOf(key) !== -1 ? 'desc' : 'asc';
  var value = key + ':' + dir;
  Object.keys(LEGACY_SORT).forEach(function (name) { if (LEGACY_SORT[name] === value) value = name; });
  setTradesView('sort', value, '[data-tp-sort="' + key + '"]');
}

// ---- View changes --------------------------------------------------------------------------------

function pruneSelection() {
  if (!tradesSelected.size) return;
  var listed = new Set(matchingRecords().map(function (rec) { return rec.row; }));
  Array.from(tradesSelected).forEach(function (row) { if (!listed.has(row)) tradesSelected.delete(row); });
}

function setTradesView(key, value, focus) {
  tradesViewState()[key] = value;
  tradesLimit = TRADES_PAGE_SIZE;
  savePrefs();
  pruneSelection();
  redrawTradesPage(focus === undefined ? '[data-tp-key="' + key + '"]' : focus);
}

function clearTradeFilters() {
  var v = tradesViewState();
  TRADE_FILTER_KEYS.forEach(function (k) { v[k] = cloneViewValue(TRADE_VIEW_DEFAULTS[k]); });
  tradesQuery = '';
  tradesLimit = TRADES_PAGE_SIZE;
  savePrefs();
  pruneSelection();
  redrawTradesPage('#trades-search');
}

function openTradesPage(partial) {
  var v = tradesViewState();
  if (partial && typeof partial === 'object') Object.keys(partial).forEach(function (k) { v[k] = cloneViewValue(partial[k]); });
  tradesQuery = '';
  tradesLimit = TRADES_PAGE_SIZE;
  savePrefs();
  var detail = document.getElementById('widget-detail-dialog');
  if (detail && detail.open && typeof closeWidgetDetail === 'function') closeWidgetDetail();
  switchTab('trades');
}

function toggleTradesColumn(key, on) {
  var v = tradesViewState();
  var chosen = listOf(v.columns);
  v.columns = TRADE_COLUMNS.map(function (c) { return c.key; }).filter(function (k) {
    return k === key ? !!on : chosen.indexOf(k) !== -1;
  });
  setTradesView('columns', v.columns, '[data-tp-col="' + key + '"]');
}

function filtersActive() {
  if (String(tradesQuery || '').trim() !== '') return true;
  var v = tradesViewState();
  return TRADE_FILTER_KEYS.some(function (k) {
    if (k === 'account' && accountScoped()) return false;
    return JSON.stringify(v[k]) !== JSON.stringify(TRADE_VIEW_DEFAULTS[k]);
  });
}

function moreFiltersActive() {
  var v = tradesViewState();
  return TRADE_MORE_FILTERS.filter(function (k) {
    if (k === 'account' && accountScoped()) return false;
    return JSON.stringify(v[k]) !== JSON.stringify(TRADE_VIEW_DEFAULTS[k]);
  }).length;
}

// ---- Saved views ---------------------------------------------------------------------------------

function savedViewKeys(view) {
  var out = {};
  TRADE_SAVED_KEYS.forEach(function (k) { out[k] = cloneViewValue(view[k]); });
  return out;
}

function savedViews() {
  if (!Array.isArray(prefs.tradesSaved)) prefs.tradesSaved = [];
  return prefs.tradesSaved;
}

function viewIsCurrent(saved) {
  if (String(tradesQuery || '') !== '') return false;
  var laid = tradeViewDefaults();
  var stored = saved && saved.view && typeof saved.view === 'object' ? saved.view : {};
  TRADE_SAVED_KEYS.forEach(function (k) { if (Object.prototype.hasOwnProperty.call(stored, k)) laid[k] = stored[k]; });
  return JSON.stringify(savedViewKeys(laid)) === JSON.stringify(savedViewKeys(tradesViewState()));
}

function saveTradesView(name) {
  var clean = String(name === null || name === undefined ? '' : name).slice(0, 40).trim().replace(/\s+/g, ' ');
  if (!clean) {
    tradesToast('Enter a name for this view.');
    return false;
  }
  var list = savedViews();
  var entry = { name: clean, view: savedViewKeys(tradesViewState()) };
  var at = -1;
  list.forEach(function (v, i) {
    if (at === -1 && v && String(v.name).toLowerCase() === clean.toLowerCase()) at = i;
  });
  if (at === -1) list.push(entry);
  else list[at] = entry;
  savePrefs();
  tradesToast('Saved view \u201c' + clean + '\u201d.');
  redrawTradesPage('[data-tp-view-name]');
  return true;
}

function applyTradesView(index) {
  var saved = savedViews()[index];
  if (!saved) return;
  var view = tradeViewDefaults();
  var stored = saved.view && typeof saved.view === 'object' ? saved.view : {};
  TRADE_SAVED_KEYS.forEach(function (k) {
    if (Object.prototype.hasOwnProperty.call(stored, k)) view[k] = cloneViewValue(stored[k]);
  });
  if (!Array.isArray(view.columns)) view.columns = TRADE_VIEW_DEFAULTS.columns.slice();
  prefs.tradesView = view;
  tradesQuery = '';
  tradesLimit = TRADES_PAGE_SIZE;
  tradesOpenMenu = null;
  savePrefs();
  pruneSelection();
  redrawTradesPage('[data-tp-menu="views"] > summary');
}

function deleteTradesView(index) {
  var list = savedViews();
  var saved = list[index];
  if (!saved) return;
  list.splice(index, 1);
  savePrefs();
  redrawTradesPage('[data-tp-menu="views"] > summary');
  tradesToast('Deleted view \u201c' + saved.name + '\u201d.', {
    label: 'Undo',
    run: function () {
      var now = savedViews();
      now.splice(Math.min(index, now.length), 0, saved);
      savePrefs();
      renderTradesPage();
    },
  });
}

// ---- Selection -----------------------------------------------------------------------------------

function tradesToggle(row, event) {
  var key = Number(row);
  var on = !tradesSelected.has(key);
  var rows = matchedRows();
  var from = tradesAnchor === null ? -1 : rows.indexOf(tradesAnchor);
  var to = rows.indexOf(key);
  if (event && event.shiftKey && from !== -1 && to !== -1) {
    var lo = Math.min(from, to);
    var hi = Math.max(from, to);
    for (var i = lo; i <= hi; i++) {
      if (on) tradesSelected.add(rows[i]);
      else tradesSelected.delete(rows[i]);
    }
  } else if (on) {
    tradesSelected.add(key);
  } else {
    tradesSelected.delete(key);
  }
  tradesAnchor = key;
  redrawSelection('[data-tp-select="' + key + '"]');
}

function tradesSelectAll(on) {
  if (!on) {
    tradesSelected.clear();
    return;
  }
  var recs = matchingRecords();
  for (var i = 0; i < recs.length; i++) tradesSelected.add(recs[i].row);
}

function selectDuplicateCopies() {
  tradesDupes.groups.forEach(function (group) {
    group.slice(1).forEach(function (row) {
      if (!tradesPending.has(row)) tradesSelected.add(row);
    });
  });
  redrawSelection('[data-tp="select-copies"]');
}

// The selected trades in list order.
function selectedTrades() {
  if (!tradesSelected.size) return [];
  var recs = matchingRecords();
  var out = [];
  for (var i = 0; i < recs.length; i++) if (tradesSelected.has(recs[i].row)) out.push(recs[i].t);
  return out;
}

// ---- Duplicates and summary ----------------------------------------------------------------------

function loadDuplicates() {
  var snap = tradesSnapshot();
  if (!snap) return;
  if (tradesDupes.asked && tradesDupes.snapshot === snap && tradesDupes.account === prefs.account) return;
  tradesDupes.asked = true;
  tradesDupes.snapshot = snap;
  tradesDupes.account = prefs.account;
  var account = prefs.account;
  var done = function (groups) {
    if (tradesDupes.snapshot !== snap || tradesDupes.account !== account) return;
    var clean = [];
    var groupOf = new Map();
    (Array.isArray(groups) ? groups : []).forEach(function (g) {
      if (!Array.isArray(g) || !g.length) return;
      var rows = g.map(Number);
      rows.forEach(function (row) { groupOf.set(row, clean.length); });
      clean.push(rows);
    });
    tradesDupes.groups = clean;
    tradesDupes.groupOf = groupOf;
    if (!clean.length && tradesViewState().dupes) {
      tradesViewState().dupes = false;
      savePrefs();
    }
    if (state.tab === 'trades') renderTradesPage();
  };
  desktop.invoke('duplicate_trades', { accountId: account }).then(done, function () { done([]); });
}

// Asks for the figures of the matching list. One request is in flight at a time: at 100,000
// trades a summary holds the backend for about a second, so keystrokes while it runs wait, and
// only the newest of them is asked once the reply is in.
function loadSummary(rows, knownKey) {
  var list = Array.isArray(rows) ? rows : [];
  var key = typeof knownKey === 'string' ? knownKey : list.join(',');
  var snap = tradesSnapshot();
  tradesSummary.shown = key;
  if (!list.length) return;
  // Figures already here (or a failed ask, which leaves the summary hidden) are not asked again.
  if (tradesSummary.snapshot === snap && tradesSummary.key === key) return;
  if (tradesSummary.loading !== null) {
    if (tradesSummary.loading.key === key && tradesSummary.loading.snapshot === snap) {
      tradesSummary.waiting = null;
      return;
    }
    tradesSummary.waiting = { key: key, rows: list.slice(), snapshot: snap };
    return;
  }
  var request = { key: key, snapshot: snap };
  tradesSummary.loading = request;
  var finish = function (figures) {
    if (tradesSummary.loading !== request) return;
    tradesSummary.loading = null;
    tradesSummary.figures = figures;
    tradesSummary.key = key;
    tradesSummary.snapshot = snap;
    var next = tradesSummary.waiting;
    tradesSummary.waiting = null;
    if (next && next.snapshot === tradesSnapshot() && next.key === tradesSummary.shown) loadSummary(next.rows, next.key);
    redrawSummary();
  };
  desktop.invoke('trade_summary', { rowIndices: list }).then(function (reply) {
    finish(reply && typeof reply === 'object' ? reply : null);
  }, function () { finish(null); });
}

// Asks the summary of the drawn list once the page is painted: over every one of 100,000 trades
// the request alone takes a good part of a second to send, which the cards should not wait for.
// A later draw of another list asks for its own.
function askSummaryAfterPaint(rows, key) {
  var ask = function () {
    if (tradesSummary.shown === key) loadSummary(rows, key);
  };
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(function () { setTimeout(ask, 0); });
  else setTimeout(ask, 0);
}

function redrawSummary() {
  var el = document.getElementById('trades-summary');
  if (!el || state.tab !== 'trades') return;
  var holder = document.createElement('div');
  holder.innerHTML = tradesSummaryHtml();
  if (holder.firstElementChild) el.replaceWith(holder.firstElementChild);
}

function summaryMoney(value) {
  return typeof value === 'number' && isFinite(value) ? fmtPnlRaw(value) : '—';
}

function summaryCell(label, valueHtml, tone, sub) {
  return '<div class="ts-cell"><span class="ts-label">' + label + '</span><strong class="ts-value' + (tone ? ' ' + tone : '') +
    '">' + valueHtml + '</strong>' + (sub ? '<span class="ts-sub">' + sub + '</span>' : '') + '</div>';
}

function tradesSummaryHtml() {
  var f = tradesSummary.figures;
  var shown = tradesSummary.shown;
  if (!f || !f.trades || !shown) return '<div id="trades-summary" class="trades-summary" hidden></div>';
  var stale = tradesSummary.key !== shown || tradesSummary.snapshot !== tradesSnapshot();
  var rate = typeof f.winRate === 'number' && isFinite(f.winRate) ? Math.round(f.winRate) + '%' : '—';
  var wl = (f.wins || 0) + ' W \u00b7 ' + (f.losses || 0) + ' L' + (f.breakeven > 0 ? ' \u00b7 ' + f.breakeven + ' BE' : '');
  var pf = f.profitFactor === '\u221e' ? '\u221e'
    : typeof f.profitFactor === 'number' && isFinite(f.profitFactor) ? f.profitFactor.toFixed(2) : '—';
  var note = '';
  if (f.unresolved > 0) {
    note = '<p class="ts-note">' + escapeHtml(fmtCount(f.unresolved, 'trade')) + ' without a P&amp;L ' +
      (f.unresolved === 1 ? 'is' : 'are') + ' left out. <button type="button" class="text-link" data-tp="check-pnl">Check P&amp;L</button></p>';
  }
  return '<section id="trades-summary" class="trades-summary' + (stale ? ' is-stale' : '') + '" aria-busy="' + (stale ? 'true' : 'false') +
    '" aria-label="Summary of the matching trades"><div class="ts-grid">' +
    summaryCell('Net P&amp;L', escapeHtml(summaryMoney(f.netPnl)), pnlTone(f.netPnl), escapeHtml(fmtCount(f.resolved || 0, 'trade'))) +
    summaryCell('Win rate', escapeHtml(rate), '', escapeHtml(wl)) +
    summaryCell('Avg win', escapeHtml(summaryMoney(f.avgWin)), '', '') +
    summaryCell('Avg loss', escapeHtml(summaryMoney(f.avgLoss)), '', '') +
    summaryCell('Profit factor', escapeHtml(pf), '', '') +
    summaryCell('Expectancy', escapeHtml(summaryMoney(f.expectancy)), pnlTone(f.expectancy), 'per trade') +
    '</div>' + note + '</section>';
}

// ---- Markup --------------------------------------------------------------------------------------

function optionHtml(value, label, current) {
  return '<option value="' + escapeAttr(value) + '"' + (String(current) === String(value) ? ' selected' : '') + '>' +
    escapeHtml(label) + '</option>';
}

function selectHtml(key, label, options, current, extra) {
  return '<label class="tp-field"><span class="tp-field-label">' + label + '</span><select data-tp-key="' + key + '"' +
    (extra || '') + '>' + options.map(function (o) { return optionHtml(o[0], o[1], current); }).join('') + '</select></label>';
}

function menuHtml(name, summaryHtml, body, extraClass) {
  var open = tradesOpenMenu === name;
  return '<details class="tp-menu' + (extraClass ? ' ' + extraClass : '') + '" data-tp-menu="' + name + '"' + (open ? ' open' : '') +
    '><summary class="btn tp-menu-button">' + summaryHtml + '</summary><div class="tp-menu-panel">' + body + '</div></details>';
}

function strategyNames() {
  var snap = tradesSnapshot();
  var opts = snap && snap.strategyOptions && typeof snap.strategyOptions === 'object' ? snap.strategyOptions : {};
  return listOf(opts.strategies).map(function (s) { return s && typeof s === 'object' ? String(s.name || '') : String(s || ''); })
    .filter(function (name) { return name !== ''; });
}

function byLabel(pairs) {
  var c = collator();
  return pairs.sort(function (a, b) { return c.compare(a[1], b[1]); });
}

function moreFiltersHtml(index) {
  var v = tradesViewState();
  var parts = [];
  parts.push(selectHtml('side', 'Side', [['all', 'Long and short'], ['Long', 'Long'], ['Short', 'Short']], v.side));
  if (!accountScoped() && index.accounts.size > 1) {
    var accounts = byLabel(Array.from(index.accounts).map(function (id) { return [id, accountDisplayName(id)]; }));
    parts.push(selectHtml('account', 'Account', [['all', 'All accounts']].concat(accounts), v.account));
  }
  var dows = [1, 2, 3, 4, 5, 6, 0].filter(function (d) { return index.dows.has(d); })
    .map(function (d) { return [String(d), WEEKDAY_NAMES[d]]; });
  parts.push(selectHtml('dow', 'Day of week', [['all', 'Any day']].concat(dows), v.dow));
  var hours = Array.from(index.hours).sort(function (a, b) { return a - b; }).map(function (h) {
    var hh = (h < 10 ? '0' : '') + h;
    return [String(h), hh + ':00\u2013' + hh + ':59'];
  });
  parts.push(selectHtml('hour', 'Time of day', [['all', 'Any time']].concat(hours), v.hour));
  var mistakes = byLabel(Array.from(index.mistakes).map(function (id) { return [id, tagLabel(id)]; }));
  parts.push(selectHtml('tag', 'Mistake', [['all', 'Any']].concat(mistakes), v.tag));
  parts.push(selectHtml('mindset', 'Mindset', [['all', 'Any']].concat(MINDSET_OPTIONS), v.mindset));
  var exits = exitReasonsList().filter(function (r) { return r && typeof r === 'object'; })
    .map(function (r) { return [String(r.id), String(r.label)]; });
  parts.push(selectHtml('exitReason', 'Exit reason', [['all', 'Any']].concat(exits), v.exitReason));
  var contexts = byLabel(Array.from(index.contexts).map(function (id) { return [id, contextLabel(id)]; }));
  parts.push(selectHtml('context', 'Market condition', [['all', 'Any']].concat(contexts), v.context));
  ['pnlMin', 'pnlMax'].forEach(function (k) {
    parts.push('<label class="tp-field"><span class="tp-field-label">' + (k === 'pnlMin' ? 'Net P&amp;L from' : 'Net P&amp;L to') +
      '</span><input type="text" inputmode="decimal" autocomplete="off" placeholder="Any" data-tp-key="' + k + '" value="' +
      escapeAttr(v[k]) + '"></label>');
  });
  var count = moreFiltersActive();
  return menuHtml('more', 'More filters' + (count ? ' <span class="tp-badge" aria-label="' + count + ' active">' + count + '</span>' : ''),
    '<div class="tp-grid">' + parts.join('') + '</div>', 'tp-menu-wide');
}

function viewsMenuHtml() {
  var list = savedViews();
  var items = list.map(function (saved, i) {
    var current = viewIsCurrent(saved);
    return '<li class="tp-view' + (current ? ' is-current' : '') + '"><button type="button" class="tp-view-apply" data-tp="apply-view" data-i="' + i +
      '"' + (current ? ' aria-current="true"' : '') + '>' + escapeHtml(saved && saved.name) + (current ? ' <span class="tp-current">Current</span>' : '') +
      '</button><button type="button" class="tp-view-delete" data-tp="delete-view" data-i="' + i + '" aria-label="' +
      escapeAttr('Delete view ' + (saved && saved.name)) + '">\u00d7</button></li>';
  }).join('');
  var body = (list.length ? '<ul class="tp-views">' + items + '</ul>'
    : '<p class="tp-hint">Save the current filters, sort and columns to come back to them.</p>') +
    '<form class="tp-view-form" data-tp-form="save-view"><label class="sr-only" for="tp-view-name">View name</label>' +
    '<input type="text" id="tp-view-name" data-tp-view-name maxlength="40" placeholder="Name this view" autocomplete="off">' +
    '<button type="submit" class="btn">Save view</button></form>';
  return menuHtml('views', 'Views', body);
}

function columnsMenuHtml() {
  var chosen = listOf(tradesViewState().columns);
  var boxes = TRADE_COLUMNS.filter(function (c) { return c.key !== 'pnl'; }).map(function (c) {
    return '<label class="tp-check"><input type="checkbox" data-tp-col="' + c.key + '"' + (chosen.indexOf(c.key) !== -1 ? ' checked' : '') +
      '> ' + escapeHtml(c.label) + '</label>';
  }).join('');
  return menuHtml('columns', 'Columns', '<div class="tp-grid">' + boxes + '</div><p class="tp-hint">Date, symbol and Net P&amp;L always show.</p>');
}

function exportMenuHtml(count) {
  var body = '<label class="tp-check"><input type="checkbox" data-tp-pref="exportJournal"' + (prefs.tradesExportJournal ? ' checked' : '') +
    '> Include journal answers and notes</label>' +
    '<button type="button" class="btn accent-btn tp-export" data-tp="export"' + (count ? '' : ' disabled') + '>Export ' +
    escapeHtml(fmtCount(count, 'trade')) + ' as CSV</button>' +
    '<p class="tp-hint">Exports every trade that matches the search and filters.</p>';
  return menuHtml('export', 'Export', body, 'tp-menu-end');
}

function toolbarHtml(index, count) {
  var v = tradesViewState();
  var review = !!v.dupes;
  var legacy = Object.prototype.hasOwnProperty.call(LEGACY_SORT, v.sort);
  var sortOptions = [['newest', 'Newest first'], ['oldest', 'Oldest first'], ['best', 'Largest win'], ['worst', 'Largest loss']];
  var sortSelect = '<label class="tp-field"><span class="tp-field-label">Sort</span><select data-tp-key="sort"' + (review ? ' disabled' : '') + '>' +
    sortOptions.map(function (o) { return optionHtml(o[0], o[1], legacy ? v.sort : ''); }).join('') +
    (legacy ? '' : '<option value="' + escapeAttr(v.sort) + '" disabled selected>By column</option>') + '</select></label>';
  var strategies = [['all', 'All strategies']].concat(strategyNames().map(function (n) { return [n, n]; }))
    .concat([['__untagged__', 'Untagged']]);
  if (v.strategy !== 'all' && v.strategy !== '__untagged__' && strategyNames().indexOf(v.strategy) === -1) {
    strategies.splice(strategies.length - 1, 0, [v.strategy, v.strategy]);
  }
  return '<div class="tp-toolbar" role="toolbar" aria-label="Search and filters">' +
    '<label class="tp-search"><span class="sr-only">Search trades</span><input type="search" id="trades-search" autocomplete="off" ' +
      'placeholder="Search symbol, strategy, notes or ticket" value="' + escapeAttr(tradesQuery) + '"></label>' +
    selectHtml('result', 'Result', [['all', 'All results'], ['win', 'Wins'], ['loss', 'Losses'], ['breakeven', 'Breakeven'], ['review', 'Needs review']], v.result) +
    selectHtml('strategy', 'Strategy', strategies, v.strategy) +
    selectHtml('journal', 'Journal', [['all', 'All'], ['pending', 'Not journalled'], ['done', 'Journalled']], v.journal) +
    sortSelect +
    '<label class="tp-check tp-shots"><input type="checkbox" data-tp-key="shots"' + (v.shots ? ' checked' : '') + '> With screenshots</label>' +
    '<div class="tp-menus">' + moreFiltersHtml(index) + viewsMenuHtml() + (v.view === 'list' ? columnsMenuHtml() : '') + exportMenuHtml(count) + '</div>' +
    (filtersActive() ? '<button type="button" class="btn tp-clear" data-tp="clear">Clear filters</button>' : '') +
    '<div class="tp-switch" role="group" aria-label="Layout">' +
      '<button type="button" class="tp-switch-btn" data-tp="view" data-value="gallery" aria-pressed="' + (v.view !== 'list') + '">Gallery</button>' +
      '<button type="button" class="tp-switch-btn" data-tp="view" data-value="list" aria-pressed="' + (v.view === 'list') + '">List</button>' +
    '</div></div>';
}

function dupBadge(row) {
  var g = tradesDupes.groupOf.get(row);
  if (g === undefined) return '';
  var first = tradesDupes.groups[g][0] === row;
  return first ? '<span class="trade-badge tp-original">Original</span>' : '<span class="trade-badge tp-duplicate">Duplicate</span>';
}

function menuButton(row) {
  return typeof tradeMenuButton === 'function' ? tradeMenuButton(row) : '';
}

function checkboxHtml(rec, label) {
  return '<input type="checkbox" class="tp-select" data-tp-select="' + escapeAttr(String(rec.row)) + '"' +
    (tradesSelected.has(rec.row) ? ' checked' : '') + ' aria-label="' + escapeAttr(label) + '">';
}

function cardHtml(rec) {
  var t = rec.t;
  var shots = tradeShots(rec.row);
  var picture = shots.length
    ? '<img data-shot="' + escapeAttr(String(shots[0].id)) + '" alt="">'
    : '<span class="tp-noshot">' + cameraIcon + '<span>No screenshot</span></span>';
  var time = tradeTime(t);
  return '<article class="tp-card' + (tradesSelected.has(rec.row) ? ' is-selected' : '') + '" data-row="' + escapeAttr(String(rec.row)) + '">' +
    '<div class="tp-card-top">' + checkboxHtml(rec, 'Select ' + tradeLabel(t)) + menuButton(rec.row) + '</div>' +
    '<button type="button" class="tp-card-open" data-tp="open" data-row="' + escapeAttr(String(rec.row)) + '" aria-label="' +
      escapeAttr('Open ' + tradeLabel(t)) + '">' +
      '<span class="trade-card-shot">' + picture + '</span>' +
      '<span class="tp-card-body">' +
        '<span class="tp-card-title"><span class="tp-symbol">' + escapeHtml(t.symbol || 'Unknown') + '</span>' +
          (t.side ? '<span class="tp-side">' + escapeHtml(t.side) + '</span>' : '') +
          '<span class="tp-pnl ' + escapeAttr(pnlClass(t)) + '">' + pnlCellHtml(t) + '</span></span>' +
        '<span class="tp-card-meta">' + escapeHtml(formatDate(rec.day, 'short') + (time ? ' ' + time : '') + ' \u00b7 ' + rec.accountName) + '</span>' +
        '<span class="tp-card-strategy">' + escapeHtml(rec.setup || 'Untagged') + '</span>' +
        '<span class="tp-badges">' + dupBadge(rec.row) + badgesHtml(t) + '</span>' +
      '</span></button></article>';
}

function priceCell(value, t) {
  var text = fmtPrice(value, t.priceDecimals);
  return text ? escapeHtml(text) : '—';
}

function labelsText(ids, label) {
  var list = listOf(ids);
  return list.length ? list.map(label).join(', ') : '—';
}

function columnCellHtml(key, rec) {
  var t = rec.t;
  switch (key) {
    case 'side': return escapeHtml(t.side || '—');
    case 'strategy': return escapeHtml(rec.setup || 'Untagged');
    case 'account': return escapeHtml(rec.accountName);
    case 'entry': return priceCell(present(t.entryPrice) ? t.entryPrice : t.entry, t);
    case 'exit': return priceCell(present(t.exitPrice) ? t.exitPrice : t.exit, t);
    case 'qty': return escapeHtml(fmtSize(present(t.size) ? t.size : t.qty) || '—');
    case 'stop': return priceCell(t.initialStop, t);
    case 'target': return priceCell(t.target, t);
    case 'r': {
      var r = numberOrNull(t.realizedR);
      if (r === null) return '—';
      return '<span class="' + (r > 0 ? 'positive' : r < 0 ? 'negative' : '') + '">' + escapeHtml(fmtR(r)) + '</span>';
    }
    case 'rr': return escapeHtml(fmtRR(t.plannedRR) || '—');
    case 'fees': {
      var fees = numberOrNull(t.fees);
      return fees === null ? '—' : escapeHtml(moneyPrefix() + fees.toFixed(2));
    }
    case 'duration': return escapeHtml(durationText(recMinutes(rec)));
    case 'pnl': return '<span class="' + escapeAttr(pnlClass(t)) + '">' + pnlCellHtml(t) + '</span>';
    case 'journal': return rec.pending ? '<span class="trade-badge trade-badge-warn">Not journalled</span>' : 'Journalled';
    case 'mistakes': return escapeHtml(labelsText(t.mistakes, tagLabel));
    case 'mindset': return escapeHtml(mindsetLabel(t.mindset) || '—');
    case 'exitReason': return escapeHtml(exitReasonLabel(t.exitReason) || '—');
    case 'context': return escapeHtml(labelsText(t.context, contextLabel));
    case 'shots': {
      var n = tradeShots(rec.row).length;
      return n ? String(n) : '—';
    }
    default: return '';
  }
}

function listColumns() {
  var chosen = listOf(tradesViewState().columns);
  return TRADE_COLUMNS.filter(function (c) { return c.key === 'pnl' || chosen.indexOf(c.key) !== -1; });
}

function headerCellHtml(key, label, numeric, spec, review) {
  var active = spec.key === key && !review;
  var arrow = active ? '<span class="tp-arrow" aria-hidden="true">' + (spec.dir === 'asc' ? '\u2191' : '\u2193') + '</span>' : '';
  return '<th scope="col"' + (numeric ? ' class="num"' : '') + (active ? ' aria-sort="' + (spec.dir === 'asc' ? 'ascending' : 'descending') + '"' : '') +
    '><button type="button" class="tp-sort" data-tp-sort="' + key + '"' + (review ? ' disabled' : '') + '>' + escapeHtml(label) + arrow + '</button></th>';
}

// Per trading day of the matching list: count, trades without a P&L, and the P&L sum.
function dayTotals(recs) {
  var totals = new Map();
  for (var i = 0; i < recs.length; i++) {
    var rec = recs[i];
    var d = totals.get(rec.day);
    if (!d) {
      d = { count: 0, noPnl: 0, sum: 0 };
      totals.set(rec.day, d);
    }
    d.count++;
    if (rec.t.pnl === null || rec.t.pnl === undefined) d.noPnl++;
    else d.sum += Number(rec.t.pnl);
  }
  return totals;
}

function dayRowHtml(day, totals, index, span) {
  var d = totals.get(day);
  var snap = tradesSnapshot();
  var outcomes = snap && snap.dayOutcomes && typeof snap.dayOutcomes === 'object' ? snap.dayOutcomes : {};
  var whole = index.dayCounts.get(day) === d.count;
  var tone = whole && typeof outcomes[day] === 'string' ? outcomeTone(outcomes[day]) : pnlTone(d.sum);
  return '<tr class="tp-day-row"><th colspan="' + span + '" scope="rowgroup"><span class="tp-day">' + escapeHtml(formatDate(day, 'weekdayShortYear')) +
    '</span><span class="tp-day-count">' + escapeHtml(fmtCount(d.count, 'trade')) + (d.noPnl ? ' \u00b7 ' + d.noPnl + ' without P&amp;L' : '') +
    '</span><span class="tp-day-total ' + tone + '">' + escapeHtml(fmtPnlRaw(d.sum)) + '</span></th></tr>';
}

function tableHtml(recs, shown, index) {
  var v = tradesViewState();
  var review = !!v.dupes;
  var spec = sortSpec(v.sort);
  var cols = listColumns();
  var all = allSelected(recs);
  var head = '<tr><th scope="col" class="tp-check-col"><input type="checkbox" data-tp="select-all"' + (all ? ' checked' : '') +
    ' aria-label="' + escapeAttr('Select all ' + recs.length + ' listed trades') + '"></th>' +
    headerCellHtml('date', 'Date', false, spec, review) + headerCellHtml('symbol', 'Symbol', false, spec, review) +
    cols.map(function (c) { return headerCellHtml(c.key, c.label, c.numeric, spec, review); }).join('') + '</tr>';
  var rows = tableRowsHtml(shown, null, index);
  return '<div class="tp-table-wrap"><table class="tp-table"><thead>' + head + '</thead><tbody>' + rows + '</tbody></table></div>';
}

// The rows of the listed trades, each day's row first in a grouped list; `lastDay` is the day of
// the row drawn just above them, if any.
function tableRowsHtml(shown, lastDay, index) {
  var cols = listColumns();
  var totals = tradesGrouped() ? matchedPass('dayTotals', dayTotals) : null;
  var span = cols.length + 3;
  var rows = '';
  for (var i = 0; i < shown.length; i++) {
    var rec = shown[i];
    if (totals && rec.day !== lastDay) {
      rows += dayRowHtml(rec.day, totals, index, span);
      lastDay = rec.day;
    }
    var t = rec.t;
    var time = tradeTime(t);
    rows += '<tr class="' + (tradesSelected.has(rec.row) ? 'is-selected' : '') + '" data-row="' + escapeAttr(String(rec.row)) + '">' +
      '<td class="tp-check-col">' + checkboxHtml(rec, 'Select ' + tradeLabel(t)) + '</td>' +
      '<td><button type="button" class="tp-open-date" data-tp="open" data-row="' + escapeAttr(String(rec.row)) + '" aria-label="' +
        escapeAttr('Open ' + tradeLabel(t)) + '">' + escapeHtml(formatDate(rec.day, 'shortYear') + (time ? ' ' + time : '')) + '</button></td>' +
      '<td class="tp-symbol-cell"><span class="tp-symbol">' + escapeHtml(t.symbol || 'Unknown') + '</span>' + dupBadge(rec.row) + menuButton(rec.row) + '</td>' +
      cols.map(function (c) { return '<td' + (c.numeric ? ' class="num"' : '') + '>' + columnCellHtml(c.key, rec) + '</td>'; }).join('') + '</tr>';
  }
  return rows;
}

// The heading's counts over every trade not waiting for deletion: kept per snapshot until the
// trades waiting for deletion or the screenshot cache change.
function headingCounts(index) {
  var key = pendingKey();
  var h = index.heading;
  if (h && h.pendingKey === key && h.shots === shotState.byRow) return h;
  var total = 0;
  var pending = 0;
  var shots = 0;
  var byRow = shotState.byRow;
  var recs = index.recs;
  for (var i = 0; i < recs.length; i++) {
    var rec = recs[i];
    if (tradesPending.size && tradesPending.has(rec.row)) continue;
    total++;
    if (rec.pending) pending++;
    if (byRow[rec.row] && tradeShots(rec.row).length) shots++;
  }
  index.heading = { pendingKey: key, shots: byRow, total: total, pending: pending, withShots: shots };
  return index.heading;
}

function tradesHeadingHtml(index) {
  var counts = headingCounts(index);
  var pending = counts.pending;
  var shots = counts.withShots;
  var journal = pending && typeof launchQuiz === 'function' && typeof openJournalList === 'function'
    ? '<button type="button" class="btn accent-btn" data-tp="journal-all">Journal ' + pending + '</button>' : '';
  return '<header class="tp-head"><div class="tp-head-text"><h1 class="tp-title">' +
    escapeHtml(fmtCount(counts.total, 'trade') + ' in ' + accountDisplayName(prefs.account || 'all') + ' \u00b7 ' + pending +
      ' not journalled \u00b7 ' + shots + ' with screenshots') + '</h1>' + currencyNoticeHtml() + '</div>' + journal + '</header>';
}

function duplicateNoticeHtml() {
  var groups = tradesDupes.groups;
  if (!groups.length) return '';
  var extra = groups.reduce(function (sum, g) { return sum + g.length - 1; }, 0);
  if (!tradesViewState().dupes) {
    return '<div class="tp-dupes" role="note"><p>' + escapeHtml(fmtCount(extra, 'trade') + ' ' + (extra === 1 ? 'looks' : 'look') +
      ' imported more than once: same ticket, or same time, symbol, prices and quantity.') +
      '</p><button type="button" class="btn" data-tp="review-dupes">Review duplicates</button></div>';
  }
  return '<div class="tp-dupes is-review" role="note"><p>' + escapeHtml('Showing ' + fmtCount(groups.length, 'group') +
    ' of possible duplicates. The oldest copy in each group is marked Original.') + '</p>' +
    '<button type="button" class="btn" data-tp="select-copies">Select ' + extra + ' extra ' + (extra === 1 ? 'copy' : 'copies') + '</button>' +
    '<button type="button" class="btn" data-tp="show-all">Show all trades</button></div>';
}

function selectionBarHtml(count) {
  var n = tradesSelected.size;
  if (!n) return '';
  var journal = typeof launchQuiz === 'function' && typeof openJournalList === 'function'
    ? '<button type="button" class="btn" data-tp="sel-journal">Journal</button>' : '';
  return '<div class="tp-selbar" role="region" aria-label="Selected trades"><span class="tp-selcount">' + escapeHtml(fmtCount(n, 'trade')) +
    ' selected</span>' + (n < count ? '<button type="button" class="text-link" data-tp="select-matching">Select all ' + count + '</button>' : '') +
    '<span class="tp-selactions"><button type="button" class="btn" data-tp="sel-edit">Edit</button>' + journal +
    '<button type="button" class="btn" data-tp="sel-export">Export</button>' +
    '<button type="button" class="btn danger-btn" data-tp="sel-delete">Delete</button>' +
    '<button type="button" class="btn" data-tp="sel-clear">Clear</button></span></div>';
}

function showingText(shown, count) {
  return 'Showing ' + shown + ' of ' + fmtCount(count, 'matching trade');
}

function moreText(rest) {
  return 'Show ' + Math.min(TRADES_PAGE_SIZE, rest) + ' more';
}

// What the last full draw put on screen: the matching list, how many of it, and the layout.
var tradesDrawn = null;

function tradesPageHtml() {
  var index = tradesIndex();
  var v = tradesViewState();
  var recs = matchingRecords();
  var shown = recs.slice(0, tradesLimit);
  var total = headingCounts(index).total;
  tradesDrawn = { recs: recs, shown: shown.length, view: v.view, grouped: tradesGrouped(), columns: JSON.stringify(listColumns()) };
  tradesNav = matchedRows();
  var count = recs.length;
  var countRow = '<div class="tp-count"><span>' + escapeHtml(showingText(shown.length, count)) + '</span>';
  var cols = listOf(v.columns);
  if (v.view === 'list' && (cols.indexOf('r') !== -1 || cols.indexOf('rr') !== -1)) {
    var withR = matchedPass('withR', function (list) {
      var n = 0;
      for (var i = 0; i < list.length; i++) if (numberOrNull(list[i].t.realizedR) !== null) n++;
      return n;
    });
    countRow += '<span class="tp-rcover">R based on ' + withR + ' of ' + escapeHtml(fmtCount(count, 'matching trade')) + '</span>';
  }
  if (v.view === 'list' && !v.dupes) {
    countRow += '<label class="tp-check"><input type="checkbox" data-tp-key="group"' + (v.group ? ' checked' : '') + '> Group by day</label>';
  }
  if (v.view !== 'list' && count) {
    var all = allSelected(recs);
    countRow += '<label class="tp-check"><input type="checkbox" data-tp="select-all"' + (all ? ' checked' : '') + '> Select all</label>';
  }
  countRow += '</div>';
  var body;
  if (!total) {
    body = '<div class="tp-empty"><h2>No trades yet</h2><p>Import trades to see them here with their journal status and screenshots.</p></div>';
  } else if (!count) {
    body = '<div class="tp-empty"><h2>No trades match</h2><p>Change the search or filters to see more trades.</p>' +
      '<button type="button" class="btn" data-tp="clear">Clear filters</button></div>';
  } else {
    body = v.view === 'list' ? tableHtml(recs, shown, index)
      : '<div class="trade-gallery tp-gallery">' + shown.map(cardHtml).join('') + '</div>';
    var rest = count - shown.length;
    if (rest > 0) body += '<button type="button" class="btn tp-more" data-tp="more">' + moreText(rest) + '</button>';
  }
  var rows = matchedRows();
  var summaryKey = matchedKey();
  tradesSummary.shown = summaryKey;
  askSummaryAfterPaint(rows, summaryKey);
  return '<div class="trades-page' + (tradesSelected.size ? ' has-selection' : '') + '">' + tradesHeadingHtml(index) + duplicateNoticeHtml() + toolbarHtml(index, count) +
    tradesSummaryHtml() + countRow + body + selectionBarHtml(count) +
    '<footer class="tp-footer"><span>Screenshots are stored with your local <b class="qx-word">quill<span>mark</span></b> data</span>' +
    '<span>Filters, views and columns saved on this device</span></footer></div>';
}

// ---- Rendering -----------------------------------------------------------------------------------

var tradesShotsWaiting = false;

function renderTradesPage(focus) {
  drawTradesPage(focus, false);
}

// Draws the page again after a change made on it (search, filters, sort, selection, views). The
// header and the activity sidebar show nothing such a change touches, so only the page under
// them is drawn; without a drawn page (or while the tab's entrance plays) it is a full draw.
function redrawTradesPage(focus) {
  var app = document.getElementById('app');
  var main = app && app.querySelector('main.trades-main');
  var entering = typeof enterRunning === 'function' && enterRunning();
  if (!main || main.parentNode !== app || entering || document.documentElement.getAttribute('data-tab') !== 'trades') {
    renderTradesPage(focus);
    return;
  }
  drawTradesPage(focus, true);
}

function drawTradesPage(focus, pageOnly) {
  if (state.tab !== 'trades' || !tradesSnapshot()) return;
  var app = document.getElementById('app');
  if (!app) return;
  var main = pageOnly ? app.querySelector('main.trades-main') : null;
  var caret = null;
  var active = document.activeElement;
  if (active && active.tagName === 'INPUT' && app.contains(active) && typeof active.selectionStart === 'number') {
    try {
      caret = [active.selectionStart, active.selectionEnd];
    } catch (_) {
      caret = null;
    }
  }
  if (main) {
    main.innerHTML = tradesPageHtml();
    fillThumbs(main);
  } else {
    if (typeof destroyAllCharts === 'function') destroyAllCharts();
    app.innerHTML = (typeof headerHtml === 'function' ? headerHtml() : '') + '<main class="qx-main trades-main">' + tradesPageHtml() + '</main>';
    document.documentElement.setAttribute('data-tab', 'trades');
    fillThumbs(app);
    if (typeof drawDashboardCharts === 'function') requestAnimationFrame(function () { drawDashboardCharts(); });
  }
  if (focus) {
    var el = app.querySelector(focus);
    if (el) {
      el.focus({ preventScroll: true });
      if (caret && el.tagName === 'INPUT' && typeof el.setSelectionRange === 'function') {
        try {
          el.setSelectionRange(caret[0], caret[1]);
        } catch (_) {
          // Inputs without a caret (check boxes) keep none.
        }
      }
    }
  }
  if ((!shotState.loaded || shotState.account !== prefs.account) && !tradesShotsWaiting) {
    tradesShotsWaiting = true;
    loadScreenshots().then(function () {
      tradesShotsWaiting = false;
      if (state.tab === 'trades') renderTradesPage();
    }, function (error) {
      tradesShotsWaiting = false;
      desktop.showError(error);
    });
  }
  loadDuplicates();
  scheduleSearchIndex(tradesIndex());
}

// Shows a changed selection on the page as a redraw would: the check boxes, the selected cards
// and rows, the Select all boxes and the selection bar. The list itself is left as it is, so
// selecting every one of 100,000 trades lays out nothing new; when the screen no longer shows
// the list it was drawn from, the page is drawn again.
function redrawSelection(focus) {
  var app = document.getElementById('app');
  var main = app && app.querySelector('main.trades-main');
  var pageEl = main && main.parentNode === app ? main.querySelector('.trades-page') : null;
  var d = tradesDrawn;
  var entering = typeof enterRunning === 'function' && enterRunning();
  if (!pageEl || !d || entering || state.tab !== 'trades' || !tradesSnapshot() ||
      document.documentElement.getAttribute('data-tab') !== 'trades') {
    redrawTradesPage(focus);
    return;
  }
  var v = tradesViewState();
  var recs = matchingRecords();
  if (recs !== d.recs || v.view !== d.view || tradesGrouped() !== d.grouped || JSON.stringify(listColumns()) !== d.columns) {
    redrawTradesPage(focus);
    return;
  }
  var boxes = pageEl.querySelectorAll('[data-tp-select]');
  for (var i = 0; i < boxes.length; i++) {
    var box = boxes[i];
    var on = tradesSelected.has(Number(box.getAttribute('data-tp-select')));
    setChecked(box, on);
    var holder = box.closest('.tp-card, tr[data-row]');
    if (holder) holder.classList.toggle('is-selected', on);
  }
  var all = allSelected(recs);
  pageEl.querySelectorAll('[data-tp="select-all"]').forEach(function (box) { setChecked(box, all); });
  var had = pageEl.classList.contains('has-selection');
  var has = tradesSelected.size > 0;
  if (had !== has && v.view === 'list') {
    pageEl.classList.toggle('has-selection', has);
  } else if (had !== has) {
    // A fresh page shows the cards' check boxes at once; so does this one, without their fade.
    pageEl.classList.add('tp-instant');
    pageEl.classList.toggle('has-selection', has);
    var first = pageEl.querySelector('.tp-card .tp-select');
    if (first) void getComputedStyle(first).opacity;
    pageEl.classList.remove('tp-instant');
  }
  var bar = pageEl.querySelector('.tp-selbar');
  var barHtml = selectionBarHtml(recs.length);
  if (bar) bar.remove();
  var footer = pageEl.querySelector('.tp-footer');
  if (barHtml && footer) footer.insertAdjacentHTML('beforebegin', barHtml);
  if (focus) {
    var el = pageEl.querySelector(focus);
    if (el && document.activeElement !== el) el.focus({ preventScroll: true });
  }
}

function setChecked(box, on) {
  box.checked = on;
  box.toggleAttribute('checked', on);
}

// Draws the next page of trades under those on screen, as a full draw would show them, and
// returns false when the screen no longer shows the list it was drawn from.
function appendTradesPage() {
  var app = document.getElementById('app');
  var pageEl = app && app.querySelector('.trades-page');
  var button = pageEl && pageEl.querySelector('[data-tp="more"]');
  var d = tradesDrawn;
  if (!button || !d || state.tab !== 'trades' || !tradesSnapshot()) return false;
  var v = tradesViewState();
  var recs = matchingRecords();
  if (recs !== d.recs || v.view !== d.view || tradesGrouped() !== d.grouped || JSON.stringify(listColumns()) !== d.columns) return false;
  var list = v.view === 'list' ? pageEl.querySelector('.tp-table > tbody') : pageEl.querySelector('.tp-gallery');
  var counter = pageEl.querySelector('.tp-count > span');
  if (!list || !counter) return false;
  var next = recs.slice(d.shown, tradesLimit);
  var html = v.view === 'list' ? tableRowsHtml(next, d.shown > 0 ? recs[d.shown - 1].day : null, tradesIndex()) : next.map(cardHtml).join('');
  list.insertAdjacentHTML('beforeend', html);
  d.shown += next.length;
  counter.textContent = showingText(d.shown, recs.length);
  var rest = recs.length - d.shown;
  if (rest > 0) button.textContent = moreText(rest);
  else button.remove();
  fillThumbs(list);
  return true;
}

// ---- Toast ---------------------------------------------------------------------------------------

var tradesToastTimer = null;

function tradesToast(message, action, duration) {
  var el = document.getElementById('trades-toast');
  if (!el) {
    el = document.createElement('div');
    el.id = 'trades-toast';
    el.className = 'trades-toast';
    el.setAttribute('role', 'status');
    el.setAttribute('aria-live', 'polite');
    el.addEventListener('click', function (event) {
      var button = event.target.closest ? event.target.closest('button') : null;
      if (!button) return;
      var run = el.__action;
      hideTradesToast();
      if (button.hasAttribute('data-toast-action') && typeof run === 'function') run();
    });
    document.body.appendChild(el);
  }
  clearTimeout(tradesToastTimer);
  el.__action = action && typeof action.run === 'function' ? action.run : null;
  el.innerHTML = '<span class="tt-text">' + escapeHtml(message) + '</span>' +
    (el.__action ? '<button type="button" class="tt-action" data-toast-action>' + escapeHtml(action.label || 'Undo') + '</button>' : '') +
    '<button type="button" class="tt-close" aria-label="Dismiss">\u00d7</button>';
  el.classList.add('show');
  tradesToastTimer = setTimeout(hideTradesToast, duration === undefined ? 8000 : duration);
}

function hideTradesToast() {
  clearTimeout(tradesToastTimer);
  var el = document.getElementById('trades-toast');
  if (el) {
    el.classList.remove('show');
    el.__action = null;
  }
}

// ---- Deletion with undo --------------------------------------------------------------------------

function deleteTrades(rows) {
  var given = Array.isArray(rows) ? rows : [];
  var list = [];
  for (var i = 0; i < given.length; i++) {
    var row = Number(given[i]);
    if (!tradesPending.has(row)) list.push(row);
  }
  if (!list.length) return;
  for (var j = 0; j < list.length; j++) {
    tradesPending.add(list[j]);
    tradesSelected.delete(list[j]);
  }
  // Nothing but this page shows the trades waiting out their undo window.
  redrawTradesPage();
  var timer = setTimeout(function () { commitDelete(list); }, tradesUndoMs);
  var count = fmtCount(list.length, 'trade');
  tradesToast('Deleted ' + count + ', with ' + (list.length === 1 ? 'its' : 'their') + ' journal and screenshots.', {
    label: 'Undo',
    run: function () {
      clearTimeout(timer);
      list.forEach(function (row) { tradesPending.delete(row); });
      redrawTradesPage();
      tradesToast('Restored ' + count + '.');
    },
  }, tradesUndoMs);
}

async function commitDelete(rows) {
  try {
    await desktop.invoke('delete_trades', { rowIndices: rows });
    await refreshSnapshot();
    await loadScreenshots(true);
  } catch (error) {
    tradesToast(errorText(error), null, 10000);
  }
  rows.forEach(function (row) { tradesPending.delete(row); });
  renderDashboard();
}

// ---- CSV export ----------------------------------------------------------------------------------

var CSV_GUARDED = /^[=+\-@\t\r]/;

function csvCell(value) {
  if (value === null || value === undefined) return '';
  if (typeof value === 'number') return String(value);
  var text = String(value);
  if (CSV_GUARDED.test(text)) text = "'" + text;
  if (/[",\r\n]/.test(text)) text = '"' + text.replace(/"/g, '""') + '"';
  return text;
}

function textOrNull(value) {
  return present(value) ? String(value) : null;
}

var CSV_OUTCOMES = { win: 'Win', breakeven: 'Breakeven', loss: 'Loss' };
var CSV_OVERRIDES = { breakeven: 'Breakeven', not_breakeven: 'Not breakeven' };
var CSV_PLAN = { yes: 'Yes', partly: 'Partly', no: 'No' };

var TRADE_CSV_COLUMNS = [
  ['Date', function (t) { var d = present(t.entryTime) ? t.entryTime : t.date; return present(d) ? String(d).slice(0, 19) : null; }],
  ['Exit time', function (t) { return textOrNull(t.exitTime); }],
  ['Account', function (t) { return accountDisplayName(entryAccount(t)); }],
  ['Symbol', function (t) { return textOrNull(t.symbol); }],
  ['Side', function (t) { return textOrNull(t.side); }],
  ['Quantity', function (t) { return numberOrNull(t.qty); }],
  ['Entry', function (t) { return numberOrNull(t.entry); }],
  ['Exit', function (t) { return numberOrNull(t.exit); }],
  ['Multiplier', function (t) { return numberOrNull(t.multiplier); }],
  ['Fees', function (t) { return numberOrNull(t.fees); }],
  ['Net P&L', function (t) { return numberOrNull(t.pnl); }],
  ['Outcome', function (t) { return CSV_OUTCOMES[t.outcome] || null; }],
  ['Breakeven override', function (t) { return CSV_OVERRIDES[t.outcomeOverride] || null; }],
  ['Currency', function (t) { return textOrNull(t.currency); }],
  ['Strategy', function (t) { return textOrNull(t.setup); }],
  ['Ticket', function (t) { return textOrNull(t.ticket); }],
  ['Stop', function (t) { return numberOrNull(t.initialStop); }],
  ['Target', function (t) { return numberOrNull(t.target); }],
  ['R', function (t) { return numberOrNull(t.realizedR); }],
  ['Planned R:R', function (t) { return numberOrNull(t.plannedRR); }],
];

var TRADE_CSV_JOURNAL_COLUMNS = [
  ['Plan followed', function (t) { return CSV_PLAN[t.planFollowed] || null; }],
  ['Mistakes', function (t) { return listOf(t.mistakes).map(tagLabel).join('; ') || null; }],
  ['Mindset', function (t) { return mindsetLabel(t.mindset) || null; }],
  ['Exit reason', function (t) { return exitReasonLabel(t.exitReason) || null; }],
  ['Market condition', function (t) { return listOf(t.context).map(contextLabel).join('; ') || null; }],
  ['Entry thesis', function (t) { return textOrNull(present(t.entryThesis) ? t.entryThesis : t.thesis); }],
  ['Exit thesis', function (t) { return textOrNull(t.exitThesis); }],
  ['Execution', function (t) { return textOrNull(t.execution); }],
  ['Notes', function (t) { return textOrNull(t.notes); }],
];

function tradesCsv(list, withJournal) {
  var columns = withJournal ? TRADE_CSV_COLUMNS.concat(TRADE_CSV_JOURNAL_COLUMNS) : TRADE_CSV_COLUMNS;
  var lines = [columns.map(function (c) { return csvCell(c[0]); }).join(',')];
  (Array.isArray(list) ? list : []).forEach(function (t) {
    lines.push(columns.map(function (c) { return csvCell(c[1](t || {})); }).join(','));
  });
  return '\ufeff' + lines.join('\r\n');
}

async function exportTrades(list) {
  var trades = Array.isArray(list) ? list : [];
  if (!trades.length) return;
  closeTradesMenu(false);
  var contents = tradesCsv(trades, !!prefs.tradesExportJournal);
  try {
    var reply = await desktop.invoke('export_trades', { fileName: 'Quillmark trades ' + localIso(new Date()), contents: contents });
    tradesToast('Exported ' + fmtCount(trades.length, 'trade') + ' to ' + (reply && reply.path ? reply.path : ''), null, 12000);
  } catch (error) {
    tradesToast(errorText(error), null, 10000);
  }
}

// ---- Selection actions ---------------------------------------------------------------------------

function editSelectedTrades() {
  var rows = selectedTrades().map(function (t) { return Number(t.rowIndex); });
  if (!rows.length) return;
  tradesEditQueue = rows.length > 1 ? rows : null;
  tradeEditing = rows[0];
  openTradeDetail(rows[0]).then(focusEditForm);
}

function journalSelectedTrades() {
  if (typeof openJournalList !== 'function') return;
  var list = selectedTrades().slice().sort(function (a, b) {
    var da = String(a.date || '');
    var db = String(b.date || '');
    if (da !== db) return da < db ? -1 : 1;
    return Number(a.rowIndex) - Number(b.rowIndex);
  });
  if (list.length) openJournalList(list.map(function (t) { return Number(t.rowIndex); }));
}

// ---- Trade detail: stepping and editing ----------------------------------------------------------

function tradeDetailNav() {
  if (detailRow === null) return null;
  if (tradesEditQueue && tradesEditQueue.indexOf(Number(detailRow)) !== -1) return { rows: tradesEditQueue, queue: true };
  if (state.tab === 'trades' && tradesNav.indexOf(Number(detailRow)) !== -1) return { rows: tradesNav, queue: false };
  return null;
}

function focusEditForm() {
  var dialog = tradeDetailDialog();
  var first = dialog && dialog.querySelector('.te-form [name]');
  if (first) first.focus();
}

async function tradeDetailStep(by) {
  var nav = tradeDetailNav();
  if (!nav) return;
  var at = nav.rows.indexOf(Number(detailRow));
  var next = nav.rows[at + by];
  if (next === undefined) return;
  tradeEditing = nav.queue ? next : null;
  var which = by < 0 ? 'prev' : 'next';
  await openTradeDetail(next);
  var dialog = tradeDetailDialog();
  if (!dialog) return;
  var button = dialog.querySelector('[data-tp-step="' + which + '"]');
  if (button && !button.disabled) button.focus();
  else {
    var close = dialog.querySelector('[data-td="close"]');
    if (close) close.focus();
  }
}

function fieldText(value) {
  return value === null || value === undefined ? '' : String(value);
}

function editFieldHtml(field, t) {
  var start = fieldText(t[field.key]);
  var id = 'te-' + field.key;
  var control;
  if (field.kind === 'side' || field.kind === 'strategy') {
    var options = field.kind === 'side' ? [['', '—'], ['Long', 'Long'], ['Short', 'Short']]
      : [['', 'Untagged']].concat(strategyNames().map(function (n) { return [n, n]; }));
    if (!options.some(function (o) { return o[0] === start; })) options.push([start, start]);
    control = '<select id="' + id + '" name="' + field.key + '" data-start="' + escapeAttr(start) + '">' +
      options.map(function (o) { return optionHtml(o[0], o[1], start); }).join('') + '</select>';
  } else {
    control = '<input type="text" id="' + id + '" name="' + field.key + '" data-start="' + escapeAttr(start) + '" value="' + escapeAttr(start) +
      '" autocomplete="off"' + (field.kind === 'number' ? ' inputmode="decimal"' : '') +
      (field.kind === 'time' ? ' placeholder="YYYY-MM-DD HH:MM"' : '') + '>';
  }
  return '<label class="te-field" for="' + id + '"><span>' + escapeHtml(field.label) + '</span>' + control + '</label>';
}

function editFormHtml(t) {
  return '<form class="te-form" data-tp-edit novalidate><div class="te-grid">' +
    EDIT_TRADE_FIELDS.map(function (f) { return editFieldHtml(f, t); }).join('') + '</div>' +
    '<p class="te-preview"></p><p class="te-status" role="status" aria-live="polite"></p>' +
    '<div class="te-actions"><button type="button" class="btn" data-tp-detail="cancel">Cancel</button>' +
    '<button type="submit" class="btn accent-btn">Save trade</button></div></form>';
}

function formValue(form, key) {
  var el = form.elements.namedItem(key);
  return el ? String(el.value) : '';
}

// The P&L the check would work out from the typed side, prices, quantity and multiplier.
function tradeEditPreview(form) {
  var line = form.querySelector('.te-preview');
  if (!line) return;
  var text = 'Net P&amp;L is what counts in your totals. Leave it empty to calculate it from side, prices, quantity and multiplier';
  if (formValue(form, 'netPnl').trim() === '') {
    var values = {};
    ['side', 'entry', 'exit', 'qty', 'multiplier'].forEach(function (k) {
      values[k] = k === 'side' ? formValue(form, k) : formValue(form, k).replace(/,/g, '');
    });
    var pnl = reviewCalcPnl(values);
    if (pnl !== null) text += ' (now ' + escapeHtml(fmtPnlRaw(pnl)) + ')';
  }
  line.innerHTML = text + '.';
}

async function saveTradeEdit(form) {
  var row = tradeEditing;
  var status = form.querySelector('.te-status');
  var data = {};
  var changed = 0;
  for (var i = 0; i < EDIT_TRADE_FIELDS.length; i++) {
    var field = EDIT_TRADE_FIELDS[i];
    var el = form.elements.namedItem(field.key);
    if (!el) continue;
    var value = String(el.value).trim();
    if (value === el.getAttribute('data-start')) continue;
    if (field.kind === 'number') {
      if (value === '') {
        data[field.key] = null;
      } else {
        var n = Number(value.replace(/,/g, ''));
        if (!isFinite(n)) {
          if (status) status.textContent = 'Enter a number for ' + field.label + '.';
          el.focus();
          return;
        }
        data[field.key] = n;
      }
    } else {
      data[field.key] = value;
    }
    changed++;
  }
  if (!changed) {
    tradeEditing = null;
    renderTradeDetail('No changes.');
    return;
  }
  if (status) status.textContent = '';
  try {
    await desktop.invoke('edit_trade', { rowIndex: row, data: data });
  } catch (error) {
    if (status && status.isConnected) status.textContent = errorText(error);
    return;
  }
  try {
    await refreshSnapshot();
  } catch (error) {
    desktop.showError(error);
  }
  if (tradeEditing === row) tradeEditing = null;
  if (state.tab === 'trades') renderDashboard();
  if (detailRow === row) renderTradeDetail('Trade saved.');
}

function deleteTradeFromDetail() {
  var row = detailRow;
  var dialog = tradeDetailDialog();
  if (dialog && dialog.open) dialog.close();
  if (row !== null) deleteTrades([row]);
}

// What was typed in an open form survives a redraw of the dialog (a screenshot saved meanwhile).
function typedEdits(dialog) {
  var form = dialog && dialog.querySelector('.te-form');
  if (!form || Number(form.getAttribute('data-row')) !== Number(detailRow)) return null;
  var values = {};
  EDIT_TRADE_FIELDS.forEach(function (f) { values[f.key] = formValue(form, f.key); });
  return values;
}

function stepGroupHtml(nav) {
  var at = nav.rows.indexOf(Number(detailRow));
  return '<div class="td-step" role="group" aria-label="Move between trades"><span class="td-step-count">' + (at + 1) + ' of ' + nav.rows.length +
    (nav.queue ? ' selected' : '') + '</span>' +
    '<button type="button" data-tp-step="prev" aria-label="Previous trade" title="Previous trade (\u2190)"' + (at <= 0 ? ' disabled' : '') + '>\u2039</button>' +
    '<button type="button" data-tp-step="next" aria-label="Next trade" title="Next trade (\u2192)"' + (at >= nav.rows.length - 1 ? ' disabled' : '') + '>\u203a</button></div>';
}

function bindTradeDetailActions(dialog) {
  if (dialog.__tradesPage) return;
  dialog.__tradesPage = true;
  dialog.addEventListener('click', function (event) {
    var el = event.target.closest ? event.target.closest('[data-tp-step], [data-tp-detail]') : null;
    if (!el || el.disabled) return;
    if (el.hasAttribute('data-tp-step')) {
      tradeDetailStep(el.getAttribute('data-tp-step') === 'prev' ? -1 : 1);
      return;
    }
    var act = el.getAttribute('data-tp-detail');
    if (act === 'edit') {
      tradeEditing = detailRow;
      renderTradeDetail();
      focusEditForm();
    } else if (act === 'delete') {
      deleteTradeFromDetail();
    } else if (act === 'cancel') {
      tradeEditing = null;
      renderTradeDetail();
      var edit = dialog.querySelector('[data-tp-detail="edit"]');
      if (edit) edit.focus();
    }
  });
  dialog.addEventListener('submit', function (event) {
    var form = event.target;
    if (!form.hasAttribute || !form.hasAttribute('data-tp-edit')) return;
    event.preventDefault();
    saveTradeEdit(form);
  });
  dialog.addEventListener('input', function (event) {
    var form = event.target.closest ? event.target.closest('.te-form') : null;
    if (form) tradeEditPreview(form);
  });
  dialog.addEventListener('change', function (event) {
    var form = event.target.closest ? event.target.closest('.te-form') : null;
    if (form) tradeEditPreview(form);
  });
  dialog.addEventListener('keydown', function (event) {
    if (event.key !== 'ArrowLeft' && event.key !== 'ArrowRight') return;
    if (event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
    if (!dialog.querySelector('.td-step')) return;
    if (tradeEditing !== null && !tradesEditQueue) return;
    var el = document.activeElement;
    if (el && (el.tagName === 'INPUT' || el.tagName === 'SELECT' || el.tagName === 'TEXTAREA' || el.isContentEditable)) return;
    event.preventDefault();
    tradeDetailStep(event.key === 'ArrowLeft' ? -1 : 1);
  });
  dialog.addEventListener('close', function () {
    tradesEditQueue = null;
    tradeEditing = null;
  });
}

var renderTradeDetailBeforeTrades = renderTradeDetail;
renderTradeDetail = function (status) {
  var dialog = tradeDetailDialog();
  var typed = typedEdits(dialog);
  var result = renderTradeDetailBeforeTrades.apply(this, arguments);
  dialog = tradeDetailDialog();
  if (!dialog || detailRow === null || !dialog.querySelector('.td-shell')) return result;
  bindTradeDetailActions(dialog);
  var entry = findTrade(detailRow);
  if (!entry) return result;
  var nav = tradeDetailNav();
  var close = dialog.querySelector('[data-td="close"]');
  if (nav && close) close.insertAdjacentHTML('beforebegin', stepGroupHtml(nav));
  if (tradeEditing !== null && Number(tradeEditing) === Number(detailRow)) {
    var facts = dialog.querySelector('.td-facts');
    var holder = document.createElement('div');
    holder.innerHTML = editFormHtml(entry);
    var form = holder.firstElementChild;
    form.setAttribute('data-row', String(detailRow));
    if (facts) facts.replaceWith(form);
    else dialog.querySelector('.td-shell').appendChild(form);
    if (typed) {
      EDIT_TRADE_FIELDS.forEach(function (f) {
        var el = form.elements.namedItem(f.key);
        if (el && typed[f.key] !== undefined) el.value = typed[f.key];
      });
    }
    tradeEditPreview(form);
  } else {
    var actions = dialog.querySelector('.td-actions');
    if (!actions) {
      actions = document.createElement('div');
      actions.className = 'td-actions';
      dialog.querySelector('.td-shell').appendChild(actions);
    }
    actions.insertAdjacentHTML('afterbegin', '<button type="button" class="btn td-delete" data-tp-detail="delete">Delete trade</button>' +
      '<button type="button" class="btn" data-tp-detail="edit">Edit trade</button>');
  }
  return result;
};

// ---- Page events ---------------------------------------------------------------------------------

function closeTradesMenu(focusButton) {
  var name = tradesOpenMenu;
  if (!name) return;
  tradesOpenMenu = null;
  var menu = document.querySelector('[data-tp-menu="' + name + '"]');
  if (menu) {
    menu.open = false;
    if (focusButton) {
      var summary = menu.querySelector('summary');
      if (summary) summary.focus();
    }
  }
}

function onTradesClick(event) {
  if (state.tab !== 'trades') return;
  var target = event.target;
  if (tradesOpenMenu && target.closest && !target.closest('[data-tp-menu="' + tradesOpenMenu + '"]') && document.contains(target)) {
    closeTradesMenu(false);
  }
  var select = target.closest ? target.closest('[data-tp-select]') : null;
  if (select) {
    tradesToggle(Number(select.getAttribute('data-tp-select')), event);
    return;
  }
  var sort = target.closest ? target.closest('[data-tp-sort]') : null;
  if (sort && !sort.disabled) {
    setTradesSort(sort.getAttribute('data-tp-sort'));
    return;
  }
  var el = target.closest ? target.closest('[data-tp]') : null;
  if (!el || el.disabled || !el.closest('.trades-page')) return;
  var act = el.getAttribute('data-tp');
  var matching = function () { return matchingTrades(); };
  switch (act) {
    case 'open': openTradeDetail(Number(el.getAttribute('data-row'))); break;
    case 'clear': clearTradeFilters(); break;
    case 'more':
      tradesLimit += TRADES_PAGE_SIZE;
      if (!appendTradesPage()) redrawTradesPage('[data-tp="more"]');
      break;
    case 'view': setTradesView('view', el.getAttribute('data-value'), '[data-tp="view"][data-value="' + el.getAttribute('data-value') + '"]'); break;
    case 'review-dupes': setTradesView('dupes', true, '[data-tp="select-copies"]'); break;
    case 'show-all': setTradesView('dupes', false, '#trades-search'); break;
    case 'select-copies': selectDuplicateCopies(); break;
    case 'select-all':
      tradesSelectAll(el.checked);
      redrawSelection('[data-tp="select-all"]');
      break;
    case 'select-matching':
      tradesSelectAll(true);
      redrawSelection('[data-tp="sel-edit"]');
      break;
    case 'journal-all': if (typeof launchQuiz === 'function') launchQuiz(); break;
    case 'check-pnl': if (desktop && typeof desktop.openReview === 'function') desktop.openReview(); break;
    case 'export': exportTrades(matching()); break;
    case 'apply-view': applyTradesView(Number(el.getAttribute('data-i'))); break;
    case 'delete-view': deleteTradesView(Number(el.getAttribute('data-i'))); break;
    case 'sel-edit': editSelectedTrades(); break;
    case 'sel-journal': journalSelectedTrades(); break;
    case 'sel-export': exportTrades(selectedTrades()); break;
    case 'sel-delete': deleteTrades(selectedTrades().map(function (t) { return Number(t.rowIndex); })); break;
    case 'sel-clear':
      tradesSelected.clear();
      redrawSelection('#trades-search');
      break;
    default: break;
  }
}

function onTradesInput(event) {
  if (state.tab !== 'trades') return;
  var el = event.target;
  if (el.id === 'trades-search') {
    tradesQuery = el.value;
    tradesLimit = TRADES_PAGE_SIZE;
    pruneSelection();
    redrawTradesPage('#trades-search');
    return;
  }
  var key = el.getAttribute && el.getAttribute('data-tp-key');
  if ((key === 'pnlMin' || key === 'pnlMax') && event.type === 'input') setTradesView(key, el.value.trim());
}

function onTradesChange(event) {
  if (state.tab !== 'trades') return;
  var el = event.target;
  if (!el.getAttribute || !el.closest('.trades-page')) return;
  var key = el.getAttribute('data-tp-key');
  if (key && key !== 'pnlMin' && key !== 'pnlMax') {
    setTradesView(key, el.type === 'checkbox' ? el.checked : el.value);
    return;
  }
  var col = el.getAttribute('data-tp-col');
  if (col) {
    toggleTradesColumn(col, el.checked);
    return;
  }
  if (el.getAttribute('data-tp-pref') === 'exportJournal') {
    prefs.tradesExportJournal = el.checked;
    savePrefs();
  }
}

function onTradesSubmit(event) {
  var form = event.target;
  if (state.tab !== 'trades' || !form.getAttribute || form.getAttribute('data-tp-form') !== 'save-view') return;
  event.preventDefault();
  var input = form.querySelector('[data-tp-view-name]');
  saveTradesView(input ? input.value : '');
}

// Opening one menu closes the others; the open one survives the page's redraws.
function onTradesToggle(event) {
  var menu = event.target;
  if (!menu || !menu.getAttribute || !menu.hasAttribute('data-tp-menu')) return;
  var name = menu.getAttribute('data-tp-menu');
  if (menu.open) {
    tradesOpenMenu = name;
    document.querySelectorAll('[data-tp-menu]').forEach(function (other) { if (other !== menu && other.open) other.open = false; });
  } else if (tradesOpenMenu === name) {
    tradesOpenMenu = null;
  }
}

function onTradesKeydown(event) {
  if (event.key !== 'Escape' || state.tab !== 'trades' || !tradesOpenMenu) return;
  if (document.querySelector('dialog[open]')) return;
  event.preventDefault();
  closeTradesMenu(true);
}

if (typeof document.addEventListener === 'function' && document.documentElement) {
  document.addEventListener('click', onTradesClick);
  document.addEventListener('input', onTradesInput);
  document.addEventListener('change', onTradesChange);
  document.addEventListener('submit', onTradesSubmit);
  document.addEventListener('toggle', onTradesToggle, true);
  document.addEventListener('keydown', onTradesKeydown);
}
