/*
 * account-setup.js: the guided setup of one or more accounts, one at a time: starting balance,
 * currency, the time zone its exports are written in, the trading day start and its rules. It opens
 * after an import that created accounts and from an account's settings. Everything on it is
 * optional, and it saves through the same commands as the account settings.
 */
var setupState = { queue: [], index: 0, rules: {}, settings: { tradingDayStart: '00:00', stage: 'none' }, then: null };

// The zone an account's export times are read in, "local" when none was set.
function accountZone(id) {
  var snapshot = typeof accountSnapshot === 'function' ? accountSnapshot() : null;
  var list = snapshot && Array.isArray(snapshot.accounts) ? snapshot.accounts : [];
  for (var i = 0; i < list.length; i++) {
    var a = list[i];
    if (a && a.id === id) return typeof a.fileTimezone === 'string' && a.fileTimezone !== '' ? a.fileTimezone : 'local';
  }
  return 'local';
}

function zoneChoicesAvailable() {
  return !window.WEB_PREVIEW && typeof IMPORT_ZONES !== 'undefined' && Array.isArray(IMPORT_ZONES);
}

// The importer's zone choices as [value, label] pairs, whichever form the list keeps them in.
function importZoneChoices() {
  if (typeof IMPORT_ZONES === 'undefined' || !Array.isArray(IMPORT_ZONES)) return [];
  return IMPORT_ZONES.map(function (z) {
    return Array.isArray(z) ? [String(z[0]), String(z[1])] : [String(z && z.value), String(z && z.label)];
  });
}

function zoneLabel(zone) {
  var choices = importZoneChoices();
  for (var i = 0; i < choices.length; i++) {
    if (choices[i][0] === zone) return choices[i][1];
  }
  return String(zone).replace(/_/g, ' ');
}

// The options of a zone list: the importer's choices (but those in `without`), then every other
// zone the browser knows.
function zoneOptionsHtml(selected, without) {
  var skip = Array.isArray(without) ? without : [];
  var choices = importZoneChoices().filter(function (z) { return skip.indexOf(z[0]) === -1; });
  var offered = choices.map(function (z) { return z[0]; });
  var all = [];
  try { all = Intl.supportedValuesOf('timeZone'); } catch (_) { all = []; }
  var option = function (value, label) {
    return '<option value="' + escapeAttr(value) + '"' + (value === selected ? ' selected' : '') + '>' + escapeHtml(label) + '</option>';
  };
  var others = all.filter(function (z) { return offered.indexOf(z) === -1; });
  if (selected && offered.indexOf(selected) === -1 && others.indexOf(selected) === -1) others.unshift(selected);
  return choices.map(function (z) { return option(z[0], z[1]); }).join('') +
    '<optgroup label="All time zones">' + others.map(function (z) { return option(z, z.replace(/_/g, ' ')); }).join('') + '</optgroup>';
}

// Removing a rule the account never had is refused by the backend; for a kind that was only
// suggested there is nothing to remove, so that refusal counts as done.
function removeSuggestedRule(accountId, kind, ownKinds) {
  return desktop.invoke('save_account_rule', { accountId: accountId, kind: kind, rule: null, applyAllHistory: false })
    .catch(function (error) {
      if (ownKinds.indexOf(kind) === -1 && error && error.message === 'Account rule does not exist') return null;
      throw error;
    });
}

function afterImporterClosed(newAccounts, then) {
  var snapshot = accountSnapshot();
  var list = snapshot && Array.isArray(snapshot.accounts) ? snapshot.accounts : [];
  var ids = (Array.isArray(newAccounts) ? newAccounts : []).filter(function (id) {
    return list.some(function (a) { return a && a.id === id; });
  });
  if (ids.length) {
    openAccountSetup(ids, then);
  } else if (typeof then === 'function') {
    then();
  }
}

function accountSetupDialog() {
  return pageDialog('account-setup-dialog', 'appearance-dialog account-setup-dialog', 'account-setup-title', function (dlg) {
    dlg.addEventListener('close', function () {
      var then = setupState.then;
      setupState.then = null;
      setupState.queue = [];
      if (typeof then === 'function') then();
    });
    dlg.addEventListener('click', function (event) {
      var t = event.target.closest ? event.target.closest('[data-setup-action]') : null;
      if (!t) return;
      var action = t.getAttribute('data-setup-action');
      if (action === 'close') dlg.close();
      else if (action === 'skip') nextAccountSetup();
      else if (action === 'save') saveAccountSetup();
    });
    dlg.addEventListener('change', function (event) {
      if (event.target && event.target.id === 'account-setup-currency') {
        var wrap = dlg.querySelector('.account-setup-code');
        if (wrap) wrap.hidden = event.target.value !== 'other';
      }
    });
    // Percent rules show their money from the balance and currency typed here, not the saved ones.
    dlg.addEventListener('input', function (event) {
      var id = event.target && event.target.id;
      if (id === 'account-setup-balance' || id === 'account-setup-currency' || id === 'account-setup-code') setupRulePreviews();
    });
    dlg.addEventListener('submit', function (event) {
      event.preventDefault();
      saveAccountSetup();
    });
  });
}

function openAccountSetup(ids, then) {
  var dlg = accountSetupDialog();
  setupState.queue = (Array.isArray(ids) ? ids : [ids]).filter(function (id) { return typeof id === 'string' && id; });
  setupState.index = 0;
  setupState.then = typeof then === 'function' ? then : null;
  if (!setupState.queue.length) {
    if (dlg.open) dlg.close();
    else if (setupState.then) { var t = setupState.then; setupState.then = null; t(); }
    return;
  }
  if (!dlg.open) dlg.showModal();
  loadAccountSetup();
}

function setupAccountId() {
  return setupState.queue[setupState.index];
}

async function loadAccountSetup() {
  var id = setupAccountId();
  var dlg = accountSetupDialog();
  setupState.rules = {};
  setupState.ownKinds = [];
  setupState.settings = { tradingDayStart: '00:00', stage: 'none' };
  drawAccountSetup(true);
  try {
    var reply = await desktop.invoke('read_account_rules', { accountId: id });
    setupState.rules = currentAccountRules(reply);
    setupState.ownKinds = Object.keys(setupState.rules);
    if (reply && reply.settings && typeof reply.settings === 'object') {
      setupState.settings = {
        tradingDayStart: reply.settings.tradingDayStart || '00:00',
        stage: reply.settings.stage || 'none',
      };
    }
  } catch (_) {
    // A new account has no rules yet; the screen starts from the defaults.
  }
  if (!Object.keys(setupState.rules).length) setupState.rules = onboardingRules();
  if (dlg.open && setupAccountId() === id) drawAccountSetup(false);
}

function drawAccountSetup(loading) {
  var dlg = accountSetupDialog();
  var id = setupAccountId();
  var n = setupState.queue.length;
  var last = setupState.index >= n - 1;
  var eyebrow = 'SET UP ACCOUNT' + (n > 1 ? ' · ' + (setupState.index + 1) + ' OF ' + n : '');
  var head = '<div class="dialog-heading account-setup-heading"><div>' +
    '<p class="eyebrow">' + escapeHtml(eyebrow) + '</p>' +
    '<h2 id="account-setup-title">' + escapeHtml(accountDisplayName(id)) + '</h2></div>' +
    '<button type="button" class="dialog-close" data-setup-action="close" aria-label="Close account setup">×</button></div>' +
    '<p class="account-setup-lead">Everything here is optional. You can change it later in account settings.</p>';
  if (loading) {
    dlg.innerHTML = '<form class="account-setup-form">' + head + '<p class="account-setup-status" role="status">Loading…</p></form>';
    return;
  }
  var balance = accountBalance(id);
  var currency = accountCurrency(id);
  var common = COMMON_CURRENCIES.indexOf(currency) !== -1;
  var zone = accountZone(id);
  var zoneField = '';
  if (zoneChoicesAvailable()) {
    zoneField = zone !== 'local'
      ? '<p class="account-setup-zone-note">Times in this account\'s exports are read as ' + escapeHtml(zoneLabel(zone)) +
        '. Change it in account settings under Trade times.</p>'
      : '<label>Times in your export are in<select id="account-setup-zone">' + zoneOptionsHtml('local') + '</select></label>';
  }
  var fromSetup = Object.keys(onboardingRules()).length > 0;
  var note = fromSetup
    ? 'The rules you chose in setup are filled in. Check them for this account.'
    : 'Optional limits <b class="qx-word">quill<span>mark</span></b> tracks as you trade.';
  dlg.innerHTML = '<form class="account-setup-form" novalidate>' + head +
    '<div class="account-setup-grid">' +
    '<label>Starting balance<input id="account-setup-balance" type="number" min="0.01" step="0.01" placeholder="e.g. 50000" value="' +
    escapeAttr(balance === null ? '' : String(balance)) + '"></label>' +
    '<label>Currency<select id="account-setup-currency">' +
    COMMON_CURRENCIES.map(function (c) {
      return '<option value="' + c + '"' + (c === currency ? ' selected' : '') + '>' + c + '</option>';
    }).join('') + '<option value="other"' + (common ? '' : ' selected') + '>Other…</option></select></label>' +
    '<label class="account-setup-code"' + (common ? ' hidden' : '') + '>Currency code<input id="account-setup-code" maxlength="3" placeholder="e.g. SEK" value="' +
    escapeAttr(common ? '' : currency) + '"></label>' +
    zoneField +
    '<label>Trading day starts at<input id="account-setup-day-start" type="time" value="' + escapeAttr(setupState.settings.tradingDayStart) + '"></label>' +
    '<p class="account-setup-zone-note">These two work together: times in your export are converted from its time zone to this computer\'s time, then each trading day starts at the time above, so a session that runs past midnight stays one day.</p>' +
    '</div>' +
    '<h3 class="account-setup-rules-title">Rules</h3>' +
    '<p class="account-setup-rules-note">' + note + ' Tick a rule to use it.</p>' +
    '<div class="account-setup-rules">' +
    ONBOARDING_RULE_KINDS.map(function (kind) {
      return accountRuleRowHtml(kind, setupState.rules[kind] || null, balance, currency);
    }).join('') + '</div>' +
    '<p class="account-setup-status" role="status"></p>' +
    '<div class="dialog-actions account-setup-actions">' +
    '<button type="button" class="btn" data-setup-action="skip">' + (last ? 'Skip' : 'Skip this account') + '</button>' +
    '<button type="button" class="btn accent-btn" data-setup-action="save">' + (last ? 'Save' : 'Save &amp; next account') + '</button>' +
    '</div></form>';
  bindAccountRuleRows(dlg.querySelector('.account-setup-rules'));
  var field = dlg.querySelector('#account-setup-balance');
  if (field) field.focus({ preventScroll: true });
}

// The balance and currency as the form holds them now: a balance that is no amount above
// zero shows the percent rules without money.
function setupTypedFigures() {
  var dlg = accountSetupDialog();
  var field = dlg.querySelector('#account-setup-balance');
  var text = field ? field.value.trim() : '';
  var balance = text === '' ? null : Number(text);
  if (!(balance > 0) || !isFinite(balance)) balance = null;
  var select = dlg.querySelector('#account-setup-currency');
  var code = dlg.querySelector('#account-setup-code');
  var currency = select ? (select.value === 'other' ? (code ? code.value : '') : select.value).trim().toUpperCase() : '';
  return { balance: balance, currency: /^[A-Z]{3}$/.test(currency) ? currency : null };
}

function setupRulePreviews() {
  var figures = setupTypedFigures();
  accountSetupDialog().querySelectorAll('.account-setup-rules [data-rule-kind]').forEach(function (card) {
    card.setAttribute('data-balance', figures.balance === null ? '' : String(figures.balance));
    if (figures.currency) card.setAttribute('data-currency', figures.currency);
    var preview = card.querySelector('[data-rule-preview]');
    if (!preview) return;
    var limit = card.querySelector('[data-rule-limit]');
    var unit = card.querySelector('[data-rule-unit]');
    preview.textContent = ruleMoneyPreview(limit ? limit.value : 0, unit ? unit.value : 'amount', figures.balance,
      card.getAttribute('data-currency'));
  });
}

function setupStatus(text, error) {
  var el = document.querySelector('#account-setup-dialog .account-setup-status');
  if (!el) return;
  el.textContent = text;
  el.classList.toggle('is-error', !!error);
}

async function saveAccountSetup() {
  var dlg = accountSetupDialog();
  var id = setupAccountId();
  var form = dlg.querySelector('.account-setup-form');
  if (!id || !form || !dlg.querySelector('#account-setup-balance') || setupState.saving) return;
  var fail = function (message, field) {
    setupStatus(message, true);
    if (field) field.focus();
  };
  var balanceField = dlg.querySelector('#account-setup-balance');
  var balanceText = balanceField.value.trim();
  var balance = null;
  if (balanceText !== '' || balanceField.validity.badInput) {
    balance = Number(balanceText);
    if (balanceText === '' || !isFinite(balance) || balance <= 0) {
      return fail('Enter a starting balance above zero, or leave it empty.', balanceField);
    }
  }
  var currencySelect = dlg.querySelector('#account-setup-currency');
  var codeField = dlg.querySelector('#account-setup-code');
  var currency = (currencySelect.value === 'other' ? codeField.value : currencySelect.value).trim().toUpperCase();
  if (!/^[A-Z]{3}$/.test(currency)) return fail('Enter a three-letter currency code, for example SEK.', codeField);
  var host = dlg.querySelector('.account-setup-rules');
  var drafts = collectAccountRuleDrafts(host);
  for (var i = 0; i < drafts.length; i++) {
    if (drafts[i].kind !== 'tradingHours' && !(drafts[i].limit > 0)) {
      return fail('Enter a value above zero for ' + (RULE_EDITOR_TYPES[drafts[i].kind] || drafts[i].kind) + '.',
        host.querySelector('[data-rule-kind="' + drafts[i].kind + '"] [data-rule-limit]'));
    }
  }
  var dayStart = dlg.querySelector('#account-setup-day-start').value || '00:00';
  var zoneSelect = dlg.querySelector('#account-setup-zone');
  var zone = zoneSelect ? zoneSelect.value : 'local';
  var ticked = drafts.map(function (r) { return r.kind; });
  var removed = ONBOARDING_RULE_KINDS.filter(function (kind) { return setupState.rules[kind] && ticked.indexOf(kind) === -1; });

  setupState.saving = true;
  setupStatus('Saving…', false);
  try {
    if (balance !== accountBalance(id)) {
      await desktop.invoke('save_account_settings', { accountId: id, startingBalance: balance });
    }
    if (currency !== accountCurrency(id)) {
      await desktop.invoke('save_account_currency', { accountId: id, currency: currency });
    }
    if (dayStart !== setupState.settings.tradingDayStart) {
      await desktop.invoke('save_account_rule_settings', {
        accountId: id, tradingDayStart: dayStart, stage: setupState.settings.stage || 'none',
      });
    }
    if (zone !== 'local' && accountZone(id) === 'local') {
      await desktop.invoke('reinterpret_account_times', { accountId: id, timezone: zone });
    }
    for (var j = 0; j < drafts.length; j++) {
      await desktop.invoke('save_account_rule', { accountId: id, kind: drafts[j].kind, rule: drafts[j], applyAllHistory: false });
    }
    for (var k = 0; k < removed.length; k++) {
      await removeSuggestedRule(id, removed[k], setupState.ownKinds || []);
    }
    await refreshSnapshot();
    if (typeof refreshAccountRuleWidget === 'function') refreshAccountRuleWidget(true);
    renderDashboard();
  } catch (error) {
    setupState.saving = false;
    setupStatus(error && error.message ? error.message : String(error), true);
    return;
  }
  setupState.saving = false;
  nextAccountSetup();
}

function nextAccountSetup() {
  var dlg = accountSetupDialog();
  if (setupState.index + 1 < setupState.queue.length) {
    setupState.index += 1;
    loadAccountSetup();
  } else if (dlg.open) {
    dlg.close();
  }
}
