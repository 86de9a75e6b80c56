/*
 * stat-widgets.js: the five key-stat cards (Trade win %, Avg R:R, Day win %, Avg win/loss trade,
 * Profit factor), each a figure over a split bar, and stacking: cards of one kind share one card
 * (key stats with key stats, the P&L figures with each other). Every number is the snapshot's;
 * the cards only set them side by side. Stacks live in prefs.stacks, host id -> stacked ids; a
 * stacked id stands in no grid row and in no sidebar list.
 */

var STAT_WIDGETS = ['tradeWinRate', 'avgRR', 'dayWinRate', 'avgWinLoss', 'profitFactor'];

(function registerStatWidgets() {
  var titles = ['Trade win %', 'Avg R:R', 'Day win %', 'Avg win/loss trade', 'Profit factor'];
  STAT_WIDGETS.forEach(function (id, i) { widgetCatalog[id] = titles[i]; });
  if (Array.isArray(WIDGET_CATEGORIES) && !WIDGET_CATEGORIES.some(function (c) { return c[0] === 'Key stats'; })) {
    WIDGET_CATEGORIES.splice(1, 0, ['Key stats', STAT_WIDGETS.slice()]);
  }
  var icons = {
    tradeWinRate: 'M4 16a8 8 0 0 1 16 0 M12 16l4-5',
    avgRR: 'M4 12h4 M10 12h10 M4 8v8 M20 8v8',
    dayWinRate: 'M4 5h16v15H4z M4 9h16 M8 13h3 M13 13h3 M8 16h3',
    avgWinLoss: 'M4 10h10 M4 14h6 M17 8v8',
    profitFactor: 'M12 4a8 8 0 1 0 .01 0z M12 8v8 M9 11h6',
  };
  Object.keys(icons).forEach(function (id) { widgetIcons[id] = [icons[id]]; });
})();

// ---- Numbers ---------------------------------------------------------------------------------------

function statSnap(key) {
  var snap = state.data || {};
  var v = snap[key];
  return v && typeof v === 'object' ? v : {};
}

// A money text of the analytics ("1,234.56"), or a number, as a number; 0 when unreadable.
function statRaw(value) {
  if (typeof value === 'number') return isFinite(value) ? value : 0;
  var n = Number(String(value === null || value === undefined ? '' : value).replace(/,/g, '').trim());
  return isFinite(n) ? n : 0;
}

var statCompact = null;
var statWhole = null;

function statMoney(value, sign) {
  var v = Number(value) || 0;
  var abs = Math.abs(v);
  if (!statCompact) {
    statCompact = new Intl.NumberFormat('en-US', { notation: 'compact', maximumFractionDigits: 1 });
    statWhole = new Intl.NumberFormat('en-US', { maximumFractionDigits: 0 });
  }
  var text = abs >= 1000 ? statCompact.format(abs) : statWhole.format(Math.round(abs));
  var lead = v < 0 && text !== '0' ? '-' : (sign && v > 0 ? '+' : '');
  return lead + moneyPrefix() + text;
}

function statMinus(value) {
  return statMoney(-(Number(value) || 0)).replace('-', '\u2212');
}

// Each trade's realized R across the snapshot's days: every finite, non-zero value.
function realizedRs(snap) {
  var days = snap && snap.dailyTrades && typeof snap.dailyTrades === 'object' ? snap.dailyTrades : {};
  var out = [];
  Object.keys(days).forEach(function (day) {
    (Array.isArray(days[day]) ? days[day] : []).forEach(function (t) {
      var r = t && t.realizedR !== null && t.realizedR !== undefined && t.realizedR !== '' ? Number(t.realizedR) : NaN;
      if (isFinite(r) && r !== 0) out.push(r);
    });
  });
  return out;
}

// The list is walked once per snapshot object.
var statRsCache = { snap: null, list: [] };

// The mean winning R against the mean losing R (both as magnitudes); null unless both exist.
function realizedRR() {
  var snap = state.data || null;
  if (statRsCache.snap !== snap) statRsCache = { snap: snap, list: realizedRs(snap) };
  var win = 0;
  var wins = 0;
  var loss = 0;
  var losses = 0;
  statRsCache.list.forEach(function (r) {
    if (r > 0) { win += r; wins += 1; } else { loss += -r; losses += 1; }
  });
  if (!wins || !losses || !loss) return null;
  return (win / wins) / (loss / losses);
}

// Bar parts of 0 are left out; the others grow by their share.
function statSplit(parts) {
  return parts.filter(function (p) { return Number(p[0]) > 0 && isFinite(Number(p[0])); });
}

function statBar(parts) {
  return '<div class="stat-bar" aria-hidden="true">' + statSplit(parts).map(function (p) {
    return '<span class="stat-part ' + p[1] + '" style="flex-grow:' + Number(p[0]) + '"></span>';
  }).join('') + '</div>';
}

function statPlural(n, one, many) {
  return n + ' ' + (n === 1 ? one : many);
}

function keyStatFigure(text, muted) {
  return '<div class="stat-figure' + (muted ? ' is-muted' : '') + '">' + escapeHtml(text) + '</div>';
}

function statCardHtml(id) {
  var a = statSnap('analytics');
  var total = Number(a.totalTrades) || 0;
  var empty = function (note) {
    return '<div class="stat stat-' + id + ' is-empty">' + keyStatFigure('—', true) + '<p class="stat-note">' + escapeHtml(note) + '</p></div>';
  };
  var card = function (figure, parts, left, middle, right) {
    return '<div class="stat stat-' + id + '">' + keyStatFigure(figure, figure === '—') + statBar(parts) +
      '<div class="stat-labels"><span class="stat-left">' + escapeHtml(left) + '</span><span class="stat-mid">' + escapeHtml(middle) +
      '</span><span class="stat-right">' + escapeHtml(right) + '</span></div></div>';
  };
  var avgWin = Math.abs(statRaw(a.avgWin));
  var avgLoss = Math.abs(statRaw(a.avgLoss));
  if (id === 'tradeWinRate') {
    if (!total) return empty('No trades in this view');
    var rate = state.data && typeof state.data.winRate === 'number' && isFinite(state.data.winRate) ? state.data.winRate : null;
    var w = Number(a.wins) || 0;
    var be = Number(a.breakeven) || 0;
    var l = Number(a.losses) || 0;
    return card(rate === null ? '—' : rate.toFixed(1) + '%', [[w, 'win'], [be, 'even'], [l, 'loss']],
      statPlural(w, 'win', 'wins'), be + ' BE', statPlural(l, 'loss', 'losses'));
  }
  if (id === 'dayWinRate') {
    var outcomes = statSnap('dayOutcomes');
    var keys = Object.keys(outcomes);
    if (!keys.length) return empty('No trading days in this view');
    var green = 0;
    var red = 0;
    keys.forEach(function (k) {
      if (outcomes[k] === 'win') green += 1;
      else if (outcomes[k] === 'loss') red += 1;
    });
    var flat = keys.length - green - red;
    return card(green + red ? (green / (green + red) * 100).toFixed(1) + '%' : '—', [[green, 'win'], [flat, 'even'], [red, 'loss']],
      green + ' green', flat + ' BE', red + ' red');
  }
  if (id === 'avgRR') {
    var ratio = realizedRR();
    if (ratio === null && avgWin && avgLoss) ratio = avgWin / avgLoss;
    if (ratio === null || !isFinite(ratio)) return empty('Needs a winning and a losing trade');
    return card('1 : ' + ratio.toFixed(2), [[1, 'loss'], [ratio, 'win']], 'Risk 1R', '', 'Reward ' + ratio.toFixed(2) + 'R');
  }
  if (id === 'avgWinLoss') {
    if (!avgWin || !avgLoss) return empty('Needs a winning and a losing trade');
    return card((avgWin / avgLoss).toFixed(2), [[avgWin, 'win'], [avgLoss, 'loss']],
      'Avg win ' + statMoney(avgWin), '', 'Avg loss ' + statMinus(avgLoss));
  }
  if (id === 'profitFactor') {
    if (!total) return empty('No trades in this view');
    var gp = Math.abs(statRaw(a.grossProfit));
    var gl = Math.abs(statRaw(a.grossLoss));
    var pf = typeof a.profitFactor === 'number' && isFinite(a.profitFactor) ? a.profitFactor : null;
    var text = pf !== null && gl !== 0 ? pf.toFixed(2) : (gp !== 0 ? '∞' : '—');
    return card(text, [[gp, 'win'], [gl, 'loss']], 'Gross profit ' + statMoney(gp), '', 'Gross loss ' + statMinus(gl));
  }
  return '';
}

// ---- Stacks: data ----------------------------------------------------------------------------------

var STACK_KINDS = { stat: STAT_WIDGETS, pnl: HERO_WIDGETS };

function stackKind(id) {
  if (STAT_WIDGETS.indexOf(id) !== -1) return 'stat';
  if (HERO_WIDGETS.indexOf(id) !== -1) return 'pnl';
  return null;
}

function canStack(host, id) {
  return host !== id && !!stackKind(host) && stackKind(host) === stackKind(id);
}

function stacks() {
  if (!isPlainObject(prefs.stacks)) prefs.stacks = {};
  return prefs.stacks;
}

// The ids of one card: its host first, then what is stacked under it.
function stackGroup(host) {
  var list = stacks()[host];
  return [host].concat(Array.isArray(list) ? list : []);
}

function stackHostOf(id) {
  var all = stacks();
  var hosts = Object.keys(all);
  for (var i = 0; i < hosts.length; i++) {
    if (Array.isArray(all[hosts[i]]) && all[hosts[i]].indexOf(id) !== -1) return hosts[i];
  }
  return null;
}

function isStacked(id) {
  return stackHostOf(id) !== null;
}

function hostsStack(id) {
  return stackGroup(id).length > 1;
}

function placedIds() {
  return (Array.isArray(prefs.widgets) ? prefs.widgets : []).concat(Array.isArray(prefs.sidebarWidgets) ? prefs.sidebarWidgets : []);
}

// Keeps, under each placed host of a kind, the ids of its kind that stand nowhere else and were
// not listed under an earlier host; drops hosts left with nothing.
function cleanStacks() {
  var all = stacks();
  var placed = placedIds();
  var taken = {};
  var out = {};
  Object.keys(all).forEach(function (host) {
    if (!stackKind(host) || placed.indexOf(host) === -1 || !Array.isArray(all[host])) return;
    var kept = all[host].filter(function (id) {
      if (typeof id !== 'string' || !canStack(host, id) || placed.indexOf(id) !== -1 || hasOwn(taken, id)) return false;
      taken[id] = true;
      return true;
    });
    if (kept.length) out[host] = kept;
  });
  prefs.stacks = out;
}

function forgetStackMins(ids) {
  ids.forEach(function (id) {
    if (typeof fitMin === 'object' && fitMin) delete fitMin[id];
    if (typeof contentMin === 'object' && contentMin) delete contentMin[id];
  });
}

function addToStack(host, id) {
  var all = stacks();
  var moving = stackGroup(id);
  forgetStackMins([host].concat(moving));
  delete all[id];
  var list = (Array.isArray(all[host]) ? all[host] : []).slice();
  moving.forEach(function (w) {
    if (w !== host && list.indexOf(w) === -1) list.push(w);
  });
  all[host] = list;
}

// Takes `id` out of its card: the card's next member hosts the rest in the old host's place and
// size, and `id` stands right after it.
function separateStat(id) {
  var all = stacks();
  var host = hostsStack(id) ? id : stackHostOf(id);
  if (!host) return;
  var rest = stackGroup(host).filter(function (w) { return w !== id; });
  var keep = rest[0];
  delete all[host];
  if (rest.length > 1) all[keep] = rest.slice(1);
  if (keep !== host) {
    ['sizes', 'heights', 'heightPx'].forEach(function (field) {
      var map = prefs[field];
      if (!isPlainObject(map)) return;
      if (hasOwn(map, host)) map[keep] = map[host];
      else delete map[keep];
    });
  }
  forgetStackMins(stackGroup(keep).concat([id]));
  var rows = getWidgetRows().map(function (row) { return row.map(function (w) { return w === host ? keep : w; }); });
  var side = Array.isArray(prefs.sidebarWidgets) ? prefs.sidebarWidgets.map(function (w) { return w === host ? keep : w; }) : [];
  var sideAt = side.indexOf(keep);
  if (sideAt !== -1) {
    side.splice(sideAt + 1, 0, id);
  } else {
    var r = rows.findIndex(function (row) { return row.indexOf(keep) !== -1; });
    if (r === -1) rows.push([id]);
    else if (rowHasRoom(rows[r], id)) rows[r].splice(rows[r].indexOf(keep) + 1, 0, id);
    else rows.splice(r + 1, 0, [id]);
  }
  prefs.sidebarWidgets = side;
  saveRows(rows);
  renderDashboard();
}

function pnlStackLabel(id) {
  if (id === 'totalMini') return typeof totalShowsEquity === 'function' && totalShowsEquity() ? 'Equity' : 'Total P&L';
  return widgetTitle(id);
}

// "14 trades · 4 days": the trades and traded days of the widget's period.
function pnlStackMeta(id) {
  var start = '';
  if (id !== 'totalMini') {
    var today = calNoon(heroToday());
    var d = today;
    if (id === 'weekly') d = new Date(today.getFullYear(), today.getMonth(), today.getDate() - ((today.getDay() + 6) % 7), 12);
    else if (id === 'monthly') d = new Date(today.getFullYear(), today.getMonth(), 1, 12);
    start = calDayKey(d.getFullYear(), d.getMonth(), d.getDate());
  }
  var daily = statSnap('dailyTrades');
  var trades = 0;
  var days = 0;
  Object.keys(daily).forEach(function (key) {
    if (key < start || !Array.isArray(daily[key]) || !daily[key].length) return;
    trades += daily[key].length;
    days += 1;
  });
  return statPlural(trades, 'trade', 'trades') + ' · ' + statPlural(days, 'day', 'days');
}

function dropPnlCaption(html) {
  return String(html).replace(/<div class="chart-caption">[\s\S]*?<\/div>/, '');
}

// A P&L figure's own content inside a stack: its figure alone, or its figure and chart without
// the caption line (the member's head line carries its counts).
function ownPnl(id) {
  if (chartHidden(id)) return heroHtml(id);
  return dropPnlCaption(pnlCardHtml(id));
}

// ---- Wrapped globals -------------------------------------------------------------------------------

var statBaseContent = widgetContent;
widgetContent = function (id) {
  if (STAT_WIDGETS.indexOf(id) !== -1) return statCardHtml(id);
  return statBaseContent.apply(this, arguments);
};

var statBaseSpan = widgetSpan;
widgetSpan = function (id) {
  if (STAT_WIDGETS.indexOf(id) !== -1 && !(isPlainObject(prefs.sizes) && prefs.sizes[id])) return 3;
  return statBaseSpan.apply(this, arguments);
};

var STAT_EXPLANATIONS = {
  tradeWinRate: 'Wins divided by wins plus losses: breakeven trades (within your breakeven amount, or marked by hand) are left out. The bar and its labels count winning, breakeven (grey) and losing trades.',
  avgRR: 'Reward against risk from your actual results, as 1 : R: your average winning trade in R against your average losing trade, using the stop recorded on each trade. Without winning and losing trades that have a stop, your average win against your average loss.',
  dayWinRate: 'Green days divided by green plus red days: flat days (net P&L within your breakeven amount) are left out. The bar and its labels count green, flat (grey) and red days.',
  avgWinLoss: 'Your average winning trade divided by your average losing trade, with both averages under the bar.',
  profitFactor: 'Gross profit divided by gross loss. Above 1 means the winners paid for the losers; the bar sets gross profit against gross loss.',
};

var statBaseExplanation = detailExplanation;
detailExplanation = function (id) {
  if (hasOwn(STAT_EXPLANATIONS, id)) return STAT_EXPLANATIONS[id];
  return statBaseExplanation.apply(this, arguments);
};

var statBaseLibraryItem = libraryItemHtml;
libraryItemHtml = function (id, title) {
  if (!isStacked(id)) return statBaseLibraryItem.apply(this, arguments);
  return '<button type="button" class="library-item is-added" data-act="library-add" data-widget-id="' + escapeAttr(id) +
    '" draggable="false" aria-label="' + escapeAttr(title + ', added') + '" disabled>' + widgetIcon(id) +
    '<span class="library-name">' + escapeHtml(title) + '</span><span class="library-state" aria-hidden="true">Added</span></button>';
};

var statBaseAdd = addWidget;
addWidget = function (id) {
  if (isStacked(id)) return undefined;
  return statBaseAdd.apply(this, arguments);
};

var statBaseRows = getWidgetRows;
getWidgetRows = function () {
  var rows = statBaseRows.apply(this, arguments);
  return rows.map(function (row) { return row.filter(function (id) { return !isStacked(id); }); })
    .filter(function (row) { return row.length > 0; });
};

var statBaseSaveRows = saveRows;
saveRows = function () {
  var result = statBaseSaveRows.apply(this, arguments);
  cleanStacks();
  savePrefs();
  return result;
};

var statBasePreset = presetIntoPrefs;
presetIntoPrefs = function () {
  prefs.stacks = {};
  return statBasePreset.apply(this, arguments);
};

function stackTitle(host) {
  return stackKind(host) === 'pnl' ? 'P&L' : 'Key stats';
}

function separateButton(id) {
  return '<button type="button" class="stack-separate" data-act="stack-separate" data-widget-id="' + escapeAttr(id) +
    '" title="Separate into its own card" aria-label="' + escapeAttr('Separate ' + widgetTitle(id) + ' from this card') + '">Separate</button>';
}

function stackMemberHtml(id, inner) {
  var editing = dashboardUi.editing;
  var head = '';
  if (stackKind(id) === 'pnl') {
    if (!chartHidden(id)) {
      head = '<span class="stack-member-name">' + escapeHtml(pnlStackLabel(id)) + '</span><span class="pnl-head-meta">' +
        escapeHtml(pnlStackMeta(id)) + '</span>';
    }
  } else {
    head = '<span class="stack-member-name">' + escapeHtml(widgetTitle(id)) + '</span>';
  }
  if (editing) head += separateButton(id);
  return '<div class="stack-member" data-member="' + escapeAttr(id) + '">' +
    (head ? '<div class="stack-member-head">' + head + '</div>' : '') + inner + '</div>';
}

var statStackContent = widgetContent;
widgetContent = function (id) {
  if (!stackKind(id) || !hostsStack(id)) return statStackContent.apply(this, arguments);
  var self = this;
  return '<div class="stat-stack stack-' + stackKind(id) + '">' + stackGroup(id).map(function (m) {
    var inner = stackKind(m) === 'pnl' ? ownPnl(m) : statStackContent.call(self, m);
    return stackMemberHtml(m, inner === undefined || inner === null ? '' : inner);
  }).join('') + '</div>';
};

var statStackHtml = widgetHtml;
widgetHtml = function (id) {
  var html = statStackHtml.apply(this, arguments);
  if (!stackKind(id) || !hostsStack(id)) return html;
  var title = widgetTitle(id);
  var kind = stackTitle(id);
  var named = kind + ' (' + stackGroup(id).map(widgetTitle).join(', ') + ')';
  html = html.split(escapeAttr('Move ' + title + ';')).join(escapeAttr('Move ' + named + ';'))
    .split(escapeAttr('Remove ' + title)).join(escapeAttr('Remove ' + named))
    .replace(escapeHtml(title) + '</h2>', escapeHtml(kind) + '</h2>');
  return cardClass(cardClass(html, 'is-hero', false), 'is-stat-stack', true);
};

var statBaseFigureOnly = figureOnly;
figureOnly = function (id) {
  if (stackKind(id) === 'pnl' && hostsStack(id)) return true;
  return statBaseFigureOnly.apply(this, arguments);
};

settingsOwner = function (id) {
  return stackHostOf(id) || id;
};

var statBasePnlSettings = pnlSettingsBody;
pnlSettingsBody = function (id) {
  if (stackKind(id) !== 'pnl' || !hostsStack(id)) return statBasePnlSettings.apply(this, arguments);
  var self = this;
  return stackGroup(id).map(function (m) {
    return '<div class="stack-settings" data-member="' + escapeAttr(m) + '"><p class="settings-subtitle">' + escapeHtml(widgetTitle(m)) +
      '</p>' + statBasePnlSettings.call(self, m) + '</div>';
  }).join('');
};

var statBaseCharts = drawDashboardCharts;
drawDashboardCharts = function () {
  var result = statBaseCharts.apply(this, arguments);
  if (typeof Chart !== 'function' || typeof chartConfig !== 'function') return result;
  var all = stacks();
  Object.keys(all).forEach(function (host) {
    if (stackKind(host) !== 'pnl') return;
    all[host].forEach(function (id) {
      var canvas = document.getElementById('widget-chart-' + id);
      if (!canvas || Chart.getChart(canvas)) return;
      var series = chartSeries(id);
      var chart = new Chart(canvas, chartConfig(id, series));
      enableChartKeyboard(chart, canvas, series, chartKind(id), widgetTitle(id));
    });
  });
  return result;
};

var statBaseFrameHidden = frameHidden;
frameHidden = function (id) {
  if (stackKind(id) === 'pnl' && hostsStack(id)) {
    var stored = isPlainObject(prefs.frameless) ? prefs.frameless[id] : undefined;
    return stored === true;
  }
  return statBaseFrameHidden.apply(this, arguments);
};

// ---- Dragging one card onto another ------------------------------------------------------------------

// The card of the dragged widget's kind whose middle the pointer is in; a card that is the target
// stays so until the pointer comes close to one of its edges.
function stackTargetAt(x, y) {
  var s = dragSession;
  if (!s || !stackKind(s.id)) return null;
  // The target is held by the box it had when it became the target: the preview that takes the
  // dragged card out of its row may slide the target away from under a still pointer.
  var held = s.stackTarget && s.stackBox ? s.stackBox : null;
  if (held) {
    var margin = Math.min(14, 0.08 * held.height);
    if (x - held.left > margin && held.right - x > margin && y - held.top > margin && held.bottom - y > margin) return s.stackTarget;
  }
  var found = null;
  document.querySelectorAll('.qx-widget[data-widget]').forEach(function (el) {
    if (found) return;
    var id = el.getAttribute('data-widget');
    if (!canStack(id, s.id) || isStacked(id)) return;
    var b = el.getBoundingClientRect();
    if (x < b.left || x > b.right || y < b.top || y > b.bottom) return;
    if (s.stackTarget === id) {
      var keep = Math.min(14, 0.08 * b.height);
      if (x - b.left > keep && b.right - x > keep && y - b.top > keep && b.bottom - y > keep) found = id;
      return;
    }
    var side = Math.min(48, 0.18 * b.width);
    var end = Math.min(32, 0.15 * b.height);
    if (x - b.left >= side && b.right - x >= side && y - b.top >= end && b.bottom - y >= end) found = id;
  });
  return found;
}

function markStackTarget(id) {
  document.querySelectorAll('.stack-target').forEach(function (el) {
    if (el.getAttribute('data-widget') !== id) el.classList.remove('stack-target');
  });
  if (!id) return;
  document.querySelectorAll('.qx-widget[data-widget]').forEach(function (el) {
    if (el.getAttribute('data-widget') === id) el.classList.add('stack-target');
  });
}

var statBasePreview = previewWidgetAt;
previewWidgetAt = function (x, y) {
  var s = dragSession;
  if (!s || !s.active || !stackKind(s.id)) return statBasePreview.apply(this, arguments);
  var target = stackTargetAt(x, y);
  if (target) {
    if (s.stackTarget !== target) {
      var box = null;
      document.querySelectorAll('.qx-widget[data-widget]').forEach(function (el) {
        if (!box && el.getAttribute('data-widget') === target) box = el.getBoundingClientRect();
      });
      s.stackBox = box;
      s.stackTarget = target;
      s.blocked = false;
      s.preview = s.origin.map(function (row) { return row.filter(function (w) { return w !== s.id; }); })
        .filter(function (row) { return row.length > 0; });
      s.previewSide = (s.originSide || []).filter(function (w) { return w !== s.id; });
      s.lastKey = 'stack:' + target;
      if (typeof showDragSurfaces === 'function') showDragSurfaces(s);
      else applyRowsToDOM(s.preview, true);
      markStackTarget(target);
      var what = hostsStack(target) ? (stackKind(target) === 'pnl' ? 'these P&L figures' : 'these key stats') : widgetTitle(target);
      setDragHint('Release to stack with ' + what + ' in one card');
    }
    return undefined;
  }
  if (s.stackTarget) {
    s.stackTarget = null;
    s.stackBox = null;
    markStackTarget(null);
    s.lastKey = '';
    s.lastTime = 0;
    setDragHint(DRAG_HINT);
  }
  return statBasePreview.apply(this, arguments);
};

var statBaseFinish = finishWidgetPointer;
finishWidgetPointer = function (event) {
  var s = ownsDragPointer(event) ? dragSession : null;
  if (s && s.active && s.stackTarget && canStack(s.stackTarget, s.id)) addToStack(s.stackTarget, s.id);
  return statBaseFinish.apply(this, arguments);
};

var statBaseCleanup = cleanupWidgetDrag;
cleanupWidgetDrag = function () {
  markStackTarget(null);
  return statBaseCleanup.apply(this, arguments);
};

// ---- A P&L card alone with its chart ----------------------------------------------------------------

function pnlAloneWithChart(id) {
  return HERO_WIDGETS.indexOf(id) !== -1 && !hostsStack(id) && !isStacked(id) && !figureOnly(id);
}

var statPnlContent = widgetContent;
widgetContent = function (id) {
  var html = statPnlContent.apply(this, arguments);
  if (!pnlAloneWithChart(id) || typeof html !== 'string') return html;
  return dropPnlCaption(html);
};

var statPnlHtml = widgetHtml;
widgetHtml = function (id) {
  var html = statPnlHtml.apply(this, arguments);
  if (!pnlAloneWithChart(id)) return html;
  return html.replace('</h2>', '</h2><span class="pnl-head-meta">' + escapeHtml(pnlStackMeta(id)) + '</span>');
};

// ---- Sizing and load -------------------------------------------------------------------------------

// The card's content ends with its last key stat.
function statContentEnd(card) {
  var list = card && card.querySelectorAll ? card.querySelectorAll('.stat') : [];
  var last = list.length ? list[list.length - 1] : null;
  return last ? last.getBoundingClientRect().bottom : null;
}

function addToTable(table, id, value) {
  if (!table) return;
  if (Array.isArray(table)) {
    if (table.indexOf(id) === -1) table.push(id);
  } else if (typeof table.add === 'function') {
    table.add(id);
  } else if (typeof table === 'object') {
    table[id] = value === undefined ? true : value;
  }
}

STAT_WIDGETS.forEach(function (id) {
  if (typeof CONTENT_HEIGHT !== 'undefined') addToTable(CONTENT_HEIGHT, id);
  if (typeof CONTENT_DEFAULT !== 'undefined') addToTable(CONTENT_DEFAULT, id);
  if (typeof CONTENT_END !== 'undefined' && CONTENT_END && typeof CONTENT_END === 'object') CONTENT_END[id] = statContentEnd;
});

// The cards open their expand view from their main figure or chart.
if (typeof EXPAND_TARGETS === 'object' && EXPAND_TARGETS) {
  STAT_WIDGETS.forEach(function (id) { if (!hasOwn(EXPAND_TARGETS, id)) EXPAND_TARGETS[id] = ['.stat-figure']; });
  [['timeSession', ['.ts-bars']], ['symbols', ['.sym-table thead']], ['streaks', ['.st-current']], ['direction', ['.dir-bar']]]
    .forEach(function (e) { if (!hasOwn(EXPAND_TARGETS, e[0])) EXPAND_TARGETS[e[0]] = e[1]; });
}

PAGE_ACTIONS['stack-separate'] = function (el, event) {
  if (event) event.stopPropagation();
  separateStat(el.getAttribute('data-widget-id'));
};

(function settleStacksAtLoad() {
  var fresh = typeof freshPrefs !== 'undefined' ? freshPrefs : (typeof prefsFresh !== 'undefined' && prefsFresh);
  if (fresh && layoutContext() === 'dashboard') {
    presetIntoPrefs(layoutPresets.balanced, 'balanced');
    savePrefs();
  }
  cleanStacks();
})();
