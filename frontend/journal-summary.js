/*
 * journal-summary.js: the moment a trading day is fully journalled, in the day's pane of the
 * journal session: a trophy, "{Weekday} journalled", the goals the session finished, the XP
 * earned, and either the unlocked daily recap or what the day did to the 30-day Discipline and
 * Trading scores. From there the trader writes the daily recap (drawn by day-notes.js) or moves
 * on to the next day.
 *
 * The figures are the backend's: the day comes from journal_session (its P&L, counts and the
 * scores before and after the day), the goals from read_goals_status, the XP from the
 * achievements script. Replies that arrive after the stage was replaced or the dialog closed are
 * dropped.
 */

var SCORE_AXES = ['Win rate', 'Profit factor', 'Reward / risk', 'Consistency', 'Discipline'];
var trophyIcon = 'M8 4h8v5a4 4 0 0 1-8 0z M8 6H5a3 3 0 0 0 3 4 M16 6h3a3 3 0 0 1-3 4 M12 13v4 M8.5 20h7 M10 17h4v3h-4z';
var revealFlameIcon = 'M12 3c3 4 6 6.5 6 10.5a6 6 0 0 1-12 0c0-2 1-3.5 2.5-5 .5 2 1.5 3 3 3.5C11 9 11 6 12 3z';
// Every reveal delay and duration is multiplied by this.
var revealTimeScale = 1;

var SUMMARY_WAIT_MS = 900;

// ---- Day scores ----------------------------------------------------------------------------------

function scoreNumber(v) {
  if (v === null || v === undefined || v === '' || typeof v === 'boolean') return null;
  var n = Number(v);
  return isFinite(n) ? n : null;
}

function roundOne(n) {
  return Math.sign(n) * Math.round(Math.abs(n) * 10) / 10;
}

// One score's before and after, the change when both exist, and whether it is new.
function scoreChange(x) {
  var before = scoreNumber(x && x.before);
  var after = scoreNumber(x && x.after);
  return {
    before: before,
    after: after,
    change: before !== null && after !== null ? roundOne(after - before) : null,
    isNew: before === null && after !== null,
  };
}

function changeText(ch) {
  if (ch.isNew) return 'New';
  if (ch.change === null || ch.change === 0) return 'No change';
  return (ch.change > 0 ? '+' : '\u2212') + numberText(Math.abs(ch.change), 0, 1);
}

function changeClass(ch) {
  if (ch.isNew || ch.change === null || ch.change === 0) return '';
  return ch.change > 0 ? 'is-up' : 'is-down';
}

function planCounts(sc) {
  var plan = sc && sc.plan && typeof sc.plan === 'object' ? sc.plan : {};
  var n = function (v) { var x = Number(v); return isFinite(x) && x > 0 ? x : 0; };
  return { yes: n(plan.yes), partly: n(plan.partly), no: n(plan.no) };
}

function hasDayScores(sc) {
  if (!sc || typeof sc !== 'object') return false;
  var plan = planCounts(sc);
  if (plan.yes + plan.partly + plan.no <= 0) return false;
  return scoreChange(sc.discipline).after !== null || scoreChange(sc.trading).after !== null;
}

// Why a score moved on this day.
function dayScoreReason(sc, which) {
  var ch = scoreChange(sc && sc[which]);
  if (ch.isNew) return which === 'discipline' ? 'your first plan answers' : 'its first value';
  if (ch.change === null || ch.change === 0) return 'no change this day';
  if (which === 'trading') {
    var before = Array.isArray(sc.trading.valuesBefore) ? sc.trading.valuesBefore : [];
    var after = Array.isArray(sc.trading.valuesAfter) ? sc.trading.valuesAfter : [];
    var best = -1;
    var most = -1;
    SCORE_AXES.forEach(function (axis, i) {
      var a = scoreNumber(after[i]);
      var b = scoreNumber(before[i]);
      var d = a === null || b === null ? 0 : Math.abs(a - b);
      if (d > most) { most = d; best = i; }
    });
    return 'most from ' + SCORE_AXES[Math.max(0, best)].toLowerCase();
  }
  var plan = planCounts(sc);
  if (ch.change > 0) return plan.yes > 0 ? fmtCount(plan.yes, 'trade') + ' with plan followed' : 'this day\u2019s plan answers';
  if (plan.partly + plan.no === 0) return 'mistake tags or broken rules this day';
  if (!plan.partly) return fmtCount(plan.no, 'trade') + ' with plan not followed';
  if (!plan.no) return fmtCount(plan.partly, 'trade') + ' only partly followed';
  return fmtCount(plan.partly + plan.no, 'trade') + ' with plan not fully followed';
}

function scoreStatHtml(sc, which, label) {
  var ch = scoreChange(sc[which]);
  if (ch.after === null) return '';
  var chip = ch.isNew || (ch.change !== null && ch.change !== 0)
    ? '<span class="ds-chip ' + changeClass(ch) + '">' + escapeHtml(changeText(ch)) + '</span>' : '';
  return '<div class="ds-stat" data-score="' + which + '"><span class="ds-label">' + label + '</span>' +
    '<span class="ds-figure"><span class="ds-value">' + escapeHtml(numberText(ch.after, 0, 1)) + '</span>' + chip + '</span>' +
    '<span class="ds-reason">' + escapeHtml(dayScoreReason(sc, which)) + '</span></div>';
}

var dayScoresCount = 0;

// What the day did to the 30-day scores; empty without plan answers or a score after the day.
function dayScoresHtml(sc, cls) {
  if (!hasDayScores(sc)) return '';
  var id = 'ds-title-' + (++dayScoresCount);
  return '<section class="ds-scores' + (cls ? ' ' + cls : '') + '" aria-labelledby="' + id + '">' +
    '<h4 id="' + id + '" class="ds-title">What this day did to your 30-day scores</h4>' +
    '<div class="ds-stats">' + scoreStatHtml(sc, 'discipline', 'Discipline') + scoreStatHtml(sc, 'trading', 'Trading score') + '</div>' +
    '<p class="ds-caption">30-day scores, before and after this day</p></section>';
}

// ---- Goals of the day ------------------------------------------------------------------------------

// The day's goal status, or null (another day's status, or a failed read).
async function dayGoals(date) {
  var reply;
  try {
    reply = await desktop.invoke('read_goals_status', { dayKey: date });
  } catch (_) {
    return null;
  }
  var day = reply && reply.day && typeof reply.day === 'object' ? reply.day : null;
  if (!day || day.key !== date) return null;
  return { day: day, today: reply.today, streak: reply.streaks && typeof reply.streaks === 'object' ? reply.streaks.daily : undefined };
}

// The goal state before the day's first save, once per day and opening.
async function captureBefore(date) {
  if (Object.prototype.hasOwnProperty.call(jc.before, date)) return jc.before[date];
  var opening = jcPrivate.opening;
  jc.before[date] = null;
  var goals = await dayGoals(date);
  if (opening === jcPrivate.opening) jc.before[date] = goals;
  return goals;
}

function goalList(status) {
  return status && status.day && Array.isArray(status.day.goals) ? status.day.goals : [];
}

// Goals of the day done now that were not done before the day's first save.
function finishedGoals(stage) {
  var doneBefore = new Set(goalList(stage.goalsStart).filter(function (g) { return g && g.state === 'done'; })
    .map(function (g) { return String(g.id); }));
  return goalList(stage.goals).filter(function (g) { return g && g.state === 'done' && !doneBefore.has(String(g.id)); });
}

// Whether the session finished every goal of the day and nothing else celebrated it yet; decided once.
function decideCelebration(stage) {
  if (stage.celebrate !== undefined) return stage.celebrate;
  stage.celebrate = false;
  var day = stage.goals && stage.goals.day;
  if (!day || typeof goalsFinish !== 'function' || typeof goalsCelebrated !== 'function' ||
      typeof goalsCelebrationHtml !== 'function' || typeof claimGoalsCelebration !== 'function') return false;
  var now = goalsFinish(day);
  var before = stage.goalsStart && stage.goalsStart.day ? goalsFinish(stage.goalsStart.day) : null;
  stage.celebrate = !!now && now !== before && !goalsCelebrated('daily', day);
  return stage.celebrate;
}

function notePerfectDay(stage) {
  var day = stage.goals && stage.goals.day;
  if (!day || stage.date !== stage.goalsToday) return;
  var total = Number(day.pointsTotal);
  if (!(total > 0) || Number(day.points) !== total || prefs.perfectDayShown === stage.date) return;
  prefs.perfectDayShown = stage.date;
  savePrefs();
}

// ---- The moment ------------------------------------------------------------------------------------

// Where "Next day" goes: the list's next trade in a chosen list, else the oldest other open day.
function nextDayAfter(date, resume, skip) {
  if (jc.bulk) return resume !== undefined && resume !== null && resume >= 0 ? { index: resume } : null;
  var leaveOut = new Set(skip || []);
  leaveOut.add(date);
  var days = openDays(leaveOut);
  return days.length ? { date: days[0] } : null;
}

async function showDaySummary(date, resume, delay) {
  var started = Date.now();
  var stage = { date: date, loading: true };
  jc.summary = stage;
  var wait = reducedMotionOn() ? 0 : Math.max(0, Number(delay) || 0);
  try {
    await refreshSnapshot();
  } catch (error) {
    desktop.showError(error);
  }
  jc.saved = 0;
  if (jc.summary !== stage) return;
  var session = await requestSession(date);
  if (jc.summary !== stage) return;
  session = session || jc.sessions[date] || null;
  var goals = session && session.recent ? await dayGoals(date) : null;
  var left = wait - (Date.now() - started);
  if (left > 0) await new Promise(function (resolve) { setTimeout(resolve, left); });
  var dialog = journalDialog();
  if (jc.summary !== stage || !dialog || !dialog.open) return;
  var start = Object.prototype.hasOwnProperty.call(jc.before, date) ? jc.before[date] : null;
  Object.assign(stage, {
    loading: false, resume: resume, session: session, goals: goals, goalsToday: goals ? goals.today : null,
    goalsStart: start, goalsPrev: start, next: nextDayAfter(date, resume, jc.skippedDays), recap: false,
    recapSaved: false, shown: false, celebrate: undefined, xp: undefined,
  });
  renderCard();
}

function revealStyle(ms) {
  return ' style="--ds-at:' + Math.round(ms * revealTimeScale) + 'ms"';
}

function summaryMetaHtml(stage) {
  var s = stage.session || {};
  var trades = Array.isArray(s.trades) ? s.trades : [];
  var count = Number(s.count);
  if (!isFinite(count)) count = trades.length;
  var journalled = Number(s.journalled);
  if (!isFinite(journalled)) journalled = trades.filter(function (t) { return t && t.journalled; }).length;
  var skipped = Math.max(0, count - journalled);
  var pnl = s.pnl === undefined || s.pnl === null ? null : s.pnl;
  return escapeHtml(fmtCount(count, 'trade')) +
    (pnl === null ? '' : ' \u00b7 <span class="' + pnlTone(pnl) + '">' + escapeHtml(fmtPnl(pnl)) + '</span>' + breakevenBadge(s.outcome)) +
    (skipped ? ' \u00b7 ' + skipped + ' skipped' : '');
}

function recapUnlocked(stage) {
  return recapAsked(stage.date) && !dayHasRecap(stage.date) && !stage.recapSaved;
}

function summaryHtml(stage, status, animate) {
  var at = function (ms) { return animate ? revealStyle(ms) : ''; };
  var goals = finishedGoals(stage);
  var blockAt = 1000 + 140 * goals.length;
  var celebration = '';
  if (decideCelebration(stage) && stage.goals) {
    celebration = '<div class="ds-celebration"' + at(blockAt - 200) + '>' +
      goalsCelebrationHtml(stage.goals.day, 'daily', stage.goals.streak, { compact: true }) + '</div>';
  }
  var goalsHtml = goals.length
    ? '<section class="ds-goals"><h4>Goals finished</h4><ul>' + goals.map(function (g, i) {
      return '<li class="ds-goal"' + at(800 + 140 * i) + '><span class="ds-tick"' + at(900 + 140 * i) + '>' + icon(ICON_PATHS.check) + '</span>' +
        escapeHtml(g.label) + '</li>';
    }).join('') + '</ul></section>'
    : '';
  var unlocked = recapUnlocked(stage);
  var written = dayHasRecap(stage.date) || stage.recapSaved;
  var scores = dayScoresHtml(stage.session && stage.session.scores);
  var block = unlocked
    ? '<div class="ds-unlock"><span class="ds-unlock-icon">' + icon('M7 11V8a5 5 0 0 1 9.6-2 M5 11h14v10H5z M12 15v2') + '</span>' +
      '<div><p class="ds-unlock-title">Daily recap unlocked</p><p class="ds-unlock-text">Your scores, best trade and a focus for tomorrow</p></div></div>'
    : (written ? '<p class="ds-written">\u2713 Daily recap written</p>' : '') + scores;
  var next = stage.next
    ? '<button type="button" class="btn' + (unlocked ? '' : ' accent-btn') + '" data-ds-next>Next day</button>'
    : '<button type="button" class="btn' + (unlocked ? '' : ' accent-btn') + '" data-ds-done>Done</button>';
  return '<div class="ds-scene' + (animate ? ' ds-reveal' : '') + '" data-day="' + escapeAttr(stage.date) + '">' +
    '<div class="ds-trophy"' + at(0) + '><span class="ds-glow"' + at(350) + '></span>' + icon(trophyIcon, 'ds-trophy-icon') + '</div>' +
    '<h3 class="ds-title-main"' + at(300) + '>' + escapeHtml(dayLabel(stage.date, 'weekday') + ' journalled') + '</h3>' +
    '<p class="ds-meta"' + at(550) + '>' + summaryMetaHtml(stage) + '</p>' +
    '<div class="ds-xp" data-ds-xp></div>' + goalsHtml + celebration +
    (block ? '<div class="ds-block"' + at(blockAt) + '>' + block + '</div>' : '') +
    '<p class="jc-status ds-status" role="status" aria-live="polite">' + escapeHtml(status || '') + '</p>' +
    '<div class="ds-footer"' + at(blockAt + 250) + '>' +
      (unlocked ? '<button type="button" class="btn accent-btn" data-ds-recap>Write daily recap</button>' : '') + next +
    '</div></div>';
}

// Fills the XP slot once per stage; later draws show what it showed.
function fillSummaryXp(stage, slot) {
  if (!slot) return;
  if (stage.xp === undefined) {
    if (typeof fillXpSlot !== 'function') {
      stage.xp = null;
      return;
    }
    stage.xp = 'pending';
    var kinds = typeof XP_JOURNAL_KINDS !== 'undefined' ? XP_JOURNAL_KINDS : undefined;
    Promise.resolve(fillXpSlot(slot, kinds)).then(function (reply) { stage.xp = reply || null; }, function () { stage.xp = null; });
    return;
  }
  if (stage.xp && stage.xp !== 'pending' && typeof xpGainHtml === 'function') slot.innerHTML = xpGainHtml(stage.xp);
}

// Draws the day-complete moment; the first draw plays its reveal unless motion is reduced.
function renderSummary(status) {
  var stage = jc.summary;
  if (!stage || stage.loading || stage.recap) return;
  var dialog = journalDialog();
  if (!dialog) return;
  var animate = !stage.shown && !reducedMotionOn();
  // The celebration is decided once per stage and claimed when it first plays.
  if (stage.celebrate === undefined && decideCelebration(stage)) claimGoalsCelebration('daily', stage.goals.day);
  var pane = dayPane(stage.date, 'summary');
  pane.innerHTML = summaryHtml(stage, status, animate);
  if (typeof fitJournalDialog === 'function') fitJournalDialog();
  notePerfectDay(stage);
  fillSummaryXp(stage, pane.querySelector('[data-ds-xp]'));
  var recapRow = dialog.querySelector('.jc-tl-recap');
  if (animate && recapRow && recapUnlocked(stage)) {
    recapRow.style.setProperty('--ds-at', Math.round((1150 + 140 * finishedGoals(stage).length) * revealTimeScale) + 'ms');
    recapRow.classList.add('ds-pulse');
  }
  stage.shown = true;
  bindSummaryEvents(dialog);
  var primary = pane.querySelector('.ds-footer .accent-btn');
  if (primary) primary.focus({ preventScroll: true });
}

// Saves the daily recap written in the session.
async function saveSummaryRecap() {
  var stage = jc.summary;
  if (!stage || !stage.recap) return;
  var date = stage.date;
  var opening = jcPrivate.opening;
  if (!(await sendDailyRecap(date, function () { return jc.summary === stage; }))) return;
  jc.savedDays += 1;
  try {
    await refreshSnapshot();
  } catch (error) {
    desktop.showError(error);
  }
  if (opening !== jcPrivate.opening || jc.summary !== stage) return;
  if (stage.fromTrades) {
    jc.summary = null;
    renderCard('Daily recap saved.');
    focusPlan();
    return;
  }
  if (stage.session && stage.session.recent) {
    var goals = await dayGoals(date);
    if (opening !== jcPrivate.opening || jc.summary !== stage) return;
    stage.goalsPrev = stage.goals;
    stage.goals = goals;
  }
  stage.recap = false;
  stage.recapSaved = true;
  renderCard('Daily recap saved.');
}

// ---- Events of the moment ----------------------------------------------------------------------

function bindSummaryEvents(dialog) {
  if (dialog.__journalSummary) return;
  dialog.__journalSummary = true;
  dialog.addEventListener('click', onSummaryClick);
}

function onSummaryClick(event) {
  var el = event.target && event.target.closest ? event.target.closest('[data-ds-recap],[data-ds-next],[data-ds-done]') : null;
  var stage = jc.summary;
  if (!el || el.disabled || !stage || stage.loading) return;
  if (el.hasAttribute('data-ds-done')) {
    closeCard();
  } else if (el.hasAttribute('data-ds-recap')) {
    stage.recap = true;
    renderCard();
    if (typeof firstRecapField === 'function' && firstRecapField()) firstRecapField().focus({ preventScroll: true });
  } else if (el.hasAttribute('data-ds-next')) {
    var next = stage.next;
    if (next && next.date) {
      openNextJournalDay(next.date, jc.skippedDays);
    } else if (next && next.index !== undefined) {
      jc.summary = null;
      jc.index = next.index;
      renderCard();
      focusPlan();
    }
  }
}
