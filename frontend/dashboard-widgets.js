/*
 * dashboard-widgets.js: the contents of the P&L cards (Total P&L, Today, This week, This month,
 * each with its chart or as a figure alone), the trading calendar and Recent trades. Every figure
 * is the snapshot's; this script only lays it out.
 */

var HERO_WIDGETS = ['totalMini', 'daily', 'weekly', 'monthly'];
var PERIOD_CAPTIONS = { daily: 'Today', weekly: 'Week to date', monthly: 'Month to date' };

function widgetSnapshot() {
  return state.data || {};
}

function snapObject(key) {
  var value = widgetSnapshot()[key];
  return value && typeof value === 'object' ? value : {};
}

function isHero(id) {
  return HERO_WIDGETS.indexOf(id) !== -1 && typeof figureOnly === 'function' && figureOnly(id);
}

function chartAreaHtml(id) {
  return '<div class="chart-area"><canvas id="widget-chart-' + escapeAttr(id) + '"></canvas></div>';
}

function totalFigure() {
  if (totalShowsEquity()) return { text: fmtMoney(snapObject('balance').currentEquity), tone: '', value: Number(snapObject('balance').currentEquity) || 0, kind: 'equity' };
  var raw = snapObject('statsRaw').total;
  return { text: fmtPnl(snapObject('stats').total), tone: pnlTone(raw), value: Number(raw) || 0, kind: 'pnl' };
}

function pnlCardHtml(id) {
  if (id === 'totalMini') {
    var figure = totalFigure();
    var trades = Number(snapObject('analytics').totalTrades) || 0;
    var days = Object.keys(snapObject('calendarTrades')).length;
    return '<div class="chart-summary total-summary"><div class="chart-figure ' + figure.tone + '" data-total-figure>' +
      escapeHtml(figure.text) + '</div><div class="chart-caption">' +
      escapeHtml(fmtCount(trades, 'trade') + ' · ' + fmtCount(days, 'day') + ' traded') + '</div></div>' + chartAreaHtml(id);
  }
  var value = snapObject('stats')[id];
  return '<div class="chart-summary"><div class="chart-figure ' + pnlTone(value) + '">' + escapeHtml(fmtPnl(value)) +
    '</div><div class="chart-caption">' + escapeHtml(PERIOD_CAPTIONS[id]) + '</div></div>' + chartAreaHtml(id);
}

// ---- Figure-only cards -------------------------------------------------------------------------

function heroToday() {
  return typeof calTodayKey === 'function' ? calTodayKey() : localIso(new Date());
}

function heroPeriodStart(id) {
  var today = calNoon(heroToday());
  var d = today;
  if (id === 'weekly') d = new Date(today.getFullYear(), today.getMonth(), today.getDate() - ((today.getDay() + 6) % 7), 12);
  else if (id === 'monthly') d = new Date(today.getFullYear(), today.getMonth(), 1, 12);
  else if (id === 'totalMini') d = new Date(today.getFullYear(), today.getMonth(), today.getDate() - 6, 12);
  return calDayKey(d.getFullYear(), d.getMonth(), d.getDate());
}

function heroHtml(id) {
  var start = heroPeriodStart(id);
  var trades = snapObject('calendarTrades');
  var change = 0;
  Object.keys(trades).forEach(function (key) {
    if (key >= start) change += Number(trades[key]) || 0;
  });
  var balance = snapObject('balance');
  var base = totalEquityAvailable()
    ? (Number(balance.equityStart) || 0) + (Number(snapObject('statsRaw').total) || 0) - change : null;
  var label = id === 'totalMini' ? (totalShowsEquity() ? 'Equity' : 'Total P&L') : widgetTitle(id);
  var figure = id === 'totalMini' ? totalFigure()
    : { text: fmtPnl(snapObject('stats')[id]), tone: pnlTone(snapObject('stats')[id]) };
  var changeHtml = '';
  if (id === 'totalMini' || (base !== null && base > 0)) {
    var amount = base !== null && base > 0 ? (Math.abs(change) / base * 100).toFixed(1) + '%' : fmtMoney(Math.abs(change));
    var down = signedCents(change) < 0;
    changeHtml = '<span class="hero-change ' + (down ? 'negative' : 'positive') + '"><span class="hero-arrow" aria-hidden="true">' +
      (down ? '↓' : '↑') + '</span><span class="hero-change-value">' + (down ? '−' : '') + escapeHtml(amount) + '</span>' +
      (id === 'totalMini' ? ' in 7 days' : '') + '</span>';
  }
  var record;
  if (id === 'totalMini') {
    var a = snapObject('analytics');
    record = (Number(a.wins) || 0) + 'W / ' + (Number(a.losses) || 0) + 'L';
  } else {
    var daily = snapObject('dailyTrades');
    var count = 0;
    var wins = 0;
    var losses = 0;
    Object.keys(daily).forEach(function (key) {
      if (key < start || !Array.isArray(daily[key])) return;
      daily[key].forEach(function (t) {
        count += 1;
        if (t && t.outcome === 'win') wins += 1;
        else if (t && t.outcome === 'loss') losses += 1;
      });
    });
    record = fmtCount(count, 'trade') + ' · ' + wins + 'W / ' + losses + 'L';
  }
  return '<div class="hero"><span class="hero-label">' + escapeHtml(label) + '</span>' +
    '<div class="hero-figure ' + figure.tone + '"' + (id === 'totalMini' ? ' data-total-figure' : '') + '>' + escapeHtml(figure.text) +
    '</div><div class="hero-stats">' + changeHtml + '<span class="hero-record">' + escapeHtml(record) + '</span></div></div>';
}

// ---- Trading calendar --------------------------------------------------------------------------

function calendarWidgetHtml() {
  var d = state.currentDate instanceof Date && !isNaN(state.currentDate) ? state.currentDate : new Date();
  var year = d.getFullYear();
  var month = d.getMonth();
  var weekends = calendarShowsWeekends(year, month);
  var heads = (weekends ? DOWS : DOWS.slice(0, 5)).map(function (day) {
    return '<div class="cal-dow">' + day + '</div>';
  }).join('') + '<div class="cal-dow cal-dow-week">Week</div>';
  return '<div class="cal-nav"><button type="button" class="cal-nav-btn" data-act="month" data-offset="-1" aria-label="Previous month">‹</button>' +
    '<div class="cal-month-heading"><span class="cal-month">' + escapeHtml(MONTHS[month] + ' ' + year) + '</span></div>' +
    '<button type="button" class="cal-nav-btn" data-act="month" data-offset="1" aria-label="Next month">›</button></div>' +
    '<div class="cal-grid' + (weekends ? '' : ' no-weekends') + '">' + heads +
    genCal(year, month, snapObject('calendarTrades'), snapObject('dailyTrades')) + '</div>';
}

// ---- Recent trades -----------------------------------------------------------------------------

function sideBadge(side) {
  var s = String(side || '');
  if (s !== 'Long' && s !== 'Short') return '';
  return '<span class="side-badge side-' + s.toLowerCase() + '">' + s + '</span>';
}

function recentOutcomeClass(outcome) {
  return outcome === 'win' ? 'is-win' : outcome === 'loss' ? 'is-loss' : 'is-flat';
}

function recentRowHtml(t) {
  var symbol = t.symbol || 'Unknown';
  var time = t.time || '';
  var dayLabel = formatDate(String(t.date || ''), 'weekdayShort');
  var strategy = t.setup || '';
  var unresolved = t.pnl === null || t.pnl === undefined;
  var pnlText = unresolved ? 'Review' : fmtPnl(t.pnl);
  var label = [symbol, t.side || '', time || dayLabel, strategy, pnlText].filter(function (part) { return part !== ''; }).join(', ') +
    '. Open trade';
  var level = t.execution && typeof t.execution === 'object' ? t.execution.level : t.execution;
  var journal = '<button type="button" class="recent-journal" data-act="journal-trade" data-row="' + escapeAttr(String(t.rowIndex)) +
    '" aria-label="' + escapeAttr('Journal ' + (t.symbol || 'this trade') + (time ? ' at ' + time : '')) + '">Journal</button>';
  var second = [time, strategy].filter(Boolean).join(' · ');
  return '<li class="recent-row ' + recentOutcomeClass(t.outcome) + '">' +
    '<button type="button" class="recent-open" data-act="open-trade" data-row="' + escapeAttr(String(t.rowIndex)) +
    '" aria-label="' + escapeAttr(label) + '"></button>' +
    '<span class="recent-time">' + escapeHtml(time) + '</span>' +
    '<span class="recent-symbol">' + escapeHtml(symbol) + ' ' + sideBadge(t.side) +
    '<span class="recent-sub">' + escapeHtml(second) + (t.journalled ? '' : ' ' + journal) + '</span></span>' +
    '<span class="recent-strategy">' + escapeHtml(strategy) + '</span>' +
    '<span class="recent-exec">' + (t.journalled ? execDots(level) : journal) + '</span>' +
    '<span class="recent-r">' + escapeHtml(fmtR(t.realizedR)) + '</span>' +
    '<span class="recent-pnl ' + outcomeTone(t.outcome) + '">' + escapeHtml(pnlText) + breakevenBadge(t.outcome) + '</span></li>';
}

function recentTradesHtml() {
  var list = Array.isArray(widgetSnapshot().recentTrades) ? widgetSnapshot().recentTrades : [];
  if (!list.length) {
    if (snapObject('filter').active) return '<p class="widget-empty">No trades match the current filters.</p>';
    return '<div class="widget-empty recent-empty"><p>No trades yet</p>' +
      '<button type="button" class="btn" data-act="add-trades">＋ Add trades</button></div>';
  }
  var calendar = snapObject('calendarTrades');
  var outcomes = snapObject('dayOutcomes');
  var html = '';
  var i = 0;
  while (i < list.length) {
    var date = list[i].date;
    var group = [];
    while (i < list.length && list[i].date === date) group.push(list[i++]);
    var dayPnl = hasOwn(calendar, date) ? Number(calendar[date]) : group.reduce(function (sum, t) { return sum + (Number(t.pnl) || 0); }, 0);
    var outcome = outcomes[date];
    var day = /^\d{4}-\d{2}-\d{2}$/.test(String(date)) ? formatDate(String(date), 'weekdayShort') : String(date || '');
    html += '<li class="recent-day"><span class="recent-day-label">' + escapeHtml(day) + '</span><span class="recent-day-pnl ' +
      outcomeTone(outcome) + '">' + escapeHtml(fmtPnl(dayPnl)) + breakevenBadge(outcome) + '</span></li>';
    html += group.map(recentRowHtml).join('');
  }
  return '<ul class="recent-list">' + html + '</ul>';
}

// Shows as many rows as the card holds: never a day header without a trade under it, and at
// least one trade.
function fitRecentTrades() {
  document.querySelectorAll('.recent-list').forEach(function (list) {
    var items = Array.prototype.slice.call(list.children);
    items.forEach(function (el) { el.hidden = false; });
    list.classList.remove('is-full');
    if (!list.clientHeight) return;
    var bottom = list.getBoundingClientRect().top + list.clientHeight;
    var shownTrade = false;
    var cut = -1;
    for (var i = 0; i < items.length; i++) {
      var isTrade = items[i].classList.contains('recent-row');
      if (shownTrade && items[i].getBoundingClientRect().bottom > bottom + 1) { cut = i; break; }
      if (isTrade) shownTrade = true;
    }
    if (cut === -1) return;
    for (var j = cut; j < items.length; j++) items[j].hidden = true;
    var lastShown = cut - 1;
    while (lastShown > 0 && items[lastShown].classList.contains('recent-day')) {
      items[lastShown].hidden = true;
      lastShown -= 1;
    }
    list.classList.add('is-full');
  });
}

// ---- Contents and card markup ------------------------------------------------------------------

var widgetsContentBase = widgetContent;
widgetContent = function (id) {
  if (HERO_WIDGETS.indexOf(id) === -1) return widgetsContentBase.apply(this, arguments);
  var html = isHero(id) ? heroHtml(id) : pnlCardHtml(id);
  // Total P&L ends with its Performance block while that is on.
  if (id === 'totalMini' && typeof showTotalPerformance === 'function' && showTotalPerformance() &&
    typeof totalStatsHtml === 'function') html += totalStatsHtml();
  return html;
};

var widgetsCalendarContent = widgetContent;
widgetContent = function (id) {
  if (id !== 'calendar') return widgetsCalendarContent.apply(this, arguments);
  return calendarWidgetHtml();
};

var widgetsRecentContent = widgetContent;
widgetContent = function (id) {
  if (id !== 'recent') return widgetsRecentContent.apply(this, arguments);
  return recentTradesHtml();
};

// Figure-only P&L cards drop their title.
var widgetsHeroHtml = widgetHtml;
widgetHtml = function (id) {
  var html = widgetsHeroHtml.apply(this, arguments);
  if (!isHero(id)) return html;
  return html.replace('class="qx-widget ', 'class="qx-widget is-hero ');
};

// Cards whose frame is switched off.
var widgetsFramelessHtml = widgetHtml;
widgetHtml = function (id) {
  var html = widgetsFramelessHtml.apply(this, arguments);
  if (!(prefs.frameless && prefs.frameless[id])) return html;
  return html.replace('class="qx-widget ', 'class="qx-widget is-frameless ');
};

// The calendar's display settings lead its controls outside customize mode.
var widgetsCalendarHtml = widgetHtml;
widgetHtml = function (id) {
  var html = widgetsCalendarHtml.apply(this, arguments);
  if (id !== 'calendar' || dashboardUi.editing || typeof widgetSettingsButton !== 'function') return html;
  var gear = widgetSettingsButton('calendar', 'Calendar display settings',
    typeof calendarSettingsHtml === 'function' ? calendarSettingsHtml() : '');
  return html.replace('<div class="widget-controls">', '<div class="widget-controls">' + gear);
};

var widgetsRecentHtml = widgetHtml;
widgetHtml = function (id) {
  var html = widgetsRecentHtml.apply(this, arguments);
  if (id !== 'recent' || dashboardUi.editing) return html;
  return html.replace('<div class="widget-controls">', '<div class="widget-controls">' +
    '<button type="button" class="widget-link" data-act="view-all-trades" aria-label="View all trades"><span class="view-word">View </span>all</button>');
};

// ---- Counting the Total P&L figure ---------------------------------------------------------------

var totalCount = { kind: null, value: 0, frame: 0 };

function countTotalFigure() {
  var grid = dashboardGrid();
  var el = grid ? grid.querySelector('[data-widget="totalMini"] [data-total-figure]') : null;
  if (!el) return;
  var figure = totalFigure();
  var target = figure.value;
  var first = totalCount.kind === null;
  var hasChart = !isHero('totalMini');
  if (first && hasChart) {
    totalCount.kind = figure.kind;
    totalCount.value = target;
    return;
  }
  var start = totalCount.kind === figure.kind ? totalCount.value : 0;
  totalCount.kind = figure.kind;
  var format = function (v) { return figure.kind === 'equity' ? fmtMoney(v) : fmtPnlRaw(v); };
  el.setAttribute('data-final', figure.text);
  if (start === target || reducedMotion()) {
    cancelAnimationFrame(totalCount.frame);
    totalCount.value = target;
    return;
  }
  cancelAnimationFrame(totalCount.frame);
  var began = performance.now();
  var step = function (now) {
    var t = Math.min(1, (now - began) / 900);
    var value = start + (target - start) * (1 - Math.pow(1 - t, 3));
    totalCount.value = value;
    var live = document.querySelector('.dashboard-grid [data-widget="totalMini"] [data-total-figure]');
    if (live) live.textContent = t >= 1 ? figure.text : format(value);
    if (t < 1) totalCount.frame = requestAnimationFrame(step);
    else totalCount.value = target;
  };
  el.textContent = format(start);
  totalCount.frame = requestAnimationFrame(step);
}

var widgetsCountRender = renderDashboard;
renderDashboard = function () {
  var result = widgetsCountRender.apply(this, arguments);
  if (state.tab === 'overview') countTotalFigure();
  return result;
};

var widgetsFitRender = renderDashboard;
renderDashboard = function () {
  var result = widgetsFitRender.apply(this, arguments);
  fitRecentTrades();
  requestAnimationFrame(fitRecentTrades);
  return result;
};

var widgetsSwitchTab = switchTab;
switchTab = function (tab) {
  if (tab === 'overview' && state.tab !== 'overview') {
    cancelAnimationFrame(totalCount.frame);
    totalCount.kind = null;
  }
  return widgetsSwitchTab.apply(this, arguments);
};

var recentResizeFrame = 0;
window.addEventListener('resize', function () {
  cancelAnimationFrame(recentResizeFrame);
  recentResizeFrame = requestAnimationFrame(fitRecentTrades);
});

PAGE_ACTIONS.month = function (el) { changeMonth(Number(el.getAttribute('data-offset'))); };
PAGE_ACTIONS['open-day'] = function (el, event) {
  if (typeof openCalendarDay === 'function') openCalendarDay(event, el.getAttribute('data-day'));
  else openDayRecap(el.getAttribute('data-day'));
};
PAGE_ACTIONS['open-week'] = function (el) {
  if (typeof openWeekDrawer === 'function') openWeekDrawer(el);
};
PAGE_ACTIONS['open-trade'] = function (el) {
  if (typeof openTradeDetail === 'function') openTradeDetail(Number(el.getAttribute('data-row')));
};
PAGE_ACTIONS['journal-trade'] = function (el, event) {
  event.stopPropagation();
  if (typeof openJournalCard === 'function') openJournalCard(Number(el.getAttribute('data-row')));
};
PAGE_ACTIONS['view-all-trades'] = function () { switchTab('trades'); };

// Total P&L opens the Performance overview in place of the ordinary detail.
var widgetsOpenDetail = openWidgetDetail;
openWidgetDetail = function (id) {
  if (id !== 'totalMini') return widgetsOpenDetail.apply(this, arguments);
  if (dashboardUi.editing) return undefined;
  openPnlExplorer();
  return undefined;
};

// ---- Account rules -----------------------------------------------------------------------------
// Rule status comes from the backend over each account's full history, apart from the snapshot
// and its filters; the widget asks for it itself and keeps the last reply for its scope.

var ruleWidget = { scope: null, reply: null, pending: null, breachOpen: false };

var RULE_MONEY_KINDS = ['dailyLossLimit', 'maxDrawdown', 'maxLossPerTrade', 'profitTarget'];
var RULE_HERO_KINDS = ['dailyLossLimit', 'maxDrawdown', 'profitTarget'];
var RULE_RISK_SKIPPED = ['profitTarget', 'minimumTradingDays', 'tradingHours'];

var RULE_ICONS = {
  dailyLossLimit: ['M4 18h16', 'M6 14l4-4 3 3 5-6'],
  maxDrawdown: ['M4 6l6 7 4-3 6 8', 'M15 18h5v-5'],
  maxLossPerTrade: ['M12 4v12', 'M7 11l5 5 5-5', 'M5 20h14'],
  maxTradesPerDay: ['M5 5h14v14H5z', 'M9 9h6', 'M9 13h6'],
  lossStreak: ['M4 16l4-4 4 4 4-4 4 4'],
  tradingHours: ['M12 3a9 9 0 1 0 0 18a9 9 0 0 0 0-18z', 'M12 7v5l3 2'],
  profitTarget: ['M12 3a9 9 0 1 0 0 18a9 9 0 0 0 0-18z', 'M12 8a4 4 0 1 0 0 8a4 4 0 0 0 0-8z', 'M12 11.5v1'],
  minimumTradingDays: ['M4 6h16v14H4z', 'M4 10h16', 'M8 3v4', 'M16 3v4'],
};
var WARNING_ICON = '<svg class="rule-warning" viewBox="0 0 24 24" width="16" height="16" aria-hidden="true" fill="none" stroke="currentColor"' +
  ' stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"><path d="M12 3L2 20h20z"/><path d="M12 10v4"/><path d="M12 17v.5"/></svg>';

function ruleIcon(kind) {
  var paths = RULE_ICONS[kind] || RULE_ICONS.maxTradesPerDay;
  return '<svg class="rule-icon" viewBox="0 0 24 24" width="16" height="16" aria-hidden="true" fill="none" stroke="currentColor"' +
    ' stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round">' +
    paths.map(function (d) { return '<path d="' + d + '"/>'; }).join('') + '</svg>';
}

function ruleKindName(kind) {
  return typeof RULE_EDITOR_TYPES !== 'undefined' && hasOwn(RULE_EDITOR_TYPES, kind) ? RULE_EDITOR_TYPES[kind] : String(kind || '');
}

// A rule figure as its kind shows it: money, or a whole count with separators.
function accountRuleValue(kind, value) {
  var n = finiteOrNull(value);
  if (n === null) return '—';
  if (RULE_MONEY_KINDS.indexOf(kind) !== -1) return fmtMoney(n);
  return Math.round(n).toLocaleString('en-US');
}

function accountRuleViolationValue(v) {
  if (v.kind === 'tradingHours') return accountRuleValue(v.kind, v.value) + ' · outside window';
  return accountRuleValue(v.kind, v.value) + ' vs ' + accountRuleValue(v.kind, v.limit);
}

var RULE_STATUS_NAMES = { breached: 'Breached', passed: 'Passed', nearLimit: 'Near limit', onTrack: 'On track' };

function accountStatusBadge(status) {
  var known = hasOwn(RULE_STATUS_NAMES, status);
  return '<span class="rule-badge ' + (known ? escapeAttr(status) : 'no-rules') + '">' + (known ? RULE_STATUS_NAMES[status] : 'No rules') + '</span>';
}

function ruleSeverity(rule) {
  return rule && rule.rule && typeof rule.rule === 'object' ? rule.rule.severity : undefined;
}

function ruleIsGoal(rule) {
  return ruleSeverity(rule) === 'goal';
}

function ruleProgress(rule) {
  var p = finiteOrNull(rule && rule.progress);
  return p === null ? 0 : p;
}

function ruleNeedsBalance(rule) {
  return !!rule && rule.status === 'needsStartingBalance';
}

// The tone of a rule row (rows) or card (cards).
function ruleTone(rule, asCard) {
  if (ruleIsGoal(rule)) {
    var reached = asCard ? ruleProgress(rule) >= 100 : (finiteOrNull(rule.used) || 0) >= (finiteOrNull(rule.limit) || 0) && finiteOrNull(rule.limit) !== null;
    return reached ? 'goal-reached' : 'goal-progress';
  }
  if (rule.breached) return 'breached';
  return ruleProgress(rule) >= 80 ? 'near-limit' : '';
}

// "Resets in 3h 05m": the next time the trading day starts, today or tomorrow.
function ruleResetText(start, now) {
  var at = now instanceof Date ? now : new Date();
  var m = /^(\d{1,2}):(\d{2})$/.exec(String(start || '00:00'));
  var hh = m ? Number(m[1]) : 0;
  var mm = m ? Number(m[2]) : 0;
  var next = new Date(at.getFullYear(), at.getMonth(), at.getDate(), hh, mm, 0, 0);
  if (next <= at) next = new Date(at.getFullYear(), at.getMonth(), at.getDate() + 1, hh, mm, 0, 0);
  var minutes = Math.floor((next - at) / 60000);
  return 'Resets in ' + Math.floor(minutes / 60) + 'h ' + String(minutes % 60).padStart(2, '0') + 'm';
}

function ruleScope() {
  return prefs.account && prefs.account !== 'all' ? String(prefs.account) : 'all';
}

function ruleWidgetShown() {
  return typeof gridWidgetIds === 'function' && gridWidgetIds().indexOf('accountRules') !== -1 ||
    (Array.isArray(prefs.sidebarWidgets) && prefs.sidebarWidgets.indexOf('accountRules') !== -1);
}

function refreshAccountRuleWidget(force) {
  var scope = ruleScope();
  if (!force && ruleWidget.scope === scope && (ruleWidget.reply || ruleWidget.pending)) {
    return ruleWidget.pending || Promise.resolve(ruleWidget.reply);
  }
  ruleWidget.scope = scope;
  ruleWidget.reply = null;
  var ask = scope === 'all' ? desktop.invoke('read_all_account_rule_status', {})
    : desktop.invoke('read_account_rules', { accountId: scope });
  var pending = ask.then(function (reply) { return reply; }, function (error) {
    return { error: error && error.message ? error.message : String(error) };
  }).then(function (reply) {
    if (ruleWidget.pending !== pending) return null;
    ruleWidget.pending = null;
    if (ruleWidget.scope !== scope || ruleScope() !== scope) return null;
    ruleWidget.reply = reply;
    if (state.tab === 'overview' && ruleWidgetShown()) renderDashboard();
    refreshRulesDetail();
    return reply;
  });
  ruleWidget.pending = pending;
  return pending;
}

function ruleEntries() {
  var reply = ruleWidget.reply;
  if (!reply || reply.error !== undefined) return [];
  return (Array.isArray(reply) ? reply : [reply]).filter(function (e) { return e && typeof e === 'object'; });
}

function entryRules(entry) {
  return Array.isArray(entry.rules) ? entry.rules.filter(function (r) { return r && typeof r === 'object'; }) : [];
}

function entryViolations(entry) {
  return Array.isArray(entry.violations) ? entry.violations.filter(function (v) { return v && typeof v === 'object'; }) : [];
}

function violationsNewestFirst(list) {
  return list.map(function (v, i) { return { v: v, i: i }; }).sort(function (a, b) {
    var x = String(a.v.date || '');
    var y = String(b.v.date || '');
    return x < y ? 1 : x > y ? -1 : a.i - b.i;
  }).map(function (e) { return e.v; });
}

function entryName(entry) {
  var id = entry.accountId === null || entry.accountId === undefined ? '' : String(entry.accountId);
  var name = entry.accountName === null || entry.accountName === undefined ? '' : String(entry.accountName);
  var shown = typeof accountDisplayName === 'function' && id ? accountDisplayName(id) : '';
  return shown && shown !== id ? shown : (name || id || 'Unassigned');
}

function heroRules(entry) {
  return entryRules(entry).filter(function (r) {
    return RULE_HERO_KINDS.indexOf(r.kind) !== -1 && !(r.kind === 'profitTarget' && ruleNeedsBalance(r));
  });
}

function accountRuleHero(rule, entry) {
  var used = Math.max(0, finiteOrNull(rule.used) || 0);
  var limit = finiteOrNull(rule.limit) || 0;
  var left = Math.max(0, limit - used);
  var progress = Math.min(100, ruleProgress(rule));
  var kind = rule.kind;
  var html;
  if (kind === 'profitTarget') {
    var reached = progress >= 100;
    html = '<div class="rule-hero-head">' + ruleIcon(kind) + '<span>Profit target</span></div>' +
      '<strong class="rule-hero-state">' + (reached ? 'Reached' : escapeHtml(Math.round(progress) + '% reached')) + '</strong>' +
      '<span class="rule-hero-left">' + escapeHtml(accountRuleValue(kind, left) + ' to go') + '</span>' +
      '<div class="rule-gauge" role="meter" aria-label="Profit target reached" aria-valuemin="0" aria-valuemax="100" aria-valuenow="' +
      Math.round(progress) + '"><span style="width:' + progress.toFixed(1) + '%"></span></div>' +
      '<span class="rule-hero-foot">' + escapeHtml(accountRuleValue(kind, used) + ' of ' + accountRuleValue(kind, limit)) + '</span>';
    return '<div class="rule-hero ' + (reached ? 'passed' : '') + '" data-rule-kind="' + escapeAttr(kind) + '">' + html + '</div>';
  }
  var label = kind === 'dailyLossLimit' ? 'Daily loss' : 'Max drawdown';
  var tone = rule.breached ? 'breached' : progress >= 80 ? 'near-limit' : '';
  var settings = entry.settings && typeof entry.settings === 'object' ? entry.settings : {};
  html = '<div class="rule-hero-head">' + ruleIcon(kind) + '<span>' + label + '</span></div>' +
    '<strong class="rule-hero-state">' + (rule.breached ? 'Breached' : escapeHtml(Math.round(progress) + '% used')) + '</strong>' +
    '<span class="rule-hero-left">' + escapeHtml(accountRuleValue(kind, left) + ' left') + '</span>' +
    '<div class="rule-gauge" role="meter" aria-label="' + label + ' used" aria-valuemin="0" aria-valuemax="100" aria-valuenow="' +
    Math.round(progress) + '"><span style="width:' + progress.toFixed(1) + '%"></span><i class="rule-gauge-mark" title="80%: near limit"></i></div>' +
    '<span class="rule-hero-foot">' + escapeHtml(accountRuleValue(kind, used) + ' used of ' + accountRuleValue(kind, limit)) +
    (kind === 'dailyLossLimit' ? ' · <span class="rule-reset-in">' + escapeHtml(ruleResetText(settings.tradingDayStart)) + '</span>' : '') + '</span>';
  return '<div class="rule-hero ' + tone + '" data-rule-kind="' + escapeAttr(kind) + '">' + html + '</div>';
}

function windowInSession(windows, now) {
  var at = now instanceof Date ? now : new Date();
  var minute = at.getHours() * 60 + at.getMinutes();
  var read = function (text) {
    var m = /^(\d{1,2}):(\d{2})$/.exec(String(text || ''));
    return m ? Number(m[1]) * 60 + Number(m[2]) : null;
  };
  return windows.some(function (w) {
    var start = read(w && w.start);
    var end = read(w && w.end);
    if (start === null || end === null) return false;
    if (end > start) return minute >= start && minute < end;
    return minute >= start || minute < end;
  });
}

function tradingHoursHtml(rule, entry) {
  var windows = rule.rule && Array.isArray(rule.rule.windows) ? rule.rule.windows : [];
  var count = entryViolations(entry).filter(function (v) { return v.kind === 'tradingHours'; }).length;
  var inSession = windowInSession(windows);
  return '<li class="rule-row trading-hours">' + ruleIcon('tradingHours') + '<span class="rule-name">' + escapeHtml(ruleKindName('tradingHours')) + '</span>' +
    '<span class="rule-windows">' + escapeHtml(windows.map(function (w) { return (w && w.start) + '–' + (w && w.end); }).join(' · ')) + '</span>' +
    '<span class="rule-session ' + (inSession ? 'in' : 'out') + '"><i aria-hidden="true"></i>' + (inSession ? 'In session' : 'Outside session') + '</span>' +
    '<span class="rule-count">' + escapeHtml(fmtCount(count, 'violation')) + '</span></li>';
}

function ruleMetricHtml(rule, entry) {
  if (rule.kind === 'tradingHours') return tradingHoursHtml(rule, entry);
  var name = ruleKindName(rule.kind);
  var value;
  if (ruleNeedsBalance(rule)) {
    value = '<button type="button" class="text-link rule-balance" data-act="rule-settings" data-account="' +
      escapeAttr(entry.accountId) + '">Set starting balance</button>';
  } else {
    var text = accountRuleValue(rule.kind, rule.used) + ' / ' + accountRuleValue(rule.kind, rule.limit);
    var unit = rule.rule && rule.rule.unit;
    var pct = finiteOrNull(rule.rule && rule.rule.limit);
    if (unit === 'percent' && pct !== null) text += ' · ' + pct.toFixed(2) + '%';
    value = '<span class="rule-value">' + escapeHtml(text) + '</span>';
  }
  var progress = Math.max(0, Math.min(100, ruleProgress(rule)));
  return '<li class="rule-row ' + ruleTone(rule, false) + '">' + ruleIcon(rule.kind) + '<span class="rule-name">' + escapeHtml(name) + '</span>' + value +
    '<div class="rule-track" role="progressbar" aria-label="' + escapeAttr(name + ' progress') + '" aria-valuemin="0" aria-valuemax="100" aria-valuenow="' +
    Math.round(progress) + '"><span style="width:' + progress.toFixed(1) + '%"></span></div></li>';
}

function ruleGroupHtml(title, rules, entry, extra) {
  if (!rules.length && !extra) return '';
  return '<section class="rule-group"><h3>' + escapeHtml(title) + ' <span class="rule-group-count">' + rules.length + '</span></h3>' +
    (extra || '') + (rules.length ? '<ul class="rule-rows">' + rules.map(function (r) { return ruleMetricHtml(r, entry); }).join('') + '</ul>' : '') + '</section>';
}

// Identical violations of one day merged with their count, newest first.
function mergedViolations(list) {
  var out = [];
  var seen = new Map();
  violationsNewestFirst(list).forEach(function (v) {
    var key = String(v.date) + '\u0000' + String(v.kind) + '\u0000' + accountRuleViolationValue(v);
    if (seen.has(key)) {
      seen.get(key).count += 1;
      return;
    }
    var item = { v: v, count: 1 };
    seen.set(key, item);
    out.push(item);
  });
  return out;
}

function violationButton(v, accountId, label) {
  return '<button type="button" class="rule-violation ' + escapeAttr(v.severity === 'goal' ? 'goal' : v.severity === 'soft' ? 'soft' : 'hard') +
    '" data-act="rule-violation" data-account="' + escapeAttr(accountId) + '" data-date="' + escapeAttr(String(v.date || '').slice(0, 10)) +
    '" data-link="' + escapeAttr(String(v.linkDate || '').slice(0, 10)) + '">' + label + '</button>';
}

function recentViolationsHtml(entry) {
  var merged = mergedViolations(entryViolations(entry));
  if (!merged.length) return '<section class="rule-recent"><h3>Recent violations</h3><p class="widget-empty">No recent violations</p></section>';
  return '<section class="rule-recent"><h3>Recent violations</h3><ul class="rule-violations">' + merged.slice(0, 8).map(function (item) {
    var v = item.v;
    var date = String(v.date || '').slice(0, 10);
    return '<li>' + violationButton(v, entry.accountId, '<i class="rule-dot" aria-hidden="true"></i><span class="rule-vdate">' +
      escapeHtml(/^\d{4}-\d{2}-\d{2}$/.test(date) ? formatDate(date, 'short') : date) + '</span><span class="rule-vkind">' +
      escapeHtml(ruleKindName(v.kind) + (item.count > 1 ? ' ×' + item.count : '')) + '</span><span class="rule-vvalue">' +
      escapeHtml(accountRuleViolationValue(v)) + '</span>') + '</li>';
  }).join('') + '</ul></section>';
}

function ruleResetLineHtml(entry) {
  var settings = entry.settings && typeof entry.settings === 'object' ? entry.settings : {};
  if (settings.resetFrom) {
    return '<p class="rule-reset">' + escapeHtml('Rules count trades from ' + formatDate(String(settings.resetFrom), 'long') + ' (reset).') +
      ' <button type="button" class="text-link" data-act="rule-reset" data-undo="true">Undo reset</button></p>';
  }
  if (entry.status !== 'breached') return '';
  return '<p class="rule-reset"><button type="button" class="btn rule-reset-btn" data-act="rule-reset" data-undo="false">Reset rules from today</button> ' +
    '<span>Earlier trades stop counting toward limits, drawdown and goals.</span></p>';
}

function singleAccountRulesHtml(entry) {
  var rules = entryRules(entry);
  if (!rules.length) {
    return '<div class="rule-empty"><p class="widget-empty">No account rules are set for this account.</p>' +
      '<button type="button" class="btn" data-act="rule-settings" data-account="' + escapeAttr(entry.accountId) + '">Set rules</button></div>';
  }
  var heroes = heroRules(entry);
  var byKind = function (kind) { return heroes.find(function (r) { return r.kind === kind; }); };
  var rest = rules.filter(function (r) { return heroes.indexOf(r) === -1; });
  var limits = rest.filter(function (r) { return !ruleIsGoal(r); });
  var goals = rest.filter(ruleIsGoal);
  var loss = byKind('dailyLossLimit');
  var drawdown = byKind('maxDrawdown');
  var target = byKind('profitTarget');
  var top = (loss ? accountRuleHero(loss, entry) : '') + (drawdown ? accountRuleHero(drawdown, entry) : '');
  var limitsCol = ruleGroupHtml('Limits', limits, entry, '');
  var goalsCol = (target ? accountRuleHero(target, entry) : '') + ruleGroupHtml('Goals', goals, entry, '');
  return '<div class="rule-single">' + (top ? '<div class="rule-heroes">' + top + '</div>' : '') +
    (limitsCol || goalsCol ? '<div class="rule-columns">' + (limitsCol ? '<div class="rule-col">' + limitsCol + '</div>' : '') +
      (goalsCol ? '<div class="rule-col">' + goalsCol + '</div>' : '') + '</div>' : '') +
    recentViolationsHtml(entry) + ruleResetLineHtml(entry) + '</div>';
}

// The risk of an account for sorting: its highest progress among the limits that can run out.
function accountRuleRisk(entry) {
  return entryRules(entry).reduce(function (max, r) {
    return RULE_RISK_SKIPPED.indexOf(r.kind) !== -1 ? max : Math.max(max, ruleProgress(r));
  }, 0);
}

// Breached first, then near limit, then by risk; equal accounts keep their order.
function sortAccountRuleCards(entries) {
  var rank = function (e) { return e.status === 'breached' ? 0 : e.status === 'nearLimit' ? 1 : 2; };
  return (entries || []).map(function (e, i) { return { e: e, i: i, rank: rank(e), risk: accountRuleRisk(e) }; })
    .sort(function (a, b) { return (a.rank - b.rank) || (b.risk - a.risk) || (a.i - b.i); })
    .map(function (x) { return x.e; });
}

function accountRuleCardRow(rule) {
  var name = ruleKindName(rule.kind);
  var progress = Math.max(0, Math.min(100, ruleProgress(rule)));
  var value = ruleNeedsBalance(rule) ? 'Needs starting balance'
    : accountRuleValue(rule.kind, rule.used) + ' / ' + accountRuleValue(rule.kind, rule.limit);
  return '<li class="rule-card-row ' + ruleTone(rule, true) + '"><span class="rule-name">' + escapeHtml(name) + '</span><span class="rule-value">' +
    escapeHtml(value) + '</span><span class="rule-track small" aria-hidden="true"><span style="width:' + progress.toFixed(1) + '%"></span></span></li>';
}

function accountRuleLead(entry, limits) {
  var broken = violationsNewestFirst(entryViolations(entry)).find(function (v) { return v.severity !== 'goal'; });
  if (broken) {
    var date = String(broken.date || '').slice(0, 10);
    return ruleKindName(broken.kind) + ' broken on ' + (/^\d{4}-\d{2}-\d{2}$/.test(date) ? formatDate(date, 'long') : date);
  }
  if (limits[0] && limits[0].breached) return ruleKindName(limits[0].kind) + ' breached';
  if (entry.status === 'passed') return 'Profit target reached';
  if (entry.status === 'nearLimit') return (limits[0] ? ruleKindName(limits[0].kind) : 'A limit') + ' is close to its limit';
  return 'All limits within range';
}

function accountRuleCardHtml(entry) {
  var name = entryName(entry);
  var id = entry.accountId === null || entry.accountId === undefined ? '' : String(entry.accountId);
  var rules = entryRules(entry);
  if (!rules.length) {
    return '<div class="rule-card no-rules"><div class="rule-card-head"><strong class="rule-card-name">' + escapeHtml(name) + '</strong>' +
      accountStatusBadge(null) + '</div><p class="rule-card-lead">No limits or goals yet</p>' +
      '<button type="button" class="text-link" data-act="rule-settings" data-account="' + escapeAttr(id) + '">Set rules →</button></div>';
  }
  var limits = rules.filter(function (r) { return !ruleIsGoal(r) && r.kind !== 'tradingHours' && r.kind !== 'minimumTradingDays'; })
    .map(function (r, i) { return { r: r, i: i }; })
    .sort(function (a, b) { return ((b.r.breached ? 1 : 0) - (a.r.breached ? 1 : 0)) || (ruleProgress(b.r) - ruleProgress(a.r)) || (a.i - b.i); })
    .map(function (x) { return x.r; });
  var shown = limits.slice(0, 3);
  var target = rules.find(function (r) { return r.kind === 'profitTarget'; });
  if (target && shown.indexOf(target) === -1) shown.push(target);
  var more = rules.length - shown.length;
  var lead = accountRuleLead(entry, limits);
  var count = entryViolations(entry).length;
  return '<button type="button" class="rule-card ' + escapeAttr(entry.status || '') + '" data-act="rule-account" data-account="' + escapeAttr(id) +
    '" aria-label="' + escapeAttr(name + ': ' + lead + '. Open account.') + '"><span class="rule-card-head"><strong class="rule-card-name">' +
    escapeHtml(name) + '</strong>' + accountStatusBadge(entry.status) + '</span><span class="rule-card-lead">' + escapeHtml(lead) +
    (more > 0 ? escapeHtml(' · +' + more + ' more ' + (more === 1 ? 'rule' : 'rules')) : '') + '</span>' +
    '<ul class="rule-card-rows">' + shown.map(accountRuleCardRow).join('') + '</ul>' +
    '<span class="rule-card-foot"><span>' + escapeHtml(count ? fmtCount(count, 'violation') : 'No violations') + '</span><span>Open →</span></span></button>';
}

function accountRuleCardsHtml(entries) {
  var withRules = entries.filter(function (e) { return entryRules(e).length > 0; });
  if (!withRules.length) {
    var first = entries.find(function (e) { return e.accountId; });
    return '<div class="rule-empty"><p class="widget-empty">No account rules are set yet.</p>' +
      (first ? '<button type="button" class="btn" data-act="rule-settings" data-account="' + escapeAttr(first.accountId) + '">Set rules</button>' : '') + '</div>';
  }
  var counts = { breached: 0, nearLimit: 0, onTrack: 0, passed: 0, none: 0 };
  entries.forEach(function (e) {
    if (!entryRules(e).length || !hasOwn(counts, e.status)) counts.none += 1;
    else counts[e.status] += 1;
  });
  var parts = [fmtCount(entries.length, 'account')];
  [['breached', 'breached'], ['nearLimit', 'near limit'], ['onTrack', 'on track'], ['passed', 'passed'], ['none', 'without rules']].forEach(function (p) {
    if (counts[p[0]]) parts.push(counts[p[0]] + ' ' + p[1]);
  });
  return '<p class="rule-summary">' + escapeHtml(parts.join(' · ')) + '</p><div class="rule-cards">' +
    sortAccountRuleCards(entries).map(accountRuleCardHtml).join('') + '</div>';
}

function accountRulesHtml() {
  if (ruleWidget.scope !== ruleScope()) {
    refreshAccountRuleWidget(true);
    return '<p class="widget-empty rule-loading">Loading account rules…</p>';
  }
  var reply = ruleWidget.reply;
  if (!reply) {
    if (!ruleWidget.pending) refreshAccountRuleWidget(false);
    return '<p class="widget-empty rule-loading">Loading account rules…</p>';
  }
  if (reply.error !== undefined) return '<p class="widget-empty rule-error">' + escapeHtml(reply.error) + '</p>';
  if (Array.isArray(reply)) return accountRuleCardsHtml(ruleEntries());
  return singleAccountRulesHtml(reply);
}

// Whether the card shows only its "no rules" line.
function accountRulesEmpty() {
  var reply = ruleWidget.reply;
  if (!reply || reply.error !== undefined || ruleWidget.scope !== ruleScope()) return false;
  return ruleEntries().every(function (e) { return entryRules(e).length === 0; });
}

function singleRuleEntry() {
  var reply = ruleWidget.reply;
  return reply && !Array.isArray(reply) && reply.error === undefined && ruleWidget.scope === ruleScope() && ruleScope() !== 'all' ? reply : null;
}

function newestBreach(entry) {
  return violationsNewestFirst(entryViolations(entry)).find(function (v) { return v.severity !== 'goal'; }) || null;
}

// The badge after the card's title, and for a breached account its pop-over of details.
function accountRuleTitleBadge() {
  var entry = singleRuleEntry();
  if (!entry) return '';
  if (entry.status !== 'breached') return ' ' + accountStatusBadge(entry.status);
  var breaches = entryViolations(entry).filter(function (v) { return v.severity !== 'goal'; });
  var latest = newestBreach(entry);
  var latestDate = latest ? String(latest.date || '').slice(0, 10) : '';
  var pop = '<div class="rule-breach-pop" role="dialog" aria-label="Account breached"' + (ruleWidget.breachOpen ? '' : ' hidden') + '>' +
    '<div class="rule-breach-head"><strong>Account breached</strong><button type="button" class="rule-breach-close" data-act="rule-breach-close"' +
    ' aria-label="Close breach details">×</button></div>' +
    (latest ? violationButton(latest, entry.accountId, WARNING_ICON + '<span>' + escapeHtml('Breached: ' + ruleKindName(latest.kind) + ' on ' +
      (/^\d{4}-\d{2}-\d{2}$/.test(latestDate) ? formatDate(latestDate, 'long') : latestDate) + ' (' + accountRuleViolationValue(latest) + ')') + '</span>') : '') +
    '<p>' + escapeHtml((breaches.length === 1 ? '1 violation' : breaches.length + ' violations') +
      ' in this account’s history. Select the breach to open that day’s recap.') + '</p>' +
    '<button type="button" class="text-link" data-act="rule-all-violations">See all violations</button></div>';
  return ' <button type="button" class="rule-badge breached rule-breach-toggle" data-act="rule-breach" aria-expanded="' +
    (ruleWidget.breachOpen ? 'true' : 'false') + '" title="Show breach details">Breached <span aria-hidden="true">⌄</span></button>' + pop;
}

function toggleAccountRuleBreach(open) {
  var next = open === undefined ? !ruleWidget.breachOpen : !!open;
  ruleWidget.breachOpen = next;
  document.querySelectorAll('.widget-accountRules .rule-breach-pop').forEach(function (pop) { pop.hidden = !next; });
  document.querySelectorAll('.widget-accountRules .rule-breach-toggle').forEach(function (b) { b.setAttribute('aria-expanded', next ? 'true' : 'false'); });
}

async function resetAccountRules(undo) {
  var scope = ruleScope();
  if (scope === 'all') return;
  if (!undo) {
    var yes = await desktop.confirm('Trades before today stop counting toward limits, drawdown, profit target and trading days, so the breach is cleared. You can undo this.',
      { title: 'Reset this account’s rules from today?', ok: 'Reset rules', danger: true });
    if (!yes) return;
  }
  try {
    await desktop.invoke('reset_account_rules', { accountId: scope, undo: !!undo });
  } catch (error) {
    desktop.showError(error);
    return;
  }
  await refreshAccountRuleWidget(true);
}

async function selectRuleAccount(id) {
  if (typeof selectAccount === 'function') return selectAccount(id);
  prefs.account = id;
  savePrefs();
  await refreshSnapshot();
  renderDashboard();
  return undefined;
}

function openRuleSettings(id) {
  if (typeof showAccountSettings === 'function') showAccountSettings(id);
  else if (typeof openAccountSetup === 'function') openAccountSetup([id]);
}

async function openAccountRuleViolation(accountId, date, linkDate) {
  var id = accountId === null || accountId === undefined ? '' : String(accountId);
  if (prefs.account && prefs.account !== 'all' && prefs.account !== id) {
    try {
      await selectRuleAccount(id);
    } catch (error) {
      desktop.showError(error);
      return;
    }
  }
  if (typeof closeWidgetDetail === 'function') closeWidgetDetail();
  toggleAccountRuleBreach(false);
  openDayRecap(linkDate || date);
}

function ruleHistoryRows(entries, all) {
  var rows = [];
  entries.forEach(function (e) { entryViolations(e).forEach(function (v) { rows.push({ v: v, e: e }); }); });
  rows = rows.map(function (r, i) { return { r: r, i: i }; }).sort(function (a, b) {
    var x = String(a.r.v.date || '');
    var y = String(b.r.v.date || '');
    return x < y ? 1 : x > y ? -1 : a.i - b.i;
  }).map(function (x) { return x.r; });
  if (!rows.length) return '<p class="widget-empty">No violations in this history.</p>';
  return '<div class="detail-table-wrap"><table class="detail-table rule-history"><thead><tr><th scope="col">Date</th>' +
    (all ? '<th scope="col">Account</th>' : '') + '<th scope="col">Rule</th><th scope="col">Value vs limit</th><th scope="col">Severity</th></tr></thead><tbody>' +
    rows.map(function (r) {
      var date = String(r.v.date || '').slice(0, 10);
      return '<tr><td>' + violationButton(r.v, r.e.accountId, escapeHtml(/^\d{4}-\d{2}-\d{2}$/.test(date) ? formatDate(date, 'shortYear') : date)) + '</td>' +
        (all ? '<td>' + escapeHtml(entryName(r.e)) + '</td>' : '') + '<td>' + escapeHtml(ruleKindName(r.v.kind)) + '</td><td>' +
        escapeHtml(accountRuleViolationValue(r.v)) + '</td><td>' + escapeHtml(String(r.v.severity || '')) + '</td></tr>';
    }).join('') + '</tbody></table></div>';
}

function rulesDetailBody() {
  var all = ruleScope() === 'all';
  var reply = ruleWidget.reply;
  var intro = '<p class="detail-explanation">All enabled rules and their full calculated history. Select a violation date to open its daily recap.</p>';
  if (!reply) return intro + '<p class="widget-empty">Loading account rules…</p>';
  if (reply.error !== undefined) return intro + '<p class="widget-empty">' + escapeHtml(reply.error) + '</p>';
  var entries = ruleEntries();
  var groups = entries.filter(function (e) { return entryRules(e).length; }).map(function (e) {
    var rules = entryRules(e);
    return '<section class="rule-detail-account">' + (all ? '<h3>' + escapeHtml(entryName(e)) + '</h3>' : '') +
      '<div class="rule-columns">' + '<div class="rule-col">' + ruleGroupHtml('Limits', rules.filter(function (r) { return !ruleIsGoal(r); }), e, '') + '</div>' +
      '<div class="rule-col">' + ruleGroupHtml('Goals', rules.filter(ruleIsGoal), e, '') + '</div></div></section>';
  }).join('');
  return intro + groups + '<h3 class="rule-history-title">Complete violation history</h3>' + ruleHistoryRows(entries, all);
}

function refreshRulesDetail() {
  var dialog = document.getElementById('widget-detail-dialog');
  if (!dialog || !dialog.open || !dialog.classList.contains('account-rules-detail')) return;
  var body = dialog.querySelector('.detail-dialog-body');
  if (body) body.innerHTML = rulesDetailBody();
}

function openAccountRulesDetail() {
  if (!ruleWidget.reply || ruleWidget.scope !== ruleScope()) refreshAccountRuleWidget(false);
  toggleAccountRuleBreach(false);
  var dialog = newDetailDialog('widget-detail-dialog account-rules-detail', detailHeadHtml('Account rules', 'Close account rule details'), rulesDetailBody());
  dialog.showModal();
}

PAGE_ACTIONS['rule-settings'] = function (el) { openRuleSettings(el.getAttribute('data-account')); };
PAGE_ACTIONS['rule-account'] = function (el) {
  selectRuleAccount(el.getAttribute('data-account')).catch(function (error) { desktop.showError(error); });
};
PAGE_ACTIONS['rule-violation'] = function (el) {
  openAccountRuleViolation(el.getAttribute('data-account'), el.getAttribute('data-date'), el.getAttribute('data-link'));
};
PAGE_ACTIONS['rule-reset'] = function (el) { resetAccountRules(el.getAttribute('data-undo') === 'true'); };
PAGE_ACTIONS['rule-breach'] = function () { toggleAccountRuleBreach(); };
PAGE_ACTIONS['rule-breach-close'] = function () {
  toggleAccountRuleBreach(false);
  var badge = document.querySelector('.widget-accountRules .rule-breach-toggle');
  if (badge) badge.focus();
};
PAGE_ACTIONS['rule-all-violations'] = function () {
  toggleAccountRuleBreach(false);
  openAccountRulesDetail();
};

if (typeof document.addEventListener === 'function') {
  // A click outside the pop-over and its badge, or Escape, closes the breach details.
  document.addEventListener('click', function (event) {
    if (!ruleWidget.breachOpen) return;
    var t = event.target;
    if (t && t.closest && t.closest('.rule-breach-pop, .rule-breach-toggle')) return;
    toggleAccountRuleBreach(false);
  }, true);
  document.addEventListener('keydown', function (event) {
    if (event.key !== 'Escape' || !ruleWidget.breachOpen) return;
    event.preventDefault();
    event.stopPropagation();
    toggleAccountRuleBreach(false);
    var badge = document.querySelector('.widget-accountRules .rule-breach-toggle');
    if (badge) badge.focus();
  }, true);
}

var widgetsRulesContent = widgetContent;
widgetContent = function (id) {
  if (id !== 'accountRules') return widgetsRulesContent.apply(this, arguments);
  return accountRulesHtml();
};

var widgetsRulesHtml = widgetHtml;
widgetHtml = function (id) {
  var html = widgetsRulesHtml.apply(this, arguments);
  if (id !== 'accountRules' || dashboardUi.editing) return html;
  var badge = accountRuleTitleBadge();
  if (!badge) return html;
  return html.replace(/(<div class="widget-top"><h2>[\s\S]*?<\/h2>)/, function (head) {
    return head.replace(/<\/h2>$/, '') + badge + '</h2>';
  });
};

// The account rules card opens its own details view.
var widgetsRulesDetail = openWidgetDetail;
openWidgetDetail = function (id) {
  if (id !== 'accountRules') return widgetsRulesDetail.apply(this, arguments);
  if (dashboardUi.editing) return undefined;
  openAccountRulesDetail();
  return undefined;
};

// ---- Trading score, Risk & reward, Daily consistency ------------------------------------------------

var SCORE_PART_LABELS = ['Win rate', 'Profit factor', 'Reward / risk', 'Consistency', 'Discipline'];

function scoreMetrics() {
  var ts = snapObject('tradingScore');
  var list = Array.isArray(ts.values) ? ts.values : [];
  var values = [];
  for (var i = 0; i < 5; i++) values.push(finiteOrNull(list[i]));
  return {
    values: values,
    ratio: finiteOrNull(ts.ratio) || 0,
    consistency: finiteOrNull(ts.consistency),
    total: finiteOrNull(ts.score) || 0,
    label: typeof ts.label === 'string' ? ts.label : '',
    labels: SCORE_PART_LABELS.slice(),
  };
}

function scoreHtml(m) {
  var trades = Number(snapObject('analytics').totalTrades) || 0;
  return '<div class="score-widget"><p class="score-caption">' + escapeHtml('Across ' + fmtCount(trades, 'trade')) + '</p>' +
    '<div class="score-figure"><strong>' + Math.round(m.total) + '</strong><span>/100</span>' +
    (m.label ? '<em class="score-label">' + escapeHtml(m.label) + '</em>' : '') + '</div>' +
    '<div class="score-chart"><canvas id="trading-score-chart" role="img" aria-label="Trading score radar"></canvas></div>' +
    '<ul class="score-parts">' + m.labels.map(function (label, i) {
      return '<li><span>' + escapeHtml(label) + '</span><strong>' + (m.values[i] === null ? '—' : Math.round(m.values[i])) + '</strong></li>';
    }).join('') + '</ul></div>';
}

drawScoreChart = function () {
  var canvas = document.getElementById('trading-score-chart');
  if (!canvas || typeof Chart !== 'function' || Chart.getChart(canvas)) return;
  var m = scoreMetrics();
  var colors = chartColors();
  new Chart(canvas, {
    type: 'radar',
    data: {
      labels: m.labels,
      datasets: [{
        data: m.values.map(function (v) { return v === null ? 0 : v; }),
        backgroundColor: colors.accent + '55',
        borderColor: colors.accent,
        borderWidth: 2,
        pointRadius: 0,
      }],
    },
    options: {
      responsive: true,
      maintainAspectRatio: false,
      plugins: { legend: { display: false } },
      scales: {
        r: {
          min: 0,
          max: 100,
          ticks: { display: false, stepSize: 25 },
          grid: { color: colors.border },
          angleLines: { color: colors.border },
          pointLabels: { color: colors.secondary, font: { size: 12 } },
        },
      },
    },
  });
};

// The best and worst realized R among the day trades that carry one.
function tradeRiskExtremes() {
  var daily = snapObject('dailyTrades');
  var best = null;
  var worst = null;
  var count = 0;
  var total = 0;
  Object.keys(daily).sort().forEach(function (day) {
    (Array.isArray(daily[day]) ? daily[day] : []).forEach(function (t) {
      if (!t || typeof t !== 'object') return;
      total += 1;
      var r = finiteOrNull(t.realizedR);
      if (r === null) return;
      count += 1;
      if (!best || r > best.r) best = { r: r, trade: t };
      if (!worst || r < worst.r) worst = { r: r, trade: t };
    });
  });
  return { best: best, worst: worst, count: count, total: total };
}

function riskItemHtml(label, pick) {
  if (!pick) {
    return '<div class="risk-item"><span class="risk-item-label">' + label + '</span><strong>—</strong><span class="risk-item-sub">Initial risk not recorded</span></div>';
  }
  var r = pick.r;
  return '<div class="risk-item"><span class="risk-item-label">' + label + '</span><strong class="' + (r < 0 ? 'negative' : '') + '">' +
    escapeHtml((r >= 0 ? '+' : '') + r.toFixed(2) + 'R') + '</strong><span class="risk-item-sub">' + escapeHtml(pick.trade.symbol || 'Unknown') +
    ' <span class="' + pnlTone(pick.trade.pnl) + '">' + escapeHtml(fmtPnl(pick.trade.pnl)) + '</span></span></div>';
}

function riskHtml(m) {
  var r = m.ratio;
  var a = snapObject('analytics');
  var loss = finiteOrNull(a.avgLoss);
  var x = tradeRiskExtremes();
  var basis = 'Realized R = net P&L ÷ initial risk.' + (x.count < x.total ? ' ' + x.count + ' of ' + x.total + ' trades have risk data.' : '');
  return '<div class="risk-widget"><div class="risk-ratio"><strong class="big-ratio">' + escapeHtml(r.toFixed(2)) + '</strong><span> : 1</span></div>' +
    '<p class="risk-caption">Average win / average loss</p>' +
    '<div class="risk-track" aria-hidden="true"><span style="width:' + (r + 1 > 0 ? r / (r + 1) * 100 : 0).toFixed(1) + '%"></span></div>' +
    '<div class="risk-avgs"><div><span>Average win</span><strong class="positive">' + escapeHtml(fmtPnl(a.avgWin)) + '</strong></div>' +
    '<div><span>Average loss</span><strong class="negative">' + escapeHtml(fmtPnl(loss === null ? 0 : -Math.abs(loss))) + '</strong></div></div>' +
    '<div class="risk-items">' + riskItemHtml('Best trade', x.best) + riskItemHtml('Worst trade', x.worst) + '</div>' +
    '<p class="risk-basis">' + escapeHtml(basis) + '</p></div>';
}

// The trading days in date order, each with its P&L and outcome (win, loss or flat).
function consistencyDays() {
  var days = snapObject('calendarTrades');
  var outcomes = snapObject('dayOutcomes');
  return Object.keys(days).filter(function (k) { return /^\d{4}-\d{2}-\d{2}$/.test(k); }).sort().map(function (date) {
    var pnl = Number(days[date]) || 0;
    var o = outcomes[date];
    var outcome = o === 'win' || o === 'loss' ? o : o ? 'flat' : (signedCents(pnl) > 0 ? 'win' : signedCents(pnl) < 0 ? 'loss' : 'flat');
    return { date: date, pnl: pnl, outcome: outcome };
  });
}

// Green days back from the latest until the first red one; flat days neither add nor end it.
function consistencyStreak(days) {
  var n = 0;
  for (var i = days.length - 1; i >= 0; i--) {
    if (days[i].outcome === 'loss') break;
    if (days[i].outcome === 'win') n += 1;
  }
  return n;
}

// The heatmap's weeks (at most five, ending with the last day's week) and its columns (seven when
// any traded day falls on a weekend), each cell with the day and its level.
function consistencyHeatmap(days) {
  if (!days.length) return { columns: 5, weeks: [] };
  var byDate = {};
  var maxGain = 0;
  var maxLoss = 0;
  var weekend = false;
  days.forEach(function (d) {
    byDate[d.date] = d;
    if (d.outcome === 'win') maxGain = Math.max(maxGain, d.pnl);
    if (d.outcome === 'loss') maxLoss = Math.max(maxLoss, -d.pnl);
    var dow = keyDate(d.date).getDay();
    if (dow === 0 || dow === 6) weekend = true;
  });
  var columns = weekend ? 7 : 5;
  var firstMonday = mondayOf(days[0].date);
  var lastMonday = mondayOf(days[days.length - 1].date);
  var start = shiftDay(lastMonday, -28);
  if (start < firstMonday) start = firstMonday;
  var weeks = [];
  for (var monday = start; monday <= lastMonday; monday = shiftDay(monday, 7)) {
    var cells = [];
    for (var i = 0; i < columns; i++) {
      var date = shiftDay(monday, i);
      var d = byDate[date];
      var level = null;
      if (d) {
        if (d.outcome === 'win') level = d.pnl > maxGain * 2 / 3 ? 'g3' : d.pnl > maxGain / 3 ? 'g2' : 'g1';
        else if (d.outcome === 'loss') level = -d.pnl > maxLoss / 2 ? 'l2' : 'l1';
        else level = 'flat';
      }
      cells.push({ date: date, day: d || null, level: level });
    }
    weeks.push({ monday: monday, label: 'W' + Number(weekKeyOfDay(monday).slice(6)), cells: cells });
  }
  return { columns: columns, weeks: weeks };
}

function consistencyHtml(m) {
  var days = consistencyDays();
  var green = days.filter(function (d) { return d.outcome === 'win'; }).length;
  var red = days.filter(function (d) { return d.outcome === 'loss'; }).length;
  var flat = days.length - green - red;
  var streak = consistencyStreak(days);
  var a = snapObject('analytics');
  var avgGreen = finiteOrNull(a.avgGreenDay);
  var avgRed = finiteOrNull(a.avgRedDay);
  var ratio = avgGreen !== null && avgRed !== null && avgRed !== 0 ? Math.abs(avgGreen / avgRed).toFixed(2) : '—';
  var caption = green + ' of ' + (green + red) + ' days green' + (flat ? ' · ' + fmtCount(flat, 'flat day') : '');
  var share = function (n) { return days.length ? (n / days.length * 100).toFixed(1) : '0'; };
  var map = consistencyHeatmap(days);
  var heads = 'MTWTFSS'.slice(0, map.columns).split('').map(function (c) { return '<span class="heat-head">' + c + '</span>'; }).join('');
  var rows = map.weeks.map(function (w) {
    return '<span class="heat-week">' + escapeHtml(w.label) + '</span>' + w.cells.map(function (c) {
      if (!c.day) return '<span class="heat-cell empty"></span>';
      var flatDay = c.level === 'flat';
      var label = formatDate(c.date, 'long') + ', ' + fmtPnl(c.day.pnl) + (flatDay ? ', flat day' : '');
      return '<button type="button" class="heat-cell ' + c.level + '" data-act="detail-day" data-day="' + escapeAttr(c.date) + '" aria-label="' +
        escapeAttr(label) + '" title="' + escapeAttr(formatDate(c.date, 'long') + ': ' + fmtPnl(c.day.pnl) + (flatDay ? ' (flat)' : '')) + '"></button>';
    }).join('');
  }).join('');
  return '<div class="consistency-widget"><div class="consistency-main">' +
    '<div class="consistency-figure"><strong>' + (m.consistency === null ? '—' : Math.round(m.consistency) + '%') + '</strong>' +
    (streak >= 2 ? '<span class="streak-pill">' + escapeHtml(streak + '-day streak') + '</span>' : '') + '</div>' +
    '<p class="consistency-caption">' + escapeHtml(caption) + '</p>' +
    '<div class="consistency-split" aria-hidden="true"><span class="g" style="width:' + share(green) + '%"></span><span class="f" style="width:' +
    share(flat) + '%"></span><span class="r" style="width:' + share(red) + '%"></span></div>' +
    '<dl class="consistency-stats"><div><dt>Avg green day</dt><dd class="positive">' + (avgGreen === null ? '—' : escapeHtml(fmtPnl(avgGreen))) + '</dd></div>' +
    '<div><dt>Avg red day</dt><dd class="negative">' + (avgRed === null ? '—' : escapeHtml(fmtPnl(avgRed))) + '</dd></div>' +
    '<div class="consistency-ratio"><dt>Win/loss day ratio</dt><dd>' + escapeHtml(ratio) + '</dd></div></dl></div>' +
    '<div class="consistency-heat"><div class="heat-grid cols-' + map.columns + '"><span></span>' + heads + rows + '</div>' +
    '<div class="heat-legend"><span>Less</span><i class="l2"></i><i class="l1"></i><i class="flat"></i><i class="g1"></i><i class="g3"></i><span>More</span></div></div></div>';
}

function extraWidgetContent(id) {
  var m = scoreMetrics();
  if (id === 'score') return scoreHtml(m);
  if (id === 'risk') return riskHtml(m);
  if (id === 'consistency') return consistencyHtml(m);
  return undefined;
}

// ---- Drawdown & recovery ---------------------------------------------------------------------------

// The snapshot's drawdown, or the empty state (absent, or an empty object before it is built).
function drawdownData() {
  var dd = widgetSnapshot().drawdown;
  if (!dd || typeof dd !== 'object' || Array.isArray(dd) || !Object.keys(dd).length) return { status: 'insufficient', message: 'No data.' };
  return dd;
}

function drawdownHtml() {
  var dd = drawdownData();
  var basis = (dd.basis === 'equity' ? 'Based on account equity, in trade order.'
    : 'Based on cumulative net P&L, in trade order. Add starting balances to see percentages.') +
    (snapObject('filter').strategyActive ? ' Only trades matching the strategy filter are included.' : '');
  var basisHtml = '<p class="dd-basis">' + escapeHtml(basis) + '</p>';
  if (dd.status === 'insufficient' || dd.status !== 'ok' && !dd.max && dd.current === undefined) {
    return '<div class="drawdown-widget"><p class="widget-empty">' + escapeHtml(dd.message || 'No data.') + '</p>' + basisHtml + '</div>';
  }
  var current = finiteOrNull(dd.current) || 0;
  var down = current > 0;
  var episode = dd.currentEpisode && typeof dd.currentEpisode === 'object' ? dd.currentEpisode : {};
  var max = dd.max && typeof dd.max === 'object' ? dd.max : null;
  var sub;
  if (!down) {
    sub = 'At the high';
  } else {
    var parts = [episode.peakDate ? 'Peak ' + formatMoney(finiteOrNull(dd.currentPeakValue) || 0, { digits: 0 }) : 'Below the range start'];
    if (episode.peakDate) parts.push(formatDate(String(episode.peakDate).slice(0, 10), 'short'));
    if (finiteOrNull(episode.tradesSincePeak)) parts.push(countOf(episode.tradesSincePeak, 'trade') + ' ago');
    sub = parts.join(' · ');
  }
  var bar = '';
  var depth = max ? finiteOrNull(max.depth) : null;
  if (down && depth) {
    var share = Math.min(100, Math.round(current / depth * 100));
    bar = '<div class="dd-share" title="Current drawdown as a share of the max drawdown"><span class="dd-share-track"><span style="width:' + share + '%"></span></span>' +
      '<span>' + share + '% of max</span></div>';
  }
  var maxSub;
  var recovery = '';
  if (max) {
    maxSub = (max.peakDate ? formatDate(String(max.peakDate).slice(0, 10), 'short') : 'Range start') + ' → ' +
      (max.troughDate ? formatDate(String(max.troughDate).slice(0, 10), 'short') : '');
    if (max.recovered) {
      recovery = '<p class="dd-recovery recovered" title="' + escapeAttr(max.note || '') + '"><span aria-hidden="true">✓</span> ' +
        escapeHtml('Recovered in ' + countOf(max.recoveryDays || 0, 'day') + ' · ' + countOf(max.recoveryTrades || 0, 'trade')) + '</p>';
    } else {
      var since = finiteOrNull(max.tradesSincePeak);
      recovery = '<p class="dd-recovery unrecovered" title="' + escapeAttr(max.note || '') + '">' +
        escapeHtml('Not recovered' + (since !== null ? ' · ' + countOf(since, 'trade') + ' since the peak' : '')) + '</p>';
    }
  } else {
    maxSub = 'No decline from a high';
  }
  return '<div class="drawdown-widget"><div class="dd-figures">' +
    '<div class="dd-figure"><span class="dd-label">Current drawdown</span><strong class="' + (down ? 'negative' : '') + '">' +
    escapeHtml((down ? '-' : '') + fmtMoney(current)) + '</strong><span class="dd-sub">' + escapeHtml(sub) + '</span>' + bar + '</div>' +
    '<div class="dd-figure"><span class="dd-label">Max drawdown</span><strong class="negative">' +
    escapeHtml('-' + fmtMoney(depth || 0)) + '</strong><span class="dd-sub">' + escapeHtml(maxSub) + '</span>' + recovery + '</div></div>' +
    chartAreaHtml('drawdown') + basisHtml + '</div>';
}

// ---- Review insight ----------------------------------------------------------------------------------

var INSIGHT_FILTERS = [['all', 'All'], ['strengths', 'Strengths'], ['leaks', 'Leaks']];

function reviewInsightData() {
  var ri = widgetSnapshot().reviewInsight;
  if (!ri || typeof ri !== 'object' || Array.isArray(ri) || !Object.keys(ri).length) return { status: 'insufficient', message: 'No data.' };
  return ri;
}

function insightFindings() {
  var ri = reviewInsightData();
  if (ri.status !== 'ok') return [];
  var list = Array.isArray(ri.findings) && ri.findings.length ? ri.findings : [ri];
  return list.filter(function (f) { return f && typeof f === 'object'; });
}

function insightFilter() {
  var f = prefs.insightFilter;
  return INSIGHT_FILTERS.some(function (x) { return x[0] === f; }) ? f : 'all';
}

function setInsightFilter(value) {
  if (!INSIGHT_FILTERS.some(function (x) { return x[0] === value; })) return;
  prefs.insightFilter = value;
  savePrefs();
  state.restoreFocus = '.insight-filter [data-filter="' + value + '"]';
  renderDashboard();
}

function insightReady() {
  return reviewInsightData().status === 'ok';
}

function insightFilterHtml() {
  var current = insightFilter();
  return '<div class="insight-filter" role="group" aria-label="Show findings">' + INSIGHT_FILTERS.map(function (x) {
    return '<button type="button" data-act="insight-filter" data-filter="' + x[0] + '" aria-pressed="' + (current === x[0] ? 'true' : 'false') + '">' +
      x[1] + '</button>';
  }).join('') + '</div>';
}

function countOf(n, word) {
  return fmtCount(Math.round(Number(n) || 0), word);
}

function insightIsStrength(f) {
  return (finiteOrNull(f.difference) || 0) > 0;
}

function insightHeadline(f) {
  var up = insightIsStrength(f);
  var s = String(f.subject === null || f.subject === undefined ? '' : f.subject);
  switch (f.kind) {
    case 'strategy': return s + (up ? ' is working for you' : ' is underperforming');
    case 'mistake': return '“' + s + '”' + (up ? ' trades won more than clean ones' : ' trades cost you');
    case 'symbol': return s + (up ? ' trades are working for you' : ' trades are underperforming');
    case 'weekday': return up ? 'You trade well on ' + s + 's' : s + 's are costing you';
    case 'session': return 'The ' + s + ' session' + (up ? ' is working for you' : ' is underperforming');
    case 'side': {
      var other = s === 'Long' ? 'Short' : 'Long';
      return 'Your ' + s.toLowerCase() + 's ' + (up ? 'beat' : 'lag') + ' your ' + other.toLowerCase() + 's';
    }
    default: return String(f.title || '');
  }
}

// The comparison group's bar label and the words before its win rate.
function insightComparison(f) {
  switch (f.kind) {
    case 'mistake': return { label: 'Clean', words: 'clean trades ' };
    case 'symbol': return { label: 'Rest', words: 'other symbols ' };
    case 'weekday': return { label: 'Rest', words: 'other days ' };
    case 'session': return { label: 'Rest', words: 'other sessions ' };
    case 'side': {
      var other = String(f.subject) === 'Long' ? 'Short' : 'Long';
      return { label: other, words: other.toLowerCase() + 's ' };
    }
    default: return { label: 'Rest', words: '' };
  }
}

function insightMoney(value) {
  return formatMoney(finiteOrNull(value) || 0, { sign: true, digits: 0 });
}

function insightAverages(f) {
  var n = finiteOrNull(f.sampleSize) || 0;
  var cn = finiteOrNull(f.comparisonSize) || 0;
  return { group: n ? (finiteOrNull(f.netPnl) || 0) / n : 0, rest: cn ? (finiteOrNull(f.comparisonNetPnl) || 0) / cn : 0 };
}

var INSIGHT_ICONS = {
  up: ['M3 17l6-6 4 4 8-8', 'M15 7h6v6'],
  down: ['M3 7l6 6 4-4 8 8', 'M15 17h6v-6'],
  warn: ['M12 3L2 20h20z', 'M12 10v4', 'M12 17v.5'],
  bulb: ['M9 18h6', 'M10 21h4', 'M12 3a6 6 0 0 0-4 10.5c.7.7 1 1.5 1 2.5h6c0-1 .3-1.8 1-2.5A6 6 0 0 0 12 3z'],
};

function insightIcon(name) {
  return '<svg class="insight-icon ' + name + '" viewBox="0 0 24 24" width="18" height="18" aria-hidden="true" fill="none" stroke="currentColor"' +
    ' stroke-width="1.7" stroke-linecap="round" stroke-linejoin="round">' +
    INSIGHT_ICONS[name].map(function (d) { return '<path d="' + d + '"/>'; }).join('') + '</svg>';
}

function insightNotes(ri) {
  var sample = finiteOrNull(ri.minimumSample);
  var threshold = finiteOrNull(ri.threshold);
  sample = sample === null ? 10 : sample;
  threshold = threshold === null ? 10 : threshold;
  return {
    rule: 'Checks each strategy, symbol, weekday and session against the other trades, longs against shorts, and each mistake tag against clean trades. Each group needs ' +
      sample + '+ trades and a gap of ' + threshold + '+ win-rate points.',
    more: 'More insights appear as you add and journal more trades: tag the strategy, whether you followed your plan and any mistakes. Each pattern needs ' +
      sample + '+ trades.',
  };
}

function insightHtml() {
  var ri = reviewInsightData();
  var notes = insightNotes(ri);
  var ruleNote = '<p class="insight-rule">' + escapeHtml(notes.rule) + '</p>';
  var moreNote = '<p class="insight-more">' + insightIcon('bulb') + '<span>' + escapeHtml(notes.more) + '</span></p>';
  if (ri.status !== 'ok') {
    return '<div class="insight-widget"><p class="insight-message">' + escapeHtml(localizeMoneyText(ri.message || 'No data.')) + '</p>' + moreNote + ruleNote + '</div>';
  }
  var findings = insightFindings();
  var filter = insightFilter();
  var scale = 1;
  findings.forEach(function (f) {
    var avg = insightAverages(f);
    scale = Math.max(scale, Math.abs(avg.group), Math.abs(avg.rest));
  });
  var shown = 0;
  var items = findings.map(function (f, i) {
    var up = insightIsStrength(f);
    var hidden = (filter === 'strengths' && !up) || (filter === 'leaks' && up);
    if (!hidden) shown += 1;
    var cmp = insightComparison(f);
    var avg = insightAverages(f);
    var width = function (v) { return Math.max(4, Math.abs(v) / scale * 100).toFixed(1); };
    var meta = countOf(f.sampleSize, 'trade') + ' · win rate ' + Math.round(finiteOrNull(f.winRate) || 0) + '% vs ' + cmp.words +
      Math.round(finiteOrNull(f.comparisonWinRate) || 0) + '% · ' + insightMoney(f.netPnl) + ' total';
    var barsLabel = 'Average P&L per trade: this group ' + insightMoney(avg.group) + ', ' + (cmp.words ? cmp.words.trim() : 'the rest') + ' ' + insightMoney(avg.rest);
    return '<li class="insight-finding ' + (up ? 'strength' : 'leak') + (hidden ? ' is-filtered' : '') + '"' + (hidden ? ' aria-hidden="true"' : '') +
      ' title="' + escapeAttr(localizeMoneyText(String(f.body || ''))) + '">' +
      insightIcon(up ? 'up' : f.kind === 'mistake' ? 'warn' : 'down') +
      '<div class="insight-text"><strong class="insight-headline">' + escapeHtml(insightHeadline(f)) + '</strong>' +
      '<span class="insight-meta">' + escapeHtml(meta) + '</span>' +
      '<button type="button" class="text-link insight-inspect" data-act="insight-inspect" data-index="' + i + '"' + (hidden ? ' tabindex="-1"' : '') + '>' +
      escapeHtml('Inspect ' + countOf(f.sampleSize, 'trade') + ' ›') + '</button></div>' +
      '<div class="insight-bars" role="img" aria-label="' + escapeAttr(barsLabel) + '">' +
      '<span class="insight-bar-label">Group</span><span class="insight-bar ' + pnlTone(avg.group) + '"><span style="width:' + width(avg.group) + '%"></span></span>' +
      '<span class="insight-bar-label">' + escapeHtml(cmp.label) + '</span><span class="insight-bar rest"><span style="width:' + width(avg.rest) + '%"></span></span></div></li>';
  }).join('');
  var none = findings.length && !shown
    ? '<p class="insight-none">' + escapeHtml('No ' + (filter === 'strengths' ? 'strengths' : 'leaks') + ' in the current filters.') + '</p>' : '';
  return '<div class="insight-widget"><p class="insight-legend">Avg P&amp;L per trade · this group vs rest</p><div class="insight-list-wrap"><ul class="insight-list">' +
    items + '</ul>' + none + '</div>' + (findings.length < 2 ? moreNote : '') +
    '<p class="insight-disclaimer">Past trades in current filters · not a forecast or financial advice</p></div>';
}

function inspectInsightTrades(index) {
  if (!insightReady()) return;
  var f = insightFindings()[Number(index)];
  if (!f) return;
  var rows = {};
  (Array.isArray(f.rowIndices) ? f.rowIndices : []).forEach(function (r) { rows[String(r)] = true; });
  var daily = snapObject('dailyTrades');
  var list = [];
  Object.keys(daily).forEach(function (day) {
    (Array.isArray(daily[day]) ? daily[day] : []).forEach(function (t) {
      if (t && hasOwn(rows, String(t.rowIndex))) list.push({ t: t, day: day });
    });
  });
  list = list.map(function (e, i) { return { e: e, i: i }; }).sort(function (a, b) {
    var x = String(a.e.t.date || '');
    var y = String(b.e.t.date || '');
    return x < y ? -1 : x > y ? 1 : a.i - b.i;
  }).map(function (x) { return x.e; });
  var head = '<div class="detail-dialog-titles"><p class="eyebrow">' + escapeHtml(accountDisplayName(prefs.account)) + '</p>' +
    '<h2>' + escapeHtml(String(f.title || insightHeadline(f))) + '</h2></div>' +
    '<button type="button" class="dialog-x" aria-label="Close matching trades">×</button>';
  var body = '<p class="detail-explanation">' + escapeHtml(localizeMoneyText(String(f.body || ''))) + '</p>' +
    '<div class="detail-table-wrap"><table class="detail-table insight-trades"><caption class="sr-only">' + escapeHtml(list.length + ' matching trades') +
    '</caption><thead><tr><th scope="col">Date</th><th scope="col">Symbol</th><th scope="col">Side</th><th scope="col">Strategy</th>' +
    '<th scope="col">Net P&amp;L</th></tr></thead><tbody>' + list.map(function (e) {
      var t = e.t;
      return '<tr><td><button type="button" class="text-link" data-act="detail-day" data-day="' + escapeAttr(e.day) + '">' +
        escapeHtml(String(t.date || '').slice(0, 16)) + '</button></td><td>' + escapeHtml(t.symbol || '') + '</td><td>' + escapeHtml(t.side || '') +
        '</td><td>' + escapeHtml(t.setup || 'Untagged') + '</td><td><span class="' + outcomeTone(t.outcome) + '">' + escapeHtml(fmtPnl(t.pnl)) + '</span>' +
        breakevenBadge(t.outcome) + '</td></tr>';
    }).join('') + '</tbody></table></div>';
  var dialog = newDetailDialog('widget-detail-dialog insight-inspect-dialog', head, body);
  dialog.showModal();
  var close = dialog.querySelector('.dialog-x');
  if (close) close.focus();
}

PAGE_ACTIONS['insight-filter'] = function (el, event) {
  event.stopPropagation();
  setInsightFilter(el.getAttribute('data-filter'));
};
PAGE_ACTIONS['insight-inspect'] = function (el, event) {
  event.stopPropagation();
  inspectInsightTrades(el.getAttribute('data-index'));
};

var widgetsScoreContent = widgetContent;
widgetContent = function (id) {
  if (id === 'score' || id === 'risk' || id === 'consistency') return extraWidgetContent(id);
  if (id === 'drawdown') return drawdownHtml();
  if (id === 'insight') return insightHtml();
  return widgetsScoreContent.apply(this, arguments);
};

var widgetsDrawdownExplanation = detailExplanation;
detailExplanation = function (id) {
  if (id === 'drawdown') {
    return 'Decline from the highest equity (or cumulative P&L) reached so far, measured trade by trade. Recovery is counted when a later trade closes at or above that high.';
  }
  if (id === 'insight') return 'One observation about past trades in the current filters, chosen by fixed rules with a minimum sample size.';
  if (id === 'accountRules') return 'Account rule status and current progress are calculated from full account history, independent of dashboard filters.';
  return widgetsDrawdownExplanation.apply(this, arguments);
};
