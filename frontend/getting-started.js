/*
 * getting-started.js: the checklist of a new trader's first steps.
 *
 * Each step but the first is one of the "start" medals: it ticks itself as soon as the backend
 * finds the medal earned, wherever the trader did the work. The page shows the steps, the XP
 * still to earn and the step to do next, and runs a guide through the real pages for each step.
 * The one step recorded here is the dashboard step: layout switches, widgets added, removed and
 * resized are noted in the workspace setting "gettingStarted". A sidebar entry keeps the steps in
 * view until all are done.
 */

var GS_STEPS = [
  { id: 'account-setup', title: 'Finish account setup', label: 'Finish account setup', short: 'Markets, account, time zone and breakeven',
    text: 'A few quick questions: your markets, first account, time zone, breakeven range and starting dashboard.' },
  { id: 'first-import', title: 'Import your first trades', label: 'Import your trades', short: 'Bring in your platform\u2019s export file',
    text: 'Bring in an export file from your trading platform. Duplicates are checked, and you can undo an import.' },
  { id: 'make-it-yours', title: 'Make the dashboard yours', label: 'Make the dashboard yours', short: 'Layouts, widgets and sizes, your way',
    text: 'Switch to a different layout (you can save your own layouts too), then remove a widget, add one and resize one.' },
  { id: 'first-strategy', title: 'Add your first strategy', label: 'Add a strategy', short: 'A setup you trade, with its confluences',
    text: 'Name a setup you trade and add its confluences: the conditions you tick on every journal card, so the Strategies page shows which ones pay off.' },
  { id: 'goal-setter', title: 'Set up personal goals', label: 'Set a daily goal', short: 'One daily goal of your own',
    text: 'Add at least one daily goal of your own. Weekly and monthly goals are optional. Quillmark will suggest more goals as you go.' },
  { id: 'mistake-tags', title: 'What are your most common mistakes?', label: 'Tag your mistakes', short: 'The mistakes you want to track',
    text: 'On the Mistakes page, tick the mistakes you make most often or add your own. You\u2019ll tag these when journalling, and Quillmark tracks what they cost you.' },
  { id: 'first-entry', title: 'Journal your first trades', label: 'Journal a day', short: 'Every trade of one trading day',
    text: 'Journal every trade of one trading day: a short card per trade.' },
  { id: 'day-one', title: 'Complete a daily recap', label: 'Write a daily recap', short: 'Close a day in a few questions',
    text: 'Close a trading day: what went well, what to improve and a focus for tomorrow.' },
  { id: 'first-card', title: 'Make a trading card', label: 'Make a trading card', short: 'A trade worth keeping, as a card',
    text: 'Turn a trade into a card for your Showcase. Choose what it shows and its style, then save it as a PNG to share.' },
];

var GS_STEP_XP = 20;
var GS_BONUS_XP = 50;
var GS_DASHBOARD_PARTS = ['layout', 'remove', 'add', 'resize'];
var GS_WELCOME_WAIT = 900;
var GS_WELCOME_TRIES = 30;
var GS_NO_TRADES = 'Import your trades first: journalling and recaps start from them.';

var GS_CHECK = '<svg viewBox="0 0 24 24" width="14" height="14" aria-hidden="true" fill="none" stroke="currentColor" stroke-width="2.4"' +
  ' stroke-linecap="round" stroke-linejoin="round"><path d="M5 12.5l4.5 4.5L19 7.5"/></svg>';
var GS_GIFT = '<svg viewBox="0 0 24 24" width="18" height="18" aria-hidden="true" fill="none" stroke="currentColor" stroke-width="1.6"' +
  ' stroke-linecap="round" stroke-linejoin="round"><path d="M4 10h16v10H4z"/><path d="M3 7h18v3H3z"/><path d="M12 7v13"/>' +
  '<path d="M12 7c-2-3-6-3-6-1s4 1 6 1c2 0 6 1 6-1s-4-2-6 1"/></svg>';
var GS_SETUP_ICON = ['M4 12a8 8 0 0 1 14-5.3', 'M20 4v4h-4', 'M20 12a8 8 0 0 1-14 5.3', 'M4 20v-4h4'];

var gs = {
  picked: null,
  seenDone: null,
  entrance: false,
  markup: '',
  status: '',
  marking: Promise.resolve(),
  layoutDepth: 0,
  recapRule: false,
  welcomeTimer: 0,
  flashTimer: 0,
  slide: false,
  // A file chosen while the import guide ran: its commit gets the "Trades imported" step.
  guidedImport: false,
};

// ---- The steps -----------------------------------------------------------------------------------

function gsIsObject(value) {
  return !!value && typeof value === 'object' && !Array.isArray(value);
}

function gsSnapshot() {
  return (state && (state.full || state.data)) || null;
}

function gsSettings() {
  var snap = gsSnapshot();
  return snap && gsIsObject(snap.settings) ? snap.settings : null;
}

// The steps with `done` from a list of medals and the onboarding profile; account setup is listed
// only while it is open.
function gsStepsFrom(badges, profile) {
  var p = gsIsObject(profile) ? profile : {};
  var setupDone = !(p.status === 'skipped' && p.setup !== 'done');
  var won = {};
  badges.forEach(function (b) {
    if (b && b.group === 'start' && b.unlocked) won[b.id] = b.unlocked;
  });
  return GS_STEPS.filter(function (s) { return s.id !== 'account-setup' || !setupDone; }).map(function (s) {
    var done = s.id === 'account-setup' ? false : (Object.prototype.hasOwnProperty.call(won, s.id) ? won[s.id] : false);
    return Object.assign({}, s, { done: done });
  });
}

function gsSteps(list) {
  var badges = Array.isArray(list) ? list : null;
  if (!badges && typeof showcase === 'object' && showcase.page && Array.isArray(showcase.page.achievements)) badges = showcase.page.achievements;
  if (!badges && typeof ach === 'object' && ach.data && Array.isArray(ach.data.achievements)) badges = ach.data.achievements;
  if (!badges) return null;
  return gsStepsFrom(badges, typeof onboardingProfile === 'function' ? onboardingProfile() : {});
}

function gsOpenSteps(steps) {
  return steps.filter(function (s) { return !s.done; });
}

// The XP still to earn: each open step but account setup, and the bonus while any is open.
function gsXpLeft(steps) {
  var open = gsOpenSteps(steps);
  return open.filter(function (s) { return s.id !== 'account-setup'; }).length * GS_STEP_XP + (open.length ? GS_BONUS_XP : 0);
}

// The Next up step: the picked one while it is open, else the first open one.
function gsShownStep(steps) {
  var open = gsOpenSteps(steps);
  var picked = open.filter(function (s) { return s.id === gs.picked; })[0];
  return picked || open[0] || null;
}

// The open step after `id`, round to the first.
function gsStepAfter(steps, id) {
  var open = gsOpenSteps(steps);
  if (!open.length) return null;
  var i = open.map(function (s) { return s.id; }).indexOf(id);
  return open[(i + 1) % open.length];
}

function gsEntryShown(steps) {
  if (!steps) return false;
  return state.tab === 'getting-started' || gsOpenSteps(steps).length > 0;
}

// ---- The page --------------------------------------------------------------------------------------

function gsStepIcon(id, size) {
  if (id === 'account-setup') {
    return '<svg viewBox="0 0 24 24" width="' + size + '" height="' + size + '" aria-hidden="true" fill="none" stroke="currentColor"' +
      ' stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round">' +
      GS_SETUP_ICON.map(function (d) { return '<path d="' + d + '"/>'; }).join('') + '</svg>';
  }
  return typeof achIcon === 'function' ? achIcon(id, size) : '';
}

function gsRingHtml(done, all, size) {
  var r = size / 2 - 5;
  var c = 2 * Math.PI * r;
  var frac = all ? done / all : 0;
  return '<svg class="gs-ring-svg" viewBox="0 0 ' + size + ' ' + size + '" width="' + size + '" height="' + size + '" aria-hidden="true">' +
    '<circle cx="' + size / 2 + '" cy="' + size / 2 + '" r="' + r + '" class="gs-ring-track"/>' +
    '<circle cx="' + size / 2 + '" cy="' + size / 2 + '" r="' + r + '" class="gs-ring-fill" style="--c:' + c.toFixed(1) + ';--f:' +
    (c * frac).toFixed(1) + '" stroke-dasharray="' + (c * frac).toFixed(1) + ' ' + c.toFixed(1) + '" transform="rotate(-90 ' +
    size / 2 + ' ' + size / 2 + ')"/></svg>';
}

function gsNextHtml(step) {
  return '<section class="gs-card gs-next" aria-labelledby="gs-next-title"><p class="gs-eyebrow">Next up</p>' +
    '<div class="gs-next-head"><span class="gs-next-icon">' + gsStepIcon(step.id, 28) + '</span><div><h2 id="gs-next-title">' +
    escapeHtml(step.title) + '</h2><p class="gs-short">' + escapeHtml(step.short) + '</p></div></div>' +
    '<p class="gs-text">' + escapeHtml(step.text) + '</p><div class="gs-actions">' +
    '<button type="button" class="btn" data-act="gs-skip" data-gs-step="' + escapeAttr(step.id) + '">Skip</button>' +
    (step.id === 'account-setup' ? '' : '<span class="gs-xp-chip">+' + GS_STEP_XP + ' XP</span>') +
    '<button type="button" class="btn accent-btn" data-act="gs-start" data-gs-step="' + escapeAttr(step.id) + '">Start</button></div></section>';
}

function gsAllSetHtml() {
  return '<section class="gs-card gs-next gs-all-set"><span class="ach-burst" aria-hidden="true">' + new Array(13).join('<i></i>') + '</span>' +
    '<h2>All set</h2><p>Getting started is complete: +' + GS_BONUS_XP + ' XP bonus.</p>' +
    '<button type="button" class="btn accent-btn" data-act="gs-achievements">See your achievements</button></section>';
}

function gettingStartedHtml(steps) {
  if (!steps) {
    var error = typeof showcase === 'object' && showcase.error ? showcase.error : '';
    return '<div class="gs-page"><p class="gs-loading" role="status">' + escapeHtml(error || 'Loading your first steps…') + '</p></div>';
  }
  var all = steps.length;
  var done = all - gsOpenSteps(steps).length;
  var left = all - done;
  var shown = gsShownStep(steps);
  var line = left ? left + ' ' + (left === 1 ? 'step' : 'steps') + ' left · ' + gsXpLeft(steps) + ' XP to earn'
    : 'Every first step done. Your journal is set up.';
  var rows = steps.map(function (s, i) {
    var next = shown && shown.id === s.id;
    return '<li style="--i:' + i + '"><button type="button" class="gs-row' + (s.done ? ' is-done' : '') + (next ? ' is-next' : '') +
      '" data-act="gs-pick" data-gs-step="' + escapeAttr(s.id) + '"' + (s.done ? ' disabled' : '') + (next ? ' aria-current="step"' : '') +
      '><span class="gs-dot">' + (s.done ? GS_CHECK : '') + '</span><span class="gs-label">' + escapeHtml(s.label) + '</span>' +
      (s.id === 'account-setup' ? '' : '<span class="gs-row-xp">+' + GS_STEP_XP + '</span>') + '</button></li>';
  }).join('');
  return '<div class="gs-page"><div class="gs-col gs-left">' +
    '<section class="gs-card gs-progress"><div class="gs-ring">' + gsRingHtml(done, all, 76) + '<b>' + done + '/' + all + '</b></div>' +
    '<div><h1>Getting started</h1><p class="gs-left-line">' + escapeHtml(line) + '</p></div></section>' +
    (shown ? gsNextHtml(shown) : gsAllSetHtml()) +
    '<p class="gs-status" role="status">' + escapeHtml(gs.status) + '</p></div>' +
    '<div class="gs-col gs-right"><section class="gs-card gs-list"><h2>Your steps</h2><ol class="gs-rows">' + rows + '</ol>' +
    '<p class="gs-bonus' + (left ? '' : ' is-done') + '">' + GS_GIFT + escapeHtml('Finish all ' + all + ': +' + GS_BONUS_XP + ' XP bonus') +
    '</p></section></div></div>';
}

function renderGettingStarted() {
  if (state.tab !== 'getting-started') return;
  var app = document.getElementById('app');
  if (!app) return;
  var arriving = document.documentElement.getAttribute('data-tab') !== 'getting-started' || !app.querySelector('.gs-page');
  if (arriving) gs.entrance = true;
  var steps = gsSteps();
  var html = gettingStartedHtml(steps);
  if (!gs.entrance && html === gs.markup && app.querySelector('.gs-page')) {
    gsUpdateEntry(steps);
    return;
  }
  gs.markup = html;
  if (typeof destroyAllCharts === 'function') destroyAllCharts();
  app.innerHTML = headerHtml() + '<main class="qx-main gs-main">' + html + '</main>';
  document.documentElement.setAttribute('data-tab', 'getting-started');
  var page = app.querySelector('.gs-page');
  var still = typeof prefersReducedMotion === 'function' && prefersReducedMotion();
  if (gs.entrance && steps) {
    gs.entrance = false;
    if (!still && page) page.classList.add('is-entering');
    gsMaybeWelcome();
  } else if (steps && gs.seenDone) {
    var fresh = steps.filter(function (s) { return s.done && !gs.seenDone.has(s.id); });
    fresh.forEach(function (s) {
      var row = app.querySelector('.gs-row[data-gs-step="' + s.id + '"]');
      if (!row) return;
      row.classList.add('just-done');
      if (s.id !== 'account-setup' && !still) {
        var float = document.createElement('span');
        float.className = 'gs-float';
        float.setAttribute('aria-hidden', 'true');
        float.textContent = '+' + GS_STEP_XP + ' XP';
        row.appendChild(float);
        setTimeout(function () { float.remove(); }, 1400);
      }
    });
    if (fresh.length || gs.slide) {
      var next = app.querySelector('.gs-next');
      if (next && !still) next.classList.add('slide-in');
    }
  }
  gs.slide = false;
  if (steps) gs.seenDone = new Set(steps.filter(function (s) { return s.done; }).map(function (s) { return s.id; }));
  if (!steps && !showcase.loading && !showcase.error && typeof loadShowcase === 'function') loadShowcase();
}

function openGettingStarted() {
  var arriving = state.tab !== 'getting-started';
  if (arriving) gs.entrance = true;
  if (arriving) switchTab('getting-started');
  else renderGettingStarted();
  return Promise.resolve(typeof loadShowcase === 'function' ? loadShowcase() : null).then(function () {
    if (state.tab === 'getting-started') renderGettingStarted();
  });
}

function gsSetStatus(text) {
  gs.status = text;
  var line = document.querySelector('.gs-status');
  if (line) line.textContent = text;
  gs.markup = '';
}

// ---- Starting a step -------------------------------------------------------------------------------

function gsTradeDays() {
  var snap = gsSnapshot();
  var days = snap && gsIsObject(snap.dailyTrades) ? snap.dailyTrades : {};
  return Object.keys(days).filter(function (d) { return Array.isArray(days[d]) ? days[d].length > 0 : !!days[d]; }).sort();
}

function gsStart(id) {
  var step = GS_STEPS.filter(function (s) { return s.id === id; })[0];
  if (!step) return;
  gsSetStatus('');
  if (id === 'account-setup') {
    if (typeof startOnboarding !== 'function') return;
    var first = typeof onboardingFirstStep === 'function' ? onboardingFirstStep() : 'name';
    startOnboarding({ step: first === 'begin' ? 'name' : first });
    return;
  }
  if ((id === 'first-entry' || id === 'day-one') && !gsTradeDays().length) {
    if (state.tab !== 'getting-started') openGettingStarted();
    gsSetStatus(GS_NO_TRADES);
    return;
  }
  var make = GS_GUIDES[id];
  if (!make || typeof runGuide !== 'function') return;
  requestAnimationFrame(function () {
    if (id === 'day-one') gs.recapRule = true;
    runGuide(make(), function () {
      gs.recapRule = false;
      if (typeof loadShowcase === 'function') loadShowcase();
    });
  });
}

// ---- The guides ------------------------------------------------------------------------------------

function gsGoTo(tab, name) {
  return {
    target: function () { return typeof navTab === 'function' ? navTab(tab) : null; },
    title: name,
    text: 'Click ' + name + ' in the sidebar.',
    action: function () { return state.tab === tab; },
  };
}

function gsDashboardPart(part) {
  var s = gsSettings();
  var g = s && gsIsObject(s.gettingStarted) ? s.gettingStarted : {};
  return !!(gsIsObject(g.dashboard) && g.dashboard[part] === true);
}

function gsDialogOpen(selector) {
  var el = document.querySelector(selector);
  return !!(el && el.open);
}

var GS_GUIDES = {
  'make-it-yours': function () {
    return { name: 'Dashboard', steps: [
      gsGoTo('overview', 'Dashboard'),
      { target: '.dashboard-grid, #dashboard-grid, .qx-main', title: 'Your dashboard', text: 'Every figure of your trading at a glance, drawn from the trades you import.' },
      { target: '.account-switch', title: 'Accounts', text: 'Switch between your trading accounts, or see them all together.' },
      { target: '.filter-bar, .dashboard-filters', title: 'Filters', text: 'Narrow the dashboard to a range of days or a strategy.' },
      { target: '.qx-rightbar', title: 'Activity sidebar', text: 'Widgets you keep at hand beside the grid.' },
      { target: '.qx-appearance', title: 'Appearance', text: 'Theme, accent colour and font.' },
      { target: '.qx-user', title: 'Your workspace', text: 'Your level, your name and the workspace settings.' },
      { target: '.qx-feedback', title: 'Feedback', text: 'Tell us what works and what does not.' },
      { target: '[data-act="customize"]', title: 'Customize', text: 'Click Customize to arrange the dashboard.', action: function () { return !!dashboardUi.editing; } },
      { target: '.layout-choices, .layout-choice', title: 'Switch layouts', text: 'Pick a different layout.', action: function () { return gsDashboardPart('layout'); } },
      { target: '.widget-remove', title: 'Remove a widget', text: 'Click the × of a widget you can do without.', action: function () { return gsDashboardPart('remove'); } },
      { target: '[data-act="library-add"], .sidebar-library', title: 'Add a widget', text: 'Add a widget from the library.', action: function () { return gsDashboardPart('add'); } },
      { target: '.qx-grid .qx-widget, .dashboard-grid .qx-widget', title: 'Resize a widget', text: 'Drag the edge of a widget to make it wider, narrower, taller or shorter.', action: function () { return gsDashboardPart('resize'); } },
      { target: function () { return gsFirstEye(); }, title: 'Hide a card frame', text: 'The eye hides or shows a widget\u2019s frame.', start: gsFramesNow, action: function (before) { return gsFramesNow() !== before; } },
      { target: '[data-act="layouts-dialog"]', title: 'Save your layout', text: 'Keep this arrangement as a layout of your own.' },
      { target: '[data-act="customize-done"]', title: 'Done', text: 'Click Done editing when the dashboard looks right.', action: function () { return !dashboardUi.editing; } },
    ] };
  },
  'first-import': function () {
    return { name: 'Trades', steps: [
      gsGoTo('trades', 'Trades'),
      { target: '.tp-table, .tp-list, .qx-main', title: 'Your trades', text: 'Every trade you import lists here, flat to flat.' },
      { target: 'tr[data-row], .tp-card[data-row]', title: 'Trade selection', text: 'Select trades to review, tag or delete several at once.' },
      { target: '[data-act="add-trades"], [data-act="open-importer"]', title: 'Add trades', text: 'Click Add trades.', action: function () { return gsDialogOpen('#importer-dialog'); } },
      { target: '#importer-dialog .imp-drop', title: 'Drop your file', text: 'Drop the export file of your platform here, or click to choose it.',
        start: function () { return typeof imp === 'object' && imp ? imp.fileName : null; },
        action: function (before) {
          if (!gsDialogOpen('#importer-dialog')) return true;
          var chosen = typeof imp === 'object' && imp && imp.fileName && imp.fileName !== before;
          if (chosen) gs.guidedImport = true;
          return !!chosen;
        } },
    ] };
  },
  'first-strategy': function () {
    return { name: 'Strategies', steps: [
      gsGoTo('strategies', 'Strategies'),
      { target: findButton('button', 'Compare'), title: 'Compare', text: 'See your strategies side by side.' },
      { target: findButton('button', 'New strategy'), title: 'New strategy', text: 'Click New strategy.', action: function () { return gsDialogOpen('#sb-dialog'); } },
      { target: '#sb-dialog input[type="text"]', title: 'Its name', text: 'Name a setup you trade, then go on to its confluences.' },
      { target: '#sb-dialog', title: 'Confluences', text: 'Add the conditions you tick on every journal card.', tryIt: true },
      { target: findButton('#sb-dialog button', 'Add strategy'), title: 'Add strategy', text: 'Save the strategy.', action: function () { return !gsDialogOpen('#sb-dialog'); } },
    ] };
  },
  'goal-setter': function () {
    return { name: 'Goals', steps: [
      gsGoTo('journal', 'Journal'),
      { target: '.goals-card, .gc-card', title: 'Habits and goals', text: 'Your personal goals for the day, the week and the month.' },
      { target: findButton('button', 'Edit goals'), title: 'Edit goals', text: 'Click Edit goals.',
        action: function () { return !!document.querySelector('dialog[open] #goals-dialog-title'); } },
      { target: 'dialog[open] [role="tablist"]', title: 'Periods', text: 'Daily, weekly and monthly goals each have a tab.' },
      { target: 'dialog[open] .goal-suggestions, dialog[open] [data-suggestion]', title: 'Suggestions', text: 'Take a suggestion, or write your own.', tryIt: true },
      { target: 'dialog[open] form, dialog[open] input', title: 'A daily goal', text: 'Add one daily goal of your own.', action: gsHasDailyGoal },
      { target: 'dialog[open] [data-act="close"], dialog[open] .dialog-close', title: 'Close', text: 'Close the dialog when you are done.',
        action: function () { return !document.querySelector('dialog[open] #goals-dialog-title'); } },
    ] };
  },
  'mistake-tags': function () {
    return { name: 'Mistakes', steps: [
      gsGoTo('mistakes', 'Mistakes'),
      { target: '.mp-tracked, .mistakes-tracked', title: 'Tracked mistakes', text: 'Tick the mistakes you make most often, or add your own.',
        start: gsTrackedNow, action: function (before) { return gsTrackedNow() !== before; } },
      { target: '.mp-cost, .mistakes-cost', title: 'What they cost', text: 'Quillmark adds up what each mistake cost you.' },
    ] };
  },
  'first-entry': function () {
    return { name: 'Journal', steps: [
      gsGoTo('journal', 'Journal'),
      { target: '.dn-card, .journal-todo, .qx-main', title: 'Trades to journal', text: 'The trades of your days that still need a journal entry.' },
      { target: findButton('button', 'Journal now'), title: 'Journal now', text: 'Click Journal now.',
        action: function () { return !!document.querySelector('dialog[open].journal-card, dialog[open] .jc-card, #journal-card[open]'); } },
      { target: 'dialog[open]', title: 'The journal card', text: 'A short card per trade: plan, mindset and what you would do again.',
        action: function () { return !document.querySelector('dialog[open]') || gsStepDone('first-entry'); } },
    ] };
  },
  'first-card': function () {
    return { name: 'Trading card', steps: [
      gsGoTo('trades', 'Trades'),
      { target: 'tr[data-row], .tp-card[data-row]', title: 'Pick a trade', text: 'Open a trade worth keeping.', action: function () { return !!document.querySelector('dialog[open]'); } },
      { target: findButton('dialog[open] button', 'Showcase'), title: 'Add to Showcase', text: 'Make it a card for your Showcase.',
        action: function () { return gsStepDone('first-card') || !document.querySelector('dialog[open]'); } },
      { target: function () { return typeof navTab === 'function' ? navTab('showcase') : null; }, title: 'View in Showcase', text: 'Your cards live in the Showcase.',
        action: function () { return state.tab === 'showcase'; } },
    ] };
  },
  'day-one': function () {
    return { name: 'Recaps', steps: [
      gsGoTo('journal', 'Journal'),
      { target: '.recaps-card, .rc-card', title: 'Recaps', text: 'Close each day, week and month in a few questions.' },
      { target: findButton('button', 'Write recap'), title: 'Write recap', text: 'Write the daily recap of your last trading day.',
        action: function () { return !!document.querySelector('dialog[open]'); } },
      { note: true, target: 'dialog[open]', title: 'Your recap', text: 'What went well, what to improve and a focus for tomorrow.',
        action: function () { return !document.querySelector('dialog[open]'); } },
    ] };
  },
};

function gsStepDone(id) {
  var steps = gsSteps();
  return !!(steps && steps.some(function (s) { return s.id === id && s.done; }));
}

function gsFirstEye() {
  var list = document.querySelectorAll('[data-act="frame-toggle"]');
  var top = document.querySelector('.qx-topbar');
  var limit = top ? top.getBoundingClientRect().bottom : 0;
  var pinned = document.querySelector('.edit-dock-pinned:not([hidden])');
  if (pinned) limit = Math.max(limit, pinned.getBoundingClientRect().bottom);
  for (var i = 0; i < list.length; i++) {
    var r = list[i].getBoundingClientRect();
    if (r.top >= limit && r.bottom <= window.innerHeight) return list[i];
  }
  return list[0] || null;
}

function gsFramesNow() {
  return JSON.stringify(prefs.frameless || {});
}

function gsTrackedNow() {
  var s = gsSettings();
  return JSON.stringify(s ? s.trackedMistakes : null);
}

function gsHasDailyGoal() {
  var list = typeof goalsState === 'object' && goalsState && goalsState.status && Array.isArray(goalsState.status.goals) ? goalsState.status.goals : [];
  return list.some(function (g) { return g && g.kind === 'custom' && g.period === 'daily' && g.enabled !== false; });
}

// After a guided import commits: point at the importer's Done button, then read the showcase.
function gsAfterImport() {
  if (!gs.guidedImport) return;
  gs.guidedImport = false;
  if (typeof runGuide !== 'function') return;
  setTimeout(function () {
    runGuide({ name: 'Trades', steps: [{
      target: findButton('#importer-dialog button', 'Done'), title: 'Trades imported',
      text: 'Click Done. Journalling your trades is a step of its own, coming up.',
      action: function () { return !gsDialogOpen('#importer-dialog'); },
    }] }, function () { if (typeof loadShowcase === 'function') loadShowcase(); });
  }, 0);
}

// ---- The welcome -----------------------------------------------------------------------------------

function gsFirstName() {
  var s = gsSettings();
  var name = s && typeof s.displayName === 'string' ? s.displayName.trim() : '';
  return name ? name.split(/\s+/)[0] : '';
}

function gsMaybeWelcome() {
  var s = gsSettings();
  if (!s) return;
  var g = gsIsObject(s.gettingStarted) ? s.gettingStarted : {};
  var steps = gsSteps();
  if (g.welcomed || !steps || steps.some(function (x) { return x.done; })) return;
  var still = typeof prefersReducedMotion === 'function' && prefersReducedMotion();
  var tries = 0;
  clearTimeout(gs.welcomeTimer);
  var check = function () {
    var now = gsSettings();
    var mine = now && gsIsObject(now.gettingStarted) ? now.gettingStarted : {};
    if (state.tab !== 'getting-started' || mine.welcomed) return;
    var busy = (typeof tourState === 'object' && tourState && tourState.active) || !!document.querySelector('dialog[open]');
    if (busy) {
      if (tries < GS_WELCOME_TRIES) {
        tries += 1;
        gs.welcomeTimer = setTimeout(check, GS_WELCOME_WAIT);
      }
      return;
    }
    gsSaveSetting(function (v) { v.welcomed = new Date().toISOString(); }).catch(function () { return null; });
    var first = gsFirstName();
    runGuide({ name: 'Welcome', steps: [{
      target: '.gs-list', title: first ? 'Welcome to Quillmark, ' + first + '!' : 'Welcome to Quillmark!',
      text: 'We recommend starting with these steps. By the end, your journal is set up and you\u2019ll know your way around. Click any step to start with it.',
    }] });
  };
  gs.welcomeTimer = setTimeout(check, still ? 0 : GS_WELCOME_WAIT);
}

// Changes the page's copy of "gettingStarted" and saves the whole object.
function gsSaveSetting(change) {
  var snaps = [state.full, state.data].filter(function (s) { return s && gsIsObject(s.settings); });
  var s = gsSettings();
  var value = JSON.parse(JSON.stringify(gsIsObject(s && s.gettingStarted) ? s.gettingStarted : {}));
  change(value);
  snaps.forEach(function (snap) { snap.settings.gettingStarted = value; });
  return desktop.invoke('save_user_setting', { key: 'gettingStarted', value: value });
}

// ---- The dashboard step ----------------------------------------------------------------------------

function gsMarkDashboard(part) {
  gs.marking = gs.marking.then(function () {
    var s = gsSettings();
    if (!s || gsDashboardPart(part)) return null;
    return gsSaveSetting(function (v) {
      if (!gsIsObject(v.dashboard)) v.dashboard = {};
      v.dashboard[part] = true;
    }).then(function () {
      if (GS_DASHBOARD_PARTS.every(gsDashboardPart) && typeof loadShowcase === 'function') loadShowcase();
    }, function () { return null; });
  });
  return gs.marking;
}

function gsWidgetKeys() {
  return Array.isArray(prefs.widgets) ? prefs.widgets.slice() : [];
}

['applyLayout', 'applySavedLayout'].forEach(function (name) {
  if (typeof window[name] !== 'function') return;
  var inner = window[name];
  window[name] = function () {
    gs.layoutDepth += 1;
    var result;
    try {
      result = inner.apply(this, arguments);
    } finally {
      gs.layoutDepth -= 1;
    }
    if (result !== false) gsMarkDashboard('layout');
    return result;
  };
});

if (typeof saveRows === 'function') {
  var saveRowsBeforeGettingStarted = saveRows;
  saveRows = function () {
    var before = gsWidgetKeys();
    var result = saveRowsBeforeGettingStarted.apply(this, arguments);
    if (gs.layoutDepth === 0) {
      var after = gsWidgetKeys();
      if (after.some(function (k) { return before.indexOf(k) === -1; })) gsMarkDashboard('add');
      if (before.some(function (k) { return after.indexOf(k) === -1; })) gsMarkDashboard('remove');
    }
    return result;
  };
}

['resizeWidget', 'commitRowSpans', 'commitRowHeight'].forEach(function (name) {
  if (typeof window[name] !== 'function') return;
  var inner = window[name];
  window[name] = function () {
    var result = inner.apply(this, arguments);
    gsMarkDashboard('resize');
    return result;
  };
});

// ---- The sidebar entry -----------------------------------------------------------------------------

function gsEntryParts(steps) {
  var all = steps.length;
  var done = all - gsOpenSteps(steps).length;
  var next = gsShownStep(steps);
  return {
    all: all, done: done, next: next,
    label: 'Getting started: ' + done + ' of ' + all + ' steps done' + (next ? '. Next: ' + next.label : ''),
    pct: all ? Math.round(done / all * 100) : 0,
  };
}

function gsEntryInnerHtml(p) {
  return '<span class="gs-entry-ring" style="--p:' + p.pct + '" aria-hidden="true"><b>' + p.done + '/' + p.all + '</b></span>' +
    '<span class="qx-nav-label gs-entry-text" aria-hidden="true"><span class="gs-entry-top"><strong>Getting started</strong><small>' +
    p.done + ' of ' + p.all + '</small></span><span class="gs-entry-bar"><i style="width:' + p.pct + '%"></i></span>' +
    (p.next ? '<small class="gs-entry-next">' + escapeHtml('Continue: ' + p.next.label + ' →') + '</small>' : '') + '</span>';
}

function gsEntryHtml(steps) {
  var p = gsEntryParts(steps);
  return '<button type="button" class="qx-nav-item gs-entry' + (state.tab === 'getting-started' ? ' active' : '') +
    '" data-act="gs-entry" aria-label="' + escapeAttr(p.label) + '">' + gsEntryInnerHtml(p) + '</button>';
}

// Keeps the entry in step with the data: removed, updated in place, or inserted.
function gsUpdateEntry(steps) {
  var el = document.querySelector('.qx-sidebar .gs-entry');
  if (!gsEntryShown(steps)) {
    if (el) el.remove();
    return;
  }
  var p = gsEntryParts(steps);
  if (el) {
    el.setAttribute('aria-label', p.label);
    var chip = el.querySelector('.gs-entry-chip');
    el.innerHTML = gsEntryInnerHtml(p);
    if (chip) el.appendChild(chip);
    el.classList.toggle('active', state.tab === 'getting-started');
    return;
  }
  var feedback = document.querySelector('.qx-sidebar .qx-feedback');
  if (feedback) feedback.insertAdjacentHTML('beforebegin', gsEntryHtml(steps));
}

function gsFlashEntry() {
  clearTimeout(gs.flashTimer);
  gs.flashTimer = setTimeout(function () {
    var el = document.querySelector('.qx-sidebar .gs-entry');
    if (!el) return;
    el.classList.remove('is-flash');
    var old = el.querySelector('.gs-entry-chip');
    if (old) old.remove();
    void el.offsetWidth;
    el.classList.add('is-flash');
    var chip = document.createElement('span');
    chip.className = 'gs-entry-chip';
    chip.setAttribute('aria-hidden', 'true');
    chip.innerHTML = GS_CHECK + 'Step done';
    el.appendChild(chip);
    setTimeout(function () {
      chip.remove();
      el.classList.remove('is-flash');
    }, 2200);
  }, 300);
}

// ---- Events ----------------------------------------------------------------------------------------

PAGE_ACTIONS['gs-entry'] = function () { openGettingStarted(); };
PAGE_ACTIONS['gs-pick'] = function (el) {
  gs.picked = el.getAttribute('data-gs-step');
  gs.slide = true;
  renderGettingStarted();
};
PAGE_ACTIONS['gs-skip'] = function (el) {
  var steps = gsSteps();
  if (!steps) return;
  var next = gsStepAfter(steps, el.getAttribute('data-gs-step'));
  if (!next) return;
  gs.picked = next.id;
  gs.slide = true;
  renderGettingStarted();
};
PAGE_ACTIONS['gs-start'] = function (el) { gsStart(el.getAttribute('data-gs-step')); };
PAGE_ACTIONS['gs-achievements'] = function () {
  if (typeof openAchievementsPage === 'function') openAchievementsPage();
  else switchTab('achievements');
};

if (typeof document.addEventListener === 'function') {
  document.addEventListener('widget-resized', function () { gsMarkDashboard('resize'); });
}

if (typeof WS_ICONS === 'object' && WS_ICONS) WS_ICONS['getting-started'] = 'M9 6h11M9 12h11M9 18h11M4 6l1 1 2-2M4 12l1 1 2-2M4 18l1 1 2-2';
if (typeof WORKSPACE_LINKS === 'object' && Array.isArray(WORKSPACE_LINKS)) {
  var gsAt = WORKSPACE_LINKS.map(function (l) { return l.key; }).indexOf('setup');
  WORKSPACE_LINKS.splice(gsAt === -1 ? WORKSPACE_LINKS.length : gsAt + 1, 0, {
    key: 'getting-started', title: 'Getting started',
    text: 'Your first steps: import, the dashboard, a strategy, goals, mistakes, journalling and a recap',
    run: function () { openGettingStarted(); },
  });
}

// ---- Wraps of earlier screens ----------------------------------------------------------------------

var renderDashboardBeforeGettingStarted = renderDashboard;
renderDashboard = function () {
  if (state.tab === 'getting-started' && state.data) return renderGettingStarted();
  return renderDashboardBeforeGettingStarted.apply(this, arguments);
};

var headerHtmlBeforeGettingStarted = headerHtml;
headerHtml = function () {
  var html = headerHtmlBeforeGettingStarted.apply(this, arguments);
  var steps = gsSteps();
  if (!gsEntryShown(steps)) return html;
  var mark = '<button type="button" class="qx-nav-item qx-feedback"';
  var at = html.indexOf(mark);
  return at === -1 ? html : html.slice(0, at) + gsEntryHtml(steps) + html.slice(at);
};

var applyShowcasePageBeforeGettingStarted = applyShowcasePage;
applyShowcasePage = function () {
  var result = applyShowcasePageBeforeGettingStarted.apply(this, arguments);
  if (state.tab === 'getting-started') renderGettingStarted();
  else gsUpdateEntry(gsSteps());
  return result;
};

var celebrateAchievementsBeforeGettingStarted = celebrateAchievements;
celebrateAchievements = function (keys) {
  var ids = GS_STEPS.map(function (s) { return s.id; });
  var fresh = (Array.isArray(keys) ? keys : []).some(function (k) {
    return ids.indexOf(String(k)) !== -1 && !showcase.celebrated.has(String(k));
  });
  var result = celebrateAchievementsBeforeGettingStarted.apply(this, arguments);
  if (fresh && state.tab !== 'getting-started') gsFlashEntry();
  return result;
};

if (typeof openRecap === 'function') {
  var openRecapBeforeGettingStarted = openRecap;
  openRecap = function (period, key) {
    var args = Array.prototype.slice.call(arguments);
    if (gs.recapRule && period === 'daily') {
      var days = gsTradeDays();
      if (days.length && days.indexOf(String(key)) === -1) args[1] = days[days.length - 1];
    }
    return openRecapBeforeGettingStarted.apply(this, args);
  };
}

if (typeof showWorkspaceSettings === 'function') {
  var showWorkspaceSettingsBeforeGettingStarted = showWorkspaceSettings;
  showWorkspaceSettings = function () {
    var dialog = showWorkspaceSettingsBeforeGettingStarted.apply(this, arguments);
    var link = dialog && dialog.querySelector ? dialog.querySelector('[data-ws-link="getting-started"]') : null;
    if (link) {
      link.addEventListener('click', function (event) {
        event.stopPropagation();
        dialog.close();
        openGettingStarted();
      });
    }
    return dialog;
  };
}
