/*
 * recap-flow.js: the guided recap. Closing a day, a week or a month becomes a short sequence that
 * shows one thing at a time: the period's story replayed as beats that move on by themselves
 * (net result, scores, best trade, days or weeks, the equity curve, the trader's own words,
 * discipline, mistakes, clean trades), then one question at a time with quick answers, an offer to
 * make the new focus a goal, and a finale with the stamp, the XP earned and the period's goals.
 *
 * It plays in one of three hosts: the recap dialog of the goals screen (`dialog`), the journal
 * dialog's queue of days without a recap (`queue`) and the day's pane of the journal session
 * (`summary`). It wraps renderRecapEditor, openRecap and renderDayCard, keeping each previous
 * function for what it does not take over. What is saved is the ordinary recap record; every
 * figure comes from the read_recap reply. One flow exists at a time; timers and replies check
 * that their flow is still current and its screen still the one they were made for.
 *
 * Controls carry data-rf attributes read by one delegated listener per host; values from data are
 * escaped where they land.
 */

var FLOW_PACE = 1.6;
var FLOW_HOLD_MS = 1600;
var FLOW_TEXT_LIMIT = 5000;
var FLOW_GOAL_LIMIT = 60;
var FLOW_GOAL_WEIGHT = 2;
var FLOW_STAR_MS = 650;
var FLOW_CHECK_MS = 450;
var FLOW_XP_MS = 700;

var FLOW_EYEBROWS = { daily: 'CLOSE THE DAY', weekly: 'WEEK IN REVIEW', monthly: 'MONTH IN REVIEW' };
var FLOW_STAMPS = { daily: 'Closed', weekly: 'Week closed', monthly: 'Month closed' };
var FLOW_FIELDS = {
  wentWell: 'What went well?',
  improve: 'What to improve?',
  focus: { daily: 'Focus for tomorrow', weekly: 'Focus for next week', monthly: 'Focus for next month' },
  notes: 'Anything else?',
};
var FOCUS_ANSWERS = [['yes', 'Yes', '\u2713 Kept'], ['partly', 'Partly', '~ Partly'], ['no', 'No', '\u2717 Not kept']];
var FLOW_BEAT_NAMES = ['net', 'scores', 'best', 'days', 'weeks', 'equity', 'words', 'card', 'discipline', 'mistake', 'clean'];
var FLOW_TEXT_STEPS = ['wentWell', 'improve', 'focus', 'notes'];

var FLOW_WEEKDAYS = ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'];
var FLOW_MONTHS = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September', 'October',
  'November', 'December'];
var FLOW_STAR = 'M12 3.5l2.6 5.3 5.9.9-4.3 4.1 1 5.8-5.2-2.7-5.2 2.7 1-5.8-4.3-4.1 5.9-.9z';
var FLOW_TARGET = 'M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18 M12 7a5 5 0 1 0 0 10a5 5 0 1 0 0-10 M12 11a1 1 0 1 0 0 2a1 1 0 1 0 0-2';

// The one flow on the page, or null; drafts by "{period}:{key}" until that recap is saved.
var recapFlow = null;
var flowDrafts = {};

// ---- Small helpers -------------------------------------------------------------------------------

function flowNum(v) {
  if (v === null || v === undefined || v === '' || typeof v === 'boolean') return null;
  var n = Number(v);
  return isFinite(n) ? n : null;
}

function flowText(v) {
  return v === null || v === undefined ? '' : String(v);
}

function flowBlank(v) {
  return flowText(v).trim() === '';
}

function flowSame(a, b) {
  return flowText(a).trim().toLowerCase() === flowText(b).trim().toLowerCase();
}

function flowError(error) {
  return error && error.message !== undefined && error.message !== null ? String(error.message) : String(error);
}

function flowList(v) {
  return Array.isArray(v) ? v : [];
}

function flowCount(n, word) {
  return typeof fmtCount === 'function' ? fmtCount(n, word) : n + ' ' + word + (n === 1 ? '' : 's');
}

// Every flow duration is in milliseconds before this factor.
function flowScale() {
  var scale = typeof revealTimeScale === 'number' && isFinite(revealTimeScale) && revealTimeScale >= 0 ? revealTimeScale : 1;
  return FLOW_PACE * scale;
}

function flowReduced() {
  if (typeof reducedMotion === 'function') return !!reducedMotion();
  return !!(window.matchMedia && window.matchMedia('(prefers-reduced-motion: reduce)').matches);
}

function flowDate(key) {
  var p = String(key || '').slice(0, 10).split('-').map(Number);
  return new Date(p[0], (p[1] || 1) - 1, p[2] || 1, 12);
}

function flowKey(d) {
  var pad = function (n) { return (n < 10 ? '0' : '') + n; };
  return d.getFullYear() + '-' + pad(d.getMonth() + 1) + '-' + pad(d.getDate());
}

function flowAddDays(key, days) {
  var d = flowDate(key);
  d.setDate(d.getDate() + days);
  return flowKey(d);
}

function flowToday() {
  return typeof localDayKey === 'function' ? localDayKey() : flowKey(new Date());
}

// "Monday" or "Mon" for a YYYY-MM-DD date.
function weekday(key, short) {
  var name = FLOW_WEEKDAYS[flowDate(key).getDay()];
  return short ? name.slice(0, 3) : name;
}

function flowMonthDay(key, short) {
  var d = flowDate(key);
  var month = FLOW_MONTHS[d.getMonth()];
  return (short ? month.slice(0, 3) : month) + ' ' + d.getDate();
}

// "Friday, May 17": a daily flow's title and the long form of a day.
function flowLongDay(key) {
  return weekday(key, false) + ', ' + flowMonthDay(key, false);
}

// "Wed, Oct 7"
function flowShortDay(key) {
  return weekday(key, true) + ', ' + flowMonthDay(key, true);
}

function unitOf(period) {
  var p = period && typeof period === 'object' ? period.period : period;
  return p === 'weekly' ? 'week' : p === 'monthly' ? 'month' : 'day';
}

// A date as the flow names it: in a month the short weekday, month and day, else the weekday.
function dayName(key, flow) {
  var f = flow || recapFlow;
  return f && f.period === 'monthly' ? flowShortDay(key) : weekday(key, true);
}

function shortPnl(amount) {
  if (typeof statMoney === 'function') return statMoney(amount, true);
  return fmtPnl(amount);
}

function flowPnlText(v) {
  var n = flowNum(v);
  return n === null ? '\u2013' : fmtPnl(n);
}

function flowTone(outcome) {
  return typeof outcomeTone === 'function' ? outcomeTone(outcome, 'positive', 'negative') : '';
}

function flowBadge(outcome) {
  return typeof breakevenBadge === 'function' ? breakevenBadge(outcome) : '';
}

function flowIcon(path, cls) {
  if (typeof icon === 'function') return icon(path, cls);
  return '<svg class="' + (cls || '') + '" viewBox="0 0 24 24" width="16" height="16" aria-hidden="true" fill="none" ' +
    'stroke="currentColor" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"><path d="' + path + '"/></svg>';
}

function flowDots(level, cls) {
  if (typeof execDots === 'function') return execDots(flowNum(level) || 0, cls);
  return '';
}

function flowPill(text) {
  return '<p class="rf-pill"' + flowAt(100) + '>' + escapeHtml(text) + '</p>';
}

// A reveal delay as a style variable, already paced.
function flowAt(ms) {
  return ' style="--rf-at:' + Math.round(ms * flowScale()) + 'ms"';
}

function flowStory(flow) {
  var s = flow && flow.data && flow.data.story;
  return s && typeof s === 'object' ? s : {};
}

function flowIsBeat(name) {
  return FLOW_BEAT_NAMES.indexOf(name) !== -1;
}

// ---- Drafts, closed and late ---------------------------------------------------------------------

function flowDraft(period, key, reply) {
  var id = period + ':' + key;
  if (!flowDrafts[id]) {
    var r = reply && reply.recap && typeof reply.recap === 'object' ? reply.recap : {};
    var rating = flowNum(r.rating);
    flowDrafts[id] = {
      rating: rating !== null && rating >= 1 && rating <= 5 ? rating : null,
      wentWell: flowText(r.wentWell), improve: flowText(r.improve), focus: flowText(r.focus), notes: flowText(r.notes),
      focusCheck: ['yes', 'partly', 'no'].indexOf(r.focusCheck) !== -1 ? r.focusCheck : '',
    };
  }
  return flowDrafts[id];
}

function flowHasContent(r) {
  if (!r || typeof r !== 'object') return false;
  return flowNum(r.rating) !== null || ['wentWell', 'improve', 'focus', 'notes'].some(function (k) { return !flowBlank(r[k]); });
}

function flowClosed(r) {
  return flowHasContent(r) || !!(r && r.written);
}

function flowLate(flow) {
  var d = flow.data || {};
  if (d.late === true) return true;
  return !!d.due && flowToday() > String(d.due);
}

function flowTitle(flow) {
  return flow.period === 'daily' ? flowLongDay(flow.key) : flowText(flow.data && flow.data.label);
}

// ---- Goals of the period -------------------------------------------------------------------------

// The period's goals from the goals status, or null (another period, or a failed read).
function flowGoals(period, key) {
  var arg = { daily: 'dayKey', weekly: 'weekKey', monthly: 'monthKey' }[period];
  var field = { daily: 'day', weekly: 'week', monthly: 'month' }[period];
  if (!arg) return Promise.resolve(null);
  var args = {};
  args[arg] = key;
  return desktop.invoke('read_goals_status', args).then(function (reply) {
    var p = reply && reply[field];
    if (!p || typeof p !== 'object' || p.key !== key) return null;
    var streak = reply.streaks && typeof reply.streaks === 'object' ? reply.streaks[period] : null;
    return { status: p, today: reply.today, streak: streak === undefined ? null : streak, goals: flowList(reply.goals) };
  }, function () { return null; });
}

// A goal of the flow's period with this label that still exists, known from the goals read.
function flowExistingGoal(flow, label) {
  var g = flow.goalsBefore;
  if (!g || flowBlank(label)) return null;
  var today = flowText(g.today);
  return flowList(g.goals).filter(function (goal) {
    return goal && goal.period === flow.period && flowSame(goal.label, label) && (!goal.deleted || String(goal.deleted) > today);
  })[0] || null;
}

function flowFocusTicked(flow) {
  var prev = flow.data && flow.data.previousFocus;
  var g = flow.goalsBefore;
  if (!prev || !g || !g.status) return false;
  return flowList(g.status.goals).some(function (goal) {
    return goal && goal.state !== 'notApplicable' && flowSame(goal.label, prev.text);
  });
}

// ---- Steps ---------------------------------------------------------------------------------------

function flowDrawable(flow) {
  if (typeof shareCardDrawable !== 'function') return false;
  try {
    return !!shareCardDrawable(flow);
  } catch (_) {
    return false;
  }
}

function flowSteps(flow) {
  var s = flowStory(flow);
  var data = flow.data || {};
  var steps = [];
  if (flow.period === 'daily') {
    if (flowList(s.trades).length) steps.push('net');
    if (typeof hasDayScores === 'function' && hasDayScores(s.scores)) steps.push('scores');
    if (data.previousFocus && !flowBlank(data.previousFocus.text)) steps.push('focusCheck');
    steps.push('rating');
  } else {
    var traded = (flowNum(s.trades) || 0) > 0;
    if (traded) {
      steps.push('net');
      if (flow.period === 'weekly') steps.push('days');
      else steps.push('weeks', 'equity');
      if (s.bestTrade) steps.push('best');
    }
    if (traded && flowDrawable(flow)) steps.push('card');
    if (flowList(s.answers).length) steps.push('words');
    if (s.discipline && flowNum(s.discipline.current) !== null) steps.push('discipline');
    if (s.topMistake) steps.push('mistake');
    if (s.clean && (flowNum(s.clean.journalled) || 0) > 0) steps.push('clean');
  }
  return steps.concat(['wentWell', 'improve', 'focus', 'goalAsk', 'notes']);
}

// Whether landing on the step skips it; `forward` tells whether the status may say why.
function flowSkipped(flow, name) {
  if (name === 'focusCheck') {
    var prev = flow.data && flow.data.previousFocus;
    return !prev || flowBlank(prev.text) || flowFocusTicked(flow);
  }
  if (name === 'goalAsk') {
    var focus = flowText(flow.draft.focus).trim();
    if (!focus) return true;
    if (flow.goalAnswer && flow.goalAnswer.focus === focus) return true;
    return !!flowExistingGoal(flow, focus);
  }
  return false;
}

function flowFirstQuestion(flow) {
  for (var i = 0; i < flow.steps.length; i++) {
    if (!flowIsBeat(flow.steps[i]) && !flowSkipped(flow, flow.steps[i])) return i;
  }
  return -1;
}

// ---- Starting and ending -------------------------------------------------------------------------

function flowClearTimers(flow) {
  flowList(flow.timers).forEach(function (t) { clearTimeout(t); });
  flow.timers = [];
  if (flow.frames) flow.frames.forEach(function (f) { cancelAnimationFrame(f); });
  flow.frames = [];
}

function flowDropChart(flow) {
  if (flow.chart) {
    try {
      flow.chart.destroy();
    } catch (_) {
      // A chart whose canvas is gone has nothing left to free.
    }
  }
  flow.chart = null;
}

function flowAlive(flow, token) {
  return recapFlow === flow && (token === undefined || flow.token === token) && !!flow.host && flow.host.isConnected;
}

// Runs `fn` after `ms` (before the pace factor) while this screen of the flow still shows.
function flowLater(flow, ms, fn) {
  var token = flow.token;
  var t = setTimeout(function () {
    if (flowAlive(flow, token)) fn();
  }, Math.max(0, ms) * flowScale());
  flow.timers.push(t);
  return t;
}

function flowUnmark(flow) {
  if (!flow || !flow.host) return;
  flow.host.classList.remove('is-recap-flow', 'is-flow-full');
}

function flowEnd(flow) {
  if (!flow) return;
  flowClearTimers(flow);
  flowDropChart(flow);
  flowUnmark(flow);
  if (recapFlow === flow) recapFlow = null;
}

// Ends a dialog flow that shows this recap (the goals screen undoes it).
function closeRecapFlow(period, key) {
  var f = recapFlow;
  if (f && f.mode === 'dialog' && (period === undefined || (f.period === period && f.key === key))) flowEnd(f);
}

// A fresh element inside the container for the flow to draw into: whatever the container shows
// next replaces it, and with it the flow's marks.
function flowHostIn(container) {
  container.innerHTML = '';
  var host = document.createElement('div');
  host.className = 'rf-host';
  container.appendChild(host);
  return host;
}

// Closing the dialog that holds a flow ends it; the draft stays for the next opening.
function flowWatchClose(dialog) {
  if (!dialog || dialog.__recapFlowClose) return;
  dialog.__recapFlowClose = true;
  dialog.addEventListener('close', function () {
    if (dialog.open) return;
    var f = recapFlow;
    if (f && f.host && dialog.contains(f.host)) flowEnd(f);
    else if (f && f.loading && f.container && dialog.contains(f.container)) recapFlow = null;
  });
}

function startFlow(host, period, key, reply, mode, close, edit) {
  if (recapFlow) flowEnd(recapFlow);
  var flow = {
    host: host, period: period, key: key, mode: mode, close: close, data: reply, draft: flowDraft(period, key, reply),
    steps: [], i: 0, view: 'steps', token: 0, timers: [], frames: [], goalsBefore: null, goalsAfter: null,
    goalAnswer: null, goalAdded: null, saving: false, xp: undefined, chart: null, celebrate: undefined, loading: null,
  };
  recapFlow = flow;
  flow.view = flowClosed(reply && reply.recap) && mode !== 'summary' && !edit ? 'written' : 'steps';
  flow.steps = flowSteps(flow);
  host.classList.add('is-recap-flow');
  if (!host.__recapFlowEvents) {
    host.__recapFlowEvents = true;
    host.addEventListener('keydown', onFlowKey);
    host.addEventListener('click', onFlowClick);
    host.addEventListener('input', onFlowInput);
  }
  if (!flowLate(flow)) {
    flowGoals(period, key).then(function (goals) {
      if (recapFlow !== flow) return;
      flow.goalsBefore = goals;
      // The goals decide which steps are skipped and what the goal question says.
      if (flow.view === 'steps' && !flowIsBeat(flow.steps[flow.i]) && flow.host.isConnected) refreshFlowDots(flow);
      if (flow.view === 'steps' && flow.steps[flow.i] === 'goalAsk' && !flow.goalAdded && flow.host.isConnected) renderFlow();
    });
  }
  if (flow.view === 'steps') flowGo(0, 1);
  else renderFlow();
  return flow;
}

// ---- Moving --------------------------------------------------------------------------------------

function flowGo(index, dir) {
  var flow = recapFlow;
  if (!flow) return;
  var status = '';
  flow.goalAdded = null;
  var i = Math.max(0, Math.min(flow.steps.length - 1, index));
  var from = i;
  while (i >= 0 && i < flow.steps.length && flowSkipped(flow, flow.steps[i])) {
    if (dir > 0 && flow.steps[i] === 'goalAsk' && !flowBlank(flow.draft.focus) && flowExistingGoal(flow, flow.draft.focus) &&
        !(flow.goalAnswer && flow.goalAnswer.focus === flow.draft.focus.trim())) {
      status = '\u201c' + flow.draft.focus.trim() + '\u201d is already one of your ' + flow.period + ' goals.';
    }
    i += dir < 0 ? -1 : 1;
  }
  if (i < 0) {
    i = from;
    while (i < flow.steps.length - 1 && flowSkipped(flow, flow.steps[i])) i += 1;
  }
  if (i >= flow.steps.length) i = flow.steps.length - 1;
  flow.i = i;
  flow.view = 'steps';
  renderFlow(status);
}

function flowNext() {
  var flow = recapFlow;
  if (!flow || flow.view !== 'steps') return;
  if (flow.i >= flow.steps.length - 1) {
    flowSave();
    return;
  }
  flowGo(flow.i + 1, 1);
}

function flowBack() {
  var flow = recapFlow;
  if (!flow) return;
  if (flowIsBeat(flow.steps[flow.i])) {
    if (flow.i > 0) flowGo(flow.i - 1, -1);
    return;
  }
  for (var j = flow.i - 1; j >= 0; j--) {
    if (!flowIsBeat(flow.steps[j]) && !flowSkipped(flow, flow.steps[j])) {
      flowGo(j, -1);
      return;
    }
  }
}

function flowSkipBeats() {
  var flow = recapFlow;
  if (!flow) return;
  var q = flowFirstQuestion(flow);
  flowGo(q === -1 ? flow.steps.length - 1 : q, 1);
}

function flowIsFirstQuestion(flow) {
  return flowFirstQuestion(flow) === flow.i;
}

// ---- Drawing -------------------------------------------------------------------------------------

function flowDotsHtml(flow) {
  return '<ol class="rf-dots" aria-hidden="true">' + flow.steps.map(function (name, n) {
    if (n !== flow.i && (name === 'goalAsk' || name === 'focusCheck') && flowSkipped(flow, name)) return '';
    var cls = n < flow.i || flow.view === 'finale' ? ' is-done' : n === flow.i && flow.view === 'steps' ? ' is-current' : '';
    return '<li class="rf-dot' + cls + '" data-step="' + name + '"></li>';
  }).join('') + '</ol>';
}

function refreshFlowDots(flow) {
  var dots = flow.host.querySelector('.rf-dots');
  if (dots) dots.outerHTML = flowDotsHtml(flow);
}

function flowToneVar(flow) {
  var outcome = flowStory(flow).outcome;
  return outcome === 'win' ? 'var(--green)' : outcome === 'loss' ? 'var(--red)' : 'var(--accent)';
}

function flowHeadHtml(flow) {
  var onBeat = flow.view === 'steps' && flowIsBeat(flow.steps[flow.i]) && !flow.goalAdded;
  return '<header class="rf-head"><div class="rf-heading"><p class="eyebrow rf-eyebrow">' + escapeHtml(FLOW_EYEBROWS[flow.period] || '') + '</p>' +
    '<h2 class="rf-title">' + escapeHtml(flowTitle(flow)) + '</h2></div><div class="rf-head-side">' +
    (onBeat ? '<button type="button" class="btn rf-skip" data-rf="skip">Skip</button>' : '') +
    (flow.mode !== 'summary' ? '<button type="button" class="dialog-x rf-close" data-rf="close" aria-label="Close recap">\u00d7</button>' : '') +
    '</div></header>';
}

function flowButton(action, label, cls, disabled) {
  return '<button type="button" class="btn' + (cls ? ' ' + cls : '') + '" data-rf="' + action + '"' + (disabled ? ' disabled' : '') + '>' +
    escapeHtml(label) + '</button>';
}

function flowFooterHtml(flow) {
  var buttons = '';
  if (flow.view === 'written') {
    buttons = (flow.mode === 'dialog' ? flowButton('undo', 'Undo') : '') + flowButton('close', 'Close') + flowButton('edit', 'Edit', 'accent-btn');
    return '<footer class="rf-foot"><span></span><div class="rf-actions">' + buttons + '</div></footer>';
  }
  if (flow.view === 'finale') {
    return '<footer class="rf-foot">' + flowDotsHtml(flow) + '<div class="rf-actions">' + flowButton('done', flowDoneLabel(flow), 'accent-btn') + '</div></footer>';
  }
  var name = flow.steps[flow.i];
  if (flow.goalAdded) {
    buttons = flowButton('back', 'Back') + flowButton('next', 'Next', 'accent-btn');
  } else if (flowIsBeat(name)) {
    buttons = flow.i > 0 ? flowButton('back', 'Back') : '';
  } else if (name === 'goalAsk') {
    buttons = flowButton('back', 'Back') + (flow.goalAnswer && flow.goalAnswer.added && flow.goalAnswer.focus === flowText(flow.draft.focus).trim()
      ? flowButton('next', 'Next', 'accent-btn') : '');
  } else {
    var last = flow.i === flow.steps.length - 1;
    if (flow.mode === 'summary' && typeof backLabel === 'function') buttons += flowButton('leave', backLabel());
    if (!flowIsFirstQuestion(flow)) buttons += flowButton('back', 'Back');
    if (name === 'notes' || name === 'rating' || name === 'focusCheck') buttons += flowButton('skip-question', 'Skip');
    buttons += flowButton('next', last ? 'Close the ' + unitOf(flow.period) : 'Next', 'accent-btn rf-main', flow.saving);
  }
  return '<footer class="rf-foot">' + flowDotsHtml(flow) + '<div class="rf-actions">' + buttons + '</div></footer>';
}

function flowSceneHtml(flow) {
  if (flow.view === 'written') return writtenHtml(flow);
  if (flow.view === 'finale') return finaleHtml(flow);
  if (flow.goalAdded) return goalAddedHtml(flow);
  var name = flow.steps[flow.i];
  if (flowIsBeat(name)) {
    var beat = BEATS[name];
    return beat ? beat.html(flow) : '';
  }
  return questionHtml(flow, name);
}

function renderFlow(status) {
  var flow = recapFlow;
  if (!flow || !flow.host || !flow.host.isConnected) return;
  flowClearTimers(flow);
  flowDropChart(flow);
  flow.token += 1;
  var host = flow.host;
  var name = flow.steps[flow.i];
  var onBeat = flow.view === 'steps' && !flow.goalAdded && flowIsBeat(name);
  host.classList.add('is-recap-flow');
  host.classList.toggle('is-flow-full', flow.mode !== 'summary' && !(flow.mode === 'dialog' && flow.view === 'written'));
  host.style.setProperty('--flow-tone', flowToneVar(flow));
  host.setAttribute('data-view', flow.view);
  host.innerHTML = '<div class="rf">' + flowHeadHtml(flow) +
    '<div class="rf-stage' + (onBeat ? ' is-beat' : '') + '" tabindex="-1" data-rf-stage>' +
      '<div class="rf-scene rf-enter" data-scene="' + escapeAttr(flow.view === 'steps' ? (flow.goalAdded ? 'goal-added' : name) : flow.view) + '">' +
        flowSceneHtml(flow) + '</div></div>' +
    (onBeat && name !== 'words' && name !== 'card' ? '<p class="rf-hint rf-continue">Click or press Space to continue</p>' : '') +
    '<p class="rf-status" role="status" aria-live="polite">' + escapeHtml(status || '') + '</p>' +
    flowFooterHtml(flow) + '</div>';
  var stage = host.querySelector('.rf-stage');
  var scene = host.querySelector('.rf-scene');
  if (flow.view === 'finale') {
    playFinale(flow, scene);
  } else if (flow.view === 'written') {
    var edit = host.querySelector('[data-rf="edit"]');
    if (edit) edit.focus({ preventScroll: true });
  } else if (flow.goalAdded) {
    var go = host.querySelector('[data-rf="continue"]');
    if (go) go.focus({ preventScroll: true });
  } else if (onBeat) {
    stage.focus({ preventScroll: true });
    var ms = null;
    try {
      ms = BEATS[name].play(flow, scene);
    } catch (_) {
      ms = null;
    }
    if (typeof ms === 'number' && isFinite(ms)) flowLater(flow, ms + FLOW_HOLD_MS, function () { flowGo(flow.i + 1, 1); });
  } else {
    focusQuestion(host, name);
  }
}

function focusQuestion(host, name) {
  var target = host.querySelector('.rf-scene textarea') ||
    (name === 'rating' ? host.querySelector('.rf-star.is-on') || host.querySelector('.rf-star') : null) ||
    host.querySelector('.rf-scene .rf-answer, .rf-scene [data-rf="goal"]') || host.querySelector('.rf-main');
  if (target) target.focus({ preventScroll: true });
}

function setFlowStatus(flow, text) {
  var line = flow.host.querySelector('.rf-status');
  if (line) line.textContent = text || '';
}

// ---- Questions -----------------------------------------------------------------------------------

function flowStarsHtml(rating, cls) {
  var out = '';
  for (var n = 1; n <= 5; n++) out += '<span class="rf-mini-star' + (rating && n <= rating ? ' is-on' : '') + '">' + flowIcon(FLOW_STAR) + '</span>';
  return '<span class="' + (cls || 'rf-mini-stars') + '" role="img" aria-label="' + escapeAttr((rating || 0) + ' of 5') + '">' + out + '</span>';
}

function flowFocusLabel(flow) {
  var prev = flow.data && flow.data.previousFocus;
  var from = prev && prev.from ? String(prev.from) : '';
  if (from === flowAddDays(flow.key, -1)) return 'Yesterday\u2019s focus';
  return weekday(from || flow.key, false) + '\u2019s focus';
}

function questionHtml(flow, name) {
  var d = flow.draft;
  if (name === 'rating') {
    var stars = '';
    for (var n = 1; n <= 5; n++) {
      stars += '<button type="button" class="rf-star' + (d.rating && n <= d.rating ? ' is-on' : '') + '" data-rf="star" data-value="' + n +
        '" aria-label="' + n + ' of 5" aria-pressed="' + (d.rating === n ? 'true' : 'false') + '">' + flowIcon(FLOW_STAR) + '</button>';
    }
    return '<div class="rf-q"><h3 class="rf-q-title">How was the day?</h3><div class="rf-stars">' + stars + '</div>' +
      '<p class="rf-hint">Pick one to continue, or press 1\u20135</p></div>';
  }
  if (name === 'focusCheck') {
    var prev = flow.data.previousFocus || {};
    return '<div class="rf-q"><p class="rf-q-label">' + escapeHtml(flowFocusLabel(flow)) + '</p>' +
      '<p class="rf-q-focus">\u201c' + escapeHtml(flowText(prev.text).trim()) + '\u201d</p><h3 class="rf-q-title">Did you stick to it?</h3>' +
      '<div class="rf-answers">' + FOCUS_ANSWERS.map(function (a) {
        return '<button type="button" class="btn rf-answer' + (d.focusCheck === a[0] ? ' is-on' : '') + '" data-rf="check" data-value="' + a[0] +
          '" aria-pressed="' + (d.focusCheck === a[0] ? 'true' : 'false') + '">' + a[1] + '</button>';
      }).join('') + '</div></div>';
  }
  if (name === 'goalAsk') return goalAskHtml(flow);
  return textQuestionHtml(flow, name);
}

function flowFieldLabel(flow, field) {
  var label = FLOW_FIELDS[field];
  return typeof label === 'object' ? label[flow.period] : label;
}

function flowLines(text) {
  return flowText(text).split('\n').map(function (l) { return l.trim(); }).filter(Boolean);
}

function quickChosen(flow, field, answer) {
  if (field === 'focus') return flowText(flow.draft.focus) === answer;
  return flowLines(flow.draft[field]).indexOf(answer) !== -1;
}

// Keeps the first of each answer: exactly, or ignoring case.
function flowUnique(list, ignoreCase) {
  var seen = {};
  return list.filter(function (a) {
    if (flowBlank(a)) return false;
    var k = ignoreCase ? a.toLowerCase() : a;
    if (seen[k]) return false;
    seen[k] = true;
    return true;
  });
}

function flowRepeated(s, field, n) {
  var r = s.repeated && typeof s.repeated === 'object' ? flowList(s.repeated[field]) : [];
  return r.slice(0, n).map(function (x) { return flowText(x && x.text); });
}

function flowMistakeLabel(m) {
  if (!m) return '';
  if (!flowBlank(m.label)) return flowText(m.label);
  return typeof tagLabel === 'function' ? flowText(tagLabel(m.tag)) : flowText(m.tag);
}

// The prompt and quick answers of a text question, first match wins.
function questionFor(flow, field) {
  var s = flowStory(flow);
  var unit = unitOf(flow.period);
  var daily = flow.period === 'daily';
  var prompt = '';
  var quick = [];
  if (field === 'wentWell' && daily) {
    var journalled = flowNum(s.journalled) || 0;
    var clean = flowNum(s.clean) || 0;
    var allClean = journalled > 1 && clean === journalled;
    if (allClean) prompt = 'Every trade today followed your plan. What helped?';
    else if (journalled > 0 && clean > 0) prompt = clean + ' of ' + flowCount(journalled, 'trade') + ' today were clean. What went well?';
    else prompt = 'What went well today?';
    if (allClean) quick.push('Stuck to my plan');
    if (flowList(s.trades).some(function (t) { return t && t.outcome === 'loss'; }) && !(flowNum(s.quickReentries) > 0)) quick.push('Stayed calm after a loss');
    quick.push('Waited for my setups', 'Didn\u2019t force trades', 'Stopped when I planned to', 'Kept my size');
  } else if (field === 'wentWell') {
    var disc = s.discipline || {};
    var cur = flowNum(disc.current);
    var prev = flowNum(disc.previous);
    if (cur !== null && prev !== null && cur > prev) prompt = 'Discipline rose from ' + prev + '% to ' + cur + '%. What helped?';
    else if (s.bestDay && s.bestDay.date) {
      var best = flow.period === 'weekly' ? weekday(s.bestDay.date, false) : flowShortDay(s.bestDay.date);
      prompt = best + ' was your best day. What went right?';
    } else prompt = 'What went well this ' + unit + '?';
    quick = flowRepeated(s, 'wentWell', 2);
    var cr = s.clean ? flowNum(s.clean.rate) : null;
    var pr = s.previousClean ? flowNum(s.previousClean.rate) : null;
    if (cr !== null && pr !== null && cr > pr) quick.push('More clean trades than last ' + unit);
    if ((flowNum(s.recapped) || 0) > 0) quick.push('Recapped my days');
    quick.push('Waited for my setups', 'Kept my size', 'Stopped when I planned to');
    quick = flowUnique(quick, false);
  } else if (field === 'improve' && daily) {
    var cm = s.costliestMistake;
    var cmLabel = flowMistakeLabel(cm);
    var tagged = !!(cm && cm.tag);
    var reentries = flowNum(s.quickReentries) || 0;
    var impulsive = flowNum(s.impulsive) || 0;
    if (tagged && (flowNum(cm.trades) || 0) >= 1) prompt = cmLabel + ' showed up on ' + flowCount(flowNum(cm.trades), 'trade') + ' today. What will you do differently?';
    else if (reentries > 0) prompt = 'You re-entered within 5 minutes of a loss ' + (reentries === 1 ? 'once' : reentries + ' times') + ' today. What will you do instead?';
    else if (impulsive > 0) prompt = (impulsive === 1 ? 'One trade was' : impulsive + ' trades were') + ' impulsive or tilted today. What set it off?';
    else prompt = 'What would you do differently about today?';
    if (tagged) quick.push('Avoid ' + cmLabel.toLowerCase());
    if (reentries > 0) quick.push('Wait 5 minutes after a loss');
    if (impulsive > 0) quick.push('Pause when I feel impulsive');
    quick.push('Be more patient with entries', 'Trade less', 'Stick to my stop', 'Stop earlier on a red day');
  } else if (field === 'improve') {
    var top = s.topMistake;
    if (top) prompt = flowText(top.label) + ' showed up on ' + flowCount(flowNum(top.count) || 0, 'trade') + ' and made ' + flowPnlText(top.pnl) + '. What will you change?';
    else prompt = 'What would you change next ' + unit + '?';
    quick = flowRepeated(s, 'improve', 2);
    if (top) quick.push('Cut down on ' + flowText(top.label).toLowerCase());
    if (s.worstDay) quick.push('Stop earlier on a red day');
    quick.push('Be more patient with entries', 'Stick to my stop');
    quick = flowUnique(quick, false);
  } else if (field === 'focus') {
    var written = flowLines(flow.draft.improve).filter(function (l) { return Array.from(l).length <= FLOW_GOAL_LIMIT; });
    if (daily) {
      prompt = 'What\u2019s one thing to carry into tomorrow?';
      quick = written.slice();
      var dm = s.costliestMistake;
      if (dm && dm.tag) quick.push('No ' + flowMistakeLabel(dm).toLowerCase());
      if ((flowNum(s.quickReentries) || 0) > 0) quick.push('No re-entry within 5 min of a loss');
      if ((flowNum(s.impulsive) || 0) > 0) quick.push('Take a break after an impulsive trade');
      quick.push('Wait for my A+ setups', 'Stop after my daily loss limit', 'Stick to my stop');
    } else {
      prompt = 'Pick one focus for next ' + unit + '.';
      quick = written.concat(flowList(s.suggestions).map(function (x) { return flowText(x && x.label); }));
      if (flowUnique(quick, true).length < 3) quick.push('Wait for my A+ setups', 'Stick to my stop', 'Stop after my daily loss limit');
    }
    quick = flowUnique(quick, true);
  } else if (field === 'notes') {
    prompt = daily ? 'Anything else about today?' : 'Anything else about this ' + unit + '?';
  }
  return { prompt: prompt, quick: quick.slice(0, 5) };
}

function quickButtonsHtml(flow, field, quick) {
  if (!quick.length) return '';
  return '<div class="rf-quick">' + quick.map(function (q) {
    var on = quickChosen(flow, field, q);
    return '<button type="button" class="rf-chip' + (on ? ' is-on' : '') + '" data-rf="quick" data-value="' + escapeAttr(q) + '" aria-pressed="' +
      (on ? 'true' : 'false') + '">' + escapeHtml(q) + '</button>';
  }).join('') + '</div>';
}

function textQuestionHtml(flow, field) {
  var q = questionFor(flow, field);
  var s = flowStory(flow);
  var suggestions = field === 'focus' && flow.period !== 'daily' && flowList(s.suggestions).length
    ? '<ul class="rf-suggest">' + flowList(s.suggestions).map(function (x) {
      return '<li>' + escapeHtml([flowText(x && x.label), flowText(x && x.why)].filter(Boolean).join(' \u00b7 ')) + '</li>';
    }).join('') + '</ul>'
    : '';
  var placeholder = field === 'focus' ? 'Or write your own' : field === 'notes' ? 'Optional' : 'Write a line, or tap a quick answer';
  return '<div class="rf-q"><h3 class="rf-q-title">' + escapeHtml(q.prompt) + '</h3>' + quickButtonsHtml(flow, field, q.quick) + suggestions +
    '<textarea class="rf-text" data-rf-field="' + field + '" rows="' + (field === 'focus' ? 2 : 4) + '" maxlength="' + FLOW_TEXT_LIMIT +
    '" placeholder="' + escapeAttr(placeholder) + '" aria-label="' + escapeAttr(flowFieldLabel(flow, field)) + '">' + escapeHtml(flow.draft[field]) +
    '</textarea><p class="rf-hint">Ctrl+Enter to continue</p></div>';
}

function toggleQuick(flow, field, answer) {
  if (field === 'focus') {
    flow.draft.focus = flow.draft.focus === answer ? '' : answer;
  } else {
    var lines = flowLines(flow.draft[field]);
    if (lines.indexOf(answer) !== -1) lines = lines.filter(function (l) { return l !== answer; });
    else lines.push(answer);
    flow.draft[field] = lines.join('\n');
  }
  var area = flow.host.querySelector('[data-rf-field]');
  if (area) area.value = flow.draft[field];
  syncQuick(flow, field);
}

function syncQuick(flow, field) {
  flow.host.querySelectorAll('[data-rf="quick"]').forEach(function (b) {
    var on = quickChosen(flow, field, b.getAttribute('data-value'));
    b.classList.toggle('is-on', on);
    b.setAttribute('aria-pressed', on ? 'true' : 'false');
  });
  if (field === 'focus') refreshFlowDots(flow);
}

function pickRating(flow, n) {
  flow.draft.rating = n;
  flow.host.querySelectorAll('.rf-star').forEach(function (b) {
    var v = Number(b.getAttribute('data-value'));
    b.classList.toggle('is-on', v <= n);
    b.setAttribute('aria-pressed', v === n ? 'true' : 'false');
  });
  flowClearTimers(flow);
  flowLater(flow, FLOW_STAR_MS, function () { flowGo(flow.i + 1, 1); });
}

function pickCheck(flow, value) {
  flow.draft.focusCheck = value;
  flow.host.querySelectorAll('.rf-answer').forEach(function (b) {
    var on = b.getAttribute('data-value') === value;
    b.classList.toggle('is-on', on);
    b.setAttribute('aria-pressed', on ? 'true' : 'false');
  });
  flowClearTimers(flow);
  flowLater(flow, FLOW_CHECK_MS, function () { flowGo(flow.i + 1, 1); });
}

// ---- The goal question ---------------------------------------------------------------------------

function flowWeekends() {
  var pick = function (snap) { return snap && snap.settings && typeof snap.settings === 'object' ? snap.settings.dailyGoalsWeekends : undefined; };
  var v = typeof state === 'object' && state ? (pick(state.full) !== undefined ? pick(state.full) : pick(state.data)) : undefined;
  return v === true;
}

// The first day of a daily goal made from this day's focus.
function nextGoalDay(flow) {
  var day = flowAddDays(flow.key, 1);
  if (!flowWeekends()) {
    while ([0, 6].indexOf(flowDate(day).getDay()) !== -1) day = flowAddDays(day, 1);
  }
  var today = flowToday();
  return day < today ? today : day;
}

function nextPeriodStart(flow) {
  return flowAddDays(flow.data.end, 1);
}

function goalDayWord(flow, day) {
  return day === flowToday() ? 'today' : weekday(day, false);
}

function goalStartText(flow, day) {
  return flow.period === 'monthly' ? flowMonthDay(day, true) : flowShortDay(day);
}

function goalAskHtml(flow) {
  var focus = flowText(flow.draft.focus).trim();
  var existing = flowExistingGoal(flow, focus);
  var quoted = '\u201c' + escapeHtml(focus) + '\u201d';
  if (flow.period === 'daily') {
    if (existing) return '<div class="rf-q rf-goal"><h3 class="rf-q-title">Make this a goal?</h3><p>' + quoted + ' is already one of your daily goals.</p>' +
      '<div class="rf-answers">' + flowButton('continue', 'Continue', 'accent-btn') + '</div></div>';
    var day = goalDayWord(flow, nextGoalDay(flow));
    return '<div class="rf-q rf-goal"><h3 class="rf-q-title">Make this a goal?</h3><p class="rf-goal-text">' + quoted +
      ' becomes a goal you tick off in Today, worth 2 points. Just for ' + escapeHtml(day) + ', or every day? You can change or remove it any time in Goals.</p>' +
      '<div class="rf-answers"><button type="button" class="btn accent-btn" data-rf="goal" data-value="once">' + escapeHtml('Just ' + day) + '</button>' +
      '<button type="button" class="btn" data-rf="goal" data-value="daily">Every day</button>' +
      '<button type="button" class="btn" data-rf="goal" data-value="no">Not now</button></div></div>';
  }
  var title = 'Make this a ' + flow.period + ' goal?';
  if (existing) return '<div class="rf-q rf-goal"><h3 class="rf-q-title">' + title + '</h3><p>' + quoted + ' is already one of your ' + flow.period + ' goals.</p>' +
    '<div class="rf-answers">' + flowButton('continue', 'Continue', 'accent-btn') + '</div></div>';
  var unit = unitOf(flow.period);
  return '<div class="rf-q rf-goal"><h3 class="rf-q-title">' + title + '</h3><p class="rf-goal-text">' + quoted + ' will appear in Goals from next ' + unit +
    ' (' + escapeHtml(goalStartText(flow, nextPeriodStart(flow))) + '), and you tick it off each ' + unit +
    '. It\u2019s worth 2 points. You can change or remove it any time in Goals.</p>' +
    '<div class="rf-answers"><button type="button" class="btn accent-btn" data-rf="goal" data-value="period">Add as a goal</button>' +
    '<button type="button" class="btn" data-rf="goal" data-value="no">Not now</button></div></div>';
}

function answerGoal(flow, choice) {
  var focus = flowText(flow.draft.focus).trim();
  if (choice === 'no') {
    flow.goalAnswer = { focus: focus, added: false };
    flowNext();
    return;
  }
  if (Array.from(focus).length > FLOW_GOAL_LIMIT) {
    setFlowStatus(flow, 'Goal names can be up to 60 characters. Go back and shorten it, or choose Not now.');
    return;
  }
  var first = flow.period === 'daily' ? nextGoalDay(flow) : nextPeriodStart(flow);
  var once = choice === 'once';
  flow.host.querySelectorAll('[data-rf="goal"]').forEach(function (b) { b.disabled = true; });
  var token = flow.token;
  desktop.invoke('save_personal_goal', {
    id: null, period: flow.period, label: focus, enabled: true, weight: FLOW_GOAL_WEIGHT, suggestion: 'recap-' + flow.period + '-' + flow.key,
    starts: first, ends: once ? first : null,
  }).then(function () {
    if (recapFlow !== flow) return;
    flow.goalAnswer = { focus: focus, added: flow.period === 'daily' ? (once ? 'once' : 'daily') : true };
    if (typeof refreshGoals === 'function') Promise.resolve(refreshGoals()).catch(function () { return null; });
    if (flow.token !== token || flow.steps[flow.i] !== 'goalAsk') return;
    flow.goalAdded = { focus: focus, kind: once ? 'once' : flow.period, first: first };
    renderFlow();
  }, function (error) {
    if (!flowAlive(flow, token)) return;
    flow.host.querySelectorAll('[data-rf="goal"]').forEach(function (b) { b.disabled = false; });
    setFlowStatus(flow, flowError(error));
  });
}

function goalAddedHtml(flow) {
  var g = flow.goalAdded;
  var when;
  if (g.kind === 'once') when = 'For ' + goalDayWord(flow, g.first) + ' only';
  else if (g.kind === 'daily') when = 'Every day from ' + goalDayWord(flow, g.first);
  else if (g.kind === 'monthly') when = 'Every month from ' + flowMonthDay(g.first, true);
  else when = 'Every week from ' + flowShortDay(g.first);
  var where = g.kind === 'weekly' || g.kind === 'monthly' ? 'Tick it off in Goals.' : 'Tick it off in Today.';
  var sparks = '';
  for (var n = 0; n < 8; n++) sparks += '<span class="rf-spark" style="--rf-turn:' + (n * 45) + 'deg"></span>';
  return '<div class="rf-added"><div class="rf-target"><span class="rf-ring"></span>' + sparks + flowIcon(FLOW_TARGET, 'rf-target-icon') + '</div>' +
    '<h3 class="rf-q-title">' + escapeHtml(g.kind === 'once' ? 'Goal added' : 'New ' + g.kind + ' goal') + '</h3>' +
    '<div class="rf-added-card"><span class="rf-tick">' + flowIcon('M5 12.5l4.5 4.5L19 7.5') + '</span><span class="rf-added-label">' + escapeHtml(g.focus) +
    '</span><span class="rf-added-pts">+2 pts</span></div>' +
    '<p class="rf-added-when">' + escapeHtml(when + ' \u00b7 ' + where) + '</p>' +
    '<div class="rf-answers">' + flowButton('continue', 'Continue', 'accent-btn') + '</div></div>';
}

// ---- Saving and the finale -----------------------------------------------------------------------

async function flowSave() {
  var flow = recapFlow;
  if (!flow || flow.saving) return;
  flow.saving = true;
  var main = flow.host.querySelector('.rf-main');
  if (main) main.disabled = true;
  setFlowStatus(flow, 'Saving\u2026');
  var d = flow.draft;
  var daily = flow.period === 'daily';
  var recap = {
    period: flow.period, periodKey: flow.key, rating: daily ? d.rating : null,
    wentWell: d.wentWell, improve: d.improve, focus: d.focus, notes: d.notes,
  };
  if (daily) recap.focusCheck = d.focusCheck || '';
  try {
    await desktop.invoke('save_recap', { recap: recap });
  } catch (error) {
    flow.saving = false;
    if (recapFlow === flow && flow.host.isConnected) {
      setFlowStatus(flow, flowError(error));
      var button = flow.host.querySelector('.rf-main');
      if (button) button.disabled = false;
    }
    return;
  }
  delete flowDrafts[flow.period + ':' + flow.key];
  if (typeof goalsState === 'object' && goalsState && goalsState.notes) goalsState.notes.loaded = false;
  if (flow.mode !== 'dialog') {
    // The journal counts the day as written and drops its own draft of it.
    if (typeof noteRecapSaved === 'function') noteRecapSaved(flow.key);
    if (flow.mode === 'summary' && jc.summary) jc.summary.recapSaved = true;
    if (flow.mode === 'queue') {
      jc.saved += 1;
      jc.savedDays += 1;
    }
  }
  try {
    await refreshSnapshot();
  } catch (error) {
    desktop.showError(error);
  }
  var kinds = typeof XP_RECAP_KINDS !== 'undefined' && Array.isArray(XP_RECAP_KINDS) ? XP_RECAP_KINDS : ['recap', 'achievement', 'bonus'];
  try {
    flow.xp = await desktop.invoke('sync_xp', { kinds: kinds });
  } catch (_) {
    flow.xp = null;
  }
  if (!flowLate(flow)) flow.goalsAfter = await flowGoals(flow.period, flow.key);
  flow.saving = false;
  if (recapFlow !== flow) return;
  flow.view = 'finale';
  flow.goalAdded = null;
  renderFlow();
}

function flowDoneLabel(flow) {
  if (flow.mode === 'queue' && typeof jc === 'object' && jc && !jc.single && jc.index + 1 < jc.queue.length) return 'Next';
  if (flow.mode === 'summary' && typeof jc === 'object' && jc && jc.summary) {
    if (jc.summary.fromTrades) return 'Back to trades';
    if (jc.summary.next) return 'Next day';
  }
  return 'Done';
}

// Whether this recap finished the period's goals and nothing celebrated them yet; decided once.
function flowCelebrate(flow) {
  if (flow.celebrate !== undefined) return flow.celebrate;
  flow.celebrate = false;
  var after = flow.goalsAfter && flow.goalsAfter.status;
  if (!after || typeof goalsFinish !== 'function' || typeof goalsCelebrated !== 'function') return false;
  var now = goalsFinish(after);
  var before = flow.goalsBefore && flow.goalsBefore.status ? goalsFinish(flow.goalsBefore.status) : null;
  flow.celebrate = !!now && now !== before && !goalsCelebrated(flow.period, after.key);
  return flow.celebrate;
}

function finaleGoalsHtml(flow) {
  if (flowCelebrate(flow)) {
    var all = goalsFinish(flow.goalsAfter.status) === 'perfect';
    return '<p class="rf-finale-goals is-complete"' + flowAt(1000) + '>' + escapeHtml(all ? 'All goals done' : 'Every ' + unitOf(flow.period) + ' goal answered') + '</p>';
  }
  var a = flow.goalsAfter ? flowNum(flow.goalsAfter.streak) : null;
  var b = flow.goalsBefore ? flowNum(flow.goalsBefore.streak) : null;
  if (a !== null && a > (b || 0)) {
    var flame = typeof revealFlameIcon === 'string' ? revealFlameIcon : 'M12 3c3 4 6 6.5 6 10.5a6 6 0 0 1-12 0c0-2 1-3.5 2.5-5 .5 2 1.5 3 3 3.5C11 9 11 6 12 3z';
    return '<p class="rf-finale-goals is-streak"' + flowAt(1000) + '>' + flowIcon(flame, 'rf-flame') + escapeHtml(a + '-' + unitOf(flow.period) + ' streak') + '</p>';
  }
  return '';
}

function finaleHtml(flow) {
  var s = flowStory(flow);
  var daily = flow.period === 'daily';
  var stats = daily ? '' : '<dl class="rf-finale-stats"><div><dt>Days recapped</dt><dd>' + escapeHtml((flowNum(s.recapped) || 0) + ' / ' + flowList(s.days).length) +
    '</dd></div><div><dt>Trades</dt><dd>' + escapeHtml(String(flowNum(s.trades) || 0)) + '</dd></div></dl>';
  var withCard = flowDrawable(flow) && (!daily || flowList(s.trades).length > 0);
  return '<div class="rf-finale"><div class="rf-finale-card"><p class="rf-finale-title">' + escapeHtml(flowTitle(flow)) + '</p>' +
    (daily && flow.draft.rating ? flowStarsHtml(flow.draft.rating, 'rf-finale-stars') : '') +
    '<p class="rf-stamp"' + flowAt(250) + '>' + escapeHtml(FLOW_STAMPS[flow.period]) + '</p>' +
    '<div class="rf-xp" data-rf-xp></div>' + finaleGoalsHtml(flow) + stats +
    (flowLate(flow) ? '<p class="rf-late">Saved to your journal. It was written late, so it does not count toward your goals.</p>' : '') +
    '</div>' + (withCard ? '<div class="rf-finale-share"' + flowAt(900) + ' data-rf-share></div>' : '') + '</div>';
}

function playFinale(flow, scene) {
  if (flowCelebrate(flow) && typeof claimGoalsCelebration === 'function') {
    claimGoalsCelebration(flow.period, flow.goalsAfter.status);
  }
  var slot = scene.querySelector('[data-rf-xp]');
  if (slot && flow.xp && typeof xpGainHtml === 'function') slot.innerHTML = xpGainHtml(flow.xp) || '';
  var playIt = function () {
    if (!slot) return;
    if (slot.innerHTML) {
      if (typeof playXp === 'function') playXp(slot);
    } else if (typeof fillXpSlot === 'function') {
      var kinds = typeof XP_RECAP_KINDS !== 'undefined' && Array.isArray(XP_RECAP_KINDS) ? XP_RECAP_KINDS : ['recap', 'achievement', 'bonus'];
      fillXpSlot(slot, kinds);
    }
  };
  if (flowReduced()) playIt();
  else flowLater(flow, FLOW_XP_MS, playIt);
  var share = scene.querySelector('[data-rf-share]');
  if (share && typeof shareCardHtml === 'function') {
    try {
      share.innerHTML = shareCardHtml(flow, 'finale');
      if (typeof paintShareCard === 'function') paintShareCard(share, flow);
    } catch (_) {
      share.remove();
    }
  }
  var done = flow.host.querySelector('[data-rf="done"]');
  if (done) done.focus({ preventScroll: true });
}

function flowDone() {
  var flow = recapFlow;
  if (!flow) return;
  flowEnd(flow);
  if (flow.mode === 'dialog') {
    var dialog = document.getElementById('recap-dialog');
    if (dialog && dialog.open) dialog.close();
    if (typeof renderDashboard === 'function') renderDashboard();
    if (typeof state === 'object' && state && state.tab === 'journal' && typeof loadRecapNotes === 'function') loadRecapNotes(true);
    return;
  }
  if (flow.mode === 'summary') {
    var stage = jc.summary;
    if (stage && stage.fromTrades) {
      jc.summary = null;
      renderCard('Daily recap saved.');
      return;
    }
    var next = stage && stage.next;
    if (!next) {
      closeCard();
    } else if (next.date) {
      openNextJournalDay(next.date, jc.skippedDays);
    } else {
      jc.summary = null;
      jc.index = next.index;
      renderCard();
    }
    return;
  }
  advanceRecapQueue('Saved. Next.');
}

// ---- The read-only view --------------------------------------------------------------------------

function writtenHtml(flow) {
  var r = flow.data && flow.data.recap ? flow.data.recap : {};
  var daily = flow.period === 'daily';
  var items = '';
  var prev = flow.data.previousFocus;
  var mark = FOCUS_ANSWERS.filter(function (a) { return a[0] === r.focusCheck; })[0];
  if (daily && mark && prev && !flowBlank(prev.text)) {
    items += '<div class="rf-read-item"><dt>' + escapeHtml(flowFocusLabel(flow)) + '</dt><dd>' +
      escapeHtml('\u201c' + flowText(prev.text).trim() + '\u201d \u00b7 ' + mark[2]) + '</dd></div>';
  }
  var rating = flowNum(r.rating);
  if (daily && rating) items += '<div class="rf-read-item"><dt>How was the day?</dt><dd>' + flowStarsHtml(rating) + '</dd></div>';
  var texts = FLOW_TEXT_STEPS.filter(function (k) { return !flowBlank(r[k]); });
  texts.forEach(function (k) {
    items += '<div class="rf-read-item"><dt>' + escapeHtml(flowFieldLabel(flow, k)) + '</dt><dd class="rf-read-text">' + escapeHtml(flowText(r[k])) + '</dd></div>';
  });
  var empty = texts.length ? '' : '<p class="rf-read-empty">' + escapeHtml((daily && rating ? 'Only a rating so far.' : 'Closed without notes.') +
    ' Edit to add what went well, what to improve' + (daily ? ' and a focus for tomorrow' : '') + '.') + '</p>';
  var late = flowLate(flow) ? '<p class="rf-late">Written late. Kept in your journal, but it does not count toward your goals.</p>' : '';
  return '<div class="rf-read">' + (items ? '<dl class="rf-read-list">' + items + '</dl>' : '') + empty + late + '</div>';
}

// ---- Events --------------------------------------------------------------------------------------

function flowOf(host) {
  var f = recapFlow;
  return f && f.host === host && !f.loading ? f : null;
}

function flowIsTextField(el) {
  return !!el && (el.tagName === 'TEXTAREA' || (el.tagName === 'INPUT' && el.type !== 'button' && el.type !== 'checkbox' && el.type !== 'radio'));
}

function onFlowKey(event) {
  var flow = flowOf(event.currentTarget);
  if (!flow || !flow.host.contains(event.target) || flow.view !== 'steps') return;
  var el = event.target;
  var name = flow.steps[flow.i];
  if (flowIsTextField(el)) {
    if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) {
      event.preventDefault();
      flowNext();
    }
    return;
  }
  if (flow.goalAdded) return;
  if (flowIsBeat(name)) {
    if (event.key === 'ArrowRight' || (event.key === ' ' && el.tagName !== 'BUTTON')) {
      event.preventDefault();
      flowGo(flow.i + 1, 1);
    } else if (event.key === 'ArrowLeft' && flow.i > 0) {
      event.preventDefault();
      flowGo(flow.i - 1, -1);
    }
    return;
  }
  if (name === 'rating' && !event.ctrlKey && !event.metaKey && !event.altKey && /^[1-5]$/.test(event.key)) {
    event.preventDefault();
    pickRating(flow, Number(event.key));
  }
}

function onFlowClick(event) {
  var flow = flowOf(event.currentTarget);
  if (!flow) return;
  var el = event.target && event.target.closest ? event.target.closest('[data-rf]') : null;
  if (!el || !flow.host.contains(el)) {
    var stage = event.target && event.target.closest ? event.target.closest('[data-rf-stage]') : null;
    if (stage && flow.view === 'steps' && !flow.goalAdded && flowIsBeat(flow.steps[flow.i]) &&
        !(event.target.closest('button, a, input, textarea, select'))) {
      flowGo(flow.i + 1, 1);
    }
    return;
  }
  if (el.disabled) return;
  var action = el.getAttribute('data-rf');
  var value = el.getAttribute('data-value');
  if (action === 'close') {
    if (flow.view === 'written' && flow.mode === 'dialog') {
      var dlg = document.getElementById('recap-dialog');
      if (dlg && dlg.open) dlg.close();
      return;
    }
    if (typeof flow.close === 'function') flow.close();
  } else if (action === 'skip') flowSkipBeats();
  else if (action === 'next') flowNext();
  else if (action === 'continue') flowNext();
  else if (action === 'back') flowBack();
  else if (action === 'leave') {
    if (typeof leaveRecap === 'function') leaveRecap();
  } else if (action === 'skip-question') {
    var name = flow.steps[flow.i];
    if (name === 'rating') flow.draft.rating = null;
    if (name === 'focusCheck') flow.draft.focusCheck = '';
    flowNext();
  } else if (action === 'star') pickRating(flow, Number(value));
  else if (action === 'check') pickCheck(flow, value);
  else if (action === 'quick') {
    var field = flow.steps[flow.i];
    if (FLOW_TEXT_STEPS.indexOf(field) !== -1) toggleQuick(flow, field, value);
  } else if (action === 'goal') answerGoal(flow, value);
  else if (action === 'adopt') adoptFocus(flow, value);
  else if (action === 'done') flowDone();
  else if (action === 'edit') {
    flow.view = 'steps';
    flowGo(0, 1);
  } else if (action === 'undo') {
    if (typeof confirmUndoRecap === 'function') confirmUndoRecap(flow.period, flow.key);
  }
}

function onFlowInput(event) {
  var flow = flowOf(event.currentTarget);
  var el = event.target;
  if (!flow || !el.hasAttribute || !el.hasAttribute('data-rf-field')) return;
  var field = el.getAttribute('data-rf-field');
  flow.draft[field] = el.value;
  syncQuick(flow, field);
}

// ---- The hosts -----------------------------------------------------------------------------------

// The recap dialog: a reply with a story plays as a flow; the one-page editor draws the rest.
var flowRenderRecapEditor = renderRecapEditor;
renderRecapEditor = function (statusText) {
  var dialog = document.getElementById('recap-dialog');
  var d = recapEditor.data;
  var period = recapEditor.period;
  var playable = dialog && d && ['daily', 'weekly', 'monthly'].indexOf(period) !== -1 && d.story && typeof d.story === 'object' && !recapEditor.classic;
  if (!playable) {
    if (recapFlow && recapFlow.mode === 'dialog') flowEnd(recapFlow);
    return flowRenderRecapEditor.apply(this, arguments);
  }
  var f = recapFlow;
  if (f && f.mode === 'dialog' && f.period === period && f.key === recapEditor.key && dialog.contains(f.host)) {
    f.data = d;
    renderFlow(statusText);
    return undefined;
  }
  flowWatchClose(dialog);
  var host = flowHostIn(dialog);
  startFlow(host, period, recapEditor.key, d, 'dialog', function () { if (dialog.open) dialog.close(); }, !!recapEditor.editFlow);
  return undefined;
};

// The reload after a snapshot refresh keeps a flow that plays this very recap where it is.
var flowOpenRecap = openRecap;
openRecap = function (period, key, options) {
  var o = options || {};
  var dialog = document.getElementById('recap-dialog');
  var f = recapFlow;
  var open = !!(dialog && dialog.open);
  if (o.keepDrafts && f && f.mode === 'dialog' && f.period === period && f.key === key && open && dialog.contains(f.host)) return Promise.resolve();
  if (!o.keepDrafts) recapEditor.editFlow = !!o.edit;
  if (f && f.mode === 'dialog' && !open) flowEnd(f);
  return flowOpenRecap.apply(this, arguments);
};

// The journal dialog: a day's recap entry plays as a flow in the queue or in the session's pane.
if (typeof renderDayCard === 'function') {
  var flowRenderDayCard = renderDayCard;
  renderDayCard = function (date, status) {
    var dialog = typeof journalDialog === 'function' ? journalDialog() : null;
    if (!dialog || typeof jc !== 'object' || !jc || jc.flowFailed) return flowRenderDayCard.apply(this, arguments);
    var self = this;
    var args = arguments;
    var mode = jc.summary && jc.summary.recap && jc.summary.date === date ? 'summary' : 'queue';
    var f = recapFlow;
    if (f && f.mode === mode && f.period === 'daily' && f.key === date) {
      if (f.loading) return undefined;
      if (f.host && f.host.isConnected) {
        renderFlow(status);
        return undefined;
      }
    }
    var container = mode === 'summary' ? dayPane(date, 'recap') : dialog;
    flowWatchClose(dialog);
    container.innerHTML = '<div class="rf-loading"><p class="eyebrow">DAILY RECAP</p><p>Loading\u2026</p></div>';
    var pending = { loading: {}, mode: mode, period: 'daily', key: date, container: container, timers: [], frames: [] };
    if (recapFlow) flowEnd(recapFlow);
    recapFlow = pending;
    var fail = function () {
      if (recapFlow !== pending) return;
      recapFlow = null;
      jc.flowFailed = true;
      flowRenderDayCard.apply(self, args);
      // The journal's card arrives after the dialog took focus: its first field takes it as the
      // journal would have given it.
      var field = typeof firstRecapField === 'function' ? firstRecapField() : null;
      if (field) field.focus({ preventScroll: true });
    };
    desktop.invoke('read_recap', { period: 'daily', periodKey: date }).then(function (reply) {
      if (recapFlow !== pending) return;
      if (!reply || !reply.story || typeof reply.story !== 'object' || !container.isConnected) {
        fail();
        return;
      }
      recapFlow = null;
      var host = flowHostIn(container);
      startFlow(host, 'daily', date, reply, mode, function () { closeCard(); }, false);
    }, fail);
    return undefined;
  };
}

// ---- The story beats -----------------------------------------------------------------------------

// Counts a number from `from` to `to` over `ms` after `delay` (both before the pace factor); under
// reduced motion the final value shows at once.
function flowCountUp(el, flow, from, to, ms, delay, fmt) {
  if (!el) return;
  if (flowReduced() || to === null) {
    el.textContent = fmt(to);
    return;
  }
  el.textContent = fmt(from);
  var token = flow.token;
  flowLater(flow, delay, function () {
    var start = performance.now();
    var span = ms * flowScale();
    var step = function (now) {
      if (!flowAlive(flow, token)) return;
      var p = span > 0 ? Math.min(1, (now - start) / span) : 1;
      var eased = 1 - Math.pow(1 - p, 3);
      el.textContent = fmt(p >= 1 ? to : from + (to - from) * eased);
      if (p < 1) flow.frames.push(requestAnimationFrame(step));
    };
    flow.frames.push(requestAnimationFrame(step));
  });
}

function flowMoney(v) {
  return typeof formatMoney === 'function' ? formatMoney(v) : fmtPnl(v);
}

function netSubLine(flow) {
  var s = flowStory(flow);
  if (flow.period === 'daily') {
    var trades = flowList(s.trades);
    var green = trades.filter(function (t) { return t && t.outcome === 'win'; }).length;
    var even = trades.filter(function (t) { return t && t.outcome === 'breakeven'; }).length;
    return green + ' of ' + flowCount(trades.length, 'trade') + ' finished green' + (even ? ' \u00b7 ' + even + ' breakeven' : '');
  }
  var days = flowList(s.days);
  var greenDays = days.filter(function (d) { return d && d.outcome === 'win'; }).length;
  var flat = days.filter(function (d) { return d && d.outcome === 'breakeven'; }).length;
  return greenDays + ' of ' + flowCount(days.length, 'trading day') + ' finished green' + (flat ? ' \u00b7 ' + flowCount(flat, 'flat day') : '');
}

function flowTradeRowHtml(flow, t) {
  var level = flowNum(t.level);
  var when = flow.period !== 'daily' && t.date ? '<span class="rf-row-day">' + escapeHtml(weekday(String(t.date).slice(0, 10), true)) + '</span>' : '';
  return '<li class="rf-row' + (level === null ? ' is-skipped' : '') + '">' + when +
    '<span class="rf-row-time">' + escapeHtml(flowBlank(t.time) ? '--:--' : flowText(t.time)) + '</span>' +
    '<span class="rf-row-sym">' + escapeHtml(flowBlank(t.symbol) ? 'Unknown' : flowText(t.symbol)) + '</span>' +
    '<span class="rf-row-side">' + escapeHtml(flowText(t.side)) + '</span>' +
    '<span class="rf-row-pnl ' + flowTone(t.outcome) + '">' + escapeHtml(flowPnlText(t.pnl)) + flowBadge(t.outcome) + '</span>' +
    '<span class="rf-row-dots">' + (level === null ? '' : flowDots(level, 'rf-exec')) + '</span></li>';
}

// The month's calendar: Monday to Friday, and the weekend too when a traded day falls on it.
function monthCalendar(flow) {
  var s = flowStory(flow);
  var byDate = {};
  flowList(s.days).forEach(function (d) { if (d && d.date) byDate[String(d.date)] = d; });
  var start = flowText(flow.data.start);
  var end = flowText(flow.data.end);
  var weekend = Object.keys(byDate).some(function (k) { var w = flowDate(k).getDay(); return w === 0 || w === 6; });
  var cols = weekend ? 7 : 5;
  var first = flowDate(start);
  var from = flowAddDays(start, -((first.getDay() + 6) % 7));
  var lastDay = flowDate(end);
  var to = flowAddDays(end, (7 - lastDay.getDay()) % 7);
  var most = 1;
  Object.keys(byDate).forEach(function (k) { most = Math.max(most, Math.abs(flowNum(byDate[k].pnl) || 0)); });
  var weeks = [];
  for (var day = from; day <= to; day = flowAddDays(day, 7)) {
    var row = [];
    for (var c = 0; c < cols; c++) {
      var key = flowAddDays(day, c);
      row.push(key >= start && key <= end ? key : null);
    }
    weeks.push(row);
  }
  return { cols: cols, weeks: weeks, byDate: byDate, most: most };
}

function flowCalendarHtml(flow) {
  var cal = monthCalendar(flow);
  var heads = ['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun'].slice(0, cal.cols);
  var cells = '';
  cal.weeks.forEach(function (row) {
    row.forEach(function (key) {
      if (!key) {
        cells += '<div class="rf-cal-cell is-blank"></div>';
        return;
      }
      var d = cal.byDate[key];
      var num = flowDate(key).getDate();
      if (!d) {
        cells += '<div class="rf-cal-cell rf-cal-day" aria-label="' + escapeAttr(flowLongDay(key) + ': no trades') + '"><span class="rf-cal-num">' + num + '</span></div>';
        return;
      }
      var pnl = flowNum(d.pnl);
      var strength = Math.round((0.25 + 0.75 * Math.abs(pnl || 0) / cal.most) * 100) / 100;
      var label = flowLongDay(key) + ': ' + flowPnlText(pnl) + (d.outcome === 'breakeven' ? ', flat day' : '') + ', ' + flowCount(flowNum(d.trades) || 0, 'trade');
      cells += '<div class="rf-cal-cell rf-cal-day is-traded is-' + escapeAttr(flowText(d.outcome) || 'none') + '" style="--rf-tint:' + strength.toFixed(2) +
        '" aria-label="' + escapeAttr(label) + '"><span class="rf-cal-num">' + num + '</span><span class="rf-cal-pnl">' +
        escapeHtml(pnl === null ? '\u2013' : shortPnl(pnl)) + '</span>' + flowBadge(d.outcome) + '</div>';
    });
  });
  return '<div class="rf-cal" style="--rf-cols:' + cal.cols + '" role="group" aria-label="Calendar"><div class="rf-cal-head">' +
    heads.map(function (h) { return '<span>' + h + '</span>'; }).join('') + '</div><div class="rf-cal-grid">' + cells + '</div></div>';
}

function beatNetHtml(flow) {
  var s = flowStory(flow);
  var body;
  if (flow.period === 'monthly') body = flowCalendarHtml(flow);
  else {
    var rows = flow.period === 'daily' ? flowList(s.trades) : flowList(s.tradeList);
    body = '<ul class="rf-rows">' + rows.map(function (t) { return flowTradeRowHtml(flow, t || {}); }).join('') + '</ul><p class="rf-more" hidden></p>';
  }
  var late = flow.period === 'daily' && flowLate(flow)
    ? '<p class="rf-late"><strong>Late recap.</strong> It is saved to your journal but no longer counts toward your goals.</p>' : '';
  return flowPill('Net result') + '<p class="rf-big rf-net ' + flowTone(s.outcome) + '" data-rf-count>' + escapeHtml(flowPnlText(s.pnl)) + '</p>' +
    '<p class="rf-sub">' + escapeHtml(netSubLine(flow)) + '</p>' + body + late;
}

function beatNetPlay(flow, scene) {
  var s = flowStory(flow);
  var pnl = flowNum(s.pnl);
  flowCountUp(scene.querySelector('[data-rf-count]'), flow, 0, pnl, 1400, 250, function (v) { return v === null ? '\u2013' : fmtPnl(v); });
  var reduced = flowReduced();
  if (flow.period === 'monthly') {
    var cells = scene.querySelectorAll('.rf-cal-day');
    var n = cells.length;
    var gap = n ? Math.min(55, 1300 / n) : 0;
    cells.forEach(function (c, i) {
      c.style.setProperty('--rf-at', Math.round((350 + i * gap) * flowScale()) + 'ms');
      if (!reduced) c.classList.add('rf-pop');
    });
    return Math.max(2400, Math.max(1300, 350 + n * gap + 400) + 700);
  }
  var list = scene.querySelector('.rf-rows');
  var rows = list ? Array.prototype.slice.call(list.querySelectorAll('.rf-row')) : [];
  var limit = list ? list.clientHeight : 0;
  var shown = rows.filter(function (r) { return !limit || r.offsetTop + r.offsetHeight <= limit + 1; });
  rows.slice(shown.length).forEach(function (r) { r.hidden = true; });
  var hidden = rows.length - shown.length;
  var more = scene.querySelector('.rf-more');
  if (more && hidden > 0) {
    more.hidden = false;
    more.textContent = '+' + flowCount(hidden, 'more trade');
  }
  var stepMs = shown.length ? Math.min(90, 900 / shown.length) : 0;
  shown.forEach(function (r, i) {
    r.style.setProperty('--rf-at', Math.round((1300 + i * stepMs) * flowScale()) + 'ms');
    if (!reduced) r.classList.add('rf-pop');
  });
  var a = 1300 + shown.length * stepMs;
  return Math.max(2400, a + 700);
}

function beatScoresHtml(flow) {
  var sc = flowStory(flow).scores || {};
  var ch = typeof scoreChange === 'function' ? scoreChange : function (x) { return { before: flowNum(x && x.before), after: flowNum(x && x.after), change: null, isNew: false }; };
  var changeLine = function (which) {
    if (typeof scoreChange !== 'function' || typeof dayScoreReason !== 'function' || typeof changeText !== 'function') return '';
    var c = scoreChange(sc[which]);
    return '<p class="rf-score-change ' + (typeof changeClass === 'function' ? changeClass(c) : '') + '">' + escapeHtml(changeText(c)) +
      '</p><p class="rf-score-reason">' + escapeHtml(dayScoreReason(sc, which)) + '</p>';
  };
  var disc = ch(sc.discipline);
  var trad = ch(sc.trading);
  var parts = '';
  if (disc.after !== null) {
    parts += '<div class="rf-score rf-score-disc"><svg class="rf-dial" viewBox="0 0 120 120" aria-hidden="true"><circle class="rf-dial-track" cx="60" cy="60" r="52"/>' +
      '<circle class="rf-dial-fill" cx="60" cy="60" r="52" pathLength="100" stroke-dasharray="100" stroke-dashoffset="' + (100 - (disc.before === null ? 0 : disc.before)) + '"/></svg>' +
      '<p class="rf-score-num" data-rf-disc>' + escapeHtml(String(Math.round(disc.after))) + '</p><h4>Discipline</h4>' + changeLine('discipline') + '</div>';
  }
  if (trad.after !== null) {
    parts += '<div class="rf-score rf-score-trading"><div class="rf-radar"><canvas data-rf-radar width="260" height="220" aria-label="Trading score radar"></canvas></div>' +
      '<h4>Trading score <span data-rf-trading>' + escapeHtml(String(Math.round(trad.after))) + '</span></h4>' + changeLine('trading') + '</div>';
  }
  var cm = flowStory(flow).costliestMistake;
  var costly = cm ? '<p class="rf-costly">Costliest mistake: ' + escapeHtml(flowMistakeLabel(cm)) + ' \u00b7 ' + escapeHtml(flowCount(flowNum(cm.trades) || 0, 'trade')) +
    ' \u00b7 <span class="negative">' + escapeHtml(flowPnlText(cm.pnl)) + '</span></p>' : '';
  return flowPill('Your scores') + '<div class="rf-scores">' + parts + '</div>' + costly +
    '<p class="rf-note">30-day scores, before and after this day</p>';
}

function beatScoresPlay(flow, scene) {
  var sc = flowStory(flow).scores || {};
  var disc = sc.discipline || {};
  var before = flowNum(disc.before);
  var after = flowNum(disc.after);
  var ring = scene.querySelector('.rf-dial-fill');
  if (ring && after !== null) {
    if (flowReduced()) ring.setAttribute('stroke-dashoffset', String(100 - after));
    else flowLater(flow, 250, function () { ring.style.transitionDuration = Math.round(1200 * flowScale()) + 'ms'; ring.setAttribute('stroke-dashoffset', String(100 - after)); });
    flowCountUp(scene.querySelector('[data-rf-disc]'), flow, before === null ? 0 : before, after, 1200, 250, function (v) { return String(Math.round(v)); });
  }
  var trading = sc.trading || {};
  var tAfter = flowNum(trading.after);
  if (tAfter !== null) {
    var tBefore = flowNum(trading.before);
    flowCountUp(scene.querySelector('[data-rf-trading]'), flow, tBefore === null ? 0 : tBefore, tAfter, 1200, 250, function (v) { return String(Math.round(v)); });
    // The axis values sit in the trading score, or beside it in the reply as the backend writes it.
    var values = {
      valuesBefore: Array.isArray(trading.valuesBefore) ? trading.valuesBefore : sc.valuesBefore,
      valuesAfter: Array.isArray(trading.valuesAfter) ? trading.valuesAfter : sc.valuesAfter,
    };
    flowDrawRadar(flow, scene.querySelector('[data-rf-radar]'), values);
  }
  return 2900;
}

function flowDrawRadar(flow, canvas, trading) {
  if (!canvas || typeof Chart !== 'function') {
    if (canvas) canvas.parentNode.remove();
    return;
  }
  var axes = typeof SCORE_AXES !== 'undefined' && Array.isArray(SCORE_AXES) ? SCORE_AXES : ['Win rate', 'Profit factor', 'Reward / risk', 'Consistency', 'Discipline'];
  var vals = function (list) { return axes.map(function (_, i) { return flowNum(flowList(list)[i]) || 0; }); };
  var before = vals(trading.valuesBefore);
  var after = vals(trading.valuesAfter);
  var most = 0;
  var moved = -1;
  after.forEach(function (v, i) { var d = Math.abs(v - before[i]); if (d > moved) { moved = d; most = i; } });
  var styles = getComputedStyle(flow.host);
  var tone = styles.getPropertyValue('--accent').trim() || '#7c9cff';
  var muted = styles.getPropertyValue('--text-secondary').trim() || '#9aa0aa';
  var grid = styles.getPropertyValue('--border-bright').trim() || 'rgba(255,255,255,0.15)';
  var reduced = flowReduced();
  try {
    flow.chart = new Chart(canvas, {
      type: 'radar',
      data: {
        labels: axes,
        datasets: [
          { data: before, borderColor: 'rgba(160,160,170,0.8)', borderDash: [4, 4], backgroundColor: 'transparent', pointRadius: 0, borderWidth: 1.5 },
          { data: reduced ? after : before.slice(), borderColor: tone, backgroundColor: 'rgba(124,156,255,0.22)', borderWidth: 2,
            pointRadius: axes.map(function (_, i) { return i === most ? 5 : 2; }), pointBackgroundColor: tone },
        ],
      },
      options: {
        responsive: false, animation: reduced ? false : { duration: Math.round(1200 * flowScale()) },
        plugins: { legend: { display: false }, tooltip: { enabled: false } },
        scales: { r: { min: 0, max: 100, ticks: { display: false }, grid: { color: grid }, angleLines: { color: grid },
          pointLabels: { color: muted, font: { size: 11 } } } },
      },
    });
  } catch (_) {
    flow.chart = null;
    return;
  }
  if (!reduced) {
    var chart = flow.chart;
    flowLater(flow, 250, function () {
      if (flow.chart !== chart) return;
      chart.data.datasets[1].data = after;
      chart.update();
      var point = flow.host.querySelector('.rf-radar');
      if (point) point.classList.add('is-pulsing');
    });
  }
}

function flowDecimals(v) {
  var m = /\.(\d+)/.exec(String(v));
  return m ? m[1].length : 0;
}

function beatBestHtml(flow) {
  var b = flowStory(flow).bestTrade || {};
  var decimals = Math.max(2, Math.min(5, Math.max(flowDecimals(b.entry), flowDecimals(b.exit))));
  var price = function (v) { return typeof fmtPrice === 'function' ? fmtPrice(v, decimals) : Number(v).toFixed(decimals); };
  var facts = [];
  var qty = flowNum(b.qty);
  var size = '';
  if (qty !== null) {
    var unit = flowText(b.sizeUnit).toLowerCase();
    size = unit === 'lot' ? flowCount(qty, 'lot') : unit === 'contract' ? flowCount(qty, 'contract') : 'Size ' + qty;
  }
  facts.push(['Trade', [flowBlank(b.symbol) ? 'Unknown' : flowText(b.symbol), flowText(b.side), size].filter(Boolean).join(' \u00b7 ')]);
  var when = function (time) {
    var day = b.date ? (flow.period === 'monthly' ? flowShortDay(String(b.date).slice(0, 10)) : weekday(String(b.date).slice(0, 10), true)) : '';
    return [day, flowText(time)].filter(Boolean).join(' ');
  };
  var entry = flowNum(b.entry);
  var exit = flowNum(b.exit);
  if (entry !== null) facts.push(['Open', [price(entry), when(b.time)].filter(Boolean).join(' \u00b7 ')]);
  if (exit !== null) facts.push(['Close', [price(exit), flowText(b.exitTime)].filter(Boolean).join(' \u00b7 ')]);
  if (entry !== null && exit !== null) {
    var short = /^(short|sell)/i.test(flowText(b.side));
    var move = (exit - entry) * (short ? -1 : 1);
    var rounded = Number(Math.abs(move).toFixed(decimals));
    facts.push(['Move', (move < 0 && rounded !== 0 ? '\u2212' : '+') + rounded.toFixed(decimals) + ' points']);
  }
  var level = flowNum(b.level);
  var factsHtml = facts.map(function (f) {
    return '<div class="rf-fact"><dt>' + f[0] + '</dt><dd>' + escapeHtml(f[1]) + '</dd></div>';
  }).join('') + (level !== null ? '<div class="rf-fact"><dt>Execution</dt><dd>' + flowDots(level, 'rf-exec') + ' ' + escapeHtml(level + ' of 5') + '</dd></div>' : '');
  return flowPill('Best trade') + '<p class="rf-big rf-best ' + flowTone(flowNum(b.pnl) > 0 ? 'win' : flowNum(b.pnl) < 0 ? 'loss' : '') + '" data-rf-count>' +
    escapeHtml(flowPnlText(b.pnl)) + '</p><div class="rf-best-body"><div class="rf-shot" data-rf-shot hidden></div><dl class="rf-facts">' + factsHtml + '</dl></div>';
}

function beatBestPlay(flow, scene) {
  var b = flowStory(flow).bestTrade || {};
  flowCountUp(scene.querySelector('[data-rf-count]'), flow, 0, flowNum(b.pnl), 900, 250, function (v) { return v === null ? '\u2013' : fmtPnl(v); });
  var token = flow.token;
  var row = flowNum(b.rowIndex);
  if (row !== null && typeof screenshotUrl === 'function') {
    desktop.invoke('list_trade_screenshots', { accountId: 'all' }).then(function (list) {
      if (!flowAlive(flow, token)) return null;
      var shot = flowList(list).filter(function (x) { return x && Number(x.rowIndex) === row; })[0];
      if (!shot) return null;
      return Promise.resolve(screenshotUrl(shot.id, false)).then(function (url) {
        var slot = scene.querySelector('[data-rf-shot]');
        if (!flowAlive(flow, token) || !slot || !url) return;
        var img = document.createElement('img');
        img.alt = flowBlank(shot.caption) ? 'Best trade screenshot' : flowText(shot.caption);
        img.src = url;
        slot.appendChild(img);
        slot.hidden = false;
      });
    }).catch(function () { return null; });
  }
  return 4200;
}

// A bar column above or below a shared zero line: `up` and `down` are the heights of the two
// halves of the plot, `h` the bar's.
function flowPlotHtml(up, down, h, negative, tone, amount, at) {
  var bar = '<span class="rf-bar ' + tone + '" style="--rf-h:' + h + 'px;--rf-at:' + at + 'ms"></span>';
  var label = '<span class="rf-col-amount ' + tone + '">' + amount + '</span>';
  return '<div class="rf-col-plot" style="--rf-up:' + up + 'px;--rf-down:' + down + 'px"><div class="rf-col-up">' + (negative ? '' : label + bar) + '</div>' +
    '<div class="rf-col-down">' + (negative ? bar + label : '') + '</div></div>';
}

function beatBarsHtml(flow, kind) {
  var s = flowStory(flow);
  var items = kind === 'days' ? flowList(s.days) : flowList(s.weeks);
  var pnls = items.map(function (x) { return flowNum(x && x.pnl) || 0; });
  var top = Math.max.apply(null, pnls.concat([0]));
  var bottom = Math.min.apply(null, pnls.concat([0]));
  var range = top - bottom;
  var up = range > 0 ? Math.round(top / range * 170) : 170;
  var bars = items.map(function (x, i) {
    var p = pnls[i];
    var h = range > 0 ? Math.max(4, Math.round(Math.abs(p) / range * 170)) : 4;
    var label = kind === 'days' ? weekday(flowText(x.date), true) : flowMonthDay(flowText(x.start), true);
    var recap = x.recap ? '<span class="rf-mark is-on" title="Recap written" aria-label="Recap written">\u2713</span>'
      : '<span class="rf-mark" title="No recap" aria-label="No recap">\u2013</span>';
    var amount = escapeHtml(flowNum(x.pnl) === null ? '\u2013' : shortPnl(p)) + flowBadge(x.outcome);
    return '<div class="rf-col' + (p < 0 ? ' is-loss' : '') + '">' +
      flowPlotHtml(up, 170 - up, h, p < 0, flowTone(x.outcome), amount, Math.round((250 + i * 150) * flowScale())) +
      '<span class="rf-col-dots">' + flowDots(x.level, 'rf-exec') + '</span>' + recap +
      '<span class="rf-col-label">' + escapeHtml(label) + '</span></div>';
  }).join('');
  var trades = flowNum(s.trades) || 0;
  var hint;
  if (kind === 'days') hint = (flowNum(s.recapped) || 0) + ' of ' + flowCount(items.length, 'day') + ' recapped';
  else hint = items.filter(function (w) { return w && w.recap; }).length + ' of ' + flowCount(items.length, 'week') + ' recapped';
  return flowPill(kind === 'days' ? 'Day by day' : 'Week by week') + '<p class="rf-sub">' + escapeHtml(flowCount(trades, 'trade') + ' \u00b7 ' + flowPnlText(s.pnl)) + '</p>' +
    '<div class="rf-bars">' + bars + '</div><p class="rf-hint">' + escapeHtml(hint) + '</p>';
}

function beatBarsPlay(flow, scene) {
  if (!flowReduced()) scene.querySelectorAll('.rf-bar').forEach(function (b) { b.classList.add('rf-grow'); });
  return 250 + 150 * scene.querySelectorAll('.rf-bar').length + 800;
}

// The month's curve: equity from the starting balance when it is known, else P&L from zero.
function equityPoints(flow) {
  var s = flowStory(flow);
  var eq = s.equity && typeof s.equity === 'object' ? s.equity : {};
  var balance = flowNum(eq.startingBalance);
  var isEquity = balance !== null;
  var start = isEquity ? balance + (flowNum(eq.before) || 0) : 0;
  var points = [{ date: null, value: start, pnl: null }];
  var run = start;
  flowList(s.days).forEach(function (d) {
    var p = flowNum(d && d.pnl) || 0;
    run += p;
    points.push({ date: flowText(d.date), value: run, pnl: flowNum(d && d.pnl) });
  });
  var last = null;
  if (flowList(eq.previous).length) {
    var r = start;
    last = [{ value: start }].concat(flowList(eq.previous).map(function (p) {
      r += flowNum(p) || 0;
      return { value: r };
    }));
  }
  return { equity: isEquity, start: start, points: points, last: last, lastPnl: flowNum(eq.previousPnl) };
}

function flowEquityPath(points, x, y) {
  return points.map(function (p, i) { return (i ? 'L' : 'M') + x(i).toFixed(1) + ' ' + y(p.value).toFixed(1); }).join(' ');
}

function beatEquityHtml(flow) {
  var e = equityPoints(flow);
  var W = 800;
  var H = 260;
  var M = 14;
  var all = e.points.concat(e.last || []).map(function (p) { return p.value; });
  var lo = listMin(all);
  var hi = listMax(all);
  if (hi === lo) { hi += 1; lo -= 1; }
  var n = Math.max(e.points.length, e.last ? e.last.length : 0);
  var x = function (i) { return M + (n > 1 ? i * (W - 2 * M) / (n - 1) : 0); };
  var y = function (v) { return H - M - (v - lo) / (hi - lo) * (H - 2 * M); };
  var money = function (v) { return e.equity ? flowMoney(v) : fmtPnl(v); };
  var tip = e.points[e.points.length - 1];
  var legend = '<span>' + escapeHtml(e.equity ? 'Start ' + flowMoney(e.start) : 'From ' + (typeof formatMoney === 'function' ? formatMoney(0, { digits: 0 }) : '0')) + '</span>' +
    '<span>' + escapeHtml('This month ' + flowPnlText(flowStory(flow).pnl)) + '</span>' +
    (e.last ? '<span class="rf-legend-last">' + escapeHtml('Last month ' + flowPnlText(e.lastPnl)) + '</span>' : '');
  return flowPill(e.equity ? 'Equity curve' : 'P&L curve') + '<p class="rf-big" data-rf-count>' + escapeHtml(money(tip.value)) + '</p>' +
    '<svg class="rf-equity" viewBox="0 0 ' + W + ' ' + H + '" preserveAspectRatio="none" role="img" aria-label="' + escapeAttr(e.equity ? 'Equity curve' : 'P&L curve') + '">' +
    '<defs><clipPath id="rf-equity-clip"><rect data-rf-reveal x="0" y="0" width="' + W + '" height="' + H + '"/></clipPath></defs>' +
    (e.last ? '<path class="rf-equity-last" d="' + flowEquityPath(e.last, x, y) + '"/>' : '') +
    '<path class="rf-equity-line" clip-path="url(#rf-equity-clip)" d="' + flowEquityPath(e.points, x, y) + '"/>' +
    '<circle class="rf-equity-tip" data-rf-tip r="5" cx="' + x(e.points.length - 1).toFixed(1) + '" cy="' + y(tip.value).toFixed(1) + '"/></svg>' +
    '<p class="rf-readout" data-rf-readout>' + escapeHtml(tip.date ? flowShortDay(tip.date) + ' \u00b7 ' + flowPnlText(tip.pnl) : '') + '</p>' +
    '<p class="rf-legend">' + legend + '</p>';
}

function beatEquityPlay(flow, scene) {
  var e = equityPoints(flow);
  var days = e.points.length - 1;
  if (flowReduced()) return 2600;
  var draw = Math.min(3200, 700 + 140 * days);
  var rect = scene.querySelector('[data-rf-reveal]');
  var tip = scene.querySelector('[data-rf-tip]');
  var readout = scene.querySelector('[data-rf-readout]');
  var line = scene.querySelector('.rf-equity-line');
  if (!rect || !tip || !line) return 450 + draw + 900;
  var total = line.getTotalLength ? line.getTotalLength() : 0;
  var W = 800;
  var M = 14;
  var n = Math.max(e.points.length, e.last ? e.last.length : 0);
  var money = function (v) { return e.equity ? flowMoney(v) : fmtPnl(v); };
  rect.setAttribute('width', '0');
  tip.style.opacity = '0';
  var count = scene.querySelector('[data-rf-count]');
  flowCountUp(count, flow, e.start, e.points[e.points.length - 1].value, draw, 450, money);
  var token = flow.token;
  flowLater(flow, 450, function () {
    var begin = performance.now();
    var span = draw * flowScale();
    tip.style.opacity = '1';
    var step = function (now) {
      if (!flowAlive(flow, token)) return;
      var p = span > 0 ? Math.min(1, (now - begin) / span) : 1;
      var xEnd = M + p * (n > 1 ? (e.points.length - 1) * (W - 2 * M) / (n - 1) : 0);
      rect.setAttribute('width', String(xEnd + 1));
      if (total && line.getPointAtLength) {
        var pt = line.getPointAtLength(p * total);
        tip.setAttribute('cx', String(pt.x));
        tip.setAttribute('cy', String(pt.y));
      }
      var at = e.points[Math.min(e.points.length - 1, Math.round(p * days))];
      if (readout && at && at.date) readout.textContent = flowShortDay(at.date) + ' \u00b7 ' + flowPnlText(at.pnl);
      if (p < 1) flow.frames.push(requestAnimationFrame(step));
    };
    flow.frames.push(requestAnimationFrame(step));
  });
  return 450 + draw + 900;
}

// "Week of May 13" for a weekly answer in a month; the short weekday of a daily one.
function flowAnswerLabel(flow, key) {
  var k = flowText(key);
  var w = /^(\d{4})-W(\d{2})$/.exec(k);
  if (w) {
    var jan4 = new Date(Number(w[1]), 0, 4, 12);
    var monday = new Date(jan4);
    monday.setDate(jan4.getDate() - ((jan4.getDay() + 6) % 7) + (Number(w[2]) - 1) * 7);
    return 'Week of ' + flowMonthDay(flowKey(monday), true);
  }
  if (flow.period === 'monthly') return 'Week of ' + flowMonthDay(k, true);
  return weekday(k, true);
}

function beatWordsHtml(flow) {
  var s = flowStory(flow);
  var unit = unitOf(flow.period);
  var answers = flowList(s.answers);
  var kept = answers.filter(function (a) { return a && a.focusKept; });
  var take = '';
  var improve = s.repeated ? flowList(s.repeated.improve)[0] : null;
  var went = s.repeated ? flowList(s.repeated.wentWell)[0] : null;
  if (kept.length) {
    var yes = kept.filter(function (a) { return a.focusKept === 'yes'; }).length;
    var partly = kept.filter(function (a) { return a.focusKept === 'partly'; }).length;
    take = '<p class="rf-take">' + escapeHtml('Focus kept on ' + yes + ' of ' + flowCount(kept.length, 'day') + (partly ? ', partly on ' + partly : '') + '.') + '</p>';
  } else if (improve && !flowBlank(improve.text)) {
    var on = flowText(flow.draft.focus) === flowText(improve.text);
    take = '<p class="rf-take">' + escapeHtml('You wrote \u201c' + flowText(improve.text) + '\u201d under improve on ' + (flowNum(improve.count) || 0) + ' days.') + '</p>' +
      '<button type="button" class="rf-chip' + (on ? ' is-on' : '') + '" data-rf="adopt" data-value="' + escapeAttr(flowText(improve.text)) + '" aria-pressed="' + (on ? 'true' : 'false') + '">' +
      escapeHtml(on ? '\u2713 Next ' + unit + '\u2019s focus' : 'Make it next ' + unit + '\u2019s focus') + '</button>';
  } else if (went && !flowBlank(went.text)) {
    take = '<p class="rf-take">' + escapeHtml('\u201c' + flowText(went.text) + '\u201d went well on ' + (flowNum(went.count) || 0) + ' days.') + '</p>';
  }
  var entries = answers.map(function (a, i) {
    a = a || {};
    var lines = flowList(a.wentWell).map(function (l) { return '<li class="rf-word-good">' + escapeHtml(l) + '</li>'; }).join('') +
      flowList(a.improve).map(function (l) { return '<li class="rf-word-better">' + escapeHtml(l) + '</li>'; }).join('');
    var mark = FOCUS_ANSWERS.filter(function (f) { return f[0] === a.focusKept; })[0];
    var focus = flowBlank(a.focus) ? '' : '<p class="rf-word-focus">' + escapeHtml('Focus: ' + flowText(a.focus)) + (mark ? ' <span class="rf-kept">' + escapeHtml(mark[2]) + '</span>' : '') + '</p>';
    var rating = flowNum(a.rating);
    return '<li class="rf-word"' + flowAt(300 + i * 140) + '><p class="rf-word-day">' + escapeHtml(flowAnswerLabel(flow, a.date)) + (rating ? ' ' + flowStarsHtml(rating) : '') + '</p>' +
      (lines ? '<ul class="rf-word-lines">' + lines + '</ul>' : '') + focus + (!lines && !focus ? '<p class="rf-word-rated">Rated only</p>' : '') + '</li>';
  }).join('');
  return '<h3 class="rf-words-title">In your words</h3>' + take + '<ul class="rf-words">' + entries + '</ul>' +
    '<p class="rf-hint">Click or press Space to continue</p>';
}

function adoptFocus(flow, text) {
  flow.draft.focus = flow.draft.focus === text ? '' : text;
  var unit = unitOf(flow.period);
  var b = flow.host.querySelector('[data-rf="adopt"]');
  if (!b) return;
  var on = flow.draft.focus === text;
  b.classList.toggle('is-on', on);
  b.setAttribute('aria-pressed', on ? 'true' : 'false');
  b.textContent = on ? '\u2713 Next ' + unit + '\u2019s focus' : 'Make it next ' + unit + '\u2019s focus';
  refreshFlowDots(flow);
}

function beatCardHtml(flow) {
  return flowPill('Your ' + unitOf(flow.period) + ' in one card') + '<div class="rf-card-frame" data-rf-card></div>';
}

function beatCardPlay(flow, scene) {
  var frame = scene.querySelector('[data-rf-card]');
  var ok = false;
  try {
    if (frame && typeof shareCardHtml === 'function') {
      frame.innerHTML = shareCardHtml(flow, 'beat');
      if (typeof paintShareCard === 'function') paintShareCard(frame, flow);
      ok = true;
    }
  } catch (_) {
    ok = false;
  }
  if (!ok) {
    if (frame) frame.remove();
    var token = flow.token;
    setTimeout(function () { if (flowAlive(flow, token) && flow.steps[flow.i] === 'card') flowGo(flow.i + 1, 1); }, 0);
  }
  return null;
}

function beatDisciplineHtml(flow) {
  var s = flowStory(flow);
  var unit = unitOf(flow.period);
  var items = flow.period === 'monthly' ? flowList(s.weeks) : flowList(s.days);
  var bars = items.map(function (x, i) {
    var v = flowNum(x && x.discipline);
    var label = flow.period === 'monthly' ? flowMonthDay(flowText(x.start), true) : weekday(flowText(x.date), true);
    return '<div class="rf-col">' + flowPlotHtml(170, 0, Math.max(4, Math.round((v || 0) / 100 * 170)), false, 'rf-disc-bar',
      escapeHtml(v === null ? '\u2013' : String(v)), Math.round(i * 110 * flowScale())) +
      '<span class="rf-col-label">' + escapeHtml(label) + '</span></div>';
  }).join('');
  var d = s.discipline || {};
  var cur = flowNum(d.current);
  var prev = flowNum(d.previous);
  var change = cur !== null && prev !== null && cur !== prev ? ' <span class="rf-change ' + (cur > prev ? 'positive' : 'negative') + '">' +
    escapeHtml((cur > prev ? '+' : '\u2212') + Math.abs(cur - prev)) + '</span>' : '';
  return flowPill('Discipline this ' + unit) + '<div class="rf-bars">' + bars + '</div><p class="rf-sub"><strong>' + escapeHtml(cur + '%') + '</strong>' +
    escapeHtml(prev !== null ? ' \u00b7 last ' + unit + ' ' + prev + '%' : '') + change + '</p>';
}

function beatDisciplinePlay(flow, scene) {
  var bars = scene.querySelectorAll('.rf-bar');
  if (!flowReduced()) bars.forEach(function (b) { b.classList.add('rf-grow'); });
  return 650 + 110 * bars.length;
}

function beatMistakeHtml(flow) {
  var m = flowStory(flow).topMistake || {};
  var pnl = flowNum(m.pnl);
  return flowPill('Most common mistake') + '<p class="rf-big rf-mistake">' + escapeHtml(flowText(m.label)) + '</p><p class="rf-sub">' +
    escapeHtml(flowCount(flowNum(m.count) || 0, 'trade')) + ' \u00b7 <span class="' + (pnl < 0 ? 'negative' : pnl > 0 ? 'positive' : '') + '">' +
    escapeHtml(flowPnlText(pnl)) + '</span></p>';
}

function beatCleanHtml(flow) {
  var s = flowStory(flow);
  var unit = unitOf(flow.period);
  var c = s.clean || {};
  var p = s.previousClean || {};
  var rate = flowNum(c.rate);
  var prev = flowNum(p.rate);
  var change = rate !== null && prev !== null && rate !== prev ? ' <span class="rf-change ' + (rate > prev ? 'positive' : 'negative') + '">' +
    escapeHtml((rate > prev ? '+' : '\u2212') + Math.round(Math.abs(rate - prev) * 10) / 10) + '</span>' : '';
  return flowPill('Clean trades') + '<p class="rf-big" data-rf-count>' + escapeHtml((rate === null ? 0 : rate) + '%') + '</p><p class="rf-sub">' +
    escapeHtml((flowNum(c.clean) || 0) + ' of ' + flowCount(flowNum(c.journalled) || 0, 'journalled trade') + (prev !== null ? ' \u00b7 last ' + unit + ' ' + prev + '%' : '')) +
    change + '</p>';
}

function beatCleanPlay(flow, scene) {
  var rate = flowNum((flowStory(flow).clean || {}).rate);
  flowCountUp(scene.querySelector('[data-rf-count]'), flow, 0, rate === null ? 0 : rate, 700, 100, function (v) { return Math.round(v) + '%'; });
  return 900;
}

var BEATS = {
  net: { html: beatNetHtml, play: beatNetPlay },
  scores: { html: beatScoresHtml, play: beatScoresPlay },
  best: { html: beatBestHtml, play: beatBestPlay },
  days: { html: function (flow) { return beatBarsHtml(flow, 'days'); }, play: beatBarsPlay },
  weeks: { html: function (flow) { return beatBarsHtml(flow, 'weeks'); }, play: beatBarsPlay },
  equity: { html: beatEquityHtml, play: beatEquityPlay },
  words: { html: beatWordsHtml, play: function () { return null; } },
  card: { html: beatCardHtml, play: beatCardPlay },
  discipline: { html: beatDisciplineHtml, play: beatDisciplinePlay },
  mistake: { html: beatMistakeHtml, play: function () { return 800; } },
  clean: { html: beatCleanHtml, play: beatCleanPlay },
};
