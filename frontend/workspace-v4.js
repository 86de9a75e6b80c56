/*
 * workspace-v4.js: the frame of the dashboard's workspace: its heading (the filter bar's
 * controls when they are there, and the Customize button), the notices above the grid, the grid
 * itself, and the gear panels of widget settings.
 */

function attentionHtml() {
  return '';
}

function headingHtml() {
  var filters = typeof filterBarHtml === 'function' ? filterBarHtml() : '';
  var editing = typeof dashboardUi === 'object' && dashboardUi.editing;
  return '<div class="workspace-heading"><div class="workspace-title"><h1>Dashboard</h1>' +
    (typeof currencyNoticeHtml === 'function' ? currencyNoticeHtml() : '') + '</div>' +
    '<div class="workspace-controls">' + filters +
    '<button type="button" class="btn workspace-customize' + (editing ? ' is-on' : '') + '" data-act="customize" aria-pressed="' +
    (editing ? 'true' : 'false') + '">' + (editing ? 'Done' : 'Customize') + '</button></div></div>';
}

function renderWorkspace() {
  return '<div class="workspace">' + headingHtml() + attentionHtml() +
    (typeof editDockHtml === 'function' && dashboardUi.editing ? editDockHtml() : '') +
    dashboardGridHtml() + '</div>';
}

// A small SVG line of the values (120 by 32 units) with a faint line at 0; the scale always
// takes in 0, so a line that stays above it reads as gains. Empty for fewer than 2 values.
function sparkline(values, color) {
  var list = (Array.isArray(values) ? values : []).map(function (v) { return typeof v === 'number' && isFinite(v) ? v : 0; });
  if (list.length < 2) return '';
  var low = Math.min(0, Math.min.apply(null, list));
  var high = Math.max(0, Math.max.apply(null, list));
  var span = high - low || 1;
  var y = function (v) { return (30 - (v - low) / span * 28).toFixed(2); };
  var points = list.map(function (v, i) { return (i / (list.length - 1) * 120).toFixed(2) + ',' + y(v); }).join(' ');
  return '<svg class="sparkline" viewBox="0 0 120 32" preserveAspectRatio="none" aria-hidden="true" focusable="false">' +
    '<line x1="0" x2="120" y1="' + y(0) + '" y2="' + y(0) + '" stroke="currentColor" stroke-opacity="0.25" stroke-width="1"' +
    ' vector-effect="non-scaling-stroke"/><polyline fill="none" stroke="' + escapeAttr(color || 'currentColor') +
    '" stroke-width="1.6" stroke-linejoin="round" stroke-linecap="round" vector-effect="non-scaling-stroke" points="' +
    points + '"/></svg>';
}

// ---- Widget settings panels --------------------------------------------------------------------

var openSettings = {};

var GEAR_ICON = '<svg viewBox="0 0 24 24" width="16" height="16" aria-hidden="true" fill="none" stroke="currentColor" stroke-width="1.6"' +
  ' stroke-linecap="round" stroke-linejoin="round"><circle cx="12" cy="12" r="3"/><path d="M19.4 15a1.7 1.7 0 0 0 .3 1.8l.1.1a2 2 0 1 1-2.8 2.8l-.1-.1a1.7 1.7 0 0 0-1.8-.3 1.7 1.7 0 0 0-1 1.5V21a2 2 0 1 1-4 0v-.1a1.7 1.7 0 0 0-1.1-1.5 1.7 1.7 0 0 0-1.8.3l-.1.1a2 2 0 1 1-2.8-2.8l.1-.1a1.7 1.7 0 0 0 .3-1.8 1.7 1.7 0 0 0-1.5-1H3a2 2 0 1 1 0-4h.1a1.7 1.7 0 0 0 1.5-1.1 1.7 1.7 0 0 0-.3-1.8l-.1-.1a2 2 0 1 1 2.8-2.8l.1.1a1.7 1.7 0 0 0 1.8.3H9a1.7 1.7 0 0 0 1-1.5V3a2 2 0 1 1 4 0v.1a1.7 1.7 0 0 0 1 1.5 1.7 1.7 0 0 0 1.8-.3l.1-.1a2 2 0 1 1 2.8 2.8l-.1.1a1.7 1.7 0 0 0-.3 1.8V9a1.7 1.7 0 0 0 1.5 1H21a2 2 0 1 1 0 4h-.1a1.7 1.7 0 0 0-1.5 1z"/></svg>';

function widgetSettingsButton(id, label, panel) {
  var open = !!openSettings[id];
  return '<span class="widget-settings" data-settings-for="' + escapeAttr(id) + '">' +
    '<button type="button" class="widget-gear" data-act="widget-settings" data-widget-id="' + escapeAttr(id) +
    '" aria-label="' + escapeAttr(label) + '" aria-expanded="' + (open ? 'true' : 'false') + '">' + GEAR_ICON + '</button>' +
    '<div class="widget-settings-panel" role="group" aria-label="' + escapeAttr(label) + '"' + (open ? '' : ' hidden') + '>' +
    panel + '</div></span>';
}

// Keeps every open panel under its gear and inside the window.
function placeOpenSettings() {
  document.querySelectorAll('.widget-settings-panel:not([hidden])').forEach(function (panel) {
    var gear = panel.parentNode.querySelector('.widget-gear');
    if (!gear) return;
    var g = gear.getBoundingClientRect();
    panel.style.position = 'fixed';
    var width = panel.offsetWidth;
    var left = Math.min(Math.max(8, g.right - width), window.innerWidth - width - 8);
    panel.style.left = left + 'px';
    panel.style.top = (g.bottom + 6) + 'px';
  });
}

function setWidgetPref(key, value, id, focus) {
  prefs[key] = value;
  savePrefs();
  if (id) openSettings[id] = true;
  if (focus) state.restoreFocus = focus;
  renderDashboard();
}

// The calendar's display panel: the extra figure of day cells, and weekends.
function calendarSettingsHtml() {
  var current = prefs.calendarFigure || 'count';
  return '<fieldset class="settings-group"><legend>Day cells also show</legend>' + CAL_FIGURES.map(function (f) {
    return '<label class="settings-option"><input type="radio" name="cal-figure" data-act="cal-figure" value="' +
      escapeAttr(f.key) + '"' + (f.key === current ? ' checked' : '') + '> ' + escapeHtml(f.label) + '</label>';
  }).join('') + '</fieldset>' +
    '<fieldset class="settings-group"><legend>Days</legend><label class="settings-option settings-switch">' +
    '<input type="checkbox" role="switch" data-act="cal-weekends"' + (weekendsOn() ? ' checked' : '') + '> Show weekends</label></fieldset>';
}

PAGE_ACTIONS['widget-settings'] = function (el) {
  var id = el.getAttribute('data-widget-id');
  openSettings[id] = !openSettings[id];
  var panel = el.parentNode.querySelector('.widget-settings-panel');
  if (panel) panel.hidden = !openSettings[id];
  el.setAttribute('aria-expanded', openSettings[id] ? 'true' : 'false');
  placeOpenSettings();
};
PAGE_ACTIONS['cal-figure'] = function (el) {
  openSettings.calendar = true;
  state.restoreFocus = '[data-act="cal-figure"][value="' + el.value + '"]';
  setCalendarFigure(el.value);
};
PAGE_ACTIONS['cal-weekends'] = function (el) {
  openSettings.calendar = true;
  state.restoreFocus = '[data-act="cal-weekends"]';
  setWeekends(el.checked);
};

var workspaceRenderDashboard = renderDashboard;
renderDashboard = function () {
  var result = workspaceRenderDashboard.apply(this, arguments);
  placeOpenSettings();
  return result;
};
