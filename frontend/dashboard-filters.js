/*
 * dashboard-filters.js: which snapshot the page draws, and the account screens.
 *
 * - Two snapshots: the account-wide one (state.full) and, while a time range or strategy filter
 *   is set, a filtered one (state.view). state.data reads the filtered one on the workspace tabs
 *   and the account-wide one elsewhere; every figure in both comes from the backend.
 * - The filter bar (range buttons, custom dates, the strategy menu, the status line) and the
 *   empty states of a filter that matches nothing.
 * - The Total P&L figures: net or equity, the record line and the Performance block.
 * - The accounts dialog (switch, add, delete), the account settings dialog (name, balance,
 *   currency, breakeven, costs, trade times, setup) and its rule editor.
 *
 * Replies to a request that a newer one has overtaken are dropped by comparing counters
 * (viewRequest for filtered loads, accountRequest for account switches). Controls carry data-
 * attributes read by delegated listeners; no markup holds a handler, and every value from data
 * is escaped where it lands.
 */

// "1 trade", "2 trades", "0 trades".
function fmtCount(n, word) {
  return n + ' ' + word + (n === 1 ? '' : 's');
}

// A value for a quoted CSS attribute selector: [data-x="…"].
function cssEscape(value) {
  var text = value === null || value === undefined ? '' : String(value);
  if (typeof CSS === 'object' && CSS && typeof CSS.escape === 'function') return CSS.escape(text);
  return text.replace(/[\\"]/g, '\\$&').replace(/\n/g, '\\a ');
}

// The local calendar date of a date value as YYYY-MM-DD.
function localIso(date) {
  var d = date instanceof Date ? date : new Date(date);
  var pad = function (v) { return (v < 10 ? '0' : '') + v; };
  return d.getFullYear() + '-' + pad(d.getMonth() + 1) + '-' + pad(d.getDate());
}

// An amount without a plus sign, in the view's currency (or the one given).
function fmtMoney(amount, currency) {
  return formatMoney(amount, currency === undefined ? {} : { currency: currency });
}

// The money format with "+" for gains when asked, and a true minus sign for losses.
function signedMoney(amount, sign) {
  return formatMoney(amount, { sign: !!sign }).replace(/^-/, '\u2212');
}

function errorMessage(error) {
  return String(error && error.message !== undefined ? error.message : error);
}

// ---- The filter --------------------------------------------------------------------------------

var FILTER_RANGES = [['all', 'All time'], ['day', 'Day'], ['week', 'Week'], ['month', 'Month'], ['3m', '3 months'], ['custom', 'Custom']];

function isWorkspaceTab() {
  return state.tab === 'overview' || state.tab === 'journal';
}

// Tabs that draw the filtered view: the workspace tabs and the Mistakes page, whose period
// follows the dashboard filters too.
function filteredViewTab() {
  return isWorkspaceTab() || state.tab === 'mistakes';
}

function normalizeFilter(filter) {
  var f = filter && typeof filter === 'object' && !Array.isArray(filter) ? filter : {};
  var range = FILTER_RANGES.some(function (r) { return r[0] === f.range; }) ? f.range : 'all';
  var seen = {};
  var strategies = (Array.isArray(f.strategies) ? f.strategies : []).filter(function (name) {
    if (typeof name !== 'string' || name.trim() === '' || hasOwn(seen, name)) return false;
    seen[name] = true;
    return true;
  });
  return {
    range: range,
    start: typeof f.start === 'string' ? f.start : '',
    end: typeof f.end === 'string' ? f.end : '',
    strategies: strategies,
  };
}

prefs.filter = normalizeFilter(prefs.filter);

function filterActive() {
  var f = prefs.filter;
  return f.range !== 'all' || f.strategies.length > 0;
}

// The filter as the dashboard command takes it.
function filterArg() {
  var f = prefs.filter;
  var custom = f.range === 'custom';
  return {
    range: f.range,
    start: custom ? (f.start || null) : null,
    end: custom ? (f.end || null) : null,
    strategies: f.strategies.slice(),
  };
}

// state.data follows the tab: the filtered view on the workspace and Mistakes tabs when there is
// one, else the account-wide snapshot. Assigning a snapshot makes it the account-wide one and drops the view.
(function ownSnapshots() {
  var first = state.data || null;
  state.full = first;
  state.view = null;
  state.filterError = '';
  state.viewLoading = false;
  state.strategyMenuOpen = false;
  Object.defineProperty(state, 'data', {
    configurable: true,
    enumerable: true,
    get: function () { return filteredViewTab() && state.view ? state.view : state.full; },
    set: function (value) {
      state.full = value;
      state.view = null;
    },
  });
  // The drawn snapshot's starting balance (null when an included account has none); the boot's
  // old workspace-wide write is ignored.
  Object.defineProperty(state, 'startingBalance', {
    configurable: true,
    enumerable: true,
    get: function () {
      var snap = state.data;
      var balance = snap && snap.balance && typeof snap.balance === 'object' ? snap.balance.startingBalance : null;
      return typeof balance === 'number' && isFinite(balance) ? balance : null;
    },
    set: function () {},
  });
})();

var viewRequest = 0;

// Loads the filtered snapshot for the current filter. Resolves to true when this load was still
// the newest when it settled (the caller may then draw it).
function loadView() {
  var request = ++viewRequest;
  state.filterError = '';
  if (!filterActive()) {
    state.view = null;
    state.viewLoading = false;
    return Promise.resolve(true);
  }
  state.viewLoading = true;
  return desktop.invoke('dashboard', { accountId: prefs.account, filter: filterArg() }).then(function (data) {
    if (request !== viewRequest) return false;
    state.view = data;
    state.viewLoading = false;
    return true;
  }, function (error) {
    if (request !== viewRequest) return false;
    state.view = null;
    state.filterError = errorMessage(error);
    state.viewLoading = false;
    return true;
  });
}

function viewPending() {
  return isWorkspaceTab() && filterActive() && !state.view;
}

// After any change in the account dialogs: the account-wide snapshot again, then the view. A
// refresh overtaken by an account switch leaves the switch's snapshot alone.
refreshSnapshot = function () {
  var switchAt = accountRequest;
  return desktop.invoke('dashboard', { accountId: prefs.account }).then(function (data) {
    if (switchAt !== accountRequest) return undefined;
    state.data = data;
    state.strategies = data ? data.strategies : undefined;
    return loadView().then(function () { return undefined; });
  });
};

function applyFilter(change, focus) {
  change(prefs.filter);
  prefs.filter = normalizeFilter(prefs.filter);
  savePrefs();
  if (focus) state.restoreFocus = focus;
  // The view's arrival draws the page again; the control that changed keeps the focus unless the
  // trader has moved on.
  loadView().then(function (current) {
    if (!current) return;
    var active = document.activeElement;
    if (focus && (!active || active === document.body || (active.matches && active.matches(focus)))) state.restoreFocus = focus;
    renderDashboard();
  });
  renderDashboard();
}

function setFilterRange(range) {
  applyFilter(function (f) {
    f.range = range;
    if (range === 'custom' && (!f.start || !f.end)) {
      var full = state.full && state.full.filter;
      var today = full && typeof full.today === 'string' && full.today ? full.today : localIso(new Date());
      var p = today.split('-').map(Number);
      var start = new Date(p[0], p[1] - 1, p[2] - 29, 12);
      f.end = today;
      f.start = localIso(start);
    }
  }, rangeButtonSelector(range));
}

// The range's button in the filter bar, or in the heading where the page has one: Custom in its
// menu, which stays open for the dates, else the menu's button, as the menu closes.
function rangeButtonSelector(range) {
  var value = '[data-range="' + cssEscape(range) + '"]';
  return '[data-act="filter-range"]' + value + ', ' + (range === 'custom' ? '[data-act="ws-range"]' + value : '[data-act="ws-range-menu"]');
}

function setCustomDate(which, value) {
  applyFilter(function (f) {
    if (which === 'start' || which === 'end') f[which] = String(value || '');
  }, '[data-filter-date="' + (which === 'end' ? 'end' : 'start') + '"]');
}

function toggleStrategyFilter(input) {
  var name = input.value;
  var on = !!input.checked;
  state.strategyMenuOpen = true;
  applyFilter(function (f) {
    f.strategies = f.strategies.filter(function (s) { return s !== name; });
    if (on) f.strategies.push(name);
  }, '[data-act="filter-strategy"][value="' + cssEscape(name) + '"]');
}

function clearStrategyFilter() {
  applyFilter(function (f) { f.strategies = []; }, '.strategy-filter > summary');
}

function clearDashboardFilters() {
  applyFilter(function (f) {
    f.range = 'all';
    f.strategies = [];
  }, rangeButtonSelector('all'));
}

function strategyOptions() {
  var snap = state.full || {};
  var options = snap.strategyOptions && typeof snap.strategyOptions === 'object' ? snap.strategyOptions : {};
  return {
    strategies: Array.isArray(options.strategies) ? options.strategies : [],
    untagged: Number(options.untagged) || 0,
    untaggedValue: typeof options.untaggedValue === 'string' && options.untaggedValue ? options.untaggedValue : '__untagged__',
  };
}

function strategyFilterName(name) {
  return name === strategyOptions().untaggedValue ? 'Untagged' : name;
}

function strategySummaryText(list) {
  var names = Array.isArray(list) ? list : prefs.filter.strategies;
  if (!names.length) return 'All strategies';
  if (names.length <= 2) return names.map(strategyFilterName).join(' or ');
  return names.length + ' strategies';
}

function rangeLabel(range) {
  var hit = FILTER_RANGES.find(function (r) { return r[0] === range; });
  return hit ? hit[1] : 'All time';
}

function strategySwatchColor(color) {
  return typeof color === 'string' && /^#[0-9a-f]{3,8}$/i.test(color) ? color : '';
}

function strategyOptionHtml(value, label, count, color) {
  var checked = prefs.filter.strategies.indexOf(value) !== -1;
  var swatch = strategySwatchColor(color);
  return '<label class="strategy-option"><input type="checkbox" data-act="filter-strategy" value="' + escapeAttr(value) + '"' +
    (checked ? ' checked' : '') + '>' +
    '<span class="strategy-swatch"' + (swatch ? ' style="background:' + swatch + '"' : '') + '></span>' +
    '<span class="strategy-option-name">' + escapeHtml(label) + '</span>' +
    '<span class="strategy-option-count">' + escapeHtml(fmtCount(Number(count) || 0, 'trade')) + '</span></label>';
}

function accountTradeCount(snap) {
  var f = snap && snap.filter;
  if (f && typeof f.accountTrades === 'number') return f.accountTrades;
  return Number(snap && snap.analytics && snap.analytics.totalTrades) || 0;
}

function filterBarStatusHtml() {
  var inner;
  if (state.filterError) {
    inner = escapeHtml(state.filterError);
  } else if (viewPending()) {
    inner = 'Applying filters…';
  } else if (filterActive() && state.view) {
    var f = state.view.filter || {};
    inner = 'Showing <b>' + escapeHtml(f.label || rangeLabel(prefs.filter.range)) + '</b> / ' +
      escapeHtml(strategySummaryText()) + ' / ' +
      escapeHtml((Number(f.matchedTrades) || 0) + ' of ' + fmtCount(accountTradeCount(state.view), 'trade'));
  } else {
    inner = 'Showing <b>All time</b> / All strategies / ' + escapeHtml(fmtCount(accountTradeCount(state.full), 'trade'));
  }
  return '<p class="filter-status" role="status" aria-live="polite"><span>' + inner + '</span>' +
    (filterActive() ? ' <button type="button" class="text-link" data-act="clear-filters">Clear filters</button>' : '') + '</p>';
}

function filterBarHtml() {
  var f = prefs.filter;
  var active = filterActive();
  var ranges = '<div class="filter-ranges" role="group" aria-label="Time range">' + FILTER_RANGES.map(function (r) {
    var on = f.range === r[0];
    return '<button type="button" class="filter-range' + (on ? ' is-on' : '') + '" data-act="filter-range" data-range="' + r[0] +
      '" aria-pressed="' + (on ? 'true' : 'false') + '">' + escapeHtml(r[1]) + '</button>';
  }).join('') + '</div>';
  var dates = '';
  if (f.range === 'custom') {
    dates = '<div class="filter-dates"><label>From <input type="date" data-filter-date="start" value="' + escapeAttr(f.start) + '"' +
      (f.end ? ' max="' + escapeAttr(f.end) + '"' : '') + '></label>' +
      '<label>To <input type="date" data-filter-date="end" value="' + escapeAttr(f.end) + '"' +
      (f.start ? ' min="' + escapeAttr(f.start) + '"' : '') + '></label></div>';
  }
  var options = strategyOptions();
  var listed = {};
  var items = options.strategies.map(function (s) {
    var name = s && typeof s.name === 'string' ? s.name : '';
    if (!name || hasOwn(listed, name)) return '';
    listed[name] = true;
    return strategyOptionHtml(name, name, s.trades, s.color);
  }).join('');
  if (options.untagged > 0 || f.strategies.indexOf(options.untaggedValue) !== -1) {
    listed[options.untaggedValue] = true;
    items += strategyOptionHtml(options.untaggedValue, 'Untagged', options.untagged, '');
  }
  f.strategies.forEach(function (name) {
    if (hasOwn(listed, name)) return;
    listed[name] = true;
    items += strategyOptionHtml(name, name + ' (no trades)', 0, '');
  });
  var chosen = f.strategies.length;
  var menu = '<details class="strategy-filter"' + (state.strategyMenuOpen ? ' open' : '') + '>' +
    '<summary><span class="strategy-filter-label">Strategy</span> <span class="strategy-filter-summary">' +
    escapeHtml(strategySummaryText()) + '</span>' + (chosen ? '<span class="filter-count">' + chosen + '</span>' : '') + '</summary>' +
    '<div class="strategy-menu"><p class="strategy-menu-note">Trades matching any selected strategy are shown. Nothing selected shows every trade.</p>' +
    '<div class="strategy-options">' + items + '</div>' +
    (chosen ? '<button type="button" class="text-link" data-act="clear-strategies">Clear strategies</button>' : '') + '</div></details>';
  return '<section class="filter-bar' + (active ? ' is-filtered' : '') + '" aria-label="Dashboard filters">' +
    ranges + dates + menu + filterBarStatusHtml() + '</section>';
}

// True when the drawn snapshot shows no trades at all, filter or not.
function noTradesYet() {
  if (state.filterError || viewPending()) return false;
  var f = state.data && state.data.filter;
  if (!f) return false;
  return Number(f.matchedTrades) === 0 && Number(f.accountTrades) === 0;
}

function filterEmptyHtml() {
  if (state.filterError) {
    return '<section class="filter-empty" role="status"><h2>The filter could not be applied</h2><p>' + escapeHtml(state.filterError) +
      '</p><button type="button" class="btn" data-act="clear-filters">Clear filters</button></section>';
  }
  if (viewPending()) return '<section class="filter-empty" role="status"><p>Applying filters…</p></section>';
  var snap = state.data;
  var f = snap && snap.filter;
  if (!f || Number(f.matchedTrades) > 0) return '';
  var account = accountDisplayName(prefs.account);
  if (!Number(f.accountTrades)) {
    return '<section class="filter-empty"><h2>No trades yet</h2><p>' +
      escapeHtml(account + ' has no trades yet. Your widgets fill in as soon as you import some.') +
      '</p><button type="button" class="btn accent-btn" data-act="add-trades">＋ Add trades</button></section>';
  }
  var time = !!f.timeActive;
  var strat = !!f.strategyActive;
  var text = account + ' has ' + fmtCount(Number(f.accountTrades), 'trade') + ', but none' +
    (time ? ' in ' + (f.label || rangeLabel(prefs.filter.range)) : '') +
    (time && strat ? ' and ' : strat ? ' ' : '') +
    (strat ? 'tagged ' + strategySummaryText(Array.isArray(f.strategies) ? f.strategies : prefs.filter.strategies) : '') + '.';
  return '<section class="filter-empty"><h2>No trades match these filters</h2><p>' + escapeHtml(text) + '</p><div class="dialog-actions">' +
    (time ? '<button type="button" class="btn" data-act="filter-range" data-range="all">Show all time</button>' : '') +
    (strat ? '<button type="button" class="btn" data-act="clear-strategies">Clear strategy filter</button>' : '') + '</div></section>';
}

PAGE_ACTIONS['filter-range'] = function (el) { setFilterRange(el.getAttribute('data-range')); };
PAGE_ACTIONS['filter-strategy'] = function (el) { toggleStrategyFilter(el); };
PAGE_ACTIONS['clear-strategies'] = function () { clearStrategyFilter(); };
PAGE_ACTIONS['clear-filters'] = function () { clearDashboardFilters(); };

if (typeof document.addEventListener === 'function') {
  document.addEventListener('change', function (event) {
    var el = event.target;
    if (!el || !el.getAttribute || !el.hasAttribute('data-filter-date')) return;
    setCustomDate(el.getAttribute('data-filter-date'), el.value);
  });
  // toggle does not bubble; the capture phase still passes the document.
  document.addEventListener('toggle', function (event) {
    var el = event.target;
    if (el && el.classList && el.classList.contains('strategy-filter')) state.strategyMenuOpen = el.open;
  }, true);
}

// Draws the filtered view when one is due (and asks for it once), then puts the focus back on
// the control that changed.
var filtersRenderDashboard = renderDashboard;
renderDashboard = function () {
  if (filteredViewTab() && filterActive() && !state.view && !state.filterError && !state.viewLoading) {
    loadView().then(function (current) { if (current) renderDashboard(); });
  }
  var result = filtersRenderDashboard.apply(this, arguments);
  if (state.restoreFocus) focusAfterRender();
  return result;
};

var filtersRightSidebar = rightSidebar;
rightSidebar = function () {
  var html = filtersRightSidebar.apply(this, arguments).replace('<aside class="qx-rightbar"', '<aside tabindex="0" class="qx-rightbar"');
  if (!isWorkspaceTab() || !(state.filterError || viewPending())) return html;
  var open = html.indexOf('>', html.indexOf('<aside')) + 1;
  var close = html.lastIndexOf('</aside>');
  if (open <= 0 || close < open) return html;
  return html.slice(0, open) + '<p class="rail-note">' + (state.filterError ? 'Filters could not be applied.' : 'Applying filters…') +
    '</p>' + html.slice(close);
};

// ---- Total P&L -----------------------------------------------------------------------------------

function filterBalance() {
  var snap = state && state.data;
  return snap && snap.balance && typeof snap.balance === 'object' ? snap.balance : {};
}

// Equity needs a starting balance for every account shown.
function totalEquityAvailable() {
  var start = filterBalance().equityStart;
  return start !== null && start !== undefined;
}

function totalShowsEquity() {
  return state.equityMode === 'equity' && totalEquityAvailable();
}

function setTotalMode(mode) {
  var next = mode === 'equity' && totalEquityAvailable() ? 'equity' : 'pnl';
  if (state.equityMode === next) return;
  state.equityMode = next;
  desktop.invoke('save_user_setting', { key: 'equityMode', value: next }).catch(desktop.showError);
  renderDashboard();
}

// Which accounts keep equity from showing: those without a starting balance.
function equityUnavailableText() {
  var missing = filterBalance().missingAccounts;
  var names = (Array.isArray(missing) ? missing : []).map(function (a) {
    return a && typeof a === 'object' ? accountDisplayName(a.id || a.name) : accountDisplayName(a);
  }).filter(Boolean);
  if (!names.length) return 'Set a starting balance to see equity.';
  return 'Set a starting balance for ' + names.join(', ') + ' to see equity.';
}

function totalSnap(key) {
  var snap = state.data || {};
  var value = snap[key];
  return value && typeof value === 'object' ? value : {};
}

function shortDays(first, last) {
  if (first === last) return formatDate(first, 'short');
  var style = first.slice(0, 4) !== last.slice(0, 4) ? 'shortYear' : 'short';
  return formatDate(first, style) + ' – ' + formatDate(last, style);
}

// The range label, then the days it spans: the filter's own dates when the range has them, else
// the first and last traded day.
function totalPeriodText() {
  var f = totalSnap('filter');
  var label = f.label || rangeLabel(prefs.filter.range);
  var first = '';
  var last = '';
  if (f.timeActive && f.start && f.end) {
    first = String(f.start);
    last = String(f.end);
  } else {
    var days = Object.keys(totalSnap('calendarTrades')).filter(function (d) { return /^\d{4}-\d{2}-\d{2}$/.test(d); }).sort();
    if (days.length) {
      first = days[0];
      last = days[days.length - 1];
    }
  }
  return first ? label + ' · ' + shortDays(first, last) : label;
}

function statFigure(label, valueHtml, caption, tone) {
  return '<div class="total-stat"><span class="total-stat-label">' + escapeHtml(label) + '</span>' +
    '<span class="total-stat-value' + (tone ? ' ' + tone : '') + '">' + valueHtml + '</span>' +
    '<span class="total-stat-caption">' + escapeHtml(caption) + '</span></div>';
}

// The Performance block: expectancy, profit factor, average win and loss, max drawdown.
function totalStatsHtml() {
  var a = totalSnap('analytics');
  var net = Number(totalSnap('statsRaw').total) || 0;
  var trades = Number(a.totalTrades) || 0;
  var expectancy = trades ? escapeHtml(signedMoney(net / trades, true)) : '—';
  var gp = Math.abs(raw(a.grossProfit));
  var gl = Math.abs(raw(a.grossLoss));
  var pf = gl > 0 ? (gp / gl).toFixed(2) : gp > 0 ? '∞' : '—';
  var win = Math.abs(raw(a.avgWin));
  var loss = Math.abs(raw(a.avgLoss));
  var max = totalSnap('drawdown').max;
  var drawdown;
  if (max && typeof max === 'object' && typeof max.depth === 'number' && isFinite(max.depth)) {
    drawdown = signedMoney(-Math.abs(max.depth)) +
      (typeof max.percent === 'number' && isFinite(max.percent) ? ' (' + Math.abs(max.percent).toFixed(1) + '%)' : '');
  } else if (a.maxDrawdown !== undefined && a.maxDrawdown !== null && raw(a.maxDrawdown) !== 0) {
    drawdown = signedMoney(-Math.abs(raw(a.maxDrawdown)));
  } else {
    drawdown = fmtMoney(0);
  }
  return '<div class="total-stats" role="group" aria-label="Performance"><h3 class="total-stats-title">Performance</h3>' +
    '<div class="total-stats-grid">' +
    statFigure('Expectancy', expectancy, 'Per trade · ' + fmtCount(trades, 'trade'), trades ? pnlTone(net / trades) : '') +
    statFigure('Profit factor', escapeHtml(pf), 'Gross profit / gross loss') +
    statFigure('Avg win / loss', escapeHtml(fmtMoney(win) + ' / ' + fmtMoney(loss)),
      win > 0 && loss > 0 ? '1 : ' + (win / loss).toFixed(2) : 'No ratio yet') +
    statFigure('Max drawdown', escapeHtml(drawdown), 'Peak-to-trough decline') + '</div></div>';
}

function totalWidgetHtml() {
  var balance = filterBalance();
  var f = totalSnap('filter');
  var figure;
  if (totalShowsEquity()) {
    var caption = balance.rangeEndsBeforeToday && balance.asOf
      ? 'EQUITY ON ' + formatDate(String(balance.asOf).slice(0, 10)).toUpperCase() : 'ACCOUNT EQUITY';
    var ret = totalSnap('charts').returnPercent;
    var hasReturn = typeof ret === 'number' && isFinite(ret);
    figure = '<p class="total-caption">' + escapeHtml(caption) + '</p>' +
      '<div class="total-figure">' + escapeHtml(fmtMoney(balance.currentEquity)) + '</div>' +
      '<p class="total-net">Net profit' + (f.timeActive ? ' in range' : '') + ' <span class="' + pnlTone(balance.netProfit) + '">' +
      escapeHtml(signedMoney(balance.netProfit, true)) + '</span>' +
      (hasReturn ? ' <span class="total-return">' + escapeHtml((ret > 0 ? '+' : '') + ret.toFixed(2) + '% return') + '</span>' : '') + '</p>';
  } else {
    var net = totalSnap('statsRaw').total;
    figure = '<p class="total-caption">NET PROFIT &amp; LOSS</p><div class="total-figure ' + pnlTone(net) + '">' +
      escapeHtml(signedMoney(Number(net) || 0, true)) + '</div>';
  }
  var a = totalSnap('analytics');
  var be = Number(a.breakeven) || 0;
  var record = fmtWinRate(state.data && state.data.winRate) + ' win rate · ' + (Number(a.wins) || 0) + ' wins / ' +
    (Number(a.losses) || 0) + ' losses' + (be ? ' / ' + be + ' BE' : '');
  return '<div class="total-widget">' + figure + '<p class="total-record">' + escapeHtml(record) + '</p>' +
    (typeof showTotalPerformance === 'function' && showTotalPerformance() ? totalStatsHtml() : '') + '</div>';
}

var filtersWidgetContent = widgetContent;
widgetContent = function (id) {
  if (id === 'total') return totalWidgetHtml();
  return filtersWidgetContent.apply(this, arguments);
};

var filtersWidgetHtml = widgetHtml;
widgetHtml = function (id) {
  var html = filtersWidgetHtml.apply(this, arguments);
  if (id !== 'total') return html;
  return html.replace('</h2>', '<span class="widget-period">' + escapeHtml(totalPeriodText()) + '</span></h2>');
};

// ---- Icons ---------------------------------------------------------------------------------------

var gearIcon = '<svg viewBox="0 0 24 24" width="16" height="16" aria-hidden="true" fill="none" stroke="currentColor" stroke-width="1.6"' +
  ' stroke-linecap="round" stroke-linejoin="round"><circle cx="12" cy="12" r="3"/><path d="M12 2v3M12 19v3M4.2 4.2l2.1 2.1M17.7 17.7l2.1 2.1' +
  'M2 12h3M19 12h3M4.2 19.8l2.1-2.1M17.7 6.3l2.1-2.1"/></svg>';

var WORDMARK = '<b class="qx-word">quill<span>mark</span></b>';

// ---- Account switching ---------------------------------------------------------------------------

var accountRequest;
if (typeof accountRequest !== 'number') accountRequest = 0;
// The account whose snapshot the page holds; a failed switch returns to it.
var accountShown = prefs.account;

function closeAccountsDialog() {
  var dialog = document.getElementById('accounts-dialog');
  if (dialog) {
    if (dialog.open) dialog.close();
    dialog.remove();
  }
}

function selectAccount(id) {
  var request = ++accountRequest;
  closeAccountsDialog();
  prefs.account = id;
  return desktop.invoke('dashboard', { accountId: id }).then(function (data) {
    if (request !== accountRequest) return undefined;
    accountShown = id;
    state.data = data;
    state.strategies = data ? data.strategies : undefined;
    state.stratView = null;
    state.journalBadgeDismissed = false;
    if (typeof closeDrawer === 'function') closeDrawer();
    savePrefs();
    loadView().then(function (current) { if (current && request === accountRequest) renderDashboard(); });
    if (request === accountRequest) renderDashboard();
    return undefined;
  }, function (error) {
    if (request !== accountRequest) return;
    prefs.account = accountShown;
    desktop.showError(error);
  });
}

function accountBalanceText(account) {
  var balance = accountBalance(account.id);
  return balance === null ? 'No starting balance'
    : 'Starting balance ' + formatMoney(balance, { currency: account.currency || 'USD' });
}

function accountLogo(name) {
  return Array.from(String(name)).slice(0, 2).join('');
}

function accountRowHtml(account) {
  var id = String(account.id);
  var name = accountDisplayName(id);
  var selected = prefs.account === id;
  return '<div class="account-row"><button type="button" class="account-option' + (selected ? ' is-selected' : '') +
    '" data-acct="select" data-id="' + escapeAttr(id) + '"' + (selected ? ' aria-current="true"' : '') + '>' +
    '<span class="account-logo" aria-hidden="true">' + escapeHtml(accountLogo(name)) + '</span>' +
    '<span class="account-text"><strong>' + escapeHtml(name) + '</strong><small>' +
    escapeHtml(fmtCount(Number(account.tradeCount) || 0, 'trade') + ' · ' + accountBalanceText(account)) + '</small></span>' +
    (selected ? '<span class="account-check" aria-hidden="true">✓</span>' : '') + '</button>' +
    '<button type="button" class="account-icon-btn" data-acct="settings" data-id="' + escapeAttr(id) + '" aria-label="' +
    escapeAttr('Settings for ' + name) + '" title="Account settings">' + gearIcon + '</button>' +
    '<button type="button" class="account-icon-btn account-delete" data-acct="delete" data-id="' + escapeAttr(id) + '" aria-label="' +
    escapeAttr('Delete ' + name) + '" title="Delete account">' + (typeof trashIcon === 'string' ? trashIcon : '×') + '</button></div>';
}

function addAccountButtonHtml() {
  return '<div class="account-add" data-add-host><button type="button" class="account-option account-add-row" data-acct="add">' +
    '<span class="account-logo" aria-hidden="true">＋</span><span class="account-text"><strong>Add account</strong>' +
    '<small>A new, empty account to import trades into</small></span></button></div>';
}

function showAccounts(notice) {
  closeAccountsDialog();
  var accounts = (state.full && Array.isArray(state.full.accounts) ? state.full.accounts : []).filter(function (a) {
    return a && a.id !== undefined && a.id !== null;
  });
  var withBalance = accounts.filter(function (a) { return accountBalance(a.id) !== null; }).length;
  var all = prefs.account === 'all';
  var dialog = document.createElement('dialog');
  dialog.id = 'accounts-dialog';
  dialog.className = 'accounts-dialog appearance-dialog';
  dialog.setAttribute('aria-labelledby', 'accounts-title');
  dialog.innerHTML = '<form method="dialog">' +
    '<div class="dialog-heading"><h2 id="accounts-title">Trading accounts</h2>' +
    '<button type="button" class="dialog-close" data-acct="close" aria-label="Close accounts">×</button></div>' +
    '<p class="accounts-intro">Select an account. Use the settings button to set its name and starting balance.</p>' +
    (notice ? '<p class="accounts-notice" role="status">' + escapeHtml(notice) + '</p>' : '') +
    '<div class="account-list">' +
    '<div class="account-row"><button type="button" class="account-option' + (all ? ' is-selected' : '') + '" data-acct="select" data-id="all"' +
    (all ? ' aria-current="true"' : '') + '><span class="account-logo" aria-hidden="true">⊞</span><span class="account-text">' +
    '<strong>All accounts</strong><small>Combined performance' +
    (accounts.length ? escapeHtml(' · balances set for ' + withBalance + ' of ' + accounts.length) : '') + '</small></span>' +
    (all ? '<span class="account-check" aria-hidden="true">✓</span>' : '') + '</button></div>' +
    accounts.map(accountRowHtml).join('') + addAccountButtonHtml() + '</div></form>';
  document.body.appendChild(dialog);
  bindAddAccount(dialog);
  dialog.showModal();
  return dialog;
}

function addFormHtml() {
  return '<div class="account-new" role="group" aria-labelledby="account-new-title"><h3 id="account-new-title">New account</h3>' +
    '<label class="account-field">Account name<input type="text" maxlength="32" data-new="name" placeholder="e.g. Funded 50K" autocomplete="off"></label>' +
    '<label class="account-field">Starting balance <span class="field-optional">(optional)</span>' +
    '<input type="text" inputmode="decimal" data-new="balance" placeholder="e.g. 50,000" autocomplete="off"></label>' +
    '<p class="account-new-status" role="status" aria-live="polite"></p>' +
    '<div class="dialog-actions"><button type="button" class="btn" data-acct="add-cancel">Cancel</button>' +
    '<button type="button" class="btn accent-btn" data-acct="create">Create account</button></div></div>';
}

// The accounts dialog's controls, delegated once per dialog.
function bindAddAccount(dialog) {
  var actions = {
    close: function () { dialog.close(); },
    select: function (el) { selectAccount(el.getAttribute('data-id')); },
    settings: function (el) { showAccountSettings(el.getAttribute('data-id')); },
    delete: function (el) { confirmDeleteAccount(el.getAttribute('data-id')); },
    add: function (el) {
      var host = el.closest('[data-add-host]');
      host.innerHTML = addFormHtml();
      host.querySelector('[data-new="name"]').focus();
      host.scrollIntoView({ block: 'nearest' });
    },
    'add-cancel': function (el) {
      var host = el.closest('[data-add-host]');
      host.outerHTML = addAccountButtonHtml();
      var row = dialog.querySelector('[data-acct="add"]');
      if (row) row.focus();
    },
    create: function (el) { createAccount(el.closest('[data-add-host]')); },
    'created-rules': function (el) {
      var id = el.getAttribute('data-id');
      selectAccount(id).then(function () { if (prefs.account === id) openAccountRules(id); });
    },
    'created-later': function (el) {
      var id = el.getAttribute('data-id');
      var name = el.getAttribute('data-name');
      selectAccount(id).then(function () {
        if (prefs.account !== id || typeof tradesToast !== 'function') return;
        tradesToast('Created “' + name + '”. Add trades to it with Add trades.', {
          label: 'Add trades',
          run: function () { openImporter(); },
        });
      });
    },
  };
  dialog.addEventListener('click', function (event) {
    if (event.target === dialog) {
      dialog.close();
      return;
    }
    var el = event.target.closest ? event.target.closest('[data-acct]') : null;
    if (!el || el.disabled || !hasOwn(actions, el.getAttribute('data-acct'))) return;
    actions[el.getAttribute('data-acct')](el);
  });
  dialog.addEventListener('keydown', function (event) {
    if (event.key !== 'Enter' || !event.target.closest || !event.target.closest('.account-new')) return;
    if (event.target.tagName !== 'INPUT') return;
    event.preventDefault();
    createAccount(event.target.closest('[data-add-host]'));
  });
  dialog.addEventListener('close', function () { dialog.remove(); });
}

// A balance as typed: empty is none; spaces, commas and currency signs are ignored.
function parseBalanceText(text) {
  var trimmed = String(text || '').trim();
  if (trimmed === '') return null;
  var plain = trimmed.replace(/[\s,$€£]/g, '');
  if (!/^[+-]?(\d+\.?\d*|\.\d+)$/.test(plain)) return NaN;
  return Number(plain);
}

function createAccount(box) {
  if (!box) return Promise.resolve();
  var nameField = box.querySelector('[data-new="name"]');
  var balanceField = box.querySelector('[data-new="balance"]');
  var status = box.querySelector('.account-new-status');
  var button = box.querySelector('[data-acct="create"]');
  if (!nameField || !button || button.disabled) return Promise.resolve();
  var fail = function (message, field) {
    status.textContent = message;
    status.classList.add('is-error');
    if (field) field.focus();
  };
  var name = nameField.value.trim().replace(/\s+/g, ' ');
  var length = Array.from(name).length;
  if (length === 0 || length > 32) return Promise.resolve(fail('Use a name between 1 and 32 characters.', nameField));
  var lower = name.toLowerCase();
  var taken = (state.full && Array.isArray(state.full.accounts) ? state.full.accounts : []).some(function (a) {
    if (!a) return false;
    return accountDisplayName(a.id).toLowerCase() === lower || (typeof a.name === 'string' && a.name.toLowerCase() === lower);
  });
  if (taken) return Promise.resolve(fail('An account called “' + name + '” already exists.', nameField));
  var balance = parseBalanceText(balanceField.value);
  if (balance !== null && !(isFinite(balance) && balance > 0)) {
    return Promise.resolve(fail('Enter a starting balance above zero, or leave it empty.', balanceField));
  }
  button.disabled = true;
  status.classList.remove('is-error');
  status.textContent = 'Creating…';
  return desktop.invoke('create_account', { name: name, startingBalance: balance }).then(function (reply) {
    accountCreatedStep(box, reply && reply.accountId, name);
  }, function (error) {
    button.disabled = false;
    fail(errorMessage(error));
  });
}

function accountCreatedStep(box, id, name) {
  box.innerHTML = '<div class="account-done" role="group" aria-labelledby="account-done-title">' +
    '<h3 id="account-done-title">' + escapeHtml('“' + name + '” is ready') + '</h3>' +
    '<p>Set rules like a daily loss limit or profit target, and ' + WORDMARK + ' tracks them as you trade.</p>' +
    '<div class="dialog-actions"><button type="button" class="btn" data-acct="created-later" data-id="' + escapeAttr(id) +
    '" data-name="' + escapeAttr(name) + '">Not now</button>' +
    '<button type="button" class="btn accent-btn" data-acct="created-rules" data-id="' + escapeAttr(id) + '">Add account rules</button></div></div>';
  box.querySelector('[data-acct="created-rules"]').focus();
}

function openAccountRules(id) {
  var dialog = showAccountSettings(id);
  var section = dialog.querySelector('.account-rules-section');
  if (section) section.scrollIntoView({ block: 'start' });
  var tries = 0;
  return new Promise(function (resolve) {
    var look = function () {
      if (!dialog.isConnected) return resolve(false);
      var toggle = dialog.querySelector('[data-rules-host] [data-rule-toggle]');
      if (toggle) {
        if (section) section.scrollIntoView({ block: 'start' });
        toggle.focus();
        return resolve(true);
      }
      tries += 1;
      if (tries >= 40) return resolve(false);
      setTimeout(look, 50);
      return undefined;
    };
    setTimeout(look, 50);
  });
}

// ---- Deleting an account -------------------------------------------------------------------------

function snapshotAccountEntry(id) {
  var list = state.full && Array.isArray(state.full.accounts) ? state.full.accounts : [];
  return list.find(function (a) { return a && a.id === id; }) || null;
}

function confirmDeleteAccount(id) {
  var old = document.getElementById('delete-account-dialog');
  if (old) old.remove();
  var name = accountDisplayName(id);
  var account = snapshotAccountEntry(id);
  var count = account ? Number(account.tradeCount) || 0 : 0;
  var trades = fmtCount(count, 'trade');
  var dialog = document.createElement('dialog');
  dialog.id = 'delete-account-dialog';
  dialog.className = 'appearance-dialog delete-account-dialog';
  dialog.setAttribute('role', 'alertdialog');
  dialog.setAttribute('aria-labelledby', 'delete-account-title');
  dialog.setAttribute('aria-describedby', 'delete-account-text');
  dialog.innerHTML = '<h2 id="delete-account-title">' + escapeHtml('Delete “' + name + '”?') + '</h2>' +
    '<div id="delete-account-text"><p>This permanently deletes the account and everything in it:</p><ul class="delete-account-list">' +
    '<li>' + escapeHtml(count ? trades + ', with their journal answers and screenshots' : 'No trades') + '</li>' +
    '<li>Its starting balance and account rules</li></ul>' +
    '<p>Goals and recaps are shared by all accounts and are kept. <strong>This can’t be undone.</strong>' +
    (count ? ' To keep a copy of the trades, export them from the Trades page first.' : '') + '</p></div>' +
    '<p class="delete-account-status" role="status" aria-live="polite"></p>' +
    '<div class="dialog-actions"><button type="button" class="btn" data-del="cancel">Cancel</button>' +
    '<button type="button" class="btn danger-btn danger-solid" data-del="confirm">' +
    escapeHtml(count ? 'Delete account and ' + trades : 'Delete account') + '</button></div>';
  dialog.addEventListener('click', function (event) {
    var el = event.target.closest ? event.target.closest('[data-del]') : null;
    if (!el || el.disabled) return;
    if (el.getAttribute('data-del') === 'cancel') dialog.close();
    else deleteAccount(id, name, count, dialog);
  });
  dialog.addEventListener('close', function () {
    dialog.remove();
    var list = document.getElementById('accounts-dialog');
    var back = list ? list.querySelector('[data-acct="delete"][data-id="' + cssEscape(id) + '"]') : null;
    if (back) back.focus();
  });
  document.body.appendChild(dialog);
  dialog.showModal();
  dialog.querySelector('[data-del="cancel"]').focus();
  return dialog;
}

function deleteAccount(id, name, count, dialog) {
  var button = dialog.querySelector('[data-del="confirm"]');
  var status = dialog.querySelector('.delete-account-status');
  button.disabled = true;
  status.textContent = 'Deleting…';
  return desktop.invoke('delete_account', { accountId: id }).then(function () {
    if (prefs.accountNames && typeof prefs.accountNames === 'object') delete prefs.accountNames[id];
    if (prefs.journalNoticeDismissed && typeof prefs.journalNoticeDismissed === 'object') delete prefs.journalNoticeDismissed[id];
    if (prefs.tradesView && prefs.tradesView.account === id) prefs.tradesView.account = 'all';
    savePrefs();
    if (typeof shotState === 'object' && shotState) shotState.loaded = false;
    dialog.close();
    var after = prefs.account === id
      ? selectAccount('all')
      : refreshSnapshot().then(function () { renderDashboard(); }, function (error) { desktop.showError(error); });
    return after.then(function () {
      showAccounts('Deleted “' + name + '”' + (count ? ' and ' + fmtCount(count, 'trade') : '') + '.');
    });
  }, function (error) {
    button.disabled = false;
    status.textContent = errorMessage(error);
  });
}

// ---- Account settings ----------------------------------------------------------------------------

function settingsStatus(dialog, section, text, isError) {
  var el = dialog.querySelector('[data-status="' + section + '"]');
  if (!el) return;
  el.textContent = text;
  el.classList.toggle('is-error', !!isError);
}

function settingsStatusHtml(section) {
  return '<p class="settings-status" role="status" aria-live="polite" data-status="' + section + '"></p>';
}

function currencyName(code) {
  try {
    var names = new Intl.DisplayNames(['en'], { type: 'currency' });
    var name = names.of(code);
    return name && name !== code ? name : code;
  } catch (_) {
    return code;
  }
}

function accountCurrencyFieldHtml(id) {
  var current = accountCurrency(id);
  var common = COMMON_CURRENCIES.indexOf(current) !== -1;
  return '<section class="settings-section currency-row" data-section="currency">' +
    '<label class="field-label" for="account-currency">Show this account\'s amounts in</label>' +
    '<div class="settings-inline"><select id="account-currency" data-currency-choice>' +
    COMMON_CURRENCIES.map(function (code) {
      return '<option value="' + code + '"' + (code === current ? ' selected' : '') + '>' + escapeHtml(code + ' · ' + currencyName(code)) + '</option>';
    }).join('') + '<option value="other"' + (common ? '' : ' selected') + '>Other…</option></select>' +
    '<input type="text" class="currency-other" size="3" data-currency-other placeholder="e.g. SEK" aria-label="Currency code" value="' +
    escapeAttr(common ? '' : current) + '"' + (common ? ' hidden' : '') + '>' +
    '<button type="button" class="btn" data-set="save-currency">Save currency</button></div>' +
    '<p class="field-note">Display only: amounts are never converted, and imported trades keep their own currency.</p>' +
    settingsStatusHtml('currency') + '</section>';
}

function bindAccountCurrency(dialog, id) {
  var choice = dialog.querySelector('[data-currency-choice]');
  var other = dialog.querySelector('[data-currency-other]');
  if (!choice || !other) return;
  choice.addEventListener('change', function () {
    other.hidden = choice.value !== 'other';
    if (!other.hidden) other.focus();
  });
  other.addEventListener('keydown', function (event) {
    if (event.key !== 'Enter') return;
    event.preventDefault();
    saveAccountCurrency(dialog, id);
  });
}

function saveAccountCurrency(dialog, id) {
  var choice = dialog.querySelector('[data-currency-choice]');
  var other = dialog.querySelector('[data-currency-other]');
  var code = String(choice.value === 'other' ? other.value : choice.value).trim().toUpperCase();
  if (!/^[A-Z]{3}$/.test(code)) {
    settingsStatus(dialog, 'currency', 'Enter a three-letter currency code, for example SEK.', true);
    if (choice.value === 'other') other.focus();
    return Promise.resolve();
  }
  settingsStatus(dialog, 'currency', 'Saving…');
  return desktop.invoke('save_account_currency', { accountId: id, currency: code }).then(function () {
    return refreshSnapshot();
  }).then(function () {
    renderDashboard();
    var label = dialog.querySelector('[data-balance-label]');
    if (label) label.textContent = balanceLabelText(id);
    var symbol = dialog.querySelector('[data-balance-symbol]');
    if (symbol) symbol.textContent = moneyPrefix(code);
    settingsStatus(dialog, 'currency', 'Saved. Amounts for this account show in ' + code + '.');
  }, function (error) {
    settingsStatus(dialog, 'currency', errorMessage(error), true);
  });
}

function balanceLabelText(id) {
  return 'Amount in the account before its first trade (' + accountCurrency(id) + ')';
}

function legacyBalance() {
  var balance = state.full && state.full.balance;
  var legacy = balance && balance.legacy;
  var value = legacy && typeof legacy === 'object' ? legacy.legacyBalance : null;
  return typeof value === 'number' && isFinite(value) && value > 0 ? value : null;
}

function balanceSectionInner(id) {
  var balance = accountBalance(id);
  var currency = accountCurrency(id);
  var legacy = legacyBalance();
  var note = balance !== null
    ? 'Equity = ' + formatMoney(balance, { currency: currency }) + ' + net P&L. '
    : 'No starting balance yet. Equity for this account, and for All accounts, stays hidden until you enter one; it is never assumed. ';
  return '<label class="field-label" for="account-balance" data-balance-label>' + escapeHtml(balanceLabelText(id)) + '</label>' +
    '<div class="settings-inline"><span class="money-prefix" data-balance-symbol>' + escapeHtml(moneyPrefix(currency)) + '</span>' +
    '<input id="account-balance" type="number" min="0.01" step="0.01" placeholder="e.g. 25000" data-balance-field value="' +
    escapeAttr(balance === null ? '' : String(balance)) + '">' +
    '<button type="button" class="btn" data-set="save-balance">Save balance</button>' +
    (balance !== null ? '<button type="button" class="btn" data-set="remove-balance">Remove balance</button>' : '') + '</div>' +
    '<p class="field-note">' + escapeHtml(note) +
    (window.WEB_PREVIEW ? 'Sample preview: changes last until the page reloads.' : 'Stored in your local ' + WORDMARK + ' database.') + '</p>' +
    (legacy !== null && balance === null
      ? '<p class="field-note">' + escapeHtml('Before balances were per account, one workspace balance of ' + formatMoney(legacy, { currency: currency }) +
        ' was saved.') + ' <button type="button" class="text-link" data-set="use-legacy">' +
        escapeHtml('Use ' + formatMoney(legacy, { currency: currency }) + ' for this account') + '</button></p>'
      : '') +
    settingsStatusHtml('balance');
}

// Saves an account's starting balance (a number, or null to remove it) and refreshes the page.
function saveAccountBalance(id, value) {
  return desktop.invoke('save_account_settings', { accountId: id, startingBalance: value }).then(function () {
    return refreshSnapshot();
  }).then(function () {
    if (typeof refreshAccountRuleWidget === 'function') refreshAccountRuleWidget(true);
    renderDashboard();
  });
}

function submitBalance(dialog, id, value) {
  settingsStatus(dialog, 'balance', 'Saving…');
  return saveAccountBalance(id, value).then(function () {
    var section = dialog.querySelector('[data-section="balance"]');
    if (section) section.innerHTML = balanceSectionInner(id);
    settingsStatus(dialog, 'balance', value === null ? 'Starting balance removed.'
      : 'Starting balance saved: ' + formatMoney(value, { currency: accountCurrency(id) }) + '.');
  }, function (error) {
    settingsStatus(dialog, 'balance', errorMessage(error), true);
  });
}

// For older callers with one value: the selected account's balance.
function updateStartingBalance(value) {
  if (prefs.account === 'all' || !prefs.account) return Promise.resolve();
  var n = Number(String(value === null || value === undefined ? '' : value).replace(/[^0-9.]/g, ''));
  if (!(isFinite(n) && n > 0)) return Promise.resolve();
  return saveAccountBalance(prefs.account, n);
}

var BREAKEVEN_DEFAULT = { mode: 'dollar', amount: 0, r: 0.1 };

function breakevenSettings() {
  var settings = state.full && state.full.settings && typeof state.full.settings === 'object' ? state.full.settings : {};
  var stored = settings.breakeven && typeof settings.breakeven === 'object' ? settings.breakeven : {};
  var def = Object.assign({}, BREAKEVEN_DEFAULT, stored.default && typeof stored.default === 'object' ? stored.default : {});
  var accounts = stored.accounts && typeof stored.accounts === 'object' && !Array.isArray(stored.accounts) ? stored.accounts : {};
  return { default: def, accounts: accounts };
}

function breakevenRuleText(rule, currency) {
  var amount = formatMoney(Number(rule && rule.amount) || 0, { currency: currency });
  if (rule && rule.mode === 'r') return 'within ±' + (Number(rule.r) || 0) + 'R (±' + amount + ' without a stop)';
  return 'within ±' + amount;
}

function accountBreakevenFieldHtml(id) {
  var settings = breakevenSettings();
  var own = hasOwn(settings.accounts, id) && settings.accounts[id] && typeof settings.accounts[id] === 'object' ? settings.accounts[id] : null;
  var shown = own || settings.default;
  var currency = accountCurrency(id);
  var choice = own ? (own.mode === 'r' ? 'r' : 'dollar') : 'default';
  var radio = function (value, label) {
    return '<label class="be-choice"><input type="radio" name="be-choice" value="' + value + '"' + (choice === value ? ' checked' : '') +
      '> ' + escapeHtml(label) + '</label>';
  };
  return '<fieldset class="settings-section be-row" data-section="breakeven"><legend>Breakeven</legend>' +
    '<p class="field-label">A trade is breakeven when its net P&amp;L is</p>' +
    '<div class="be-choices">' + radio('default', 'Default for all accounts: ' + breakevenRuleText(settings.default, currency)) +
    radio('dollar', 'Within a dollar amount') + radio('r', 'Within an R multiple') + '</div>' +
    '<div class="settings-inline be-fields"><label>' + escapeHtml('Amount (' + currency + ')') +
    '<input type="number" min="0" step="0.01" data-be="amount" value="' + escapeAttr(String(Number(shown.amount) || 0)) + '"></label>' +
    '<label data-be-r' + (shown.mode === 'r' ? '' : ' hidden') + '>R multiple<input type="number" min="0" max="1" step="0.01" data-be="r" value="' +
    escapeAttr(String(Number(shown.r) || 0)) + '"></label></div>' +
    '<div class="dialog-actions"><button type="button" class="btn" data-set="be-save">Save for this account</button>' +
    '<button type="button" class="btn" data-set="be-default">Use as default for all accounts</button></div>' +
    '<p class="field-note">Breakeven trades count in P&amp;L, profit factor and drawdown, but not in win rates, streaks or average win and loss. ' +
    'In R mode, trades without a stop use the amount. A day is flat (grey) when its net P&amp;L is within the amount. To mark one trade, ' +
    'use Result on the journal card. Brokers that export each partial exit as its own row can show a breakeven piece of a winning position.</p>' +
    settingsStatusHtml('breakeven') + '</fieldset>';
}

function bindAccountBreakeven(dialog) {
  dialog.addEventListener('change', function (event) {
    var el = event.target;
    if (!el || el.name !== 'be-choice') return;
    var section = dialog.querySelector('[data-section="breakeven"]');
    var def = breakevenSettings().default;
    var mode = el.value;
    if (mode === 'default') {
      section.querySelector('[data-be="amount"]').value = String(Number(def.amount) || 0);
      section.querySelector('[data-be="r"]').value = String(Number(def.r) || 0);
      mode = def.mode;
    }
    section.querySelector('[data-be-r]').hidden = mode !== 'r';
  });
}

function readBreakevenRule(dialog) {
  var section = dialog.querySelector('[data-section="breakeven"]');
  var choice = section.querySelector('[name="be-choice"]:checked');
  var amountField = section.querySelector('[data-be="amount"]');
  var rField = section.querySelector('[data-be="r"]');
  var amountText = amountField.value.trim();
  var amount = Number(amountText);
  if (amountText === '' || !isFinite(amount) || amount < 0) {
    amountField.focus();
    return { error: 'Enter an amount of zero or more, for example 10.' };
  }
  var rText = rField.value.trim();
  var r = rText === '' ? 0 : Number(rText);
  if (!isFinite(r) || r < 0 || r > 1) {
    rField.focus();
    return { error: 'Enter an R multiple between 0 and 1, for example 0.1.' };
  }
  var mode = !choice || choice.value === 'default' ? breakevenSettings().default.mode : choice.value;
  return { rule: { mode: mode === 'r' ? 'r' : 'dollar', amount: amount, r: r } };
}

function saveBreakeven(dialog, id, asDefault) {
  var choice = dialog.querySelector('[data-section="breakeven"] [name="be-choice"]:checked');
  var args;
  var done;
  if (!asDefault && choice && choice.value === 'default') {
    args = { accountId: id, rule: null };
    done = 'Saved. This account uses the default for all accounts.';
  } else {
    var read = readBreakevenRule(dialog);
    if (read.error) {
      settingsStatus(dialog, 'breakeven', read.error, true);
      return Promise.resolve();
    }
    args = { accountId: asDefault ? null : id, rule: read.rule };
    done = asDefault ? 'Saved as the default for every account without its own rule.' : 'Saved. Trades in this account are reclassified.';
  }
  settingsStatus(dialog, 'breakeven', 'Saving…');
  return desktop.invoke('save_breakeven_rule', args).then(function () {
    return refreshSnapshot();
  }).then(function () {
    renderDashboard();
    var section = dialog.querySelector('[data-section="breakeven"]');
    if (section) section.outerHTML = accountBreakevenFieldHtml(id);
    settingsStatus(dialog, 'breakeven', done);
  }, function (error) {
    settingsStatus(dialog, 'breakeven', errorMessage(error), true);
  });
}

function accountCosts(id) {
  var a = snapshotAccountEntry(id) || {};
  var perRoot = a.commissionPerRoot && typeof a.commissionPerRoot === 'object' ? a.commissionPerRoot : {};
  var points = a.pointValues && typeof a.pointValues === 'object' ? a.pointValues : {};
  var before = Number(a.tradesBeforeCommissions) || 0;
  return {
    commission: typeof a.commissionPerContract === 'number' ? a.commissionPerContract : null,
    perRoot: perRoot,
    points: points,
    skipped: !!a.commissionsSkipped,
    before: before,
    recalculable: before + (Number(a.tradesWithRateCommissions) || 0),
  };
}

function contractRowHtml(kind, symbol, value) {
  var point = kind === 'point';
  var sym = symbol === undefined || symbol === null ? '' : String(symbol);
  var val = typeof value === 'number' && isFinite(value) ? String(value) : '';
  return '<div class="contract-row" data-contract-row="' + (point ? 'point' : 'commission') + '">' +
    '<label>Contract<input type="text" maxlength="12" autocapitalize="characters" data-contract-symbol placeholder="e.g. NQ" value="' +
    escapeAttr(sym) + '"></label>' +
    '<label>' + (point ? 'Point value' : 'Commission') + '<input type="number" min="0" step="' + (point ? 'any' : '0.01') +
    '" data-contract-value placeholder="e.g. ' + (point ? '20' : '1.50') + '" value="' + escapeAttr(val) + '"></label>' +
    '<button type="button" class="text-link" data-set="remove-contract" aria-label="' + escapeAttr('Remove ' + (sym || 'contract')) +
    '">Remove</button></div>';
}

function recalcLabel(n) {
  return 'Recalculate ' + fmtCount(n, 'trade');
}

function accountCostsFieldHtml(id) {
  var c = accountCosts(id);
  var code = accountCurrency(id);
  var note = c.before > 0
    ? 'P&amp;L shown before commissions for ' + escapeHtml(fmtCount(c.before, 'trade')) + '. Fill in your rates below, then recalculate.'
    : c.skipped ? 'P&amp;L shown before commissions: imports into this account skipped them. Fill in your rates below.' : '';
  return '<fieldset class="settings-section costs-section" data-section="costs">' +
    (note ? '<p class="costs-before-note" data-costs-before>' + note + '</p>' : '') +
    '<legend>Contracts and commissions</legend>' +
    '<p class="field-note">Commission per contract, round trip (' + escapeHtml(code) +
    '). Used when a file has no commission, fee or net P&amp;L column, like Tradovate\'s report.</p>' +
    '<div class="contract-list" data-contract-list="commission">' + Object.keys(c.perRoot).map(function (s) {
      return contractRowHtml('commission', s, c.perRoot[s]);
    }).join('') + '</div>' +
    '<label class="account-field">Default for other contracts and symbols<input type="number" min="0" step="0.01" placeholder="e.g. 4.50" ' +
    'data-costs-default value="' + escapeAttr(c.commission === null ? '' : String(c.commission)) + '"></label>' +
    '<button type="button" class="btn" data-set="add-commission">Add commission</button>' +
    '<p class="field-note">Point values: money per 1.0 move in price. Common futures are built in (ES 50, NQ 20, CL 1,000…). ' +
    'Add a contract here to use your own value for this account.</p>' +
    '<div class="contract-list" data-contract-list="point">' + Object.keys(c.points).map(function (s) {
      var v = c.points[s];
      return contractRowHtml('point', s, v && typeof v === 'object' ? v.multiplier : v);
    }).join('') + '</div>' +
    '<div class="dialog-actions"><button type="button" class="btn" data-set="add-point">Add point value</button>' +
    '<button type="button" class="btn accent-btn" data-set="save-costs">Save</button>' +
    '<button type="button" class="btn" data-set="recalculate"' + (c.recalculable ? '' : ' hidden') + '>' +
    escapeHtml(recalcLabel(c.recalculable)) + '</button></div>' +
    '<p class="field-note">Saved values apply to future imports. Recalculate to apply them to trades already imported whose commission came ' +
    'from a rate or was missing; trades with their broker\'s commission or net P&amp;L, or edited by hand, keep theirs.</p>' +
    settingsStatusHtml('costs') + '</fieldset>';
}

function bindAccountCosts(dialog) {
  dialog.addEventListener('input', function (event) {
    var el = event.target;
    if (!el || !el.hasAttribute || !el.hasAttribute('data-contract-symbol')) return;
    var remove = el.closest('.contract-row').querySelector('[data-set="remove-contract"]');
    remove.setAttribute('aria-label', 'Remove ' + (el.value.trim() || 'contract'));
  });
}

function addContractRow(dialog, kind) {
  var list = dialog.querySelector('[data-contract-list="' + kind + '"]');
  list.insertAdjacentHTML('beforeend', contractRowHtml(kind, '', null));
  list.lastElementChild.querySelector('[data-contract-symbol]').focus();
}

function readContractRows(dialog, kind) {
  var out = {};
  var rows = dialog.querySelectorAll('[data-contract-list="' + kind + '"] .contract-row');
  for (var i = 0; i < rows.length; i++) {
    var symbol = rows[i].querySelector('[data-contract-symbol]').value.trim().toUpperCase();
    if (!symbol) continue;
    var field = rows[i].querySelector('[data-contract-value]');
    var text = field.value.trim();
    var n = Number(text);
    var ok = text !== '' && isFinite(n) && (kind === 'point' ? n > 0 : n >= 0);
    if (!ok) {
      field.focus();
      return {
        error: kind === 'point' ? 'Enter a point value above zero for ' + symbol + '.' : 'Enter a commission of 0 or more for ' + symbol + '.',
      };
    }
    delete out[symbol];
    out[symbol] = n;
  }
  return { values: out };
}

function saveAccountCosts(dialog, id) {
  var field = dialog.querySelector('[data-costs-default]');
  var text = field.value.trim();
  var commission = text === '' ? null : Number(text);
  if (commission !== null && !(isFinite(commission) && commission >= 0)) {
    settingsStatus(dialog, 'costs', 'Enter a commission of 0 or more, for example 4.50, or leave it empty.', true);
    field.focus();
    return Promise.resolve();
  }
  var perRoot = readContractRows(dialog, 'commission');
  if (perRoot.error) {
    settingsStatus(dialog, 'costs', perRoot.error, true);
    return Promise.resolve();
  }
  var points = readContractRows(dialog, 'point');
  if (points.error) {
    settingsStatus(dialog, 'costs', points.error, true);
    return Promise.resolve();
  }
  settingsStatus(dialog, 'costs', 'Saving…');
  var costs = { commissionPerContract: commission, commissionPerRoot: perRoot.values, pointValues: points.values };
  return desktop.invoke('save_account_costs', { accountId: id, costs: costs }).then(function () {
    return refreshSnapshot();
  }).then(function () {
    var note = dialog.querySelector('[data-costs-before]');
    if (note) note.remove();
    var n = accountCosts(id).recalculable;
    var button = dialog.querySelector('[data-set="recalculate"]');
    button.hidden = !n;
    button.textContent = recalcLabel(n);
    delete button.dataset.armed;
    settingsStatus(dialog, 'costs', n ? 'Saved. Recalculate to apply the rates to ' + fmtCount(n, 'trade') + ' already imported.'
      : 'Saved. The next import into this account uses these values.');
  }, function (error) {
    settingsStatus(dialog, 'costs', errorMessage(error), true);
  });
}

function recalculateCommissions(dialog, id, button) {
  var n = accountCosts(id).recalculable;
  if (!button.dataset.armed) {
    button.dataset.armed = '1';
    button.textContent = 'Confirm recalculation';
    settingsStatus(dialog, 'costs', 'Net P&L of ' + fmtCount(n, 'trade') + ' will be worked out again with the saved commission rates.');
    return Promise.resolve();
  }
  button.disabled = true;
  return desktop.invoke('recalculate_account_commissions', { accountId: id }).then(function (reply) {
    var count = Number(reply && reply.count) || 0;
    return refreshSnapshot().then(function () {
      renderDashboard();
      button.hidden = true;
      settingsStatus(dialog, 'costs', count ? fmtCount(count, 'trade') + ' recalculated.' : 'All trades were already up to date.');
    });
  }).catch(function (error) {
    settingsStatus(dialog, 'costs', errorMessage(error), true);
  }).then(function () {
    button.disabled = false;
    delete button.dataset.armed;
    button.textContent = recalcLabel(accountCosts(id).recalculable);
  });
}

function tradeTimesAvailable(id) {
  var account = snapshotAccountEntry(id);
  return !window.WEB_PREVIEW && typeof IMPORT_ZONES !== 'undefined' && Array.isArray(IMPORT_ZONES) &&
    !!account && Number(account.tradeCount) > 0;
}

function accountTimesFieldHtml(id) {
  if (!tradeTimesAvailable(id)) return '';
  var n = Number(snapshotAccountEntry(id).tradeCount) || 0;
  return '<fieldset class="settings-section times-section" data-section="times"><legend>Trade times</legend>' +
    '<label class="field-label" for="account-times-zone">If this account\'s trades show the wrong times, choose the time zone they were ' +
    'written in. They are converted to this computer\'s time.</label>' +
    '<div class="settings-inline"><select id="account-times-zone" data-times-zone>' + zoneOptionsHtml('', ['local']) + '</select>' +
    '<button type="button" class="btn" data-set="convert-times">' + escapeHtml('Convert ' + fmtCount(n, 'trade')) + '</button></div>' +
    '<p class="field-note">Only this account changes. You can undo it right after.</p>' +
    settingsStatusHtml('times') + '</fieldset>';
}

function bindAccountTimes(dialog) {
  var zone = dialog.querySelector('[data-times-zone]');
  if (!zone) return;
  zone.addEventListener('change', function () {
    var button = dialog.querySelector('[data-set="convert-times"]');
    delete button.dataset.armedZone;
    button.textContent = 'Convert trades';
    settingsStatus(dialog, 'times', '');
  });
}

function convertTradeTimes(dialog, id, button) {
  var zone = dialog.querySelector('[data-times-zone]').value;
  var label = zoneLabel(zone);
  if (button.dataset.armedZone !== zone) {
    button.dataset.armedZone = zone;
    button.textContent = 'Confirm conversion';
    settingsStatus(dialog, 'times', 'Times will be read as ' + label + ' and moved to this computer\'s time.');
    return Promise.resolve();
  }
  button.disabled = true;
  return desktop.invoke('reinterpret_account_times', { accountId: id, timezone: zone }).then(function (reply) {
    var count = Number(reply && reply.count) || 0;
    return refreshSnapshot().then(function () {
      renderDashboard();
      var el = dialog.querySelector('[data-status="times"]');
      el.classList.remove('is-error');
      el.innerHTML = escapeHtml(fmtCount(count, 'trade') + ' converted from ' + label + '. ') +
        '<button type="button" class="text-link" data-set="undo-times">Undo</button>';
    });
  }).catch(function (error) {
    settingsStatus(dialog, 'times', errorMessage(error), true);
  }).then(function () {
    button.disabled = false;
    delete button.dataset.armedZone;
    button.textContent = 'Convert trades';
  });
}

function undoTradeTimes(dialog) {
  return desktop.invoke('undo_reinterpret_times', {}).then(function () {
    return refreshSnapshot();
  }).then(function () {
    renderDashboard();
    settingsStatus(dialog, 'times', 'Times put back.');
  }, function (error) {
    settingsStatus(dialog, 'times', errorMessage(error), true);
  });
}

function showAccountSettings(id) {
  closeAccountsDialog();
  var old = document.getElementById('account-settings-dialog');
  if (old) old.remove();
  var name = accountDisplayName(id);
  var dialog = document.createElement('dialog');
  dialog.id = 'account-settings-dialog';
  dialog.className = 'appearance-dialog account-settings-dialog';
  dialog.setAttribute('aria-labelledby', 'account-settings-title');
  dialog.innerHTML = '<form>' +
    '<div class="dialog-heading"><div><p class="eyebrow">ACCOUNT SETTINGS</p><h2 id="account-settings-title">' + escapeHtml(name) + '</h2></div>' +
    '<button type="button" class="dialog-close" data-set="close" aria-label="Close account settings">×</button></div>' +
    '<div class="settings-grid">' +
    '<section class="settings-section" data-section="name"><label class="field-label" for="account-name">Name shown in ' + WORDMARK + '</label>' +
    '<div class="settings-inline"><input id="account-name" type="text" maxlength="32" data-name-field value="' + escapeAttr(name) + '">' +
    '<button type="button" class="btn" data-set="save-name">Save name</button></div>' +
    '<p class="field-note">Saved on this device. The account ID and its trades are unchanged.</p>' + settingsStatusHtml('name') + '</section>' +
    '<section class="settings-section" data-section="balance">' + balanceSectionInner(id) + '</section></div>' +
    accountCurrencyFieldHtml(id) + accountBreakevenFieldHtml(id) +
    (window.WEB_PREVIEW ? '' : accountCostsFieldHtml(id)) + accountTimesFieldHtml(id) +
    '<section class="settings-section setup-link"><button type="button" class="btn" data-set="setup">Set up this account</button>' +
    '<p class="field-note">Balance, currency, trading day and suggested rules in one step.</p></section>' +
    '<section class="settings-section account-rules-section"><h3>Account rules</h3><div class="account-rules-host" data-rules-host>' +
    '<p class="field-note">Loading account rules…</p></div></section></form>';
  var actions = {
    close: function () { dialog.close(); },
    'save-name': function () {
      var field = dialog.querySelector('[data-name-field]');
      if (!renameAccount(id, field.value)) {
        settingsStatus(dialog, 'name', 'Use a name between 1 and 32 characters.', true);
        field.focus();
        return;
      }
      dialog.querySelector('#account-settings-title').textContent = accountDisplayName(id);
      settingsStatus(dialog, 'name', 'Account name saved.');
    },
    'save-balance': function () {
      var field = dialog.querySelector('[data-balance-field]');
      var text = field.value.trim();
      var n = Number(text);
      if (text === '' || !isFinite(n) || n <= 0) {
        settingsStatus(dialog, 'balance', 'Enter a positive amount, for example 25000.', true);
        field.focus();
        return;
      }
      submitBalance(dialog, id, n);
    },
    'remove-balance': function () { submitBalance(dialog, id, null); },
    'use-legacy': function () {
      var legacy = legacyBalance();
      if (legacy === null) return;
      dialog.querySelector('[data-balance-field]').value = String(legacy);
      submitBalance(dialog, id, legacy);
    },
    'save-currency': function () { saveAccountCurrency(dialog, id); },
    'be-save': function () { saveBreakeven(dialog, id, false); },
    'be-default': function () { saveBreakeven(dialog, id, true); },
    'add-commission': function () { addContractRow(dialog, 'commission'); },
    'add-point': function () { addContractRow(dialog, 'point'); },
    'remove-contract': function (el) { el.closest('.contract-row').remove(); },
    'save-costs': function () { saveAccountCosts(dialog, id); },
    recalculate: function (el) { recalculateCommissions(dialog, id, el); },
    'convert-times': function (el) { convertTradeTimes(dialog, id, el); },
    'undo-times': function () { undoTradeTimes(dialog); },
    setup: function () {
      dialog.close();
      if (typeof openAccountSetup === 'function') openAccountSetup([id]);
    },
  };
  dialog.addEventListener('submit', function (event) { event.preventDefault(); });
  dialog.addEventListener('click', function (event) {
    if (event.target === dialog) {
      dialog.close();
      return;
    }
    var el = event.target.closest ? event.target.closest('[data-set]') : null;
    if (!el || el.disabled || !hasOwn(actions, el.getAttribute('data-set'))) return;
    actions[el.getAttribute('data-set')](el);
  });
  dialog.addEventListener('close', function () { dialog.remove(); });
  bindAccountCurrency(dialog, id);
  bindAccountBreakeven(dialog);
  bindAccountCosts(dialog);
  bindAccountTimes(dialog);
  document.body.appendChild(dialog);
  dialog.showModal();
  var balanceField = dialog.querySelector('[data-balance-field]');
  if (balanceField) balanceField.focus();
  loadAccountRulesEditor(id, dialog);
  return dialog;
}

// ---- The rule editor -----------------------------------------------------------------------------

var accountRuleEditor = null;

var RULE_STAGES = [['none', 'None'], ['personal', 'Personal'], ['challenge', 'Challenge'], ['verification', 'Verification'], ['funded', 'Funded']];
var RULE_KINDS = Object.keys(RULE_EDITOR_TYPES);
var LIMIT_KINDS = RULE_KINDS.slice(0, 6);
var GOAL_KINDS = RULE_KINDS.slice(6);

function ruleCurrency(id) {
  return accountCurrency(id);
}

// One rule in a fixed key order, so a saved rule and its unchanged form on screen compare equal.
function canonicalRule(rule) {
  var r = rule && typeof rule === 'object' ? rule : {};
  return JSON.stringify([r.kind, Number(r.limit), r.unit || 'amount', r.severity || '', r.mode || '',
    Number(r.buffer) || 0, (Array.isArray(r.windows) ? r.windows : []).map(function (w) { return [w && w.start, w && w.end]; })]);
}

function ruleListText(map) {
  return JSON.stringify(Object.keys(map).sort().map(function (kind) { return canonicalRule(map[kind]); }));
}

function draftMap(list) {
  var out = {};
  list.forEach(function (rule) { out[rule.kind] = rule; });
  return out;
}

function editorSettings(host) {
  var start = host.querySelector('[data-rule-day-start]');
  var stage = host.querySelector('[data-rule-stage]');
  return { tradingDayStart: (start && start.value) || '00:00', stage: (stage && stage.value) || 'none' };
}

function settingsText(s) {
  return JSON.stringify([s && s.tradingDayStart, s && s.stage]);
}

function editorScope(host) {
  var all = host.querySelector('[name="rule-scope"][value="all"]');
  return !!(all && all.checked);
}

// Keeps the editor's unsaved edits so a render with the keep flag shows them again.
function cacheAccountRuleDraft(host) {
  if (!accountRuleEditor) return;
  accountRuleEditor.draft = collectAccountRuleDrafts(host);
  accountRuleEditor.settingsDraft = editorSettings(host);
  accountRuleEditor.applyAllHistory = editorScope(host);
}

function updateRuleSaveState(host) {
  if (!accountRuleEditor) return;
  var rules = draftMap(collectAccountRuleDrafts(host));
  var changed = ruleListText(rules) !== ruleListText(accountRuleEditor.original) ||
    settingsText(editorSettings(host)) !== settingsText(accountRuleEditor.originalSettings);
  var save = host.querySelector('[data-rules="save"]');
  if (save) save.disabled = !changed;
}

function replySettings(reply) {
  var s = reply && reply.settings && typeof reply.settings === 'object' ? reply.settings : null;
  return {
    tradingDayStart: s && s.tradingDayStart ? String(s.tradingDayStart) : '00:00',
    stage: s && s.stage ? String(s.stage) : 'none',
  };
}

function ruleCardsHtml(kinds, shown, balance, currency) {
  return kinds.map(function (kind) { return accountRuleRowHtml(kind, shown[kind] || null, balance, currency); }).join('');
}

// Adds what the shared rule rows leave out: the rule icon, and the trading windows' controls.
function decorateRuleCards(host) {
  host.querySelectorAll('[data-rule-kind]').forEach(function (card) {
    var kind = card.getAttribute('data-rule-kind');
    var on = !!card.querySelector('[data-rule-toggle]').checked;
    if (typeof ruleIcon === 'function') {
      var title = card.querySelector('.rule-title');
      if (title) title.insertAdjacentHTML('beforebegin', '<span class="rule-icon" aria-hidden="true">' + ruleIcon(kind) + '</span>');
    }
    if (kind !== 'tradingHours') return;
    card.querySelectorAll('[data-rule-window]').forEach(function (row, i) {
      if (i === 0) return;
      row.insertAdjacentHTML('beforeend', '<button type="button" class="rule-window-remove" data-rules="remove-window" data-index="' + i +
        '" aria-label="Remove trading window ' + (i + 1) + '"' + (on ? '' : ' disabled') + '>×</button>');
    });
    card.querySelector('.rule-fields').insertAdjacentHTML('beforeend',
      '<button type="button" class="btn rule-window-add" data-rules="add-window"' + (on ? '' : ' disabled') + '>＋ Window</button>');
  });
}

function renderAccountRuleEditor(dialog, reply, keepEdits) {
  var host = dialog.querySelector('[data-rules-host]');
  if (!host) return;
  var id = reply && typeof reply.accountId === 'string' ? reply.accountId : (accountRuleEditor && accountRuleEditor.id);
  var saved = replySettings(reply);
  if (!accountRuleEditor || accountRuleEditor.id !== id) {
    accountRuleEditor = { id: id, original: {}, originalSettings: saved, draft: null, applyAllHistory: false, settingsDraft: null };
  }
  var editor = accountRuleEditor;
  if (!keepEdits) {
    // A fresh read is what is stored now, whoever changed it since the last one.
    editor.original = currentAccountRules(reply);
    editor.originalSettings = saved;
    editor.draft = null;
    editor.settingsDraft = null;
  }
  var settings = editor.settingsDraft || editor.originalSettings;
  var shown = editor.draft ? draftMap(editor.draft) : editor.original;
  var balance = accountBalance(id);
  var currency = ruleCurrency(id);
  host.innerHTML = '<div class="rule-editor">' +
    '<div class="rule-settings-row settings-inline"><label>Trading day starts at<input type="time" data-rule-day-start value="' +
    escapeAttr(settings.tradingDayStart || '00:00') + '"></label>' +
    '<label>Stage<select data-rule-stage>' + RULE_STAGES.map(function (s) {
      return '<option value="' + s[0] + '"' + ((settings.stage || 'none') === s[0] ? ' selected' : '') + '>' + s[1] + '</option>';
    }).join('') + '</select></label></div>' +
    '<div class="rule-group"><h4>Limits</h4><p class="field-note">Breaking any limit marks the account as breached.</p>' +
    ruleCardsHtml(LIMIT_KINDS, shown, balance, currency) + '</div>' +
    '<div class="rule-group"><h4>Goals</h4><p class="field-note">Targets to reach before the account passes.</p>' +
    ruleCardsHtml(GOAL_KINDS, shown, balance, currency) + '</div>' +
    '<div class="rule-footer"><fieldset class="rule-scope"><legend>Rule changes</legend>' +
    '<label><input type="radio" name="rule-scope" value="today"' + (editor.applyAllHistory ? '' : ' checked') + '> Apply changes from today</label>' +
    '<label><input type="radio" name="rule-scope" value="all"' + (editor.applyAllHistory ? ' checked' : '') + '> Apply to all history</label></fieldset>' +
    settingsStatusHtml('rules') +
    '<div class="dialog-actions"><button type="button" class="btn" data-rules="cancel">Cancel</button>' +
    '<button type="button" class="btn accent-btn" data-rules="save" disabled>Save</button></div></div></div>';
  decorateRuleCards(host);
  bindAccountRuleRows(host);
  bindRuleEditor(host, dialog);
  updateRuleSaveState(host);
}

function bindRuleEditor(host, dialog) {
  if (host.__ruleEditorBound) return;
  host.__ruleEditorBound = true;
  var rerender = function () {
    cacheAccountRuleDraft(host);
    renderAccountRuleEditor(dialog, { accountId: accountRuleEditor.id }, true);
  };
  host.addEventListener('change', function (event) {
    var el = event.target;
    if (el && el.hasAttribute('data-rule-toggle')) {
      var kind = el.closest('[data-rule-kind]').getAttribute('data-rule-kind');
      rerender();
      var again = host.querySelector('[data-rule-kind="' + kind + '"] [data-rule-toggle]');
      if (again) again.focus();
      return;
    }
    if (el && el.name === 'rule-scope' && accountRuleEditor) accountRuleEditor.applyAllHistory = el.value === 'all';
    updateRuleSaveState(host);
  });
  host.addEventListener('input', function () { updateRuleSaveState(host); });
  host.addEventListener('click', function (event) {
    var el = event.target.closest ? event.target.closest('[data-rules]') : null;
    if (!el || el.disabled || !accountRuleEditor) return;
    var act = el.getAttribute('data-rules');
    if (act === 'cancel') {
      dialog.close();
    } else if (act === 'save') {
      saveAccountRules(host, dialog);
    } else if (act === 'add-window' || act === 'remove-window') {
      cacheAccountRuleDraft(host);
      var hours = (accountRuleEditor.draft || []).find(function (r) { return r.kind === 'tradingHours'; });
      if (!hours) return;
      if (act === 'add-window') hours.windows.push({ start: '15:30', end: '22:00' });
      else hours.windows.splice(Number(el.getAttribute('data-index')), 1);
      renderAccountRuleEditor(dialog, { accountId: accountRuleEditor.id }, true);
      var focus = host.querySelector('[data-rules="add-window"]');
      if (focus) focus.focus();
    }
  });
}

function loadAccountRulesEditor(id, dialog) {
  return desktop.invoke('read_account_rules', { accountId: id }).then(function (reply) {
    if (!dialog.isConnected) return;
    renderAccountRuleEditor(dialog, Object.assign({ accountId: id }, reply), false);
  }, function (error) {
    var host = dialog.querySelector('[data-rules-host]');
    if (host) host.innerHTML = '<p class="field-note is-error">' + escapeHtml(errorMessage(error)) + '</p>';
  });
}

// Sends the changed rules one after another; the first refusal stops the rest and stays on
// screen with the unsaved edits. What was saved before it stays saved.
async function saveAccountRules(host, dialog) {
  var editor = accountRuleEditor;
  var id = editor.id;
  var status = function (text, isError) { settingsStatus(dialog, 'rules', text, isError); };
  status('Saving…');
  cacheAccountRuleDraft(host);
  var drafts = draftMap(editor.draft || []);
  var settings = editor.settingsDraft;
  var scope = !!editor.applyAllHistory;
  try {
    var kinds = Object.keys(editor.original);
    for (var i = 0; i < kinds.length; i++) {
      if (hasOwn(drafts, kinds[i])) continue;
      await desktop.invoke('save_account_rule', { accountId: id, kind: kinds[i], rule: null, applyAllHistory: scope });
      delete editor.original[kinds[i]];
    }
    var edited = Object.keys(drafts);
    for (var j = 0; j < edited.length; j++) {
      var rule = drafts[edited[j]];
      var before = editor.original[rule.kind];
      if (before && canonicalRule(before) === canonicalRule(rule)) continue;
      await desktop.invoke('save_account_rule', { accountId: id, kind: rule.kind, rule: rule, applyAllHistory: scope });
      editor.original[rule.kind] = rule;
    }
    if (settingsText(settings) !== settingsText(editor.originalSettings)) {
      await desktop.invoke('save_account_rule_settings', { accountId: id, tradingDayStart: settings.tradingDayStart, stage: settings.stage });
      editor.originalSettings = settings;
    }
  } catch (error) {
    updateRuleSaveState(host);
    status(errorMessage(error), true);
    return;
  }
  try {
    var reply = await desktop.invoke('read_account_rules', { accountId: id });
    if (dialog.isConnected) renderAccountRuleEditor(dialog, Object.assign({ accountId: id }, reply), false);
    await refreshSnapshot();
    renderDashboard();
    if (typeof refreshAccountRuleWidget === 'function') refreshAccountRuleWidget(true);
    status('Changes saved.');
  } catch (error) {
    status(errorMessage(error), true);
  }
}
