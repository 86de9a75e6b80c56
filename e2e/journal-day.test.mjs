// Finishing a trading day in a real browser against the real backend: the day-complete moment
// after the day's last save (with and without motion), the daily recap written in the same
// window, "Journal now" walking through the recent days without a recap, the reminder on the
// dashboard, and the tag manager. Trades sit on days counted back from the machine's date, since
// the backend's today and its recap window follow the real clock.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { openApp, screenshot, fakeCommands, waitInPage, cli, pastFirstRun, inlineHandlers } from './app.mjs';

// These tests are about the journal's own recap card, which shows when the recap's reply has no
// story (with one, the guided recap plays instead).
const RECORD = fakeCommands({ read_recap: 'const r = await bridge.invoke("read_recap", args); r.story = null; return r;' });
const EN_US = "Object.defineProperty(navigator, 'language', { get: () => 'en-US' });";
const HOSTILE = '"><img src=x onerror=__pwned=1>';
const dialog = '#journal-card-dialog';

function dayKey(back) {
  const d = new Date();
  d.setDate(d.getDate() - back);
  const pad = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

function weekday(key) {
  const [y, m, d] = key.split('-').map(Number);
  return new Date(y, m - 1, d, 12).toLocaleDateString('en-US', { weekday: 'long' });
}

// A long trade of one unit: the P&L is exit − 5000.
function addTrade(dataDir, date, time, exit, extra = {}) {
  return cli(dataDir, 'add_manual_trade', { trade: { date, time, symbol: 'AAA', side: 'Long', qty: 1, entry: 5000, exit, ...extra } }).rowIndex;
}

function journal(dataDir, row, data = { planFollowed: 'yes', mindset: 'calm' }) {
  cli(dataDir, 'save_trade_journal', { rowIndex: row, data });
}

function keep(dataDir, value) {
  fs.writeFileSync(path.join(dataDir, 'keep.json'), JSON.stringify(value));
}

async function open(t, prepare, options = {}) {
  const app = await openApp(t, { prepare, ...options, init: [EN_US, RECORD, ...(options.init || [])] });
  const kept = path.join(app.host.dataDir, 'keep.json');
  app.kept = fs.existsSync(kept) ? JSON.parse(fs.readFileSync(kept, 'utf8')) : {};
  await waitInPage(app.page, () => typeof state === 'object' && state.data && document.querySelector('.qx-main'));
  return app;
}

function sent(page, command) {
  return page.evaluate((c) => window.__fakeCalls.filter((x) => x.command === c).map((x) => x.args), command);
}

function clearSent(page) {
  return page.evaluate(() => { window.__fakeCalls.length = 0; });
}

function texts(page, selector) {
  return page.evaluate((s) => [...document.querySelectorAll(s)].map((el) => el.textContent.trim()), selector);
}

// Day D two days back: +100 and −40 journalled, +90 still open; five days back one more open trade.
function dayToFinish(dataDir) {
  pastFirstRun(dataDir);
  const d = dayKey(2);
  const rows = [addTrade(dataDir, d, '09:30', 5100), addTrade(dataDir, d, '10:30', 4960), addTrade(dataDir, d, '11:30', 5090)];
  journal(dataDir, rows[0]);
  journal(dataDir, rows[1]);
  addTrade(dataDir, dayKey(5), '09:30', 5010);
  keep(dataDir, { day: d, rows });
}

// Saves the open trade of D and returns the page time of the click.
async function saveLastTrade(page, day) {
  await page.evaluate((d) => openJournalSession(d), day);
  await page.waitForSelector(`${dialog}[open] .jc-card`);
  await page.click(`${dialog} [data-jc-plan="yes"]`);
  await clearSent(page);
  const clicked = await page.evaluate(() => performance.now());
  await page.click(`${dialog} [data-jc-save]`);
  return clicked;
}

async function sceneTime(page) {
  await page.waitForSelector(`${dialog} .ds-scene`);
  return page.evaluate(() => window.__sceneAt);
}

// Records when the moment first shows and every status line of the card with its time.
const WATCH_SCENE = `window.__sceneAt = null; window.__statuses = []; new MutationObserver(() => {
  const now = performance.now();
  if (window.__sceneAt === null && document.querySelector('#journal-card-dialog .ds-scene')) window.__sceneAt = now;
  const line = document.querySelector('#journal-card-dialog .jc-card .jc-status');
  const last = window.__statuses[window.__statuses.length - 1];
  if (line && (!last || last.text !== line.textContent)) window.__statuses.push({ text: line.textContent, at: now });
}).observe(document, { subtree: true, childList: true, characterData: true });`;

test('the day\'s last save shows the moment at least 900 ms later; the recap written from it is saved and marked', async (t) => {
  const { page, kept, problems } = await open(t, dayToFinish);
  await page.evaluate(WATCH_SCENE);
  const clicked = await saveLastTrade(page, kept.day);
  const scene = await sceneTime(page);
  const done = (await page.evaluate(() => window.__statuses)).find((s) => /^Saved\. .*Every trade this day is journalled\.$/.test(s.text));
  assert.ok(done, 'the card said the day is journalled');
  // The card keeps that status for at least 900 ms (the observer notes it a moment after it shows).
  assert.ok(scene - done.at >= 850 && scene - clicked >= 900, `the moment came ${Math.round(scene - done.at)} ms after the status`);
  assert.equal(await page.textContent(`${dialog} .ds-title-main`), `${weekday(kept.day)} journalled`);
  assert.equal(await page.textContent(`${dialog} .ds-meta`), '3 trades · +$150.00');
  assert.equal(await page.locator(`${dialog} .ds-trophy svg`).count(), 1);
  assert.deepEqual(await texts(page, `${dialog} .ds-footer button`), ['Write daily recap', 'Next day']);
  assert.equal(await page.getAttribute(`${dialog} [data-ds-recap]`, 'class'), 'btn accent-btn');
  assert.match(await page.textContent(`${dialog} .ds-unlock`), /Daily recap unlocked.*Your scores, best trade and a focus for tomorrow/);
  assert.match(await page.textContent('#jc-title'), /day complete$/);
  const commands = (await page.evaluate(() => window.__fakeCalls.map((c) => c.command)));
  assert.deepEqual(commands.filter((c) => ['save_trade_journal', 'dashboard', 'journal_session'].includes(c)).slice(0, 4),
    ['save_trade_journal', 'journal_session', 'dashboard', 'journal_session']);
  await page.waitForTimeout(1600);
  await screenshot(page, 'journal-day-complete-1500');

  await page.click(`${dialog} [data-ds-recap]`);
  await page.waitForSelector(`${dialog} .dn-card`);
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('data-dn-field')), 'wentWell');
  assert.deepEqual(await texts(page, `${dialog} .dn-footer button`), ['Back', 'Save recap']);
  assert.match(await page.textContent(`${dialog} .dn-late`), /^Late recap\. It is saved to your journal/);
  await page.click(`${dialog} [data-dn-star="4"]`);
  assert.equal(await page.getAttribute(`${dialog} [data-dn-star="4"]`, 'aria-checked'), 'true');
  await page.fill(`${dialog} [data-dn-field="wentWell"]`, 'Kept to my plan');
  await screenshot(page, 'journal-day-recap-1500');
  await clearSent(page);
  await page.focus(`${dialog} [data-dn-field="wentWell"]`);
  await page.keyboard.press('Control+Enter');
  await page.waitForSelector(`${dialog} .ds-written`);
  assert.deepEqual(await sent(page, 'save_recap'), [{ recap: { period: 'daily', periodKey: kept.day, rating: 4,
    wentWell: 'Kept to my plan', improve: '', focus: '', notes: '' } }]);
  assert.equal(await page.textContent(`${dialog} .ds-written`), '✓ Daily recap written');
  assert.equal(await page.textContent(`${dialog} .ds-status`), 'Daily recap saved.');
  // The first plan answers ever: Discipline is new.
  assert.equal(await page.textContent(`${dialog} .ds-title`), 'What this day did to your 30-day scores');
  const discipline = await texts(page, `${dialog} [data-score="discipline"] > span, ${dialog} [data-score="discipline"] .ds-chip`);
  assert.equal(discipline[0], 'Discipline');
  assert.ok(discipline.includes('New'));
  assert.ok(discipline.includes('your first plan answers'));
  assert.equal(await page.locator(`${dialog} .jc-tl-recap.is-written`).count(), 1);
  await screenshot(page, 'journal-day-recap-saved-1500');

  // "Next day" opens the other open day in the same window.
  await page.click(`${dialog} [data-ds-next]`);
  await page.waitForSelector(`${dialog} .jc-card`);
  assert.match(await page.textContent('#jc-title'), /trade 1 of 1$/);
  assert.deepEqual(problems.errors, []);
});

test('with reduced motion the moment shows at once, unrevealed; the narrow window stacks the scores', async (t) => {
  const { page, kept } = await open(t, (dataDir) => {
    dayToFinish(dataDir);
    cli(dataDir, 'save_user_setting', { key: 'recapReminderDays', value: 0 });
  }, { reducedMotion: 'reduce', width: 390, height: 844 });
  await page.evaluate(WATCH_SCENE);
  // The moment waits for nothing but the save's own replies, which a busy machine slows; so the
  // hold the card asks for is read instead of the clock.
  await page.evaluate(() => {
    const show = window.showDaySummary;
    window.showDaySummary = function (date, resume, delay) { window.__holdMs = delay; return show.apply(this, arguments); };
  });
  await saveLastTrade(page, kept.day);
  await sceneTime(page);
  assert.equal(await page.evaluate(() => window.__holdMs), 0);
  assert.equal(await page.locator(`${dialog} .ds-reveal`).count(), 0);
  // No recap asked (reminders off): the scores show at once and "Next day" is the main button.
  assert.equal(await page.locator(`${dialog} [data-ds-recap]`).count(), 0);
  assert.equal(await page.getAttribute(`${dialog} [data-ds-next]`, 'class'), 'btn accent-btn');
  assert.match(await page.textContent(`${dialog} [data-score="discipline"]`), /DisciplineNew.*your first plan answers|Discipline.*New.*your first plan answers/);
  await screenshot(page, 'journal-day-complete-390');
  await page.click(`${dialog} [data-ds-next]`);
  await page.waitForSelector(`${dialog} .jc-card`);
});

// Every trade journalled; two, three and six days back have no recap.
function recapsWaiting(dataDir) {
  pastFirstRun(dataDir);
  for (const back of [2, 1, 6]) journal(dataDir, addTrade(dataDir, dayKey(back), '09:30', 5020));
}

test('"Journal now" with every trade journalled walks the recent days without a recap; a late one says so', async (t) => {
  const { page, problems } = await open(t, (dataDir) => {
    recapsWaiting(dataDir);
    cli(dataDir, 'save_user_setting', { key: 'recapReminderDays', value: 3 });
  });
  // Six days back lies outside the 3-day reminder: two recaps wait.
  await page.waitForSelector('.dn-notice');
  assert.equal(await page.textContent('.dn-notice-title'), '2 daily recaps to journal');
  assert.equal(await page.textContent('.dn-notice-detail'), 'Recent trading days without a recap (last 3 days)');
  await screenshot(page, 'journal-day-notice-1500');
  await page.click('.dn-notice [data-act="dn-journal-now"]');
  await page.waitForSelector(`${dialog}[open] .dn-card`);
  assert.equal(await page.textContent(`${dialog} .dn-eyebrow`), 'DAILY RECAP · 1 OF 2');
  assert.equal(await page.getAttribute(`${dialog} .dn-card`, 'data-day'), dayKey(2));
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('data-dn-field')), 'wentWell');
  assert.match(await page.textContent(`${dialog} .dn-late`), /^Late recap\. It is saved to your journal, but a daily recap only counts toward your Commitment score on the day or the day after\.$/);
  assert.equal(await page.textContent(`${dialog} .dn-meta`), '1 trade · +$20.00 · 1 of 1 journalled');
  assert.deepEqual(await texts(page, `${dialog} .dn-footer button`), ['Skip', 'Save & next']);
  assert.equal(await page.evaluate(() => document.getElementById('journal-card-dialog').classList.contains('is-narrow')), true);
  await screenshot(page, 'journal-day-queue-1500');
  await page.fill(`${dialog} [data-dn-field="focus"]`, 'Wait for the retest');
  await page.click(`${dialog} [data-dn-save]`);
  await waitInPage(page, () => /2 OF 2/.test(document.querySelector('#journal-card-dialog .dn-eyebrow')?.textContent));
  assert.equal(await page.textContent(`${dialog} .dn-status`), 'Saved. Next.');
  assert.equal(await page.getAttribute(`${dialog} .dn-card`, 'data-day'), dayKey(1));
  assert.equal(await page.locator(`${dialog} .dn-late`).count(), 0);
  assert.deepEqual(await texts(page, `${dialog} .dn-footer button`), ['Skip', 'Save recap']);
  assert.equal((await sent(page, 'save_recap'))[0].recap.focus, 'Wait for the retest');
  await page.setViewportSize({ width: 390, height: 844 });
  await screenshot(page, 'journal-day-queue-390');
  await page.click(`${dialog} [data-dn-skip]`);
  await waitInPage(page, () => !document.getElementById('journal-card-dialog').open);
  assert.deepEqual(problems.errors, []);
});

test('with recap reminders off and nothing to journal, "Journal now" only says all is caught up', async (t) => {
  const { page } = await open(t, (dataDir) => {
    recapsWaiting(dataDir);
    cli(dataDir, 'save_user_setting', { key: 'recapReminderDays', value: 0 });
  });
  assert.equal(await page.locator('.dn-notice').count(), 0);
  await page.evaluate(() => launchQuiz());
  await waitInPage(page, () => document.getElementById('qx-toast')?.classList.contains('show'));
  assert.equal(await page.textContent('#qx-toast'), 'All caught up: every trade is journalled and every recent day has a recap.');
  assert.equal(await page.evaluate(() => !!document.getElementById('journal-card-dialog')?.open), false);
});

test('the reminder counts trades and recaps, hides per account until more waits, and "Edit" chooses the card\'s fields', async (t) => {
  const { page } = await open(t, (dataDir) => {
    pastFirstRun(dataDir);
    addTrade(dataDir, dayKey(1), '09:30', 5020);
    addTrade(dataDir, dayKey(1), '10:30', 4990);
  });
  await page.waitForSelector('.dn-notice');
  assert.equal(await page.textContent('.dn-notice-title'), '2 trades and 1 daily recap to journal');
  assert.match(await page.textContent('.dn-notice-detail'), /^1 trading day, since /);
  assert.deepEqual(await texts(page, '.dn-notice button'), ['Journal now', 'Edit', '×']);
  assert.equal(await page.getAttribute('.dn-notice [data-act="dn-journal-fields"]', 'title'), 'Choose what you journal for every trade');
  assert.equal(await page.getAttribute('.attention-row', 'aria-label'), 'Needs attention');
  await page.setViewportSize({ width: 390, height: 844 });
  await screenshot(page, 'journal-day-notice-390');
  await page.setViewportSize({ width: 1500, height: 900 });

  await page.click('.dn-notice [data-act="dn-journal-dismiss"]');
  await waitInPage(page, () => !document.querySelector('.dn-notice'));
  const account = await page.evaluate(() => prefs.account);
  assert.deepEqual(Object.keys(await page.evaluate(() => prefs.journalNoticeDismissed)), [account]);
  // A new trade changes the key: the reminder is back.
  await page.evaluate(async (d) => {
    await desktop.invoke('add_manual_trade', { trade: { date: d, time: '11:00', symbol: 'AAA', side: 'Long', qty: 1, entry: 5000, exit: 5005 } });
    await refreshSnapshot();
    renderDashboard();
  }, dayKey(1));
  await page.waitForSelector('.dn-notice');
  assert.equal(await page.textContent('.dn-notice-title'), '3 trades and 1 daily recap to journal');

  await page.click('.dn-notice [data-act="dn-journal-fields"]');
  await page.waitForSelector('#journal-fields-dialog[open]');
  assert.equal(await page.textContent('#journal-fields-title'), 'What you journal');
  await page.$eval('#journal-fields-dialog [data-journal-field="exitReason"]', (box) => box.click());
  await waitInPage(page, () => /shown on the journal card/.test(document.querySelector('#journal-fields-dialog .jf-status').textContent));
  await page.click('#journal-fields-dialog [data-act="jf-done"]');
  await page.click('.dn-notice [data-act="dn-journal-now"]');
  await page.waitForSelector(`${dialog}[open] .jc-card`);
  assert.equal(await page.locator(`${dialog} [data-step="exitReason"]`).count(), 1);
});

// A used and an unused custom mistake tag, a built-in one on a trade, and the hostile label.
function tagsInUse(dataDir, allJournalled = false) {
  pastFirstRun(dataDir);
  cli(dataDir, 'save_user_setting', { key: 'journalCardFields', value: { exitReason: true } });
  const used = cli(dataDir, 'create_journal_tag', { label: 'Late entry', kind: 'mistake' }).id;
  const unused = cli(dataDir, 'create_journal_tag', { label: 'Spare tag', kind: 'mistake' }).id;
  const hostile = cli(dataDir, 'create_journal_tag', { label: HOSTILE, kind: 'mistake' }).id;
  const rows = [addTrade(dataDir, dayKey(3), '09:30', 4990), addTrade(dataDir, dayKey(3), '10:30', 4980), addTrade(dataDir, dayKey(3), '11:00', 4970)];
  journal(dataDir, rows[0], { planFollowed: 'no', mistakes: [used, 'moved-stop'] });
  journal(dataDir, rows[1], { planFollowed: 'no', mistakes: [hostile] });
  if (allJournalled) journal(dataDir, rows[2]);
  keep(dataDir, { used, unused, hostile, rows });
}

function tagRow(page, text) {
  return page.locator('#tag-manager .tm-row').filter({ has: page.locator(`input[value="${text}"], .tm-fixed:text-is("${text}")`) });
}

async function tmStatus(page, want) {
  await waitInPage(page, (w) => document.querySelector('#tag-manager .tm-status')?.textContent === w, want);
}

test('the tag manager from the card: rows and actions by use, merge needs a target, clashes and archiving', async (t) => {
  const { page, kept, problems } = await open(t, tagsInUse);
  await page.evaluate((r) => openJournalCard(r), kept.rows[2]);
  await page.waitForSelector(`${dialog}[open] .jc-card`);
  await page.click(`${dialog} [data-jc-plan="no"]`);
  await page.click(`${dialog} [data-jc-manage="mistake"]`);
  await page.waitForSelector('#tag-manager[open]');
  assert.equal(await page.textContent('#tag-manager-title'), 'Mistake tags');
  const used = tagRow(page, 'Late entry');
  assert.deepEqual(await used.locator('button').allTextContents(), ['Rename', 'Archive', 'Merge']);
  assert.equal(await used.locator('select option').first().textContent(), 'Merge into…');
  assert.equal(await used.locator('.tm-uses').textContent(), '1 trade');
  assert.deepEqual(await tagRow(page, 'Spare tag').locator('button').allTextContents(), ['Rename', 'Archive', 'Delete']);
  assert.deepEqual(await tagRow(page, 'Moved stop').locator('button').allTextContents(), ['Archive']);
  assert.deepEqual(await tagRow(page, 'Oversized').locator('button').allTextContents(), ['Archive', 'Remove']);
  await screenshot(page, 'journal-day-tags-1500');

  await clearSent(page);
  await used.locator('[data-tm-action="merge"]').click();
  await tmStatus(page, 'Choose a tag to merge into.');
  assert.equal((await sent(page, 'merge_journal_tags')).length, 0);

  await page.fill('#tm-new', 'Chased the open');
  await page.click('#tag-manager [data-tm-action="add"]');
  await tmStatus(page, 'Tag added.');
  assert.deepEqual((await sent(page, 'create_journal_tag'))[0], { label: 'Chased the open', kind: 'mistake' });
  assert.equal(await tagRow(page, 'Chased the open').count(), 1);

  await tagRow(page, 'Spare tag').locator('input').fill('moved STOP');
  await page.click(`#tag-manager [data-tm-action="rename"][data-tm-id="${kept.unused}"]`);
  await tmStatus(page, 'That name matches a built-in tag');
  assert.equal(await page.inputValue(`#tag-manager [data-tm-label][data-tm-id="${kept.unused}"]`), 'Spare tag');

  await tagRow(page, 'Spare tag').locator('[data-tm-action="archive"]').click();
  await tmStatus(page, 'Tag archived. Its history stays in your statistics.');
  const archived = tagRow(page, 'Spare tag');
  assert.equal(await archived.locator('.tm-uses').textContent(), '0 trades · archived');
  assert.equal(await archived.locator('[data-tm-action="restore"]').textContent(), 'Restore');
  const targets = await texts(page, '#tag-manager [data-tm-merge] option');
  assert.equal(targets.includes('Spare tag'), false);
  assert.equal(targets.includes('Chased the open'), true);

  // Closing redraws the card; the exit-reason step opens its own list.
  await page.click('#tag-manager [data-tm-action="close"]');
  await page.click(`${dialog} [data-jc-manage="exit"]`);
  await page.waitForSelector('#tag-manager[open]');
  assert.equal(await page.textContent('#tag-manager-title'), 'Exit reasons');
  await page.click('#tag-manager [data-tm-action="close"]');
  await page.evaluate(() => showTagManager(''));
  assert.equal(await page.textContent('#tag-manager-title'), 'Exit reasons');
  assert.deepEqual(problems.errors, []);
});

test('a hostile tag label and recap answer stay text in the tag manager and the recap card', async (t) => {
  const { page, kept } = await open(t, (dataDir) => tagsInUse(dataDir, true), { width: 390, height: 844 });
  assert.equal(HOSTILE.length, 31);
  await page.evaluate(() => showTagManager('', 'mistake'));
  await page.waitForSelector('#tag-manager[open]');
  assert.equal(await page.inputValue(`#tag-manager [data-tm-label][data-tm-id="${kept.hostile}"]`), HOSTILE);
  assert.equal(await page.locator('#tag-manager img').count(), 0);
  assert.ok((await texts(page, `#tag-manager [data-tm-merge][data-tm-id="${kept.used}"] option`)).includes(HOSTILE));
  await screenshot(page, 'journal-day-tags-390');
  assert.deepEqual(await inlineHandlers(page), []);
  await page.click('#tag-manager [data-tm-action="close"]');

  // The recap of that day, written from the timeline, then reopened with its draft.
  await page.evaluate((d) => openJournalSession(d), dayKey(3));
  await page.waitForSelector(`${dialog}[open] .jc-card`);
  await page.selectOption('#jc-picker', 'recap');
  await page.waitForSelector(`${dialog} .dn-card`);
  await page.fill(`${dialog} [data-dn-field="wentWell"]`, HOSTILE);
  assert.deepEqual(await texts(page, `${dialog} .dn-footer button`), ['Back to trades', 'Save recap']);
  await page.click(`${dialog} [data-dn-back]`);
  await page.waitForSelector(`${dialog} .jc-card`);
  await page.selectOption('#jc-picker', 'recap');
  await page.waitForSelector(`${dialog} .dn-card`);
  assert.equal(await page.inputValue(`${dialog} [data-dn-field="wentWell"]`), HOSTILE);
  await screenshot(page, 'journal-day-recap-390');
  await page.click(`${dialog} [data-dn-save]`);
  await waitInPage(page, () => /Daily recap saved\./.test(document.querySelector('#journal-card-dialog .jc-status')?.textContent || ''));
  assert.equal((await sent(page, 'save_recap'))[0].recap.wentWell, HOSTILE);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(await inlineHandlers(page), []);
});
