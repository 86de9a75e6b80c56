// The recap's share card: a day, a week or a month drawn on a 1080 × 1350 canvas (the shape of a
// social post) in two designs, Results (what the period made) and Process (how it was traded),
// saved as a PNG into Downloads or copied to the clipboard. The drawing kit here (colours, text
// fitting, pictures, saving, copying) also serves the Showcase and the one-trade card.

var CARD_W = 1080;
var CARD_H = 1350;
var CARD_M = 80;
var CARD_FONT = '"Inter", system-ui, -apple-system, "Segoe UI", sans-serif';

var CARD_COLORS = {
  bg: '#0a1018',
  bgEnd: '#06090e',
  tile: 'rgba(255,255,255,0.045)',
  line: 'rgba(255,255,255,0.08)',
  text: '#eef4fb',
  sub: '#94a4b8',
  faint: '#5f6f82',
  green: '#76dab3',
  red: '#ef8993',
  accent: '#9bc9ee',
  gold: '#f2c46d',
};

var RECAP_SHARE_DEFAULTS = { style: 'results', hideMoney: false };

(function loadRecapSharePrefs() {
  var stored = prefs.recapShare && typeof prefs.recapShare === 'object' ? prefs.recapShare : {};
  var merged = Object.assign({}, RECAP_SHARE_DEFAULTS, stored);
  if (merged.style !== 'results' && merged.style !== 'process') merged.style = 'results';
  merged.hideMoney = merged.hideMoney === true;
  prefs.recapShare = merged;
})();

var CARD_MONTHS = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September',
  'October', 'November', 'December'];
var CARD_WEEKDAYS = ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'];

// ---- Small helpers ------------------------------------------------------------------------------

function cardNum(value) {
  if (value === null || value === undefined || value === '' || typeof value === 'boolean') return null;
  var n = Number(value);
  return isFinite(n) ? n : null;
}

function cardList(value) {
  return Array.isArray(value) ? value : [];
}

function cardObj(value) {
  return value && typeof value === 'object' ? value : {};
}

// Halves go away from zero: 66.5 → 67, −0.5 → −1.
function cardRoundHalf(n, decimals) {
  var f = Math.pow(10, decimals || 0);
  var v = Math.round(Math.abs(n) * f + 1e-9) / f;
  return n < 0 ? -v : v;
}

function cardDate(key) {
  var m = /^(\d{4})-(\d{2})-(\d{2})/.exec(String(key || ''));
  return m ? new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3])) : null;
}

function cardShortWeekday(key) {
  var d = cardDate(key);
  return d ? CARD_WEEKDAYS[d.getDay()].slice(0, 3) : '';
}

// Short money: compact when the stat widgets are loaded, else the page's money text.
function cardShort(amount, sign) {
  var n = cardNum(amount);
  if (n === null) return '\u2014';
  if (typeof statMoney === 'function') return statMoney(sign ? n : Math.abs(n), sign);
  if (sign) return typeof shortPnl === 'function' ? shortPnl(n) : fmtPnl(n);
  return formatMoney(Math.abs(n));
}

function cardMoney(amount) {
  var n = cardNum(amount);
  return n === null ? '\u2014' : fmtPnl(n);
}

function cardPct(part, whole) {
  return whole > 0 ? cardRoundHalf(part / whole * 100) : null;
}

// Won over lost: two decimals below 10, one from 10 on.
function cardProfitFactor(won, lost) {
  if (lost > 0) {
    var r = won / lost;
    return r < 10 ? r.toFixed(2) : r.toFixed(1);
  }
  return won > 0 ? '\u221e' : '\u2014';
}

function cardMinus(text) {
  return String(text).replace(/^-/, '\u2212');
}

// "+3 vs last week"; empty when either value is missing or the difference rounds to nothing.
function recapDelta(now, previous, unit, decimals) {
  var a = cardNum(now);
  var b = cardNum(previous);
  if (a === null || b === null) return '';
  var d = cardRoundHalf(a - b, decimals || 0);
  if (d === 0) return '';
  return (d > 0 ? '+' : '\u2212') + Math.abs(d).toFixed(decimals || 0) + ' vs last ' + unit;
}

function cardName() {
  try {
    return typeof workspaceName === 'function' ? String(workspaceName() || '').trim() : '';
  } catch (_) {
    return '';
  }
}

function cardInitials(name) {
  return String(name || '').trim().split(/\s+/).filter(Boolean).slice(0, 2)
    .map(function (w) { return Array.from(w)[0]; }).join('').toUpperCase();
}

// Only letters A–Z, digits, space, ".", "_" and "-" stay in a saved file's name.
function cardFileName(name) {
  var clean = String(name || '').replace(/[^A-Za-z0-9 ._-]/g, '').replace(/\s+/g, ' ').trim();
  return clean || 'Quillmark';
}

// The figures of a trade list: the trades with a P&L, wins, losses, won and lost.
function cardTally(trades) {
  var list = cardList(trades).filter(function (t) { return t && cardNum(t.pnl) !== null; });
  var wins = list.filter(function (t) { return t.outcome === 'win'; });
  var losses = list.filter(function (t) { return t.outcome === 'loss'; });
  var sum = function (xs) { return xs.reduce(function (a, t) { return a + Number(t.pnl); }, 0); };
  return {
    list: list, wins: wins.length, losses: losses.length, resolved: wins.length + losses.length,
    won: sum(wins), lost: -sum(losses), total: sum(list),
    avgWin: wins.length ? sum(wins) / wins.length : null, avgLoss: losses.length ? sum(losses) / losses.length : null,
  };
}

function cardPfStat(won, lost, empty, showAmounts) {
  return {
    label: 'Profit factor', value: cardProfitFactor(won, lost),
    sub: empty || !showAmounts ? '' : cardShort(won) + ' won \u00b7 ' + cardShort(lost) + ' lost',
  };
}

function cardAvgStat(avgWin, avgLoss, perTrade) {
  return {
    label: 'Avg win / loss',
    parts: [
      { text: avgWin === null ? '\u2014' : cardShort(avgWin, true), color: 'green' },
      { text: ' / ', color: 'faint' },
      { text: avgLoss === null ? '\u2014' : cardShort(avgLoss, true), color: 'red' },
    ],
    sub: perTrade === null ? '' : cardShort(perTrade, true) + ' a trade',
  };
}

function cardToneOf(outcome) {
  return outcome === 'win' ? 'green' : outcome === 'loss' ? 'red' : 'accent';
}

function cardWeekTitle(start, end) {
  var a = cardDate(start);
  var b = cardDate(end);
  if (!a || !b) return '';
  return CARD_MONTHS[a.getMonth()].slice(0, 3) + ' ' + a.getDate() + ' \u2013 ' +
    CARD_MONTHS[b.getMonth()].slice(0, 3) + ' ' + b.getDate() + ', ' + b.getFullYear();
}

function cardMonthTitle(start) {
  var a = cardDate(start);
  return a ? CARD_MONTHS[a.getMonth()] + ' ' + a.getFullYear() : '';
}

// The first and last day of a flow's week or month.
function cardSpan(flow) {
  var d = cardObj(flow && flow.data);
  var start = d.start || (d.story && d.story.start);
  var end = d.end || (d.story && d.story.end);
  if (start && end) return { start: String(start), end: String(end) };
  var key = String(flow && flow.key || '');
  var m = /^(\d{4})-(\d{2})$/.exec(key);
  if (m) {
    var last = new Date(Number(m[1]), Number(m[2]), 0).getDate();
    return { start: key + '-01', end: key + '-' + String(last).padStart(2, '0') };
  }
  var w = /^(\d{4})-W(\d{2})$/.exec(key);
  if (w) {
    var jan4 = new Date(Number(w[1]), 0, 4);
    var monday = new Date(jan4);
    monday.setDate(jan4.getDate() - ((jan4.getDay() + 6) % 7) + (Number(w[2]) - 1) * 7);
    var sunday = new Date(monday);
    sunday.setDate(monday.getDate() + 6);
    var k = function (x) { return x.getFullYear() + '-' + String(x.getMonth() + 1).padStart(2, '0') + '-' + String(x.getDate()).padStart(2, '0'); };
    return { start: k(monday), end: k(sunday) };
  }
  return { start: '', end: '' };
}

function cardPeriodFile(period, start) {
  return period === 'monthly' ? 'Quillmark ' + cardMonthTitle(start) : 'Quillmark week of ' + start;
}

function cardBestIndex(values, rule) {
  if (values.length < 2) return -1;
  var best = -1;
  values.forEach(function (v, i) {
    if (v === null || !rule(i)) return;
    if (best === -1 || v > values[best]) best = i;
  });
  return best !== -1 && values[best] > 0 ? best : -1;
}

// ---- Card descriptions --------------------------------------------------------------------------

function dayShareCardData(flow) {
  var s = cardObj(flow && flow.data && flow.data.story);
  var trades = cardList(s.trades);
  var t = cardTally(trades);
  var n = t.list.length;
  var stats = [
    { label: 'Trades', value: String(trades.length), sub: '' },
    {
      label: 'Win rate', value: t.resolved ? cardPct(t.wins, t.resolved) + '%' : '\u2014',
      sub: t.resolved ? t.wins + ' of ' + fmtCount(t.resolved, 'trade') : '',
      split: { wins: t.wins, even: n - t.resolved, losses: t.losses },
    },
    cardPfStat(t.won, t.lost, !n, true),
    cardAvgStat(t.avgWin, t.avgLoss, n ? t.total / n : null),
  ];
  var b = s.bestTrade;
  var best = b && cardNum(b.pnl) !== null ? {
    value: cardMoney(b.pnl),
    sub: [[b.symbol, b.side].filter(Boolean).join(' '), b.time].filter(Boolean).join(' \u00b7 '),
  } : null;
  var pills = [];
  var journalled = cardNum(s.journalled) || 0;
  if (journalled > 0) pills.push({ label: 'Clean trades', value: cardPct(cardNum(s.clean) || 0, journalled) + '%', change: '' });
  var values = t.list.map(function (x) { return Number(x.pnl); });
  var key = String(flow && flow.key || '');
  var d = cardDate(key);
  var title = d ? d.toLocaleDateString('en-US', { weekday: 'long', day: 'numeric', month: 'short', year: 'numeric' }) : key;
  return {
    kind: 'results', period: 'daily', eyebrow: 'DAY IN REVIEW', title: title,
    pnl: cardNum(s.pnl), pnlText: '', hideMoney: false, tone: cardToneOf(s.outcome),
    sub: t.resolved ? t.wins + ' of ' + fmtCount(t.resolved, 'trade') + ' won' : fmtCount(n, 'trade'),
    chart: {
      type: 'bars',
      bars: t.list.map(function (x) { return { label: x.time || '', value: Number(x.pnl) }; }),
      best: cardBestIndex(values, function () { return true; }), bestLabel: 'BEST DAY',
    },
    stats: stats, best: best, pills: pills, name: cardName(), file: 'Quillmark ' + key,
  };
}

function shareCardData(flow) {
  if (!flow || flow.period === 'daily') return dayShareCardData(flow);
  var monthly = flow.period === 'monthly';
  var unit = monthly ? 'month' : 'week';
  var s = cardObj(flow.data && flow.data.story);
  var summary = cardObj(flow.data && flow.data.summary);
  var days = cardList(s.days);
  var t = cardTally(s.tradeList);
  var count = cardNum(s.trades);
  if (count === null) count = cardList(s.tradeList).length;
  var perDay = days.length ? String(Math.round(count / days.length * 10) / 10) + ' a day' : '';
  var rate = cardNum(summary.winRate);
  var sWins = cardNum(summary.wins);
  var sResolved = cardNum(summary.resolved);
  var stats = [
    { label: 'Trades', value: String(count), sub: perDay },
    {
      label: 'Win rate', value: rate === null ? '\u2014' : cardRoundHalf(rate) + '%',
      sub: sWins === null ? '' : sWins + ' of ' + fmtCount(sResolved === null ? count : sResolved, 'trade'),
      split: { wins: t.wins, even: t.list.length - t.resolved, losses: t.losses },
    },
    cardPfStat(t.won, t.lost, !t.list.length, true),
    cardAvgStat(t.avgWin, t.avgLoss, t.list.length ? t.total / t.list.length : null),
  ];
  var b = s.bestTrade;
  var best = b && cardNum(b.pnl) !== null ? {
    value: cardMoney(b.pnl),
    sub: [[b.symbol, b.side].filter(Boolean).join(' '),
      [b.date ? (typeof dayName === 'function' ? dayName(b.date, flow) : cardShortWeekday(b.date)) : '', b.time].filter(Boolean).join(' ')]
      .filter(Boolean).join(' \u00b7 '),
  } : null;
  var pills = [];
  var disc = cardObj(s.discipline);
  if (cardNum(disc.current) !== null) {
    pills.push({ label: 'Discipline', value: cardNum(disc.current) + '%', change: recapDelta(disc.current, disc.previous, unit) });
  }
  var clean = cardObj(s.clean);
  if (cardNum(clean.rate) !== null) {
    pills.push({ label: 'Clean trades', value: cardNum(clean.rate) + '%', change: recapDelta(clean.rate, cardObj(s.previousClean).rate, unit) });
  }
  var chart;
  if (monthly) {
    var points = typeof equityPoints === 'function' ? equityPoints(flow).points : [];
    chart = { type: 'line', values: days.length ? points.map(function (p) { return p.value; }) : [] };
  } else {
    var bestDay = s.bestDay && s.bestDay.date;
    var bestIdx = -1;
    if (days.length >= 2 && bestDay && (cardNum(s.bestDay.pnl) || 0) > 0) {
      bestIdx = days.findIndex(function (x) { return x && x.date === bestDay; });
    }
    chart = {
      type: 'bars', best: bestIdx, bestLabel: 'BEST DAY',
      bars: days.map(function (x) { return { label: cardShortWeekday(x.date), value: cardNum(x.pnl) || 0 }; }),
    };
  }
  var span = cardSpan(flow);
  var green = days.filter(function (x) { return x && x.outcome === 'win'; }).length;
  return {
    kind: 'results', period: flow.period, eyebrow: monthly ? 'MONTH IN REVIEW' : 'WEEK IN REVIEW',
    title: monthly ? cardMonthTitle(span.start) : cardWeekTitle(span.start, span.end),
    pnl: cardNum(s.pnl), pnlText: '', hideMoney: false, tone: cardToneOf(s.outcome),
    sub: green + ' of ' + fmtCount(days.length, 'trading day') + ' finished green',
    chart: chart, stats: stats, best: best, pills: pills, name: cardName(), file: cardPeriodFile(flow.period, span.start),
  };
}

function resultsCardData(card, hideMoney) {
  var c = cardObj(card);
  var r = cardObj(c.results);
  var monthly = c.period === 'monthly';
  var unit = monthly ? 'month' : 'week';
  var days = cardList(r.days);
  var hidden = hideMoney === true;
  var rTotal = cardNum(r.rTotal);
  var pct = cardNum(r.pct);
  var hiddenText = rTotal !== null && typeof fmtR === 'function' ? fmtR(rTotal) : pct !== null ? fmtSharePctSafe(pct) : '\u2014';
  var trades = cardNum(r.trades) || 0;
  var resolved = cardNum(r.resolved) || 0;
  var wins = cardNum(r.wins) || 0;
  var losses = cardNum(r.losses) || 0;
  var winRate = cardNum(r.winRate);
  var chart;
  if (monthly) {
    var run = 0;
    chart = { type: 'line', values: days.length ? [0].concat(days.map(function (d) { run += cardNum(d && d.pnl) || 0; return run; })) : [] };
  } else {
    var values = days.map(function (d) { return cardNum(d && d.pnl); });
    chart = {
      type: 'bars', bestLabel: 'BEST DAY',
      bars: days.map(function (d) { return { label: cardShortWeekday(d.date), value: cardNum(d.pnl) || 0 }; }),
      best: cardBestIndex(values, function (i) { return days[i].outcome === 'win'; }),
    };
  }
  var stats = [
    { label: 'Trades', value: String(trades), sub: days.length ? String(Math.round(trades / days.length * 10) / 10) + ' a day' : '' },
    {
      label: 'Win rate', value: winRate === null ? '\u2014' : winRate + '%',
      sub: resolved ? wins + ' of ' + fmtCount(resolved, 'trade') : '',
      split: { wins: wins, even: Math.max(0, resolved - wins - losses), losses: losses },
    },
    cardPfStat(cardNum(r.won) || 0, cardNum(r.lost) || 0, !resolved, !hidden),
  ];
  if (hidden) {
    var rTrades = cardNum(r.rTrades) || 0;
    stats.push({
      label: 'Total R', value: rTotal !== null && typeof fmtR === 'function' ? fmtR(rTotal) : '\u2014',
      sub: rTrades ? fmtCount(rTrades, 'trade') + ' with a stop' : 'No stops recorded',
    });
  } else {
    stats.push(cardAvgStat(cardNum(r.avgWin), cardNum(r.avgLoss), resolved ? (cardNum(r.pnl) || 0) / resolved : null));
  }
  var b = r.best && typeof r.best === 'object' ? r.best : null;
  var best = null;
  if (b) {
    var value = hidden ? (cardNum(b.realizedR) !== null && typeof fmtR === 'function' ? fmtR(b.realizedR) : '') : (cardNum(b.pnl) !== null ? cardMoney(b.pnl) : '');
    if (value) {
      best = { value: value, sub: [[b.symbol, b.side].filter(Boolean).join(' '), [cardShortWeekday(b.date), b.time].filter(Boolean).join(' ')].filter(Boolean).join(' \u00b7 ') };
    }
  }
  var p = cardObj(c.process);
  var pills = [];
  var disc = cardObj(cardObj(p.scores).discipline);
  if (cardNum(disc.now) !== null) pills.push({ label: 'Discipline', value: cardRoundHalf(cardNum(disc.now)) + '%', change: recapDelta(disc.now, disc.previous, unit) });
  if (cardNum(cardObj(p.clean).rate) !== null) pills.push({ label: 'Clean trades', value: cardNum(p.clean.rate) + '%', change: '' });
  var green = cardNum(r.greenDays);
  if (green === null) green = days.filter(function (d) { return d && d.outcome === 'win'; }).length;
  var sub = hidden && rTotal !== null && pct !== null
    ? fmtSharePctSafe(pct) + ' return \u00b7 ' + green + ' of ' + fmtCount(days.length, 'day') + ' green'
    : green + ' of ' + fmtCount(days.length, 'trading day') + ' finished green';
  return {
    kind: 'results', period: c.period, eyebrow: monthly ? 'MONTH IN REVIEW' : 'WEEK IN REVIEW',
    title: monthly ? cardMonthTitle(c.start) : cardWeekTitle(c.start, c.end),
    pnl: cardNum(r.pnl), pnlText: hidden ? hiddenText : '', hideMoney: hidden, tone: cardToneOf(r.outcome),
    sub: sub, chart: chart, stats: stats, best: best, pills: pills, name: cardName(), file: cardPeriodFile(c.period, c.start),
  };
}

function fmtSharePctSafe(n) {
  if (typeof fmtSharePct === 'function') return fmtSharePct(n);
  var v = Number(n);
  return (v > 0 ? '+' : v < 0 ? '\u2212' : '') + Math.abs(v).toFixed(2) + '%';
}

function cardMindsetLabel(key) {
  var hit = cardList(typeof MINDSET_OPTIONS !== 'undefined' ? MINDSET_OPTIONS : []).find(function (o) { return o[0] === key; });
  return hit ? hit[1] : String(key);
}

function processCardData(card) {
  var c = cardObj(card);
  var monthly = c.period === 'monthly';
  var unit = monthly ? 'month' : 'week';
  var p = cardObj(c.process);
  var goals = cardObj(p.goals);
  var done = cardNum(goals.done) || 0;
  var total = cardNum(goals.total) || 0;
  var exec = cardObj(p.execution);
  var execNow = cardNum(exec.now);
  var execDelta = execNow !== null && cardNum(exec.previous) !== null ? cardRoundHalf(execNow - cardNum(exec.previous), 1) : null;
  var journ = cardObj(p.journalled);
  var jDays = cardNum(journ.days) || 0;
  var jTotal = cardNum(journ.total) || 0;
  var mind = p.mindset && typeof p.mindset === 'object' ? p.mindset : null;
  var tiles = [
    {
      label: 'Goals hit', value: total ? done + ' / ' + total : '\u2014', color: total && done >= total ? 'green' : '',
      sub: !total ? 'No goals set' : done >= total ? 'Every goal' : (total - done) + ' missed',
    },
    {
      label: 'Avg Execution', value: execNow === null ? '\u2014' : (Math.round(execNow * 10) / 10) + ' / 5', dots: execNow,
      sub: execDelta === null ? '' : execDelta === 0 ? 'No change' : (execDelta > 0 ? '+' : '\u2212') + Math.abs(execDelta).toFixed(1) + ' vs last ' + unit,
    },
    { label: 'Journalled days', value: jDays + ' of ' + jTotal, sub: jTotal && jDays >= jTotal ? 'Every trading day' : '' },
    {
      label: 'Mindset', value: mind && mind.top ? cardMindsetLabel(mind.top) : '\u2014',
      sub: mind && mind.top ? cardRoundHalf(cardNum(mind.share) || 0) + '% of trades' : 'Not answered',
    },
  ];
  var m = p.mistake && typeof p.mistake === 'object' ? p.mistake : null;
  var mistake;
  if (!m) mistake = { color: 'green', title: 'No mistakes tagged', sub: 'Nothing to repeat from last ' + unit };
  else if (m.status === 'avoided') mistake = { color: 'green', title: 'Avoided: ' + m.label, sub: (m.previous || 0) + '\u00d7 last ' + unit + ', none this ' + unit };
  else if (m.status === 'repeated') mistake = { color: 'red', title: 'Repeated: ' + m.label, sub: (m.count || 0) + '\u00d7 this ' + unit + ' \u00b7 ' + (m.previous || 0) + '\u00d7 last ' + unit };
  else mistake = { color: 'red', title: 'Top mistake: ' + m.label, sub: (m.count || 0) + '\u00d7 this ' + unit };
  var sc = cardObj(p.scores);
  var scores = [['Trading', 'trading'], ['Discipline', 'discipline'], ['Commitment', 'commitment']].map(function (pair) {
    var x = cardObj(sc[pair[1]]);
    var now = cardNum(x.now);
    return { label: pair[0], value: now === null ? '\u2014' : String(cardRoundHalf(now)), change: cardNum(x.change), unit: unit };
  });
  var streak = cardNum(p.journalStreak) || 0;
  return {
    kind: 'process', period: c.period, eyebrow: monthly ? 'MONTHLY PROCESS' : 'WEEKLY PROCESS',
    title: monthly ? cardMonthTitle(c.start) : cardWeekTitle(c.start, c.end), tone: 'accent',
    streak: streak, pnlText: String(streak), tiles: tiles, mistake: mistake, scores: scores,
    sub: streak === 1 ? 'day journalled in a row' : 'days journalled in a row',
    name: cardName(), file: cardPeriodFile(c.period, c.start) + ' process',
  };
}

// A Showcase card's options: its style's colours, and the best trade, pills and name left out when asked.
function recapCardOptions(data, options) {
  if (!data || !options || typeof options !== 'object') return data;
  var out = Object.assign({}, data);
  if (typeof TRADE_CARD_STYLES !== 'undefined' && typeof cardStyleKey === 'function') {
    var style = TRADE_CARD_STYLES[cardStyleKey(options)];
    if (style) {
      out.colors = style.colors;
      out.logoDark = !!style.logoDark;
    }
  }
  if (options.best === false) out.best = null;
  if (options.pills === false) out.pills = [];
  if (options.name === false) out.name = '';
  return out;
}

// ---- Drawing kit --------------------------------------------------------------------------------

function shareCardDrawable() {
  try {
    var canvas = document.createElement('canvas');
    var ctx = canvas.getContext && canvas.getContext('2d');
    return !!(ctx && typeof ctx.fillText === 'function' && typeof ctx.measureText === 'function' &&
      typeof ctx.createRadialGradient === 'function');
  } catch (_) {
    return false;
  }
}

var cardImages = new Map();

// One decoded picture per address; a picture that cannot be decoded resolves to null.
function cardImage(src) {
  if (!src) return Promise.resolve(null);
  if (cardImages.has(src)) return cardImages.get(src);
  var load = new Promise(function (resolve) {
    var img = new Image();
    img.onload = function () {
      if (typeof img.decode === 'function') img.decode().then(function () { resolve(img); }, function () { resolve(img.naturalWidth ? img : null); });
      else resolve(img);
    };
    img.onerror = function () { resolve(null); };
    img.src = src;
  });
  if (!/^data:/.test(src)) cardImages.set(src, load);
  return load;
}

function cardFonts() {
  var wait = [];
  try {
    if (document.fonts && document.fonts.load) {
      wait.push(document.fonts.load('700 40px ' + CARD_FONT), document.fonts.load('500 30px ' + CARD_FONT), document.fonts.load('600 22px ' + CARD_FONT));
    }
  } catch (_) { /* the system font draws the card */ }
  return Promise.all(wait.map(function (p) { return p.catch(function () {}); })).then(function () {
    return document.fonts && document.fonts.ready ? document.fonts.ready.catch(function () {}) : null;
  });
}

function cardRound(ctx, x, y, w, h, r) {
  var rr = Math.max(0, Math.min(r, w / 2, h / 2));
  ctx.beginPath();
  ctx.moveTo(x + rr, y);
  ctx.arcTo(x + w, y, x + w, y + h, rr);
  ctx.arcTo(x + w, y + h, x, y + h, rr);
  ctx.arcTo(x, y + h, x, y, rr);
  ctx.arcTo(x, y, x + w, y, rr);
  ctx.closePath();
}

// A tile of the card: a rounded box in the tile colour with a 2 px outline.
function cardTileBox(ctx, C, x, y, w, h, r) {
  cardRound(ctx, x, y, w, h, r);
  ctx.fillStyle = C.tile;
  ctx.fill();
  ctx.strokeStyle = C.line;
  ctx.lineWidth = 2;
  ctx.stroke();
}

// A colour at an opacity: "#76dab3" at 0.2 → "rgba(118,218,179,0.2)".
function cardAlpha(color, alpha) {
  var c = String(color || '');
  var m = /^#([0-9a-f]{6})$/i.exec(c);
  if (m) {
    var n = parseInt(m[1], 16);
    return 'rgba(' + (n >> 16) + ',' + ((n >> 8) & 255) + ',' + (n & 255) + ',' + alpha + ')';
  }
  var r = /^rgba?\(([^,]+),([^,]+),([^,)]+)/.exec(c.replace(/\s/g, ''));
  if (r) return 'rgba(' + r[1] + ',' + r[2] + ',' + r[3] + ',' + alpha + ')';
  return c;
}

function cardFont(weight, size) {
  return weight + ' ' + size + 'px ' + CARD_FONT;
}

var cardLetterSpacingNative = null;

function cardHasLetterSpacing(ctx) {
  if (cardLetterSpacingNative === null) cardLetterSpacingNative = 'letterSpacing' in ctx;
  return cardLetterSpacingNative;
}

// Width of a text with its letter spacing, whether the engine spaces letters or this code does.
function cardMeasure(ctx, text, spacing) {
  var s = String(text);
  if (!spacing) return ctx.measureText(s).width;
  if (cardHasLetterSpacing(ctx)) {
    ctx.letterSpacing = spacing + 'px';
    var w = ctx.measureText(s).width;
    ctx.letterSpacing = '0px';
    return w;
  }
  return ctx.measureText(s).width + spacing * Math.max(0, Array.from(s).length);
}

// Draws a text at the context's alignment; spaced letters go one by one when the engine cannot.
function cardText(ctx, text, x, y, spacing) {
  var s = String(text);
  if (!spacing) {
    ctx.fillText(s, x, y);
    return;
  }
  if (cardHasLetterSpacing(ctx)) {
    ctx.letterSpacing = spacing + 'px';
    // Spacing trails every letter, the last one too; centre on the letters alone.
    var shift = ctx.textAlign === 'center' ? spacing / 2 : ctx.textAlign === 'right' ? spacing : 0;
    ctx.fillText(s, x + shift, y);
    ctx.letterSpacing = '0px';
    return;
  }
  var width = cardMeasure(ctx, s, spacing) - spacing;
  var align = ctx.textAlign;
  var at = align === 'center' ? x - width / 2 : align === 'right' || align === 'end' ? x - width : x;
  ctx.textAlign = 'left';
  Array.from(s).forEach(function (ch) {
    ctx.fillText(ch, at, y);
    at += ctx.measureText(ch).width + spacing;
  });
  ctx.textAlign = align;
}

// Sets the font at the largest size down to `min` (60 % unless given) at which the text fits `room`;
// a text still too wide loses its end to "…". Returns the text to draw.
function cardFit(ctx, text, weight, size, room, min, spacing) {
  var s = String(text === null || text === undefined ? '' : text);
  var floor = min || Math.round(size * 0.6);
  var at = size;
  ctx.font = cardFont(weight, at);
  while (at > floor && cardMeasure(ctx, s, spacing) > room) {
    at -= 2;
    ctx.font = cardFont(weight, at);
  }
  if (cardMeasure(ctx, s, spacing) > room && Array.from(s).length > 1) {
    var chars = Array.from(s);
    while (chars.length > 1 && cardMeasure(ctx, chars.join('') + '\u2026', spacing) > room) chars = chars.slice(0, -2);
    s = chars.join('') + '\u2026';
  }
  return s;
}

// Runs of text, each in its own weight and colour, shrunk together to fit `room`; drawn from
// x at the given alignment unless `measureOnly`. Returns the total width.
function cardRuns(ctx, runs, x, y, size, room, align, measureOnly) {
  var at = size;
  var floor = Math.round(size * 0.6);
  var width = function () {
    return runs.reduce(function (sum, r) { ctx.font = cardFont(r.weight || 700, at); return sum + cardMeasure(ctx, r.text, r.spacing); }, 0);
  };
  var w = width();
  while (room && w > room && at > floor) {
    at -= 2;
    w = width();
  }
  if (measureOnly) return w;
  var left = align === 'center' ? x - w / 2 : align === 'right' ? x - w : x;
  var saved = ctx.textAlign;
  ctx.textAlign = 'left';
  runs.forEach(function (r) {
    ctx.font = cardFont(r.weight || 700, at);
    ctx.fillStyle = r.color;
    cardText(ctx, r.text, left, y, r.spacing);
    left += cardMeasure(ctx, r.text, r.spacing);
  });
  ctx.textAlign = saved;
  return w;
}

function cardColorsOf(data) {
  return Object.assign({}, CARD_COLORS, data && data.colors ? data.colors : {});
}

function cardLogos(dark) {
  var suffix = dark ? '-dark' : '';
  return Promise.all([cardImage('logo-mark' + suffix + '.png'), cardImage('logo-name' + suffix + '.png')]);
}

// Frame of both recap designs: background, glow, border, logo and eyebrow pill.
function cardFrame(ctx, data, logos) {
  var C = cardColorsOf(data);
  var tone = C[data.tone] || C.accent;
  ctx.clearRect(0, 0, CARD_W, CARD_H);
  ctx.save();
  cardRound(ctx, 0, 0, CARD_W, CARD_H, 48);
  ctx.clip();
  var bg = ctx.createLinearGradient(0, 0, 0, CARD_H);
  bg.addColorStop(0, C.bg);
  bg.addColorStop(1, C.bgEnd);
  ctx.fillStyle = bg;
  ctx.fillRect(0, 0, CARD_W, CARD_H);
  var glow = ctx.createRadialGradient(540, 400, 40, 540, 400, 560);
  glow.addColorStop(0, cardAlpha(tone, 0.2));
  glow.addColorStop(1, cardAlpha(tone, 0));
  ctx.fillStyle = glow;
  ctx.fillRect(0, 0, CARD_W, CARD_H);
  cardRound(ctx, 1, 1, CARD_W - 2, CARD_H - 2, 47);
  ctx.lineWidth = 2;
  ctx.strokeStyle = C.line;
  ctx.stroke();
  var mark = logos && logos[0];
  var word = logos && logos[1];
  var x = 80;
  if (mark) {
    var mw = mark.naturalWidth / mark.naturalHeight * 44;
    ctx.drawImage(mark, x, 72, mw, 44);
    x += mw + 14;
  }
  if (word) {
    ctx.drawImage(word, x, 72, word.naturalWidth / word.naturalHeight * 44, 44);
  } else {
    ctx.font = cardFont(700, 40);
    ctx.fillStyle = C.text;
    ctx.textAlign = 'left';
    ctx.fillText('Quillmark', x, 108);
  }
  ctx.font = cardFont(700, 22);
  var w = cardMeasure(ctx, data.eyebrow, 3) - 3 + 44;
  cardRound(ctx, 1000 - w, 70, w, 48, 24);
  ctx.fillStyle = cardAlpha(tone, 0.12);
  ctx.fill();
  ctx.lineWidth = 2;
  ctx.strokeStyle = cardAlpha(tone, 0.5);
  ctx.stroke();
  ctx.fillStyle = tone;
  ctx.textAlign = 'center';
  cardText(ctx, data.eyebrow, 1000 - w / 2, 102, 3);
  return { C: C, tone: tone, pill: { x: 1000 - w, y: 70, w: w, h: 48 } };
}

function cardGlowText(ctx, text, x, y, color, blur) {
  ctx.save();
  ctx.shadowColor = cardAlpha(color, 0.45);
  ctx.shadowBlur = blur;
  ctx.fillStyle = color;
  ctx.fillText(text, x, y);
  ctx.restore();
}

function cardHead(ctx, data, C, tone, big) {
  ctx.textAlign = 'center';
  ctx.textBaseline = 'alphabetic';
  ctx.fillStyle = C.sub;
  ctx.fillText(cardFit(ctx, data.title, 500, 36, 920), 540, 232);
  var text = cardFit(ctx, big, 700, 150, 920);
  cardGlowText(ctx, text, 540, 392, tone, 48);
  ctx.font = cardFont(400, 30);
  ctx.fillStyle = C.sub;
  ctx.fillText(cardFit(ctx, data.sub || '', 400, 30, 920), 540, 452);
}

function cardFooter(ctx, data, C) {
  var y = CARD_H - 88;
  var credit = [
    { text: 'Journalled with ', weight: 500, color: C.sub },
    { text: 'quill', weight: 700, color: C.text },
    { text: 'mark', weight: 700, color: C.accent },
  ];
  if (data.name) {
    ctx.beginPath();
    ctx.arc(CARD_M + 28, y - 10, 28, 0, Math.PI * 2);
    ctx.fillStyle = cardAlpha(C.accent, 0.18);
    ctx.fill();
    ctx.textAlign = 'center';
    ctx.font = cardFont(700, 22);
    ctx.fillStyle = C.accent;
    ctx.fillText(cardInitials(data.name), CARD_M + 28, y + 2);
    ctx.textAlign = 'left';
    ctx.fillStyle = C.text;
    ctx.fillText(cardFit(ctx, data.name, 600, 30, 520), CARD_M + 72, y);
    cardRuns(ctx, credit, CARD_W - CARD_M, y, 24, 0, 'right');
  } else {
    cardRuns(ctx, credit, CARD_W / 2, y, 24, 0, 'center');
  }
}

function cardStatsRow(ctx, items, top, C, valueSize, valueY, subY, dividerEnd) {
  var colW = 920 / items.length;
  items.forEach(function (s, i) {
    var x = CARD_M + i * colW + (i ? 24 : 0);
    var room = colW - (i ? 24 : 0) - 12;
    if (i) {
      ctx.beginPath();
      ctx.moveTo(CARD_M + i * colW, top + 8);
      ctx.lineTo(CARD_M + i * colW, top + dividerEnd);
      ctx.strokeStyle = C.line;
      ctx.lineWidth = 2;
      ctx.stroke();
    }
    ctx.textAlign = 'left';
    ctx.fillStyle = C.faint;
    var label = cardFit(ctx, String(s.label).toUpperCase(), 600, 18, room, 12, 2);
    cardText(ctx, label, x, top + 28, 2);
    if (s.parts) {
      cardRuns(ctx, s.parts.map(function (p) { return { text: p.text, weight: 700, color: C[p.color] || C.text }; }), x, top + valueY, valueSize, room, 'left');
    } else {
      ctx.fillStyle = C[s.color] || C.text;
      ctx.fillText(cardFit(ctx, s.value, 700, valueSize, room), x, top + valueY);
    }
    if (s.sub !== undefined) {
      ctx.fillStyle = s.subColor || C.sub;
      ctx.fillText(cardFit(ctx, s.sub || '', s.subWeight || 400, s.subSize || 20, room), x, top + subY);
    }
    if (s.split) {
      var total = s.split.wins + s.split.even + s.split.losses;
      if (total > 0) {
        var bw = room;
        ctx.save();
        cardRound(ctx, x, top + 134, bw, 8, 4);
        ctx.clip();
        var at = x;
        [[s.split.wins, C.green], [s.split.even, C.faint], [s.split.losses, C.red]].forEach(function (part) {
          var w = part[0] / total * bw;
          ctx.fillStyle = part[1];
          ctx.fillRect(at, top + 134, w, 8);
          at += w;
        });
        ctx.restore();
      }
    }
  });
}

function cardBand(ctx, top, color, label, sub, value, C) {
  cardRound(ctx, CARD_M, top, 920, 96, 24);
  ctx.fillStyle = cardAlpha(color, 0.07);
  ctx.fill();
  ctx.strokeStyle = cardAlpha(color, 0.3);
  ctx.lineWidth = 2;
  ctx.stroke();
  var valueW = 0;
  if (value) {
    ctx.textAlign = 'right';
    var v = cardFit(ctx, value, 700, 50, 460);
    valueW = ctx.measureText(v).width;
    cardGlowText(ctx, v, CARD_M + 920 - 32, top + 65, color, 24);
  }
  var room = 920 - 64 - valueW - (value ? 24 : 0);
  ctx.textAlign = 'left';
  ctx.fillStyle = color;
  cardText(ctx, cardFit(ctx, label, 700, 17, room, 12, 2), CARD_M + 32, top + 39, 2);
  ctx.fillStyle = C.text;
  ctx.fillText(cardFit(ctx, sub || '', 600, 26, room), CARD_M + 32, top + 74);
}

function cardPills(ctx, pills, top, C) {
  var items = pills.map(function (p) {
    var runs = [{ text: p.label + '  ', weight: 500, color: C.sub }, { text: String(p.value), weight: 700, color: C.text }];
    if (p.change) runs.push({ text: '  ' + p.change, weight: 600, color: p.change.charAt(0) === '+' ? C.green : C.red });
    return { runs: runs, w: cardRuns(ctx, runs, 0, 0, 22, 0, 'left', true) + 52 };
  });
  var total = items.reduce(function (a, p) { return a + p.w; }, 0) + 16 * Math.max(0, items.length - 1);
  var x = 540 - total / 2;
  items.forEach(function (p) {
    cardTileBox(ctx, C, x, top, p.w, 52, 26);
    cardRuns(ctx, p.runs, x + 26, top + 34, 22, 0, 'left');
    x += p.w + 16;
  });
}

function cardChart(ctx, data, C) {
  var chart = data.chart || {};
  var top = 510;
  var H = 280;
  if (chart.type === 'bars') {
    var bars = cardList(chart.bars);
    if (!bars.length) return;
    var values = bars.map(function (b) { return Number(b.value) || 0; });
    var max = Math.max(0, Math.max.apply(null, values));
    var min = Math.min(0, Math.min.apply(null, values));
    var range = max - min || 1;
    var zero = top + 34 + max / range * 190;
    ctx.beginPath();
    ctx.moveTo(CARD_M, zero);
    ctx.lineTo(CARD_M + 920, zero);
    ctx.strokeStyle = C.line;
    ctx.lineWidth = 2;
    ctx.stroke();
    var slot = 920 / bars.length;
    var bw = Math.min(96, slot * 0.56);
    bars.forEach(function (b, i) {
      var v = values[i];
      var cx = CARD_M + slot * i + slot / 2;
      var h = Math.max(6, Math.abs(v) / range * 190);
      var color = v > 0 ? C.green : v < 0 ? C.red : C.faint;
      var y = v < 0 ? zero : zero - h;
      ctx.save();
      ctx.shadowColor = cardAlpha(color, 0.45);
      ctx.shadowBlur = 24;
      cardRound(ctx, cx - bw / 2, y, bw, h, Math.min(12, h / 2));
      ctx.fillStyle = color;
      ctx.fill();
      ctx.restore();
      ctx.textAlign = 'center';
      if (!data.hideMoney) {
        ctx.fillStyle = color;
        var amount = cardFit(ctx, cardShort(v, true), 600, 22, slot - 4, 12);
        ctx.fillText(amount, cx, v < 0 ? zero + h + 30 : zero - h - 12);
      }
      var isBest = i === chart.best;
      ctx.fillStyle = isBest ? C.green : C.faint;
      ctx.fillText(cardFit(ctx, String(b.label || '').toUpperCase(), isBest ? 700 : 600, 20, slot - 4, 12), cx, 804);
      if (isBest) {
        ctx.font = cardFont(700, 15);
        cardText(ctx, chart.bestLabel || 'BEST DAY', cx, 828, 2);
      }
    });
  } else if (chart.type === 'line') {
    var vals = cardList(chart.values).map(Number).filter(function (v) { return isFinite(v); });
    if (vals.length < 2) return;
    var tone = C[data.tone] || C.accent;
    var lo = Math.min.apply(null, vals);
    var hi = Math.max.apply(null, vals);
    var x = function (i) { return CARD_M + i * 920 / (vals.length - 1); };
    var y = function (v) { return hi === lo ? top + H / 2 : top + H - 20 - (v - lo) / (hi - lo) * (H - 40); };
    ctx.beginPath();
    vals.forEach(function (v, i) { if (i) ctx.lineTo(x(i), y(v)); else ctx.moveTo(x(i), y(v)); });
    ctx.lineTo(x(vals.length - 1), top + H);
    ctx.lineTo(x(0), top + H);
    ctx.closePath();
    var fill = ctx.createLinearGradient(0, top, 0, top + H);
    fill.addColorStop(0, cardAlpha(tone, 0.3));
    fill.addColorStop(1, cardAlpha(tone, 0));
    ctx.fillStyle = fill;
    ctx.fill();
    ctx.save();
    ctx.beginPath();
    vals.forEach(function (v, i) { if (i) ctx.lineTo(x(i), y(v)); else ctx.moveTo(x(i), y(v)); });
    ctx.strokeStyle = tone;
    ctx.lineWidth = 6;
    ctx.lineJoin = 'round';
    ctx.lineCap = 'round';
    ctx.shadowColor = cardAlpha(tone, 0.6);
    ctx.shadowBlur = 20;
    ctx.stroke();
    ctx.restore();
    var lx = x(vals.length - 1);
    var ly = y(vals[vals.length - 1]);
    ctx.beginPath();
    ctx.arc(lx, ly, 12 + 2.5, 0, Math.PI * 2);
    ctx.fillStyle = C.bg;
    ctx.fill();
    ctx.beginPath();
    ctx.arc(lx, ly, 12 - 2.5, 0, Math.PI * 2);
    ctx.fillStyle = tone;
    ctx.fill();
    ctx.lineWidth = 5;
    ctx.strokeStyle = C.bg;
    ctx.beginPath();
    ctx.arc(lx, ly, 12, 0, Math.PI * 2);
    ctx.fillStyle = tone;
    ctx.fill();
    ctx.stroke();
  }
}

function cardContext(canvas) {
  if (!canvas || typeof canvas.getContext !== 'function') return null;
  try {
    return canvas.getContext('2d');
  } catch (_) {
    return null;
  }
}

function cardPnlText(data) {
  if (data.pnlText) return data.pnlText;
  return data.pnl === null || data.pnl === undefined ? '\u2014' : fmtPnl(data.pnl);
}

function drawResultsNow(ctx, data, logos) {
  var f = cardFrame(ctx, data, logos);
  var C = f.C;
  cardHead(ctx, data, C, f.tone, cardPnlText(data));
  cardChart(ctx, data, C);
  var h = 150 + (data.best ? 124 : 0) + (cardList(data.pills).length ? 74 : 0);
  var top = 846 + Math.round((352 - h) / 2);
  cardStatsRow(ctx, cardList(data.stats), top, C, 44, 86, 118, 142);
  var y = top + 150;
  if (data.best) {
    cardBand(ctx, y + 28, C.green, 'BEST TRADE', data.best.sub, data.best.value, C);
    y += 124;
  }
  if (cardList(data.pills).length) cardPills(ctx, data.pills, y + 22, C);
  cardFooter(ctx, data, C);
  ctx.restore();
  return f;
}

function drawProcessNow(ctx, data, logos) {
  var f = cardFrame(ctx, data, logos);
  var C = f.C;
  cardHead(ctx, data, C, f.tone, String(data.streak));
  var tw = (920 - 16) / 2;
  cardList(data.tiles).forEach(function (t, i) {
    var x = CARD_M + (i % 2) * (tw + 16);
    var y = 510 + Math.floor(i / 2) * (150 + 16);
    cardTileBox(ctx, C, x, y, tw, 150, 24);
    ctx.textAlign = 'left';
    ctx.fillStyle = C.faint;
    cardText(ctx, cardFit(ctx, String(t.label).toUpperCase(), 600, 18, tw - 56, 12, 2), x + 28, y + 44, 2);
    ctx.fillStyle = C[t.color] || C.text;
    var value = cardFit(ctx, t.value, 700, 46, tw - 56 - (t.dots !== undefined && t.dots !== null ? 160 : 0));
    ctx.fillText(value, x + 28, y + 100);
    if (t.dots !== undefined && t.dots !== null) {
      var at = x + 28 + ctx.measureText(value).width + 22 + 10;
      var filled = Math.round(Number(t.dots) || 0);
      for (var d = 0; d < 5; d++) {
        ctx.beginPath();
        ctx.arc(at + d * 28, y + 86, 10, 0, Math.PI * 2);
        ctx.fillStyle = d < filled ? C.accent : C.line;
        ctx.fill();
      }
    }
    var sub = String(t.sub || '');
    ctx.fillStyle = sub.charAt(0) === '\u2212' ? C.red : sub.charAt(0) === '+' ? C.green : C.sub;
    ctx.fillText(cardFit(ctx, sub, 400, 21, tw - 56), x + 28, y + 132);
  });
  var bandTop = 510 + 150 * 2 + 16 + 28;
  var mc = C[data.mistake.color] || C.accent;
  cardBand(ctx, bandTop, mc, String(data.mistake.title).toUpperCase(), data.mistake.sub, '', C);
  var scoreTop = bandTop + 96 + 40;
  var items = cardList(data.scores).map(function (s) {
    var change = cardNum(s.change);
    var text = change === null ? 'No comparison' : change > 0 ? '\u2191 ' + change + ' vs last ' + s.unit
      : change < 0 ? '\u2193 ' + Math.abs(change) + ' vs last ' + s.unit : 'No change vs last ' + s.unit;
    return {
      label: s.label, value: s.value, sub: text, subWeight: 600, subSize: 21,
      subColor: change === null || change === 0 ? C.faint : change > 0 ? C.green : C.red,
    };
  });
  cardStatsRow(ctx, items, scoreTop, C, 52, 88, 120, 118);
  cardFooter(ctx, data, C);
  ctx.restore();
  return f;
}

// The last drawing started on a canvas is the one that shows.
function cardPaint(canvas, data, draw) {
  var ctx = cardContext(canvas);
  if (!ctx || !data) return false;
  var token = (canvas.__cardPaint || 0) + 1;
  canvas.__cardPaint = token;
  return Promise.all([cardFonts(), cardLogos(!!data.logoDark)]).then(function (got) {
    if (canvas.__cardPaint !== token) return false;
    canvas.width = CARD_W;
    canvas.height = CARD_H;
    ctx.save();
    var frame = draw(ctx, data, got[1]);
    ctx.restore();
    canvas.__cardFrame = frame;
    return true;
  });
}

function drawShareCard(canvas, data) {
  return cardPaint(canvas, data, drawResultsNow);
}

function drawProcessCard(canvas, data) {
  return cardPaint(canvas, data, drawProcessNow);
}

function drawRecapCard(canvas, card, style, settings) {
  var s = settings && typeof settings === 'object' ? settings : {};
  var hide = s.hideMoney === true;
  var options = s.options;
  if (style === 'process') return drawProcessCard(canvas, recapCardOptions(processCardData(card), options));
  return drawShareCard(canvas, recapCardOptions(resultsCardData(card, hide), options));
}

// ---- Saving and copying -------------------------------------------------------------------------

function cardError(error) {
  if (typeof errorText === 'function') return errorText(error);
  return error && error.message ? error.message : String(error || 'Something went wrong.');
}

async function exportCardPng(dataUrl, fileName) {
  var name = cardFileName(fileName);
  var reply = await desktop.invoke('export_image', { fileName: name, dataUrl: dataUrl });
  var path = reply && typeof reply.path === 'string' ? reply.path : '';
  var parts = path.split(/[\\/]/).filter(Boolean);
  var file = parts.length ? parts[parts.length - 1] : name + '.png';
  var folder = parts.length > 1 ? parts[parts.length - 2] : 'Downloads';
  return { name: file, folder: 'Saved to ' + folder, path: path };
}

function cardBlob(canvas) {
  return new Promise(function (resolve, reject) {
    try {
      canvas.toBlob(function (blob) {
        if (blob) resolve(blob);
        else reject(new Error('The image could not be created.'));
      }, 'image/png');
    } catch (_) {
      reject(new Error('The image could not be created.'));
    }
  });
}

// Puts the canvas on the clipboard as a PNG. The item is written within the click, with the
// PNG still being made; a clipboard that takes no pending content gets the finished picture.
async function copyCardImage(canvas) {
  if (!canvas || typeof canvas.toBlob !== 'function') throw new Error('There is no card to copy.');
  var clip = navigator.clipboard;
  if (!clip || typeof clip.write !== 'function' || typeof window.ClipboardItem !== 'function') {
    throw new Error('Copying images isn\u2019t available here. Use Save PNG instead.');
  }
  var pending = cardBlob(canvas);
  pending.catch(function () {});
  var refused = function (error) {
    if (error && error.name === 'NotAllowedError') return new Error('The clipboard was not available. Use Save PNG instead, or try Copy again.');
    return error;
  };
  try {
    await clip.write([new window.ClipboardItem({ 'image/png': pending })]);
  } catch (error) {
    if (!(error instanceof TypeError)) {
      await pending;
      throw refused(error);
    }
    var blob = await pending;
    try {
      await clip.write([new window.ClipboardItem({ 'image/png': blob })]);
    } catch (again) {
      throw refused(again);
    }
  }
}

// ---- The share section --------------------------------------------------------------------------

function shareIsPeriod(flow) {
  return !!flow && (flow.period === 'weekly' || flow.period === 'monthly');
}

function shareDayKey(flow) {
  return 'daily-results-' + (flow && flow.key);
}

function shareInShowcase(flow) {
  try {
    var cards = typeof showcase !== 'undefined' && showcase && showcase.page && Array.isArray(showcase.page.cards) ? showcase.page.cards : [];
    var key = shareDayKey(flow);
    return cards.some(function (c) { return c && (c.key === key || c.id === key || (c.kind === 'daily' && c.style === 'results' && String(c.reference) === String(flow.key))); });
  } catch (_) {
    return false;
  }
}

function shareShowcaseOn() {
  return typeof applyShowcasePage === 'function';
}

function shareLabelOf(data) {
  return String(data.eyebrow || '').toLowerCase() + ' card: ' + data.title + ', ' + (data.kind === 'process' ? data.streak + ' ' + data.sub : cardPnlText(data));
}

var SHARE_TICK = '<svg viewBox="0 0 24 24" width="20" height="20" aria-hidden="true" class="share-tick"><circle cx="12" cy="12" r="10" fill="none" stroke="currentColor" stroke-width="2"/><path d="M7 12.5l3.2 3.2L17 9" fill="none" stroke="currentColor" stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"/></svg>';

function shareCardHtml(flow, beat) {
  var data = shareCardData(flow);
  var period = shareIsPeriod(flow);
  var style = prefs.recapShare.style;
  var html = '<section class="share-card' + (beat === 'beat' || beat === true ? ' is-beat' : ' is-finale') + '" aria-label="Share card" data-share>' +
    '<div class="share-card-frame"><canvas class="share-card-canvas" width="' + CARD_W + '" height="' + CARD_H + '" role="img" aria-label="' +
      escapeAttr(shareLabelOf(data)) + '"></canvas><span class="share-card-sheen" aria-hidden="true"></span></div>';
  if (period) {
    html += '<div class="share-card-controls"><div class="share-card-type" role="group" aria-label="Card type">' +
      '<button type="button" class="share-card-style" data-share-style="results" aria-pressed="' + (style !== 'process') + '">Results</button>' +
      '<button type="button" class="share-card-style" data-share-style="process" aria-pressed="' + (style === 'process') + '">Process</button></div>' +
      '<label class="share-card-hide"><input type="checkbox" data-share-hide' + (prefs.recapShare.hideMoney ? ' checked' : '') + '> Hide $ amounts</label></div>';
  }
  html += '<div class="share-card-actions">' +
    '<button type="button" class="btn accent-btn share-card-download" data-share-act="download">Download</button>' +
    '<span class="share-card-saved" hidden></span>' +
    '<button type="button" class="btn share-card-copy" data-share-act="copy"><span class="share-copy-label">Copy</span></button>';
  if (!period && shareShowcaseOn()) {
    html += shareInShowcase(flow) ? '<span class="share-card-in">\u2713 In your Showcase</span>'
      : '<button type="button" class="btn share-card-showcase" data-share-act="showcase">Add to Showcase</button>';
  }
  html += '</div>';
  if (!cardName()) html += '<p class="share-card-hint">Add your name in My workspace to show it on the card.</p>';
  html += '<p class="share-card-status" role="status" aria-live="polite"></p></section>';
  return html;
}

function shareRoot(root) {
  if (!root) return null;
  return root.matches && root.matches('[data-share]') ? root : root.querySelector('[data-share]');
}

function shareStatus(section, text, isError, title) {
  var line = section && section.querySelector('.share-card-status');
  if (!line) return;
  line.textContent = text || '';
  line.classList.toggle('is-error', !!isError);
  if (title) line.title = title;
  else line.removeAttribute('title');
}

function shareSheen(section) {
  if (typeof reducedMotion === 'function' && reducedMotion()) return;
  var frame = section.querySelector('.share-card-frame');
  if (!frame) return;
  frame.classList.remove('is-sheen');
  void frame.offsetWidth;
  frame.classList.add('is-sheen');
  setTimeout(function () { frame.classList.remove('is-sheen'); }, 1200);
}

// The chosen design of the section: the day's card, or the week's or month's in its style.
async function shareChosenCard(flow) {
  var period = shareIsPeriod(flow);
  var style = period ? prefs.recapShare.style : 'results';
  var hide = period && prefs.recapShare.hideMoney;
  if (!period || (style === 'results' && !hide)) return { data: shareCardData(flow), style: 'results' };
  if (!flow.recapCard) {
    if (!flow.recapCardLoad) {
      flow.recapCardLoad = desktop.invoke('read_recap_card', { period: flow.period, periodKey: flow.key });
      flow.recapCardLoad.catch(function () { flow.recapCardLoad = null; });
    }
    flow.recapCard = await flow.recapCardLoad;
  }
  return style === 'process' ? { data: processCardData(flow.recapCard), style: 'process' }
    : { data: resultsCardData(flow.recapCard, hide), style: 'results' };
}

async function shareRepaint(section, flow) {
  var canvas = section.querySelector('canvas');
  if (!canvas) return false;
  var token = (section.__shareToken || 0) + 1;
  section.__shareToken = token;
  var draw = async function (chosen) {
    var ok = await (chosen.style === 'process' ? drawProcessCard(canvas, chosen.data) : drawShareCard(canvas, chosen.data));
    if (ok && section.__shareToken === token) {
      canvas.setAttribute('aria-label', shareLabelOf(chosen.data));
      section.__shareFile = chosen.data.file;
    }
    return ok;
  };
  var ok = false;
  try {
    ok = await draw(await shareChosenCard(flow));
  } catch (_) {
    // The recap card could not be read or drawn: the story's Results card stands in.
    try {
      ok = await draw({ data: shareCardData(flow), style: 'results' });
    } catch (_) {
      ok = false;
    }
  }
  if (section.__shareToken !== token) return ok;
  if (!ok && !section.__sharePainted) section.remove();
  if (ok) section.__sharePainted = true;
  return ok;
}

function shareStyleClick(section, flow, style) {
  prefs.recapShare.style = style === 'process' ? 'process' : 'results';
  savePrefs();
  section.querySelectorAll('[data-share-style]').forEach(function (b) {
    b.setAttribute('aria-pressed', String(b.getAttribute('data-share-style') === prefs.recapShare.style));
  });
  shareRepaint(section, flow);
}

async function shareCopy(section) {
  var button = section.querySelector('[data-share-act="copy"]');
  try {
    await copyCardImage(section.querySelector('canvas'));
    shareStatus(section, 'Copied. Paste it into a post or chat.');
    if (button) {
      button.classList.add('is-copied');
      button.innerHTML = SHARE_TICK + '<span class="share-copy-label">Copied</span>';
      clearTimeout(section.__shareCopied);
      section.__shareCopied = setTimeout(function () {
        button.classList.remove('is-copied');
        button.innerHTML = '<span class="share-copy-label">Copy</span>';
      }, 1800);
    }
    var frame = section.querySelector('.share-card-frame');
    if (frame && !(typeof reducedMotion === 'function' && reducedMotion())) {
      frame.classList.remove('is-lift');
      void frame.offsetWidth;
      frame.classList.add('is-lift');
      setTimeout(function () { frame.classList.remove('is-lift'); }, 520);
      shareSheen(section);
    }
  } catch (error) {
    shareStatus(section, cardError(error), true);
  }
}

async function shareAddDay(section, flow, button) {
  button.disabled = true;
  try {
    var page = await desktop.invoke('add_day_to_showcase', { date: flow.key });
    if (typeof applyShowcasePage === 'function') applyShowcasePage(page);
    var done = document.createElement('span');
    done.className = 'share-card-in';
    done.textContent = '\u2713 In your Showcase';
    button.replaceWith(done);
    shareStatus(section, 'Added to your Showcase.');
  } catch (error) {
    button.disabled = false;
    shareStatus(section, cardError(error), true);
  }
}

function shareFolderClick(section, path) {
  desktop.invoke('show_in_folder', { path: path }).catch(function (error) {
    shareStatus(section, cardError(error), true);
  });
}

function paintShareCard(root, flow) {
  var section = shareRoot(root);
  if (!section || !flow) return false;
  if (!shareCardDrawable()) {
    section.remove();
    return false;
  }
  if (!section.__shareWired) {
    section.__shareWired = true;
    section.addEventListener('click', function (event) {
      event.stopPropagation();
      var el = event.target.closest('[data-share-style],[data-share-act],[data-share-folder]');
      if (!el || el.disabled) return;
      if (el.hasAttribute('data-share-style')) shareStyleClick(section, flow, el.getAttribute('data-share-style'));
      else if (el.hasAttribute('data-share-folder')) shareFolderClick(section, el.getAttribute('data-share-folder'));
      else if (el.getAttribute('data-share-act') === 'download') saveShareCard(section, flow);
      else if (el.getAttribute('data-share-act') === 'copy') shareCopy(section);
      else if (el.getAttribute('data-share-act') === 'showcase') shareAddDay(section, flow, el);
    });
    section.addEventListener('change', function (event) {
      var box = event.target.closest('[data-share-hide]');
      if (!box) return;
      prefs.recapShare.hideMoney = !!box.checked;
      savePrefs();
      shareRepaint(section, flow);
    });
    // Keys on the section's controls are theirs, not the story's.
    section.addEventListener('keydown', function (event) {
      if (event.target !== section && event.target.closest('button,input,label')) event.stopPropagation();
    });
  }
  shareRepaint(section, flow);
  return true;
}

async function saveShareCard(root, flow) {
  var section = shareRoot(root);
  if (!section) return null;
  var canvas = section.querySelector('canvas');
  var button = section.querySelector('[data-share-act="download"]');
  var period = shareIsPeriod(flow);
  var file = section.__shareFile || shareCardData(flow).file;
  // The Process card's own file name carries " process"; a day never does.
  if (!period) file = file.replace(/ process$/, '');
  else if (prefs.recapShare.style === 'process' && !/ process$/.test(file)) file += ' process';
  if (button) {
    button.disabled = true;
    button.textContent = 'Saving\u2026';
  }
  var saved = null;
  try {
    saved = await exportCardPng(canvas.toDataURL('image/png'), file);
    if (button) button.hidden = true;
    var hint = section.querySelector('.share-card-hint');
    if (hint) hint.remove();
    var chip = section.querySelector('.share-card-saved');
    if (chip) {
      chip.hidden = false;
      chip.innerHTML = SHARE_TICK + '<span class="share-saved-text">' + escapeHtml(saved.folder) + '</span>' +
        (saved.path ? '<button type="button" class="share-folder" data-share-folder="' + escapeAttr(saved.path) + '">Show in folder</button>' : '');
    }
    shareStatus(section, saved.name, false, saved.path);
    shareSheen(section);
  } catch (error) {
    shareStatus(section, cardError(error), true);
  }
  if (button) {
    button.disabled = false;
    button.textContent = 'Download';
  }
  return saved;
}
