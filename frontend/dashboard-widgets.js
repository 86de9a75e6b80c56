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
PAGE_ACTIONS['open-day'] = function (el) {
  if (typeof openDayOverview === 'function') openDayOverview(el.getAttribute('data-day'));
  else openDayRecap(el.getAttribute('data-day'));
};
PAGE_ACTIONS['open-week'] = function (el) {
  var days = String(el.getAttribute('data-days') || '').split(',').filter(Boolean);
  if (typeof openWeekOverview === 'function') openWeekOverview(days);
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
