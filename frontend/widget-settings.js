/*
 * widget-settings.js: the settings panels float in the top layer above every card, so no card
 * clips them; a card without a panel gets an eye for its frame instead; activity sidebar cards
 * have no frame to hide; and a render of the page on screen (a setting changed) keeps the
 * scroll position and the open panel where they were.
 */

// Cards without a settings panel: an eye after their other controls flips the frame.
var settingsEyeHtml = widgetHtml;
widgetHtml = function (id) {
  var html = settingsEyeHtml.apply(this, arguments);
  if (dashboardUi.editing || !hasOwn(widgetCatalog, id) || html.indexOf('class="widget-settings"') !== -1) return html;
  return html.replace('</div></div><div class="widget-body">', frameEyeHtml(id, settingsTitle(id), 'frame-eye') +
    '</div></div><div class="widget-body">');
};

// Sidebar cards have no frame: no eye, no frame switch.
var settingsSidebarWidget = decorateSidebarWidget;
decorateSidebarWidget = function (card) {
  var result = settingsSidebarWidget.apply(this, arguments);
  if (typeof result === 'string') {
    return result.replace(/<button type="button" class="widget-frame-toggle[^"]*"[\s\S]*?<\/button>/g, '')
      .replace(/<fieldset class="settings-group settings-appearance">[\s\S]*?<\/fieldset>/g, '');
  }
  if (result && result.querySelectorAll) {
    result.querySelectorAll('.widget-frame-toggle, .settings-appearance').forEach(function (el) { el.remove(); });
  }
  return result;
};

// Panels are popovers of the top layer.
var settingsPopoverButton = widgetSettingsButton;
widgetSettingsButton = function () {
  return settingsPopoverButton.apply(this, arguments).replace('<div class="widget-settings-panel"', '<div class="widget-settings-panel" popover="manual"');
};

function showOpenSettings() {
  document.querySelectorAll('.widget-settings-panel[popover]').forEach(function (panel) {
    // A web view without popovers shows the panel in place, by its hidden attribute alone.
    if (typeof panel.showPopover !== 'function') return;
    var open = !panel.hidden;
    var shown = panel.matches(':popover-open');
    if (open && !shown) panel.showPopover();
    else if (!open && shown) panel.hidePopover();
  });
  placeOpenSettings();
}

PAGE_ACTIONS['widget-settings'] = function (el) {
  var id = el.getAttribute('data-widget-id');
  var open = !openSettings[id];
  openSettings[id] = open;
  state.widgetSettingsOpen = open ? id : null;
  var panel = el.parentNode.querySelector('.widget-settings-panel');
  if (panel) panel.hidden = !open;
  el.setAttribute('aria-expanded', open ? 'true' : 'false');
  showOpenSettings();
};

// A render of the same page scrolls back to where it was; the focus named for after the render
// is set again once the panels are shown (a hidden panel cannot take it).
var settingsLastTab = null;
var settingsRenderDashboard = renderDashboard;
renderDashboard = function () {
  var sameTab = settingsLastTab === state.tab;
  var scrollY = window.scrollY;
  var focus = state.restoreFocus;
  var result = settingsRenderDashboard.apply(this, arguments);
  settingsLastTab = state.tab;
  if (sameTab && window.scrollY !== scrollY) window.scrollTo(window.scrollX, scrollY);
  showOpenSettings();
  if (focus) {
    var el = document.querySelector(focus);
    if (el && document.activeElement !== el) el.focus({ preventScroll: true });
  }
  return result;
};

window.addEventListener('resize', placeOpenSettings);
