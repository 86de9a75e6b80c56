/*
 * trades.js: what the trade screens share, and the trade detail dialog.
 *
 * - The snapshot's trades as one flat list with a row-index lookup, rebuilt only when the
 *   snapshot object changes (the Trades page reads it at every keystroke of its search).
 * - The Trades page's view settings and the small texts and badges of a trade entry.
 * - The screenshot cache: which trades have screenshots (shotState.byRow) and one promise per
 *   picture. Other screens set shotState.loaded to false after a change (an import, a deleted
 *   account) so the next loadScreenshots lists them again.
 * - The trade detail: one trade's facts and its chart captures, which the trader pastes, drops
 *   or picks; the page makes a small JPEG preview before upload so galleries never decode the
 *   full image.
 *
 * Every value from data is escaped where it lands, and controls carry data- attributes read by
 * listeners bound once on the dialog: no markup holds a handler.
 */

var SHOT_TYPES = ['image/png', 'image/jpeg', 'image/webp'];
var SHOT_MAX_BYTES = 15 * 1024 * 1024;
var THUMB_WIDTH = 480;
// The store refuses a thirteenth screenshot; the detail stops offering the drop zone there.
var SHOT_LIMIT = 12;

var shotState = {
  account: null,
  byRow: {},
  loaded: false,
  thumbs: new Map(),
  loading: null,
};

// Each list load gets a number; only the latest one started may write the cache, so a slow
// earlier load can never overwrite a forced one.
var shotLoadSeq = 0;

// The Trades page's saved view, its missing keys at their defaults.
var TRADES_VIEW_DEFAULTS = { view: 'gallery', result: 'all', strategy: 'all', journal: 'all', shots: false, sort: 'newest' };
(function fillTradesView() {
  var view = prefs.tradesView;
  if (!view || typeof view !== 'object' || Array.isArray(view)) view = {};
  Object.keys(TRADES_VIEW_DEFAULTS).forEach(function (key) {
    if (!Object.prototype.hasOwnProperty.call(view, key)) view[key] = TRADES_VIEW_DEFAULTS[key];
  });
  prefs.tradesView = view;
})();
var tradesQuery = '';
var tradesLimit = 48;

// The rowIndex of the trade in the open detail dialog, or null.
var detailRow = null;

// ---- The snapshot's trades ---------------------------------------------------------------------

var tradeIndexCache = new WeakMap();
var EMPTY_TRADE_INDEX = { list: [], byRow: new Map() };

// The flat list of a snapshot's dailyTrades (days in the snapshot's order, each day's list in
// its order) and a map from rowIndex to entry.
function snapshotTradeIndex(snapshot) {
  if (!snapshot || typeof snapshot !== 'object') return EMPTY_TRADE_INDEX;
  var daily = snapshot.dailyTrades;
  var hit = tradeIndexCache.get(snapshot);
  if (hit && hit.daily === daily) return hit;
  var list = [];
  var byRow = new Map();
  if (daily && typeof daily === 'object') {
    Object.keys(daily).forEach(function (day) {
      var trades = daily[day];
      if (!Array.isArray(trades)) return;
      for (var i = 0; i < trades.length; i++) {
        var entry = trades[i];
        if (!entry || typeof entry !== 'object') continue;
        list.push(entry);
        var key = Number(entry.rowIndex);
        if (!byRow.has(key)) byRow.set(key, entry);
      }
    });
  }
  var index = { daily: daily, list: list, byRow: byRow };
  tradeIndexCache.set(snapshot, index);
  return index;
}

function allAccountTrades() {
  return snapshotTradeIndex(accountSnapshot()).list;
}

function findTrade(rowIndex) {
  var key = Number(rowIndex);
  var entry = snapshotTradeIndex(accountSnapshot()).byRow.get(key);
  if (entry) return entry;
  return snapshotTradeIndex(typeof state === 'object' && state ? state.data : null).byRow.get(key);
}

// ---- Texts of a trade entry --------------------------------------------------------------------

function tradeTime(entry) {
  return String((entry && entry.date) || '').slice(11, 16);
}

function hasPnl(entry) {
  return !!entry && entry.pnl !== null && entry.pnl !== undefined;
}

function pnlText(entry) {
  return hasPnl(entry) ? fmtPnl(entry.pnl) : 'Needs review';
}

function pnlClass(entry) {
  return hasPnl(entry) ? outcomeTone(entry.outcome) : '';
}

function pnlCellHtml(entry) {
  return escapeHtml(pnlText(entry)) + (hasPnl(entry) ? breakevenBadge(entry.outcome) : '');
}

function tradeLabel(entry) {
  var e = entry || {};
  var text = (e.symbol || 'Unknown') + ' ' + (e.side || '') + ', ' + formatDate(tradeDayKey(e)) + ' ' +
    tradeTime(e) + ', ' + pnlText(e);
  // A trade without a side or a time leaves no blank before its comma.
  return text.replace(/\s+/g, ' ').replace(/ ,/g, ',').trim();
}

var cameraIcon = '<svg class="icon-camera" viewBox="0 0 24 24" width="16" height="16" aria-hidden="true" fill="none" ' +
  'stroke="currentColor" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round">' +
  '<path d="M4 8h3l2-3h6l2 3h3v11H4z"/><circle cx="12" cy="13" r="3.5"/></svg>';
var penIcon = '<svg class="icon-pen" viewBox="0 0 24 24" width="16" height="16" aria-hidden="true" fill="none" ' +
  'stroke="currentColor" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round">' +
  '<path d="M4 20h4L19 9l-4-4L4 16z"/><path d="M13.5 6.5l4 4"/></svg>';

function badgesHtml(entry) {
  var out = '';
  if (needsJournal(entry)) out += '<span class="trade-badge trade-badge-warn">Not journalled</span>';
  var count = entry ? tradeShots(entry.rowIndex).length : 0;
  if (count) {
    out += '<span class="trade-badge trade-badge-shots" title="' + escapeAttr(fmtCount(count, 'screenshot')) + '">' +
      cameraIcon + '<span>' + count + '</span></span>';
  }
  return out;
}

// ---- Screenshot cache --------------------------------------------------------------------------

function loadScreenshots(force) {
  if (!force) {
    if (shotState.loaded && shotState.account === prefs.account) return Promise.resolve(shotState.byRow);
    if (shotState.loading) return shotState.loading;
  }
  var account = prefs.account;
  var seq = ++shotLoadSeq;
  var load = desktop.invoke('list_trade_screenshots', { accountId: account }).then(function (records) {
    if (seq !== shotLoadSeq) return shotState.byRow;
    var byRow = {};
    (Array.isArray(records) ? records : []).forEach(function (record) {
      if (!record || typeof record !== 'object') return;
      var key = record.rowIndex;
      if (!byRow[key]) byRow[key] = [];
      byRow[key].push(record);
    });
    shotState.byRow = byRow;
    shotState.account = account;
    shotState.loaded = true;
    return byRow;
  });
  shotState.loading = load;
  var settle = function () { if (shotState.loading === load) shotState.loading = null; };
  load.then(settle, settle);
  return load;
}

function tradeShots(rowIndex) {
  var list = shotState.byRow[rowIndex];
  return Array.isArray(list) ? list : [];
}

// One promise per picture; a failed read is forgotten so the next call asks again.
function screenshotUrl(id, thumb) {
  var small = thumb !== false;
  var key = id + (small ? ':t' : ':f');
  var hit = shotState.thumbs.get(key);
  if (hit) return hit;
  var read = desktop.invoke('read_trade_screenshot', { id: String(id), thumb: small }).then(function (url) {
    if (typeof url !== 'string' || url.indexOf('data:image/') !== 0) throw new Error('Image unavailable');
    return url;
  });
  shotState.thumbs.set(key, read);
  read.catch(function () {
    if (shotState.thumbs.get(key) === read) shotState.thumbs.delete(key);
  });
  return read;
}

// Fills the pictures under `root` one at a time, in document order.
async function fillThumbs(root) {
  var base = root || document;
  var images = Array.prototype.slice.call(base.querySelectorAll('img[data-shot]:not([src])'));
  for (var i = 0; i < images.length; i++) {
    var img = images[i];
    if (!img.isConnected || img.hasAttribute('src')) continue;
    try {
      img.src = await screenshotUrl(img.getAttribute('data-shot'), img.getAttribute('data-full') !== '1');
    } catch (_) {
      var missing = document.createElement('span');
      missing.className = 'shot-missing';
      missing.textContent = 'Image unavailable';
      img.replaceWith(missing);
    }
  }
}

// ---- The trade detail --------------------------------------------------------------------------

function errorText(error) {
  return error && error.message !== undefined ? String(error.message) : String(error);
}

function tradeDetailDialog() {
  return document.getElementById('trade-detail-dialog');
}

function createTradeDetailDialog() {
  var dialog = document.createElement('dialog');
  dialog.id = 'trade-detail-dialog';
  dialog.className = 'widget-detail-dialog trade-detail-dialog';
  dialog.setAttribute('aria-labelledby', 'trade-detail-title');
  dialog.addEventListener('click', onTradeDetailClick);
  dialog.addEventListener('change', onTradeDetailChange);
  dialog.addEventListener('keydown', onTradeDetailKeydown);
  dialog.addEventListener('dragover', onShotDragOver);
  dialog.addEventListener('dragleave', onShotDragLeave);
  dialog.addEventListener('drop', onShotDrop);
  dialog.addEventListener('close', function () {
    detailRow = null;
    document.removeEventListener('paste', pasteScreenshot);
    if (state.tab === 'trades') renderDashboard();
  });
  document.body.appendChild(dialog);
  return dialog;
}

async function openTradeDetail(rowIndex) {
  var entry = findTrade(rowIndex);
  if (!entry) return;
  detailRow = entry.rowIndex;
  try {
    await loadScreenshots();
  } catch (error) {
    desktop.showError(error);
  }
  if (detailRow !== entry.rowIndex) return;
  var dialog = tradeDetailDialog() || createTradeDetailDialog();
  renderTradeDetail();
  if (!dialog.open) dialog.showModal();
  document.addEventListener('paste', pasteScreenshot);
  var close = dialog.querySelector('[data-td="close"]');
  if (close) close.focus();
}

function factHtml(label, valueHtml) {
  return '<div class="td-fact"><dt>' + escapeHtml(label) + '</dt><dd>' + valueHtml + '</dd></div>';
}

function factValue(first, second) {
  var value = first !== null && first !== undefined && first !== '' ? first : second;
  return value !== null && value !== undefined && value !== '' ? escapeHtml(String(value)) : '—';
}

function shotTileHtml(shot, number) {
  var id = String(shot.id);
  var caption = typeof shot.caption === 'string' ? shot.caption : '';
  var fieldId = 'shot-caption-' + id;
  return '<figure class="shot-tile">' +
    '<button type="button" class="shot-open" data-td="view" data-id="' + escapeAttr(id) + '" aria-label="' +
      escapeAttr('View screenshot ' + number + (caption ? ': ' + caption : '')) + '">' +
      '<img data-shot="' + escapeAttr(id) + '" alt="' + escapeAttr(caption || 'Screenshot ' + number) + '"></button>' +
    '<figcaption class="shot-meta">' +
      '<label class="sr-only" for="' + escapeAttr(fieldId) + '">Caption for screenshot ' + number + '</label>' +
      '<input type="text" class="shot-caption" id="' + escapeAttr(fieldId) + '" data-caption="' + escapeAttr(id) +
        '" maxlength="200" placeholder="Add a caption" value="' + escapeAttr(caption) + '">' +
      '<button type="button" class="shot-delete" data-td="delete" data-id="' + escapeAttr(id) +
        '" aria-label="Delete screenshot ' + number + '">Delete</button>' +
    '</figcaption></figure>';
}

function shotDropHtml() {
  return '<div class="shot-drop" data-drop tabindex="0" aria-describedby="shot-drop-hint">' +
    '<span class="shot-drop-icon">' + cameraIcon + '</span>' +
    '<p><strong>Paste a screenshot</strong> (Ctrl+V or \u2318V), drop an image here, or ' +
      '<label class="shot-choose">choose a file<input type="file" data-shot-file hidden ' +
      'accept="image/png,image/jpeg,image/webp" multiple></label></p>' +
    '<p class="shot-hint" id="shot-drop-hint">PNG, JPEG or WebP, up to 15 MB. To capture your chart, use ' +
      'Win+Shift+S on Windows or \u2318\u21e74 with Control on a Mac; the screenshot is copied and can be pasted here.</p>' +
    '</div>';
}

// The control that had focus, as a selector that finds it again after a redraw.
function detailFocusKey(dialog) {
  var el = document.activeElement;
  if (!el || el === dialog || !dialog.contains(el)) return null;
  if (el.id) return '#' + CSS.escape(el.id);
  if (el.hasAttribute('data-drop')) return '[data-drop]';
  var act = el.getAttribute('data-td');
  if (act) {
    var id = el.getAttribute('data-id');
    return '[data-td="' + CSS.escape(act) + '"]' + (id ? '[data-id="' + CSS.escape(id) + '"]' : '');
  }
  return '[data-td="close"]';
}

function renderTradeDetail(status) {
  var dialog = tradeDetailDialog();
  if (!dialog || detailRow === null) return;
  var entry = findTrade(detailRow);
  if (!entry) {
    if (dialog.open) dialog.close();
    return;
  }
  var focusKey = detailFocusKey(dialog);
  var account = entry.accountId !== undefined && entry.accountId !== null ? entry.accountId : entry.account;
  var day = formatDate(String(entry.date || '').slice(0, 10));
  var shots = tradeShots(entry.rowIndex);
  var full = shots.length >= SHOT_LIMIT;
  var journal = needsJournal(entry);
  var actions = '';
  // The day's recap opens only once the recap window or the day overview exists; until then
  // the button would do nothing.
  if (typeof openDayRecap === 'function' && (typeof openRecap === 'function' || typeof openDayOverview === 'function')) {
    actions += '<button type="button" class="btn" data-td="recap">Daily recap</button>';
  }
  if (journal && typeof launchQuiz === 'function') {
    actions += '<button type="button" class="btn accent-btn" data-td="journal">Journal unjournalled trades</button>';
  }
  dialog.innerHTML =
    '<div class="td-shell" data-row="' + escapeAttr(String(entry.rowIndex)) + '">' +
      '<header class="td-head">' +
        '<div class="td-head-text">' +
          '<p class="td-meta">' + escapeHtml(accountDisplayName(account)) + ' \u00b7 ' + escapeHtml(day) + ' ' +
            escapeHtml(tradeTime(entry)) + '</p>' +
          '<div class="td-title-row">' +
            '<h2 id="trade-detail-title">' + escapeHtml(entry.symbol || 'Unknown') + '</h2>' +
            (entry.side ? '<span class="td-side">' + escapeHtml(entry.side) + '</span>' : '') +
            '<span class="td-pnl ' + escapeAttr(pnlClass(entry)) + '">' + pnlCellHtml(entry) + '</span>' +
          '</div>' +
        '</div>' +
        '<button type="button" class="td-close" data-td="close" aria-label="Close trade">\u00d7</button>' +
      '</header>' +
      '<dl class="td-facts">' +
        factHtml('Entry', factValue(entry.entryPrice, entry.entry)) +
        factHtml('Exit', factValue(entry.exitPrice, entry.exit)) +
        factHtml('Quantity', factValue(entry.size, entry.qty)) +
        factHtml('Strategy', entry.setup ? escapeHtml(entry.setup) : 'Untagged') +
        factHtml('Emotional state', factValue(entry.emotionalState)) +
        factHtml('Journal', journal ? '<span class="trade-badge trade-badge-warn">Not journalled</span>' : 'Journalled') +
      '</dl>' +
      '<section class="td-shots" aria-labelledby="td-shots-title">' +
        '<h3 id="td-shots-title">Screenshots <span class="td-count">' + shots.length + '</span>' +
          (full ? ' (limit reached)' : '') + '</h3>' +
        (shots.length ? '<div class="shot-grid">' + shots.map(function (shot, i) { return shotTileHtml(shot, i + 1); }).join('') + '</div>' : '') +
        (full ? '' : shotDropHtml()) +
        '<p class="shot-status" role="status" aria-live="polite">' + escapeHtml(status || '') + '</p>' +
      '</section>' +
      (actions ? '<div class="td-actions">' + actions + '</div>' : '') +
    '</div>';
  if (focusKey) {
    var again = dialog.querySelector(focusKey) || dialog.querySelector('[data-drop]') || dialog.querySelector('[data-td="close"]');
    if (again) again.focus({ preventScroll: true });
  }
  fillThumbs(dialog);
}

function shotStatus(text) {
  var dialog = tradeDetailDialog();
  var line = dialog && dialog.querySelector('.shot-status');
  if (line) line.textContent = text === null || text === undefined ? '' : String(text);
}

function onTradeDetailClick(event) {
  var dialog = tradeDetailDialog();
  if (event.target === dialog) {
    dialog.close();
    return;
  }
  var control = event.target.closest ? event.target.closest('[data-td]') : null;
  if (!control || !dialog.contains(control)) return;
  var act = control.getAttribute('data-td');
  var row = detailRow;
  if (act === 'close') {
    dialog.close();
  } else if (act === 'view') {
    openShotViewer(row, control.getAttribute('data-id'));
  } else if (act === 'delete') {
    deleteScreenshot(control.getAttribute('data-id'));
  } else if (act === 'recap') {
    var entry = findTrade(row);
    dialog.close();
    if (entry && typeof openDayRecap === 'function') openDayRecap(tradeDayKey(entry));
  } else if (act === 'journal') {
    dialog.close();
    if (typeof launchQuiz === 'function') launchQuiz();
  }
}

function onTradeDetailChange(event) {
  var el = event.target;
  if (el.hasAttribute('data-caption')) {
    saveCaption(el.getAttribute('data-caption'), el.value);
  } else if (el.hasAttribute('data-shot-file')) {
    var files = Array.prototype.slice.call(el.files || []);
    el.value = '';
    uploadFiles(files);
  }
}

function onTradeDetailKeydown(event) {
  var el = event.target;
  if (el.hasAttribute && el.hasAttribute('data-drop') && (event.key === 'Enter' || event.key === ' ')) {
    event.preventDefault();
    var input = el.querySelector('[data-shot-file]');
    if (input) input.click();
  }
}

// A file dragged anywhere over the dialog never reaches the window; the drop zone lights up
// under it and takes what is dropped.
function dropZoneOver(event, selector) {
  event.preventDefault();
  var zone = event.target.closest && event.target.closest(selector);
  if (event.dataTransfer) event.dataTransfer.dropEffect = zone ? 'copy' : 'none';
  if (zone) zone.classList.add('is-over');
}

function dropZoneLeave(event, selector) {
  var zone = event.target.closest && event.target.closest(selector);
  if (zone && !zone.contains(event.relatedTarget)) zone.classList.remove('is-over');
}

function onShotDragOver(event) {
  dropZoneOver(event, '[data-drop]');
}

function onShotDragLeave(event) {
  dropZoneLeave(event, '[data-drop]');
}

function onShotDrop(event) {
  event.preventDefault();
  var zone = event.target.closest && event.target.closest('[data-drop]');
  if (!zone) return;
  zone.classList.remove('is-over');
  var files = event.dataTransfer ? Array.prototype.slice.call(event.dataTransfer.files || []) : [];
  uploadFiles(files);
}

// ---- Making and sending screenshots ------------------------------------------------------------

function readAsDataUrl(file) {
  return new Promise(function (resolve, reject) {
    var reader = new FileReader();
    reader.onload = function () {
      if (typeof reader.result === 'string') resolve(reader.result);
      else reject(new Error('The file could not be read.'));
    };
    reader.onerror = function () { reject(new Error('The file could not be read.')); };
    try {
      reader.readAsDataURL(file);
    } catch (_) {
      reject(new Error('The file could not be read.'));
    }
  });
}

function loadImage(source) {
  return new Promise(function (resolve, reject) {
    var img = new Image();
    img.onload = function () { resolve(img); };
    img.onerror = function () { reject(new Error('This image could not be opened.')); };
    img.src = source;
  });
}

// The upload of one file: the file as sent, and a white-backed JPEG at most THUMB_WIDTH wide.
// Only the width is limited, so a tall chart keeps its whole height in the preview.
async function prepareScreenshot(file) {
  if (!file || SHOT_TYPES.indexOf(file.type) === -1) throw new Error('Use a PNG, JPEG or WebP image.');
  if (file.size > SHOT_MAX_BYTES) throw new Error('Screenshots can be up to 15 MB.');
  var image = await readAsDataUrl(file);
  var img = await loadImage(image);
  var width = img.naturalWidth;
  var height = img.naturalHeight;
  if (!width || !height) throw new Error('This image is empty.');
  var scale = Math.min(1, THUMB_WIDTH / width);
  var thumb = '';
  try {
    var canvas = document.createElement('canvas');
    canvas.width = Math.max(1, Math.round(width * scale));
    canvas.height = Math.max(1, Math.round(height * scale));
    var ctx = canvas.getContext('2d');
    if (ctx) {
      ctx.fillStyle = '#ffffff';
      ctx.fillRect(0, 0, canvas.width, canvas.height);
      ctx.drawImage(img, 0, 0, canvas.width, canvas.height);
      thumb = canvas.toDataURL('image/jpeg', 0.82);
    }
  } catch (_) {
    thumb = '';
  }
  if (typeof thumb !== 'string' || thumb.indexOf('data:image/jpeg') !== 0) {
    throw new Error('A preview could not be created for this image.');
  }
  return { image: image, thumb: thumb, width: width, height: height };
}

async function saveScreenshotPayload(rowIndex, payload, refresh) {
  var record = await desktop.invoke('add_trade_screenshot', {
    rowIndex: rowIndex,
    image: payload.image,
    thumb: payload.thumb,
    width: payload.width,
    height: payload.height,
    caption: payload.caption || '',
  });
  if (refresh !== false) {
    await loadScreenshots(true);
    if (detailRow === rowIndex) renderTradeDetail('Screenshot saved.');
  }
  return record;
}

// Uploads one file after another to the trade shown when called; a failed file does not stop
// the others, and the messages of all failures are shown together at the end.
async function uploadFiles(files) {
  var row = detailRow;
  var list = files ? Array.prototype.slice.call(files) : [];
  if (row === null || row === undefined || !list.length) return;
  var status = await uploadScreenshotFiles(row, list, function (text) {
    if (detailRow === row) shotStatus(text);
  });
  if (detailRow === row) renderTradeDetail(status);
}

// The upload loop the trade screens share: `progress` shows each file as it goes; resolves with
// the closing message, the failures' messages together or what was saved, once the list of
// screenshots has been read again.
async function uploadScreenshotFiles(row, list, progress) {
  var failures = [];
  for (var i = 0; i < list.length; i++) {
    var file = list[i];
    progress('Saving ' + ((file && file.name) || 'screenshot') + '\u2026');
    try {
      await saveScreenshotPayload(row, await prepareScreenshot(file), false);
    } catch (error) {
      failures.push(errorText(error));
    }
  }
  try {
    await loadScreenshots(true);
  } catch (error) {
    failures.push(errorText(error));
  }
  return failures.length ? failures.join(' ') : list.length === 1 ? 'Screenshot saved.' : list.length + ' screenshots saved.';
}

function refreshShots() {
  return loadScreenshots(true);
}

// The image files of a paste.
function clipboardImages(event) {
  var items = event.clipboardData && event.clipboardData.items ? Array.prototype.slice.call(event.clipboardData.items) : [];
  var files = [];
  items.forEach(function (item) {
    if (item.kind !== 'file' || !/^image\//.test(item.type || '')) return;
    var file = item.getAsFile();
    if (file) files.push(file);
  });
  return files;
}

function pasteScreenshot(event) {
  var dialog = tradeDetailDialog();
  if (!dialog || !dialog.open || detailRow === null) return;
  var target = event.target;
  if (target && (target.tagName === 'INPUT' || target.tagName === 'TEXTAREA' || target.isContentEditable)) return;
  var files = clipboardImages(event);
  if (!files.length) {
    shotStatus('The clipboard has no image. Copy a screenshot first, then paste.');
    return;
  }
  event.preventDefault();
  uploadFiles(files);
}

async function deleteScreenshot(id) {
  try {
    await desktop.invoke('delete_trade_screenshot', { id: String(id) });
  } catch (error) {
    shotStatus(errorText(error));
    return;
  }
  shotState.thumbs.delete(id + ':t');
  shotState.thumbs.delete(id + ':f');
  try {
    await loadScreenshots(true);
  } catch (error) {
    renderTradeDetail(errorText(error));
    return;
  }
  renderTradeDetail('Screenshot deleted.');
}

// The field keeps what was typed: the dialog is not redrawn.
async function saveCaption(id, caption) {
  try {
    await desktop.invoke('update_trade_screenshot', { id: String(id), caption: caption === null || caption === undefined ? '' : String(caption) });
    await loadScreenshots(true);
    shotStatus('Caption saved.');
  } catch (error) {
    shotStatus(errorText(error));
  }
}

// ---- The full-size viewer ----------------------------------------------------------------------

function openShotViewer(rowIndex, id) {
  var old = document.getElementById('shot-viewer');
  if (old) {
    if (old.open) old.close();
    old.remove();
  }
  var shots = tradeShots(rowIndex).slice();
  if (!shots.length) return Promise.resolve();
  var at = 0;
  for (var i = 0; i < shots.length; i++) {
    if (String(shots[i].id) === String(id)) at = i;
  }
  var viewer = document.createElement('dialog');
  viewer.id = 'shot-viewer';
  viewer.className = 'shot-viewer';
  viewer.setAttribute('aria-label', 'Screenshot viewer');

  var draw = function () {
    var shot = shots[at];
    var caption = typeof shot.caption === 'string' ? shot.caption : '';
    viewer.innerHTML =
      '<div class="sv-shell">' +
        '<div class="sv-head">' +
          '<p class="sv-title">' + (at + 1) + ' of ' + shots.length + (caption ? ' \u00b7 ' + escapeHtml(caption) : '') + '</p>' +
          '<div class="sv-nav">' +
            '<button type="button" data-sv="prev" aria-label="Previous screenshot"' + (at === 0 ? ' disabled' : '') + '>\u2039</button>' +
            '<button type="button" data-sv="next" aria-label="Next screenshot"' + (at === shots.length - 1 ? ' disabled' : '') + '>\u203a</button>' +
            '<button type="button" data-sv="close" aria-label="Close viewer">\u00d7</button>' +
          '</div>' +
        '</div>' +
        '<div class="sv-body"><img data-shot="' + escapeAttr(String(shot.id)) + '" data-full="1" alt="' +
          escapeAttr(caption || 'Screenshot ' + (at + 1)) + '"></div>' +
      '</div>';
    // The control that had focus is gone with the redraw; the keys must keep reaching the viewer.
    var closeNow = viewer.querySelector('[data-sv="close"]');
    if (viewer.open && closeNow) closeNow.focus();
    var shown = at;
    return fillThumbs(viewer).then(function () {
      var img = viewer.querySelector('.sv-body img');
      return img && img.decode ? img.decode().catch(function () {}) : undefined;
    }).then(function () {
      if (shown !== at || !viewer.open) return;
      var close = viewer.querySelector('[data-sv="close"]');
      if (close) close.focus();
    });
  };
  var step = function (by) {
    var next = at + by;
    if (next < 0 || next >= shots.length) return;
    at = next;
    draw();
  };

  viewer.addEventListener('click', function (event) {
    if (event.target === viewer) {
      viewer.close();
      return;
    }
    var control = event.target.closest ? event.target.closest('[data-sv]') : null;
    if (!control || control.disabled) return;
    var act = control.getAttribute('data-sv');
    if (act === 'prev') step(-1);
    else if (act === 'next') step(1);
    else if (act === 'close') viewer.close();
  });
  viewer.addEventListener('keydown', function (event) {
    if (event.key === 'ArrowLeft') {
      event.preventDefault();
      step(-1);
    } else if (event.key === 'ArrowRight') {
      event.preventDefault();
      step(1);
    }
  });
  viewer.addEventListener('close', function () { viewer.remove(); });
  document.body.appendChild(viewer);
  var drawn = draw();
  viewer.showModal();
  return drawn;
}

// ---- The journal reminder ----------------------------------------------------------------------

function journalNoticeKey(status) {
  var s = status && typeof status === 'object' ? status : {};
  return String(s.unjournalled) + ':' + String(s.latestRowIndex);
}

function journalStatusOfAccount() {
  var snap = typeof state === 'object' && state ? state.full : null;
  return snap && snap.journalStatus && typeof snap.journalStatus === 'object' ? snap.journalStatus : null;
}

// Hides the reminder for the selected account until another trade needs journalling.
function dismissJournalNotice() {
  var status = journalStatusOfAccount();
  if (!status) return;
  if (!prefs.journalNoticeDismissed || typeof prefs.journalNoticeDismissed !== 'object') prefs.journalNoticeDismissed = {};
  prefs.journalNoticeDismissed[prefs.account] = journalNoticeKey(status);
  savePrefs();
  renderDashboard();
}

function journalNoticeHtml() {
  var status = journalStatusOfAccount();
  var n = status ? Number(status.unjournalled) || 0 : 0;
  if (n <= 0 || dashboardUi.editing) return '';
  var dismissed = prefs.journalNoticeDismissed && typeof prefs.journalNoticeDismissed === 'object'
    ? prefs.journalNoticeDismissed[prefs.account] : undefined;
  if (dismissed === journalNoticeKey(status)) return '';
  var days = Number(status.days) || 0;
  var oldest = String(status.oldest || '');
  var newest = String(status.newest || '');
  var when = oldest === newest ? 'on ' + formatDate(oldest) : 'from ' + formatDate(oldest) + ' to ' + formatDate(newest);
  var line = fmtCount(days, 'trading day') + ' in ' + accountDisplayName(prefs.account) + ', ' + when +
    '. Journalled trades feed the discipline score and strategy review.';
  return '<section class="journal-notice" aria-labelledby="journal-notice-title"><span class="journal-notice-icon">' + penIcon + '</span>' +
    '<div class="journal-notice-text"><h2 id="journal-notice-title">' + escapeHtml((n === 1 ? '1 trade hasn’t' : n + ' trades haven’t') +
    ' been journalled') + '</h2><p>' + escapeHtml(line) + '</p></div><div class="journal-notice-actions">' +
    (typeof launchQuiz === 'function' ? '<button type="button" class="btn accent-btn" data-act="journal-notice-quiz">Journal trades</button>' : '') +
    '<button type="button" class="btn" data-act="journal-notice-trades">View in Trades</button>' +
    '<button type="button" class="journal-notice-dismiss" data-act="journal-notice-dismiss" aria-label="Dismiss until new trades need journalling"' +
    ' title="Dismiss">×</button></div></section>';
}

PAGE_ACTIONS['journal-notice-quiz'] = function () { if (typeof launchQuiz === 'function') launchQuiz(); };
PAGE_ACTIONS['journal-notice-trades'] = function () { if (typeof openTradesPage === 'function') openTradesPage({ journal: 'pending' }); };
PAGE_ACTIONS['journal-notice-dismiss'] = function () { dismissJournalNotice(); };

// The reminder sits just before the filter bar (before the grid when the heading has none). The
// workspace is drawn by a script that loads after this one, so the wrap is made once every
// script has loaded, before the first render.
function wrapWorkspaceWithNotice() {
  if (typeof renderWorkspace !== 'function' || renderWorkspace.__journalNotice) return;
  var renderWorkspaceBeforeNotice = renderWorkspace;
  renderWorkspace = function () {
    var html = renderWorkspaceBeforeNotice.apply(this, arguments);
    var notice = journalNoticeHtml();
    if (!notice) return html;
    var at = html.indexOf('<section class="filter-bar');
    if (at === -1) at = html.indexOf('<div class="dashboard-grid');
    if (at === -1) return notice + html;
    return html.slice(0, at) + notice + html.slice(at);
  };
  renderWorkspace.__journalNotice = true;
}
if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', wrapWorkspaceWithNotice);
else wrapWorkspaceWithNotice();

// ---- Wraps of earlier screens ------------------------------------------------------------------

// The Trades tab is drawn by the Trades page once it is part of the page.
if (typeof renderDashboard === 'function') {
  var renderDashboardBeforeTrades = renderDashboard;
  renderDashboard = function () {
    if (state.tab === 'trades' && typeof renderTradesPage === 'function') return renderTradesPage();
    return renderDashboardBeforeTrades.apply(this, arguments);
  };
}

// Another account has other screenshots: the next load lists them.
if (typeof selectAccount === 'function') {
  var selectAccountBeforeShots = selectAccount;
  selectAccount = function () {
    shotState.loaded = false;
    return selectAccountBeforeShots.apply(this, arguments);
  };
}
