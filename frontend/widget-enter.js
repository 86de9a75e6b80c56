/*
 * widget-enter.js: the entrance a page plays when it opens. Cards rise in one after another (the
 * timing lives in widget-enter.css, driven by --wn, --enter-age and --i), line charts reveal from
 * left to right, bar charts grow bar by bar, and the P&L figures beside charts count up with them.
 * A render while the page is still opening joins the running entrance instead of restarting it;
 * nothing moves when the system asks for reduced motion.
 */

var ENTER_MS = 3400;
var WIDGET_STEP_MS = 55;
var REVEAL_MS = 1800;
var BAR_ENTER_MS = 1100;
var BAR_GROW_MS = 350;
var ENTER_STAGGER_CAP = 8;

var enter = { start: 0, tab: null, timer: 0, railShown: false, counted: {} };

function enterNow() {
  return typeof performance === 'object' && performance && typeof performance.now === 'function' ? performance.now() : Date.now();
}

function enterMotionOff() {
  return typeof reducedMotion === 'function' ? reducedMotion() : false;
}

// Starts an entrance now; the activity sidebar plays its own only the first time.
function beginEnter() {
  if (enterMotionOff()) return;
  var root = document.documentElement;
  enter.start = enterNow();
  enter.counted = {};
  root.classList.toggle('rail-entered', enter.railShown);
  enter.railShown = true;
  root.classList.add('is-entering');
  clearTimeout(enter.timer);
  enter.timer = setTimeout(function () {
    enter.start = 0;
    root.classList.remove('is-entering');
  }, ENTER_MS);
}

function enterRunning() {
  return enter.start > 0 && enterNow() - enter.start < ENTER_MS;
}

// ---- Easing and schedules ----------------------------------------------------------------------

function bezierAt(a, b, s) {
  var u = 1 - s;
  return 3 * u * u * s * a + 3 * u * s * s * b + s * s * s;
}

// cubic-bezier(.3,.7,.2,1): the curve's parameter for x = t found by 20 halvings, then its y.
function revealEase(t) {
  var x = Math.min(1, Math.max(0, Number(t) || 0));
  var low = 0;
  var high = 1;
  for (var i = 0; i < 20; i++) {
    var mid = (low + high) / 2;
    if (bezierAt(0.3, 0.2, mid) < x) low = mid;
    else high = mid;
  }
  return bezierAt(0.7, 1, (low + high) / 2);
}

// When each of `count` bars starts and ends, in ms after the first: together they span the bar
// entrance, each growing for the same time.
function barSchedule(count) {
  var n = Math.max(0, Math.floor(count));
  var gap = n > 1 ? (BAR_ENTER_MS - BAR_GROW_MS) / (n - 1) : 0;
  var out = [];
  for (var i = 0; i < n; i++) out.push({ start: gap * i, end: gap * i + BAR_GROW_MS });
  return out;
}

function easeOutCubic(t) {
  var k = Math.min(1, Math.max(0, t));
  return 1 - Math.pow(1 - k, 3);
}

// ---- Syncing the page's cards with the running entrance ----------------------------------------

// Cards and rows of the pages without widgets.
var ENTER_PAGE_CARDS = ['.sp-list', '.sp-detail-head', '.sp-figures', '.sp-card', '.insight-block', '.onboarding-block',
  '.tp-toolbar', '.tp-stats', '.tp-summary', '.tp-table', '.tp-gallery', '.tp-empty', '.mk-head', '.mk-card',
  '.sc-head', '.sc-toolbar', '.sc-month-title', '.sc-empty', '.ach-head', '.ach-start', '.ach-level', '.ach-next',
  '.ach-recent', '.ach-activity', '.ach-toolbar', '.ach-group'].join(', ');
var ENTER_PAGE_ROWS = ['.sp-list-row', '.sp-chip', '.tp-table tbody tr', '.mk-table tbody tr', '.mk-toggle',
  '.sc-tile', '.ach-tile'].join(', ');

// Items inside widgets that ripple in one after another, per group.
var ENTER_STAGGER = ['.gp-day', '.week-dot', '.heat-day', '.heat-cell', '.goal-day-bar', '.cal-cell', '.goal-check', '.journal-day-row'];

function setAge(el, age) {
  if (!el.style.getPropertyValue('--enter-age')) el.style.setProperty('--enter-age', -age + 'ms');
}

// Whether a body's content really overflows, by layout (transforms ignored).
function bodyOverflows(body) {
  var low = 0;
  Array.prototype.forEach.call(body.children, function (el) {
    low = Math.max(low, el.offsetTop + el.offsetHeight);
  });
  var top = body.children.length ? Math.min.apply(null, Array.prototype.map.call(body.children, function (el) { return el.offsetTop; })) : 0;
  return low - Math.min(top, 0) > body.clientHeight + 1 && body.scrollHeight > body.clientHeight + 1;
}

function syncEnter() {
  var app = document.getElementById('app');
  if (!app || !enterRunning()) return;
  var age = Math.round(enterNow() - enter.start);
  app.querySelectorAll(ENTER_PAGE_CARDS).forEach(function (el, i) {
    el.style.setProperty('--wn', String(i));
    setAge(el, age);
  });
  app.querySelectorAll(ENTER_PAGE_ROWS).forEach(function (el, i) {
    el.style.setProperty('--i', String(Math.min(i, 30)));
    setAge(el, age);
  });
  var cards = app.querySelectorAll('.qx-widget[data-widget]');
  cards.forEach(function (card, i) {
    card.style.setProperty('--wn', String(i));
    setAge(card, age);
    ENTER_STAGGER.forEach(function (selector) {
      card.querySelectorAll(selector).forEach(function (el, k) { el.style.setProperty('--i', String(Math.min(k, 40))); });
    });
    var body = card.querySelector('.widget-body');
    if (body) body.classList.toggle('enter-scrolls', bodyOverflows(body));
  });
  countFigures(cards);
}

// ---- Counting figures --------------------------------------------------------------------------

var FIGURE_NUMBER = /\d{1,3}(?:,\d{3})+(?:\.\d+)?|\d+(?:\.\d+)?/;
var counting = [];
var countFrame = 0;

function figureOf(card) {
  return card.querySelector('.chart-summary .chart-figure, .hero-figure, .pnl-display');
}

function countedText(final, value) {
  var m = FIGURE_NUMBER.exec(final);
  if (!m) return final;
  var decimals = m[0].indexOf('.') === -1 ? 0 : m[0].length - m[0].indexOf('.') - 1;
  var text = Number(value).toLocaleString('en-US', { minimumFractionDigits: decimals, maximumFractionDigits: decimals });
  return final.slice(0, m.index) + text + final.slice(m.index + m[0].length);
}

// The width of the final text as laid out, whatever scale the card has while it enters.
function unscaledTextWidth(el, card) {
  var range = document.createRange();
  range.selectNodeContents(el);
  var box = range.getBoundingClientRect();
  var scale = card.offsetWidth ? card.getBoundingClientRect().width / card.offsetWidth : 1;
  return Math.ceil(box.width / (scale || 1));
}

function holdFigureWidth(item) {
  item.el.style.width = unscaledTextWidth(item.el, item.card) + 'px';
  item.el.style.whiteSpace = 'nowrap';
}

function releaseFigure(item) {
  item.el.textContent = item.final;
  item.el.style.width = '';
  item.el.style.whiteSpace = '';
}

function countFigures(cards) {
  cards.forEach(function (card, index) {
    if (!card.querySelector('canvas')) return;
    if (card.classList.contains('rail-widget') && document.documentElement.classList.contains('rail-entered')) return;
    var el = figureOf(card);
    if (!el || el.countingFigure) return;
    var final = el.getAttribute('data-final-text') || el.textContent;
    var m = FIGURE_NUMBER.exec(final);
    if (!m) return;
    el.setAttribute('data-final-text', final);
    var id = card.getAttribute('data-widget');
    var bar = !!(prefs.types && prefs.types[id] === 'bar');
    var item = { el: el, card: card, final: final, target: Number(m[0].replace(/,/g, '')),
      begin: enter.start + Math.min(index, ENTER_STAGGER_CAP) * WIDGET_STEP_MS, length: bar ? BAR_ENTER_MS : REVEAL_MS };
    el.countingFigure = true;
    holdFigureWidth(item);
    if (document.fonts && document.fonts.status !== 'loaded' && document.fonts.ready) {
      document.fonts.ready.then(function () { if (el.countingFigure) holdFigureWidth(item); });
    }
    // A figure drawn again mid-count starts where the count is; a new one from zero.
    var t = hasOwn(enter.counted, id) ? Math.min(1, Math.max(0, (enterNow() - item.begin) / item.length)) : 0;
    enter.counted[id] = true;
    el.textContent = countedText(final, item.target * revealEase(t));
    counting.push(item);
  });
  if (counting.length && !countFrame) countFrame = requestAnimationFrame(countStep);
}

function countStep() {
  countFrame = 0;
  var now = enterNow();
  var running = enterRunning();
  counting = counting.filter(function (item) {
    var t = (now - item.begin) / item.length;
    if (t >= 1 || !running || !item.el.isConnected) {
      item.el.countingFigure = false;
      releaseFigure(item);
      return false;
    }
    item.el.textContent = countedText(item.final, item.target * revealEase(Math.max(0, t)));
    return true;
  });
  if (counting.length) countFrame = requestAnimationFrame(countStep);
}

// ---- Line reveal and bar growth (called by the chart plug-ins) ---------------------------------

function cssAnimation(el, name) {
  if (!el || typeof el.getAnimations !== 'function') return null;
  var list = el.getAnimations();
  for (var i = 0; i < list.length; i++) if (list[i].animationName === name) return list[i];
  return null;
}

// Replaces the style sheet's clip of a line chart by a drawn one: the data is clipped at the
// reveal edge while grid and labels show in full, and the latest-point dot rides the edge.
function lineReveal(chart) {
  if (!chart || chart.$revealSeen) return;
  chart.$revealSeen = true;
  var canvas = chart.canvas;
  var anim = cssAnimation(canvas, 'qx-line-reveal');
  if (!anim) return;
  var timing = anim.effect.getComputedTiming();
  var duration = Number(timing.duration) || REVEAL_MS;
  var delay = Number(anim.effect.getTiming().delay) || 0;
  var begin = enterNow() - (Number(anim.currentTime) || 0) + delay;
  anim.cancel();
  canvas.classList.add('is-revealing');
  var area = chart.chartArea;
  chart.$revealX = area ? area.left : 0;
  var frame = function () {
    var a = chart.chartArea;
    var t = (enterNow() - begin) / duration;
    if (!chart.canvas || !a || a.right <= a.left || t >= 1) {
      chart.$revealX = null;
      if (chart.canvas) {
        chart.canvas.classList.remove('is-revealing');
        chart.draw();
      }
      return;
    }
    chart.$revealX = a.left + (a.right - a.left) * revealEase(Math.max(0, t));
    chart.draw();
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
}

// The y of a line chart's data at screen x, between the two points around it.
function lineYAt(chart, x) {
  var points = chart.getDatasetMeta(0).data || [];
  var prev = null;
  for (var i = 0; i < points.length; i++) {
    var p = points[i];
    if (!p || p.skip || !isFinite(p.x) || !isFinite(p.y)) continue;
    if (p.x >= x) {
      if (!prev) return p.y;
      return prev.y + (p.y - prev.y) * ((x - prev.x) / ((p.x - prev.x) || 1));
    }
    prev = p;
  }
  return prev ? prev.y : null;
}

function cardIndexOf(canvas) {
  var card = canvas.closest('.qx-widget[data-widget]');
  var app = document.getElementById('app');
  if (!card || !app) return 0;
  var list = Array.prototype.slice.call(app.querySelectorAll('.qx-widget[data-widget]'));
  return Math.min(ENTER_STAGGER_CAP, Math.max(0, list.indexOf(card)));
}

// A bar chart's bars grow one after another while the page enters, the value axis held at its
// final range so it does not rescale.
function growBars(chart) {
  var canvas = chart && chart.canvas;
  if (!canvas || chart.$barsSeen) return;
  chart.$barsSeen = true;
  var root = document.documentElement;
  var inRail = !!canvas.closest('.rail-widget');
  if (!root.classList.contains('is-entering') || !enter.start || (inRail && root.classList.contains('rail-entered'))) {
    canvas.classList.add('is-grown');
    return;
  }
  var dataset = chart.data.datasets[0];
  if (!dataset || !Array.isArray(dataset.data)) {
    canvas.classList.add('is-grown');
    return;
  }
  var finals = dataset.data.slice();
  var schedule = barSchedule(finals.length);
  var begin = enter.start + cardIndexOf(canvas) * WIDGET_STEP_MS;
  var y = chart.options.scales && chart.options.scales.y;
  var held = y ? { min: y.min, max: y.max } : null;
  if (y && chart.scales.y) {
    y.min = chart.scales.y.min;
    y.max = chart.scales.y.max;
  }
  var frame = function () {
    if (!chart.canvas) return;
    var t = enterNow() - begin;
    canvas.classList.add('is-grown');
    dataset.data = finals.map(function (v, i) {
      if (typeof v !== 'number') return v;
      return v * easeOutCubic((t - schedule[i].start) / BAR_GROW_MS);
    });
    var done = t >= (schedule.length ? schedule[schedule.length - 1].end : 0);
    if (done) {
      dataset.data = finals;
      if (y && held) {
        y.min = held.min;
        y.max = held.max;
      }
    }
    chart.update('none');
    if (!done) requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
}

// ---- The Trading score radar -------------------------------------------------------------------

var RADAR_GROW_MS = 800;
var RADAR_CORNER_MS = 140;

// How the radar is drawn `age` ms into an entrance: early on its shape grows out of the centre
// over the fixed grid, one corner after another; otherwise (and with reduced motion) at once.
function radarAnimation(age, motionOff) {
  if (motionOff || !(age >= 0 && age < 400)) return false;
  var first = Math.max(0, 250 - age);
  return {
    duration: RADAR_GROW_MS,
    easing: 'easeOutCubic',
    delay: function (ctx) { return ctx && ctx.type === 'data' ? first + ctx.dataIndex * RADAR_CORNER_MS : 0; },
  };
}

if (typeof drawScoreChart === 'function') {
  var enterDrawScoreChart = drawScoreChart;
  drawScoreChart = function () {
    var canvas = document.getElementById('trading-score-chart');
    var fresh = !!canvas && typeof Chart === 'function' && !Chart.getChart(canvas);
    var result = enterDrawScoreChart.apply(this, arguments);
    var chart = fresh ? Chart.getChart(canvas) : null;
    if (!chart) return result;
    var animation = radarAnimation(enterRunning() ? enterNow() - enter.start : -1, enterMotionOff());
    chart.stop();
    chart.options.animation = animation;
    if (animation) {
      chart.reset();
      chart.update();
    } else {
      chart.update('none');
    }
    return result;
  };
}

// ---- Wrapped renderers -------------------------------------------------------------------------

var enterRenderDashboard = renderDashboard;
renderDashboard = function () {
  if (state.data && state.tab !== enter.tab) {
    enter.tab = state.tab;
    beginEnter();
  }
  var result = enterRenderDashboard.apply(this, arguments);
  if (enterRunning()) syncEnter();
  return result;
};

// Choosing a layout plays the entrance again.
var enterChooseLayout = chooseLayout;
chooseLayout = function () {
  if (state.data) beginEnter();
  return enterChooseLayout.apply(this, arguments);
};

// The pages that draw themselves after their data arrives continue the running entrance.
['renderTradesPage', 'renderStrategiesPage', 'renderShowcasePage', 'renderMistakesPage', 'renderAchievementsPage'].forEach(function (name) {
  var base = typeof window === 'object' && window ? window[name] : undefined;
  if (typeof base !== 'function') return;
  window[name] = function () {
    var result = base.apply(this, arguments);
    if (enterRunning()) syncEnter();
    return result;
  };
});
