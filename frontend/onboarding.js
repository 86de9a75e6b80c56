/*
 * onboarding.js: the first-run setup. A full-screen dialog asks one question per screen (name,
 * markets, a first account with its type, balance, currency and export time zone, its rules,
 * breakeven tracking and a starting dashboard) and sets the workspace up from the answers. Every
 * answer is saved as the user continues, so a restart resumes where it stopped. "Revisit setup"
 * walks the same questions later with the current answers filled in, changing the same account and
 * deleting nothing.
 */
var ONBOARDING_SECTIONS = [
  ['about', 'About you'],
  ['account', 'Your account'],
  ['rules', 'Account rules'],
  ['results', 'Breakeven'],
  ['dashboard', 'Your dashboard'],
];

var ONBOARDING_SCREENS = [
  ['begin', ''],
  ['name', 'about'],
  ['markets', 'about'],
  ['accountName', 'account'],
  ['accountType', 'account'],
  ['balance', 'account'],
  ['timezone', 'account'],
  ['rules', 'rules'],
  ['breakeven', 'results'],
  ['layout', 'dashboard'],
];

var OB_ICON = function (paths) {
  return '<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">' +
    paths + '</svg>';
};

var MARKETS = [
  ['futures', 'Futures', 'ES, NQ, CL and other contracts', OB_ICON('<path d="M4 4v16h16"/><path d="M7 15l4-5 3 3 5-6"/>')],
  ['forex', 'Forex', 'Currency pairs and CFDs', OB_ICON('<path d="M5 8h13l-3.5-3.5"/><path d="M19 16H6l3.5 3.5"/>')],
  ['stocks', 'Stocks', 'Shares and ETFs', OB_ICON('<path d="M6 20v-7"/><path d="M12 20V5"/><path d="M18 20v-10"/><path d="M3.5 20h17"/>')],
  ['crypto', 'Crypto', 'Bitcoin, Ethereum and other coins', OB_ICON('<circle cx="12" cy="12" r="8.5"/><path d="M10 8h3.2a2 2 0 0 1 0 4H10zm0 4h3.8a2 2 0 0 1 0 4H10zM10 6.5v11M12.5 6.5V8M12.5 16v1.5"/>')],
];

var ACCOUNT_TYPES = [
  ['prop', 'Prop firm', 'An evaluation or funded account with the firm\'s rules'],
  ['personal', 'Personal', 'Your own capital'],
];

var PROP_SIZES = [25000, 50000, 100000, 150000, 300000];
var PROP_RULES = { dailyLossLimit: 0.02, maxDrawdown: 0.04, profitTarget: 0.06 };
var ONBOARDING_RULE_KINDS = ['dailyLossLimit', 'maxDrawdown', 'profitTarget', 'maxTradesPerDay', 'lossStreak'];

var LAYOUT_CHOICES = [
  ['balanced', 'Today\'s P&L, the calendar, key stats and drawdown'],
  ['rules', 'Account rules, mindset, mistakes and time of day'],
  ['progress', 'Discipline, journal coverage, Commitment score and goals'],
];

var OLD_FOCUS_LAYOUT = { risk: 'rules', mindset: 'rules', analytics: 'balanced', routine: 'progress' };

// Screens of earlier versions, and where a profile that stopped on one resumes.
var ONBOARDING_RESUME = {
  weekends: 'rules', tradingDay: 'rules', platform: 'accountName', costs: 'breakeven',
  strategies: 'layout', mistakes: 'layout', goals: 'layout', import: 'layout', journal: 'layout',
};

var OB_CHECK = '<span class="ob-check" aria-hidden="true"><svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2.6" stroke-linecap="round" stroke-linejoin="round"><path d="M6.5 12.5l3.5 3.5 7.5-8"/></svg></span>';

var ob = { open: false, revisit: false, screen: 'begin', draft: {}, status: '', checked: false, moveTimer: null, busy: false, closeTimer: null };

// The product's name as its wordmark; assistive technology reads the plain name.
function obWordmark() {
  return '<b class="qx-word" aria-hidden="true">quill<span>mark</span></b><span class="sr-only">Quillmark</span>';
}

function obSnapshot() {
  if (typeof state !== 'object' || !state) return null;
  return state.full || state.data || null;
}

function obSettings() {
  var snapshot = obSnapshot();
  return snapshot && snapshot.settings && typeof snapshot.settings === 'object' ? snapshot.settings : {};
}

function obIsObject(value) {
  return !!value && typeof value === 'object' && !Array.isArray(value);
}

function onboardingProfile() {
  var value = obSettings().onboarding;
  return obIsObject(value) ? value : {};
}

function workspaceTradeCount() {
  var snapshot = obSnapshot();
  var list = snapshot && Array.isArray(snapshot.accounts) ? snapshot.accounts : [];
  return list.reduce(function (sum, a) {
    var n = a ? Number(a.tradeCount) : 0;
    return sum + (isFinite(n) ? n : 0);
  }, 0);
}

function isFirstRun() {
  return !!obSnapshot() && workspaceTradeCount() === 0 && !onboardingProfile().status;
}

function maybeStartOnboarding() {
  if (ob.checked || !obSnapshot()) return;
  ob.checked = true;
  if (isFirstRun()) startOnboarding();
}

function onboardingQuestions() {
  var skipZone = !!window.WEB_PREVIEW || typeof IMPORT_ZONES === 'undefined';
  return ONBOARDING_SCREENS.map(function (s) { return s[0]; }).filter(function (id) {
    return id !== 'begin' && !(id === 'timezone' && skipZone);
  });
}

function onboardingFirstStep() {
  var step = onboardingProfile().step;
  if (typeof step === 'string' && Object.prototype.hasOwnProperty.call(ONBOARDING_RESUME, step)) step = ONBOARDING_RESUME[step];
  if (onboardingQuestions().indexOf(step) !== -1) return step;
  return window.WEB_PREVIEW ? 'name' : 'begin';
}

// The account onboarding created, while it is still in the snapshot.
function onboardingAccount() {
  var id = onboardingProfile().accountId;
  var snapshot = obSnapshot();
  var list = snapshot && Array.isArray(snapshot.accounts) ? snapshot.accounts : [];
  if (typeof id !== 'string' || !id) return null;
  for (var i = 0; i < list.length; i++) {
    if (list[i] && list[i].id === id) return list[i];
  }
  return null;
}

function onboardingRules() {
  var rules = onboardingProfile().rules;
  var out = {};
  if (!Array.isArray(rules)) return out;
  rules.forEach(function (rule) {
    if (obIsObject(rule) && typeof rule.kind === 'string') out[rule.kind] = rule;
  });
  return out;
}

function savedLayoutChoice(focus) {
  if (!Array.isArray(focus)) return '';
  for (var i = 0; i < focus.length; i++) {
    var key = focus[i];
    if (typeof key !== 'string') continue;
    if (Object.prototype.hasOwnProperty.call(layoutPresets, key)) return key;
    if (Object.prototype.hasOwnProperty.call(OLD_FOCUS_LAYOUT, key)) return OLD_FOCUS_LAYOUT[key];
  }
  return '';
}

// The page keeps its copy of the settings in step with what was saved.
function obStoreSetting(key, value) {
  [state.full, state.data].forEach(function (snapshot) {
    if (!snapshot || typeof snapshot !== 'object') return;
    if (!obIsObject(snapshot.settings)) snapshot.settings = {};
    snapshot.settings[key] = value;
  });
}

async function saveOnboardingProfile(changes) {
  var next = Object.assign({}, onboardingProfile(), changes);
  await desktop.invoke('save_user_setting', { key: 'onboarding', value: next });
  obStoreSetting('onboarding', next);
  return next;
}

async function saveObSetting(key, value) {
  await desktop.invoke('save_user_setting', { key: key, value: value });
  obStoreSetting(key, value);
}

function obCollapse(text) {
  return String(text === null || text === undefined ? '' : text).trim().replace(/\s+/g, ' ');
}

function obFirstName() {
  var name = obCollapse(ob.draft.name);
  return name ? name.split(' ')[0] : '';
}

function obAccountLabel() {
  var name = String(ob.draft.accountName || '').trim();
  return name || 'your account';
}

function obSameSet(a, b) {
  if (!Array.isArray(a) || !Array.isArray(b)) return false;
  var x = a.slice().sort();
  var y = b.slice().sort();
  return x.length === y.length && x.every(function (v, i) { return v === y[i]; });
}

// The local clock time at which it is `hour`:00 in `zone`, from today's offsets.
function zoneTimeAsLocal(hour, zone) {
  try {
    var now = new Date();
    var parts = {};
    new Intl.DateTimeFormat('en-US', {
      timeZone: zone, year: 'numeric', month: '2-digit', day: '2-digit', hour: '2-digit', minute: '2-digit', hourCycle: 'h23',
    }).formatToParts(now).forEach(function (p) { parts[p.type] = Number(p.value); });
    var wall = Date.UTC(parts.year, parts.month - 1, parts.day, parts.hour, parts.minute);
    var zoneOffset = Math.round((wall - now.getTime()) / 900000) * 15;
    var localOffset = -now.getTimezoneOffset();
    var minutes = hour * 60 - zoneOffset + localOffset;
    minutes = ((minutes % 1440) + 1440) % 1440;
    minutes = ((minutes % 1440) + 1440) % 1440;
    if (!isFinite(minutes)) return '00:00';
    var pad = function (n) { return (n < 10 ? '0' : '') + n; };
    return pad(Math.floor(minutes / 60)) + ':' + pad(minutes % 60);
  } catch (_) {
    return '00:00';
  }
}

// Futures trade on CME's day, which turns at 18:00 New York; forex at 17:00 New York.
function marketDayStart(markets) {
  var list = Array.isArray(markets) ? markets : [];
  if (list.indexOf('futures') !== -1) return zoneTimeAsLocal(18, 'America/New_York');
  if (list.indexOf('forex') !== -1) return zoneTimeAsLocal(17, 'America/New_York');
  return '00:00';
}

// Typical prop firm limits for an account size.
function propRules(balance) {
  var out = {};
  if (typeof balance !== 'number' || !isFinite(balance) || balance <= 0) return out;
  Object.keys(PROP_RULES).forEach(function (kind) {
    var rule = defaultAccountRule(kind);
    rule.limit = Math.round(balance * PROP_RULES[kind]);
    rule.unit = 'amount';
    out[kind] = rule;
  });
  return out;
}

function obStage() {
  return ob.draft.accountType === 'prop' ? 'challenge' : 'personal';
}

function buildOnboardingDraft() {
  var p = onboardingProfile();
  var s = obSettings();
  var account = onboardingAccount();
  var accountBal = account ? accountBalance(account.id) : null;
  return {
    name: typeof s.displayName === 'string' ? s.displayName : '',
    markets: Array.isArray(p.markets) ? p.markets.slice() : [],
    accountName: account ? accountDisplayName(account.id) : (typeof p.accountName === 'string' ? p.accountName : ''),
    accountType: p.accountType === 'prop' || p.accountType === 'personal' ? p.accountType : '',
    balance: accountBal !== null ? accountBal : (typeof p.balance === 'number' ? p.balance : null),
    currency: account && account.currency ? account.currency : (typeof p.currency === 'string' && p.currency ? p.currency : 'USD'),
    zone: account && account.fileTimezone ? account.fileTimezone : (typeof p.zone === 'string' && p.zone ? p.zone : 'local'),
    dayStart: typeof p.dayStart === 'string' ? p.dayStart : '',
    trackBreakeven: typeof p.breakeven === 'number' ? (p.breakeven > 0 ? 'yes' : 'no') : '',
    breakeven: typeof p.breakeven === 'number' && p.breakeven > 0 ? p.breakeven : null,
    layout: savedLayoutChoice(p.focus),
  };
}

function startOnboarding(options) {
  var o = options || {};
  if (state.tab !== 'overview') switchTab('overview');
  ob.revisit = !o.step && !!onboardingProfile().status;
  ob.draft = buildOnboardingDraft();
  ob.screen = o.step || (ob.revisit ? 'name' : onboardingFirstStep());
  ob.status = o.status || '';
  ob.busy = false;
  var dlg = onboardingDialog();
  ob.open = true;
  drawOnboarding(false);
  document.documentElement.classList.add('is-onboarding');
  if (!dlg.open) dlg.showModal();
  focusOnboardingScreen();
}

function onboardingDialog() {
  return pageDialog('onboarding', 'onboarding', 'ob-title', function (dlg) {
    dlg.addEventListener('cancel', function (event) { event.preventDefault(); });
    dlg.addEventListener('close', function () {
      ob.open = false;
      clearTimeout(ob.moveTimer);
      clearTimeout(ob.closeTimer);
      document.documentElement.classList.remove('is-onboarding');
    });
    dlg.addEventListener('click', onboardingClick);
    dlg.addEventListener('keydown', function (event) {
      var t = event.target;
      if (event.key === 'Enter' && t && t.tagName === 'INPUT' && (t.type === 'text' || t.type === 'number') && !event.isComposing) {
        event.preventDefault();
        onboardingNext();
      }
    });
  });
}

function onboardingClick(event) {
  var t = event.target.closest ? event.target.closest('[data-ob], [data-market], [data-choice], [data-size]') : null;
  if (!t || t.disabled) return;
  var dlg = onboardingDialog();
  if (t.hasAttribute('data-market')) {
    var key = t.getAttribute('data-market');
    var at = ob.draft.markets.indexOf(key);
    if (at === -1) ob.draft.markets.push(key); else ob.draft.markets.splice(at, 1);
    t.setAttribute('aria-pressed', at === -1 ? 'true' : 'false');
    return;
  }
  if (t.hasAttribute('data-choice')) {
    var group = t.closest('[role="radiogroup"]');
    group.querySelectorAll('[role="radio"]').forEach(function (el) { el.setAttribute('aria-checked', el === t ? 'true' : 'false'); });
    var value = t.getAttribute('data-choice');
    var field = group.getAttribute('data-field');
    ob.draft[field] = value;
    if (field === 'accountType') {
      clearTimeout(ob.moveTimer);
      var screen = ob.screen;
      ob.moveTimer = setTimeout(function () {
        if (ob.open && ob.screen === screen) onboardingNext();
      }, 260);
    } else if (field === 'trackBreakeven') {
      var range = dlg.querySelector('.ob-breakeven-range');
      if (range) {
        range.hidden = value !== 'yes';
        if (value === 'yes') range.querySelector('input').focus({ preventScroll: true });
      }
    }
    return;
  }
  if (t.hasAttribute('data-size')) {
    var input = dlg.querySelector('#ob-balance');
    input.value = t.getAttribute('data-size');
    ob.draft.balance = Number(input.value);
    markSizeChips();
    return;
  }
  var action = t.getAttribute('data-ob');
  if (action === 'continue') onboardingNext();
  else if (action === 'skip') skipOnboardingStep();
  else if (action === 'back') onboardingBack();
  else if (action === 'skip-setup') skipOnboarding();
  else if (action === 'new') goToOnboardingScreen('name');
  else if (action === 'restore') restoreFromOnboarding();
}

function markSizeChips() {
  var dlg = onboardingDialog();
  var input = dlg.querySelector('#ob-balance');
  dlg.querySelectorAll('[data-size]').forEach(function (chip) {
    chip.setAttribute('aria-pressed', input && Number(input.value) === Number(chip.getAttribute('data-size')) ? 'true' : 'false');
  });
}

function obSectionName(id) {
  for (var i = 0; i < ONBOARDING_SECTIONS.length; i++) {
    if (ONBOARDING_SECTIONS[i][0] === id) return ONBOARDING_SECTIONS[i][1];
  }
  return '';
}

function obScreenSection(screen) {
  for (var i = 0; i < ONBOARDING_SCREENS.length; i++) {
    if (ONBOARDING_SCREENS[i][0] === screen) return ONBOARDING_SCREENS[i][1];
  }
  return '';
}

function obOption(value, label, note, checked) {
  return '<button type="button" class="ob-option" role="radio" aria-checked="' + (checked ? 'true' : 'false') +
    '" data-choice="' + escapeAttr(value) + '"><span class="ob-option-text"><span class="ob-option-label">' + label +
    '</span><span class="ob-option-note">' + note + '</span></span>' + OB_CHECK + '</button>';
}

function obSizeLabel(size) {
  return size >= 1000 ? (size / 1000) + 'K' : String(size);
}

function obRuleKindsShown() {
  var p = onboardingProfile();
  if (Array.isArray(p.rules)) return onboardingRules();
  if (ob.draft.accountType === 'prop') return propRules(ob.draft.balance);
  return {};
}

// Title, lead and controls of one question.
function onboardingScreenParts(screen) {
  var d = ob.draft;
  var name = escapeHtml(obFirstName());
  var account = escapeHtml(obAccountLabel());
  switch (screen) {
    case 'name':
      return {
        title: ob.revisit ? 'Let\'s revisit your setup' + (name ? ', ' + name : '') : 'First, what should we call you?',
        lead: ob.revisit ? 'Your current answers are filled in. Change what you like; nothing is deleted.' : 'Shown in your greeting. Optional.',
        controls: '<input id="ob-name" class="ob-input" type="text" maxlength="40" autocomplete="off" placeholder="Your name" aria-labelledby="ob-title" value="' +
          escapeAttr(d.name) + '">',
      };
    case 'markets':
      return {
        title: name ? 'What do you trade, ' + name + '?' : 'What do you trade?',
        lead: 'Pick any. We\'ll set up the rest to match.',
        controls: '<div class="ob-options ob-markets" role="group" aria-labelledby="ob-title">' + MARKETS.map(function (m) {
          return '<button type="button" class="ob-option ob-market" data-market="' + m[0] + '" aria-pressed="' +
            (d.markets.indexOf(m[0]) !== -1 ? 'true' : 'false') + '"><span class="ob-market-icon">' + m[3] + '</span>' +
            '<span class="ob-option-text"><span class="ob-option-label">' + escapeHtml(m[1]) + '</span><span class="ob-option-note">' +
            escapeHtml(m[2]) + '</span></span>' + OB_CHECK + '</button>';
        }).join('') + '</div>',
      };
    case 'accountName':
      return {
        title: 'Name your first account',
        lead: 'For example “Apex 50K” or “Personal”. You can add more accounts later.',
        controls: '<input id="ob-account-name" class="ob-input" type="text" maxlength="32" autocomplete="off" placeholder="Apex 50K" aria-labelledby="ob-title" value="' +
          escapeAttr(d.accountName) + '">',
      };
    case 'accountType':
      return {
        title: 'What kind of account is ' + account + '?',
        lead: 'A prop firm account starts with typical limits for its size.',
        controls: '<div class="ob-options" role="radiogroup" data-field="accountType" aria-labelledby="ob-title">' +
          ACCOUNT_TYPES.map(function (t) { return obOption(t[0], escapeHtml(t[1]), escapeHtml(t[2]), d.accountType === t[0]); }).join('') + '</div>',
      };
    case 'balance': {
      var prop = d.accountType === 'prop';
      var currencies = COMMON_CURRENCIES.slice();
      if (d.currency && currencies.indexOf(d.currency) === -1) currencies.push(d.currency);
      var fields = '<div class="ob-inline-fields">' +
        '<label class="ob-field">Starting balance<input id="ob-balance" type="number" min="0.01" step="0.01" placeholder="e.g. 50000" value="' +
        escapeAttr(typeof d.balance === 'number' && isFinite(d.balance) ? String(d.balance) : '') + '"></label>' +
        '<label class="ob-field">Currency<select id="ob-currency">' + currencies.map(function (c) {
          return '<option value="' + escapeAttr(c) + '"' + (c === d.currency ? ' selected' : '') + '>' + escapeHtml(c) + '</option>';
        }).join('') + '</select></label></div>';
      var chips = prop ? '<div class="ob-chips" role="group" aria-label="Account size">' + PROP_SIZES.map(function (size) {
        return '<button type="button" class="ob-chip" data-size="' + size + '" aria-pressed="' + (d.balance === size ? 'true' : 'false') + '">' +
          obSizeLabel(size) + '</button>';
      }).join('') + '</div>' : '';
      return {
        title: prop ? 'How big is ' + account + '?' : 'What did ' + account + ' start with?',
        lead: prop ? 'Pick the account size, or enter it. It\'s the starting balance for drawdown and percentage rules.'
          : 'The starting balance, for your equity curve, drawdown and percentage rules.',
        controls: chips + fields,
      };
    }
    case 'timezone': {
      var own = onboardingAccount();
      var ownZone = own ? accountZone(own.id) : 'local';
      return {
        title: 'Which time zone are ' + account + '\'s exports in?',
        lead: 'Times in your export files are converted from this zone to this computer\'s time. If your platform shows your own local time, keep This computer\'s time.',
        controls: ownZone !== 'local'
          ? '<p class="ob-zone-note">Exports are read as ' + escapeHtml(zoneLabel(ownZone)) + '. Change it in account settings under Trade times.</p>'
          : '<div class="ob-inline-fields"><select id="ob-zone" class="ob-zone" aria-labelledby="ob-title">' + zoneOptionsHtml(d.zone || 'local') + '</select></div>',
      };
    }
    case 'rules': {
      var shown = obRuleKindsShown();
      return {
        title: 'Which rules does ' + account + ' have?',
        lead: d.accountType === 'prop'
          ? 'Typical limits for this account size are filled in. Check them against your firm\'s rules, and tick the ones you want watched.'
          : 'Tick the limits you want ' + obWordmark() + ' to watch.',
        controls: '<div class="ob-rules">' + ONBOARDING_RULE_KINDS.map(function (kind) {
          return accountRuleRowHtml(kind, shown[kind] || null, typeof d.balance === 'number' ? d.balance : null, d.currency);
        }).join('') + '</div>',
      };
    }
    case 'breakeven':
      return {
        title: 'Do you want to track breakeven trades?',
        lead: 'A trade that closes within a small range around $0 counts as breakeven, not as a win or a loss, so tiny scratches don\'t move your win rate.',
        controls: '<div class="ob-options" role="radiogroup" data-field="trackBreakeven" aria-labelledby="ob-title">' +
          obOption('yes', 'Yes', 'Count trades near $0 as breakeven', d.trackBreakeven === 'yes') +
          obOption('no', 'No', 'Every trade is a win or a loss', d.trackBreakeven === 'no') + '</div>' +
          '<div class="ob-inline-fields ob-breakeven-range"' + (d.trackBreakeven === 'yes' ? '' : ' hidden') + '>' +
          '<label class="ob-field">Range around $0 (±$)<input id="ob-breakeven" type="number" min="0" step="0.01" placeholder="e.g. 15" value="' +
          escapeAttr(typeof d.breakeven === 'number' && isFinite(d.breakeven) ? String(d.breakeven) : '') + '"></label></div>',
      };
    case 'layout':
      return {
        title: name ? 'Which dashboard do you want to start with, ' + name + '?' : 'Which dashboard do you want to start with?',
        lead: 'You can switch layouts or change any widget later with Customize.',
        controls: '<div class="ob-options ob-layouts" role="radiogroup" data-field="layout" aria-labelledby="ob-title">' +
          LAYOUT_CHOICES.map(function (c) {
            return obOption(c[0], escapeHtml(layoutPresets[c[0]].name), escapeHtml(c[1]), d.layout === c[0]);
          }).join('') + '</div>',
      };
  }
  return { title: '', lead: '', controls: '' };
}

function obHeaderHtml(hideButton) {
  return '<header class="ob-header"><span class="ob-logo"><img src="logo-mark.png" alt="Quillmark"><img src="logo-name.png" alt=""></span>' +
    (hideButton ? '' : '<button type="button" class="btn ob-skip-setup" data-ob="skip-setup">' + (ob.revisit ? 'Close' : 'Skip setup') + '</button>') +
    '</header>';
}

function drawOnboarding(animate) {
  var dlg = onboardingDialog();
  clearTimeout(ob.moveTimer);
  var screen = ob.screen;
  var status = '<p class="ob-status" role="status">' + escapeHtml(ob.status) + '</p>';
  if (screen === 'begin') {
    dlg.innerHTML = '<div class="ob-shell ob-shell-begin">' + obHeaderHtml(false) +
      '<div class="ob-body"><div class="ob-scene ob-welcome">' +
      '<div class="ob-welcome-logo" aria-hidden="true"><span class="ob-mark">' +
      '<img class="ob-bar ob-bar-1" src="logo-mark.png" alt=""><img class="ob-bar ob-bar-2" src="logo-mark.png" alt="">' +
      '<img class="ob-bar ob-bar-3" src="logo-mark.png" alt=""></span><img class="ob-word" src="logo-name.png" alt=""></div>' +
      '<h1 id="ob-title" class="ob-title ob-rise">Welcome to ' + obWordmark() + '</h1>' +
      '<p class="ob-lead ob-rise">New here, or moving from another computer?</p>' +
      '<div class="ob-options ob-begin-options">' +
      '<button type="button" class="ob-option ob-rise" data-ob="new"><span class="ob-option-text"><span class="ob-option-label">I\'m new to ' + obWordmark() +
      '</span><span class="ob-option-note">Set up your journal in a few quick questions</span></span><span class="ob-arrow" aria-hidden="true">→</span></button>' +
      '<button type="button" class="ob-option ob-rise" data-ob="restore"><span class="ob-option-text"><span class="ob-option-label">Restore a backup</span>' +
      '<span class="ob-option-note">Bring your trades, journal, goals and settings from a ' + obWordmark() + ' backup file</span></span>' +
      '<span class="ob-arrow" aria-hidden="true">→</span></button></div>' + status + '</div></div></div>';
    return;
  }
  var questions = onboardingQuestions();
  var pos = questions.indexOf(screen);
  var last = pos === questions.length - 1;
  var parts = onboardingScreenParts(screen);
  var section = obSectionName(obScreenSection(screen));
  var dots = ob.revisit ? '' : '<div class="ob-dots" role="img" aria-label="' +
    escapeAttr('Setup progress: step ' + (pos + 1) + ' of ' + questions.length + ', ' + section) + '">' +
    questions.map(function (_, i) {
      return '<span class="ob-dot' + (i <= pos ? ' is-done' : '') + (i === pos ? ' is-current' : '') + '"></span>';
    }).join('') + '</div>';
  dlg.innerHTML = '<div class="ob-shell">' + obHeaderHtml(false) +
    '<div class="ob-body"><div class="ob-scene' + (animate ? ' ob-enter' : '') + '" data-screen="' + escapeAttr(screen) + '">' +
    '<p class="ob-eyebrow">' + escapeHtml(section) + '</p>' +
    '<h1 id="ob-title" class="ob-title">' + parts.title + '</h1>' +
    '<p class="ob-lead">' + parts.lead + '</p>' +
    '<div class="ob-controls">' + parts.controls + '</div>' + status + '</div></div>' + dots +
    '<footer class="ob-footer">' + (pos > 0 ? '<button type="button" class="btn" data-ob="back">Back</button>' : '') +
    '<span class="ob-gap"></span><button type="button" class="btn" data-ob="skip">Skip</button>' +
    '<button type="button" class="btn accent-btn" data-ob="continue">' + (ob.revisit && last ? 'Save' : 'Continue') + '</button>' +
    '</footer></div>';
  var rules = dlg.querySelector('.ob-rules');
  if (rules) bindAccountRuleRows(rules);
  var balance = dlg.querySelector('#ob-balance');
  if (balance) balance.addEventListener('input', markSizeChips);
}

function focusOnboardingScreen() {
  var dlg = onboardingDialog();
  var scene = dlg.querySelector('.ob-scene');
  if (!scene) return;
  var target = null;
  var inputs = scene.querySelectorAll('input, select, textarea');
  for (var i = 0; i < inputs.length && !target; i++) {
    var el = inputs[i];
    if (el.disabled || el.type === 'checkbox' || el.type === 'file' || el.closest('[hidden]')) continue;
    target = el;
  }
  if (!target) target = scene.querySelector('[aria-checked="true"]');
  if (!target) target = scene.querySelector('.ob-option, .ob-chip, .ob-drop, button');
  if (!target) target = dlg.querySelector('[data-ob="continue"]');
  if (target) target.focus({ preventScroll: true });
}

function goToOnboardingScreen(screen) {
  ob.screen = screen;
  ob.status = '';
  drawOnboarding(screen !== 'begin');
  focusOnboardingScreen();
}

function showOnboardingStatus(text, error) {
  ob.status = text;
  var el = onboardingDialog().querySelector('.ob-status');
  if (el) {
    el.textContent = text;
    el.classList.toggle('is-error', !!error);
  }
}

// Takes what is typed on the current screen into the working answers.
function readOnboardingScreen() {
  var dlg = onboardingDialog();
  var d = ob.draft;
  var value = function (sel) { var el = dlg.querySelector(sel); return el ? el.value : null; };
  if (ob.screen === 'name' && value('#ob-name') !== null) d.name = value('#ob-name');
  if (ob.screen === 'accountName' && value('#ob-account-name') !== null) d.accountName = value('#ob-account-name');
  if (ob.screen === 'balance') {
    var field = dlg.querySelector('#ob-balance');
    if (field) d.balance = field.value.trim() === '' ? (field.validity.badInput ? NaN : null) : Number(field.value);
    if (value('#ob-currency') !== null) d.currency = value('#ob-currency');
  }
  if (ob.screen === 'timezone' && value('#ob-zone') !== null) d.zone = value('#ob-zone');
  if (ob.screen === 'breakeven') {
    var range = dlg.querySelector('#ob-breakeven');
    if (range) d.breakeven = range.value.trim() === '' ? (range.validity.badInput ? NaN : null) : Number(range.value);
  }
}

function obNextQuestion(screen) {
  var questions = onboardingQuestions();
  var at = questions.indexOf(screen);
  return at !== -1 && at + 1 < questions.length ? questions[at + 1] : null;
}

function setOnboardingBusy(busy) {
  ob.busy = busy;
  var button = onboardingDialog().querySelector('[data-ob="continue"]');
  if (button) button.disabled = busy;
}

async function onboardingNext() {
  if (ob.busy || !ob.open || ob.screen === 'begin' || ob.screen === 'loading') return;
  clearTimeout(ob.moveTimer);
  readOnboardingScreen();
  setOnboardingBusy(true);
  try {
    await saveOnboardingAnswer(ob.screen);
  } catch (error) {
    setOnboardingBusy(false);
    showOnboardingStatus(error && error.message ? error.message : String(error), true);
    return;
  }
  setOnboardingBusy(false);
  await onboardingAdvance();
}

async function onboardingAdvance() {
  var next = obNextQuestion(ob.screen);
  if (next) {
    goToOnboardingScreen(next);
    return;
  }
  setOnboardingBusy(true);
  try {
    await finishSetup();
  } catch (error) {
    setOnboardingBusy(false);
    showOnboardingStatus(error && error.message ? error.message : String(error), true);
    return;
  }
  setOnboardingBusy(false);
  showOnboardingLoading();
}

function onboardingBack() {
  var questions = onboardingQuestions();
  var at = questions.indexOf(ob.screen);
  if (at <= 0) return;
  readOnboardingScreen();
  goToOnboardingScreen(questions[at - 1]);
}

// Saves the answer of one screen; a failed check throws its message.
async function saveOnboardingAnswer(screen) {
  var d = ob.draft;
  var p = onboardingProfile();
  var changes = {};
  if (!ob.revisit) changes.step = obNextQuestion(screen) || 'import';
  switch (screen) {
    case 'name': {
      var name = obCollapse(d.name);
      if (name.length > 40) throw new Error('Use up to 40 characters for your name.');
      d.name = name;
      var stored = obSettings().displayName;
      if (name !== (typeof stored === 'string' ? stored : '')) await saveObSetting('displayName', name);
      break;
    }
    case 'markets': {
      var weekends = d.markets.indexOf('crypto') !== -1;
      if (weekends !== (obSettings().dailyGoalsWeekends === true)) await saveObSetting('dailyGoalsWeekends', weekends);
      changes.markets = d.markets.slice();
      break;
    }
    case 'accountName': {
      var accountName = String(d.accountName || '').trim();
      if (accountName === '' || accountName.length > 32) throw new Error('Give the account a name of up to 32 characters.');
      d.accountName = accountName;
      changes.accountName = accountName;
      break;
    }
    case 'accountType': {
      if (d.accountType !== 'prop' && d.accountType !== 'personal') throw new Error('Choose Prop firm or Personal.');
      var changed = d.accountType !== p.accountType;
      if (changed && !savedLayoutChoice(p.focus)) d.layout = d.accountType === 'prop' ? 'rules' : 'balanced';
      changes.accountType = d.accountType;
      if (changed) changes.rules = null;
      break;
    }
    case 'balance': {
      if (typeof d.balance !== 'number' || !isFinite(d.balance) || d.balance <= 0) throw new Error('Enter a starting balance above zero.');
      var id = await saveOnboardingAccount();
      var dayStart = p.dayStart && obSameSet(p.dayStartMarkets, d.markets) ? p.dayStart : marketDayStart(d.markets);
      await desktop.invoke('save_account_rule_settings', { accountId: id, tradingDayStart: dayStart, stage: obStage() });
      d.dayStart = dayStart;
      changes.balance = d.balance;
      changes.currency = d.currency;
      changes.dayStart = dayStart;
      changes.dayStartMarkets = d.markets.slice();
      if (d.balance !== p.balance) changes.rules = null;
      break;
    }
    case 'rules': {
      var host = onboardingDialog().querySelector('.ob-rules');
      var drafts = collectAccountRuleDrafts(host);
      for (var i = 0; i < drafts.length; i++) {
        if (!(drafts[i].limit > 0)) {
          var limitField = host.querySelector('[data-rule-kind="' + drafts[i].kind + '"] [data-rule-limit]');
          if (limitField) limitField.focus();
          throw new Error('Enter a value above zero for ' + (RULE_EDITOR_TYPES[drafts[i].kind] || drafts[i].kind) + ', or untick it.');
        }
      }
      var ruleAccount = await saveOnboardingAccount();
      for (var j = 0; j < drafts.length; j++) {
        await desktop.invoke('save_account_rule', { accountId: ruleAccount, kind: drafts[j].kind, rule: drafts[j], applyAllHistory: false });
      }
      var ticked = drafts.map(function (r) { return r.kind; });
      var earlier = Object.keys(onboardingRules()).filter(function (kind) { return ticked.indexOf(kind) === -1; });
      for (var k = 0; k < earlier.length; k++) {
        await removeSuggestedRule(ruleAccount, earlier[k], []);
      }
      changes.rules = drafts;
      break;
    }
    case 'timezone': {
      var zoneAccount = await saveOnboardingAccount();
      var zone = d.zone || 'local';
      if (zone !== 'local' && accountZone(zoneAccount) === 'local') {
        await desktop.invoke('reinterpret_account_times', { accountId: zoneAccount, timezone: zone });
        await refreshSnapshot();
      }
      changes.zone = zone;
      break;
    }
    case 'breakeven': {
      if (d.trackBreakeven !== 'yes' && d.trackBreakeven !== 'no') throw new Error('Choose Yes or No.');
      var range = d.trackBreakeven === 'yes' ? (d.breakeven === null || d.breakeven === undefined ? 0 : d.breakeven) : 0;
      if (typeof range !== 'number' || !isFinite(range) || range < 0) throw new Error('Enter a range of 0 or more, for example 15.');
      var beAccount = await saveOnboardingAccount();
      var before = typeof p.breakeven === 'number' ? p.breakeven : 0;
      if (range !== 0 || before !== 0) {
        await desktop.invoke('save_breakeven_rule', { accountId: beAccount, rule: { mode: 'dollar', amount: range, r: 0.1 } });
      }
      changes.breakeven = range;
      break;
    }
    case 'layout': {
      var layout = d.layout || 'balanced';
      var layoutChanged = !p.status || layout !== savedLayoutChoice(p.focus);
      changes.focus = [layout];
      await saveOnboardingProfile(changes);
      if (layoutChanged) applyOnboardingLayout(layout);
      return;
    }
  }
  if (Object.keys(changes).length) await saveOnboardingProfile(changes);
}

// Creates the onboarding account on the first save that needs it, else brings it in line with
// the answers; either way it becomes the selected account. Returns its id.
async function saveOnboardingAccount() {
  var d = ob.draft;
  var name = obCollapse(d.accountName) || 'My account';
  var balance = typeof d.balance === 'number' && isFinite(d.balance) && d.balance > 0 ? d.balance : null;
  var account = onboardingAccount();
  var id;
  if (!account) {
    var reply = await desktop.invoke('create_account', { name: name, startingBalance: balance });
    id = reply && reply.accountId;
    if (typeof id !== 'string' || !id) throw new Error('The account could not be created.');
    await refreshSnapshot();
    await saveOnboardingProfile({ accountId: id });
  } else {
    id = account.id;
    if (name !== accountDisplayName(id)) renameAccount(id, name);
    if (balance !== accountBalance(id)) {
      await desktop.invoke('save_account_settings', { accountId: id, startingBalance: balance });
      await refreshSnapshot();
    }
  }
  if (d.currency && d.currency !== accountCurrency(id)) {
    await desktop.invoke('save_account_currency', { accountId: id, currency: d.currency });
    await refreshSnapshot();
  }
  if (prefs.account !== id) {
    prefs.account = id;
    savePrefs();
  }
  return id;
}

async function finishSetup() {
  var p = onboardingProfile();
  if (!onboardingAccount() || !p.dayStart) {
    var id = await saveOnboardingAccount();
    var dayStart = p.dayStart || marketDayStart(ob.draft.markets);
    await desktop.invoke('save_account_rule_settings', { accountId: id, tradingDayStart: dayStart, stage: obStage() });
    await saveOnboardingProfile({ dayStart: dayStart, dayStartMarkets: ob.draft.markets.slice() });
  }
  p = onboardingProfile();
  if (p.setup === 'done') return;
  var now = new Date().toISOString();
  await saveOnboardingProfile({ status: 'done', setup: 'done', setupAt: now, at: p.at || now, step: null });
}

function skipOnboardingStep() {
  if (ob.busy || !ob.open) return;
  clearTimeout(ob.moveTimer);
  var screen = ob.screen;
  var done = Promise.resolve();
  if (!ob.revisit) {
    var skipped = Array.isArray(onboardingProfile().skippedSteps) ? onboardingProfile().skippedSteps.slice() : [];
    if (skipped.indexOf(screen) === -1) skipped.push(screen);
    done = saveOnboardingProfile({ step: obNextQuestion(screen) || 'layout', skippedSteps: skipped }).catch(function () {});
  }
  setOnboardingBusy(true);
  done.then(function () {
    setOnboardingBusy(false);
    if (ob.open && ob.screen === screen) onboardingAdvance();
  });
}

function skipOnboarding() {
  if (ob.revisit) {
    onboardingDialog().close();
    return;
  }
  var now = new Date().toISOString();
  saveOnboardingProfile({ status: 'skipped', at: now }).catch(function () {}).then(function () {
    closeOnboarding();
    if (typeof openGettingStarted === 'function') openGettingStarted();
  });
}

function closeOnboarding() {
  var dlg = onboardingDialog();
  if (dlg.open) dlg.close();
  if (typeof beginEnter === 'function') beginEnter();
  renderDashboard();
}

function restoreFromOnboarding() {
  var dlg = onboardingDialog();
  if (dlg.open) dlg.close();
  if (typeof showWorkspaceSettings !== 'function') return;
  showWorkspaceSettings();
  var section = document.querySelector('.backup-section');
  if (section) section.scrollIntoView({ block: 'center' });
  var picker = document.querySelector('[data-backup-import]');
  if (picker) picker.click();
}

function applyOnboardingLayout(key) {
  var known = Object.prototype.hasOwnProperty.call(layoutPresets, key);
  presetIntoPrefs(layoutPresets[known ? key : 'balanced'], known ? key : 'balanced');
  if (Array.isArray(prefs.sidebarWidgets)) {
    var onGrid = prefs.widgets.slice();
    Object.keys(prefs.stacks || {}).forEach(function (host) {
      if (Array.isArray(prefs.stacks[host])) onGrid = onGrid.concat(prefs.stacks[host]);
    });
    prefs.sidebarWidgets = prefs.sidebarWidgets.filter(function (id) { return onGrid.indexOf(id) === -1; });
  }
  prefs.activeSavedLayout = null;
  savePrefs();
}

// What was set up, one line each, for the loading screen.
function onboardingSummary() {
  var p = onboardingProfile();
  var d = ob.draft;
  var ruleCount = Array.isArray(p.rules) ? p.rules.length : 0;
  var account = obCollapse(d.accountName) || 'My account';
  if (ruleCount) account += ' · ' + ruleCount + (ruleCount === 1 ? ' rule' : ' rules');
  var layout = savedLayoutChoice(p.focus);
  return [
    ['Account', account],
    ['Trading day', 'Starts at ' + (p.dayStart || marketDayStart(d.markets))],
    ['Trading week', d.markets.indexOf('crypto') !== -1 ? 'Every day' : 'Monday to Friday'],
    ['Breakeven', typeof p.breakeven === 'number' && p.breakeven > 0 ? 'Within ±$' + p.breakeven + ' of $0' : 'Not tracked'],
    ['Dashboard', layout ? layoutPresets[layout].name : 'Default'],
  ];
}

function showOnboardingLoading() {
  var dlg = onboardingDialog();
  var first = obFirstName();
  ob.screen = 'loading';
  dlg.innerHTML = '<div class="ob-shell">' + obHeaderHtml(true) +
    '<div class="ob-body"><div class="ob-scene ob-loading">' +
    '<div class="ob-spinner" aria-hidden="true"><span class="ob-ring"></span><img src="logo-mark.png" alt=""></div>' +
    '<h1 id="ob-title" class="ob-title">Loading your journal…</h1>' +
    '<p class="ob-lead">' + (first ? 'Almost there, ' + escapeHtml(first) + '.' : 'Almost there.') + '</p>' +
    '<ul class="ob-summary">' + onboardingSummary().map(function (line, i) {
      return '<li style="--i:' + i + '">' + OB_CHECK + '<span class="ob-summary-label">' + escapeHtml(line[0]) +
        '</span><span class="ob-summary-value">' + escapeHtml(line[1]) + '</span></li>';
    }).join('') + '</ul>' +
    '<p class="ob-note">You can change these later in Settings.</p></div></div></div>';
  var revisit = ob.revisit;
  clearTimeout(ob.closeTimer);
  ob.closeTimer = setTimeout(function () {
    closeOnboarding();
    if (!revisit && typeof openGettingStarted === 'function') openGettingStarted();
  }, prefersReducedMotion() ? 400 : 3000);
}

// The first time a full snapshot is drawn, onboarding may open (after the rest of the draw).
var obPreviousRender = renderDashboard;
renderDashboard = function () {
  var result = obPreviousRender.apply(this, arguments);
  if (!ob.checked && obSnapshot()) setTimeout(maybeStartOnboarding, 0);
  return result;
};
