/*
 * dashboard.js: the device preferences every page shares (the selected account, display
 * names chosen on this device, and the dashboard's own fields), and how accounts are named
 * on screen.
 */

var PREFS_STORAGE_KEY = 'quillmark.dashboard.v1';

// Every widget the dashboard knows, in the widget library's order. All of them are here from the
// start, also those a later script fills, so a stored layout keeps them while the scripts load.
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

var defaultWidgets = ['totalMini', 'daily', 'weekly', 'calendar', 'tradeWinRate', 'consistency', 'drawdown'];
var DEFAULT_SIDEBAR_WIDGETS = ['scoresOverview', 'goalsProgress', 'recent'];

// Widgets of older versions: merged into their successor, or gone (null).
var MERGED_WIDGETS = {
  total: 'totalMini', cumulative: 'totalMini', 'j-trend': 'j-discipline', 'j-tilt': 'j-mindset',
  discipline: null, 'j-scores': null, 'j-days': null, 'j-notes': null,
};

var RETIRED_THEMES = { ocean: 'midnight', rose: 'amethyst' };

function hasOwn(object, key) {
  return !!object && Object.prototype.hasOwnProperty.call(object, key);
}

function isPlainObject(value) {
  return !!value && typeof value === 'object' && !Array.isArray(value);
}

function mergedId(id) {
  return hasOwn(MERGED_WIDGETS, id) ? MERGED_WIDGETS[id] : id;
}

// Maps a list of ids through the merges: removed ids dropped, each id at its first place only.
function migrateIdList(list) {
  var seen = {};
  var out = [];
  (Array.isArray(list) ? list : []).forEach(function (id) {
    var next = mergedId(id);
    if (typeof next !== 'string' || hasOwn(seen, next)) return;
    seen[next] = true;
    out.push(next);
  });
  return out;
}

// One stored layout brought up to today's widgets. `outsideGrid` lists ids on other grids that
// the activity sidebar must not hold as well.
function migrateLayout(layout, outsideGrid) {
  if (!isPlainObject(layout)) return;
  if (hasOwn(layout, 'widgets')) layout.widgets = Array.isArray(layout.widgets) ? migrateIdList(layout.widgets) : layout.widgets;
  if (Array.isArray(layout.rows)) {
    var seen = {};
    layout.rows = layout.rows.map(function (row) {
      return (Array.isArray(row) ? row : []).map(mergedId).filter(function (id) {
        if (typeof id !== 'string' || hasOwn(seen, id)) return false;
        seen[id] = true;
        return true;
      });
    }).filter(function (row) { return row.length > 0; });
  }
  if (Array.isArray(layout.sidebarWidgets)) {
    var grid = migrateIdList(layout.widgets).concat(outsideGrid || []);
    layout.sidebarWidgets = migrateIdList(layout.sidebarWidgets).filter(function (id) { return grid.indexOf(id) === -1; });
  }
  ['sizes', 'heights', 'heightPx', 'breaks', 'types'].forEach(function (field) {
    var map = layout[field];
    if (!isPlainObject(map)) return;
    Object.keys(MERGED_WIDGETS).forEach(function (old) {
      if (!hasOwn(map, old)) return;
      var next = MERGED_WIDGETS[old];
      if (next && !hasOwn(map, next)) map[next] = map[old];
      delete map[old];
    });
  });
  if (Array.isArray(layout.savedLayouts)) {
    layout.savedLayouts.forEach(function (saved) { migrateLayout(saved, []); });
  }
}

function prefDefaults() {
  return {
    version: 2,
    theme: 'dark',
    preset: 'midnight',
    accent: 'ice',
    account: 'all',
    strategyMode: 'pnl',
    layout: 'balanced',
    widgets: defaultWidgets.slice(),
    sizes: {},
    heights: {},
    heightPx: {},
    breaks: {},
    types: {},
    sidebarWidgets: DEFAULT_SIDEBAR_WIDGETS.slice(),
    savedLayouts: [],
    activeSavedLayout: null,
    calendarFigure: 'count',
    insightFilter: 'all',
  };
}

// True when the stored preferences held nothing at all: a fresh install.
var prefsFresh = false;

// The stored preferences, brought up to date in a fixed order: page layouts first, then the top
// level; defaults for what is absent; unknown widgets dropped; retired themes moved on.
function loadPrefs() {
  var stored = null;
  try {
    stored = JSON.parse(window.localStorage.getItem(PREFS_STORAGE_KEY) || 'null');
  } catch (_) {
    stored = null;
  }
  var p = isPlainObject(stored) ? stored : {};
  prefsFresh = Object.keys(p).length === 0;

  var pageGrids = [];
  if (isPlainObject(p.layouts)) {
    Object.keys(p.layouts).forEach(function (key) {
      var layout = p.layouts[key];
      migrateLayout(layout, []);
      if (isPlainObject(layout)) pageGrids = pageGrids.concat(migrateIdList(layout.widgets));
    });
  }
  migrateLayout(p, pageGrids);

  var hadVersion = hasOwn(p, 'version');
  var defaults = prefDefaults();
  Object.keys(defaults).forEach(function (key) {
    if (!hasOwn(p, key)) p[key] = defaults[key];
  });
  var seen = {};
  p.widgets = (Array.isArray(p.widgets) ? p.widgets : defaultWidgets.slice()).filter(function (id) {
    if (!hasOwn(widgetCatalog, id) || hasOwn(seen, id)) return false;
    seen[id] = true;
    return true;
  });
  if (!hadVersion) {
    p.version = 2;
    p.preset = 'midnight';
    if (!isPlainObject(p.sizes)) p.sizes = {};
    p.sizes.calendar = 'two-thirds';
  }
  if (hasOwn(RETIRED_THEMES, p.preset)) p.preset = RETIRED_THEMES[p.preset];
  if (['count', 'wl', 'winrate', 'none'].indexOf(p.calendarFigure) === -1) p.calendarFigure = 'count';
  return p;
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


// ---- The widget grid ---------------------------------------------------------------------------
//
// The grid is 12 columns wide. `prefs.rows` holds its rows, top to bottom, each a list of 1 to 4
// widget ids; `prefs.widgets` is always those rows flattened. Cards are placed by grid variables
// on existing elements, so rearranging never rebuilds a chart or an input.

var dashboardUi = {
  editing: false,
  libraryOpen: false,
  dragged: null,
  wasShown: false,
  enterPending: false,
  lastDragEnd: 0,
  wiping: false,
};

var NAMED_SPANS = { quarter: 3, third: 4, half: 6, 'two-thirds': 8, 'three-quarters': 9, full: 12, wide: 8 };
var NAMED_HEIGHTS = { compact: 360, normal: 460, tall: 600 };

function reducedMotion() {
  try {
    return !!(window.matchMedia && window.matchMedia('(prefers-reduced-motion: reduce)').matches);
  } catch (_) {
    return false;
  }
}

// The page whose layout the layout fields stand for.
function layoutContext() {
  return state && state.tab === 'journal' ? 'journal' : 'dashboard';
}

function widgetTitle(id) {
  return hasOwn(widgetCatalog, id) ? widgetCatalog[id] : String(id);
}

function widgetSpan(id) {
  var size = prefs.sizes && prefs.sizes[id];
  if (hasOwn(NAMED_SPANS, size)) return NAMED_SPANS[size];
  if (id === 'calendar') return 8;
  return 4;
}

function rowHeight(row) {
  var px = 0;
  (row || []).forEach(function (id) {
    var name = prefs.heights && prefs.heights[id];
    var h = hasOwn(NAMED_HEIGHTS, name) ? NAMED_HEIGHTS[name] : NAMED_HEIGHTS.normal;
    if (id === 'calendar') h = Math.max(h, 600);
    px = Math.max(px, h);
  });
  return px || NAMED_HEIGHTS.normal;
}

// Whether `id` may join `row`: fewer than four widgets and their minimum widths fit in 12.
function rowHasRoom(row, id) {
  var list = row || [];
  if (list.length >= 4) return false;
  var min = function (w) { return typeof spanMin === 'function' ? spanMin(w) : 1; };
  var sum = min(id);
  list.forEach(function (w) { sum += min(w); });
  return sum <= 12;
}

function splitFullRows(rows) {
  var out = [];
  rows.forEach(function (row) {
    var current = [];
    row.forEach(function (id) {
      if (current.length && !rowHasRoom(current, id)) {
        out.push(current);
        current = [];
      }
      current.push(id);
    });
    if (current.length) out.push(current);
  });
  return out;
}

function getWidgetRows() {
  var widgets = Array.isArray(prefs.widgets) ? prefs.widgets : [];
  var rows = [];
  if (Array.isArray(prefs.rows)) {
    var seen = {};
    prefs.rows.forEach(function (row) {
      var kept = (Array.isArray(row) ? row : []).filter(function (id) {
        if (widgets.indexOf(id) === -1 || hasOwn(seen, id)) return false;
        seen[id] = true;
        return true;
      });
      if (kept.length) rows.push(kept);
    });
    widgets.forEach(function (id) {
      if (!hasOwn(seen, id)) rows.push([id]);
    });
    return splitFullRows(rows);
  }
  var current = [];
  var width = 0;
  widgets.forEach(function (id) {
    var span = widgetSpan(id);
    if (current.length && (width + span > 12 || (prefs.breaks && prefs.breaks[id]))) {
      rows.push(current);
      current = [];
      width = 0;
    }
    current.push(id);
    width += span;
  });
  if (current.length) rows.push(current);
  return splitFullRows(rows);
}

// The width of each widget of a row, adding up to 12.
function rowSpans(row) {
  var list = row || [];
  var n = list.length;
  if (!n) return [];
  var calendarAt = list.indexOf('calendar');
  if (calendarAt !== -1) {
    if (n === 1) return [12];
    var others = n - 1;
    var k = 0;
    return list.map(function (id) {
      if (id === 'calendar') return 8;
      var w = Math.floor(4 / others) + (k < 4 % others ? 1 : 0);
      k += 1;
      return w;
    });
  }
  var weights = list.map(widgetSpan);
  var total = weights.reduce(function (a, b) { return a + b; }, 0) || 1;
  var spans = weights.map(function (w) { return Math.max(1, Math.floor(w / total * 12)); });
  var sum = function () { return spans.reduce(function (a, b) { return a + b; }, 0); };
  while (sum() > 12) {
    var widest = 0;
    spans.forEach(function (s, i) { if (s > spans[widest]) widest = i; });
    spans[widest] -= 1;
  }
  var turn = 0;
  while (sum() < 12) {
    spans[turn % n] += 1;
    turn += 1;
  }
  return spans;
}

function saveRows(rows) {
  var kept = (rows || []).filter(function (row) { return Array.isArray(row) && row.length; })
    .map(function (row) { return row.slice(); });
  if (!isPlainObject(prefs.heights)) prefs.heights = {};
  kept.forEach(function (row) {
    var h = rowHeight(row);
    var name = h === 360 ? 'compact' : h === 460 ? 'normal' : h === 600 ? 'tall' : null;
    row.forEach(function (id) {
      if (name) prefs.heights[id] = name;
      else delete prefs.heights[id];
    });
  });
  prefs.rows = kept;
  prefs.widgets = [].concat.apply([], kept);
  prefs.breaks = {};
  savePrefs();
}

function dashboardGrid() {
  return document.querySelector('.dashboard-grid');
}

function gridCard(grid, id) {
  for (var i = 0; i < grid.children.length; i++) {
    var el = grid.children[i];
    if (el.getAttribute && el.getAttribute('data-widget') === id) return el;
  }
  return null;
}

function cardFromHtml(id) {
  var holder = document.createElement('div');
  holder.innerHTML = widgetHtml(id);
  return holder.firstElementChild;
}

// Places the cards by `rows`, moving existing elements and building only missing ones.
function applyRowsToDOM(rows, animate) {
  var grid = dashboardGrid();
  if (!grid) return;
  var before = new Map();
  Array.prototype.forEach.call(grid.querySelectorAll(':scope > [data-widget]'), function (el) {
    before.set(el, el.getBoundingClientRect());
  });
  grid.querySelectorAll('.grid-row-break').forEach(function (el) { el.remove(); });
  var placed = {};
  (rows || []).forEach(function (row, r) {
    var spans = rowSpans(row);
    var height = rowHeight(row);
    var start = 1;
    row.forEach(function (id, i) {
      var card = gridCard(grid, id) || cardFromHtml(id);
      if (!card) return;
      placed[id] = true;
      card.style.setProperty('--row-height', height + 'px');
      ['height-compact', 'height-normal', 'height-tall'].forEach(function (c) { card.classList.remove(c); });
      if (height === 360) card.classList.add('height-compact');
      else if (height === 460) card.classList.add('height-normal');
      else if (height === 600) card.classList.add('height-tall');
      card.style.setProperty('--widget-span', String(spans[i]));
      card.style.setProperty('--widget-start', String(start));
      card.style.setProperty('--widget-row', String(r + 1));
      card.style.setProperty('--entry-index', String(r + 0.3 * i));
      start += spans[i];
      grid.appendChild(card);
    });
  });
  grid.classList.add('adaptive-grid');
  Array.prototype.forEach.call(grid.querySelectorAll(':scope > [data-widget]'), function (el) {
    if (!placed[el.getAttribute('data-widget')]) el.remove();
  });
  if (!animate || reducedMotion() || typeof Element.prototype.animate !== 'function') return;
  var glides = [];
  before.forEach(function (old, el) {
    var glide = glideFromBox(el, old, 420);
    if (glide) glides.push(glide);
  });
  placeHandlesAfter(glides);
}

// Animates a card from the screen box it had to where it stands now (a translation and a scale
// from its top left corner); null when it did not move. Resolves when the glide ends.
function glideFromBox(el, old, duration) {
  if (!el.isConnected) return null;
  var now = el.getBoundingClientRect();
  if (old.left === now.left && old.top === now.top && old.width === now.width) return null;
  el.getAnimations().forEach(function (a) { a.cancel(); });
  var sx = now.width ? old.width / now.width : 1;
  var sy = now.height ? old.height / now.height : 1;
  return el.animate([
    { transformOrigin: 'top left', transform: 'translate(' + (old.left - now.left) + 'px,' + (old.top - now.top) + 'px) scale(' + sx + ',' + sy + ')' },
    { transformOrigin: 'top left', transform: 'none' },
  ], { duration: duration, easing: 'cubic-bezier(.22,1.15,.36,1)' }).finished.catch(function () {});
}

// Once the glides end, and while customizing with no drag running, the resize handles are put
// back over the gaps.
function placeHandlesAfter(glides) {
  if (!glides || !glides.length) return;
  Promise.all(glides).then(function () {
    if (dashboardUi.editing && !dashboardUi.dragged && typeof placeResizeHandles === 'function') placeResizeHandles();
  });
}

function prepareDashboardLayout() {
  applyRowsToDOM(getWidgetRows(), false);
  var grid = dashboardGrid();
  if (grid && dashboardUi.enterPending) grid.classList.add('dashboard-enter');
  dashboardUi.enterPending = false;
}

// ---- Widget cards ------------------------------------------------------------------------------

function widgetContent(id) {
  return undefined;
}

function widgetSizeName(id) {
  var size = prefs.sizes && prefs.sizes[id];
  return typeof size === 'string' && /^[a-z0-9-]+$/.test(size) ? size : '';
}

function widgetHtml(id) {
  var title = widgetTitle(id);
  var editing = dashboardUi.editing;
  var height = prefs.heights && hasOwn(NAMED_HEIGHTS, prefs.heights[id]) ? prefs.heights[id] : 'normal';
  var size = widgetSizeName(id);
  var content = widgetContent(id);
  return '<section class="qx-widget widget-' + escapeAttr(id) + (size ? ' ' + size : '') + ' height-' + height +
    (editing ? ' is-editing' : '') + '" data-widget="' + escapeAttr(id) + '" style="--widget-span:' + widgetSpan(id) + '">' +
    '<div class="widget-top"><h2>' +
    (editing ? '<button type="button" class="widget-drag-handle" data-act="widget-move" data-widget-id="' + escapeAttr(id) +
      '" aria-label="' + escapeAttr('Move ' + title + '; drag or use left and right arrow keys') + '">⠿</button>' : '') +
    escapeHtml(title) + '</h2>' +
    '<div class="widget-controls">' +
    (editing ? '<button type="button" class="widget-remove" data-act="widget-remove" data-widget-id="' + escapeAttr(id) +
      '" aria-label="' + escapeAttr('Remove ' + title) + '" title="Remove widget">×</button>' : '') +
    '</div></div>' +
    '<div class="widget-body">' + (content === undefined || content === null ? '' : content) + '</div>' +
    '</section>';
}

function dashboardGridHtml() {
  var widgets = Array.isArray(prefs.widgets) ? prefs.widgets : [];
  var inner = widgets.length
    ? widgets.map(function (id) {
      return (prefs.breaks && prefs.breaks[id] ? '<div class="grid-row-break"></div>' : '') + widgetHtml(id);
    }).join('')
    : '<p class="dashboard-empty">Your dashboard is ready for widgets. Add one from the library.</p>';
  return '<div class="dashboard-grid layout-' + escapeAttr(prefs.layout || 'none') + '">' + inner + '</div>';
}

// ---- Editing operations ------------------------------------------------------------------------

function isLockedWidget(id) {
  return false;
}

// The widgets the page on screen offers in its library.
function contextWidgets() {
  return Object.keys(widgetCatalog);
}

function addWidget(id) {
  if (!hasOwn(widgetCatalog, id)) return;
  if ((prefs.widgets || []).indexOf(id) !== -1) return;
  if (Date.now() - dashboardUi.lastDragEnd < 50) return;
  var rows = getWidgetRows();
  var at = rows.findIndex(function (row) { return !row.some(isLockedWidget); });
  if (at === -1) at = rows.length;
  rows.splice(at, 0, [id]);
  if (Array.isArray(prefs.sidebarWidgets)) prefs.sidebarWidgets = prefs.sidebarWidgets.filter(function (w) { return w !== id; });
  saveRows(rows);
  renderDashboard();
}

function removeWidget(id) {
  saveRows(getWidgetRows().map(function (row) {
    return row.filter(function (w) { return w !== id; });
  }));
  renderDashboard();
}

function moveWidget(id, delta) {
  var order = prefs.widgets || [];
  var from = order.indexOf(id);
  var to = from + Number(delta);
  if (from === -1 || to < 0 || to >= order.length) return;
  var other = order[to];
  var rows = getWidgetRows().map(function (row) {
    return row.map(function (w) { return w === id ? other : w === other ? id : w; });
  });
  saveRows(rows);
  state.restoreFocus = '[data-act="widget-move"][data-widget-id="' + id + '"]';
  renderDashboard();
}

// Rows with `id` moved next to `target`: before or after its row, or left or right of it in its
// row when there is room (else in a row of its own just below).
function placementRows(origin, id, target, zone) {
  var rows = (origin || []).map(function (row) { return row.filter(function (w) { return w !== id; }); })
    .filter(function (row) { return row.length > 0; });
  if (!target) {
    rows.push([id]);
    return rows;
  }
  var at = rows.findIndex(function (row) { return row.indexOf(target) !== -1; });
  if (at === -1) return (origin || []).map(function (row) { return row.slice(); });
  if (zone === 'before' || zone === 'after') {
    rows.splice(zone === 'before' ? at : at + 1, 0, [id]);
    return rows;
  }
  var row = rows[at];
  if (rowHasRoom(row, id)) {
    var i = row.indexOf(target);
    row.splice(zone === 'left' ? i : i + 1, 0, id);
  } else {
    rows.splice(at + 1, 0, [id]);
  }
  return rows;
}

// Stored rows with only catalogue ids, each at its first place, and no empty row.
function catalogueRows(rows) {
  var seen = {};
  return (Array.isArray(rows) ? rows : []).map(function (row) {
    return (Array.isArray(row) ? row : []).filter(function (id) {
      if (typeof id !== 'string' || !hasOwn(widgetCatalog, id) || hasOwn(seen, id)) return false;
      seen[id] = true;
      return true;
    });
  }).filter(function (row) { return row.length > 0; });
}

// A deep copy of a stored map; an empty map for anything else.
function copyMap(value) {
  return isPlainObject(value) ? JSON.parse(JSON.stringify(value)) : {};
}

function presetIntoPrefs(preset, key) {
  var p = preset && typeof preset === 'object' ? preset : {};
  var rows = catalogueRows(p.rows);
  var copy = copyMap;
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

// Widgets on the grid, stacked ones included, which the activity sidebar must not show again.
function gridWidgetIds() {
  var ids = (prefs.widgets || []).slice();
  if (isPlainObject(prefs.stacks)) {
    Object.keys(prefs.stacks).forEach(function (host) {
      if (Array.isArray(prefs.stacks[host])) ids = ids.concat(prefs.stacks[host]);
    });
  }
  return ids;
}

function applyLayout(key) {
  if (!hasOwn(layoutPresets, key)) return;
  presetIntoPrefs(layoutPresets[key], key);
  var onGrid = gridWidgetIds();
  if (Array.isArray(prefs.sidebarWidgets)) {
    prefs.sidebarWidgets = prefs.sidebarWidgets.filter(function (id) { return onGrid.indexOf(id) === -1; });
  }
  savePrefs();
  renderDashboard();
}

function resetDashboard() {
  prefs.widgets = defaultWidgets.slice();
  prefs.heights = {};
  applyLayout('balanced');
}

function wipeDashboard() {
  if (dashboardUi.wiping) return;
  dashboardUi.wiping = true;
  var grid = dashboardGrid();
  var cards = grid ? Array.prototype.slice.call(grid.querySelectorAll(':scope > [data-widget]')) : [];
  var finish = function () {
    dashboardUi.wiping = false;
    prefs.layout = null;
    prefs.activeSavedLayout = null;
    prefs.stacks = {};
    prefs.breaks = {};
    saveRows([]);
    renderDashboard();
  };
  if (!cards.length || reducedMotion() || typeof Element.prototype.animate !== 'function') {
    finish();
    return;
  }
  cards.forEach(function (card, k) {
    card.animate([
      { opacity: 1, transform: 'none' },
      { opacity: 0, transform: 'translateY(18px) scale(0.94)' },
    ], { duration: 260, delay: 45 * k, easing: 'cubic-bezier(.4,0,1,1)', fill: 'forwards' });
  });
  setTimeout(finish, 260 + 45 * (cards.length - 1));
}

function setChartType(id, type) {
  if (!isPlainObject(prefs.types)) prefs.types = {};
  prefs.types[id] = type === 'bar' ? 'bar' : 'line';
  savePrefs();
  renderDashboard();
}

// ---- Dragging a card ---------------------------------------------------------------------------
//
// A card moves by its handle (or a widget comes out of the library) with a pointer drag: it
// becomes active 6 px from where the pointer went down, a ghost with the title follows the
// pointer in animation frames, and the arrangement under the pointer is previewed on the
// existing cards. Releasing stores the preview; Escape, a cancelled pointer or the window
// losing focus put the start back.

var DRAG_HINT = 'Drop beside a widget to share space · top/bottom edge for a new row · Esc to cancel';
var DRAG_ACTIVATE_PX = 6;
var PREVIEW_EVERY_MS = 140;
var PREVIEW_RETRY_MS = 150;
var CLICK_AFTER_DRAG_MS = 50;

// The drag in progress, or null.
var dragSession = null;
var dragListeners = null;

function copyRows(rows) {
  return (rows || []).map(function (row) { return row.slice(); });
}

function beginWidgetPointer(event, id) {
  if (!dashboardUi.editing || dragSession || !event) return;
  if (typeof event.button === 'number' && event.button !== 0) return;
  var origin = copyRows(getWidgetRows());
  dragSession = {
    id: id,
    origin: origin,
    preview: copyRows(origin),
    x: event.clientX,
    y: event.clientY,
    startX: event.clientX,
    startY: event.clientY,
    pointerId: event.pointerId,
    active: false,
    lastKey: '',
    lastTime: 0,
    retry: 0,
    raf: 0,
    ghost: null,
    hint: null,
    ghostX: event.clientX + 16,
    ghostY: event.clientY + 16,
    tilt: 0,
    blocked: false,
    captor: null,
  };
  dragListeners = {
    move: onWidgetPointerMove,
    up: function (e) { finishWidgetPointer(e); },
    cancel: function (e) { if (ownsDragPointer(e)) cancelWidgetPointer(); },
    key: onWidgetDragKey,
    blur: function () { cancelWidgetPointer(); },
    scroll: function () { scrollWidgetPreview(); },
  };
  bindDragListeners('addEventListener');
}

// The page events a drag listens to: [on the window?, event, listener key, options].
var DRAG_EVENTS = [[false, 'pointermove', 'move', { passive: false }], [false, 'pointerup', 'up'],
  [false, 'pointercancel', 'cancel'], [false, 'keydown', 'key', true], [true, 'blur', 'blur'], [true, 'scroll', 'scroll', { passive: true }]];

function bindDragListeners(method) {
  DRAG_EVENTS.forEach(function (e) { (e[0] ? window : document)[method](e[1], dragListeners[e[2]], e[3]); });
}

function onWidgetPointerMove(event) {
  var s = dragSession;
  if (!s || event.pointerId !== s.pointerId) return;
  s.x = event.clientX;
  s.y = event.clientY;
  if (!s.active) {
    if (Math.hypot(s.x - s.startX, s.y - s.startY) < DRAG_ACTIVATE_PX) return;
    activateWidgetDrag(s);
  }
  event.preventDefault();
  previewWidgetAt(s.x, s.y);
}

function onWidgetDragKey(event) {
  if (!dragSession || event.key !== 'Escape') return;
  event.preventDefault();
  event.stopPropagation();
  cancelWidgetPointer();
}

function setDragHint(text) {
  if (dragSession && dragSession.hint) dragSession.hint.textContent = text;
}

function activateWidgetDrag(s) {
  s.active = true;
  dashboardUi.dragged = s.id;
  document.body.classList.add('widget-dragging');
  s.ghost = document.createElement('div');
  s.ghost.className = 'widget-drag-ghost';
  s.ghost.setAttribute('aria-hidden', 'true');
  s.ghost.textContent = widgetTitle(s.id);
  s.ghostX = s.x + 16;
  s.ghostY = s.y + 16;
  s.ghost.style.transform = 'translate(' + s.ghostX + 'px,' + s.ghostY + 'px)';
  document.body.appendChild(s.ghost);
  s.hint = document.createElement('div');
  s.hint.className = 'widget-drag-hint';
  s.hint.setAttribute('role', 'status');
  s.hint.textContent = DRAG_HINT;
  document.body.appendChild(s.hint);
  var grid = dashboardGrid();
  if (grid && typeof grid.setPointerCapture === 'function') {
    try {
      grid.setPointerCapture(s.pointerId);
      s.captor = grid;
    } catch (_) {
      s.captor = null;
    }
  }
  s.raf = requestAnimationFrame(widgetDragFrame);
}

// One frame of an active drag: the ghost closes on its aim beside the pointer, tilting with its
// horizontal step, and the page scrolls near its edges.
function widgetDragFrame() {
  var s = dragSession;
  if (!s || !s.active) return;
  var aimX = s.x + 16;
  var aimY = s.y + 16;
  var share = reducedMotion() ? 1 : 0.28;
  var stepX = (aimX - s.ghostX) * share;
  s.ghostX += stepX;
  s.ghostY += (aimY - s.ghostY) * share;
  var lean = Math.max(-6, Math.min(6, 0.35 * stepX));
  s.tilt += (lean - s.tilt) * 0.2;
  if (s.ghost) s.ghost.style.transform = 'translate(' + s.ghostX + 'px,' + s.ghostY + 'px) rotate(' + s.tilt.toFixed(2) + 'deg)';
  autoScrollWidgetDrag();
  if (dragSession === s) s.raf = requestAnimationFrame(widgetDragFrame);
}

// Window scroll per frame near the top (below the top bar) and bottom edges, in px; negative is up.
function dragScrollSpeed(y, height) {
  var band = 100;
  var top = 90 + band;
  if (y < top) return -Math.min(22, (top - y) / band * 22);
  if (y > height - band) return Math.min(22, (y - height + band) / band * 22);
  return 0;
}

function autoScrollWidgetDrag() {
  var s = dragSession;
  if (!s || !s.active) return;
  var speed = dragScrollSpeed(s.y, window.innerHeight);
  if (speed) window.scrollBy(0, speed);
}

function scrollWidgetPreview() {
  if (dragSession && dragSession.active) previewWidgetAt(dragSession.x, dragSession.y);
}

// Runs `apply` for a new preview key at most every 140 ms; a move inside that window is tried
// again 150 ms later, so where the pointer comes to rest always counts.
function throttleWidgetPreview(s, key, apply) {
  if (key === s.lastKey) return false;
  var now = Date.now();
  if (now - s.lastTime < PREVIEW_EVERY_MS) {
    clearTimeout(s.retry);
    s.retry = setTimeout(function () {
      if (dragSession === s && s.active) previewWidgetAt(s.x, s.y);
    }, PREVIEW_RETRY_MS);
    return false;
  }
  clearTimeout(s.retry);
  s.lastKey = key;
  s.lastTime = now;
  apply();
  return true;
}

function markDragPlacement(id) {
  document.querySelectorAll('.drag-placement').forEach(function (el) { el.classList.remove('drag-placement'); });
  document.querySelectorAll('.qx-widget[data-widget]').forEach(function (el) {
    if (el.getAttribute('data-widget') === id) el.classList.add('drag-placement');
  });
}

function distanceToBox(box, x, y) {
  var dx = x < box.left ? box.left - x : x > box.right ? x - box.right : 0;
  var dy = y < box.top ? box.top - y : y > box.bottom ? y - box.bottom : 0;
  return Math.hypot(dx, dy);
}

// The side of `target` a drop at x lands on. Beside a widget of its own row, the dragged widget
// swaps sides once the pointer has crossed 15 % of the target's width; otherwise the middle decides.
function sideZone(rows, id, target, box, x) {
  var row = (rows || []).find(function (r) { return r.indexOf(target) !== -1; }) || [];
  var own = row.indexOf(id);
  var at = row.indexOf(target);
  if (own !== -1 && own > at) return x < box.right - 0.15 * box.width ? 'left' : 'right';
  if (own !== -1 && own < at) return x > box.left + 0.15 * box.width ? 'right' : 'left';
  return x < box.left + box.width / 2 ? 'left' : 'right';
}

// Where on the grid a drop at (x, y) goes: {target, zone}, target null for a new last row; null
// when the point is on no card, near none, and not at the grid's foot.
function gridSpotAt(x, y, id, rows) {
  var grid = dashboardGrid();
  if (!grid) return null;
  var under = null;
  var near = null;
  var nearest = 40;
  var own = false;
  Array.prototype.forEach.call(grid.querySelectorAll(':scope > [data-widget]'), function (el) {
    var wid = el.getAttribute('data-widget');
    var box = el.getBoundingClientRect();
    var d = distanceToBox(box, x, y);
    if (wid === id) {
      own = own || d === 0;
      return;
    }
    if (d === 0) {
      if (!under) under = { id: wid, box: box };
    } else if (d <= nearest) {
      near = { id: wid, box: box };
      nearest = d;
    }
  });
  // Over its own previewed place the widget stays where it is.
  if (own) return null;
  var best = under || near;
  if (best) {
    var edge = Math.min(72, best.box.height * 0.25);
    var zone = y - best.box.top < edge ? 'before'
      : best.box.bottom - y < edge ? 'after'
        : sideZone(rows, id, best.id, best.box, x);
    return { target: best.id, zone: zone };
  }
  var g = grid.getBoundingClientRect();
  if (x >= g.left && x <= g.right && y <= g.bottom && y >= Math.max(g.top, g.bottom - 30)) return { target: null, zone: 'after' };
  return null;
}

function gridHint(zone) {
  return zone === 'left' || zone === 'right' ? 'Sharing the dashboard row' : 'Full-width dashboard row';
}

// Previews the grid placement at (x, y), throttled; `show` puts the previewed rows on the page.
function previewGridSpot(s, x, y, show) {
  var spot = gridSpotAt(x, y, s.id, s.preview);
  if (!spot) return;
  throttleWidgetPreview(s, 'grid:' + (spot.target || '') + ':' + spot.zone, function () {
    s.preview = placementRows(s.origin, s.id, spot.target, spot.zone);
    setDragHint(gridHint(spot.zone));
    show(s);
    markDragPlacement(s.id);
  });
}

// The grid's own preview; the activity sidebar's layout replaces it with one over both surfaces.
function previewWidgetAt(x, y) {
  var s = dragSession;
  if (!s || !s.active) return;
  previewGridSpot(s, x, y, function () { applyRowsToDOM(s.preview, true); });
}

// Whether a pointer event belongs to the drag in progress.
function ownsDragPointer(event) {
  return !!dragSession && !(event && event.pointerId !== undefined && event.pointerId !== dragSession.pointerId);
}

// Ends the drag, storing it through `commit` when it was active, and draws the page again. The
// click that follows must not act: it is swallowed for 50 ms from when the page stands again,
// however long drawing it took.
function endWidgetDrag(commit) {
  var s = dragSession;
  if (!s) return;
  var active = s.active;
  if (active && commit) commit(s);
  if (active) dashboardUi.lastDragEnd = Date.now();
  cleanupWidgetDrag();
  if (!active) return;
  renderDashboard();
  dashboardUi.lastDragEnd = Date.now();
}

function finishWidgetPointer(event) {
  if (ownsDragPointer(event)) endWidgetDrag(function (s) { saveRows(s.preview); });
}

function cancelWidgetPointer() {
  endWidgetDrag(null);
}

function cleanupWidgetDrag() {
  var s = dragSession;
  if (s) {
    cancelAnimationFrame(s.raf);
    clearTimeout(s.retry);
    if (s.ghost) s.ghost.remove();
    if (s.hint) s.hint.remove();
    if (s.captor && typeof s.captor.releasePointerCapture === 'function') {
      try { s.captor.releasePointerCapture(s.pointerId); } catch (_) { /* the pointer is gone already */ }
    }
  }
  if (document.body) document.body.classList.remove('widget-dragging');
  document.querySelectorAll('.drag-placement, .drop-target').forEach(function (el) {
    el.classList.remove('drag-placement', 'drop-target');
  });
  if (dragListeners) bindDragListeners('removeEventListener');
  dragListeners = null;
  dragSession = null;
  dashboardUi.dragged = null;
}

// ---- The browser's own drag and drop -------------------------------------------------------------
//
// Drops that do not come from the pointer engine (text dragged in from elsewhere). The dropped
// text counts only when it is a widget id of the catalogue.

function nativeDropId(event) {
  var text = '';
  try {
    text = event && event.dataTransfer ? String(event.dataTransfer.getData('text/plain') || '').trim() : '';
  } catch (_) {
    text = '';
  }
  var id = text || dashboardUi.dragged;
  return typeof id === 'string' && hasOwn(widgetCatalog, id) ? id : null;
}

function previewNativeDrag(event, id) {
  if (dashboardUi.editing && event) event.preventDefault();
}

function dropWidget(event, target) {
  if (event) event.preventDefault();
  if (!dashboardUi.editing) return;
  var id = nativeDropId(event);
  if (!id || id === target) return;
  var zone = 'after';
  if (target) {
    var spot = gridSpotAt(event.clientX, event.clientY, id, getWidgetRows());
    zone = spot && spot.target === target ? spot.zone : 'after';
  }
  saveRows(placementRows(getWidgetRows(), id, target || null, zone));
  dashboardUi.dragged = null;
  renderDashboard();
}

function nativeDropTarget(event) {
  var el = event.target && event.target.closest ? event.target : null;
  if (!el) return null;
  var surface = el.closest('.dashboard-grid, .rail-widget-list');
  if (!surface) return null;
  var card = el.closest('[data-widget]');
  return { surface: surface, id: card && surface.contains(card) ? card.getAttribute('data-widget') : null };
}

function bindWidgetDragListeners() {
  document.addEventListener('pointerdown', function (event) {
    var el = event.target && event.target.closest ? event.target.closest('[data-act="widget-move"], [data-act="library-add"]') : null;
    if (!el || el.disabled) return;
    beginWidgetPointer(event, el.getAttribute('data-widget-id'));
  });
  // The click that ends a drag must not also act (add a widget, leave customize mode).
  window.addEventListener('click', function (event) {
    if (Date.now() - dashboardUi.lastDragEnd >= CLICK_AFTER_DRAG_MS) return;
    event.preventDefault();
    event.stopPropagation();
  }, true);
  document.addEventListener('dragover', function (event) {
    var spot = nativeDropTarget(event);
    if (spot) previewNativeDrag(event, spot.id);
  });
  document.addEventListener('drop', function (event) {
    var spot = nativeDropTarget(event);
    if (spot) dropWidget(event, spot.id);
  });
}

// The This week series: Monday to Sunday of the current week, each day's running P&L, null for
// days still to come; Monday to Friday only when weekends are off and the weekend was not traded.
function weeklyChartSeries() {
  var today = typeof calTodayKey === 'function' ? calTodayKey() : localIso(new Date());
  var base = calNoon(today);
  var monday = new Date(base.getFullYear(), base.getMonth(), base.getDate() - ((base.getDay() + 6) % 7), 12);
  var trades = state.data && state.data.calendarTrades ? state.data.calendarTrades : {};
  var letters = ['M', 'T', 'W', 'T', 'F', 'S', 'S'];
  var running = 0;
  var points = letters.map(function (label, i) {
    var day = new Date(monday.getFullYear(), monday.getMonth(), monday.getDate() + i, 12);
    var key = calDayKey(day.getFullYear(), day.getMonth(), day.getDate());
    running += Number(trades[key]) || 0;
    return { x: key, label: label, y: key > today ? null : running };
  });
  var weekendsShown = (typeof weekendsOn === 'function' && weekendsOn()) ||
    (typeof hasWeekendTrades === 'function' && hasWeekendTrades([points[5].x, points[6].x]));
  return weekendsShown ? points : points.slice(0, 5);
}

// ---- Charts ------------------------------------------------------------------------------------

function destroyAllCharts() {
  if (typeof Chart !== 'function' || !Chart.instances) return;
  Object.keys(Chart.instances).forEach(function (key) {
    var chart = Chart.instances[key];
    if (chart) chart.destroy();
  });
}

function drawDashboardCharts() {
  if (typeof Chart !== 'function' || typeof chartConfig !== 'function') return;
  var ids = (prefs.widgets || []).concat(Array.isArray(prefs.sidebarWidgets) ? prefs.sidebarWidgets : []);
  ids.forEach(function (id) {
    if (String(id).indexOf('j-') === 0) return;
    var canvas = document.getElementById('widget-chart-' + id);
    if (!canvas || Chart.getChart(canvas)) return;
    var series = chartSeries(id);
    var chart = new Chart(canvas, chartConfig(id, series));
    enableChartKeyboard(chart, canvas, series, chartKind(id), widgetTitle(id));
  });
}

function drawScoreChart() {}

// ---- Page frame --------------------------------------------------------------------------------

var NAV_GROUPS = [
  { label: null, pages: [['overview', 'Dashboard'], ['journal', 'Journal'], ['trades', 'Trades']] },
  { label: 'Analyze', pages: [['strategies', 'Strategies'], ['mistakes', 'Mistakes']] },
  { label: 'Progress', pages: [['achievements', 'Achievements'], ['showcase', 'Showcase']] },
];

var QX_ICONS = {
  overview: ['M4 4h7v7H4z', 'M13 4h7v7h-7z', 'M4 13h7v7H4z', 'M13 13h7v7h-7z'],
  journal: ['M6 3h9l4 4v14H6z', 'M15 3v4h4', 'M9 11h7', 'M9 15h7', 'M9 19h4'],
  strategies: ['M3 17l6-6 4 4 7-7', 'M15 8h5v5'],
  mistakes: ['M12 3L2 20h20z', 'M12 10v4', 'M12 17v.5'],
  trades: ['M3 5h18v14H3z', 'M3 9h18', 'M7 13h6', 'M7 16h9'],
  feedback: ['M4 5h16v11H9l-5 4z', 'M8 9h8', 'M8 12h5'],
  achievements: ['M8 4h8v5a4 4 0 0 1-8 0z', 'M8 6H5a3 3 0 0 0 3 4', 'M16 6h3a3 3 0 0 1-3 4', 'M12 13v4', 'M8 20h8', 'M10 17h4v3h-4z'],
  showcase: ['M3 4h18v16H3z', 'M12 8l1.2 2.6 2.8.3-2.1 1.9.6 2.8-2.5-1.4-2.5 1.4.6-2.8-2.1-1.9 2.8-.3z'],
};

function qxIcon(name) {
  var paths = QX_ICONS[name] || QX_ICONS.overview;
  return '<svg class="qx-icon" viewBox="0 0 24 24" width="24" height="24" aria-hidden="true" fill="none" stroke="currentColor"' +
    ' stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round">' +
    paths.map(function (d) { return '<path d="' + d + '"/>'; }).join('') + '</svg>';
}

function unjournalledCount() {
  var snap = state.full || state.data;
  var status = snap && snap.journalStatus;
  var n = status && typeof status.unjournalled === 'number' ? status.unjournalled : 0;
  return n > 0 ? n : 0;
}

function navTabHtml(key, label) {
  var active = state.tab === key;
  var badge = '';
  if (key === 'journal') {
    var n = unjournalledCount();
    if (n) {
      badge = '<span class="qx-nav-badge" aria-label="' + escapeAttr(n + ' trade' + (n === 1 ? '' : 's') + ' to journal') +
        '">' + n + '</span>';
    }
  }
  return '<button type="button" class="qx-nav-item' + (active ? ' active' : '') + '" data-act="nav" data-tab="' + escapeAttr(key) +
    '"' + (active ? ' aria-current="page"' : '') + '>' + qxIcon(key) + '<span class="qx-nav-label">' + escapeHtml(label) +
    '</span>' + badge + '</button>';
}

function navHtml() {
  return '<nav class="qx-nav" aria-label="Main navigation">' + NAV_GROUPS.map(function (group) {
    var items = group.pages.map(function (p) { return navTabHtml(p[0], p[1]); }).join('');
    if (!group.label) return '<div class="qx-nav-group">' + items + '</div>';
    var labelId = 'nav-' + group.label.toLowerCase();
    return '<div class="qx-nav-group" role="group" aria-labelledby="' + labelId + '"><span class="qx-nav-heading" id="' +
      labelId + '">' + escapeHtml(group.label) + '</span>' + items + '</div>';
  }).join('') + '</nav>';
}

var WALLET_ICON = '<svg viewBox="0 0 24 24" width="18" height="18" aria-hidden="true" fill="none" stroke="currentColor" stroke-width="1.6"' +
  ' stroke-linecap="round" stroke-linejoin="round"><path d="M4 7h15a1 1 0 0 1 1 1v10a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1z"/>' +
  '<path d="M4 7l11-3v3"/><path d="M16 13h2"/></svg>';

function accountButton() {
  var name = prefs.account === 'all' || !prefs.account ? 'All accounts' : accountDisplayName(prefs.account);
  return '<button type="button" class="account-switch" data-act="accounts" aria-label="' +
    escapeAttr('Switch trading account: ' + name) + '">' + WALLET_ICON + '<span class="account-switch-name">' +
    escapeHtml(name) + '</span><span class="account-switch-chevron" aria-hidden="true">⌄</span></button>';
}

function pageName(tab) {
  if (tab === 'overview') return 'Dashboard';
  var key = String(tab || '');
  return key.charAt(0).toUpperCase() + key.slice(1);
}

// The floating review button of the top bar; the workspace script takes it out again.
function reviewButtonHtml() {
  var snap = state.data;
  var list = snap && Array.isArray(snap.reviewTrades) ? snap.reviewTrades : [];
  if (!list.length) return '';
  return '<button type="button" class="review-notice" data-act="open-review">' + escapeHtml(list.length + ' trades need review') + '</button>';
}

function headerHtml() {
  var sidebar = '<aside class="qx-sidebar' + (frameUi.sidebarOpen ? ' is-open' : '') + '">' +
    '<div class="qx-brand"><img src="logo-mark.png" alt="" width="28" height="28"><img class="qx-brand-name" src="logo-name.png" alt="Quillmark" height="18"></div>' +
    navHtml() +
    '<button type="button" class="qx-nav-item qx-feedback" data-act="feedback" title="Send feedback to Quillmark">' + qxIcon('feedback') +
    '<span class="qx-nav-label">Send feedback</span></button>' +
    '<div class="qx-workspace"><span class="qx-workspace-mark">QX</span><span class="qx-nav-label"><strong>My workspace</strong>' +
    '<small>Local desktop</small></span></div></aside>';
  var topbar = '<header class="qx-topbar"><nav class="qx-crumbs" aria-label="Breadcrumb"><span>Workspace</span>' +
    '<span class="qx-crumb-sep" aria-hidden="true">/</span><span class="qx-crumb-page">' + escapeHtml(pageName(state.tab)) +
    '</span></nav><div class="qx-topbar-actions">' + reviewButtonHtml() + accountButton() +
    '<button type="button" class="btn qx-appearance" data-act="appearance"><span aria-hidden="true">◐</span> Appearance</button>' +
    '<button type="button" class="btn accent-btn qx-import" data-act="open-importer">＋ Import trades</button></div></header>';
  return sidebar + topbar + rightSidebar();
}

// ---- Activity sidebar --------------------------------------------------------------------------

function rightSidebar() {
  var onGrid = gridWidgetIds();
  var ids = (Array.isArray(prefs.sidebarWidgets) ? prefs.sidebarWidgets : []).filter(function (id) {
    return sidebarEligible(id) && onGrid.indexOf(id) === -1;
  });
  return '<aside class="qx-rightbar" aria-label="Activity">' + ids.map(function (id) {
    var content = widgetContent(id);
    return '<section class="qx-widget rail-widget widget-' + escapeAttr(id) + '" data-widget="' + escapeAttr(id) + '">' +
      '<div class="widget-top"><h2>' + escapeHtml(widgetTitle(id)) + '</h2><div class="widget-controls"></div></div>' +
      '<div class="widget-body">' + (content === undefined || content === null ? '' : content) + '</div></section>';
  }).join('') + '</aside>';
}

// The minimal Strategies widget: one row per strategy with its P&L and win rate.
function renderStrategies(rows) {
  var list = isPlainObject(rows) ? Object.keys(rows).map(function (name) { return Object.assign({ name: name }, rows[name]); })
    : (Array.isArray(rows) ? rows : []);
  if (!list.length) return '<p class="widget-empty">No strategies tagged yet.</p>';
  return '<ul class="strategy-list">' + list.map(function (row) {
    return '<li class="strategy-row"><button type="button" class="strategy-name" data-act="open-strategy" data-name="' +
      escapeAttr(row.name) + '">' + escapeHtml(row.name) + '</button><span class="strategy-meta">' +
      escapeHtml(fmtCount(Number(row.trades) || 0, 'trade') + ' · ' + fmtWinRate(Number(row.wr), 0) + ' win rate') +
      '</span><span class="strategy-pnl ' + pnlTone(row.pnl) + '">' + escapeHtml(fmtPnl(row.pnl)) + '</span></li>';
  }).join('') + '</ul>';
}

// The strategy performance list of the activity sidebar: each strategy's P&L, or in percent
// mode its share of the selected accounts' starting balance, with a bar against the largest.
// The balance is the snapshot's own: an account without one shows "—", never a made-up figure.
function strategyReturnText(pnl, balance) {
  if (typeof balance !== 'number' || !isFinite(balance) || balance <= 0) return '—';
  var share = raw(pnl) / balance * 100;
  return pnlSign(share) + Math.abs(share).toFixed(2) + '%';
}

function strategyMini() {
  var snap = state.data || {};
  var rows = (Array.isArray(snap.strategyOverview) ? snap.strategyOverview : []).filter(isPlainObject);
  var percent = prefs.strategyMode === 'percent';
  var balance = snap.balance && typeof snap.balance === 'object' ? snap.balance.startingBalance : null;
  var head = '<div class="strategy-mini-head"><h3>Strategy performance</h3>' +
    '<button type="button" class="rail-toggle" data-act="strategy-mode" aria-label="Switch strategy performance between P&amp;L and percentage">' +
    (percent ? '% return' : '$ P&amp;L') + ' ⇄</button></div>';
  if (!rows.length) return '<div class="strategy-mini">' + head + '<p class="widget-empty">No strategies tagged yet.</p></div>';
  var largest = rows.reduce(function (m, row) { return Math.max(m, Math.abs(raw(row.pnl))); }, 1);
  var list = rows.map(function (row) {
    var pnl = raw(row.pnl);
    var trades = typeof row.trades === 'number' ? row.trades : Number(row.count) || 0;
    var value = percent ? strategyReturnText(pnl, balance) : fmtPnl(pnl);
    var width = Math.min(100, Math.abs(pnl) / largest * 100);
    return '<li><button type="button" class="strategy-mini-row" data-act="open-strategy" data-name="' + escapeAttr(row.name) + '">' +
      '<span class="strategy-mini-name">' + escapeHtml(row.name) + '</span>' +
      '<span class="strategy-mini-value ' + pnlTone(pnl) + '">' + escapeHtml(value) + '</span>' +
      '<span class="strategy-mini-bar"><i class="' + (pnl < 0 ? 'is-loss' : '') + '" style="width:' + width.toFixed(1) + '%"></i></span>' +
      '<span class="strategy-mini-meta">' + escapeHtml(trades + ' trades · ' + fmtWinRate(row.wr, 0) + ' win rate') + '</span>' +
      '</button></li>';
  }).join('');
  return '<div class="strategy-mini">' + head + '<ul class="strategy-mini-list">' + list + '</ul>' +
    (percent ? '<p class="strategy-mini-note">Return = strategy P&amp;L ÷ selected account starting balance.</p>' : '') + '</div>';
}

function toggleStrategyMode() {
  prefs.strategyMode = prefs.strategyMode === 'percent' ? 'pnl' : 'percent';
  savePrefs();
  state.restoreFocus = '.rail-toggle[data-act="strategy-mode"]';
  renderDashboard();
}

// ---- Themes ------------------------------------------------------------------------------------

function themePreset(name, mode, accent, ink, bg, card, elevated, hover, border, bright) {
  return { name: name, mode: mode, accent: accent, ink: ink, bg: bg, card: card, elevated: elevated, hover: hover, border: border, bright: bright };
}

var themePresets = {
  midnight: themePreset('Midnight', 'dark', '#9bc9ee', '#101c2b', '#030507', '#090d12', '#12171e', '#111820', '#1b222c', '#39434f'),
  obsidian: themePreset('Obsidian', 'dark', '#c5cbd4', '#141619', '#050505', '#101010', '#1a1a1a', '#161616', '#232323', '#454545'),
  emerald: themePreset('Emerald', 'dark', '#79d9b2', '#06231a', '#020706', '#09120f', '#111c18', '#0f1915', '#19261f', '#34483f'),
  amethyst: themePreset('Amethyst', 'dark', '#b9a0ec', '#1d1230', '#070509', '#100c15', '#1a1522', '#16121d', '#241d2e', '#463b56'),
  ember: themePreset('Ember', 'dark', '#f2a65a', '#2a1405', '#080504', '#120c09', '#1d1510', '#18110d', '#2a1e17', '#4f3b2e'),
  daylight: themePreset('Daylight', 'light', '#397caf', '#ffffff', '#f0f4f8', '#ffffff', '#e7edf5', '#eef3f9', '#d5dfeb', '#9eafc3'),
  lilac: themePreset('Lilac', 'light', '#6d55b8', '#ffffff', '#f4f2f8', '#ffffff', '#ebe7f3', '#f1eef7', '#dcd5ea', '#ada2c7'),
  coral: themePreset('Coral', 'light', '#c4553d', '#ffffff', '#f8f3f0', '#ffffff', '#f0e7e2', '#f5eee9', '#e6d8d0', '#c0a99c'),
  sage: themePreset('Sage', 'light', '#2d7d5a', '#ffffff', '#f1f5f2', '#ffffff', '#e5ede7', '#edf3ee', '#d3e0d6', '#9db4a3'),
  paper: themePreset('Paper', 'light', '#33363b', '#ffffff', '#f6f4ef', '#fffefb', '#ece9e1', '#f2efe8', '#e0dcd2', '#b3ad9f'),
};

var accentChoices = {
  blue: { name: 'Blue', dark: '#9bc9ee', light: '#2f6fa3' },
  cyan: { name: 'Cyan', dark: '#5fd4e0', light: '#0f7c88' },
  green: { name: 'Green', dark: '#79d9b2', light: '#2d7d5a' },
  gold: { name: 'Gold', dark: '#e6c66e', light: '#8a6a12' },
  orange: { name: 'Orange', dark: '#f2a65a', light: '#b5591b' },
  red: { name: 'Red', dark: '#f87171', light: '#d32f2f' },
  crimson: { name: 'Crimson', dark: '#d9435b', light: '#9f1239' },
  rose: { name: 'Rose', dark: '#f08fb0', light: '#b33d68' },
  violet: { name: 'Violet', dark: '#b9a0ec', light: '#6d55b8' },
  silver: { name: 'Silver', dark: '#c5cbd4', light: '#4f5b6b' },
};

function chosenTheme() {
  return hasOwn(themePresets, prefs.preset) ? themePresets[prefs.preset] : themePresets.midnight;
}

// The accent in force: the chosen accent's shade for the theme's mode, else the theme's own.
function themeAccent(theme) {
  var t = theme || chosenTheme();
  if (!hasOwn(accentChoices, prefs.accent)) return { accent: t.accent, ink: t.ink };
  var choice = accentChoices[prefs.accent];
  return t.mode === 'light' ? { accent: choice.light, ink: '#ffffff' } : { accent: choice.dark, ink: '#10161f' };
}

function applyTheme() {
  var t = chosenTheme();
  var a = themeAccent(t);
  var root = document.documentElement;
  if (!root || !root.style) return;
  root.setAttribute('data-theme', t.mode);
  var vars = {
    '--accent': a.accent, '--accent-ink': a.ink, '--bg': t.bg, '--bg-card': t.card, '--bg-elevated': t.elevated,
    '--bg-card-hover': t.hover, '--border': t.border, '--border-bright': t.bright,
  };
  Object.keys(vars).forEach(function (k) { root.style.setProperty(k, vars[k]); });
  prefs.theme = t.mode;
}

function chooseTheme(key) {
  if (!hasOwn(themePresets, key)) return;
  prefs.preset = key;
  applyTheme();
  savePrefs();
  renderDashboard();
  document.querySelectorAll('[data-theme-tile]').forEach(function (tile) {
    tile.setAttribute('aria-pressed', tile.getAttribute('data-theme-tile') === key ? 'true' : 'false');
  });
}

// A tile's small picture of its theme: navigation, top bar, hero, chart and side blocks in the
// theme's own background, card and accent colours.
function themeTileHtml(key) {
  var t = themePresets[key];
  var pressed = chosenTheme() === t;
  var bg = 'background:' + t.bg;
  var card = 'background:' + t.card + ';border-color:' + t.border;
  return '<button type="button" class="theme-tile" data-theme-tile="' + escapeAttr(key) + '" aria-pressed="' + pressed + '">' +
    '<span class="theme-preview" aria-hidden="true" style="' + bg + '">' +
    '<span class="tp-nav" style="' + card + '"></span><span class="tp-top" style="' + card + '"></span>' +
    '<span class="tp-hero" style="' + card + '"><i style="background:' + t.accent + '"></i></span>' +
    '<span class="tp-chart" style="' + card + '"><i style="border-color:' + t.accent + '"></i></span>' +
    '<span class="tp-side" style="' + card + '"></span></span>' +
    '<span class="theme-name">' + escapeHtml(t.name) + '</span><span class="theme-check" aria-hidden="true">✓</span></button>';
}

// The theme dialog: one tile per theme and Done; a click on the backdrop closes it too.
function showAppearance() {
  var old = document.getElementById('appearance-dialog');
  if (old) old.remove();
  var el = document.createElement('dialog');
  el.id = 'appearance-dialog';
  el.className = 'appearance-dialog theme-dialog';
  el.setAttribute('aria-labelledby', 'appearance-title');
  el.innerHTML = '<h2 id="appearance-title">Choose your atmosphere</h2><p>A complete palette for your workspace.</p>' +
    '<div class="theme-grid">' + Object.keys(themePresets).map(themeTileHtml).join('') + '</div>' +
    '<div class="dialog-actions theme-actions"><button type="button" class="btn accent-btn" data-theme-done>Done</button></div>';
  el.addEventListener('click', function (event) {
    if (event.target === el) { el.close(); return; }
    var tile = event.target.closest ? event.target.closest('[data-theme-tile]') : null;
    if (tile) { chooseTheme(tile.getAttribute('data-theme-tile')); return; }
    if (event.target.closest && event.target.closest('[data-theme-done]')) el.close();
  });
  el.addEventListener('close', function () { el.remove(); });
  document.body.appendChild(el);
  el.showModal();
  var current = el.querySelector('.theme-tile[aria-pressed="true"]');
  if (current) current.focus();
}

// ---- Feedback ----------------------------------------------------------------------------------

var FEEDBACK_MAX = 5000;
var FEEDBACK_EMAIL_KEY = 'quillmark.feedback.email';
var FEEDBACK_EMAIL_SHAPE = /^[^\s@<>"]+@[^\s@<>"]+\.[^\s@<>"]+$/;

// An address we can answer at: a local part, an at sign and a domain with a dot, no part empty,
// none holding white space, a second at sign, an angle bracket or a double quote.
function feedbackEmailValid(text) {
  return FEEDBACK_EMAIL_SHAPE.test(String(text === null || text === undefined ? '' : text).trim());
}

function groupedCount(n) {
  return String(Math.max(0, Math.floor(Number(n) || 0))).replace(/\B(?=(\d{3})+(?!\d))/g, ',');
}

function feedbackCounterText(length) {
  return groupedCount(length) + ' / ' + groupedCount(FEEDBACK_MAX);
}

function storedFeedbackEmail() {
  try { return window.localStorage.getItem(FEEDBACK_EMAIL_KEY) || ''; } catch (_) { return ''; }
}

function supportEmail() {
  var body = document.body;
  return body && body.getAttribute ? body.getAttribute('data-support-email') || '' : '';
}

// One feedback dialog at a time: a new one replaces any open form or links dialog.
function openFeedbackDialog(className, html) {
  var old = document.getElementById('feedback-dialog');
  if (old) old.remove();
  var el = document.createElement('dialog');
  el.id = 'feedback-dialog';
  el.className = 'appearance-dialog feedback-dialog ' + className;
  el.setAttribute('aria-labelledby', 'feedback-title');
  el.innerHTML = html;
  el.addEventListener('close', function () { el.remove(); });
  document.body.appendChild(el);
  el.showModal();
  return el;
}

var FEEDBACK_INTRO = 'Found a bug, have an idea, or something got in your way? Write it here and it comes straight to us. ' +
  'Every message is read, and we answer by email.';

function sendFeedback() {
  var email = storedFeedbackEmail();
  var el = openFeedbackDialog('feedback-form-dialog',
    '<div class="dialog-heading"><h2 id="feedback-title">' + qxIcon('feedback') + ' Send feedback</h2></div>' +
    '<p>' + escapeHtml(FEEDBACK_INTRO) + '</p>' +
    '<form class="feedback-form" novalidate>' +
    '<label class="feedback-field"><span>Your email</span><input type="email" name="email" maxlength="254" required' +
    ' autocomplete="email" placeholder="you@example.com" value="' + escapeAttr(email) + '" aria-describedby="feedback-email-note">' +
    '<small id="feedback-email-note">We reply to this address.</small></label>' +
    '<label class="feedback-field"><span>Message</span><textarea name="message" rows="7" maxlength="' + FEEDBACK_MAX + '" required' +
    ' placeholder="What happened, or what would make Quillmark better for you?"></textarea>' +
    '<small class="feedback-count" aria-live="off">' + feedbackCounterText(0) + '</small></label>' +
    '<p class="feedback-status" role="status" aria-live="polite"></p>' +
    '<div class="dialog-actions feedback-actions"><button type="button" class="text-link" data-fb="links">Use your email app instead</button>' +
    '<span class="feedback-buttons"><button type="button" class="btn" data-fb="cancel">Cancel</button>' +
    '<button type="submit" class="btn accent-btn" data-fb="send">Send</button></span></div></form>');
  var form = el.querySelector('form');
  var field = form.elements.email;
  var message = form.elements.message;
  var status = el.querySelector('.feedback-status');
  var send = el.querySelector('[data-fb="send"]');
  function setStatus(text, isError) {
    status.textContent = text;
    status.classList.toggle('is-error', !!isError);
  }
  message.addEventListener('input', function () {
    el.querySelector('.feedback-count').textContent = feedbackCounterText(message.value.length);
  });
  el.querySelector('[data-fb="cancel"]').addEventListener('click', function () { el.close(); });
  el.querySelector('[data-fb="links"]').addEventListener('click', function () {
    el.close();
    feedbackLinksDialog();
  });
  form.addEventListener('submit', function (event) {
    event.preventDefault();
    var address = field.value.trim();
    var text = message.value.trim();
    if (!feedbackEmailValid(address)) {
      setStatus('Enter the email address we can answer you at.', true);
      field.focus();
      return;
    }
    if (!text) {
      setStatus('Write a message first.', true);
      message.focus();
      return;
    }
    send.disabled = true;
    setStatus('Sending…', false);
    desktop.invoke('send_feedback', { email: address, message: text }).then(function () {
      try { window.localStorage.setItem(FEEDBACK_EMAIL_KEY, address); } catch (_) { /* kept for this session only */ }
      form.outerHTML = '<div class="feedback-thanks"><h3>Thanks, it\u2019s sent</h3><p>Your message is with us. We\u2019ll answer at <strong>' +
        escapeHtml(address) + '</strong>.</p><div class="dialog-actions"><button type="button" class="btn accent-btn" data-fb="close">Close</button></div></div>';
      var intro = el.querySelector('.dialog-heading + p');
      if (intro) intro.remove();
      var close = el.querySelector('[data-fb="close"]');
      close.addEventListener('click', function () { el.close(); });
      close.focus();
    }, function (error) {
      send.disabled = false;
      setStatus(error && error.message ? error.message : String(error), true);
    });
  });
  (field.value ? message : field).focus();
}

var FEEDBACK_SUBJECT = 'Quillmark feedback';

// The links are shown for what they are, but the web view does not follow them: the native side
// opens its own copy of each fixed address by its key.
function feedbackLinksDialog() {
  var address = supportEmail();
  var subject = encodeURIComponent(FEEDBACK_SUBJECT);
  var to = encodeURIComponent(address);
  var links = {
    mail: 'mailto:' + to + '?subject=' + subject,
    gmail: 'https://mail.google.com/mail/?view=cm&fs=1&to=' + to + '&su=' + subject,
    outlook: 'https://outlook.live.com/mail/0/deeplink/compose?to=' + to + '&subject=' + subject,
  };
  var el = openFeedbackDialog('feedback-links-dialog',
    '<div class="dialog-heading"><h2 id="feedback-title">' + qxIcon('feedback') + ' Send feedback</h2></div>' +
    '<p>Found a bug, have an idea, or something got in your way? Feedback is greatly appreciated. Every email is read and worked on, ' +
    'and fixes arrive in future updates of <b class="qx-word">quill<span>mark</span></b>.</p>' +
    '<div class="feedback-address"><input type="text" readonly aria-label="Feedback email address" value="' + escapeAttr(address) + '">' +
    '<button type="button" class="btn" data-fb="copy">Copy</button></div>' +
    '<a class="btn accent-btn feedback-open" href="' + escapeAttr(links.mail) + '" data-fb-target="mail">Open email</a>' +
    '<p class="feedback-or">or write it in your browser</p>' +
    '<div class="feedback-webmail"><a class="btn" href="' + escapeAttr(links.gmail) + '" data-fb-target="gmail">Gmail</a>' +
    '<a class="btn" href="' + escapeAttr(links.outlook) + '" data-fb-target="outlook">Outlook</a></div>' +
    '<div class="dialog-actions"><button type="button" class="btn" data-fb="cancel">Close</button></div>');
  var input = el.querySelector('.feedback-address input');
  var copy = el.querySelector('[data-fb="copy"]');
  function copied() {
    copy.textContent = 'Copied';
    setTimeout(function () { copy.textContent = 'Copy'; }, 1500);
  }
  function copyBySelection() {
    input.select();
    try { document.execCommand('copy'); } catch (_) { /* the address stays selected */ }
    copied();
  }
  copy.addEventListener('click', function () {
    var clip = navigator.clipboard;
    if (!clip || typeof clip.writeText !== 'function') { copyBySelection(); return; }
    clip.writeText(address).then(copied, copyBySelection);
  });
  el.querySelectorAll('[data-fb-target]').forEach(function (link) {
    link.addEventListener('click', function (event) {
      event.preventDefault();
      desktop.invoke('open_feedback', { target: link.getAttribute('data-fb-target') }).catch(function () {});
    });
  });
  el.querySelector('[data-fb="cancel"]').addEventListener('click', function () { el.close(); });
  copy.focus();
}

// ---- Frame behaviour: sidebar opening, keyboard and pointer marks ----------------------------

var frameUi = { sidebarOpen: false, closeOnMove: false };

function bindFrameListeners() {
  var root = document.documentElement;
  document.addEventListener('keydown', function (event) {
    if (event.key === 'Tab') root.classList.add('is-keyboard');
    if (['Tab', 'ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', 'Home', 'End', 'PageUp', 'PageDown'].indexOf(event.key) !== -1) {
      root.classList.remove('pointer-mode');
    }
  }, true);
  document.addEventListener('pointerdown', function () {
    root.classList.remove('is-keyboard');
    root.classList.add('pointer-mode');
  }, true);
  document.addEventListener('pointerover', function (event) {
    var sidebar = event.target && event.target.closest ? event.target.closest('.qx-sidebar') : null;
    if (sidebar) {
      frameUi.sidebarOpen = true;
      frameUi.closeOnMove = false;
      sidebar.classList.add('is-open');
    }
  });
  document.addEventListener('pointerout', function (event) {
    var from = event.target && event.target.closest ? event.target.closest('.qx-sidebar') : null;
    var to = event.relatedTarget && event.relatedTarget.closest ? event.relatedTarget.closest('.qx-sidebar') : null;
    if (from && !to && event.relatedTarget) {
      frameUi.sidebarOpen = false;
      from.classList.remove('is-open');
    }
  });
  document.addEventListener('pointermove', function (event) {
    if (!frameUi.closeOnMove) return;
    frameUi.closeOnMove = false;
    var inside = event.target && event.target.closest ? event.target.closest('.qx-sidebar') : null;
    if (inside) return;
    frameUi.sidebarOpen = false;
    var sidebar = document.querySelector('.qx-sidebar');
    if (sidebar) sidebar.classList.remove('is-open');
  });
  document.addEventListener('click', onPageAction);
  document.addEventListener('keydown', onPageKey);
}

// Controls of the frame and the dashboard carry data-act; the global they call is read at the
// moment of the event, so later wrappers apply.
var PAGE_ACTIONS = {
  nav: function (el) { switchTab(el.getAttribute('data-tab')); },
  accounts: function () { if (typeof showAccounts === 'function') showAccounts(); },
  appearance: function () { showAppearance(); },
  'open-importer': function () { openImporter(); },
  'add-trades': function () { openImporter(); },
  feedback: function () { if (typeof sendFeedback === 'function') sendFeedback(); },
  'open-review': function () { if (desktop && typeof desktop.openReview === 'function') desktop.openReview(); },
  'widget-remove': function (el, event) { event.stopPropagation(); removeWidget(el.getAttribute('data-widget-id')); },
  customize: function () { setCustomizing(!dashboardUi.editing); },
  'strategy-mode': function (el, event) { event.stopPropagation(); toggleStrategyMode(); },
  'open-strategy': function (el) { if (typeof openStrategyDetail === 'function') openStrategyDetail(el.getAttribute('data-name')); },
};

function onPageAction(event) {
  var el = event.target && event.target.closest ? event.target.closest('[data-act]') : null;
  if (!el || el.disabled) return;
  var name = el.getAttribute('data-act');
  if (!hasOwn(PAGE_ACTIONS, name)) return;
  PAGE_ACTIONS[name](el, event);
}

// Keys on focusable non-buttons (calendar cells, card handles): Enter and Space act as a click.
var PAGE_KEYS = {
  'widget-move': function (el, event) {
    if (event.key === 'ArrowLeft' || event.key === 'ArrowRight') {
      event.preventDefault();
      moveWidget(el.getAttribute('data-widget-id'), event.key === 'ArrowLeft' ? -1 : 1);
    }
  },
};

function onPageKey(event) {
  var el = event.target && event.target.closest ? event.target.closest('[data-act]') : null;
  if (!el) return;
  var name = el.getAttribute('data-act');
  if (hasOwn(PAGE_KEYS, name)) {
    PAGE_KEYS[name](el, event);
    return;
  }
  if (el.tagName === 'BUTTON' || el.getAttribute('role') !== 'button') return;
  if ((event.key === 'Enter' || event.key === ' ') && hasOwn(PAGE_ACTIONS, name)) {
    event.preventDefault();
    PAGE_ACTIONS[name](el, event);
  }
}

// ---- Rendering ---------------------------------------------------------------------------------

function frameHtml(main) {
  return headerHtml() + '<main class="qx-main">' + main + '</main>';
}

function focusAfterRender() {
  if (!state.restoreFocus) return;
  var el = document.querySelector(state.restoreFocus);
  state.restoreFocus = null;
  if (el) el.focus({ preventScroll: true });
}

var dashboardRenderDashboard = renderDashboard;
renderDashboard = function () {
  destroyAllCharts();
  var app = document.getElementById('app');
  frameUi.closeOnMove = frameUi.sidebarOpen;
  if (state.tab !== 'overview') {
    dashboardUi.wasShown = false;
    if (app && state.data) app.innerHTML = frameHtml('<div class="page-empty"></div>');
    var result = dashboardRenderDashboard.apply(this, arguments);
    requestAnimationFrame(function () { drawDashboardCharts(); drawScoreChart(); });
    return result;
  }
  if (!state.data || !app) return undefined;
  if (!dashboardUi.wasShown) dashboardUi.enterPending = true;
  dashboardUi.wasShown = true;
  var workspace = typeof renderWorkspace === 'function' ? renderWorkspace() : dashboardGridHtml();
  app.innerHTML = frameHtml(workspace);
  prepareDashboardLayout();
  focusAfterRender();
  requestAnimationFrame(function () { drawDashboardCharts(); drawScoreChart(); });
  return undefined;
};

// ---- At load -------------------------------------------------------------------------------------

applyTheme();
// A fresh install starts on the Default dashboard, saved once.
if (prefsFresh) {
  presetIntoPrefs(layoutPresets.balanced, 'balanced');
  prefs.sidebarWidgets = prefs.sidebarWidgets.filter(function (id) { return gridWidgetIds().indexOf(id) === -1; });
  savePrefs();
}
if (typeof document.addEventListener === 'function' && document.documentElement) {
  bindFrameListeners();
  bindWidgetDragListeners();
}
