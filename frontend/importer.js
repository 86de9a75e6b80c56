/*
 * importer.js: the "Add trades" dialog. The file tab walks an export file through four steps
 * (Upload, Map columns, Review, Done); the manual tab adds one trade typed in a form. The page
 * decides nothing about the trades: reading, mapping, duplicates, commissions and writing are
 * the import commands' answers, shown as they come.
 *
 * Every value that comes from a file (names, headers, symbols, sheet names, warnings, notes)
 * is escaped where it lands; controls carry what their handler needs in data- attributes and
 * the dialog listens once, by delegation, so no value is ever written into script.
 */

var IMPORT_ZONES = [
  { value: 'local', label: 'This computer\u2019s time' },
  { value: 'mt-server', label: 'MetaTrader server time (UTC+2/+3)' },
  { value: 'UTC', label: 'UTC' },
  { value: 'America/New_York', label: 'New York' },
  { value: 'America/Chicago', label: 'Chicago' },
  { value: 'Europe/London', label: 'London' },
  { value: 'Europe/Berlin', label: 'Frankfurt / Berlin' },
  { value: 'Asia/Tokyo', label: 'Tokyo' },
  { value: 'Australia/Sydney', label: 'Sydney' },
];

var IMPORT_PLATFORMS = [
  { key: 'tradovate', name: 'Tradovate', help: 'In Tradovate, open Reports \u203a Performance, pick the dates and download the CSV. Quillmark recognises this report and reads it as is.' },
  { key: 'metatrader', name: 'MetaTrader 4/5', help: 'In the terminal, open Account History, right-click and save the report, then export it as CSV. You map its columns once.' },
  { key: 'tradingview', name: 'TradingView', help: 'In the Trading Panel, open History and export it as CSV. Quillmark recognises it and builds trades from the filled orders.' },
  { key: 'ninjatrader', name: 'NinjaTrader', help: 'In Account Performance, generate the Executions report, right-click and export it to CSV. Quillmark recognises it. A Trades report also works; you map its columns once.' },
  { key: 'other', name: 'Other', help: 'Export your trade history as a CSV or Excel file. You map its columns once; Quillmark remembers the mapping.' },
];

var IMPORT_EXTENSIONS = ['.csv', '.txt', '.xlsx', '.xlsm', '.xls', '.xlsb', '.ods', '.html', '.htm', '.pdf'];
var IMPORT_LIMIT_BYTES = 50 * 1024 * 1024;
var IMPORT_CHUNK_BYTES = 32768;
var IMPORT_TABLE_ROWS = 8;
var IMPORT_WARNINGS_SHOWN = 20;

var imp = {
  tab: 'csv',
  step: 1,
  csvText: '',
  fileName: '',
  rows: 0,
  headers: [],
  autoMap: {},
  mapping: null,
  fields: [],
  preview: null,
  skipDuplicates: true,
  result: null,
  busy: false,
  manualSaved: null,
};

// Page-lifetime parts of the dialog: the field catalogue and what the manual form keeps.
var impCatalogue = { loaded: false, loading: null };
// Replies to a request that a newer one (or a new opening) has superseded are dropped.
var impRequest = 0;

function importPlatformKey(value) {
  return IMPORT_PLATFORMS.some(function (p) { return p.key === value; }) ? value : '';
}

function impWebPreview() {
  return !!window.WEB_PREVIEW;
}

function impDialog() {
  return document.getElementById('importer-dialog');
}

// The product name in running text as the word mark; everything else escaped.
function impHelpHtml(text) {
  return escapeHtml(text).split('Quillmark').join('<b class="qx-word">quill<span>mark</span></b>');
}

// The workspace's accounts that can take trades (trades without an account have no id).
function impAccounts() {
  return snapshotAccounts().filter(function (a) { return a && typeof a.id === 'string' && a.id !== ''; });
}

// The account the import goes to, sent only when it is one of the workspace's accounts.
function impAccountId() {
  var wanted = imp.account !== undefined && imp.account !== null ? imp.account
    : (prefs.account && prefs.account !== 'all' ? prefs.account : '');
  return impAccounts().some(function (a) { return a.id === wanted; }) ? wanted : null;
}

function impTimezone() {
  return imp.timezone ? imp.timezone : null;
}

function impToday() {
  var snap = state.full || state.data;
  if (snap && snap.filter && typeof snap.filter.today === 'string' && snap.filter.today) return snap.filter.today;
  return localIso(new Date());
}

function impMoney(value) {
  return typeof value === 'number' && isFinite(value) ? fmtPnl(value) : '\u2014';
}

function impTone(value) {
  if (typeof value !== 'number' || !isFinite(value) || value === 0) return '';
  return value > 0 ? ' pos' : ' neg';
}

function impPlain(value) {
  if (value === null || value === undefined) return '';
  return String(value);
}

// A price or size as the review shows it: an average of fills can run to many decimals
// (21539.0833333333), so large figures keep cents and small ones five places.
function impFigure(value) {
  if (typeof value !== 'number' || !isFinite(value)) return impPlain(value);
  var places = Math.abs(value) >= 1000 ? 2 : 5;
  return String(Number(value.toFixed(places)));
}

function impReducedMotion() {
  return !!(window.matchMedia && window.matchMedia('(prefers-reduced-motion: reduce)').matches);
}

// ---- Opening, closing ----------------------------------------------------------------------

function openImporter(tab) {
  impRequest += 1;
  imp.tab = tab === 'manual' || tab === 'csv' ? tab : (impWebPreview() ? 'manual' : (imp.tab || 'csv'));
  imp.step = 1;
  impClearFile();
  imp.fileName = '';
  imp.result = null;
  imp.account = undefined;
  imp.timezone = undefined;
  imp.newAccounts = [];
  imp.afterClose = null;
  imp.busy = false;
  imp.manualSaved = null;
  imp.status = null;
  imp.ended = false;

  var dialog = impDialog() || impCreateDialog();
  impRender();
  if (!dialog.open) dialog.showModal();
  var selected = dialog.querySelector('[role="tab"][aria-selected="true"]');
  if (selected) selected.focus();
  if (!impCatalogue.loaded && !impWebPreview()) {
    impLoadFields().catch(function (error) { impRender({ text: error.message, error: true }); });
  }
}

// Forgets the chosen file and everything learnt from it.
function impClearFile() {
  imp.csvText = '';
  imp.rows = 0;
  imp.fileData = null;
  imp.sheets = [];
  imp.sheet = null;
  imp.refused = null;
  imp.headers = [];
  imp.autoMap = {};
  imp.needsMapping = false;
  imp.mapping = null;
  imp.preview = null;
  imp.skipDuplicates = true;
  imp.skipPossible = false;
  imp.rates = null;
  imp.ratesOpen = false;
  imp.skipCommissions = false;
  imp.detectedText = '';
  imp.learnt = false;
}

function impLoadFields() {
  if (impCatalogue.loaded) return Promise.resolve();
  if (!impCatalogue.loading) {
    impCatalogue.loading = desktop.invoke('import_fields').then(function (reply) {
      imp.fields = Array.isArray(reply && reply.fields) ? reply.fields : [];
      imp.fillFields = Array.isArray(reply && reply.fillFields) ? reply.fillFields : [];
      impCatalogue.loaded = true;
    }).finally(function () { impCatalogue.loading = null; });
  }
  return impCatalogue.loading;
}

function impCreateDialog() {
  var dialog = document.createElement('dialog');
  dialog.id = 'importer-dialog';
  dialog.className = 'widget-detail-dialog importer-dialog';
  dialog.setAttribute('aria-labelledby', 'importer-title');
  dialog.addEventListener('click', function (event) {
    if (event.target === dialog) {
      impClose();
      return;
    }
    impOnClick(event);
  });
  dialog.addEventListener('cancel', function (event) {
    if (imp.busy) event.preventDefault();
    else impEndSession();
  });
  dialog.addEventListener('keydown', impOnKeydown);
  dialog.addEventListener('change', impOnChange);
  dialog.addEventListener('dragover', impOnDragOver);
  dialog.addEventListener('dragleave', impOnDragLeave);
  dialog.addEventListener('drop', impOnDrop);
  dialog.addEventListener('close', impOnClosed);
  // Escape while an import or an undo runs must not even ask to close: the browser closes a
  // dialog anyway after repeated refused cancel events.
  document.addEventListener('keydown', function (event) {
    if (event.key === 'Escape' && imp.busy && dialog.open) event.preventDefault();
  }, true);
  document.body.appendChild(dialog);
  return dialog;
}

function impClose() {
  var dialog = impDialog();
  if (!dialog || !dialog.open || imp.busy) return;
  impEndSession();
  dialog.close();
}

// What each closed opening hands over, in order. The browser reports a close a moment later,
// by which time a caller may have opened the dialog again: the session is settled when it
// ends, and its hand-over waits here for the close event.
var impHandovers = [];

function impEndSession() {
  if (imp.ended) return;
  imp.ended = true;
  impRequest += 1;
  impHandovers.push({ created: (imp.newAccounts || []).slice(), then: imp.afterClose });
  imp.afterClose = null;
  imp.newAccounts = [];
}

// Hands the accounts the imports created, and what should follow, to the account setup; without
// it the follow-up runs here.
function impOnClosed() {
  var dialog = impDialog();
  if (!imp.ended && !(dialog && dialog.open)) impEndSession();
  while (impHandovers.length) {
    var handover = impHandovers.shift();
    if (typeof afterImporterClosed === 'function') {
      afterImporterClosed(handover.created, handover.then);
    } else if (typeof handover.then === 'function') {
      handover.then();
    }
  }
}

// ---- Rendering -----------------------------------------------------------------------------

// status: { text, error, progress } where progress is a fraction 0..1 or 'busy'.
function impRender(status) {
  var dialog = impDialog();
  if (!dialog) return;
  if (status !== undefined) imp.status = status;
  var manual = imp.tab === 'manual';
  var panel = manual ? impManualHtml() : impFileHtml();
  // A redraw keeps the reader's place: the scroll of the same step and the focused control.
  var view = imp.tab + ':' + imp.step;
  var body = dialog.querySelector('.imp-body');
  var scroll = body && dialog.getAttribute('data-view') === view ? body.scrollTop : 0;
  var focusKey = impFocusKey(dialog, document.activeElement);
  dialog.setAttribute('data-view', view);
  dialog.innerHTML =
    '<div class="imp-head">' +
      '<div><p class="eyebrow">ADD TRADES</p>' +
      '<h2 id="importer-title">' + (manual ? 'Enter a trade manually' : 'Import from your broker') + '</h2></div>' +
      '<button type="button" class="imp-close" data-act="close" aria-label="Close"' + (imp.busy ? ' disabled' : '') + '>\u00d7</button>' +
    '</div>' +
    '<div class="imp-tabs" role="tablist" aria-label="How to add trades">' +
      impTabHtml('csv', 'Import file') + impTabHtml('manual', 'Enter manually') +
    '</div>' +
    '<div class="imp-body" id="imp-panel" role="tabpanel" aria-labelledby="imp-tab-' + imp.tab + '">' +
      (manual || impWebPreview() ? '' : impStepsHtml()) +
      panel.content +
      impStatusHtml() +
      (panel.actions ? '<div class="imp-actions">' + panel.actions + '</div>' : '') +
    '</div>';
  if (scroll) dialog.querySelector('.imp-body').scrollTop = scroll;
  if (focusKey) {
    var again = dialog.querySelector(focusKey);
    if (again && !again.disabled) again.focus({ preventScroll: true });
  }
  impSyncBusy();
}

// A selector that finds the same control after a redraw, or null.
function impFocusKey(dialog, el) {
  if (!el || el === dialog || !dialog.contains(el)) return null;
  if (el.id) return '#' + CSS.escape(el.id);
  if (el.type === 'radio' && el.name) return 'input[name="' + CSS.escape(el.name) + '"][value="' + CSS.escape(el.value) + '"]';
  var named = ['data-act', 'data-map-field', 'data-fee-root'];
  for (var i = 0; i < named.length; i += 1) {
    if (el.hasAttribute(named[i])) return '[' + named[i] + '="' + CSS.escape(el.getAttribute(named[i])) + '"]';
  }
  var flags = ['data-sheet-picker', 'data-zone-picker', 'data-account-picker', 'data-skip-possible', 'data-drop', 'data-fee-default'];
  for (var j = 0; j < flags.length; j += 1) {
    if (el.hasAttribute(flags[j])) return '[' + flags[j] + ']';
  }
  return null;
}

function impTabHtml(tab, label) {
  var selected = imp.tab === tab;
  return '<button type="button" role="tab" class="imp-tab' + (selected ? ' active' : '') + '" id="imp-tab-' + tab +
    '" aria-selected="' + selected + '" aria-controls="imp-panel" tabindex="' + (selected ? '0' : '-1') +
    '" data-act="tab" data-tab="' + tab + '">' + label + '</button>';
}

function impStepsHtml() {
  var names = ['Upload', 'Map columns', 'Review', 'Done'];
  return '<ol class="imp-steps" aria-label="Import steps">' + names.map(function (name, i) {
    var n = i + 1;
    var state = n < imp.step ? ' done' : (n === imp.step ? ' current' : '');
    var inner = '<span class="imp-step-dot" aria-hidden="true">' + (n < imp.step ? '\u2713' : n) + '</span>' + name;
    if (impStepReachable(n)) {
      inner = '<button type="button" class="imp-step-link" data-act="step" data-step="' + n + '">' + inner + '</button>';
    }
    // The current step takes focus when the dialog moves to it, so a keyboard user starts there.
    return '<li class="imp-step' + state + '"' + (n === imp.step ? ' aria-current="step" tabindex="-1" data-step-focus' : '') + '>' +
      inner + '</li>';
  }).join('') + '</ol>';
}

// Whether the rows were read through the column mapping (not by a broker format's own rules).
function impMapped() {
  return !(imp.mapping && typeof imp.mapping.format === 'string');
}

// An earlier step the trader may go back to: the upload, and the mapping of a mapped file,
// while nothing has been imported.
function impStepReachable(n) {
  if (imp.busy || imp.step > 3 || n >= imp.step) return false;
  return n === 1 || (n === 2 && (impMapped() || imp.needsMapping));
}

function impGoToStep(n) {
  imp.step = n;
  impRender({ text: n === 1 ? imp.detectedText : '' });
  impFocusStep();
}

// After a step change focus goes to the new step, not to the page behind the dialog.
function impFocusStep(selector) {
  var dialog = impDialog();
  if (!dialog) return;
  var target = dialog.querySelector(selector || '[data-step-focus]');
  if (target) target.focus();
}

function impStatusHtml() {
  var s = imp.status || {};
  var bar = '';
  if (s.progress === 'busy') {
    bar = '<span class="imp-progress indeterminate" role="progressbar" aria-label="' + escapeAttr(s.text || 'Working') +
      '"><span class="imp-progress-fill"></span></span>';
  } else if (typeof s.progress === 'number') {
    var pct = Math.round(Math.max(0, Math.min(1, s.progress)) * 100);
    bar = '<span class="imp-progress" role="progressbar" aria-label="' + escapeAttr(s.text || 'Reading') +
      '" aria-valuemin="0" aria-valuemax="100" aria-valuenow="' + pct + '"><span class="imp-progress-fill" style="width:' +
      pct + '%"></span></span>';
  }
  return '<div class="imp-status-row">' + bar +
    '<p class="imp-status' + (s.error ? ' error' : '') + '" role="status" aria-live="polite">' + escapeHtml(s.text || '') +
    '</p></div>';
}

// The reading bar moves without a full render, so a large file stays smooth.
function impSetProgress(fraction) {
  if (!imp.status || typeof imp.status.progress !== 'number') return;
  imp.status.progress = fraction;
  var dialog = impDialog();
  var bar = dialog && dialog.querySelector('.imp-progress:not(.indeterminate)');
  if (!bar) return;
  var pct = Math.round(Math.max(0, Math.min(1, fraction)) * 100);
  bar.setAttribute('aria-valuenow', String(pct));
  bar.firstChild.style.width = pct + '%';
}

// aria-busy while a long command runs, and the close button while nothing may interrupt.
function impSyncBusy() {
  var dialog = impDialog();
  if (!dialog) return;
  var working = !!(imp.status && imp.status.progress !== undefined && imp.status.progress !== null) || imp.busy;
  if (working) dialog.setAttribute('aria-busy', 'true');
  else dialog.removeAttribute('aria-busy');
}

function impFileHtml() {
  if (impWebPreview()) {
    return {
      content: '<div class="imp-drop disabled" aria-disabled="true"><strong>Importing an export file runs in the Quillmark desktop app.</strong>' +
        '<span>This sample preview can\u2019t read files. You can still add a trade manually.</span></div>',
      actions: '<button type="button" class="btn accent-btn" data-act="tab" data-tab="manual">Enter a trade manually</button>',
    };
  }
  if (imp.step === 2) return impMapHtml();
  if (imp.step === 3) return impReviewHtml();
  if (imp.step === 4) return impDoneHtml();
  return impUploadHtml();
}

// ---- Step 1: Upload ------------------------------------------------------------------------

function impUploadHtml() {
  // Rows are counted, and Continue offered, once the first preview has learnt the file.
  var read = imp.csvText !== '' && imp.learnt;
  var content = '<label class="imp-drop" for="imp-file" tabindex="0" data-drop>' +
    '<strong>' + (imp.fileName ? escapeHtml(imp.fileName) : 'Drop your export file here or choose one') + '</strong>' +
    '<span>' + (read ? escapeHtml(imp.unmapped ? fmtCount(imp.headers.length, 'column') + ' found' : fmtCount(imp.rows, 'row') + ' found')
      : 'CSV, Excel (.xlsx, .xls) or a MetaTrader 5 report. MT4/MT5, IBKR, Tradovate, TradeStation, NinjaTrader, Binance and most broker exports. Up to 50 MB.') +
    '</span></label>' +
    '<input type="file" id="imp-file" class="sr-only" tabindex="-1" accept="' + IMPORT_EXTENSIONS.join(',') + '" data-file>';
  if (imp.refused) content += impRefusalHtml(imp.refused);
  return {
    content: content,
    actions: '<button type="button" class="btn" data-act="close"' + (imp.busy ? ' disabled' : '') + '>Cancel</button>' +
      '<button type="button" class="btn accent-btn" data-act="continue"' + (read ? '' : ' disabled') + '>Continue</button>',
  };
}

function impRefusalHtml(refused) {
  var platform = IMPORT_PLATFORMS.find(function (p) { return p.key === refused.platform; });
  var help;
  if (platform) {
    help = '<details class="imp-help" open><summary>How to export from ' + escapeHtml(platform.name) + '</summary>' +
      '<p>' + impHelpHtml(platform.help) + '</p></details>';
  } else {
    help = '<details class="imp-help"><summary>How to export from your platform</summary><ul>' +
      IMPORT_PLATFORMS.map(function (p) {
        return '<li><strong>' + escapeHtml(p.name) + ':</strong> ' + impHelpHtml(p.help) + '</li>';
      }).join('') + '</ul></details>';
  }
  return '<div class="imp-refusal" role="alert"><p>' + escapeHtml(refused.message) + '</p>' + help + '</div>';
}

function impAccepted(name) {
  var lower = String(name || '').toLowerCase();
  return IMPORT_EXTENSIONS.some(function (ext) { return lower.length > ext.length && lower.slice(-ext.length) === ext; });
}

function impIsText(name) {
  var lower = String(name || '').toLowerCase();
  return /\.(csv|txt)$/.test(lower);
}

// Reads the chosen file: text files in the page, any other file through the backend.
async function impReadFile(file) {
  if (!file || imp.busy) return;
  // A refused file replaces the one chosen before: Continue must not go on with a file the
  // trader no longer meant.
  var refuse = function (text) {
    ++impRequest;
    impClearFile();
    imp.step = 1;
    imp.fileName = '';
    impRender({ text: file.name + ': ' + text, error: true });
  };
  if (!impAccepted(file.name)) {
    refuse('This file type can\u2019t be imported. Export as CSV, HTML or XLSX.');
    return;
  }
  if (file.size > IMPORT_LIMIT_BYTES) {
    refuse('The file is larger than the 50 MB import limit.');
    return;
  }
  var request = ++impRequest;
  impClearFile();
  imp.step = 1;
  imp.fileName = file.name;
  impRender({ text: 'Reading file\u2026', progress: 0 });
  try {
    if (impIsText(file.name)) {
      var text = await impReadAs(file, 'text', function (f) { impSetProgress(f); });
      if (request !== impRequest) return;
      imp.csvText = text;
    } else {
      var bytes = await impReadAs(file, 'buffer', function (f) { impSetProgress(f * 0.6); });
      if (request !== impRequest) return;
      var data = await impBase64(new Uint8Array(bytes), function (f) { impSetProgress(0.6 + f * 0.4); });
      if (request !== impRequest) return;
      impRender({ text: 'Reading file\u2026', progress: 'busy' });
      var reply = await desktop.invoke('import_read_file', { name: file.name, data: data, sheet: null });
      if (request !== impRequest) return;
      if (reply && reply.refused) {
        imp.refused = reply.refused;
        impRender({ text: '' });
        return;
      }
      imp.fileData = data;
      imp.csvText = reply.csvText || '';
      imp.sheets = Array.isArray(reply.sheets) ? reply.sheets : [];
      imp.sheet = reply.sheet === undefined ? null : reply.sheet;
    }
    await impFirstPreview(request, false);
  } catch (error) {
    if (request !== impRequest) return;
    impClearFile();
    imp.fileName = '';
    impRender({ text: file.name + ': ' + error.message, error: true });
  }
}

function impReadAs(file, kind, onProgress) {
  return new Promise(function (resolve, reject) {
    var reader = new FileReader();
    reader.onprogress = function (event) {
      if (event.lengthComputable && event.total > 0) onProgress(event.loaded / event.total);
    };
    reader.onload = function () { onProgress(1); resolve(reader.result); };
    reader.onerror = function () { reject(new Error('The file could not be read.')); };
    if (kind === 'text') reader.readAsText(file);
    else reader.readAsArrayBuffer(file);
  });
}

// Base64 of the bytes: converted to characters 32,768 bytes at a time, pausing now and then so
// the window can draw the bar.
async function impBase64(bytes, onProgress) {
  var parts = [];
  for (var at = 0, n = 0; at < bytes.length; at += IMPORT_CHUNK_BYTES, n += 1) {
    parts.push(String.fromCharCode.apply(null, bytes.subarray(at, at + IMPORT_CHUNK_BYTES)));
    if (n % 64 === 63) {
      onProgress(at / bytes.length);
      await new Promise(function (resolve) { setTimeout(resolve, 0); });
    }
  }
  onProgress(1);
  return btoa(parts.join(''));
}

// The first preview only learns the file: its header row, the row count and the proposed
// mapping. With `manual` the user asked to match the columns by hand.
async function impFirstPreview(request, manual) {
  impRender({ text: 'Preparing preview\u2026', progress: 'busy' });
  await impLoadFields();
  var reply = await desktop.invoke('import_preview', {
    csvText: imp.csvText,
    mapping: manual ? { manual: true } : null,
    accountId: impAccountId(),
    timezone: impTimezone(),
  });
  if (request !== impRequest) return false;
  imp.headers = Array.isArray(reply.headers) ? reply.headers : [];
  imp.rows = typeof reply.rowCount === 'number' ? reply.rowCount : 0;
  // Rows are read only once every required column has one: until then the columns are counted.
  imp.unmapped = reply.mappingComplete === false;
  var saved = reply.savedMapping && typeof reply.savedMapping === 'object' ? reply.savedMapping : null;
  imp.autoMap = Object.assign({}, reply.autoMap && typeof reply.autoMap === 'object' ? reply.autoMap : {}, saved || {});
  imp.needsMapping = manual || !(reply.mappingComplete === true || saved);
  imp.preview = null;
  var text;
  if (reply.format && !manual) {
    imp.mapping = { format: reply.detected && reply.detected.id ? reply.detected.id : reply.format };
    imp.needsMapping = false;
    text = 'Detected: ' + reply.format + '. It is read by its own rules, so there are no columns to match.';
  } else {
    imp.mapping = impMappingFromAuto();
    text = imp.needsMapping ? 'Some columns need matching in the next step.' : 'All required columns were recognised.';
  }
  imp.detectedText = text;
  imp.learnt = true;
  impRender({ text: text });
  return true;
}

function impFillsMode() {
  return (imp.mapping && imp.mapping.mode === 'fills') || imp.autoMap.mode === 'fills';
}

function impModeFields() {
  return (imp.autoMap.mode === 'fills' ? imp.fillFields : imp.fields) || [];
}

function impColumn(value) {
  return typeof value === 'number' && value >= 0 ? value : null;
}

function impMappingFromAuto() {
  var mapping = {};
  var auto = imp.autoMap;
  if (auto.mode === 'fills') mapping.mode = 'fills';
  if (auto.manual === true) mapping.manual = true;
  if (auto.dateOrder === 'mdy' || auto.dateOrder === 'dmy') mapping.dateOrder = auto.dateOrder;
  impModeFields().forEach(function (field) { mapping[field.key] = impColumn(auto[field.key]); });
  return mapping;
}

function impContinue() {
  imp.step = imp.needsMapping ? 2 : 3;
  if (imp.step === 3) impReviewPreview(true);
  else impGoToStep(2);
}

// ---- Step 2: Map columns ------------------------------------------------------------------

function impMapHtml() {
  var content = '';
  if (imp.sheets && imp.sheets.length >= 2) {
    content += '<label class="imp-field imp-sheet"><span>Sheet</span><select data-sheet-picker>' +
      imp.sheets.map(function (name) {
        return '<option data-sheet="' + escapeAttr(name) + '"' + (name === imp.sheet ? ' selected' : '') + '>' +
          escapeHtml(name) + '</option>';
      }).join('') + '</select></label>';
  }
  if (impFillsMode()) content += '<p class="imp-note">This file lists individual fills; Quillmark will build trades from them.</p>';
  content += '<p class="imp-help-text">Match your file\u2019s columns to Quillmark fields. Required fields are marked. Leave the rest as \u201cNot in file\u201d.</p>';
  content += '<div class="imp-map-grid">' + impModeFields().map(function (field) {
    var current = imp.mapping ? impColumn(imp.mapping[field.key]) : null;
    var auto = impColumn(imp.autoMap[field.key]) !== null;
    return '<label class="imp-field"><span>' + escapeHtml(field.label) +
      (field.required ? '<span class="imp-req" aria-hidden="true">*</span><span class="sr-only"> (required)</span>' : '') +
      (auto ? '<span class="imp-auto">auto-detected</span>' : '') + '</span>' +
      '<select data-map-field="' + escapeAttr(field.key) + '"><option value="">Not in file</option>' +
      imp.headers.map(function (header, i) {
        return '<option value="' + i + '"' + (current === i ? ' selected' : '') + '>' + escapeHtml(header) + '</option>';
      }).join('') + '</select></label>';
  }).join('') + '</div>';
  return {
    content: content,
    actions: '<button type="button" class="btn" data-act="back">Back</button>' +
      '<button type="button" class="btn accent-btn" data-act="review">Review trades</button>',
  };
}

function impReadPickers() {
  var dialog = impDialog();
  var mapping = {};
  var old = imp.mapping || {};
  if (old.mode === 'fills') mapping.mode = 'fills';
  if (old.manual === true) mapping.manual = true;
  if (old.dateOrder === 'mdy' || old.dateOrder === 'dmy') mapping.dateOrder = old.dateOrder;
  dialog.querySelectorAll('select[data-map-field]').forEach(function (select) {
    mapping[select.getAttribute('data-map-field')] = select.value === '' ? null : Number(select.value);
  });
  imp.mapping = mapping;
}

async function impChangeSheet(name) {
  var request = ++impRequest;
  impRender({ text: 'Reading sheet\u2026', progress: 'busy' });
  try {
    var reply = await desktop.invoke('import_read_file', { name: imp.fileName, data: imp.fileData, sheet: name });
    if (request !== impRequest) return;
    if (reply && reply.refused) throw new Error(reply.refused.message);
    var csvText = reply.csvText || '';
    var previous = { csvText: imp.csvText, sheet: imp.sheet };
    imp.csvText = csvText;
    imp.sheet = reply.sheet === undefined ? name : reply.sheet;
    if (Array.isArray(reply.sheets) && reply.sheets.length) imp.sheets = reply.sheets;
    imp.mapping = null;
    imp.preview = null;
    try {
      if (!(await impFirstPreview(request, false))) return;
    } catch (error) {
      imp.csvText = previous.csvText;
      imp.sheet = previous.sheet;
      throw error;
    }
    impContinue();
  } catch (error) {
    if (request !== impRequest) return;
    impRender({ text: error.message, error: true });
  }
}

// ---- Step 3: Review ------------------------------------------------------------------------

// Reads the file for the review. `arriving`: the dialog moves to the review now, so focus
// goes to it; a redraw of the review for a changed choice keeps the focused control.
async function impReviewPreview(arriving) {
  var request = ++impRequest;
  imp.step = 3;
  impRender({ text: 'Preparing preview\u2026', progress: 'busy' });
  try {
    var reply = await desktop.invoke('import_preview', {
      csvText: imp.csvText,
      mapping: imp.mapping,
      accountId: impAccountId(),
      timezone: impTimezone(),
      commissions: imp.rates,
      skipCommissions: imp.skipCommissions,
    });
    if (request !== impRequest) return;
    imp.preview = reply;
    imp.skipDuplicates = true;
    imp.skipPossible = false;
    var trades = Array.isArray(reply.trades) ? reply.trades : [];
    if ((!trades.length && !reply.fillLevel) || reply.mappingComplete === false) {
      impRender({ text: 'No trades could be read with this mapping. Go back and check the required columns.', error: true });
    } else {
      impRender({ text: '' });
    }
    if (arriving) impFocusStep();
  } catch (error) {
    if (request !== impRequest) return;
    imp.preview = null;
    imp.step = imp.needsMapping ? 2 : 1;
    impRender({ text: error.message, error: true });
    impFocusStep();
  }
}

function impCounts(p) {
  var trades = Array.isArray(p.trades) ? p.trades : [];
  var dupes = trades.filter(function (t) { return t && t._isDupe; }).length;
  var possible = typeof p.possibleDuplicateCount === 'number' ? p.possibleDuplicateCount : 0;
  var toImport = trades.length - (imp.skipDuplicates ? dupes : 0) - (imp.skipPossible ? possible : 0);
  var open = Array.isArray(p.openPositions) ? p.openPositions.length : 0;
  return { trades: trades, dupes: dupes, possible: possible, toImport: Math.max(0, toImport), open: open };
}

function impCurrentDateOrder() {
  var p = imp.preview || {};
  if (imp.mapping && (imp.mapping.dateOrder === 'mdy' || imp.mapping.dateOrder === 'dmy')) return imp.mapping.dateOrder;
  return p.dateOrder === 'mdy' || p.dateOrder === 'dmy' ? p.dateOrder : null;
}

function impReviewHtml() {
  var p = imp.preview;
  var back = '<button type="button" class="btn" data-act="back">Back</button>';
  if (!p) return { content: '', actions: back };
  var c = impCounts(p);
  var html = '<div class="imp-tiles">' +
    impTile(c.trades.length, 'trades ready') +
    impTile(typeof p.skipped === 'number' ? p.skipped : 0, 'rows skipped') +
    impTile(c.dupes, 'duplicates') +
    (c.possible > 0 ? impTile(c.possible, 'possible duplicates') : '') +
    '</div>';
  html += impFormatHtml(p);
  if (p.timezoneQuestion && typeof p.timezoneQuestion === 'object') {
    var q = p.timezoneQuestion;
    var chosen = imp.timezone || q.default;
    html += '<label class="imp-field imp-zone"><span>' + escapeHtml(q.broker) + ' doesn\u2019t say which time zone its times are in</span>' +
      '<select data-zone-picker>' + IMPORT_ZONES.map(function (z) {
        return '<option value="' + escapeAttr(z.value) + '"' + (z.value === chosen ? ' selected' : '') + '>' + escapeHtml(z.label) + '</option>';
      }).join('') + '</select></label>';
  }
  var lines = [];
  if (p.totalMatches === true) lines.push('The trades add up to the file\u2019s own total (' + impMoney(p.brokerTotal) + ').');
  var skippedRows = p.summary && Array.isArray(p.summary.skipped) ? p.summary.skipped : [];
  skippedRows.forEach(function (s) { lines.push(fmtCount(s.count, 'row') + ' skipped: ' + impPlain(s.reason)); });
  if (lines.length) html += '<ul class="imp-lines">' + lines.map(function (l) { return '<li>' + escapeHtml(l) + '</li>'; }).join('') + '</ul>';
  html += impDateQuestionHtml(p);
  html += impCommissionHtml(p);
  var notes = Array.isArray(p.notes) ? p.notes : [];
  if (notes.length) html += '<ul class="imp-note imp-notes">' + notes.map(function (n) { return '<li>' + escapeHtml(n) + '</li>'; }).join('') + '</ul>';
  var warnings = Array.isArray(p.warnings) ? p.warnings : [];
  if (warnings.length) {
    html += '<details class="imp-warnings"><summary>' + escapeHtml(fmtCount(warnings.length, 'row')) + ' skipped or to review</summary><ul>' +
      warnings.slice(0, IMPORT_WARNINGS_SHOWN).map(function (w) { return '<li>' + escapeHtml(w) + '</li>'; }).join('') + '</ul></details>';
  }
  if (c.trades.length > 0 && c.dupes === c.trades.length && imp.skipDuplicates && c.possible === 0 && c.open === 0) {
    html += '<p class="imp-note imp-all-imported">' +
      (c.trades.length === 1 ? 'The trade in this file is already imported.' : 'Every trade in this file is already imported.') +
      '</p>';
  }
  html += impDuplicatesHtml(c);
  html += impTableHtml(c.trades);
  var accounts = impAccounts();
  if (accounts.length >= 2) {
    var into = impAccountId() || '';
    html += '<label class="imp-field imp-into"><span>Import into</span><select data-account-picker>' +
      '<option value=""' + (into === '' ? ' selected' : '') + '>Default account</option>' +
      accounts.map(function (a) {
        return '<option value="' + escapeAttr(a.id) + '"' + (a.id === into ? ' selected' : '') + '>' + escapeHtml(accountDisplayName(a.id)) + '</option>';
      }).join('') + '</select></label>';
  }
  var unanswered = !!p.dateQuestion && !impCurrentDateOrder();
  var label = c.toImport === 0 && c.open > 0 ? 'Save ' + fmtCount(c.open, 'open position') : 'Import ' + fmtCount(c.toImport, 'trade');
  var enabled = (c.toImport > 0 || c.open > 0) && !unanswered && !imp.busy;
  return {
    content: html,
    actions: back + '<button type="button" class="btn accent-btn" data-act="import"' + (enabled ? '' : ' disabled') + '>' +
      escapeHtml(label) + '</button>',
  };
}

function impTile(value, label) {
  return '<div class="imp-tile"><strong>' + escapeHtml(String(value)) + '</strong><span>' + label + '</span></div>';
}

function impFormatHtml(p) {
  if (p.format) {
    var beta = p.detected && p.detected.beta ? ' <span class="imp-beta">beta</span>' : '';
    return '<div class="imp-format"><span>Detected: ' + escapeHtml(p.format) + beta + '</span>' +
      '<button type="button" class="text-link" data-act="map-manually">Map columns manually</button></div>';
  }
  if (p.detected && p.detected.name) {
    return '<div class="imp-format"><span>Detected: ' + escapeHtml(p.detected.name) + '</span></div>';
  }
  if (p.suggestion && p.suggestion.name) {
    return '<div class="imp-format"><span>Looks like ' + escapeHtml(p.suggestion.name) + '.</span>' +
      '<button type="button" class="text-link" data-act="read-as">Read as ' + escapeHtml(p.suggestion.name) + '</button></div>';
  }
  return '';
}

// "03/04/2026" -> ["March 4", "April 3"]: the first two numbers read month-first and day-first.
function impDateReadings(question) {
  var parts = String(question).split(/[\/\-\s]/).filter(function (s) { return /^\d+$/.test(s); });
  var a = Number(parts[0]);
  var b = Number(parts[1]);
  var show = function (month, day) {
    if (!(month >= 1 && month <= 12 && day >= 1 && day <= 31)) return month + '/' + day;
    return formatDate(new Date(2000, month - 1, day, 12), 'longNoYear');
  };
  return [show(a, b), show(b, a)];
}

function impDateQuestionHtml(p) {
  if (!p.dateQuestion) return '';
  var readings = impDateReadings(p.dateQuestion);
  var order = impCurrentDateOrder();
  var option = function (value, text) {
    return '<label class="imp-choice"><input type="radio" name="imp-date-order" value="' + value + '" data-date-order' +
      (order === value ? ' checked' : '') + '> ' + escapeHtml(text) + '</label>';
  };
  return '<div class="imp-group imp-date" role="radiogroup" aria-labelledby="imp-date-q">' +
    '<p>Every date in this file could be read two ways, so Quillmark asks once and remembers the answer.</p>' +
    '<p class="imp-group-title" id="imp-date-q">Is ' + escapeHtml(p.dateQuestion) + ' ' + escapeHtml(readings[0]) + ' or ' +
    escapeHtml(readings[1]) + '?</p>' +
    '<div class="imp-choices">' + option('mdy', readings[0] + ' (month first)') + option('dmy', readings[1] + ' (day first)') + '</div>' +
    (order ? '' : '<p class="imp-note">Choose one to continue. Quillmark remembers it for files like this.</p>') +
    '</div>';
}

function impCommissionHtml(p) {
  if (p.beforeCommissions === true) {
    return '<p class="imp-note">P&amp;L shown before commissions. Add your rates in account settings to include them.</p>';
  }
  var prompt = p.commissionPrompt;
  if (!prompt || !Array.isArray(prompt.roots) || !prompt.roots.length) return '';
  var html = '<div class="imp-group imp-commissions" role="group" aria-labelledby="imp-fee-title">' +
    '<p class="imp-group-title" id="imp-fee-title">Your file has no commissions. Add a fee per contract?</p>';
  if (imp.ratesOpen) {
    var rates = imp.rates || {};
    var perRoot = rates.perRoot || {};
    html += '<p class="imp-help-text">Round trip, per contract. Added to every trade in this file and saved to this account for future imports. Leave a field empty to use the default.</p>';
    html += prompt.roots.map(function (pair) {
      var root = impPlain(pair[0]);
      var known = perRoot[root] !== undefined ? perRoot[root] : pair[1];
      return impFeeRowHtml(root, root, known, false);
    }).join('');
    var known = rates.default !== undefined && rates.default !== null ? rates.default : prompt.default;
    html += impFeeRowHtml('Default (other contracts)', '', known, true);
  }
  html += '<div class="imp-group-actions"><button type="button" class="btn" data-act="fees-skip">Skip</button>' +
    '<button type="button" class="btn" data-act="' + (imp.ratesOpen ? 'fees-apply' : 'fees-open') + '">' +
    (imp.ratesOpen ? 'Apply fees' : 'Add') + '</button></div></div>';
  return html;
}

function impFeeRowHtml(label, root, known, isDefault) {
  var value = typeof known === 'number' && isFinite(known) ? String(known) : '';
  return '<div class="imp-fee-row"><span class="imp-fee-name">' + escapeHtml(label) + '</span><span>$</span>' +
    '<input type="number" min="0" step="0.01" placeholder="1.50" value="' + escapeAttr(value) + '"' +
    (isDefault ? ' data-fee-default' : ' data-fee-root="' + escapeAttr(root) + '"') +
    ' aria-label="' + escapeAttr(label + ': fee per contract, round trip') + '"><span>per contract</span></div>';
}

function impApplyFees() {
  var dialog = impDialog();
  var rates = { default: null, perRoot: {} };
  var inputs = dialog.querySelectorAll('input[data-fee-root], input[data-fee-default]');
  for (var i = 0; i < inputs.length; i += 1) {
    var input = inputs[i];
    var text = input.value.trim();
    if (text === '') continue;
    var n = Number(text);
    if (!isFinite(n) || n < 0) {
      impSetStatus({ text: 'Enter a commission of 0 or more, for example 1.50.', error: true });
      input.focus();
      return;
    }
    if (input.hasAttribute('data-fee-default')) rates.default = n;
    else rates.perRoot[input.getAttribute('data-fee-root')] = n;
  }
  imp.rates = rates;
  imp.skipCommissions = false;
  impReviewPreview();
}

// A status without redrawing the form, so typed values and focus stay.
function impSetStatus(status) {
  imp.status = status;
  var dialog = impDialog();
  var row = dialog && dialog.querySelector('.imp-status-row');
  if (!row) return impRender(status);
  row.outerHTML = impStatusHtml();
  impSyncBusy();
}

function impDuplicatesHtml(c) {
  var html = '';
  if (c.dupes > 0) {
    html += '<fieldset class="imp-group imp-dupes"><legend class="imp-group-title">' +
      escapeHtml(fmtCount(c.dupes, 'trade')) + (c.dupes === 1 ? ' already exists or repeats' : ' already exist or repeat') +
      ' in this file</legend>' +
      '<label class="imp-choice"><input type="radio" name="imp-dupes" value="skip" data-dupes' + (imp.skipDuplicates ? ' checked' : '') +
      '> Skip duplicates (recommended)</label>' +
      '<label class="imp-choice"><input type="radio" name="imp-dupes" value="keep" data-dupes' + (imp.skipDuplicates ? '' : ' checked') +
      '> Import them anyway</label></fieldset>';
  }
  if (c.possible > 0) {
    html += '<fieldset class="imp-group imp-possible"><legend class="imp-group-title">' +
      escapeHtml(fmtCount(c.possible, 'trade')) + ' close to trades you already have</legend>' +
      '<p>Same symbol, side and size, entered within a minute at almost the same price. They may be the same trades from another export.</p>' +
      '<label class="imp-choice"><input type="checkbox" data-skip-possible' + (imp.skipPossible ? ' checked' : '') +
      '> Skip possible duplicates</label></fieldset>';
  }
  return html;
}

function impTableHtml(trades) {
  var columns = [['Date', 'date'], ['Symbol', 'symbol'], ['Side', 'side'], ['Qty', 'qty'], ['Entry', 'entry'], ['Exit', 'exit'],
    ['Gross P&L', 'grossPnl'], ['Net P&L', 'netPnl']];
  var rows = trades.slice(0, IMPORT_TABLE_ROWS).map(function (t) {
    var dupe = t._isDupe ? 'duplicate' : (t._possibleDupe ? 'possible duplicate' : '');
    return '<tr' + (dupe ? ' class="dupe"' : '') + '>' + columns.map(function (col) {
      var v = t[col[1]];
      if (col[1] === 'grossPnl' || col[1] === 'netPnl') return '<td class="num' + impTone(v) + '">' + escapeHtml(impMoney(v)) + '</td>';
      var numeric = col[1] === 'qty' || col[1] === 'entry' || col[1] === 'exit';
      var cell = escapeHtml(numeric ? impFigure(v) : impPlain(v));
      if (col[1] === 'date' && dupe) cell += ' <span class="imp-dupe-tag">' + dupe + '</span>';
      return '<td' + (numeric ? ' class="num"' : '') + '>' + cell + '</td>';
    }).join('') + '</tr>';
  }).join('');
  var more = trades.length > IMPORT_TABLE_ROWS ? '<p class="imp-more">and ' + (trades.length - IMPORT_TABLE_ROWS) + ' more</p>' : '';
  return '<div class="imp-table-wrap"><table class="imp-table" aria-label="First trades in the file"><thead><tr>' +
    columns.map(function (col) {
      var numeric = ['qty', 'entry', 'exit', 'grossPnl', 'netPnl'].indexOf(col[1]) !== -1;
      return '<th scope="col"' + (numeric ? ' class="num"' : '') + '>' + escapeHtml(col[0]) + '</th>';
    }).join('') +
    '</tr></thead><tbody>' + rows + '</tbody></table></div>' + more;
}

// ---- Import --------------------------------------------------------------------------------

async function impImport() {
  var p = imp.preview;
  if (!p || imp.busy) return;
  imp.busy = true;
  var request = ++impRequest;
  impRender({ text: 'Importing\u2026', progress: 'busy' });
  try {
    if (!(state.full || state.data)) await refreshSnapshot().catch(function () {});
    var before = snapshotAccounts();
    var knownIds = before.map(function (a) { return a.id; });
    var totalBefore = before.reduce(function (sum, a) { return sum + (Number(a.tradeCount) || 0); }, 0);
    var c = impCounts(p);
    var receipt = await desktop.invoke('import_commit', {
      previewId: p.previewId,
      skipDuplicates: c.dupes > 0 && imp.skipDuplicates,
      skipPossible: imp.skipPossible,
      accountId: impAccountId(),
      timezone: impTimezone(),
      commissions: imp.rates,
      skipCommissions: imp.skipCommissions,
    });
    if (receipt && receipt.undone === true) throw new Error('This import was undone. Choose the file again.');
    imp.result = receipt;
    imp.step = 4;
    imp.busy = false;
    if (totalBefore === 0) {
      await desktop.invoke('save_user_setting', { key: 'firstImport', value: new Date().toISOString() }).catch(function () {});
    }
    await refreshSnapshot().catch(function () {});
    snapshotAccounts().forEach(function (a) {
      if (a.id && knownIds.indexOf(a.id) === -1 && imp.newAccounts.indexOf(a.id) === -1) imp.newAccounts.push(a.id);
    });
    if (typeof shotState === 'object' && shotState) shotState.loaded = false;
    renderDashboard();
    if (request !== impRequest) return;
    impRender({ text: '' });
    impCelebrate();
    var dialog = impDialog();
    var focus = dialog.querySelector('[data-act="journal"]') || dialog.querySelector('.imp-actions button');
    if (focus) focus.focus();
    if (typeof gsAfterImport === 'function') gsAfterImport();
  } catch (error) {
    imp.busy = false;
    if (request !== impRequest) return;
    impRender({ text: error.message, error: true });
  }
}

function impCelebrate() {
  var done = impDialog().querySelector('.imp-done');
  if (done && !impReducedMotion()) done.classList.add('celebrate');
}

// ---- Step 4: Done --------------------------------------------------------------------------

function impDoneHtml() {
  var r = imp.result || {};
  var undone = r.undone === true;
  var skipped = '';
  if (r.skippedDuplicates) skipped += fmtCount(r.skippedDuplicates, 'duplicate') + ' skipped. ';
  if (r.skippedPossibleDuplicates) skipped += fmtCount(r.skippedPossibleDuplicates, 'possible duplicate') + ' skipped. ';
  var notes = [];
  var set = r.currencySet && typeof r.currencySet === 'object' ? r.currencySet : {};
  Object.keys(set).forEach(function (id) {
    notes.push(accountDisplayName(id) + ' now shows amounts in ' + impPlain(set[id]) + ', the currency in this file.');
  });
  var mismatch = r.currencyMismatch && typeof r.currencyMismatch === 'object' ? r.currencyMismatch : {};
  Object.keys(mismatch).forEach(function (id) {
    var m = mismatch[id] || {};
    notes.push('This file is in ' + impPlain(m.file) + ', but ' + accountDisplayName(id) + ' uses ' + impPlain(m.account) +
      '. Amounts are not converted; change the account\u2019s currency in its settings if ' + impPlain(m.file) + ' is right.');
  });
  var headline = undone
    ? 'Import undone: ' + fmtCount(typeof r.deleted === 'number' ? r.deleted : 0, 'trade') + ' removed'
    : fmtCount(typeof r.count === 'number' ? r.count : 0, 'trade') + ' imported';
  var content = '<div class="imp-done' + (undone ? ' undone' : '') + '">' +
    '<div class="imp-tick" aria-hidden="true"><span>' + (undone ? '\u21a9' : '\u2713') + '</span></div>' +
    '<h3 tabindex="-1" data-done-headline>' + escapeHtml(headline) + '</h3>' +
    '<p>' + (undone ? 'Your journal is as it was before this import.' : escapeHtml(skipped) + 'Saved to your local Quillmark data.') + '</p>' +
    (notes.length ? '<ul>' + notes.map(function (n) { return '<li>' + escapeHtml(n) + '</li>'; }).join('') + '</ul>' : '') +
    '</div>';
  return {
    content: content,
    actions: '<button type="button" class="btn" data-act="undo"' + (undone || imp.busy ? ' disabled' : '') + '>' +
      (undone ? 'Import undone' : 'Undo import') + '</button>' +
      '<button type="button" class="btn" data-act="close"' + (imp.busy ? ' disabled' : '') + '>Done</button>' +
      (undone ? '' : '<button type="button" class="btn accent-btn" data-act="journal"' + (imp.busy ? ' disabled' : '') +
        '>Journal these trades</button>'),
  };
}

async function impUndo() {
  var r = imp.result;
  if (!r || r.undone || imp.busy) return;
  imp.busy = true;
  impRender({ text: 'Undoing import\u2026', progress: 'busy' });
  try {
    var reply = await desktop.invoke('undo_import_batch', { batchId: r.batchId });
    r.undone = true;
    imp.busy = false;
    await refreshSnapshot().catch(function () {});
    renderDashboard();
    r.deleted = reply && typeof reply.deleted === 'number' ? reply.deleted : 0;
    impRender({ text: '' });
    impFocusStep('[data-done-headline]');
  } catch (error) {
    imp.busy = false;
    impRender({ text: error.message, error: true });
    impFocusStep('[data-act="undo"]');
  }
}

function impJournalAfter() {
  imp.afterClose = function () { if (typeof launchQuiz === 'function') launchQuiz(); };
  impClose();
}

// ---- Manual tab ----------------------------------------------------------------------------

function impManualHtml() {
  var keep = imp.manualKeep || {};
  var html = '';
  var saved = imp.manualSaved;
  if (saved) {
    html += '<div class="imp-saved" role="status"><span>Saved ' + escapeHtml(saved.symbol) + ' ' + escapeHtml(saved.side) + ', ' +
      escapeHtml(impMoney(saved.netPnl)) + '</span>' +
      '<span class="imp-saved-actions"><button type="button" class="btn accent-btn" data-act="journal-one">Journal this trade</button>' +
      '<button type="button" class="btn" data-act="close">Done</button></span></div>';
  }
  var accounts = impAccounts();
  var account = keep.account !== undefined ? keep.account : (prefs.account && prefs.account !== 'all' ? prefs.account : '');
  var strategies = Array.isArray(state.strategies) ? state.strategies : [];
  var side = keep.side === 'Short' ? 'Short' : 'Long';
  // Each control named by its label alone; a hint describes it.
  var field = function (id, label, control, hint, wide) {
    return '<div class="imp-field' + (wide ? ' imp-notes-field' : '') + '"><label for="' + id + '">' + label + '</label>' +
      control.replace(/^<(\w+)/, '<$1 id="' + id + '"' + (hint ? ' aria-describedby="' + id + '-hint"' : '')) +
      (hint ? '<small id="' + id + '-hint">' + hint + '</small>' : '') + '</div>';
  };
  var input = function (id, label, attrs, hint) { return field(id, label, '<input ' + attrs + '>', hint); };
  html += '<form class="imp-manual" data-manual-form novalidate>' +
    input('imp-m-date', 'Date *', 'type="date" name="date" value="' + escapeAttr(keep.date || impToday()) + '"') +
    input('imp-m-time', 'Entry time', 'type="time" name="time"', 'Local time. Optional.') +
    field('imp-m-account', 'Account', '<select name="account"><option value="">Default account</option>' +
      accounts.map(function (a) {
        return '<option value="' + escapeAttr(a.id) + '"' + (a.id === account ? ' selected' : '') + '>' + escapeHtml(accountDisplayName(a.id)) + '</option>';
      }).join('') + '</select>') +
    input('imp-m-symbol', 'Symbol *', 'type="text" name="symbol" maxlength="32" placeholder="e.g. NQ" autocomplete="off"') +
    field('imp-m-side', 'Side *', '<select name="side">' +
      '<option value="Long"' + (side === 'Long' ? ' selected' : '') + '>Long</option>' +
      '<option value="Short"' + (side === 'Short' ? ' selected' : '') + '>Short</option></select>') +
    input('imp-m-qty', 'Quantity', 'type="number" name="qty" min="0" step="any"') +
    input('imp-m-entry', 'Entry price', 'type="number" name="entry" min="0" step="any"') +
    input('imp-m-exit', 'Exit price', 'type="number" name="exit" min="0" step="any"') +
    input('imp-m-multiplier', 'Multiplier', 'type="number" name="multiplier" min="0" step="any" placeholder="Auto" value="' +
      escapeAttr(keep.multiplier !== undefined && keep.multiplier !== null ? keep.multiplier : '') + '"',
      'Value of one point per contract. Leave blank for a known contract\u2019s point value (20 for NQ), else 1.') +
    input('imp-m-fees', 'Fees', 'type="number" name="fees" min="0" step="any" placeholder="0"') +
    input('imp-m-net', 'Net P&amp;L', 'type="number" name="netPnl" step="any"',
      'Leave blank to calculate from prices, quantity, multiplier and fees.') +
    field('imp-m-setup', 'Strategy', '<select name="setup"><option value="">None</option>' +
      strategies.map(function (s) {
        var name = s && typeof s.name === 'string' ? s.name : '';
        return '<option value="' + escapeAttr(name) + '"' + (name === keep.setup ? ' selected' : '') + '>' + escapeHtml(name) + '</option>';
      }).join('') + '</select>') +
    field('imp-m-notes', 'Notes', '<textarea name="notes" maxlength="2000" rows="3"></textarea>', '', true) +
    '</form>';
  return {
    content: html,
    actions: '<button type="button" class="btn" data-act="close">Cancel</button>' +
      '<button type="button" class="btn accent-btn" data-act="add-trade">Add trade</button>',
  };
}

function impManualNumber(value) {
  var text = String(value || '').trim();
  if (text === '') return null;
  var n = Number(text);
  return isFinite(n) ? n : text;
}

async function impSaveManual() {
  var dialog = impDialog();
  var form = dialog.querySelector('[data-manual-form]');
  if (!form || imp.busy) return;
  var get = function (name) { return String(form.elements[name].value || '').trim(); };
  var trade = {
    date: get('date'),
    time: get('time'),
    account: get('account'),
    symbol: get('symbol'),
    side: get('side'),
    qty: impManualNumber(get('qty')),
    entry: impManualNumber(get('entry')),
    exit: impManualNumber(get('exit')),
    multiplier: impManualNumber(get('multiplier')),
    fees: impManualNumber(get('fees')),
    netPnl: impManualNumber(get('netPnl')),
    setup: get('setup'),
    notes: get('notes'),
  };
  if (!trade.symbol) {
    impSetStatus({ text: 'Enter a symbol.', error: true });
    form.elements.symbol.focus();
    return;
  }
  if (!trade.date) {
    impSetStatus({ text: 'Enter the trade date.', error: true });
    form.elements.date.focus();
    return;
  }
  var request = ++impRequest;
  impSetStatus({ text: 'Saving\u2026' });
  try {
    var reply = await desktop.invoke('add_manual_trade', { trade: trade });
    if (request !== impRequest) return;
    imp.manualSaved = {
      symbol: trade.symbol.toUpperCase(),
      side: trade.side,
      netPnl: reply ? reply.netPnl : null,
      rowIndex: reply ? reply.rowIndex : null,
    };
    imp.manualKeep = {
      date: trade.date,
      account: trade.account,
      setup: trade.setup,
      multiplier: form.elements.multiplier.value,
      side: trade.side,
    };
    await refreshSnapshot().catch(function () {});
    renderDashboard();
    if (request !== impRequest) return;
    impRender({ text: '' });
    var journal = impDialog().querySelector('[data-act="journal-one"]');
    if (journal) journal.focus();
  } catch (error) {
    if (request !== impRequest) return;
    impSetStatus({ text: error.message, error: true });
  }
}

function impJournalOne() {
  var row = imp.manualSaved ? imp.manualSaved.rowIndex : null;
  imp.afterClose = function () { if (typeof openJournalCard === 'function') openJournalCard(row); };
  impClose();
}

// ---- Events --------------------------------------------------------------------------------

function impSwitchTab(tab) {
  if (tab !== 'csv' && tab !== 'manual') return;
  imp.tab = tab;
  impRender({ text: '' });
  var selected = impDialog().querySelector('[role="tab"][aria-selected="true"]');
  if (selected) selected.focus();
}

function impOnClick(event) {
  var el = event.target.closest('[data-act]');
  if (!el || el.disabled) return;
  switch (el.getAttribute('data-act')) {
    case 'close': impClose(); break;
    case 'tab': impSwitchTab(el.getAttribute('data-tab')); break;
    case 'continue': if (imp.csvText && imp.learnt) impContinue(); break;
    case 'back':
      // A mapped file goes back to its mapping, even one recognised in full: a wrong guess
      // must be fixable.
      impGoToStep(imp.step === 3 && (imp.needsMapping || impMapped()) ? 2 : 1);
      break;
    case 'step': {
      var step = Number(el.getAttribute('data-step'));
      if (impStepReachable(step)) impGoToStep(step);
      break;
    }
    case 'review': impReadPickers(); impReviewPreview(true); break;
    case 'map-manually': impMapManually(); break;
    case 'read-as':
      if (imp.preview && imp.preview.suggestion) {
        imp.mapping = { format: imp.preview.suggestion.id };
        impReviewPreview();
      }
      break;
    case 'fees-open': imp.ratesOpen = true; impRender(); break;
    case 'fees-apply': impApplyFees(); break;
    case 'fees-skip': imp.rates = null; imp.ratesOpen = false; imp.skipCommissions = true; impReviewPreview(); break;
    case 'import': impImport(); break;
    case 'undo': impUndo(); break;
    case 'journal': impJournalAfter(); break;
    case 'add-trade': impSaveManual(); break;
    case 'journal-one': impJournalOne(); break;
  }
}

async function impMapManually() {
  var request = ++impRequest;
  try {
    if (!(await impFirstPreview(request, true))) return;
    impGoToStep(2);
  } catch (error) {
    if (request !== impRequest) return;
    impRender({ text: error.message, error: true });
  }
}

function impOnChange(event) {
  var el = event.target;
  if (el.matches('[data-file]')) {
    var file = el.files && el.files[0];
    el.value = '';
    impReadFile(file);
  } else if (el.matches('[data-sheet-picker]')) {
    var option = el.selectedOptions[0];
    if (option) impChangeSheet(option.getAttribute('data-sheet'));
  } else if (el.matches('[data-zone-picker]')) {
    imp.timezone = el.value;
    impReviewPreview();
  } else if (el.matches('[data-date-order]')) {
    imp.mapping = Object.assign({}, imp.mapping || {}, { dateOrder: el.value });
    impReviewPreview();
  } else if (el.matches('[data-account-picker]')) {
    imp.account = el.value;
    impReviewPreview();
  } else if (el.matches('[data-dupes]')) {
    imp.skipDuplicates = el.value === 'skip';
    impRender();
  } else if (el.matches('[data-skip-possible]')) {
    imp.skipPossible = el.checked;
    impRender();
  }
}

function impOnKeydown(event) {
  var el = event.target;
  if (el.getAttribute && el.getAttribute('role') === 'tab' && (event.key === 'ArrowRight' || event.key === 'ArrowLeft')) {
    event.preventDefault();
    impSwitchTab(imp.tab === 'csv' ? 'manual' : 'csv');
    return;
  }
  if (el.matches && el.matches('[data-drop]') && (event.key === 'Enter' || event.key === ' ')) {
    event.preventDefault();
    var input = impDialog().querySelector('[data-file]');
    if (input && !imp.busy) input.click();
    return;
  }
  if (event.key === 'Enter' && el.closest && el.closest('[data-manual-form]') && el.tagName !== 'TEXTAREA') {
    event.preventDefault();
    impSaveManual();
  }
}

// A file dragged anywhere over the dialog never reaches the window; over the drop zone it lights
// the zone up, and dropping reads the first file.
function impOnDragOver(event) {
  event.preventDefault();
  var zone = event.target.closest && event.target.closest('[data-drop]');
  if (event.dataTransfer) event.dataTransfer.dropEffect = zone ? 'copy' : 'none';
  if (zone) zone.classList.add('drag');
}

function impOnDragLeave(event) {
  var zone = event.target.closest && event.target.closest('[data-drop]');
  if (zone && !zone.contains(event.relatedTarget)) zone.classList.remove('drag');
}

function impOnDrop(event) {
  event.preventDefault();
  var zone = event.target.closest && event.target.closest('[data-drop]');
  if (!zone) return;
  zone.classList.remove('drag');
  var files = event.dataTransfer && event.dataTransfer.files;
  if (files && files.length) impReadFile(files[0]);
}
