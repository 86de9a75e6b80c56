// The guided recap on the real backend: a day, a week and a month closed step by step in the
// recap dialog, the journal's recap queue and the day's pane; the story beats, the keys and the
// pace, the goal question, saving, the finale and the read-only view. The page clock is fixed on
// Friday 17 May 2024 unless a test says otherwise.
import test from 'node:test';
import assert from 'node:assert/strict';
import { openApp, cli, pastFirstRun, screenshot, waitInPage, inlineHandlers, fakeCommands } from './app.mjs';

const XSS = '"><img src=x onerror=__pwned=1>';
const FRIDAY = new Date('2024-05-17T18:00:00');

const calls = (page, command) => page.evaluate((c) => window.__fakeCalls.filter((x) => x.command === c).map((x) => x.args), command);
const clearCalls = (page) => page.evaluate(() => { window.__fakeCalls.length = 0; });

async function safe(page, problems) {
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(await inlineHandlers(page), []);
  assert.deepEqual(problems.errors, []);
  assert.deepEqual(problems.failedRequests, []);
}

function recap(dataDir, period, periodKey, fields = {}) {
  cli(dataDir, 'save_recap', { recap: { period, periodKey, rating: null, wentWell: '', improve: '', focus: '', notes: '', ...fields } });
}

function trade(dataDir, date, time, netPnl, extra = {}) {
  return cli(dataDir, 'add_manual_trade', { trade: { date, time, symbol: 'ES', side: 'Long', netPnl, ...extra } }).rowIndex;
}

// Opens the app with its timers under the page clock, set to `now` and left running.
async function open(t, { prepare, width = 1500, reducedMotion, now = FRIDAY, init = [] } = {}) {
  const opened = await openApp(t, {
    width, height: width < 600 ? 800 : 900, reducedMotion, installClock: true, init,
    prepare(dataDir) { pastFirstRun(dataDir); if (prepare) prepare(dataDir); },
  });
  await opened.page.clock.setSystemTime(now);
  return opened;
}

async function openRecapDialog(page, period, key) {
  await page.evaluate(([p, k]) => openRecap(p, k), [period, key]);
  const flow = page.locator('#recap-dialog .rf-host');
  await flow.waitFor();
  return flow;
}

// Goes past each named question with Next.
async function nextThrough(page, flow, steps) {
  for (const step of steps) {
    await waitStep(page, step);
    await flow.getByRole('button', { name: 'Next', exact: true }).click();
  }
}

// A screenshot once the scene's entrance (which runs on the page's own animation time) is over.
async function shot(page, name) {
  await page.waitForTimeout(700);
  await screenshot(page, name);
}

// Stops the page's timers where they are; runFor moves them on.
const pauseNow = async (page) => page.clock.pauseAt(await page.evaluate(() => Date.now() + 3000));

const stepOf = (page) => page.evaluate(() => (recapFlow && recapFlow.view === 'steps' ? recapFlow.steps[recapFlow.i] : recapFlow && recapFlow.view));
const waitStep = (page, name) => waitInPage(page, (n) => recapFlow && (recapFlow.view === 'steps' ? recapFlow.steps[recapFlow.i] : recapFlow.view) === n &&
  !recapFlow.goalAdded && document.querySelector(`.rf-scene[data-scene="${n}"]`), name);

// ---- A day, question by question ----------------------------------------------------------------

for (const width of [1500, 390]) {
  test(`a day without trades at ${width} px: focus check, keys, the goal question, Skip saves, the finale`, async (t) => {
    const { page, problems } = await open(t, {
      width,
      prepare(dataDir) { recap(dataDir, 'daily', '2024-05-16', { focus: 'Wait for setups', rating: 3 }); },
    });
    const flow = await openRecapDialog(page, 'daily', '2024-05-17');
    await waitStep(page, 'focusCheck');
    assert.equal(await flow.locator('.rf-eyebrow').textContent(), 'CLOSE THE DAY');
    assert.equal(await flow.locator('.rf-title').textContent(), 'Friday, May 17');
    assert.equal(await flow.locator('.rf-q-label').textContent(), 'Yesterday’s focus');
    assert.equal(await flow.locator('.rf-q-focus').textContent(), '“Wait for setups”');
    assert.equal(await flow.locator('.rf-q-title').textContent(), 'Did you stick to it?');
    assert.ok(await page.evaluate(() => document.querySelector('#recap-dialog .rf-host').classList.contains('is-flow-full')));
    await shot(page, `recap-flow-focus-check-${width}`);
    await flow.getByRole('button', { name: 'Yes', exact: true }).click();
    await waitStep(page, 'rating');

    // Key 4 lights four stars and moves on 650 × 1.6 ms later.
    await pauseNow(page);
    await page.keyboard.press('4');
    assert.equal(await flow.locator('.rf-star.is-on').count(), 4);
    await shot(page, `recap-flow-rating-${width}`);
    await page.clock.runFor(1030);
    assert.equal(await stepOf(page), 'rating');
    await page.clock.runFor(20);
    await waitStep(page, 'wentWell');
    await page.clock.resume();

    const went = flow.getByLabel('What went well?');
    await went.fill(XSS);
    await went.press('Control+Enter');
    await waitStep(page, 'improve');
    await flow.getByRole('button', { name: 'Trade less' }).click();
    await flow.getByRole('button', { name: 'Stick to my stop' }).click();
    await flow.getByRole('button', { name: 'Trade less' }).click();
    assert.equal(await flow.getByLabel('What to improve?').inputValue(), 'Stick to my stop');
    await flow.getByRole('button', { name: 'Next', exact: true }).click();
    await waitStep(page, 'focus');
    assert.ok(await flow.getByRole('button', { name: 'Stick to my stop' }).count(), 'the improve line is offered as a focus');

    // A focus over 60 characters is refused before anything is sent.
    await flow.getByLabel('Focus for tomorrow').fill('x'.repeat(61));
    await flow.getByRole('button', { name: 'Next', exact: true }).click();
    await waitStep(page, 'goalAsk');
    await clearCalls(page);
    await flow.getByRole('button', { name: 'Every day' }).click();
    assert.equal(await flow.locator('.rf-status').textContent(), 'Goal names can be up to 60 characters. Go back and shorten it, or choose Not now.');
    assert.deepEqual(await calls(page, 'save_personal_goal'), []);
    await flow.getByRole('button', { name: 'Back', exact: true }).click();
    await waitStep(page, 'focus');
    await flow.getByLabel('Focus for tomorrow').fill('Wait for setups');
    await flow.getByLabel('Focus for tomorrow').press('Control+Enter');
    await waitStep(page, 'goalAsk');
    assert.equal(await flow.locator('.rf-q-title').textContent(), 'Make this a goal?');
    assert.deepEqual(await flow.locator('.rf-answers .btn').allTextContents(), ['Just Monday', 'Every day', 'Not now']);
    await shot(page, `recap-flow-goal-ask-${width}`);
    await flow.getByRole('button', { name: 'Just Monday' }).click();
    await flow.locator('.rf-added').waitFor();
    assert.deepEqual(await calls(page, 'save_personal_goal'), [{
      id: null, period: 'daily', label: 'Wait for setups', enabled: true, weight: 2, suggestion: 'recap-daily-2024-05-17', starts: '2024-05-20', ends: '2024-05-20',
    }]);
    assert.equal(await flow.locator('.rf-added .rf-q-title').textContent(), 'Goal added');
    assert.equal(await flow.locator('.rf-added-when').textContent(), 'For Monday only · Tick it off in Today.');
    await shot(page, `recap-flow-goal-added-${width}`);
    await flow.getByRole('button', { name: 'Continue' }).click();
    await waitStep(page, 'notes');
    assert.deepEqual(await flow.locator('.rf-dot').evaluateAll((d) => d.map((x) => x.dataset.step)),
      ['focusCheck', 'rating', 'wentWell', 'improve', 'focus', 'notes'], 'the answered goal question leaves the dots');

    await flow.getByLabel('Anything else?').fill('Quiet close');
    await clearCalls(page);
    await flow.getByRole('button', { name: 'Skip', exact: true }).click();
    await waitStep(page, 'finale');
    assert.deepEqual(await calls(page, 'save_recap'), [{ recap: {
      period: 'daily', periodKey: '2024-05-17', rating: 4, wentWell: XSS, improve: 'Stick to my stop', focus: 'Wait for setups', notes: 'Quiet close', focusCheck: 'yes',
    } }]);
    const sent = await page.evaluate(() => window.__fakeCalls.map((c) => c.command));
    assert.ok(sent.indexOf('sync_xp') > sent.indexOf('save_recap'));
    // (An empty XP scene may read the XP once more when the finale plays it.)
    assert.deepEqual((await calls(page, 'sync_xp'))[0], { kinds: ['recap', 'achievement', 'bonus'] });
    assert.equal(await flow.locator('.rf-stamp').textContent(), 'Closed');
    assert.equal(await flow.locator('.rf-finale-title').textContent(), 'Friday, May 17');
    assert.equal(await flow.getByRole('button', { name: 'Done' }).count(), 1);
    await page.waitForTimeout(1200);
    await shot(page, `recap-flow-finale-${width}`);
    await flow.getByRole('button', { name: 'Done' }).click();
    await waitInPage(page, () => !document.getElementById('recap-dialog').open && recapFlow === null);

    // Reopened, the written recap reads back, line feeds and all, as text.
    await openRecapDialog(page, 'daily', '2024-05-17');
    await waitStep(page, 'written');
    const read = page.locator('#recap-dialog .rf-read');
    assert.deepEqual(await read.locator('dt').allTextContents(), ['Yesterday’s focus', 'How was the day?', 'What went well?', 'What to improve?', 'Focus for tomorrow', 'Anything else?']);
    assert.equal(await read.locator('dd').first().textContent(), '“Wait for setups” · ✓ Kept');
    assert.equal(await read.locator('.rf-read-text').first().textContent(), XSS);
    assert.ok(!(await page.evaluate(() => document.querySelector('#recap-dialog .rf-host').classList.contains('is-flow-full'))), 'the read-only view stays a dialog');
    await shot(page, `recap-flow-written-${width}`);
    await safe(page, problems);
  });
}

// ---- The beats of a day, their pace and the skipped focus check ---------------------------------------

for (const reducedMotion of ['no-preference', 'reduce']) {
  test(`a day with 3 trades (${reducedMotion} motion): the net beat moves on after 6400 ms; a ticked focus is not asked`, async (t) => {
    const { page, problems } = await open(t, {
      reducedMotion,
      prepare(dataDir) {
        trade(dataDir, '2024-05-17', '09:30', 120);
        trade(dataDir, '2024-05-17', '10:15', -45, { symbol: XSS, side: 'Short' });
        trade(dataDir, '2024-05-17', '11:00', 0);
        recap(dataDir, 'daily', '2024-05-16', { focus: 'Wait for setups' });
      },
      // A goal made today is not in effect in 2024: the day's goals are faked with it.
      init: [fakeCommands({ read_goals_status: `const r = await bridge.invoke('read_goals_status', args);
        if (args && args.dayKey) r.day.goals = [{ id: 'g-wait', label: 'wait for setups', state: 'notDone', kind: 'custom', weight: 2 }];
        return r;` })],
    });
    await pauseNow(page);
    await page.evaluate(() => openRecap('daily', '2024-05-17'));
    await waitStep(page, 'net');
    const flow = page.locator('#recap-dialog .rf-host');
    assert.equal(await flow.locator('.rf-pill').textContent(), 'Net result');
    assert.equal(await flow.locator('.rf-sub').textContent(), '1 of 3 trades finished green · 1 breakeven');
    assert.equal(await flow.locator('.rf-row').count(), 3);
    assert.equal(await flow.locator('.rf-row-sym').nth(1).textContent(), XSS.toUpperCase(), 'symbols are stored in capitals');
    if (reducedMotion === 'reduce') assert.equal(await flow.locator('.rf-net').textContent(), '+$75.00');
    else assert.equal(await flow.locator('.rf-net').textContent(), '$0.00');
    // The goals read lands while the beat plays.
    await waitInPage(page, () => recapFlow && recapFlow.goalsBefore);
    await page.clock.runFor(3000);
    assert.equal(await flow.locator('.rf-net').textContent(), '+$75.00');
    // The rows pop in on the page's own (unpaused) animation time.
    await page.waitForTimeout(2600);
    await shot(page, `recap-flow-net-day-${reducedMotion}`);
    await page.clock.runFor(3390);
    assert.equal(await stepOf(page), 'net');
    await page.clock.runFor(20);
    await waitStep(page, 'rating');
    assert.equal(await flow.locator('.rf-q-title').textContent(), 'How was the day?');
    assert.deepEqual(await flow.locator('.rf-dot').evaluateAll((d) => d.map((x) => x.dataset.step)),
      ['net', 'rating', 'wentWell', 'improve', 'focus', 'notes']);
    // The first question has no way back into the beats.
    assert.deepEqual(await flow.locator('.rf-actions button').allTextContents(), ['Skip', 'Next']);
    await safe(page, problems);
  });
}

// From the rating of a daily recap, every question skipped or passed, then "Close the day".
async function skipToFinale(page, flow) {
  await waitStep(page, 'rating');
  await flow.getByRole('button', { name: 'Skip', exact: true }).click();
  await nextThrough(page, flow, ['wentWell', 'improve', 'focus']);
  await waitStep(page, 'notes');
  await flow.getByRole('button', { name: 'Close the day' }).click();
  await waitStep(page, 'finale');
}

test('the scores beat: the Discipline ring and the radar; without Chart.js the rest still shows', async (t) => {
  const { page, problems } = await open(t, {
    prepare(dataDir) {
      for (const [time, pnl] of [['09:30', 50], ['10:30', -20]]) {
        const row = trade(dataDir, '2024-05-17', time, pnl);
        cli(dataDir, 'save_trade_journal', { rowIndex: row, data: { planFollowed: 'yes', mindset: 'calm' } });
      }
    },
  });
  await openRecapDialog(page, 'daily', '2024-05-17');
  await waitStep(page, 'net');
  await page.keyboard.press('Space');
  await waitStep(page, 'scores');
  const flow = page.locator('#recap-dialog .rf-host');
  assert.equal(await flow.locator('.rf-pill').textContent(), 'Your scores');
  assert.equal(await flow.locator('.rf-score-disc h4').textContent(), 'Discipline');
  assert.equal(await flow.locator('.rf-note').textContent(), '30-day scores, before and after this day');
  assert.ok(await page.evaluate(() => recapFlow.chart && recapFlow.chart.config.type === 'radar'));
  await page.waitForTimeout(2200);
  await shot(page, 'recap-flow-scores-1500');
  // Every render drops the chart it drew.
  await page.keyboard.press('ArrowLeft');
  await waitStep(page, 'net');
  assert.equal(await page.evaluate(() => recapFlow.chart), null);
  await page.evaluate(() => { delete window.Chart; });
  await page.keyboard.press('ArrowRight');
  await waitStep(page, 'scores');
  assert.equal(await flow.locator('canvas').count(), 0);
  assert.equal(await flow.locator('.rf-score-disc h4').textContent(), 'Discipline');
  await safe(page, problems);
});

test('a late daily recap: the late note on the net result and in the finale; no goals read for the day', async (t) => {
  const { page, problems } = await open(t, {
    prepare(dataDir) { trade(dataDir, '2024-05-13', '09:30', 40); },
  });
  await clearCalls(page);
  const flow = await openRecapDialog(page, 'daily', '2024-05-13');
  await waitStep(page, 'net');
  assert.equal(await flow.locator('.rf-late').textContent(), 'Late recap. It is saved to your journal but no longer counts toward your goals.');
  assert.equal(await flow.locator('.rf-late strong').textContent(), 'Late recap.');
  await flow.getByRole('button', { name: 'Skip', exact: true }).click();
  await skipToFinale(page, flow);
  assert.equal(await flow.locator('.rf-late').textContent(), 'Saved to your journal. It was written late, so it does not count toward your goals.');
  assert.equal((await calls(page, 'save_recap'))[0].recap.rating, null);
  assert.deepEqual((await calls(page, 'read_goals_status')).filter((a) => a && a.dayKey), []);
  await safe(page, problems);
});

// ---- A week and a month ------------------------------------------------------------------------------

// Daily recaps of 13 to 17 May 2024, each focus answered by the next one: kept on 3, partly on 1.
function weekOfAnswers(dataDir) {
  const days = ['2024-05-13', '2024-05-14', '2024-05-15', '2024-05-16', '2024-05-17', '2024-05-20'];
  const checks = [null, 'yes', 'yes', 'yes', 'partly', 'no'];
  days.forEach((day, i) => recap(dataDir, 'daily', day, {
    rating: 3, wentWell: i === 1 ? XSS : 'Patient entries', improve: 'Size down after a loss', focus: 'Wait for setups', ...(checks[i] ? { focusCheck: checks[i] } : {}),
  }));
}

test('a week: beats, the words beat, the best trade, a weekly goal, and the finale\'s figures', async (t) => {
  const { page, problems } = await open(t, {
    now: new Date('2024-05-19T18:00:00'),
    prepare(dataDir) {
      trade(dataDir, '2024-05-13', '09:30', 80);
      trade(dataDir, '2024-05-14', '10:00', -30);
      cli(dataDir, 'add_manual_trade', { trade: { date: '2024-05-16', time: '11:05', symbol: 'CL', side: 'Short', qty: 2, entry: 100.5, exit: 99.25 } });
      weekOfAnswers(dataDir);
    },
  });
  await pauseNow(page);
  const flow = await openRecapDialog(page, 'weekly', '2024-W20');
  await waitStep(page, 'net');
  await page.clock.runFor(3000);
  assert.equal(await flow.locator('.rf-eyebrow').textContent(), 'WEEK IN REVIEW');
  assert.deepEqual(await page.evaluate(() => recapFlow.steps.slice(0, 5)), ['net', 'days', 'best', 'card', 'words']);
  assert.equal(await flow.locator('.rf-row-day').first().textContent(), 'Mon');
  await shot(page, 'recap-flow-net-week');
  await flow.locator('.rf-stage').click();
  await waitStep(page, 'days');
  assert.equal(await flow.locator('.rf-col').count(), 3);
  await page.clock.runFor(1500);
  await page.waitForTimeout(1000);
  await shot(page, 'recap-flow-days');
  await flow.locator('.rf-stage').click();
  await waitStep(page, 'best');
  await page.clock.runFor(2500);
  const facts = await flow.locator('.rf-fact').evaluateAll((f) => f.map((x) => [x.querySelector('dt').textContent, x.querySelector('dd').textContent]));
  assert.deepEqual(facts.find((f) => f[0] === 'Move'), ['Move', '+1.25 points']);
  assert.match(facts.find((f) => f[0] === 'Open')[1], /^100\.50 · Thu 11:05$/);
  assert.match(facts.find((f) => f[0] === 'Close')[1], /^99\.25/);
  assert.equal(await flow.locator('.rf-shot img').count(), 0, 'no screenshot, only the facts');
  await shot(page, 'recap-flow-best');
  await flow.locator('.rf-stage').click();
  // The week's share card waits for the trader; a click beside it moves on.
  await waitStep(page, 'card');
  await flow.locator('.rf-scene[data-scene="card"] [data-share] canvas').waitFor();
  await flow.locator('.rf-stage').click({ position: { x: 5, y: 5 } });
  await waitStep(page, 'words');
  assert.equal(await flow.locator('.rf-take').textContent(), 'Focus kept on 3 of 5 days, partly on 1.');
  assert.equal(await flow.locator('.rf-word-good').nth(1).textContent(), XSS);
  assert.equal(await flow.locator('.rf-continue').count(), 0);
  await page.clock.runFor(20000);
  assert.equal(await stepOf(page), 'words', 'the words beat waits');
  await page.waitForTimeout(800);
  await shot(page, 'recap-flow-words');
  await page.keyboard.press('Space');
  await waitStep(page, 'wentWell');
  await flow.getByRole('button', { name: 'Next', exact: true }).click();
  await waitStep(page, 'improve');
  await flow.getByRole('button', { name: 'Next', exact: true }).click();
  await waitStep(page, 'focus');
  await flow.getByLabel('Focus for next week').fill(XSS);
  await flow.getByRole('button', { name: 'Next', exact: true }).click();
  await waitStep(page, 'goalAsk');
  assert.equal(await flow.locator('.rf-q-title').textContent(), 'Make this a weekly goal?');
  assert.equal(await flow.locator('.rf-goal-text').textContent(),
    `“${XSS}” will appear in Goals from next week (Mon, May 20), and you tick it off each week. It’s worth 2 points. You can change or remove it any time in Goals.`);
  await clearCalls(page);
  await flow.getByRole('button', { name: 'Add as a goal' }).click();
  await flow.locator('.rf-added').waitFor();
  const [goal] = await calls(page, 'save_personal_goal');
  assert.equal(goal.starts, '2024-05-20');
  assert.equal(goal.ends, null);
  assert.equal(goal.suggestion, 'recap-weekly-2024-W20');
  assert.equal(await flow.locator('.rf-added .rf-q-title').textContent(), 'New weekly goal');
  assert.equal(await flow.locator('.rf-added-label').textContent(), XSS);
  assert.equal(await flow.locator('.rf-added-when').textContent(), 'Every week from Mon, May 20 · Tick it off in Goals.');
  await flow.getByRole('button', { name: 'Next', exact: true }).click();
  await waitStep(page, 'notes');
  await clearCalls(page);
  await flow.getByRole('button', { name: 'Close the week' }).click();
  await waitStep(page, 'finale');
  const [saved] = await calls(page, 'save_recap');
  assert.equal(saved.recap.rating, null);
  assert.equal('focusCheck' in saved.recap, false);
  assert.equal(await flow.locator('.rf-stamp').textContent(), 'Week closed');
  assert.deepEqual(await flow.locator('.rf-finale-stats dt').allTextContents(), ['Days recapped', 'Trades']);
  assert.deepEqual(await flow.locator('.rf-finale-stats dd').allTextContents(), ['3 / 3', '3']);
  await page.waitForTimeout(1000);
  await shot(page, 'recap-flow-finale-week');
  await safe(page, problems);
});

test('a best trade with a screenshot shows it, found by its row in all accounts', async (t) => {
  const PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';
  const { page, problems } = await open(t, {
    prepare(dataDir) {
      trade(dataDir, '2024-05-13', '09:30', 10);
      const row = trade(dataDir, '2024-05-14', '10:00', 90, { entry: 5000, exit: 5090, qty: 1 });
      cli(dataDir, 'add_trade_screenshot', { rowIndex: row, image: `data:image/png;base64,${PNG}`, thumb: `data:image/png;base64,${PNG}`, caption: XSS });
    },
  });
  await openRecapDialog(page, 'weekly', '2024-W20');
  await waitStep(page, 'net');
  await page.evaluate(() => flowGo(recapFlow.steps.indexOf('best'), 1));
  await waitStep(page, 'best');
  const img = page.locator('#recap-dialog .rf-shot img');
  await img.waitFor();
  assert.equal(await img.getAttribute('alt'), XSS);
  assert.deepEqual(await calls(page, 'list_trade_screenshots'), [{ accountId: 'all' }]);
  await safe(page, problems);
});

for (const width of [1500, 390]) {
  test(`a month at ${width} px: the calendar's columns and the P&L or equity curve`, async (t) => {
    const weekdays = await open(t, {
      width,
      now: new Date('2024-05-31T18:00:00'),
      prepare(dataDir) {
        for (const [day, pnl] of [['02', 120], ['03', -40], ['08', 0], ['15', 60], ['22', -15], ['29', 200]]) trade(dataDir, `2024-05-${day}`, '10:00', pnl);
      },
    });
    let page = weekdays.page;
    await pauseNow(page);
    let flow = await openRecapDialog(page, 'monthly', '2024-05');
    await waitStep(page, 'net');
    await page.clock.runFor(3000);
    assert.equal(await flow.locator('.rf-eyebrow').textContent(), 'MONTH IN REVIEW');
    assert.deepEqual(await flow.locator('.rf-cal-head span').allTextContents(), ['Mon', 'Tue', 'Wed', 'Thu', 'Fri']);
    assert.equal(await flow.locator('.rf-cal-day[aria-label="Thursday, May 2: +$120.00, 1 trade"]').count(), 1);
    assert.equal(await flow.locator('.rf-cal-day[aria-label="Wednesday, May 8: $0.00, flat day, 1 trade"]').count(), 1);
    await page.waitForTimeout(1500);
    await shot(page, `recap-flow-calendar-${width}`);
    await page.keyboard.press('ArrowRight');
    await waitStep(page, 'weeks');
    await page.clock.runFor(2500);
    await page.waitForTimeout(800);
    await shot(page, `recap-flow-weeks-${width}`);
    await page.keyboard.press('ArrowRight');
    await waitStep(page, 'equity');
    assert.equal(await flow.locator('.rf-pill').textContent(), 'P&L curve');
    assert.equal(await flow.locator('.rf-legend span').first().textContent(), 'From $0');
    await page.clock.runFor(4000);
    await page.waitForTimeout(500);
    await shot(page, `recap-flow-equity-${width}`);
    await safe(page, weekdays.problems);

    const weekend = await open(t, {
      width,
      now: new Date('2024-05-31T18:00:00'),
      prepare(dataDir) {
        const account = cli(dataDir, 'create_account', { name: 'Main', startingBalance: 10000 }).accountId;
        trade(dataDir, '2024-04-10', '10:00', 500, { account });
        trade(dataDir, '2024-05-04', '10:00', 75, { account });
        trade(dataDir, '2024-05-06', '10:00', -25, { account });
      },
    });
    page = weekend.page;
    flow = await openRecapDialog(page, 'monthly', '2024-05');
    await waitStep(page, 'net');
    assert.deepEqual(await flow.locator('.rf-cal-head span').allTextContents(), ['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun']);
    await page.evaluate(() => flowGo(recapFlow.steps.indexOf('equity'), 1));
    await waitStep(page, 'equity');
    assert.equal(await flow.locator('.rf-pill').textContent(), 'Equity curve');
    assert.match(await flow.locator('.rf-legend span').first().textContent(), /^Start \$10,500\.00$/);
    await safe(page, weekend.problems);
  });
}

// ---- Skipping, drafts and the read-only view --------------------------------------------------------

test('drafts survive closing half-way; recaps closed with every question skipped read back as closed', async (t) => {
  const { page, problems } = await open(t, { now: new Date('2024-05-19T18:00:00') });
  let flow = await openRecapDialog(page, 'weekly', '2024-W20');
  await waitStep(page, 'wentWell');
  assert.equal(await flow.locator('.rf-q-title').textContent(), 'What went well this week?');
  await flow.getByLabel('What went well?').fill('Stayed patient');
  await flow.getByRole('button', { name: 'Next', exact: true }).click();
  await waitStep(page, 'improve');
  await flow.getByRole('button', { name: 'Close recap' }).click();
  await waitInPage(page, () => !document.getElementById('recap-dialog').open && recapFlow === null);
  flow = await openRecapDialog(page, 'weekly', '2024-W20');
  await waitStep(page, 'wentWell');
  assert.equal(await flow.getByLabel('What went well?').inputValue(), 'Stayed patient');
  await flow.getByLabel('What went well?').fill('');
  await nextThrough(page, flow, ['wentWell', 'improve', 'focus']);
  await waitStep(page, 'notes');
  await flow.getByRole('button', { name: 'Skip', exact: true }).click();
  await waitStep(page, 'finale');
  await flow.getByRole('button', { name: 'Done' }).click();
  await waitInPage(page, () => !document.getElementById('recap-dialog').open);
  await openRecapDialog(page, 'weekly', '2024-W20');
  await waitStep(page, 'written');
  assert.equal(await page.locator('#recap-dialog .rf-read-empty').textContent(), 'Closed without notes. Edit to add what went well, what to improve.');
  await page.locator('#recap-dialog').getByRole('button', { name: 'Edit' }).click();
  await waitStep(page, 'wentWell');
  await page.locator('#recap-dialog').getByRole('button', { name: 'Close recap' }).click();

  flow = await openRecapDialog(page, 'daily', '2024-05-17');
  await skipToFinale(page, flow);
  await flow.getByRole('button', { name: 'Done' }).click();
  await waitInPage(page, () => !document.getElementById('recap-dialog').open);
  await openRecapDialog(page, 'daily', '2024-05-17');
  await waitStep(page, 'written');
  assert.equal(await page.locator('#recap-dialog .rf-read-empty').textContent(),
    'Closed without notes. Edit to add what went well, what to improve and a focus for tomorrow.');
  await shot(page, 'recap-flow-written-empty');
  await safe(page, problems);
});

test('a notes line of hostile text reads back as text in the read-only view', async (t) => {
  const { page, problems } = await open(t, {
    prepare(dataDir) { recap(dataDir, 'daily', '2024-05-16', { notes: `${XSS}\nsecond line` }); },
  });
  await openRecapDialog(page, 'daily', '2024-05-16');
  await waitStep(page, 'written');
  const notes = page.locator('#recap-dialog .rf-read-text');
  assert.equal(await notes.textContent(), `${XSS}\nsecond line`);
  assert.equal(await notes.evaluate((el) => getComputedStyle(el).whiteSpace), 'pre-line');
  await safe(page, problems);
});

// ---- The journal's hosts ---------------------------------------------------------------------------

test('the journal\'s recap queue walks both days in turn; the session pane plays a saved day with the back label', async (t) => {
  const { page, problems } = await open(t, {
    prepare(dataDir) {
      trade(dataDir, '2024-05-15', '09:30', 25);
      trade(dataDir, '2024-05-16', '09:30', -10);
      recap(dataDir, 'daily', '2024-05-16', { wentWell: 'Written before' });
    },
  });
  await page.evaluate(() => startSession(['day:2024-05-14', 'day:2024-05-15'], 0, true));
  const dialog = page.locator('#journal-card-dialog');
  for (const [day, title] of [['2024-05-14', 'Tuesday, May 14'], ['2024-05-15', 'Wednesday, May 15']]) {
    await waitInPage(page, (d) => recapFlow && recapFlow.mode === 'queue' && recapFlow.key === d && !recapFlow.loading, day);
    assert.equal(await dialog.locator('.rf-title').textContent(), title);
    await page.evaluate(() => flowGo(recapFlow.steps.length - 1, 1));
    await waitStep(page, 'notes');
    await dialog.getByRole('button', { name: 'Close the day' }).click();
    await waitStep(page, 'finale');
    assert.equal(await dialog.getByRole('button', { name: day === '2024-05-14' ? 'Next' : 'Done', exact: true }).count(), 1);
    if (day === '2024-05-14') await shot(page, 'recap-flow-queue-finale');
    await dialog.locator('[data-rf="done"]').click();
  }
  await waitInPage(page, () => !document.getElementById('journal-card-dialog').open && recapFlow === null);
  assert.deepEqual((await calls(page, 'save_recap')).map((c) => c.recap.periodKey), ['2024-05-14', '2024-05-15']);

  await page.evaluate(() => {
    openJournalSession('2024-05-16');
    jc.summary = { date: '2024-05-16', loading: false, recap: true, fromTrades: true, next: null, recapSaved: false };
    renderCard();
  });
  await waitInPage(page, () => recapFlow && recapFlow.mode === 'summary' && !recapFlow.loading && recapFlow.view === 'steps');
  const pane = dialog.locator('.jc-pane');
  assert.equal(await pane.locator('.rf-title').textContent(), 'Thursday, May 16');
  assert.equal(await pane.locator('[data-rf="close"]').count(), 0);
  await page.evaluate(() => flowGo(recapFlow.steps.indexOf('rating'), 1));
  await waitStep(page, 'rating');
  await shot(page, 'recap-flow-summary-pane');
  await pane.getByRole('button', { name: 'Back to trades' }).click();
  await waitInPage(page, () => recapFlow === null && jc.summary === null && document.querySelector('#journal-card-dialog .jc-pane[data-stage="trade"]'));
  await safe(page, problems);
});
