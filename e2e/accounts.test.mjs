// Accounts and filters in a real browser against the real backend: switching, adding, setting up
// and deleting accounts with their rules, the dashboard filter with its empty states and the
// requests it overtakes, the Total P&L figures and the journal reminder.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { openApp, cli, pastFirstRun, screenshot, waitInPage, fakeCommands, inlineHandlers } from './app.mjs';

// Every command is recorded; `dashboard` replies can be held back (window.__hold(args) true) and
// released in order by window.__release(), or refused (window.__fail(args) gives a message).
const FAKES = fakeCommands({
  dashboard: `
    if (window.__fail && window.__fail(args)) throw new Error(window.__fail(args));
    if (window.__hold && window.__hold(args)) {
      return new Promise((resolve, reject) => {
        (window.__held = window.__held || []).push(() => bridge.invoke('dashboard', args).then(resolve, reject));
      });
    }
    return bridge.invoke('dashboard', args);`,
});

// "Main" (balance 50,000) with three untagged trades, "X" with two trades and no balance.
function twoAccounts(dataDir) {
  pastFirstRun(dataDir);
  const main = cli(dataDir, 'create_account', { name: 'Main', startingBalance: 50000 }).accountId;
  const x = cli(dataDir, 'create_account', { name: 'X' }).accountId;
  [['2024-05-29', 120], ['2024-05-30', -40], ['2024-05-31', 60]].forEach(([date, netPnl], i) => {
    cli(dataDir, 'add_manual_trade', { trade: { date, time: `1${i}:30`, account: main, symbol: 'ES', side: 'Long', netPnl } });
  });
  [['2024-05-30', 15], ['2024-05-31', -5]].forEach(([date, netPnl]) => {
    cli(dataDir, 'add_manual_trade', { trade: { date, time: '09:45', account: x, symbol: 'NQ', side: 'Short', netPnl, setup: 'Fade' } });
  });
  fs.writeFileSync(path.join(dataDir, 'ids.json'), JSON.stringify({ main, x }));
}

async function open(t, options = {}) {
  const app = await openApp(t, { prepare: twoAccounts, reducedMotion: 'reduce', ...options, init: [FAKES, ...(options.init || [])] });
  app.ids = JSON.parse(fs.readFileSync(path.join(app.host.dataDir, 'ids.json'), 'utf8'));
  await waitInPage(app.page, () => document.querySelector('.dashboard-grid') && typeof showAccounts === 'function');
  return app;
}

// Stores device preferences and loads the page again with them, once no command is waiting for
// its reply (a reload would cut it short).
async function withPrefs(page, change) {
  await waitInPage(page, () => !window.__inFlight);
  await page.evaluate((c) => {
    Object.assign(prefs, c);
    savePrefs();
  }, change);
  await page.reload({ waitUntil: 'load' });
  await waitInPage(page, () => document.querySelector('.workspace') && typeof showAccounts === 'function');
}

// A reload aborts the update check, the showcase sync and any font the page had in flight; that is no
// failure the trader meets.
function settled(problems) {
  return { errors: problems.errors, failedRequests: problems.failedRequests.filter((r) => !/(check_update|read_showcase|\.woff2) net::ERR_ABORTED$/.test(r)) };
}

function sent(page, command) {
  return page.evaluate((c) => window.__fakeCalls.filter((x) => x.command === c).map((x) => x.args), command);
}

function clearSent(page) {
  return page.evaluate(() => { window.__fakeCalls.length = 0; });
}

async function openAccounts(page) {
  await page.locator('.account-switch').click();
  await page.locator('#accounts-dialog[open]').waitFor();
  return page.locator('#accounts-dialog');
}

function waitText(locator, text) {
  return locator.filter({ hasText: text }).first().waitFor();
}

test('the stored filter, Custom, strategies, empty states and replies that arrive too late', async (t) => {
  const { page, ids, problems } = await open(t);
  await withPrefs(page, { account: ids.main, filter: { range: 'bogus', strategies: [1, ' ', 'Breakout', 'Breakout'] } });
  assert.deepEqual(await page.evaluate(() => prefs.filter), { range: 'all', start: '', end: '', strategies: ['Breakout'] });

  // A strategy no trade of the account carries: nothing matches, and the menu still lists it.
  const empty = page.locator('.filter-empty');
  await waitText(empty, 'No trades match these filters');
  assert.equal(await empty.locator('p').textContent(), 'Main has 3 trades, but none tagged Breakout.');
  assert.deepEqual(await empty.locator('button').allTextContents(), ['Clear strategy filter']);
  assert.equal(await page.locator('.dashboard-grid').count(), 0);
  await page.locator('.strategy-filter > summary').click();
  assert.deepEqual(await page.locator('.strategy-option-name').allTextContents(), ['Untagged', 'Breakout (no trades)']);
  await screenshot(page, 'filters-no-match-1500');

  // Custom without dates: the 30 days up to the snapshot's today, focus kept on Custom.
  await clearSent(page);
  const today = await page.evaluate(() => state.full.filter.today);
  const startDay = await page.evaluate((d) => { const p = d.split('-').map(Number); return localIso(new Date(p[0], p[1] - 1, p[2] - 29, 12)); }, today);
  await page.locator('[data-act="ws-range-menu"]').click();
  await page.getByRole('button', { name: 'Custom', exact: true }).click();
  assert.deepEqual((await sent(page, 'dashboard')).at(-1),
    { accountId: ids.main, filter: { range: 'custom', start: startDay, end: today, strategies: ['Breakout'] } });
  await waitInPage(page, () => document.activeElement && document.activeElement.dataset.range === 'custom');

  // Choosing Untagged, then clearing the strategies while Untagged's reply is held back: the
  // unfiltered status stays when the late reply lands.
  await page.getByRole('button', { name: 'All time', exact: true }).click();
  await page.getByRole('button', { name: 'Clear strategies' }).click();
  await waitText(page.locator('.filter-status'), 'Showing All time / All strategies / 3 trades');
  await page.evaluate(() => { window.__hold = (args) => !!args.filter; });
  if (!(await page.locator('.strategy-filter[open]').count())) await page.locator('.strategy-filter > summary').click();
  await page.getByRole('checkbox', { name: /Untagged/ }).check();
  await waitText(page.locator('.filter-status'), 'Applying filters…');
  assert.equal(await page.locator('.filter-empty').textContent(), 'Applying filters…');
  assert.equal(await page.locator('.qx-rightbar .rail-note').textContent(), 'Applying filters…');
  await page.getByRole('button', { name: 'Clear strategies' }).click();
  await page.evaluate(async () => { window.__hold = null; for (const go of window.__held.splice(0)) await go(); });
  await waitText(page.locator('.filter-status'), 'Showing All time / All strategies / 3 trades');
  assert.equal(await page.evaluate(() => state.view), null);
  assert.equal(await page.locator('.dashboard-grid').count(), 1);

  // An account without trades keeps its empty widgets under the invitation to add some.
  const fresh = await page.evaluate(async () => (await desktop.invoke('create_account', { name: 'Fresh' })).accountId);
  await page.evaluate((id) => selectAccount(id), fresh);
  await waitText(page.locator('.filter-empty h2'), 'No trades yet');
  assert.equal(await page.locator('.filter-empty p').textContent(), 'Fresh has no trades yet. Your widgets fill in as soon as you import some.');
  assert.deepEqual(await page.locator('.filter-empty button').allTextContents(), ['＋ Add trades']);
  assert.equal(await page.locator('.dashboard-grid').count(), 1);
  assert.deepEqual(settled(problems), { errors: [], failedRequests: [] });
});

test('switching accounts: the newest switch wins, a failing one keeps the old account', async (t) => {
  const { page, ids, problems } = await open(t);
  await page.evaluate((x) => { window.__hold = (args) => args.accountId === x && !args.filter; }, ids.x);
  let dialog = await openAccounts(page);
  await dialog.locator(`[data-acct="select"][data-id="${ids.x}"]`).click();
  dialog = await openAccounts(page);
  await dialog.locator(`[data-acct="select"][data-id="${ids.main}"]`).click();
  await waitText(page.locator('.account-switch-name'), 'Main');
  await page.evaluate(async () => { window.__hold = null; for (const go of window.__held.splice(0)) await go(); });
  await page.waitForTimeout(200);
  assert.equal(await page.locator('.account-switch-name').textContent(), 'Main');
  assert.equal(await page.evaluate(() => prefs.account), ids.main);
  assert.equal(await page.evaluate(() => state.full.filter.accountTrades), 3);

  await page.evaluate((x) => { window.__fail = (args) => (args.accountId === x ? 'Database is busy' : ''); }, ids.x);
  dialog = await openAccounts(page);
  await dialog.locator(`[data-acct="select"][data-id="${ids.x}"]`).click();
  const message = page.locator('.app-message-dialog');
  await message.waitFor();
  assert.equal(await message.locator('h2').textContent(), 'Something went wrong');
  assert.equal(await message.locator('p').textContent(), 'Database is busy');
  assert.equal(await page.evaluate(() => prefs.account), ids.main);
  assert.deepEqual(settled(problems), { errors: [], failedRequests: [] });
});

test('the accounts dialog lists the accounts and adds one after checking name and balance', async (t) => {
  const { page, ids, problems } = await open(t);
  await page.evaluate((main) => { prefs.accountNames = { [main]: 'Main' }; savePrefs(); }, ids.main);
  const dialog = await openAccounts(page);
  assert.equal(await dialog.locator('h2').textContent(), 'Trading accounts');
  // Accounts come in id order, and the ids are random.
  const rows = { [ids.main]: '3 trades · Starting balance $50,000.00', [ids.x]: '2 trades · No starting balance' };
  assert.deepEqual(await dialog.locator('.account-option small').allTextContents(), [
    'Combined performance · balances set for 1 of 2', ...[ids.main, ids.x].sort().map((id) => rows[id]),
    'A new, empty account to import trades into',
  ]);
  assert.equal(await dialog.locator('[data-id="all"] .account-check').textContent(), '✓');
  await dialog.getByRole('button', { name: 'Settings for X' }).waitFor();
  await dialog.getByRole('button', { name: 'Delete X' }).waitFor();

  await dialog.locator('[data-acct="add"]').click();
  const name = dialog.locator('[data-new="name"]');
  const balance = dialog.locator('[data-new="balance"]');
  const status = dialog.locator('.account-new-status');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.new), 'name');
  await clearSent(page);
  // Refusals, each before anything is sent, each focusing its field.
  await name.fill('main');
  await dialog.getByRole('button', { name: 'Create account' }).click();
  assert.equal(await status.textContent(), 'An account called “main” already exists.');
  await name.evaluate((el) => { el.value = 'A'.repeat(33); });
  await dialog.getByRole('button', { name: 'Create account' }).click();
  assert.equal(await status.textContent(), 'Use a name between 1 and 32 characters.');
  await name.fill('  My   Acct ');
  await balance.fill('0');
  await dialog.getByRole('button', { name: 'Create account' }).click();
  assert.equal(await status.textContent(), 'Enter a starting balance above zero, or leave it empty.');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.new), 'balance');
  assert.deepEqual(await sent(page, 'create_account'), []);

  // Enter in a field creates it.
  await balance.fill('$50,000');
  await balance.press('Enter');
  const done = dialog.locator('.account-done');
  await done.waitFor();
  assert.deepEqual(await sent(page, 'create_account'), [{ name: 'My Acct', startingBalance: 50000 }]);
  assert.equal(await done.locator('h3').textContent(), '“My Acct” is ready');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Add account rules');
  assert.equal(await dialog.count(), 1);
  await screenshot(page, 'accounts-created-1500');

  // Add account rules switches to it and opens its settings at the rules.
  await page.keyboard.press('Enter');
  await page.locator('#account-settings-dialog[open] [data-rule-toggle]').first().waitFor();
  await waitInPage(page, () => document.activeElement && document.activeElement.hasAttribute('data-rule-toggle'));
  assert.equal(await page.locator('.account-switch-name').textContent(), 'My Acct');
  assert.deepEqual(settled(problems), { errors: [], failedRequests: [] });
});

test('deleting an account asks first, says what went, and keeps or moves the selection', async (t) => {
  const { page, ids, problems } = await open(t);
  await withPrefs(page, { account: ids.main });
  let dialog = await openAccounts(page);
  await dialog.getByRole('button', { name: 'Delete X' }).click();
  const confirm = page.locator('#delete-account-dialog');
  await confirm.waitFor();
  assert.equal(await confirm.getAttribute('role'), 'alertdialog');
  assert.equal(await confirm.locator('h2').textContent(), 'Delete “X”?');
  assert.deepEqual(await confirm.locator('li').allTextContents(),
    ['2 trades, with their journal answers and screenshots', 'Its starting balance and account rules']);
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Cancel');
  await screenshot(page, 'accounts-delete-1500');
  await page.keyboard.press('Enter');
  await waitInPage(page, () => !document.getElementById('delete-account-dialog'));
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Delete X');

  await dialog.getByRole('button', { name: 'Delete X' }).click();
  await confirm.getByRole('button', { name: 'Delete account and 2 trades' }).click();
  dialog = page.locator('#accounts-dialog[open]');
  await waitText(dialog.locator('.accounts-notice'), 'Deleted “X” and 2 trades.');
  assert.equal(await page.evaluate(() => prefs.account), ids.main);
  assert.deepEqual(await dialog.locator('.account-option strong').allTextContents(), ['All accounts', 'Main', 'Add account']);

  // Without trades; the selected account: All accounts is selected afterwards.
  await page.evaluate(async () => {
    const id = (await desktop.invoke('create_account', { name: 'Empty' })).accountId;
    await refreshSnapshot();
    await selectAccount(id);
  });
  dialog = await openAccounts(page);
  await dialog.getByRole('button', { name: 'Delete Empty' }).click();
  assert.deepEqual(await confirm.locator('li').allTextContents(), ['No trades', 'Its starting balance and account rules']);
  await confirm.getByRole('button', { name: 'Delete account', exact: true }).click();
  await waitText(page.locator('#accounts-dialog[open] .accounts-notice'), 'Deleted “Empty”.');
  assert.equal(await page.evaluate(() => prefs.account), 'all');
  assert.equal(await page.locator('.account-switch-name').textContent(), 'All accounts');
  assert.deepEqual(settled(problems), { errors: [], failedRequests: [] });
});

async function openSettings(page, id) {
  await page.evaluate((a) => { showAccountSettings(a); }, id);
  const dialog = page.locator('#account-settings-dialog[open]');
  await dialog.waitFor();
  return dialog;
}

function statusOf(dialog, section) {
  return dialog.locator(`[data-status="${section}"]`);
}

test('account settings: breakeven, currency and balance save with their checks', async (t) => {
  const { page, ids, problems } = await open(t);
  const dialog = await openSettings(page, ids.x);
  assert.equal(await dialog.locator('.eyebrow').textContent(), 'ACCOUNT SETTINGS');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'account-balance');
  await screenshot(page, 'account-settings-1500');

  // Breakeven: the default taken sends null; an own rule reads the fields, an empty R as 0.
  await clearSent(page);
  assert.equal(await dialog.locator('[name="be-choice"][value="default"]').isChecked(), true);
  await dialog.getByRole('button', { name: 'Save for this account' }).click();
  await waitText(statusOf(dialog, 'breakeven'), 'Saved. This account uses the default for all accounts.');
  await dialog.locator('[name="be-choice"][value="r"]').check();
  await dialog.locator('[data-be="r"]').fill('');
  await dialog.locator('[name="be-choice"][value="dollar"]').check();
  assert.equal(await dialog.locator('[data-be-r]').isHidden(), true);
  await dialog.locator('[data-be="amount"]').fill('10');
  await dialog.getByRole('button', { name: 'Save for this account' }).click();
  await waitText(statusOf(dialog, 'breakeven'), 'Saved. Trades in this account are reclassified.');
  assert.deepEqual(await sent(page, 'save_breakeven_rule'), [
    { accountId: ids.x, rule: null }, { accountId: ids.x, rule: { mode: 'dollar', amount: 10, r: 0 } },
  ]);
  assert.equal(await dialog.locator('[name="be-choice"][value="dollar"]').isChecked(), true);

  // Currency: Other… with a lower-case code; a malformed one is refused in the page.
  await dialog.locator('[data-currency-choice]').selectOption('other');
  assert.equal(await page.evaluate(() => document.activeElement.hasAttribute('data-currency-other')), true);
  await dialog.locator('[data-currency-other]').fill('SE1');
  await dialog.getByRole('button', { name: 'Save currency' }).click();
  assert.equal(await statusOf(dialog, 'currency').textContent(), 'Enter a three-letter currency code, for example SEK.');
  await dialog.locator('[data-currency-other]').fill(' sek ');
  await dialog.locator('[data-currency-other]').press('Enter');
  await waitText(statusOf(dialog, 'currency'), 'Saved. Amounts for this account show in SEK.');
  assert.deepEqual(await sent(page, 'save_account_currency'), [{ accountId: ids.x, currency: 'SEK' }]);
  assert.equal(await dialog.locator('[data-balance-label]').textContent(), 'Amount in the account before its first trade (SEK)');

  // Balance: zero is refused, a positive amount is saved.
  await dialog.locator('[data-balance-field]').fill('0');
  await dialog.getByRole('button', { name: 'Save balance' }).click();
  assert.equal(await statusOf(dialog, 'balance').textContent(), 'Enter a positive amount, for example 25000.');
  assert.deepEqual(await sent(page, 'save_account_settings'), []);
  await dialog.locator('[data-balance-field]').fill('25000');
  await dialog.getByRole('button', { name: 'Save balance' }).click();
  await waitText(statusOf(dialog, 'balance'), 'Starting balance saved:');
  assert.deepEqual(await sent(page, 'save_account_settings'), [{ accountId: ids.x, startingBalance: 25000 }]);
  assert.equal(await page.evaluate((x) => accountBalance(x), ids.x), 25000);

  // Name on this device only.
  await dialog.locator('[data-name-field]').fill('Swing');
  await dialog.getByRole('button', { name: 'Save name' }).click();
  assert.equal(await statusOf(dialog, 'name').textContent(), 'Account name saved.');
  assert.equal(await dialog.locator('h2').textContent(), 'Swing');
  assert.deepEqual(settled(problems), { errors: [], failedRequests: [] });
});

test('account settings: costs with their checks, recalculation and trade times ask first', async (t) => {
  const { page, ids, problems } = await open(t);
  // Two trades priced from a rate, as an import would leave them.
  await page.evaluate((main) => { state.full.accounts.find((a) => a.id === main).tradesWithRateCommissions = 2; }, ids.main);
  const dialog = await openSettings(page, ids.main);
  await clearSent(page);
  const recalc = dialog.locator('[data-set="recalculate"]');
  assert.equal(await recalc.textContent(), 'Recalculate 2 trades');
  await recalc.click();
  assert.equal(await recalc.textContent(), 'Confirm recalculation');
  assert.equal(await statusOf(dialog, 'costs').textContent(), 'Net P&L of 2 trades will be worked out again with the saved commission rates.');
  assert.deepEqual(await sent(page, 'recalculate_account_commissions'), []);
  await recalc.click();
  await waitText(statusOf(dialog, 'costs'), 'All trades were already up to date.');
  assert.deepEqual(await sent(page, 'recalculate_account_commissions'), [{ accountId: ids.main }]);
  assert.equal(await recalc.isHidden(), true);

  await dialog.getByRole('button', { name: 'Add commission' }).click();
  assert.equal(await page.evaluate(() => document.activeElement.hasAttribute('data-contract-symbol')), true);
  let row = dialog.locator('[data-contract-list="commission"] .contract-row').last();
  await row.locator('[data-contract-symbol]').fill('nq');
  await row.locator('[data-contract-value]').fill('2.5');
  await dialog.getByRole('button', { name: 'Add point value' }).click();
  row = dialog.locator('[data-contract-list="point"] .contract-row').last();
  await row.locator('[data-contract-symbol]').fill('CL');
  await dialog.locator('[data-set="save-costs"]').click();
  assert.equal(await statusOf(dialog, 'costs').textContent(), 'Enter a point value above zero for CL.');
  assert.equal(await page.evaluate(() => document.activeElement.hasAttribute('data-contract-value')), true);
  assert.deepEqual(await sent(page, 'save_account_costs'), []);
  await row.locator('[data-contract-symbol]').fill('es');
  await row.locator('[data-contract-value]').fill('50');
  await dialog.locator('[data-set="save-costs"]').click();
  await waitText(statusOf(dialog, 'costs'), 'Saved.');
  assert.deepEqual(await sent(page, 'save_account_costs'), [{
    accountId: ids.main, costs: { commissionPerContract: null, commissionPerRoot: { NQ: 2.5 }, pointValues: { ES: 50 } },
  }]);

  // Trade times: the first press asks, another zone starts over, the second converts, Undo puts back.
  const convert = dialog.locator('[data-set="convert-times"]');
  assert.equal(await convert.textContent(), 'Convert 3 trades');
  assert.equal(await dialog.locator('[data-times-zone] option[value="local"]').count(), 0);
  await dialog.locator('[data-times-zone]').selectOption('America/New_York');
  await convert.click();
  assert.equal(await convert.textContent(), 'Confirm conversion');
  assert.equal(await statusOf(dialog, 'times').textContent(), 'Times will be read as New York and moved to this computer\'s time.');
  await dialog.locator('[data-times-zone]').selectOption('Europe/London');
  assert.equal(await convert.textContent(), 'Convert trades');
  assert.equal(await statusOf(dialog, 'times').textContent(), '');
  await dialog.locator('[data-times-zone]').selectOption('America/New_York');
  await convert.click();
  await convert.click();
  await waitText(statusOf(dialog, 'times'), 'converted from New York.');
  assert.deepEqual(await sent(page, 'reinterpret_account_times'), [{ accountId: ids.main, timezone: 'America/New_York' }]);
  await statusOf(dialog, 'times').getByRole('button', { name: 'Undo' }).click();
  await waitText(statusOf(dialog, 'times'), 'Times put back.');
  assert.deepEqual(await sent(page, 'undo_reinterpret_times'), [{}]);

  // An account without trades has no trade-times section.
  await page.evaluate(async () => {
    const id = (await desktop.invoke('create_account', { name: 'Empty' })).accountId;
    await refreshSnapshot();
    showAccountSettings(id);
  });
  await page.locator('#account-settings-dialog[open] [data-section="balance"]').waitFor();
  assert.equal(await page.locator('#account-settings-dialog [data-section="times"]').count(), 0);
  assert.deepEqual(settled(problems), { errors: [], failedRequests: [] });
});

test('the rule editor sends only what changed, one command after another', async (t) => {
  const { page, ids, problems } = await open(t);
  await page.evaluate((main) => desktop.invoke('save_account_rule', {
    accountId: main, kind: 'dailyLossLimit', rule: defaultAccountRule('dailyLossLimit'), applyAllHistory: false,
  }), ids.main);
  let dialog = await openSettings(page, ids.main);
  const card = (kind) => dialog.locator(`[data-rule-kind="${kind}"]`);
  const toggle = (kind) => card(kind).locator('[data-rule-toggle]');
  const save = dialog.locator('[data-rules="save"]');
  await toggle('dailyLossLimit').waitFor();
  assert.equal(await toggle('dailyLossLimit').isChecked(), true);
  assert.equal(await save.isDisabled(), true);

  // On and straight off again: nothing to save.
  await toggle('maxTradesPerDay').check();
  assert.equal(await save.isDisabled(), false);
  await toggle('maxTradesPerDay').uncheck();
  assert.equal(await save.isDisabled(), true);

  // A saved limit switched off: exactly one removal.
  await clearSent(page);
  await toggle('dailyLossLimit').uncheck();
  await save.click();
  await waitText(statusOf(dialog, 'rules'), 'Changes saved.');
  assert.deepEqual(await sent(page, 'save_account_rule'), [{ accountId: ids.main, kind: 'dailyLossLimit', rule: null, applyAllHistory: false }]);
  assert.deepEqual(await sent(page, 'save_account_rule_settings'), []);

  // The stage alone sends only the settings.
  await clearSent(page);
  await dialog.locator('[data-rule-stage]').selectOption('funded');
  await save.click();
  await waitText(statusOf(dialog, 'rules'), 'Changes saved.');
  assert.deepEqual(await sent(page, 'save_account_rule'), []);
  assert.deepEqual(await sent(page, 'save_account_rule_settings'), [{ accountId: ids.main, tradingDayStart: '00:00', stage: 'funded' }]);

  // A refused second rule leaves the first saved and the edits on screen.
  await toggle('maxTradesPerDay').check();
  await toggle('lossStreak').check();
  await card('lossStreak').locator('[data-rule-limit]').fill('0');
  await clearSent(page);
  await save.click();
  await waitInPage(page, () => {
    const s = document.querySelector('[data-status="rules"]');
    return s && s.textContent && s.textContent !== 'Saving…';
  });
  assert.equal((await sent(page, 'save_account_rule')).length, 2);
  assert.match(await statusOf(dialog, 'rules').textContent(), /positive/);
  assert.equal(await toggle('lossStreak').isChecked(), true);
  const stored = await page.evaluate((main) => desktop.invoke('read_account_rules', { accountId: main }), ids.main);
  assert.deepEqual(stored.rules.filter((r) => r.rule).map((r) => r.kind), ['maxTradesPerDay']);
  await screenshot(page, 'account-rules-1500');

  // An older drawdown mode reads as its successor with no buffer.
  await page.evaluate((main) => renderAccountRuleEditor(document.getElementById('account-settings-dialog'), {
    accountId: main,
    rules: [{ kind: 'maxDrawdown', rule: { kind: 'maxDrawdown', limit: 10, unit: 'percent', severity: 'hard', mode: 'trailingUntilBreakeven', windows: [], buffer: 100 } }],
    settings: { tradingDayStart: '00:00', stage: 'none' },
  }, false), ids.main);
  const mode = card('maxDrawdown').locator('[data-rule-mode]');
  assert.equal(await mode.evaluate((el) => el.selectedOptions[0].textContent), 'Intraday trailing until buffer');
  assert.equal(await card('maxDrawdown').locator('[data-rule-buffer]').inputValue(), '0');

  // A percent limit without a starting balance asks for one.
  await dialog.locator('[data-set="close"]').click();
  dialog = await openSettings(page, ids.x);
  await toggle('dailyLossLimit').waitFor();
  await toggle('dailyLossLimit').check();
  assert.equal(await card('dailyLossLimit').locator('[data-rule-preview]').textContent(), 'Set a starting balance to see the $ amount.');
  assert.deepEqual(settled(problems), { errors: [], failedRequests: [] });
});

test('Total P&L performance, strategy summary, the Trades tab snapshot and the journal reminder', async (t) => {
  const { page, ids, problems } = await open(t);
  await withPrefs(page, { account: ids.main, totalPerformance: true });
  const stats = page.locator('.widget-totalMini .total-stats');
  await stats.waitFor();
  const figures = await stats.locator('.total-stat').evaluateAll((els) => els.map((el) => [
    el.querySelector('.total-stat-label').textContent, el.querySelector('.total-stat-value').textContent]));
  assert.deepEqual(figures.map((f) => f[0]), ['Expectancy', 'Profit factor', 'Avg win / loss', 'Max drawdown']);
  assert.deepEqual(figures[1], ['Profit factor', '4.50']);

  // The reminder: three trades of Main wait for their journal.
  const notice = page.locator('.journal-notice');
  await notice.waitFor();
  assert.equal(await notice.locator('h2').textContent(), '3 trades haven’t been journalled');
  assert.match(await notice.locator('p').textContent(), /^3 trading days in Main, from .+ to .+\. Journalled trades feed the discipline score and strategy review\.$/);
  assert.deepEqual(await notice.locator('button').allTextContents(), ['Journal trades', 'View in Trades', '×']);
  await screenshot(page, 'dashboard-reminder-1500');
  await notice.getByRole('button', { name: 'Dismiss until new trades need journalling' }).click();
  await waitInPage(page, () => !document.querySelector('.journal-notice'));
  await page.evaluate((x) => selectAccount(x), ids.x);
  await waitText(page.locator('.journal-notice h2'), '2 trades haven’t been journalled');
  await page.evaluate((main) => selectAccount(main), ids.main);
  await waitText(page.locator('.account-switch-name'), 'Main');
  assert.equal(await notice.count(), 0);
  await page.evaluate(async (main) => {
    await desktop.invoke('add_manual_trade', { trade: { date: '2024-06-03', time: '10:00', account: main, symbol: 'ES', side: 'Long', netPnl: 5 } });
    await refreshSnapshot();
    renderDashboard();
  }, ids.main);
  await waitText(page.locator('.journal-notice h2'), '4 trades haven’t been journalled');
  await page.getByRole('button', { name: 'View in Trades' }).click();
  await waitInPage(page, () => state.tab === 'trades');
  assert.equal(await page.evaluate(() => prefs.tradesView.journal), 'pending');

  // With a filter on, the Trades tab still reads the account snapshot; two strategies read "A or B".
  await page.evaluate(() => { prefs.account = 'all'; savePrefs(); });
  await withPrefs(page, { filter: { range: 'all', strategies: ['Fade', '__untagged__'] } });
  await waitInPage(page, () => state.view);
  assert.equal(await page.locator('.strategy-filter-summary').textContent(), 'Fade or Untagged');
  await waitText(page.locator('.filter-status'), 'Showing All time / Fade or Untagged / 6 of 6 trades');
  assert.equal(await page.evaluate(() => { switchTab('trades'); return state.data === state.full && state.view !== null; }), true);
  assert.deepEqual(settled(problems), { errors: [], failedRequests: [] });
});

test('hostile account and strategy names stay text in the dialogs and the filter menu', async (t) => {
  const hostile = '"><img src=x onerror=__pwned=1>';
  const strategy = "');window.__pwned=1//";
  const { page, problems } = await openApp(t, {
    reducedMotion: 'reduce',
    init: [FAKES],
    prepare(dataDir) {
      pastFirstRun(dataDir);
      const id = cli(dataDir, 'create_account', { name: hostile }).accountId;
      cli(dataDir, 'add_manual_trade', { trade: { date: '2024-05-31', time: '10:00', account: id, symbol: 'ES', side: 'Long', netPnl: 10, setup: strategy } });
      fs.writeFileSync(path.join(dataDir, 'ids.json'), JSON.stringify({ id }));
    },
  });
  await waitInPage(page, () => document.querySelector('.dashboard-grid') && typeof showAccounts === 'function');
  const dialog = await openAccounts(page);
  assert.equal(await dialog.locator('.account-option strong').nth(1).textContent(), hostile);
  assert.equal(await dialog.locator('[data-acct="settings"]').getAttribute('aria-label'), `Settings for ${hostile}`);
  await dialog.locator('[data-acct="delete"]').click();
  assert.equal(await page.locator('#delete-account-dialog h2').textContent(), `Delete “${hostile}”?`);
  await page.keyboard.press('Escape');
  await dialog.locator('[data-acct="add"]').click();
  await dialog.locator('[data-new="name"]').fill(hostile + hostile);
  assert.equal(await dialog.locator('[data-new="name"]').inputValue(), (hostile + hostile).slice(0, 32));
  await dialog.locator('[data-acct="settings"]').click();
  const settings = page.locator('#account-settings-dialog[open]');
  await settings.waitFor();
  assert.equal(await settings.locator('h2').textContent(), hostile);
  await settings.locator('[data-rule-toggle]').first().waitFor();
  await page.setViewportSize({ width: 390, height: 844 });
  await screenshot(page, 'account-settings-390');
  await page.keyboard.press('Escape');
  await page.locator('.strategy-filter > summary').click();
  assert.ok((await page.locator('.strategy-option-name').allTextContents()).includes(strategy));
  await page.getByRole('checkbox', { name: new RegExp(strategy.replace(/[().*+?^${}|[\]\\/]/g, '\\$&')) }).check();
  await waitText(page.locator('.strategy-filter-summary'), strategy);
  await screenshot(page, 'filters-390');
  await page.setViewportSize({ width: 1500, height: 900 });
  await openAccounts(page);
  await screenshot(page, 'accounts-hostile-1500');
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.equal(await page.locator('img[src="x"]').count(), 0);
  assert.deepEqual(await inlineHandlers(page), []);
  assert.deepEqual(settled(problems), { errors: [], failedRequests: [] });
});
