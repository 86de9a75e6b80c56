/*
 * widget-resize.js: how wide and how tall each widget may be. Every widget has a minimum width
 * in columns that the row model honours; stored "span-N" widths are exact. Every row has one
 * height, never under its tallest widget's minimum; a pixel height set for a widget wins over
 * the named heights, and a card gets the height class of its row's pixels.
 */

var SPAN_LIMITS = {
  calendar: 6,
  score: 5,
  strategies: 4, drawdown: 4, accountRules: 4, goalsProgress: 4, 'j-discipline': 4, 'j-mistakes': 4, 'j-mindset': 4,
};

function spanMin(id) {
  return hasOwn(SPAN_LIMITS, id) ? SPAN_LIMITS[id] : 3;
}

function storedSpan(id) {
  var size = prefs.sizes && prefs.sizes[id];
  var m = typeof size === 'string' ? /^span-(\d{1,2})$/.exec(size) : null;
  return m ? Math.min(12, Math.max(1, Number(m[1]))) : null;
}

var resizeWidgetSpan = widgetSpan;
widgetSpan = function (id) {
  var exact = storedSpan(id);
  return exact === null ? resizeWidgetSpan.apply(this, arguments) : exact;
};

// Raises every widget under its minimum, a column at a time from the widget with the most to
// spare; a row whose minimums exceed 12 keeps what it can.
function raiseToMinimums(row, spans) {
  var out = spans.slice();
  row.forEach(function (id, i) {
    while (out[i] < spanMin(id)) {
      var giver = -1;
      var spare = 0;
      row.forEach(function (other, j) {
        if (j === i) return;
        var s = out[j] - spanMin(other);
        if (s > spare) { spare = s; giver = j; }
      });
      if (giver === -1) break;
      out[giver] -= 1;
      out[i] += 1;
    }
  });
  return out;
}

var resizeRowSpans = rowSpans;
rowSpans = function (row) {
  var list = row || [];
  var own = list.map(widgetSpan);
  var sum = own.reduce(function (a, b) { return a + b; }, 0);
  var spans = sum === 12 ? own : resizeRowSpans.apply(this, arguments);
  return raiseToMinimums(list, spans);
};

// ---- Row heights -------------------------------------------------------------------------------

var ROW_MAX = 800;
var ROW_STEP = 20;
var SMALL_ROW_DEFAULT = 240;
var SMALL_WIDGETS = ['daily', 'weekly', 'monthly', 'totalMini', 'commitment'];
var PNL_CHART_WIDGETS = ['daily', 'weekly', 'monthly', 'totalMini'];
var SCROLLING_WIDGETS = ['recent'];
var HEIGHT_MIN = {
  daily: 140, weekly: 140, monthly: 140, totalMini: 140, calendar: 400, recent: 180, scoresOverview: 160,
  timeSession: 360,
  'j-mistakes': function () { return prefs.mistakeInsights === false ? 240 : 320; },
};
var HEIGHT_DEFAULT = { calendar: 600 };
var START_HEIGHT = { timeSession: 360, accountRules: 460, recent: 360, daily: 260, weekly: 260, monthly: 260, totalMini: 260 };
var CONTENT_HEIGHT = ['goals', 'symbols', 'commitment', 'j-discipline', 'streaks', 'direction', 'j-mindset', 'consistency',
  'insight', 'j-coverage', 'accountRules'];
var SIDEBAR_HEIGHT_DEFAULT = { recent: 320 };

// Measured in this session only: content minimums and cut-off minimums per widget.
var contentMin = {};
var fitMin = {};

function chartHidden(id) {
  return !!(prefs.chartHidden && prefs.chartHidden[id]);
}

function figureOnly(id) {
  return chartHidden(id);
}

function contentSized(id) {
  return CONTENT_HEIGHT.indexOf(id) !== -1 || figureOnly(id);
}

function fixedMinHeight(id) {
  var v = HEIGHT_MIN[id];
  return typeof v === 'function' ? v() : v;
}

function widgetMinHeight(id) {
  var base;
  if (contentSized(id)) {
    base = typeof contentMin[id] === 'number' ? contentMin[id] : 180;
  } else {
    var fixed = fixedMinHeight(id);
    base = typeof fixed === 'number' ? fixed : (SMALL_WIDGETS.indexOf(id) !== -1 ? 180 : 360);
  }
  if (SCROLLING_WIDGETS.indexOf(id) !== -1) return base;
  var fit = fitMin[id] && typeof fitMin[id].px === 'number' ? fitMin[id].px : 0;
  return Math.max(base, fit);
}

function rowMinHeight(row) {
  return (row || []).reduce(function (m, id) { return Math.max(m, widgetMinHeight(id)); }, 0);
}

function heightClass(px) {
  if (px < 300) return 'mini';
  if (px < 410) return 'compact';
  if (px < 540) return 'normal';
  return 'tall';
}

var resizeRowHeight = rowHeight;
rowHeight = function (row) {
  var list = row || [];
  var min = rowMinHeight(list);
  var stored = list.filter(function (id) {
    return !figureOnly(id) && prefs.heightPx && typeof prefs.heightPx[id] === 'number' && isFinite(prefs.heightPx[id]);
  }).map(function (id) { return prefs.heightPx[id]; });
  if (stored.length) return Math.min(ROW_MAX, Math.max(min, Math.max.apply(null, stored)));
  var named = list.filter(function (id) { return CONTENT_HEIGHT.indexOf(id) === -1 && !figureOnly(id); });
  if (!named.length) return min;
  if (named.every(function (id) { return SMALL_WIDGETS.indexOf(id) !== -1; })) return Math.max(min, SMALL_ROW_DEFAULT);
  var h = Math.max(min, resizeRowHeight.call(this, named));
  list.forEach(function (id) { if (HEIGHT_DEFAULT[id]) h = Math.max(h, HEIGHT_DEFAULT[id]); });
  return h;
};

var HEIGHT_CLASSES = ['height-mini', 'height-compact', 'height-normal', 'height-tall'];

// After every placement each card carries the height class of its row's pixels.
var resizeApplyRows = applyRowsToDOM;
applyRowsToDOM = function (rows) {
  var result = resizeApplyRows.apply(this, arguments);
  var grid = dashboardGrid();
  if (!grid) return result;
  (rows || []).forEach(function (row) {
    var name = heightClass(rowHeight(row));
    row.forEach(function (id) {
      var card = gridCard(grid, id);
      if (!card) return;
      HEIGHT_CLASSES.forEach(function (c) { card.classList.remove(c); });
      if (name === 'mini') card.classList.add('height-compact', 'height-mini');
      else card.classList.add('height-' + name);
    });
  });
  return result;
};

// ---- Moving the edge between two widgets -------------------------------------------------------

function sumOf(list) {
  return list.reduce(function (a, b) { return a + b; }, 0);
}

// Where the edge after widget `index` lies (columns from the row start) and how far it may move:
// every widget keeps its minimum; the range always holds the current edge.
function resizeRange(row, spans, index) {
  var edge = sumOf(spans.slice(0, index + 1));
  var low = sumOf(row.slice(0, index + 1).map(spanMin));
  var high = sumOf(spans) - sumOf(row.slice(index + 1).map(spanMin));
  return { edge: edge, min: Math.min(low, edge), max: Math.max(high, edge) };
}

// The widths with the edge after `index` moved to `edge`: the widget on the growing side takes
// columns from the widgets on the other side, nearest first, each down to its minimum.
function spansForEdge(row, spans, index, edge) {
  var out = spans.slice();
  var d = edge - sumOf(spans.slice(0, index + 1));
  if (!d) return out;
  var need = Math.abs(d);
  var grower = d > 0 ? index : index + 1;
  var givers = [];
  if (d > 0) for (var j = index + 1; j < row.length; j++) givers.push(j);
  else for (var k = index; k >= 0; k--) givers.push(k);
  givers.forEach(function (g) {
    if (!need) return;
    var give = Math.min(need, Math.max(0, out[g] - spanMin(row[g])));
    out[g] -= give;
    out[grower] += give;
    need -= give;
  });
  return out;
}

function clampTo(value, low, high) {
  return Math.min(high, Math.max(low, value));
}

// Stores the row's widths with the edge after `index` at `edge` and draws the page again.
function commitRowSpans(row, index, edge) {
  var spans = rowSpans(row);
  var range = resizeRange(row, spans, index);
  var next = spansForEdge(row, spans, index, clampTo(Math.round(edge), range.min, range.max));
  if (!isPlainObject(prefs.sizes)) prefs.sizes = {};
  row.forEach(function (id, i) { prefs.sizes[id] = 'span-' + next[i]; });
  prefs.activeSavedLayout = null;
  saveRows(getWidgetRows());
  renderDashboard();
  return next;
}

function announceResize() {
  var event;
  try {
    event = new Event('widget-resized');
  } catch (_) {
    event = document.createEvent('Event');
    event.initEvent('widget-resized', false, false);
  }
  document.dispatchEvent(event);
}

// A width drag as plain state: the edge follows the pointer in whole columns from the widths the
// drag started with; `moved` remembers that the edge left its start at some point.
function startSpanDrag(row, index, spans, x, column) {
  var range = resizeRange(row, spans, index);
  return { row: row.slice(), index: index, spans: spans.slice(), range: range, startX: x, column: column || 1,
    startEdge: range.edge, edge: range.edge, moved: false };
}

// Moves the drag to pointer x; true when the edge changed.
function moveSpanDrag(drag, x) {
  var edge = clampTo(drag.startEdge + Math.round((x - drag.startX) / drag.column), drag.range.min, drag.range.max);
  if (edge === drag.edge) return false;
  drag.edge = edge;
  drag.moved = true;
  return true;
}

// What the release does: store the new widths only when the edge ends elsewhere; tell the page a
// resize happened whenever the edge moved at all.
function endSpanDrag(drag) {
  return { store: drag.edge !== drag.startEdge, notify: drag.moved };
}

// ---- Boxes inside the grid ---------------------------------------------------------------------

// An element's box inside the grid from layout offsets, which transforms (an entrance, a glide)
// do not change.
function gridBox(el, grid) {
  var left = 0;
  var top = 0;
  var node = el;
  while (node && node !== grid) {
    left += node.offsetLeft || 0;
    top += node.offsetTop || 0;
    var parent = node.offsetParent;
    if (parent && parent !== grid && grid.contains(parent)) {
      left += parent.clientLeft || 0;
      top += parent.clientTop || 0;
    }
    if (!parent || !grid.contains(parent)) {
      if (parent !== grid) {
        var g = grid.getBoundingClientRect();
        var p = parent ? parent.getBoundingClientRect() : { left: 0, top: 0 };
        left += p.left - g.left - (grid.clientLeft || 0);
        top += p.top - g.top - (grid.clientTop || 0);
      }
      break;
    }
    node = parent;
  }
  return { left: left, top: top, width: el.offsetWidth, height: el.offsetHeight,
    right: left + el.offsetWidth, bottom: top + el.offsetHeight };
}

// ---- Gliding a step ----------------------------------------------------------------------------

var RESIZE_GLIDE_MS = 160;
var RESIZE_EASING = 'cubic-bezier(.2,.8,.2,1)';

function canGlide() {
  return !reducedMotion() && typeof Element !== 'undefined' && typeof Element.prototype.animate === 'function';
}

// Runs `apply` (one step of a resize) so that the elements and the handle slide from where they
// are on screen now to their new places.
function glideResize(elements, handle, apply) {
  if (!canGlide()) return apply();
  var list = (elements || []).filter(Boolean);
  var before = list.map(function (el) { return el.getBoundingClientRect(); });
  var handleBefore = handle ? handle.getBoundingClientRect() : null;
  list.forEach(function (el) {
    if (el.resizeGlide) el.resizeGlide.cancel();
    el.resizeGlide = null;
  });
  if (handle && handle.resizeGlide) handle.resizeGlide.cancel();
  var result = apply();
  list.forEach(function (el, i) {
    var old = before[i];
    var now = el.getBoundingClientRect();
    if (!now.width || (old.left === now.left && old.width === now.width && old.height === now.height)) return;
    var sx = old.width / now.width;
    var sy = now.height ? old.height / now.height : 1;
    el.resizeGlide = el.animate([
      { transformOrigin: 'top left', transform: 'translate(' + (old.left - now.left) + 'px,' + (old.top - now.top) + 'px) scale(' + sx + ',' + sy + ')' },
      { transformOrigin: 'top left', transform: 'none' },
    ], { duration: RESIZE_GLIDE_MS, easing: RESIZE_EASING });
  });
  if (handle && handleBefore) {
    var at = handle.getBoundingClientRect();
    var dx = handleBefore.left - at.left;
    var dy = handleBefore.top - at.top;
    if (dx || dy) {
      handle.resizeGlide = handle.animate([
        { translate: dx + 'px ' + dy + 'px' }, { translate: '0 0' },
      ], { duration: RESIZE_GLIDE_MS, easing: RESIZE_EASING });
    }
  }
  return result;
}

// ---- Width handles -----------------------------------------------------------------------------

var spanDrag = null;
var heightDrag = null;

function rowCards(grid, row) {
  return row.map(function (id) { return gridCard(grid, id); });
}

function spanValueText(row, spans, index) {
  return widgetTitle(row[index]) + ' ' + spans[index] + ' of 12 columns, ' + widgetTitle(row[index + 1]) + ' ' + spans[index + 1];
}

function setSpanHandleValue(handle, row, spans, index, range) {
  handle.setAttribute('aria-valuemin', String(range.min));
  handle.setAttribute('aria-valuemax', String(range.max));
  handle.setAttribute('aria-valuenow', String(sumOf(spans.slice(0, index + 1))));
  handle.setAttribute('aria-valuetext', spanValueText(row, spans, index));
}

function positionSpanHandle(handle, grid, left, right) {
  var a = gridBox(left, grid);
  var b = gridBox(right, grid);
  var top = Math.max(a.top, b.top);
  var bottom = Math.min(a.bottom, b.bottom);
  handle.style.left = ((a.right + b.left) / 2) + 'px';
  handle.style.top = top + 'px';
  handle.style.height = Math.max(0, bottom - top) + 'px';
}

// The handles of one kind already in the grid by key, so that placing them again keeps the one
// that has the focus; whatever is not claimed again is removed.
function handlePool(grid, selector, key) {
  var pool = {};
  grid.querySelectorAll(':scope > ' + selector).forEach(function (el) { pool[el.getAttribute(key)] = el; });
  return {
    take: function (id) {
      var el = hasOwn(pool, id) ? pool[id] : null;
      delete pool[id];
      if (el) return el;
      el = document.createElement('button');
      el.type = 'button';
      return el;
    },
    clear: function () { Object.keys(pool).forEach(function (id) { pool[id].remove(); }); },
  };
}

// A handle in each gap of a row whose edge can move, while customizing.
function placeResizeHandles(rows) {
  var grid = dashboardGrid();
  if (!grid) return;
  var pool = handlePool(grid, '.span-resizer', 'data-left');
  if (dashboardUi.editing) {
    (rows || getWidgetRows()).forEach(function (row) {
      var spans = rowSpans(row);
      var cards = rowCards(grid, row);
      for (var i = 0; i < row.length - 1; i++) {
        var range = resizeRange(row, spans, i);
        if (range.max <= range.min || !cards[i] || !cards[i + 1]) continue;
        var handle = pool.take(row[i]);
        handle.className = 'span-resizer';
        handle.setAttribute('data-left', row[i]);
        handle.setAttribute('data-right', row[i + 1]);
        handle.setAttribute('role', 'separator');
        handle.setAttribute('aria-orientation', 'vertical');
        handle.setAttribute('aria-label', 'Resize ' + widgetTitle(row[i]) + ' and ' + widgetTitle(row[i + 1]) + '; use left and right arrow keys');
        handle.removeAttribute('data-label');
        handle.title = 'Drag to resize';
        setSpanHandleValue(handle, row, spans, i, range);
        if (handle.parentNode !== grid) grid.appendChild(handle);
        positionSpanHandle(handle, grid, cards[i], cards[i + 1]);
      }
    });
  }
  pool.clear();
}

// The grid row holding `id` and its place in it.
function rowOf(id) {
  var rows = getWidgetRows();
  for (var r = 0; r < rows.length; r++) {
    var i = rows[r].indexOf(id);
    if (i !== -1) return { rows: rows, row: rows[r], r: r, index: i };
  }
  return null;
}

function focusHandle(selector) {
  var el = document.querySelector(selector);
  if (el) el.focus({ preventScroll: true });
}

function spanHandleKey(event, handle) {
  var at = rowOf(handle.getAttribute('data-left'));
  if (!at || at.index >= at.row.length - 1) return;
  var spans = rowSpans(at.row);
  var range = resizeRange(at.row, spans, at.index);
  var edge = { ArrowLeft: range.edge - 1, ArrowRight: range.edge + 1, Home: range.min, End: range.max }[event.key];
  if (edge === undefined) return;
  event.preventDefault();
  var id = at.row[at.index];
  commitRowSpans(at.row, at.index, edge);
  focusHandle('.span-resizer[data-left="' + cssIdent(id) + '"]');
}

function gridColumnWidth(grid) {
  var gap = parseFloat(getComputedStyle(grid).columnGap);
  if (!isFinite(gap)) gap = 16;
  return (grid.clientWidth + gap) / 12;
}

function previewSpans(drag, handle) {
  var grid = dashboardGrid();
  if (!grid) return;
  var spans = spansForEdge(drag.row, drag.spans, drag.index, drag.edge);
  var cards = rowCards(grid, drag.row);
  glideResize(cards, handle, function () {
    var start = 1;
    cards.forEach(function (card, i) {
      if (!card) return;
      card.style.setProperty('--widget-span', String(spans[i]));
      card.style.setProperty('--widget-start', String(start));
      start += spans[i];
    });
    setSpanHandleValue(handle, drag.row, spans, drag.index, drag.range);
    handle.setAttribute('data-label', spans[drag.index] + ' | ' + spans[drag.index + 1]);
    if (cards[drag.index] && cards[drag.index + 1]) positionSpanHandle(handle, grid, cards[drag.index], cards[drag.index + 1]);
  });
}

function beginSpanDrag(event, handle) {
  var at = rowOf(handle.getAttribute('data-left'));
  var grid = dashboardGrid();
  if (!at || !grid || at.index >= at.row.length - 1) return;
  event.preventDefault();
  var drag = startSpanDrag(at.row, at.index, rowSpans(at.row), event.clientX, gridColumnWidth(grid));
  drag.handle = handle;
  drag.pointerId = event.pointerId;
  spanDrag = drag;
  handle.classList.add('is-dragging');
  document.body.classList.add('span-resizing');
  try { handle.setPointerCapture(event.pointerId); } catch (_) { /* a synthetic pointer */ }
  previewSpans(drag, handle);
}

function endSpanPointer(commit) {
  var drag = spanDrag;
  if (!drag) return;
  spanDrag = null;
  drag.handle.classList.remove('is-dragging');
  document.body.classList.remove('span-resizing');
  var outcome = endSpanDrag(drag);
  if (commit && outcome.store) commitRowSpans(drag.row, drag.index, drag.edge);
  else applyRowsToDOM(getWidgetRows());
  if (commit && outcome.notify) announceResize();
}

// ---- Height handles ----------------------------------------------------------------------------

function heightName(px) {
  var name = heightClass(px);
  return name === 'mini' ? 'compact' : name;
}

// Stores one height for every widget of the row and draws the page again.
function commitRowHeight(row, px) {
  var h = Math.min(ROW_MAX, Math.max(rowMinHeight(row), Math.round(Number(px) / ROW_STEP) * ROW_STEP));
  if (!isPlainObject(prefs.heightPx)) prefs.heightPx = {};
  if (!isPlainObject(prefs.heights)) prefs.heights = {};
  row.forEach(function (id) {
    prefs.heightPx[id] = h;
    prefs.heights[id] = heightName(h);
  });
  prefs.activeSavedLayout = null;
  saveRows(getWidgetRows());
  renderDashboard();
  return h;
}

function setCardHeight(card, px) {
  card.style.setProperty('--row-height', px + 'px');
  HEIGHT_CLASSES.forEach(function (c) { card.classList.remove(c); });
  var name = heightClass(px);
  if (name === 'mini') card.classList.add('height-compact', 'height-mini');
  else card.classList.add('height-' + name);
}

function setRowHandleValue(handle, min, px) {
  handle.setAttribute('aria-valuemin', String(min));
  handle.setAttribute('aria-valuemax', String(ROW_MAX));
  handle.setAttribute('aria-valuenow', String(px));
  handle.setAttribute('aria-valuetext', px + ' pixels');
}

function positionRowHandle(handle, grid, cards) {
  var boxes = cards.filter(Boolean).map(function (c) { return gridBox(c, grid); });
  if (!boxes.length) return;
  var left = Math.min.apply(null, boxes.map(function (b) { return b.left; }));
  var right = Math.max.apply(null, boxes.map(function (b) { return b.right; }));
  var bottom = Math.max.apply(null, boxes.map(function (b) { return b.bottom; }));
  var gap = parseFloat(getComputedStyle(grid).rowGap);
  handle.style.left = left + 'px';
  handle.style.top = (bottom + (isFinite(gap) ? gap : 16) / 2) + 'px';
  handle.style.width = (right - left) + 'px';
}

// A handle under each row while customizing; rows holding a locked block have none.
function placeHeightHandles(rows) {
  var grid = dashboardGrid();
  if (!grid) return;
  var pool = handlePool(grid, '.row-resizer', 'data-resize');
  if (dashboardUi.editing) {
    (rows || getWidgetRows()).forEach(function (row, r) {
      if (!row.length || row.some(isLockedWidget)) return;
      var cards = rowCards(grid, row);
      if (!cards.some(Boolean)) return;
      var handle = pool.take(row[0]);
      handle.className = 'row-resizer';
      handle.setAttribute('data-row', String(r));
      handle.setAttribute('data-resize', row[0]);
      handle.setAttribute('role', 'separator');
      handle.setAttribute('aria-orientation', 'horizontal');
      handle.setAttribute('aria-label', 'Row height for ' + row.map(widgetTitle).join(', ') + '; use up and down arrow keys');
      handle.removeAttribute('data-label');
      handle.title = 'Drag to change the row height';
      setRowHandleValue(handle, rowMinHeight(row), rowHeight(row));
      if (handle.parentNode !== grid) grid.appendChild(handle);
      positionRowHandle(handle, grid, cards);
    });
  }
  pool.clear();
}

// The height a key asks for: Up lowers, Down raises by a step; Home the minimum, End the most.
function heightForKey(key, current, min) {
  if (key === 'ArrowUp') return current - ROW_STEP;
  if (key === 'ArrowDown') return current + ROW_STEP;
  if (key === 'Home') return min;
  if (key === 'End') return ROW_MAX;
  return null;
}

function rowHandleKey(event, handle) {
  var id = handle.getAttribute('data-resize');
  var at = rowOf(id);
  if (!at) return;
  var px = heightForKey(event.key, rowHeight(at.row), rowMinHeight(at.row));
  if (px === null) return;
  event.preventDefault();
  commitRowHeight(at.row, px);
  focusHandle('.row-resizer[data-resize="' + cssIdent(id) + '"]');
}

// The nearest ancestor that scrolls vertically, else the page.
function verticalScroller(el) {
  for (var node = el && el.parentElement; node && node !== document.body; node = node.parentElement) {
    var oy = getComputedStyle(node).overflowY;
    if ((oy === 'auto' || oy === 'scroll') && node.scrollHeight > node.clientHeight) return node;
  }
  return document.scrollingElement || document.documentElement;
}

function scrollerView(el) {
  if (el === document.scrollingElement || el === document.documentElement) return { top: 0, bottom: window.innerHeight };
  var box = el.getBoundingClientRect();
  return { top: box.top, bottom: box.bottom };
}

// Rounds to a step and keeps between the row's minimum and the most a row may be.
function dragHeight(drag, y) {
  var px = drag.startHeight + (y - drag.startY) + (drag.scroller.scrollTop - drag.startScroll);
  return Math.min(ROW_MAX, Math.max(drag.min, Math.round(px / ROW_STEP) * ROW_STEP));
}

// How far a pointer near the top or bottom edge of a view scrolls it per frame (negative: up).
function autoScrollStep(y, top, bottom) {
  var BAND = 60;
  if (y > bottom - BAND) return Math.ceil(Math.min(y - (bottom - BAND), BAND) / BAND * 18);
  if (y < top + BAND) return -Math.ceil(Math.min(top + BAND - y, BAND) / BAND * 18);
  return 0;
}

function previewRowHeight(drag) {
  var px = dragHeight(drag, drag.y);
  if (px === drag.height) return;
  drag.height = px;
  drag.moved = true;
  var grid = dashboardGrid();
  if (!grid) return;
  var cards = rowCards(grid, drag.row);
  glideResize(cards, drag.handle, function () {
    cards.forEach(function (card) { if (card) setCardHeight(card, px); });
    setRowHandleValue(drag.handle, drag.min, px);
    drag.handle.setAttribute('data-label', px + ' px');
    positionRowHandle(drag.handle, grid, cards);
  });
}

function autoScrollRow() {
  var drag = heightDrag;
  if (!drag) return;
  var view = scrollerView(drag.scroller);
  var step = autoScrollStep(drag.y, view.top, view.bottom);
  if (step) {
    var before = drag.scroller.scrollTop;
    drag.scroller.scrollTop = before + step;
    if (drag.scroller.scrollTop !== before) previewRowHeight(drag);
  }
  drag.raf = requestAnimationFrame(autoScrollRow);
}

function beginRowDrag(event, handle) {
  var at = rowOf(handle.getAttribute('data-resize'));
  if (!at) return;
  event.preventDefault();
  at.row.forEach(function (id) { delete fitMin[id]; });
  refreshContentMins();
  var scroller = verticalScroller(handle);
  var h = rowHeight(at.row);
  heightDrag = { row: at.row, handle: handle, startHeight: h, height: h, min: rowMinHeight(at.row), startY: event.clientY,
    y: event.clientY, scroller: scroller, startScroll: scroller.scrollTop, moved: false, pointerId: event.pointerId, raf: 0 };
  handle.classList.add('is-dragging');
  document.body.classList.add('row-resizing');
  try { handle.setPointerCapture(event.pointerId); } catch (_) { /* a synthetic pointer */ }
  heightDrag.raf = requestAnimationFrame(autoScrollRow);
}

function endRowPointer(commit) {
  var drag = heightDrag;
  if (!drag) return;
  heightDrag = null;
  cancelAnimationFrame(drag.raf);
  drag.handle.classList.remove('is-dragging');
  document.body.classList.remove('row-resizing');
  if (commit && drag.height !== drag.startHeight) commitRowHeight(drag.row, drag.height);
  else applyRowsToDOM(getWidgetRows());
  if (commit && drag.moved) announceResize();
}

// ---- The activity sidebar's Recent trades height ------------------------------------------------

var SIDEBAR_SIZED = ['recent'];

function sidebarHeight(id) {
  var stored = isPlainObject(prefs.sidebarHeightPx) ? prefs.sidebarHeightPx[id] : undefined;
  var px = typeof stored === 'number' && isFinite(stored) ? stored : SIDEBAR_HEIGHT_DEFAULT[id];
  return Math.min(ROW_MAX, Math.max(widgetMinHeight(id), px));
}

function commitSidebarHeight(id, px) {
  var h = Math.min(ROW_MAX, Math.max(widgetMinHeight(id), Math.round(Number(px) / ROW_STEP) * ROW_STEP));
  if (!isPlainObject(prefs.sidebarHeightPx)) prefs.sidebarHeightPx = {};
  prefs.sidebarHeightPx[id] = h;
  savePrefs();
  renderDashboard();
  return h;
}

function setRailHandleValue(handle, id, px) {
  setRowHandleValue(handle, widgetMinHeight(id), px);
}

// Recent trades in the sidebar: its own height, and a handle along its bottom while customizing.
function sizeSidebarCard(out, card) {
  var el = out && out.classList ? out : card;
  var id = el && el.getAttribute ? el.getAttribute('data-widget') : null;
  if (!id || SIDEBAR_SIZED.indexOf(id) === -1) return out;
  var px = sidebarHeight(id);
  el.classList.add('rail-sized');
  el.style.setProperty('--rail-height', px + 'px');
  var old = el.querySelector(':scope > .rail-resizer');
  if (old) old.remove();
  if (dashboardUi.editing) {
    var handle = document.createElement('button');
    handle.type = 'button';
    handle.className = 'rail-resizer';
    handle.setAttribute('data-resize', id);
    handle.setAttribute('role', 'separator');
    handle.setAttribute('aria-orientation', 'horizontal');
    handle.setAttribute('aria-label', 'Height of ' + widgetTitle(id) + '; use up and down arrow keys');
    handle.title = 'Drag to change the height';
    setRailHandleValue(handle, id, px);
    el.appendChild(handle);
  }
  return out;
}

if (typeof decorateSidebarWidget === 'function') {
  var resizeDecorateSidebar = decorateSidebarWidget;
  decorateSidebarWidget = function (card) {
    return sizeSidebarCard(resizeDecorateSidebar.apply(this, arguments) || card, card);
  };
}

var railDrag = null;

function railHandleKey(event, handle) {
  var id = handle.getAttribute('data-resize');
  var px = heightForKey(event.key, sidebarHeight(id), widgetMinHeight(id));
  if (px === null) return;
  event.preventDefault();
  commitSidebarHeight(id, px);
  focusHandle('.rail-resizer[data-resize="' + cssIdent(id) + '"]');
}

function beginRailDrag(event, handle) {
  var id = handle.getAttribute('data-resize');
  var card = handle.closest('[data-widget]');
  if (!card) return;
  event.preventDefault();
  var h = sidebarHeight(id);
  railDrag = { id: id, card: card, handle: handle, startHeight: h, height: h, startY: event.clientY, pointerId: event.pointerId };
  handle.classList.add('is-dragging');
  document.body.classList.add('row-resizing');
  try { handle.setPointerCapture(event.pointerId); } catch (_) { /* a synthetic pointer */ }
}

function moveRailDrag(y) {
  var drag = railDrag;
  var px = Math.min(ROW_MAX, Math.max(widgetMinHeight(drag.id), Math.round((drag.startHeight + y - drag.startY) / ROW_STEP) * ROW_STEP));
  if (px === drag.height) return;
  drag.height = px;
  drag.card.style.setProperty('--rail-height', px + 'px');
  setRailHandleValue(drag.handle, drag.id, px);
  drag.handle.setAttribute('data-label', px + ' px');
  if (typeof fitRecentTrades === 'function') fitRecentTrades();
}

function endRailPointer(commit) {
  var drag = railDrag;
  if (!drag) return;
  railDrag = null;
  drag.handle.classList.remove('is-dragging');
  document.body.classList.remove('row-resizing');
  if (commit && drag.height !== drag.startHeight) commitSidebarHeight(drag.id, drag.height);
  else renderDashboard();
}

// ---- Handle events (delegated) -----------------------------------------------------------------

function resizeHandleOf(event) {
  var t = event.target;
  return t && t.closest ? t.closest('.span-resizer, .row-resizer, .rail-resizer') : null;
}

function primaryPointer(event) {
  return typeof event.button !== 'number' || event.button === 0 || event.button === -1;
}

function anyResizeDrag() {
  return !!(spanDrag || heightDrag || railDrag);
}

function bindResizeHandles() {
  // Capture phase: a handle inside a card must not start the card's own drag.
  document.addEventListener('pointerdown', function (event) {
    var handle = resizeHandleOf(event);
    if (!handle || !dashboardUi.editing || anyResizeDrag() || !primaryPointer(event)) return;
    event.stopPropagation();
    if (handle.classList.contains('span-resizer')) beginSpanDrag(event, handle);
    else if (handle.classList.contains('row-resizer')) beginRowDrag(event, handle);
    else beginRailDrag(event, handle);
  }, true);
  document.addEventListener('pointermove', function (event) {
    if (spanDrag && event.pointerId === spanDrag.pointerId) {
      if (moveSpanDrag(spanDrag, event.clientX)) previewSpans(spanDrag, spanDrag.handle);
    } else if (heightDrag && event.pointerId === heightDrag.pointerId) {
      heightDrag.y = event.clientY;
      previewRowHeight(heightDrag);
    } else if (railDrag && event.pointerId === railDrag.pointerId) {
      moveRailDrag(event.clientY);
    }
  });
  var end = function (commit) {
    return function (event) {
      if (spanDrag && event.pointerId === spanDrag.pointerId) endSpanPointer(commit);
      else if (heightDrag && event.pointerId === heightDrag.pointerId) endRowPointer(commit);
      else if (railDrag && event.pointerId === railDrag.pointerId) endRailPointer(commit);
    };
  };
  document.addEventListener('pointerup', end(true));
  document.addEventListener('pointercancel', end(false));
  document.addEventListener('lostpointercapture', function (event) {
    if (event.target && event.target.classList && event.target.classList.contains('is-dragging')) end(false)(event);
  });
  document.addEventListener('keydown', function (event) {
    if (anyResizeDrag()) {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      event.stopPropagation();
      endSpanPointer(false);
      endRowPointer(false);
      endRailPointer(false);
      return;
    }
    var handle = resizeHandleOf(event);
    if (!handle || !dashboardUi.editing) return;
    if (handle.classList.contains('span-resizer')) spanHandleKey(event, handle);
    else if (handle.classList.contains('row-resizer')) rowHandleKey(event, handle);
    else railHandleKey(event, handle);
  }, true);
  window.addEventListener('resize', function () {
    if (dashboardUi.editing) scheduleHandles();
    requestAnimationFrame(function () { remeasureRows(); });
  });
  if (document.fonts && document.fonts.ready && typeof document.fonts.ready.then === 'function') {
    document.fonts.ready.then(function () { remeasureRows(); });
  }
}

// ---- Keeping handles in place ------------------------------------------------------------------

var handleFrame = 0;
var sizeWatch = null;

function placeAllHandles() {
  handleFrame = 0;
  if (anyResizeDrag() || !dashboardUi.editing || dashboardUi.dragged) return;
  var rows = getWidgetRows();
  placeResizeHandles(rows);
  placeHeightHandles(rows);
}

// Places every handle again in the next frame, once however often it is asked.
function scheduleHandles() {
  if (handleFrame || anyResizeDrag()) return;
  handleFrame = requestAnimationFrame(placeAllHandles);
}

function watchGridSizes(grid) {
  if (sizeWatch) sizeWatch.disconnect();
  sizeWatch = null;
  if (!grid || !dashboardUi.editing || typeof ResizeObserver !== 'function') return;
  sizeWatch = new ResizeObserver(function () { scheduleHandles(); });
  sizeWatch.observe(grid);
  grid.querySelectorAll(':scope > [data-widget]').forEach(function (card) { sizeWatch.observe(card); });
  if (!grid.resizeEndsBound) {
    grid.resizeEndsBound = true;
    ['transitionend', 'animationend'].forEach(function (type) {
      grid.addEventListener(type, function (event) {
        if (dashboardUi.editing && event.target && event.target.matches && event.target.matches('.dashboard-grid > [data-widget]')) scheduleHandles();
      });
    });
  }
}

// ---- Measuring content -------------------------------------------------------------------------

var PNL_FIGURE = '.chart-summary, .hero';
var insightRowPx = 90;

function px(value) {
  var n = parseFloat(value);
  return isFinite(n) ? n : 0;
}

// The span of a box's children from the highest top to the lowest bottom, with the box's own
// padding, measured from the box's top: for content that is stretched and centred.
function contentExtentEnd(box) {
  var kids = Array.prototype.filter.call(box.children, function (el) { return el.getClientRects().length > 0; });
  var style = getComputedStyle(box);
  var top = box.getBoundingClientRect().top;
  if (!kids.length) return top + px(style.paddingTop) + px(style.paddingBottom);
  var high = Infinity;
  var low = -Infinity;
  kids.forEach(function (el) {
    var r = el.getBoundingClientRect();
    high = Math.min(high, r.top);
    low = Math.max(low, r.bottom);
  });
  return top + (low - high) + px(style.paddingTop) + px(style.paddingBottom);
}

function lowestChildBottom(box) {
  var low = box.getBoundingClientRect().top;
  Array.prototype.forEach.call(box.children, function (el) {
    if (!el.getClientRects().length || getComputedStyle(el).position === 'absolute') return;
    low = Math.max(low, el.getBoundingClientRect().bottom);
  });
  return low;
}

// Where the content of a content-sized card ends, in screen coordinates; null when unknown.
var CONTENT_END = {
  pnl: function (card, body, id) {
    var figure = body.querySelector(PNL_FIGURE);
    if (!figure) return null;
    if (!figureOnly(id)) return figure.getBoundingClientRect().bottom;
    var scale = card.offsetHeight ? card.getBoundingClientRect().height / card.offsetHeight : 1;
    return body.getBoundingClientRect().top + px(getComputedStyle(body).paddingTop) * scale + figure.getBoundingClientRect().height;
  },
  consistency: function (card, body) {
    return lowestChildBottom(body) + 8;
  },
  insight: function (card, body) {
    var end = lowestChildBottom(body);
    var none = body.querySelector('.insight-none');
    if (none && none.getClientRects().length && getComputedStyle(none).position !== 'absolute') end -= none.getBoundingClientRect().height;
    var shown = body.querySelector('.insight-finding:not(.is-filtered)');
    if (shown) insightRowPx = shown.getBoundingClientRect().height || insightRowPx;
    var hidden = body.querySelectorAll('.insight-finding.is-filtered');
    Array.prototype.forEach.call(hidden, function (el) {
      if (!el.getClientRects().length || getComputedStyle(el).display === 'none') end += insightRowPx;
    });
    return end;
  },
  symbols: function (card, body) {
    var rows = body.querySelectorAll('tbody tr');
    var first = rows[0];
    if (!first) return lowestChildBottom(body);
    var r = first.getBoundingClientRect();
    return r.top + r.height * rows.length;
  },
  accountRules: function (card, body) {
    var low = body.getBoundingClientRect().top;
    body.querySelectorAll(':scope > *, :scope > * > *').forEach(function (el) {
      if (el.closest('.rule-violations, .rules-violations') || !el.getClientRects().length) return;
      if (el.parentElement !== body && el.parentElement.parentElement !== body) return;
      low = Math.max(low, el.getBoundingClientRect().bottom);
    });
    return low;
  },
  stretched: function (card, body) {
    return contentExtentEnd(body);
  },
  block: function (card, body) {
    return lowestChildBottom(body);
  },
};

var STRETCHED_CONTENT = ['commitment', 'j-discipline', 'streaks', 'direction', 'j-coverage'];

function contentEnd(id, card) {
  var body = card.querySelector('.widget-body');
  if (!body) return null;
  if (PNL_CHART_WIDGETS.indexOf(id) !== -1) return CONTENT_END.pnl(card, body, id);
  if (hasOwn(CONTENT_END, id)) return CONTENT_END[id](card, body);
  if (STRETCHED_CONTENT.indexOf(id) !== -1) return CONTENT_END.stretched(card, body);
  return CONTENT_END.block(card, body);
}

// Measures every content-sized card on the grid; true when a minimum changed.
function refreshContentMins() {
  var grid = dashboardGrid();
  if (!grid) return false;
  var changed = false;
  grid.querySelectorAll(':scope > [data-widget]').forEach(function (card) {
    var id = card.getAttribute('data-widget');
    if (!contentSized(id) || !card.offsetHeight) return;
    var end = contentEnd(id, card);
    if (end === null || !isFinite(end)) return;
    var box = card.getBoundingClientRect();
    var scale = box.height / card.offsetHeight || 1;
    var style = getComputedStyle(card);
    var min = Math.min(ROW_MAX, Math.ceil((end - box.top) / scale + px(style.paddingBottom) + px(style.borderBottomWidth)));
    if (contentMin[id] !== min) {
      contentMin[id] = min;
      changed = true;
    }
  });
  return changed;
}

// Raises the minimum of a card whose content is cut off; true when a minimum changed.
function measureFitMins() {
  var grid = dashboardGrid();
  if (!grid || dashboardUi.editing) return false;
  var changed = false;
  grid.querySelectorAll(':scope > [data-widget]').forEach(function (card) {
    var id = card.getAttribute('data-widget');
    if (PNL_CHART_WIDGETS.indexOf(id) !== -1 || SCROLLING_WIDGETS.indexOf(id) !== -1) {
      if (fitMin[id]) { delete fitMin[id]; changed = true; }
      return;
    }
    if (!card.offsetHeight) return;
    var span = card.style.getPropertyValue('--widget-span');
    if (fitMin[id] && fitMin[id].span !== span) { delete fitMin[id]; changed = true; }
    var body = card.querySelector('.widget-body');
    if (!body) return;
    var overflow = body.scrollHeight - body.clientHeight;
    if (overflow <= 1) return;
    var need = Math.min(ROW_MAX, Math.ceil(card.offsetHeight + overflow));
    if (need > (fitMin[id] ? fitMin[id].px : 0)) {
      fitMin[id] = { px: need, span: span };
      changed = true;
    }
  });
  return changed;
}

function measureRows() {
  var a = refreshContentMins();
  var b = measureFitMins();
  return a || b;
}

function remeasureRows() {
  if (anyResizeDrag() || !dashboardGrid()) return;
  if (measureRows()) applyRowsToDOM(getWidgetRows());
}

// ---- Wrappers, from the first applied to the last ----------------------------------------------

// Keeping named heights: the base save names only rows of exactly 360, 460 or 600 px; a widget
// that lost its name that way gets it back before the preferences are written (once).
var resizeKeepNames = saveRows;
saveRows = function () {
  var before = isPlainObject(prefs.heights) ? Object.assign({}, prefs.heights) : {};
  var write = savePrefs;
  savePrefs = function () {
    if (!isPlainObject(prefs.heights)) prefs.heights = {};
    (prefs.widgets || []).forEach(function (id) {
      if (hasOwn(before, id) && !hasOwn(prefs.heights, id)) prefs.heights[id] = before[id];
    });
    return write.apply(this, arguments);
  };
  try {
    return resizeKeepNames.apply(this, arguments);
  } finally {
    savePrefs = write;
  }
};

var resizeResetPx = resetDashboard;
resetDashboard = function () {
  prefs.heightPx = {};
  return resizeResetPx.apply(this, arguments);
};

var resizeHandlesApply = applyRowsToDOM;
applyRowsToDOM = function (rows) {
  var result = resizeHandlesApply.apply(this, arguments);
  if (!anyResizeDrag()) {
    placeResizeHandles(rows);
    placeHeightHandles(rows);
  }
  return result;
};

var resizeWatchApply = applyRowsToDOM;
applyRowsToDOM = function () {
  var result = resizeWatchApply.apply(this, arguments);
  watchGridSizes(dashboardGrid());
  return result;
};

var resizeResetSidebar = resetDashboard;
resetDashboard = function () {
  prefs.sidebarHeightPx = {};
  return resizeResetSidebar.apply(this, arguments);
};

// Content measurement after each placement: at most three more rounds while something changed.
var resizeMeasureApply = applyRowsToDOM;
applyRowsToDOM = function (rows) {
  var result = resizeMeasureApply.apply(this, arguments);
  if (!dashboardGrid() || anyResizeDrag()) return result;
  for (var round = 0; round < 3 && measureRows(); round++) resizeMeasureApply.call(this, rows);
  return result;
};

// An adding operation in progress: what was on the grid and in the sidebar, and each grid
// widget's row height, before it.
var heightOp = null;

function gridHeightsNow() {
  var out = {};
  getWidgetRows().forEach(function (row) {
    var h = rowHeight(row);
    row.forEach(function (id) { out[id] = h; });
  });
  return out;
}

function noteHeightOp() {
  return {
    grid: [].concat.apply([], getWidgetRows()),
    side: Array.isArray(prefs.sidebarWidgets) ? prefs.sidebarWidgets.slice() : [],
    heights: gridHeightsNow(),
  };
}

function startHeight(id) {
  if (PNL_CHART_WIDGETS.indexOf(id) !== -1) return 260;
  return hasOwn(START_HEIGHT, id) ? START_HEIGHT[id] : 0;
}

// Added widgets start at their start height; their new row mates keep the height they had.
var resizeAddedSave = saveRows;
saveRows = function (rows) {
  var op = heightOp;
  if (op) {
    if (!isPlainObject(prefs.heightPx)) prefs.heightPx = {};
    if (!isPlainObject(prefs.heights)) prefs.heights = {};
    (rows || []).forEach(function (row) {
      var added = (row || []).filter(function (id) { return op.grid.indexOf(id) === -1; });
      if (!added.length) return;
      row.forEach(function (id) {
        if (added.indexOf(id) !== -1 || hasOwn(prefs.heightPx, id) || !hasOwn(op.heights, id)) return;
        prefs.heightPx[id] = op.heights[id];
      });
      added.forEach(function (id) {
        if (PNL_CHART_WIDGETS.indexOf(id) !== -1) {
          ['chartHidden', 'frameless'].forEach(function (key) { if (isPlainObject(prefs[key])) delete prefs[key][id]; });
          if (!isPlainObject(prefs.types)) prefs.types = {};
          prefs.types[id] = 'line';
        }
        var h = Math.max(widgetMinHeight(id), startHeight(id));
        prefs.heightPx[id] = h;
        prefs.heights[id] = heightName(h);
      });
    });
    (Array.isArray(prefs.sidebarWidgets) ? prefs.sidebarWidgets : []).forEach(function (id) {
      if (op.side.indexOf(id) !== -1 || !hasOwn(SIDEBAR_HEIGHT_DEFAULT, id)) return;
      if (!isPlainObject(prefs.sidebarHeightPx)) prefs.sidebarHeightPx = {};
      prefs.sidebarHeightPx[id] = Math.max(widgetMinHeight(id), SIDEBAR_HEIGHT_DEFAULT[id]);
    });
  }
  return resizeAddedSave.apply(this, arguments);
};

function markAdding(base) {
  return function () {
    var outer = heightOp;
    heightOp = noteHeightOp();
    try {
      return base.apply(this, arguments);
    } finally {
      heightOp = outer;
    }
  };
}

addWidget = markAdding(addWidget);
finishWidgetPointer = markAdding(finishWidgetPointer);
dropWidget = markAdding(dropWidget);

function sortedMates(rows, id) {
  for (var r = 0; r < (rows || []).length; r++) {
    if (rows[r].indexOf(id) !== -1) return rows[r].filter(function (w) { return w !== id; }).sort();
  }
  return null;
}

// A moved widget beside other widgets than before drops its heights.
var movingWidget = null;

var resizeMovedSave = saveRows;
saveRows = function (rows) {
  var m = movingWidget;
  if (m && m.mates) {
    var after = sortedMates(rows, m.id);
    if (after && after.join('\n') !== m.mates.join('\n')) {
      if (isPlainObject(prefs.heightPx)) delete prefs.heightPx[m.id];
      if (isPlainObject(prefs.heights)) delete prefs.heights[m.id];
    }
  }
  return resizeMovedSave.apply(this, arguments);
};

// While a drag previews, a widget that changed rows is placed without its stored heights.
var resizePreviewApply = applyRowsToDOM;
applyRowsToDOM = function (rows) {
  var s = typeof dragSession === 'object' ? dragSession : null;
  if (!s || !s.id || !s.origin) return resizePreviewApply.apply(this, arguments);
  var before = sortedMates(s.origin, s.id);
  var after = sortedMates(rows, s.id);
  if (!before || !after || before.join('\n') === after.join('\n')) return resizePreviewApply.apply(this, arguments);
  var px = prefs.heightPx ? prefs.heightPx[s.id] : undefined;
  var name = prefs.heights ? prefs.heights[s.id] : undefined;
  if (prefs.heightPx) delete prefs.heightPx[s.id];
  if (prefs.heights) delete prefs.heights[s.id];
  try {
    return resizePreviewApply.apply(this, arguments);
  } finally {
    if (px !== undefined) prefs.heightPx[s.id] = px;
    if (name !== undefined) prefs.heights[s.id] = name;
  }
};

function markMoving(base, idOf) {
  return function () {
    var outer = movingWidget;
    var id = idOf.apply(this, arguments);
    movingWidget = id ? { id: id, mates: sortedMates(getWidgetRows(), id) } : null;
    try {
      return base.apply(this, arguments);
    } finally {
      movingWidget = outer;
    }
  };
}

finishWidgetPointer = markMoving(finishWidgetPointer, function () { return dragSession ? dragSession.id : null; });
dropWidget = markMoving(dropWidget, function (event) { return nativeDropId(event); });

if (typeof document !== 'undefined' && typeof document.querySelector === 'function') bindResizeHandles();
