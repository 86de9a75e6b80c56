/*
 * workspace-v4.js: the trader's workspace around the dashboard.
 *
 * First half: the workspace's name with the top bar greeting and the sidebar footer, the
 * "My workspace" dialog (name, shortcuts to other settings, trading day, journal card fields,
 * backup, restore and reset, about) and the "What you journal" dialog. Backups, restores and
 * resets are the backend's: this only sends the chosen file and the chosen mode, and reports
 * in each section's status line.
 *
 * Second half: the compact heading of the dashboard and journal tabs with its filter pop-ups,
 * the review notice of the attention row, the widget grid, the shared gear panel of widget
 * settings, the calendar's colours and the strategies widget with its detailed view and its
 * one-strategy dialog. Nothing here computes a figure: every number is the snapshot's.
 *
 * Controls carry data- attributes and each dialog listens once, by delegation; no value is
 * ever written into script.
 */

// ---- Workspace settings ------------------------------------------------------------------------

var NAME_LIMIT = 40;
var RESET_WORD = 'RESET';

// Kinds of a backup's counts, in the order they are written: key, singular, plural.
var BACKUP_KINDS = [
  ['trades', 'trade'], ['screenshots', 'screenshot'], ['journalDays', 'journal day'], ['recaps', 'recap'],
  ['goals', 'goal'], ['goalChecks', 'goal check'], ['strategies', 'strategy', 'strategies'], ['accounts', 'account'],
  ['tags', 'tag'], ['settings', 'setting'], ['showcaseCards', 'Showcase card'],
];

var WS_ICONS = {
  accounts: 'M4 7h15a1 1 0 0 1 1 1v10a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1zM4 7l11-3v3M16 13h2',
  goals: 'M12 3a9 9 0 1 0 0 18 9 9 0 0 0 0-18zM12 8a4 4 0 1 0 0 8 4 4 0 0 0 0-8zM12 11.5v1',
  tags: 'M3 12V4h8l9 9-8 8zM7.5 7.5h.01',
  'context-tags': 'M3 17l5-6 4 4 4-7 5 9zM3 20h18',
  'exit-tags': 'M14 4h5v16h-5M10 8l-4 4 4 4M6 12h10',
  appearance: 'M12 3a9 9 0 1 0 0 18V3zM12 3a9 9 0 0 1 0 18',
  setup: 'M4 12a8 8 0 0 1 14-5.3M20 4v4h-4M20 12a8 8 0 0 1-14 5.3M4 20v-4h4',
};

// The shortcuts of the "Settings" section; the dialog closes before each runs.
var WORKSPACE_LINKS = [
  { key: 'accounts', title: 'Trading accounts', text: 'Account names, starting balances and account rules',
    run: function () { if (typeof showAccounts === 'function') showAccounts(); } },
  { key: 'goals', title: 'Personal goals', text: 'Daily, weekly and monthly goals you mark done or failed',
    run: function () { if (typeof openGoalsDialog === 'function') openGoalsDialog(); } },
  { key: 'tags', title: 'Mistake tags', text: 'Tags for mistakes on the journal card',
    run: function () { if (typeof showTagManager === 'function') showTagManager('', 'mistake'); } },
  { key: 'context-tags', title: 'Market condition tags', text: 'Trending, ranging, news day and your own tags',
    run: function () { if (typeof showTagManager === 'function') showTagManager('', 'context'); } },
  { key: 'exit-tags', title: 'Exit reasons', text: 'Target hit, stop hit and your own reasons',
    run: function () { if (typeof showTagManager === 'function') showTagManager('', 'exit'); } },
  { key: 'appearance', title: 'Appearance', text: 'Theme, accent colour and font',
    run: function () { if (typeof showAppearance === 'function') showAppearance(); } },
  { key: 'setup', title: 'Revisit setup', text: 'Your name, trading style and platform, with your answers filled in. Nothing is deleted',
    run: function () { if (typeof startOnboarding === 'function') startOnboarding(); } },
];

var QX_WORD = '<b class="qx-word">quill<span>mark</span></b>';

function wsSnapshot() {
  return (state && (state.full || state.data)) || null;
}

function wsSettings() {
  var snap = wsSnapshot();
  return snap && snap.settings && typeof snap.settings === 'object' ? snap.settings : {};
}

// A saved setting shows at once, before the next snapshot arrives.
function wsKeepSetting(key, value) {
  [state.data, state.full].forEach(function (snap) {
    if (!snap) return;
    if (!snap.settings || typeof snap.settings !== 'object') snap.settings = {};
    snap.settings[key] = value;
  });
}

// A new snapshot and a render after a change; a failing read leaves the screen as it is.
function wsRefresh() {
  return Promise.resolve().then(function () { return refreshSnapshot(); }).then(function () { renderDashboard(); })
    .catch(function () {});
}

function workspaceName() {
  var name = wsSettings().displayName;
  return typeof name === 'string' ? name.trim() : '';
}

// Runs of white space become one space; the ends are trimmed.
function normalizeWorkspaceName(text) {
  return String(text === null || text === undefined ? '' : text).replace(/\s+/g, ' ').trim();
}

function initials(name) {
  var words = normalizeWorkspaceName(name).split(' ').filter(Boolean).slice(0, 2);
  if (!words.length) return 'QX';
  return words.map(function (w) { return Array.from(w)[0]; }).join('').toUpperCase();
}

function tradingDayStart() {
  var start = wsSettings().tradingDayStart;
  return typeof start === 'string' && /^\d{2}:\d{2}$/.test(start) ? start : '00:00';
}

function wsToday() {
  var d = new Date();
  var pad = function (n) { return (n < 10 ? '0' : '') + n; };
  return d.getFullYear() + '-' + pad(d.getMonth() + 1) + '-' + pad(d.getDate());
}

// "1 trade, 2 strategies": the kinds with a count above 0, in their order.
function backupCountText(counts) {
  var c = counts && typeof counts === 'object' ? counts : {};
  return BACKUP_KINDS.map(function (kind) {
    var n = Number(c[kind[0]]);
    if (!isFinite(n) || n <= 0) return '';
    return n === 1 ? '1 ' + kind[1] : n + ' ' + (kind[2] || kind[1] + 's');
  }).filter(Boolean).join(', ');
}

// The counts of one side of a merge ("added" or "existing") as text.
function backupMergeText(merge, side) {
  var m = merge && typeof merge === 'object' ? merge : {};
  var counts = {};
  BACKUP_KINDS.forEach(function (kind) {
    var entry = m[kind[0]];
    counts[kind[0]] = entry && typeof entry === 'object' ? Number(entry[side]) || 0 : 0;
  });
  return backupCountText(counts);
}

// This device's preferences: every stored key that begins with "quillmark.".
function backupDevicePrefs() {
  var out = {};
  try {
    for (var i = 0; i < window.localStorage.length; i++) {
      var key = window.localStorage.key(i);
      if (typeof key === 'string' && key.indexOf('quillmark.') === 0) out[key] = String(window.localStorage.getItem(key));
    }
  } catch (_) {
    // A refusing store gives what was read so far.
  }
  return out;
}

function wsClearStorage() {
  try { window.localStorage.clear(); } catch (_) { /* ignored */ }
  try { window.sessionStorage.clear(); } catch (_) { /* ignored */ }
}

// A short pause lets the status line be read before the page starts again.
function workspaceReload() {
  setTimeout(function () { window.location.reload(); }, 600);
}

// ---- Top bar and sidebar -----------------------------------------------------------------------

var wsPlaceLine = 'Local desktop';

function wsLevel() {
  var xp = typeof headerXp === 'object' && headerXp ? headerXp : null;
  if (!xp || xp.level === undefined || xp.level === null) return null;
  // The reply's progress is the share of the level done (0 to 1); the ring takes whole percent.
  var progress = Number(xp.progress);
  return { level: xp.level, rank: xp.rank === undefined || xp.rank === null ? '' : String(xp.rank),
    progress: isFinite(progress) ? Math.max(0, Math.min(100, Math.round(progress * 100))) : 0 };
}

function sidebarUserHtml(place) {
  if (place !== undefined && place !== null) wsPlaceLine = String(place);
  var name = workspaceName();
  var shown = name || 'My workspace';
  var xp = wsLevel();
  var small = xp ? 'Level ' + xp.level + ' · ' + xp.rank : wsPlaceLine;
  var label = xp ? shown + ', Level ' + xp.level + ', ' + xp.rank + '. Open achievements' : shown + '. Open achievements';
  return '<div class="qx-workspace qx-user">' +
    '<button type="button" class="qx-user-open" data-act="ws-achievements" aria-label="' + escapeAttr(label) + '">' +
    '<span class="qx-avatar" style="--p:' + (xp ? xp.progress : 0) + '" aria-hidden="true"><span>' + escapeHtml(initials(name)) +
    '</span></span><span class="qx-nav-label"><strong>' + escapeHtml(shown) + '</strong><small>' + escapeHtml(small) +
    '</small></span></button>' +
    '<button type="button" class="qx-user-gear" data-act="workspace-settings" aria-label="My workspace settings" title="My workspace settings">' +
    GEAR_ICON + '</button></div>';
}

function refreshSidebarUser() {
  var el = document.querySelector('.qx-sidebar .qx-user');
  if (el) el.outerHTML = sidebarUserHtml();
}

function greetingHtml() {
  var name = workspaceName();
  var text = name ? 'Welcome back, ' + name : 'Welcome back';
  var tag = state.tab === 'overview' ? 'h1' : 'div';
  var shine = state.greeted ? '' : ' shine';
  state.greeted = true;
  return '<div class="qx-greeting"><' + tag + ' class="qx-greeting-title' + shine + '">' + escapeHtml(text) + '</' + tag + '>' +
    '<div class="qx-greeting-date">' + escapeHtml(formatDate(new Date(), 'long')) + '</div></div>';
}

// The shell's header, edited as text: no floating review button, "Add trades", the greeting in
// place of the breadcrumb, and the user footer in place of the workspace block.
var workspaceHeaderHtml = headerHtml;
headerHtml = function () {
  var html = workspaceHeaderHtml.apply(this, arguments);
  html = html.replace(/<button type="button" class="review-notice"[^>]*>[\s\S]*?<\/button>/, '');
  html = html.replace('data-act="open-importer">＋ Import trades</button>', 'data-act="add-trades">＋ Add trades</button>');
  html = html.replace(/<nav class="qx-crumbs"[\s\S]*?<\/nav>/, function () { return greetingHtml(); });
  html = html.replace(/<div class="qx-workspace">[\s\S]*?<small>([\s\S]*?)<\/small><\/span><\/div>/, function (_, place) {
    return sidebarUserHtml(place.replace(/&amp;/g, '&').replace(/&lt;/g, '<').replace(/&gt;/g, '>'));
  });
  return html;
};

// ---- "My workspace" ----------------------------------------------------------------------------

function wsLinkHtml(link) {
  return '<button type="button" class="ws-link" data-ws-link="' + escapeAttr(link.key) + '">' +
    '<svg viewBox="0 0 24 24" width="24" height="24" aria-hidden="true" fill="none" stroke="currentColor" stroke-width="1.6"' +
    ' stroke-linecap="round" stroke-linejoin="round"><path d="' + WS_ICONS[link.key] + '"/></svg>' +
    '<span><strong>' + escapeHtml(link.title) + '</strong><small>' + escapeHtml(link.text) + '</small></span></button>';
}

// The optional journal card fields as {key, label, text}; none until the journal card defines them.
function journalFieldList() {
  if (typeof JOURNAL_CARD_FIELDS === 'undefined' || !Array.isArray(JOURNAL_CARD_FIELDS)) return [];
  return JOURNAL_CARD_FIELDS.map(function (f) {
    if (Array.isArray(f)) return { key: String(f[0]), label: String(f[1] || f[0]), text: String(f[2] || '') };
    if (f && typeof f === 'object') return { key: String(f.key), label: String(f.label || f.key), text: String(f.description || f.hint || '') };
    return null;
  }).filter(function (f) { return f && f.key !== 'mindset'; });
}

function wsFieldOn(key) {
  if (typeof journalFieldOn === 'function') return !!journalFieldOn(key);
  var stored = wsSettings().journalCardFields;
  if (stored && typeof stored === 'object' && typeof stored[key] === 'boolean') return stored[key];
  return key !== 'exitReason' && key !== 'context';
}

function wsFieldLabel(field) {
  if (typeof journalFieldLabel === 'function') {
    var label = journalFieldLabel(field.key);
    if (typeof label === 'string' && label) return label;
  }
  return field.label;
}

function journalFieldBoxesHtml() {
  return journalFieldList().map(function (f) {
    return '<label class="ws-field"><input type="checkbox" data-journal-field="' + escapeAttr(f.key) + '"' +
      (wsFieldOn(f.key) ? ' checked' : '') + '><span><strong>' + escapeHtml(wsFieldLabel(f)) + '</strong><small>' +
      escapeHtml(f.text) + '</small></span></label>';
  }).join('');
}

function workspaceDialogHtml() {
  var name = workspaceName();
  return '<div class="dialog-heading"><h2 id="workspace-title">My workspace</h2>' +
    '<button type="button" class="dialog-close" data-act="ws-close" aria-label="Close workspace settings">×</button></div>' +
    '<p class="ws-intro">Settings for this ' + QX_WORD + ' workspace. Everything is stored on this computer.</p>' +

    '<section class="ws-section ws-name-card" aria-labelledby="ws-name-heading">' +
    '<span class="ws-avatar" aria-hidden="true">' + escapeHtml(initials(name)) + '</span>' +
    '<div class="ws-name-body"><h3 id="ws-name-heading">Your name</h3><p>Shown in the dashboard greeting and the sidebar.</p>' +
    '<div class="ws-name-row"><input type="text" id="ws-name" maxlength="' + NAME_LIMIT + '" placeholder="Alex" autocomplete="off"' +
    ' aria-labelledby="ws-name-heading" value="' + escapeAttr(name) + '">' +
    '<button type="button" class="btn accent-btn" data-act="ws-name-save">Save</button></div>' +
    '<p class="ws-status" role="status" data-ws-status="name"></p></div></section>' +

    '<section class="ws-section" aria-labelledby="ws-links-heading"><h3 id="ws-links-heading">Settings</h3>' +
    '<div class="ws-links">' + WORKSPACE_LINKS.map(wsLinkHtml).join('') + '</div></section>' +

    '<section class="ws-section" aria-labelledby="ws-day-heading"><h3 id="ws-day-heading">Trading day</h3>' +
    '<p>Trades are grouped into days from this time. Futures sessions usually start at 17:00 or 18:00; midnight keeps calendar days.</p>' +
    '<label class="ws-row"><span><strong>Trading day starts at</strong><small>Times are in this computer\u2019s time zone.</small></span>' +
    '<input type="time" id="ws-day-start" value="' + escapeAttr(tradingDayStart()) + '"></label>' +
    '<p class="ws-status" role="status" data-ws-status="day"></p></section>' +

    '<section class="ws-section" id="journal-card-fields" aria-labelledby="ws-fields-heading"><h3 id="ws-fields-heading">Journal card fields</h3>' +
    '<p>Optional fields on the journal card. Strategy, \u201cDid you follow your plan?\u201d, how you felt and mistakes are always asked.' +
    ' Hiding a field keeps everything already saved in it.</p>' +
    '<div class="ws-fields">' + journalFieldBoxesHtml() + '</div>' +
    '<p class="ws-status" role="status" data-ws-status="fields"></p></section>' +

    '<section class="ws-section ws-ruled backup-section" aria-labelledby="ws-backup-heading"><h3 id="ws-backup-heading">Back up your data</h3>' +
    '<p>One file with all your trades and journal entries, screenshots, goals and scores, recaps and notes, strategies, accounts and' +
    ' settings. Import it here or on another computer.</p>' +
    '<div class="ws-actions" data-ws-part="backup-start">' +
    '<button type="button" class="btn" data-act="ws-export">Export all data</button>' +
    '<button type="button" class="btn" data-act="ws-restore" data-backup-import>Restore from backup\u2026</button>' +
    '<input type="file" hidden accept=".zip,.json,application/zip,application/json" data-ws-file tabindex="-1" aria-hidden="true"></div>' +
    '<div class="ws-restore" data-ws-part="backup-confirm" hidden></div>' +
    '<p class="ws-status" role="status" data-ws-status="backup"></p></section>' +

    '<section class="ws-section ws-ruled ws-reset" aria-labelledby="ws-reset-heading"><h3 id="ws-reset-heading">Reset Quillmark</h3>' +
    '<p>Deletes your trades, journal, goals, recaps, strategies, accounts, settings and screenshots on this computer and starts again as a new user.</p>' +
    '<div class="ws-actions" data-ws-part="reset-start"><button type="button" class="btn ws-danger" data-act="ws-reset-open">Clear all data\u2026</button></div>' +
    '<div class="ws-reset-confirm" data-ws-part="reset-confirm" hidden>' +
    '<p><strong>This can\u2019t be undone from the app.</strong> A copy of the old data is kept on this computer as' +
    ' <code>quillmark.before-reset.sqlite3</code> until the next reset. Type <b>' + RESET_WORD + '</b> to confirm.</p>' +
    '<div class="ws-actions"><input type="text" data-ws-reset-word placeholder="' + RESET_WORD + '" autocomplete="off" spellcheck="false"' +
    ' autocapitalize="off" aria-label="Type ' + RESET_WORD + ' to confirm">' +
    '<button type="button" class="btn ws-danger ws-danger-solid" data-act="ws-reset-go" disabled>Delete everything and restart</button>' +
    '<button type="button" class="btn" data-act="ws-reset-cancel">Cancel</button></div></div>' +
    '<p class="ws-status" role="status" data-ws-status="reset"></p></section>' +

    (typeof updater === 'object' && updater && typeof updater.settingsSectionHtml === 'function' ? updater.settingsSectionHtml() : '');
}

function wsPart(dialog, name) { return dialog.querySelector('[data-ws-part="' + name + '"]'); }
function wsStatus(dialog, name) { return dialog.querySelector('[data-ws-status="' + name + '"]'); }

function showWorkspaceSettings() {
  var old = document.getElementById('workspace-dialog');
  if (old) old.remove();
  var dialog = document.createElement('dialog');
  dialog.id = 'workspace-dialog';
  dialog.className = 'appearance-dialog workspace-dialog';
  dialog.setAttribute('aria-labelledby', 'workspace-title');
  dialog.innerHTML = workspaceDialogHtml();
  dialog.addEventListener('click', function (event) { onWorkspaceClick(dialog, event); });
  dialog.addEventListener('change', function (event) { onWorkspaceChange(dialog, event); });
  dialog.addEventListener('input', function (event) { onWorkspaceInput(dialog, event); });
  dialog.addEventListener('keydown', function (event) { onWorkspaceKey(dialog, event); });
  dialog.addEventListener('close', function () { dialog.remove(); });
  document.body.appendChild(dialog);
  if (typeof updater === 'object' && updater && typeof updater.bindSettings === 'function') updater.bindSettings(dialog);
  dialog.showModal();
  dialog.querySelector('#ws-name').focus();
  return dialog;
}

// A click on the backdrop lands on the dialog itself, outside its box.
function onBackdrop(dialog, event) {
  if (event.target !== dialog) return false;
  var r = dialog.getBoundingClientRect();
  return event.clientX < r.left || event.clientX > r.right || event.clientY < r.top || event.clientY > r.bottom;
}

var WS_ACTIONS = {
  'ws-close': function (dialog) { dialog.close(); },
  'ws-name-save': function (dialog) { saveWorkspaceName(dialog); },
  'ws-export': function (dialog, el) { exportWorkspace(el, wsStatus(dialog, 'backup')); },
  'ws-restore': function (dialog) {
    var input = dialog.querySelector('[data-ws-file]');
    input.value = '';
    input.click();
  },
  'ws-restore-cancel': function (dialog) { cancelRestore(dialog); },
  'ws-import': function (dialog, el) {
    var chosen = dialog.querySelector('input[name="ws-mode"]:checked');
    importBackup(chosen ? chosen.value : 'keep', el, wsStatus(dialog, 'backup'), function () { closeRestore(dialog, false); });
  },
  'ws-show-folder': function (dialog, el) {
    var status = wsStatus(dialog, 'backup');
    desktop.invoke('show_in_folder', { path: el.getAttribute('data-path') }).catch(function (error) {
      status.textContent = error.message;
    });
  },
  'ws-reset-open': function (dialog) { toggleReset(dialog, true); },
  'ws-reset-cancel': function (dialog) { toggleReset(dialog, false); },
  'ws-reset-go': function (dialog, el) { resetWorkspace(el, wsStatus(dialog, 'reset')); },
};

function onWorkspaceClick(dialog, event) {
  if (onBackdrop(dialog, event)) {
    dialog.close();
    return;
  }
  var link = event.target.closest ? event.target.closest('[data-ws-link]') : null;
  if (link) {
    var key = link.getAttribute('data-ws-link');
    var found = WORKSPACE_LINKS.find(function (l) { return l.key === key; });
    dialog.close();
    if (found) found.run();
    return;
  }
  var el = event.target.closest ? event.target.closest('[data-act]') : null;
  if (!el || el.disabled || !dialog.contains(el)) return;
  var act = el.getAttribute('data-act');
  if (hasOwn(WS_ACTIONS, act)) {
    event.stopPropagation();
    WS_ACTIONS[act](dialog, el);
  }
}

function onWorkspaceChange(dialog, event) {
  var el = event.target;
  if (el.id === 'ws-day-start') saveTradingDay(el, wsStatus(dialog, 'day'));
  else if (el.hasAttribute('data-journal-field')) saveJournalFields(dialog, el, wsStatus(dialog, 'fields'));
  else if (el.hasAttribute('data-ws-file')) stageBackupFile(dialog, el);
}

function resetWordMatches(text) {
  return String(text || '').trim().toUpperCase() === RESET_WORD;
}

function onWorkspaceInput(dialog, event) {
  var el = event.target;
  if (!el.hasAttribute('data-ws-reset-word')) return;
  dialog.querySelector('[data-act="ws-reset-go"]').disabled = !resetWordMatches(el.value);
}

function onWorkspaceKey(dialog, event) {
  if (event.key !== 'Enter' || event.isComposing) return;
  var el = event.target;
  if (el.id === 'ws-name') {
    event.preventDefault();
    saveWorkspaceName(dialog);
  } else if (el.hasAttribute && el.hasAttribute('data-ws-reset-word')) {
    event.preventDefault();
    var go = dialog.querySelector('[data-act="ws-reset-go"]');
    if (!go.disabled) go.click();
  }
}

async function saveWorkspaceName(dialog) {
  var input = dialog.querySelector('#ws-name');
  var status = wsStatus(dialog, 'name');
  var name = normalizeWorkspaceName(input.value);
  if (Array.from(name).length > NAME_LIMIT) {
    status.textContent = 'Use up to ' + NAME_LIMIT + ' characters.';
    return;
  }
  try {
    await desktop.invoke('save_user_setting', { key: 'displayName', value: name });
  } catch (error) {
    status.textContent = error.message;
    return;
  }
  input.value = name;
  wsKeepSetting('displayName', name);
  dialog.querySelector('.ws-avatar').textContent = initials(name);
  status.textContent = name ? 'Saved. Welcome back, ' + name + '.' : 'Name removed.';
  renderDashboard();
  wsRefresh();
}

async function saveTradingDay(input, status) {
  var value = /^\d{2}:\d{2}$/.test(input.value) ? input.value : '00:00';
  try {
    await desktop.invoke('save_user_setting', { key: 'tradingDayStart', value: value });
  } catch (error) {
    status.textContent = error.message;
    return;
  }
  wsKeepSetting('tradingDayStart', value);
  status.textContent = value === '00:00' ? 'Saved. Days follow the calendar.' : 'Saved. Trading days start at ' + value + '.';
  wsRefresh();
}

// Every box of the dialog goes as one object; a refused save flips the changed box back.
async function saveJournalFields(root, box, status) {
  var value = {};
  root.querySelectorAll('[data-journal-field]').forEach(function (el) { value[el.getAttribute('data-journal-field')] = !!el.checked; });
  var key = box.getAttribute('data-journal-field');
  var field = journalFieldList().find(function (f) { return f.key === key; }) || { key: key, label: key };
  try {
    await desktop.invoke('save_user_setting', { key: 'journalCardFields', value: value });
  } catch (error) {
    box.checked = !box.checked;
    status.textContent = error.message;
    return;
  }
  wsKeepSetting('journalCardFields', value);
  status.textContent = wsFieldLabel(field) + (box.checked ? ' shown on the journal card.' : ' hidden from the journal card.');
  wsRefresh();
}

// ---- Backup, restore and reset ------------------------------------------------------------------

async function exportWorkspace(button, status) {
  button.disabled = true;
  status.textContent = 'Exporting\u2026';
  try {
    var reply = await desktop.invoke('export_backup', { fileName: 'Quillmark backup ' + wsToday(), device: backupDevicePrefs() });
    var path = reply && reply.path !== undefined && reply.path !== null ? String(reply.path) : '';
    var counts = backupCountText(reply && reply.summary) || 'an empty workspace';
    status.innerHTML = escapeHtml('Exported ' + counts + ' to ' + path) + ' <button type="button" class="text-link" data-act="ws-show-folder"' +
      ' data-path="' + escapeAttr(path) + '">Show in folder</button>';
  } catch (error) {
    status.textContent = error.message;
  } finally {
    button.disabled = false;
  }
}

function restoreConfirmHtml(fileName, reply) {
  var r = reply && typeof reply === 'object' ? reply : {};
  var exported = '';
  if (r.exported !== null && r.exported !== undefined && r.exported !== '') {
    var when = new Date(r.exported);
    exported = ', exported ' + (isNaN(when) ? String(r.exported) : when.toLocaleString('en-GB'));
  }
  var summary = fileName + exported + ': ' + (backupCountText(r.summary) || 'no data') + '.';
  var existing = backupMergeText(r.merge, 'existing');
  var added = backupMergeText(r.merge, 'added');
  var line = existing
    ? 'Already in the app: ' + existing + '.' + (added ? ' New: ' + added + '.' : ' Nothing new to add.')
    : 'None of it is in the app yet.';
  var modes = [
    ['keep', 'Merge, keep what\u2019s in the app', 'Adds everything new. Items already in the app stay as they are.'],
    ['overwrite', 'Merge, overwrite with the backup', 'Adds everything new. Items already in the app are replaced by the backup\u2019s version.'],
    ['replace', 'Replace all data', 'Removes everything in ' + QX_WORD + ' on this computer and uses only the backup. A copy is kept as' +
      ' <code>quillmark.before-restore.sqlite3</code> until the next replace.'],
  ];
  return '<p class="ws-restore-summary">' + escapeHtml(summary) + '</p><p class="ws-restore-existing">' + escapeHtml(line) + '</p>' +
    '<div class="ws-modes" role="radiogroup" aria-label="How to import">' + modes.map(function (m, i) {
      return '<label class="ws-mode"><input type="radio" name="ws-mode" value="' + m[0] + '"' + (i === 0 ? ' checked' : '') + '>' +
        '<span><strong>' + escapeHtml(m[1]) + '</strong><small>' + (m[0] === 'replace' ? m[2] : escapeHtml(m[2])) + '</small></span></label>';
    }).join('') + '</div>' +
    '<div class="ws-actions"><button type="button" class="btn accent-btn" data-act="ws-import">Import</button>' +
    '<button type="button" class="btn" data-act="ws-restore-cancel">Cancel</button></div>';
}

async function stageBackupFile(dialog, input) {
  var file = input.files && input.files[0];
  if (!file) return;
  var status = wsStatus(dialog, 'backup');
  status.textContent = 'Checking the backup\u2026';
  var reply;
  try {
    reply = await desktop.invoke('stage_backup', await file.arrayBuffer());
  } catch (error) {
    input.value = '';
    status.textContent = error.message;
    return;
  }
  status.textContent = '';
  var confirm = wsPart(dialog, 'backup-confirm');
  confirm.innerHTML = restoreConfirmHtml(file.name, reply);
  wsPart(dialog, 'backup-start').hidden = true;
  confirm.hidden = false;
  confirm.querySelector('input[name="ws-mode"]:checked').focus();
}

// Leaves the confirmation for the start buttons; `focus` puts the focus on the restore button.
function closeRestore(dialog, focus) {
  var confirm = wsPart(dialog, 'backup-confirm');
  confirm.hidden = true;
  confirm.innerHTML = '';
  wsPart(dialog, 'backup-start').hidden = false;
  dialog.querySelector('[data-ws-file]').value = '';
  if (focus) dialog.querySelector('[data-act="ws-restore"]').focus();
}

function cancelRestore(dialog) {
  desktop.invoke('discard_backup').catch(function () {});
  wsStatus(dialog, 'backup').textContent = '';
  closeRestore(dialog, true);
}

// Writes back a backup's device preferences: only text values of this app's own keys.
function restoreDevicePrefs(device) {
  if (!device || typeof device !== 'object' || Array.isArray(device)) return;
  wsClearStorage();
  Object.keys(device).forEach(function (key) {
    if (key.indexOf('quillmark.') !== 0 || typeof device[key] !== 'string') return;
    try { window.localStorage.setItem(key, device[key]); } catch (_) { /* ignored */ }
  });
}

async function importBackup(mode, button, status, afterMerge) {
  button.disabled = true;
  status.textContent = 'Importing your data\u2026';
  var reply;
  try {
    reply = await desktop.invoke('apply_backup', { mode: mode });
  } catch (error) {
    button.disabled = false;
    status.textContent = error.message;
    return;
  }
  var r = reply && typeof reply === 'object' ? reply : {};
  if (mode === 'replace') {
    if (hasOwn(r, 'device')) restoreDevicePrefs(r.device);
    status.textContent = 'Imported ' + (backupCountText(r.summary) || 'the backup') + '. Restarting\u2026';
    workspaceReload();
    return;
  }
  if (typeof afterMerge === 'function') afterMerge();
  var added = backupMergeText(r.merge, 'added');
  var existing = backupMergeText(r.merge, 'existing');
  status.textContent = (added ? 'Added ' + added + '.' : 'Nothing new to add.') +
    (existing ? (mode === 'overwrite' ? ' Overwrote ' : ' Kept ') + existing + ' already in the app.' : '');
  wsRefresh();
}

function toggleReset(dialog, open) {
  var word = dialog.querySelector('[data-ws-reset-word]');
  word.value = '';
  dialog.querySelector('[data-act="ws-reset-go"]').disabled = true;
  wsStatus(dialog, 'reset').textContent = '';
  wsPart(dialog, 'reset-confirm').hidden = !open;
  wsPart(dialog, 'reset-start').hidden = open;
  if (open) word.focus();
  else dialog.querySelector('[data-act="ws-reset-open"]').focus();
}

async function resetWorkspace(button, status) {
  button.disabled = true;
  status.textContent = 'Clearing your data\u2026';
  try {
    await desktop.invoke('reset_workspace');
  } catch (error) {
    button.disabled = false;
    status.textContent = error.message;
    return;
  }
  wsClearStorage();
  status.textContent = 'Done. Restarting\u2026';
  workspaceReload();
}

// ---- "What you journal" ------------------------------------------------------------------------

var ALWAYS_ASKED = ['Strategy', 'Did you follow your plan?', 'How did you feel?', 'Mistakes'];
var FIELD_TAG_LINKS = { exitReason: ['exit', 'Edit exit reasons'], context: ['context', 'Edit market conditions'] };

function journalFieldCardsHtml() {
  return journalFieldList().map(function (f) {
    var on = wsFieldOn(f.key);
    var link = FIELD_TAG_LINKS[f.key];
    return '<div class="jf-card' + (on ? ' is-on' : '') + '"><label class="jf-switch"><span><strong>' + escapeHtml(wsFieldLabel(f)) +
      '</strong><small>' + escapeHtml(f.text) + '</small></span><input type="checkbox" role="switch" data-journal-field="' +
      escapeAttr(f.key) + '"' + (on ? ' checked' : '') + '><i aria-hidden="true"></i></label>' +
      (link ? '<button type="button" class="text-link" data-act="jf-tags" data-kind="' + link[0] + '">' + escapeHtml(link[1]) + '</button>' : '') +
      '</div>';
  }).join('');
}

function openJournalFieldsDialog() {
  var dialog = document.getElementById('journal-fields-dialog');
  if (!dialog) {
    dialog = document.createElement('dialog');
    dialog.id = 'journal-fields-dialog';
    dialog.className = 'appearance-dialog journal-fields-dialog';
    dialog.setAttribute('aria-labelledby', 'journal-fields-title');
    dialog.addEventListener('click', function (event) {
      if (onBackdrop(dialog, event)) { dialog.close(); return; }
      var el = event.target.closest ? event.target.closest('[data-act]') : null;
      if (!el || !dialog.contains(el)) return;
      var act = el.getAttribute('data-act');
      if (act === 'jf-done') dialog.close();
      else if (act === 'jf-tags') {
        dialog.close();
        if (typeof showTagManager === 'function') showTagManager('', el.getAttribute('data-kind'));
      }
    });
    dialog.addEventListener('change', function (event) {
      var box = event.target;
      if (!box.hasAttribute('data-journal-field')) return;
      saveJournalFields(dialog, box, dialog.querySelector('.jf-status')).then(function () {
        var card = box.closest('.jf-card');
        if (card) card.classList.toggle('is-on', box.checked);
      });
    });
    document.body.appendChild(dialog);
  }
  dialog.innerHTML = '<div class="dialog-heading"><h2 id="journal-fields-title">What you journal</h2>' +
    '<button type="button" class="dialog-close" data-act="jf-done" aria-label="Close">×</button></div>' +
    '<p>The questions on the journal card for every trade.</p>' +
    '<h3 class="ws-subhead">Always asked</h3><div class="jf-chips">' + ALWAYS_ASKED.map(function (c) {
      return '<span class="jf-chip">' + escapeHtml(c) + '</span>';
    }).join('') + '</div>' +
    '<h3 class="ws-subhead">Optional</h3><p>Switch off what you don\u2019t use. What\u2019s already saved is kept.</p>' +
    '<div class="jf-cards">' + journalFieldCardsHtml() + '</div>' +
    '<p class="ws-status jf-status" role="status"></p>' +
    '<div class="dialog-actions"><button type="button" class="btn accent-btn" data-act="jf-done">Done</button></div>';
  if (!dialog.open) dialog.showModal();
  return dialog;
}

function openJournalFieldSettings() {
  if (typeof closeWidgetDetail === 'function') closeWidgetDetail();
  var dialog = showWorkspaceSettings();
  var section = dialog.querySelector('#journal-card-fields');
  if (section && typeof section.scrollIntoView === 'function') section.scrollIntoView({ block: 'start' });
  var first = section ? section.querySelector('input') : null;
  if (first) first.focus();
}

PAGE_ACTIONS['workspace-settings'] = function () { showWorkspaceSettings(); };
PAGE_ACTIONS['ws-achievements'] = function () {
  if (typeof openAchievementsPage === 'function') openAchievementsPage();
  else switchTab('achievements');
};

// ---- Compact heading -----------------------------------------------------------------------------

var RANGE_SHORT = { all: 'All time', day: 'Today', week: 'This week', month: 'This month', '3m': '3 months', custom: 'Custom' };

var CALENDAR_ICON = '<svg viewBox="0 0 24 24" width="16" height="16" aria-hidden="true" fill="none" stroke="currentColor" stroke-width="1.6"' +
  ' stroke-linecap="round" stroke-linejoin="round"><path d="M4 6h16v14H4zM4 10h16M8 3v4M16 3v4"/></svg>';

// Parts of the filter bar's markup, taken out of it once per render.
function filterBarParts() {
  var parts = { status: '', strategy: '' };
  if (typeof filterBarHtml !== 'function' || typeof document.createElement !== 'function') return parts;
  var holder = document.createElement('template');
  holder.innerHTML = filterBarHtml();
  var status = holder.content.querySelector('p.filter-status');
  var strategy = holder.content.querySelector('details.strategy-filter');
  if (status) parts.status = status.outerHTML;
  if (strategy) {
    strategy.classList.add('filter-pop');
    if (state.strategyMenuOpen) strategy.setAttribute('open', '');
    else strategy.removeAttribute('open');
    parts.strategy = strategy.outerHTML;
  }
  return parts;
}

function currentRange() {
  var filter = state.data && state.data.filter;
  var range = filter && typeof filter.range === 'string' ? filter.range
    : (prefs.filter && typeof prefs.filter === 'object' ? prefs.filter.range : null);
  return hasOwn(RANGE_SHORT, range) ? range : 'all';
}

function filterRangeList() {
  if (typeof FILTER_RANGES === 'undefined' || !Array.isArray(FILTER_RANGES)) return [];
  return FILTER_RANGES.map(function (r) {
    if (Array.isArray(r)) return { key: String(r[0]), label: String(r[1]) };
    return r && typeof r === 'object' ? { key: String(r.key || r.value), label: String(r.label) } : null;
  }).filter(Boolean);
}

function filterDates() {
  var filter = state.data && state.data.filter && typeof state.data.filter === 'object' ? state.data.filter : {};
  var stored = prefs.filter && typeof prefs.filter === 'object' ? prefs.filter : {};
  return { start: String(filter.start || stored.start || ''), end: String(filter.end || stored.end || '') };
}

function rangeFilterHtml() {
  var ranges = filterRangeList();
  if (!ranges.length || typeof setFilterRange !== 'function') return '';
  var current = currentRange();
  var open = !!state.rangeMenuOpen;
  var name = RANGE_SHORT[current];
  var dates = filterDates();
  return '<div class="ws-pop" data-pop="range"><button type="button" class="ws-pop-btn" data-act="ws-range-menu" aria-haspopup="true"' +
    ' aria-expanded="' + (open ? 'true' : 'false') + '" aria-controls="ws-range-menu" aria-label="' + escapeAttr('Time range: ' + name) + '">' +
    CALENDAR_ICON + '<span>' + escapeHtml(name) + '</span><span class="ws-chevron" aria-hidden="true">⌄</span></button>' +
    '<div class="ws-pop-menu" id="ws-range-menu"' + (open ? '' : ' hidden') + '><div class="ws-range-grid">' + ranges.map(function (r) {
      return '<button type="button" class="ws-range" data-act="ws-range" data-range="' + escapeAttr(r.key) + '" aria-pressed="' +
        (r.key === current ? 'true' : 'false') + '">' + escapeHtml(r.label) + '</button>';
    }).join('') + '</div>' +
    (current === 'custom'
      ? '<div class="ws-range-dates"><label>From <input type="date" data-ws-date="start" value="' + escapeAttr(dates.start) + '"' +
        (dates.end ? ' max="' + escapeAttr(dates.end) + '"' : '') + '></label><label>To <input type="date" data-ws-date="end" value="' +
        escapeAttr(dates.end) + '"' + (dates.start ? ' min="' + escapeAttr(dates.start) + '"' : '') + '></label></div>'
      : '') +
    '<p class="ws-pop-note">Day, week and month use your local calendar. Weeks run Monday to Sunday.</p></div></div>';
}

function strategyFilterHtml() {
  return filterBarParts().strategy;
}

function filterStatusHtml() {
  return filterBarParts().status;
}

function headingHtml() {
  var journal = state.tab === 'journal';
  var editing = typeof dashboardUi === 'object' && dashboardUi.editing;
  var parts = filterBarParts();
  return '<div class="workspace-heading"><div class="workspace-status">' + parts.status +
    (typeof currencyNoticeHtml === 'function' ? currencyNoticeHtml() : '') + '</div>' +
    '<div class="workspace-tools" role="group" aria-label="' + (journal ? 'Journal' : 'Dashboard') + ' filters and layout">' +
    '<div class="workspace-controls">' + rangeFilterHtml() + parts.strategy +
    '<button type="button" class="btn workspace-customize' + (editing ? ' is-on accent-btn' : '') + '" data-act="customize" aria-pressed="' +
    (editing ? 'true' : 'false') + '">' + (editing ? '✓ Done editing' : '⊞ Customize') + '</button></div></div></div>';
}

// ---- Review notice, attention row and grid --------------------------------------------------------

function reviewNoticeHtml() {
  var snap = wsSnapshot();
  var list = snap && Array.isArray(snap.reviewTrades) ? snap.reviewTrades : [];
  if (!list.length) return '';
  var out = list.filter(function (t) { return !t || t.pnl === null || t.pnl === undefined; }).length;
  var rest = list.length - out;
  var count = function (n) { return '<strong>' + (n === 1 ? '1 trade' : n + ' trades') + '</strong>'; };
  var text;
  if (out > 0) {
    text = count(out) + (out === 1 ? ' needs' : ' need') + ' a P&amp;L check before counting in totals' +
      (rest > 0 ? ', and ' + rest + ' more ' + (rest === 1 ? 'is' : 'are') + ' missing details' : '');
  } else {
    text = count(rest) + (rest === 1 ? ' is' : ' are') + ' missing details such as side or symbol';
  }
  return '<div class="attention-item is-warning"><span class="attention-dot" aria-hidden="true"></span>' +
    '<p class="attention-text">' + text + '</p>' +
    '<button type="button" class="btn attention-btn" data-act="open-review">Review</button></div>';
}

function attentionHtml() {
  if (typeof dashboardUi === 'object' && dashboardUi.editing) return '';
  var notice = reviewNoticeHtml();
  return notice ? '<div class="attention-row" role="region" aria-label="Needs attention">' + notice + '</div>' : '';
}

function workspaceGridHtml() {
  var html = dashboardGridHtml();
  if (state.tab !== 'journal') return html;
  return html.replace('class="dashboard-grid ', 'class="dashboard-grid journal-grid ')
    .replace('Your dashboard is ready for widgets.', 'Your journal is ready for widgets.');
}

// The grid stays out while a filtered view loads or failed, and while the filter's empty state
// shows outside the editor for an account that has trades.
function renderWorkspace() {
  var editing = typeof dashboardUi === 'object' && dashboardUi.editing;
  var empty = typeof filterEmptyHtml === 'function' ? filterEmptyHtml() || '' : '';
  var pending = typeof viewPending === 'function' && viewPending();
  var anyTrades = typeof noTradesYet === 'function' ? !noTradesYet() : true;
  var grid = !(pending || state.filterError || (empty && !editing && anyTrades));
  return '<div class="workspace">' + headingHtml() + attentionHtml() +
    (editing && typeof editDockHtml === 'function' ? editDockHtml() : '') + empty +
    (grid ? workspaceGridHtml() : '') + '</div>';
}

function closeFilterMenus() {
  var changed = state.rangeMenuOpen || state.strategyMenuOpen;
  state.rangeMenuOpen = false;
  state.strategyMenuOpen = false;
  document.querySelectorAll('.ws-pop-menu').forEach(function (m) { m.hidden = true; });
  document.querySelectorAll('[data-act="ws-range-menu"]').forEach(function (b) { b.setAttribute('aria-expanded', 'false'); });
  document.querySelectorAll('details.filter-pop[open]').forEach(function (d) { d.removeAttribute('open'); });
  return changed;
}

PAGE_ACTIONS['ws-range-menu'] = function (el) {
  var open = !state.rangeMenuOpen;
  state.rangeMenuOpen = open;
  var menu = document.getElementById('ws-range-menu');
  if (menu) menu.hidden = !open;
  el.setAttribute('aria-expanded', open ? 'true' : 'false');
};
PAGE_ACTIONS['ws-range'] = function (el) {
  var key = el.getAttribute('data-range');
  state.rangeMenuOpen = key === 'custom';
  state.restoreFocus = '[data-act="ws-range"][data-range="' + key + '"]';
  if (typeof setFilterRange === 'function') setFilterRange(key);
};

// ---- Widget settings panels -------------------------------------------------------------------

// Which panels are open, by widget id: at most one, mirrored from state.widgetSettingsOpen.
var openSettings = {};

var GEAR_ICON = '<svg viewBox="0 0 24 24" width="16" height="16" aria-hidden="true" fill="none" stroke="currentColor" stroke-width="1.6"' +
  ' stroke-linecap="round" stroke-linejoin="round"><circle cx="12" cy="12" r="3"/><path d="M19.4 15a1.7 1.7 0 0 0 .3 1.8l.1.1a2 2 0 1 1-2.8 2.8l-.1-.1a1.7 1.7 0 0 0-1.8-.3 1.7 1.7 0 0 0-1 1.5V21a2 2 0 1 1-4 0v-.1a1.7 1.7 0 0 0-1.1-1.5 1.7 1.7 0 0 0-1.8.3l-.1.1a2 2 0 1 1-2.8-2.8l.1-.1a1.7 1.7 0 0 0 .3-1.8 1.7 1.7 0 0 0-1.5-1H3a2 2 0 1 1 0-4h.1a1.7 1.7 0 0 0 1.5-1.1 1.7 1.7 0 0 0-.3-1.8l-.1-.1a2 2 0 1 1 2.8-2.8l.1.1a1.7 1.7 0 0 0 1.8.3H9a1.7 1.7 0 0 0 1-1.5V3a2 2 0 1 1 4 0v.1a1.7 1.7 0 0 0 1 1.5 1.7 1.7 0 0 0 1.8-.3l.1-.1a2 2 0 1 1 2.8 2.8l-.1.1a1.7 1.7 0 0 0-.3 1.8V9a1.7 1.7 0 0 0 1.5 1H21a2 2 0 1 1 0 4h-.1a1.7 1.7 0 0 0-1.5 1z"/></svg>';

function setOpenSettings(id) {
  state.widgetSettingsOpen = id || null;
  Object.keys(openSettings).forEach(function (k) { delete openSettings[k]; });
  if (id) openSettings[id] = true;
}

function widgetSettingsButton(id, label, panel) {
  var open = state.widgetSettingsOpen === id;
  var panelId = id + '-settings';
  return '<span class="widget-settings" data-settings-for="' + escapeAttr(id) + '">' +
    '<button type="button" class="widget-gear" data-act="widget-settings" data-widget-id="' + escapeAttr(id) + '" title="' +
    escapeAttr(label) + '" aria-label="' + escapeAttr(label) + '" aria-expanded="' + (open ? 'true' : 'false') + '" aria-controls="' +
    escapeAttr(panelId) + '">' + GEAR_ICON + '</button>' +
    '<div class="widget-settings-panel" id="' + escapeAttr(panelId) + '" popover="manual" role="group" aria-label="' + escapeAttr(label) + '"' +
    (open ? '' : ' hidden') + '>' + (panel || '') + '</div></span>';
}

function panelSupportsPopover(panel) {
  return typeof panel.showPopover === 'function';
}

// Puts a panel beside its gear: its right edge under the gear's, 8 px or more inside the window,
// under the gear, or above it when it would come closer than 8 px to the bottom.
function placeSettingsPanel(panel, gear) {
  if (!panel || !gear) return;
  var g = gear.getBoundingClientRect();
  var width = panel.offsetWidth || 240;
  var height = panel.offsetHeight || 300;
  var vw = window.innerWidth;
  var vh = window.innerHeight;
  var left = Math.max(8, Math.min(g.right - width, vw - width - 8));
  var top = g.bottom + 6;
  if (top + height > vh - 8) top = Math.max(8, g.top - 6 - height);
  panel.style.position = 'fixed';
  panel.style.left = Math.round(left) + 'px';
  panel.style.top = Math.round(top) + 'px';
}

// Shows the open panel in the top layer (where the engine has one) and hides the others.
function showOpenSettings() {
  document.querySelectorAll('.widget-settings-panel').forEach(function (panel) {
    var owner = panel.closest('.widget-settings');
    var id = owner ? owner.getAttribute('data-settings-for') : null;
    var open = !!id && state.widgetSettingsOpen === id;
    panel.hidden = !open;
    var gear = owner ? owner.querySelector('.widget-gear') : null;
    if (gear) gear.setAttribute('aria-expanded', open ? 'true' : 'false');
    if (!panelSupportsPopover(panel) || !panel.isConnected) return;
    var shown = false;
    try { shown = panel.matches(':popover-open'); } catch (_) { shown = false; }
    if (open && !shown) panel.showPopover();
    else if (!open && shown) panel.hidePopover();
  });
  placeOpenSettings();
}

function placeOpenSettings() {
  document.querySelectorAll('.widget-settings-panel:not([hidden])').forEach(function (panel) {
    var owner = panel.closest('.widget-settings');
    placeSettingsPanel(panel, owner ? owner.querySelector('.widget-gear') : null);
  });
}

function toggleWidgetSettings(id) {
  var opening = state.widgetSettingsOpen !== id;
  setOpenSettings(opening ? id : null);
  showOpenSettings();
  if (!opening) return;
  var owner = Array.prototype.find.call(document.querySelectorAll('.widget-settings'), function (el) {
    return el.getAttribute('data-settings-for') === id;
  });
  var panel = owner ? owner.querySelector('.widget-settings-panel') : null;
  if (!panel) return;
  var first = panel.querySelector('input:checked') || panel.querySelector('input');
  if (first) first.focus({ preventScroll: true });
  if (!reducedMotion() && typeof panel.animate === 'function') {
    panel.animate([{ opacity: 0, transform: 'scale(0.97)' }, { opacity: 1, transform: 'none' }], { duration: 160, easing: 'ease-out' });
  }
}

function closeWidgetSettings() {
  if (!state.widgetSettingsOpen) return;
  setOpenSettings(null);
  showOpenSettings();
}

function setWidgetPref(key, value, id, focus) {
  prefs[key] = value;
  savePrefs();
  if (id) setOpenSettings(id);
  if (focus) state.restoreFocus = focus;
  renderDashboard();
  placeOpenSettings();
  var detail = document.getElementById('widget-detail-dialog');
  if (id && detail && detail.open && detail.getAttribute('data-widget') === id) {
    var body = detail.querySelector('.expanded-widget-content');
    var content = widgetContent(id);
    if (body) body.innerHTML = content === undefined || content === null ? '' : content;
  }
}

// Radio inputs bound to one device preference.
function radios(name, key, options, id) {
  return (Array.isArray(options) ? options : []).map(function (o) {
    var value = Array.isArray(o) ? o[0] : o.value;
    var label = Array.isArray(o) ? o[1] : o.label;
    return '<label class="settings-option"><input type="radio" name="' + escapeAttr(name) + '" data-act="ws-pref" data-pref="' +
      escapeAttr(key) + '" data-widget-id="' + escapeAttr(id) + '" value="' + escapeAttr(String(value)) + '"' +
      (String(prefs[key]) === String(value) ? ' checked' : '') + '> ' + escapeHtml(label) + '</label>';
  }).join('');
}

function cssText(value) {
  var text = String(value);
  return typeof CSS === 'object' && CSS && typeof CSS.escape === 'function' ? CSS.escape(text) : text.replace(/["\\]/g, '\\$&');
}

PAGE_ACTIONS['widget-settings'] = function (el) { toggleWidgetSettings(el.getAttribute('data-widget-id')); };
// Choices a panel may store, by preference; other keys belong to the scripts that offer them.
var PREF_CHOICES = {
  calendarTone: ['off', 'subtle', 'standard', 'vivid'],
  calendarPalette: ['classic', 'blue', 'custom'],
  strategyView: ['minimal', 'detailed'],
};

PAGE_ACTIONS['ws-pref'] = function (el) {
  var key = el.getAttribute('data-pref');
  if (key === 'calendarFigure') return setCalendarFigure(el.value);
  if (hasOwn(PREF_CHOICES, key) && PREF_CHOICES[key].indexOf(el.value) === -1) return undefined;
  return setWidgetPref(key, el.value, el.getAttribute('data-widget-id'),
    '[data-act="ws-pref"][data-pref="' + cssText(key) + '"][value="' + cssText(el.value) + '"]');
};

// A click outside every panel and gear closes the panels and the filter menus.
document.addEventListener('click', function (event) {
  var t = event.target;
  if (!t || !t.closest || !t.isConnected) return;
  if (state.widgetSettingsOpen && !t.closest('.widget-settings')) closeWidgetSettings();
  if ((state.rangeMenuOpen || state.strategyMenuOpen) && !t.closest('.ws-pop, details.filter-pop')) closeFilterMenus();
});

// Escape closes an open filter menu and gives the focus back to its button.
document.addEventListener('keydown', function (event) {
  if (event.key !== 'Escape' || event.defaultPrevented) return;
  var pop = event.target && event.target.closest ? event.target.closest('.ws-pop, details.filter-pop') : null;
  if (!pop || !(state.rangeMenuOpen || state.strategyMenuOpen)) return;
  event.preventDefault();
  closeFilterMenus();
  var button = pop.querySelector('[data-act="ws-range-menu"], summary');
  if (button) button.focus();
});

document.addEventListener('toggle', function (event) {
  var el = event.target;
  if (el && el.matches && el.matches('details.filter-pop')) state.strategyMenuOpen = el.open;
}, true);

document.addEventListener('change', function (event) {
  var el = event.target;
  if (!el || !el.getAttribute) return;
  var which = el.getAttribute('data-ws-date');
  if (which && typeof setCustomDate === 'function') setCustomDate(which, el.value);
  var color = el.getAttribute('data-cal-color');
  if (color) setCalendarColor(color, el.value);
});

window.addEventListener('resize', placeOpenSettings);
window.addEventListener('scroll', placeOpenSettings, true);

// Clicks inside a panel are the panel's, never the card's.
var workspaceExpandClick = expandWidgetClick;
expandWidgetClick = function (event) {
  var t = event && event.target;
  if (t && t.closest && t.closest('.widget-settings')) return undefined;
  return workspaceExpandClick.apply(this, arguments);
};

// The detail dialog names its widget, so a changed setting can redraw it.
var workspaceOpenDetail = openWidgetDetail;
openWidgetDetail = function (id) {
  var result = workspaceOpenDetail.apply(this, arguments);
  var dialog = document.getElementById('widget-detail-dialog');
  if (dialog) dialog.setAttribute('data-widget', id);
  return result;
};

// ---- Preferences of this script, normalised once ----------------------------------------------------

var CAL_DEFAULT_COLORS = { pos: '#76dab3', neg: '#ef8993' };

function validColor(value) {
  return typeof value === 'string' && /^#[0-9a-fA-F]{6}$/.test(value);
}

(function normalizeWorkspacePrefs() {
  if (PREF_CHOICES.calendarTone.indexOf(prefs.calendarTone) === -1) prefs.calendarTone = 'standard';
  if (PREF_CHOICES.calendarPalette.indexOf(prefs.calendarPalette) === -1) prefs.calendarPalette = 'classic';
  var colors = prefs.calendarColors && typeof prefs.calendarColors === 'object' ? prefs.calendarColors : {};
  prefs.calendarColors = {
    pos: validColor(colors.pos) ? colors.pos : CAL_DEFAULT_COLORS.pos,
    neg: validColor(colors.neg) ? colors.neg : CAL_DEFAULT_COLORS.neg,
  };
  if (typeof prefs.calendarScale !== 'boolean') prefs.calendarScale = false;
  if (prefs.strategyView !== 'minimal' && prefs.strategyView !== 'detailed') prefs.strategyView = 'detailed';
  prefs.hiddenStrategies = Array.isArray(prefs.hiddenStrategies)
    ? prefs.hiddenStrategies.filter(function (n) { return typeof n === 'string'; }) : [];
  if (prefs.totalPerformance !== undefined && typeof prefs.totalPerformance !== 'boolean') delete prefs.totalPerformance;
  delete prefs.calendarWeekends;
  delete prefs.calendarMarkers;
})();

// ---- Calendar colours -------------------------------------------------------------------------------

function setCalendarFigure(key) {
  if (!CAL_FIGURES.some(function (f) { return f.key === key; })) return;
  setWidgetPref('calendarFigure', key, 'calendar', '[data-act="ws-pref"][data-pref="calendarFigure"][value="' + key + '"]');
}

function setCalendarColor(which, value) {
  if ((which !== 'pos' && which !== 'neg') || !validColor(value)) return;
  var colors = Object.assign({}, prefs.calendarColors);
  colors[which] = value.toLowerCase();
  setWidgetPref('calendarColors', colors, 'calendar', '[data-cal-color="' + which + '"]');
}

function calendarSettingsHtml() {
  var tone = prefs.calendarTone;
  var palette = prefs.calendarPalette;
  var colors = prefs.calendarColors;
  return '<fieldset class="settings-group"><legend>Day cells also show</legend>' +
    radios('cal-figure', 'calendarFigure', CAL_FIGURES.map(function (f) { return [f.key, f.label]; }), 'calendar') + '</fieldset>' +
    '<fieldset class="settings-group"><legend>Day colour</legend>' +
    radios('cal-tone', 'calendarTone', [['off', 'Off'], ['subtle', 'Subtle'], ['standard', 'Standard'], ['vivid', 'Vivid']], 'calendar') +
    '</fieldset>' +
    '<fieldset class="settings-group"' + (tone === 'off' ? ' hidden' : '') + '><legend>Colours</legend>' +
    radios('cal-palette', 'calendarPalette', [['classic', 'Green and red'], ['blue', 'Blue and orange'], ['custom', 'Custom']], 'calendar') +
    (palette === 'custom'
      ? '<label class="settings-option settings-color">Profit days <input type="color" data-cal-color="pos" value="' + escapeAttr(colors.pos) + '"></label>' +
        '<label class="settings-option settings-color">Loss days <input type="color" data-cal-color="neg" value="' + escapeAttr(colors.neg) + '"></label>'
      : '') + '</fieldset>' +
    '<label class="settings-option"><input type="checkbox" data-act="cal-scale"' + (prefs.calendarScale ? ' checked' : '') +
    '> Stronger colour on bigger days</label>' +
    '<fieldset class="settings-group"><legend>Days</legend><label class="settings-option"><input type="checkbox" data-act="cal-weekends"' +
    (weekendsOn() ? ' checked' : '') + '> Show weekends</label><p class="settings-note">Also for This week and daily goals (Edit goals).' +
    ' A month or week with weekend trades still shows its weekends.</p></fieldset>';
}

PAGE_ACTIONS['cal-scale'] = function (el) { setWidgetPref('calendarScale', !!el.checked, 'calendar', '[data-act="cal-scale"]'); };
PAGE_ACTIONS['cal-weekends'] = function (el) {
  setOpenSettings('calendar');
  state.restoreFocus = '[data-act="cal-weekends"]';
  setWeekends(el.checked);
};

// The strength of a day's colour: 0.35 plus 0.65 of its share of the month's largest day.
function calendarStrength(pnl, maxAbs) {
  return (0.35 + 0.65 * Math.abs(Number(pnl) || 0) / Math.max(1, maxAbs)).toFixed(2);
}

var workspaceGenCal = genCal;
genCal = function (year, month, calendarTrades) {
  var html = workspaceGenCal.apply(this, arguments);
  if (!prefs.calendarScale) return html;
  var trades = calendarTrades && typeof calendarTrades === 'object' ? calendarTrades : {};
  var prefix = year + '-' + (month < 9 ? '0' : '') + (month + 1) + '-';
  var maxAbs = 0;
  Object.keys(trades).forEach(function (key) {
    if (key.indexOf(prefix) === 0) maxAbs = Math.max(maxAbs, Math.abs(Number(trades[key]) || 0));
  });
  return html.replace(/<div class="cal-cell (profit-day|loss-day)" ([^>]*?)data-day="([^"]*)"/g, function (whole, cls, rest, key) {
    return '<div class="cal-cell ' + cls + '" style="--strength:' + calendarStrength(trades[key], maxAbs) + '" ' + rest + 'data-day="' + key + '"';
  });
};

function calendarColorsOpen() {
  var custom = prefs.calendarPalette === 'custom';
  return '<div class="cal-colors tone-' + prefs.calendarTone + ' palette-' + prefs.calendarPalette + (prefs.calendarScale ? ' scaled' : '') + '"' +
    (custom ? ' style="--pos:' + prefs.calendarColors.pos + ';--neg:' + prefs.calendarColors.neg + '"' : '') + '>';
}

var workspaceCalendarContent = widgetContent;
widgetContent = function (id) {
  var html = workspaceCalendarContent.apply(this, arguments);
  if (id !== 'calendar' || typeof html !== 'string') return html;
  return calendarColorsOpen() + html + '</div>';
};

// ---- Total P&L ------------------------------------------------------------------------------------

var workspaceTotalSettings = widgetSettingsButton;
widgetSettingsButton = function (id, label, panel) {
  if (id !== 'totalMini') return workspaceTotalSettings.apply(this, arguments);
  var on = typeof showTotalPerformance === 'function' ? showTotalPerformance() : !!prefs.totalPerformance;
  var extra = '<fieldset class="settings-group"><legend>Performance</legend><label class="settings-option"><input type="checkbox"' +
    ' data-act="total-performance"' + (on ? ' checked' : '') + '> Show performance row</label><p class="settings-note">Expectancy,' +
    ' profit factor, average win and loss, max drawdown. Until you choose, it shows on tall cards only.</p></fieldset>';
  // The card frame switch, added by the card header, stays last.
  var body = String(panel || '');
  var frameAt = body.indexOf('<fieldset class="settings-group settings-appearance">');
  body = frameAt === -1 ? body + extra : body.slice(0, frameAt) + extra + body.slice(frameAt);
  return workspaceTotalSettings.call(this, id, label, body);
};

PAGE_ACTIONS['total-performance'] = function (el) {
  setWidgetPref('totalPerformance', !!el.checked, 'totalMini', '[data-act="total-performance"]');
};

// ---- Strategies widget ------------------------------------------------------------------------------

function wsNumber(value) {
  var n = Number(value);
  return value === null || value === undefined || value === '' || !isFinite(n) ? null : n;
}

// An SVG line of the values, 120 by 32 units, between min(0, values) and max(0, values), with a
// dashed line at 0; nothing for fewer than two values.
function sparkline(values, color) {
  var list = (Array.isArray(values) ? values : []).map(function (v) { return Number(v) || 0; });
  if (list.length < 2) return '';
  var lo = Math.min(0, Math.min.apply(null, list));
  var hi = Math.max(0, Math.max.apply(null, list));
  var span = hi - lo || 1;
  var y = function (v) { return (32 - (v - lo) / span * 32).toFixed(2); };
  var points = list.map(function (v, i) { return (i / (list.length - 1) * 120).toFixed(2) + ',' + y(v); }).join(' ');
  return '<svg class="sparkline" viewBox="0 0 120 32" preserveAspectRatio="none" aria-hidden="true">' +
    '<line x1="0" x2="120" y1="' + y(0) + '" y2="' + y(0) + '" class="sparkline-zero" stroke-dasharray="3 3"/>' +
    '<polyline points="' + points + '" fill="none" stroke="' + escapeAttr(color || 'currentColor') + '" stroke-width="1.6"' +
    ' vector-effect="non-scaling-stroke"/></svg>';
}

function metricBar(label, fraction, text, good) {
  var f = Math.max(0, Math.min(1, Number(fraction) || 0));
  return '<div class="metric-bar' + (good ? ' is-good' : ' is-bad') + '"><span class="metric-label">' + escapeHtml(label) +
    '</span><span class="metric-track"><i style="width:' + (f * 100).toFixed(1) + '%"></i></span><span class="metric-text">' +
    escapeHtml(text) + '</span></div>';
}

function strategyDisplayName(name) {
  return name === '(untagged)' ? 'Untagged' : String(name === null || name === undefined ? '' : name);
}

function allStrategyNames() {
  var snap = state.data || {};
  var seen = {};
  var names = [];
  [snap.strategyDetails, snap.strategyOverview].forEach(function (list) {
    (Array.isArray(list) ? list : []).forEach(function (row) {
      var name = row && row.name !== undefined && row.name !== null ? String(row.name) : '';
      if (hasOwn(seen, name)) return;
      seen[name] = true;
      names.push(name);
    });
  });
  return names;
}

function safeColor(color) {
  return typeof color === 'string' && /^#[0-9a-fA-F]{3,8}$/.test(color) ? color : 'var(--accent)';
}

function wsMoney(value) {
  return value === null || value === undefined ? '—' : fmtPnl(value);
}

function strategyCardHtml(s, maxNet) {
  var net = Number(s.net) || 0;
  var wr = wsNumber(s.winRate);
  var pf = wsNumber(s.profitFactor);
  var pfText = s.noLosses ? 'No losses' : pf === null ? '—' : pf.toFixed(2);
  var trades = (Number(s.trades) || 0) + ' ' + (Number(s.wins) || 0) + 'W / ' + (Number(s.losses) || 0) + 'L' +
    (Number(s.breakeven) > 0 ? ' / ' + Number(s.breakeven) + 'BE' : '');
  var stat = function (label, value) { return '<div><dt>' + escapeHtml(label) + '</dt><dd>' + escapeHtml(value) + '</dd></div>'; };
  return '<div class="strat-card" role="button" tabindex="0" data-act="ws-open-strategy" data-name="' + escapeAttr(s.name) +
    '" aria-label="' + escapeAttr(strategyDisplayName(s.name) + ', ' + fmtPnl(net) + '. Open strategy') + '">' +
    '<div class="strat-head"><span class="strat-swatch" style="background:' + safeColor(s.color) + '"></span><span class="strat-name">' +
    escapeHtml(strategyDisplayName(s.name)) + '</span><span class="strat-net ' + pnlTone(net) + '">' + escapeHtml(fmtPnl(net)) + '</span></div>' +
    '<div class="strat-spark">' + sparkline(s.series, net >= 0 ? 'var(--green)' : 'var(--red)') + '</div>' +
    '<div class="strat-bars">' +
    metricBar('Win rate', wr === null ? 0 : wr / 100, wr === null ? '—' : Math.round(wr) + '%', wr !== null && wr >= 50) +
    metricBar('Profit factor', s.noLosses ? 1 : (pf === null ? 0 : pf / 3), pfText, !!s.noLosses || (pf !== null && pf >= 1)) +
    metricBar('Net P&L', Math.abs(net) / Math.max(1, maxNet), fmtPnl(net), net >= 0) + '</div>' +
    '<dl class="strat-stats">' + stat('Trades', trades) + stat('Expectancy', wsMoney(s.expectancy)) +
    stat('Avg win', wsMoney(s.avgWin)) + stat('Avg loss', wsMoney(s.avgLoss)) + '</dl></div>';
}

function strategiesDetailedHtml() {
  var snap = state.data || {};
  var rows = Array.isArray(snap.strategyDetails) ? snap.strategyDetails : [];
  if (!rows.length) {
    var filtered = snap.filter && snap.filter.active;
    return '<p class="widget-empty">' + (filtered ? 'No strategy trades match the current filters.' : 'Tag trades with a strategy to compare them here.') + '</p>';
  }
  var maxNet = 1;
  rows.forEach(function (s) { maxNet = Math.max(maxNet, Math.abs(Number(s.net) || 0)); });
  var count = rows.length;
  var links = [2, 3, 4, 6, 8].filter(function (t) { return t < count; }).map(function (t) {
    return '<button type="button" class="text-link strat-all" data-threshold="' + t + '" data-act="ws-strategies-page">All ' + count +
      ' strategies</button>';
  }).join('');
  return '<div class="strat-detailed"><div class="strat-cards">' + rows.map(function (s) { return strategyCardHtml(s, maxNet); }).join('') +
    '</div><p class="strat-foot">Profit factor bar is full at 3.0. Expectancy is net P&amp;L per trade. ' + links + '</p></div>';
}

// Runs `draw` with the hidden strategies taken out of the snapshot's lists, then puts them back.
function withVisibleStrategies(draw) {
  var snap = state.data;
  var hidden = Array.isArray(prefs.hiddenStrategies) ? prefs.hiddenStrategies : [];
  if (!snap || !hidden.length) return draw();
  var details = snap.strategyDetails;
  var overview = snap.strategyOverview;
  var keep = function (list) {
    return Array.isArray(list) ? list.filter(function (row) { return !row || hidden.indexOf(String(row.name)) === -1; }) : list;
  };
  var any = (Array.isArray(details) && details.length) || (Array.isArray(overview) && overview.length);
  snap.strategyDetails = keep(details);
  snap.strategyOverview = keep(overview);
  try {
    var none = !(Array.isArray(snap.strategyDetails) && snap.strategyDetails.length) &&
      !(Array.isArray(snap.strategyOverview) && snap.strategyOverview.length);
    if (any && none) return '<p class="widget-empty">All strategies are hidden. Choose which to show in the widget settings.</p>';
    return draw();
  } finally {
    snap.strategyDetails = details;
    snap.strategyOverview = overview;
  }
}

function strategyVisibilityHtml() {
  var names = allStrategyNames();
  if (!names.length) return '';
  var hidden = prefs.hiddenStrategies;
  return '<fieldset class="settings-group"><legend>Show strategies</legend>' + names.map(function (name) {
    return '<label class="settings-option"><input type="checkbox" data-act="ws-strategy-visible" data-name="' + escapeAttr(name) + '"' +
      (hidden.indexOf(name) === -1 ? ' checked' : '') + '> ' + escapeHtml(strategyDisplayName(name)) + '</label>';
  }).join('') + (hidden.length ? '<button type="button" class="text-link" data-act="ws-strategies-show-all">Show all</button>' : '') +
    '</fieldset>';
}

function setStrategyVisible(name, visible) {
  var list = prefs.hiddenStrategies.filter(function (n) { return n !== name; });
  if (!visible) list.push(name);
  setWidgetPref('hiddenStrategies', list, 'strategies', '[data-act="ws-strategy-visible"][data-name="' + cssText(name) + '"]');
}

function showAllStrategies() {
  setWidgetPref('hiddenStrategies', [], 'strategies', '[data-act="ws-strategy-visible"]');
}

function strategiesSettingsHtml() {
  return '<fieldset class="settings-group"><legend>Show strategies as</legend>' +
    radios('strategy-view', 'strategyView', [['minimal', 'Minimal'], ['detailed', 'Detailed']], 'strategies') +
    '<p class="settings-note">Detailed adds win rate, profit factor and P&amp;L bars, a P&amp;L line and averages per strategy.</p></fieldset>' +
    strategyVisibilityHtml();
}

// The minimal view: the list the dashboard gives, else one row per strategy of the overview.
var workspaceStrategiesContent = widgetContent;
widgetContent = function (id) {
  if (id !== 'strategies') return workspaceStrategiesContent.apply(this, arguments);
  var self = this;
  var args = arguments;
  if (prefs.strategyView === 'detailed') return strategiesDetailedHtml();
  var html = workspaceStrategiesContent.apply(self, args);
  if (html !== undefined && html !== null) return html;
  var snap = state.data || {};
  return typeof renderStrategies === 'function' ? renderStrategies(snap.strategyOverview) : '';
};

var workspaceHiddenContent = widgetContent;
widgetContent = function (id) {
  var self = this;
  var args = arguments;
  if (id !== 'strategies') return workspaceHiddenContent.apply(self, args);
  return withVisibleStrategies(function () { return workspaceHiddenContent.apply(self, args); });
};

var workspaceStrategiesHtml = widgetHtml;
widgetHtml = function (id) {
  var html = workspaceStrategiesHtml.apply(this, arguments);
  if (id !== 'strategies' || dashboardUi.editing) return html;
  var gear = widgetSettingsButton('strategies', 'Strategies widget settings', strategiesSettingsHtml());
  return html.replace('<div class="widget-controls">', '<div class="widget-controls">' + gear);
};

if (typeof strategyMini === 'function') {
  var workspaceDetailedMini = strategyMini;
  strategyMini = function () {
    if (prefs.strategyView !== 'detailed') return workspaceDetailedMini.apply(this, arguments);
    return '<h3 class="strat-rail-title">Strategy performance</h3>' + strategiesDetailedHtml();
  };
  var workspaceHiddenMini = strategyMini;
  strategyMini = function () {
    var self = this;
    var args = arguments;
    return withVisibleStrategies(function () { return workspaceHiddenMini.apply(self, args); });
  };
}

PAGE_ACTIONS['ws-strategy-visible'] = function (el) { setStrategyVisible(el.getAttribute('data-name'), el.checked); };
PAGE_ACTIONS['ws-strategies-show-all'] = function () { showAllStrategies(); };
PAGE_ACTIONS['ws-open-strategy'] = function (el) { openStrategyChart(el.getAttribute('data-name')); };
PAGE_ACTIONS['ws-strategies-page'] = function () {
  if (typeof closeWidgetDetail === 'function') closeWidgetDetail();
  switchTab('strategies');
};

// ---- One strategy --------------------------------------------------------------------------------

var strategyChart = null;

function closeStrategyChart() {
  if (strategyChart) {
    try { strategyChart.destroy(); } catch (_) { /* its canvas is gone */ }
  }
  strategyChart = null;
  var dialog = document.getElementById('strategy-chart-dialog');
  if (dialog) dialog.remove();
}

function pointDay(point) {
  return String(point && (point.date || point.x) || '').slice(0, 10);
}

function pointTime(point) {
  var m = /[T ](\d{2}:\d{2})/.exec(String(point && (point.date || point.x) || ''));
  return m ? m[1] : '';
}

function openStrategyChart(name) {
  var snap = state.data || {};
  var s = (Array.isArray(snap.strategyDetails) ? snap.strategyDetails : []).find(function (row) { return row && row.name === name; });
  if (!s) return;
  closeStrategyChart();
  var net = Number(s.net) || 0;
  var points = Array.isArray(s.points) ? s.points : [];
  var filter = snap.filter && snap.filter.active && snap.filter.label ? ' · ' + snap.filter.label : '';
  var tile = function (label, value) { return '<div class="strat-tile"><span>' + escapeHtml(label) + '</span><strong>' + value + '</strong></div>'; };
  var pnlCell = function (v) { return v === null || v === undefined ? '—' : '<span class="' + pnlTone(v) + '">' + escapeHtml(fmtPnl(v)) + '</span>'; };
  var wr = wsNumber(s.winRate);
  var pf = wsNumber(s.profitFactor);
  var latest = points.slice(-12).reverse();
  var dialog = document.createElement('dialog');
  dialog.id = 'strategy-chart-dialog';
  dialog.className = 'appearance-dialog strategy-chart-dialog';
  dialog.setAttribute('aria-labelledby', 'strategy-chart-title');
  dialog.innerHTML = '<div class="dialog-heading"><div><p class="eyebrow">' +
    escapeHtml(('Strategy · ' + accountDisplayName(prefs.account) + filter).toUpperCase()) + '</p>' +
    '<h2 id="strategy-chart-title"><span class="strat-swatch" style="background:' + safeColor(s.color) + '"></span> ' +
    escapeHtml(strategyDisplayName(s.name)) + ' <span class="' + pnlTone(net) + '">' + escapeHtml(fmtPnl(net)) + '</span></h2></div>' +
    '<button type="button" class="dialog-close" data-act="sc-close" aria-label="Close strategy">×</button></div>' +
    '<div class="strat-tiles">' + tile('Trades', escapeHtml(String(Number(s.trades) || 0))) +
    tile('Win rate', escapeHtml(wr === null ? '—' : Math.round(wr) + '%')) +
    tile('Profit factor', escapeHtml(s.noLosses ? 'No losses' : pf === null ? '—' : pf.toFixed(2))) +
    tile('Expectancy', pnlCell(s.expectancy)) + tile('Average win', pnlCell(s.avgWin)) + tile('Average loss', pnlCell(s.avgLoss)) +
    tile('Best trade', pnlCell(s.best)) + tile('Worst trade', pnlCell(s.worst)) + '</div>' +
    '<div class="strat-chart"><canvas id="strategy-chart-canvas"></canvas></div>' +
    '<p class="settings-note">Cumulative net P&amp;L trade by trade. Hover or use the arrow keys for each trade; Enter opens that day.</p>' +
    '<h3 class="ws-subhead">Latest trades</h3><div class="detail-table-wrap"><table class="detail-table"><thead><tr>' +
    '<th scope="col">Date</th><th scope="col">Symbol</th><th scope="col">Side</th><th scope="col">Net P&amp;L</th><th scope="col">Running</th>' +
    '</tr></thead><tbody>' + latest.map(function (p) {
      var day = pointDay(p);
      return '<tr><td><button type="button" class="text-link" data-act="sc-day" data-day="' + escapeAttr(day) + '">' +
        escapeHtml((day ? formatDate(day, 'long') : '') + (pointTime(p) ? ' ' + pointTime(p) : '')) + '</button></td>' +
        '<td>' + escapeHtml(p.symbol) + '</td><td>' + escapeHtml(p.side) + '</td><td>' + pnlCell(p.pnl) +
        (typeof breakevenBadge === 'function' ? breakevenBadge(p.outcome) : '') + '</td><td>' + pnlCell(p.cumulative) + '</td></tr>';
    }).join('') + '</tbody></table></div>' +
    '<div class="dialog-actions"><button type="button" class="btn" data-act="sc-page">Open Strategies page</button></div>';
  dialog.addEventListener('click', function (event) {
    if (onBackdrop(dialog, event)) { dialog.close(); return; }
    var el = event.target.closest ? event.target.closest('[data-act]') : null;
    if (!el || !dialog.contains(el)) return;
    var act = el.getAttribute('data-act');
    event.stopPropagation();
    if (act === 'sc-close') dialog.close();
    else if (act === 'sc-page') { dialog.close(); switchTab('strategies'); }
    else if (act === 'sc-day') { dialog.close(); if (typeof openDayRecap === 'function') openDayRecap(el.getAttribute('data-day')); }
  });
  dialog.addEventListener('close', closeStrategyChart);
  document.body.appendChild(dialog);
  dialog.showModal();
  if (typeof Chart !== 'function' || typeof chartConfig !== 'function') return;
  var series = [{ x: 'Start', y: 0, start: true }].concat(points.map(function (p) {
    return { x: pointDay(p), y: wsNumber(p.cumulative), date: pointDay(p), pnl: p.pnl, symbol: p.symbol, side: p.side, rowIndex: p.rowIndex };
  }));
  var config = chartConfig('strategy', series);
  var css = getComputedStyle(document.documentElement);
  var color = css.getPropertyValue(net >= 0 ? '--green' : '--red').trim() || (net >= 0 ? '#76dab3' : '#ef8993');
  config.type = 'line';
  config.data.labels = series.map(function (p) { return p.x; });
  config.data.datasets.forEach(function (d) {
    d.stepped = true;
    d.borderColor = color;
    d.backgroundColor = color + '1f';
  });
  if (config.options && config.options.scales && config.options.scales.x) {
    config.options.scales.x.ticks = Object.assign({}, config.options.scales.x.ticks, { maxTicksLimit: 8, autoSkip: true });
  }
  var canvas = dialog.querySelector('#strategy-chart-canvas');
  strategyChart = new Chart(canvas, config);
  if (typeof enableChartKeyboard === 'function') enableChartKeyboard(strategyChart, canvas, series, 'pnl', strategyDisplayName(s.name));
}

// Every render places an open settings panel again.
var workspaceRenderDashboard = renderDashboard;
renderDashboard = function () {
  var result = workspaceRenderDashboard.apply(this, arguments);
  placeOpenSettings();
  return result;
};
