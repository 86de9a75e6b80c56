/*
 * dashboard.js: the device preferences every page shares (the selected account, display
 * names chosen on this device, and the dashboard's own fields), and how accounts are named
 * on screen.
 */

var PREFS_STORAGE_KEY = 'quillmark.dashboard.v1';

// The stored preferences over their defaults; an unreadable store gives the defaults.
function loadPrefs() {
  var base = { version: 2, account: 'all' };
  try {
    var stored = JSON.parse(window.localStorage.getItem(PREFS_STORAGE_KEY) || 'null');
    if (stored && typeof stored === 'object' && !Array.isArray(stored)) return Object.assign(base, stored);
  } catch (_) {
    // fall through to the defaults
  }
  return base;
}

var prefs = loadPrefs();

// A refusing store (private mode, quota) leaves the preferences in memory for this session.
function savePrefs() {
  try {
    window.localStorage.setItem(PREFS_STORAGE_KEY, JSON.stringify(prefs));
  } catch (_) {
    desktop.showError(new Error('Your browser could not save dashboard preferences.'));
  }
}

// The account list of the latest full snapshot, else of the snapshot on screen.
function snapshotAccounts() {
  var snap = state.full || state.data;
  return snap && Array.isArray(snap.accounts) ? snap.accounts : [];
}

function accountDisplayName(id) {
  var key = id === null || id === undefined ? '' : String(id);
  var chosen = prefs.accountNames && typeof prefs.accountNames === 'object' ? prefs.accountNames[key] : undefined;
  if (typeof chosen === 'string' && chosen !== '') return chosen;
  var account = snapshotAccounts().find(function (a) { return a && a.id === key; });
  if (account && typeof account.name === 'string' && account.name !== '') return account.name;
  if (key === 'all') return 'All accounts';
  return key || 'Unassigned';
}

// ---- Accounts, rule rows and layout presets (used by account setup and onboarding) ---------------

// The page's latest full snapshot, else the one on screen.
function accountSnapshot() {
  if (typeof state !== 'object' || !state) return null;
  return state.full || state.data || null;
}

function snapshotAccount(id) {
  var snapshot = accountSnapshot();
  var list = snapshot && Array.isArray(snapshot.accounts) ? snapshot.accounts : [];
  for (var i = 0; i < list.length; i++) {
    if (list[i] && list[i].id === id) return list[i];
  }
  return null;
}

// The account's starting balance, or null when it has none.
function accountBalance(id) {
  var account = snapshotAccount(id);
  var balance = account ? account.startingBalance : null;
  return typeof balance === 'number' && isFinite(balance) ? balance : null;
}

// A display name kept on this device only; the account itself is untouched.
function renameAccount(id, value) {
  var name = String(value === null || value === undefined ? '' : value).trim();
  if (name === '' || name.length > 32) return false;
  if (!prefs.accountNames || typeof prefs.accountNames !== 'object') prefs.accountNames = {};
  prefs.accountNames[id] = name;
  savePrefs();
  renderDashboard();
  return true;
}

var RULE_EDITOR_TYPES = {
  dailyLossLimit: 'Daily loss limit',
  maxDrawdown: 'Max drawdown',
  maxLossPerTrade: 'Max loss per trade',
  maxTradesPerDay: 'Max trades per day',
  lossStreak: 'Losses in a row',
  tradingHours: 'Trading hours',
  profitTarget: 'Profit target',
  minimumTradingDays: 'Minimum trading days',
};

var RULE_DESCRIPTIONS = {
  dailyLossLimit: 'Most you can lose in one trading day.',
  maxDrawdown: 'Largest drop allowed from the starting balance, or from its peak (after each trade, or at each day\'s close).',
  maxLossPerTrade: 'Largest loss allowed on a single trade.',
  maxTradesPerDay: 'Maximum entries per trading day.',
  lossStreak: 'Losing trades in a row. A win resets it; breakeven is ignored.',
  tradingHours: 'Trades entered outside these windows are recorded.',
  profitTarget: 'Net profit to reach.',
  minimumTradingDays: 'Days with at least one trade.',
};

var MONEY_RULE_TYPES = ['dailyLossLimit', 'maxDrawdown', 'maxLossPerTrade', 'profitTarget'];
var COUNT_RULE_TYPES = ['maxTradesPerDay', 'lossStreak', 'minimumTradingDays'];
var GOAL_RULE_TYPES = ['profitTarget', 'minimumTradingDays'];

var DRAWDOWN_MODES = [
  ['static', 'Static'],
  ['trailing', 'Intraday trailing'],
  ['trailingUntilBuffer', 'Intraday trailing until buffer'],
  ['eodTrailing', 'EOD trailing'],
  ['eodTrailingUntilBuffer', 'EOD trailing until buffer'],
];
var DRAWDOWN_BUFFER_MODES = ['trailingUntilBuffer', 'eodTrailingUntilBuffer'];

var RULE_DEFAULTS = {
  dailyLossLimit: [5, 'percent', 'hard'],
  maxDrawdown: [10, 'percent', 'hard'],
  maxLossPerTrade: [2, 'percent', 'hard'],
  maxTradesPerDay: [3, 'amount', 'hard'],
  lossStreak: [2, 'amount', 'hard'],
  tradingHours: [1, 'amount', 'hard'],
  profitTarget: [10, 'percent', 'goal'],
  minimumTradingDays: [4, 'amount', 'goal'],
};

// The rule a kind starts with when it is switched on.
function defaultAccountRule(kind) {
  var d = RULE_DEFAULTS[kind] || [1, 'amount', 'hard'];
  return {
    kind: kind,
    limit: d[0],
    unit: d[1],
    severity: d[2],
    mode: kind === 'maxDrawdown' ? 'static' : '',
    buffer: kind === 'maxDrawdown' ? 100 : 0,
    windows: kind === 'tradingHours' ? [{ start: '15:30', end: '22:00' }] : [],
  };
}

// The rules in force from a read of an account's rules: kind -> rule.
function currentAccountRules(data) {
  var out = {};
  var list = data && Array.isArray(data.rules) ? data.rules : [];
  list.forEach(function (entry) {
    if (entry && typeof entry.kind === 'string' && entry.rule && typeof entry.rule === 'object') {
      out[entry.kind] = entry.rule;
    }
  });
  return out;
}

// The money a limit stands for, as the rule row shows it beside the field.
function ruleMoneyPreview(limit, unit, balance, currency) {
  var n = Number(limit);
  if (!isFinite(n)) n = 0;
  if (unit === 'percent') {
    if (typeof balance !== 'number' || !isFinite(balance)) {
      return 'Set a starting balance to see the ' + (currencySymbol(currency) || 'money') + ' amount.';
    }
    return '= ' + formatMoney(balance * n / 100, { currency: currency });
  }
  return '= ' + formatMoney(n, { currency: currency });
}

// One editor row of a rule kind: ticked and filled with the rule when one is given, else unticked
// with the kind's default and its fields disabled. `currency` is the account's (for the unit and
// preview); the snapshot's selected account when not given.
function accountRuleRowHtml(kind, rule, balance, currency) {
  var on = !!(rule && typeof rule === 'object');
  var r = on ? rule : defaultAccountRule(kind);
  var cur = currency || accountCurrency(prefs.account);
  var title = RULE_EDITOR_TYPES[kind] || kind;
  var dis = on ? '' : ' disabled';
  var money = MONEY_RULE_TYPES.indexOf(kind) !== -1;
  var count = COUNT_RULE_TYPES.indexOf(kind) !== -1;
  var fields = '';
  if (kind === 'tradingHours') {
    var windows = Array.isArray(r.windows) && r.windows.length ? r.windows : defaultAccountRule(kind).windows;
    windows.forEach(function (w, i) {
      fields += '<span class="rule-window" data-rule-window>' +
        '<input type="time" data-window-start value="' + escapeAttr(w && w.start) + '" aria-label="Trading window ' + (i + 1) + ' start"' + dis + '>' +
        ' to ' +
        '<input type="time" data-window-end value="' + escapeAttr(w && w.end) + '" aria-label="Trading window ' + (i + 1) + ' end"' + dis + '>' +
        '</span>';
    });
  } else {
    fields += '<input type="number" data-rule-limit min="0.01" step="' + (count ? '1' : '0.01') +
      '" value="' + escapeAttr(String(r.limit === undefined || r.limit === null ? '' : r.limit)) +
      '" aria-label="' + escapeAttr(title) + ' limit"' + dis + '>';
  }
  if (money) {
    var symbol = currencySymbol(cur) || 'Amount';
    fields += '<select data-rule-unit aria-label="' + escapeAttr(title) + ' unit"' + dis + '>' +
      '<option value="amount"' + (r.unit !== 'percent' ? ' selected' : '') + '>' + escapeHtml(symbol) + '</option>' +
      '<option value="percent"' + (r.unit === 'percent' ? ' selected' : '') + '>%</option></select>';
  }
  if (kind === 'maxDrawdown') {
    var mode = r.mode === 'trailingUntilBreakeven' ? 'trailingUntilBuffer' : (r.mode || 'static');
    var buffer = r.mode === 'trailingUntilBreakeven' ? 0 : (typeof r.buffer === 'number' ? r.buffer : 100);
    fields += '<select data-rule-mode aria-label="Drawdown mode"' + dis + '>' +
      DRAWDOWN_MODES.map(function (m) {
        return '<option value="' + m[0] + '"' + (m[0] === mode ? ' selected' : '') + '>' + escapeHtml(m[1]) + '</option>';
      }).join('') + '</select>' +
      '<label class="rule-buffer"' + (DRAWDOWN_BUFFER_MODES.indexOf(mode) === -1 ? ' hidden' : '') + '>Stops trailing at +' +
      escapeHtml(moneyPrefix(cur)) +
      '<input type="number" data-rule-buffer min="0" step="0.01" value="' + escapeAttr(String(buffer)) + '"' + dis + '> profit</label>';
  }
  if (money) {
    fields += '<span class="rule-preview" data-rule-preview>' + escapeHtml(ruleMoneyPreview(r.limit, r.unit, balance, cur)) + '</span>';
  }
  return '<div class="rule-card' + (on ? ' is-on' : '') + '" data-rule-kind="' + escapeAttr(kind) + '"' +
    ' data-balance="' + escapeAttr(typeof balance === 'number' && isFinite(balance) ? String(balance) : '') + '"' +
    ' data-currency="' + escapeAttr(cur) + '">' +
    '<label class="rule-head"><input type="checkbox" data-rule-toggle' + (on ? ' checked' : '') + '>' +
    '<span class="rule-title">' + escapeHtml(title) + '</span>' +
    (GOAL_RULE_TYPES.indexOf(kind) !== -1 ? '<span class="rule-goal">Goal</span>' : '') + '</label>' +
    '<p class="rule-desc">' + escapeHtml(RULE_DESCRIPTIONS[kind] || '') + '</p>' +
    '<div class="rule-fields">' + fields + '</div></div>';
}

// Keeps the rule rows under `host` live: a tick enables the row's fields, the drawdown mode shows
// its buffer, and a limit or unit change updates the money beside it. Bound once per host.
function bindAccountRuleRows(host) {
  if (!host || host.__ruleRowsBound) return;
  host.__ruleRowsBound = true;
  var update = function (event) {
    var card = event.target && event.target.closest ? event.target.closest('[data-rule-kind]') : null;
    if (!card || !host.contains(card)) return;
    var on = !!(card.querySelector('[data-rule-toggle]') || {}).checked;
    card.classList.toggle('is-on', on);
    card.querySelectorAll('.rule-fields input, .rule-fields select').forEach(function (el) { el.disabled = !on; });
    var mode = card.querySelector('[data-rule-mode]');
    var buffer = card.querySelector('.rule-buffer');
    if (mode && buffer) buffer.hidden = DRAWDOWN_BUFFER_MODES.indexOf(mode.value) === -1;
    var preview = card.querySelector('[data-rule-preview]');
    if (preview) {
      var limit = card.querySelector('[data-rule-limit]');
      var unit = card.querySelector('[data-rule-unit]');
      var balance = card.getAttribute('data-balance');
      preview.textContent = ruleMoneyPreview(limit ? limit.value : 0, unit ? unit.value : 'amount',
        balance === '' || balance === null ? null : Number(balance), card.getAttribute('data-currency'));
    }
  };
  host.addEventListener('input', update);
  host.addEventListener('change', update);
}

// The rule objects of the ticked rows under `host`, in page order.
function collectAccountRuleDrafts(host) {
  var out = [];
  if (!host) return out;
  host.querySelectorAll('[data-rule-kind]').forEach(function (card) {
    var toggle = card.querySelector('[data-rule-toggle]');
    if (!toggle || !toggle.checked) return;
    var kind = card.getAttribute('data-rule-kind');
    var limit = card.querySelector('[data-rule-limit]');
    var unit = card.querySelector('[data-rule-unit]');
    var mode = card.querySelector('[data-rule-mode]');
    var buffer = card.querySelector('[data-rule-buffer]');
    var bufferValue = buffer && buffer.value.trim() !== '' ? Number(buffer.value) : 0;
    out.push({
      kind: kind,
      limit: limit ? (limit.value.trim() === '' ? NaN : Number(limit.value)) : 1,
      unit: unit ? unit.value : 'amount',
      severity: GOAL_RULE_TYPES.indexOf(kind) !== -1 ? 'goal' : 'hard',
      mode: mode ? mode.value : '',
      buffer: isFinite(bufferValue) ? bufferValue : 0,
      windows: Array.prototype.map.call(card.querySelectorAll('[data-rule-window]'), function (row) {
        return {
          start: (row.querySelector('[data-window-start]') || {}).value || '',
          end: (row.querySelector('[data-window-end]') || {}).value || '',
        };
      }),
    });
  });
  return out;
}

// Every widget the dashboard knows, in the widget library's order.
var widgetCatalog = {
  totalMini: 'Total P&L', weekly: 'This week', monthly: 'This month', daily: 'Today',
  calendar: 'Trading calendar', strategies: 'Strategies', recent: 'Recent trades', score: 'Trading score',
  risk: 'Risk & reward', consistency: 'Daily consistency', drawdown: 'Drawdown & recovery',
  insight: 'Review insight', accountRules: 'Account rules', goals: 'Personal goals',
  commitment: 'Commitment score', goalsProgress: 'Goals progress', scoresOverview: 'Scores overview',
  timeSession: 'Time & session', symbols: 'Symbols', streaks: 'Streaks', direction: 'Long vs short',
  tradeWinRate: 'Trade win %', avgRR: 'Avg R:R', dayWinRate: 'Day win %', avgWinLoss: 'Avg win/loss trade',
  profitFactor: 'Profit factor', 'j-discipline': 'Discipline', 'j-mistakes': 'Cost of mistakes',
  'j-mindset': 'Mindset & results', 'j-confluence': 'Confluence checklist', 'j-coverage': 'Journal coverage',
};

// The three built-in dashboards. Widths are column spans of the 12-column grid.
var layoutPresets = {
  balanced: {
    name: 'Default',
    rows: [['totalMini'], ['daily', 'weekly'], ['calendar', 'tradeWinRate'], ['consistency'], ['drawdown']],
    sizes: { daily: 'span-6', weekly: 'span-6', calendar: 'span-7', tradeWinRate: 'span-5' },
    heights: { daily: 'compact', weekly: 'compact', consistency: 'compact', drawdown: 'compact', calendar: 'normal', tradeWinRate: 'normal' },
    heightPx: { daily: 180, weekly: 180, calendar: 460, tradeWinRate: 151, consistency: 180, drawdown: 360 },
    types: { daily: 'line', weekly: 'line', totalMini: 'line' },
    chartHidden: { totalMini: true },
    frameless: { totalMini: true },
    stacks: { tradeWinRate: ['avgRR', 'profitFactor'] },
  },
  rules: {
    name: 'Rules & Insights',
    rows: [['totalMini', 'profitFactor', 'avgRR', 'tradeWinRate'], ['accountRules'], ['j-mindset', 'j-mistakes'],
      ['strategies', 'timeSession'], ['consistency'], ['insight']],
    sizes: { 'j-mindset': 'span-5', 'j-mistakes': 'span-7' },
    heights: { totalMini: 'compact', profitFactor: 'compact', avgRR: 'compact', tradeWinRate: 'compact', accountRules: 'compact',
      'j-mindset': 'compact', strategies: 'compact', timeSession: 'compact', consistency: 'compact' },
    heightPx: { totalMini: 149, profitFactor: 149, avgRR: 149, tradeWinRate: 149, accountRules: 320, 'j-mindset': 239,
      'j-mistakes': 239, strategies: 360, timeSession: 360, consistency: 180 },
    types: { totalMini: 'line' },
  },
  progress: {
    name: 'Scores & Progress',
    rows: [['totalMini'], ['dayWinRate', 'tradeWinRate', 'avgRR', 'profitFactor'], ['calendar', 'score'],
      ['j-discipline', 'j-coverage', 'commitment']],
    sizes: { score: 'span-5' },
    heights: { totalMini: 'compact', dayWinRate: 'compact', tradeWinRate: 'compact', avgRR: 'compact', 'j-discipline': 'compact',
      'j-coverage': 'compact', commitment: 'compact', calendar: 'normal', score: 'normal' },
    heightPx: { dayWinRate: 150, tradeWinRate: 150, avgRR: 128, profitFactor: 159, calendar: 440, score: 440 },
    types: { totalMini: 'line' },
    chartHidden: { totalMini: true },
    frameless: { totalMini: true },
  },
};

// Copies a preset's layout into `prefs` without saving: unknown and repeated widgets dropped, and
// nothing of the previous layout's looks carried over.
function presetIntoPrefs(preset, key) {
  var p = preset && typeof preset === 'object' ? preset : {};
  var seen = {};
  var rows = (Array.isArray(p.rows) ? p.rows : []).map(function (row) {
    return (Array.isArray(row) ? row : []).filter(function (id) {
      if (!Object.prototype.hasOwnProperty.call(widgetCatalog, id) || seen[id]) return false;
      seen[id] = true;
      return true;
    });
  }).filter(function (row) { return row.length > 0; });
  var copy = function (value) { return value && typeof value === 'object' ? JSON.parse(JSON.stringify(value)) : {}; };
  prefs.layout = key;
  prefs.widgets = [].concat.apply([], rows);
  prefs.rows = rows;
  prefs.sizes = copy(p.sizes);
  prefs.heights = copy(p.heights);
  prefs.heightPx = copy(p.heightPx);
  prefs.types = copy(p.types);
  prefs.chartHidden = copy(p.chartHidden);
  prefs.frameless = copy(p.frameless);
  prefs.breaks = {};
  prefs.stacks = copy(p.stacks);
}
