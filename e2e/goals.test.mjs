// Goals on screen: the Personal goals, Commitment and Goals progress widgets, ticking goals, the
// Goals dialog, the recap editor, the Today panel, the notes timeline and finished-day pop-ups.
// Where a state cannot be made with the real backend (a fixed day, a score change) its replies
// are faked in the page.
import test from 'node:test';
import assert from 'node:assert/strict';
import { openApp, cli, pastFirstRun, screenshot, waitInPage, inlineHandlers, fakeCommands } from './app.mjs';

const XSS = '"><img src=x onerror=__pwned=1>';
const DEFAULTS = [['auto-journal', 'daily'], ['auto-daily-recap', 'daily'], ['auto-weekly-recap', 'weekly'],
  ['auto-review-losses', 'weekly'], ['auto-monthly-review', 'monthly']];

function layout(widgets) {
  return `if (!localStorage.getItem('quillmark.dashboard.v1')) localStorage.setItem('quillmark.dashboard.v1', JSON.stringify(${JSON.stringify({ version: 2, widgets, sidebarWidgets: [] })}))`;
}

function defaultsOff(dataDir) {
  for (const [id, period] of DEFAULTS) cli(dataDir, 'save_personal_goal', { id, period, label: 'x', enabled: false });
}

function addGoal(dataDir, period, label, weight = 2, suggestion = null) {
  return cli(dataDir, 'save_personal_goal', { id: null, period, label, enabled: true, weight, suggestion }).id;
}

function localDay() {
  const d = new Date();
  const pad = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

const calls = (page, command) => page.evaluate((c) => window.__fakeCalls.filter((x) => x.command === c).map((x) => x.args), command);
const commandsSent = (page) => page.evaluate(() => window.__fakeCalls.map((x) => x.command));
const clearCalls = (page) => page.evaluate(() => { window.__fakeCalls.length = 0; });

function noProblems(problems) {
  assert.deepEqual(problems.errors, []);
  assert.deepEqual(problems.failedRequests, []);
}

async function safe(page, problems) {
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(await inlineHandlers(page), []);
  noProblems(problems);
}

// ---- A goals status built for a test ----------------------------------------------------------------

function period(kind, key, start, end, goals, extra = {}) {
  const applying = goals.filter((g) => g.state !== 'notApplicable');
  const done = applying.filter((g) => g.state === 'done');
  return {
    period: kind, key, label: key, start, end, applicable: true, weekendOff: false, current: true,
    goals: goals.map((g) => ({ custom: g.kind === 'custom', streak: null, losing: null, pending: null, kind: 'custom', weight: 2, ...g })),
    done: done.length, failed: applying.filter((g) => g.state === 'failed' || g.state === 'late').length, total: applying.length,
    complete: applying.length > 0 && done.length === applying.length,
    points: done.reduce((s, g) => s + (g.weight ?? 2), 0), pointsTotal: applying.reduce((s, g) => s + (g.weight ?? 2), 0),
    summary: { netPnl: null, trades: 0 }, recap: null, ...extra,
  };
}

const COMMITMENT = {
  score: null, label: null, previous: null, trend: null, from: '2024-04-15', to: '2024-05-14', today: { points: 0, total: 0 },
  completion: { daily: null, weekly: null, monthly: null },
  parts: [{ period: 'daily', completion: null, count: 0, share: 50 }, { period: 'weekly', completion: null, count: 0, share: 30 },
    { period: 'monthly', completion: null, count: 0, share: 20 }],
  series: [], history: [], streak: null, mostMissed: null, insight: null,
};

// Tuesday 14 May 2024 unless told otherwise.
function status({ day = [], week = [], month = [], goals, commitment = {}, streaks = {}, due = [], weekExtra = {}, dayExtra = {} } = {}) {
  const all = goals ?? [...day.map((g) => ({ ...g, period: 'daily' })), ...week.map((g) => ({ ...g, period: 'weekly' })),
    ...month.map((g) => ({ ...g, period: 'monthly' }))].map((g, i) => ({
    id: g.id, period: g.period, kind: g.kind ?? 'custom', label: g.label, enabled: true, position: i, created: '2024-01-01T00:00:00+00:00',
    weight: g.weight ?? 2, suggestion: null,
  }));
  return {
    today: '2024-05-14', currentWeek: '2024-W20', currentMonth: '2024-05', firstTradingDay: '2024-01-02', goals: all, dayFocus: null,
    commitment: { ...COMMITMENT, ...commitment },
    day: period('daily', '2024-05-14', '2024-05-14', '2024-05-14', day, dayExtra),
    week: period('weekly', '2024-W20', '2024-05-13', '2024-05-19', week, weekExtra),
    month: period('monthly', '2024-05', '2024-05-01', '2024-05-31', month),
    streaks: { daily: null, weekly: null, monthly: null, ...streaks }, due,
  };
}

// Answers read_goals_status with window.__status, the calendar with window.__calendar when set,
// and whatever else a test fakes.
function fakeStatus(extra = {}) {
  return fakeCommands({
    read_goals_status: 'return JSON.parse(JSON.stringify(window.__status));',
    read_goals_calendar: 'return window.__calendar ? JSON.parse(JSON.stringify(window.__calendar)) : bridge.invoke("read_goals_calendar", args);',
    ...extra,
  });
}
const FAKE_STATUS = fakeStatus();

const setStatus = (s) => `window.__status = ${JSON.stringify(s)};`;

// The Journal page places the Today panel and the timeline; until then a test host mounts them.
const MOUNT_PANEL = `document.addEventListener('DOMContentLoaded', () => {
  const host = document.createElement('div');
  host.id = 'test-today';
  const notes = document.createElement('div');
  notes.id = 'test-notes';
  document.body.append(host, notes);
  const draw = () => { host.innerHTML = todayPanelHtml(); syncGoalTweens(); };
  const base = renderDashboard;
  renderDashboard = function () { const r = base.apply(this, arguments); draw(); return r; };
  setTimeout(() => { draw(); notes.innerHTML = notesTimelineHtml(); }, 0);
});`;

// ---- Widgets and ticking --------------------------------------------------------------------------

test('no enabled goal: both widgets offer to set goals, which opens the Goals dialog on Daily', async (t) => {
  const { page, problems } = await openApp(t, {
    prepare(dataDir) { pastFirstRun(dataDir); defaultsOff(dataDir); },
    init: [layout(['goals', 'commitment'])],
  });
  for (const id of ['goals', 'commitment']) {
    const card = page.locator(`.widget-${id}`);
    await card.locator('.goals-empty').waitFor();
    assert.equal(await card.locator('.goals-empty p').textContent(), 'Choose what to do each day, week and month, and tick it off with ✓ or ✗.');
    assert.equal(await card.getByRole('button', { name: 'Set goals' }).count(), 1);
  }
  await page.locator('.widget-commitment').getByRole('button', { name: 'Set goals' }).click();
  const dialog = page.locator('#goals-dialog');
  await dialog.waitFor();
  assert.equal(await dialog.locator('[role="tab"][aria-selected="true"]').textContent(), 'Daily · 0');
  assert.equal(await dialog.locator('.ge-row.is-off').count(), 2);
  await screenshot(page, 'goals-empty-1500');
  noProblems(problems);
});

test('ticking: a daily goal earns XP and redraws, a weekly one does not, a failed one clears; the mark menu', async (t) => {
  const ids = {};
  const { page, problems } = await openApp(t, {
    prepare(dataDir) {
      pastFirstRun(dataDir);
      defaultsOff(dataDir);
      ids.daily = addGoal(dataDir, 'daily', XSS, 2);
      ids.failed = addGoal(dataDir, 'daily', 'No revenge trading', 3);
      ids.weekly = addGoal(dataDir, 'weekly', 'Backtest for 2 hours', 1);
      cli(dataDir, 'set_goal_check', { goalId: ids.failed, periodKey: localDay(), done: false });
    },
    init: [layout(['goals', 'commitment', 'goalsProgress'])],
  });
  const card = page.locator('.widget-goals');
  await card.locator('.goal-row').first().waitFor();
  assert.deepEqual(await card.locator('.goal-section h3').allTextContents(), ['Today', 'This week']);
  assert.equal(await card.locator('.goal-section[data-period="daily"] .goal-tally').textContent(), '0/2 1 ✗');
  const row = card.locator(`.goal-row[data-goal="${ids.daily}"]`);
  assert.equal(await row.locator('.goal-label').textContent(), XSS);
  await screenshot(page, 'goals-widgets-1500');

  await clearCalls(page);
  const today = localDay();
  await row.getByRole('checkbox').click();
  await waitInPage(page, (id) => document.querySelector(`.widget-goals .goal-row[data-goal="${id}"]`)?.classList.contains('state-done'), ids.daily);
  const sent = await commandsSent(page);
  assert.deepEqual(sent.filter((c) => ['set_goal_check', 'sync_xp', 'read_goals_status'].includes(c)).slice(0, 3), ['set_goal_check', 'sync_xp', 'read_goals_status']);
  assert.deepEqual((await calls(page, 'set_goal_check'))[0], { goalId: ids.daily, periodKey: today, done: true });
  assert.deepEqual((await calls(page, 'sync_xp'))[0], { kinds: ['goal'] });
  assert.equal(await card.locator(`.goal-row[data-goal="${ids.daily}"] .goal-pill`).evaluate((el) => el.classList.contains('is-earned')), true);
  assert.equal(await card.locator(`.goal-row[data-goal="${ids.daily}"] .goal-pill`).textContent(), '+2');

  // A weekly goal sends no XP request; a failed goal's checkbox clears it.
  await clearCalls(page);
  await card.locator(`.goal-row[data-goal="${ids.weekly}"]`).getByRole('checkbox').click();
  await waitInPage(page, (id) => document.querySelector(`.widget-goals .goal-row[data-goal="${id}"]`)?.classList.contains('state-done'), ids.weekly);
  assert.deepEqual(await calls(page, 'sync_xp'), []);
  await clearCalls(page);
  await card.locator(`.goal-row[data-goal="${ids.failed}"]`).getByRole('checkbox', { name: 'No revenge trading (failed)' }).click();
  await waitInPage(page, (id) => document.querySelector(`.widget-goals .goal-row[data-goal="${id}"]`)?.classList.contains('state-notDone'), ids.failed);
  assert.deepEqual((await calls(page, 'set_goal_check'))[0], { goalId: ids.failed, periodKey: today, done: null });

  // The right-click menu: the current answer checked and focused, keys move, Escape gives focus back.
  await card.locator(`.goal-row[data-goal="${ids.daily}"] .goal-label`).click({ button: 'right' });
  const menu = page.getByRole('menu', { name: 'Mark goal' });
  await menu.waitFor();
  assert.deepEqual(await menu.getByRole('menuitemradio').allTextContents(), ['Done', 'Failed', 'Clear']);
  const focused = () => page.evaluate(() => document.activeElement.textContent);
  assert.equal(await focused(), 'Done');
  await page.keyboard.press('ArrowDown');
  assert.equal(await focused(), 'Failed');
  await page.keyboard.press('End');
  assert.equal(await focused(), 'Clear');
  await page.keyboard.press('Home');
  assert.equal(await focused(), 'Done');
  await screenshot(page, 'goals-menu-1500');
  await page.keyboard.press('Escape');
  assert.equal(await menu.count(), 0);
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('role')), 'checkbox');
  await safe(page, problems);
});

test('two quick ticks with the first status reply held back draw only the second', async (t) => {
  const ids = {};
  const hold = fakeCommands({
    read_goals_status: `const reply = await bridge.invoke('read_goals_status', args);
      if (window.__holdNext) { window.__holdNext = false; await new Promise((r) => { window.__release = r; }); }
      return reply;`,
  });
  const { page, problems } = await openApp(t, {
    prepare(dataDir) {
      pastFirstRun(dataDir);
      defaultsOff(dataDir);
      ids.a = addGoal(dataDir, 'daily', 'Plan', 2);
      ids.b = addGoal(dataDir, 'daily', 'Review', 2);
    },
    init: [layout(['goals']), hold],
  });
  const card = page.locator('.widget-goals');
  await card.locator('.goal-row').first().waitFor();
  await page.evaluate(() => { window.__holdNext = true; });
  await card.locator(`.goal-row[data-goal="${ids.a}"]`).getByRole('checkbox').click();
  await waitInPage(page, () => typeof window.__release === 'function');
  await card.locator(`.goal-row[data-goal="${ids.b}"]`).getByRole('checkbox').click();
  await waitInPage(page, () => document.querySelector('.widget-goals .goal-tally').textContent.startsWith('2/2'));
  await page.evaluate(() => window.__release());
  await page.waitForTimeout(300);
  assert.match(await card.locator('.goal-tally').first().textContent(), /^2\/2/);
  noProblems(problems);
});

test('Commitment: no score, the explanation of its parts, a rise to 100 and reduced motion', async (t) => {
  const { page, problems } = await openApp(t, {
    prepare: pastFirstRun,
    init: [layout(['commitment']), FAKE_STATUS, setStatus(status({ day: [{ id: 'g-1', label: 'Plan', state: 'notDone' }] }))],
  });
  const card = page.locator('.widget-commitment');
  await card.locator('.commit-card').waitFor();
  assert.equal(await card.locator('.commit-num').textContent(), '—');
  assert.match(await card.locator('.commit-label').textContent(), /^Not enough data yet/);

  const parts = (d, w, m) => [{ period: 'daily', completion: d, count: 12, share: 50 }, { period: 'weekly', completion: w, count: 1, share: 30 },
    { period: 'monthly', completion: m, count: 1, share: 20 }];
  const scored = status({ goals: [{ id: 'g-1', period: 'daily', kind: 'custom', label: 'Plan', enabled: true, weight: 2 }],
    commitment: { score: 78, label: 'Solid', parts: parts(90, 70, 60), previous: 70, trend: 8 } });
  await page.evaluate((s) => { window.__status = s; return refreshGoals(); }, scored);
  await waitInPage(page, () => document.querySelector('.widget-commitment .commit-card .tw-num')?.getAttribute('data-to') === '78');
  assert.deepEqual(await card.locator('.commit-part-count').allTextContents(), ['12 days', '1 week', '1 month']);
  assert.equal(await card.locator('.commit-trend').getAttribute('title'), 'Previous 30 days: 70');
  await card.getByRole('button', { name: 'Commitment score details' }).click();
  const detail = page.locator('#widget-detail-dialog');
  // With the analysis widgets on the page, the score pop-up stands in for the plain detail view
  // and carries the explanation as its note.
  await detail.locator('.scp-note').waitFor();
  assert.equal(await detail.locator('.scp-note').textContent(), 'You completed 78% of your goals over the last 30 days, weighted by importance. ' +
    'Daily goals count most, then weekly, then monthly. Your monthly goals (60%) are holding it back.');
  await screenshot(page, 'goals-commitment-detail-1500');
  await page.keyboard.press('Escape');

  // 96 → 100: the rise badge and ten sparks once, carried on by a re-render.
  await page.evaluate((s) => { s.commitment.score = 96; window.__status = s; return refreshGoals(); }, scored);
  await page.evaluate((s) => { s.commitment.score = 100; window.__status = s; return refreshGoals(); }, scored);
  assert.equal(await card.locator('.commit-rise').textContent(), '+4');
  assert.equal(await card.locator('.commit-spark').count(), 10);
  await page.waitForTimeout(200);
  await page.evaluate(() => renderDashboard());
  assert.equal(await card.locator('.commit-spark').count(), 10);
  const delay = await card.locator('.commit-spark').first().evaluate((el) => parseFloat(el.style.animationDelay));
  assert.ok(delay <= -150, `sparks continue (delay ${delay})`);
  await page.waitForTimeout(1700);
  await page.evaluate(() => renderDashboard());
  assert.equal(await card.locator('.commit-spark').count(), 0);
  assert.equal(await card.locator('.commit-num').textContent(), '100');
  noProblems(problems);
});

test('Commitment under reduced motion jumps to 100 at once', async (t) => {
  const base = status({ goals: [{ id: 'g-1', period: 'daily', kind: 'custom', label: 'Plan', enabled: true, weight: 2 }], commitment: { score: 96, label: 'Strong' } });
  const { page } = await openApp(t, { prepare: pastFirstRun, reducedMotion: 'reduce', init: [layout(['commitment']), FAKE_STATUS, setStatus(base)] });
  const card = page.locator('.widget-commitment');
  await waitInPage(page, () => document.querySelector('.widget-commitment .commit-num')?.textContent === '96');
  await page.evaluate((s) => { s.commitment.score = 100; window.__status = s; return refreshGoals(); }, base);
  assert.equal(await card.locator('.commit-num').textContent(), '100');
  assert.equal(await card.locator('.commit-rise, .commit-spark').count(), 0);
});

const FEBRUARY = {
  month: '2024-02', label: 'February 2024', today: '2024-05-14', weekdayOffset: 3,
  days: Array.from({ length: 29 }, (_, i) => {
    const date = `2024-02-${String(i + 1).padStart(2, '0')}`;
    if (i === 4) {
      return { date, day: 5, state: 'partial', today: false, weekendOff: false, done: 2, failed: 1, total: 3, points: 5, pointsTotal: 7,
        goals: [{ id: 'g-a', kind: 'custom', label: XSS, custom: true, weight: 3, state: 'done' },
          { id: 'g-b', kind: 'custom', label: 'Review', custom: true, weight: 2, state: 'done' },
          { id: 'g-c', kind: 'custom', label: 'Journal', custom: true, weight: 2, state: 'failed' }] };
    }
    return { date, day: i + 1, state: i % 3 === 0 ? 'complete' : 'none', today: false, weekendOff: false, done: i % 3 === 0 ? 1 : 0, failed: 0,
      total: i % 3 === 0 ? 1 : 0, points: i % 3 === 0 ? 2 : 0, pointsTotal: i % 3 === 0 ? 2 : 0,
      goals: i % 3 === 0 ? [{ id: 'g-b', kind: 'custom', label: 'Review', custom: true, weight: 2, state: 'done' }] : [] };
  }),
  done: 12, total: 13, percent: 92.0, completeDays: 10, applicableDays: 11, hasDailyGoals: true, previous: '2024-01', next: null,
};

for (const width of [1500, 390]) {
  test(`Goals progress at ${width} px: offset, arrows, dots kept over a reload, a day's goals`, async (t) => {
    const { page, problems } = await openApp(t, {
      width,
      prepare: pastFirstRun,
      init: [layout(['goalsProgress']), FAKE_STATUS, setStatus(status({ day: [{ id: 'g-b', label: 'Review', state: 'notDone' }] })),
        `window.__calendar = ${JSON.stringify(FEBRUARY)};`],
    });
    const card = page.locator('.widget-goalsProgress');
    await card.locator('.gp-grid').waitFor();
    assert.equal(await card.locator('.gp-label').textContent(), 'February 2024');
    assert.equal(await card.locator('.gp-grid > *').evaluateAll((els) => els.slice(0, 4).map((e) => e.classList.contains('is-blank')).join()), 'true,true,true,false');
    assert.equal(await card.getByRole('button', { name: 'Goals: month after' }).isDisabled(), true);
    assert.equal(await card.locator('.gp-weekdays span').count(), 7);
    await screenshot(page, `goals-progress-${width}`);

    await card.getByRole('button', { name: 'Goals progress display' }).click();
    await page.getByRole('radio', { name: 'Dots' }).check();
    await waitInPage(page, () => document.querySelector('.widget-goalsProgress .gp-widget.is-dots'));
    assert.equal(await card.locator('.gp-weekdays').count(), 0);
    await page.reload();
    await card.locator('.gp-widget.is-dots').waitFor();
    assert.equal(await card.locator('.gp-weekdays').count(), 0);

    await card.locator('[data-day="2024-02-05"]').click();
    const day = page.locator('#goals-day-dialog');
    await day.waitFor();
    assert.equal(await day.locator('.gd-count').textContent(), '2 of 3 goals done');
    assert.equal(await day.locator('.goal-row').count(), 3);
    assert.equal(await day.locator('.goal-label').first().textContent(), XSS);
    await screenshot(page, `goals-progress-day-${width}`);
    await safe(page, problems);
  });
}

// ---- The Goals dialog and the recap editor ---------------------------------------------------------

test('Goals dialog: tabs, rename, reorder, weights, removal with undo, suggestions, weekends', async (t) => {
  const ids = {};
  const { page, problems } = await openApp(t, {
    prepare(dataDir) {
      pastFirstRun(dataDir);
      defaultsOff(dataDir);
      cli(dataDir, 'save_user_setting', { key: 'dailyGoalsWeekends', value: true });
      ids.a = addGoal(dataDir, 'daily', 'Plan the day', 3);
      ids.b = addGoal(dataDir, 'daily', 'Backtest', 2, 'w-backtest');
      ids.c = addGoal(dataDir, 'daily', 'Stretch', 1);
    },
    init: [layout(['goals'])],
  });
  await page.locator('.widget-goals .goal-row').first().waitFor();
  await page.locator('.widget-goals').getByRole('button', { name: 'Personal goals settings' }).click();
  const dialog = page.locator('#goals-dialog');
  await dialog.locator('.ge-row').first().waitFor();
  assert.deepEqual(await dialog.getByRole('tab').allTextContents(), ['Daily · 3', 'Weekly · 0', 'Monthly · 0']);
  await dialog.getByRole('tab', { name: 'Monthly · 0' }).focus();
  await page.keyboard.press('ArrowRight');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Daily · 3');
  assert.equal(await dialog.locator('.ge-weightbar p').textContent(), 'Today\'s weight: 6 points');

  // A name of spaces puts the stored label back and sends nothing.
  await clearCalls(page);
  const name = dialog.locator(`.ge-label[data-id="${ids.a}"]`);
  await name.fill('   ');
  await name.press('Enter');
  assert.equal(await name.inputValue(), 'Plan the day');
  assert.deepEqual(await calls(page, 'save_personal_goal'), []);

  // Alt+Up on the first row sends nothing; Alt+Down saves the whole order of the tab.
  const order = await dialog.locator('.ge-row').evaluateAll((rows) => rows.map((r) => r.getAttribute('data-id')));
  assert.equal(order.length, 5);
  await dialog.locator('.ge-handle').first().focus();
  await page.keyboard.press('Alt+ArrowUp');
  assert.deepEqual(await calls(page, 'reorder_personal_goals'), []);
  await page.keyboard.press('Alt+ArrowDown');
  await waitInPage(page, () => document.querySelector('#goals-dialog .ge-status').textContent === 'Order saved');
  assert.deepEqual(await calls(page, 'reorder_personal_goals'), [{ ids: [order[1], order[0], ...order.slice(2)] }]);
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('data-id')), order[0]);

  // Switching one off leaves weights 3 and 2.
  await dialog.getByRole('switch', { name: 'Enable Stretch' }).click();
  await waitInPage(page, () => document.querySelector('#goals-dialog .ge-weightbar p').textContent === 'Today\'s weight: 5 points');
  await screenshot(page, 'goals-dialog-1500');

  // The suggestion carried by a daily goal shows as added on the Weekly tab.
  await dialog.getByRole('tab', { name: /^Weekly/ }).click();
  const backtest = dialog.locator('.ge-suggestion').filter({ hasText: 'Backtest for 2 hours' });
  assert.equal(await backtest.locator('.ge-added').textContent(), 'Added');
  await dialog.getByRole('tab', { name: /^Daily/ }).click();

  // Two removals within 6 s: the first is sent at once, the second when the dialog closes.
  await clearCalls(page);
  await dialog.getByRole('button', { name: 'Remove Plan the day' }).click();
  assert.equal(await dialog.locator('.ge-toast span').textContent(), 'Removed “Plan the day”');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Undo');
  assert.deepEqual(await calls(page, 'delete_personal_goal'), []);
  await dialog.getByRole('button', { name: 'Remove Backtest' }).click();
  await waitInPage(page, () => window.__fakeCalls.some((c) => c.command === 'delete_personal_goal'));
  assert.deepEqual(await calls(page, 'delete_personal_goal'), [{ id: ids.a }]);
  await dialog.getByRole('button', { name: 'Close goals' }).click();
  await waitInPage(page, () => window.__fakeCalls.filter((c) => c.command === 'delete_personal_goal').length === 2);
  assert.deepEqual((await calls(page, 'delete_personal_goal'))[1], { id: ids.b });

  // The weekend switch saves the setting.
  await page.evaluate(() => openGoalsDialog('daily'));
  await dialog.getByRole('switch', { name: 'Daily goals on weekends' }).click();
  await waitInPage(page, () => document.querySelector('#goals-dialog .ge-status').textContent === 'Daily goals now skip weekends.');
  assert.deepEqual((await calls(page, 'save_user_setting')).at(-1), { key: 'dailyGoalsWeekends', value: false });
  await safe(page, problems);
});

test('recap editor: weekly figures, a null rating, accounts on daily rows, drafts kept across days', async (t) => {
  let weekKey;
  const { page, problems } = await openApp(t, {
    prepare(dataDir) {
      pastFirstRun(dataDir);
      const a = cli(dataDir, 'create_account', { name: 'Funded' }).accountId;
      const b = cli(dataDir, 'create_account', { name: 'Cash' }).accountId;
      cli(dataDir, 'add_manual_trade', { trade: { date: '2024-05-14', time: '09:30', account: a, symbol: 'ES', side: 'Long', netPnl: 120 } });
      cli(dataDir, 'add_manual_trade', { trade: { date: '2024-05-14', time: '10:30', account: b, symbol: 'NQ', side: 'Short', netPnl: -40 } });
      cli(dataDir, 'add_manual_trade', { trade: { date: '2024-05-13', time: '10:30', account: b, symbol: 'CL', side: 'Long', netPnl: 10 } });
      cli(dataDir, 'save_recap', { recap: { period: 'daily', periodKey: '2024-05-14', rating: 4, wentWell: XSS, improve: '', focus: '', notes: '' } });
      weekKey = '2024-W20';
    },
    // A reply without a story keeps the one-page editor (a story plays as the guided recap).
    init: [layout(['goals']), fakeCommands({ read_recap: 'const r = await bridge.invoke("read_recap", args); r.story = null; return r;' })],
  });
  await page.locator('.widget-goals').waitFor();
  await page.evaluate((k) => openRecap('weekly', k), weekKey);
  const dialog = page.locator('#recap-dialog');
  await dialog.locator('.re-figures').waitFor();
  assert.deepEqual(await dialog.locator('.re-figure > span').allTextContents(), ['Net P&L', 'Trades', 'Win rate', 'Best trade', 'Worst trade', 'Most common mistake']);
  await dialog.getByLabel('What went well').fill('Patient entries');
  await clearCalls(page);
  await dialog.getByRole('button', { name: 'Save recap' }).click();
  await waitInPage(page, () => !document.getElementById('recap-dialog').open);
  const saved = (await calls(page, 'save_recap'))[0].recap;
  assert.equal(saved.rating, null);
  assert.equal(saved.wentWell, 'Patient entries');

  await page.evaluate(() => openDayRecap('2024-05-14T10:00:00'));
  await dialog.locator('.re-trade').first().waitFor();
  assert.deepEqual(await dialog.locator('.re-acct').allTextContents(), ['Funded', 'Cash']);
  assert.equal(await dialog.getByLabel('What went well').inputValue(), XSS);
  await dialog.getByLabel('Notes').fill('Unsaved thought');
  await screenshot(page, 'goals-recap-daily-1500');
  await dialog.getByRole('button', { name: 'Previous trading day' }).click();
  await waitInPage(page, () => document.querySelector('#recap-dialog .re-head h2')?.textContent.includes('13'));
  await dialog.getByRole('button', { name: 'Next trading day' }).click();
  await waitInPage(page, () => document.querySelector('#recap-dialog .re-head h2')?.textContent.includes('14'));
  assert.equal(await dialog.getByLabel('Notes').inputValue(), 'Unsaved thought');
  await safe(page, problems);
});

// ---- Today panel, undo, timeline and celebrations -----------------------------------------------

const TUESDAY = {
  day: [{ id: 'g-1', label: 'Plan', weight: 3, state: 'done' }, { id: 'g-2', label: XSS, weight: 2, state: 'notDone' }],
  week: [{ id: 'auto-weekly-recap', kind: 'weeklyRecap', label: 'Weekly recap', weight: 3, state: 'notDone' }],
};

// Monday 13 May 2024 was traded and has no daily recap yet.
function mondayWithoutRecap(dataDir) {
  pastFirstRun(dataDir);
  cli(dataDir, 'add_manual_trade', { trade: { date: '2024-05-13', time: '10:30', symbol: 'ES', side: 'Long', netPnl: 50 } });
}

for (const width of [1500, 390]) {
  test(`Today panel at ${width} px: points, the nudge, a perfect day and the late-night recap`, async (t) => {
    const { page, problems } = await openApp(t, {
      width, timezoneId: 'UTC', clockTime: '2024-05-14T02:00:00Z', prepare: mondayWithoutRecap,
      init: [layout([]), FAKE_STATUS, setStatus(status(TUESDAY)), MOUNT_PANEL],
    });
    const panel = page.locator('#test-today .gt-panel');
    await panel.locator('.gt-hero').waitFor();
    assert.equal(await panel.locator('.gt-date .eyebrow').textContent(), 'TODAY');
    assert.equal(await panel.locator('.gt-pts').textContent(), '3 / 5 pts');
    assert.equal(await panel.locator('.gt-nudge').textContent(), '2 pts to a perfect day');
    const daily = panel.locator('.gt-recap').first();
    // Monday's missing recap is known once the dashboard snapshot has landed.
    await waitInPage(page, () => document.querySelector('#test-today .gt-recap strong')?.textContent === 'Daily recap · Monday');
    assert.equal(await daily.locator('.gt-recap-text > span').textContent(), 'Still open from yesterday. Close the day before you sleep.');
    await panel.scrollIntoViewIfNeeded();
    await screenshot(page, `goals-today-${width}`);

    await page.evaluate((s) => { window.__status = s; return refreshGoals(); },
      status({ ...TUESDAY, day: TUESDAY.day.map((g) => ({ ...g, state: 'done' })) }));
    await waitInPage(page, () => document.querySelector('#test-today .gt-nudge')?.textContent === '★ Perfect day');
    assert.equal(await panel.locator('.gt-recap strong').first().textContent(), 'Daily recap · Monday');
    await safe(page, problems);
  });
}

test('Today panel at 04:00 offers today\'s recap; one of weights 3 and 2 done reads 3 pts to go', async (t) => {
  const { page } = await openApp(t, {
    timezoneId: 'UTC', clockTime: '2024-05-14T04:00:00Z', prepare: mondayWithoutRecap,
    init: [layout([]), FAKE_STATUS, setStatus(status({ ...TUESDAY, day: [{ id: 'g-1', label: 'Plan', weight: 3, state: 'notDone' },
      { id: 'g-2', label: 'Review', weight: 2, state: 'done' }] })), MOUNT_PANEL],
  });
  const panel = page.locator('#test-today .gt-panel');
  await panel.locator('.gt-hero').waitFor();
  assert.equal(await panel.locator('.gt-pts').textContent(), '2 / 5 pts');
  assert.equal(await panel.locator('.gt-nudge').textContent(), '3 pts to a perfect day');
  assert.equal(await panel.locator('.gt-recap strong').first().textContent(), 'Daily recap · Tuesday');
});

test('undoing this week\'s recap on a Tuesday locks it again until Friday; a daily undo names its notes', async (t) => {
  const written = status({ ...TUESDAY, weekExtra: { recap: { rating: null, snippet: XSS, legacy: false, updated: '2024-05-14' } },
    dayExtra: { recap: { rating: 3, snippet: 'Calm day', legacy: false, updated: '2024-05-14' } } });
  const undo = fakeStatus({ delete_recap: 'window.__deleted = args; window.__status.week.recap = null; return { success: true };' });
  const { page, problems } = await openApp(t, {
    timezoneId: 'UTC', clockTime: '2024-05-14T12:00:00Z', prepare: pastFirstRun,
    init: [layout([]), undo, setStatus(written), MOUNT_PANEL],
  });
  const panel = page.locator('#test-today .gt-panel');
  const weekly = panel.locator('.gt-recap.is-written').filter({ hasText: 'Weekly recap' });
  await weekly.waitFor();
  assert.equal(await weekly.locator('.gt-snippet').textContent(), XSS);
  await weekly.getByRole('button', { name: 'Undo' }).click();
  const ask = page.locator('#goals-undo-dialog');
  await ask.waitFor();
  assert.equal(await ask.locator('h2').textContent(), 'Undo this weekly recap?');
  const lines = await ask.locator('p').allTextContents();
  assert.equal(lines[0], 'Are you sure? Everything you wrote in it is deleted, and the week\'s recap goal is open again. This can\'t be undone.');
  assert.equal(lines[1], 'It locks again until Friday.');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Cancel');
  await screenshot(page, 'goals-undo-1500');
  await ask.getByRole('button', { name: 'Undo recap' }).click();
  await waitInPage(page, () => window.__deleted);
  assert.deepEqual(await page.evaluate(() => window.__deleted), { period: 'weekly', periodKey: '2024-W20' });
  const locked = panel.locator('.gt-recap.is-locked');
  await locked.waitFor();
  assert.equal(await locked.locator('.gt-recap-text > span').textContent(), 'Opens Friday · worth +3 pts');

  await panel.locator('.gt-recap.is-written').filter({ hasText: 'Daily recap' }).getByRole('button', { name: 'Undo' }).click();
  await ask.locator('h2').filter({ hasText: 'Undo this daily recap?' }).waitFor();
  assert.match(await ask.locator('p').first().textContent(), /Everything you wrote in it, the rating and the day's notes, is deleted/);
  await safe(page, problems);
});

test('notes timeline: empty, one debounced search, more pages, rows as text', async (t) => {
  const rows = Array.from({ length: 30 }, (_, i) => ({
    period: 'daily', periodKey: `2024-04-${String(30 - i).padStart(2, '0')}`, label: `Day ${30 - i}`, start: '2024-04-01', end: '2024-04-01',
    month: '2024-04', netPnl: 10, trades: 1, rating: 4, snippet: i === 0 ? XSS : 'fomo again', legacy: false,
  }));
  const list = fakeStatus({
    list_recaps: `const q = args.query; if (!q.query) return { rows: [], total: 0, offset: 0, hasMore: false };
      return { rows: ${JSON.stringify(rows)}.slice(0, q.offset ? 1 : 30), total: 31, offset: q.offset, hasMore: !q.offset };`,
  });
  const { page, problems } = await openApp(t, {
    prepare: pastFirstRun, init: [layout([]), list, setStatus(status(TUESDAY)), MOUNT_PANEL],
  });
  const notes = page.locator('#test-notes');
  await notes.locator('.goal-none').waitFor();
  assert.equal(await notes.locator('.goal-none').textContent(), 'No recaps yet. Write one from the Today panel.');
  await clearCalls(page);
  await notes.getByLabel('Search recaps').pressSequentially('fomo', { delay: 40 });
  await notes.locator('.gn-row').first().waitFor();
  await page.waitForTimeout(400);
  assert.deepEqual(await calls(page, 'list_recaps'), [{ query: { period: null, query: 'fomo', offset: 0, limit: 30 } }]);
  assert.equal(await notes.locator('.gn-snippet').first().textContent(), XSS);
  assert.equal(await notes.locator('.gn-month').first().textContent(), 'April 2024');
  await screenshot(page, 'goals-notes-1500');
  await notes.getByRole('button', { name: 'Show more' }).click();
  await waitInPage(page, () => document.querySelectorAll('#test-notes .gn-row').length === 31);
  assert.equal((await calls(page, 'list_recaps')).at(-1).query.offset, 30);
  await safe(page, problems);
});

test('a day perfect at start plays nothing; un-ticking and ticking again celebrates once', async (t) => {
  const ids = {};
  const { page, problems } = await openApp(t, {
    prepare(dataDir) {
      pastFirstRun(dataDir);
      defaultsOff(dataDir);
      ids.a = addGoal(dataDir, 'daily', 'Plan', 2);
      cli(dataDir, 'set_goal_check', { goalId: ids.a, periodKey: localDay(), done: true });
    },
    init: [layout(['goals'])],
  });
  const card = page.locator('.widget-goals');
  await card.locator('.goal-row.state-done').waitFor();
  await page.waitForTimeout(500);
  assert.equal(await page.locator('dialog.qx-celebrate[open]').count(), 0);
  const box = card.locator(`.goal-row[data-goal="${ids.a}"]`).getByRole('checkbox');
  await box.click();
  await card.locator('.goal-row.state-notDone').waitFor();
  await box.click();
  const pop = page.locator('dialog.qx-celebrate[open]');
  await pop.waitFor();
  assert.match(await pop.textContent(), /Perfect day/);
  await screenshot(page, 'goals-perfect-day-1500');
  noProblems(problems);
});

test('a daily streak reaching 7 toasts once', async (t) => {
  const { page } = await openApp(t, {
    prepare: pastFirstRun, init: [layout(['goals']), FAKE_STATUS, setStatus(status({ ...TUESDAY, streaks: { daily: 7 } }))],
  });
  const toast = page.locator('#trades-toast');
  await toast.waitFor();
  assert.match(await toast.textContent(), /7-day streak\. A full week of daily goals done\./);
  assert.deepEqual(await page.evaluate(() => Object.keys(prefs.streakMilestones)), ['7']);
});

test('the week column steps back to a past week and home again; a locked recap unlocks early', async (t) => {
  const past = status({ week: [{ id: 'g-w', label: 'Backtest', state: 'done' }] });
  past.week = { ...past.week, key: '2024-W19', start: '2024-05-06', end: '2024-05-12', current: false };
  const fakes = fakeStatus({
    read_goals_status: `if (args.weekKey === '2024-W19') return ${JSON.stringify(past)}; return JSON.parse(JSON.stringify(window.__status));`,
    read_recap: 'window.__recapAsked = args; return new Promise(() => {});',
  });
  const { page, problems } = await openApp(t, {
    timezoneId: 'UTC', clockTime: '2024-05-14T12:00:00Z', prepare: pastFirstRun, reducedMotion: 'reduce',
    init: [layout([]), fakes, setStatus(status({ ...TUESDAY, week: [...TUESDAY.week, { id: 'g-w', label: 'Backtest', state: 'notDone' }] })), MOUNT_PANEL],
  });
  const col = page.locator('#test-today .gt-week-col');
  await col.waitFor();
  assert.equal(await col.getByRole('button', { name: 'Next week' }).isDisabled(), true);
  await col.getByRole('button', { name: 'Previous week' }).click();
  await waitInPage(page, () => document.querySelector('#test-today .gt-week-col h3')?.textContent.startsWith('Week of'));
  assert.match(await col.locator('h3').first().textContent(), /^Week of (6 May|May 6)$/);
  assert.equal(await col.locator('.goal-row.state-done .goal-label').textContent(), 'Backtest');
  assert.deepEqual((await calls(page, 'read_goals_status')).find((a) => a.weekKey), { weekKey: '2024-W19', monthKey: '2024-05' });
  await col.getByRole('button', { name: 'Next week' }).click();
  await waitInPage(page, () => document.querySelector('#test-today .gt-week-col h3')?.textContent === 'This week');

  const locked = page.locator('#test-today .gt-recap.is-locked');
  await locked.getByRole('button', { name: 'Unlock early' }).click();
  await waitInPage(page, () => window.__recapAsked);
  assert.deepEqual(await page.evaluate(() => window.__recapAsked), { period: 'weekly', periodKey: '2024-W20' });
  assert.deepEqual(await page.evaluate(() => prefs.recapUnlocked), { weekly: '2024-W20' });
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('#test-today .gt-recap').filter({ hasText: 'Unlocked early · worth +3 pts' }).count(), 1);
  noProblems(problems);
});

test('a recap opened straight after its dialog was closed still loads', async (t) => {
  const { page } = await openApp(t, { prepare: pastFirstRun });
  await page.evaluate(() => openRecap('weekly', '2024-W20'));
  await waitInPage(page, () => recapEditor.key === '2024-W20' && recapEditor.data);
  // The dialog's close event lands a task later, after the next recap has started loading.
  await page.evaluate(() => { document.getElementById('recap-dialog').close(); openRecap('daily', '2024-05-17'); });
  await waitInPage(page, () => document.getElementById('recap-dialog').open && recapEditor.key === '2024-05-17' && recapEditor.data);
  assert.doesNotMatch(await page.locator('#recap-dialog').innerText(), /Loading…/);
});
