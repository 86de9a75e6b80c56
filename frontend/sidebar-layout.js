/*
 * sidebar-layout.js: the activity sidebar beside the dashboard grid as a second surface for the
 * same widgets. Both share one catalogue and one saved layout, a widget stands on at most one of
 * them, and while customizing a widget is dragged between the two. The sidebar can be hidden and
 * brought back; removing and dropping widgets is animated.
 */

var RAIL_BLOCKED_HINT = 'Calendar and Total P&L stay on the main dashboard';
var RAIL_MOVE_HINT = 'Move to the sidebar — matches the sidebar background';
var RAIL_SLIDE_MS = 180;
var RAIL_FIXED_MIN_WIDTH = 1101;

// Every catalogue widget but the calendar may live in the sidebar (Total P&L too).
function sidebarEligible(id) {
  return hasOwn(widgetCatalog, id) && id !== 'calendar';
}

// The eligible ids of `list`, each once, leaving out those in `exclude`.
function cleanSidebarList(list, exclude) {
  var seen = {};
  return (Array.isArray(list) ? list : []).filter(function (id) {
    if (typeof id !== 'string' || !sidebarEligible(id) || hasOwn(seen, id) || (exclude || []).indexOf(id) !== -1) return false;
    seen[id] = true;
    return true;
  });
}

function sidebarIds() {
  return cleanSidebarList(prefs.sidebarWidgets, gridWidgetIds());
}

prefs.sidebarWidgets = cleanSidebarList(Array.isArray(prefs.sidebarWidgets) ? prefs.sidebarWidgets : DEFAULT_SIDEBAR_WIDGETS,
  prefs.widgets);

// ---- Markup ------------------------------------------------------------------------------------

var RAIL_HIDE_ICON = '<svg viewBox="0 0 24 24" width="16" height="16" aria-hidden="true" fill="none" stroke="currentColor"' +
  ' stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round"><path d="M4 4h16v16H4z"/><path d="M15 4v16"/><path d="M9 10l2 2-2 2"/></svg>';
var RAIL_SHOW_ICON = '<svg viewBox="0 0 24 24" width="16" height="16" aria-hidden="true" fill="none" stroke="currentColor"' +
  ' stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round"><path d="M15 6l-6 6 6 6"/></svg>';

// A grid card turned into a sidebar card: no grid placement, and Strategies shows its compact
// list with the P&L or percent toggle among the card's controls.
function decorateSidebarWidget(card) {
  if (!card || !card.classList) return card;
  card.classList.add('rail-widget');
  ['--row-height', '--widget-row', '--widget-start', '--widget-span'].forEach(function (name) { card.style.removeProperty(name); });
  if (card.getAttribute('data-widget') === 'strategies') {
    var body = card.querySelector('.widget-body');
    var controls = card.querySelector('.widget-controls');
    if (body) {
      body.innerHTML = strategyMini();
      var toggle = body.querySelector('.rail-toggle');
      if (toggle && controls) controls.insertBefore(toggle, controls.querySelector('.widget-remove'));
      var head = body.querySelector('.strategy-mini-head');
      if (head) head.remove();
    }
  }
  return card;
}

function sidebarWidgetHtml(id) {
  var card = cardFromHtml(id);
  if (!card) return '';
  var decorated = decorateSidebarWidget(card) || card;
  return typeof decorated === 'string' ? decorated : decorated.outerHTML;
}

rightSidebar = function () {
  var editing = dashboardUi.editing;
  var ids = sidebarIds();
  return '<aside class="qx-rightbar' + (editing ? ' rail-editing' : '') + '" aria-label="Trading activity">' +
    '<div class="rail-context"><button type="button" class="rail-hide" data-act="rail-toggle" aria-label="Hide activity sidebar"' +
    ' title="Hide activity sidebar">' + RAIL_HIDE_ICON + '</button></div>' +
    (editing ? '<p class="rail-instruction">Drag smaller widgets here. Calendar and Total P&amp;L stay on the dashboard.</p>' : '') +
    '<div class="rail-widget-list">' + ids.map(sidebarWidgetHtml).join('') +
    (editing || !ids.length ? '<div class="rail-drop-area">Drop a smaller widget here</div>' : '') + '</div></aside>';
};

// While hidden, a tab at the right edge brings the sidebar back.
var railShowTabSidebar = rightSidebar;
rightSidebar = function () {
  var html = railShowTabSidebar.apply(this, arguments);
  if (!prefs.railHidden) return html;
  return html + '<button type="button" class="rail-show" data-act="rail-toggle" aria-label="Show activity sidebar"' +
    ' title="Show activity sidebar">' + RAIL_SHOW_ICON + '</button>';
};

// ---- Placing on both surfaces ------------------------------------------------------------------

// The arrangement with `id` moved into the sidebar before `target` (after it with `after`, at the
// end without one): {rows, side}; null for a widget the sidebar does not take.
function sidebarPlacement(rows, side, id, target, after) {
  if (!sidebarEligible(id)) return null;
  var nextRows = (rows || []).map(function (row) { return row.filter(function (w) { return w !== id; }); })
    .filter(function (row) { return row.length > 0; });
  var nextSide = (side || []).filter(function (w) { return w !== id; });
  var at = target ? nextSide.indexOf(target) : -1;
  if (at === -1) nextSide.push(id);
  else nextSide.splice(after ? at + 1 : at, 0, id);
  return { rows: nextRows, side: nextSide };
}

function commitSurfaces(rows, side) {
  var list = cleanSidebarList(side, []);
  prefs.sidebarWidgets = list;
  saveRows((rows || []).map(function (row) {
    return (row || []).filter(function (id) { return list.indexOf(id) === -1; });
  }));
}

function railList() {
  return document.querySelector('.qx-rightbar .rail-widget-list');
}

function cardIn(container, id) {
  if (!container) return null;
  for (var i = 0; i < container.children.length; i++) {
    var el = container.children[i];
    if (el.getAttribute && el.getAttribute('data-widget') === id) return el;
  }
  return null;
}

// A sidebar card going back to the grid; Strategies gets its grid content back.
function cardLeavingRail(card) {
  if (card.getAttribute('data-widget') === 'strategies') {
    var fresh = cardFromHtml('strategies');
    card.remove();
    return fresh;
  }
  card.classList.remove('rail-widget');
  return card;
}

// Puts the cards on both surfaces by `rows` and `side` without storing anything: cards move
// between the grid and the sidebar list rather than being drawn again.
function applyWidgetSurfaces(rows, side, animate) {
  var grid = dashboardGrid();
  var list = railList();
  var ids = cleanSidebarList(side, []);
  if (list && grid) {
    (rows || []).forEach(function (row) {
      row.forEach(function (id) {
        var card = cardIn(list, id);
        if (card) grid.appendChild(cardLeavingRail(card));
      });
    });
  }
  if (list) {
    var drop = list.querySelector('.rail-drop-area');
    ids.forEach(function (id) {
      var card = cardIn(list, id);
      if (!card) {
        card = cardIn(grid, id) || cardFromHtml(id);
        if (!card) return;
        card = decorateSidebarWidget(card) || card;
      }
      list.insertBefore(card, drop);
    });
    Array.prototype.slice.call(list.querySelectorAll(':scope > [data-widget]')).forEach(function (el) {
      if (ids.indexOf(el.getAttribute('data-widget')) === -1) el.remove();
    });
  }
  applyRowsToDOM(rows, animate);
}

// ---- Wrapped editing operations ----------------------------------------------------------------

var sidebarRemoveWidget = removeWidget;
removeWidget = function (id) {
  if (sidebarIds().indexOf(id) === -1) return sidebarRemoveWidget.apply(this, arguments);
  prefs.sidebarWidgets = prefs.sidebarWidgets.filter(function (w) { return w !== id; });
  savePrefs();
  renderDashboard();
  return undefined;
};

// The removed card shrinks and fades out; then the others glide into the room it left.
var sidebarAnimatedRemove = removeWidget;
removeWidget = function (id) {
  var card = document.querySelector('.qx-widget[data-widget="' + cssIdent(id) + '"]');
  if (card && card.classList.contains('is-removing')) return undefined;
  if (!card || reducedMotion() || typeof card.animate !== 'function') return sidebarAnimatedRemove.apply(this, arguments);
  var self = this;
  var args = arguments;
  card.classList.add('is-removing');
  card.style.pointerEvents = 'none';
  card.animate([{ opacity: 1, transform: 'scale(1)' }, { opacity: 0, transform: 'scale(0.94)' }],
    { duration: 180, easing: 'cubic-bezier(.4,0,1,1)', fill: 'forwards' }).finished.catch(function () {}).then(function () {
    var before = {};
    document.querySelectorAll('.qx-widget[data-widget]').forEach(function (el) {
      before[el.getAttribute('data-widget')] = el.getBoundingClientRect();
    });
    sidebarAnimatedRemove.apply(self, args);
    var glides = [];
    document.querySelectorAll('.qx-widget[data-widget]').forEach(function (el) {
      var old = before[el.getAttribute('data-widget')];
      var glide = old ? glideFromBox(el, old, 380) : null;
      if (glide) glides.push(glide);
    });
    placeHandlesAfter(glides);
  });
  return undefined;
};

// A widget id as a CSS string value.
function cssIdent(id) {
  return String(id).replace(/["\\]/g, '\\$&');
}

var sidebarAddWidget = addWidget;
addWidget = function (id) {
  if (sidebarIds().indexOf(id) !== -1) return undefined;
  return sidebarAddWidget.apply(this, arguments);
};

var sidebarBaseReset = resetDashboard;
resetDashboard = function () {
  prefs.sidebarWidgets = DEFAULT_SIDEBAR_WIDGETS.slice();
  return sidebarBaseReset.apply(this, arguments);
};

var sidebarSaveRows = saveRows;
saveRows = function (rows) {
  var held = [].concat.apply([], (rows || []).filter(Array.isArray));
  if (Array.isArray(prefs.sidebarWidgets)) {
    prefs.sidebarWidgets = prefs.sidebarWidgets.filter(function (id) { return held.indexOf(id) === -1; });
  }
  return sidebarSaveRows.apply(this, arguments);
};

var sidebarMoveWidget = moveWidget;
moveWidget = function (id, delta) {
  var list = sidebarIds();
  var from = list.indexOf(id);
  if (from === -1) return sidebarMoveWidget.apply(this, arguments);
  var to = from + Number(delta);
  if (to < 0 || to >= list.length) return undefined;
  list[from] = list[to];
  list[to] = id;
  prefs.sidebarWidgets = list;
  savePrefs();
  state.restoreFocus = '[data-act="widget-move"][data-widget-id="' + cssIdent(id) + '"]';
  renderDashboard();
  return undefined;
};

// ---- Dragging across both surfaces -------------------------------------------------------------

var sidebarBeginPointer = beginWidgetPointer;
beginWidgetPointer = function (event, id) {
  var result = sidebarBeginPointer.apply(this, arguments);
  if (dragSession && dragSession.id === id && !dragSession.originSide) {
    dragSession.originSide = sidebarIds();
    dragSession.previewSide = dragSession.originSide.slice();
  }
  return result;
};

// The sidebar under (x, y), when it is shown.
function railAt(x, y) {
  var rail = document.querySelector('.qx-rightbar');
  if (!rail || prefs.railHidden) return null;
  var box = rail.getBoundingClientRect();
  return x >= box.left && x <= box.right && y >= box.top && y <= box.bottom ? rail : null;
}

function clearRailBlocked(s) {
  if (s) s.blocked = false;
  document.querySelectorAll('.rail-drop-blocked').forEach(function (el) { el.classList.remove('rail-drop-blocked'); });
}

function previewOnRail(s, rail, x, y) {
  if (!sidebarEligible(s.id)) {
    s.blocked = true;
    s.lastKey = 'rail:blocked';
    rail.classList.add('rail-drop-blocked');
    setDragHint(RAIL_BLOCKED_HINT);
    return;
  }
  clearRailBlocked(s);
  var under = null;
  var after = false;
  var list = rail.querySelector('.rail-widget-list');
  Array.prototype.forEach.call(list ? list.querySelectorAll(':scope > [data-widget]') : [], function (el) {
    var box = el.getBoundingClientRect();
    if (under || y < box.top || y > box.bottom || x < box.left || x > box.right) return;
    under = el.getAttribute('data-widget');
    after = y > box.top + box.height / 2;
  });
  // Over its own previewed place the widget stays where it is.
  if (under === s.id) return;
  var target = under;
  throttleWidgetPreview(s, 'rail:' + (target || '') + ':' + (after ? 'after' : 'before'), function () {
    var placed = sidebarPlacement(s.origin, s.originSide, s.id, target, after);
    s.preview = placed.rows;
    s.previewSide = placed.side;
    setDragHint(RAIL_MOVE_HINT);
    applyWidgetSurfaces(s.preview, s.previewSide, true);
    markDragPlacement(s.id);
  });
}

previewWidgetAt = function (x, y) {
  var s = dragSession;
  if (!s || !s.active) return;
  var rail = railAt(x, y);
  if (rail) {
    previewOnRail(s, rail, x, y);
    return;
  }
  clearRailBlocked(s);
  previewGridSpot(s, x, y, function () {
    s.previewSide = (s.originSide || []).filter(function (w) { return w !== s.id; });
    applyWidgetSurfaces(s.preview, s.previewSide, true);
  });
};

finishWidgetPointer = function (event) {
  if (!ownsDragPointer(event)) return;
  endWidgetDrag(function (s) {
    if (!s.blocked) commitSurfaces(s.preview, s.previewSide || s.originSide || sidebarIds());
  });
};

// The dropped widget pops into place: one new from the library from nothing, a moved one lightly.
var sidebarAnimatedFinish = finishWidgetPointer;
finishWidgetPointer = function (event) {
  var s = ownsDragPointer(event) ? dragSession : null;
  var dropped = s && s.active && !s.blocked ? s.id : null;
  var wasPlaced = !!s && ((s.originSide || []).indexOf(s.id) !== -1 || s.origin.some(function (row) { return row.indexOf(s.id) !== -1; }));
  var result = sidebarAnimatedFinish.apply(this, arguments);
  if (!dropped || reducedMotion()) return result;
  var card = document.querySelector('.qx-widget[data-widget="' + cssIdent(dropped) + '"]');
  if (!card || typeof card.animate !== 'function') return result;
  var frames = wasPlaced
    ? [{ transform: 'scale(0.97)' }, { transform: 'scale(1.01)', offset: 0.6 }, { transform: 'none' }]
    : [{ opacity: 0, transform: 'scale(0.9)' }, { opacity: 1, transform: 'scale(1.015)', offset: 0.6 }, { opacity: 1, transform: 'none' }];
  card.animate(frames, { duration: wasPlaced ? 320 : 420, easing: 'cubic-bezier(.22,1,.36,1)' });
  return result;
};

var sidebarCleanupDrag = cleanupWidgetDrag;
cleanupWidgetDrag = function () {
  clearRailBlocked(null);
  return sidebarCleanupDrag.apply(this, arguments);
};

// Near the top or bottom of a sidebar fixed in place, the sidebar itself scrolls (up to 18 px a
// frame, deeper into the 70 px band is faster); elsewhere the window does.
autoScrollWidgetDrag = function () {
  var s = dragSession;
  if (!s || !s.active) return;
  var rail = railAt(s.x, s.y);
  if (rail && getComputedStyle(rail).position === 'fixed') {
    var box = rail.getBoundingClientRect();
    var band = 70;
    var step = 0;
    if (s.y < box.top + band) step = -18 * (box.top + band - s.y) / band;
    else if (s.y > box.bottom - band) step = 18 * (s.y - box.bottom + band) / band;
    if (step) {
      var before = rail.scrollTop;
      rail.scrollTop += step;
      if (rail.scrollTop !== before) previewWidgetAt(s.x, s.y);
    }
    return;
  }
  var speed = dragScrollSpeed(s.y, window.innerHeight);
  if (speed) window.scrollBy(0, speed);
};

// ---- Browser drops -----------------------------------------------------------------------------

function dropIntoSidebar(event, target) {
  if (event) event.preventDefault();
  if (!dashboardUi.editing) return;
  var id = nativeDropId(event);
  if (!id || !sidebarEligible(id) || id === target) return;
  var after = false;
  var card = target && event && event.target && event.target.closest ? event.target.closest('[data-widget]') : null;
  if (card) {
    var box = card.getBoundingClientRect();
    after = event.clientY > box.top + box.height / 2;
  }
  var placed = sidebarPlacement(getWidgetRows(), sidebarIds(), id, target, after);
  commitSurfaces(placed.rows, placed.side);
  dashboardUi.dragged = null;
  renderDashboard();
}

var sidebarDropWidget = dropWidget;
dropWidget = function (event, target) {
  var onList = event && event.target && event.target.closest ? event.target.closest('.rail-widget-list') : null;
  if (onList) return dropIntoSidebar(event, target);
  return sidebarDropWidget.apply(this, arguments);
};

// ---- Hiding the sidebar ------------------------------------------------------------------------

function applyRailHidden() {
  if (document.body) document.body.classList.toggle('rail-hidden', !!prefs.railHidden);
}

// At desktop widths the sidebar first slides out (0.16 s) and the page is drawn again after it;
// narrower it simply goes, at once.
function toggleRail() {
  prefs.railHidden = !prefs.railHidden;
  savePrefs();
  applyRailHidden();
  var redraw = function () {
    state.restoreFocus = prefs.railHidden ? '.rail-show' : '.rail-hide';
    renderDashboard();
  };
  if (window.innerWidth >= RAIL_FIXED_MIN_WIDTH && !reducedMotion()) setTimeout(redraw, RAIL_SLIDE_MS);
  else redraw();
}

PAGE_ACTIONS['rail-toggle'] = function () { toggleRail(); };

if (typeof document.addEventListener === 'function') applyRailHidden();
