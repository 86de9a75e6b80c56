/*
 * analysis-widgets.js: the dashboard cards that show how a trader trades, drawn from the
 * backend's groups in the snapshot: Time & session (P&L by hour of entry, weekday and session,
 * with the best and worst hour windows and editable session windows), Symbols, Streaks (wins and
 * losses or a journal habit), Long vs short, and the Scores overview with the score pop-ups that
 * explain each part. The page adds groups up for display only; every figure is the backend's.
 */

var analysisExpanded = false;
var TS_TABS = [['hour', 'Hour'], ['weekday', 'Weekday'], ['session', 'Session']];
var TS_MIN_TRADES = 5;
var DEFAULT_SESSIONS = [
  { name: 'Sydney', start: '22:00', end: '07:00', enabled: true },
  { name: 'Asia', start: '00:00', end: '08:00', enabled: true },
  { name: 'London', start: '08:00', end: '13:00', enabled: true },
  { name: 'New York', start: '13:00', end: '22:00', enabled: true },
];
var SYMBOLS_NORMAL = 6;
var SYMBOLS_COMPACT = 3;
var STREAK_TYPES = [['results', 'Wins and losses'], ['plan', 'Followed plan'], ['mistakes', 'No mistakes'], ['mindset', 'Good mindset']];
var STREAK_TEXT = {
  results: {
    title: 'Current streak', kept: ['win', 'wins'], broken: ['loss', 'losses'], longest: ['Longest win streak', 'Longest loss streak'],
    dots: ['Win', 'Loss', 'Breakeven'], tally: ['won', 'lost'], sides: null, none: 'No wins or losses yet',
    note: 'Breakeven trades neither extend nor end a streak.',
  },
  plan: {
    title: 'Followed plan streak', kept: ['trade on plan', 'trades on plan'], broken: ['trade off plan', 'trades off plan'],
    longest: ['Longest on plan', 'Longest off plan'], dots: ['Followed plan', 'Plan partly or not followed', 'No plan answer'],
    tally: ['on plan', 'off plan'], sides: ['On plan', 'Off plan'], none: 'No plan answers yet',
    note: 'Yes keeps the streak; Partly or No ends it. Trades without a plan answer are skipped.',
  },
  mistakes: {
    title: 'No mistakes streak', kept: ['clean trade', 'clean trades'], broken: ['trade with mistakes', 'trades with mistakes'],
    longest: ['Longest without mistakes', 'Longest with mistakes'], dots: ['No mistakes', 'Mistakes tagged', 'Not journalled'],
    tally: ['clean', 'with mistakes'], sides: ['No mistakes', 'With mistakes'], none: 'No journalled trades yet',
    note: 'A journalled trade without mistake tags keeps the streak. Trades without a plan answer are skipped.',
  },
  mindset: {
    title: 'Good mindset streak', kept: ['calm trade', 'calm trades'], broken: ['trade not calm', 'trades not calm'],
    longest: ['Longest calm run', 'Longest run not calm'], dots: ['Calm', 'Hesitant, impulsive or tilted', 'No mindset'],
    tally: ['calm', 'not calm'], sides: ['Calm', 'Not calm'], none: 'No mindset answers yet',
    note: 'Calm keeps the streak; hesitant, impulsive or tilted ends it. Trades without a mindset are skipped.',
  },
};

if (TS_TABS.map(function (t) { return t[0]; }).indexOf(prefs.timeSessionTab) === -1) prefs.timeSessionTab = 'hour';
if (STREAK_TYPES.map(function (t) { return t[0]; }).indexOf(prefs.streaksType) === -1) prefs.streaksType = 'results';

(function registerAnalysisWidgets() {
  var icons = {
    scoresOverview: ['M12 21a8 8 0 1 0 0-16 8 8 0 0 0 0 16z', 'M12 13l3-3'],
    timeSession: ['M12 21a9 9 0 1 0 0-18 9 9 0 0 0 0 18z', 'M12 7v5h4'],
    symbols: ['M4 6h9', 'M4 12h14', 'M4 18h6'],
    streaks: ['M5 12h.01', 'M9 12h.01', 'M13 12h.01', 'M17 12h2', 'M5 17h14'],
    direction: ['M7 20V4', 'M3 8l4-4 4 4', 'M17 4v16', 'M13 16l4 4 4-4'],
  };
  Object.keys(icons).forEach(function (id) { widgetIcons[id] = icons[id]; });
  var add = function (name, ids) {
    var cat = WIDGET_CATEGORIES.find(function (c) { return c[0] === name; });
    if (!cat) return;
    ids.forEach(function (id) { if (cat[1].indexOf(id) === -1) cat[1].push(id); });
  };
  add('Performance', ['scoresOverview', 'timeSession', 'streaks', 'direction']);
  add('Calendar & trades', ['symbols']);
  if (typeof SPAN_LIMITS === 'object' && SPAN_LIMITS) {
    ['timeSession', 'symbols'].forEach(function (id) { if (!hasOwn(SPAN_LIMITS, id)) SPAN_LIMITS[id] = 4; });
  }
})();

// ---- Shared -----------------------------------------------------------------------------------------

function awSnap(key) {
  var v = (state.data || {})[key];
  return v && typeof v === 'object' ? v : null;
}

function analysisHeight(id) {
  if (analysisExpanded) return 'tall';
  var h = isPlainObject(prefs.heights) ? prefs.heights[id] : null;
  return h === 'compact' || h === 'normal' || h === 'tall' ? h : 'normal';
}

function awNum(v) {
  return typeof v === 'number' && isFinite(v) ? v : null;
}

function fmtPct(v) {
  return awNum(v) === null ? '—' : Math.round(v) + '%';
}

function fmtPf(g) {
  if (g && g.noLosses === true) return 'No losses';
  return g && awNum(g.profitFactor) !== null ? g.profitFactor.toFixed(2) : '—';
}

function pnlCls(v) {
  return v > 0 ? 'positive' : v < 0 ? 'negative' : '';
}

function analysisEmpty(text) {
  return '<p class="widget-empty">' + escapeHtml(text) + '</p>';
}

function NO_TRADES() {
  var f = awSnap('filter');
  return f && f.active ? 'No trades with P&L match the current filters.' : 'No trades with P&L yet.';
}

function tipAttr(parts) {
  return ' data-tip="' + escapeAttr(parts.join('|')) + '"';
}

function groupTrades(g) {
  return g && typeof g === 'object' ? Number(g.trades) || 0 : 0;
}

// Groups added up: trades, wins and losses, P&L to the cent, and the win rate of the sum.
function tsSum(groups) {
  var out = { trades: 0, wins: 0, losses: 0, pnl: 0, winRate: null };
  groups.forEach(function (g) {
    if (!g) return;
    out.trades += Number(g.trades) || 0;
    out.wins += Number(g.wins) || 0;
    out.losses += Number(g.losses) || 0;
    out.pnl += Number(g.pnl) || 0;
  });
  out.pnl = Math.round(out.pnl * 100) / 100;
  out.winRate = out.wins + out.losses ? out.wins / (out.wins + out.losses) * 100 : null;
  return out;
}

// ---- Time & session ----------------------------------------------------------------------------------

function tsClock(text) {
  var m = /^\s*(\d{1,2}):(\d{1,2})\s*$/.exec(String(text === null || text === undefined ? '' : text));
  if (!m) return null;
  var h = Number(m[1]);
  var min = Number(m[2]);
  return h < 24 && min < 60 ? h * 60 + min : null;
}

function windowHas(start, end, t) {
  if (start < end) return start <= t && t < end;
  if (start > end) return t >= start || t < end;
  return true;
}

function tsHourText(h) {
  return (h < 10 ? '0' : '') + h + ':00';
}

function tsSessionAt(sessions, minute) {
  for (var i = 0; i < sessions.length; i++) {
    var s = tsClock(sessions[i].start);
    var e = tsClock(sessions[i].end);
    if (s !== null && e !== null && windowHas(s, e, minute)) return sessions[i].name;
  }
  return null;
}

var tsHighlightCache = { ts: null, value: null };

// The best and worst runs of one or two hours and the best session, once 5 trades have a time.
function timeSessionHighlights(ts) {
  if (tsHighlightCache.ts === ts) return tsHighlightCache.value;
  var hours = Array.isArray(ts.hours) ? ts.hours : [];
  var timed = tsSum(hours).trades;
  var value = null;
  if (timed >= TS_MIN_TRADES) {
    var sessions = Array.isArray(ts.sessions) ? ts.sessions : [];
    var windows = [];
    for (var h = 0; h < 24; h++) {
      if (!groupTrades(hours[h])) continue;
      windows.push({ first: h, last: h });
      if (h < 23 && groupTrades(hours[h + 1])) windows.push({ first: h, last: h + 1 });
    }
    windows.forEach(function (w) {
      w.sum = tsSum(hours.slice(w.first, w.last + 1));
      w.label = tsHourText(w.first) + '–' + tsHourText(w.last + 1);
      w.session = tsSessionAt(sessions, w.first * 60);
    });
    var best = null;
    windows.forEach(function (w) { if (w.sum.pnl > 0 && (!best || w.sum.pnl > best.sum.pnl)) best = w; });
    var worst = null;
    windows.forEach(function (w) {
      if (best && w.first <= best.last && best.first <= w.last) return;
      if (!worst || w.sum.pnl < worst.sum.pnl) worst = w;
    });
    var bestSession = null;
    sessions.forEach(function (s) {
      if (groupTrades(s) && (!bestSession || Number(s.pnl) > Number(bestSession.pnl))) bestSession = s;
    });
    value = { best: best, worst: worst, session: bestSession };
  }
  tsHighlightCache = { ts: ts, value: { timed: timed, hl: value } };
  return tsHighlightCache.value;
}

function tsTabsHtml(where) {
  var tab = prefs.timeSessionTab;
  return '<div class="ts-tabs" role="tablist" aria-label="Group by" data-where="' + where + '">' + TS_TABS.map(function (t) {
    var on = t[0] === tab;
    return '<button type="button" role="tab" class="ts-tab" data-act="ts-tab" data-tab="' + t[0] + '" aria-selected="' + on +
      '" tabindex="' + (on ? '0' : '-1') + '">' + t[1] + '</button>';
  }).join('') + '</div>';
}

// Columns of P&L on one scale from min(0, lowest) to max(0, highest), the zero line dashed.
function tsBarsHtml(cols, label, extra) {
  var lo = 0;
  var hi = 0;
  cols.forEach(function (c) {
    if (!groupTrades(c.group)) return;
    var p = Number(c.group.pnl) || 0;
    lo = Math.min(lo, p);
    hi = Math.max(hi, p);
  });
  var span = hi - lo || 1;
  var zero = hi / span * 100;
  var html = cols.map(function (c) {
    var g = c.group;
    if (!groupTrades(g)) return '<div class="ts-col" data-key="' + escapeAttr(c.key) + '"></div>';
    var p = Number(g.pnl) || 0;
    var height = Math.abs(p) / span * 100;
    var cls = p > 0 ? 'pos' : p < 0 ? 'neg' : 'flat';
    var top = p >= 0 ? zero - height : zero;
    return '<div class="ts-col has-trades" data-key="' + escapeAttr(c.key) + '"' +
      tipAttr([c.title, fmtCount(g.trades, 'trade') + ' · ' + fmtPct(g.winRate) + ' win rate', fmtPnl(p)]) + '><span class="ts-bar ' + cls +
      '" style="top:' + top.toFixed(2) + '%;height:' + Math.max(height, 0.5).toFixed(2) + '%"></span></div>';
  }).join('');
  return '<div class="ts-bars" role="img" aria-label="' + escapeAttr(label) + '">' + (extra || '') +
    '<span class="ts-zero" style="top:' + zero.toFixed(2) + '%"></span><div class="ts-cols">' + html + '</div></div>';
}

function tsBandsHtml(ts) {
  var windows = Array.isArray(ts.windows) ? ts.windows : [];
  var out = '';
  windows.forEach(function (w, i) {
    if (!w || w.enabled === false) return;
    var s = tsClock(w.start);
    var e = tsClock(w.end);
    if (s === null || e === null) return;
    var parts = s < e ? [[s, e]] : s > e ? [[s, 1440], [0, e]] : [[0, 1440]];
    parts.forEach(function (p, k) {
      if (p[1] <= p[0]) return;
      out += '<span class="ts-band band-' + (i % 4) + '" style="left:' + (p[0] / 14.4).toFixed(3) + '%;width:' +
        ((p[1] - p[0]) / 14.4).toFixed(3) + '%">' + (k === 0 ? '<span class="ts-band-name">' + escapeHtml(w.name) + '</span>' : '') + '</span>';
    });
  });
  return '<div class="ts-bands" aria-hidden="true">' + out + '</div>';
}

function tsWindowText(w) {
  return [w.session, fmtPct(w.sum.winRate), fmtPnl(w.sum.pnl)].filter(Boolean).join(' · ');
}

function tsCalloutHtml(title, value, sub, tone) {
  return '<div class="ts-callout"><span class="ts-callout-title">' + escapeHtml(title) + '</span><strong class="' + (tone || '') + '">' +
    escapeHtml(value) + '</strong><span class="ts-callout-sub">' + escapeHtml(sub) + '</span></div>';
}

function tsHourHtml(ts) {
  var hours = Array.isArray(ts.hours) ? ts.hours : [];
  var h = timeSessionHighlights(ts);
  if (!h.timed) return '<p class="ts-none">No trades with a time of day.</p>';
  var hl = h.hl;
  var label = 'Net P&L by hour of entry';
  if (hl && hl.best) label += '; best window ' + hl.best.label + ' ' + fmtPnl(hl.best.sum.pnl);
  if (hl && hl.worst) label += '; worst window ' + hl.worst.label + ' ' + fmtPnl(hl.worst.sum.pnl);
  var cols = [];
  for (var i = 0; i < 24; i++) cols.push({ key: String(i), title: tsHourText(i) + '–' + tsHourText(i + 1), group: hours[i] });
  var chart = '<div class="ts-hours">' + tsBarsHtml(cols, label, tsBandsHtml(ts)) + '<div class="ts-axis" aria-hidden="true">' +
    ['00', '04', '08', '12', '16', '20'].map(function (x) { return '<span>' + x + '</span>'; }).join('') + '</div></div>';
  var weekdays = Array.isArray(ts.weekdays) ? ts.weekdays : [];
  var shown = weekdays.filter(function (g, i) { return i < 5 || groupTrades(g); });
  var maxAbs = 0;
  shown.forEach(function (g) { if (groupTrades(g)) maxAbs = Math.max(maxAbs, Math.abs(Number(g.pnl) || 0)); });
  var strip = '<div class="ts-week">' + shown.map(function (g) {
    var p = Number(g.pnl) || 0;
    var tint = groupTrades(g) && p !== 0 && maxAbs ? Math.round(30 + Math.abs(p) / maxAbs * 70) : 0;
    return '<span class="ts-day ' + (tint ? (p > 0 ? 'pos' : 'neg') : '') + '" style="--tint:' + tint + '%"' +
      (groupTrades(g) ? tipAttr([g.day, fmtCount(g.trades, 'trade') + ' · ' + fmtPct(g.winRate) + ' win rate', fmtPnl(p)]) : '') + '>' +
      escapeHtml(g.day) + '</span>';
  }).join('') + '</div>';
  var needs = 'Needs ' + TS_MIN_TRADES + ' trades with a time (' + h.timed + ' so far)';
  var callouts;
  var summary;
  if (!hl) {
    callouts = tsCalloutHtml('Best window', '—', needs) + tsCalloutHtml('Worst window', '—', needs) + tsCalloutHtml('Best session', '—', needs);
    summary = 'Best window after ' + TS_MIN_TRADES + ' trades with a time (' + h.timed + ' so far)';
  } else {
    callouts = (hl.best ? tsCalloutHtml('Best window', hl.best.label, tsWindowText(hl.best), 'positive')
      : tsCalloutHtml('Best window', '—', 'No winning window yet')) +
      (hl.worst ? tsCalloutHtml('Worst window', hl.worst.label, tsWindowText(hl.worst), pnlCls(hl.worst.sum.pnl))
        : tsCalloutHtml('Worst window', '—', 'Needs a second window')) +
      (hl.session ? tsCalloutHtml('Best session', hl.session.name, [fmtCount(hl.session.trades, 'trade'), fmtPct(hl.session.winRate),
        fmtPnl(hl.session.pnl)].join(' · '), pnlCls(Number(hl.session.pnl)))
        : tsCalloutHtml('Best session', '—', 'No trades inside a session'));
    summary = hl.best ? 'Best: ' + hl.best.label + ' · ' + fmtPct(hl.best.sum.winRate) + ' · ' + fmtPnl(hl.best.sum.pnl) : '';
  }
  return '<div class="ts-main">' + chart + strip + (summary ? '<p class="ts-summary">' + escapeHtml(summary) + '</p>' : '') + '</div>' +
    '<div class="ts-callouts">' + callouts + '</div>';
}

function tsGroupHtml(ts, tab) {
  var cols;
  if (tab === 'weekday') {
    cols = (Array.isArray(ts.weekdays) ? ts.weekdays : []).filter(function (g, i) { return i < 5 || groupTrades(g); })
      .map(function (g) { return { key: g.day, title: g.day, group: g }; });
  } else {
    cols = (Array.isArray(ts.sessions) ? ts.sessions : []).map(function (g) {
      return { key: g.name, title: g.name + ' ' + g.start + '–' + g.end, label: g.name, group: g };
    });
    if (groupTrades(ts.outside)) cols.push({ key: 'Outside', title: 'Outside', label: 'Outside', group: ts.outside });
    if (!cols.some(function (c) { return groupTrades(c.group); })) return '<p class="ts-none">No trades with a time of day.</p>';
  }
  var label = tab === 'weekday' ? 'Net P&L by weekday' : 'Net P&L by session';
  return '<div class="ts-groups">' + tsBarsHtml(cols, label) + '<div class="ts-names" aria-hidden="true">' + cols.map(function (c) {
    return '<span>' + escapeHtml(c.label || c.key) + '</span>';
  }).join('') + '</div></div>';
}

function timeSessionHtml() {
  var ts = awSnap('timeSession');
  var a = awSnap('analytics') || {};
  if (!ts || !(Number(a.totalTrades) > 0)) return analysisEmpty(NO_TRADES());
  var tab = prefs.timeSessionTab;
  var body = tab === 'weekday' || tab === 'session' ? tsGroupHtml(ts, tab) : tsHourHtml(ts);
  var without = Number(ts.withoutTime) || 0;
  var foot = tab !== 'weekday' && without > 0 ? '<p class="ts-without">' + escapeHtml(fmtCount(without, 'trade') + ' without time') + '</p>' : '';
  return '<div class="ts aw-' + analysisHeight('timeSession') + ' ts-tab-' + tab + '">' + (analysisExpanded ? tsTabsHtml('detail') : '') +
    '<div class="ts-body">' + body + '</div>' + foot + '</div>';
}

function setTimeSessionTab(tab) {
  if (TS_TABS.map(function (t) { return t[0]; }).indexOf(tab) === -1) return;
  prefs.timeSessionTab = tab;
  savePrefs();
  var focus = '.ts-tab[data-tab="' + tab + '"]';
  var grid = dashboardGrid();
  var cards = grid ? Array.prototype.filter.call(grid.querySelectorAll(':scope > .qx-widget[data-widget="timeSession"]'), Boolean) : [];
  var inRail = Array.isArray(prefs.sidebarWidgets) && prefs.sidebarWidgets.indexOf('timeSession') !== -1;
  var detail = document.getElementById('widget-detail-dialog');
  var detailOpen = detail && detail.open && detail.getAttribute('data-widget') === 'timeSession';
  var active = document.activeElement;
  var fromDetail = detailOpen && active && detail.contains(active);
  if (!cards.length || inRail) {
    if (!fromDetail) state.restoreFocus = focus;
    renderDashboard();
  } else {
    cards.forEach(function (card) {
      card.querySelectorAll('.ts-tab').forEach(function (b) {
        var on = b.getAttribute('data-tab') === tab;
        b.setAttribute('aria-selected', String(on));
        b.tabIndex = on ? 0 : -1;
      });
      var body = card.querySelector('.widget-body');
      if (body) body.innerHTML = widgetContent('timeSession');
    });
    if (typeof refreshContentMins === 'function' && refreshContentMins()) applyRowsToDOM(getWidgetRows());
    if (!fromDetail) {
      var btn = cards[0].querySelector(focus);
      if (btn) btn.focus();
    }
  }
  if (detailOpen) {
    refreshAnalysisDetail('timeSession');
    if (fromDetail) {
      var again = detail.querySelector(focus);
      if (again) again.focus();
    }
  }
}

function sessionWindowsNow() {
  var ts = awSnap('timeSession');
  var list = ts && Array.isArray(ts.windows) && ts.windows.length ? ts.windows : DEFAULT_SESSIONS;
  return list.map(function (w) {
    return { name: String(w.name), start: String(w.start), end: String(w.end), enabled: w.enabled !== false };
  });
}

function sessionSettingsHtml() {
  return '<div class="ts-settings"><div class="ts-windows">' + sessionWindowsNow().map(function (w, i) {
    return '<div class="ts-window" data-ts-row="' + i + '"><label class="ts-window-on"><input type="checkbox" data-ts-field="enabled"' +
      (w.enabled ? ' checked' : '') + ' aria-label="' + escapeAttr('Show ' + w.name) + '"><span class="ts-window-name">' + escapeHtml(w.name) +
      '</span></label><input type="text" class="ts-time" data-ts-field="start" inputmode="numeric" maxlength="5" placeholder="HH:MM" value="' +
      escapeAttr(w.start) + '" aria-label="' + escapeAttr(w.name + ' start') + '"><span aria-hidden="true">–</span>' +
      '<input type="text" class="ts-time" data-ts-field="end" inputmode="numeric" maxlength="5" placeholder="HH:MM" value="' +
      escapeAttr(w.end) + '" aria-label="' + escapeAttr(w.name + ' end') + '"></div>';
  }).join('') + '</div><div class="ts-settings-actions"><button type="button" class="btn btn-primary" data-act="ts-save">Save</button>' +
    '<button type="button" class="btn" data-act="ts-reset">Reset to defaults</button></div>' +
    '<p class="settings-note">Times as written in your trades. Untick a session to hide it; its trades count for the next session that covers them. ' +
    'Trades outside every session are listed as Outside. Saved with your data.</p></div>';
}

function saveSessionWindows(reset, panel) {
  var list;
  if (reset) {
    list = DEFAULT_SESSIONS.map(function (w) { return Object.assign({}, w); });
  } else {
    list = sessionWindowsNow().map(function (w, i) {
      var row = panel ? panel.querySelector('[data-ts-row="' + i + '"]') : null;
      var field = function (name) { return row ? row.querySelector('[data-ts-field="' + name + '"]') : null; };
      var start = field('start');
      var end = field('end');
      var on = field('enabled');
      return {
        name: w.name,
        start: start && start.value.trim() !== '' ? start.value.trim() : w.start,
        end: end && end.value.trim() !== '' ? end.value.trim() : w.end,
        enabled: on ? !!on.checked : w.enabled,
      };
    });
  }
  var bad = list.some(function (w) { return !/^\d{2}:\d{2}$/.test(w.start) || !/^\d{2}:\d{2}$/.test(w.end); });
  if (bad) {
    desktop.showError(new Error('Enter session times as HH:MM.'));
    return Promise.resolve(false);
  }
  return desktop.invoke('save_user_setting', { key: 'sessionWindows', value: list }).then(function () {
    setOpenSettings(null);
    showOpenSettings();
    return Promise.resolve(refreshSnapshot()).then(function () { renderDashboard(); });
  }, function (error) {
    desktop.showError(error);
    return false;
  });
}

// ---- Symbols -------------------------------------------------------------------------------------------

var symbolScaleCache = { rows: null, value: null };

function symbolRows() {
  var list = (state.data || {}).symbols;
  return Array.isArray(list) ? list.filter(function (r) { return r && typeof r === 'object'; }) : [];
}

// The P&L bars' scale: the largest magnitude and where the zero line sits (0 left, 0.5 middle, 1 right).
function symbolScale(rows) {
  if (symbolScaleCache.rows === rows) return symbolScaleCache.value;
  var max = 0;
  var pos = false;
  var neg = false;
  rows.forEach(function (r) {
    var p = Number(r.pnl) || 0;
    max = Math.max(max, Math.abs(p));
    if (p > 0) pos = true;
    if (p < 0) neg = true;
  });
  var value = { max: max || 1, zero: pos && neg ? 0.5 : neg ? 1 : 0 };
  symbolScaleCache = { rows: rows, value: value };
  return value;
}

function symbolTip(r) {
  var money = function (v) { return awNum(v) === null ? '—' : fmtPnl(v); };
  return tipAttr([String(r.symbol), fmtCount(Number(r.trades) || 0, 'trade') + ' · ' + (Number(r.wins) || 0) + ' won / ' +
    (Number(r.losses) || 0) + ' lost', 'Win rate ' + fmtPct(r.winRate), 'Avg win ' + money(r.avgWin) + ' · Avg loss ' + money(r.avgLoss)]);
}

function symbolPnlCell(r, scale) {
  var p = Number(r.pnl) || 0;
  var room = scale.zero === 0.5 ? 50 : 100;
  var width = Math.abs(p) / scale.max * room;
  var left = p >= 0 ? scale.zero * 100 : scale.zero * 100 - width;
  return '<td class="sym-pnl"><span class="sym-cell"><span class="sym-track"><span class="sym-zero" style="left:' + (scale.zero * 100) + '%"></span>' +
    '<span class="sym-bar ' + (p >= 0 ? 'pos' : 'neg') + '" style="left:' + left.toFixed(2) + '%;width:' + width.toFixed(2) + '%"></span></span>' +
    '<span class="sym-amount ' + pnlCls(p) + '">' + escapeHtml(fmtPnl(p)) + '</span></span></td>';
}

function symbolsHtml() {
  var rows = symbolRows();
  if (!rows.length) return analysisEmpty(NO_TRADES());
  var scale = symbolScale(rows);
  return '<div class="sym aw-' + analysisHeight('symbols') + '"><table class="sym-table"><thead><tr><th scope="col">Symbol</th>' +
    '<th scope="col" class="sym-pnl">P&amp;L</th><th scope="col">Trades</th><th scope="col" class="sym-wide">Win rate</th>' +
    '<th scope="col" class="sym-wide">Avg / trade</th><th scope="col" class="sym-wide">PF</th></tr></thead><tbody>' + rows.map(function (r) {
      var trades = Number(r.trades) || 0;
      var avg = trades ? Math.round((Number(r.pnl) || 0) / trades * 100) / 100 : null;
      var rate = awNum(r.winRate);
      return '<tr class="sym-row"' + symbolTip(r) + '><th scope="row" class="sym-name">' + escapeHtml(r.symbol) + '</th>' + symbolPnlCell(r, scale) +
        '<td>' + trades + '</td><td class="sym-wide"><span class="sym-rate"><span class="sym-rate-bar"><i style="width:' +
        (rate === null ? 0 : Math.round(rate)) + '%"></i></span>' + escapeHtml(fmtPct(rate)) + '</span></td>' +
        '<td class="sym-wide ' + pnlCls(avg || 0) + '">' + escapeHtml(avg === null ? '—' : fmtPnl(avg)) + '</td>' +
        '<td class="sym-wide">' + escapeHtml(fmtPf(r)) + '</td></tr>';
    }).join('') + '</tbody></table><p class="sym-more" hidden></p></div>';
}

function symbolsSidebarHtml(height) {
  var rows = symbolRows();
  if (!rows.length) return analysisEmpty(NO_TRADES());
  var h = height || analysisHeight('symbols');
  var count = h === 'tall' ? rows.length : Math.min(rows.length, h === 'compact' ? SYMBOLS_COMPACT : SYMBOLS_NORMAL);
  var shown = rows.slice(0, count);
  var left = rows.length - count;
  return '<div class="sym sym-rail aw-' + h + '">' + (h === 'compact' ? '' : '<div class="sym-chart" style="height:' +
    (count * 22 + 16) + 'px"><canvas data-analysis-chart="symbols" data-count="' + count + '" role="img" aria-label="Net P&amp;L by symbol"></canvas></div>') +
    '<table class="sym-table"><thead><tr><th scope="col">Symbol</th><th scope="col">P&amp;L</th><th scope="col">Trades</th>' +
    '<th scope="col">Win rate</th><th scope="col">PF</th></tr></thead><tbody>' + shown.map(function (r) {
      var p = Number(r.pnl) || 0;
      return '<tr class="sym-row"' + symbolTip(r) + '><th scope="row" class="sym-name">' + escapeHtml(r.symbol) + '</th><td class="' + pnlCls(p) + '">' +
        escapeHtml(fmtPnl(p)) + '</td><td>' + (Number(r.trades) || 0) + '</td><td>' + escapeHtml(fmtPct(r.winRate)) + '</td><td>' +
        escapeHtml(fmtPf(r)) + '</td></tr>';
    }).join('') + '</tbody></table>' +
    (left > 0 ? '<p class="sym-more">' + escapeHtml(fmtCount(left, 'more symbol') + ': make the card tall or expand it to see all.') + '</p>' : '') + '</div>';
}

// Shows every row, then hides rows from the bottom while the card's body overflows.
function fitSymbolRows(root) {
  (root || document).querySelectorAll('.qx-widget[data-widget="symbols"]:not(.rail-widget) .widget-body').forEach(function (body) {
    var rows = body.querySelectorAll('.sym:not(.sym-rail) .sym-row');
    var more = body.querySelector('.sym-more');
    if (!rows.length || !more) return;
    rows.forEach(function (r) { r.hidden = false; });
    more.hidden = true;
    if (!body.clientHeight) return;
    var hidden = 0;
    var over = function () { return body.scrollHeight - body.clientHeight > 1; };
    for (var i = rows.length - 1; i > 0 && over(); i--) {
      rows[i].hidden = true;
      hidden += 1;
      more.textContent = fmtCount(hidden, 'more symbol');
      more.hidden = false;
    }
  });
  watchSymbolBodies();
}

var symbolObserver = null;
var symbolObserved = typeof WeakSet === 'function' ? new WeakSet() : null;

function watchSymbolBodies() {
  if (typeof ResizeObserver !== 'function' || !symbolObserved) return;
  if (!symbolObserver) {
    symbolObserver = new ResizeObserver(function () {
      requestAnimationFrame(function () {
        if (typeof refreshContentMins === 'function' && refreshContentMins()) applyRowsToDOM(getWidgetRows());
        fitSymbolRows(document);
      });
    });
  }
  document.querySelectorAll('.qx-widget[data-widget="symbols"]:not(.rail-widget) .widget-body').forEach(function (body) {
    if (symbolObserved.has(body)) return;
    symbolObserved.add(body);
    symbolObserver.observe(body);
  });
}

function awCssVar(name, fallback) {
  try {
    var v = getComputedStyle(document.documentElement).getPropertyValue(name).trim();
    return v || fallback;
  } catch (_) {
    return fallback;
  }
}

function drawAnalysisCharts(root) {
  if (typeof Chart !== 'function' || !root || !root.querySelectorAll) return;
  root.querySelectorAll('canvas[data-analysis-chart]').forEach(function (canvas) {
    var old = Chart.getChart(canvas);
    if (old) old.destroy();
    var rows = symbolRows().slice(0, Number(canvas.getAttribute('data-count')) || 0);
    var up = awCssVar('--green', '#76dab3');
    var down = awCssVar('--red', '#ef8993');
    new Chart(canvas, {
      type: 'bar',
      data: {
        labels: rows.map(function (r) { return String(r.symbol); }),
        datasets: [{
          data: rows.map(function (r) { return Number(r.pnl) || 0; }),
          backgroundColor: rows.map(function (r) { return (Number(r.pnl) || 0) >= 0 ? up : down; }),
          borderRadius: 3,
        }],
      },
      options: {
        indexAxis: 'y',
        responsive: true,
        maintainAspectRatio: false,
        animation: false,
        plugins: {
          legend: { display: false },
          tooltip: {
            callbacks: {
              label: function (ctx) {
                var r = rows[ctx.dataIndex] || {};
                return ['Net P&L ' + fmtPnl(Number(r.pnl) || 0), fmtCount(Number(r.trades) || 0, 'trade') + ' · win rate ' + fmtPct(r.winRate)];
              },
            },
          },
        },
        scales: { x: { grid: { display: false }, ticks: { display: false } }, y: { grid: { display: false } } },
      },
    });
  });
}

// ---- Streaks -------------------------------------------------------------------------------------------

function streakDates(run) {
  if (!run) return '';
  var f = function (d) { return /^\d{4}-\d{2}-\d{2}$/.test(String(d)) ? formatDate(String(d), 'shortYear') : String(d || ''); };
  return run.start === run.end ? f(run.start) : f(run.start) + ' – ' + f(run.end);
}

function streakRecordHtml(current, series) {
  if (!current) return '';
  var win = current.type === 'win';
  var record = win ? series.longestWin : series.longestLoss;
  if (!record || !(Number(record.length) > 0)) return '';
  var left = Number(record.length) - Number(current.length);
  var text = left > 0 ? left + ' more to ' + (win ? 'match your best' : 'equal your worst') + ' (' + record.length + ')'
    : (win ? 'Your best run' : 'Your worst run');
  var pct = Math.min(100, Math.round(Number(current.length) / Number(record.length) * 100));
  return '<div class="st-record ' + (win ? 'win' : 'loss') + '"><span class="st-record-bar"><i style="width:' + pct + '%"></i></span>' +
    '<span class="st-record-text">' + escapeHtml(text) + '</span></div>';
}

function streakDotsHtml(series, words) {
  var recent = Array.isArray(series.recent) ? series.recent : [];
  var current = series.current;
  var marked = {};
  if (current && Number(current.length) > 0) {
    var count = 0;
    for (var i = recent.length - 1; i >= 0 && count < current.length; i--) {
      var r = recent[i] && recent[i].result;
      if (r === current.type) { marked[i] = true; count += 1; } else if (r === 'even') { marked[i] = true; } else break;
    }
  }
  var tally = { win: 0, loss: 0, even: 0 };
  var dots = recent.map(function (e, i) {
    var r = e && (e.result === 'win' || e.result === 'loss') ? e.result : 'even';
    tally[r] += 1;
    var word = r === 'win' ? words.dots[0] : r === 'loss' ? words.dots[1] : words.dots[2];
    var date = e && /^\d{4}-\d{2}-\d{2}$/.test(String(e.date)) ? formatDate(String(e.date), 'shortYear') : String((e && e.date) || '');
    return '<span class="st-dot ' + r + (marked[i] ? ' is-current' : '') + '"' +
      tipAttr([date, word + ' · ' + (awNum(e && e.pnl) === null ? '—' : fmtPnl(e.pnl))]) + '></span>';
  }).join('');
  var text = tally.win + ' ' + words.tally[0] + ' · ' + tally.loss + ' ' + words.tally[1] +
    (words === STREAK_TEXT.results && tally.even ? ' · ' + tally.even + ' breakeven' : '');
  return '<div class="st-block st-recent"><div class="st-recent-head"><span class="st-title">' + escapeHtml('Last ' + fmtCount(recent.length, 'trade')) +
    '</span><span class="st-tally">' + escapeHtml(text) + '</span></div><div class="st-dots" role="img" aria-label="' +
    escapeAttr('Last ' + recent.length + ' trades, oldest first: ' + text) + '">' + dots + '</div></div>';
}

function streakSide(name, rate, g) {
  var n = groupTrades(g);
  return '<div class="st-side"><span>' + escapeHtml(name) + '</span><strong>' + escapeHtml(rate) + '</strong><small>' +
    escapeHtml(fmtCount(n, 'trade') + (n ? ' · ' + fmtPnl(Number(g.pnl) || 0) : '')) + '</small></div>';
}

function streaksHtml() {
  var type = prefs.streaksType;
  var streaks = awSnap('streaks');
  var words = STREAK_TEXT[type] || STREAK_TEXT.results;
  var habits = awSnap('habitStreaks');
  var series = type === 'results' ? streaks : (habits && habits[type] && typeof habits[type] === 'object' ? habits[type] : null);
  if (!streaks || !groupTrades(streaks.overall) || !series) return analysisEmpty(NO_TRADES());
  var current = series.current && Number(series.current.length) > 0 ? series.current : null;
  var currentText = current ? current.length + ' ' + (current.type === 'win' ? words.kept : words.broken)[current.length === 1 ? 0 : 1] : '—';
  var since = current ? 'since ' + (/^\d{4}-\d{2}-\d{2}$/.test(String(current.start)) ? formatDate(String(current.start), 'shortYear') : String(current.start || ''))
    : words.none;
  var longest = function (title, run, cls) {
    var ok = run && Number(run.length) > 0;
    return '<div class="st-block st-longest ' + cls + '"><span class="st-title">' + escapeHtml(title) + '</span><strong>' +
      escapeHtml(ok ? String(run.length) : '—') + '</strong><small>' + escapeHtml(ok ? streakDates(run) : 'None yet') + '</small></div>';
  };
  var compare;
  if (type === 'results') {
    var after = streaks.afterLosses;
    compare = '<div class="st-block st-compare"><span class="st-title">After 2+ losses in a row</span><div class="st-sides">' +
      streakSide('Next trade won', groupTrades(after) ? fmtPct(after.winRate) : '—', after) +
      streakSide('Overall', fmtPct(streaks.overall.winRate), streaks.overall) + '</div></div>';
  } else {
    compare = '<div class="st-block st-compare"><span class="st-title">Win rate</span><div class="st-sides">' +
      streakSide(words.sides[0], fmtPct(series.kept && series.kept.winRate), series.kept) +
      streakSide(words.sides[1], fmtPct(series.broken && series.broken.winRate), series.broken) + '</div></div>';
  }
  return '<div class="st aw-' + analysisHeight('streaks') + '"><div class="st-grid">' +
    '<div class="st-block st-current"><span class="st-title">' + escapeHtml(words.title) + '</span><strong class="st-run ' +
    (current ? current.type : '') + '">' + escapeHtml(currentText) + '</strong><small>' + escapeHtml(since) + '</small>' +
    streakRecordHtml(current, series) + '</div>' +
    longest(words.longest[0], series.longestWin, 'win') + longest(words.longest[1], series.longestLoss, 'loss') + compare + '</div>' +
    streakDotsHtml(series, words) + '<p class="st-note">' + escapeHtml(words.note) + '</p></div>';
}

function streaksSettingsHtml() {
  return '<fieldset class="settings-group"><legend>Show streaks of</legend>' + radios('streaks-type', 'streaksType', STREAK_TYPES, 'streaks') +
    '</fieldset><p class="settings-note">Followed plan, No mistakes and Good mindset use your journal; trades without that answer are skipped. ' +
    'Calm counts as a good mindset. Saved on this device.</p>';
}

// ---- Long vs short ---------------------------------------------------------------------------------------

function directionHtml() {
  var d = awSnap('direction');
  if (!d) return analysisEmpty(NO_TRADES());
  var long = d.long || {};
  var short = d.short || {};
  var nl = groupTrades(long);
  var ns = groupTrades(short);
  var unknown = Number(d.unknown) || 0;
  if (!(nl + ns + unknown)) return analysisEmpty(NO_TRADES());
  var pct = nl + ns ? Math.round(nl / (nl + ns) * 100) : 50;
  var side = function (name, g, cls) {
    var n = groupTrades(g);
    var p = Number(g.pnl) || 0;
    return '<div class="dir-side ' + cls + '"><span class="dir-name">' + name + '</span><strong class="dir-pnl ' + (n ? pnlCls(p) : '') + '">' +
      escapeHtml(n ? fmtPnl(p) : '—') + '</strong><dl class="dir-rows"><div><dt>Trades</dt><dd>' + n + '</dd></div><div><dt>Win rate</dt><dd>' +
      escapeHtml(fmtPct(g.winRate)) + '</dd></div><div><dt>Profit factor</dt><dd>' + escapeHtml(fmtPf(g)) + '</dd></div></dl></div>';
  };
  return '<div class="dir aw-' + analysisHeight('direction') + '"><div class="dir-bar" role="img" aria-label="' +
    escapeAttr(nl + ' long and ' + ns + ' short trades') + '"><span class="dir-long" style="width:' + pct + '%"></span><span class="dir-short" style="width:' +
    (100 - pct) + '%"></span></div><div class="dir-sides">' + side('Long', long, 'long') + side('Short', short, 'short') + '</div>' +
    (unknown ? '<p class="dir-unknown">' + escapeHtml(unknown + ' unknown') + '</p>' : '') + '</div>';
}

// ---- Scores overview -------------------------------------------------------------------------------------

var TRADING_PARTS = ['Win rate', 'Profit factor', 'Win / loss size', 'Green days', 'Discipline'];
var COMMITMENT_PART_NAMES = { daily: 'Daily goals', weekly: 'Weekly goals', monthly: 'Monthly goals' };
var scoreChanges = {};

function commitmentData() {
  if (typeof goalsState === 'undefined' || !goalsState || !goalsState.status) return null;
  var c = goalsState.status.commitment;
  return c && typeof c === 'object' ? c : null;
}

function scoreTone(label) {
  if (label === 'Excellent' || label === 'Strong') return 'good';
  if (label === 'Building') return 'mid';
  if (label === 'Slipping') return 'low';
  return 'none';
}

function scoreTrendHtml(trend, previous) {
  var t = awNum(trend);
  if (t === null) return '';
  var cls = t > 0 ? 'up' : t < 0 ? 'down' : 'flat';
  var word = t > 0 ? 'up' : t < 0 ? 'down' : 'unchanged';
  var text = t > 0 ? '↑' + t : t < 0 ? '↓' + Math.abs(t) : '±0';
  return '<span class="score-trend ' + cls + '" title="' + escapeAttr('Previous 30 days: ' + (previous === null || previous === undefined ? '—' : previous)) +
    '" aria-label="' + escapeAttr(word + (t === 0 ? '' : ' ' + Math.abs(t)) + ' on the previous 30 days') + '">' + text + '</span>';
}

// The lowest of at least two parts with a value: its name and value.
function scoreWeakest(parts, unit) {
  var withValue = (parts || []).filter(function (p) { return p && awNum(p.value) !== null; });
  if (withValue.length < 2) return '';
  var low = withValue[0];
  withValue.forEach(function (p) { if (p.value < low.value) low = p; });
  return low.name + ' ' + Math.round(low.value) + (unit || '');
}

// Remembers the score a tile showed; a later different score starts a change that lasts 1.6 s.
function scoreChangeFx(key, score) {
  var now = Date.now();
  var seen = scoreChanges[key];
  var perfectMs = typeof SCORE_PERFECT_MS === 'number' ? SCORE_PERFECT_MS : 1600;
  if (!seen) {
    scoreChanges[key] = { score: score, fx: null };
    return null;
  }
  if (seen.score !== score) {
    seen.fx = score !== null && seen.score !== null && !reducedMotion() ? { from: seen.score, to: score, start: now } : null;
    seen.score = score;
  }
  if (seen.fx && now - seen.fx.start > perfectMs) seen.fx = null;
  if (seen.fx) seen.fx.age = now - seen.fx.start;
  return seen.fx;
}

// The ring and number of one tile, counting to a changed score where the goals screen offers it.
function scoreTileVisuals(id, score) {
  var key = id === 'commitment' ? 'commitment' : 'score:' + id;
  var fx = id === 'commitment' ? (typeof commitFx === 'function' ? commitFx() : null) : scoreChangeFx(key, score);
  var ms = typeof SCORE_COUNT_MS === 'number' ? SCORE_COUNT_MS : 700;
  var has = score !== null;
  var number = !has ? '—' : (fx && typeof tweenNum === 'function' ? tweenNum(key, score, '', ms) : escapeHtml(String(score)));
  var ring = has && fx && typeof tweenRing === 'function' ? tweenRing(key, score, ms) : '';
  var extra = '';
  var glow = false;
  if (fx && has) {
    var delay = ' style="animation-delay:-' + Math.round(fx.age || 0) + 'ms"';
    if (fx.to > fx.from && typeof commitBadgeHtml === 'function') extra += commitBadgeHtml(fx).replace(/^<(\w+)/, '<$1' + delay);
    if (typeof commitPerfect === 'function' && commitPerfect(fx)) {
      glow = true;
      if (typeof commitSparksHtml === 'function') extra += commitSparksHtml(fx);
    }
  }
  return '<span class="so-ring' + (has ? '' : ' is-empty') + (glow ? ' is-perfect' : '') + '" style="--p:' + (has ? score : 0) + '">' + ring +
    '<span class="so-num">' + number + '</span></span>' + extra;
}

function scoreTiles() {
  var scores = awSnap('scores') || {};
  var ts = awSnap('tradingScore') || {};
  var process = awSnap('process') || {};
  var c = commitmentData() || {};
  var trading = scores.trading || {};
  var discipline = scores.discipline || {};
  var tradingValues = Array.isArray(ts.values) ? ts.values : [];
  return [
    { id: 'score', name: 'Trading', meaning: 'Results', src: trading, previous: trading.previous30, unit: '',
      parts: TRADING_PARTS.map(function (n, i) { return { name: n, value: awNum(tradingValues[i]) }; }) },
    { id: 'j-discipline', name: 'Discipline', meaning: 'Execution', src: discipline, previous: discipline.previous30, unit: '%',
      parts: (Array.isArray(process.disciplineParts) ? process.disciplineParts : []).map(function (p) {
        return { name: p && p.label, value: awNum(p && p.value) };
      }) },
    { id: 'commitment', name: 'Commitment', meaning: 'Habits', src: c, previous: c.previous, unit: '%',
      parts: (Array.isArray(c.parts) ? c.parts : []).map(function (p) {
        return { name: COMMITMENT_PART_NAMES[p && p.period] || String(p && p.period), value: awNum(p && p.completion) };
      }) },
  ];
}

function scoresOverviewHtml() {
  if (!window.WEB_PREVIEW && !commitmentData() && typeof ensureGoals === 'function') ensureGoals();
  return '<div class="so">' + scoreTiles().map(function (t) {
    var score = awNum(t.src.score) === null ? null : Math.round(t.src.score);
    var label = score !== null && typeof t.src.label === 'string' ? t.src.label : '';
    var trend = score !== null ? awNum(t.src.trend) : null;
    var weakest = score !== null ? scoreWeakest(t.parts, t.unit) : '';
    var aria = t.name + ' score: ' + (score === null ? 'no score yet' : score) + (label ? ', ' + label : '') + '. Open ' + widgetTitle(t.id) + '.';
    return '<button type="button" class="so-tile is-' + (score === null ? 'none' : scoreTone(label)) + '" data-act="score-open" data-score="' + t.id +
      '" aria-label="' + escapeAttr(aria) + '">' + scoreTileVisuals(t.id, score) + '<span class="so-text"><span class="so-name">' + t.name +
      '</span><span class="so-label">' + escapeHtml(score === null ? 'Not enough data yet' : label) + '</span>' +
      (score !== null ? scoreTrendHtml(trend, t.previous) : '') +
      (score !== null && trend !== null ? '<span class="so-vs">vs previous 30 days</span>' : '') +
      '<span class="so-meaning">' + t.meaning + '</span>' +
      (weakest ? '<span class="so-weakest"><span>Weakest</span> ' + escapeHtml(weakest) + '</span>' : '') + '</span></button>';
  }).join('') + '</div>';
}

// ---- Score pop-ups -----------------------------------------------------------------------------------------

var SCORE_POPUPS = {
  score: {
    meaning: 'How well you trade: results, risk and consistency, plus your discipline.',
    formula: 'The average of five parts, 20% each: win rate; profit factor (100 at 3.0); average win ÷ average loss (100 at 3.0); share of green days; Discipline. Without journalled trades, the first four are averaged.',
    data: function () {
      var ts = awSnap('tradingScore') || {};
      var tile = (awSnap('scores') || {}).trading || {};
      var values = Array.isArray(ts.values) && ts.values.length === 5 ? ts.values : [null, null, null, null, null];
      var present = values.filter(function (v) { return awNum(v) !== null; }).length;
      return {
        score: awNum(ts.score), label: typeof ts.label === 'string' ? ts.label : tile.label, trend: tile.trend, previous: tile.previous30,
        history: tile.history,
        parts: TRADING_PARTS.map(function (name, i) {
          var v = awNum(values[i]);
          return { name: name, value: v, weight: v === null ? null : Math.round(100 / present), note: 'no journalled trades' };
        }),
      };
    },
  },
  'j-discipline': {
    meaning: 'How well you stick to your plan, your rules and your checklist, without mistakes.',
    formula: 'Plan followed (Yes 1, Partly ½, No 0) 40%, rules kept 30%, no mistake tags 20%, all confluences ticked 10%, averaged over journalled trades. Parts without data are left out and the rest rescaled.',
    data: function () {
      var process = awSnap('process') || {};
      var tile = (awSnap('scores') || {}).discipline || {};
      var s = awNum(process.disciplineScore);
      return {
        score: s === null ? null : Math.round(s), label: tile.label, trend: tile.trend, previous: tile.previous30, history: tile.history,
        parts: (Array.isArray(process.disciplineParts) ? process.disciplineParts : []).map(function (p) {
          var q = p || {};
          return { name: q.label, value: awNum(q.value), weight: awNum(q.share),
            note: q.key === 'rules' ? 'no account rules' : q.key === 'checklist' ? 'no strategy checklists' : 'no data' };
        }),
      };
    },
  },
  commitment: {
    meaning: 'How consistently you complete the goals you set, weighted by importance.',
    formula: 'Goals completed over the last 30 days, weighted by importance (Low 1, Normal 2, High 3). Daily goals count 50%, weekly 30%, monthly 20%. Unanswered goals count once their period ends.',
    data: function () {
      var c = commitmentData();
      if (!c) return null;
      return {
        score: awNum(c.score), label: c.label, trend: c.trend, previous: c.previous, history: c.history,
        note: typeof commitmentExplanation === 'function' ? commitmentExplanation(c) : '',
        parts: (Array.isArray(c.parts) ? c.parts : []).map(function (p) {
          var q = p || {};
          return { name: COMMITMENT_PART_NAMES[q.period] || String(q.period), value: awNum(q.completion), weight: awNum(q.share),
            note: 'nothing to count yet' };
        }),
      };
    },
  },
};

function historyPoints(history) {
  return (Array.isArray(history) ? history : []).filter(function (h) { return h && typeof h === 'object'; });
}

function scorePopupHtml(id) {
  var conf = SCORE_POPUPS[id];
  var d = conf ? conf.data() : null;
  if (!d) return '<p class="scp-wait">' + (window.WEB_PREVIEW ? 'Commitment uses your goals, available in the desktop app.' : 'Loading…') + '</p>';
  var score = d.score === null ? null : Math.round(d.score);
  var trend = score !== null ? awNum(d.trend) : null;
  var points = historyPoints(d.history);
  var valued = points.filter(function (p) { return awNum(p.value) !== null; }).length;
  return '<div class="scp-top"><span class="so-ring scp-ring' + (score === null ? ' is-empty' : '') + '" role="img" aria-label="' +
    escapeAttr(score === null ? 'No score yet' : 'Score ' + score + ' of 100') + '" style="--p:' + (score === null ? 0 : score) + '"><span class="so-num">' +
    (score === null ? '—' : score) + '</span></span><div class="scp-head"><strong class="scp-label">' +
    escapeHtml(score === null ? 'Not enough data yet' : (d.label || '')) + '</strong>' +
    (score !== null && trend !== null ? '<span class="scp-trend">' + scoreTrendHtml(trend, d.previous) + ' vs the previous 30 days</span>' : '') +
    '</div></div><ul class="scp-parts">' + d.parts.map(function (p) {
      var v = p.value;
      return '<li class="scp-part"><span class="scp-name">' + escapeHtml(p.name) + (v === null && p.note ? ' <small>' + escapeHtml(p.note) + '</small>' : '') +
        '</span><span class="scp-bar"><i style="width:' + (v === null ? 0 : Math.max(0, Math.min(100, v))) + '%"></i></span><span class="scp-value">' +
        (v === null ? '—' : Math.round(v)) + '</span><span class="scp-weight">' + (p.weight === null || p.weight === undefined ? '' : escapeHtml(p.weight + '%')) +
        '</span></li>';
    }).join('') + '</ul><h3 class="scp-sub">Last 30 days</h3>' +
    (valued >= 2 ? '<div class="scp-chart"><canvas class="scp-canvas" role="img" aria-label="Score over the last 30 days"></canvas></div>'
      : '<p class="scp-building">Building history</p>') +
    '<p class="scp-meaning">' + escapeHtml(conf.meaning) + '</p>' + (d.note ? '<p class="scp-note">' + escapeHtml(d.note) + '</p>' : '') +
    '<details class="scp-how"><summary>How it\'s calculated</summary><p>' + escapeHtml(conf.formula) + '</p></details>';
}

function drawScorePopupChart(dialog, id) {
  var canvas = dialog ? dialog.querySelector('.scp-canvas') : null;
  if (typeof destroyDetailChart === 'function') destroyDetailChart();
  if (!canvas || typeof Chart !== 'function') return;
  var conf = SCORE_POPUPS[id];
  var d = conf ? conf.data() : null;
  if (!d) return;
  var points = historyPoints(d.history);
  var colors = typeof chartColors === 'function' ? chartColors() : { accent: '#7aa2f7', border: '#333', secondary: '#999' };
  detailChart = new Chart(canvas, {
    type: 'line',
    data: {
      labels: points.map(function (p) { return /^\d{4}-\d{2}-\d{2}$/.test(String(p.date)) ? formatDate(String(p.date), 'short') : String(p.date || ''); }),
      datasets: [{
        data: points.map(function (p) { return awNum(p.value); }),
        borderColor: colors.accent,
        backgroundColor: colors.accent + '26',
        borderWidth: 2,
        pointRadius: 0,
        fill: true,
        tension: 0.25,
        spanGaps: true,
      }],
    },
    options: {
      responsive: true,
      maintainAspectRatio: false,
      animation: false,
      interaction: { mode: 'index', intersect: false },
      plugins: { legend: { display: false }, tooltip: { mode: 'index', intersect: false } },
      scales: {
        x: { grid: { display: false }, ticks: { color: colors.secondary, maxTicksLimit: 6, autoSkip: true, maxRotation: 0 } },
        y: { min: 0, max: 100, ticks: { stepSize: 25, color: colors.secondary }, grid: { color: colors.border } },
      },
    },
  });
}

function openScorePopup(id) {
  if (id === 'commitment' && typeof ensureGoals === 'function' && !window.WEB_PREVIEW) ensureGoals();
  var eyebrow = id === 'commitment' ? 'All accounts' : accountDisplayName(prefs.account);
  var head = '<div class="detail-dialog-titles"><p class="eyebrow">' + escapeHtml(eyebrow) + '</p><h2>' + escapeHtml(widgetTitle(id)) + '</h2></div>' +
    '<button type="button" class="dialog-x" aria-label="Close widget details">×</button>';
  var dialog = newDetailDialog('widget-detail-dialog score-popup', head, '<div class="scp-body">' + scorePopupHtml(id) + '</div>');
  dialog.setAttribute('data-widget', id);
  dialog.showModal();
  drawScorePopupChart(dialog, id);
}

function refreshScorePopup() {
  var dialog = document.getElementById('widget-detail-dialog');
  if (!dialog || !dialog.open || !dialog.classList.contains('score-popup')) return;
  var id = dialog.getAttribute('data-widget');
  var body = dialog.querySelector('.scp-body');
  if (!body || !SCORE_POPUPS[id]) return;
  var how = body.querySelector('.scp-how');
  var open = !!(how && how.open);
  body.innerHTML = scorePopupHtml(id);
  var again = body.querySelector('.scp-how');
  if (again && open) again.open = true;
  drawScorePopupChart(dialog, id);
}

// ---- Wiring ------------------------------------------------------------------------------------------------

var ANALYSIS_WIDGETS = {
  scoresOverview: scoresOverviewHtml,
  timeSession: timeSessionHtml,
  symbols: symbolsHtml,
  streaks: streaksHtml,
  direction: directionHtml,
};

var ANALYSIS_EXPLANATIONS = {
  scoresOverview: 'Your Trading score and Discipline for the selected view, and the Commitment score for the last 30 days, each with its label and the change against the 30 days before. Select a score to open its widget.',
  timeSession: 'Net P&L and win rate by hour of entry, weekday and trading session, as written in your trades, with your best and worst one- to two-hour windows and best session once at least 5 trades have a time. Hours and sessions need a time of day; trades without one are counted apart. Adjust the session windows in the widget settings.',
  symbols: 'Net P&L, trades, win rate and profit factor for each instrument, highest P&L first.',
  streaks: 'Your current run, the longest of each kind with their dates and your last 20 trades, for wins and losses or a journal habit (followed plan, no mistakes, good mindset), chosen in the widget settings. For wins and losses: how often the trade after two or more losses in a row won compared with all trades; breakeven trades neither extend nor end a streak. For a habit: your win rate with the habit kept and broken; trades without that journal answer are skipped.',
  direction: 'Trades, win rate, net P&L and profit factor for long and short trades. Trades without a known side are counted as unknown.',
};

var analysisBaseContent = widgetContent;
widgetContent = function (id) {
  if (hasOwn(ANALYSIS_WIDGETS, id)) return ANALYSIS_WIDGETS[id]();
  return analysisBaseContent.apply(this, arguments);
};

var analysisBaseHtml = widgetHtml;
widgetHtml = function (id) {
  var html = analysisBaseHtml.apply(this, arguments);
  if (dashboardUi.editing) return html;
  var lead = '';
  if (id === 'timeSession' && awSnap('timeSession')) {
    lead = tsTabsHtml('card') + widgetSettingsButton('timeSession', 'Session windows', sessionSettingsHtml());
  } else if (id === 'streaks') {
    lead = widgetSettingsButton('streaks', 'Streaks widget settings', streaksSettingsHtml());
  }
  return lead ? html.replace('<div class="widget-controls">', '<div class="widget-controls">' + lead) : html;
};

var analysisBaseExplanation = detailExplanation;
detailExplanation = function (id) {
  if (hasOwn(ANALYSIS_EXPLANATIONS, id)) return ANALYSIS_EXPLANATIONS[id];
  return analysisBaseExplanation.apply(this, arguments);
};

var analysisBaseCharts = drawDashboardCharts;
drawDashboardCharts = function () {
  var result = analysisBaseCharts.apply(this, arguments);
  drawAnalysisCharts(document.getElementById('app') || document);
  fitSymbolRows(document);
  return result;
};

var analysisBaseDetail = openWidgetDetail;
openWidgetDetail = function (id) {
  if (!hasOwn(ANALYSIS_WIDGETS, id)) return analysisBaseDetail.apply(this, arguments);
  var result;
  analysisExpanded = true;
  try {
    result = analysisBaseDetail.apply(this, arguments);
  } finally {
    analysisExpanded = false;
  }
  var dialog = document.getElementById('widget-detail-dialog');
  if (dialog) {
    dialog.setAttribute('data-widget', id);
    drawAnalysisCharts(dialog);
  }
  return result;
};

// Score widgets open their pop-up in place of the expand view.
var scoreBaseDetail = openWidgetDetail;
openWidgetDetail = function (id) {
  if (!hasOwn(SCORE_POPUPS, id) || dashboardUi.editing) return scoreBaseDetail.apply(this, arguments);
  openScorePopup(id);
  return undefined;
};

function refreshAnalysisDetail(id) {
  var dialog = document.getElementById('widget-detail-dialog');
  var body = dialog ? dialog.querySelector('.expanded-widget-content') : null;
  if (!body) return;
  analysisExpanded = true;
  try {
    body.innerHTML = ANALYSIS_WIDGETS[id]();
  } finally {
    analysisExpanded = false;
  }
  drawAnalysisCharts(dialog);
}

var analysisRailTabs = decorateSidebarWidget;
decorateSidebarWidget = function (card) {
  var result = analysisRailTabs.apply(this, arguments);
  var el = result && result.querySelector ? result : card;
  if (el && el.getAttribute && el.getAttribute('data-widget') === 'timeSession') {
    var tabs = el.querySelector('.widget-controls .ts-tabs');
    var body = el.querySelector('.widget-body');
    if (tabs && body) body.insertBefore(tabs, body.firstChild);
  }
  return result;
};

var analysisRailSymbols = decorateSidebarWidget;
decorateSidebarWidget = function (card) {
  var result = analysisRailSymbols.apply(this, arguments);
  var el = result && result.querySelector ? result : card;
  if (el && el.getAttribute && el.getAttribute('data-widget') === 'symbols') {
    var body = el.querySelector('.widget-body');
    if (body) body.innerHTML = symbolsSidebarHtml();
  }
  return result;
};

if (typeof renderGoalSurfaces === 'function') {
  var analysisGoalSurfaces = renderGoalSurfaces;
  renderGoalSurfaces = function () {
    var result = analysisGoalSurfaces.apply(this, arguments);
    refreshScorePopup();
    return result;
  };
}

PAGE_ACTIONS['ts-tab'] = function (el) { setTimeSessionTab(el.getAttribute('data-tab')); };
PAGE_ACTIONS['ts-save'] = function (el) { saveSessionWindows(false, el.closest('.ts-settings')); };
PAGE_ACTIONS['ts-reset'] = function () { saveSessionWindows(true, null); };
PAGE_ACTIONS['score-open'] = function (el, event) {
  if (event) event.stopPropagation();
  if (dashboardUi.editing) return;
  openWidgetDetail(el.getAttribute('data-score'));
};

// ---- The shared tooltip ------------------------------------------------------------------------------------

var TIP_SCOPE = '.ts, .sym, .st, .mc';

function hideAnalysisTip() {
  var tip = document.getElementById('ts-tip');
  if (tip) tip.remove();
}

function timeSessionTip(target, event) {
  var el = target && target.closest ? target.closest('[data-tip]') : null;
  if (!el || !el.closest(TIP_SCOPE)) {
    hideAnalysisTip();
    return;
  }
  var parts = String(el.getAttribute('data-tip') || '').split('|');
  var tip = document.getElementById('ts-tip');
  var host = el.closest('dialog[open]') || document.body;
  if (!tip || tip.parentNode !== host) {
    if (tip) tip.remove();
    tip = document.createElement('div');
    tip.id = 'ts-tip';
    tip.className = 'ts-tip';
    tip.setAttribute('role', 'tooltip');
    host.appendChild(tip);
  }
  tip.textContent = '';
  parts.forEach(function (text, i) {
    var line = document.createElement(i === 0 ? 'strong' : 'span');
    line.textContent = text;
    tip.appendChild(line);
  });
  var shape = el.namespaceURI === 'http://www.w3.org/2000/svg' && el.tagName !== 'svg';
  var anchor = el.querySelector('.ts-bar') || el;
  var b = anchor.getBoundingClientRect();
  var x = shape && event ? event.clientX : b.left + b.width / 2;
  var y = shape && event ? event.clientY - 8 : b.top - 6;
  var w = tip.offsetWidth;
  tip.style.left = Math.round(Math.max(4, Math.min(window.innerWidth - w - 4, x - w / 2))) + 'px';
  tip.style.top = Math.round(Math.max(4, y - tip.offsetHeight)) + 'px';
}

if (typeof document.addEventListener === 'function' && document.documentElement) {
  document.addEventListener('mouseover', function (event) { timeSessionTip(event.target, event); });
  document.addEventListener('mousemove', function (event) {
    var t = event.target;
    if (t && t.closest && t.closest('.mc [data-tip]') && t.namespaceURI === 'http://www.w3.org/2000/svg') timeSessionTip(t, event);
  });
  document.addEventListener('scroll', hideAnalysisTip, true);
  // Arrow keys move along the Group by tabs; Enter or Space selects as a click does.
  document.addEventListener('keydown', function (event) {
    var el = event.target;
    if (!el || !el.classList || !el.classList.contains('ts-tab')) return;
    var keys = { ArrowLeft: -1, ArrowRight: 1, Home: -100, End: 100 };
    if (!hasOwn(keys, event.key)) return;
    event.preventDefault();
    var ids = TS_TABS.map(function (t) { return t[0]; });
    var at = ids.indexOf(el.getAttribute('data-tab'));
    var next = Math.max(0, Math.min(ids.length - 1, keys[event.key] === 100 ? ids.length - 1 : keys[event.key] === -100 ? 0
      : (at + keys[event.key] + ids.length) % ids.length));
    setTimeSessionTab(ids[next]);
  });
}
