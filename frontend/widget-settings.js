/*
 * widget-settings.js: a card without a settings panel gets an eye for its frame instead;
 * activity sidebar cards have no frame to hide; and a render of the page on screen (a setting
 * changed) keeps the scroll position and the open panel where they were.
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
