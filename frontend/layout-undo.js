/*
 * layout-undo.js: while customizing, every saved change of the page's layout is a step the
 * trader can take back, one at a time, with the Undo button or Ctrl+Z (Command+Z). The history
 * lasts one visit to customize mode and lives in memory only. It wraps the preferences' save and
 * the page renderer, so it sees every change whichever script made it.
 */

// The layout fields of the preferences, in the order a snapshot holds them.
var UNDO_KEYS = ['widgets', 'rows', 'sizes', 'heights', 'heightPx', 'breaks', 'types', 'stacks', 'chartHidden', 'frameless',
  'layout', 'activeSavedLayout', 'sidebarWidgets'];

// The layout fields of `p` as JSON text, null for an absent one; equal texts are equal layouts.
function layoutUndoSnapshot(p) {
  var out = {};
  UNDO_KEYS.forEach(function (key) {
    out[key] = p && hasOwn(p, key) && p[key] !== undefined ? p[key] : null;
  });
  return JSON.stringify(out);
}

// {context, last, steps}: the page it belongs to, the last snapshot seen, the earlier ones.
var undoHistory = null;
var undoRestoring = false;

function undoContext() {
  return typeof layoutContext === 'function' ? layoutContext() : 'dashboard';
}

function updateUndoButtons() {
  var none = !undoHistory || !undoHistory.steps.length;
  document.querySelectorAll('.undo-btn').forEach(function (button) { button.disabled = none; });
}

function recordLayoutStep() {
  if (dashboardUi.editing && !undoRestoring && undoHistory && undoHistory.context === undoContext()) {
    var now = layoutUndoSnapshot(prefs);
    if (now !== undoHistory.last) {
      undoHistory.steps.push(undoHistory.last);
      undoHistory.last = now;
    }
  }
  updateUndoButtons();
}

function undoLayout() {
  var history = undoHistory;
  if (!history || !history.steps.length) return;
  var snapshot = JSON.parse(history.steps.pop());
  UNDO_KEYS.forEach(function (key) { prefs[key] = snapshot[key]; });
  // Saves made while the page fills itself in during this render belong to this undo.
  undoRestoring = true;
  try {
    savePrefs();
    renderDashboard();
  } finally {
    undoRestoring = false;
  }
  history.last = layoutUndoSnapshot(prefs);
  updateUndoButtons();
}

var UNDO_ICON = '<svg viewBox="0 0 24 24" width="16" height="16" aria-hidden="true" fill="none" stroke="currentColor" stroke-width="1.6"' +
  ' stroke-linecap="round" stroke-linejoin="round"><path d="M9 14L4 9l5-5"/><path d="M4 9h10.5a5.5 5.5 0 0 1 0 11H11"/></svg>';

// An Undo button just before each Wipe button of the customize docks.
function addUndoButtons() {
  document.querySelectorAll('[data-act="layout-wipe"]').forEach(function (wipe) {
    var before = wipe.previousElementSibling;
    if (before && before.classList.contains('undo-btn')) return;
    wipe.insertAdjacentHTML('beforebegin', '<button type="button" class="btn undo-btn" data-act="layout-undo" aria-label="Undo"' +
      ' title="Undo (Ctrl+Z)">' + UNDO_ICON + '</button>');
  });
  updateUndoButtons();
}

var undoSavePrefs = savePrefs;
savePrefs = function () {
  var result = undoSavePrefs.apply(this, arguments);
  recordLayoutStep();
  return result;
};

var undoRenderDashboard = renderDashboard;
renderDashboard = function () {
  var result = undoRenderDashboard.apply(this, arguments);
  if (!dashboardUi.editing) {
    undoHistory = null;
  } else if (!undoHistory || undoHistory.context !== undoContext()) {
    undoHistory = { context: undoContext(), last: layoutUndoSnapshot(prefs), steps: [] };
  }
  addUndoButtons();
  return result;
};

PAGE_ACTIONS['layout-undo'] = function () { undoLayout(); };

// Ctrl+Z or Command+Z (not with Shift) outside any text field takes back a step.
function isTextTarget(el) {
  if (!el || !el.tagName) return false;
  return el.isContentEditable || ['INPUT', 'TEXTAREA', 'SELECT'].indexOf(el.tagName) !== -1;
}

if (typeof document.addEventListener === 'function') {
  document.addEventListener('keydown', function (event) {
    if (!dashboardUi.editing || event.shiftKey || !(event.ctrlKey || event.metaKey)) return;
    if (String(event.key).toLowerCase() !== 'z' || isTextTarget(event.target)) return;
    event.preventDefault();
    undoLayout();
  });
}
