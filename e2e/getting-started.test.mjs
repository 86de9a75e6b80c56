// The Getting started page in a real browser against the real backend: the nine steps of a
// trader who skipped setup, Skip and the import message, the welcome guide once, the dashboard
// step recorded from layout, remove, add and resize, and every step won (read_showcase and
// read_achievements faked) with the Achievements page's completion card; hostile names.
import test from 'node:test';
import assert from 'node:assert/strict';
import { openApp, screenshot, fakeCommands, waitInPage, cli, pastFirstRun, inlineHandlers } from './app.mjs';

const WELCOMED = { welcomed: '2024-01-01T00:00:00.000Z' };

// window.__allWon marks every first step won in both showcase replies.
const WRAP = fakeCommands({
  read_showcase: `
    const reply = await bridge.invoke('read_showcase', args);
    if (window.__allWon) for (const b of reply.achievements) if (b.group === 'start') { b.unlocked = '2024-03-01'; b.xp = 20; }
    if (!window.__celebrations) reply.new = [];
    return reply;`,
  read_achievements: `
    const reply = await bridge.invoke('read_achievements', args);
    if (window.__allWon) for (const b of reply.achievements) if (b.group === 'start') { b.unlocked = '2024-03-01'; b.xp = 20; }
    reply.new = [];
    return reply;`,
});

function settings(values) {
  return (dir) => {
    pastFirstRun(dir);
    for (const [key, value] of Object.entries(values)) cli(dir, 'save_user_setting', { key, value });
  };
}

async function open(t, { prepare = settings({ gettingStarted: WELCOMED }), ...options } = {}) {
  const app = await openApp(t, { reducedMotion: 'reduce', prepare, ...options, init: [WRAP, ...(options.init || [])] });
  await waitInPage(app.page, () => typeof state === 'object' && state.data && showcase.page);
  return app;
}

// Opens the page from the sidebar entry; the pointer then leaves the sidebar, which widens over
// the page while it is there.
async function fromEntry(page) {
  await page.click('.qx-sidebar .gs-entry');
  await waitInPage(page, () => document.querySelector('.gs-page') && !showcase.loading);
  await page.mouse.move(40, 420);
  await page.mouse.move(900, 700);
}

function saved(page) {
  return page.evaluate(() => window.__fakeCalls.filter((c) => c.command === 'save_user_setting' && c.args.key === 'gettingStarted')
    .map((c) => c.args.value));
}

test('a trader who skipped setup sees nine steps; Skip moves on and journalling waits for trades', async (t) => {
  const { page, problems } = await open(t);
  const entry = page.locator('.qx-sidebar .gs-entry');
  assert.equal(await entry.getAttribute('aria-label'), 'Getting started: 0 of 9 steps done. Next: Finish account setup');
  await fromEntry(page);
  await waitInPage(page, () => document.querySelector('.gs-rows'));
  const view = await page.evaluate(() => ({
    rows: [...document.querySelectorAll('.gs-row')].map((r) => [r.querySelector('.gs-label').textContent, r.querySelector('.gs-row-xp')?.textContent ?? null]),
    ring: document.querySelector('.gs-ring b').textContent,
    line: document.querySelector('.gs-left-line').textContent,
    bonus: document.querySelector('.gs-bonus').textContent,
    next: document.querySelector('.gs-next h2').textContent,
    chip: !!document.querySelector('.gs-next .gs-xp-chip'),
  }));
  assert.deepEqual(view, {
    rows: [['Finish account setup', null], ['Import your trades', '+20'], ['Make the dashboard yours', '+20'], ['Add a strategy', '+20'],
      ['Set a daily goal', '+20'], ['Tag your mistakes', '+20'], ['Journal a day', '+20'], ['Write a daily recap', '+20'],
      ['Make a trading card', '+20']],
    ring: '0/9', line: '9 steps left · 210 XP to earn', bonus: 'Finish all 9: +50 XP bonus', next: 'Finish account setup', chip: false,
  });
  await screenshot(page, 'getting-started-1500');

  await page.getByRole('button', { name: 'Skip' }).click();
  assert.equal(await page.textContent('.gs-next h2'), 'Import your first trades');
  assert.equal(await page.locator('.gs-next .gs-xp-chip').textContent(), '+20 XP');
  await page.click('.gs-row[data-gs-step="first-entry"]');
  assert.equal(await page.textContent('.gs-next h2'), 'Journal your first trades');
  await page.click('.gs-next [data-act="gs-start"]');
  assert.equal(await page.textContent('.gs-status'), 'Import your trades first: journalling and recaps start from them.');
  await page.waitForTimeout(100);
  assert.equal(await page.evaluate(() => tourState.active), false);
  // The Achievements card opens this page; the workspace dialog links to it.
  await page.evaluate(() => openAchievementsPage());
  await waitInPage(page, () => document.querySelector('.ach-start'));
  await page.getByRole('button', { name: 'Open Getting started' }).click();
  await waitInPage(page, () => state.tab === 'getting-started' && document.querySelector('.gs-rows'));
  await page.evaluate(() => switchTab('overview'));
  await page.evaluate(() => showWorkspaceSettings());
  await page.click('#workspace-dialog [data-ws-link="getting-started"]');
  await waitInPage(page, () => state.tab === 'getting-started' && !document.getElementById('workspace-dialog'));

  await page.setViewportSize({ width: 390, height: 844 });
  await page.evaluate(() => window.scrollTo(0, 0));
  await screenshot(page, 'getting-started-390');
  assert.deepEqual(problems.errors, []);
});

for (const [name, title] of [['Ann Lee', 'Welcome to Quillmark, Ann!'], ['"><img src=x onerror=__pwned=1>', 'Welcome to Quillmark, "><img!']]) {
  test(`the welcome runs once on the first arrival (${title})`, async (t) => {
    const { page, problems } = await open(t, { prepare: settings({ displayName: name }), reducedMotion: 'no-preference' });
    await fromEntry(page);
    await waitInPage(page, () => tourState.active && document.querySelector('.tour-title'));
    assert.equal(await page.textContent('.tour-title'), title);
    assert.match(await page.textContent('.tour-text'), /^We recommend starting with these steps\./);
    const values = await saved(page);
    assert.equal(values.length, 1);
    assert.match(values[0].welcomed, /^\d{4}-\d\d-\d\dT/);
    if (name === 'Ann Lee') await screenshot(page, 'getting-started-welcome');
    await page.keyboard.press('Escape');
    await waitInPage(page, () => !tourState.active);
    await page.evaluate(() => switchTab('overview'));
    await fromEntry(page);
    await page.waitForTimeout(1300);
    assert.equal(await page.evaluate(() => tourState.active), false);
    assert.equal((await saved(page)).length, 1);
    assert.deepEqual(await page.evaluate(() => [typeof window.__pwned, typeof window.__PWNED]), ['undefined', 'undefined']);
    assert.deepEqual(await inlineHandlers(page), []);
    assert.deepEqual(problems.errors, []);
  });
}

function dayKey(offset) {
  const d = new Date();
  d.setDate(d.getDate() + offset);
  const pad = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

function withTrades(dir) {
  settings({ gettingStarted: WELCOMED })(dir);
  [[-1, 'ES', 100], [0, 'NQ', -40]].forEach(([offset, symbol, netPnl], i) => {
    cli(dir, 'add_manual_trade', { trade: { date: dayKey(offset), time: `1${i}:30`, symbol, side: 'Long', netPnl, qty: 1 } });
  });
  const state = cli(dir, 'read_showcase');
  cli(dir, 'mark_achievements_seen', { ids: state.new });
}

test('the dashboard step records a layout switch, a removal, an addition and a resize, then ticks', async (t) => {
  const { page, problems } = await open(t, { prepare: withTrades });
  await waitInPage(page, () => document.querySelector('.dashboard-grid .qx-widget'));
  await page.getByRole('button', { name: 'Customize' }).click();
  await waitInPage(page, () => document.querySelector('.qx-widget.is-editing') && !document.documentElement.classList.contains('customize-transition'));
  const other = await page.evaluate(() => document.querySelector('.edit-dock .layout-choice[aria-pressed="false"]').dataset.layout);
  await page.click(`.edit-dock .layout-choice[data-layout="${other}"]`);
  await waitInPage(page, () => window.__fakeCalls.some((c) => c.command === 'save_user_setting' && c.args.key === 'gettingStarted'));
  await page.waitForTimeout(200);
  assert.deepEqual(await saved(page), [{ ...WELCOMED, dashboard: { layout: true } }]);

  await page.locator('.dashboard-grid .qx-widget [data-act="widget-remove"]').first().click();
  await waitInPage(page, () => gsDashboardPart('remove'));
  await page.locator('.sidebar-library [data-act="library-add"]:not([disabled])').first().click();
  await waitInPage(page, () => gsDashboardPart('add'));
  assert.deepEqual((await saved(page)).map((v) => Object.keys(v.dashboard)), [['layout'], ['layout', 'remove'], ['layout', 'remove', 'add']]);

  // Three parts are in; the page is looked at before the last one.
  await fromEntry(page);
  await waitInPage(page, () => document.querySelector('.gs-rows'));
  assert.equal(await page.getAttribute('.gs-row[data-gs-step="make-it-yours"]', 'class'), 'gs-row');
  await page.evaluate(() => { window.__celebrations = true; });
  await page.evaluate(() => document.dispatchEvent(new Event('widget-resized')));
  await waitInPage(page, () => document.querySelector('.gs-row[data-gs-step="make-it-yours"].is-done'));
  const row = page.locator('.gs-row[data-gs-step="make-it-yours"]');
  assert.match(await row.getAttribute('class'), /just-done/);
  await waitInPage(page, () => document.querySelector('#qx-celebrate[open] .qx-cel-title'));
  assert.equal(await page.textContent('#qx-celebrate .qx-cel-title'), 'Make It Yours');
  assert.deepEqual(Object.keys((await saved(page)).pop().dashboard), ['layout', 'remove', 'add', 'resize']);
  assert.deepEqual(problems.errors, []);
});

test('the "+20 XP" of a step just done floats up from its row', async (t) => {
  const { page, problems } = await open(t, { prepare: withTrades, reducedMotion: 'no-preference' });
  await fromEntry(page);
  await waitInPage(page, () => document.querySelector('.gs-rows'));
  await page.evaluate(() => {
    const g = state.data.settings.gettingStarted;
    g.dashboard = { layout: true, remove: true, add: true };
    if (state.full && state.full.settings) state.full.settings.gettingStarted = g;
    return desktop.invoke('save_user_setting', { key: 'gettingStarted', value: g });
  });
  await page.evaluate(() => document.dispatchEvent(new Event('widget-resized')));
  await waitInPage(page, () => document.querySelector('.gs-row[data-gs-step="make-it-yours"] .gs-float'));
  assert.equal(await page.textContent('.gs-row[data-gs-step="make-it-yours"] .gs-float'), '+20 XP');
  assert.deepEqual(problems.errors, []);
});

test('every first step won: All set, the completion card once on Achievements, and the entry goes', async (t) => {
  const { page, problems } = await open(t, {
    prepare: settings({ gettingStarted: WELCOMED, onboarding: { status: 'done', setup: 'done' } }),
    init: ['window.__allWon = true;'],
  });
  assert.equal(await page.locator('.qx-sidebar .gs-entry').count(), 0);
  await page.evaluate(() => openGettingStarted());
  await waitInPage(page, () => document.querySelector('.gs-all-set'));
  const view = await page.evaluate(() => ({
    title: document.querySelector('.gs-all-set h2').textContent,
    text: document.querySelector('.gs-all-set p').textContent,
    button: document.querySelector('.gs-all-set button').textContent,
    line: document.querySelector('.gs-left-line').textContent,
    entry: !!document.querySelector('.qx-sidebar .gs-entry'),
  }));
  assert.deepEqual(view, { title: 'All set', text: 'Getting started is complete: +50 XP bonus.', button: 'See your achievements',
    line: 'Every first step done. Your journal is set up.', entry: true });
  await screenshot(page, 'getting-started-done');
  await page.getByRole('button', { name: 'See your achievements' }).click();
  await waitInPage(page, () => document.querySelector('.ach-start.is-complete'));
  assert.equal(await page.locator('.qx-sidebar .gs-entry').count(), 0);
  assert.equal(await page.textContent('.ach-start.is-complete h2'), 'Getting started complete');
  assert.equal(await page.textContent('.ach-start.is-complete p'), 'All 8 first steps done. +50 XP bonus');
  assert.equal(await page.locator('.ach-group[data-group="start"]').count(), 0);
  const began = Date.now();
  await page.waitForFunction(() => !document.querySelector('.ach-start'), null, { timeout: 10000 });
  assert.ok(Date.now() - began > 1000);
  assert.equal(await page.locator('.ach-group[data-group="start"]').count(), 1);
  assert.equal(await page.evaluate(() => prefs.achievements.startDone), true);
  await page.reload({ waitUntil: 'load' });
  await waitInPage(page, () => typeof state === 'object' && state.data && showcase.page);
  await page.evaluate(() => openAchievementsPage());
  await waitInPage(page, () => document.querySelector('.ach-group[data-group="start"]'));
  assert.equal(await page.locator('.ach-start').count(), 0);
  assert.deepEqual(problems.errors, []);
});
