/*
 * journal-workspace.js: what the journal reveals, as widgets of the grid, and the Journal page's
 * own layout.
 *
 * First half: five widgets drawn from the snapshot's process figures and its cost of mistakes:
 * Discipline, Cost of mistakes (running P&L with and without the mistake trades or waterfall
 * bars, each mistake's share of the cost and three cards), Mindset & results, Confluence
 * checklist and Journal coverage. They only turn the backend's figures into shares for bars.
 *
 * Second half: the Journal page keeps a layout record of its own beside the dashboard's. The
 * layout fields of the preferences become accessors of the layout of the page on screen, so
 * every layout function of the dashboard (rows, sizes, named layouts, undo) works on either page.
 *
 * Tag labels, symbols and strategy names come from the trader: they are only inserted escaped,
 * and controls carry data- attributes read by delegated listeners.
 */

// ---- Catalogue --------------------------------------------------------------------------------

var JOURNAL_WIDGETS = {
  'j-discipline': 'Discipline',
  'j-mistakes': 'Cost of mistakes',
  'j-mindset': 'Mindset & results',
  'j-confluence': 'Confluence checklist',
  'j-coverage': 'Journal coverage',
};

Object.keys(JOURNAL_WIDGETS).forEach(function (id) { widgetCatalog[id] = JOURNAL_WIDGETS[id]; });

if (typeof widgetIcons === 'object' && widgetIcons) {
  widgetIcons['j-discipline'] = ['M12 3l8 4v5c0 5-3.5 8-8 9-4.5-1-8-4-8-9V7z', 'M8.5 12l2.5 2.5 4.5-5'];
  widgetIcons['j-mistakes'] = ['M12 3L2 20h20z', 'M12 10v4', 'M12 17v.5'];
  widgetIcons['j-mindset'] = ['M12 21a9 9 0 1 0 0-18 9 9 0 0 0 0 18z', 'M8.5 14.5c1.8 2 5.2 2 7 0', 'M9 10h.01', 'M15 10h.01'];
  widgetIcons['j-confluence'] = ['M9 6h11', 'M9 12h11', 'M9 18h11', 'M4 6l1 1 2-2', 'M4 12l1 1 2-2', 'M4 18l1 1 2-2'];
  widgetIcons['j-coverage'] = ['M6 3h9l4 4v14H6z', 'M15 3v4h4', 'M9 14l2 2 4-4'];
}

var MISTAKE_CHARTS = ['lines', 'waterfall'];
if (MISTAKE_CHARTS.indexOf(prefs.mistakeChart) === -1) prefs.mistakeChart = 'lines';
if (typeof PREF_CHOICES === 'object' && PREF_CHOICES) PREF_CHOICES.mistakeChart = MISTAKE_CHARTS.slice();

var JW_EXPLANATIONS = {
  'j-discipline': 'Share of journalled trades where you followed your plan (Yes counts 1, Partly ½, No 0). Make the card tall to see it over time: bars for daily plan adherence and a line for the running score.',
  'j-mistakes': 'What trades with mistake tags cost you: your P&L with and without them, each mistake\u2019s share of the cost (a trade with several mistakes splits its loss between them), the costliest one, the trend against the period before (all time: the last 30 days against the 30 before) and when mistakes tend to happen. Settings: lines or waterfall bars, insights on or off.',
  'j-mindset': 'Results grouped by the mindset recorded on each trade, and how often trades were impulsive or tilted right after a loss compared with otherwise.',
  'j-confluence': 'Trades where every strategy confluence was ticked compared with trades with fewer.',
  'j-coverage': 'How many trades in this view have a journal entry.',
};

// ---- Snapshot reads ---------------------------------------------------------------------------

function jwSnap() {
  return typeof state === 'object' && state && state.data ? state.data : {};
}

function jwObject(value) {
  return value && typeof value === 'object' && !Array.isArray(value) ? value : {};
}

function jwNumber(value) {
  return typeof value === 'number' && isFinite(value) ? value : null;
}

function jwProcess() {
  return jwObject(jwSnap().process);
}

function jwMistakeCost() {
  return jwObject(jwSnap().mistakeCost);
}

// Trades of the account still waiting for a journal entry.
function jwWaiting() {
  var snap = typeof accountSnapshot === 'function' ? accountSnapshot() : jwSnap();
  var status = jwObject(snap && snap.journalStatus);
  var n = Number(status.unjournalled);
  return isFinite(n) && n > 0 ? n : 0;
}

function jwMinimum() {
  var n = Number(jwProcess().minimumSample);
  return isFinite(n) && n > 0 ? n : 10;
}

function jwFieldOn(key) {
  return typeof journalFieldOn === 'function' ? journalFieldOn(key) : true;
}

function jwPercent(value) {
  var n = jwNumber(value);
  return n === null ? '—' : Math.round(n) + '%';
}

function jwBar(percent, tone) {
  var n = jwNumber(percent);
  var width = n === null ? 0 : Math.max(0, Math.min(100, n));
  return '<span class="jw-bar' + (tone ? ' ' + tone : '') + '"><i style="width:' + width + '%"></i></span>';
}

function jwRing(percent, text, cls) {
  var n = jwNumber(percent);
  return '<span class="jw-ring' + (n === null ? ' is-empty' : '') + (cls ? ' ' + cls : '') + '" style="--p:' +
    (n === null ? 0 : Math.max(0, Math.min(100, n))) + '"><span class="jw-ring-num">' + escapeHtml(text) + '</span></span>';
}

// "−$30.00" with a true minus sign, "+$12.50" with a plus.
function jwMoney(amount, digits) {
  var opts = { sign: true };
  if (digits !== undefined) opts.digits = digits;
  return formatMoney(amount, opts).replace(/^-/, '\u2212');
}

function jwPeriod() {
  var period = jwObject(jwMistakeCost().period);
  return typeof period.current === 'string' && period.current ? period.current : 'this period';
}

// ---- Empty states -----------------------------------------------------------------------------

var JW_EMPTY_ICON = '<svg viewBox="0 0 24 24" width="22" height="22" aria-hidden="true" fill="none" stroke="currentColor" stroke-width="1.6"' +
  ' stroke-linecap="round" stroke-linejoin="round"><path d="M6 3h9l4 4v14H6z"/><path d="M15 3v4h4"/><path d="M9 12h6"/><path d="M9 16h4"/></svg>';

// `action` is {label, act} for a button carrying data-act.
function jwEmpty(text, action) {
  return '<div class="jw-empty">' + JW_EMPTY_ICON + '<p>' + escapeHtml(text) + '</p>' +
    (action ? '<button type="button" class="btn accent-btn" data-act="' + escapeAttr(action.act) + '">' + escapeHtml(action.label) + '</button>' : '') +
    '</div>';
}

function noJournalYet() {
  var waiting = jwWaiting();
  return jwEmpty('Journal trades with the one-screen card to fill this widget.',
    waiting ? { label: 'Journal ' + fmtCount(waiting, 'trade'), act: 'jw-journal' } : null);
}

function fieldOffHtml(key) {
  var label = typeof journalFieldLabel === 'function' ? journalFieldLabel(key) : key;
  return jwEmpty(label + ' is turned off in Journal card fields.', { label: 'Journal card fields', act: 'jw-fields' });
}

// ---- Discipline -------------------------------------------------------------------------------

function disciplineLabel(v) {
  var n = jwNumber(v);
  if (n === null) return 'Not enough data yet';
  if (n >= 90) return 'Excellent';
  if (n >= 75) return 'Strong';
  if (n >= 50) return 'Building';
  return 'Slipping';
}

function disciplinePartReason(part) {
  if (part.key === 'rules') return 'No account rules';
  if (part.key === 'checklist') return jwFieldOn('confluences') ? 'No strategy checklists' : 'Confluences turned off';
  return 'No data';
}

function disciplineHistoryHtml() {
  var history = jwObject(jwObject(jwSnap().scores).discipline).history;
  var days = Array.isArray(history) ? history.slice(-30) : [];
  if (!days.some(function (d) { return d && jwNumber(d.value) !== null; })) return '';
  return '<div class="jw-history"><p class="jw-caption">Discipline · last 30 days</p><div class="jw-days">' + days.map(function (d) {
    var v = jwNumber(d && d.value);
    var title = (d && d.date ? formatDate(String(d.date), 'weekdayShort') + ': ' : '') + (v === null ? 'no value' : Math.round(v) + '%');
    return v === null ? '<span class="jw-day is-empty" title="' + escapeAttr(title) + '"></span>'
      : '<span class="jw-day" title="' + escapeAttr(title) + '" style="height:' + Math.max(4, Math.min(100, v)) + '%"></span>';
  }).join('') + '</div></div>';
}

function disciplineCardHtml() {
  var p = jwProcess();
  var score = jwNumber(p.disciplineScore);
  var n = Number(p.planAnswered) || 0;
  var plan = jwObject(p.plan);
  var parts = Array.isArray(p.disciplineParts) ? p.disciplineParts : [];
  var rows = parts.map(function (part) {
    var value = jwNumber(part && part.value);
    var share = jwNumber(part && part.share);
    return '<tr><th scope="row"><span class="jw-part-name">' + escapeHtml(part.label) + '</span><span class="jw-part-note">' +
      escapeHtml(value === null ? disciplinePartReason(part) : (share === null ? '' : Math.round(share) + '% of the score')) + '</span></th>' +
      '<td>' + jwBar(value) + '<span class="jw-pct">' + escapeHtml(value === null ? '—' : String(Math.round(value))) + '</span></td></tr>';
  }).join('');
  return '<button type="button" class="jw-card jw-discipline" data-act="jw-detail" data-widget-id="j-discipline" aria-label="Discipline details">' +
    '<span class="jw-head">' + jwRing(score, score === null ? '—' : String(Math.round(score))) +
    '<span class="jw-meta"><span class="jw-label">' + escapeHtml(disciplineLabel(score)) + '</span><span class="jw-sub">This view</span>' +
    '<span class="jw-sub">' + escapeHtml('From ' + n + ' journalled trade' + (n === 1 ? '' : 's')) + '</span></span></span>' +
    '<table class="jw-parts"><tbody>' + rows + '</tbody></table>' +
    '<span class="jw-wide">' + disciplineHistoryHtml() + '<span class="jw-plan"><span class="jw-caption">Plan answers</span> ' +
    escapeHtml((Number(plan.yes) || 0) + ' yes · ' + (Number(plan.partly) || 0) + ' partly · ' + (Number(plan.no) || 0) + ' no') +
    '</span></span></button>';
}

// ---- Journal coverage -------------------------------------------------------------------------

function coverageLabel(p, trades) {
  if (!trades) return 'No trades yet';
  if (p >= 100) return 'Complete';
  if (p >= 90) return 'Excellent';
  if (p >= 75) return 'Strong';
  if (p >= 50) return 'Building';
  return 'Behind';
}

function coverageRowHtml(label, done, total, unit) {
  var has = total > 0;
  var pct = has ? Math.round(done / total * 100) : null;
  return '<tr><th scope="row"><span class="jw-part-name">' + escapeHtml(label) + '</span><span class="jw-part-note">' +
    escapeHtml(has ? done + ' of ' + fmtCount(total, unit) : 'No data') + '</span></th><td>' + jwBar(pct) +
    '<span class="jw-pct">' + escapeHtml(pct === null ? '—' : pct + '%') + '</span></td></tr>';
}

// `p` is the snapshot's process figures (the page's own when not given).
function coverageCardHtml(p) {
  var proc = p && typeof p === 'object' ? p : jwProcess();
  var trades = Number(proc.trades) || 0;
  var journalled = Number(proc.journalled) || 0;
  var pct = trades ? Math.round(journalled / trades * 100) : null;
  var waiting = jwWaiting();
  var recaps = typeof dayNoteStatus === 'function' ? dayNoteStatus() : null;
  var rows = coverageRowHtml('Journal entry', journalled, trades, 'trade') +
    coverageRowHtml('Plan answered', Number(proc.planAnswered) || 0, trades, 'trade');
  if (jwFieldOn('mindset')) rows += coverageRowHtml('Mindset', Number(jwObject(proc.mindset).answered) || 0, trades, 'trade');
  if (recaps && recaps.tradingDays > 0) {
    rows += coverageRowHtml('Daily recaps', Math.max(0, recaps.tradingDays - recaps.missing), recaps.tradingDays, 'day');
  }
  return '<div class="jw-card jw-coverage"><div class="jw-head">' + jwRing(pct, pct === null ? '—' : pct + '%') +
    '<div class="jw-meta"><span class="jw-label">' + escapeHtml(coverageLabel(pct, trades)) + '</span><span class="jw-sub">This view</span>' +
    '<span class="jw-sub">' + escapeHtml(waiting ? waiting + ' waiting to journal' : 'All caught up') + '</span></div></div>' +
    '<table class="jw-parts"><tbody>' + rows + '</tbody></table>' +
    (waiting ? '<button type="button" class="btn accent-btn jw-action" data-act="jw-journal">' + escapeHtml('Journal ' + fmtCount(waiting, 'trade')) + '</button>' : '') +
    '</div>';
}

// ---- Mindset & results ------------------------------------------------------------------------

var MINDSET_NAMES = { calm: 'Calm', hesitant: 'Hesitant', impulsive: 'Impulsive', tilted: 'Tilted' };

function mindsetHtml() {
  var p = jwProcess();
  var stats = (Array.isArray(p.mindsetStats) ? p.mindsetStats : []).filter(function (s) { return s && Number(s.count) > 0; });
  if (!stats.length) return noJournalYet();
  var table = '<table class="jw-table"><thead><tr><th scope="col">Mindset</th><th scope="col">Trades</th><th scope="col">Win rate</th>' +
    '<th scope="col">Net P&amp;L</th></tr></thead><tbody>' + stats.map(function (s) {
      var rate = jwNumber(s.winRate);
      var net = jwNumber(s.net);
      return '<tr><th scope="row">' + escapeHtml(MINDSET_NAMES[s.mindset] || s.mindset) + '</th><td class="num">' + escapeHtml(String(Number(s.count))) +
        '</td><td class="jw-rate">' + jwBar(rate, rate !== null && rate >= 50 ? 'good' : '') + '<span>' + escapeHtml(rate === null ? '—' : Math.round(rate) + '%') +
        '</span></td><td class="num ' + pnlTone(net) + '">' + escapeHtml(net === null ? '—' : jwMoney(net)) + '</td></tr>';
    }).join('') + '</tbody></table>';
  var m = jwObject(p.mindset);
  var tilt = '';
  if (Number(m.answered) > 0) {
    var after = jwObject(m.afterLoss);
    var other = jwObject(m.otherwise);
    var side = function (label, s) {
      var share = jwNumber(s.tiltShare);
      return '<div class="jw-tilt-row"><span class="jw-part-name">' + escapeHtml(label) + '</span>' + jwBar(share, 'warn') +
        '<span class="jw-pct">' + escapeHtml(jwPercent(share)) + '</span><span class="jw-part-note">' + escapeHtml(fmtCount(Number(s.count) || 0, 'trade')) + '</span></div>';
    };
    var note = !m.comparable ? 'The comparison needs ' + jwMinimum() + '+ trades in each group.'
      : (jwNumber(after.tiltShare) || 0) > (jwNumber(other.tiltShare) || 0) ? 'More common right after a loss in this view.'
        : 'Losses do not raise them in this view.';
    tilt = '<div class="jw-tilt"><p class="jw-caption">Impulsive or tilted: after a loss vs otherwise <strong>' + escapeHtml(jwPercent(m.tiltShare)) +
      '</strong></p>' + side('After a loss', after) + side('Otherwise', other) + '<p class="jw-note">' + escapeHtml(note) + '</p></div>';
  }
  return '<div class="jw-card jw-mindset">' + table + tilt + '</div>';
}

// ---- Confluence checklist ---------------------------------------------------------------------

function confluenceHtml() {
  var c = jwObject(jwProcess().confluences);
  var all = jwObject(c.all);
  var fewer = jwObject(c.fewer);
  if (!(Number(all.count) > 0) && !(Number(fewer.count) > 0)) {
    return jwEmpty('Tick confluences on the journal card for strategies that define a checklist.');
  }
  var block = function (title, g) {
    var rate = jwNumber(g.winRate);
    var net = jwNumber(g.net);
    return '<div class="jw-conf"><p class="jw-caption">' + escapeHtml(title) + '</p><p class="jw-conf-rate">' +
      escapeHtml(rate === null ? '—' : Math.round(rate) + '%') + '</p><p class="jw-sub">' +
      escapeHtml('won · ' + fmtCount(Number(g.count) || 0, 'trade') + ' · ' + (net === null ? '—' : jwMoney(net))) + '</p>' +
      jwBar(rate, rate !== null && rate >= 50 ? 'good' : 'bad') + '</div>';
  };
  return '<div class="jw-card jw-confluence"><div class="jw-conf-pair">' + block('All confluences', all) + block('Fewer confluences', fewer) +
    '</div><p class="jw-note">' + escapeHtml(c.comparable ? 'Both groups meet the minimum sample.'
      : 'Comparison needs ' + jwMinimum() + '+ trades in each group.') + '</p></div>';
}

// ---- Cost of mistakes -------------------------------------------------------------------------

var DONUT_OPACITY = [1, 0.72, 0.52, 0.38, 0.26];
var mistakeCardsHeight = null;

function mcHeadHtml(mc) {
  var net = Number(mc.mistakeNet) || 0;
  var lost = net <= 0;
  var n = Number(mc.mistakeTrades) || 0;
  return '<div class="mc-head"><span class="mc-head-label">' + (lost ? 'Cost you' : 'Netted') + '</span>' +
    '<strong class="mc-head-figure ' + (lost ? 'negative' : 'positive') + '">' +
    escapeHtml(lost ? '\u2212' + formatMoney(Math.abs(net)) : jwMoney(net)) + '</strong>' +
    '<span class="mc-head-sub">' + escapeHtml(jwPeriod() + ' · ' + fmtCount(n, 'trade')) + '</span></div>';
}

function mcSlices(mc) {
  var donut = jwObject(mc.donut);
  return Array.isArray(donut.slices) ? donut.slices.filter(function (s) { return s && typeof s === 'object'; }) : [];
}

function mcTags(mc) {
  var donut = jwObject(mc.donut);
  return Array.isArray(donut.tags) ? donut.tags.filter(function (s) { return s && typeof s === 'object'; }) : [];
}

function mcSharePct(share) {
  return Math.round((jwNumber(share) || 0) * 100);
}

function mcTip(s) {
  return [s.label, mcSharePct(s.share) + '% of the cost · ' + formatMoney(Number(s.cost) || 0),
    fmtCount(Number(s.trades) || 0, 'trade') + ' · click to see them'].join('|');
}

function mcArcPath(cx, cy, r, inner, from, to) {
  var sweep = Math.min(to - from, Math.PI * 2 - 1e-6);
  var end = from + sweep;
  var large = sweep > Math.PI ? 1 : 0;
  var pt = function (radius, angle) { return (cx + radius * Math.sin(angle)).toFixed(2) + ' ' + (cy - radius * Math.cos(angle)).toFixed(2); };
  return 'M' + pt(r, from) + 'A' + r + ' ' + r + ' 0 ' + large + ' 1 ' + pt(r, end) + 'L' + pt(inner, end) +
    'A' + inner + ' ' + inner + ' 0 ' + large + ' 0 ' + pt(inner, from) + 'Z';
}

function mcDonutHtml(mc) {
  var slices = mcSlices(mc);
  if (!slices.length) return '<p class="mc-none">' + escapeHtml('Your tagged mistakes made money ' + jwPeriod() + '.') + '</p>';
  var total = slices.reduce(function (sum, s) { return sum + Math.max(0, Number(s.share) || 0); }, 0) || 1;
  var costly = mcTags(mc).filter(function (t) { return Number(t.cost) > 0; }).length;
  var angle = 0;
  var arcs = slices.map(function (s, i) {
    var part = Math.max(0, Number(s.share) || 0) / total * Math.PI * 2;
    var from = angle;
    angle += part;
    var opacity = i < DONUT_OPACITY.length ? DONUT_OPACITY[i] : 0.2;
    return '<path class="mc-arc" d="' + mcArcPath(60, 60, 56, 36, from, angle) + '" style="opacity:' + opacity + '" data-mc-open="' +
      escapeAttr(s.id) + '" data-mc-tip="' + escapeAttr(mcTip(s)) + '" role="button" tabindex="0" aria-label="' +
      escapeAttr(s.label + ': ' + mcSharePct(s.share) + '% of the cost') + '"></path>';
  }).join('');
  var legend = slices.map(function (s, i) {
    var opacity = i < DONUT_OPACITY.length ? DONUT_OPACITY[i] : 0.2;
    return '<li><button type="button" class="mc-legend-item" data-mc-open="' + escapeAttr(s.id) + '" data-mc-tip="' + escapeAttr(mcTip(s)) + '">' +
      '<i style="opacity:' + opacity + '"></i><span class="mc-legend-label">' + escapeHtml(s.label) + '</span> <span class="mc-legend-pct">' +
      escapeHtml(mcSharePct(s.share) + '%') + '</span></button></li>';
  }).join('');
  return '<div class="mc-donut"><div class="mc-donut-chart"><svg viewBox="0 0 120 120" aria-hidden="false" role="group" aria-label="Share of the cost by mistake">' +
    arcs + '</svg><span class="mc-donut-centre"><strong>' + costly + '</strong><small>' + (costly === 1 ? 'mistake' : 'mistakes') +
    '</small></span></div><ul class="mc-legend">' + legend + '</ul></div>';
}

function mcFixFirstHtml(mc) {
  var f = mc.fixFirst && typeof mc.fixFirst === 'object' ? mc.fixFirst : null;
  if (!f) {
    return '<div class="mc-card"><p class="eyebrow">Fix this first</p><strong>Nothing to fix</strong>' +
      '<p>Your tagged mistakes didn\u2019t cost money in this period.</p></div>';
  }
  var without = Number(f.without) || 0;
  return '<div class="mc-card"><p class="eyebrow">Fix this first</p><strong>' + escapeHtml(f.label) + '</strong><p>' +
    escapeHtml('Cost you ' + formatMoney(Number(f.cost) || 0, { digits: 0 }) + ' on ' + fmtCount(Number(f.trades) || 0, 'trade') +
      '. Without it, you\u2019d be ' + (without >= 0 ? 'up ' : 'down ') + jwMoney(without, 0) + '.') + '</p></div>';
}

function mcTrendHtml(mc) {
  var t = jwObject(mc.trend);
  var period = jwObject(mc.period);
  var previous = typeof period.previous === 'string' && period.previous ? period.previous : null;
  var last30 = t.window === 'last30';
  var eyebrow = last30 ? 'Last 30 days' : previous ? 'vs ' + previous : 'Trend';
  var head;
  var line;
  if (t.kind === 'better' || t.kind === 'worse' || t.kind === 'same') {
    var amount = formatMoney(Math.abs(Number(t.amount) || 0), { digits: 0 });
    head = t.kind === 'better' ? amount + ' less lost' : t.kind === 'worse' ? amount + ' more lost' : 'As much lost';
    var share = Number(t.share) || 0;
    var before = Number(t.previousShare) || 0;
    line = (t.oneIn ? 'Mistakes on 1 in ' + t.oneIn + ' trades' : 'No mistakes') + ', ' +
      (share < before ? 'down from' : share > before ? 'up from' : 'the same as') + ' ' +
      (t.previousOneIn ? '1 in ' + t.previousOneIn : 'none') + '.';
  } else {
    head = 'Not enough history yet';
    line = last30 ? 'The trend needs 30 days of trades before the last 30.'
      : 'Nothing journalled ' + (previous || 'in the previous period') + ' to compare with.';
  }
  return '<div class="mc-card mc-trend is-' + escapeAttr(t.kind || 'none') + '"><p class="eyebrow">' + escapeHtml(eyebrow) + '</p><strong>' +
    escapeHtml(head) + '</strong><p>' + escapeHtml(line) + '</p></div>';
}

function mcHour(h) {
  var n = Number(h) || 0;
  return (n < 10 ? '0' : '') + n + ':00';
}

function mcPatternHtml(mc) {
  var p = jwObject(mc.pattern);
  var title;
  var text;
  var pct = Math.round((jwNumber(p.share) || 0) * 100);
  var costs = (pct >= 45 && pct <= 55 ? 'Half your' : pct + '% of your') + ' mistake costs came ';
  if (p.kind === 'afterLoss') {
    title = 'Right after a loss';
    text = p.count + ' of your ' + p.total + ' mistakes came within ' + p.minutes + ' min of a losing trade.';
  } else if (p.kind === 'time') {
    title = 'Between ' + mcHour(p.from) + ' and ' + mcHour(p.to);
    text = pct + '% of your mistake costs came in these two hours.';
  } else if (p.kind === 'weekday') {
    title = 'On ' + p.day + 's';
    text = costs + 'on ' + p.day + 's.';
  } else if (p.kind === 'strategy') {
    title = 'With ' + p.name;
    text = 'Most mistakes happen on this strategy.';
  } else {
    title = 'Pattern coming soon';
    text = 'Tag a few more mistakes to see when they happen.';
  }
  return '<div class="mc-card"><p class="eyebrow">Watch out</p><strong>' + escapeHtml(title) + '</strong><p>' + escapeHtml(text) + '</p></div>';
}

// Waterfall bars as SVG: "Without mistakes", one floating bar per step, "Actual P&L".
function mcWaterfallHtml(mc) {
  var wf = jwObject(mc.waterfall);
  var steps = (Array.isArray(wf.steps) ? wf.steps : []).filter(function (s) { return s && typeof s === 'object'; });
  var without = Number(wf.without) || 0;
  var actual = Number(wf.actual) || 0;
  var bars = [{ label: 'Without', from: 0, to: without, kind: 'total' }];
  var level = without;
  steps.forEach(function (s) {
    var net = Number(s.net) || 0;
    bars.push({ label: s.label, from: level, to: level + net, kind: net < 0 ? 'loss' : 'gain', id: s.id, net: net });
    level += net;
  });
  bars.push({ label: 'Actual', from: 0, to: actual, kind: 'total' });
  var lo = 0;
  var hi = 0;
  bars.forEach(function (b) {
    lo = Math.min(lo, b.from, b.to);
    hi = Math.max(hi, b.from, b.to);
  });
  if (hi === lo) hi = lo + 1;
  var W = 600;
  var H = 220;
  var top = 22;
  var bottom = 46;
  var plot = H - top - bottom;
  var y = function (v) { return top + (hi - v) / (hi - lo) * plot; };
  var slot = W / bars.length;
  var bw = Math.min(64, slot * 0.62);
  var out = '';
  if (lo < 0) out += '<line class="mc-zero" x1="0" x2="' + W + '" y1="' + y(0).toFixed(1) + '" y2="' + y(0).toFixed(1) + '"></line>';
  bars.forEach(function (b, i) {
    var x = slot * i + (slot - bw) / 2;
    var y1 = y(Math.max(b.from, b.to));
    var y2 = y(Math.min(b.from, b.to));
    var h = Math.max(1, y2 - y1);
    var up = b.to >= b.from;
    var amount = b.kind === 'total' ? b.to : b.net;
    var cls = b.kind === 'total' ? (b.to < 0 ? 'mc-bar is-total is-negative' : 'mc-bar is-total') : 'mc-bar is-' + b.kind;
    var open = b.id !== undefined ? ' data-mc-open="' + escapeAttr(b.id === 'other' ? 'wf-other' : b.id) + '" role="button" tabindex="0" aria-label="' +
      escapeAttr(b.label + ': ' + jwMoney(b.net, 0)) + '"' : '';
    out += '<g class="mc-step"' + open + '><rect class="' + cls + '" x="' + x.toFixed(1) + '" y="' + y1.toFixed(1) + '" width="' + bw.toFixed(1) +
      '" height="' + h.toFixed(1) + '" rx="3"></rect>' +
      '<text class="mc-amount" x="' + (x + bw / 2).toFixed(1) + '" y="' + (up ? y1 - 6 : y2 + 14).toFixed(1) + '" text-anchor="middle">' +
      escapeHtml(jwMoney(amount, 0)) + '</text>' +
      '<text class="mc-step-label" x="' + (x + bw / 2).toFixed(1) + '" y="' + (H - 6) + '" text-anchor="middle">' + escapeHtml(b.label) + '</text></g>';
  });
  return '<div class="mc-waterfall"><svg viewBox="0 0 ' + W + ' ' + H + '" role="img" aria-label="' +
    escapeAttr('Without mistakes ' + jwMoney(without) + ', actual P&L ' + jwMoney(actual)) + '">' + out + '</svg></div>';
}

function mcLinesHtml() {
  return '<div class="mc-lines"><div class="mc-canvas"><canvas id="widget-chart-j-mistakes" aria-label="P&amp;L with and without mistakes"></canvas></div>' +
    '<ul class="mc-line-legend"><li><i class="is-without"></i>Without mistakes</li><li><i class="is-actual"></i>Actual</li>' +
    '<li><i class="is-dot"></i>Mistake trade</li></ul></div>';
}

function mcCardsHtml(mc) {
  return '<div class="mc-cards">' + mcFixFirstHtml(mc) + mcTrendHtml(mc) + mcPatternHtml(mc) + '</div>';
}

function mistakeCostHtml() {
  var mc = jwMistakeCost();
  if (!(Number(mc.mistakeTrades) > 0)) return jwEmpty('No mistakes tagged. Clean trading so far.');
  var chart = prefs.mistakeChart === 'waterfall' ? mcWaterfallHtml(mc) : mcLinesHtml();
  return '<div class="mc-body' + (prefs.mistakeInsights === false ? ' no-insights' : '') + '"><div class="mc-top">' + mcHeadHtml(mc) +
    '<div class="mc-chart">' + chart + '</div>' + mcDonutHtml(mc) + '</div>' +
    (prefs.mistakeInsights === false ? '' : mcCardsHtml(mc)) + '</div>';
}

function mistakeCostSidebarHtml() {
  var mc = jwMistakeCost();
  if (!(Number(mc.mistakeTrades) > 0)) return jwEmpty('No mistakes tagged. Clean trading so far.');
  return '<div class="mc-body mc-rail">' + mcHeadHtml(mc) + mcDonutHtml(mc) + mcFixFirstHtml(mc) + '</div>';
}

function mistakeSettingsHtml() {
  return '<fieldset class="settings-group"><legend>Chart</legend>' +
    radios('mk-chart', 'mistakeChart', [['lines', 'Lines: with and without mistakes'], ['waterfall', 'Waterfall bars']], 'j-mistakes') +
    '</fieldset><label class="settings-option mc-insights-option"><input type="checkbox" data-act="mc-insights"' +
    (prefs.mistakeInsights === false ? '' : ' checked') + '><span>Show insights<small>Fix this first, the trend and when mistakes happen. Saved on this device.</small></span></label>';
}

// Insights off shrinks the row by the cards' measured height, on grows it by that (100 px when
// never measured); every widget of the row takes the new height.
function toggleMistakeInsights(on) {
  var cards = document.querySelector('.qx-widget[data-widget="j-mistakes"]:not(.rail-widget) .mc-cards');
  if (cards && cards.offsetHeight) {
    var style = getComputedStyle(cards);
    mistakeCardsHeight = Math.round(cards.offsetHeight + (parseFloat(style.marginTop) || 0) + (parseFloat(style.marginBottom) || 0) +
      (parseFloat(getComputedStyle(cards.parentNode).rowGap) || 0));
  }
  var delta = mistakeCardsHeight === null ? 100 : mistakeCardsHeight;
  var row = getWidgetRows().find(function (r) { return r.indexOf('j-mistakes') !== -1; });
  if (row && !!on !== (prefs.mistakeInsights !== false)) {
    var h = Math.max(0, rowHeight(row) + (on ? delta : -delta));
    if (!isPlainObject(prefs.heightPx)) prefs.heightPx = {};
    row.forEach(function (id) { prefs.heightPx[id] = h; });
  }
  setWidgetPref('mistakeInsights', !!on, 'j-mistakes', '[data-act="mc-insights"]');
}

// ---- The line chart ---------------------------------------------------------------------------

function mcDateKey(text) {
  var m = /^(\d{4})-(\d{2})-(\d{2})/.exec(String(text || '').trim());
  return m ? m[1] + '-' + m[2] + '-' + m[3] : null;
}

function mcDayNumber(key) {
  var p = key.split('-').map(Number);
  return Math.round(Date.UTC(p[0], p[1] - 1, p[2]) / 86400000);
}

function mcKeyOfDay(n) {
  var d = new Date(n * 86400000);
  var pad = function (v) { return (v < 10 ? '0' : '') + v; };
  return d.getUTCFullYear() + '-' + pad(d.getUTCMonth() + 1) + '-' + pad(d.getUTCDate());
}

// Date labels at trade positions: daily up to 10 days of span, weekly on Mondays up to 95 days,
// monthly on the 1st beyond; each label at the first trade on or after its date, one per trade.
function mcDateTicks(points) {
  var days = points.map(function (p) { var k = mcDateKey(p.date); return k ? mcDayNumber(k) : null; });
  var known = days.filter(function (d) { return d !== null; });
  if (!known.length) return [];
  var first = listMin(known);
  var last = listMax(known);
  var span = last - first;
  var marks = [];
  if (span <= 10) {
    for (var d = first; d <= Math.max(last, first); d += 1) marks.push(d);
  } else if (span <= 95) {
    var monday = first + ((8 - new Date(first * 86400000).getUTCDay()) % 7);
    for (var w = monday; w <= last; w += 7) marks.push(w);
  } else {
    var start = new Date(first * 86400000);
    var m = new Date(Date.UTC(start.getUTCFullYear(), start.getUTCMonth() + (start.getUTCDate() === 1 ? 0 : 1), 1));
    while (m.getTime() / 86400000 <= last) {
      marks.push(Math.round(m.getTime() / 86400000));
      m = new Date(Date.UTC(m.getUTCFullYear(), m.getUTCMonth() + 1, 1));
    }
  }
  var ticks = [];
  var used = {};
  var i = 0;
  marks.forEach(function (mark) {
    while (i < days.length && (days[i] === null || days[i] < mark)) i += 1;
    if (i >= days.length || used[i]) return;
    used[i] = true;
    var key = mcKeyOfDay(mark);
    ticks.push({ value: i, label: span > 95 ? formatDate(key, 'monthShortYear') : formatDate(key, 'short') });
  });
  return ticks;
}

// A step of 1, 2 or 5 times a power of ten giving at most five labelled values.
function mcNiceStep(range) {
  if (!(range > 0)) return 1;
  var raw = range / 4;
  var power = Math.pow(10, Math.floor(Math.log10(raw)));
  var step = [1, 2, 5, 10].map(function (f) { return f * power; }).find(function (s) { return range / s <= 4; }) || 10 * power;
  return Math.max(1, step);
}

function mcAxisRange(values) {
  var lo = listMin(values);
  var hi = listMax(values);
  var room = hi - lo > 0 ? (hi - lo) * 0.1 : Math.max(1, Math.abs(hi) * 0.1);
  var min = lo - room;
  var max = hi + room;
  if (lo >= 0 && min < 0) min = 0;
  return { min: min, max: max };
}

function drawMistakeChart(canvas, colours) {
  if (!canvas || typeof Chart !== 'function') return null;
  var old = Chart.getChart(canvas);
  if (old) old.destroy();
  var mc = jwMistakeCost();
  var points = (Array.isArray(mc.points) ? mc.points : []).filter(function (p) { return p && typeof p === 'object'; });
  if (!points.length) return null;
  var c = colours || journalChartColours();
  var offset = 0;
  if (typeof totalShowsEquity === 'function' && totalShowsEquity() && jwNumber(mc.equityStart) !== null) offset = mc.equityStart;
  var actual = new Array(points.length);
  var without = new Array(points.length);
  var mistake = new Array(points.length);
  var values = [];
  for (var i = 0; i < points.length; i++) {
    var p = points[i];
    actual[i] = { x: i, y: (Number(p.actual) || 0) + offset };
    without[i] = { x: i, y: (Number(p.without) || 0) + offset };
    mistake[i] = Array.isArray(p.mistakes) && p.mistakes.length > 0;
    values.push(actual[i].y, without[i].y);
  }
  var range = mcAxisRange(values);
  var step = mcNiceStep(range.max - range.min);
  var ticks = mcDateTicks(points);
  var radius = function (hover) {
    return function (ctx) { return mistake[ctx.dataIndex] ? (hover ? 6 : 3.5) : 0; };
  };
  var config = {
    type: 'line',
    data: {
      datasets: [{
        label: 'Without mistakes', data: without, borderColor: c.green, borderDash: [5, 4], borderWidth: 1.5,
        pointRadius: 0, pointHoverRadius: 0, pointHitRadius: 0, fill: false, tension: 0,
      }, {
        label: 'Actual', data: actual, borderColor: c.accent, borderWidth: 2, tension: 0,
        fill: { target: 0, above: 'rgba(0,0,0,0)', below: c.redArea },
        pointRadius: radius(false), pointHoverRadius: radius(true), pointBackgroundColor: c.red, pointBorderColor: c.red,
        pointHitRadius: function (ctx) { return mistake[ctx.dataIndex] ? 6 : 0; },
      }],
    },
    options: {
      parsing: false,
      normalized: true,
      animation: false,
      responsive: true,
      maintainAspectRatio: false,
      interaction: { mode: 'nearest', intersect: true },
      plugins: {
        legend: { display: false },
        tooltip: {
          backgroundColor: c.elevated, titleColor: c.text, bodyColor: c.text, borderColor: c.border, borderWidth: 1, displayColors: false,
          filter: function (item) { return item.datasetIndex === 1 && mistake[item.dataIndex]; },
          callbacks: {
            title: function (items) {
              var pt = items.length ? points[items[0].dataIndex] : null;
              if (!pt) return '';
              var key = mcDateKey(pt.date);
              return (key ? formatDate(key, 'short') : String(pt.date || '')) + ' · ' + String(pt.symbol || '');
            },
            label: function (item) {
              var pt = points[item.dataIndex];
              return (Array.isArray(pt.mistakes) ? pt.mistakes.map(String) : []).concat(['P&L ' + jwMoney(pt.pnl), 'Click to open the trade']);
            },
          },
        },
      },
      scales: {
        x: {
          type: 'linear', min: 0, max: Math.max(1, points.length - 1), grid: { display: false },
          afterBuildTicks: function (axis) { axis.ticks = ticks.map(function (t) { return { value: t.value }; }); },
          ticks: {
            color: c.secondary, autoSkip: true, maxRotation: 0,
            callback: function (value) {
              var t = ticks.find(function (k) { return k.value === value; });
              return t ? t.label : '';
            },
          },
        },
        y: {
          min: range.min, max: range.max, grid: { color: c.border },
          afterBuildTicks: function (axis) {
            var out = [];
            for (var v = Math.ceil(range.min / step) * step; v <= range.max; v += step) out.push({ value: v });
            axis.ticks = out;
          },
          ticks: { color: c.secondary, callback: function (value) { return jwMoney(value, 0).replace(/^\+/, ''); } },
        },
      },
      onClick: function (event, elements) {
        var hit = (elements || []).find(function (e) { return e.datasetIndex === 1 && mistake[e.index]; });
        if (hit && typeof openTradeDetail === 'function') openTradeDetail(points[hit.index].rowIndex);
      },
      onHover: function (event, elements) {
        var on = (elements || []).some(function (e) { return e.datasetIndex === 1 && mistake[e.index]; });
        if (event && event.native && event.native.target) event.native.target.style.cursor = on ? 'pointer' : '';
      },
    },
  };
  return new Chart(canvas, config);
}

// The page's chart colours with the green of the line without mistakes and the red tint of the
// area where the actual P&L runs below it.
function journalChartColours() {
  var c = typeof chartColors === 'function' ? chartColors()
    : { accent: '#9bc9ee', secondary: '#94a0af', border: '#1b222c', text: '#eaf0f6', elevated: '#12171e', red: '#ef8993' };
  var green = '';
  try {
    green = getComputedStyle(document.documentElement).getPropertyValue('--green').trim();
  } catch (_) {
    green = '';
  }
  c.green = green || '#76dab3';
  c.redArea = /^#[0-9a-f]{6}$/i.test(c.red) ? c.red + '26' : 'rgba(239,137,147,0.15)';
  return c;
}

// Draws every cost-of-mistakes line chart on the page that has no chart yet.
function journalCharts() {
  if (typeof Chart !== 'function') return;
  var colours = null;
  document.querySelectorAll('canvas#widget-chart-j-mistakes, canvas[data-mc-chart]').forEach(function (canvas) {
    if (Chart.getChart(canvas)) return;
    colours = colours || journalChartColours();
    drawMistakeChart(canvas, colours);
  });
}

// ---- Trades of a slice ------------------------------------------------------------------------

// The slice or tag `id`; for the waterfall's "Other" ("wf-other"), every tag the waterfall does
// not name, joined.
function mcGroup(id) {
  var mc = jwMistakeCost();
  var tags = mcTags(mc);
  if (id === 'wf-other') {
    var named = (Array.isArray(jwObject(mc.waterfall).steps) ? mc.waterfall.steps : []).map(function (s) { return s && s.id; });
    var rest = tags.filter(function (t) { return named.indexOf(t.id) === -1; });
    var rows = {};
    rest.forEach(function (t) { (Array.isArray(t.rowIndices) ? t.rowIndices : []).forEach(function (r) { rows[r] = true; }); });
    return {
      label: 'Other',
      cost: rest.reduce(function (s, t) { return s + (Number(t.cost) || 0); }, 0),
      share: rest.reduce(function (s, t) { return s + (Number(t.share) || 0); }, 0),
      rowIndices: Object.keys(rows).map(Number),
    };
  }
  return mcSlices(mc).concat(tags).find(function (s) { return s.id === id; }) || null;
}

function mcTradeTime(t) {
  return String((t && (t.entryTime || t.date)) || '');
}

function openMistakeTrades(id) {
  var group = mcGroup(id);
  if (!group || typeof newDetailDialog !== 'function') return;
  var trades = (Array.isArray(group.rowIndices) ? group.rowIndices : []).map(function (r) {
    return typeof findTrade === 'function' ? findTrade(r) : null;
  }).filter(Boolean).sort(function (a, b) {
    var x = mcTradeTime(a);
    var y = mcTradeTime(b);
    return x < y ? -1 : x > y ? 1 : 0;
  });
  var n = Array.isArray(group.rowIndices) ? group.rowIndices.length : 0;
  var text = fmtCount(n, 'trade') + ' · cost ' + formatMoney(Number(group.cost) || 0) + ' (' + mcSharePct(group.share) +
    '% of what mistakes cost). A trade with several mistakes splits its loss between them.';
  var rows = trades.map(function (t) {
    var day = typeof tradeDayKey === 'function' ? tradeDayKey(t) : mcTradeTime(t).slice(0, 10);
    var setup = String(t.setup || '').trim();
    return '<tr><td>' + (typeof dayLinkHtml === 'function' ? dayLinkHtml(day) : escapeHtml(day)) + '</td><td>' + escapeHtml(t.symbol) +
      '</td><td>' + escapeHtml(t.side) + '</td><td>' + escapeHtml(setup || 'Untagged') + '</td><td class="num">' +
      (typeof detailPnlCell === 'function' ? detailPnlCell(t.pnl) : escapeHtml(fmtPnl(t.pnl))) + '</td></tr>';
  }).join('');
  var dialog = newDetailDialog('widget-detail-dialog mc-trades-dialog', detailHeadHtml('Cost of mistakes', 'Close'),
    '<h3 class="mc-trades-title">' + escapeHtml(group.label) + '</h3><p class="detail-explanation">' + escapeHtml(text) + '</p>' +
    '<div class="detail-table-wrap"><table class="detail-table"><thead><tr><th scope="col">Date</th><th scope="col">Symbol</th>' +
    '<th scope="col">Side</th><th scope="col">Strategy</th><th scope="col">Net P&amp;L</th></tr></thead><tbody>' + rows +
    '</tbody></table></div>');
  dialog.showModal();
}

// ---- The donut's tip --------------------------------------------------------------------------

function mcShowTip(el) {
  var text = el.getAttribute('data-mc-tip');
  if (!text) return;
  var tip = document.getElementById('mc-tip');
  if (!tip) {
    tip = document.createElement('div');
    tip.id = 'mc-tip';
    tip.className = 'mc-tip';
    tip.setAttribute('role', 'tooltip');
    document.body.appendChild(tip);
  }
  tip.textContent = '';
  text.split('|').forEach(function (line, i) {
    var row = document.createElement(i === 0 ? 'strong' : 'span');
    row.textContent = line;
    tip.appendChild(row);
  });
  var box = el.getBoundingClientRect();
  tip.hidden = false;
  tip.style.left = Math.round(Math.min(window.innerWidth - tip.offsetWidth - 8, Math.max(8, box.left + box.width / 2 - tip.offsetWidth / 2))) + 'px';
  tip.style.top = Math.round(Math.max(8, box.top - tip.offsetHeight - 8)) + 'px';
}

function mcHideTip() {
  var tip = document.getElementById('mc-tip');
  if (tip) tip.hidden = true;
}

// ---- Widget bodies and wraps ------------------------------------------------------------------

function journalWidgetHtml(id) {
  if (id === 'j-mindset' && !jwFieldOn('mindset')) return fieldOffHtml('mindset');
  if (id === 'j-confluence' && !jwFieldOn('confluences')) return fieldOffHtml('confluences');
  var answered = Number(jwProcess().planAnswered) > 0;
  if (id === 'j-discipline') return answered ? disciplineCardHtml() : noJournalYet();
  if (id === 'j-mistakes') return answered ? mistakeCostHtml() : noJournalYet();
  if (id === 'j-mindset') return mindsetHtml();
  if (id === 'j-confluence') return confluenceHtml();
  if (id === 'j-coverage') return coverageCardHtml();
  return undefined;
}

var jwBaseContent = widgetContent;
widgetContent = function (id) {
  if (hasOwn(JOURNAL_WIDGETS, id)) return journalWidgetHtml(id);
  return jwBaseContent.apply(this, arguments);
};

var jwBaseHtml = widgetHtml;
widgetHtml = function (id) {
  var html = jwBaseHtml.apply(this, arguments);
  if (id !== 'j-mistakes' || dashboardUi.editing || typeof widgetSettingsButton !== 'function') return html;
  return html.replace('<div class="widget-controls">', '<div class="widget-controls">' +
    widgetSettingsButton('j-mistakes', 'Cost of mistakes settings', mistakeSettingsHtml()));
};

var jwBaseDecorate = decorateSidebarWidget;
decorateSidebarWidget = function (card) {
  var result = jwBaseDecorate.apply(this, arguments);
  var el = result && result.querySelector ? result : card;
  if (el && el.getAttribute && el.getAttribute('data-widget') === 'j-mistakes') {
    var body = el.querySelector('.widget-body');
    if (body && Number(jwProcess().planAnswered) > 0) body.innerHTML = mistakeCostSidebarHtml();
    var gear = el.querySelector('.widget-controls .widget-settings');
    if (gear) gear.remove();
  }
  return result;
};

var jwBaseExplanation = detailExplanation;
detailExplanation = function (id) {
  if (hasOwn(JW_EXPLANATIONS, id)) return JW_EXPLANATIONS[id];
  return jwBaseExplanation.apply(this, arguments);
};

var jwBaseCharts = drawDashboardCharts;
drawDashboardCharts = function () {
  var result = jwBaseCharts.apply(this, arguments);
  journalCharts();
  return result;
};

PAGE_ACTIONS['jw-journal'] = function () { if (typeof launchQuiz === 'function') launchQuiz(); };
PAGE_ACTIONS['jw-fields'] = function () { if (typeof openJournalFieldSettings === 'function') openJournalFieldSettings(); };
PAGE_ACTIONS['jw-detail'] = function (el) { if (!dashboardUi.editing) openWidgetDetail(el.getAttribute('data-widget-id')); };
PAGE_ACTIONS['mc-insights'] = function (el) { toggleMistakeInsights(!!el.checked); };

if (typeof document.addEventListener === 'function') {
  document.addEventListener('click', function (event) {
    var el = event.target && event.target.closest ? event.target.closest('[data-mc-open]') : null;
    if (!el || (typeof dashboardUi === 'object' && dashboardUi.editing && el.closest('.dashboard-grid'))) return;
    mcHideTip();
    openMistakeTrades(el.getAttribute('data-mc-open'));
  });
  document.addEventListener('keydown', function (event) {
    var el = event.target;
    if ((event.key !== 'Enter' && event.key !== ' ') || !el || !el.getAttribute || !el.hasAttribute('data-mc-open') || el.tagName === 'BUTTON') return;
    event.preventDefault();
    openMistakeTrades(el.getAttribute('data-mc-open'));
  });
  ['mouseover', 'focusin'].forEach(function (type) {
    document.addEventListener(type, function (event) {
      var el = event.target && event.target.closest ? event.target.closest('[data-mc-tip]') : null;
      if (el) mcShowTip(el);
    });
  });
  ['mouseout', 'focusout'].forEach(function (type) {
    document.addEventListener(type, function (event) {
      var el = event.target && event.target.closest ? event.target.closest('[data-mc-tip]') : null;
      if (el) mcHideTip();
    });
  });
}

// ---- The Journal page's layout ----------------------------------------------------------------

var JOURNAL_LOCKED = ['j-todo', 'j-today'];
var JOURNAL_PAGE_WIDGETS = ['commitment', 'insight', 'accountRules', 'j-discipline', 'j-mistakes', 'j-mindset', 'j-confluence',
  'strategies', 'symbols', 'timeSession'];
var LAYOUT_KEYS = ['widgets', 'rows', 'sizes', 'heights', 'heightPx', 'breaks', 'types', 'frameless', 'stacks', 'layout',
  'savedLayouts', 'activeSavedLayout'];
var JOURNAL_LAYOUT_VERSION = 2;
var RETIRED_WIDGETS = ['j-daynotes'];
var OLD_JOURNAL_VIEW_KEY = 'quillmark.journal.view';

widgetCatalog['j-todo'] = 'To journal';
widgetCatalog['j-today'] = 'Today';

isLockedWidget = function (id) {
  return JOURNAL_LOCKED.indexOf(id) !== -1;
};

// The widgets a page offers: the Journal page its own list, the dashboard every catalogue
// widget but the fixed blocks.
contextWidgets = function (ctx) {
  var page = ctx || layoutContext();
  if (page === 'journal') return JOURNAL_PAGE_WIDGETS.filter(function (id) { return hasOwn(widgetCatalog, id); });
  return Object.keys(widgetCatalog).filter(function (id) { return !isLockedWidget(id); });
};

function journalLayoutDefaults() {
  return {
    version: JOURNAL_LAYOUT_VERSION,
    widgets: ['j-todo', 'j-today', 'j-discipline', 'commitment', 'insight', 'j-mistakes', 'j-mindset'],
    rows: [['j-todo'], ['j-today'], ['j-discipline', 'commitment'], ['insight', 'j-mistakes'], ['j-mindset']],
    sizes: { 'j-discipline': 'third', insight: 'span-5', 'j-mistakes': 'span-7', 'j-mindset': 'third' },
    heights: { 'j-todo': 'normal', 'j-today': 'normal', insight: 'tall', 'j-mistakes': 'tall', 'j-mindset': 'compact' },
    heightPx: { 'j-todo': 460, 'j-today': 460, insight: 585, 'j-mistakes': 240, 'j-mindset': 240 },
    breaks: {},
    types: {},
    frameless: {},
    stacks: {},
    layout: 'balanced',
    savedLayouts: [],
    activeSavedLayout: null,
  };
}

// Rows the Journal page can show: only its widgets, each once, with the fixed blocks as one pair
// of full-width rows (To journal, then Today). Widgets above the first fixed block stay above the
// pair, everything after it goes below; without a fixed block the pair comes first.
function normalizeJournalRows(rows) {
  var offered = contextWidgets('journal');
  var seen = {};
  var before = [];
  var after = [];
  var fixedSeen = false;
  (Array.isArray(rows) ? rows : []).forEach(function (row) {
    var kept = (Array.isArray(row) ? row : []).filter(function (id) {
      if (typeof id !== 'string' || hasOwn(seen, id) || (!isLockedWidget(id) && offered.indexOf(id) === -1)) return false;
      seen[id] = true;
      return true;
    });
    var at = kept.findIndex(isLockedWidget);
    if (at === -1) {
      if (kept.length) (fixedSeen ? after : before).push(kept);
      return;
    }
    var left = kept.slice(0, at);
    var right = kept.slice(at + 1).filter(function (id) { return !isLockedWidget(id); });
    if (left.length) (fixedSeen ? after : before).push(left);
    if (right.length) after.push(right);
    fixedSeen = true;
  });
  var pair = JOURNAL_LOCKED.map(function (id) { return [id]; });
  return fixedSeen ? before.concat(pair, after) : pair.concat(before);
}

function withoutIds(list, ids) {
  return (Array.isArray(list) ? list : []).filter(function (id) { return ids.indexOf(id) === -1; });
}

// A layout record without the given widgets, in its rows, maps and saved layouts.
function dropLayoutWidgets(layout, ids) {
  if (!isPlainObject(layout)) return;
  if (Array.isArray(layout.widgets)) layout.widgets = withoutIds(layout.widgets, ids);
  if (Array.isArray(layout.rows)) {
    layout.rows = layout.rows.map(function (row) { return withoutIds(row, ids); }).filter(function (row) { return row.length > 0; });
  }
  ['sizes', 'heights', 'heightPx', 'breaks', 'types', 'frameless', 'stacks', 'chartHidden'].forEach(function (key) {
    if (!isPlainObject(layout[key])) return;
    ids.forEach(function (id) { delete layout[key][id]; });
    if (key === 'stacks') {
      Object.keys(layout.stacks).forEach(function (host) {
        if (Array.isArray(layout.stacks[host])) layout.stacks[host] = withoutIds(layout.stacks[host], ids);
      });
    }
  });
  if (Array.isArray(layout.sidebarWidgets)) layout.sidebarWidgets = withoutIds(layout.sidebarWidgets, ids);
  if (Array.isArray(layout.savedLayouts)) layout.savedLayouts.forEach(function (saved) { dropLayoutWidgets(saved, ids); });
}

function plainCopy(value) {
  return value === undefined ? undefined : JSON.parse(JSON.stringify(value));
}

function currentLayout() {
  return prefs.layouts[layoutContext()] || prefs.layouts.dashboard;
}

// Both page layouts under `layouts`, the older journal view gone, and the layout fields of the
// preferences turned into accessors of the page on screen.
function installLayouts() {
  var own = {};
  LAYOUT_KEYS.forEach(function (key) {
    var d = Object.getOwnPropertyDescriptor(prefs, key);
    own[key] = d && hasOwn(d, 'value') ? d.value : (d && d.get ? d.get.call(prefs) : undefined);
  });
  var dashboard = {};
  LAYOUT_KEYS.forEach(function (key) { if (own[key] !== undefined) dashboard[key] = own[key]; });
  dropLayoutWidgets(dashboard, RETIRED_WIDGETS.concat(JOURNAL_LOCKED));
  if (Array.isArray(prefs.sidebarWidgets)) prefs.sidebarWidgets = withoutIds(prefs.sidebarWidgets, RETIRED_WIDGETS.concat(JOURNAL_LOCKED));

  var stored = isPlainObject(prefs.layouts) && isPlainObject(prefs.layouts.journal) ? prefs.layouts.journal : null;
  var journal = journalLayoutDefaults();
  if (stored && stored.version === JOURNAL_LAYOUT_VERSION) {
    Object.keys(stored).forEach(function (key) { journal[key] = plainCopy(stored[key]); });
    journal.version = JOURNAL_LAYOUT_VERSION;
  }
  dropLayoutWidgets(journal, RETIRED_WIDGETS);
  var rows = Array.isArray(journal.rows) && journal.rows.length ? journal.rows
    : (Array.isArray(journal.widgets) ? journal.widgets.map(function (id) { return [id]; }) : []);
  journal.rows = normalizeJournalRows(rows);
  journal.widgets = [].concat.apply([], journal.rows);
  LAYOUT_KEYS.forEach(function (key) {
    if (journal[key] === undefined) journal[key] = journalLayoutDefaults()[key];
  });

  prefs.layouts = { dashboard: dashboard, journal: journal };
  try {
    window.localStorage.removeItem(OLD_JOURNAL_VIEW_KEY);
  } catch (_) {
    // A store that refuses keeps the old key; nothing reads it any more.
  }
  LAYOUT_KEYS.forEach(function (key) {
    Object.defineProperty(prefs, key, {
      configurable: true,
      enumerable: true,
      get: function () { return currentLayout()[key]; },
      set: function (value) { currentLayout()[key] = value; },
    });
  });
  savePrefs();
}

// The stored form: every preference, with the dashboard layout's fields also at the top level,
// where the start-up code reads them.
savePrefs = function () {
  var out = {};
  Object.keys(prefs).forEach(function (key) {
    if (LAYOUT_KEYS.indexOf(key) === -1) out[key] = prefs[key];
  });
  var dashboard = isPlainObject(prefs.layouts) && isPlainObject(prefs.layouts.dashboard) ? prefs.layouts.dashboard : {};
  LAYOUT_KEYS.forEach(function (key) { if (dashboard[key] !== undefined) out[key] = dashboard[key]; });
  try {
    window.localStorage.setItem(PREFS_STORAGE_KEY, JSON.stringify(out));
  } catch (_) {
    desktop.showError(new Error('Your browser could not save dashboard preferences.'));
  }
};

var jwSaveRows = saveRows;
saveRows = function (rows) {
  var args = Array.prototype.slice.call(arguments);
  if (layoutContext() === 'journal') args[0] = normalizeJournalRows(rows);
  return jwSaveRows.apply(this, args);
};

var jwApplyRows = applyRowsToDOM;
applyRowsToDOM = function (rows) {
  var args = Array.prototype.slice.call(arguments);
  if (layoutContext() === 'journal') args[0] = normalizeJournalRows(rows);
  return jwApplyRows.apply(this, args);
};

var jwLibraryItem = libraryItemHtml;
libraryItemHtml = function (id) {
  if (contextWidgets().indexOf(id) === -1) return '';
  return jwLibraryItem.apply(this, arguments);
};

var jwReset = resetDashboard;
resetDashboard = function () {
  if (layoutContext() !== 'journal') return jwReset.apply(this, arguments);
  prefs.layouts.journal = journalLayoutDefaults();
  savePrefs();
  renderDashboard();
  return undefined;
};

var jwSidebarEligible = sidebarEligible;
sidebarEligible = function (id) {
  if (isLockedWidget(id)) return false;
  return jwSidebarEligible.apply(this, arguments);
};

// On the Journal page a widget it does not offer, dropped on its grid, goes back to the sidebar.
var jwCommitSurfaces = commitSurfaces;
commitSurfaces = function (rows, side) {
  if (layoutContext() !== 'journal') return jwCommitSurfaces.apply(this, arguments);
  var offered = contextWidgets('journal');
  var back = [];
  var kept = (rows || []).map(function (row) {
    return (row || []).filter(function (id) {
      if (isLockedWidget(id) || offered.indexOf(id) !== -1) return true;
      back.push(id);
      return false;
    });
  });
  return jwCommitSurfaces.call(this, kept, (side || []).concat(back.filter(function (id) { return (side || []).indexOf(id) === -1; })));
};

installLayouts();
