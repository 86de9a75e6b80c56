/*
 * widget-header.js: what a card's header offers besides its title. The P&L cards get a settings
 * gear with their chart style (line, bar or none: the figure alone) and Total P&L its P&L or
 * equity choice; every settings panel ends with the card frame switch; in customize mode each
 * card has an eye that hides or shows its frame, and the page heading one for all cards. A card
 * opens its details only from its main figure or chart (its expand targets), by click or key.
 */

var CHART_TYPE_WIDGETS = ['totalMini', 'daily', 'weekly', 'monthly'];

// The parts of a card its details open from, by the card's own markup.
var EXPAND_TARGETS = {
  totalMini: ['.chart-summary', '.hero-figure', '.chart-area'],
  daily: ['.chart-summary', '.hero-figure', '.chart-area'],
  weekly: ['.chart-summary', '.hero-figure', '.chart-area'],
  monthly: ['.chart-summary', '.hero-figure', '.chart-area'],
  score: ['.score-figure', '.score-chart'],
  risk: ['.risk-ratio'],
  consistency: ['.consistency-figure'],
  drawdown: ['.dd-figures', '.chart-area'],
};

var EYE_ICON = '<svg class="eye-icon" viewBox="0 0 24 24" width="16" height="16" aria-hidden="true" fill="none" stroke="currentColor"' +
  ' stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round"><path d="M2 12s3.6-7 10-7 10 7 10 7-3.6 7-10 7S2 12 2 12z"/>' +
  '<circle cx="12" cy="12" r="3"/><path class="eye-strike" d="M4 4l16 16"/></svg>';

function settingsOwner(id) {
  return id;
}

function settingsTitle(id) {
  var stack = isPlainObject(prefs.stacks) && Array.isArray(prefs.stacks[id]) ? prefs.stacks[id] : [];
  if (stack.length) {
    var all = [id].concat(stack);
    return all.every(function (w) { return CHART_TYPE_WIDGETS.indexOf(w) !== -1; }) ? 'P&L' : 'Key stats';
  }
  return widgetTitle(id);
}

function chartIsOff(id) {
  return !!(prefs.chartHidden && prefs.chartHidden[id]);
}

// A stored choice wins; otherwise a P&L card without its chart has no frame.
function frameHidden(id) {
  var stored = isPlainObject(prefs.frameless) ? prefs.frameless[id] : undefined;
  if (typeof stored === 'boolean') return stored;
  return CHART_TYPE_WIDGETS.indexOf(id) !== -1 && chartIsOff(id);
}

function storeFrame(id, hidden) {
  if (!isPlainObject(prefs.frameless)) prefs.frameless = {};
  prefs.frameless[id] = !!hidden;
}

function toggleWidgetFrame(id) {
  storeFrame(id, !frameHidden(id));
  savePrefs();
  renderDashboard();
}

function setWidgetFrame(id, shown) {
  storeFrame(id, !shown);
  savePrefs();
  renderDashboard();
}

function gridFrameIds() {
  return (Array.isArray(prefs.widgets) ? prefs.widgets : []).filter(function (id) { return hasOwn(widgetCatalog, id); });
}

function allFramesHidden() {
  var ids = gridFrameIds();
  return ids.length > 0 && ids.every(frameHidden);
}

function toggleAllFrames() {
  var hide = !allFramesHidden();
  gridFrameIds().forEach(function (id) { storeFrame(id, hide); });
  savePrefs();
  state.restoreFocus = '.frames-toggle';
  renderDashboard();
}

// ---- Settings panel choices ----------------------------------------------------------------------

function radioHtml(name, act, id, value, label, checked, disabled) {
  return '<label class="settings-option' + (disabled ? ' is-disabled' : '') + '"><input type="radio" name="' + escapeAttr(name) +
    '" data-act="' + act + '" data-widget-id="' + escapeAttr(id) + '" value="' + escapeAttr(value) + '"' +
    (checked ? ' checked' : '') + (disabled ? ' disabled' : '') + '> ' + escapeHtml(label) + '</label>';
}

function chartTypeSettingsHtml(id, asGroup) {
  var current = chartIsOff(id) ? 'none' : (prefs.types && prefs.types[id] === 'bar' ? 'bar' : 'line');
  var options = [['line', 'Line'], ['bar', 'Bar'], ['none', 'None (figure only)']].map(function (o) {
    return radioHtml('chart-type-' + id, 'chart-type', id, o[0], o[1], current === o[0], false);
  }).join('');
  if (asGroup === false) return options;
  return '<fieldset class="settings-group"><legend>Chart</legend>' + options + '</fieldset>';
}

function totalModeSettingsHtml(id) {
  var available = totalEquityAvailable();
  var equity = state.equityMode === 'equity' && available;
  return '<fieldset class="settings-group"><legend>Show</legend>' +
    radioHtml('total-mode-' + id, 'total-mode', id, 'pnl', 'P&L', !equity, false) +
    radioHtml('total-mode-' + id, 'total-mode', id, 'equity', 'Equity', equity, !available) +
    (available ? '' : '<p class="settings-note">' + escapeHtml(equityUnavailableText()) + '</p>') + '</fieldset>';
}

function pnlSettingsBody(id) {
  return (id === 'totalMini' ? totalModeSettingsHtml(id) : '') + chartTypeSettingsHtml(id, true);
}

function keepPanelOpen(id, focus) {
  var owner = settingsOwner(id);
  openSettings[owner] = true;
  state.widgetSettingsOpen = owner;
  state.restoreFocus = focus;
}

function setChartTypeSetting(id, type) {
  if (['line', 'bar', 'none'].indexOf(type) === -1) return;
  keepPanelOpen(id, '[data-act="chart-type"][data-widget-id="' + id + '"][value="' + type + '"]');
  setChartShown(id, type);
  placeOpenSettings();
}

function setTotalModeSetting(id, mode) {
  if (mode !== 'pnl' && mode !== 'equity') return;
  keepPanelOpen(id, '[data-act="total-mode"][data-widget-id="' + id + '"][value="' + mode + '"]');
  setTotalMode(mode);
  placeOpenSettings();
}

function setChartShown(id, type) {
  if (!isPlainObject(prefs.chartHidden)) prefs.chartHidden = {};
  prefs.chartHidden[id] = type === 'none';
  if (type === 'none') {
    savePrefs();
    renderDashboard();
    return;
  }
  setChartType(id, type);
}

// The chart grows back from the bottom edge in its new style.
function playChartMorph(id) {
  if (reducedMotion()) return;
  requestAnimationFrame(function () {
    document.querySelectorAll('.qx-widget[data-widget="' + id + '"] canvas').forEach(function (canvas) {
      canvas.classList.remove('chart-morph');
      void canvas.offsetWidth;
      canvas.classList.add('chart-morph');
      canvas.addEventListener('animationend', function done() {
        canvas.classList.remove('chart-morph');
        canvas.removeEventListener('animationend', done);
      });
    });
  });
}

setChartType = function (id, type) {
  if (type !== 'line' && type !== 'bar') return;
  if (!isPlainObject(prefs.types)) prefs.types = {};
  var changed = (prefs.types[id] === 'bar' ? 'bar' : 'line') !== type;
  prefs.types[id] = type;
  savePrefs();
  renderDashboard();
  if (changed) playChartMorph(id);
};

PAGE_ACTIONS['chart-type'] = function (el) { setChartTypeSetting(el.getAttribute('data-widget-id'), el.value); };
PAGE_ACTIONS['total-mode'] = function (el) { setTotalModeSetting(el.getAttribute('data-widget-id'), el.value); };
PAGE_ACTIONS['frame-toggle'] = function (el, event) {
  event.stopPropagation();
  var id = el.getAttribute('data-widget-id');
  state.restoreFocus = '.widget-frame-toggle[data-widget-id="' + id + '"]';
  toggleWidgetFrame(id);
};
PAGE_ACTIONS['frame-switch'] = function (el) {
  var id = el.getAttribute('data-widget-id');
  keepPanelOpen(id, '[data-act="frame-switch"][data-widget-id="' + id + '"]');
  setWidgetFrame(id, el.checked);
};
PAGE_ACTIONS['frames-all'] = function () { toggleAllFrames(); };

// ---- Card markup ---------------------------------------------------------------------------------

// Sets or clears one class on a card's outer element.
function cardClass(html, name, on) {
  return html.replace(/^(<section class=")([^"]*)"/, function (_, open, classes) {
    var list = classes.split(/\s+/).filter(function (c) { return c && c !== name; });
    if (on) list.splice(1, 0, name);
    return open + list.join(' ') + '"';
  });
}

function addControlFirst(html, control) {
  return html.replace('<div class="widget-controls">', '<div class="widget-controls">' + control);
}

function frameEyeHtml(id, label, extraClass) {
  var hidden = frameHidden(id);
  return '<button type="button" class="widget-frame-toggle' + (extraClass ? ' ' + extraClass : '') + '" data-act="frame-toggle" data-widget-id="' +
    escapeAttr(id) + '" aria-pressed="' + (hidden ? 'true' : 'false') + '" aria-label="' +
    escapeAttr((hidden ? 'Show ' : 'Hide ') + label + ' card frame') + '" title="' + (hidden ? 'Show card frame' : 'Hide card frame') +
    '">' + EYE_ICON + '</button>';
}

// A P&L card without its chart shows its figure only.
var headerWidgetContent = widgetContent;
widgetContent = function (id) {
  var html = headerWidgetContent.apply(this, arguments);
  if (CHART_TYPE_WIDGETS.indexOf(id) === -1 || !chartIsOff(id) || typeof html !== 'string') return html;
  return html.replace(/<div class="chart-area">[\s\S]*?<\/div>/, '');
};

// The frame follows frameHidden, stored or by default.
var headerFrameHtml = widgetHtml;
widgetHtml = function (id) {
  return cardClass(headerFrameHtml.apply(this, arguments), 'is-frameless', frameHidden(id));
};

// The P&L cards lead their controls with their gear.
var headerGearHtml = widgetHtml;
widgetHtml = function (id) {
  var html = headerGearHtml.apply(this, arguments);
  if (dashboardUi.editing || CHART_TYPE_WIDGETS.indexOf(id) === -1) return html;
  return addControlFirst(html, widgetSettingsButton(id, widgetTitle(id) + ' widget settings', pnlSettingsBody(id)));
};

// In customize mode every card leads with its frame eye.
var headerEditEyeHtml = widgetHtml;
widgetHtml = function (id) {
  var html = headerEditEyeHtml.apply(this, arguments);
  if (!dashboardUi.editing || !hasOwn(widgetCatalog, id)) return html;
  return addControlFirst(html, frameEyeHtml(id, widgetTitle(id), ''));
};

// Every widget's panel opens with its title and ends with the card frame switch.
var headerSettingsButton = widgetSettingsButton;
widgetSettingsButton = function (id, label, panel) {
  if (!hasOwn(widgetCatalog, id)) return headerSettingsButton.apply(this, arguments);
  var frame = '<fieldset class="settings-group settings-appearance"><legend>Appearance</legend>' +
    '<label class="settings-option settings-switch"><input type="checkbox" role="switch" data-act="frame-switch" data-widget-id="' +
    escapeAttr(id) + '"' + (frameHidden(id) ? '' : ' checked') + '> <span class="settings-switch-text">Card frame' +
    '<small>Background and border</small></span></label></fieldset>';
  return headerSettingsButton.call(this, id, label,
    '<p class="settings-title">' + escapeHtml(settingsTitle(id)) + '</p>' + (panel || '') + frame);
};

// The page heading's eye hides or shows every card frame at once.
var headerHeadingHtml = headingHtml;
headingHtml = function () {
  var html = headerHeadingHtml.apply(this, arguments);
  if (!gridFrameIds().length) return html;
  var hidden = allFramesHidden();
  var label = hidden ? 'Show all card frames' : 'Hide all card frames';
  var eye = '<button type="button" class="frames-toggle" data-act="frames-all" aria-pressed="' + (hidden ? 'true' : 'false') +
    '" aria-label="' + label + '" title="' + label + '">' + EYE_ICON + '</button>';
  return html.replace('<div class="workspace-controls">', '<div class="workspace-controls">' + eye);
};

// Outside customize mode a ready Review insight leads its controls with the findings filter.
var headerInsightHtml = widgetHtml;
widgetHtml = function (id) {
  var html = headerInsightHtml.apply(this, arguments);
  if (id !== 'insight' || dashboardUi.editing || typeof insightReady !== 'function' || !insightReady()) return html;
  return addControlFirst(html, insightFilterHtml());
};

// Account rules showing only its "no rules" line is sized like a figure-only card.
var headerFigureOnly = figureOnly;
figureOnly = function (id) {
  if (id === 'accountRules' && typeof accountRulesEmpty === 'function' && accountRulesEmpty()) return true;
  return headerFigureOnly.apply(this, arguments);
};

// ---- Expanding a card ---------------------------------------------------------------------------

expandWidgetClick = function (event, id) {
  if (dashboardUi.editing) return;
  var target = event && event.target;
  if (!target || !target.closest) return;
  if (target.closest(DETAIL_IGNORED)) return;
  var card = target.closest('[data-widget]');
  if (!card || card.classList.contains('is-editing')) return;
  var hit = target.closest('.expand-target');
  if (!hit || !card.contains(hit)) return;
  openWidgetDetail(id);
};

// Marks the expand targets of every card not marked yet; the first target that holds no chart
// becomes the card's keyboard stop. Only classes and attributes change, which the observer below
// does not watch.
function markExpandTargets(root) {
  (root || document).querySelectorAll('.qx-widget[data-widget]:not(.is-editing):not(.rail-widget)').forEach(function (card) {
    var id = card.getAttribute('data-widget');
    var selectors = hasOwn(EXPAND_TARGETS, id) ? EXPAND_TARGETS[id] : null;
    if (!selectors || card.querySelector('.expand-target')) return;
    var found = card.querySelectorAll(selectors.join(', '));
    found.forEach(function (el, i) {
      el.classList.add('expand-target');
      if (i === 0 && !el.querySelector('canvas')) {
        el.tabIndex = 0;
        el.setAttribute('role', 'button');
        el.setAttribute('aria-label', 'Expand ' + widgetTitle(id));
      }
    });
  });
}

var expandObserverStarted = false;
function watchExpandTargets() {
  var app = document.getElementById('app');
  if (expandObserverStarted || !app || typeof MutationObserver !== 'function') return;
  expandObserverStarted = true;
  new MutationObserver(function () { markExpandTargets(app); }).observe(app, { childList: true, subtree: true });
  markExpandTargets(app);
}

if (typeof document.addEventListener === 'function') {
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', watchExpandTargets);
  else watchExpandTargets();

  // Enter or Space on a keyboard stop, or on a chart inside a target, unless a chart took the key.
  document.addEventListener('keydown', function (event) {
    if (event.defaultPrevented || (event.key !== 'Enter' && event.key !== ' ')) return;
    if (dashboardUi.editing) return;
    var el = event.target;
    if (!el || !el.closest) return;
    var stop = el.classList.contains('expand-target') && el.getAttribute('role') === 'button';
    var chart = el.tagName === 'CANVAS' && /^widget-chart-/.test(el.id) && el.closest('.expand-target');
    if (!stop && !chart) return;
    var card = el.closest('.qx-widget[data-widget]');
    if (!card) return;
    event.preventDefault();
    openWidgetDetail(card.getAttribute('data-widget'));
  });
}
