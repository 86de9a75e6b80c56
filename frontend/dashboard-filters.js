/*
 * dashboard-filters.js: the dashboard's filter bar and its small shared helpers. For now the
 * helpers other screens use: counting words and local calendar dates.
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

// A control that re-renders the page names in state.restoreFocus what gets the focus afterwards.
var filtersRenderDashboard = renderDashboard;
renderDashboard = function () {
  var result = filtersRenderDashboard.apply(this, arguments);
  if (state.restoreFocus && typeof focusAfterRender === 'function') focusAfterRender();
  return result;
};
