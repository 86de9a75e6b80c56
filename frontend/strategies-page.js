/*
 * strategies-page.js: the Strategies tab. On the left every defined strategy, every setup text
 * written on trades without a strategy and the untagged trades, sorted and tickable for a
 * comparison; on the right the detail of the selected one (headline figures, the cumulative
 * line with its confluence chips, insight cards, the confluence combinations card, the grade and
 * confluence tables, mistakes, plan, breakdowns and recent trades), or up to four strategies side
 * by side. Then the strategy builder, a full-window dialog that names a strategy, picks its
 * colour and lists its entry model, and the delete dialog.
 *
 * Every figure comes from the backend's strategy table: all time from the snapshot, other ranges
 * and the confluence filter from `dashboard` requests cached per snapshot object. The page sorts,
 * draws and keeps device preferences; its only arithmetic is display arithmetic (bar widths, the
 * average of a grade group).
 *
 * Controls carry data-sp-* attributes read by listeners bound once on the document (the builder
 * and the delete dialog bind their own), so no markup holds a handler and names travel only as
 * escaped attribute values.
 */

// ---- Fixed lists and preferences -----------------------------------------------------------------

var SP_RANGES = [['all', 'All time'], ['3m', '3 months'], ['month', 'Month'], ['week', 'Week']];
var SP_SORTS = [['net', 'Net P&L'], ['trades', 'Trades'], ['winRate', 'Win rate'], ['recent', 'Last traded'], ['name', 'Name']];
var SP_BREAKDOWNS = [['sides', 'Side'], ['weekdays', 'Weekday'], ['sessions', 'Session'], ['symbols', 'Symbol']];
var SP_COMPARE_MAX = 4;
var SP_UNTAGGED = '__untagged__';
var SP_SMALL_SAMPLE = 15;
var SP_COMBO_TOP = 5;
var SP_FEW_TRADES = 5;
var SP_COMBO_PALETTE = ['#7aa7ff', '#f0b45e', '#b49cf2', '#4fc9c0', '#f28bb0', '#c9c35a', '#8fd2ff', '#ff9a76', '#9ccf7a',
  '#d59de0', '#6fb5a8', '#e3a3a3'];
var SP_COMBO_MODES = [['cumulative', 'Cumulative P&L'], ['average', 'Avg per trade']];

function spKeys(list) {
  return list.map(function (e) { return e[0]; });
}

function spLabel(list, key) {
  for (var i = 0; i < list.length; i++) if (list[i][0] === key) return list[i][1];
  return '';
}

function spStrings(value) {
  return Array.isArray(value) ? value.filter(function (v) { return typeof v === 'string'; }) : [];
}

// The page's preferences, every key filled and repaired in place.
function strategyPagePrefs() {
  if (!prefs.strategyPage || typeof prefs.strategyPage !== 'object' || Array.isArray(prefs.strategyPage)) prefs.strategyPage = {};
  var p = prefs.strategyPage;
  if (spKeys(SP_RANGES).indexOf(p.range) === -1) p.range = 'all';
  if (spKeys(SP_SORTS).indexOf(p.sort) === -1) p.sort = 'net';
  if (typeof p.selected !== 'string') p.selected = null;
  var seen = {};
  p.compare = spStrings(p.compare).filter(function (k) {
    if (hasOwn(seen, k)) return false;
    seen[k] = true;
    return true;
  }).slice(0, SP_COMPARE_MAX);
  p.comparing = p.comparing === true;
  if (spKeys(SP_BREAKDOWNS).indexOf(p.breakdown) === -1) p.breakdown = 'sides';
  var c = p.confluence;
  p.confluence = c && typeof c === 'object' && typeof c.key === 'string' && Array.isArray(c.names)
    ? { key: c.key, names: spStrings(c.names) } : null;
  if (spKeys(SP_COMBO_MODES).indexOf(p.comboMode) === -1) p.comboMode = 'cumulative';
  if (typeof p.comboBenchmark !== 'boolean') p.comboBenchmark = true;
  var s = p.combos;
  p.combos = s && typeof s === 'object' && typeof s.key === 'string' && Array.isArray(s.shown)
    ? { key: s.key, shown: spStrings(s.shown) } : null;
  return p;
}

// ---- Snapshot, records and caches ---------------------------------------------------------------

function spSnapshot() {
  return state.full || state.data || null;
}

function spAccount() {
  return prefs.account || 'all';
}

function spRecords() {
  var snap = spSnapshot();
  var list = snap && Array.isArray(snap.strategies) ? snap.strategies : (Array.isArray(state.strategies) ? state.strategies : []);
  return list.filter(function (s) { return s && typeof s === 'object' && typeof s.name === 'string'; });
}

function spRecord(name) {
  var want = String(name === null || name === undefined ? '' : name).trim();
  var list = spRecords();
  for (var i = 0; i < list.length; i++) if (list[i].name.trim() === want) return list[i];
  return null;
}

// Range cache and confluence-filter cache: one entry each, tied to the snapshot object it was
// fetched for; `seq` drops replies older than the newest request.
var spRange = { key: null, snapshot: null, table: null, label: '', loading: null, error: null, seq: 0 };
var spFilter = { key: null, snapshot: null, row: null, loading: null, error: null, seq: 0 };
var spUi = { shown: false, motion: null, lastTable: null, lastLabel: '', comboRow: null, comboKey: null };

function spFilterArgs(range, extra) {
  var filter = { range: range, start: null, end: null, strategies: [] };
  if (extra) filter.confluenceView = extra;
  return { accountId: spAccount(), filter: filter };
}

function spErrorText(error) {
  return error && error.message ? error.message : String(error);
}

// Marks a cache as loading `key` for the snapshot; the returned number tells a reply whether a
// newer request has been made since.
function spCacheBegin(cache, key, snap) {
  cache.key = key;
  cache.snapshot = snap;
  cache.loading = key;
  cache.table = null;
  cache.row = null;
  cache.error = null;
  cache.seq += 1;
  return cache.seq;
}

// The strategy table of the chosen range: {table, label} when known, {loading} while a request
// runs, {error} when it failed.
function spRangeTable() {
  var p = strategyPagePrefs();
  var snap = spSnapshot();
  if (p.range === 'all') return { table: snap ? snap.strategyPage : null, label: 'All time' };
  var key = spAccount() + '|' + p.range;
  if (spRange.key === key && spRange.snapshot === snap) {
    if (spRange.loading === key) return { loading: true };
    if (spRange.error !== null) return { error: spRange.error };
    return { table: spRange.table, label: spRange.label || spLabel(SP_RANGES, p.range) };
  }
  var seq = spCacheBegin(spRange, key, snap);
  desktop.invoke('dashboard', spFilterArgs(p.range)).then(function (reply) {
    if (seq !== spRange.seq) return;
    spRange.loading = null;
    spRange.table = reply && reply.strategyPage ? reply.strategyPage : null;
    spRange.label = reply && reply.filter && typeof reply.filter.label === 'string' ? reply.filter.label : '';
    spRedrawAfterLoad();
  }, function (error) {
    if (seq !== spRange.seq) return;
    spRange.loading = null;
    spRange.error = spErrorText(error);
    spRedrawAfterLoad();
  });
  return { loading: true };
}

function spClearRangeCache() {
  spRange.seq++;
  spRange.key = null;
  spRange.table = null;
  spRange.loading = null;
  spRange.error = null;
}

// The row of one exact confluence combination: {row}, {loading} or {error}.
function spFilteredRow(rowName, names) {
  var p = strategyPagePrefs();
  var snap = spSnapshot();
  var key = [spAccount(), p.range, rowName].concat(names).join('|');
  if (spFilter.key === key && spFilter.snapshot === snap) {
    if (spFilter.loading === key) return { loading: true };
    if (spFilter.error !== null) return { error: spFilter.error };
    return { row: spFilter.row };
  }
  var seq = spCacheBegin(spFilter, key, snap);
  desktop.invoke('dashboard', spFilterArgs(p.range, { strategy: rowName, confluences: names.slice() })).then(function (reply) {
    if (seq !== spFilter.seq) return;
    spFilter.loading = null;
    var view = reply && reply.strategyPage ? reply.strategyPage.confluenceView : null;
    spFilter.row = view && view.row ? view.row : null;
    spUi.motion = 'numbers';
    if (state.tab === 'strategies') renderStrategiesPage(spFocusInPage());
  }, function (error) {
    if (seq !== spFilter.seq) return;
    spFilter.loading = null;
    spFilter.error = spErrorText(error);
    if (state.tab === 'strategies') renderStrategiesPage(spFocusInPage());
  });
  return { loading: true };
}

// A selector for the focused control, so a redraw can put the focus back.
function spFocusInPage() {
  var el = document.activeElement;
  if (!el || !el.closest || !el.closest('.sp-page')) return null;
  var attrs = ['data-sp-select', 'data-sp-compare', 'data-sp-chip', 'data-sp-combo', 'data-sp-combos', 'data-sp-combo-mode'];
  for (var i = 0; i < attrs.length; i++) {
    if (el.hasAttribute(attrs[i])) return '[' + attrs[i] + '="' + cssEscape(el.getAttribute(attrs[i])) + '"]';
  }
  if (el.hasAttribute('data-sp')) {
    var value = el.getAttribute('data-sp-value');
    return '[data-sp="' + cssEscape(el.getAttribute('data-sp')) + '"]' + (value !== null ? '[data-sp-value="' + cssEscape(value) + '"]' : '');
  }
  return null;
}

function spRedrawAfterLoad() {
  if (state.tab !== 'strategies') return;
  var el = document.activeElement;
  var inRanges = el && el.closest && el.closest('.sp-ranges');
  spUi.motion = 'numbers';
  renderStrategiesPage(inRanges ? '[data-sp="range"][data-sp-value="' + strategyPagePrefs().range + '"]' : spFocusInPage());
}

// ---- Texts ----------------------------------------------------------------------------------------

function spNum(v) {
  return typeof v === 'number' && isFinite(v) ? v : null;
}

// Whole money with its sign; "—" for a figure that is not known.
function spMoney(v) {
  return spNum(v) === null ? '—' : formatMoney(v, { sign: true, digits: 0 });
}

function spCents(v) {
  return spNum(v) === null ? '—' : formatMoney(v, { sign: true });
}

function spPercent(v) {
  return spNum(v) === null ? '—' : Math.round(v) + '%';
}

function spProfitFactor(row) {
  if (row && row.noLosses) return 'No losses';
  return spNum(row && row.profitFactor) === null ? '—' : row.profitFactor.toFixed(2);
}

function spSignedWhole(v, unit) {
  var n = Math.round(v);
  return (n > 0 ? '+' : n < 0 ? '\u2212' : '') + Math.abs(n) + unit;
}

function spLift(v) {
  return spNum(v) === null ? '—' : spSignedWhole(v, ' pts');
}

function spR(v) {
  if (spNum(v) === null) return '—';
  return (v > 0 ? '+' : v < 0 ? '\u2212' : '') + Math.abs(v).toFixed(2) + 'R';
}

function spTone(v) {
  return pnlTone(v);
}

// A colour value fit for a style attribute: a hex colour, else the fallback.
function spColor(value, fallback) {
  return typeof value === 'string' && /^#[0-9a-fA-F]{3,8}$/.test(value.trim()) ? value.trim() : fallback;
}

function spRowColor(row) {
  if (!row.defined && row.name === 'Untagged') return 'var(--text-tertiary, #8692a2)';
  return spColor(row.color, 'var(--accent)');
}

function spTrades(row) {
  return row && typeof row.trades === 'number' ? row.trades : 0;
}

// ---- Count-up ------------------------------------------------------------------------------------

var SP_FIRST_NUMBER = /(\d{1,3}(?:,\d{3})+|\d+)(\.\d+)?/;

// The text with its first number at `t` (0 to 1, eased) of its value, written with the same
// decimals and thousands separators; at t = 1, or for a 0, the text itself.
function countUpText(text, t) {
  var source = String(text);
  var m = SP_FIRST_NUMBER.exec(source);
  if (!m || t >= 1) return source;
  var decimals = m[2] ? m[2].length - 1 : 0;
  var grouped = m[1].indexOf(',') !== -1;
  var value = Number(m[1].replace(/,/g, '') + (m[2] || ''));
  if (!value) return source;
  var eased = 1 - Math.pow(1 - Math.max(0, t), 3);
  var digits = (value * eased).toFixed(decimals);
  if (grouped) {
    var parts = digits.split('.');
    parts[0] = parts[0].replace(/\B(?=(\d{3})+(?!\d))/g, ',');
    digits = parts.join('.');
  }
  return source.slice(0, m.index) + digits + source.slice(m.index + m[0].length);
}

function countUp(el, ms) {
  var text = el.textContent;
  if (reducedMotion() || countUpText(text, 0) === text) return;
  var began = null;
  var step = function (now) {
    if (!el.isConnected) return;
    if (began === null) began = now;
    var t = Math.min(1, (now - began) / ms);
    el.textContent = t >= 1 ? text : countUpText(text, t);
    if (t < 1) requestAnimationFrame(step);
  };
  el.textContent = countUpText(text, 0);
  requestAnimationFrame(step);
}

// ---- List ------------------------------------------------------------------------------------------

var spCollator = null;

function spNameCompare(a, b) {
  if (!spCollator) spCollator = new Intl.Collator(undefined, { sensitivity: 'base' });
  return spCollator.compare(String(a.name), String(b.name));
}

function spSortRows(rows, sort) {
  var key;
  if (sort === 'trades') key = function (r) { return spTrades(r); };
  else if (sort === 'winRate') key = function (r) { return spNum(r.winRate) === null ? -1 : r.winRate; };
  else if (sort === 'net') key = function (r) { return spNum(r.net) === null ? 0 : r.net; };
  var out = rows.slice();
  out.sort(function (a, b) {
    if (sort === 'recent') {
      var da = typeof a.lastDate === 'string' ? a.lastDate : '';
      var db = typeof b.lastDate === 'string' ? b.lastDate : '';
      if (da !== db) {
        if (!da) return 1;
        if (!db) return -1;
        return da < db ? 1 : -1;
      }
    } else if (sort === 'name') {
      var na = String(a.name).toLowerCase();
      var nb = String(b.name).toLowerCase();
      if (na !== nb) return na < nb ? -1 : 1;
    } else if (key) {
      var d = key(b) - key(a);
      if (d) return d;
    }
    return spNameCompare(a, b);
  });
  return out;
}

// The table split into the list's groups, each row carrying its key.
function spGroups(table) {
  var p = strategyPagePrefs();
  var rows = table && Array.isArray(table.rows) ? table.rows : [];
  rows.forEach(function (r) { r.__key = String(r.name); });
  var untagged = table && table.untagged && typeof table.untagged === 'object' ? table.untagged : null;
  if (untagged) {
    untagged.__key = SP_UNTAGGED;
    untagged.__untagged = true;
  }
  return {
    defined: spSortRows(rows.filter(function (r) { return r.defined; }), p.sort),
    tags: spSortRows(rows.filter(function (r) { return !r.defined; }), p.sort),
    untagged: untagged,
  };
}

function spAllRows(groups) {
  return groups.defined.concat(groups.tags, groups.untagged ? [groups.untagged] : []);
}

function spFindRow(groups, key) {
  var all = spAllRows(groups);
  for (var i = 0; i < all.length; i++) if (all[i].__key === key) return all[i];
  return null;
}

// The selected row: the stored key when it still has a row, else the first defined row, the
// first tag row, the untagged row. The resolved key is written back.
function spResolveSelection(groups) {
  var p = strategyPagePrefs();
  var row = null;
  if (p.selected === SP_UNTAGGED) row = groups.untagged;
  else if (p.selected !== null) {
    row = groups.defined.concat(groups.tags).filter(function (r) { return r.__key === p.selected; })[0] || null;
  }
  if (!row) row = groups.defined[0] || groups.tags[0] || groups.untagged || null;
  p.selected = row ? row.__key : null;
  return row;
}

function spRowHtml(row, selected, comparing, compare) {
  var key = row.__key;
  var trades = spTrades(row);
  var meta = trades ? fmtCount(trades, 'trade') + ' \u00b7 ' + fmtWinRate(spNum(row.winRate), 0) + ' win rate' : 'No trades in this range';
  var series = Array.isArray(row.series) ? row.series : [];
  var spark = series.length > 1
    ? '<span class="sp-spark ' + ((spNum(row.net) || 0) >= 0 ? 'positive' : 'negative') + '">' + sparkline(series, 'currentColor') + '</span>' : '';
  var body = '<span class="sp-swatch" style="--sw:' + escapeAttr(spRowColor(row)) + '"></span>' +
    '<span class="sp-row-text"><span class="sp-row-name">' + escapeHtml(row.name) +
    (!row.defined && !row.__untagged ? ' <span class="sp-pill">Not defined</span>' : '') + '</span>' +
    '<span class="sp-row-meta">' + escapeHtml(meta) + '</span></span>' +
    '<span class="sp-row-end"><span class="sp-row-net ' + (trades ? spTone(row.net) : '') + '">' +
    escapeHtml(trades ? spMoney(row.net) : '—') + '</span>' + spark + '</span>';
  if (comparing) {
    var ticked = compare.indexOf(key) !== -1;
    var disabled = !trades || (!ticked && compare.length >= SP_COMPARE_MAX);
    return '<label class="sp-row is-check' + (ticked ? ' is-ticked' : '') + (disabled ? ' is-disabled' : '') + '">' +
      '<input type="checkbox" data-sp-compare="' + escapeAttr(key) + '"' + (ticked ? ' checked' : '') + (disabled ? ' disabled' : '') +
      ' aria-label="' + escapeAttr('Compare ' + row.name) + '">' + body + '</label>';
  }
  return '<button type="button" class="sp-row' + (selected ? ' is-selected' : '') + '" data-sp-select="' + escapeAttr(key) + '"' +
    (selected ? ' aria-current="true"' : '') + '>' + body + '</button>';
}

function spListHtml(groups, table, selectedRow) {
  var p = strategyPagePrefs();
  var compare = p.compare;
  var block = function (title, rows) {
    if (!rows.length) return '';
    return '<div class="sp-group">' + (title ? '<h2 class="sp-group-title">' + escapeHtml(title) + '</h2>' : '') +
      rows.map(function (r) { return spRowHtml(r, selectedRow === r, p.comparing, compare); }).join('') + '</div>';
  };
  var sortMenu = '<label class="sp-sort"><span>Sort</span><select data-sp="sort" aria-label="Sort">' + SP_SORTS.map(function (s) {
    return '<option value="' + s[0] + '"' + (s[0] === p.sort ? ' selected' : '') + '>' + escapeHtml(s[1]) + '</option>';
  }).join('') + '</select></label>';
  var head = '<div class="sp-list-head">' + sortMenu + '<button type="button" class="btn sp-compare-btn' + (p.comparing ? ' is-on' : '') +
    '" data-sp="compare" aria-pressed="' + (p.comparing ? 'true' : 'false') + '">' + (p.comparing ? 'Done' : 'Compare') + '</button></div>';
  var note = p.comparing ? '<p class="sp-compare-note">' + escapeHtml('Choose up to ' + SP_COMPARE_MAX + ' strategies to compare \u00b7 ' +
    compare.length + ' chosen') + '</p>' : '';
  var totals = table && table.totals && typeof table.totals === 'object' ? table.totals : null;
  var share = totals && totals.trades ? '<p class="sp-tagged">' + escapeHtml(spPercent(totals.taggedPercent) + ' of ' +
    fmtCount(totals.trades, 'trade') + ' tagged with a strategy') + '</p>' : '';
  return '<aside class="sp-list" aria-label="Strategies">' + head + note + '<div class="sp-list-scroll">' +
    block('Strategies', groups.defined) + block('Tags without a strategy', groups.tags) +
    block('', groups.untagged ? [groups.untagged] : []) + '</div>' + share + '</aside>';
}

// ---- Compare mode -------------------------------------------------------------------------------

// Turning compare mode on keeps the ticked rows that still have trades; with fewer than two it
// starts again from the selected row and the most traded ones.
function spStartCompare(groups) {
  var p = strategyPagePrefs();
  var traded = function (key) {
    var row = spFindRow(groups, key);
    return !!row && spTrades(row) > 0;
  };
  var kept = p.compare.filter(traded);
  if (kept.length < 2) {
    var byTrades = spAllRows(groups).slice().sort(function (a, b) { return spTrades(b) - spTrades(a); });
    var keys = [p.selected].concat(byTrades.map(function (r) { return r.__key; }));
    kept = [];
    keys.forEach(function (k) {
      if (kept.length < 2 && k !== null && kept.indexOf(k) === -1 && traded(k)) kept.push(k);
    });
  }
  p.compare = kept;
  p.comparing = true;
}

function spThemeColor(name, fallback) {
  var v = getComputedStyle(document.documentElement).getPropertyValue(name);
  return (v || '').trim() || fallback;
}

function spCompareColors(rows) {
  var own = rows.map(function (r) { return spColor(r.color, null); });
  var distinct = own.every(function (c, i) { return c && own.indexOf(c) === i; });
  if (distinct) return own;
  var accent = spThemeColor('--accent', '#9bc9ee');
  var blue = spThemeColor('--blue', '#0a84ff');
  var theme = [accent, spThemeColor('--orange', '#ff9f0a'), spThemeColor('--purple', '#bf5af2'), blue === accent ? '#0a84ff' : blue];
  return rows.map(function (_, i) { return theme[i % theme.length]; });
}

var SP_COMPARE_FIGURES = [
  ['Trades', function (r) { return spTrades(r); }, function (r) { return String(spTrades(r)); }, true],
  ['Net P&L', function (r) { return r.net; }, function (r) { return spMoney(r.net); }],
  ['Win rate', function (r) { return r.winRate; }, function (r) { return fmtWinRate(spNum(r.winRate), 0); }],
  ['Profit factor', function (r) { return r.noLosses ? Infinity : r.profitFactor; }, spProfitFactor],
  ['Expectancy', function (r) { return r.expectancy; }, function (r) { return spCents(r.expectancy); }],
  ['Average win', function (r) { return r.avgWin; }, function (r) { return spCents(r.avgWin); }],
  ['Average loss', function (r) { return r.avgLoss; }, function (r) { return spCents(r.avgLoss); }],
  ['Average R', function (r) { return r.avgR; }, function (r) { return spR(r.avgR); }],
  ['Best trade', function (r) { return r.best; }, function (r) { return spCents(r.best); }],
  ['Worst trade', function (r) { return r.worst; }, function (r) { return spCents(r.worst); }],
  ['All confluences present', function (r) { return r.adherence ? r.adherence.percent : null; },
    function (r) { return spPercent(r.adherence ? r.adherence.percent : null); }],
  ['Trades without mistakes', function (r) { return r.cleanPercent; }, function (r) { return spPercent(r.cleanPercent); }],
];

function spCompareHtml(groups, label) {
  var p = strategyPagePrefs();
  var rows = p.compare.map(function (k) { return spFindRow(groups, k); }).filter(function (r) { return r && spTrades(r) > 0; });
  if (rows.length < 2) {
    return '<section class="sp-detail sp-compare is-hint"><p class="sp-hint">' + escapeHtml('Tick two to ' + SP_COMPARE_MAX +
      ' strategies in the list to see their P&L lines and figures side by side.') + '</p></section>';
  }
  var colors = spCompareColors(rows);
  var head = '<tr><th scope="col"><span class="sr-only">Figure</span></th>' + rows.map(function (r, i) {
    return '<th scope="col"><span class="sp-swatch" style="--sw:' + escapeAttr(colors[i]) + '"></span>' + escapeHtml(r.name) + '</th>';
  }).join('') + '</tr>';
  var body = SP_COMPARE_FIGURES.map(function (f) {
    var values = rows.map(function (r) {
      var v = f[1](r);
      return v === Infinity || spNum(v) !== null ? v : null;
    });
    var known = values.filter(function (v) { return v !== null; });
    var best = !f[3] && known.length >= 2 ? Math.max.apply(null, known) : null;
    return '<tr><th scope="row">' + escapeHtml(f[0]) + '</th>' + rows.map(function (r, i) {
      var top = best !== null && values[i] === best;
      return '<td class="' + (top ? 'is-best' : '') + '"><span class="sp-count">' + escapeHtml(f[2](r)) + '</span></td>';
    }).join('') + '</tr>';
  }).join('');
  return '<section class="sp-detail sp-compare"><header class="sp-compare-head"><h2 class="sp-title-text">Compare strategies</h2>' +
    '<p class="sp-sub">' + escapeHtml(rows.length + ' strategies \u00b7 ' + label) + '</p></header>' +
    '<div class="sp-card"><h3 class="sp-card-title">Cumulative P&L by trade</h3><div class="sp-chart sp-chart-compare">' +
    '<canvas id="sp-compare-chart"></canvas></div><p class="sp-caption">Each line starts at its strategy\'s first trade in the range, ' +
    'so setups traded at different times line up.</p></div>' +
    '<div class="sp-card"><h3 class="sp-card-title">Figures</h3><div class="sp-table-wrap"><table class="sp-table sp-figures"><thead>' +
    head + '</thead><tbody>' + body + '</tbody></table></div><p class="sp-caption">Highlighted: the best value in each row.</p></div></section>';
}

// ---- Detail ----------------------------------------------------------------------------------------

// The confluences picked on this row, kept only while its strategy still lists them.
function spPicked(row, record) {
  var c = strategyPagePrefs().confluence;
  if (!c || c.key !== row.__key || !record) return [];
  var listed = spStrings(record.confluences);
  var out = [];
  c.names.forEach(function (n) { if (listed.indexOf(n) !== -1 && out.indexOf(n) === -1) out.push(n); });
  return out;
}

function spFigure(label, value, tone) {
  return '<div class="sp-figure"><span class="sp-figure-label">' + escapeHtml(label) + '</span><span class="sp-figure-value sp-count ' +
    (tone || '') + '">' + escapeHtml(value) + '</span></div>';
}

function spInsightCard(title, value, sub, tone) {
  return '<div class="sp-insight"><span class="sp-insight-title">' + escapeHtml(title) + '</span><span class="sp-insight-value ' + (tone || '') +
    '">' + escapeHtml(value) + '</span><span class="sp-insight-sub">' + escapeHtml(sub) + '</span></div>';
}

function spInsightsHtml(shown, row) {
  var cards = [];
  var leak = null;
  (Array.isArray(shown.mistakes) ? shown.mistakes : []).forEach(function (m) {
    if (spNum(m.pnl) !== null && m.pnl < 0 && (!leak || m.pnl < leak.pnl)) leak = m;
  });
  if (leak) {
    var clean = spNum(shown.cleanPercent) !== null ? ' \u00b7 ' + spPercent(shown.cleanPercent) + ' clean' : '';
    cards.push(spInsightCard('Biggest leak', String(leak.label), spMoney(leak.pnl) + ' \u00b7 ' + fmtCount(spTrades(leak), 'trade') + clean, 'negative'));
  } else if (shown.journalled > 0) {
    cards.push(spInsightCard('Biggest leak', 'None', 'No mistake cost money here'));
  } else {
    cards.push(spInsightCard('Biggest leak', '—', 'Journal trades to see it'));
  }
  var edge = null;
  (Array.isArray(row.confluences) ? row.confluences : []).forEach(function (c) {
    if (spNum(c.lift) !== null && (!edge || c.lift > edge.lift)) edge = c;
  });
  if (edge) cards.push(spInsightCard('Best edge', String(edge.name) + ' ' + spLift(edge.lift), 'win rate with vs without', spTone(edge.lift)));
  else cards.push(spInsightCard('Best edge', '—', row.journalled > 0 ? 'Tick confluences on journal cards' : 'Journal trades to see it'));
  var side = null;
  (Array.isArray(shown.sides) ? shown.sides : []).forEach(function (s) {
    if (!spTrades(s)) return;
    var wr = spNum(s.winRate) === null ? -1 : s.winRate;
    var best = side ? (spNum(side.winRate) === null ? -1 : side.winRate) : null;
    if (!side || wr > best || (wr === best && (spNum(s.pnl) || 0) > (spNum(side.pnl) || 0))) side = s;
  });
  if (side) {
    cards.push(spInsightCard('Best side', String(side.side) + ' ' + fmtWinRate(spNum(side.winRate), 0),
      spMoney(side.pnl) + ' \u00b7 ' + fmtCount(spTrades(side), 'trade')));
  }
  return '<section class="sp-section" style="--i:3"><h2 class="sp-section-title">Performance insights</h2><div class="sp-insights">' +
    cards.join('') + '</div></section>';
}

function spGradesHtml(row) {
  var g = row.grades && typeof row.grades === 'object' ? row.grades : {};
  if (!spTrades(g.aPlus) && !spTrades(g.b)) return '';
  var line = function (label, group) {
    var n = spTrades(group);
    return '<tr><th scope="row">' + escapeHtml(label) + '</th><td>' + n + '</td><td>' + escapeHtml(fmtWinRate(spNum(group && group.winRate), 0)) +
      '</td><td class="' + spTone(group && group.pnl) + '">' + escapeHtml(n ? spMoney(group.pnl) : '—') + '</td><td>' +
      escapeHtml(n && spNum(group.pnl) !== null ? spMoney(group.pnl / n) : '—') + '</td></tr>';
  };
  return '<div class="sp-card"><h3 class="sp-card-title">A+ vs B setups</h3><div class="sp-table-wrap"><table class="sp-table"><thead><tr>' +
    '<th scope="col">Setup</th><th scope="col">Trades</th><th scope="col">Win rate</th><th scope="col">Net P&amp;L</th><th scope="col">Avg per trade</th>' +
    '</tr></thead><tbody>' + line('A+ (all confluences)', g.aPlus) + line('B (some)', g.b) + '</tbody></table></div>' +
    '<p class="sp-caption">Graded when each trade was journalled.</p></div>';
}

function spConfluenceTableHtml(row, record) {
  var list = Array.isArray(row.confluences) ? row.confluences : [];
  if (!row.defined || !record || !spStrings(record.confluences).length || !(row.journalled > 0) || !list.length) return '';
  var body = list.map(function (c) {
    return '<tr><th scope="row">' + escapeHtml(c.name) + '</th><td>' + escapeHtml(spPercent(c.percent)) + '</td><td>' +
      escapeHtml(fmtWinRate(spNum(c.with && c.with.winRate), 0)) + '</td><td>' + escapeHtml(fmtWinRate(spNum(c.without && c.without.winRate), 0)) +
      '</td><td class="' + spTone(c.lift) + '">' + escapeHtml(spLift(c.lift)) + '</td></tr>';
  }).join('');
  var a = row.adherence;
  var caption = a && typeof a === 'object' ? '<p class="sp-caption">' + escapeHtml('All present on ' + a.full + ' of ' + a.journalled + ': ' +
    fmtWinRate(spNum(a.fullStats && a.fullStats.winRate), 0) + ' win rate vs ' + fmtWinRate(spNum(a.partialStats && a.partialStats.winRate), 0) +
    ' with one or more missing.') + '</p>' : '';
  return '<div class="sp-card"><h3 class="sp-card-title">Confluences</h3><div class="sp-table-wrap"><table class="sp-table"><thead><tr>' +
    '<th scope="col">Confluence</th><th scope="col">Ticked</th><th scope="col">Win rate with</th><th scope="col">Without</th>' +
    '<th scope="col">Lift</th></tr></thead><tbody>' + body + '</tbody></table></div>' + caption + '</div>';
}

function spMistakesHtml(shown, name) {
  var inner;
  if (!(shown.journalled > 0)) {
    inner = '<p class="sp-empty">' + escapeHtml('Journal trades tagged ' + name + ' to see which mistakes show up on this setup and how following the plan pays.') + '</p>';
  } else {
    var clean = spNum(shown.cleanPercent) === null ? 0 : Math.round(shown.cleanPercent * shown.journalled / 100);
    var mistakes = Array.isArray(shown.mistakes) ? shown.mistakes : [];
    var list = mistakes.length ? '<ul class="sp-mistakes">' + mistakes.map(function (m) {
      return '<li><span class="sp-mistake-label">' + escapeHtml(m.label) + '</span><span class="sp-mistake-meta">' +
        escapeHtml(fmtCount(spTrades(m), 'trade') + ' \u00b7 ' + spPercent(m.percent)) + '</span><span class="' + spTone(m.pnl) + '">' +
        escapeHtml(spMoney(m.pnl)) + '</span></li>';
    }).join('') + '</ul>' : '<p class="sp-empty">No mistakes tagged on these trades.</p>';
    var plan = Array.isArray(shown.plan) ? shown.plan : [];
    var planLabel = { yes: 'Followed the plan', partly: 'Partly', no: 'Didn\'t follow' };
    var planRows = ['yes', 'partly', 'no'].map(function (k) {
      var g = plan.filter(function (e) { return e && e.key === k; })[0] || {};
      return '<li><span>' + escapeHtml(planLabel[k]) + '</span><span class="sp-mistake-meta">' + escapeHtml(fmtCount(spTrades(g), 'trade')) +
        '</span><span>' + escapeHtml(fmtWinRate(spNum(g.winRate), 0)) + '</span></li>';
    }).join('');
    inner = '<p class="sp-lead">' + escapeHtml(clean + ' of ' + shown.journalled + ' had no mistakes') + '</p>' + list +
      '<h4 class="sp-subhead">Win rate by plan</h4><ul class="sp-plan">' + planRows + '</ul>';
  }
  return '<div class="sp-card"><h3 class="sp-card-title">Mistakes &amp; plan</h3>' + inner + '</div>';
}

function spBreakdownHtml(shown) {
  var p = strategyPagePrefs();
  var groups = Array.isArray(shown[p.breakdown]) ? shown[p.breakdown] : [];
  var tabs = '<div class="sp-tabs" role="group" aria-label="Breakdown">' + SP_BREAKDOWNS.map(function (b) {
    return '<button type="button" class="sp-tab" data-sp="breakdown" data-sp-value="' + b[0] + '" aria-pressed="' +
      (b[0] === p.breakdown ? 'true' : 'false') + '">' + escapeHtml(b[1]) + '</button>';
  }).join('') + '</div>';
  var body;
  if (!groups.some(function (g) { return spTrades(g) > 0; })) {
    body = '<p class="sp-empty">' + (p.breakdown === 'sessions' ? 'No trades with an entry time.' : 'No trades.') + '</p>';
  } else {
    var max = 1;
    groups.forEach(function (g) { max = Math.max(max, Math.abs(spNum(g.pnl) || 0)); });
    body = '<ul class="sp-bars">' + groups.map(function (g) {
      var n = spTrades(g);
      var width = Math.abs(spNum(g.pnl) || 0) / max * 100;
      return '<li class="sp-bar-row"><span class="sp-bar-name">' + escapeHtml(g.key !== undefined ? g.key : g.side) + '</span>' +
        '<span class="sp-bar-line">' + escapeHtml(n ? fmtCount(n, 'trade') + ' \u00b7 ' + fmtWinRate(spNum(g.winRate), 0) + ' win rate' : 'No trades') +
        '</span><span class="sp-bar-net ' + spTone(g.pnl) + '">' + escapeHtml(n ? spMoney(g.pnl) : '—') + '</span>' +
        '<span class="sp-bar"><i class="' + ((spNum(g.pnl) || 0) < 0 ? 'negative' : 'positive') + '" style="width:' + width.toFixed(1) + '%"></i></span></li>';
    }).join('') + '</ul>';
  }
  return '<div class="sp-card"><h3 class="sp-card-title">Breakdown</h3>' + tabs + body + '</div>';
}

function spRecentHtml(shown, row) {
  var list = Array.isArray(shown.recent) ? shown.recent : [];
  if (!list.length) return '';
  var body = list.map(function (t) {
    var when = formatDate(t.date, 'short') + (t.time ? ' ' + t.time : '');
    return '<tr><td><button type="button" class="text-link" data-sp="day" data-sp-value="' + escapeAttr(t.date) + '">' + escapeHtml(when) +
      '</button></td><td>' + escapeHtml(t.symbol) + '</td><td>' + escapeHtml(t.side) + '</td><td>' + escapeHtml(spR(t.realizedR)) +
      '</td><td class="num ' + outcomeTone(t.outcome) + '">' + escapeHtml(spNum(t.pnl) === null ? '—' : fmtPnl(t.pnl)) + breakevenBadge(t.outcome) + '</td></tr>';
  }).join('');
  return '<div class="sp-card"><div class="sp-card-head"><h3 class="sp-card-title">Recent trades</h3><button type="button" class="text-link" ' +
    'data-sp="all-trades" data-sp-value="' + escapeAttr(row.__key) + '">All in Trades</button></div><div class="sp-table-wrap"><table class="sp-table">' +
    '<thead><tr><th scope="col">Date</th><th scope="col">Symbol</th><th scope="col">Side</th><th scope="col">R</th><th scope="col" class="num">Net P&amp;L</th>' +
    '</tr></thead><tbody>' + body + '</tbody></table></div></div>';
}

function spActionsHtml(row) {
  if (row.defined) {
    return '<div class="sp-actions"><button type="button" class="btn" data-sp="edit" data-sp-value="' + escapeAttr(row.name) + '">Edit</button>' +
      '<details class="sp-more"><summary class="btn" aria-label="More actions">\u22ef</summary><div class="sp-more-panel">' +
      '<button type="button" class="sp-more-item" data-sp="delete" data-sp-value="' + escapeAttr(row.name) + '">Delete strategy</button></div></details></div>';
  }
  if (row.__untagged) return '<div class="sp-actions"><button type="button" class="btn" data-sp="tag-untagged">Tag them in Trades</button></div>';
  return '<div class="sp-actions"><button type="button" class="btn accent-btn" data-sp="define" data-sp-value="' + escapeAttr(row.name) + '">Define strategy</button></div>';
}

function spDetailHtml(row, table, label) {
  var p = strategyPagePrefs();
  var record = row.defined ? spRecord(row.name) : null;
  var trades = spTrades(row);
  var notice = '';
  if (row.__untagged) {
    notice = '<p class="sp-notice">' + escapeHtml(fmtCount(trades, 'trade') + ' in this range have no strategy. Tag them so each setup\'s figures are complete.') + '</p>';
  } else if (!row.defined) {
    notice = '<p class="sp-notice">' + escapeHtml('\u201c' + row.name + '\u201d is on ' + fmtCount(trades, 'trade') +
      ' but isn\'t a defined strategy. Define it to give it an entry model; the trades keep their tag.') + '</p>';
  }
  var dates = trades && row.firstDate ? formatDate(row.firstDate, 'shortYear') + ' \u2013 ' + formatDate(row.lastDate, 'shortYear') + ' \u00b7 ' : '';
  var title = '<header class="sp-detail-head" style="--i:0"><div class="sp-detail-title"><span class="sp-swatch is-large" style="--sw:' +
    escapeAttr(spRowColor(row)) + '"></span><div><h2 class="sp-title-text">' + escapeHtml(row.name) + '</h2><p class="sp-sub">' +
    escapeHtml(dates + fmtCount(trades, 'trade')) + '</p></div></div>' + spActionsHtml(row) + '</header>';
  if (!trades) {
    return '<section class="sp-detail">' + title + notice + '<p class="sp-empty sp-no-trades">' + escapeHtml('No trades tagged ' + row.name + ' ' +
      (p.range === 'all' ? 'yet' : 'in this range') + '. Tag trades with it on the journal card or in Trades, and its figures appear here.') + '</p></section>';
  }
  var picked = spPicked(row, record);
  var filtered = picked.length ? spFilteredRow(row.name, picked) : null;
  var filteredRow = filtered && filtered.row ? filtered.row : null;
  var shown = filteredRow && spTrades(filteredRow) > 0 ? filteredRow : row;
  var sampleOf = picked.length ? filteredRow : row;
  var small = typeof table.smallSample === 'number' ? table.smallSample : SP_SMALL_SAMPLE;
  var sample = sampleOf && spTrades(sampleOf) > 0 && spTrades(sampleOf) < small
    ? '<p class="sp-sample">' + escapeHtml('Small sample: ' + fmtCount(spTrades(sampleOf), 'trade') + '. The figures firm up as you log more.') + '</p>' : '';
  var figures = '<div class="sp-figures-row" style="--i:1">' + spFigure('Net P&L', spMoney(shown.net), spTone(shown.net)) +
    spFigure('Win rate', fmtWinRate(spNum(shown.winRate), 0)) + spFigure('Profit factor', spProfitFactor(shown)) +
    spFigure('Per trade', spMoney(shown.expectancy), spTone(shown.expectancy)) + '</div>';
  var chips = '';
  var listed = record ? spStrings(record.confluences) : [];
  if (row.defined && listed.length && row.journalled > 0) {
    var stats = Array.isArray(row.confluences) ? row.confluences : [];
    chips = '<div class="sp-chips" role="group" aria-label="Only trades with">' + listed.map(function (name) {
      var entry = stats.filter(function (c) { return c && c.name === name; })[0];
      var on = picked.indexOf(name) !== -1;
      return '<button type="button" class="sp-chip" data-sp-chip="' + escapeAttr(name) + '" aria-pressed="' + (on ? 'true' : 'false') +
        '" title="Win rate with it ticked"><span>' + escapeHtml(name) + '</span><span class="sp-chip-rate">' +
        escapeHtml(fmtWinRate(spNum(entry && entry.with ? entry.with.winRate : null), 0)) + '</span></button>';
    }).join('') + '</div>';
  }
  var chart;
  if (filtered && filtered.loading) chart = '<p class="sp-chart-note">Filtering\u2026</p>';
  else if (filtered && filtered.error) chart = '<p class="sp-chart-note">' + escapeHtml('The filter could not be applied: ' + filtered.error) + '</p>';
  else if (filtered && !spTrades(filteredRow)) chart = '<p class="sp-chart-note">No journalled trades have exactly these ticked yet.</p>';
  else chart = '<div class="sp-chart"><canvas id="sp-pnl-chart"></canvas></div>';
  var allLegend = 'All trades \u00b7 ' + fmtCount(trades, 'trade') + ' \u00b7 ' + spMoney(row.net);
  var legend = filteredRow && spTrades(filteredRow)
    ? '<li class="is-filtered">' + escapeHtml('Only ' + picked.join(' + ') + ' \u00b7 ' + fmtCount(spTrades(filteredRow), 'trade') + ' \u00b7 ' +
      spMoney(filteredRow.net)) + '</li><li class="is-faded">' + escapeHtml(allLegend) + '</li>'
    : '<li>' + escapeHtml(allLegend) + '</li>';
  var pnlCard = '<section class="sp-card sp-pnl" style="--i:2"><h3 class="sp-card-title">' + (chips ? 'Only trades with' : 'Cumulative P&amp;L') +
    '</h3>' + chips + chart + '<ul class="sp-legend">' + legend + '</ul></section>';
  spUi.comboRow = row;
  spUi.comboKey = row.__key;
  var analysis = '<section class="sp-section" style="--i:4"><h2 class="sp-section-title">Confluence analysis</h2><p class="sp-section-sub">' +
    'Which setups pay: exact combinations first, then each confluence on its own.</p>' + comboCardHtml(row, row.__key) +
    '<div class="sp-pair">' + spGradesHtml(row) + spConfluenceTableHtml(row, record) + '</div></section>';
  var execution = '<section class="sp-section" style="--i:5"><h2 class="sp-section-title">Execution analysis</h2><div class="sp-pair">' +
    spMistakesHtml(shown, row.name) + spBreakdownHtml(shown) + '</div>' + spRecentHtml(shown, row) + '</section>';
  return '<section class="sp-detail">' + title + notice + sample + figures + pnlCard + spInsightsHtml(shown, row) + analysis + execution + '</section>';
}

// ---- Page ------------------------------------------------------------------------------------------

function spIntroHtml() {
  return '<section class="sp-intro"><p class="eyebrow">YOUR SETUPS</p><h2>Define the setups you trade</h2><p class="sp-intro-text">' +
    'Tag trades with it on the journal card and <b class="qx-word">quill<span>mark</span></b> scores each setup: win rate, P&amp;L, which ' +
    'conditions lift your results, and the mistakes that show up on it.</p><ol class="sp-intro-steps">' +
    '<li><strong>Name it</strong><span>Short and memorable, like \u201cOpening range breakout\u201d.</span></li>' +
    '<li><strong>Set the entry model</strong><span>The conditions you check before you take it.</span></li>' +
    '<li><strong>Tag your trades</strong><span>Tick the conditions on each journal card to see which ones matter.</span></li></ol>' +
    '<button type="button" class="btn accent-btn" data-sp="new">\uff0b Create your first strategy</button></section>';
}

function spHeadingHtml(label) {
  var p = strategyPagePrefs();
  var n = spRecords().length;
  var ranges = '<div class="sp-ranges" role="group" aria-label="Range">' + SP_RANGES.map(function (r) {
    return '<button type="button" class="sp-range" data-sp="range" data-sp-value="' + r[0] + '" aria-pressed="' + (r[0] === p.range ? 'true' : 'false') +
      '">' + escapeHtml(r[1]) + '</button>';
  }).join('') + '</div>';
  var sub = accountDisplayName(spAccount()) + (p.range !== 'all' && label ? ' \u00b7 ' + label : '');
  return '<header class="sp-head"><div class="sp-head-text"><h1 class="sp-page-title">' + escapeHtml(n === 1 ? '1 strategy' : n + ' strategies') +
    '</h1><p class="sp-sub">' + escapeHtml(sub) + '</p>' + currencyNoticeHtml() + '</div><div class="sp-head-controls">' + ranges +
    '<button type="button" class="btn accent-btn" data-sp="new">\uff0b New strategy</button></div></header>';
}

function strategiesPageHtml() {
  var p = strategyPagePrefs();
  var got = spRangeTable();
  var table = got.table;
  var label = got.label;
  var updating = false;
  if (got.loading) {
    if (!spUi.lastTable) {
      return '<div class="sp-page">' + spHeadingHtml('') + '<p class="sp-loading">Loading strategies\u2026</p></div>';
    }
    table = spUi.lastTable;
    label = spUi.lastLabel;
    updating = true;
  }
  if (got.error !== undefined) {
    return '<div class="sp-page">' + spHeadingHtml('') + '<div class="sp-error" role="alert"><p>' +
      escapeHtml('This range could not be loaded: ' + got.error) + '</p><button type="button" class="btn" data-sp="all-time">Show all time</button></div></div>';
  }
  if (!updating) {
    spUi.lastTable = table;
    spUi.lastLabel = label;
  }
  var groups = spGroups(table || {});
  var body;
  if (!groups.defined.length && !groups.tags.length) {
    body = spIntroHtml();
  } else {
    var row = spResolveSelection(groups);
    var detail = p.comparing ? spCompareHtml(groups, label) : spDetailHtml(row, table, label);
    var dim = updating ? ' is-updating' : '';
    body = '<div class="sp-layout">' + spListHtml(groups, table, row).replace('<aside class="sp-list', '<aside class="sp-list' + dim) +
      detail.replace('<section class="sp-detail', '<section class="sp-detail' + dim) + '</div>';
  }
  var rangeText = p.range === 'all' ? 'All time' : (label || spLabel(SP_RANGES, p.range));
  return '<div class="sp-page">' + spHeadingHtml(label) + body + '<footer class="sp-footer"><span>' +
    escapeHtml(rangeText + ' \u00b7 strategy filters on the Dashboard don\'t apply here') +
    '</span><span>Sort, range and comparison saved on this device</span></footer></div>';
}

// Draws the page in place; `focus` names the element to focus afterwards.
function renderStrategiesPage(focus) {
  if (state.tab !== 'strategies' || !spSnapshot()) return;
  var app = document.getElementById('app');
  if (!app) return;
  var inPlace = spUi.shown && !!app.querySelector('.sp-page');
  var motion = spUi.shown ? spUi.motion : 'open';
  if (reducedMotion()) motion = null;
  spUi.motion = null;
  spUi.shown = true;
  var listScroll = app.querySelector('.sp-list-scroll');
  var listTop = listScroll ? listScroll.scrollTop : 0;
  var x = window.scrollX;
  var y = window.scrollY;
  if (typeof destroyAllCharts === 'function') destroyAllCharts();
  spUi.comboRow = null;
  app.innerHTML = headerHtml() + '<main class="qx-main sp-main">' + strategiesPageHtml() + '</main>';
  document.documentElement.setAttribute('data-tab', 'strategies');
  var page = app.querySelector('.sp-page');
  if (page && motion) page.classList.add('motion-' + motion);
  var list = app.querySelector('.sp-list-scroll');
  if (list) list.scrollTop = listTop;
  if (inPlace) window.scrollTo(x, y);
  if (focus) {
    var el = app.querySelector(focus);
    if (el) el.focus({ preventScroll: true });
  }
  if (motion) app.querySelectorAll('.sp-count').forEach(function (el) { countUp(el, 700); });
  requestAnimationFrame(function () { drawStrategyCharts(!!motion); });
}

// ---- Charts ----------------------------------------------------------------------------------------

function spAnimation(animate) {
  return animate ? { duration: 900, easing: 'easeOutCubic' } : false;
}

function spCompactMoney(value) {
  var n = Number(value);
  if (!isFinite(n)) return '';
  var text = new Intl.NumberFormat('en-US', { notation: 'compact', maximumFractionDigits: 1 }).format(Math.abs(n));
  return (n < 0 ? '\u2212' : '') + moneyPrefix() + text;
}

function drawStrategyCharts(animate) {
  if (typeof Chart !== 'function' || state.tab !== 'strategies') return;
  var table = spUi.lastTable;
  var groups = spGroups(table || {});
  var p = strategyPagePrefs();
  if (p.comparing) drawCompareChart(groups, animate);
  else drawPnlChart(groups, animate);
  drawComboChart(animate);
}

function drawPnlChart(groups, animate) {
  var canvas = document.getElementById('sp-pnl-chart');
  if (!canvas || Chart.getChart(canvas)) return;
  var row = spFindRow(groups, strategyPagePrefs().selected);
  if (!row) return;
  var record = row.defined ? spRecord(row.name) : null;
  var picked = spPicked(row, record);
  var filtered = picked.length && spFilter.row && spTrades(spFilter.row) ? spFilter.row : null;
  var shown = filtered || row;
  var toPoint = function (pt) {
    return { x: pt.x, date: pt.date, y: pt.cumulative, rowIndex: pt.rowIndex, symbol: pt.symbol, side: pt.side, pnl: pt.pnl };
  };
  var points = [{ x: 'Start', date: '', y: 0, start: true }].concat((Array.isArray(shown.points) ? shown.points : []).map(toPoint));
  var colors = chartColors();
  var color = (spNum(shown.net) || 0) >= 0 ? spThemeColor('--green', '#76dab3') : colors.red;
  var cfg = chartConfig('daily', points);
  cfg.type = 'line';
  cfg.plugins = (cfg.plugins || []).filter(function (pl) { return pl && pl.id !== 'chartEntrance'; });
  var ds = cfg.data.datasets[0];
  Object.assign(ds, { borderColor: color, backgroundColor: color + '14', pointBackgroundColor: color, borderWidth: 2.5, tension: 0, stepped: false, fill: false });
  cfg.options.animation = spAnimation(animate);
  cfg.options.scales.x.ticks.maxTicksLimit = 8;
  cfg.options.plugins.tooltip.callbacks.title = function (items) {
    var pt = items.length ? points[items[0].dataIndex] : null;
    return !pt ? '' : pt.start ? 'Start' : chartPointLabel(pt);
  };
  if (filtered) {
    var all = new Map();
    (Array.isArray(row.points) ? row.points : []).forEach(function (pt) { all.set(pt.rowIndex, pt.cumulative); });
    cfg.data.datasets.push({
      label: 'All trades',
      data: points.map(function (pt) { return pt.start ? 0 : (all.has(pt.rowIndex) ? all.get(pt.rowIndex) : null); }),
      borderColor: colors.secondary + '80', borderWidth: 1.5, pointRadius: 0, pointHoverRadius: 0, tension: 0, fill: false, spanGaps: true,
    });
    cfg.options.plugins.tooltip.filter = function (item) { return item.datasetIndex === 0; };
  }
  var chart = new Chart(canvas, cfg);
  enableChartKeyboard(chart, canvas, points, 'pnl', row.name + ' cumulative P&L');
}

function drawCompareChart(groups, animate) {
  var canvas = document.getElementById('sp-compare-chart');
  if (!canvas || Chart.getChart(canvas)) return;
  var rows = strategyPagePrefs().compare.map(function (k) { return spFindRow(groups, k); }).filter(function (r) { return r && spTrades(r) > 0; });
  var colors = chartColors();
  var lineColors = spCompareColors(rows);
  var longest = 0;
  rows.forEach(function (r) { longest = Math.max(longest, Array.isArray(r.series) ? r.series.length : 0); });
  var labels = [];
  for (var i = 0; i <= longest; i++) labels.push(i);
  new Chart(canvas, {
    type: 'line',
    data: {
      labels: labels,
      datasets: rows.map(function (r, k) {
        return {
          label: r.name, data: [0].concat(Array.isArray(r.series) ? r.series : []), borderColor: lineColors[k], backgroundColor: lineColors[k],
          borderWidth: 2, pointRadius: 0, pointHoverRadius: 4, tension: 0, fill: false,
        };
      }),
    },
    options: {
      responsive: true,
      maintainAspectRatio: false,
      animation: spAnimation(animate),
      interaction: { mode: 'index', intersect: false },
      plugins: {
        legend: { position: 'bottom', labels: { color: colors.secondary, boxWidth: 12, boxHeight: 2 } },
        qxZeroLine: { enabled: true, value: 0, color: colors.secondary },
        tooltip: {
          backgroundColor: colors.card, borderColor: colors.border, borderWidth: 1, titleColor: colors.secondary, bodyColor: colors.text,
          callbacks: {
            title: function (items) { return items.length && items[0].dataIndex ? 'Trade ' + items[0].dataIndex : 'Start'; },
            label: function (item) { return item.dataset.label + ': ' + spCents(item.raw); },
          },
        },
      },
      scales: {
        x: { title: { display: true, text: 'Trade number', color: colors.secondary }, grid: { display: false },
          ticks: { color: colors.secondary, maxTicksLimit: 8, maxRotation: 0 } },
        y: { position: 'right', grid: { color: colors.border }, border: { display: false },
          ticks: { color: colors.secondary, maxTicksLimit: 5, callback: spCompactMoney } },
      },
    },
  });
  canvas.setAttribute('role', 'img');
  canvas.setAttribute('aria-label', 'Cumulative P&L by trade: ' + rows.map(function (r) {
    return r.name + ' ' + spMoney(r.net) + ' over ' + fmtCount(spTrades(r), 'trade');
  }).join('; '));
}

// ---- Confluence combinations card ------------------------------------------------------------------

// 32-bit FNV-1a over the UTF-16 units of the key.
function comboHash(key) {
  var h = 2166136261;
  var text = String(key);
  for (var i = 0; i < text.length; i++) {
    h ^= text.charCodeAt(i);
    h = Math.imul(h, 16777619) >>> 0;
  }
  return h >>> 0;
}

var comboColorCache = new WeakMap();

// Group key -> colour, once per combinations object: the hashed palette slot, moving on to the
// next free slot when a more traded group took it; the group without confluences is muted.
function comboColors(combinations) {
  var cached = combinations && typeof combinations === 'object' ? comboColorCache.get(combinations) : null;
  if (cached) return cached;
  var out = new Map();
  var taken = [];
  var muted = typeof document === 'object' && document.documentElement && typeof getComputedStyle === 'function'
    ? spThemeColor('--text-tertiary', '#8692a2') : '#8692a2';
  var groups = combinations && Array.isArray(combinations.groups) ? combinations.groups : [];
  groups.forEach(function (g) {
    var names = spStrings(g.names);
    if (!names.length) {
      out.set(String(g.key), muted);
      return;
    }
    var slot = comboHash(g.key) % SP_COMBO_PALETTE.length;
    for (var moves = 0; moves < SP_COMBO_PALETTE.length && taken[slot]; moves++) slot = (slot + 1) % SP_COMBO_PALETTE.length;
    taken[slot] = true;
    out.set(String(g.key), SP_COMBO_PALETTE[slot]);
  });
  if (combinations && typeof combinations === 'object') comboColorCache.set(combinations, out);
  return out;
}

function comboName(group) {
  var names = spStrings(group && group.names);
  return names.length ? names.join(' + ') : 'No confluences';
}

function comboGroups(row) {
  var c = row && row.combinations && typeof row.combinations === 'object' ? row.combinations : null;
  return c && Array.isArray(c.groups) ? c.groups : [];
}

// The group keys drawn: the saved choice for this row (keys that still exist), else the top 5.
function comboShown(row, rowKey) {
  var groups = comboGroups(row);
  var saved = strategyPagePrefs().combos;
  var keys = groups.map(function (g) { return String(g.key); });
  if (saved && saved.key === rowKey) return saved.shown.filter(function (k) { return keys.indexOf(k) !== -1; });
  return keys.slice(0, SP_COMBO_TOP);
}

function comboCardHtml(row, rowKey) {
  var c = row.combinations && typeof row.combinations === 'object' ? row.combinations : { journalled: 0, retired: 0, groups: [] };
  var groups = comboGroups(row);
  var head = '<div class="sp-card sp-combos" data-sp-combo-card><h3 class="sp-card-title">Confluence combinations</h3>' +
    '<p class="sp-card-sub">Each journalled trade counts once, under the exact set of confluences ticked on it</p>';
  if (!(c.journalled > 0)) {
    return head + '<p class="sp-empty">' + escapeHtml('Journal trades tagged ' + row.name + ' and tick their confluences to compare the combinations you actually trade.') + '</p></div>';
  }
  if (groups.length === 1 && !spStrings(groups[0].names).length) {
    return head + '<p class="sp-empty">' + escapeHtml('None of the ' + fmtCount(c.journalled, 'journalled trade') +
      ' has a confluence ticked. Tick them on the journal card to see which combinations pay.') + '</p></div>';
  }
  var p = strategyPagePrefs();
  var shown = comboShown(row, rowKey);
  var colors = comboColors(c);
  var modes = '<div class="sp-tabs" role="group" aria-label="Combinations chart">' + SP_COMBO_MODES.map(function (m) {
    return '<button type="button" class="sp-tab" data-sp-combo-mode="' + m[0] + '" aria-pressed="' + (m[0] === p.comboMode ? 'true' : 'false') + '">' +
      escapeHtml(m[1]) + '</button>';
  }).join('') + '</div>';
  var drawsSomething = shown.length > 0 || (p.comboMode === 'cumulative' && p.comboBenchmark);
  var chart = drawsSomething
    ? '<div class="sp-chart sp-combo-chart"' + (p.comboMode === 'average' ? ' style="height:' + comboBarHeight(shown.length + (p.comboBenchmark ? 1 : 0)) + 'px"' : '') +
      '><canvas id="sp-combo-chart"></canvas></div>'
    : '<p class="sp-chart-note">Choose a combination below to draw it.</p>';
  var bar = '<div class="sp-combo-bar"><span>' + escapeHtml(fmtCount(groups.length, 'combination') + ' \u00b7 ' + fmtCount(c.journalled, 'trade') +
    ' \u00b7 ' + shown.length + ' shown') + '</span><label class="sp-check"><input type="checkbox" data-sp-combo-benchmark' +
    (p.comboBenchmark ? ' checked' : '') + '> All confluences</label><span class="sp-combo-links">' +
    '<button type="button" class="text-link" data-sp-combos="top">Top ' + SP_COMBO_TOP + '</button>' +
    '<button type="button" class="text-link" data-sp-combos="all">Show all</button>' +
    '<button type="button" class="text-link" data-sp-combos="none">Hide all</button></span></div>';
  var few = false;
  var list = '<ul class="sp-combo-list" aria-label="Combinations, most traded first">' + groups.map(function (g) {
    var key = String(g.key);
    var on = shown.indexOf(key) !== -1;
    var isFew = spTrades(g) < SP_FEW_TRADES;
    if (isFew) few = true;
    return '<li><button type="button" class="sp-combo' + (on ? ' is-on' : '') + '" data-sp-combo="' + escapeAttr(key) + '" aria-pressed="' +
      (on ? 'true' : 'false') + '"><span class="sp-swatch" style="--sw:' + escapeAttr(colors.get(key)) + '"></span><span class="sp-combo-text">' +
      '<span class="sp-combo-name"><span class="sp-combo-label">' + escapeHtml(comboName(g)) + '</span>' + (isFew ? ' <span class="sp-pill">Few trades</span>' : '') + '</span>' +
      '<span class="sp-combo-meta">' + escapeHtml(fmtCount(spTrades(g), 'trade') + ' \u00b7 ' + fmtWinRate(spNum(g.winRate), 0) + ' win \u00b7 ' +
        spMoney(g.expectancy) + '/trade') + '</span></span><span class="sp-combo-net ' + spTone(g.net) + '">' + escapeHtml(spMoney(g.net)) +
      '</span></button></li>';
  }).join('') + '</ul>';
  var notes = [];
  if (few) notes.push('\u201cFew trades\u201d: under ' + SP_FEW_TRADES + ' trades, too few to say a combination is better.');
  if (c.retired) notes.push(fmtCount(c.retired, 'trade') + ' also had a confluence no longer in the entry model; it is left out of the combination.');
  return head + modes + chart + bar + list + (notes.length ? '<p class="sp-caption">' + escapeHtml(notes.join(' ')) + '</p>' : '') + '</div>';
}

function comboBarHeight(bars) {
  return Math.max(140, Math.min(420, bars * 30 + 44));
}

// A point's time in milliseconds: its x as date and time, else its day at noon.
function comboTime(point) {
  var m = /^(\d{4})-(\d{2})-(\d{2})[ T](\d{2}):(\d{2})(?::(\d{2})(?:\.\d+)?)?$/.exec(String(point && point.x || ''));
  if (m) return new Date(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +(m[6] || 0)).getTime();
  var d = /^(\d{4})-(\d{2})-(\d{2})/.exec(String(point && point.date || ''));
  return d ? new Date(+d[1], +d[2] - 1, +d[3], 12, 0, 0).getTime() : NaN;
}

function comboCut(text) {
  return text.length > 34 ? text.slice(0, 33) + '\u2026' : text;
}

function drawComboChart(animate) {
  var canvas = document.getElementById('sp-combo-chart');
  var row = spUi.comboRow;
  if (!canvas || !row || typeof Chart !== 'function' || Chart.getChart(canvas)) return;
  var p = strategyPagePrefs();
  var c = row.combinations;
  var groups = comboGroups(row);
  var shownKeys = comboShown(row, spUi.comboKey);
  var shown = groups.filter(function (g) { return shownKeys.indexOf(String(g.key)) !== -1; });
  var colors = comboColors(c);
  var theme = chartColors();
  var muted = spThemeColor('--text-tertiary', '#8692a2');
  var tooltip = { backgroundColor: theme.card, borderColor: theme.border, borderWidth: 1, titleColor: theme.secondary, bodyColor: theme.text };
  if (p.comboMode === 'average') {
    var bars = shown.map(function (g) {
      return { name: comboName(g), g: g, color: colors.get(String(g.key)), few: spTrades(g) < SP_FEW_TRADES };
    });
    if (p.comboBenchmark && c.all) bars.push({ name: 'All confluences', g: c.all, color: muted, benchmark: true });
    bars.sort(function (a, b) { return (spNum(b.g.expectancy) || 0) - (spNum(a.g.expectancy) || 0); });
    var alpha = function (b) { return b.few || b.benchmark ? '66' : 'd9'; };
    new Chart(canvas, {
      type: 'bar',
      data: {
        labels: bars.map(function (b) { return comboCut(b.name + ' (' + spTrades(b.g) + ')'); }),
        datasets: [{
          data: bars.map(function (b) { return spNum(b.g.expectancy) || 0; }),
          backgroundColor: bars.map(function (b) { return spColor(b.color, '#8692a2') + alpha(b); }),
          barThickness: 16, borderRadius: 4,
        }],
      },
      options: {
        indexAxis: 'y', responsive: true, maintainAspectRatio: false, animation: spAnimation(animate),
        plugins: {
          legend: { display: false },
          tooltip: Object.assign({}, tooltip, {
            displayColors: false,
            callbacks: {
              title: function (items) { return items.length ? bars[items[0].dataIndex].name : ''; },
              label: function (item) {
                var b = bars[item.dataIndex];
                return [spMoney(b.g.expectancy) + ' per trade', fmtCount(spTrades(b.g), 'trade') + ' \u00b7 ' + fmtWinRate(spNum(b.g.winRate), 0) + ' win rate',
                  'Net ' + spMoney(b.g.net) + (b.few ? ' \u00b7 few trades' : '')];
              },
            },
          }),
        },
        scales: {
          x: { grid: { color: function (ctx) { return ctx.tick && ctx.tick.value === 0 ? theme.secondary : theme.border; } },
            ticks: { color: theme.secondary, callback: spCompactMoney }, border: { display: false } },
          y: { grid: { display: false }, ticks: { color: theme.secondary } },
        },
      },
    });
    canvas.setAttribute('role', 'img');
    canvas.setAttribute('aria-label', 'Average P&L per trade: ' + bars.map(function (b) {
      return b.name + ', ' + spMoney(b.g.expectancy) + ' per trade, ' + fmtCount(spTrades(b.g), 'trade');
    }).join('; '));
    return;
  }
  var allTimes = (c.all && Array.isArray(c.all.points) ? c.all.points : []).map(comboTime).filter(isFinite);
  var start = allTimes.length ? listMin(allTimes) : Date.now();
  var end = allTimes.length ? listMax(allTimes) : start;
  if (end <= start) end = start + 86400000;
  var line = function (name, g, color, extra) {
    var pts = (Array.isArray(g.points) ? g.points : []).map(function (pt) {
      return { x: comboTime(pt), y: spNum(pt.cumulative) === null ? 0 : pt.cumulative, real: true, pt: pt };
    }).filter(function (pt) { return isFinite(pt.x); });
    var last = pts.length ? pts[pts.length - 1].y : 0;
    var data = [{ x: start, y: 0 }].concat(pts, [{ x: end, y: last }]);
    var marks = pts.length <= 40 ? 2 : 0;
    return Object.assign({
      label: name, data: data, borderColor: color, backgroundColor: color, borderWidth: 2, tension: 0, fill: false, group: g,
      pointRadius: data.map(function (d) { return d.real ? marks : 0; }),
      pointHoverRadius: data.map(function (d) { return d.real ? 4 : 0; }),
      pointHitRadius: data.map(function (d) { return d.real ? 6 : 0; }),
    }, extra || {});
  };
  var datasets = [];
  if (p.comboBenchmark && c.all) datasets.push(line('All confluences', c.all, muted, { borderWidth: 1.5, borderDash: [5, 4] }));
  shown.forEach(function (g) { datasets.push(line(comboName(g), g, spColor(colors.get(String(g.key)), '#8692a2'))); });
  new Chart(canvas, {
    type: 'line',
    data: { datasets: datasets },
    options: {
      responsive: true, maintainAspectRatio: false, animation: spAnimation(animate), parsing: false,
      interaction: { mode: 'nearest', intersect: true },
      plugins: {
        legend: { display: false },
        qxZeroLine: { enabled: true, value: 0, color: theme.secondary },
        tooltip: Object.assign({}, tooltip, {
          filter: function (item) { return !!(item.raw && item.raw.real); },
          callbacks: {
            title: function (items) { return items.length ? items[0].dataset.label : ''; },
            label: function (item) {
              var pt = item.raw.pt;
              var g = item.dataset.group;
              return [formatDate(pt.date, 'short') + ': ' + spMoney(pt.cumulative) + ' cumulative',
                'Trade ' + pt.n + ' of ' + spTrades(g) + ' in this range',
                fmtWinRate(spNum(g.winRate), 0) + ' win rate \u00b7 ' + spMoney(g.expectancy) + ' per trade'];
            },
          },
        }),
      },
      scales: {
        x: { type: 'linear', min: start, max: end, grid: { display: false },
          ticks: { color: theme.secondary, maxTicksLimit: 7, maxRotation: 0, callback: function (v) { return formatDate(new Date(v), 'short'); } } },
        y: { position: 'right', grid: { color: theme.border }, border: { display: false }, ticks: { color: theme.secondary, maxTicksLimit: 5, callback: spCompactMoney } },
      },
    },
  });
  canvas.setAttribute('role', 'img');
  canvas.setAttribute('aria-label', 'Cumulative P&L by confluence combination: ' + datasets.map(function (d) {
    return d.label + ' ' + spMoney(d.group.net) + ' over ' + fmtCount(spTrades(d.group), 'trade');
  }).join('; '));
}

// Redraws the combinations card alone (its chart without animation), keeping the list's scroll
// and putting the focus back on the control; without a current row the whole page is drawn.
function redrawComboCard(focus) {
  savePrefs();
  var card = document.querySelector('[data-sp-combo-card]');
  var row = spUi.comboRow;
  if (!card || !row) {
    renderStrategiesPage(focus);
    return;
  }
  var old = document.getElementById('sp-combo-chart');
  var chart = old && typeof Chart === 'function' ? Chart.getChart(old) : null;
  if (chart) chart.destroy();
  var list = card.querySelector('.sp-combo-list');
  var top = list ? list.scrollTop : 0;
  var holder = document.createElement('div');
  holder.innerHTML = comboCardHtml(row, spUi.comboKey);
  var next = holder.firstElementChild;
  card.replaceWith(next);
  var newList = next.querySelector('.sp-combo-list');
  if (newList) newList.scrollTop = top;
  if (focus) {
    var el = next.querySelector(focus);
    if (el) el.focus({ preventScroll: true });
  }
  drawComboChart(false);
}

function spToggleCombo(key) {
  var row = spUi.comboRow;
  var p = strategyPagePrefs();
  if (row) {
    var shown = comboShown(row, spUi.comboKey);
    var at = shown.indexOf(key);
    if (at === -1) shown.push(key);
    else shown.splice(at, 1);
    var order = comboGroups(row).map(function (g) { return String(g.key); });
    p.combos = { key: spUi.comboKey, shown: order.filter(function (k) { return shown.indexOf(k) !== -1; }) };
  }
  redrawComboCard('[data-sp-combo="' + cssEscape(key) + '"]');
}

function spShowCombos(which) {
  var row = spUi.comboRow;
  var p = strategyPagePrefs();
  if (row) {
    var keys = comboGroups(row).map(function (g) { return String(g.key); });
    p.combos = { key: spUi.comboKey, shown: which === 'all' ? keys : which === 'none' ? [] : keys.slice(0, SP_COMBO_TOP) };
  }
  redrawComboCard('[data-sp-combos="' + cssEscape(which) + '"]');
}

function spSetComboMode(mode) {
  strategyPagePrefs().comboMode = spKeys(SP_COMBO_MODES).indexOf(mode) !== -1 ? mode : 'cumulative';
  redrawComboCard('[data-sp-combo-mode="' + cssEscape(mode) + '"]');
}

function spSetComboBenchmark(on) {
  strategyPagePrefs().comboBenchmark = !!on;
  redrawComboCard('[data-sp-combo-benchmark]');
}

// ---- Page actions ------------------------------------------------------------------------------

function spSelect(key) {
  var p = strategyPagePrefs();
  if (p.selected !== key) spUi.motion = 'switch';
  p.selected = key;
  savePrefs();
  renderStrategiesPage('[data-sp-select="' + cssEscape(key) + '"]');
}

function spSetRange(range) {
  var p = strategyPagePrefs();
  p.range = spKeys(SP_RANGES).indexOf(range) !== -1 ? range : 'all';
  savePrefs();
  spUi.motion = 'numbers';
  renderStrategiesPage('[data-sp="range"][data-sp-value="' + p.range + '"]');
}

function spToggleCompareMode() {
  var p = strategyPagePrefs();
  if (p.comparing) {
    p.comparing = false;
  } else {
    spStartCompare(spGroups(spUi.lastTable || {}));
    spUi.motion = 'compare';
  }
  savePrefs();
  renderStrategiesPage('[data-sp="compare"]');
}

function spTick(key, on) {
  var p = strategyPagePrefs();
  var at = p.compare.indexOf(key);
  if (on && at === -1 && p.compare.length < SP_COMPARE_MAX) p.compare.push(key);
  if (!on && at !== -1) p.compare.splice(at, 1);
  savePrefs();
  spUi.motion = 'numbers';
  renderStrategiesPage('[data-sp-compare="' + cssEscape(key) + '"]');
}

function spToggleChip(name) {
  var p = strategyPagePrefs();
  var groups = spGroups(spUi.lastTable || {});
  var row = spFindRow(groups, p.selected);
  if (!row) return;
  var picked = spPicked(row, spRecord(row.name));
  var at = picked.indexOf(name);
  if (at === -1) picked.push(name);
  else picked.splice(at, 1);
  p.confluence = picked.length ? { key: row.__key, names: picked } : null;
  savePrefs();
  spUi.motion = 'numbers';
  renderStrategiesPage('[data-sp-chip="' + cssEscape(name) + '"]');
}

function onStrategiesClick(event) {
  if (state.tab !== 'strategies') return;
  var t = event.target;
  if (!t || !t.closest || !t.closest('.sp-page')) return;
  var el;
  if ((el = t.closest('[data-sp-select]'))) return spSelect(el.getAttribute('data-sp-select'));
  if ((el = t.closest('[data-sp-chip]'))) return spToggleChip(el.getAttribute('data-sp-chip'));
  if ((el = t.closest('[data-sp-combo]'))) return spToggleCombo(el.getAttribute('data-sp-combo'));
  if ((el = t.closest('[data-sp-combos]'))) return spShowCombos(el.getAttribute('data-sp-combos'));
  if ((el = t.closest('[data-sp-combo-mode]'))) return spSetComboMode(el.getAttribute('data-sp-combo-mode'));
  el = t.closest('[data-sp]');
  if (!el || el.disabled || el.tagName === 'SELECT') return;
  var value = el.getAttribute('data-sp-value');
  switch (el.getAttribute('data-sp')) {
    case 'range': spSetRange(value); break;
    case 'all-time': spSetRange('all'); break;
    case 'compare': spToggleCompareMode(); break;
    case 'new': openStrategyEditor(); break;
    case 'edit': openStrategyEditor(value); break;
    case 'define': openStrategyEditor(null, null, value); break;
    case 'delete':
      var more = el.closest('details');
      if (more) more.open = false;
      openStrategyDelete(value);
      break;
    case 'tag-untagged': openTradesPage({ strategy: SP_UNTAGGED }); break;
    case 'all-trades': openTradesPage({ strategy: value === SP_UNTAGGED ? SP_UNTAGGED : value }); break;
    case 'day': openDayRecap(value); break;
    case 'breakdown':
      strategyPagePrefs().breakdown = spKeys(SP_BREAKDOWNS).indexOf(value) !== -1 ? value : 'sides';
      savePrefs();
      renderStrategiesPage('[data-sp="breakdown"][data-sp-value="' + cssEscape(value) + '"]');
      break;
    default: break;
  }
}

function onStrategiesChange(event) {
  if (state.tab !== 'strategies') return;
  var el = event.target;
  if (!el || !el.closest || !el.closest('.sp-page')) return;
  if (el.hasAttribute('data-sp-compare')) spTick(el.getAttribute('data-sp-compare'), el.checked);
  else if (el.hasAttribute('data-sp-combo-benchmark')) spSetComboBenchmark(el.checked);
  else if (el.getAttribute('data-sp') === 'sort') {
    strategyPagePrefs().sort = spKeys(SP_SORTS).indexOf(el.value) !== -1 ? el.value : 'net';
    savePrefs();
    renderStrategiesPage('[data-sp="sort"]');
  }
}

if (typeof document.addEventListener === 'function' && document.documentElement) {
  document.addEventListener('click', onStrategiesClick);
  document.addEventListener('change', onStrategiesChange);
}

// ---- Entry points other screens call -------------------------------------------------------------

var openStrategiesTab = function () { switchTab('strategies'); };
var renderStrategiesTab = function () { renderStrategiesPage(); };

var openStrategyDetail = function (name) {
  var p = strategyPagePrefs();
  p.selected = name === null || name === undefined ? null : String(name);
  p.comparing = false;
  savePrefs();
  state.tab = 'strategies';
  renderDashboard();
};

var strategiesRenderDashboard = renderDashboard;
renderDashboard = function () {
  if (state.tab === 'strategies') {
    // A redraw from elsewhere (a snapshot refresh, the showcase sync) keeps the focused control.
    renderStrategiesPage(typeof arguments[0] === 'string' ? arguments[0] : spFocusInPage());
    return undefined;
  }
  spUi.shown = false;
  return strategiesRenderDashboard.apply(this, arguments);
};

// ---- Saving and deleting -------------------------------------------------------------------------

// After a save or delete: a fresh snapshot, the range fetched again, the page redrawn and other
// screens told.
async function spAfterChange() {
  try {
    await refreshSnapshot();
  } catch (error) {
    desktop.showError(error);
  }
  spClearRangeCache();
  if (state.tab === 'strategies') renderStrategiesPage();
  document.dispatchEvent(new CustomEvent('qx-strategies-changed'));
}

var reloadStrategies = function () { return spAfterChange(); };

// The row of a name in the range on screen (its trade count names what a rename or delete touches).
function spRowOf(name) {
  var groups = spGroups(spUi.lastTable || {});
  return spFindRow(groups, String(name));
}

function openStrategyDelete(name) {
  var old = document.getElementById('sp-delete-dialog');
  if (old) old.remove();
  var row = spRowOf(name);
  var trades = row ? spTrades(row) : 0;
  var dialog = document.createElement('dialog');
  dialog.id = 'sp-delete-dialog';
  dialog.className = 'appearance-dialog sp-delete-dialog';
  dialog.setAttribute('aria-labelledby', 'sp-delete-title');
  dialog.innerHTML = '<div class="dialog-heading"><h2 id="sp-delete-title">' + escapeHtml('Delete \u201c' + name + '\u201d?') + '</h2>' +
    '<button type="button" class="dialog-close" data-sp-del="close" aria-label="Close">\u00d7</button></div><p>' +
    escapeHtml('Its entry model and pinned examples are removed. ' + (trades
      ? 'Its ' + fmtCount(trades, 'trade') + ' keep the \u201c' + name + '\u201d tag and show under Tags without a strategy, so you can define it again later.'
      : 'No trades are changed.')) + '</p><div class="dialog-actions"><button type="button" class="btn" data-sp-del="cancel">Cancel</button>' +
    '<button type="button" class="btn danger-btn danger-solid" data-sp-del="confirm">Delete strategy</button></div>';
  document.body.appendChild(dialog);
  var busy = false;
  dialog.addEventListener('click', async function (event) {
    if (event.target === dialog) {
      dialog.close();
      return;
    }
    var el = event.target.closest ? event.target.closest('[data-sp-del]') : null;
    if (!el || busy) return;
    var act = el.getAttribute('data-sp-del');
    if (act !== 'confirm') {
      dialog.close();
      return;
    }
    busy = true;
    el.disabled = true;
    try {
      await desktop.invoke('delete_strategy', { name: name });
    } catch (error) {
      busy = false;
      el.disabled = false;
      desktop.showError(error);
      return;
    }
    dialog.close();
    var p = strategyPagePrefs();
    p.selected = null;
    p.compare = p.compare.filter(function (k) { return k !== name; });
    savePrefs();
    await spAfterChange();
    showToast('Strategy deleted');
  });
  dialog.addEventListener('close', function () { dialog.remove(); });
  dialog.showModal();
  var cancel = dialog.querySelector('[data-sp-del="cancel"]');
  if (cancel) cancel.focus();
}

// ---- Strategy builder ----------------------------------------------------------------------------

var SB_STEPS = [['name', 'Name'], ['model', 'Entry model'], ['review', 'Review']];
var SB_SUGGESTIONS = {
  breakout: ['Key level break', 'Volume spike', 'Retest holds', 'With the trend'],
  pullback: ['Higher-timeframe trend', 'Pullback to EMA', 'Support or resistance', 'Rejection candle'],
  reversal: ['Liquidity sweep', 'Divergence', 'Key level', 'Change of structure'],
  'opening range': ['Opening range break', 'Above or below VWAP', 'Pre-market levels', 'Volume confirmation'],
  'vwap bounce': ['VWAP touch', 'With the trend', 'Rejection candle', 'Volume confirmation'],
};

// Unsaved drafts until the page reloads: key -> {draft, step, furthest}.
var sbDrafts = new Map();
var sb = null;

function confluenceSuggestions(name) {
  var own = SB_SUGGESTIONS[String(name === null || name === undefined ? '' : name).trim().toLowerCase()] || [];
  var out = [];
  own.concat(CONFLUENCE_SUGGESTIONS).forEach(function (s) {
    var low = s.toLowerCase();
    if (!out.some(function (o) { return o.toLowerCase() === low; })) out.push(s);
  });
  return out;
}

function sbCopy(draft) {
  return JSON.parse(JSON.stringify(draft));
}

function sbSteps() {
  return sb.editing ? SB_STEPS : SB_STEPS.slice(0, 2);
}

function sbStepKey() {
  return sbSteps()[sb.step][0];
}

// The clash of a draft's name: the message, or null when the name can be saved.
function strategyNameProblem(draft, records) {
  var name = String(draft.name || '').trim();
  if (!name) return 'Give the strategy a name to continue.';
  var low = name.toLowerCase();
  var other = (records || []).filter(function (s) {
    return String(s.name).trim().toLowerCase() === low && s.name !== draft.originalName;
  })[0];
  return other ? 'A strategy called \u201c' + other.name + '\u201d already exists.' : null;
}

function openStrategyEditor(name, step, preset) {
  if (sb && sb.dialog) sb.dialog.close();
  var record = name ? spRecords().filter(function (s) { return s.name === name; })[0] || spRecord(name) : null;
  var fresh;
  var key;
  if (record) {
    key = 'edit:' + record.name;
    fresh = {
      name: record.name, description: record.description || '', confluences: spStrings(record.confluences), color: record.color || '',
      examples: spStrings(record.examples), originalName: record.name,
    };
  } else {
    key = 'new:' + (preset || '');
    fresh = {
      name: preset || '', description: '', confluences: [], color: STRAT_COLORS[spRecords().length % STRAT_COLORS.length], examples: [],
      originalName: null,
    };
  }
  var editing = !!record;
  var stored = sbDrafts.get(key);
  var stepAt = editing ? 2 : 0;
  if (editing && step) {
    var found = SB_STEPS.map(function (s) { return s[0]; }).indexOf(step);
    if (found !== -1) stepAt = found;
  }
  sb = {
    key: key, editing: editing, fresh: fresh, draft: stored ? sbCopy(stored.draft) : sbCopy(fresh),
    step: stored ? stored.step : stepAt, furthest: stored ? stored.furthest : (editing ? 2 : stepAt), restored: !!stored,
    saving: false, done: false, error: null, dialog: null,
  };
  var dialog = document.createElement('dialog');
  dialog.id = 'sb-dialog';
  dialog.className = 'sb-dialog';
  dialog.setAttribute('aria-labelledby', 'sb-title');
  document.body.appendChild(dialog);
  sb.dialog = dialog;
  bindBuilder(dialog, sb);
  sbDraw(0);
  dialog.showModal();
  if (!reducedMotion() && typeof dialog.animate === 'function') dialog.animate([{ opacity: 0 }, { opacity: 1 }], { duration: 260, easing: 'ease-out' });
  sbFocusStep();
}

var openStrategyModalBeforeBuilder = typeof openStrategyModal === 'function' ? openStrategyModal : null;
var openStrategyModal = function (name) {
  if (document.getElementById('strat-modal-host') && openStrategyModalBeforeBuilder) return openStrategyModalBeforeBuilder.apply(this, arguments);
  return openStrategyEditor(name);
};

function sbTitle() {
  var name = String(sb.draft.name || '').trim();
  return name || (sb.editing ? sb.fresh.name : 'New strategy');
}

function sbNameHint() {
  var name = String(sb.draft.name || '').trim();
  if (sb.editing && name !== sb.fresh.name) {
    var row = spRowOf(sb.fresh.name);
    if (row && spTrades(row)) return 'Renaming updates the tag on ' + fmtCount(spTrades(row), 'trade') + '.';
  }
  return 'Short and memorable. It is the tag written onto each trade.';
}

function sbColorValue() {
  return spColor(sb.draft.color, STRAT_COLORS[0]);
}

function sbNameScene() {
  var chosen = STRAT_COLORS.indexOf(sb.draft.color);
  if (chosen === -1) chosen = 0;
  var swatches = STRAT_COLORS.map(function (c, i) {
    var on = i === chosen;
    return '<button type="button" role="radio" class="sb-color" data-sb-color="' + i + '" aria-checked="' + (on ? 'true' : 'false') +
      '" aria-label="Colour ' + (i + 1) + '" tabindex="' + (on ? '0' : '-1') + '" style="--sw:' + c + '"></button>';
  }).join('');
  var name = String(sb.draft.name || '').trim();
  return '<h2 class="sb-question">What do you call this setup?</h2>' +
    '<input type="text" id="sb-name" class="sb-input" maxlength="80" placeholder="e.g. Liquidity sweep OTE" autocomplete="off" value="' +
    escapeAttr(sb.draft.name || '') + '" aria-describedby="sb-name-hint">' +
    '<p class="sb-hint" id="sb-name-hint">' + escapeHtml(sbNameHint()) + '</p>' +
    '<div class="sb-colors" role="radiogroup" aria-label="Colour">' + swatches + '</div>' +
    '<div class="sb-preview"><span class="sb-tag"><i></i><span class="sb-tag-name">' + escapeHtml(name || 'Your strategy') + '</span></span>' +
    '<span class="sb-preview-caption">How the tag looks on a trade</span></div>';
}

function sbModelScene() {
  var list = sb.draft.confluences;
  var items = list.length ? '<ol class="sb-conditions">' + list.map(function (c, i) {
    return '<li class="sb-condition" draggable="true" data-sb-index="' + i + '"><span class="sb-grip" aria-hidden="true">\u2807</span>' +
      '<span class="sb-num">' + (i + 1) + '</span><span class="sb-condition-text">' + escapeHtml(c) + '</span>' +
      '<button type="button" class="sb-icon" data-sb-move="-1" data-sb-index="' + i + '" aria-label="' + escapeAttr('Move ' + c + ' up') + '"' +
      (i === 0 ? ' disabled' : '') + '>\u2191</button>' +
      '<button type="button" class="sb-icon" data-sb-move="1" data-sb-index="' + i + '" aria-label="' + escapeAttr('Move ' + c + ' down') + '"' +
      (i === list.length - 1 ? ' disabled' : '') + '>\u2193</button>' +
      '<button type="button" class="sb-icon" data-sb-remove="' + i + '" aria-label="' + escapeAttr('Remove ' + c) + '">\u00d7</button></li>';
  }).join('') + '</ol>' : '<p class="sb-empty">Nothing yet. Type a condition below or pick a suggestion.</p>';
  var lower = list.map(function (c) { return c.toLowerCase(); });
  var suggestions = confluenceSuggestions(sb.draft.name).filter(function (s) { return lower.indexOf(s.toLowerCase()) === -1; });
  return '<h2 class="sb-question">What\'s your entry model?</h2><p class="sb-hint">The conditions that have to line up before you take it. ' +
    'You tick them on each trade\'s journal card, and the Strategies page shows which ones lift your win rate.</p>' + items +
    '<div class="sb-add"><input type="text" id="sb-condition" class="sb-input" maxlength="80" placeholder="Add a condition and press Enter" ' +
    'autocomplete="off" aria-label="Condition"><button type="button" class="btn" data-sb="add">Add</button></div>' +
    (suggestions.length ? '<div class="sb-suggestions">' + suggestions.map(function (s) {
      return '<button type="button" class="sb-suggestion" data-sb-suggest="' + escapeAttr(s) + '">\uff0b ' + escapeHtml(s) + '</button>';
    }).join('') + '</div>' : '');
}

function sbReviewScene() {
  var list = sb.draft.confluences;
  return '<h2 class="sb-question">Your setup</h2><p class="sb-hint">Select any part to change it.</p><div class="sb-review">' +
    '<button type="button" class="sb-review-part sb-review-name" data-sb-goto="0"><span class="sb-tag"><i></i><span class="sb-tag-name">' +
    escapeHtml(String(sb.draft.name || '').trim() || 'Untitled strategy') + '</span></span></button>' +
    '<button type="button" class="sb-review-part" data-sb-goto="1"><span class="sb-review-label">Entry model</span>' +
    (list.length ? '<ol class="sb-review-list">' + list.map(function (c) { return '<li>' + escapeHtml(c) + '</li>'; }).join('') + '</ol>'
      : '<span class="sb-review-empty">Add the conditions to check</span>') + '<span class="sb-review-edit">Edit</span></button></div>';
}

function sbPrimaryLabel() {
  var key = sbStepKey();
  if (key === 'review') return 'Save changes';
  if (sb.editing) return 'Review';
  if (key === 'model') return sb.draft.confluences.length ? 'Add strategy' : 'Add without conditions';
  return 'Next';
}

function sbDraw(direction) {
  var dialog = sb.dialog;
  var steps = sbSteps();
  var key = sbStepKey();
  var scene = key === 'name' ? sbNameScene() : key === 'model' ? sbModelScene() : sbReviewScene();
  var back = sb.step > 0 && !(sb.editing && key === 'review');
  var dots = steps.map(function (s, i) {
    var current = i === sb.step;
    return '<button type="button" class="sb-dot' + (current ? ' is-current' : '') + '" data-sb-goto="' + i + '" aria-label="' +
      escapeAttr(s[1] + (current ? ' (current)' : '')) + '"' + (i > sb.furthest ? ' disabled' : '') + '></button>';
  }).join('');
  dialog.style.setProperty('--sb-color', sbColorValue());
  dialog.innerHTML = '<div class="sb-shell"><header class="sb-head"><div><p class="eyebrow">' + (sb.editing ? 'EDIT STRATEGY' : 'NEW STRATEGY') +
    '</p><h1 id="sb-title" class="sb-title">' + escapeHtml(sbTitle()) + '</h1></div><div class="sb-head-actions">' +
    (sb.restored ? '<button type="button" class="text-link" data-sb="restart">Start over</button>' : '') +
    '<button type="button" class="sb-close" data-sb="close" aria-label="Close">\u00d7</button></div></header>' +
    (sb.restored && !sb.moved ? '<p class="sb-restored" role="status">Picked up where you left off.</p>' : '') +
    '<div class="sb-stage"><div class="sb-scene" data-step="' + key + '">' + scene + '</div>' +
    '<p class="sb-error" role="alert">' + escapeHtml(sb.error || '') + '</p></div>' +
    '<footer class="sb-foot">' + (back ? '<button type="button" class="btn" data-sb="back">Back</button>' : '<span></span>') +
    '<div class="sb-dots" role="group" aria-label="Steps">' + dots + '</div>' +
    '<button type="button" class="btn accent-btn sb-primary" data-sb="primary"' + (sb.saving ? ' disabled' : '') + '>' + escapeHtml(sbPrimaryLabel()) +
    '</button></footer></div>';
  if (direction && !reducedMotion()) {
    var el = dialog.querySelector('.sb-scene');
    if (el && typeof el.animate === 'function') {
      el.animate([{ transform: 'translateY(' + (direction > 0 ? 26 : -26) + 'px)', opacity: 0 }, { transform: 'none', opacity: 1 }],
        { duration: 420, easing: 'cubic-bezier(.2,1.25,.4,1)' });
    }
  }
}

function sbFocusStep() {
  var d = sb.dialog;
  var key = sbStepKey();
  var el = key === 'name' ? d.querySelector('#sb-name') : key === 'model' ? d.querySelector('#sb-condition') : d.querySelector('.sb-primary');
  if (el) el.focus();
}

function sbShowError(message) {
  sb.error = message;
  var d = sb.dialog;
  var box = d.querySelector('.sb-error');
  if (box) box.textContent = message || '';
  if (!message) return;
  var scene = d.querySelector('.sb-scene');
  if (scene && !reducedMotion() && typeof scene.animate === 'function') {
    scene.animate([{ transform: 'translateX(0)' }, { transform: 'translateX(-8px)' }, { transform: 'translateX(8px)' },
      { transform: 'translateX(-5px)' }, { transform: 'translateX(0)' }], { duration: 280 });
  }
  var input = d.querySelector('#sb-name');
  if (input) input.focus();
}

function sbGo(to) {
  var steps = sbSteps();
  if (to < 0 || to >= steps.length || to === sb.step) return;
  if (sb.step === 0 && to > 0) {
    var problem = strategyNameProblem(sb.draft, spRecords());
    if (problem) {
      sbShowError(problem);
      return;
    }
  }
  var direction = to > sb.step ? 1 : -1;
  sb.step = to;
  sb.furthest = Math.max(sb.furthest, to);
  sb.error = null;
  sb.moved = true;
  sbDraw(direction);
  sbFocusStep();
}

function sbPrimary() {
  var key = sbStepKey();
  if (key === 'review' || (!sb.editing && key === 'model')) {
    sbSave();
    return;
  }
  sbGo(sb.editing ? 2 : sb.step + 1);
}

// Ctrl or Cmd with Enter moves on from any step but the review card.
function sbMoveOn() {
  if (sbStepKey() === 'review') return;
  sbPrimary();
}

function sbAddCondition(text, focusSuggestion) {
  var value = String(text || '').trim();
  var list = sb.draft.confluences;
  var low = value.toLowerCase();
  if (!value || list.some(function (c) { return c.toLowerCase() === low; })) return false;
  list.push(value);
  sb.moved = true;
  sbDraw(0);
  var added = sb.dialog.querySelector('.sb-condition:last-child');
  if (added && !reducedMotion() && typeof added.animate === 'function') added.animate([{ opacity: 0 }, { opacity: 1 }], { duration: 240 });
  var next = focusSuggestion ? sb.dialog.querySelector('.sb-suggestion') : null;
  (next || sb.dialog.querySelector('#sb-condition')).focus();
  return true;
}

function sbMoveCondition(from, to) {
  var list = sb.draft.confluences;
  if (from < 0 || from >= list.length || to < 0 || to >= list.length || from === to) return;
  var item = list.splice(from, 1)[0];
  list.splice(to, 0, item);
  sbDraw(0);
}

function sbRefreshNamePieces() {
  var d = sb.dialog;
  var name = String(sb.draft.name || '').trim();
  var title = d.querySelector('.sb-title');
  if (title) title.textContent = sbTitle();
  var tag = d.querySelector('.sb-preview .sb-tag-name');
  if (tag) tag.textContent = name || 'Your strategy';
  var hint = d.querySelector('#sb-name-hint');
  if (hint) hint.textContent = sbNameHint();
  sbShowError(null);
}

function sbChooseColor(index) {
  var n = STRAT_COLORS.length;
  var i = ((index % n) + n) % n;
  sb.draft.color = STRAT_COLORS[i];
  sb.dialog.style.setProperty('--sb-color', sbColorValue());
  sb.dialog.querySelectorAll('[data-sb-color]').forEach(function (el) {
    var on = Number(el.getAttribute('data-sb-color')) === i;
    el.setAttribute('aria-checked', on ? 'true' : 'false');
    el.tabIndex = on ? 0 : -1;
    if (on) el.focus();
  });
}

function sbClose() {
  if (sb && sb.dialog && sb.dialog.open) sb.dialog.close();
}

async function sbSave() {
  var builder = sb;
  var problem = strategyNameProblem(builder.draft, spRecords());
  if (problem) {
    if (builder.step !== 0) {
      builder.step = 0;
      sbDraw(-1);
    }
    sbShowError(problem);
    return;
  }
  var d = builder.draft;
  var name = String(d.name).trim();
  builder.saving = true;
  var button = builder.dialog.querySelector('.sb-primary');
  if (button) button.disabled = true;
  try {
    await desktop.invoke('save_strategy', {
      name: name, description: d.description || '', confluences: d.confluences || [], color: d.color || '',
      originalName: d.originalName || name, examples: d.examples || [],
    });
  } catch (error) {
    builder.saving = false;
    desktop.showError(error);
    var again = builder.dialog.querySelector('.sb-primary');
    if (again) again.disabled = false;
    return;
  }
  builder.saving = false;
  builder.done = true;
  sbDrafts.delete(builder.key);
  var p = strategyPagePrefs();
  p.selected = name;
  p.comparing = false;
  savePrefs();
  await spAfterChange();
  if (sb !== builder || !builder.dialog.open) return;
  var focusRow = function () {
    var el = document.querySelector('[data-sp-select="' + cssEscape(name) + '"]');
    if (el) el.focus();
  };
  if (builder.editing) {
    showToast('Strategy saved');
    sbClose();
    focusRow();
    return;
  }
  var sparks = '';
  for (var i = 0; i < 10; i++) sparks += '<i style="--a:' + (i * 36) + 'deg"></i>';
  builder.dialog.innerHTML = '<div class="sb-shell sb-finale"><div class="sb-burst" aria-hidden="true"><span class="sb-check">\u2713</span>' + sparks +
    '</div><span class="sb-pill">Strategy added</span><h1 id="sb-title" class="sb-title">' + escapeHtml(name) + '</h1><p class="sb-hint">' +
    'Tag trades with it on the journal card and tick the conditions that were there. Its figures and which conditions pay off build up on the ' +
    'Strategies page.</p><button type="button" class="btn accent-btn" data-sb="done">Done</button></div>';
  builder.onDone = focusRow;
  var done = builder.dialog.querySelector('[data-sb="done"]');
  if (done) done.focus();
}

function bindBuilder(dialog, builder) {
  dialog.addEventListener('close', function () {
    if (!builder.done && JSON.stringify(builder.draft) !== JSON.stringify(builder.fresh)) {
      sbDrafts.set(builder.key, { draft: sbCopy(builder.draft), step: builder.step, furthest: builder.furthest });
    }
    dialog.remove();
    if (sb === builder) sb = null;
  });
  dialog.addEventListener('click', function (event) {
    if (sb !== builder) return;
    var t = event.target;
    var el;
    if ((el = t.closest('[data-sb-color]'))) return sbChooseColor(Number(el.getAttribute('data-sb-color')));
    if ((el = t.closest('[data-sb-goto]'))) return sbGo(Number(el.getAttribute('data-sb-goto')));
    if ((el = t.closest('[data-sb-suggest]'))) return sbAddCondition(el.getAttribute('data-sb-suggest'), true);
    if ((el = t.closest('[data-sb-move]'))) {
      var from = Number(el.getAttribute('data-sb-index'));
      var to = from + Number(el.getAttribute('data-sb-move'));
      sbMoveCondition(from, to);
      // The focus stays on the moved item: the same arrow when it can still move that way.
      var item = dialog.querySelector('.sb-condition[data-sb-index="' + to + '"]');
      var keep = item ? item.querySelector('[data-sb-move="' + el.getAttribute('data-sb-move') + '"]:not(:disabled)') ||
        item.querySelector('[data-sb-move]:not(:disabled)') || item.querySelector('[data-sb-remove]') : null;
      if (keep) keep.focus();
      return;
    }
    if ((el = t.closest('[data-sb-remove]'))) {
      var at = Number(el.getAttribute('data-sb-remove'));
      builder.draft.confluences.splice(at, 1);
      sbDraw(0);
      var n = builder.draft.confluences.length;
      var keep = n ? dialog.querySelector('[data-sb-remove="' + Math.min(at, n - 1) + '"]') : dialog.querySelector('#sb-condition');
      if (keep) keep.focus();
      return;
    }
    el = t.closest('[data-sb]');
    if (!el || el.disabled) return;
    switch (el.getAttribute('data-sb')) {
      case 'close': sbClose(); break;
      case 'back': sbGo(builder.step - 1); break;
      case 'primary': sbPrimary(); break;
      case 'add': sbAddCondition((dialog.querySelector('#sb-condition') || {}).value, false); break;
      case 'restart':
        sbDrafts.delete(builder.key);
        builder.draft = sbCopy(builder.fresh);
        builder.step = builder.editing ? 2 : 0;
        builder.furthest = builder.step;
        builder.restored = false;
        builder.error = null;
        sbDraw(-1);
        sbFocusStep();
        break;
      case 'done':
        sbClose();
        if (builder.onDone) builder.onDone();
        break;
      default: break;
    }
  });
  dialog.addEventListener('input', function (event) {
    if (sb !== builder || event.target.id !== 'sb-name') return;
    builder.draft.name = event.target.value;
    sbRefreshNamePieces();
  });
  dialog.addEventListener('keydown', function (event) {
    if (sb !== builder) return;
    var t = event.target;
    if (t.hasAttribute && t.hasAttribute('data-sb-color')) {
      var delta = event.key === 'ArrowRight' || event.key === 'ArrowDown' ? 1 : event.key === 'ArrowLeft' || event.key === 'ArrowUp' ? -1 : 0;
      if (delta) {
        event.preventDefault();
        sbChooseColor(Number(t.getAttribute('data-sb-color')) + delta);
      }
      return;
    }
    if (event.key !== 'Enter' || builder.done) return;
    if (event.ctrlKey || event.metaKey) {
      event.preventDefault();
      sbMoveOn();
      return;
    }
    if (t.id === 'sb-name') {
      event.preventDefault();
      sbPrimary();
    } else if (t.id === 'sb-condition') {
      event.preventDefault();
      if (String(t.value).trim()) sbAddCondition(t.value, false);
      else sbPrimary();
    }
  });
  var dragged = null;
  dialog.addEventListener('dragstart', function (event) {
    var li = event.target.closest ? event.target.closest('.sb-condition') : null;
    if (!li) return;
    dragged = Number(li.getAttribute('data-sb-index'));
    if (event.dataTransfer) {
      event.dataTransfer.effectAllowed = 'move';
      event.dataTransfer.setData('text/plain', String(dragged));
    }
  });
  dialog.addEventListener('dragover', function (event) {
    if (dragged !== null && event.target.closest && event.target.closest('.sb-condition')) event.preventDefault();
  });
  dialog.addEventListener('drop', function (event) {
    var li = event.target.closest ? event.target.closest('.sb-condition') : null;
    if (!li || dragged === null) return;
    event.preventDefault();
    sbMoveCondition(dragged, Number(li.getAttribute('data-sb-index')));
    dragged = null;
  });
  dialog.addEventListener('dragend', function () { dragged = null; });
}
