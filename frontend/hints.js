/*
 * hints.js: short one-time tips that introduce a feature when the trader's own data shows it
 * matters: at most one at a time, at the head of the page's attention row. A tip that was used
 * or dismissed is remembered in the workspace setting `hintsSeen` and never comes back. Tips
 * start only once onboarding was finished or skipped.
 */

var hintState = { rules: null, rulesLoading: false, rulesAsked: false, rulesTimer: null };

// In priority order. `tab` limits a tip to one page; `when` reads the facts of hintContext.
var HINTS = [
  { id: 'journal-page', tab: 'journal', when: function () { return true; }, title: 'Goals and your Commitment score',
    text: 'Set daily and weekly habits and tick them off here; they make up your Commitment score. Missed daily recaps from the last 7 days show above.',
    buttons: [['Edit goals', 'goals']] },
  { id: 'rules', when: function (c) { return !!c.ruleBroken; }, title: 'A rule was broken',
    text: 'The Account rules widget shows each limit, how close you are to it and recent violations.',
    buttons: [['Open account rules', 'rules']] },
  { id: 'breakeven', when: function (c) { return !!c.breakeven; }, title: 'Breakeven trades',
    text: 'Trades that close near zero count as breakeven: they\u2019re left out of your win rate and don\u2019t extend or end a streak. Set the breakeven range in account settings.',
    buttons: [['Account settings', 'account-settings']] },
  { id: 'accounts', tab: 'overview', when: function (c) { return c.accounts >= 2; }, title: 'More than one account',
    text: 'Switch between accounts, or see them all together, at the top. Each account has its own currency, time zone and rules in its settings.',
    buttons: [['Accounts', 'accounts']] },
  { id: 'weekly-recap', tab: 'journal', when: function (c) { return !!c.recap; }, title: 'Your first recap is in',
    text: 'At the end of each week, a weekly recap brings your days together: what worked, what to change, and your recap reviews.',
    buttons: [] },
  { id: 'customize', tab: 'overview', when: function (c) { return c.trades >= 5; }, title: 'Add widgets',
    text: 'Customize opens the widget library. Search it, drag widgets onto the dashboard, resize them and save layouts.',
    buttons: [['Customize', 'customize']] },
  { id: 'strategies', when: function (c) { return c.trades >= 20; }, title: 'Compare your strategies',
    text: 'On the Strategies page, select Compare to put setups side by side. Cost of mistakes shows what each mistake tag has cost you.',
    buttons: [['Strategies', 'strategies']] },
  { id: 'backup', tab: 'overview', when: function (c) { return c.trades > 0 && c.daysSince >= 7; }, title: 'Back up your journal',
    text: 'Everything is stored on this computer. Export a backup file now and then, and use it to move to another computer.',
    buttons: [['Back up now', 'backup']] },
];

function onboardingEnded(status) {
  return status === 'done' || status === 'skipped';
}

// The tip to show for these facts, or null: none before onboarding was finished or skipped, else
// the first of the table not yet seen whose page is this one and whose condition holds.
function currentHint(c) {
  if (!c || !c.snapshot || !onboardingEnded(c.status)) return null;
  var seen = c.seen && typeof c.seen === 'object' && !Array.isArray(c.seen) ? c.seen : {};
  for (var i = 0; i < HINTS.length; i++) {
    var h = HINTS[i];
    if (seen[h.id] === true) continue;
    if (h.tab && h.tab !== c.tab) continue;
    if (h.when(c)) return h;
  }
  return null;
}

function hintSnapshot() {
  return typeof state === 'object' && state ? state.full || state.data || null : null;
}

function hintsSeen() {
  var snap = hintSnapshot();
  var value = snap && snap.settings ? snap.settings.hintsSeen : null;
  return value && typeof value === 'object' && !Array.isArray(value) ? value : {};
}

function firstBreakevenTrade(snap) {
  var days = snap && snap.calendarTrades && typeof snap.calendarTrades === 'object' ? snap.calendarTrades : {};
  var keys = Object.keys(days).sort();
  for (var i = 0; i < keys.length; i++) {
    var list = Array.isArray(days[keys[i]]) ? days[keys[i]] : [];
    for (var j = 0; j < list.length; j++) {
      if (list[j] && list[j].outcome === 'breakeven') return list[j];
    }
  }
  return null;
}

function hintIsoDay(date) {
  var pad = function (n) { return (n < 10 ? '0' : '') + n; };
  return date.getFullYear() + '-' + pad(date.getMonth() + 1) + '-' + pad(date.getDate());
}

// Whether a day with trades among the 14 ending today already has its daily recap.
function recentRecap(snap) {
  if (typeof dayHasRecap !== 'function') return false;
  var today = snap && snap.filter && typeof snap.filter.today === 'string' && snap.filter.today ? snap.filter.today : hintIsoDay(new Date());
  var end = new Date(today + 'T12:00:00');
  if (isNaN(end.getTime())) return false;
  var days = snap && snap.calendarTrades && typeof snap.calendarTrades === 'object' ? snap.calendarTrades : {};
  for (var i = 0; i < 14; i++) {
    var d = new Date(end);
    d.setDate(end.getDate() - i);
    var key = hintIsoDay(d);
    if (Array.isArray(days[key]) && days[key].length && dayHasRecap(key)) return true;
  }
  return false;
}

function rulesBroken(list) {
  return (Array.isArray(list) ? list : []).some(function (account) {
    if (!account || typeof account !== 'object') return false;
    var violations = Array.isArray(account.violations) ? account.violations : [];
    var rules = Array.isArray(account.rules) ? account.rules : [];
    return violations.some(function (v) { return v && v.severity !== 'goal'; }) || rules.some(function (r) { return r && r.breached; });
  });
}

function hintContext() {
  var snap = hintSnapshot();
  var profile = typeof onboardingProfile === 'function' ? onboardingProfile() : {};
  var accounts = snap && Array.isArray(snap.accounts) ? snap.accounts : [];
  var settings = snap && snap.settings && typeof snap.settings === 'object' ? snap.settings : {};
  var at = profile.at ? new Date(profile.at) : null;
  var daysSince = at && !isNaN(at.getTime()) ? Math.max(0, Math.floor((Date.now() - at.getTime()) / 86400000)) : 0;
  return {
    snapshot: !!snap,
    status: profile.status || null,
    tab: typeof state === 'object' && state ? state.tab : null,
    seen: hintsSeen(),
    trades: typeof workspaceTradeCount === 'function' ? workspaceTradeCount() : 0,
    accounts: accounts.filter(function (a) { return a && Number(a.tradeCount) > 0; }).length,
    firstImport: !!settings.firstImport,
    breakeven: firstBreakevenTrade(snap),
    recap: recentRecap(snap),
    daysSince: daysSince,
    ruleBroken: rulesBroken(hintState.rules),
  };
}

// The account rule status for the "rules" tip, asked once per page life, when the page has been
// quiet for a moment (every render puts the question off), so it never competes with a render.
var HINT_RULES_QUIET_MS = 2000;

function loadHintRules(c) {
  if (hintState.rulesAsked || !onboardingEnded(c.status) || c.seen.rules === true || !(c.trades > 0)) return;
  clearTimeout(hintState.rulesTimer);
  hintState.rulesTimer = setTimeout(askHintRules, HINT_RULES_QUIET_MS);
}

function askHintRules() {
  if (hintState.rulesAsked) return;
  hintState.rulesAsked = true;
  hintState.rulesLoading = true;
  desktop.invoke('read_all_account_rule_status', {}).then(function (reply) {
    var list = Array.isArray(reply) ? reply : reply && Array.isArray(reply.accounts) ? reply.accounts : [];
    hintState.rules = list;
    hintState.rulesLoading = false;
    if (rulesBroken(list) && state.data) renderDashboard();
  }, function () {
    hintState.rules = [];
    hintState.rulesLoading = false;
  });
}

function hintHtml(h, c) {
  var account = c.breakeven && (c.breakeven.accountId || c.breakeven.account_id);
  var buttons = h.buttons.map(function (b) {
    return '<button type="button" class="btn hint-btn" data-hint-act="' + b[1] + '"' +
      (b[1] === 'account-settings' && account ? ' data-account="' + escapeAttr(account) + '"' : '') + '>' + escapeHtml(b[0]) + '</button>';
  }).join('');
  return '<div class="qx-hint attention-item" role="note" data-hint="' + escapeAttr(h.id) + '"><span class="qx-hint-dot" aria-hidden="true"></span>' +
    '<div class="qx-hint-body"><h2>' + escapeHtml(h.title) + '</h2><p>' + escapeHtml(h.text) + '</p>' +
    (buttons ? '<div class="qx-hint-actions">' + buttons + '</div>' : '') + '</div>' +
    '<button type="button" class="qx-hint-close" data-hint-act="dismiss" aria-label="Dismiss this tip" title="Dismiss">×</button></div>';
}

var ATTENTION_OPEN = /^<div class="attention-row"[^>]*>/;

var keptAttentionHtml = typeof attentionHtml === 'function' ? attentionHtml : function () { return ''; };
attentionHtml = function () {
  var row = keptAttentionHtml.apply(this, arguments);
  if (typeof dashboardUi === 'object' && dashboardUi && dashboardUi.editing) return row;
  var c = hintContext();
  loadHintRules(c);
  var h = currentHint(c);
  if (!h) return row;
  var hint = hintHtml(h, c);
  var open = row ? ATTENTION_OPEN.exec(row) : null;
  if (open) return open[0] + hint + row.slice(open[0].length);
  return '<div class="attention-row" role="region" aria-label="Needs attention">' + hint + '</div>' + (row || '');
};

// Stores the whole seen-list at once, in the snapshot first; a failed save is let go.
function markHintSeen(id) {
  var snap = hintSnapshot();
  var seen = Object.assign({}, hintsSeen());
  seen[id] = true;
  [state.full, state.data].forEach(function (s) {
    if (!s) return;
    if (!s.settings || typeof s.settings !== 'object') s.settings = {};
    s.settings.hintsSeen = seen;
  });
  if (!snap) return;
  desktop.invoke('save_user_setting', { key: 'hintsSeen', value: seen }).catch(function () {});
}

var HINT_ACTIONS = {
  goals: function () { if (typeof openGoalsDialog === 'function') openGoalsDialog(); },
  rules: function () { if (typeof openAccountRulesDetail === 'function') openAccountRulesDetail(); },
  'account-settings': function (el) {
    var id = el.getAttribute('data-account');
    if (id && typeof showAccountSettings === 'function') showAccountSettings(id);
    else if (typeof showAccounts === 'function') showAccounts();
  },
  accounts: function () { if (typeof showAccounts === 'function') showAccounts(); },
  customize: function () { if (typeof setCustomizing === 'function') setCustomizing(true); },
  strategies: function () { switchTab('strategies'); },
  backup: function () {
    if (typeof showWorkspaceSettings !== 'function') return;
    showWorkspaceSettings();
    var section = document.querySelector('#workspace-dialog .backup-section');
    if (section) section.scrollIntoView({ block: 'start' });
  },
};

function onHintClick(event) {
  var el = event.target && event.target.closest ? event.target.closest('.qx-hint [data-hint-act]') : null;
  if (!el) return;
  var hint = el.closest('.qx-hint');
  var act = el.getAttribute('data-hint-act');
  markHintSeen(hint.getAttribute('data-hint'));
  renderDashboard();
  if (act !== 'dismiss' && Object.prototype.hasOwnProperty.call(HINT_ACTIONS, act)) HINT_ACTIONS[act](el);
}

// ---- The first journal card -----------------------------------------------------------------------

var firstCard = { open: false };

function hintsOn() {
  var profile = typeof onboardingProfile === 'function' ? onboardingProfile() : {};
  return onboardingEnded(profile.status) && !!hintSnapshot();
}

function builtinMistakes() {
  var list = typeof journalTagsList === 'function' ? journalTagsList() : [];
  return (Array.isArray(list) ? list : []).filter(function (tag) { return tag && !tag.custom && !tag.archived; });
}

function chipHtml(kind, id, label, on) {
  return '<button type="button" class="hfc-chip" data-hfc="' + kind + '" data-id="' + escapeAttr(id) + '" aria-pressed="' + (on ? 'true' : 'false') + '">' +
    escapeHtml(label) + '</button>';
}

function firstCardPanelHtml() {
  var choices = '';
  if (firstCard.open) {
    choices = '<div class="hfc-choices"><h3>What this card asks after each trade</h3><div class="hfc-chips">' +
      JOURNAL_CARD_FIELDS.map(function (f) { return chipHtml('field', f[0], f[1], journalFieldOn(f[0])); }).join('') + '</div>' +
      '<h3>Mistakes to track</h3><div class="hfc-chips">' +
      builtinMistakes().map(function (tag) { return chipHtml('mistake', tag.id, tag.label, mistakeTracked(tag.id)); }).join('') + '</div></div>';
  }
  return '<div class="hint-first-card" role="note"><div class="hfc-head"><strong>Your first journal card</strong>' +
    '<p>Pick a strategy below (＋ New adds one). You can choose what the card asks and which mistakes to track.</p></div>' +
    '<div class="hfc-actions"><button type="button" class="btn" data-hfc="toggle" aria-expanded="' + firstCard.open + '">' +
    (firstCard.open ? 'Hide choices' : 'Choose fields and mistakes') + '</button>' +
    '<button type="button" class="btn accent-btn" data-hfc="done">Got it</button></div>' + choices + '</div>';
}

function drawFirstCardPanel() {
  var dialog = typeof journalDialog === 'function' ? journalDialog() : null;
  var shell = dialog && dialog.querySelector('.jc-shell:not(.jc-empty)');
  if (!shell || !hintsOn() || hintsSeen()['journal-card'] === true) return;
  var old = shell.querySelector('.hint-first-card');
  if (old) old.remove();
  var top = shell.querySelector('.jc-top');
  if (top) top.insertAdjacentHTML('afterend', firstCardPanelHtml());
  else shell.insertAdjacentHTML('afterbegin', firstCardPanelHtml());
}

// A stored choice goes into the snapshot's settings too; a failure shows in the card's status.
function saveCardSetting(key, value) {
  [state.full, state.data].forEach(function (s) {
    if (!s) return;
    if (!s.settings || typeof s.settings !== 'object') s.settings = {};
    s.settings[key] = value;
  });
  var snap = typeof accountSnapshot === 'function' ? accountSnapshot() : null;
  if (snap && snap.settings && typeof snap.settings === 'object') snap.settings[key] = value;
  desktop.invoke('save_user_setting', { key: key, value: value }).catch(function (error) {
    cardStatus(error && error.message ? error.message : String(error));
  });
  renderCard();
}

// The tracked built-in tags after flipping one: null when none would be left, the empty list
// (every tag, the default) when all are, else the list.
function flippedMistakes(ids, trackedIds, id) {
  var next = trackedIds.indexOf(id) === -1 ? trackedIds.concat([id]) : trackedIds.filter(function (x) { return x !== id; });
  if (!next.length) return null;
  return ids.every(function (x) { return next.indexOf(x) !== -1; }) ? [] : ids.filter(function (x) { return next.indexOf(x) !== -1; });
}

var FIRST_CARD_ACTS = {
  toggle: function () { firstCard.open = !firstCard.open; drawFirstCardPanel(); },
  done: function () { firstCard.open = false; markHintSeen('journal-card'); renderCard(); },
  field: function (el) {
    var key = el.getAttribute('data-id');
    var stored = workspaceSettings().journalCardFields;
    var fields = Object.assign({}, stored && typeof stored === 'object' && !Array.isArray(stored) ? stored : {});
    fields[key] = !journalFieldOn(key);
    saveCardSetting('journalCardFields', fields);
  },
  mistake: function (el) {
    var ids = builtinMistakes().map(function (tag) { return tag.id; });
    var next = flippedMistakes(ids, ids.filter(mistakeTracked), el.getAttribute('data-id'));
    if (next === null) { cardStatus('Keep at least one mistake to track.'); return; }
    saveCardSetting('trackedMistakes', next);
  },
};

function onFirstCardClick(event) {
  var el = event.target && event.target.closest ? event.target.closest('.hint-first-card [data-hfc]') : null;
  if (!el) return;
  event.stopPropagation();
  FIRST_CARD_ACTS[el.getAttribute('data-hfc')](el);
}

if (typeof renderCard === 'function') {
  var keptRenderCard = renderCard;
  renderCard = function () {
    var result = keptRenderCard.apply(this, arguments);
    drawFirstCardPanel();
    return result;
  };
}

if (typeof document.addEventListener === 'function') {
  document.addEventListener('click', onHintClick);
  document.addEventListener('click', onFirstCardClick, true);
}
