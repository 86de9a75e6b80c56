// The first-run setup and the account setup in a real browser against the real backend: what a
// new trader answers, what each answer saves, resuming after a reload, a revisit, the day start
// the markets give in two time zones, and the account setup that follows an import.
import test from 'node:test';
import assert from 'node:assert/strict';
import { openApp, screenshot, fakeCommands, waitInPage, cli, pastFirstRun } from './app.mjs';

const WINTER = new Date('2026-01-15T15:00:00Z');
const RECORD = fakeCommands({});

// A workspace holding one imported trade.
function withTrade(dataDir) {
  const preview = cli(dataDir, 'import_preview', {
    csvText: 'Date,Symbol,Side,Qty,Entry,Exit,Profit\n2024-03-04 09:30:00,AAPL,Buy,10,100,101,10\n',
  });
  cli(dataDir, 'import_commit', { previewId: preview.previewId, skipDuplicates: true });
}

async function openSetup(t, options = {}) {
  const app = await openApp(t, { reducedMotion: 'reduce', ...options, init: [RECORD, ...(options.init || [])] });
  app.dialogs = [];
  app.page.on('dialog', (d) => { app.dialogs.push(d.message()); d.dismiss(); });
  await waitInPage(app.page, () => document.querySelector('#onboarding[open]'));
  return app;
}

function onScreen(page, screen) {
  return page.waitForSelector(`#onboarding .ob-scene[data-screen="${screen}"]`);
}

// The arguments of every call of `command` the page sent since it loaded.
function sent(page, command) {
  return page.evaluate((c) => window.__fakeCalls.filter((x) => x.command === c).map((x) => x.args), command);
}

function invoke(page, command, args) {
  return page.evaluate(([c, a]) => desktop.invoke(c, a), [command, args]);
}

async function cont(page, next) {
  await page.locator('#onboarding [data-ob="continue"]').click();
  if (next) await onScreen(page, next);
}

async function status(page) {
  return (await page.locator('#onboarding .ob-status').textContent()).trim();
}

async function ruleRows(page, host = '#onboarding') {
  return page.evaluate((h) => [...document.querySelectorAll(`${h} [data-rule-kind]`)].map((card) => {
    const limit = card.querySelector('[data-rule-limit]');
    const unit = card.querySelector('[data-rule-unit]');
    return [card.dataset.ruleKind, card.querySelector('[data-rule-toggle]').checked, limit ? Number(limit.value) : null,
      unit ? unit.value : null];
  }), host);
}

async function summary(page) {
  await page.waitForSelector('#onboarding .ob-loading');
  return page.evaluate(() => [...document.querySelectorAll('.ob-summary li')].map((li) =>
    [li.querySelector('.ob-summary-label').textContent, li.querySelector('.ob-summary-value').textContent]));
}

function closed(page) {
  return waitInPage(page, () => !document.querySelector('#onboarding[open]') &&
    !document.documentElement.classList.contains('is-onboarding'));
}

// Skipping setup opens Getting started, whose welcome guide greets the trader first and holds
// the pointer until it is dismissed; the trader dismisses it with Escape.
async function skipSetup(page) {
  await page.getByRole('button', { name: 'Skip setup' }).click();
  await closed(page);
  await waitInPage(page, () => typeof tourState === 'object' && tourState.active);
  await page.keyboard.press('Escape');
  await waitInPage(page, () => !tourState.active);
}

// Answers the first questions the way a prop firm trader would, up to the rules screen.
async function answerToRules(page, { name = 'Ann Lee', markets = ['Futures', 'Crypto'], account = 'Apex 50K', size = '50K' } = {}) {
  await page.getByRole('button', { name: /^I'm new to/ }).click();
  await onScreen(page, 'name');
  await page.locator('#ob-name').fill(name);
  await cont(page, 'markets');
  for (const m of markets) await page.getByRole('button', { name: new RegExp(`^${m}`) }).click();
  await cont(page, 'accountName');
  await page.locator('#ob-account-name').fill(account);
  await page.locator('#ob-account-name').press('Enter');
  await onScreen(page, 'accountType');
  await page.getByRole('radio', { name: /^Prop firm/ }).click();
  await onScreen(page, 'balance');
  await page.getByRole('button', { name: size, exact: true }).click();
  await cont(page);
  await page.waitForSelector('#onboarding .ob-scene:is([data-screen="timezone"], [data-screen="rules"])');
  if (await page.locator('#onboarding [data-screen="timezone"]').count()) await cont(page, 'rules');
}

// Skips every question left; resolves with the number skipped once the loading screen shows.
async function skipToEnd(page) {
  let skipped = 0;
  for (;;) {
    await page.waitForSelector('#onboarding :is(.ob-scene[data-screen]:not([data-screen="begin"]), .ob-loading)');
    if (await page.locator('#onboarding .ob-loading').count()) return skipped;
    const screen = await page.locator('#onboarding .ob-scene').getAttribute('data-screen');
    await page.locator('#onboarding [data-ob="skip"]').click();
    await page.waitForFunction((s) => !document.querySelector(`#onboarding [data-screen="${s}"]`), screen);
    skipped += 1;
  }
}

async function finishFromRules(page, { breakeven = '15' } = {}) {
  await cont(page, 'breakeven');
  await page.getByRole('radio', { name: /^Yes/ }).click();
  await page.locator('#ob-breakeven').fill(breakeven);
  await cont(page, 'layout');
  await cont(page);
}

test('a first start opens the welcome screen after its build-up; trades or a finished profile keep it closed', async (t) => {
  for (const width of [1500, 375]) {
    const { page, problems } = await openApp(t, { width, height: width > 1000 ? 900 : 760 });
    await waitInPage(page, () => document.querySelector('#onboarding[open]'));
    await page.getByRole('heading', { name: 'Welcome to Quillmark' }).waitFor();
    assert.equal(await page.locator('#onboarding .ob-dots, #onboarding .ob-footer').count(), 0, 'no dots or footer');
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains('is-onboarding')), true);
    await page.waitForTimeout(3800);
    await screenshot(page, `onboarding-welcome-${width}`);
    assert.deepEqual(problems, { errors: [], failedRequests: [] });
  }

  for (const prepare of [withTrade, pastFirstRun]) {
    const { page } = await openApp(t, { prepare });
    await waitInPage(page, () => state.data && state.data.settings);
    await page.waitForTimeout(300);
    assert.equal(await page.locator('#onboarding[open]').count(), 0);
  }
});

test('the restore route only closes setup; Skip setup records the skip so it stays closed', async (t) => {
  const { page } = await openSetup(t);
  await page.getByRole('button', { name: /^Restore a backup/ }).click();
  await closed(page);
  assert.deepEqual(await sent(page, 'save_user_setting'), []);
  await page.reload();
  await waitInPage(page, () => document.querySelector('#onboarding[open]'));
  await page.getByRole('button', { name: 'Skip setup' }).click();
  await closed(page);
  const profile = (await invoke(page, 'dashboard', { accountId: 'all' })).settings.onboarding;
  assert.equal(profile.status, 'skipped');
  assert.ok(!Number.isNaN(Date.parse(profile.at)));
  await page.reload();
  await waitInPage(page, () => state.data && state.data.settings);
  await page.waitForTimeout(300);
  assert.equal(await page.locator('#onboarding[open]').count(), 0);
});

test('a full first run as a prop firm trader saves every answer and hands over', async (t) => {
  for (const width of [1500, 375]) {
    const height = width > 1000 ? 900 : 760;
    const { page, problems } = await openApp(t, { width, height, timezoneId: 'UTC', clockTime: WINTER, init: [RECORD] });
    await waitInPage(page, () => document.querySelector('#onboarding[open]'));
    const shot = async (name) => {
      await page.waitForTimeout(500);
      await screenshot(page, `onboarding-${name}-${width}`);
    };
    await page.getByRole('button', { name: /^I'm new to/ }).click();
    await onScreen(page, 'name');
    await page.locator('#ob-name').fill('Ann  Lee ');
    await shot('name');
    await cont(page, 'markets');
    assert.equal(await page.locator('#onboarding').getByRole('heading', { level: 1 }).textContent(), 'What do you trade, Ann?');
    assert.equal(await page.locator('.ob-dots').getAttribute('aria-label'),
      `Setup progress: step 2 of ${await page.locator('.ob-dot').count()}, About you`);
    await page.getByRole('button', { name: /^Futures/ }).click();
    await page.getByRole('button', { name: /^Crypto/ }).click();
    await shot('markets');
    await cont(page, 'accountName');
    await page.locator('#ob-account-name').fill('Apex 50K');
    await shot('account-name');
    await cont(page, 'accountType');
    await shot('account-type');
    await page.getByRole('radio', { name: /^Prop firm/ }).click();
    await onScreen(page, 'balance');
    assert.equal(await page.locator('#onboarding').getByRole('heading', { level: 1 }).textContent(), 'How big is Apex 50K?');
    await page.getByRole('button', { name: '50K', exact: true }).click();
    assert.equal(await page.locator('#ob-balance').inputValue(), '50000');
    await shot('balance');
    if (width < 500) {
      // On a phone balance and currency stand one under the other, as wide as each other, and
      // a focused field keeps room for its ring inside the box that clips.
      const fit = await page.evaluate(() => {
        const box = (s) => document.querySelector(s).getBoundingClientRect();
        const b = box('#ob-balance');
        const c = box('#ob-currency');
        const body = box('#onboarding .ob-body');
        return {
          aligned: Math.abs(b.left - c.left) < 1 && Math.abs(b.width - c.width) < 1,
          room: b.left - body.left >= 3 && body.right - b.right >= 3,
        };
      });
      assert.deepEqual(fit, { aligned: true, room: true });
    }
    await cont(page);
    await page.waitForSelector('#onboarding .ob-scene:is([data-screen="timezone"], [data-screen="rules"])');
    if (await page.locator('#onboarding [data-screen="timezone"]').count()) {
      assert.equal(await page.locator('#onboarding').getByRole('heading', { level: 1 }).textContent(), 'Which time zone are Apex 50K\'s exports in?');
      await page.locator('#ob-zone').selectOption('America/New_York');
      await shot('timezone');
      await cont(page, 'rules');
      assert.deepEqual((await sent(page, 'reinterpret_account_times')).map((a) => a.timezone), ['America/New_York']);
    }
    assert.deepEqual(await ruleRows(page), [
      ['dailyLossLimit', true, 1000, 'amount'],
      ['maxDrawdown', true, 2000, 'amount'],
      ['profitTarget', true, 3000, 'amount'],
      ['maxTradesPerDay', false, 3, null],
      ['lossStreak', false, 2, null],
    ]);
    await shot('rules');
    await cont(page, 'breakeven');
    await page.getByRole('radio', { name: /^Yes/ }).click();
    assert.equal(await page.evaluate(() => document.activeElement.id), 'ob-breakeven');
    await page.locator('#ob-breakeven').fill('15');
    await shot('breakeven');
    await cont(page, 'layout');
    assert.equal(await page.getByRole('radio', { name: /^Rules & Insights/ }).getAttribute('aria-checked'), 'true',
      'a prop firm account starts on the rules layout');
    await shot('layout');
    await cont(page);
    assert.deepEqual(await summary(page), [
      ['Account', 'Apex 50K · 3 rules'],
      ['Trading day', 'Starts at 23:00'],
      ['Trading week', 'Every day'],
      ['Breakeven', 'Within ±$15 of $0'],
      ['Dashboard', 'Rules & Insights'],
    ]);
    await page.waitForTimeout(2100);
    await screenshot(page, `onboarding-loading-${width}`);
    await closed(page);

    const id = await page.evaluate(() => prefs.account);
    assert.deepEqual(await sent(page, 'create_account'), [{ name: 'Apex 50K', startingBalance: 50000 }]);
    const rules = await invoke(page, 'read_account_rules', { accountId: id });
    assert.deepEqual(rules.rules.filter((r) => r.rule).map((r) => [r.kind, r.rule.limit, r.rule.unit]),
      [['dailyLossLimit', 1000, 'amount'], ['maxDrawdown', 2000, 'amount'], ['profitTarget', 3000, 'amount']]);
    assert.deepEqual([rules.settings.tradingDayStart, rules.settings.stage], ['23:00', 'challenge']);
    assert.deepEqual(await sent(page, 'save_breakeven_rule'), [{ accountId: id, rule: { mode: 'dollar', amount: 15, r: 0.1 } }]);
    const snapshot = await invoke(page, 'dashboard', { accountId: 'all' });
    const account = snapshot.accounts.find((a) => a.id === id);
    assert.deepEqual([account.name, account.startingBalance], ['Apex 50K', 50000]);
    const { displayName, dailyGoalsWeekends, onboarding } = snapshot.settings;
    assert.deepEqual([displayName, dailyGoalsWeekends], ['Ann Lee', true]);
    assert.deepEqual([onboarding.status, onboarding.setup, onboarding.step, onboarding.accountId, onboarding.focus],
      ['done', 'done', null, id, ['rules']]);
    assert.equal(onboarding.at, onboarding.setupAt);
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('quillmark.dashboard.v1')));
    assert.deepEqual([stored.account, stored.layout, stored.rows[1], stored.activeSavedLayout], [id, 'rules', ['accountRules'], null]);
    assert.deepEqual(problems, { errors: [], failedRequests: [] });
  }
});

test('a reload resumes on the saved step with the answers filled in, and an old step maps to its new screen', async (t) => {
  const { page } = await openSetup(t);
  await page.getByRole('button', { name: /^I'm new to/ }).click();
  await onScreen(page, 'name');
  await page.locator('#ob-name').fill('Ann');
  await cont(page, 'markets');
  await page.getByRole('button', { name: /^Stocks/ }).click();
  await cont(page, 'accountName');
  await page.locator('#ob-account-name').fill('Swing');
  await cont(page, 'accountType');
  await page.getByRole('radio', { name: /^Personal/ }).click();
  await onScreen(page, 'balance');

  await page.reload();
  await onScreen(page, 'balance');
  assert.equal(await page.locator('#onboarding').getByRole('heading', { level: 1 }).textContent(), 'What did Swing start with?');
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('#onboarding[open]').count(), 1, 'Escape does not close setup');
  await page.getByRole('button', { name: 'Back', exact: true }).click();
  await onScreen(page, 'accountType');
  assert.equal(await page.getByRole('radio', { name: /^Personal/ }).getAttribute('aria-checked'), 'true');
  await page.getByRole('button', { name: 'Back', exact: true }).click();
  await onScreen(page, 'accountName');
  assert.equal(await page.locator('#ob-account-name').inputValue(), 'Swing');
  await page.getByRole('button', { name: 'Back', exact: true }).click();
  await onScreen(page, 'markets');
  assert.deepEqual(await page.locator('[data-market][aria-pressed="true"]').evaluateAll((els) => els.map((e) => e.dataset.market)), ['stocks']);
  await page.getByRole('button', { name: 'Back', exact: true }).click();
  await onScreen(page, 'name');
  assert.equal(await page.locator('#ob-name').inputValue(), 'Ann');
  assert.equal(await page.locator('[data-ob="back"]').count(), 0, 'no Back on the first question');

  await invoke(page, 'save_user_setting', { key: 'onboarding', value: { step: 'platform' } });
  await page.reload();
  await onScreen(page, 'accountName');
});

test('the trading day start follows the markets in the computer\'s time zone', async (t) => {
  const cases = [
    ['UTC', ['Futures', 'Crypto'], 'Starts at 23:00', 'Every day'],
    ['America/New_York', ['Futures', 'Crypto'], 'Starts at 18:00', 'Every day'],
    ['UTC', ['Forex'], 'Starts at 22:00', 'Monday to Friday'],
    ['UTC', ['Stocks'], 'Starts at 00:00', 'Monday to Friday'],
  ];
  for (const [timezoneId, markets, day, week] of cases) {
    const { page } = await openSetup(t, { timezoneId, clockTime: WINTER });
    await page.getByRole('button', { name: /^I'm new to/ }).click();
    await onScreen(page, 'name');
    await cont(page, 'markets');
    for (const m of markets) await page.getByRole('button', { name: new RegExp(`^${m}`) }).click();
    await cont(page, 'accountName');
    await skipToEnd(page);
    const lines = Object.fromEntries(await summary(page));
    assert.deepEqual([lines['Trading day'], lines['Trading week']], [day, week], `${timezoneId} ${markets}`);
    const [settings] = await sent(page, 'save_account_rule_settings');
    assert.deepEqual(settings.tradingDayStart, day.slice(-5));
  }
});

test('skipping every question still sets up "My account"; the checks show their messages', async (t) => {
  {
    const { page } = await openSetup(t);
    await page.getByRole('button', { name: /^I'm new to/ }).click();
    const skipped = await skipToEnd(page);
    const shownAt = await page.evaluate(() => performance.now());
    assert.deepEqual(Object.fromEntries(await summary(page)), {
      Account: 'My account', 'Trading day': 'Starts at 00:00', 'Trading week': 'Monday to Friday',
      Breakeven: 'Not tracked', Dashboard: 'Default',
    });
    await closed(page);
    const closedAfter = (await page.evaluate(() => performance.now())) - shownAt;
    // The start is read only after the summary shows, so only the upper end is sharp: well
    // below the 3 s of the full build-up.
    assert.ok(closedAfter < 1500, `reduced motion closes the loading screen after 400 ms (${closedAfter})`);
    const id = await page.evaluate(() => prefs.account);
    assert.deepEqual(await sent(page, 'create_account'), [{ name: 'My account', startingBalance: null }]);
    assert.deepEqual(await sent(page, 'save_account_rule_settings'), [{ accountId: id, tradingDayStart: '00:00', stage: 'personal' }]);
    assert.deepEqual(await sent(page, 'save_breakeven_rule'), []);
    const profile = (await invoke(page, 'dashboard', { accountId: 'all' })).settings.onboarding;
    assert.equal(profile.skippedSteps.length, skipped);
    assert.equal(profile.status, 'done');
  }

  const { page } = await openSetup(t);
  await page.getByRole('button', { name: /^I'm new to/ }).click();
  await onScreen(page, 'name');
  await page.locator('#ob-name').evaluate((el) => { el.value = 'x'.repeat(41); });
  await cont(page);
  assert.equal(await status(page), 'Use up to 40 characters for your name.');
  assert.equal(await page.locator('[data-ob="continue"]').isEnabled(), true);
  await page.locator('#ob-name').fill('Ann');
  await cont(page, 'markets');
  await cont(page, 'accountName');
  await page.locator('#ob-account-name').fill('   ');
  await cont(page);
  assert.equal(await status(page), 'Give the account a name of up to 32 characters.');
  await page.locator('#ob-account-name').fill('Main');
  await cont(page, 'accountType');
  await cont(page);
  assert.equal(await status(page), 'Choose Prop firm or Personal.');
  await page.getByRole('radio', { name: /^Personal/ }).click();
  await onScreen(page, 'balance');
  await cont(page);
  assert.equal(await status(page), 'Enter a starting balance above zero.');
  await page.locator('#ob-balance').fill('0');
  await cont(page);
  assert.equal(await status(page), 'Enter a starting balance above zero.');
  await page.locator('#ob-balance').fill('2500');
  await cont(page);
  await page.waitForSelector('#onboarding .ob-scene:is([data-screen="timezone"], [data-screen="rules"])');
  if (await page.locator('#onboarding [data-screen="timezone"]').count()) await cont(page, 'rules');
  assert.deepEqual((await ruleRows(page)).map((r) => r[1]), [false, false, false, false, false], 'no suggestions for a personal account');
  await page.getByRole('checkbox', { name: 'Max trades per day' }).check();
  await page.getByRole('spinbutton', { name: 'Max trades per day limit' }).fill('');
  await cont(page);
  assert.equal(await status(page), 'Enter a value above zero for Max trades per day, or untick it.');
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Max trades per day limit');
  await page.getByRole('checkbox', { name: 'Max trades per day' }).uncheck();
  await cont(page, 'breakeven');
  await cont(page);
  assert.equal(await status(page), 'Choose Yes or No.');
  await page.getByRole('radio', { name: /^Yes/ }).click();
  await page.locator('#ob-breakeven').fill('-1');
  await cont(page);
  assert.equal(await status(page), 'Enter a range of 0 or more, for example 15.');
  await page.getByRole('radio', { name: /^No/ }).click();
  await cont(page, 'layout');
  assert.deepEqual(await sent(page, 'save_breakeven_rule'), [], 'No without a saved range sends no breakeven rule');
  assert.deepEqual(await sent(page, 'save_account_rule'), []);
});

test('a revisit fills in the answers, changes the same account and ends on the dashboard', async (t) => {
  const { page } = await openSetup(t);
  await answerToRules(page);
  await finishFromRules(page);
  await closed(page);
  const id = await page.evaluate(() => prefs.account);

  // Untick a rule onboarding saved: it is removed from the account.
  await page.evaluate(() => { window.__fakeCalls.length = 0; startOnboarding(); });
  await onScreen(page, 'name');
  assert.equal(await page.locator('#onboarding').getByRole('heading', { level: 1 }).textContent(), 'Let\'s revisit your setup, Ann');
  assert.equal(await page.locator('#onboarding .ob-skip-setup').textContent(), 'Close');
  assert.equal(await page.locator('#onboarding .ob-dots').count(), 0);
  await screenshot(page, 'onboarding-revisit-1500');
  for (const next of ['markets', 'accountName', 'accountType']) await cont(page, next);
  assert.equal(await page.getByRole('radio', { name: /^Prop firm/ }).getAttribute('aria-checked'), 'true');
  await cont(page, 'balance');
  assert.equal(await page.locator('#ob-balance').inputValue(), '50000');
  await cont(page);
  await page.waitForSelector('#onboarding .ob-scene:is([data-screen="timezone"], [data-screen="rules"])');
  if (await page.locator('#onboarding [data-screen="timezone"]').count()) await cont(page, 'rules');
  await page.getByRole('checkbox', { name: 'Profit target' }).uncheck();
  await cont(page, 'breakeven');
  assert.deepEqual((await sent(page, 'save_account_rule')).map((a) => [a.kind, a.rule && a.rule.limit]),
    [['dailyLossLimit', 1000], ['maxDrawdown', 2000], ['profitTarget', null]]);
  assert.deepEqual((await invoke(page, 'read_account_rules', { accountId: id })).rules.filter((r) => r.rule).map((r) => r.kind),
    ['dailyLossLimit', 'maxDrawdown']);
  assert.equal(await page.getByRole('radio', { name: /^Yes/ }).getAttribute('aria-checked'), 'true');
  await cont(page, 'layout');
  assert.equal(await page.locator('[data-ob="continue"]').textContent(), 'Save');
  await cont(page);
  await summary(page);
  await closed(page);
  assert.equal(await page.evaluate(() => state.tab), 'overview');
  assert.deepEqual(await sent(page, 'create_account'), [], 'the same account is changed');

  // A new size clears the saved rules, so the rules screen suggests limits for it.
  await page.evaluate(() => startOnboarding());
  for (const next of ['markets', 'accountName', 'accountType', 'balance']) await cont(page, next);
  await page.locator('#ob-balance').fill('100000');
  await cont(page);
  await page.waitForSelector('#onboarding .ob-scene:is([data-screen="timezone"], [data-screen="rules"])');
  if (await page.locator('#onboarding [data-screen="timezone"]').count()) await cont(page, 'rules');
  assert.deepEqual((await ruleRows(page)).slice(0, 3), [
    ['dailyLossLimit', true, 2000, 'amount'], ['maxDrawdown', true, 4000, 'amount'], ['profitTarget', true, 6000, 'amount'],
  ]);
  await page.getByRole('button', { name: 'Close' }).click();
  await closed(page);
  const account = (await invoke(page, 'dashboard', { accountId: 'all' })).accounts.find((a) => a.id === id);
  assert.equal(account.startingBalance, 100000);
});

test('the account setup after an import walks through each new account and saves what changed', async (t) => {
  const { page, problems } = await openSetup(t);
  await skipSetup(page);
  const rules = [
    { kind: 'dailyLossLimit', limit: 500, unit: 'amount', severity: 'hard', mode: '', buffer: 0, windows: [] },
    { kind: 'lossStreak', limit: 3, unit: 'amount', severity: 'hard', mode: '', buffer: 0, windows: [] },
  ];
  const ids = await page.evaluate(async (r) => {
    const profile = Object.assign({}, state.data.settings.onboarding, { rules: r });
    await desktop.invoke('save_user_setting', { key: 'onboarding', value: profile });
    const a = (await desktop.invoke('create_account', { name: 'Alpha', startingBalance: null })).accountId;
    const b = (await desktop.invoke('create_account', { name: 'Beta', startingBalance: 25000 })).accountId;
    await refreshSnapshot();
    window.__fakeCalls.length = 0;
    window.__then = 0;
    return [a, b];
  }, rules);

  // No account left: the follow-up runs at once.
  await page.evaluate(() => afterImporterClosed(['gone'], () => { window.__then += 1; }));
  assert.equal(await page.evaluate(() => window.__then), 1);
  assert.equal(await page.locator('#account-setup-dialog[open]').count(), 0);

  await page.evaluate((list) => afterImporterClosed(list, () => { window.__then += 1; }), ids);
  await page.waitForSelector('#account-setup-dialog[open] #account-setup-balance');
  const dlg = page.locator('#account-setup-dialog');
  assert.equal(await dlg.locator('.eyebrow').textContent(), 'SET UP ACCOUNT · 1 OF 2');
  assert.equal(await dlg.locator('#account-setup-title').textContent(), 'Alpha');
  assert.deepEqual(await dlg.locator('.account-setup-actions button').allTextContents(), ['Skip this account', 'Save & next account']);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'account-setup-balance');
  assert.deepEqual(await ruleRows(page, '#account-setup-dialog'), [
    ['dailyLossLimit', true, 500, 'amount'], ['maxDrawdown', false, 10, 'percent'], ['profitTarget', false, 10, 'percent'],
    ['maxTradesPerDay', false, 3, null], ['lossStreak', true, 3, null],
  ]);
  assert.match(await dlg.locator('.account-setup-rules-note').textContent(), /^The rules you chose in setup are filled in\./);
  await screenshot(page, 'account-setup-first-1500');

  // Percent rules show their money from the balance typed here, before anything is saved.
  const drawdown = () => dlg.locator('[data-rule-kind=maxDrawdown] [data-rule-preview]').textContent();
  assert.match(await drawdown(), /^Set a starting balance/);
  await dlg.getByLabel('Starting balance').fill('50000');
  assert.equal(await drawdown(), '= $5,000.00');
  await dlg.getByRole('checkbox', { name: 'Max drawdown' }).check();
  await dlg.locator('[data-rule-kind=maxDrawdown] [data-rule-limit]').fill('4');
  assert.equal(await drawdown(), '= $2,000.00');
  await dlg.getByRole('checkbox', { name: 'Max drawdown' }).uncheck();
  await dlg.getByLabel('Starting balance').fill('');
  assert.match(await drawdown(), /^Set a starting balance/);

  const save = () => dlg.getByRole('button', { name: /^Save/ }).click();
  const setupStatus = () => dlg.locator('.account-setup-status').textContent();
  await dlg.getByLabel('Starting balance').fill('0');
  await save();
  assert.equal(await setupStatus(), 'Enter a starting balance above zero, or leave it empty.');
  await dlg.getByLabel('Starting balance').fill('');
  await dlg.locator('#account-setup-currency').selectOption('other');
  await dlg.getByLabel('Currency code').fill('SE');
  await save();
  assert.equal(await setupStatus(), 'Enter a three-letter currency code, for example SEK.');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'account-setup-code');
  await dlg.getByLabel('Currency code').fill('sek');
  await dlg.getByRole('checkbox', { name: 'Losses in a row' }).uncheck();
  await save();
  await page.waitForFunction(() => document.querySelector('#account-setup-dialog .eyebrow')?.textContent === 'SET UP ACCOUNT · 2 OF 2' &&
    document.querySelector('#account-setup-balance'));
  assert.deepEqual(await page.evaluate(() => window.__fakeCalls.filter((c) => c.command !== 'dashboard' && !c.command.startsWith('read_'))
    .map((c) => [c.command, c.args.currency ?? c.args.kind, c.args.rule === null ? null : c.args.rule?.limit])), [
    ['save_account_currency', 'SEK', undefined],
    ['save_account_rule', 'dailyLossLimit', 500],
    ['save_account_rule', 'lossStreak', null],
  ], 'unticking a suggested rule sends its removal; nothing else changed');
  assert.deepEqual((await invoke(page, 'read_account_rules', { accountId: ids[0] })).rules.filter((r) => r.rule).map((r) => r.kind), ['dailyLossLimit']);

  assert.equal(await dlg.locator('#account-setup-title').textContent(), 'Beta');
  assert.equal(await dlg.getByLabel('Starting balance').inputValue(), '25000');
  assert.deepEqual(await dlg.locator('.account-setup-actions button').allTextContents(), ['Skip', 'Save']);
  await screenshot(page, 'account-setup-last-1500');
  await page.evaluate(() => { window.__fakeCalls.length = 0; });
  await dlg.getByLabel('Starting balance').fill('');
  await save();
  await waitInPage(page, () => !document.querySelector('#account-setup-dialog[open]'));
  assert.deepEqual(await sent(page, 'save_account_settings'), [{ accountId: ids[1], startingBalance: null }]);
  assert.deepEqual((await sent(page, 'save_account_rule')).map((a) => a.kind), ['dailyLossLimit', 'lossStreak']);
  assert.deepEqual(await sent(page, 'save_account_currency'), []);
  assert.deepEqual(await sent(page, 'save_account_rule_settings'), []);
  assert.equal(await page.evaluate(() => window.__then), 2, 'the follow-up runs once when the dialog closes');
  const snapshot = await invoke(page, 'dashboard', { accountId: 'all' });
  assert.deepEqual(ids.map((id) => snapshot.accounts.find((a) => a.id === id)).map((a) => [a.currency, a.startingBalance]),
    [['SEK', null], ['USD', null]]);
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

test('an import that creates accounts opens their setup one by one; an import that creates none hands over at once', async (t) => {
  const { page, problems } = await openSetup(t);
  if (await page.evaluate(() => typeof openImporter !== 'function')) {
    t.skip('the importer dialog is not on the page yet');
    return;
  }
  await skipSetup(page);
  await page.evaluate(async () => {
    prefs.account = (await desktop.invoke('create_account', { name: 'Main', startingBalance: null })).accountId;
    savePrefs();
    await refreshSnapshot();
  });
  const importer = page.locator('#importer-dialog');
  const importFile = async (text, button) => {
    await page.evaluate(() => openImporter());
    await waitInPage(page, () => document.getElementById('importer-dialog')?.open);
    await importer.locator('input[type=file]').setInputFiles({ name: 'trades.csv', mimeType: 'text/csv', buffer: Buffer.from(text) });
    await importer.getByRole('button', { name: 'Continue' }).click();
    await importer.getByRole('button', { name: button }).click();
    await importer.getByRole('button', { name: 'Done' }).click();
  };
  await importFile('Date,Symbol,Side,Qty,Entry,Exit,Profit,Account\n2024-03-04 09:30:00,ES,Buy,1,5000,5001,50,Alpha\n' +
    '2024-03-04 10:30:00,NQ,Buy,1,18000,18001,20,Beta\n', 'Import 2 trades');
  const setup = page.locator('#account-setup-dialog');
  await page.waitForSelector('#account-setup-dialog[open] #account-setup-balance');
  assert.deepEqual([await setup.locator('.eyebrow').textContent(), await setup.locator('#account-setup-title').textContent()],
    ['SET UP ACCOUNT · 1 OF 2', 'Alpha']);
  assert.deepEqual(await setup.locator('.account-setup-actions button').allTextContents(), ['Skip this account', 'Save & next account']);
  await screenshot(page, 'account-setup-after-import-1500');
  await setup.getByRole('button', { name: 'Skip this account' }).click();
  await page.waitForFunction(() => document.querySelector('#account-setup-title')?.textContent === 'Beta' &&
    document.querySelector('#account-setup-balance'));
  assert.equal(await setup.locator('.eyebrow').textContent(), 'SET UP ACCOUNT · 2 OF 2');
  assert.deepEqual(await setup.locator('.account-setup-actions button').allTextContents(), ['Skip', 'Save']);
  await setup.getByRole('button', { name: 'Skip', exact: true }).click();
  await waitInPage(page, () => !document.querySelector('#account-setup-dialog[open]'));

  await importFile('Date,Symbol,Side,Qty,Entry,Exit,Profit\n2024-03-05 09:30:00,ES,Buy,1,5000,5002,100\n', 'Import 1 trade');
  await waitInPage(page, () => !document.getElementById('importer-dialog')?.open);
  await page.waitForTimeout(300);
  assert.equal(await page.locator('#account-setup-dialog[open]').count(), 0);
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

test('the export time zone: an account still on local time is converted, one with a zone shows it', async (t) => {
  const { page, problems } = await openSetup(t);
  if (await page.evaluate(() => typeof IMPORT_ZONES === 'undefined')) {
    t.skip('the importer\'s zone choices are not on the page yet');
    return;
  }
  await skipSetup(page);
  const ids = await page.evaluate(async () => {
    const a = (await desktop.invoke('create_account', { name: 'Local', startingBalance: null })).accountId;
    const b = (await desktop.invoke('create_account', { name: 'Zoned', startingBalance: null })).accountId;
    await desktop.invoke('reinterpret_account_times', { accountId: b, timezone: 'Asia/Tokyo' });
    await refreshSnapshot();
    window.__fakeCalls.length = 0;
    return [a, b];
  });
  await page.evaluate((list) => openAccountSetup(list, null), ids);
  await page.waitForSelector('#account-setup-dialog[open] #account-setup-balance');
  const dlg = page.locator('#account-setup-dialog');
  const zones = await dlg.locator('#account-setup-zone').evaluate((select) => ({
    offered: [...select.children].filter((el) => el.tagName === 'OPTION').map((o) => o.value),
    selected: select.value,
    group: select.querySelector('optgroup').label,
    others: [...select.querySelectorAll('optgroup option')].map((o) => [o.value, o.textContent]),
  }));
  assert.deepEqual(zones.offered, ['local', 'mt-server', 'UTC', 'America/New_York', 'America/Chicago', 'Europe/London',
    'Europe/Berlin', 'Asia/Tokyo', 'Australia/Sydney']);
  assert.equal(zones.selected, 'local');
  assert.equal(zones.group, 'All time zones');
  assert.ok(zones.others.some(([v, label]) => v === 'America/Argentina/San_Juan' && label === 'America/Argentina/San Juan'));
  assert.ok(!zones.others.some(([v]) => v === 'Europe/London'), 'the importer\'s zones are not repeated');
  await dlg.locator('#account-setup-zone').selectOption('Europe/London');
  await dlg.getByRole('button', { name: 'Save & next account' }).click();
  await page.waitForFunction(() => document.querySelector('#account-setup-title')?.textContent === 'Zoned' &&
    document.querySelector('#account-setup-balance'));
  assert.deepEqual(await sent(page, 'reinterpret_account_times'), [{ accountId: ids[0], timezone: 'Europe/London' }]);
  assert.equal(await dlg.locator('#account-setup-zone').count(), 0);
  assert.equal(await dlg.locator('.account-setup-zone-note').first().textContent(),
    'Times in this account\'s exports are read as Tokyo. Change it in account settings under Trade times.');
  await dlg.getByRole('button', { name: 'Save', exact: true }).click();
  await waitInPage(page, () => !document.querySelector('#account-setup-dialog[open]'));
  assert.equal((await sent(page, 'reinterpret_account_times')).length, 1);
  const snapshot = await invoke(page, 'dashboard', { accountId: 'all' });
  assert.deepEqual(ids.map((id) => snapshot.accounts.find((a) => a.id === id).fileTimezone), ['Europe/London', 'Asia/Tokyo']);
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

test('hostile names show as text everywhere and nothing runs', async (t) => {
  const { page, dialogs } = await openSetup(t, { width: 375, height: 760 });
  const name = '"><img src=x onerror=alert(1)>';
  const account = '\');alert(1)//';
  await answerToRules(page, { name, account });
  assert.equal(await page.locator('#onboarding').getByRole('heading', { level: 1 }).textContent(), `Which rules does ${account} have?`);
  await finishFromRules(page);
  const lines = Object.fromEntries(await summary(page));
  assert.equal(lines.Account, `${account} · 3 rules`);
  assert.equal(await page.locator('.ob-loading .ob-lead').textContent(), 'Almost there, "><img.');
  await closed(page);
  await page.evaluate(() => openAccountSetup([prefs.account], null));
  await page.waitForSelector('#account-setup-dialog[open] #account-setup-balance');
  assert.equal(await page.locator('#account-setup-title').textContent(), account);
  await screenshot(page, 'account-setup-375');
  assert.equal(await page.locator('img[src="x"]').count(), 0);
  assert.deepEqual(dialogs, []);
});
