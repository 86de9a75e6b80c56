/*
 * app.js: what every screen shares. The page state, the boot that fetches the first dashboard
 * snapshot and draws the first screen, the base of the render chain, tab and month navigation,
 * and small helpers for amounts, trading days, escaping and the toast.
 *
 * Later scripts extend renderDashboard, refreshSnapshot and switchTab by wrapping them, so they
 * are plain global functions. This file stays in sloppy mode on purpose: once the dashboard
 * filters own state.startingBalance it is read-only, and the boot's write must then be a no-op
 * rather than an exception.
 */
var state = {
  data: null,
  tab: 'overview',
  currentDate: new Date(),
  equityMode: 'pnl',
  startingBalance: 10000,
};

var MONTHS = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September',
  'October', 'November', 'December'];
var DOWS = ['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun'];
var STRAT_COLORS = ['#30d158', '#0a84ff', '#ff9f0a', '#ff453a', '#bf5af2', '#64d2ff', '#ffd60a', '#8e8e93'];
// Entry conditions offered to any strategy, after the ones its name suggests.
var CONFLUENCE_SUGGESTIONS = ['HTF bias aligned', 'Liquidity sweep', 'FVG', 'OB retest', 'Session timing', 'Trendline break'];

// The base of the render chain: every screen is drawn by the link that claims its tab.
function renderDashboard() {
  if (!state.data) return;
}

async function refreshSnapshot() {
  var snapshot = await desktop.invoke('dashboard');
  state.data = snapshot;
  state.strategies = snapshot ? snapshot.strategies : undefined;
}

function switchTab(tab) {
  state.tab = tab;
  renderDashboard();
}

function changeMonth(offset) {
  var d = state.currentDate instanceof Date && !isNaN(state.currentDate) ? state.currentDate : new Date();
  state.currentDate = new Date(d.getFullYear(), d.getMonth() + Number(offset || 0), 1, 12);
  renderDashboard();
}

function toggleEquityMode() {
  state.equityMode = state.equityMode === 'equity' ? 'pnl' : 'equity';
  desktop.invoke('save_user_setting', { key: 'equityMode', value: state.equityMode }).catch(desktop.showError);
  renderDashboard();
}

// An amount as the backend or a form gives it: a number, or a text with thousands commas.
function raw(value) {
  if (typeof value === 'number') return isFinite(value) ? value : 0;
  if (value === null || value === undefined) return 0;
  var text = String(value).replace(/,/g, '').trim();
  if (text === '') return 0;
  var n = Number(text);
  return isFinite(n) ? n : 0;
}

function fmtPnl(value) {
  return formatMoney(raw(value), { sign: true });
}

function fmtPnlRaw(value) {
  return formatMoney(value, { sign: true });
}

// The trading day the backend assigned (it honours the trading-day start), else the calendar day.
function tradeDayKey(trade) {
  if (!trade) return '';
  if (trade.day) return String(trade.day);
  return String(trade.date || '').slice(0, 10);
}

// The page's dialog with this id, made once: `setUp(dialog)` adds its listeners before it joins
// the page.
function pageDialog(id, className, labelledBy, setUp) {
  var dialog = document.getElementById(id);
  if (dialog) return dialog;
  dialog = document.createElement('dialog');
  dialog.id = id;
  dialog.className = className;
  dialog.setAttribute('aria-labelledby', labelledBy);
  setUp(dialog);
  document.body.appendChild(dialog);
  return dialog;
}

// Unlike desktop.escape, every falsy value (0 and false included) gives the empty text.
function escapeHtml(value) {
  if (!value) return '';
  return desktop.escape(value);
}

function escapeAttr(value) {
  return escapeHtml(value);
}

// For a value inside a single-quoted text literal of an inline handler: first a JavaScript
// string escape, then the attribute escape (the HTML parser undoes the second before the script
// sees the first).
function escapeJs(value) {
  if (!value) return '';
  var js = String(value)
    .replace(/\\/g, '\\\\')
    .replace(/'/g, "\\'")
    .replace(/"/g, '\\"')
    .replace(/\n/g, '\\n')
    .replace(/\r/g, '\\r');
  return escapeAttr(js);
}

function showToast(message, duration) {
  var ms = duration === undefined ? 1800 : duration;
  var el = document.getElementById('qx-toast');
  if (!el) {
    el = document.createElement('div');
    el.id = 'qx-toast';
    el.className = 'qx-toast';
    el.setAttribute('role', 'status');
    document.body.appendChild(el);
  }
  el.textContent = message === null || message === undefined ? '' : String(message);
  el.classList.add('show');
  clearTimeout(window.__qxToastTimer);
  window.__qxToastTimer = setTimeout(function () { el.classList.remove('show'); }, ms);
}

// The latest day of the snapshot's calendar at noon, so the calendar opens on the month of the
// last trading day; undefined when there is none.
function latestCalendarDay(calendarTrades) {
  if (!calendarTrades || typeof calendarTrades !== 'object') return undefined;
  var days = Object.keys(calendarTrades).filter(function (k) { return /^\d{4}-\d{2}-\d{2}$/.test(k); }).sort();
  if (!days.length) return undefined;
  var last = days[days.length - 1].split('-').map(Number);
  var date = new Date(last[0], last[1] - 1, last[2], 12);
  return isNaN(date) ? undefined : date;
}

// The boot. The snapshot may arrive while later scripts are still loading, so the first render
// waits for the whole document, then runs as a task of its own after every DOMContentLoaded
// listener (the updater, the late journal-card wrap).
var scriptsLoaded = new Promise(function (resolve) {
  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', function () { resolve(); }, { once: true });
  } else {
    resolve();
  }
});

(async function boot() {
  var snapshot = await desktop.invoke('dashboard');
  state.data = snapshot;
  state.strategies = snapshot ? snapshot.strategies : undefined;
  var settings = snapshot && snapshot.settings && typeof snapshot.settings === 'object' ? snapshot.settings : {};
  state.startingBalance = settings.startingBalance === undefined || settings.startingBalance === null
    ? 10000 : settings.startingBalance;
  state.equityMode = settings.equityMode || 'pnl';
  var latest = latestCalendarDay(snapshot && snapshot.calendarTrades);
  if (latest) state.currentDate = latest;
  await scriptsLoaded;
  await new Promise(function (resolve) { setTimeout(resolve, 0); });
  renderDashboard();
})().catch(function (error) { desktop.showError(error); });
