/*
 * dashboard-layouts.js: arranging the dashboard. Up to 20 named layouts kept on this device beside
 * the three presets, the customize dock that switches between them, and customize mode itself:
 * entering and leaving it as an animated transition, the widget library that takes the place of
 * the page links in the left sidebar (so it never covers the widgets being arranged), and removing
 * a widget by dragging it back onto the library.
 *
 * Layout names come from the user and from local storage: they are only ever inserted escaped,
 * and saved layout ids travel in data- attributes, read back by delegated listeners.
 */

var LAYOUT_LIMIT = 20;
var LAYOUT_NAME_MAX = 40;
var LAYOUT_MAPS = ['sizes', 'heights', 'heightPx', 'breaks', 'types', 'chartHidden', 'frameless', 'stacks'];

// Stored entries that cannot be a layout are dropped; only the first 20 stay.
function cleanSavedLayouts(list) {
  return (Array.isArray(list) ? list : []).filter(function (entry) {
    return isPlainObject(entry) && typeof entry.name === 'string' && entry.name.trim() !== '' && Array.isArray(entry.widgets);
  }).slice(0, LAYOUT_LIMIT);
}

prefs.savedLayouts = cleanSavedLayouts(prefs.savedLayouts);
if (isPlainObject(prefs.layouts)) {
  Object.keys(prefs.layouts).forEach(function (key) {
    var layout = prefs.layouts[key];
    if (isPlainObject(layout) && hasOwn(layout, 'savedLayouts')) layout.savedLayouts = cleanSavedLayouts(layout.savedLayouts);
  });
}

// A typed name as it is stored: trimmed, inner runs of white space as one space.
function normalizeLayoutName(text) {
  return String(text === null || text === undefined ? '' : text).trim().replace(/\s+/g, ' ');
}

function newLayoutId() {
  var random = '';
  for (var i = 0; i < 4; i++) random += Math.floor(Math.random() * 36).toString(36);
  return 'layout-' + Date.now().toString(36) + random;
}

function savedLayoutById(id) {
  var list = Array.isArray(prefs.savedLayouts) ? prefs.savedLayouts : [];
  for (var i = 0; i < list.length; i++) {
    if (list[i] && list[i].id === id) return list[i];
  }
  return null;
}

function currentSidebarIds() {
  if (typeof sidebarIds === 'function') return sidebarIds();
  return Array.isArray(prefs.sidebarWidgets) ? prefs.sidebarWidgets.slice() : [];
}

// What a saved layout records of the dashboard now: where the widgets are and how they look.
function layoutSnapshot() {
  var snap = {
    widgets: (Array.isArray(prefs.widgets) ? prefs.widgets : []).slice(),
    rows: copyRows(getWidgetRows()),
    sidebarWidgets: currentSidebarIds(),
  };
  LAYOUT_MAPS.forEach(function (key) { snap[key] = copyMap(prefs[key]); });
  snap.layout = typeof prefs.layout === 'string' ? prefs.layout : null;
  snap.totalMode = typeof totalShowsEquity === 'function' && totalShowsEquity() ? 'equity' : 'pnl';
  return snap;
}

function saveNamedLayout(text) {
  var name = normalizeLayoutName(text);
  if (!name.length || name.length > LAYOUT_NAME_MAX) {
    return { ok: false, message: 'Use a name between 1 and ' + LAYOUT_NAME_MAX + ' characters.' };
  }
  var list = Array.isArray(prefs.savedLayouts) ? prefs.savedLayouts : [];
  var lower = name.toLowerCase();
  var at = list.findIndex(function (entry) { return entry && typeof entry.name === 'string' && entry.name.toLowerCase() === lower; });
  if (at === -1 && list.length >= LAYOUT_LIMIT) {
    return { ok: false, message: 'You can keep up to ' + LAYOUT_LIMIT + ' layouts. Delete one to save another.' };
  }
  var entry = Object.assign({
    id: at === -1 ? newLayoutId() : list[at].id,
    name: name,
    savedAt: new Date().toISOString(),
  }, layoutSnapshot());
  if (at === -1) list.push(entry);
  else list[at] = entry;
  prefs.savedLayouts = list;
  prefs.activeSavedLayout = entry.id;
  savePrefs();
  return { ok: true, message: (at === -1 ? 'Saved "' : 'Replaced "') + name + '".', id: entry.id };
}

// Sets Total P&L's P&L or Equity view without drawing; a change is stored as a workspace setting.
function storeTotalMode(mode) {
  if (state.equityMode === mode) return;
  state.equityMode = mode;
  desktop.invoke('save_user_setting', { key: 'equityMode', value: mode }).catch(desktop.showError);
}

function applySavedLayout(id) {
  var entry = savedLayoutById(id);
  if (!entry) return false;
  var rows = catalogueRows(Array.isArray(entry.rows) ? entry.rows : [entry.widgets]);
  prefs.widgets = [].concat.apply([], rows);
  prefs.rows = rows;
  LAYOUT_MAPS.forEach(function (key) { prefs[key] = copyMap(entry[key]); });
  var onGrid = gridWidgetIds();
  prefs.sidebarWidgets = typeof cleanSidebarList === 'function' ? cleanSidebarList(entry.sidebarWidgets, onGrid) : [];
  prefs.layout = hasOwn(layoutPresets, entry.layout) ? entry.layout : 'balanced';
  var equity = entry.totalMode === 'equity' && typeof totalEquityAvailable === 'function' && totalEquityAvailable();
  storeTotalMode(equity ? 'equity' : 'pnl');
  prefs.activeSavedLayout = id;
  savePrefs();
  renderDashboard();
  return true;
}

function deleteSavedLayout(id) {
  prefs.savedLayouts = (Array.isArray(prefs.savedLayouts) ? prefs.savedLayouts : []).filter(function (entry) { return entry.id !== id; });
  if (prefs.activeSavedLayout === id) prefs.activeSavedLayout = null;
  savePrefs();
}

function chooseLayout(value) {
  dashboardUi.enterPending = true;
  var text = String(value === null || value === undefined ? '' : value);
  if (text.indexOf('saved:') === 0) applySavedLayout(text.slice(6));
  else applyLayout(text);
}

// Every arrangement change leaves the saved layout it may have matched.
var layoutsSaveRows = saveRows;
saveRows = function () {
  prefs.activeSavedLayout = null;
  return layoutsSaveRows.apply(this, arguments);
};

var layoutsApplyLayout = applyLayout;
applyLayout = function (key) {
  if (!hasOwn(layoutPresets, key)) return undefined;
  prefs.activeSavedLayout = null;
  storeTotalMode('pnl');
  return layoutsApplyLayout.apply(this, arguments);
};

// ---- Layout choices and the Save layout dialog -------------------------------------------------

function sameMap(a, b) {
  var x = isPlainObject(a) ? a : {};
  var y = isPlainObject(b) ? b : {};
  var keys = Object.keys(x);
  return keys.length === Object.keys(y).length && keys.every(function (k) { return hasOwn(y, k) && x[k] === y[k]; });
}

// A preset counts as chosen while the grid still stands as it made it: after a manual change no
// choice is pressed.
function presetStillApplied(key) {
  if (!hasOwn(layoutPresets, key)) return false;
  var preset = layoutPresets[key];
  return JSON.stringify(getWidgetRows()) === JSON.stringify(catalogueRows(preset.rows)) && sameMap(prefs.sizes, preset.sizes);
}

function pressedLayoutValue() {
  if (prefs.activeSavedLayout && savedLayoutById(prefs.activeSavedLayout)) return 'saved:' + prefs.activeSavedLayout;
  return presetStillApplied(prefs.layout) ? prefs.layout : null;
}

function layoutSelectHtml(extra) {
  var attrs = extra ? ' ' + String(extra).trim() : '';
  var pressed = pressedLayoutValue();
  var choice = function (value, name) {
    return '<button type="button" class="layout-choice" data-act="choose-layout" data-layout="' + escapeAttr(value) +
      '" aria-pressed="' + (value === pressed ? 'true' : 'false') + '">' + escapeHtml(name) + '</button>';
  };
  var presets = Object.keys(layoutPresets).map(function (key) { return choice(key, layoutPresets[key].name); }).join('');
  var saved = (Array.isArray(prefs.savedLayouts) ? prefs.savedLayouts : []).map(function (entry) {
    return '<span class="layout-saved">' + choice('saved:' + entry.id, entry.name) +
      '<button type="button" class="layout-delete" data-act="delete-layout" data-layout-id="' + escapeAttr(entry.id) +
      '" aria-label="' + escapeAttr('Delete ' + entry.name) + '" title="Delete layout">×</button></span>';
  }).join('');
  return '<div class="layout-choices" role="group"' + (/aria-label=/.test(attrs) ? '' : ' aria-label="Dashboard layout"') + attrs + '>' +
    presets + saved + '</div>';
}

function confirmDeleteSavedLayout(id) {
  var entry = savedLayoutById(id);
  if (!entry) return;
  desktop.confirm('Are you sure? This removes the saved layout. Your current dashboard stays as it is.', {
    title: 'Delete “' + entry.name + '”?',
    ok: 'Delete layout',
    danger: true,
  }).then(function (yes) {
    if (!yes) return;
    deleteSavedLayout(id);
    renderDashboard();
  });
}

function savedLayoutRowsHtml() {
  var list = Array.isArray(prefs.savedLayouts) ? prefs.savedLayouts : [];
  if (!list.length) return '<li class="saved-layout-none">No saved layouts yet.</li>';
  return list.map(function (entry) {
    var current = entry.id === prefs.activeSavedLayout;
    var count = entry.widgets.length + (Array.isArray(entry.sidebarWidgets) ? entry.sidebarWidgets.length : 0);
    var when = new Date(entry.savedAt);
    var date = isNaN(when) ? '' : formatDate(when, 'long');
    return '<li class="saved-layout' + (current ? ' is-current' : '') + '"' + (current ? ' aria-current="true"' : '') + '>' +
      '<span class="saved-layout-text"><strong>' + escapeHtml(entry.name) + '</strong><small>' +
      escapeHtml(count + ' widgets · saved ' + date) + '</small></span>' +
      '<button type="button" class="btn" data-layouts-act="apply" data-layout-id="' + escapeAttr(entry.id) + '">Apply</button>' +
      '<button type="button" class="btn" data-layouts-act="delete" data-layout-id="' + escapeAttr(entry.id) + '">Delete</button></li>';
  }).join('');
}

function defaultLayoutName() {
  var active = prefs.activeSavedLayout ? savedLayoutById(prefs.activeSavedLayout) : null;
  if (active) return active.name;
  return 'Layout ' + ((Array.isArray(prefs.savedLayouts) ? prefs.savedLayouts.length : 0) + 1);
}

function showLayoutsDialog() {
  var old = document.getElementById('layouts-dialog');
  if (old) old.remove();
  var dialog = document.createElement('dialog');
  dialog.id = 'layouts-dialog';
  dialog.className = 'appearance-dialog layouts-dialog';
  dialog.setAttribute('aria-labelledby', 'layouts-title');
  dialog.innerHTML = '<div class="dialog-heading"><h2 id="layouts-title">Save layout</h2>' +
    '<button type="button" class="dialog-close" data-layouts-act="close" aria-label="Close">×</button></div>' +
    '<p>Saves widget placement, row heights, chart styles and the activity sidebar on this device. Filters are not included.</p>' +
    '<form class="layout-save-form" novalidate><label for="layout-name">Layout name</label>' +
    '<div class="layout-save-row"><input id="layout-name" type="text" maxlength="' + LAYOUT_NAME_MAX + '" autocomplete="off" spellcheck="false">' +
    '<button type="submit" class="btn accent-btn">Save layout</button></div></form>' +
    '<p class="layout-save-status" role="status" aria-live="polite"></p>' +
    '<ul class="saved-layout-list">' + savedLayoutRowsHtml() + '</ul>';
  var field = dialog.querySelector('#layout-name');
  var status = dialog.querySelector('.layout-save-status');
  var list = dialog.querySelector('.saved-layout-list');
  field.value = defaultLayoutName();
  var say = function (message, failed) {
    status.textContent = message;
    status.classList.toggle('is-error', !!failed);
  };
  dialog.querySelector('form').addEventListener('submit', function (event) {
    event.preventDefault();
    var result = saveNamedLayout(field.value);
    say(result.message, !result.ok);
    if (!result.ok) {
      field.focus();
      return;
    }
    list.innerHTML = savedLayoutRowsHtml();
    renderDashboard();
  });
  dialog.addEventListener('click', function (event) {
    if (event.target === dialog) {
      dialog.close();
      return;
    }
    var button = event.target.closest ? event.target.closest('[data-layouts-act]') : null;
    if (!button) return;
    var act = button.getAttribute('data-layouts-act');
    var id = button.getAttribute('data-layout-id');
    if (act === 'close') {
      dialog.close();
    } else if (act === 'apply') {
      applySavedLayout(id);
      dialog.close();
    } else if (act === 'delete') {
      var entry = savedLayoutById(id);
      if (!entry) return;
      deleteSavedLayout(id);
      say('Deleted "' + entry.name + '".', false);
      list.innerHTML = savedLayoutRowsHtml();
      renderDashboard();
    }
  });
  dialog.addEventListener('close', function () { dialog.remove(); });
  document.body.appendChild(dialog);
  dialog.showModal();
  field.focus();
  field.select();
}

// The customize dock, and its pinned copy that the page shell shows while the dock is scrolled
// out of view. The Journal page has neither presets nor saved layouts.
function editDockHtml() {
  if (!dashboardUi.editing) return '';
  var onDashboard = layoutContext() === 'dashboard';
  var done = '<button type="button" class="btn accent-btn edit-done" data-act="customize-done">✓ Done editing</button>';
  var save = '<button type="button" class="btn" data-act="layouts-dialog">Save layout</button>';
  return '<div class="edit-dock" role="toolbar" aria-label="Customize ' + (onDashboard ? 'dashboard' : 'Journal page') + '">' +
    (onDashboard ? layoutSelectHtml('') + save : '') +
    '<span class="edit-dock-actions"><button type="button" class="btn" data-act="layout-wipe">Wipe layout</button>' + done + '</span></div>' +
    '<div class="edit-dock-pinned" role="region" aria-label="Customize ' + (onDashboard ? 'dashboard' : 'Journal page') + ' controls" hidden>' +
    (onDashboard ? layoutSelectHtml('aria-label="Dashboard layout (pinned)"') + save : '') +
    '<span class="edit-dock-actions"><button type="button" class="btn" data-act="layout-wipe">Wipe</button>' + done + '</span></div>';
}

// ---- Customize mode ----------------------------------------------------------------------------

var libraryUi = { search: '' };
var layoutTransition = null;

// Names each card for the view transition: only the first card of an id, and only ids that make
// a valid name, since names must be unique on the page.
function nameTransitionCards(on) {
  var seen = {};
  document.querySelectorAll('#app .qx-widget[data-widget]').forEach(function (el) {
    var id = el.getAttribute('data-widget');
    var named = on && !hasOwn(seen, id) && /^[A-Za-z0-9_-]+$/.test(id);
    seen[id] = true;
    el.style.viewTransitionName = named ? 'qx-w-' + id : '';
  });
}

function withLayoutTransition(apply) {
  if (typeof document.startViewTransition !== 'function' || reducedMotion()) {
    apply();
    return null;
  }
  var root = document.documentElement;
  root.classList.add('customize-transition');
  nameTransitionCards(true);
  var transition = document.startViewTransition(function () {
    apply();
    nameTransitionCards(true);
  });
  layoutTransition = transition;
  var quiet = function () {};
  transition.ready.catch(quiet);
  transition.updateCallbackDone.catch(quiet);
  transition.finished.catch(quiet).then(function () {
    if (layoutTransition !== transition) return;
    layoutTransition = null;
    root.classList.remove('customize-transition');
    nameTransitionCards(false);
  });
  return transition;
}

function setCustomizing(edit, library) {
  var on = !!edit;
  var open = library === undefined ? on : !!library;
  return withLayoutTransition(function () {
    if (!on) libraryUi.search = '';
    dashboardUi.editing = on;
    dashboardUi.libraryOpen = open;
    renderDashboard();
  });
}

function libraryDocked() {
  return !!(dashboardUi.editing && dashboardUi.libraryOpen && (state.tab === 'overview' || state.tab === 'journal'));
}

// ---- The widget library ------------------------------------------------------------------------

var WIDGET_CATEGORIES = [
  ['P&L', ['totalMini', 'daily', 'weekly', 'monthly']],
  ['Calendar & trades', ['calendar', 'recent', 'strategies']],
  ['Performance', ['score', 'consistency', 'insight']],
  ['Risk & rules', ['risk', 'drawdown', 'accountRules']],
  ['Goals', ['goals', 'commitment', 'goalsProgress']],
  ['Psychology', ['j-discipline', 'j-mistakes', 'j-mindset', 'j-confluence']],
  ['Journal', ['j-coverage']],
];

// The categories in display order, "Other" last with every remaining catalogue widget.
function libraryCategories() {
  var named = [].concat.apply([], WIDGET_CATEGORIES.map(function (c) { return c[1]; }));
  var other = Object.keys(widgetCatalog).filter(function (id) { return named.indexOf(id) === -1; });
  return WIDGET_CATEGORIES.concat([['Other', other]]);
}

// Every word of the search occurs in the widget's title and category, ignoring letter case.
function libraryMatches(query, title, category) {
  var words = String(query || '').trim().toLowerCase().split(/\s+/).filter(Boolean);
  var text = (String(title) + ' ' + String(category)).toLowerCase();
  return words.every(function (word) { return text.indexOf(word) !== -1; });
}

var widgetIcons = {
  totalMini: ['M12 3v18', 'M16.5 7.5c-.8-1.3-2.5-2-4.5-2-2.5 0-4 1.2-4 3s1.5 2.6 4 3.2 4.5 1.4 4.5 3.5-1.8 3.3-4.5 3.3c-2.2 0-3.9-.8-4.7-2.3'],
  daily: ['M12 21a9 9 0 1 0 0-18 9 9 0 0 0 0 18z', 'M12 7v5l3 2'],
  weekly: ['M4 5h16v15H4z', 'M4 9h16', 'M8 3v4', 'M16 3v4', 'M8 14h8'],
  monthly: ['M4 5h16v15H4z', 'M4 9h16', 'M8 3v4', 'M16 3v4', 'M8 13h.01', 'M12 13h.01', 'M16 13h.01', 'M8 17h.01', 'M12 17h.01', 'M16 17h.01'],
  calendar: ['M3 4h18v17H3z', 'M3 9h18', 'M3 15h18', 'M9 9v12', 'M15 9v12'],
  strategies: ['M12 4l9 4.5-9 4.5-9-4.5z', 'M3 13.5l9 4.5 9-4.5'],
  recent: ['M9 6h11', 'M9 12h11', 'M9 18h11', 'M4.5 6h.01', 'M4.5 12h.01', 'M4.5 18h.01'],
  score: ['M12 3l9 6.5-3.4 10.5H6.4L3 9.5z', 'M12 8l4.3 3.1-1.6 5H9.3l-1.6-5z'],
  risk: ['M12 4v16', 'M8 20h8', 'M5 7h14', 'M5 7l-3 6a3 3 0 0 0 6 0z', 'M19 7l-3 6a3 3 0 0 0 6 0z'],
  consistency: ['M3 7h3v3H3z', 'M8 7h3v3H8z', 'M13 7h3v3h-3z', 'M18 7h3v3h-3z', 'M3 14h3v3H3z', 'M8 14h3v3H8z', 'M13 14h3v3h-3z', 'M18 14h3v3h-3z'],
  drawdown: ['M3 5h18', 'M3 8l5 8 4-3 4 4 5-9'],
  insight: ['M9 18h6', 'M10 21h4', 'M12 3a6 6 0 0 0-3.5 10.9c.6.5 1 1.2 1 2.1h5c0-.9.4-1.6 1-2.1A6 6 0 0 0 12 3z'],
  accountRules: ['M6 3h12v18H6z', 'M9 8l1.5 1.5L13 7', 'M9 14l1.5 1.5L13 13', 'M15 8.5h1', 'M15 14.5h1'],
};
var DEFAULT_WIDGET_ICON = ['M3 17l6-6 4 4 7-7', 'M15 8h5v5'];

function widgetIcon(id) {
  var paths = hasOwn(widgetIcons, id) ? widgetIcons[id] : DEFAULT_WIDGET_ICON;
  return '<svg class="widget-icon" viewBox="0 0 24 24" width="24" height="24" aria-hidden="true" fill="none" stroke="currentColor"' +
    ' stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round">' +
    paths.map(function (d) { return '<path d="' + d + '"/>'; }).join('') + '</svg>';
}

function widgetOnPage(id) {
  return gridWidgetIds().indexOf(id) !== -1 || currentSidebarIds().indexOf(id) !== -1;
}

function libraryItemHtml(id, title) {
  var added = widgetOnPage(id);
  return '<button type="button" class="library-item' + (added ? ' is-added' : '') + '" data-act="library-add" data-widget-id="' +
    escapeAttr(id) + '" draggable="false" aria-label="' + escapeAttr(added ? title + ', added' : 'Add ' + title) + '"' +
    (added ? ' disabled' : '') + '>' + widgetIcon(id) + '<span class="library-name">' + escapeHtml(title) + '</span>' +
    '<span class="library-state" aria-hidden="true">' + (added ? 'Added' : '＋ Add') + '</span></button>';
}

function libraryGroupId(name) {
  return 'library-' + String(name).toLowerCase().replace(/[^a-z]+/g, '-');
}

function libraryGroupsHtml() {
  var offered = contextWidgets();
  return libraryCategories().map(function (category) {
    var name = category[0];
    var items = category[1].filter(function (id) {
      return hasOwn(widgetCatalog, id) && offered.indexOf(id) !== -1;
    }).map(function (id) {
      var html = libraryItemHtml(id, widgetTitle(id));
      if (!html) return null;
      var match = libraryMatches(libraryUi.search, widgetTitle(id), name);
      return { html: match ? html : html.replace(/^<(\w+)/, '<$1 hidden'), match: match };
    }).filter(Boolean);
    if (!items.length) return '';
    var shown = items.some(function (item) { return item.match; });
    var headingId = libraryGroupId(name);
    return '<section class="library-group' + (items.length > 4 ? ' is-wide' : '') + '" aria-labelledby="' + headingId + '"' +
      (shown ? '' : ' hidden') + '><h3 id="' + headingId + '">' + escapeHtml(name) + '</h3><div class="library-items">' +
      items.map(function (item) { return item.html; }).join('') + '</div></section>';
  }).join('');
}

function libraryNothingMatches(groupsShown) {
  return String(libraryUi.search).trim() !== '' && !groupsShown;
}

function filterLibrary(query) {
  libraryUi.search = String(query === null || query === undefined ? '' : query);
  var any = false;
  document.querySelectorAll('.sidebar-library .library-group').forEach(function (group) {
    var heading = group.querySelector('h3');
    var category = heading ? heading.textContent : '';
    var shown = false;
    group.querySelectorAll('.library-item').forEach(function (item) {
      var name = item.querySelector('.library-name');
      var match = libraryMatches(libraryUi.search, name ? name.textContent : '', category);
      item.hidden = !match;
      if (match) shown = true;
    });
    group.hidden = !shown;
    if (shown) any = true;
  });
  var empty = document.querySelector('.sidebar-library .library-empty');
  if (empty) empty.hidden = !libraryNothingMatches(any);
}

// Whether any widget the page offers matches the search.
function libraryAnyMatch() {
  var offered = contextWidgets();
  return libraryCategories().some(function (category) {
    return category[1].some(function (id) {
      return hasOwn(widgetCatalog, id) && offered.indexOf(id) !== -1 && libraryMatches(libraryUi.search, widgetTitle(id), category[0]);
    });
  });
}

function libraryHtml() {
  var groups = libraryGroupsHtml();
  var anyShown = libraryAnyMatch();
  return '<section class="sidebar-library" aria-labelledby="library-title">' +
    '<div class="library-head"><h2 id="library-title">Widget library</h2>' +
    '<button type="button" class="library-close" data-act="library-close" aria-label="Close widget library">×</button></div>' +
    '<input type="search" class="library-search" placeholder="Search widgets" aria-label="Search widgets" autocomplete="off"' +
    ' spellcheck="false" value="' + escapeAttr(libraryUi.search) + '">' +
    '<p class="library-empty"' + (libraryNothingMatches(anyShown) ? '' : ' hidden') + '>No widgets match your search.</p>' +
    '<div class="library-groups">' + groups + '</div></section>';
}

// Adding a widget draws the whole page again: the library comes back where it was scrolled to,
// and the search field keeps the focus and its caret.
function keepLibraryPlace() {
  var groups = document.querySelector('.sidebar-library .library-groups');
  if (!groups) return;
  var top = groups.scrollTop;
  var field = document.activeElement && document.activeElement.classList &&
    document.activeElement.classList.contains('library-search') ? document.activeElement : null;
  var caret = field ? [field.selectionStart, field.selectionEnd] : null;
  requestAnimationFrame(function () {
    var list = document.querySelector('.sidebar-library .library-groups');
    if (list) list.scrollTop = top;
    var search = caret && document.querySelector('.sidebar-library .library-search');
    if (!search) return;
    search.focus({ preventScroll: true });
    try { search.setSelectionRange(caret[0], caret[1]); } catch (_) { /* a field without a caret */ }
  });
}

var layoutsHeaderHtml = headerHtml;
headerHtml = function () {
  var html = layoutsHeaderHtml.apply(this, arguments);
  if (!libraryDocked()) return html;
  keepLibraryPlace();
  var library = libraryHtml();
  return html.replace(navHtml(), function () { return library; })
    .replace('<aside class="qx-sidebar', '<aside class="qx-sidebar has-library');
};

// ---- Dragging onto the library -----------------------------------------------------------------

function libraryAt(x, y) {
  var library = document.querySelector('.sidebar-library');
  if (!library) return null;
  var box = library.getBoundingClientRect();
  return x >= box.left && x <= box.right && y >= box.top && y <= box.bottom ? library : null;
}

function dragStartedOnPage(s) {
  return (s.originSide || []).indexOf(s.id) !== -1 || s.origin.some(function (row) { return row.indexOf(s.id) !== -1; });
}

function showDragSurfaces(s) {
  if (typeof applyWidgetSurfaces === 'function') applyWidgetSurfaces(s.preview, s.previewSide || [], true);
  else applyRowsToDOM(s.preview, true);
}

// Over the docked library the preview is the start without the widget: releasing there removes a
// placed widget, or puts one taken from the library back.
var libraryPreviewAt = previewWidgetAt;
previewWidgetAt = function (x, y) {
  var s = dragSession;
  if (!s || !s.active) return libraryPreviewAt.apply(this, arguments);
  var library = libraryDocked() && !isLockedWidget(s.id) ? libraryAt(x, y) : null;
  if (library) {
    if (s.overLibrary) return undefined;
    s.overLibrary = true;
    s.blocked = false;
    document.querySelectorAll('.rail-drop-blocked').forEach(function (el) { el.classList.remove('rail-drop-blocked'); });
    document.querySelectorAll('.drag-placement').forEach(function (el) { el.classList.remove('drag-placement'); });
    s.preview = s.origin.map(function (row) { return row.filter(function (w) { return w !== s.id; }); })
      .filter(function (row) { return row.length > 0; });
    s.previewSide = (s.originSide || []).filter(function (w) { return w !== s.id; });
    showDragSurfaces(s);
    var placed = dragStartedOnPage(s);
    library.classList.toggle('is-remove-target', placed);
    setDragHint(placed ? 'Release to remove ' + widgetTitle(s.id) : 'Release to put ' + widgetTitle(s.id) + ' back');
    return undefined;
  }
  if (s.overLibrary) {
    s.overLibrary = false;
    s.preview = copyRows(s.origin);
    s.previewSide = (s.originSide || []).slice();
    showDragSurfaces(s);
    document.querySelectorAll('.sidebar-library.is-remove-target').forEach(function (el) { el.classList.remove('is-remove-target'); });
    setDragHint(DRAG_HINT);
    s.lastKey = '';
    s.lastTime = 0;
  }
  return libraryPreviewAt.apply(this, arguments);
};

var libraryCleanupDrag = cleanupWidgetDrag;
cleanupWidgetDrag = function () {
  document.querySelectorAll('.sidebar-library.is-remove-target').forEach(function (el) { el.classList.remove('is-remove-target'); });
  return libraryCleanupDrag.apply(this, arguments);
};

// ---- Controls ----------------------------------------------------------------------------------

PAGE_ACTIONS['customize-done'] = function () { setCustomizing(false); };
PAGE_ACTIONS['library-close'] = function () { setCustomizing(true, false); };
PAGE_ACTIONS['library-add'] = function (el) { addWidget(el.getAttribute('data-widget-id')); };
PAGE_ACTIONS['choose-layout'] = function (el) { chooseLayout(el.getAttribute('data-layout')); };
PAGE_ACTIONS['delete-layout'] = function (el, event) {
  event.stopPropagation();
  confirmDeleteSavedLayout(el.getAttribute('data-layout-id'));
};
PAGE_ACTIONS['layouts-dialog'] = function () { showLayoutsDialog(); };
PAGE_ACTIONS['layout-wipe'] = function () { wipeDashboard(); };

// Controls that enter or leave customize mode or close the library, and the places a click may
// land without ending the arranging.
var CUSTOMIZE_KEEPERS = '.sidebar-library, .qx-widget, .edit-dock, .edit-dock-pinned, dialog, ' +
  '[data-act="customize"], [data-act="customize-done"], [data-act="library-close"]';

function bindLibraryListeners() {
  // A click elsewhere while the library is docked ends customize mode. A control whose own click
  // already drew the page again is no longer on it and counts for nothing here.
  document.addEventListener('click', function (event) {
    if (!libraryDocked()) return;
    var el = event.target;
    if (!el || !el.isConnected || !el.closest || el.closest(CUSTOMIZE_KEEPERS)) return;
    setCustomizing(false);
  });
  document.addEventListener('input', function (event) {
    var el = event.target;
    if (el && el.classList && el.classList.contains('library-search')) filterLibrary(el.value);
  });
  // Escape in a search field with text clears it and goes no further (no dialog or full screen
  // ends with it).
  document.addEventListener('keydown', function (event) {
    var el = event.target;
    if (event.key !== 'Escape' || !el || !el.classList || !el.classList.contains('library-search') || el.value === '') return;
    event.preventDefault();
    event.stopPropagation();
    el.value = '';
    filterLibrary('');
  });
}

if (typeof document.addEventListener === 'function' && document.documentElement) bindLibraryListeners();
