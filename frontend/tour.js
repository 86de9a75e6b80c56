/*
 * tour.js: the in-app guides' engine. A guide is a list of chapters, each a list of steps; a step
 * highlights elements of the page with a spotlight and explains them in a tooltip, or waits for
 * the trader to do something and then moves on by itself. The engine never changes the page: when
 * a guide ends, the page stays as the trader left it. The guides themselves live with the screens
 * that run them.
 */

// True when the system setting asks the page to keep still.
function prefersReducedMotion() {
  try {
    return !!(window.matchMedia && window.matchMedia('(prefers-reduced-motion: reduce)').matches);
  } catch (_) {
    return false;
  }
}

var TOUR_PAD = 6;
var TOUR_BLOCKED = ['pointerdown', 'mousedown', 'click', 'dblclick', 'contextmenu', 'pointerup', 'mouseup', 'touchstart'];
var TOUR_SPACE_KEY = '<svg class="tour-space-key" viewBox="0 0 28 14" width="28" height="14" aria-hidden="true" fill="none"' +
  ' stroke="currentColor" stroke-width="1.4" stroke-linecap="round"><rect x="1" y="1" width="26" height="12" rx="3"/>' +
  '<path d="M8 7.5v2h12v-2"/></svg>';
var TOUR_TICK_MS = 250;
var TOUR_WAIT_TRIES = 8;
var TOUR_TIP_WIDTH = 364;

var tourState = freshTourState();

function freshTourState() {
  return {
    layer: null, watch: null, glide: 0, active: false, guide: null, pauseMs: 0, doneAt: 0, chapter: 0, index: -1,
    dir: 1, timer: 0, stepAt: 0, ctx: undefined, skipAfterMs: 10000, waits: 0, tab: null, host: null,
    retry: 0, listeners: null, box: null, shownKey: '',
  };
}

// ---- Helpers for guide authors -----------------------------------------------------------------

// A target: the first element matching `selector` whose text holds `text`.
function findButton(selector, text) {
  return function () {
    var list = document.querySelectorAll(selector);
    for (var i = 0; i < list.length; i++) {
      if (String(list[i].textContent || '').indexOf(text) !== -1) return list[i];
    }
    return null;
  };
}

// The main navigation's button of a tab.
function navTab(tab) {
  return document.querySelector('nav[aria-label="Main navigation"] [data-tab="' + String(tab).replace(/["\\]/g, '') + '"]');
}

// The row of the first trade that can be selected on the Trades page.
function firstTrade() {
  return document.querySelector('tr[data-row], .tp-card[data-row]');
}

// The element's nearest box that scrolls, else the page.
function tourScroller(el) {
  for (var node = el && el.parentElement; node && node !== document.body && node !== document.documentElement; node = node.parentElement) {
    var oy = getComputedStyle(node).overflowY;
    if ((oy === 'auto' || oy === 'scroll') && node.scrollHeight > node.clientHeight) return node;
  }
  return document.scrollingElement || document.documentElement;
}

// ---- Plain rules -------------------------------------------------------------------------------

// Where the tooltip goes beside a highlighted box, in window coordinates: below when there is
// room, else above, else to a side; always inside the window and the hosting dialog.
function tourTipPlace(box, view, tip, hostBox) {
  var width = tip && tip.width ? tip.width : TOUR_TIP_WIDTH;
  var height = tip && tip.height ? tip.height : 0;
  var left;
  var top;
  var side;
  if (box.bottom + 230 <= view.height) {
    side = 'below';
    top = box.bottom + 14;
    left = box.left;
  } else if (box.top > 230) {
    side = 'above';
    top = box.top - 14 - height;
    left = box.left;
  } else {
    side = box.right + 394 <= view.width ? 'right' : 'left';
    left = side === 'right' ? box.right + 14 : box.left - 394;
    top = Math.max(16, Math.min(box.top, view.height - 260));
  }
  var low = 16;
  var high = view.width - width - 16;
  if (hostBox) {
    low = Math.max(low, hostBox.left + 16);
    high = Math.min(high, hostBox.right - width - 16);
  }
  left = Math.max(low, Math.min(left, high));
  return { left: left, top: top, side: side };
}

// How long the spotlight takes to a new step.
function tourGlideMs(scrollDistance, afterFirst) {
  var ms = scrollDistance ? Math.min(900, Math.max(450, 350 + 0.35 * Math.abs(scrollDistance))) : 380;
  return afterFirst ? ms * 1.7 : ms;
}

function tourEase(k) {
  return k < 0.5 ? 4 * k * k * k : 1 - Math.pow(-2 * k + 2, 3) / 2;
}

// The scroll position that centres a box of `top`..`bottom` (content coordinates relative to the
// view's top) in a view `height` tall; null when it already shows well.
function tourScrollTarget(top, bottom, height, scrollTop, maxScroll) {
  var inView = top >= 16 && bottom <= height - 16;
  if (inView) return null;
  var target;
  if (bottom - top > height - 32) {
    if (top >= 0 && top < height - 120) return null;
    target = scrollTop + top - 16;
  } else {
    target = scrollTop + (top + bottom) / 2 - height / 2;
  }
  target = Math.max(0, Math.min(maxScroll, target));
  return target === scrollTop ? null : target;
}

// ---- Steps -------------------------------------------------------------------------------------

function tourChapters() {
  return tourState.guide ? tourState.guide.chapters : [];
}

function currentChapter() {
  return tourChapters()[tourState.chapter] || null;
}

function currentStep() {
  var ch = currentChapter();
  return ch && tourState.index >= 0 ? ch.steps[tourState.index] || null : null;
}

function hiddenByAncestor(el) {
  return !!(el.closest && el.closest('[hidden], [aria-hidden="true"]'));
}

function pageHasLayout() {
  return !!(document.body && document.body.getBoundingClientRect().width > 0);
}

// The elements a step highlights that really show.
function tourTargets(step) {
  if (!step || !step.target) return [];
  var found;
  try {
    found = typeof step.target === 'function' ? step.target() : document.querySelectorAll(step.target);
  } catch (_) {
    found = null;
  }
  var list = !found ? [] : (found.nodeType === 1 ? [found] : Array.prototype.slice.call(found));
  var layout = pageHasLayout();
  return list.filter(function (el) {
    if (!el || !el.isConnected || hiddenByAncestor(el)) return false;
    if (!layout) return true;
    var r = el.getBoundingClientRect();
    return r.width > 1 && r.height > 1;
  });
}

function stepShows(step) {
  return !!(step.intro || step.note || tourTargets(step).length);
}

function plainStep(step) {
  return !!step && !step.action && !step.tryIt && !step.note;
}

function stepReady(step) {
  if (!step || typeof step.ready !== 'function') return true;
  try {
    return !!step.ready(tourState.ctx);
  } catch (_) {
    return false;
  }
}

function actionHolds(step) {
  if (!step || typeof step.action !== 'function') return false;
  try {
    return !!step.action(tourState.ctx);
  } catch (_) {
    return false;
  }
}

// Moves to the next (1) or previous (-1) step that can show.
function tourGo(dir) {
  if (!tourState.active) return;
  clearTimeout(tourState.retry);
  tourState.retry = 0;
  var ch = currentChapter();
  if (!ch) {
    endTour();
    return;
  }
  var i = tourState.index + dir;
  for (;;) {
    if (i < 0) return;
    if (i >= ch.steps.length) {
      if (tourState.chapter + 1 < tourChapters().length) tourChapter(tourState.chapter + 1);
      else endTour();
      return;
    }
    var step = ch.steps[i];
    if (dir > 0 && !tourState.waits && typeof step.before === 'function') {
      try { step.before(); } catch (_) { /* the guide goes on without it */ }
    }
    var shows = stepShows(step);
    if (!shows && dir > 0) {
      var waiting = typeof step.waitFor === 'function' && step.waitFor();
      if (waiting || (typeof step.before === 'function' && tourState.waits < TOUR_WAIT_TRIES)) {
        tourState.waits += 1;
        if (waiting && tourState.layer) tourState.layer.hidden = true;
        tourState.index = i - dir;
        tourState.retry = setTimeout(function () { tourGo(dir); }, TOUR_TICK_MS);
        return;
      }
    }
    tourState.waits = 0;
    if (!shows || (dir < 0 && step.action)) {
      i += dir;
      continue;
    }
    tourState.index = i;
    tourState.dir = dir;
    tourState.stepAt = Date.now();
    tourState.doneAt = 0;
    tourState.ctx = undefined;
    if (typeof step.start === 'function') {
      try { tourState.ctx = step.start(); } catch (_) { tourState.ctx = undefined; }
    }
    if (actionHolds(step)) {
      i += 1;
      dir = 1;
      continue;
    }
    drawTourStep();
    return;
  }
}

function tourChapter(i) {
  if (!tourState.active) return;
  if (i < 0 || i >= tourChapters().length) {
    endTour();
    return;
  }
  tourState.chapter = i;
  tourState.index = -1;
  tourState.waits = 0;
  tourState.box = null;
  tourGo(1);
}

// Whether an earlier step of the chapter can be gone back to.
function hasBackStep() {
  var ch = currentChapter();
  for (var i = tourState.index - 1; i >= 0; i--) {
    var step = ch.steps[i];
    if (!step.action && stepShows(step)) return true;
  }
  return false;
}

// ---- Drawing -----------------------------------------------------------------------------------

// The topmost open dialog (a modal one makes the rest of the page inert), else the body.
function tourHost() {
  var open = document.querySelectorAll('dialog[open]');
  return open.length ? open[open.length - 1] : document.body;
}

function lastChapterStep() {
  var ch = currentChapter();
  return tourState.chapter === tourChapters().length - 1 && ch && tourState.index === ch.steps.length - 1;
}

function tourTipHtml(step) {
  var ch = currentChapter();
  var total = ch.steps.length;
  var count = escapeHtml(String(ch.name || '')) + (total > 1 ? ' · ' + (tourState.index + 1) + '/' + total : '');
  var html = '<p class="tour-count">' + count + '</p>' +
    '<h2 class="tour-title">' + escapeHtml(String(step.title || '')) + '</h2>' +
    '<p class="tour-text">' + escapeHtml(String(step.text || '')) + '</p>';
  if (step.note) return html;
  var actions = '<button type="button" class="tour-end" data-tour="end">End guide</button>';
  if (tourChapters().length > 1) actions += '<button type="button" class="tour-skip-chapter" data-tour="chapter">Skip chapter</button>';
  var nav = '';
  if (step.action) {
    nav = '<button type="button" class="text-link tour-skip-step" data-tour="skip" hidden>Skip this step</button>';
  } else {
    if (hasBackStep()) nav += '<button type="button" class="tour-back" data-tour="back">Back</button>';
    var ready = stepReady(step);
    nav += '<button type="button" class="tour-next accent" data-tour="next"' +
      (step.tryIt ? '' : ' title="Or press Space"') + (ready ? '' : ' disabled title="Do this first, then click Next"') + '>' +
      (lastChapterStep() ? 'Done' : 'Next') + (step.tryIt ? '' : ' ' + TOUR_SPACE_KEY) + '</button>';
  }
  return html + '<div class="tour-actions">' + actions + '<span class="tour-nav">' + nav + '</span></div>';
}

function ensureLayer() {
  var layer = tourState.layer;
  if (!layer) {
    layer = document.createElement('div');
    layer.className = 'tour-layer';
    layer.innerHTML = '<div class="tour-spot"></div><div class="tour-tip"></div>';
    layer.addEventListener('click', onTourClick);
    tourState.layer = layer;
  }
  layer.classList.toggle('reduce-motion', prefersReducedMotion());
  return layer;
}

function putLayerInHost() {
  var host = tourHost();
  var layer = tourState.layer;
  if (!layer) return host;
  if (tourState.host && tourState.host !== host && tourState.host.classList) tourState.host.classList.remove('tour-host');
  if (host !== document.body) host.classList.add('tour-host');
  if (layer.parentNode !== host) host.appendChild(layer);
  tourState.host = host;
  return host;
}

// The box around every target element, widened by the highlight's padding.
function targetsBox(list) {
  var box = null;
  list.forEach(function (el) {
    var r = el.getBoundingClientRect();
    box = box ? { left: Math.min(box.left, r.left), top: Math.min(box.top, r.top), right: Math.max(box.right, r.right), bottom: Math.max(box.bottom, r.bottom) }
      : { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
  });
  if (!box) return null;
  return { left: box.left - TOUR_PAD, top: box.top - TOUR_PAD, right: box.right + TOUR_PAD, bottom: box.bottom + TOUR_PAD };
}

// Positions inside a dialog with a transform or filter are measured from the layer's own box.
function layerOrigin() {
  var host = tourState.host;
  if (!host || host === document.body) return { left: 0, top: 0 };
  var cs = getComputedStyle(host);
  if (cs.transform === 'none' && cs.filter === 'none' && (cs.backdropFilter || 'none') === 'none') return { left: 0, top: 0 };
  var r = tourState.layer.getBoundingClientRect();
  return { left: r.left, top: r.top };
}

function setSpot(box) {
  var spot = tourState.layer.querySelector('.tour-spot');
  var o = layerOrigin();
  spot.style.left = (box.left - o.left) + 'px';
  spot.style.top = (box.top - o.top) + 'px';
  spot.style.width = (box.right - box.left) + 'px';
  spot.style.height = (box.bottom - box.top) + 'px';
}

function placeTip(box) {
  var layer = tourState.layer;
  var tip = layer.querySelector('.tour-tip');
  var step = currentStep();
  if (!step || step.intro || step.note || step.corner || !box) {
    tip.style.left = '';
    tip.style.top = '';
    return;
  }
  var host = tourState.host && tourState.host !== document.body ? tourState.host.getBoundingClientRect() : null;
  var place = tourTipPlace(box, { width: window.innerWidth, height: window.innerHeight },
    { width: tip.offsetWidth || TOUR_TIP_WIDTH, height: tip.offsetHeight }, host);
  var o = layerOrigin();
  tip.style.left = (place.left - o.left) + 'px';
  tip.style.top = (place.top - o.top) + 'px';
  tip.setAttribute('data-side', place.side);
}

// A target or a container of it still playing a finite animation, or a view transition running.
function stillAnimating(list) {
  if (document.documentElement.classList.contains('customize-transition')) return true;
  return list.some(function (el) {
    for (var node = el; node && node !== document.body; node = node.parentElement) {
      if (typeof node.getAnimations !== 'function') return false;
      if (node.closest && node.closest('.qx-sidebar') === node) continue;
      var busy = node.getAnimations().some(function (a) {
        var t = a.effect && a.effect.getComputedTiming ? a.effect.getComputedTiming() : null;
        return a.playState === 'running' && t && isFinite(t.endTime);
      });
      if (busy) return true;
    }
    return false;
  });
}

function drawTourStep() {
  var step = currentStep();
  if (!step) return;
  var layer = ensureLayer();
  var key = tourState.chapter + ':' + tourState.index;
  var fresh = tourState.shownKey !== key;
  tourState.shownKey = key;
  layer.className = 'tour-layer' + (prefersReducedMotion() ? ' reduce-motion' : '') +
    (step.intro ? ' is-centred' : '') + (step.note ? ' is-note' : '') + (step.corner ? ' is-corner' : '') +
    (step.action || step.tryIt ? ' is-interactive' : '') + (step.note && fresh ? ' is-fading-in' : '');
  var tip = layer.querySelector('.tour-tip');
  tip.innerHTML = tourTipHtml(step);
  if (step.note) {
    tip.setAttribute('role', 'status');
    tip.removeAttribute('aria-modal');
  } else {
    tip.setAttribute('role', 'dialog');
    tip.setAttribute('aria-modal', 'true');
  }
  tip.setAttribute('aria-label', String(step.title || ''));
  var prevTab = tourState.tab;
  var prevHost = tourState.host;
  putLayerInHost();
  tourState.tab = typeof state === 'object' && state ? state.tab : null;
  var targets = step.intro || step.note ? [] : tourTargets(step);
  layer.querySelector('.tour-spot').hidden = !targets.length;
  if (targets.length && stillAnimating(targets)) {
    layer.hidden = true;
    return;
  }
  layer.hidden = false;
  var box = targets.length ? targetsBox(targets) : null;
  var from = fresh && prevTab === tourState.tab && prevHost === tourState.host ? tourState.box : null;
  if (box && fresh) glideTo(targets, box, from);
  else if (box) {
    setSpot(box);
    placeTip(box);
    tourState.box = box;
  } else {
    tourState.box = null;
    placeTip(null);
  }
  if (!step.action && !step.tryIt && !step.note) {
    var next = tip.querySelector('[data-tour="next"]');
    if (next) next.focus({ preventScroll: true });
  }
}

// Scrolls the target into view and moves the spotlight there; the tooltip follows at the end.
function glideTo(targets, box, from) {
  cancelAnimationFrame(tourState.glide);
  var layer = tourState.layer;
  var fixed = targets.every(function (el) {
    var pos = getComputedStyle(el).position;
    return pos === 'fixed' || pos === 'sticky';
  });
  var scroller = tourScroller(targets[0]);
  var page = scroller === document.scrollingElement || scroller === document.documentElement;
  var viewTop = page ? 0 : scroller.getBoundingClientRect().top;
  var viewHeight = page ? window.innerHeight : scroller.clientHeight;
  var start = scroller.scrollTop;
  var target = fixed ? null : tourScrollTarget(box.top - viewTop, box.bottom - viewTop, viewHeight, start, scroller.scrollHeight - scroller.clientHeight);
  var distance = target === null ? 0 : target - start;
  var afterFirst = tourState.index > 0;
  if (prefersReducedMotion() || (!from && !distance)) {
    if (distance) scroller.scrollTop = target;
    var settled = targetsBox(targets) || box;
    setSpot(settled);
    placeTip(settled);
    tourState.box = settled;
    if (!prefersReducedMotion()) {
      layer.style.setProperty('--tour-fade', (afterFirst ? 520 : 240) + 'ms');
      layer.classList.remove('is-fading');
      void layer.offsetWidth;
      layer.classList.add('is-fading');
    }
    return;
  }
  var ms = tourGlideMs(distance, afterFirst);
  var began = performance.now();
  var origin = from || box;
  layer.classList.add('is-gliding');
  if (distance) layer.classList.add('is-scrolling');
  var frame = function () {
    if (!tourState.active || tourState.layer !== layer) return;
    var k = Math.min(1, (performance.now() - began) / ms);
    var e = tourEase(k);
    if (distance) scroller.scrollTop = start + distance * e;
    var goal = targetsBox(targets) || box;
    setSpot({
      left: origin.left + (goal.left - origin.left) * e, top: origin.top + (goal.top - origin.top) * e,
      right: origin.right + (goal.right - origin.right) * e, bottom: origin.bottom + (goal.bottom - origin.bottom) * e,
    });
    if (k < 1) {
      tourState.glide = requestAnimationFrame(frame);
      return;
    }
    tourState.glide = 0;
    layer.classList.remove('is-gliding', 'is-scrolling');
    tourState.box = goal;
    placeTip(goal);
  };
  tourState.glide = requestAnimationFrame(frame);
}

// ---- Ticking -----------------------------------------------------------------------------------

function tourTick() {
  if (!tourState.active || tourState.retry) return;
  var step = currentStep();
  if (!step) return;
  if (actionHolds(step)) {
    var pause = Number(step.pauseMs) || tourState.pauseMs || 0;
    if (!pause) {
      tourGo(1);
      return;
    }
    if (!tourState.doneAt) {
      tourState.doneAt = Date.now();
      var layer = tourState.layer;
      if (layer) {
        layer.classList.add('is-step-done');
        var title = layer.querySelector('.tour-title');
        if (title && !title.querySelector('.tour-check')) title.insertAdjacentHTML('afterbegin', '<span class="tour-check" aria-hidden="true">✓</span> ');
      }
    } else if (Date.now() - tourState.doneAt >= pause) {
      tourGo(1);
    }
    return;
  }
  if (!step.intro && !step.note && !tourTargets(step).length) {
    tourGo(1);
    return;
  }
  if (tourHost() !== tourState.host || (tourState.layer && tourState.layer.hidden)) {
    drawTourStep();
    return;
  }
  var targets = step.intro || step.note ? [] : tourTargets(step);
  if (targets.length && !tourState.glide) {
    var box = targetsBox(targets);
    setSpot(box);
    placeTip(box);
    tourState.box = box;
  }
  var next = tourState.layer && tourState.layer.querySelector('[data-tour="next"]');
  if (next && step.ready) {
    var ready = stepReady(step);
    next.disabled = !ready;
    next.title = ready ? (step.tryIt ? '' : 'Or press Space') : 'Do this first, then click Next';
  }
  var skip = tourState.layer && tourState.layer.querySelector('[data-tour="skip"]');
  if (skip && step.action && Date.now() - tourState.stepAt >= tourState.skipAfterMs) skip.hidden = false;
}

// ---- Events ------------------------------------------------------------------------------------

function onTourClick(event) {
  var button = event.target && event.target.closest ? event.target.closest('[data-tour]') : null;
  if (!button || button.disabled) return;
  var act = button.getAttribute('data-tour');
  if (act === 'end') endTour();
  else if (act === 'chapter') tourChapter(tourState.chapter + 1);
  else if (act === 'back') tourGo(-1);
  else tourGo(1);
}

function typingTarget(el) {
  if (!el || !el.closest) return false;
  return !!el.closest('button, input, textarea, select, [role="listbox"], [role="option"], [contenteditable=""], [contenteditable="true"]');
}

function onTourKey(event) {
  if (!tourState.active) return;
  var step = currentStep();
  if (event.key === 'Escape') {
    event.preventDefault();
    event.stopPropagation();
    endTour();
    return;
  }
  if (!step) return;
  if ((event.key === ' ' || event.code === 'Space') && !step.action && !step.note && stepReady(step) && !typingTarget(event.target)) {
    event.preventDefault();
    event.stopPropagation();
    tourGo(1);
    return;
  }
  if (event.key === 'Tab' && !step.action && !step.tryIt && tourState.layer) {
    var buttons = Array.prototype.filter.call(tourState.layer.querySelectorAll('.tour-tip button'), function (b) {
      return !b.hidden && !b.disabled && b.getClientRects().length;
    });
    if (!buttons.length) return;
    event.preventDefault();
    var at = buttons.indexOf(document.activeElement);
    var next = event.shiftKey ? (at <= 0 ? buttons.length - 1 : at - 1) : (at + 1) % buttons.length;
    buttons[next].focus();
  }
}

function onTourPointer(event) {
  var step = currentStep();
  if (!plainStep(step)) return;
  var tip = tourState.layer && tourState.layer.querySelector('.tour-tip');
  if (tip && event.target && tip.contains(event.target)) return;
  event.preventDefault();
  event.stopPropagation();
}

// ---- Running and ending ------------------------------------------------------------------------

function runGuide(chapters, onEnd) {
  if (tourState.active) endTour();
  var list = Array.isArray(chapters) ? chapters : [chapters];
  list = list.filter(function (c) { return c && Array.isArray(c.steps); });
  tourState = freshTourState();
  tourState.active = true;
  tourState.guide = { chapters: list, onEnd: typeof onEnd === 'function' ? onEnd : null };
  tourState.listeners = { key: onTourKey, pointer: onTourPointer };
  window.addEventListener('keydown', onTourKey, true);
  TOUR_BLOCKED.forEach(function (type) { window.addEventListener(type, onTourPointer, true); });
  document.documentElement.classList.add('tour-no-scroll');
  tourState.timer = setInterval(tourTick, TOUR_TICK_MS);
  if (typeof MutationObserver === 'function' && document.body) {
    tourState.watch = new MutationObserver(function () {
      var layer = tourState.layer;
      if (!tourState.active || !layer || layer.isConnected) return;
      var host = tourState.host && tourState.host.isConnected ? tourState.host : tourHost();
      host.appendChild(layer);
    });
    tourState.watch.observe(document.body, { childList: true, subtree: true });
  }
  tourChapter(0);
  return true;
}

function endTour() {
  var s = tourState;
  if (!s.active) return;
  s.active = false;
  if (s.host && s.host.classList) s.host.classList.remove('tour-host');
  clearInterval(s.timer);
  clearTimeout(s.retry);
  cancelAnimationFrame(s.glide);
  window.removeEventListener('keydown', onTourKey, true);
  TOUR_BLOCKED.forEach(function (type) { window.removeEventListener(type, onTourPointer, true); });
  document.documentElement.classList.remove('tour-no-scroll');
  if (s.watch) s.watch.disconnect();
  if (s.layer) s.layer.remove();
  var onEnd = s.guide && s.guide.onEnd;
  tourState = freshTourState();
  if (onEnd) onEnd();
}
