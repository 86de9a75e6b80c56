/*
 * goals.js: personal goals on the page. The shared goals state and its loading, the goal row that
 * shows and marks a goal everywhere, the three dashboard widgets (Personal goals, Commitment
 * score, Goals progress), the Today panel and the notes timeline that the journal places, the
 * goals-finished celebrations, the Goals dialog and the recap editor. Every state, count, point
 * and percentage comes from the goals commands; the page only draws them.
 *
 * Controls carry data-g attributes read by one delegated listener per event type; no markup holds
 * a handler, and every text from data is escaped where it lands.
 */

// ---- Dates ---------------------------------------------------------------------------------------

// A "YYYY-MM-DD" key read as that day at local noon, so no zone or summer-time shift moves it.
function keyDate(key) {
  var p = String(key).slice(0, 10).split('-').map(Number);
  return new Date(p[0], p[1] - 1, p[2], 12);
}

// The local "YYYY-MM-DD" of a date.
function dateKeyOf(date) {
  var pad = function (n) { return (n < 10 ? '0' : '') + n; };
  return date.getFullYear() + '-' + pad(date.getMonth() + 1) + '-' + pad(date.getDate());
}

function shiftDay(key, days) {
  var d = keyDate(key);
  return dateKeyOf(new Date(d.getFullYear(), d.getMonth(), d.getDate() + Number(days || 0), 12));
}

// The ISO week "YYYY-Www" a day belongs to: the week of its Thursday, weeks starting Monday.
function weekKeyOfDay(key) {
  var d = keyDate(key);
  var thursday = new Date(d.getFullYear(), d.getMonth(), d.getDate() + 3 - ((d.getDay() + 6) % 7), 12);
  var firstThursday = new Date(thursday.getFullYear(), 0, 4, 12);
  firstThursday.setDate(firstThursday.getDate() + 3 - ((firstThursday.getDay() + 6) % 7));
  var week = 1 + Math.round((thursday - firstThursday) / (7 * 86400000));
  return thursday.getFullYear() + '-W' + (week < 10 ? '0' : '') + week;
}

// Monday to Sunday of the week that holds a day.
function weekDayKeys(key) {
  var monday = shiftDay(key, -((keyDate(key).getDay() + 6) % 7));
  var out = [];
  for (var i = 0; i < 7; i++) out.push(shiftDay(monday, i));
  return out;
}

// The last Monday-to-Friday day on or before a day.
function lastWeekdayKey(key) {
  var k = key;
  while (keyDate(k).getDay() === 0 || keyDate(k).getDay() === 6) k = shiftDay(k, -1);
  return k;
}

function isDayKey(key) {
  return typeof key === 'string' && /^\d{4}-\d{2}-\d{2}$/.test(key);
}

// The device's own calendar day; before 04:00 the night still belongs to the day before.
function deviceDayKey() {
  return dateKeyOf(new Date());
}

// The trash-can icon of delete buttons (goals, and the accounts dialog).
var trashIcon = '<svg class="icon-trash" viewBox="0 0 24 24" width="16" height="16" aria-hidden="true" fill="none" ' +
  'stroke="currentColor" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round">' +
  '<path d="M4 7h16"/><path d="M9 7V4h6v3"/><path d="M6 7l1 13h10l1-13"/><path d="M10 11v6"/><path d="M14 11v6"/></svg>';

// ---- Fixed texts ---------------------------------------------------------------------------------

var GOAL_STATE_TEXT = { done: 'Done', failed: 'Failed', late: 'Written late', notDone: 'Not done', notApplicable: 'Not applicable' };
var WEIGHT_NAMES = { 1: 'Low', 2: 'Normal', 3: 'High' };
var RECAP_GOAL_KINDS = { dailyRecap: 'daily', weeklyRecap: 'weekly', monthlyReview: 'monthly' };
var RECAP_TITLES = { daily: 'Daily recap', weekly: 'Weekly recap', monthly: 'Monthly review' };
var PERIOD_UNIT = { daily: 'day', weekly: 'week', monthly: 'month' };
var PERIOD_NAMES = { daily: 'Daily', weekly: 'Weekly', monthly: 'Monthly' };
var CAL_DAY_TEXT = { complete: 'All goals done', partial: 'Some goals done', missed: 'No goals done', open: 'In progress', none: 'No goals applied', future: '' };
var SCORE_COUNT_MS = 700;
var SCORE_PERFECT_MS = 1600;
var SCORE_BADGE_MS = 1400;
var REWARD_MS = 1200;
var XP_FLOAT_MS = 1600;
var POP_MS = 600;

var flameIcon = 'M12 3c1 4 5 5 5 10a5 5 0 0 1-10 0c0-3 2-4 2-6 2 1 3 2 3 4';
var finishIcon = 'M5 12l4 4 10-10';
var GOALS_ICONS = {
  clock: 'M12 7v5l3 2M12 3a9 9 0 1 0 0 18a9 9 0 0 0 0-18',
  pen: 'M4 20h4L19 9l-4-4L4 16zM14 6l4 4',
  lock: 'M6 11h12v9H6zM8 11V8a4 4 0 0 1 8 0v3',
  star: 'M12 3l2.7 5.6 6.1.9-4.4 4.3 1 6.1L12 17l-5.4 2.9 1-6.1L3.2 9.5l6.1-.9z',
  trophy: 'M8 4h8v5a4 4 0 0 1-8 0zM6 5H4a3 3 0 0 0 4 4M18 5h2a3 3 0 0 1-4 4M12 13v4M9 20h6',
};

function goalsSvg(path, cls, size) {
  var s = size || 16;
  return '<svg class="' + (cls || 'g-icon') + '" viewBox="0 0 24 24" width="' + s + '" height="' + s + '" aria-hidden="true" fill="none" ' +
    'stroke="currentColor" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"><path d="' + path + '"/></svg>';
}

if (typeof widgetIcons === 'object' && widgetIcons) {
  widgetIcons.goals = ['M12 3a9 9 0 1 0 0 18a9 9 0 0 0 0-18', 'M12 7a5 5 0 1 0 0 10a5 5 0 0 0 0-10', 'M12 11a1 1 0 1 0 0 2a1 1 0 0 0 0-2'];
  widgetIcons.commitment = ['M4 16a8 8 0 0 1 16 0', 'M12 16l4-5'];
  widgetIcons.goalsProgress = ['M4 6h16v14H4z', 'M4 10h16', 'M8 3v4', 'M16 3v4'];
}

function errText(error) {
  return error && error.message !== undefined && error.message !== null ? String(error.message) : String(error);
}

function plural(n, word) {
  return typeof fmtCount === 'function' ? fmtCount(n, word) : n + ' ' + word + (n === 1 ? '' : 's');
}

function motionOk() {
  return !(typeof reducedMotion === 'function' && reducedMotion());
}

function goalsPrefs() {
  return typeof prefs === 'object' && prefs ? prefs : {};
}

function saveGoalsPrefs() {
  if (typeof savePrefs === 'function') savePrefs();
}

function prefMap(key) {
  var p = goalsPrefs();
  if (!p[key] || typeof p[key] !== 'object' || Array.isArray(p[key])) p[key] = {};
  return p[key];
}

// ---- State ---------------------------------------------------------------------------------------

var goalsState = {
  status: null,
  error: null,
  request: null,
  justMarked: null,
  xpFloat: null,
  rewardUntil: 0,
  deferCalendarRender: false,
  menu: null,
  commitFx: null,
  viewDay: null,
  viewWeek: null,
  weekCal: null,
  weekCalRequest: null,
  commitOpen: false,
  celebrateAt: 0,
  celebrations: [],
  relock: null,
  notes: { period: 'all', query: '', rows: [], total: 0, hasMore: false, loading: false, loaded: false, error: null, request: null },
};

var goalsCal = { month: null, data: null, request: null, error: null, expanded: false, dayOpen: null };

// Tweened numbers and rings: what each key last showed, the running moves and the pops.
var goalTweens = { shown: {}, running: {}, pops: {}, frame: 0 };

function goalsNow() {
  return Date.now();
}

// The running Commitment change with its age, or null once it has played out.
function commitFx() {
  var fx = goalsState.commitFx;
  if (!fx) return null;
  var age = goalsNow() - fx.start;
  if (age > SCORE_PERFECT_MS || age < 0) return null;
  return { from: fx.from, to: fx.to, start: fx.start, age: age };
}

function commitPerfect(fx) {
  return !!fx && typeof fx.from === 'number' && fx.from < 100 && fx.to >= 100;
}

function commitBadgeHtml(fx) {
  if (!fx || !(fx.to > fx.from) || typeof fx.from !== 'number' || fx.age > SCORE_BADGE_MS) return '';
  return '<span class="commit-rise" style="animation-delay:-' + Math.round(fx.age) + 'ms">+' + escapeHtml(String(fx.to - fx.from)) + '</span>';
}

function commitSparksHtml(fx) {
  if (!commitPerfect(fx) || fx.age > SCORE_PERFECT_MS) return '';
  var out = '';
  for (var i = 0; i < 10; i++) {
    out += '<i class="commit-spark" style="--a:' + (i * 36) + 'deg;animation-delay:-' + Math.round(fx.age) + 'ms"></i>';
  }
  return '<span class="commit-sparks" aria-hidden="true">' + out + '</span>';
}

// ---- Loading and re-rendering --------------------------------------------------------------------

function statusRefresh() {
  var request = desktop.invoke('read_goals_status', {});
  goalsState.request = request;
  return request.then(function (reply) {
    if (goalsState.request !== request) return reply;
    var previous = goalsState.status;
    var before = previous && previous.commitment ? previous.commitment.score : null;
    goalsState.status = reply && typeof reply === 'object' ? reply : null;
    goalsState.error = null;
    goalsState.request = null;
    var status = goalsState.status || {};
    if (todayPanelShown()) loadWeekCalendar();
    checkStreakMilestones(status);
    checkCelebrations(previous, status);
    var after = status.commitment ? status.commitment.score : null;
    if (previous && typeof before === 'number' && typeof after === 'number' && before !== after && motionOk()) {
      goalsState.commitFx = { from: before, to: after, start: goalsNow() };
    }
    renderGoalSurfaces();
    if (goalsState.viewWeek) loadPastWeek(goalsState.viewWeek.key, true);
    return reply;
  }, function (error) {
    if (goalsState.request !== request) return null;
    goalsState.error = errText(error);
    goalsState.request = null;
    renderGoalSurfaces();
    return null;
  });
}

// The status, followed by the Goals progress month when that widget has been loaded or is shown.
function refreshGoals() {
  return statusRefresh().then(function (status) {
    if (!goalsCal.data && !goalsCal.request && !goalsProgressShown()) return status;
    return loadGoalsCalendar().then(function () { return status; });
  });
}

function ensureGoals() {
  if (goalsState.status || goalsState.error || goalsState.request) return;
  refreshGoals();
}

function goalsProgressShown() {
  return !!document.querySelector('[data-widget="goalsProgress"]');
}

function todayPanelShown() {
  return !!document.querySelector('.gt-panel');
}

var GOAL_SURFACES = '[data-widget="goals"], [data-widget="commitment"], [data-widget="goalsProgress"], [data-widget="scoresOverview"], .gt-panel';

function renderGoalSurfaces() {
  if (typeof state === 'object' && state && state.data && document.querySelector(GOAL_SURFACES)) renderDashboard();
  else syncGoalTweens();
  var dialog = document.getElementById('goals-dialog');
  if (dialog && dialog.open) renderGoalsDialog();
  refreshGoalsDetail();
  goalsState.justMarked = null;
}

// ---- Smooth numbers and rings --------------------------------------------------------------------

function tweenNum(key, value, duration, text) {
  var v = typeof value === 'number' && isFinite(value) ? value : 0;
  return '<span class="tw-num" data-tween="' + escapeAttr(key) + '" data-to="' + v + '"' +
    (duration !== undefined ? ' data-dur="' + Number(duration) + '"' : '') + '>' + escapeHtml(text !== undefined ? text : String(Math.round(v))) + '</span>';
}

// Attributes for a ring element: its fill (0 to 100) as --p, moved smoothly under its key.
function tweenRing(key, value, duration) {
  var v = typeof value === 'number' && isFinite(value) ? Math.max(0, Math.min(100, value)) : 0;
  return ' data-ring-tween="' + escapeAttr(key) + '" data-to="' + v + '"' + (duration !== undefined ? ' data-dur="' + Number(duration) + '"' : '') +
    ' style="--p:' + v + '"';
}

// A pop that started when its condition turned on (not when it was already on at first sight),
// continued rather than restarted by re-renders: { cls, style } for the popping element.
function goalPop(key, on) {
  var known = hasOwn(goalTweens.pops, key);
  var p = goalTweens.pops[key];
  if (!on) {
    goalTweens.pops[key] = { on: false, since: 0 };
    return { cls: '', style: '' };
  }
  if (!known) p = goalTweens.pops[key] = { on: true, since: -Infinity };
  else if (!p.on) p = goalTweens.pops[key] = { on: true, since: goalsNow() };
  var age = goalsNow() - p.since;
  if (!(age < POP_MS) || !motionOk()) return { cls: '', style: '' };
  return { cls: ' is-pop', style: 'animation-delay:-' + Math.round(age) + 'ms;' };
}

function tweenValueNow(t, now) {
  var k = Math.min(1, Math.max(0, (now - t.start) / t.duration));
  return t.from + (t.to - t.from) * (1 - Math.pow(1 - k, 3));
}

function applyTween(el, value, ring, rising) {
  if (ring) el.style.setProperty('--p', String(value));
  else el.textContent = String(Math.round(value));
  el.classList.toggle('is-rising', !!rising);
}

function syncGoalTweens() {
  var now = goalsNow();
  var instant = !motionOk();
  goalTweens.seen = goalTweens.seen || {};
  var els = Array.prototype.slice.call(document.querySelectorAll('[data-tween], [data-ring-tween]'));
  els.forEach(function (el) {
    var closed = el.closest('dialog');
    if (closed && !closed.open) return;
    var ring = el.hasAttribute('data-ring-tween');
    var key = (ring ? 'ring:' : '') + el.getAttribute(ring ? 'data-ring-tween' : 'data-tween');
    var to = Number(el.getAttribute('data-to'));
    var duration = el.hasAttribute('data-dur') ? Number(el.getAttribute('data-dur')) : 650;
    var running = goalTweens.running[key];
    if (!(key in goalTweens.shown)) {
      goalTweens.shown[key] = to;
      return;
    }
    if (running && running.to === to) {
      applyTween(el, tweenValueNow(running, now), ring, running.to > running.from);
      return;
    }
    var from = running ? tweenValueNow(running, now) : goalTweens.shown[key];
    goalTweens.shown[key] = to;
    if (from === to || instant || !(duration > 0)) {
      delete goalTweens.running[key];
      applyTween(el, to, ring, false);
      return;
    }
    goalTweens.running[key] = { from: from, to: to, start: now, duration: duration };
    applyTween(el, from, ring, to > from);
  });
  if (Object.keys(goalTweens.running).length && !goalTweens.frame) goalTweens.frame = requestAnimationFrame(stepGoalTweens);
}

function stepGoalTweens() {
  goalTweens.frame = 0;
  var now = goalsNow();
  Object.keys(goalTweens.running).forEach(function (key) {
    var t = goalTweens.running[key];
    var done = now - t.start >= t.duration;
    var ring = key.indexOf('ring:') === 0;
    var name = ring ? key.slice(5) : key;
    var sel = ring ? '[data-ring-tween="' + cssEscape(name) + '"]' : '[data-tween="' + cssEscape(name) + '"]';
    document.querySelectorAll(sel).forEach(function (el) {
      applyTween(el, done ? t.to : tweenValueNow(t, now), ring, !done && t.to > t.from);
    });
    if (done) delete goalTweens.running[key];
  });
  if (Object.keys(goalTweens.running).length) goalTweens.frame = requestAnimationFrame(stepGoalTweens);
}

// ---- Goal rows -----------------------------------------------------------------------------------

// The goals a period shows: those that apply, and the journal goal of a current working day.
function shownGoals(p) {
  var list = p && Array.isArray(p.goals) ? p.goals : [];
  return list.filter(function (g) {
    if (!g) return false;
    if (g.state !== 'notApplicable') return true;
    return g.kind === 'journal' && p.current && !p.weekendOff;
  });
}

function pillHtml(g) {
  var w = Number(g.weight);
  if (!w) return '';
  return '<span class="goal-pill' + (g.state === 'done' ? ' is-earned' : '') + '" title="' + escapeAttr((WEIGHT_NAMES[w] || 'Normal') + ' weight') + '">+' + w + '</span>';
}

function goalSubHtml(g, periodKind) {
  if (g.state === 'failed') return '<span class="goal-sub is-failed">Failed</span>';
  if (g.losing && Number(g.losing.total) > 0) {
    var share = Math.round(100 * (Number(g.losing.reviewed) || 0) / Number(g.losing.total));
    return '<span class="goal-sub"><span class="goal-minibar"><i style="width:' + share + '%"></i></span>' +
      escapeHtml((Number(g.losing.reviewed) || 0) + '/' + Number(g.losing.total)) + '</span>';
  }
  if (Array.isArray(g.pending) && g.pending.length) {
    var parts = g.pending.map(function (e, i) {
      var n = Number(e.count) || 0;
      var name = typeof accountDisplayName === 'function' ? accountDisplayName(e.accountId) : e.accountId;
      return (i === 0 ? plural(n, 'trade') : String(n)) + ' from ' + name;
    });
    return '<span class="goal-sub">' + escapeHtml(parts.join(', ') + ' to journal') + '</span>';
  }
  if (g.custom && Number(g.streak) > 0) {
    return '<span class="goal-sub">' + goalsSvg(flameIcon, 'g-flame', 12) + escapeHtml(g.streak + '-' + PERIOD_UNIT[periodKind] + ' streak') + '</span>';
  }
  if (g.kind === 'journal' && g.state === 'notApplicable') return '<span class="goal-sub">No trades today</span>';
  return '<span class="goal-sub">' + escapeHtml(GOAL_STATE_TEXT[g.state] || '') + '</span>';
}

function goalRowHtml(g, periodKind, key) {
  var marked = goalsState.justMarked && goalsState.justMarked.id === g.id && goalsState.justMarked.key === key;
  var xp = goalsState.xpFloat && goalsState.xpFloat.id === g.id && goalsState.xpFloat.key === key &&
    goalsNow() - goalsState.xpFloat.start < XP_FLOAT_MS ? goalsState.xpFloat : null;
  var cls = 'goal-row state-' + escapeAttr(g.state) + (marked ? ' just-marked' : '');
  var label = '<span class="goal-label">' + escapeHtml(g.label) + '</span>';
  var float = marked && !xp && g.weight ? '<span class="goal-float" aria-hidden="true">+' + Number(g.weight) + '</span>' : '';
  var xpHtml = xp ? '<span class="goal-xp" aria-hidden="true" style="animation-delay:-' + Math.round(goalsNow() - xp.start) + 'ms">+' + xp.xp + ' XP</span>' : '';
  var ids = ' data-goal="' + escapeAttr(g.id) + '" data-key="' + escapeAttr(key) + '" data-period="' + escapeAttr(periodKind) + '"';
  if (g.custom) {
    var done = g.state === 'done';
    var failed = g.state === 'failed';
    return '<div class="' + cls + ' is-custom"' + ids + '>' +
      '<button type="button" class="goal-check" role="checkbox" data-g="check"' + ids + ' aria-checked="' + (done ? 'true' : 'false') + '" aria-label="' +
      escapeAttr(g.label + (failed ? ' (failed)' : '')) + '">' + (done ? '✓' : failed ? '✗' : '') + '</button>' + xpHtml + float +
      '<span class="goal-main">' + label + goalSubHtml(g, periodKind) + '</span>' + pillHtml(g) +
      '<button type="button" class="goal-fail" data-g="fail"' + ids + ' aria-pressed="' + (failed ? 'true' : 'false') + '" title="' +
      (failed ? 'Clear failed' : 'Mark failed') + '" aria-label="' + escapeAttr((failed ? 'Clear failed: ' : 'Mark failed: ') + g.label) + '">✗</button></div>';
  }
  var mark = g.state === 'done' ? '✓' : g.state === 'failed' ? '✗' : g.state === 'late' ? goalsSvg(GOALS_ICONS.clock, 'g-clock', 12) : '';
  var box = '<span class="goal-check is-auto" aria-hidden="true">' + mark + '</span>';
  var action = goalAction(g, periodKind);
  var inner = box + float + '<span class="goal-main">' + label + goalSubHtml(g, periodKind) + '</span>' + pillHtml(g);
  if (g.kind === 'journal' && g.state === 'notApplicable') {
    return '<div class="' + cls + '"' + ids + '>' + inner + '<button type="button" class="goal-import" data-act="open-importer">Import</button></div>';
  }
  if (!action) return '<div class="' + cls + '"' + ids + '>' + inner + '</div>';
  return '<button type="button" class="' + cls + ' is-action" data-g="row-action" data-kind="' + escapeAttr(g.kind) + '"' + ids + '>' + inner + '</button>';
}

function goalAction(g, periodKind) {
  if (hasOwn(RECAP_GOAL_KINDS, g.kind)) return 'recap';
  if (g.kind === 'journal' && g.state !== 'done') return 'journal';
  if (g.kind === 'reviewLosses' && g.state !== 'done') return 'review';
  return null;
}

function goalRowsHtml(p) {
  return '<div class="goal-rows">' + shownGoals(p).map(function (g) { return goalRowHtml(g, p.period, p.key); }).join('') + '</div>';
}

// The period of the status (or a past week's, or a calendar day's) that holds a goal row.
function findGoalEntry(id, key) {
  var found = null;
  var look = function (p) {
    if (found || !p || p.key !== key || !Array.isArray(p.goals)) return;
    p.goals.forEach(function (g) { if (!found && g && g.id === id) found = g; });
  };
  var s = goalsState.status;
  if (s) [s.day, s.week, s.month].forEach(look);
  if (goalsState.viewWeek && goalsState.viewWeek.data) [goalsState.viewWeek.data.week, goalsState.viewWeek.data.month].forEach(look);
  var cell = calendarDayOf(key);
  if (!found && cell) look({ key: key, goals: cell.goals });
  return found;
}

function calendarDayOf(key) {
  var days = [];
  if (goalsCal.data && Array.isArray(goalsCal.data.days)) days = days.concat(goalsCal.data.days);
  if (goalsState.weekCal && goalsState.weekCal.days) {
    var d = goalsState.weekCal.days[key];
    if (d) return d;
  }
  for (var i = 0; i < days.length; i++) if (days[i] && days[i].date === key) return days[i];
  return null;
}

function runGoalAction(el) {
  var kind = el.getAttribute('data-kind');
  var period = el.getAttribute('data-period');
  var key = el.getAttribute('data-key');
  if (hasOwn(RECAP_GOAL_KINDS, kind)) {
    openRecap(RECAP_GOAL_KINDS[kind], key, { edit: true });
  } else if (kind === 'reviewLosses') {
    if (typeof launchQuiz === 'function') launchQuiz();
  } else if (kind === 'journal') {
    openJournalForGoal(findGoalEntry(el.getAttribute('data-goal'), key), period === 'daily' ? key : null);
  }
}

function openJournalForGoal(g, dayKey) {
  var first = g && Array.isArray(g.pending) && g.pending.length ? g.pending[0].accountId : null;
  var p = goalsPrefs();
  var switching = first && p.account && p.account !== 'all' && p.account !== first && typeof selectAccount === 'function'
    ? Promise.resolve(selectAccount(first)) : Promise.resolve();
  switching.then(function () {
    var daily = state && state.data && state.data.dailyTrades && typeof state.data.dailyTrades === 'object' ? state.data.dailyTrades : {};
    var needs = function (day) {
      var rows = Array.isArray(daily[day]) ? daily[day] : [];
      return rows.some(function (t) { return typeof needsJournal === 'function' ? needsJournal(t) : false; });
    };
    var target = dayKey && needs(dayKey) ? dayKey : Object.keys(daily).sort().find(needs);
    if (target && typeof openJournalSession === 'function') openJournalSession(target);
    else refreshGoals();
  }).catch(function (error) { desktop.showError(error); });
}

// ---- Marking -------------------------------------------------------------------------------------

function markGoal(id, key, done) {
  closeGoalMenu(false);
  var sent = desktop.invoke('set_goal_check', { goalId: id, periodKey: key, done: done });
  return sent.then(function () {
    if (done === true && motionOk()) {
      goalsState.justMarked = { id: id, key: key };
      goalsState.rewardUntil = goalsNow() + REWARD_MS;
      goalsState.deferCalendarRender = true;
    }
    if (done === true) goalXp(id, key);
    return refreshGoals();
  }).catch(function (error) { desktop.showError(error); });
}

function goalXp(id, key) {
  if (!isDayKey(key)) return Promise.resolve(null);
  return desktop.invoke('sync_xp', { kinds: ['goal'] }).then(function (reply) {
    if (!reply || reply.xp === undefined || reply.xp === null) return null;
    var gained = (Array.isArray(reply.fresh) ? reply.fresh : []).reduce(function (sum, e) {
      return e && e.kind === 'goal' && e.date === key ? sum + (Number(e.xp) || 0) : sum;
    }, 0);
    if (gained > 0 && motionOk()) {
      goalsState.xpFloat = { id: id, key: key, xp: gained, start: goalsNow() };
      renderGoalSurfaces();
    }
    if (typeof animateHeaderXp === 'function') animateHeaderXp(reply.before, reply.xp);
    return reply;
  }, function () { return null; });
}

// The Done / Failed / Clear menu of a custom goal.
function openGoalMenu(row, x, y, fromKeys) {
  closeGoalMenu(false);
  var id = row.getAttribute('data-goal');
  var key = row.getAttribute('data-key');
  var g = findGoalEntry(id, key) || {};
  var current = g.state === 'done' ? 'done' : g.state === 'failed' ? 'failed' : 'clear';
  var menu = document.createElement('div');
  menu.className = 'goal-menu';
  menu.setAttribute('role', 'menu');
  menu.setAttribute('aria-label', 'Mark goal');
  menu.innerHTML = '<p class="goal-menu-title">Mark goal</p>' + [['done', 'Done'], ['failed', 'Failed'], ['clear', 'Clear']].map(function (o) {
    return '<button type="button" role="menuitemradio" data-g="menu-pick" data-value="' + o[0] + '" aria-checked="' + (o[0] === current ? 'true' : 'false') +
      '" tabindex="' + (o[0] === current ? '0' : '-1') + '">' + o[1] + '</button>';
  }).join('');
  var host = row.closest('dialog[open]') || document.body;
  host.appendChild(menu);
  var fail = row.querySelector('.goal-fail');
  if (fromKeys && fail) {
    var r = fail.getBoundingClientRect();
    x = r.left;
    y = r.bottom + 4;
  }
  menu.style.left = Math.max(8, Math.min(x, window.innerWidth - 180)) + 'px';
  menu.style.top = Math.max(8, Math.min(y, window.innerHeight - 140)) + 'px';
  goalsState.menu = { el: menu, id: id, key: key, back: row.querySelector('.goal-check') || row };
  var focus = menu.querySelector('[aria-checked="true"]');
  if (focus) focus.focus();
}

function closeGoalMenu(giveBack) {
  var m = goalsState.menu;
  if (!m) return;
  goalsState.menu = null;
  if (m.el && m.el.parentNode) m.el.parentNode.removeChild(m.el);
  if (giveBack && m.back && m.back.isConnected) m.back.focus();
  else if (giveBack) {
    var again = document.querySelector('.goal-check[data-goal="' + cssEscape(m.id) + '"][data-key="' + cssEscape(m.key) + '"]');
    if (again) again.focus();
  }
}

function onGoalMenuKey(event) {
  var m = goalsState.menu;
  if (!m) return false;
  var items = Array.prototype.slice.call(m.el.querySelectorAll('[role="menuitemradio"]'));
  var at = items.indexOf(document.activeElement);
  var next = null;
  if (event.key === 'ArrowDown') next = items[(at + 1) % items.length];
  else if (event.key === 'ArrowUp') next = items[(at - 1 + items.length) % items.length];
  else if (event.key === 'Home') next = items[0];
  else if (event.key === 'End') next = items[items.length - 1];
  else if (event.key === 'Escape' || event.key === 'Tab') {
    event.preventDefault();
    event.stopPropagation();
    closeGoalMenu(true);
    return true;
  } else return false;
  event.preventDefault();
  if (next) next.focus();
  return true;
}

// ---- Personal goals widget -----------------------------------------------------------------------

function goalsSetupHtml() {
  return '<div class="goals-empty"><p>Choose what to do each day, week and month, and tick it off with ✓ or ✗.</p>' +
    '<button type="button" class="btn accent-btn goals-set" data-g="open-goals" data-period="daily">Set goals</button></div>';
}

function goalsLoadingHtml(text) {
  ensureGoals();
  return '<p class="goals-loading">' + escapeHtml(goalsState.status ? '' : goalsState.error || text) + '</p>';
}

function hasEnabledGoal(status) {
  return (Array.isArray(status.goals) ? status.goals : []).some(function (g) { return g && g.enabled; });
}

function tallyHtml(p) {
  if (!p || !(Number(p.total) > 0)) return '<span class="goal-tally">—</span>';
  return '<span class="goal-tally">' + tweenNum('done:' + p.key, Number(p.done) || 0) + '/' + escapeHtml(String(p.total)) +
    (Number(p.failed) > 0 ? ' <span class="goal-tally-failed">' + escapeHtml(p.failed + ' ✗') + '</span>' : '') + '</span>';
}

var GOAL_SECTIONS = [['day', 'daily', 'Today'], ['week', 'weekly', 'This week'], ['month', 'monthly', 'This month']];

function goalsWidgetHtml() {
  var s = goalsState.status;
  if (!s) return goalsLoadingHtml('Loading goals…');
  if (!hasEnabledGoal(s)) return goalsSetupHtml();
  var enabled = {};
  s.goals.forEach(function (g) { if (g && g.enabled) enabled[g.period] = true; });
  return '<div class="goals-widget">' + GOAL_SECTIONS.filter(function (sec) { return enabled[sec[1]]; }).map(function (sec) {
    var p = s[sec[0]] || {};
    var body = Number(p.total) > 0 ? goalRowsHtml(p)
      : '<p class="goal-none">' + (p.weekendOff ? 'Weekend: daily goals are off' : p.applicable ? 'No goals for this period' : 'No trades yet') + '</p>';
    var streak = s.streaks ? Number(s.streaks[sec[1]]) : 0;
    return '<section class="goal-section" data-period="' + sec[1] + '"><div class="goal-section-head"><h3>' + sec[2] + '</h3>' + tallyHtml(p) + '</div>' + body +
      (streak > 0 ? '<p class="goal-streak">' + goalsSvg(flameIcon, 'g-flame', 12) + escapeHtml(streak + '-' + PERIOD_UNIT[sec[1]] + ' streak') + '</p>' : '') +
      '</section>';
  }).join('') + '</div>';
}

// ---- Commitment score ----------------------------------------------------------------------------

function commitRingHtml(c, cls) {
  var score = c && typeof c.score === 'number' ? c.score : null;
  var fx = commitFx();
  return '<span class="commit-ring ' + (cls || '') + (score === null ? ' is-empty' : '') + (commitPerfect(fx) ? ' is-perfect' : '') + '"' +
    tweenRing('commitment', score === null ? 0 : score, SCORE_COUNT_MS) + '>' +
    '<b class="commit-num">' + (score === null ? '—' : tweenNum('commitment', score, SCORE_COUNT_MS)) + '</b>' +
    commitBadgeHtml(fx) + commitSparksHtml(fx) + '</span>';
}

function trendHtml(c) {
  if (!c || typeof c.trend !== 'number') return '';
  var t = c.trend;
  var text = t > 0 ? '↑' + t : t < 0 ? '↓' + Math.abs(t) : '±0';
  return '<span class="commit-trend' + (t > 0 ? ' is-up' : t < 0 ? ' is-down' : '') + '" title="' +
    escapeAttr('Previous 30 days: ' + (c.previous === null || c.previous === undefined ? '—' : c.previous)) + '">' + escapeHtml(text) + '</span>';
}

function commitHeadHtml(c) {
  var today = c && c.today && Number(c.today.total) > 0 ? c.today : null;
  return '<div class="commit-head">' + commitRingHtml(c) + '<div class="commit-meta"><p class="commit-label">' +
    escapeHtml(c && c.label ? c.label : 'Not enough data yet') + ' ' + trendHtml(c) + '</p><p class="commit-window">Last 30 days</p>' +
    (today ? '<p class="commit-today">' + escapeHtml('Today ' + today.points + ' / ' + today.total + ' pts') + '</p>' : '') + '</div></div>';
}

var PART_UNITS = { daily: 'day', weekly: 'week', monthly: 'month' };

function commitPartsHtml(c) {
  var parts = c && Array.isArray(c.parts) ? c.parts : [];
  return '<table class="commit-parts"><thead><tr><th scope="col">Your goals</th><th scope="col">Done</th></tr></thead><tbody>' +
    parts.map(function (part) {
      var n = Number(part.count) || 0;
      var pct = typeof part.completion === 'number' ? part.completion : null;
      return '<tr><th scope="row"><span class="commit-part-name">' + escapeHtml(PERIOD_NAMES[part.period] || part.period) + '</span>' +
        '<span class="commit-part-count">' + escapeHtml(n > 0 ? plural(n, PART_UNITS[part.period] || 'period') : 'None yet') + '</span></th>' +
        '<td><span class="commit-bar"><i style="width:' + (pct === null ? 0 : pct) + '%"></i></span><span class="commit-pct">' +
        escapeHtml(pct === null ? '—' : pct + '%') + '</span></td></tr>';
    }).join('') + '</tbody></table>';
}

function commitmentExplanation(c) {
  var parts = (c && Array.isArray(c.parts) ? c.parts : []).filter(function (p) { return typeof p.completion === 'number'; });
  if (!parts.length || !c || typeof c.score !== 'number') {
    return 'Your score starts once you complete or fail a goal, and updates every time you do.';
  }
  var name = function (p) { return (PERIOD_NAMES[p.period] || p.period).toLowerCase(); };
  var out = ['You completed ' + c.score + '% of your goals over the last 30 days, weighted by importance.'];
  if (parts.length === 1) out.push('Only your ' + name(parts[0]) + ' goals have results so far.');
  else {
    var first = PERIOD_NAMES[parts[0].period] || parts[0].period;
    out.push(first + ' goals count most, ' + parts.slice(1).map(function (p) { return 'then ' + name(p); }).join(', ') + '.');
    var hi = parts[0];
    var lo = parts[0];
    parts.forEach(function (p) {
      if (p.completion > hi.completion) hi = p;
      if (p.completion < lo.completion) lo = p;
    });
    if (hi.completion - lo.completion >= 15) out.push('Your ' + name(lo) + ' goals (' + lo.completion + '%) are holding it back.');
  }
  if (c.today && Number(c.today.total) > 0) {
    out.push('Today you are at ' + c.today.points + ' of ' + c.today.total + ' points; each goal you complete raises the score.');
  }
  return out.join(' ');
}

function commitChartHtml(c) {
  var series = c && Array.isArray(c.series) ? c.series : [];
  if (!series.some(function (d) { return typeof d.value === 'number'; })) return '';
  return '<figure class="commit-chart"><figcaption>Daily completion · last 30 days</figcaption><div class="commit-bars">' + series.map(function (d) {
    if (typeof d.value !== 'number') return '<span class="commit-col is-flat"></span>';
    return '<span class="commit-col" style="height:' + Math.max(d.value, 4) + '%" title="' + escapeAttr(d.date + ': ' + d.value + '%') + '"></span>';
  }).join('') + '</div></figure>';
}

function commitMissedHtml(c) {
  var m = c && c.mostMissed;
  if (!m) return '';
  return '<div class="commit-missed"><span class="eyebrow">Most missed</span><strong>' + escapeHtml(m.label) + '</strong><span>' +
    escapeHtml('missed ' + m.missed + ' of the last ' + plural(Number(m.applied) || 0, 'day')) + '</span></div>';
}

function commitInsightHtml(c) {
  var i = c && c.insight;
  if (!i) return '';
  return '<p class="commit-insight">' + escapeHtml('In weeks scoring above 80 you averaged ' + fmtPnl(i.highAvgPnl) + '; in weeks below 50, ' +
    fmtPnl(i.lowAvgPnl) + ' (' + i.highWeeks + ' and ' + plural(Number(i.lowWeeks) || 0, 'week') + ').') + '</p>';
}

function commitmentWidgetHtml() {
  var s = goalsState.status;
  if (!s) return goalsLoadingHtml('Loading goals…');
  if (!hasEnabledGoal(s)) return goalsSetupHtml();
  var c = s.commitment || {};
  return '<button type="button" class="commit-card" data-g="commit-detail" aria-label="Commitment score details">' + commitHeadHtml(c) +
    commitPartsHtml(c) + '<span class="commit-wide">' + commitChartHtml(c) + commitMissedHtml(c) + '</span></button>';
}

function commitmentExpandedHtml() {
  var s = goalsState.status;
  if (!s) return goalsLoadingHtml('Loading goals…');
  var c = s.commitment || {};
  return '<div class="commit-expanded">' + commitHeadHtml(c) + commitPartsHtml(c) + '<p class="commit-explain">' +
    escapeHtml(commitmentExplanation(c)) + '</p>' + commitChartHtml(c) + commitMissedHtml(c) + commitInsightHtml(c) + '</div>';
}

// ---- Goals progress ------------------------------------------------------------------------------

function loadGoalsCalendar() {
  var request = desktop.invoke('read_goals_calendar', { monthKey: goalsCal.month });
  goalsCal.request = request;
  return request.then(function (reply) {
    if (goalsCal.request !== request) return;
    goalsCal.request = null;
    goalsCal.data = reply && typeof reply === 'object' ? reply : null;
    goalsCal.error = null;
    if (goalsCal.data) goalsCal.month = goalsCal.data.month;
    calendarArrived();
  }, function (error) {
    if (goalsCal.request !== request) return;
    goalsCal.request = null;
    goalsCal.error = errText(error);
    renderGoalSurfaces();
  });
}

// A calendar reply redraws once the reward of a just-ticked goal has played.
function calendarArrived() {
  var wait = goalsState.deferCalendarRender ? goalsState.rewardUntil - goalsNow() : 0;
  goalsState.deferCalendarRender = false;
  var draw = function () {
    renderGoalSurfaces();
    renderGoalsDayDialog();
  };
  if (wait > 0) setTimeout(draw, wait);
  else draw();
}

function dayShare(d) {
  if (!d || !(Number(d.total) > 0)) return 0;
  if (d.state === 'complete') return 100;
  if (Number(d.pointsTotal) > 0) return Math.round(100 * (Number(d.points) || 0) / Number(d.pointsTotal));
  return Math.round(100 * (Number(d.done) || 0) / Number(d.total));
}

function dayCellLines(d) {
  var date = formatDate(d.date, 'weekdayShort');
  if (!(Number(d.total) > 0)) return [date + ': ' + (CAL_DAY_TEXT[d.state] || '')];
  var lines = [date + ': ' + d.done + ' of ' + d.total + ' goals done' + (Number(d.pointsTotal) > 0 ? ' · ' + d.points + ' / ' + d.pointsTotal + ' pts' : '')];
  (Array.isArray(d.goals) ? d.goals : []).forEach(function (g) {
    var mark = g.state === 'done' ? '✓' : g.state === 'failed' ? '✗' : g.state === 'late' ? '✗ late:' : '○';
    lines.push(mark + ' ' + g.label);
  });
  return lines;
}

function goalsProgressHtml() {
  if (!goalsCal.data && !goalsCal.request && !goalsCal.error) loadGoalsCalendar();
  ensureGoals();
  var cal = goalsCal.data;
  if (!cal) return '<p class="goals-loading">' + escapeHtml(goalsCal.error || 'Loading goals progress…') + '</p>';
  if (!cal.hasDailyGoals) {
    return '<div class="goals-empty"><p>Add daily goals to see which ones you complete each day.</p>' +
      '<button type="button" class="btn accent-btn goals-set" data-g="open-goals" data-period="daily">Set goals</button></div>';
  }
  var dots = goalsPrefs().goalsCalendarStyle === 'dots';
  var cells = '';
  for (var i = 0; i < (Number(cal.weekdayOffset) || 0); i++) cells += '<span class="gp-cell is-blank"></span>';
  (Array.isArray(cal.days) ? cal.days : []).forEach(function (d) {
    if (d.state === 'future') {
      cells += '<span class="gp-cell is-future">' + (dots ? '' : escapeHtml(String(d.day))) + '</span>';
      return;
    }
    var lines = dayCellLines(d);
    var pop = goalPop('gp-complete:' + d.date, d.state === 'complete');
    cells += '<button type="button" class="gp-cell state-' + escapeAttr(d.state) + (d.today ? ' is-today' : '') + pop.cls + '"' +
      ' data-g="gp-day" data-day="' + escapeAttr(d.date) + '" title="' + escapeAttr(lines.join('\n')) + '" aria-label="' + escapeAttr(lines.join('; ')) + '"' +
      tweenRing('gp:' + d.date, dayShare(d)).replace(' style="', ' style="' + pop.style) + '>' +
      (dots ? '' : '<span class="gp-num">' + escapeHtml(String(d.day)) + '</span>') + (Number(d.failed) > 0 ? '<i class="gp-failed"></i>' : '') + '</button>';
  });
  var s = goalsState.status;
  var todayCell = (cal.days || []).find(function (d) { return d.today; });
  var tp = s && s.day && Number(s.day.total) > 0 ? s.day : todayCell && Number(todayCell.total) > 0 ? todayCell : null;
  var current = !cal.next;
  var streak = s && s.streaks && typeof s.streaks.daily === 'number' ? s.streaks.daily : 0;
  var monthName = cal.label ? String(cal.label).split(' ')[0] : '';
  var side = '<div class="gp-side"><div class="gp-rings">' +
    '<div class="gp-ring-box"><span class="gp-ring"' + tweenRing('gp-today', tp ? Math.round(100 * tp.done / tp.total) : 0) + '><b>' +
    (tp ? escapeHtml(tp.done + '/' + tp.total) : '—') + '</b></span><span class="gp-cap">' + (tp ? 'Today' : 'Today: no goals apply') + '</span></div>' +
    '<div class="gp-ring-box"><span class="gp-ring"' + tweenRing('gp-month:' + cal.month, typeof cal.percent === 'number' ? cal.percent : 0) + '><b>' +
    (typeof cal.percent === 'number' ? tweenNum('gp-month:' + cal.month, cal.percent) + '%' : '—') + '</b></span><span class="gp-cap">' +
    escapeHtml(current ? 'This month' : monthName) + '</span></div></div>' +
    '<dl class="gp-figures"><div><dt>Perfect days</dt><dd>' + tweenNum('gp-days:' + cal.month, Number(cal.completeDays) || 0) + '</dd></div>' +
    '<div><dt>Streak</dt><dd>' + escapeHtml(plural(streak, 'day')) + '</dd></div></dl>' +
    '<p class="gp-legend"><span class="gp-key is-all"></span>All <span class="gp-key is-some"></span>Some <span class="gp-key is-none"></span>None</p></div>';
  return '<div class="gp-widget' + (dots ? ' is-dots' : '') + '"><div class="gp-month"><div class="gp-nav">' +
    '<button type="button" class="gp-step" data-g="gp-month" data-month="' + escapeAttr(cal.previous || '') + '" aria-label="Goals: month before">‹</button>' +
    '<strong class="gp-label">' + escapeHtml(cal.label) + '</strong>' +
    '<button type="button" class="gp-step" data-g="gp-month" data-month="' + escapeAttr(cal.next || '') + '" aria-label="Goals: month after"' + (cal.next ? '' : ' disabled') + '>›</button></div>' +
    (dots ? '' : '<div class="gp-weekdays" aria-hidden="true"><span>M</span><span>T</span><span>W</span><span>T</span><span>F</span><span>S</span><span>S</span></div>') +
    '<div class="gp-grid">' + cells + '</div></div>' + side + '</div>';
}

function goalsProgressSettingsHtml() {
  if (typeof widgetSettingsButton !== 'function' || typeof radios !== 'function') return '';
  return widgetSettingsButton('goalsProgress', 'Goals progress display', '<p class="settings-title">Show the month as</p>' +
    radios('goals-cal-style', 'goalsCalendarStyle', [['dates', 'Calendar with dates'], ['dots', 'Dots']], 'goalsProgress') +
    '<p class="settings-note">Saved on this device.</p>');
}

function renderGoalsDayDialog() {
  var dialog = document.getElementById('goals-day-dialog');
  if (!dialog || !dialog.open || !goalsCal.dayOpen) return;
  var d = calendarDayOf(goalsCal.dayOpen) || { date: goalsCal.dayOpen, total: 0, goals: [] };
  var n = Number(d.total) || 0;
  var p = { period: 'daily', key: d.date, current: !!d.today, weekendOff: d.weekendOff, goals: d.goals || [] };
  dialog.innerHTML = '<div class="gd-head"><h2>' + escapeHtml(formatDate(d.date, 'fullNoYear')) + '</h2>' +
    '<button type="button" class="dialog-x" data-g="close-dialog" aria-label="Close">×</button></div>' +
    '<p class="gd-count">' + escapeHtml(n > 0 ? d.done + ' of ' + plural(n, 'goal') + ' done' : 'No daily goals applied on this day') + '</p>' +
    (n > 0 ? goalRowsHtml(p) : '') +
    '<div class="gd-foot"><button type="button" class="btn" data-g="day-recap" data-day="' + escapeAttr(d.date) + '">Open daily recap</button></div>';
}

function openGoalsDayDialog(day) {
  var dialog = goalsDialogShell('goals-day-dialog', 'goals-day-dialog');
  goalsCal.dayOpen = day;
  if (!dialog.open) dialog.showModal();
  renderGoalsDayDialog();
}

// One dialog element per id, created once; a click on its backdrop closes it.
function goalsDialogShell(id, cls) {
  var dialog = document.getElementById(id);
  if (dialog) return dialog;
  dialog = document.createElement('dialog');
  dialog.id = id;
  dialog.className = 'goals-dlg ' + cls;
  dialog.addEventListener('click', function (event) {
    if (event.target === dialog) dialog.close();
  });
  document.body.appendChild(dialog);
  return dialog;
}

// The details view of a goals widget follows new replies.
function refreshGoalsDetail() {
  var detail = document.getElementById('widget-detail-dialog');
  if (!detail || !detail.open) return;
  var id = detail.getAttribute('data-widget');
  var body = detail.querySelector('.expanded-widget-content');
  if (id === 'commitment' && body) body.innerHTML = commitmentExpandedHtml();
  else if (id === 'goalsProgress' && body) body.innerHTML = goalsProgressHtml();
  else return;
  syncGoalTweens();
}

// ---- Wraps of the dashboard ----------------------------------------------------------------------

var goalsWidgetContent = widgetContent;
widgetContent = function (id) {
  if (id === 'goals') return goalsWidgetHtml();
  if (id === 'commitment') return commitmentWidgetHtml();
  if (id === 'goalsProgress') return goalsProgressHtml();
  return goalsWidgetContent.apply(this, arguments);
};

var goalsWidgetHtmlBase = widgetHtml;
widgetHtml = function (id) {
  var html = goalsWidgetHtmlBase.apply(this, arguments);
  if ((id !== 'goals' && id !== 'commitment' && id !== 'goalsProgress') || dashboardUi.editing) return html;
  var gear = id === 'goalsProgress' ? goalsProgressSettingsHtml()
    : '<button type="button" class="widget-gear goals-gear" data-g="open-goals" data-period="daily" aria-label="Personal goals settings" title="Personal goals settings">' +
      (typeof GEAR_ICON === 'string' ? GEAR_ICON : '⚙') + '</button>';
  return html.replace('<div class="widget-controls">', '<div class="widget-controls">' + gear);
};

var goalsRenderDashboard = renderDashboard;
renderDashboard = function () {
  var result = goalsRenderDashboard.apply(this, arguments);
  syncGoalTweens();
  return result;
};

var goalsRefreshSnapshot = refreshSnapshot;
refreshSnapshot = function () {
  return Promise.resolve(goalsRefreshSnapshot.apply(this, arguments)).then(function (result) {
    refreshGoals();
    var dialog = document.getElementById('recap-dialog');
    if (dialog && dialog.open && recapEditor.data) openRecap(recapEditor.period, recapEditor.key, { keepDrafts: true });
    return result;
  });
};

if (typeof decorateSidebarWidget === 'function') {
  var goalsDecorateSidebar = decorateSidebarWidget;
  decorateSidebarWidget = function (card) {
    var out = goalsDecorateSidebar.apply(this, arguments) || card;
    if (out && out.getAttribute && out.getAttribute('data-widget') === 'commitment') {
      var body = out.querySelector('.widget-body');
      if (body) body.innerHTML = commitmentWidgetHtml();
    }
    return out;
  };
}

var GOALS_EXPLANATIONS = {
  goals: 'Personal goals for today, this week and this month across all accounts, with streaks of fully completed periods.',
  commitment: 'How much of your goals you completed over the last 30 days, across all accounts, with High-weight goals counting more. ' +
    'Daily goals count most, then weekly, then monthly. It updates in real time: a goal counts as soon as you mark it done or ✗. ' +
    'Goals you have not answered yet only count once their day, week or month is over, so a new day never lowers the score by itself. ' +
    'Earlier days count when they had trades or goals you marked.',
  goalsProgress: 'Daily goals done each day this month, across all accounts. The ring shows goals done out of goals that applied, up to today.',
};

var goalsDetailExplanation = detailExplanation;
detailExplanation = function (id) {
  if (hasOwn(GOALS_EXPLANATIONS, id)) return GOALS_EXPLANATIONS[id];
  return goalsDetailExplanation.apply(this, arguments);
};

var goalsOpenWidgetDetail = openWidgetDetail;
openWidgetDetail = function (id) {
  if (id === 'goals') {
    if (dashboardUi.editing) return undefined;
    openGoalsDialog('daily');
    return undefined;
  }
  var result = goalsOpenWidgetDetail.apply(this, arguments);
  var detail = document.getElementById('widget-detail-dialog');
  if (detail && (id === 'commitment' || id === 'goalsProgress')) {
    detail.classList.add('goals-detail');
    var body = detail.querySelector('.expanded-widget-content');
    if (body && id === 'commitment') body.innerHTML = commitmentExpandedHtml();
    syncGoalTweens();
  }
  return result;
};

// ---- Finished periods and streak milestones ------------------------------------------------------

var STREAK_MILESTONES = [[7, '7-day streak. A full week of daily goals done.'], [30, '30-day streak. A month of daily goals done.'],
  [100, '100-day streak. Remarkable consistency.']];
var FINISH_PERIODS = [['day', 'daily'], ['week', 'weekly'], ['month', 'monthly']];

function goalsFinish(p) {
  var list = (p && Array.isArray(p.goals) ? p.goals : []).filter(function (g) { return g && g.state !== 'notApplicable'; });
  if (!list.length) return null;
  if (list.some(function (g) { return g.state !== 'done' && g.state !== 'failed' && g.state !== 'late'; })) return null;
  return list.every(function (g) { return g.state === 'done'; }) ? 'perfect' : 'complete';
}

function goalsCelebrated(kind, key) {
  var map = goalsPrefs().goalsCelebrated;
  return !!map && typeof map === 'object' && map[kind] === key;
}

function checkStreakMilestones(status) {
  var streak = status && status.streaks && typeof status.streaks.daily === 'number' ? status.streaks.daily : 0;
  var record = prefMap('streakMilestones');
  var changed = false;
  var reached = null;
  STREAK_MILESTONES.forEach(function (m) {
    var key = String(m[0]);
    if (streak < m[0]) {
      if (hasOwn(record, key)) {
        delete record[key];
        changed = true;
      }
    } else if (!hasOwn(record, key)) {
      record[key] = status.today || deviceDayKey();
      changed = true;
      reached = m;
    }
  });
  if (changed) saveGoalsPrefs();
  if (reached) (typeof tradesToast === 'function' ? tradesToast : showToast)(reached[1]);
}

function checkCelebrations(previous, status) {
  var shown = prefMap('goalsCompleteShown');
  var changed = false;
  FINISH_PERIODS.forEach(function (pair) {
    var p = status[pair[0]];
    var kind = pair[1];
    if (!p) return;
    var level = goalsFinish(p);
    var recorded = typeof shown[kind] === 'string' ? shown[kind] : '';
    if (!level) {
      if (recorded.split('|')[0] === p.key) {
        delete shown[kind];
        changed = true;
      }
      return;
    }
    var mark = p.key + '|' + level;
    if (mark === recorded) return;
    shown[kind] = mark;
    changed = true;
    var before = previous && previous[pair[0]];
    if (before && before.key === p.key && goalsFinish(before) !== level && goalsState.celebrations.indexOf(kind) === -1) {
      goalsState.celebrations.push(kind);
      if (kind === 'daily' && level === 'perfect') goalsPrefs().perfectDayShown = p.key;
    }
  });
  if (changed) {
    saveGoalsPrefs();
    showGoalsCelebrations();
  }
}

var celebrationRetry = 0;

function showGoalsCelebrations() {
  if (!goalsState.celebrations.length) return;
  if (document.querySelector('dialog[open]:not(.qx-celebrate)')) {
    clearTimeout(celebrationRetry);
    celebrationRetry = setTimeout(showGoalsCelebrations, 250);
    return;
  }
  var kind = goalsState.celebrations.shift();
  var s = goalsState.status || {};
  var field = { daily: 'day', weekly: 'week', monthly: 'month' }[kind];
  var p = s[field];
  if (p && goalsFinish(p) && !goalsCelebrated(kind, p.key)) {
    prefMap('goalsCelebrated')[kind] = p.key;
    saveGoalsPrefs();
    var item = { goals: { period: kind, p: p, streak: s.streaks ? s.streaks[kind] : null } };
    if (typeof showcase === 'object' && showcase && Array.isArray(showcase.queue) && typeof nextToast === 'function') {
      showcase.queue.push(item);
      nextToast();
    } else {
      goalsOwnToast(item.goals);
    }
  }
  if (goalsState.celebrations.length) showGoalsCelebrations();
}

// Without the showcase's queue, finished periods show in a toast of our own, one at a time.
var goalsToastQueue = [];

function goalsOwnToast(item) {
  if (item) goalsToastQueue.push(item);
  var el = document.getElementById('goals-toast');
  if (el && el.classList.contains('show')) return;
  var next = goalsToastQueue.shift();
  if (!next) return;
  if (!el) {
    el = document.createElement('div');
    el.id = 'goals-toast';
    el.className = 'goals-toast';
    el.setAttribute('role', 'status');
    document.body.appendChild(el);
  }
  el.innerHTML = goalsCelebrationHtml(next.p, next.period, next.streak, false);
  el.classList.add('show');
  setTimeout(function () {
    el.classList.remove('show');
    goalsOwnToast(null);
  }, 4000);
}

function gcGoalHtml(g) {
  var mark = g.state === 'done' ? '✓' : g.state === 'failed' ? '✗' : goalsSvg(GOALS_ICONS.clock, 'g-clock', 12);
  return '<li class="gc-goal state-' + escapeAttr(g.state) + '"><span class="gc-mark">' + mark + '</span>' + escapeHtml(g.label) + '</li>';
}

var CONFETTI_COLOURS = ['#30d158', '#0a84ff', '#ff9f0a', '#ff453a', '#bf5af2'];

function goalsCelebrationHtml(p, kind, streak, compact) {
  var level = goalsFinish(p);
  if (!level) return '';
  var unit = PERIOD_UNIT[kind] || kind;
  var list = p.goals.filter(function (g) { return g.state !== 'notApplicable'; });
  var n = list.length;
  var perfect = level === 'perfect';
  var count = (perfect ? 'All ' + n + ' ' + kind + ' ' + (n === 1 ? 'goal' : 'goals') + ' done'
    : (Number(p.done) || 0) + ' of ' + n + ' ' + kind + ' ' + (n === 1 ? 'goal' : 'goals') + ' done') + (compact ? '' : ' · +' + (Number(p.points) || 0) + ' pts');
  var confetti = '';
  for (var i = 0; i < 22; i++) {
    confetti += '<i style="--i:' + i + ';background:' + CONFETTI_COLOURS[i % 5] + '"></i>';
  }
  return '<div class="gc-card' + (perfect ? ' is-perfect' : ' is-complete') + (compact ? ' is-compact' : '') + '">' +
    '<span class="gc-art">' + goalsSvg(perfect ? GOALS_ICONS.trophy : finishIcon, 'gc-icon', 32) + '</span>' +
    '<span class="gc-confetti" aria-hidden="true">' + confetti + '</span>' +
    '<strong class="gc-title">' + escapeHtml(perfect ? 'Perfect ' + unit : unit.charAt(0).toUpperCase() + unit.slice(1) + ' complete!') + '</strong>' +
    '<span class="gc-count">' + escapeHtml(count) + '</span>' +
    (compact ? '' : '<ul class="gc-goals">' + list.map(gcGoalHtml).join('') + '</ul>') +
    (!compact && perfect && Number(streak) > 1 ? '<span class="gc-streak">' + escapeHtml(streak + '-' + unit + ' streak') + '</span>' : '') + '</div>';
}

function claimGoalsCelebration(kind, p) {
  var level = goalsFinish(p);
  if (!level || !p) return;
  prefMap('goalsCompleteShown')[kind] = p.key + '|' + level;
  prefMap('goalsCelebrated')[kind] = p.key;
  var s = goalsState.status;
  if (kind === 'daily' && level === 'perfect' && s && s.today === p.key) goalsPrefs().perfectDayShown = p.key;
  saveGoalsPrefs();
  var field = { daily: 'day', weekly: 'week', monthly: 'month' }[kind];
  if (s && s[field] && s[field].key === p.key) {
    goalsState.celebrations = goalsState.celebrations.filter(function (k) { return k !== kind; });
  }
}

// ---- Today panel ---------------------------------------------------------------------------------

var WEEK_DOT_TEXT = { complete: 'all goals done', partial: 'some goals done', missed: 'goals missed', open: 'in progress', none: 'no goals', future: 'to come' };
var LATE_NIGHT_HOUR = 4;
var GLOW_MS = 1800;
var UNLOCK_MS = 1150;
var RELOCK_MS = 1500;

function loadWeekCalendar() {
  var s = goalsState.status;
  if (!s || !isDayKey(s.today)) return;
  if ((goalsState.weekCal && goalsState.weekCal.today === s.today) || goalsState.weekCalRequest) return;
  var months = [];
  weekDayKeys(s.today).forEach(function (k) { if (months.indexOf(k.slice(0, 7)) === -1) months.push(k.slice(0, 7)); });
  var today = s.today;
  var request = Promise.all(months.map(function (m) { return desktop.invoke('read_goals_calendar', { monthKey: m }); }));
  goalsState.weekCalRequest = request;
  request.then(function (replies) {
    if (goalsState.weekCalRequest !== request) return;
    goalsState.weekCalRequest = null;
    var days = {};
    replies.forEach(function (r) { (r && Array.isArray(r.days) ? r.days : []).forEach(function (d) { days[d.date] = d; }); });
    goalsState.weekCal = { today: today, days: days };
    redrawWeekDots();
  }, function () {
    if (goalsState.weekCalRequest === request) goalsState.weekCalRequest = null;
  });
}

// Calendar replies redraw only the dots and a picked day, so animations elsewhere run on.
function redrawWeekDots() {
  var panel = document.querySelector('.gt-panel');
  if (!panel || !goalsState.status) return;
  var col = panel.querySelector('.gt-day-col');
  if (col) col.outerHTML = dayColumnHtml(goalsState.status);
  syncGoalTweens();
}

function dayState(s, key) {
  if (key === s.today) {
    var d = s.day || {};
    if (!(Number(d.total) > 0)) return 'none';
    if (d.done === d.total) return 'complete';
    if (d.done > 0) return 'partial';
    if (d.failed > 0) return 'missed';
    return 'open';
  }
  if (key > s.today) return 'future';
  var cell = goalsState.weekCal && goalsState.weekCal.days[key];
  return cell ? cell.state : 'none';
}

function weekDotsHtml(s) {
  var picked = goalsState.viewDay;
  return '<div class="gt-dots">' + weekDayKeys(s.today).map(function (key, i) {
    var st = dayState(s, key);
    if (i >= 5 && (st === 'none' || st === 'future')) return '';
    var letter = 'MTWTFSS'.charAt(i);
    var share = key === s.today ? (st === 'complete' ? 100 : dayShare({ state: st, total: s.day.total, done: s.day.done, points: s.day.points, pointsTotal: s.day.pointsTotal }))
      : dayShare(goalsState.weekCal && goalsState.weekCal.days[key]);
    var cls = 'gt-dot state-' + st + (key === s.today ? ' is-today' : '') + (picked === key ? ' is-picked' : '');
    var text = WEEK_DOT_TEXT[st];
    if (st === 'future') return '<span class="' + cls + '" aria-label="' + escapeAttr(formatDate(key, 'weekday') + ': ' + text) + '"><span class="gt-ring"></span><span class="gt-letter">' + letter + '</span></span>';
    var pop = goalPop('wd-complete:' + key, st === 'complete');
    var name = key === s.today ? 'today' : formatDate(key, 'weekday');
    return '<button type="button" class="' + cls + pop.cls + '" style="' + pop.style + '" data-g="pick-day" data-day="' + escapeAttr(key) + '" title="' +
      escapeAttr('Show ' + name + '\u2019s goals') + '" aria-label="' + escapeAttr(formatDate(key, 'weekday') + ': ' + text) + '">' +
      '<span class="gt-ring"' + tweenRing('wd:' + key, share) + '>' + (st === 'complete' ? goalsSvg(GOALS_ICONS.star, 'gt-star', 10) : '') + '</span>' +
      '<span class="gt-letter">' + letter + '</span></button>';
  }).join('') + '</div>';
}

function todayHeroHtml(s) {
  var d = s.day || {};
  var goals = (Array.isArray(d.goals) ? d.goals : []).filter(function (g) { return g.state !== 'notApplicable'; });
  var ordered = goals.filter(function (g) { return g.state === 'done'; }).concat(goals.filter(function (g) { return g.state !== 'done'; }));
  var total = Number(d.pointsTotal) || 0;
  var points = Number(d.points) || 0;
  var segs = ordered.map(function (g) {
    return '<i class="gt-seg' + (g.state === 'done' ? ' is-done' : '') + '" style="flex:' + (Number(g.weight) || 2) + '"></i>';
  }).join('');
  var fill = total > 0 ? Math.round(100 * points / total) : 0;
  var left = total - points;
  var allDone = goals.length > 0 && goals.every(function (g) { return g.state === 'done'; });
  var nudge = !(total > 0) ? (d.weekendOff ? 'Weekend: daily goals are off' : 'No goals apply today')
    : (allDone ? '★ ' : '') + (left > 0 ? left + ' ' + (left === 1 ? 'pt' : 'pts') + ' to a perfect day' : 'Perfect day');
  var streak = s.streaks && typeof s.streaks.daily === 'number' ? s.streaks.daily : 0;
  var flameLevel = streak >= 100 ? 3 : streak >= 30 ? 2 : streak >= 7 ? 1 : 0;
  var p = goalsPrefs();
  if (allDone && p.perfectDayShown !== s.today) {
    p.perfectDayShown = s.today;
    saveGoalsPrefs();
    if (motionOk()) goalsState.celebrateAt = goalsNow();
  }
  var glowAge = goalsNow() - goalsState.celebrateAt;
  var glow = glowAge < GLOW_MS ? ' is-glowing" style="--glow-delay:-' + Math.round(glowAge) + 'ms' : '';
  var c = s.commitment || {};
  return '<div class="gt-hero' + glow + '">' +
    '<div class="gt-date"><span class="eyebrow">TODAY</span><strong>' + escapeHtml(formatDate(s.today, 'fullNoYear')) + '</strong></div>' +
    '<div class="gt-points"><strong class="gt-pts">' + tweenNum('pts:' + s.today, points) + ' / ' + escapeHtml(String(total)) + ' pts</strong>' +
    '<span class="gt-bar"><span class="gt-segs">' + segs + '</span><span class="gt-fill"' + tweenRing('bar:' + s.today, fill, 910) + '></span></span>' +
    '<span class="gt-nudge">' + escapeHtml(nudge) + '</span></div>' +
    '<span class="gt-streak flame-' + flameLevel + '" title="Days in a row with every daily goal done">' + goalsSvg(flameIcon, 'g-flame', 16) +
    '<b>' + tweenNum('streak:daily', streak) + '</b> day streak</span>' +
    '<span class="gt-commit-wrap"><button type="button" class="gt-commit" data-g="commit-pop" aria-expanded="' + (goalsState.commitOpen ? 'true' : 'false') + '">' +
    commitRingHtml(c, 'is-small') + '<span class="gt-commit-text"><span>' + escapeHtml(c.label || 'Not enough data yet') + ' ' + trendHtml(c) + '</span><span class="eyebrow">Commitment</span></span></button>' +
    (goalsState.commitOpen ? '<div class="gt-commit-pop" role="dialog" aria-label="How the Commitment score works"><strong>How the Commitment score works</strong>' +
      ((Array.isArray(c.parts) && c.parts.length) ? commitPartsHtml(c) : '') + '<p>' + escapeHtml(commitmentExplanation(c)) + '</p></div>' : '') + '</span>' +
    '<button type="button" class="btn gt-edit" data-g="open-goals" data-period="daily">Edit goals</button></div>';
}

function dayColumnHtml(s) {
  var picked = goalsState.viewDay;
  if (picked && picked !== s.today) {
    var cell = goalsState.weekCal && goalsState.weekCal.days[picked];
    var p = cell ? { period: 'daily', key: picked, current: false, goals: cell.goals || [] } : null;
    return '<section class="gt-col gt-day-col"><div class="gt-col-head"><h3>' + escapeHtml(formatDate(picked, 'weekdayLongShort')) + '</h3>' +
      (cell && cell.total > 0 ? '<span class="goal-tally">' + escapeHtml(cell.done + '/' + cell.total) + '</span>' : '') +
      '<button type="button" class="text-link" data-g="pick-day" data-day="' + escapeAttr(s.today) + '">Back to today</button></div>' + weekDotsHtml(s) +
      (!cell ? '<p class="goals-loading">Loading…</p>' : cell.total > 0 ? goalRowsHtml(p) : '<p class="goal-none">No daily goals applied on this day.</p>') + '</section>';
  }
  var d = s.day || {};
  var goals = shownGoals(d);
  var focus = s.dayFocus && s.dayFocus.text ? String(s.dayFocus.text) : '';
  var hidden = focus && goals.some(function (g) { return String(g.label).trim().toLowerCase() === focus.trim().toLowerCase(); });
  return '<section class="gt-col gt-day-col"><div class="gt-col-head"><h3>Today</h3>' +
    (Number(d.total) > 0 ? tallyHtml(d) : '<span class="goal-tally is-invisible" aria-hidden="true">0/0</span>') + '</div>' + weekDotsHtml(s) +
    (focus && !hidden ? '<p class="gt-focus"><span class="eyebrow">Focus</span>' + escapeHtml(focus) + '</p>' : '') +
    (goals.length ? goalRowsHtml(d) : '<p class="goal-none">No goals apply today. <button type="button" class="text-link" data-g="open-goals" data-period="daily">Set goals</button></p>') +
    '</section>';
}

function monthName(key) {
  return formatDate(key + '-01', 'monthYear');
}

function weekColumnHtml(s) {
  var vw = goalsState.viewWeek;
  var monday = vw ? vw.start : (s.week && s.week.start);
  var first = s.firstTradingDay;
  var canBack = !!monday && !!first && shiftDay(monday, -1) >= first;
  var nav = '<span class="gt-week-nav"><button type="button" class="gt-step" data-g="week-step" data-step="-1" aria-label="Previous week"' +
    (canBack ? '' : ' disabled title="No earlier weeks with trades"') + '>‹</button>' +
    '<button type="button" class="gt-step" data-g="week-step" data-step="1" aria-label="Next week"' + (vw ? '' : ' disabled title="This is the current week"') + '>›</button></span>';
  if (!vw) {
    var w = s.week || {};
    var m = s.month || {};
    var monthShown = shownGoals(m).length > 0;
    return '<section class="gt-col gt-week-col"><div class="gt-col-head"><h3>This week</h3>' + tallyHtml(w) + nav + '</div>' +
      (shownGoals(w).length ? goalRowsHtml(w) : '<p class="goal-none">No weekly goals.</p>') +
      (monthShown ? '<div class="gt-col-head"><h3>This month</h3>' + tallyHtml(m) + '</div>' + goalRowsHtml(m) : '') + '</section>';
  }
  var head = '<div class="gt-col-head"><h3>' + escapeHtml(vw.start ? 'Week of ' + formatDate(vw.start, 'longNoYear') : 'Week') + '</h3>' +
    (vw.data ? tallyHtml(vw.data.week) : '') + '<button type="button" class="text-link" data-g="week-back">Back to this week</button>' + nav + '</div>';
  if (vw.error) return '<section class="gt-col gt-week-col">' + head + '<p class="goals-error">' + escapeHtml(vw.error) + '</p></section>';
  if (!vw.data) return '<section class="gt-col gt-week-col">' + head + '<p class="goals-loading">Loading…</p></section>';
  var pw = vw.data.week;
  var pm = vw.data.month;
  var monthTitle = pm.key === s.currentMonth ? 'This month' : monthName(pm.key);
  return '<section class="gt-col gt-week-col">' + head +
    (shownGoals(pw).length ? goalRowsHtml(pw) : '<p class="goal-none">No weekly goals applied that week.</p>') +
    (shownGoals(pm).length ? '<div class="gt-col-head"><h3>' + escapeHtml(monthTitle) + '</h3>' + tallyHtml(pm) + '</div>' + goalRowsHtml(pm) : '') + '</section>';
}

function stepWeek(step) {
  var s = goalsState.status;
  if (!s) return;
  var from = goalsState.viewWeek && goalsState.viewWeek.start ? goalsState.viewWeek.start : s.week.start;
  var day = shiftDay(from, 7 * step);
  if (day >= s.week.start) {
    goalsState.viewWeek = null;
    renderGoalSurfaces();
    return;
  }
  loadPastWeek(weekKeyOfDay(day), false, weekDayKeys(day)[0]);
}

function loadPastWeek(key, again, monday) {
  var vw = goalsState.viewWeek;
  if (!vw || vw.key !== key) {
    vw = goalsState.viewWeek = { key: key, start: monday || null, data: null, error: null };
    renderGoalSurfaces();
  } else if (!again) return;
  var args = { weekKey: key };
  if (vw.start) args.monthKey = shiftDay(vw.start, 3).slice(0, 7);
  desktop.invoke('read_goals_status', args).then(function (reply) {
    if (!goalsState.viewWeek || goalsState.viewWeek.key !== key) return null;
    var thursdayMonth = shiftDay(reply.week.start, 3).slice(0, 7);
    goalsState.viewWeek.start = reply.week.start;
    if (reply.month.key !== thursdayMonth) {
      return desktop.invoke('read_goals_status', { weekKey: key, monthKey: thursdayMonth });
    }
    return reply;
  }).then(function (reply) {
    if (!reply || !goalsState.viewWeek || goalsState.viewWeek.key !== key) return;
    goalsState.viewWeek.data = { week: reply.week, month: reply.month };
    goalsState.viewWeek.error = null;
    renderGoalSurfaces();
  }, function (error) {
    if (!goalsState.viewWeek || goalsState.viewWeek.key !== key) return;
    goalsState.viewWeek.error = errText(error);
    renderGoalSurfaces();
  });
}

function localHour() {
  return new Date().getHours();
}

function recapsColumnHtml(s) {
  var cards = [];
  var d = s.day || {};
  var missing = typeof dayNoteStatus === 'function' ? (dayNoteStatus() || {}).missingDates : null;
  var yesterday = shiftDay(s.today, -1);
  if (localHour() < LATE_NIGHT_HOUR && !d.recap && Array.isArray(missing) && missing.indexOf(yesterday) !== -1) {
    cards.push(recapWriteCard('daily', yesterday, 'Daily recap · ' + formatDate(yesterday, 'weekday'),
      'Still open from yesterday. Close the day before you sleep.', 'Write recap'));
  } else if (d.recap) {
    cards.push(recapWrittenCard('daily', s.today, 'Daily recap · ' + formatDate(s.today, 'weekday'), d.recap));
  } else {
    var sum = d.summary || {};
    var line = Number(sum.trades) > 0 ? plural(Number(sum.trades), 'trade') + ' today · ' + (sum.netPnl === null || sum.netPnl === undefined ? '—' : fmtPnl(sum.netPnl))
      : 'How did today go?';
    cards.push(recapWriteCard('daily', s.today, 'Daily recap · ' + formatDate(s.today, 'weekday'), line, 'Write recap'));
  }
  [['weekly', 'week', 'weeklyRecap'], ['monthly', 'month', 'monthlyReview']].forEach(function (row) {
    var kind = row[0];
    var p = s[row[1]] || {};
    var due = (Array.isArray(s.due) ? s.due : []).filter(function (e) { return e.period === kind; });
    var write = kind === 'weekly' ? 'Write recap' : 'Write review';
    due.forEach(function (e) { cards.push(recapWriteCard(kind, e.key, RECAP_TITLES[kind], e.label, write)); });
    if (p.recap) {
      cards.push(recapWrittenCard(kind, p.key, RECAP_TITLES[kind], p.recap));
      return;
    }
    if (due.some(function (e) { return e.key === p.key; })) return;
    var goal = (Array.isArray(p.goals) ? p.goals : []).find(function (g) { return g.kind === row[2]; });
    var opens = p.end ? lastWeekdayKey(p.end) : null;
    if (!goal || !opens || !(s.today < opens)) return;
    var worth = Number(goal.weight) ? ' · worth +' + Number(goal.weight) + ' pts' : '';
    var unlocked = goalsPrefs().recapUnlocked && goalsPrefs().recapUnlocked[kind] === p.key;
    if (unlocked) {
      cards.push(recapWriteCard(kind, p.key, RECAP_TITLES[kind], 'Unlocked early' + worth, write));
      return;
    }
    var relock = goalsState.relock === kind + ':' + p.key;
    cards.push('<div class="gt-recap is-locked' + (relock ? ' is-relocking' : '') + '" data-kind="' + kind + '">' + goalsSvg(GOALS_ICONS.lock, 'gt-lock', 18) +
      '<span class="gt-recap-text"><strong>' + escapeHtml(RECAP_TITLES[kind]) + '</strong><span>' +
      escapeHtml('Opens ' + formatDate(opens, kind === 'weekly' ? 'weekday' : 'weekdayShort') + worth) + '</span></span>' +
      '<button type="button" class="btn gt-unlock" data-g="unlock" data-period="' + kind + '" data-key="' + escapeAttr(p.key) + '">Unlock early</button></div>');
  });
  return '<section class="gt-col gt-recaps-col"><div class="gt-col-head"><h3>Recaps</h3></div>' + cards.join('') + '</section>';
}

function recapWriteCard(kind, key, title, line, action) {
  return '<div class="gt-recap is-open">' + goalsSvg(GOALS_ICONS.pen, 'gt-pen', 18) + '<span class="gt-recap-text"><strong>' + escapeHtml(title) +
    '</strong><span>' + escapeHtml(line) + '</span></span><button type="button" class="btn accent-btn" data-g="open-recap" data-period="' + kind +
    '" data-key="' + escapeAttr(key) + '">' + escapeHtml(action) + '</button></div>';
}

function starsHtml(rating) {
  var r = Number(rating) || 0;
  if (!r) return '';
  var out = '';
  for (var i = 1; i <= 5; i++) out += '<span class="' + (i <= r ? 'is-lit' : '') + '">★</span>';
  return '<span class="g-stars" aria-label="' + escapeAttr(r + ' of 5') + '">' + out + '</span>';
}

function recapWrittenCard(kind, key, title, recap) {
  var snippet = recap && recap.snippet ? String(recap.snippet).split('\n')[0] : '';
  return '<div class="gt-recap is-written">' + goalsSvg(finishIcon, 'gt-check', 18) + '<span class="gt-recap-text"><strong>' + escapeHtml(title) + '</strong>' +
    starsHtml(recap && recap.rating) + '<span class="gt-snippet">' + escapeHtml(snippet || 'Written') + '</span></span>' +
    '<span class="gt-recap-acts"><button type="button" class="btn" data-g="open-recap" data-edit="1" data-period="' + kind + '" data-key="' + escapeAttr(key) + '">Edit</button>' +
    '<button type="button" class="btn" data-g="undo-recap" data-period="' + kind + '" data-key="' + escapeAttr(key) + '">Undo</button></span></div>';
}

function todayPanelHtml() {
  var s = goalsState.status;
  if (!s) {
    ensureGoals();
    return '<div class="gt-panel is-loading"><div class="gt-hero"><div class="gt-date"><span class="eyebrow">TODAY</span><strong>' +
      escapeHtml(formatDate(deviceDayKey(), 'fullNoYear')) + '</strong></div><p class="goals-loading">' +
      escapeHtml(goalsState.error || 'Loading today\'s goals…') + '</p></div></div>';
  }
  if ((!goalsState.weekCal || goalsState.weekCal.today !== s.today) && !goalsState.weekCalRequest) setTimeout(loadWeekCalendar, 0);
  return '<div class="gt-panel">' + todayHeroHtml(s) + '<div class="gt-columns">' + dayColumnHtml(s) + weekColumnHtml(s) + recapsColumnHtml(s) + '</div></div>';
}

function unlockRecap(kind, key, button) {
  prefMap('recapUnlocked')[kind] = key;
  saveGoalsPrefs();
  var card = button && button.closest('.gt-recap');
  var done = function () {
    renderGoalSurfaces();
    openRecap(kind, key);
  };
  if (card && motionOk()) {
    card.classList.add('is-unlocking');
    setTimeout(done, UNLOCK_MS);
  } else done();
}

// ---- Undoing a recap -----------------------------------------------------------------------------

function confirmUndoRecap(kind, key) {
  var s = goalsState.status || {};
  var current = kind === 'weekly' ? s.week : kind === 'monthly' ? s.month : null;
  var opens = current && current.key === key && current.end ? lastWeekdayKey(current.end) : null;
  var relocks = !!opens && s.today < opens;
  var dialog = goalsDialogShell('goals-undo-dialog', 'goals-undo');
  dialog.setAttribute('role', 'alertdialog');
  var title = RECAP_TITLES[kind].toLowerCase();
  dialog.innerHTML = '<h2>' + escapeHtml('Undo this ' + title + '?') + '</h2><p>' + escapeHtml('Are you sure? Everything you wrote in it' +
    (kind === 'daily' ? ', the rating and the day\'s notes,' : '') + ' is deleted, and the ' + PERIOD_UNIT[kind] +
    '\'s recap goal is open again. This can\'t be undone.') + '</p>' +
    (relocks ? '<p>' + escapeHtml('It locks again until ' + formatDate(opens, kind === 'weekly' ? 'weekday' : 'weekdayShort') + '.') + '</p>' : '') +
    '<p class="goals-undo-error" role="alert"></p><div class="gd-foot"><button type="button" class="btn" data-g="close-dialog">Cancel</button>' +
    '<button type="button" class="btn danger-btn danger-solid" data-g="undo-confirm" data-period="' + kind + '" data-key="' + escapeAttr(key) + '"' +
    (relocks ? ' data-relock="1"' : '') + '>Undo recap</button></div>';
  if (!dialog.open) dialog.showModal();
  dialog.querySelector('[data-g="close-dialog"]').focus();
}

function runUndoRecap(button) {
  var kind = button.getAttribute('data-period');
  var key = button.getAttribute('data-key');
  var relocks = button.hasAttribute('data-relock');
  var dialog = document.getElementById('goals-undo-dialog');
  button.disabled = true;
  button.textContent = 'Undoing…';
  desktop.invoke('delete_recap', { period: kind, periodKey: key }).then(function () {
    if (relocks) {
      var unlocked = prefMap('recapUnlocked');
      if (unlocked[kind] === key) delete unlocked[kind];
      saveGoalsPrefs();
      goalsState.relock = kind + ':' + key;
      setTimeout(function () {
        goalsState.relock = null;
        renderGoalSurfaces();
      }, RELOCK_MS);
    }
    goalsState.notes.loaded = false;
    if (dialog && dialog.open) dialog.close();
    var recap = document.getElementById('recap-dialog');
    if (recap && recap.open) recap.close();
    if (typeof closeRecapFlow === 'function') closeRecapFlow(kind, key);
    Promise.resolve(refreshSnapshot()).catch(function (error) { desktop.showError(error); });
    refreshGoals();
    renderDashboard();
  }, function (error) {
    var note = dialog && dialog.querySelector('.goals-undo-error');
    if (note) note.textContent = errText(error);
    button.disabled = false;
    button.textContent = 'Undo recap';
  });
}

// ---- Notes timeline ------------------------------------------------------------------------------

var NOTES_PAGE = 30;
var NOTES_SEARCH_MS = 250;
var notesSearchTimer = 0;

function loadRecapNotes(reset) {
  var n = goalsState.notes;
  var offset = reset ? 0 : n.rows.length;
  var request = desktop.invoke('list_recaps', { query: { period: n.period === 'all' ? null : n.period, query: n.query, offset: offset, limit: NOTES_PAGE } });
  n.request = request;
  n.loading = true;
  redrawNotes();
  return request.then(function (page) {
    if (n.request !== request) return;
    n.request = null;
    n.loading = false;
    n.loaded = true;
    n.error = null;
    var rows = page && Array.isArray(page.rows) ? page.rows : [];
    n.rows = reset ? rows : n.rows.concat(rows);
    n.total = page ? Number(page.total) || 0 : 0;
    n.hasMore = !!(page && page.hasMore);
    redrawNotes();
  }, function (error) {
    if (n.request !== request) return;
    n.request = null;
    n.loading = false;
    n.error = errText(error);
    redrawNotes();
  });
}

function notesListHtml() {
  var n = goalsState.notes;
  if (n.error) return '<p class="goals-error">' + escapeHtml(n.error) + '</p>';
  if (!n.loaded) return '<p class="goals-loading">Loading recaps…</p>';
  if (!n.rows.length) {
    return '<p class="goal-none">' + (n.period !== 'all' || String(n.query).trim() ? 'No recaps match.' : 'No recaps yet. Write one from the Today panel.') + '</p>';
  }
  var out = '';
  var month = null;
  n.rows.forEach(function (r) {
    if (r.month !== month) {
      month = r.month;
      out += '<h4 class="gn-month">' + escapeHtml(monthName(r.month)) + '</h4>';
    }
    out += '<button type="button" class="gn-row" data-g="open-recap" data-edit="1" data-period="' + escapeAttr(r.period) + '" data-key="' + escapeAttr(r.periodKey) + '">' +
      '<span class="gn-top"><strong>' + escapeHtml(r.label) + '</strong><span class="gn-badge">' + escapeHtml(RECAP_TITLES[r.period] || r.period) + '</span>' +
      '<span class="gn-pnl">' + escapeHtml(Number(r.trades) > 0 && r.netPnl !== null && r.netPnl !== undefined ? fmtPnl(r.netPnl) : Number(r.trades) > 0 ? '—' : 'No trades') + '</span>' +
      starsHtml(r.rating) + '</span><span class="gn-snippet">' + escapeHtml(r.snippet || '') + '</span></button>';
  });
  if (n.hasMore) out += '<button type="button" class="btn gn-more" data-g="notes-more"' + (n.loading ? ' disabled' : '') + '>Show more</button>';
  return out;
}

function notesTimelineHtml() {
  var n = goalsState.notes;
  if (!n.loaded && !n.request && !n.error) setTimeout(function () { if (!n.request && !n.loaded) loadRecapNotes(true); }, 0);
  return '<div class="gn-timeline"><div class="gn-controls"><div class="gn-types" role="group" aria-label="Recap type">' +
    [['all', 'All'], ['daily', 'Daily'], ['weekly', 'Weekly'], ['monthly', 'Monthly']].map(function (t) {
      return '<button type="button" data-g="notes-type" data-type="' + t[0] + '" aria-pressed="' + (n.period === t[0] ? 'true' : 'false') + '">' + t[1] + '</button>';
    }).join('') + '</div><input type="search" class="gn-search" data-g="notes-search" placeholder="Search recaps" aria-label="Search recaps" value="' +
    escapeAttr(n.query) + '"></div><div class="gn-list" aria-live="polite">' + notesListHtml() + '</div></div>';
}

function redrawNotes() {
  var list = document.querySelector('.gn-timeline .gn-list');
  if (list) list.innerHTML = notesListHtml();
}

// ---- Goals dialog --------------------------------------------------------------------------------

var GOAL_TABS = [['daily', 'Daily', 'daily', 'Today\'s weight'], ['weekly', 'Weekly', 'weekly', 'This week\'s weight'],
  ['monthly', 'Monthly', 'monthly', 'This month\'s weight']];
var REMOVE_UNDO_MS = 6000;
var INFO_CLOSED_KEY = 'quillmark.goals.infoClosed';

var GOAL_SUGGESTIONS = {
  daily: [['Preparation', [['d-premarket-plan', 'Write a pre-market plan', 3], ['d-news-calendar', 'Check the news calendar before trading', 2],
    ['d-read-recap', 'Read yesterday\'s recap before trading', 2]]],
  ['Execution', [['d-wait-setup', 'Wait for my setup, no impulse entries', 3], ['d-no-revenge', 'No revenge trading', 3],
    ['d-stop-target', 'Stop after hitting my daily target', 2], ['d-screenshot', 'Screenshot every trade', 1]]]],
  weekly: [['Review', [['w-strategy-stats', 'Check my strategy stats', 2]]], ['Preparation', [['w-plan-week', 'Plan next week\'s levels and events', 2]]],
    ['Growth', [['w-backtest', 'Backtest for 2 hours', 2], ['w-lesson', 'Watch or read one trading lesson', 1]]]],
  monthly: [['Review', [['m-costliest-mistakes', 'Review my top 3 costliest mistakes', 3], ['m-compare-strategies', 'Compare strategies and drop the weakest', 2],
    ['m-check-fit', 'Check whether my rules and goals still fit', 2]]], ['Money', [['m-payout', 'Take a payout or withdraw profits', 1]]]],
};

var RECAP_REMINDER_OPTIONS = [[0, 'Never'], [3, 'Last 3 days'], [7, 'Last 7 days'], [14, 'Last 14 days']];

var goalsEditor = { tab: 'daily', adding: false, status: '', pending: null, focus: null, skipBlur: false, drag: null };

function tabInfo(period) {
  return GOAL_TABS.find(function (t) { return t[0] === period; }) || GOAL_TABS[0];
}

function openGoalsDialog(period) {
  if (typeof closeWidgetDetail === 'function') closeWidgetDetail();
  var dialog = document.getElementById('goals-dialog');
  if (!dialog) {
    dialog = goalsDialogShell('goals-dialog', 'goals-editor');
    dialog.setAttribute('aria-labelledby', 'goals-dialog-title');
    dialog.addEventListener('close', function () {
      goalsEditor.adding = false;
      flushGoalRemoval();
    });
  }
  goalsEditor.tab = period && hasOwn(PERIOD_UNIT, period) ? period : goalsEditor.tab;
  goalsEditor.adding = false;
  goalsEditor.status = '';
  renderGoalsDialog();
  if (!dialog.open) dialog.showModal();
  if (!goalsState.status) refreshGoals();
}

function editorGoals(period) {
  var s = goalsState.status;
  var pending = goalsEditor.pending ? goalsEditor.pending.id : null;
  return (s && Array.isArray(s.goals) ? s.goals : []).filter(function (g) { return g.period === period && g.id !== pending; });
}

function weightDots(g) {
  var w = Number(g.weight) || 2;
  return '<span class="ge-weight" role="radiogroup" data-g="weight-group" data-id="' + escapeAttr(g.id) + '" aria-label="' + escapeAttr('Weight of ' + g.label) + '">' +
    [1, 2, 3].map(function (n) {
      return '<button type="button" role="radio" class="ge-dot' + (n <= w ? ' is-on' : '') + '" data-g="weight" data-id="' + escapeAttr(g.id) + '" data-weight="' + n +
        '" title="' + WEIGHT_NAMES[n] + '" aria-label="' + WEIGHT_NAMES[n] + '" aria-checked="' + (n === w ? 'true' : 'false') + '" tabindex="' + (n === w ? '0' : '-1') + '"></button>';
    }).join('') + '</span>';
}

function editorRowHtml(g) {
  var custom = g.kind === 'custom';
  return '<li class="ge-row' + (g.enabled ? '' : ' is-off') + '" data-id="' + escapeAttr(g.id) + '">' +
    '<button type="button" class="ge-handle" data-g="handle" data-id="' + escapeAttr(g.id) + '" aria-label="' + escapeAttr('Reorder ' + g.label + ': drag, or Alt+Up and Alt+Down') + '">⠿</button>' +
    '<span class="ge-name">' + (custom ? '<input type="text" class="ge-label" data-g="rename" data-id="' + escapeAttr(g.id) + '" maxlength="60" aria-label="Goal name" value="' +
      escapeAttr(g.label) + '">' : '<span class="ge-label-text">' + escapeHtml(g.label) + '</span>') +
    '<span class="ge-kind">' + (custom ? 'Custom' : 'Default') + '</span></span>' + weightDots(g) +
    '<button type="button" role="switch" class="ge-switch" data-g="switch" data-id="' + escapeAttr(g.id) + '" aria-checked="' + (g.enabled ? 'true' : 'false') +
    '" aria-label="' + escapeAttr('Enable ' + g.label) + '" title="' + (g.enabled ? 'On' : 'Off') + '"><i></i></button>' +
    (custom ? '<button type="button" class="ge-remove" data-g="remove" data-id="' + escapeAttr(g.id) + '" aria-label="' + escapeAttr('Remove ' + g.label) + '">' + trashIcon + '</button>'
      : '<span class="ge-remove-space"></span>') + '</li>';
}

function userSetting(key) {
  var settings = state && state.data && state.data.settings && typeof state.data.settings === 'object' ? state.data.settings : {};
  return settings[key];
}

function reminderDays() {
  if (typeof recapReminderDays === 'function') return recapReminderDays();
  var v = Number(userSetting('recapReminderDays'));
  return [0, 3, 7, 14].indexOf(v) === -1 || userSetting('recapReminderDays') === undefined ? 7 : v;
}

function infoOpen() {
  try {
    return window.localStorage.getItem(INFO_CLOSED_KEY) !== '1';
  } catch (_) {
    return true;
  }
}

function renderGoalsDialog() {
  var dialog = document.getElementById('goals-dialog');
  if (!dialog) return;
  var s = goalsState.status;
  var head = '<div class="ge-head"><div><h2 id="goals-dialog-title">Goals</h2><p>Weight shows how much a goal counts toward your Commitment score.</p></div>' +
    '<button type="button" class="dialog-x" data-g="close-dialog" aria-label="Close goals">×</button></div>';
  if (!s) {
    dialog.innerHTML = head + '<p class="goals-loading">' + escapeHtml(goalsState.error || 'Loading…') + '</p>';
    return;
  }
  var tab = tabInfo(goalsEditor.tab);
  var tabs = '<div class="ge-tabs" role="tablist">' + GOAL_TABS.map(function (t) {
    var n = editorGoals(t[0]).filter(function (g) { return g.enabled; }).length;
    var on = t[0] === tab[0];
    return '<button type="button" role="tab" class="ge-tab" data-g="tab" data-period="' + t[0] + '" aria-selected="' + (on ? 'true' : 'false') + '" tabindex="' + (on ? '0' : '-1') + '">' +
      t[1] + ' · ' + n + '</button>';
  }).join('') + '</div>';
  var goals = editorGoals(tab[0]);
  var list = goals.length ? '<ul class="ge-list" data-period="' + tab[0] + '">' + goals.map(editorRowHtml).join('') + '</ul>'
    : '<p class="goal-none">' + escapeHtml('No ' + tab[2] + ' goals yet. Add your own or pick a suggestion.') + '</p>';
  var add = goalsEditor.adding
    ? '<input type="text" class="ge-add-field" data-g="add-field" maxlength="60" placeholder="' + escapeAttr('New ' + tab[2] + ' goal') + '" aria-label="' +
      escapeAttr('New ' + tab[2] + ' goal; Enter to add, Escape to cancel') + '">'
    : '<button type="button" class="text-link ge-add" data-g="add-open">' + escapeHtml('+ Add your own ' + tab[2] + ' goal') + '</button>';
  var enabled = goals.filter(function (g) { return g.enabled; });
  var total = enabled.reduce(function (sum, g) { return sum + (Number(g.weight) || 2); }, 0);
  var bar = '<div class="ge-weightbar"><p>' + escapeHtml(tab[3] + ': ' + plural(total, 'point')) + '</p><span class="ge-bar">' + enabled.map(function (g) {
    var w = Number(g.weight) || 2;
    return '<i class="w-' + w + '" style="flex:' + w + '" title="' + escapeAttr(g.label + ': ' + plural(w, 'point')) + '"></i>';
  }).join('') + '</span></div>';
  var weekends = userSetting('dailyGoalsWeekends') === true;
  var days = reminderDays();
  var schedule = '<section class="ge-schedule"><h3>Schedule</h3><div class="ge-setting"><span><strong>Daily goals on weekends</strong>' +
    '<span>Count Saturday and Sunday for daily goals. When off, weekends are skipped in streaks, the calendar and the Commitment score.</span></span>' +
    '<button type="button" role="switch" class="ge-switch" data-g="weekends" aria-checked="' + (weekends ? 'true' : 'false') + '" aria-label="Daily goals on weekends"><i></i></button></div>' +
    '<div class="ge-setting"><span><strong>Ask for missed daily recaps</strong><span>How far back the journal asks for daily recaps you haven\'t written.</span></span>' +
    '<select data-g="reminder" aria-label="Ask for missed daily recaps">' + RECAP_REMINDER_OPTIONS.map(function (o) {
      return '<option value="' + o[0] + '"' + (o[0] === days ? ' selected' : '') + '>' + o[1] + '</option>';
    }).join('') + '</select></div></section>';
  var taken = {};
  (Array.isArray(s.goals) ? s.goals : []).forEach(function (g) { if (g.suggestion) taken[g.suggestion] = true; });
  var suggestions = '<section class="ge-suggestions"><h3>Suggestions</h3>' + GOAL_SUGGESTIONS[tab[0]].map(function (group) {
    return '<h4>' + escapeHtml(group[0]) + '</h4><ul>' + group[1].map(function (sg) {
      var dots = '<span class="ge-weight is-static" aria-label="' + escapeAttr('Weight: ' + WEIGHT_NAMES[sg[2]]) + '" role="img">' +
        [1, 2, 3].map(function (n) { return '<i class="ge-dot' + (n <= sg[2] ? ' is-on' : '') + '"></i>'; }).join('') + '</span>';
      return '<li class="ge-suggestion"><span>' + escapeHtml(sg[1]) + '</span>' + dots + (taken[sg[0]] ? '<span class="ge-added">Added</span>'
        : '<button type="button" class="ge-suggest-add" data-g="suggest" data-key="' + sg[0] + '" aria-label="' + escapeAttr('Add ' + sg[1] + ' (' + WEIGHT_NAMES[sg[2]] + ' weight)') + '">+</button>') + '</li>';
    }).join('') + '</ul>';
  }).join('') + '</section>';
  var pending = goalsEditor.pending;
  var toast = pending ? '<div class="ge-toast"><span>' + escapeHtml('Removed \u201c' + pending.label + '\u201d') + '</span><button type="button" class="text-link" data-g="undo-remove">Undo</button></div>' : '';
  var info = '<details class="ge-info" data-g="info"' + (infoOpen() ? ' open' : '') + '><summary>How the Commitment score works</summary><p>Each goal counts by its weight. ' +
    'The score is how much of that weight you completed over the last 30 days. Unmarked goals count as missed. Results follow process: this shows whether you\'re doing the work.</p></details>';
  dialog.innerHTML = head + tabs + '<div class="ge-body"><div class="ge-main">' + list + add + bar + schedule + '</div>' + suggestions + '</div>' +
    '<p class="ge-status" role="status" aria-live="polite">' + escapeHtml(goalsEditor.status) + '</p>' + toast + info;
  var focus = goalsEditor.focus;
  goalsEditor.focus = null;
  if (focus) {
    var el = dialog.querySelector(focus);
    if (el) el.focus();
  }
}

function goalChange(command, args, doneText, focus) {
  goalsEditor.status = 'Saving…';
  renderGoalsDialog();
  return desktop.invoke(command, args).then(function (reply) {
    goalsEditor.status = doneText || 'Saved';
    goalsEditor.focus = focus || null;
    return refreshGoals().then(function (status) {
      if (!status) renderGoalsDialog();
      return reply;
    });
  }, function (error) {
    goalsEditor.status = errText(error);
    renderGoalsDialog();
    return null;
  });
}

function goalById(id) {
  var s = goalsState.status;
  return (s && Array.isArray(s.goals) ? s.goals : []).find(function (g) { return g.id === id; }) || null;
}

function saveGoalEdit(g, changes, text, focus) {
  var args = { id: g.id, period: g.period, label: g.label, enabled: g.enabled, weight: Number(g.weight) || 2 };
  Object.keys(changes).forEach(function (k) { args[k] = changes[k]; });
  return goalChange('save_personal_goal', args, text, focus);
}

function commitRename(input) {
  var g = goalById(input.getAttribute('data-id'));
  if (!g) return;
  var text = input.value.trim();
  if (!text || text === g.label) {
    input.value = g.label;
    return;
  }
  saveGoalEdit(g, { label: text });
}

function addOwnGoal(text) {
  var label = text.trim();
  if (!label) return;
  goalsEditor.adding = false;
  goalChange('save_personal_goal', { id: null, period: goalsEditor.tab, label: label, enabled: true, weight: 2, suggestion: null },
    'Added \u201c' + label + '\u201d', '.ge-add');
}

function addSuggestion(key) {
  var found = null;
  GOAL_SUGGESTIONS[goalsEditor.tab].forEach(function (group) { group[1].forEach(function (sg) { if (sg[0] === key) found = sg; }); });
  if (!found) return;
  goalChange('save_personal_goal', { id: null, period: goalsEditor.tab, label: found[1], enabled: true, weight: found[2], suggestion: found[0] },
    'Added \u201c' + found[1] + '\u201d');
}

function saveOrder(ids, focus) {
  return goalChange('reorder_personal_goals', { ids: ids }, 'Order saved', focus);
}

function moveGoal(id, delta) {
  var ids = editorGoals(goalsEditor.tab).map(function (g) { return g.id; });
  var at = ids.indexOf(id);
  var to = at + delta;
  if (at === -1 || to < 0 || to >= ids.length) return;
  ids.splice(at, 1);
  ids.splice(to, 0, id);
  saveOrder(ids, '.ge-handle[data-id="' + cssEscape(id) + '"]');
}

function removeGoal(id) {
  flushGoalRemoval();
  var g = goalById(id);
  if (!g) return;
  var timer = setTimeout(flushGoalRemoval, REMOVE_UNDO_MS);
  goalsEditor.pending = { id: id, label: g.label, timer: timer };
  goalsEditor.focus = '[data-g="undo-remove"]';
  renderGoalsDialog();
}

function undoGoalRemoval() {
  var p = goalsEditor.pending;
  if (!p) return;
  clearTimeout(p.timer);
  goalsEditor.pending = null;
  goalsEditor.status = 'Restored \u201c' + p.label + '\u201d';
  goalsEditor.focus = '.ge-handle[data-id="' + cssEscape(p.id) + '"]';
  renderGoalsDialog();
}

// A waiting removal is sent when its time runs out, on another removal, on close and on unload.
function flushGoalRemoval() {
  var p = goalsEditor.pending;
  if (!p) return;
  clearTimeout(p.timer);
  goalsEditor.pending = null;
  goalChange('delete_personal_goal', { id: p.id }, 'Goal removed');
}

function saveGoalSetting(key, value, text) {
  goalsEditor.status = 'Saving…';
  renderGoalsDialog();
  desktop.invoke('save_user_setting', { key: key, value: value }).then(function () {
    if (state && state.data) {
      if (!state.data.settings || typeof state.data.settings !== 'object') state.data.settings = {};
      state.data.settings[key] = value;
    }
    goalsEditor.status = text;
    goalsEditor.focus = key === 'dailyGoalsWeekends' ? '[data-g="weekends"]' : '[data-g="reminder"]';
    goalsCal.data = null;
    goalsState.weekCal = null;
    refreshGoals();
    renderDashboard();
    renderGoalsDialog();
  }, function (error) {
    goalsEditor.status = errText(error);
    renderGoalsDialog();
  });
}

function editorDragStart(event, handle) {
  var row = handle.closest('.ge-row');
  var list = row && row.parentNode;
  if (!row || !list) return;
  event.preventDefault();
  goalsEditor.drag = { row: row, list: list, before: Array.prototype.map.call(list.children, function (li) { return li.getAttribute('data-id'); }) };
  row.classList.add('is-dragging');
}

function editorDragMove(event) {
  var d = goalsEditor.drag;
  if (!d) return;
  var rows = Array.prototype.slice.call(d.list.children).filter(function (li) { return li !== d.row; });
  for (var i = 0; i < rows.length; i++) {
    var r = rows[i].getBoundingClientRect();
    if (event.clientY >= r.top && event.clientY <= r.bottom) {
      d.list.insertBefore(d.row, event.clientY > r.top + r.height / 2 ? rows[i].nextSibling : rows[i]);
      return;
    }
  }
}

function editorDragEnd() {
  var d = goalsEditor.drag;
  if (!d) return;
  goalsEditor.drag = null;
  d.row.classList.remove('is-dragging');
  var ids = Array.prototype.map.call(d.list.children, function (li) { return li.getAttribute('data-id'); });
  if (ids.join('\n') !== d.before.join('\n')) saveOrder(ids);
}

// ---- Recap editor --------------------------------------------------------------------------------

var RECAP_FIELDS = {
  daily: [['wentWell', 'What went well'], ['improve', 'What to improve'], ['focus', 'Focus for tomorrow'], ['notes', 'Notes']],
  weekly: [['wentWell', 'What went well'], ['improve', 'What to improve'], ['focus', 'Focus for next week'], ['notes', 'Notes']],
  monthly: [['wentWell', 'What went well'], ['improve', 'What to improve'], ['focus', 'Focus for next month'], ['notes', 'Notes']],
};
var STEP_NOUNS = { daily: 'trading day', weekly: 'week', monthly: 'month' };

var recapEditor = { period: null, key: null, data: null, drafts: {}, classic: false, editFlow: false, saving: false };

function recapDialog() {
  var dialog = document.getElementById('recap-dialog');
  if (dialog) return dialog;
  dialog = goalsDialogShell('recap-dialog', 'recap-editor');
  dialog.addEventListener('close', function () {
    // A close event arrives a task after close(); by then the recap may have been opened again.
    if (dialog.open) return;
    recapEditor.drafts = {};
    recapEditor.data = null;
    recapEditor.period = null;
    recapEditor.key = null;
  });
  return dialog;
}

function openRecap(period, key, options) {
  var o = options || {};
  if (typeof closeWidgetDetail === 'function') closeWidgetDetail();
  var dialog = recapDialog();
  if (!dialog.open && !o.keepDrafts) recapEditor.drafts = {};
  recapEditor.period = period;
  recapEditor.key = key;
  recapEditor.data = null;
  dialog.innerHTML = '<div class="re-head"><div><p class="eyebrow">' + escapeHtml(String(RECAP_TITLES[period] || 'Recap').toUpperCase()) + '</p><h2>Loading…</h2></div>' +
    '<button type="button" class="dialog-x" data-g="close-dialog" aria-label="Close recap">×</button></div>';
  if (!dialog.open) dialog.showModal();
  return desktop.invoke('read_recap', { period: period, periodKey: key }).then(function (reply) {
    if (recapEditor.period !== period || recapEditor.key !== key || !dialog.open) return;
    recapEditor.data = reply;
    renderRecapEditor();
  }, function (error) {
    if (recapEditor.period !== period || recapEditor.key !== key) return;
    var h = dialog.querySelector('.re-head h2');
    if (h) h.textContent = errText(error);
  });
}

function openDayRecap(date) {
  var day = String(date === null || date === undefined ? '' : date).slice(0, 10);
  if (typeof closeWidgetDetail === 'function') closeWidgetDetail();
  openRecap('daily', day);
}

function recapDraft() {
  var id = recapEditor.period + ':' + recapEditor.key;
  if (!recapEditor.drafts[id]) {
    var r = recapEditor.data && recapEditor.data.recap ? recapEditor.data.recap : {};
    recapEditor.drafts[id] = { rating: typeof r.rating === 'number' ? r.rating : null, wentWell: r.wentWell || '', improve: r.improve || '', focus: r.focus || '', notes: r.notes || '' };
  }
  return recapEditor.drafts[id];
}

function recapHasText(r) {
  if (!r) return false;
  return typeof r.rating === 'number' || ['wentWell', 'improve', 'focus', 'notes'].some(function (k) { return String(r[k] || '').trim() !== ''; });
}

function periodTradeHtml(t) {
  if (!t) return '—';
  return '<span class="' + (Number(t.pnl) >= 0 ? 'positive' : 'negative') + '">' + escapeHtml(fmtPnl(t.pnl)) + '</span> ' +
    escapeHtml([t.symbol, t.date ? formatDate(t.date, 'short') : ''].filter(Boolean).join(' · '));
}

function recapFiguresHtml(d) {
  var sum = d.summary || {};
  var cell = function (label, value) { return '<div class="re-figure"><span>' + escapeHtml(label) + '</span><strong>' + value + '</strong></div>'; };
  var pnl = sum.netPnl === null || sum.netPnl === undefined ? '—'
    : '<span class="' + (sum.netPnl >= 0 ? 'positive' : 'negative') + '">' + escapeHtml(fmtPnl(sum.netPnl)) + '</span>';
  if (recapEditor.period === 'daily') {
    return '<div class="re-figures">' + cell('Day P&L', pnl) + cell('Trades', escapeHtml(String(Number(sum.trades) || 0))) + '</div>' +
      (Number(sum.unresolved) > 0 ? '<p class="re-note">' + escapeHtml(plural(Number(sum.unresolved), 'trade') + ' with unresolved P&L not included') + '</p>' : '');
  }
  var m = sum.topMistake;
  return '<div class="re-figures">' + cell('Net P&L', pnl) + cell('Trades', escapeHtml(String(Number(sum.trades) || 0))) +
    cell('Win rate', escapeHtml(typeof sum.winRate === 'number' ? sum.winRate + '%' : '—')) + cell('Best trade', periodTradeHtml(sum.best)) +
    cell('Worst trade', periodTradeHtml(sum.worst)) + cell('Most common mistake', m ? escapeHtml(m.label + ' · ' + plural(Number(m.count) || 0, 'trade')) : '—') + '</div>';
}

function loadedTradeRow(rowIndex) {
  var rows = state && state.data && Array.isArray(state.data.trades) ? state.data.trades : [];
  return rows.some(function (t) { return t && Number(t.rowIndex) === Number(rowIndex); });
}

function recapTradesHtml(d) {
  var trades = Array.isArray(d.trades) ? d.trades : [];
  if (!trades.length) return '';
  var accounts = {};
  trades.forEach(function (t) { accounts[t.accountId] = true; });
  var many = Object.keys(accounts).length > 1;
  var open = trades.filter(function (t) { return !t.journalled; }).length;
  return '<section class="re-trades"><div class="re-trades-head"><h3>Trades ' + trades.length + '</h3>' +
    (open ? '<button type="button" class="text-link" data-g="journal-quiz">' + escapeHtml('Journal ' + plural(open, 'trade')) + '</button>' : '') + '</div>' +
    trades.map(function (t) {
      var known = loadedTradeRow(t.rowIndex);
      var hasPnl = typeof t.pnl === 'number' && isFinite(t.pnl);
      var tone = t.outcome === 'win' ? 'positive' : t.outcome === 'loss' ? 'negative' : '';
      var inner = '<span class="re-time">' + escapeHtml(t.time || '—') + '</span><span class="re-sym">' + escapeHtml((t.symbol || 'Unknown') + (t.side ? ' ' + t.side : '')) + '</span>' +
        (many ? '<span class="re-acct">' + escapeHtml(typeof accountDisplayName === 'function' ? accountDisplayName(t.accountId) : t.accountId) + '</span>' : '') +
        '<span class="re-journal">' + (t.journalled ? 'Journalled' : 'Not journalled') + '</span>' +
        '<span class="re-pnl ' + tone + '">' + (hasPnl ? escapeHtml(fmtPnl(t.pnl)) + (typeof breakevenBadge === 'function' ? breakevenBadge(t.outcome) : '') : 'Needs review') + '</span>';
      return known ? '<button type="button" class="re-trade" data-g="open-trade" data-row="' + escapeAttr(String(t.rowIndex)) + '">' + inner + '</button>'
        : '<div class="re-trade is-inert" title="Switch to All accounts to open this trade">' + inner + '</div>';
    }).join('') + '</section>';
}

function renderRecapEditor(statusText) {
  var dialog = document.getElementById('recap-dialog');
  var d = recapEditor.data;
  if (!dialog || !d) return;
  var period = recapEditor.period;
  var draft = recapDraft();
  var stored = d.recap || {};
  var noun = STEP_NOUNS[period] || 'period';
  var late = '';
  if (d.late) late = 'Written late. Kept in your journal, but it does not count toward your goals or Commitment score (it was due ' + formatDate(d.due, 'longNoYear') + ').';
  else if (d.due && !recapHasText(stored) && deviceDayKey() > d.due) {
    late = 'Late recap. It was due ' + formatDate(d.due, 'longNoYear') + '. You can still write it for your journal, but it will not count toward your goals or Commitment score.';
  }
  var rating = '';
  if (period === 'daily') {
    var stars = '';
    for (var i = 1; i <= 5; i++) {
      stars += '<button type="button" class="re-star' + (draft.rating >= i ? ' is-lit' : '') + '" data-g="rate" data-value="' + i + '" aria-label="' + i + ' of 5" aria-pressed="' +
        (draft.rating === i ? 'true' : 'false') + '">★</button>';
    }
    rating = '<section class="re-rating"><h3>How was the day?</h3><span class="re-stars">' + stars + '</span>' +
      (draft.rating ? '<button type="button" class="text-link" data-g="rate" data-value="0">Clear</button>' : '') + '</section>';
  }
  var scores = period === 'daily' && d.story && typeof dayScoresHtml === 'function' ? dayScoresHtml(d.story.scores, 're-scores') || '' : '';
  var fields = (RECAP_FIELDS[period] || RECAP_FIELDS.daily).map(function (f) {
    return '<label class="re-field"><span>' + escapeHtml(f[1]) + '</span><textarea data-g="recap-field" data-field="' + f[0] + '" maxlength="5000" rows="3">' +
      escapeHtml(draft[f[0]]) + '</textarea></label>';
  }).join('');
  dialog.innerHTML = '<div class="re-head"><button type="button" class="gp-step" data-g="recap-step" data-key="' + escapeAttr(d.previous || '') + '" aria-label="' +
    escapeAttr('Previous ' + noun) + '"' + (d.previous ? '' : ' disabled') + '>‹</button><div><p class="eyebrow">' + escapeHtml(RECAP_TITLES[period].toUpperCase()) + '</p><h2>' +
    escapeHtml(d.label) + '</h2></div><button type="button" class="gp-step" data-g="recap-step" data-key="' + escapeAttr(d.next || '') + '" aria-label="' +
    escapeAttr('Next ' + noun) + '"' + (d.next ? '' : ' disabled') + '>›</button>' +
    '<button type="button" class="dialog-x" data-g="close-dialog" aria-label="Close recap">×</button></div>' +
    '<div class="re-body">' + (late ? '<p class="re-late">' + escapeHtml(late) + '</p>' : '') + recapFiguresHtml(d) + scores + (period === 'daily' ? recapTradesHtml(d) : '') + rating + fields +
    (stored.legacyEmotionalState ? '<p class="re-note">' + escapeHtml('Emotional state from your earlier day note: ' + stored.legacyEmotionalState) + '</p>' : '') + '</div>' +
    '<div class="re-foot">' + (recapHasText(stored) ? '<button type="button" class="btn" data-g="undo-recap" data-period="' + period + '" data-key="' + escapeAttr(recapEditor.key) + '">Undo</button>' : '') +
    '<span class="re-status" role="status">' + escapeHtml(statusText || '') + '</span><button type="button" class="btn" data-g="close-dialog">Cancel</button>' +
    '<button type="button" class="btn accent-btn" data-g="save-recap"' + (recapEditor.saving ? ' disabled' : '') + '>Save recap</button></div>';
}

function saveRecap() {
  var dialog = document.getElementById('recap-dialog');
  if (!recapEditor.data || recapEditor.saving) return;
  var period = recapEditor.period;
  var key = recapEditor.key;
  var draft = recapDraft();
  recapEditor.saving = true;
  renderRecapEditor('Saving…');
  desktop.invoke('save_recap', { recap: { period: period, periodKey: key, rating: period === 'daily' ? draft.rating : null,
    wentWell: draft.wentWell, improve: draft.improve, focus: draft.focus, notes: draft.notes } }).then(function () {
    recapEditor.saving = false;
    delete recapEditor.drafts[period + ':' + key];
    if (dialog && dialog.open) dialog.close();
    goalsState.notes.loaded = false;
    if (period === 'daily') Promise.resolve(refreshSnapshot()).catch(function (error) { desktop.showError(error); });
    else refreshGoals();
    if (state && state.tab === 'journal' && document.querySelector('.gn-timeline')) loadRecapNotes(true);
    renderDashboard();
  }, function (error) {
    recapEditor.saving = false;
    renderRecapEditor(errText(error));
  });
}

// ---- Listeners -----------------------------------------------------------------------------------

var GOAL_CLICKS = {
  check: function (el) {
    var g = findGoalEntry(el.getAttribute('data-goal'), el.getAttribute('data-key'));
    var answered = g && (g.state === 'done' || g.state === 'failed');
    markGoal(el.getAttribute('data-goal'), el.getAttribute('data-key'), answered ? null : true);
  },
  fail: function (el) {
    var g = findGoalEntry(el.getAttribute('data-goal'), el.getAttribute('data-key'));
    markGoal(el.getAttribute('data-goal'), el.getAttribute('data-key'), g && g.state === 'failed' ? null : false);
  },
  'menu-pick': function (el) {
    var m = goalsState.menu;
    if (!m) return;
    var v = el.getAttribute('data-value');
    markGoal(m.id, m.key, v === 'done' ? true : v === 'failed' ? false : null);
  },
  'row-action': function (el) { runGoalAction(el); },
  'open-goals': function (el) { openGoalsDialog(el.getAttribute('data-period') || 'daily'); },
  'commit-detail': function () { openWidgetDetail('commitment'); },
  'gp-month': function (el) {
    var month = el.getAttribute('data-month');
    if (!month) return;
    goalsCal.month = month;
    loadGoalsCalendar();
  },
  'gp-day': function (el) { openGoalsDayDialog(el.getAttribute('data-day')); },
  'day-recap': function (el) {
    var dialog = document.getElementById('goals-day-dialog');
    if (dialog && dialog.open) dialog.close();
    openRecap('daily', el.getAttribute('data-day'));
  },
  'close-dialog': function (el) {
    var dialog = el.closest('dialog');
    if (dialog && dialog.open) dialog.close();
  },
  'pick-day': function (el) {
    var day = el.getAttribute('data-day');
    goalsState.viewDay = goalsState.status && day === goalsState.status.today ? null : day;
    redrawWeekDots();
  },
  'week-step': function (el) { stepWeek(Number(el.getAttribute('data-step'))); },
  'week-back': function () {
    goalsState.viewWeek = null;
    renderGoalSurfaces();
  },
  'commit-pop': function () {
    goalsState.commitOpen = !goalsState.commitOpen;
    renderGoalSurfaces();
    var b = document.querySelector('.gt-commit');
    if (b) b.focus();
  },
  'open-recap': function (el) { openRecap(el.getAttribute('data-period'), el.getAttribute('data-key'), { edit: el.hasAttribute('data-edit') }); },
  'undo-recap': function (el) { confirmUndoRecap(el.getAttribute('data-period'), el.getAttribute('data-key')); },
  'undo-confirm': function (el) { runUndoRecap(el); },
  unlock: function (el) { unlockRecap(el.getAttribute('data-period'), el.getAttribute('data-key'), el); },
  'notes-type': function (el) {
    goalsState.notes.period = el.getAttribute('data-type');
    document.querySelectorAll('.gn-types [data-g="notes-type"]').forEach(function (b) {
      b.setAttribute('aria-pressed', b === el ? 'true' : 'false');
    });
    loadRecapNotes(true);
  },
  'notes-more': function () { loadRecapNotes(false); },
  tab: function (el) {
    goalsEditor.tab = el.getAttribute('data-period');
    goalsEditor.adding = false;
    goalsEditor.focus = '[data-g="tab"][data-period="' + goalsEditor.tab + '"]';
    renderGoalsDialog();
  },
  weight: function (el) {
    var g = goalById(el.getAttribute('data-id'));
    var w = Number(el.getAttribute('data-weight'));
    if (g && w !== (Number(g.weight) || 2)) saveGoalEdit(g, { weight: w }, null, '.ge-dot[data-id="' + cssEscape(g.id) + '"][data-weight="' + w + '"]');
  },
  'switch': function (el) {
    var g = goalById(el.getAttribute('data-id'));
    if (g) saveGoalEdit(g, { enabled: !g.enabled }, null, '.ge-switch[data-id="' + cssEscape(g.id) + '"]');
  },
  remove: function (el) { removeGoal(el.getAttribute('data-id')); },
  'undo-remove': function () { undoGoalRemoval(); },
  'add-open': function () {
    goalsEditor.adding = true;
    goalsEditor.focus = '.ge-add-field';
    renderGoalsDialog();
  },
  suggest: function (el) { addSuggestion(el.getAttribute('data-key')); },
  weekends: function (el) {
    var on = el.getAttribute('aria-checked') !== 'true';
    saveGoalSetting('dailyGoalsWeekends', on, on ? 'Daily goals now count on weekends.' : 'Daily goals now skip weekends.');
  },
  rate: function (el) {
    var v = Number(el.getAttribute('data-value'));
    recapDraft().rating = v > 0 ? v : null;
    renderRecapEditor();
  },
  'recap-step': function (el) {
    var key = el.getAttribute('data-key');
    if (key) openRecap(recapEditor.period, key, { keepDrafts: true });
  },
  'save-recap': function () { saveRecap(); },
  'journal-quiz': function () { if (typeof launchQuiz === 'function') launchQuiz(); },
  'open-trade': function (el) { if (typeof openTradeDetail === 'function') openTradeDetail(Number(el.getAttribute('data-row'))); },
};

function goalsTarget(event) {
  return event.target && event.target.closest ? event.target.closest('[data-g]') : null;
}

document.addEventListener('click', function (event) {
  if (goalsState.menu && !goalsState.menu.el.contains(event.target)) closeGoalMenu(false);
  var el = goalsTarget(event);
  if (!el || el.disabled) return;
  var name = el.getAttribute('data-g');
  if (!hasOwn(GOAL_CLICKS, name)) return;
  event.stopPropagation();
  GOAL_CLICKS[name](el, event);
});

document.addEventListener('pointerdown', function (event) {
  if (goalsState.menu && !goalsState.menu.el.contains(event.target)) closeGoalMenu(false);
  var handle = goalsTarget(event);
  if (handle && handle.getAttribute('data-g') === 'handle' && event.button === 0) editorDragStart(event, handle);
  if (goalsState.commitOpen && !(event.target.closest && event.target.closest('.gt-commit-wrap'))) {
    goalsState.commitOpen = false;
    renderGoalSurfaces();
  }
});
document.addEventListener('pointermove', editorDragMove);
document.addEventListener('pointerup', editorDragEnd);

document.addEventListener('contextmenu', function (event) {
  var row = event.target.closest ? event.target.closest('.goal-row.is-custom') : null;
  if (!row) return;
  event.preventDefault();
  openGoalMenu(row, event.clientX, event.clientY, false);
});

document.addEventListener('keydown', function (event) {
  if (onGoalMenuKey(event)) return;
  var el = goalsTarget(event);
  if (event.key === 'Escape' && goalsState.commitOpen) {
    event.preventDefault();
    goalsState.commitOpen = false;
    renderGoalSurfaces();
    var b = document.querySelector('.gt-commit');
    if (b) b.focus();
    return;
  }
  if (!el) return;
  var name = el.getAttribute('data-g');
  if ((event.key === 'ContextMenu' || (event.shiftKey && event.key === 'F10')) && (name === 'check' || name === 'fail')) {
    event.preventDefault();
    openGoalMenu(el.closest('.goal-row'), 0, 0, true);
  } else if (name === 'tab' && ['ArrowLeft', 'ArrowRight', 'Home', 'End'].indexOf(event.key) !== -1) {
    event.preventDefault();
    var order = GOAL_TABS.map(function (t) { return t[0]; });
    var at = order.indexOf(el.getAttribute('data-period'));
    var to = event.key === 'Home' ? 0 : event.key === 'End' ? order.length - 1 : (at + (event.key === 'ArrowRight' ? 1 : -1) + order.length) % order.length;
    GOAL_CLICKS.tab({ getAttribute: function () { return order[to]; } });
  } else if (name === 'handle' && event.altKey && (event.key === 'ArrowUp' || event.key === 'ArrowDown')) {
    event.preventDefault();
    moveGoal(el.getAttribute('data-id'), event.key === 'ArrowUp' ? -1 : 1);
  } else if (name === 'weight' && !event.altKey && ['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown'].indexOf(event.key) !== -1) {
    event.preventDefault();
    var g = goalById(el.getAttribute('data-id'));
    if (!g) return;
    var w = Math.max(1, Math.min(3, (Number(g.weight) || 2) + (event.key === 'ArrowRight' || event.key === 'ArrowUp' ? 1 : -1)));
    if (w !== (Number(g.weight) || 2)) saveGoalEdit(g, { weight: w }, null, '.ge-dot[data-id="' + cssEscape(g.id) + '"][data-weight="' + w + '"]');
  } else if (name === 'rename' && (event.key === 'Enter' || event.key === 'Escape')) {
    event.preventDefault();
    event.stopPropagation();
    goalsEditor.skipBlur = true;
    if (event.key === 'Enter') commitRename(el);
    else {
      var goal = goalById(el.getAttribute('data-id'));
      if (goal) el.value = goal.label;
    }
    el.blur();
  } else if (name === 'add-field' && (event.key === 'Enter' || event.key === 'Escape')) {
    event.preventDefault();
    event.stopPropagation();
    if (event.key === 'Enter') addOwnGoal(el.value);
    else {
      goalsEditor.adding = false;
      goalsEditor.focus = '.ge-add';
      renderGoalsDialog();
    }
  }
}, true);

document.addEventListener('focusout', function (event) {
  var el = goalsTarget(event);
  if (!el || el.getAttribute('data-g') !== 'rename') return;
  if (goalsEditor.skipBlur) {
    goalsEditor.skipBlur = false;
    return;
  }
  commitRename(el);
});

document.addEventListener('input', function (event) {
  var el = goalsTarget(event);
  if (!el) return;
  var name = el.getAttribute('data-g');
  if (name === 'recap-field' && recapEditor.data) recapDraft()[el.getAttribute('data-field')] = el.value;
  else if (name === 'notes-search') {
    goalsState.notes.query = el.value;
    clearTimeout(notesSearchTimer);
    notesSearchTimer = setTimeout(function () { loadRecapNotes(true); }, NOTES_SEARCH_MS);
  }
});

document.addEventListener('change', function (event) {
  var el = goalsTarget(event);
  if (!el || el.getAttribute('data-g') !== 'reminder') return;
  var n = Number(el.value);
  saveGoalSetting('recapReminderDays', n, n > 0 ? 'Missed daily recaps are asked for over the last ' + n + ' days.' : 'Missed daily recaps are no longer asked for.');
});

document.addEventListener('toggle', function (event) {
  var el = event.target;
  if (!el || !el.matches || !el.matches('details.ge-info')) return;
  try {
    window.localStorage.setItem(INFO_CLOSED_KEY, el.open ? '0' : '1');
  } catch (_) {
    // Without storage the box simply opens again next time.
  }
}, true);

window.addEventListener('pagehide', flushGoalRemoval);
