/*
 * dashboard.js: the device preferences every page shares (the selected account, display
 * names chosen on this device, and the dashboard's own fields), and how accounts are named
 * on screen.
 */

var PREFS_STORAGE_KEY = 'quillmark.dashboard.v1';

// The stored preferences over their defaults; an unreadable store gives the defaults.
function loadPrefs() {
  var base = { version: 2, account: 'all' };
  try {
    var stored = JSON.parse(window.localStorage.getItem(PREFS_STORAGE_KEY) || 'null');
    if (stored && typeof stored === 'object' && !Array.isArray(stored)) return Object.assign(base, stored);
  } catch (_) {
    // fall through to the defaults
  }
  return base;
}

var prefs = loadPrefs();

// A refusing store (private mode, quota) leaves the preferences in memory for this session.
function savePrefs() {
  try {
    window.localStorage.setItem(PREFS_STORAGE_KEY, JSON.stringify(prefs));
  } catch (_) {
    desktop.showError(new Error('Your browser could not save dashboard preferences.'));
  }
}

// The account list of the latest full snapshot, else of the snapshot on screen.
function snapshotAccounts() {
  var snap = state.full || state.data;
  return snap && Array.isArray(snap.accounts) ? snap.accounts : [];
}

function accountDisplayName(id) {
  var key = id === null || id === undefined ? '' : String(id);
  var chosen = prefs.accountNames && typeof prefs.accountNames === 'object' ? prefs.accountNames[key] : undefined;
  if (typeof chosen === 'string' && chosen !== '') return chosen;
  var account = snapshotAccounts().find(function (a) { return a && a.id === key; });
  if (account && typeof account.name === 'string' && account.name !== '') return account.name;
  if (key === 'all') return 'All accounts';
  return key || 'Unassigned';
}
