/*
 * calendar.js: the month calendar of the dashboard: the base rules of its grid, the day and week
 * cells of one month, the extra figure a day cell shows, and whether weekends get columns.
 * Days and weeks open their overviews; the colours follow each day's outcome from the backend.
 */

var CAL_FIGURES = [
  { key: 'count', label: 'Trade count' },
  { key: 'wl', label: 'Wins / losses' },
  { key: 'winrate', label: 'Win rate' },
  { key: 'none', label: 'P&L only' },
];

var CALENDAR_BASE_CSS = [
  '.cal-grid{display:grid;grid-template-columns:repeat(8,minmax(0,1fr));gap:4px}',
  '.cal-dow{font-size:10px;font-weight:600;color:var(--text-tertiary);text-align:center;text-transform:uppercase;letter-spacing:.04em;margin:4px 0 8px}',
  '.cal-dow.cal-dow-week{opacity:.6}',
  '.cal-cell{border-radius:var(--radius-sm);min-height:120px;padding:10px;display:grid;grid-template-rows:auto 1fr;border:1px solid transparent;transition:background-color .15s ease,border-color .15s ease}',
  '.cal-cell.empty{background:transparent}',
  '.cal-cell.idle{background:rgba(255,255,255,.02)}',
  '.cal-cell.profit-day{background:var(--green-soft);border-color:var(--green-border);cursor:pointer}',
  '.cal-cell.loss-day{background:var(--red-soft);border-color:var(--red-border);cursor:pointer}',
  '.cal-cell.flat-day{background:var(--bg-elevated);border-color:var(--border);cursor:pointer}',
  '.cal-cell.profit-day:hover{background:rgba(118,218,179,.18)}',
  '.cal-cell.loss-day:hover{background:rgba(239,137,147,.18)}',
  '.cal-cell.flat-day:hover{background:rgba(255,255,255,.11)}',
  '.cal-day-num{font-size:12px;font-weight:600;color:var(--text-tertiary)}',
  '.profit-day .cal-day-num{color:var(--green)}',
  '.loss-day .cal-day-num{color:var(--red)}',
  '.cal-pnl{font-size:22px;font-weight:800;letter-spacing:-1px;text-align:center}',
  '.cal-pnl.green{color:var(--green)}',
  '.cal-pnl.red{color:var(--red)}',
  '.cal-week-cell{background:rgba(255,255,255,.03);border-radius:var(--radius-sm);min-height:120px;padding:10px;border:1px solid var(--border)}',
  '.cal-week-cell.clickable{cursor:pointer}',
  '.cal-week-cell.clickable:hover{background:rgba(255,255,255,.06);border-color:var(--border-bright)}',
  '.cal-week-num{font-size:9px;font-weight:700;text-transform:uppercase;color:var(--text-tertiary)}',
  '.cal-week-pnl{font-size:15px;font-weight:700;text-align:center}',
  '.cal-week-pnl.green{color:var(--green)}',
  '.cal-week-pnl.red{color:var(--red)}',
  '.cal-week-pnl.muted{color:var(--text-tertiary)}',
  '.cal-nav{display:flex;align-items:center;justify-content:space-between}',
  '.cal-nav-btn{width:30px;height:30px;border:1px solid var(--border);border-radius:8px;background:var(--bg-elevated);color:var(--text)}',
  '.cal-month{font-size:15px;font-weight:600}',
].join('\n');

// The base rules go in once, as their own style element; the page's sheets refine them.
(function addCalendarStyles() {
  if (typeof document === 'undefined' || typeof document.createElement !== 'function') return;
  if (document.getElementById('calendar-styles')) return;
  var style = document.createElement('style');
  style.id = 'calendar-styles';
  style.textContent = CALENDAR_BASE_CSS;
  (document.head || document.documentElement).appendChild(style);
})();

function calSnapshot() {
  return (state && (state.full || state.data)) || null;
}

function weekendsOn() {
  var snap = calSnapshot();
  return !!(snap && snap.settings && snap.settings.dailyGoalsWeekends === true);
}

// A day key read at local noon, so no zone shift moves it to a neighbouring day.
function calNoon(key) {
  var p = String(key).split('-').map(Number);
  return new Date(p[0], p[1] - 1, p[2], 12);
}

function hasWeekendTrades(keys) {
  var trades = state && state.data && state.data.calendarTrades ? state.data.calendarTrades : {};
  var days = state && state.data && state.data.calendarDays ? state.data.calendarDays : {};
  return (Array.isArray(keys) ? keys : []).some(function (key) {
    var traded = Object.prototype.hasOwnProperty.call(trades, key) || (days[key] && days[key].trades > 0);
    if (!traded) return false;
    var dow = calNoon(key).getDay();
    return dow === 0 || dow === 6;
  });
}

function calPad(n) {
  return (n < 10 ? '0' : '') + n;
}

function calDayKey(year, month, day) {
  return year + '-' + calPad(month + 1) + '-' + calPad(day);
}

function calendarShowsWeekends(year, month) {
  if (weekendsOn()) return true;
  var last = new Date(year, month + 1, 0).getDate();
  var keys = [];
  for (var d = 1; d <= last; d++) keys.push(calDayKey(year, month, d));
  return hasWeekendTrades(keys);
}

async function setWeekends(on) {
  try {
    await desktop.invoke('save_user_setting', { key: 'dailyGoalsWeekends', value: !!on });
  } catch (error) {
    desktop.showError(error);
    return;
  }
  [state.data, state.full].forEach(function (snap) {
    if (!snap) return;
    if (!snap.settings || typeof snap.settings !== 'object') snap.settings = {};
    snap.settings.dailyGoalsWeekends = !!on;
  });
  renderDashboard();
}

function setCalendarFigure(key) {
  var known = CAL_FIGURES.some(function (f) { return f.key === key; });
  prefs.calendarFigure = known ? key : 'count';
  savePrefs();
  renderDashboard();
}

function calendarFigureText(day) {
  if (!day || typeof day !== 'object') return '';
  var figure = prefs && prefs.calendarFigure;
  if (figure === 'none') return '';
  if (figure === 'wl') {
    return (day.wins || 0) + 'W / ' + (day.losses || 0) + 'L' + (day.breakeven ? ' / ' + day.breakeven + 'BE' : '');
  }
  if (figure === 'winrate') {
    return typeof day.winRate === 'number' && isFinite(day.winRate) ? Math.round(day.winRate) + '% win rate' : '';
  }
  var n = day.trades || 0;
  return n === 1 ? '1 trade' : n + ' trades';
}

// A money amount as the calendar writes it: sign, currency prefix, two decimals.
function calMoney(value) {
  var n = Number(value) || 0;
  var abs = Math.abs(n).toLocaleString('en-US', { minimumFractionDigits: 2, maximumFractionDigits: 2 });
  return pnlSign(n) + moneyPrefix() + abs;
}

function calTodayKey() {
  var filter = state && state.data && state.data.filter;
  if (filter && typeof filter.today === 'string' && /^\d{4}-\d{2}-\d{2}$/.test(filter.today)) return filter.today;
  var now = new Date();
  return calDayKey(now.getFullYear(), now.getMonth(), now.getDate());
}

function calDayCell(key, day, pnl, details) {
  var traded = pnl !== undefined;
  var number = '<span class="cal-day-num">' + day + '</span>';
  if (!traded) {
    if (key <= calTodayKey()) {
      return '<div class="cal-cell idle" role="button" tabindex="0" data-act="open-day" data-day="' + escapeAttr(key) +
        '" aria-label="' + escapeAttr(formatDate(key, 'longNoYear') + ': no trades. Open the day.') + '">' + number + '</div>';
    }
    return '<div class="cal-cell idle">' + number + '</div>';
  }
  var outcomes = state.data && state.data.dayOutcomes ? state.data.dayOutcomes : {};
  var outcome = (details && details.outcome) || outcomes[key] || (pnl > 0 ? 'win' : pnl < 0 ? 'loss' : 'breakeven');
  var cls = outcome === 'win' ? 'profit-day' : outcome === 'loss' ? 'loss-day' : 'flat-day';
  var tone = outcome === 'win' ? ' green' : outcome === 'loss' ? ' red' : '';
  var label = formatDate(key, 'longNoYear') + ': ' + fmtPnl(pnl);
  if (details) {
    label += ', ' + (details.trades || 0) + ' trades, ' + (details.wins || 0) + ' wins, ' + (details.losses || 0) + ' losses';
    if (details.breakeven) label += ', ' + details.breakeven + ' breakeven';
  }
  if (outcome !== 'win' && outcome !== 'loss') label += ', flat day';
  label += '. Open the day.';
  var figure = calendarFigureText(details);
  return '<div class="cal-cell ' + cls + '" role="button" tabindex="0" data-act="open-day" data-day="' + escapeAttr(key) +
    '" aria-label="' + escapeAttr(label) + '">' + number +
    '<div class="cal-body"><span class="cal-pnl' + tone + '">' + escapeHtml(calMoney(pnl)) + '</span>' +
    (figure ? '<span class="cal-figure">' + escapeHtml(figure) + '</span>' : '') + '</div></div>';
}

function calWeekCell(year, month, number, days) {
  var weeks = state.data && state.data.calendarWeeks ? state.data.calendarWeeks : {};
  var week = weeks[year + '-' + calPad(month + 1) + ':' + number] || {};
  var pnl = Number(week.pnl) || 0;
  var count = Number(week.tradeCount) || 0;
  var cents = signedCents(pnl);
  var text = cents === 0 ? '--' : (cents > 0 ? '+' : '-') + moneyPrefix() +
    Math.abs(pnl).toLocaleString('en-US', { minimumFractionDigits: 2, maximumFractionDigits: 2 });
  var tone = cents > 0 ? 'green' : cents < 0 ? 'red' : 'muted';
  var countText = count ? (count === 1 ? '1 trade' : count + ' trades') : '';
  var inner = '<span class="cal-week-num">W' + number + '</span><span class="cal-week-pnl ' + tone + '">' +
    escapeHtml(text) + '</span>' + (countText ? '<span class="cal-week-count">' + escapeHtml(countText) + '</span>' : '');
  if (!days.length) return '<div class="cal-week-cell">' + inner + '</div>';
  return '<div class="cal-week-cell clickable" role="button" tabindex="0" data-act="open-week" data-week-days="' +
    escapeAttr(days.join(',')) + '" aria-label="' + escapeAttr('Week ' + number + ': ' + text + ', ' + count + ' trades') +
    '">' + inner + '</div>';
}

// The day and week cells of one month, weeks Monday to Sunday.
function genCal(year, month, calendarTrades, dailyTrades) {
  var trades = calendarTrades && typeof calendarTrades === 'object' ? calendarTrades : {};
  var details = state.data && state.data.calendarDays ? state.data.calendarDays : {};
  var weekends = calendarShowsWeekends(year, month);
  var shown = function (dow) { return weekends || dow < 5; };
  var first = (new Date(year, month, 1, 12).getDay() + 6) % 7;
  var last = new Date(year, month + 1, 0).getDate();
  var html = '';
  for (var pad = 0; pad < first; pad++) {
    if (shown(pad)) html += '<div class="cal-cell empty"></div>';
  }
  var week = 1;
  var weekDays = [];
  for (var d = 1; d <= last; d++) {
    var key = calDayKey(year, month, d);
    var dow = (first + d - 1) % 7;
    var pnl = Object.prototype.hasOwnProperty.call(trades, key) ? Number(trades[key]) || 0 : undefined;
    if (pnl !== undefined) weekDays.push(key);
    if (shown(dow)) html += calDayCell(key, d, pnl, details[key]);
    if (dow === 6 || d === last) {
      for (var rest = dow + 1; rest < 7; rest++) {
        if (shown(rest)) html += '<div class="cal-cell empty"></div>';
      }
      html += calWeekCell(year, month, week, weekDays);
      week += 1;
      weekDays = [];
    }
  }
  return html;
}
