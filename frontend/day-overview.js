/*
 * day-overview.js: a calendar day, or a calendar week, opened whole in one dialog: its trades
 * and figures, goals, mistakes with what they cost, account rules kept or broken, journal grades,
 * screenshots, the recap and the XP earned, with arrows to the neighbouring trading days (weeks).
 * What the snapshot already holds shows at once; the rest fills in as each command replies, and
 * a reply counts only while the opening that asked for it is still the one on screen.
 */

// The overview on screen: its first day, and a counter raised by every opening.
var dayView = { date: null, token: 0 };

function dayOverviewSnapshot() {
  return (state && (state.full || state.data)) || {};
}

function dayTradesMap() {
  var daily = dayOverviewSnapshot().dailyTrades;
  return daily && typeof daily === 'object' && !Array.isArray(daily) ? daily : {};
}

// The trades of one day in the order of their date text (equal texts keep their order).
function dayTradesOf(date) {
  var list = dayTradesMap()[date];
  if (!Array.isArray(list)) return [];
  return list.filter(function (t) { return t && typeof t === 'object'; }).map(function (t, i) { return { t: t, i: i }; })
    .sort(function (a, b) {
      var x = String(a.t.date || '');
      var y = String(b.t.date || '');
      return x < y ? -1 : x > y ? 1 : a.i - b.i;
    }).map(function (e) { return e.t; });
}

// The days with at least one trade, in date order.
function dayOverviewDays() {
  var daily = dayTradesMap();
  return Object.keys(daily).filter(function (k) {
    return /^\d{4}-\d{2}-\d{2}$/.test(k) && Array.isArray(daily[k]) && daily[k].length > 0;
  }).sort();
}

// Monday to Sunday of the week holding the date.
function weekDaysOf(date) {
  var d = keyDate(String(date).slice(0, 10));
  var monday = shiftDay(dateKeyOf(d), -((d.getDay() + 6) % 7));
  var days = [];
  for (var i = 0; i < 7; i++) days.push(shiftDay(monday, i));
  return days;
}

// The Mondays of the trading days, once each, in order.
function weekOverviewWeeks() {
  var weeks = [];
  dayOverviewDays().forEach(function (day) {
    var monday = weekDaysOf(day)[0];
    if (weeks[weeks.length - 1] !== monday) weeks.push(monday);
  });
  return weeks;
}

// The neighbours of a key among sorted keys: for a key in the list the ones beside it, else
// the latest before and the earliest after.
function dayNeighbours(list, key) {
  var prev = null;
  var next = null;
  list.forEach(function (k) {
    if (k < key) prev = k;
    else if (k > key && next === null) next = k;
  });
  return { prev: prev, next: next };
}

// The figures of a list of trades: P&L and best/worst over the trades that have a P&L, the
// win rate by outcome, the mean R of those that have one, the fees, and the running P&L.
function dayFigures(trades) {
  var list = Array.isArray(trades) ? trades : [];
  var valued = list.filter(function (t) { return finiteOrNull(t.pnl) !== null; });
  var pnl = 0;
  var curve = [0];
  valued.forEach(function (t) {
    pnl += Number(t.pnl);
    curve.push(pnl);
  });
  var wins = 0;
  var losses = 0;
  var rs = [];
  var fees = 0;
  list.forEach(function (t) {
    if (t.outcome === 'win') wins += 1;
    else if (t.outcome === 'loss') losses += 1;
    var r = finiteOrNull(t.realizedR);
    if (r !== null) rs.push(r);
    var fee = t.fees === undefined || t.fees === null ? t.commission : t.fees;
    fees += finiteOrNull(fee) || 0;
  });
  var best = null;
  var worst = null;
  valued.forEach(function (t) {
    if (!best || Number(t.pnl) > Number(best.pnl)) best = t;
    if (!worst || Number(t.pnl) < Number(worst.pnl)) worst = t;
  });
  return {
    pnl: pnl,
    count: list.length,
    winRate: wins + losses ? Math.round(wins / (wins + losses) * 100) : null,
    avgR: rs.length ? rs.reduce(function (a, b) { return a + b; }, 0) / rs.length : null,
    best: best,
    worst: valued.length >= 2 ? worst : null,
    fees: fees,
    curve: curve,
  };
}

// Mistake tags of a list: each distinct id per trade counts the trade once; a losing trade
// shares its loss equally among its ids. Costliest first, then most frequent.
function dayMistakes(trades) {
  var byId = new Map();
  (Array.isArray(trades) ? trades : []).forEach(function (t) {
    var ids = Array.isArray(t.mistakes) ? t.mistakes.map(String).filter(function (id, i, all) {
      return id !== '' && all.indexOf(id) === i;
    }) : [];
    if (!ids.length) return;
    var pnl = finiteOrNull(t.pnl);
    var share = t.outcome === 'loss' && pnl !== null && pnl < 0 ? -pnl / ids.length : 0;
    ids.forEach(function (id) {
      var entry = byId.get(id) || { id: id, count: 0, cost: 0 };
      entry.count += 1;
      entry.cost += share;
      byId.set(id, entry);
    });
  });
  return Array.from(byId.values()).map(function (e, i) { return { e: e, i: i }; }).sort(function (a, b) {
    return (b.e.cost - a.e.cost) || (b.e.count - a.e.count) || (a.i - b.i);
  }).map(function (x) { return x.e; });
}

// The most frequent mindset (the first met on a tie), how many trades have it and how many
// have any.
function dayMindset(trades) {
  var counts = new Map();
  var total = 0;
  (trades || []).forEach(function (t) {
    var m = t.mindset === null || t.mindset === undefined ? '' : String(t.mindset);
    if (!m) return;
    total += 1;
    counts.set(m, (counts.get(m) || 0) + 1);
  });
  var top = null;
  counts.forEach(function (n, m) { if (top === null || n > counts.get(top)) top = m; });
  return top === null ? null : { key: top, count: counts.get(top), total: total };
}

// ---- Small texts -----------------------------------------------------------------------------

function dvR(r) {
  var n = finiteOrNull(r);
  if (n === null) return '—';
  return (n > 0 ? '+' : '') + n.toFixed(1) + 'R';
}

function dvPnlHtml(value, tone) {
  return '<span class="' + (tone === undefined ? pnlTone(value) : tone) + '">' + escapeHtml(fmtPnl(value)) + '</span>';
}

function dvTime(t) {
  if (t.hasTime === false) return '—';
  var text = String(t.entryTime || t.date || '');
  var time = text.slice(11, 16);
  return /^\d{2}:\d{2}$/.test(time) ? time : '—';
}

function dvTradeCount(n) {
  return n ? fmtCount(n, 'trade') : 'No trades';
}

function dvMindsetLabel(key) {
  if (typeof MINDSET_OPTIONS !== 'undefined' && Array.isArray(MINDSET_OPTIONS)) {
    for (var i = 0; i < MINDSET_OPTIONS.length; i++) {
      if (MINDSET_OPTIONS[i][0] === key) return MINDSET_OPTIONS[i][1];
    }
  }
  return key;
}

function dvNeedsJournal(t) {
  return typeof needsJournal === 'function' ? needsJournal(t) : false;
}

function dvRecapWritten(date) {
  return typeof dayHasRecap === 'function' ? !!dayHasRecap(date) : false;
}

function dvTagLabel(id) {
  return typeof tagLabel === 'function' ? tagLabel(id) : id;
}

function dvRuleName(kind) {
  return typeof RULE_EDITOR_TYPES !== 'undefined' && RULE_EDITOR_TYPES && hasOwn(RULE_EDITOR_TYPES, kind)
    ? RULE_EDITOR_TYPES[kind] : kind;
}

// ---- Views -----------------------------------------------------------------------------------

function dayViewOf(date) {
  var days = dayOverviewDays();
  var near = dayNeighbours(days, date);
  return { period: 'day', days: [date], recap: { period: 'daily', key: date }, prev: near.prev, next: near.next };
}

function weekViewOf(date) {
  var days = weekDaysOf(date);
  var near = dayNeighbours(weekOverviewWeeks(), days[0]);
  return { period: 'week', days: days, recap: { period: 'weekly', key: weekKeyOfDay(days[0]) }, prev: near.prev, next: near.next };
}

// The view's trades, each with its day.
function viewEntries(view) {
  var out = [];
  view.days.forEach(function (day) {
    dayTradesOf(day).forEach(function (t) { out.push({ t: t, day: day }); });
  });
  return out;
}

function viewTrades(view) {
  return viewEntries(view).map(function (e) { return e.t; });
}

// ---- Markup ----------------------------------------------------------------------------------

function dvCurveHtml(figures) {
  var points = figures.curve;
  if (points.length < 2) return '';
  var low = Math.min(0, Math.min.apply(null, points));
  var high = Math.max(0, Math.max.apply(null, points));
  var range = high - low || 1;
  var y = function (v) { return 4 + (high - v) / range * 56; };
  var x = function (i) { return i / (points.length - 1) * 240; };
  var line = points.map(function (v, i) { return x(i).toFixed(1) + ',' + y(v).toFixed(1); }).join(' ');
  var dots = points.slice(1).map(function (v, i) {
    return '<circle cx="' + x(i + 1).toFixed(1) + '" cy="' + y(v).toFixed(1) + '" r="2.4"></circle>';
  }).join('');
  var tone = figures.pnl > 0 ? 'up' : figures.pnl < 0 ? 'down' : 'flat';
  return '<svg class="dv-curve ' + tone + '" viewBox="0 0 240 64" preserveAspectRatio="none" role="img" aria-label="' +
    escapeAttr('The day’s P&L trade by trade, ending at ' + fmtPnl(figures.pnl)) + '">' +
    '<line class="dv-zero" x1="0" x2="240" y1="' + y(0).toFixed(1) + '" y2="' + y(0).toFixed(1) + '"></line>' +
    '<polyline points="' + line + '"></polyline>' + dots + '</svg>';
}

function dvHeadHtml(view, figures, entries) {
  var week = view.period === 'week';
  var unit = week ? 'week' : 'day';
  var eyebrow = week ? 'Week overview · Week ' + Number(view.recap.key.slice(6)) : 'Day overview';
  var title = week
    ? formatDate(view.days[0], 'short') + ' – ' + formatDate(view.days[6], 'shortYear')
    : formatDate(view.days[0], 'full');
  var line = figures.count
    ? dvPnlHtml(figures.pnl) + ' · ' + escapeHtml(fmtCount(figures.count, 'trade'))
    : 'No trades';
  if (week && figures.count) {
    var traded = view.days.filter(function (d) { return dayTradesOf(d).length > 0; }).length;
    line += ' · ' + escapeHtml(fmtCount(traded, 'trading day'));
  }
  var arrow = function (dir, glyph, target) {
    var name = (dir === 'prev' ? 'Previous' : 'Next') + ' trading ' + unit;
    return '<button type="button" class="dv-arrow" data-dv="' + dir + '"' + (target ? ' data-date="' + escapeAttr(target) + '"' : ' disabled') +
      ' aria-label="' + name + '" title="' + name + '">' + glyph + '</button>';
  };
  var recap = '';
  if (week) {
    recap = '<button type="button" class="btn accent-btn dv-recap" data-dv="recap">Weekly recap</button>';
  } else if (entries.length) {
    recap = dvRecapWritten(view.days[0])
      ? '<button type="button" class="btn dv-recap" data-dv="recap">Open recap ✓</button>'
      : '<button type="button" class="btn accent-btn dv-recap" data-dv="recap">Write daily recap</button>';
  }
  return '<div class="dv-head">' + arrow('prev', '‹', view.prev) +
    '<div class="dv-titles"><p class="eyebrow">' + escapeHtml(eyebrow) + '</p><h2 id="dv-title">' + escapeHtml(title) + '</h2>' +
    '<p class="dv-line">' + line + '</p></div>' + arrow('next', '›', view.next) +
    '<div class="dv-actions">' + recap + '<button type="button" class="dialog-x dv-close" data-dv="close" aria-label="Close">×</button></div></div>';
}

function dvDaysCardHtml(view) {
  return '<section class="dv-card dv-days"><h3>Days</h3><div class="dv-day-list">' + view.days.map(function (day) {
    var trades = dayTradesOf(day);
    var figures = dayFigures(trades);
    var written = trades.length && dvRecapWritten(day);
    return '<button type="button" class="dv-day" data-dv="day" data-date="' + escapeAttr(day) + '"' + (trades.length ? '' : ' disabled') + '>' +
      '<span class="dv-day-name">' + escapeHtml(formatDate(day, { weekday: 'short', day: 'numeric' })) + '</span>' +
      '<span class="dv-day-count">' + escapeHtml(dvTradeCount(trades.length)) + '</span>' +
      (written ? '<span class="dv-day-recap" title="Daily recap written">✓</span>' : '') +
      '<span class="dv-day-pnl">' + (trades.length ? dvPnlHtml(figures.pnl) : '—') + '</span></button>';
  }).join('') + '</div></section>';
}

function dvTradesCardHtml(view, entries) {
  var week = view.period === 'week';
  var open = entries.filter(function (e) { return dvNeedsJournal(e.t); }).length;
  var head = (week ? '<th scope="col">Day</th>' : '') + '<th scope="col">Time</th><th scope="col">Symbol</th><th scope="col">Side</th>' +
    '<th scope="col">P&amp;L</th><th scope="col">R</th><th scope="col">Strategy</th><th scope="col"><span class="sr-only">Journal</span></th>';
  var rows = entries.map(function (e) {
    var t = e.t;
    var pnl = finiteOrNull(t.pnl);
    var journal = dvNeedsJournal(t)
      ? '<button type="button" class="dv-journal" data-dv="journal" data-row="' + escapeAttr(String(t.rowIndex)) + '" data-date="' +
        escapeAttr(e.day) + '">Journal</button>'
      : '<span class="dv-journalled" title="Journalled">✓</span>';
    return '<tr>' + (week ? '<td>' + escapeHtml(formatDate(e.day, { weekday: 'short', day: 'numeric' })) + '</td>' : '') +
      '<td>' + escapeHtml(dvTime(t)) + '</td>' +
      '<td><button type="button" class="text-link dv-symbol" data-dv="trade" data-row="' + escapeAttr(String(t.rowIndex)) + '">' +
      escapeHtml(t.symbol || 'Unknown') + '</button></td>' +
      '<td>' + escapeHtml(t.side || '—') + '</td>' +
      '<td>' + (pnl === null ? '—' : dvPnlHtml(pnl, outcomeTone(t.outcome))) + '</td>' +
      '<td>' + escapeHtml(dvR(t.realizedR)) + '</td>' +
      '<td>' + escapeHtml(t.setup || '—') + '</td><td>' + journal + '</td></tr>';
  }).join('');
  return '<section class="dv-card dv-trades"><div class="dv-card-head"><h3>Trades</h3>' +
    (open ? '<button type="button" class="btn accent-btn dv-journal-all" data-dv="journal-all">' + escapeHtml('Journal all (' + open + ')') + '</button>' : '') +
    '</div><div class="dv-table-wrap"><table class="dv-table"><thead><tr>' + head + '</tr></thead><tbody>' + rows + '</tbody></table></div></section>';
}

function dvStatsCardHtml(figures) {
  var stat = function (label, html) {
    return '<div class="dv-stat"><span>' + label + '</span><strong>' + html + '</strong></div>';
  };
  var best = figures.best ? '<span class="' + (Number(figures.best.pnl) > 0 ? 'positive' : '') + '">' + escapeHtml(fmtPnl(figures.best.pnl)) + '</span>' : '—';
  var worst = figures.worst ? '<span class="' + (Number(figures.worst.pnl) < 0 ? 'negative' : '') + '">' + escapeHtml(fmtPnl(figures.worst.pnl)) + '</span>' : '—';
  return '<section class="dv-card dv-stats"><h3>Stats</h3><div class="dv-stat-grid">' +
    stat('P&amp;L', dvPnlHtml(figures.pnl)) +
    stat('Win rate', escapeHtml(figures.winRate === null ? '—' : figures.winRate + '%')) +
    stat('Avg R', escapeHtml(dvR(figures.avgR))) +
    stat('Best', best) + stat('Worst', worst) +
    stat('Fees', signedCents(figures.fees) === 0 ? '—' : dvPnlHtml(-Math.abs(figures.fees))) +
    '</div>' + dvCurveHtml(figures) + '</section>';
}

function dvGoalsCardHtml() {
  return '<section class="dv-card dv-goals" aria-live="polite"><div class="dv-card-head"><h3>Goals</h3></div><p class="dv-muted">Loading…</p></section>';
}

function dvMistakesCardHtml(trades) {
  var mistakes = dayMistakes(trades);
  var body;
  if (!mistakes.length) {
    body = '<p class="dv-muted">No mistakes tagged.</p>';
  } else {
    var total = mistakes.reduce(function (sum, m) { return sum + m.cost; }, 0);
    body = '<ul class="dv-mistakes">' + mistakes.map(function (m) {
      return '<li><span class="dv-mistake-label">' + escapeHtml(dvTagLabel(m.id)) + '</span><small>' + escapeHtml('×' + m.count) + '</small>' +
        '<span class="dv-mistake-cost">' + (signedCents(m.cost) === 0 ? '—' : dvPnlHtml(-m.cost)) + '</span></li>';
    }).join('') + '</ul><div class="dv-mistake-total"><span>Cost of mistakes</span>' + dvPnlHtml(-total) + '</div>';
  }
  return '<section class="dv-card dv-mistakes-card"><h3>Mistakes and rules</h3>' + body + '<div class="dv-rules"></div></section>';
}

function dvJournalCardHtml(trades) {
  var mindset = dayMindset(trades);
  var mindHtml = mindset
    ? escapeHtml(dvMindsetLabel(mindset.key)) + (mindset.total > 1 ? ' <small>' + escapeHtml(mindset.count + ' of ' + mindset.total) + '</small>' : '')
    : '—';
  return '<section class="dv-card dv-journal-card"><h3>From the journal</h3><div class="dv-stat-grid two">' +
    '<div class="dv-stat"><span>Avg Execution</span><strong class="dv-exec">…</strong></div>' +
    '<div class="dv-stat"><span>Mindset</span><strong>' + mindHtml + '</strong></div></div><div class="dv-recap-info"></div></section>';
}

function dayOverviewHtml(view) {
  var entries = viewEntries(view);
  var trades = entries.map(function (e) { return e.t; });
  var figures = dayFigures(trades);
  var main = '';
  var side = '';
  if (view.period === 'week') main += dvDaysCardHtml(view);
  if (!entries.length) {
    if (view.period === 'day') {
      main += '<section class="dv-card dv-empty"><h3>No trades this day</h3><p class="dv-muted">Traded but it isn’t here? Add it by hand or import the day’s file.</p>' +
        '<button type="button" class="btn" data-dv="add-trade">Add trade</button></section>';
    }
    side = dvGoalsCardHtml();
  } else {
    main += dvTradesCardHtml(view, entries) + '<section class="dv-card dv-shots" hidden><h3>Screenshots</h3><div class="dv-shot-list"></div></section>';
    side = dvStatsCardHtml(figures) + dvGoalsCardHtml() + dvMistakesCardHtml(trades) + dvJournalCardHtml(trades) + '<p class="dv-xp" hidden></p>';
  }
  return dvHeadHtml(view, figures, entries) + '<div class="dv-body"><div class="dv-main">' + main + '</div><div class="dv-side">' + side + '</div></div>';
}

// ---- The dialog ------------------------------------------------------------------------------

function dayOverviewDialog() {
  return pageDialog('day-overview', 'widget-detail-dialog day-overview', 'dv-title', function (dialog) {
    dialog.addEventListener('click', function (event) {
      if (event.target === dialog) {
        dialog.close();
        return;
      }
      var el = event.target && event.target.closest ? event.target.closest('[data-dv]') : null;
      if (el && !el.disabled && dialog.contains(el)) dayOverviewAction(el);
    });
    dialog.addEventListener('keydown', function (event) {
      if (event.key !== 'ArrowLeft' && event.key !== 'ArrowRight') return;
      var tag = event.target && event.target.tagName;
      if (tag === 'INPUT' || tag === 'TEXTAREA') return;
      var arrows = dialog.querySelectorAll('.dv-arrow');
      var arrow = event.key === 'ArrowLeft' ? arrows[0] : arrows[arrows.length - 1];
      if (arrow && !arrow.disabled) {
        event.preventDefault();
        arrow.click();
      }
    });
  });
}

function dayOverviewCurrent() {
  return dayView.current || null;
}

function showDayOverview(view) {
  if (typeof closeWidgetDetail === 'function') closeWidgetDetail();
  var dialog = dayOverviewDialog();
  dayView.token += 1;
  dayView.date = view.days[0];
  dayView.current = view;
  dialog.innerHTML = dayOverviewHtml(view);
  if (!dialog.open) dialog.showModal();
  var focus = dialog.querySelector('.dv-recap') || dialog.querySelector('.dv-close');
  if (focus) focus.focus();
  fillDayOverview(view, dayView.token);
}

function openDayOverview(date) {
  var day = String(date === null || date === undefined ? '' : date).slice(0, 10);
  if (!/^\d{4}-\d{2}-\d{2}$/.test(day)) return;
  showDayOverview(dayViewOf(day));
}

function openWeekOverview(date) {
  var first = Array.isArray(date) ? date[0] : date;
  var day = String(first === null || first === undefined ? '' : first).slice(0, 10);
  if (!/^\d{4}-\d{2}-\d{2}$/.test(day)) return;
  showDayOverview(weekViewOf(day));
}

function closeDayOverview() {
  var dialog = document.getElementById('day-overview');
  if (dialog && dialog.open) dialog.close();
}

// The calendar widget's day cell: Enter or Space from the keyboard, or a click.
function openCalendarDay(event, date) {
  if (event && event.type === 'keydown' && event.key !== 'Enter' && event.key !== ' ') return;
  if (event && typeof event.preventDefault === 'function') event.preventDefault();
  openDayOverview(date);
}

function openDayDrawer(date) {
  openDayOverview(date);
}

function openWeekDrawer(el) {
  var days = String((el && el.getAttribute && el.getAttribute('data-week-days')) || '').split(',').filter(Boolean);
  if (days.length) openWeekOverview(days[0]);
}

function dayOverviewAction(el) {
  var view = dayOverviewCurrent();
  if (!view) return;
  var act = el.getAttribute('data-dv');
  var date = el.getAttribute('data-date');
  var row = Number(el.getAttribute('data-row'));
  if (act === 'close') {
    closeDayOverview();
  } else if (act === 'prev' || act === 'next') {
    if (view.period === 'week') openWeekOverview(date);
    else openDayOverview(date);
  } else if (act === 'day') {
    openDayOverview(date);
  } else if (act === 'recap') {
    closeDayOverview();
    if (typeof openRecap === 'function') openRecap(view.recap.period, view.recap.key);
  } else if (act === 'add-trade') {
    closeDayOverview();
    if (typeof openImporter === 'function') openImporter('manual');
  } else if (act === 'trade') {
    closeDayOverview();
    if (typeof openTradeDetail === 'function') openTradeDetail(row);
  } else if (act === 'journal') {
    closeDayOverview();
    dvStartJournal(date, row);
  } else if (act === 'journal-all') {
    var day = view.days.find(function (d) { return dayTradesOf(d).some(dvNeedsJournal); }) || view.days[0];
    closeDayOverview();
    dvStartJournal(day);
  } else if (act === 'goal') {
    tickDayGoal(el, view, dayView.token);
  }
}

function dvStartJournal(date, row) {
  if (typeof jc !== 'undefined' && jc && typeof jc === 'object') jc.recapDay = date;
  if (typeof openJournalSession !== 'function') return;
  if (row === undefined) openJournalSession(date);
  else openJournalSession(date, row);
}

// ---- Filling in --------------------------------------------------------------------------------

function dayOverviewLive(token) {
  var dialog = document.getElementById('day-overview');
  return token === dayView.token && !!dialog && dialog.open;
}

function dvPart(selector) {
  var dialog = document.getElementById('day-overview');
  return dialog ? dialog.querySelector(selector) : null;
}

function recapHasContent(recap) {
  if (!recap || typeof recap !== 'object') return false;
  if (finiteOrNull(recap.rating) !== null && Number(recap.rating) > 0) return true;
  return ['wentWell', 'improve', 'focus', 'notes'].some(function (k) {
    return typeof recap[k] === 'string' && recap[k].trim() !== '';
  });
}

function fillDayOverview(view, token) {
  var trades = viewTrades(view);
  fillDayGoals(view, token);
  if (view.period === 'week') {
    desktop.invoke('read_recap', { period: 'weekly', periodKey: view.recap.key }).then(function (reply) {
      if (!dayOverviewLive(token)) return;
      var button = dvPart('.dv-recap');
      var written = recapHasContent(reply && reply.recap);
      if (button) {
        button.textContent = written ? 'Open recap ✓' : 'Write weekly recap';
        button.classList.toggle('accent-btn', !written);
      }
      if (written) showDayRecap(view, reply.recap);
    }).catch(function () {});
  }
  if (!trades.length) return;
  fillDayRules(view, trades, token);
  fillDayExecution(view, trades, token);
  fillDayShots(view, token);
  if (view.period === 'day' && dvRecapWritten(view.days[0])) {
    desktop.invoke('read_recap', { period: 'daily', periodKey: view.recap.key }).then(function (reply) {
      if (dayOverviewLive(token) && reply && reply.recap) showDayRecap(view, reply.recap);
    }).catch(function () {});
  }
  desktop.invoke('read_achievements', {}).then(function (reply) {
    if (!dayOverviewLive(token)) return;
    var days = reply && reply.activity && Array.isArray(reply.activity.days) ? reply.activity.days : [];
    var xp = 0;
    days.forEach(function (d) {
      if (d && view.days.indexOf(String(d.date || '').slice(0, 10)) !== -1) xp += finiteOrNull(d.xp) || 0;
    });
    var line = dvPart('.dv-xp');
    if (!line || xp <= 0) return;
    line.innerHTML = '<strong>' + escapeHtml('+' + xp + ' XP') + '</strong>' + escapeHtml(' earned this ' + view.period);
    line.hidden = false;
  }).catch(function () {});
}

function fillDayGoals(view, token) {
  var week = view.period === 'week';
  var args = { dayKey: view.days[0] };
  // A past week asks for its own goals, not the current week's.
  if (week) args.weekKey = view.recap.key;
  desktop.invoke('read_goals_status', args).then(function (reply) {
    if (!dayOverviewLive(token)) return;
    var card = dvPart('.dv-goals');
    if (!card) return;
    var period = reply && (week ? reply.week : reply.day);
    var key = week ? view.recap.key : view.days[0];
    var goals = period && Array.isArray(period.goals) ? period.goals.filter(function (g) { return g && g.state !== 'notApplicable'; }) : [];
    if (!period || period.key !== key || !goals.length) {
      card.innerHTML = '<div class="dv-card-head"><h3>Goals</h3></div><p class="dv-muted">' +
        escapeHtml('No ' + (week ? 'weekly' : 'daily') + ' goals for this ' + (week ? 'week' : 'day') + '.') + '</p>';
      return;
    }
    dayView.goals = { token: token, key: period.key, goals: goals };
    var done = goals.filter(function (g) { return g.state === 'done'; }).length;
    card.innerHTML = '<div class="dv-card-head"><h3>' + (week ? 'Weekly goals' : 'Goals') + '</h3><span class="dv-muted">' +
      escapeHtml(done + '/' + goals.length + ' done') + '</span></div><ul class="dv-goal-list">' + goals.map(function (g, i) {
        var mark = g.state === 'done' ? '✓' : g.state === 'failed' ? '✗' : '';
        var cls = 'dv-tick' + (g.state === 'done' ? ' done' : g.state === 'failed' ? ' failed' : '');
        var tick = g.custom
          ? '<button type="button" role="checkbox" class="' + cls + '" data-dv="goal" data-index="' + i + '" aria-checked="' +
            (g.state === 'done' ? 'true' : 'false') + '" aria-label="' + escapeAttr(g.label) + '">' + mark + '</button>'
          : '<span class="' + cls + ' auto" aria-hidden="true">' + mark + '</span>';
        return '<li>' + tick + '<span class="dv-goal-label">' + escapeHtml(g.label) + '</span>' +
          (g.custom ? '' : '<small class="dv-muted">automatic</small>') + '</li>';
      }).join('') + '</ul>';
  }).catch(function () {
    if (!dayOverviewLive(token)) return;
    var card = dvPart('.dv-goals');
    if (card) card.innerHTML = '<div class="dv-card-head"><h3>Goals</h3></div><p class="dv-muted">Goals are in the desktop app.</p>';
  });
}

async function tickDayGoal(el, view, token) {
  var list = dayView.goals && dayView.goals.token === token ? dayView.goals : null;
  var goal = list ? list.goals[Number(el.getAttribute('data-index'))] : null;
  if (!goal) return;
  el.disabled = true;
  var done = goal.state === 'done' || goal.state === 'failed' ? null : true;
  try {
    await desktop.invoke('set_goal_check', { goalId: goal.id, periodKey: list.key, done: done });
    if (done === true && typeof goalXp === 'function') goalXp(goal.id, list.key);
    if (typeof refreshGoals === 'function') {
      try {
        await refreshGoals();
      } catch (_) {
        // The goal screens catch up at their next load.
      }
    }
  } catch (error) {
    desktop.showError(error);
  }
  if (dayOverviewLive(token)) fillDayOverview(view, token);
}

function fillDayRules(view, trades, token) {
  desktop.invoke('read_all_account_rule_status', {}).then(function (reply) {
    if (!dayOverviewLive(token) || !Array.isArray(reply)) return;
    var accounts = {};
    trades.forEach(function (t) {
      var id = t.accountId !== undefined && t.accountId !== null ? t.accountId : t.account;
      accounts[String(id === undefined || id === null ? '' : id)] = true;
    });
    var lines = [];
    reply.forEach(function (entry) {
      if (!entry || !hasOwn(accounts, String(entry.accountId === undefined || entry.accountId === null ? '' : entry.accountId))) return;
      var broken = (Array.isArray(entry.violations) ? entry.violations : []).filter(function (v) {
        return v && view.days.indexOf(String(v.date || '').slice(0, 10)) !== -1 && v.severity !== 'goal';
      });
      (Array.isArray(entry.rules) ? entry.rules : []).forEach(function (rule) {
        if (!rule) return;
        var n = broken.filter(function (v) { return v.kind === rule.kind; }).length;
        var status = n === 0 ? 'Kept' : view.period === 'week' && n > 1 ? 'Broken ×' + n : 'Broken';
        lines.push('<li class="' + (n ? 'broken' : 'kept') + '"><span>' + escapeHtml(dvRuleName(rule.kind)) + '</span><span class="dv-rule-state">' +
          escapeHtml(status) + '</span></li>');
      });
    });
    var box = dvPart('.dv-rules');
    if (box && lines.length) box.innerHTML = '<h4>Account rules</h4><ul class="dv-rule-list">' + lines.join('') + '</ul>';
  }).catch(function () {});
}

function fillDayExecution(view, trades, token) {
  var rows = {};
  trades.forEach(function (t) { rows[String(t.rowIndex)] = true; });
  var mindsetOn = typeof journalFieldOn === 'function' ? !!journalFieldOn('mindset') : true;
  var account = prefs && prefs.account ? prefs.account : 'all';
  var asks = view.days.filter(function (d) { return dayTradesOf(d).length > 0; }).map(function (day) {
    return desktop.invoke('journal_session', { accountId: account, date: day, mindsetOn: mindsetOn }).catch(function () { return null; });
  });
  Promise.all(asks).then(function (replies) {
    if (!dayOverviewLive(token)) return;
    var levels = [];
    replies.forEach(function (reply) {
      (reply && Array.isArray(reply.trades) ? reply.trades : []).forEach(function (t) {
        var level = t && t.grade && finiteOrNull(t.grade.level);
        if (t && hasOwn(rows, String(t.rowIndex)) && level !== null && level !== undefined && level !== false) levels.push(level);
      });
    });
    var cell = dvPart('.dv-exec');
    if (!cell) return;
    cell.textContent = levels.length ? (levels.reduce(function (a, b) { return a + b; }, 0) / levels.length).toFixed(1) + ' / 5' : '—';
  });
}

function fillDayShots(view, token) {
  if (typeof loadScreenshots !== 'function' || typeof tradeShots !== 'function') return;
  Promise.resolve(loadScreenshots()).then(function () {
    if (!dayOverviewLive(token)) return;
    var items = [];
    viewEntries(view).forEach(function (e) {
      var shots = tradeShots(e.t.rowIndex);
      (Array.isArray(shots) ? shots : []).forEach(function (shot) {
        var time = dvTime(e.t);
        var symbol = e.t.symbol || 'Trade';
        var caption = [e.t.symbol || 'Trade', view.period === 'week' ? formatDate(e.day, { weekday: 'short' }) : '', time === '—' ? '' : time]
          .filter(Boolean).join(' · ');
        items.push('<button type="button" class="dv-shot" data-dv="trade" data-row="' + escapeAttr(String(e.t.rowIndex)) + '" aria-label="' +
          escapeAttr(symbol + ' ' + time + ' screenshot') + '"><img alt="" data-shot="' + escapeAttr(shot.id) + '"><span>' +
          escapeHtml(caption) + '</span></button>');
      });
    });
    var card = dvPart('.dv-shots');
    if (!card || !items.length) return;
    card.querySelector('.dv-shot-list').innerHTML = items.join('');
    card.hidden = false;
    if (typeof fillThumbs === 'function') fillThumbs(card);
  }).catch(function () {});
}

function showDayRecap(view, recap) {
  var box = dvPart('.dv-recap-info');
  if (!box || !recap) return;
  var week = view.period === 'week';
  var rating = finiteOrNull(recap.rating);
  var html = '';
  if (rating !== null && rating > 0) {
    var n = Math.max(0, Math.min(5, Math.round(rating)));
    html += '<p class="dv-stars" role="img" aria-label="' + escapeAttr('Rated ' + n + ' of 5') + '"><span class="on">' + '★'.repeat(n) +
      '</span><span class="off">' + '★'.repeat(5 - n) + '</span></p>';
  }
  var focus = typeof recap.focus === 'string' ? recap.focus.trim() : '';
  if (focus) html += '<p class="dv-focus">' + escapeHtml((week ? 'Next week’s focus' : 'Tomorrow’s focus') + ': ') + '<strong>' + escapeHtml(focus) + '</strong></p>';
  if (html) box.innerHTML = '<h4>' + (week ? 'Weekly recap' : 'Daily recap') + '</h4>' + html;
}
