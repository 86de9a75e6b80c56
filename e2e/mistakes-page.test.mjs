// The Mistakes page in a real browser against the real backend: the table by mistake with its
// trend column against the previous period, the tracked mistakes of the journal card and adding
// a mistake of one's own, and hostile tag names that must stay text everywhere they show.
import test from 'node:test';
import assert from 'node:assert/strict';
import { openApp, screenshot, fakeCommands, waitInPage, cli, pastFirstRun, inlineHandlers, BACKGROUND_READS } from './app.mjs';

const EN_US = "Object.defineProperty(navigator, 'language', { get: () => 'en-US' });";
const RECORD = fakeCommands({});
const HOSTILE = '"><img src=x onerror=__pwned=1>';

function pad(n) {
  return String(n).padStart(2, '0');
}

// The 1st of this month and of the month before, both on or before today.
function monthStarts() {
  const d = new Date();
  const prev = new Date(d.getFullYear(), d.getMonth() - 1, 1);
  return {
    now: `${d.getFullYear()}-${pad(d.getMonth() + 1)}-01`,
    before: `${prev.getFullYear()}-${pad(prev.getMonth() + 1)}-01`,
  };
}

function addTrade(dataDir, date, time, netPnl, journalData) {
  const row = cli(dataDir, 'add_manual_trade', { trade: { date, time, symbol: 'ES', side: 'Long', netPnl } }).rowIndex;
  if (journalData) cli(dataDir, 'save_trade_journal', { rowIndex: row, data: journalData });
  return row;
}

const MISTAKE = (ids) => ({ planFollowed: 'no', mindset: 'tilted', mistakes: ids });

async function open(t, prepare, options = {}) {
  const app = await openApp(t, { prepare, ...options, init: [EN_US, RECORD] });
  await waitInPage(app.page, () => typeof state === 'object' && state.data && document.querySelector('.qx-main'));
  await app.page.click('[data-act="nav"][data-tab="mistakes"]');
  await app.page.waitForSelector('.mk-page .mk-table');
  await app.page.mouse.move(700, 5);
  return app;
}

function sent(page, command) {
  return page.evaluate((c) => window.__fakeCalls.filter((x) => x.command === c).map((x) => x.args), command);
}

function clearSent(page) {
  return page.evaluate(() => { window.__fakeCalls.length = 0; });
}

function rowsOf(page) {
  return page.$$eval('.mk-table tbody tr', (trs) => trs.map((tr) => [...tr.children].map((c) => c.textContent.trim())));
}

function status(page) {
  return page.evaluate(() => document.querySelector('.mk-status').textContent);
}

// Moved stop on three trades this month and one last month, Oversized on one winner this month,
// Chased entry only last month, Exited early archived.
function twoMonths(dataDir) {
  pastFirstRun(dataDir);
  const { now, before } = monthStarts();
  addTrade(dataDir, now, '09:30', -40, MISTAKE(['moved-stop']));
  addTrade(dataDir, now, '10:30', -20, MISTAKE(['moved-stop']));
  addTrade(dataDir, now, '11:30', -10, MISTAKE(['moved-stop']));
  addTrade(dataDir, now, '12:30', 25, MISTAKE(['oversized']));
  addTrade(dataDir, now, '13:30', 60, { planFollowed: 'yes', mindset: 'calm' });
  addTrade(dataDir, before, '09:30', -30, MISTAKE(['moved-stop']));
  addTrade(dataDir, before, '10:30', -15, MISTAKE(['chased-entry']));
  addTrade(dataDir, before, '11:30', 45, { planFollowed: 'yes', mindset: 'calm' });
  cli(dataDir, 'update_journal_tag', { id: 'exited-early', archived: true });
}

test('the table by mistake: all time without a trend, then a month against the month before', async (t) => {
  const { page, problems } = await open(t, twoMonths);
  const heads = await page.$$eval('.mk-table thead th', (ths) => ths.map((th) => th.textContent.trim()));
  assert.deepEqual(heads, ['Mistake', 'Trades', 'Cost', 'Net', 'Trend', 'All time', 'Actions']);
  const all = await rowsOf(page);
  assert.ok(all.every((r) => r[4] === '—'), 'no previous period: every trend cell is a dash');
  assert.deepEqual(all[0].slice(0, 4), ['Moved stop Built-in', '4', '-$100.00', '-$100.00']);
  assert.ok(all.every((r) => !r[0].startsWith('Exited early')), 'an archived tag has no row');
  assert.equal(await page.$$eval('[data-mk-toggle="exited-early"]', (els) => els.length), 0, 'nor a toggle');
  assert.equal(await page.textContent('.mk-archived'), 'Archived: Exited early');
  assert.match(await page.textContent('.mk-head p'), /^What your tagged mistakes cost, all time\. The period follows the dashboard filters\.$/);
  await screenshot(page, 'mistakes-page-1500');

  // The period follows the dashboard filter: this month against last month.
  await page.evaluate(() => setFilterRange('month'));
  await waitInPage(page, () => document.querySelector('.mk-table thead th:nth-child(5)').textContent === 'vs last month');
  const month = await rowsOf(page);
  const moved = month.find((r) => r[0].startsWith('Moved stop'));
  assert.deepEqual(moved.slice(1, 5), ['3', '-$70.00', '-$70.00', '▲ 2']);
  const oversized = month.find((r) => r[0].startsWith('Oversized'));
  assert.deepEqual(oversized.slice(1, 5), ['1', '—', '+$25.00', '▲ 1'], 'a winning mistake: no cost, a positive net');
  const chased = month.find((r) => r[0].startsWith('Chased entry'));
  assert.equal(chased[4], '▼ 1');
  assert.equal(await page.getAttribute('.mk-table tbody tr:first-child .mk-trend', 'title'), '1 last month');
  assert.ok(month.some((r) => r[4] === 'Same'), 'untouched tags stay the same');

  await page.setViewportSize({ width: 390, height: 844 });
  await page.evaluate(() => renderDashboard());
  await screenshot(page, 'mistakes-page-390');

  // View trades opens the Trades page limited to the tag.
  await page.setViewportSize({ width: 1500, height: 900 });
  await page.click('[data-mk-view="moved-stop"]');
  await waitInPage(page, () => state.tab === 'trades');
  assert.deepEqual(problems.errors, []);
});

test('tracking: the last tracked mistake stays, ticking the last untracked one saves the empty list', async (t) => {
  const { page, problems } = await open(t, (dataDir) => {
    twoMonths(dataDir);
    cli(dataDir, 'save_user_setting', { key: 'trackedMistakes', value: ['moved-stop'] });
  });
  assert.equal(await page.getAttribute('[data-mk-toggle="moved-stop"]', 'aria-pressed'), 'true');
  await clearSent(page);
  await page.click('[data-mk-toggle="moved-stop"]');
  assert.equal(await status(page), 'Keep at least one mistake to track.');
  assert.deepEqual(await sent(page, 'save_user_setting'), []);

  await page.click('[data-mk-toggle="oversized"]');
  await waitInPage(page, () => document.querySelector('.mk-status').textContent === 'Tracking “Oversized”.');
  assert.deepEqual(await sent(page, 'save_user_setting'), [{ key: 'trackedMistakes', value: ['moved-stop', 'oversized'] }]);
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('data-mk-toggle')), 'oversized');

  // Track every active tag but one, then tick it: the saved list is the empty one (all).
  const ids = await page.$$eval('[data-mk-toggle]', (els) => els.map((el) => el.getAttribute('data-mk-toggle')));
  await page.evaluate(async (list) => { await saveTrackedMistakes(list); renderMistakesPage(); }, ids.filter((id) => id !== 'outside-session'));
  await clearSent(page);
  await page.click('[data-mk-toggle="outside-session"]');
  await waitInPage(page, () => /^Tracking/.test(document.querySelector('.mk-status').textContent));
  assert.deepEqual(await sent(page, 'save_user_setting'), [{ key: 'trackedMistakes', value: [] }]);
  assert.deepEqual(problems.errors, []);
});

test('adding a mistake: a name already listed is refused here, a new one is created and tracked', async (t) => {
  const { page, problems } = await open(t, twoMonths);
  await clearSent(page);
  await page.fill('#mk-new', '  moved   stop ');
  await page.click('.mk-add button[type="submit"]');
  assert.equal(await status(page), '“moved stop” is already on the list.');
  assert.deepEqual(await page.evaluate((quiet) => window.__fakeCalls.map((c) => c.command).filter((c) => !quiet.includes(c)),
    BACKGROUND_READS), []);

  await page.fill('#mk-new', 'Late entry');
  await page.press('#mk-new', 'Enter');
  await waitInPage(page, () => document.querySelector('.mk-status').textContent === 'Added “Late entry”, tracked on the journal card.');
  const commands = await page.evaluate((quiet) => window.__fakeCalls.map((c) => c.command).filter((c) => !quiet.includes(c)),
    BACKGROUND_READS);
  assert.equal(commands[0], 'create_journal_tag');
  assert.deepEqual((await sent(page, 'create_journal_tag'))[0], { label: 'Late entry', kind: 'mistake' });
  const saves = await sent(page, 'save_user_setting');
  assert.equal(saves.length, 1);
  const id = saves[0].value[3];
  assert.match(id, /^c-[0-9a-f]{12}$/);
  assert.deepEqual(saves[0], { key: 'trackedMistakes', value: ['entered-early', 'chased-entry', 'moved-stop', id] });
  assert.equal(await page.evaluate(() => document.activeElement.id), 'mk-new');
  assert.equal(await page.getAttribute(`[data-mk-toggle="${id}"]`, 'aria-pressed'), 'true');

  // The backend's own refusals arrive in the status line.
  await page.fill('#mk-new', 'x'.repeat(32) + 'y');
  await page.evaluate(() => { document.getElementById('mk-new').value = 'x'.repeat(40); });
  await page.click('.mk-add button[type="submit"]');
  await waitInPage(page, () => document.querySelector('.mk-status').textContent === 'Tag names need 1 to 32 characters');
  assert.deepEqual(problems.errors, []);
});

test('hostile tag names stay text on the page, in the cost card, its tip and the slice\u2019s trades', async (t) => {
  const { page, problems } = await open(t, (dataDir) => {
    pastFirstRun(dataDir);
    const { now } = monthStarts();
    const tag = cli(dataDir, 'create_journal_tag', { label: HOSTILE, kind: 'mistake' });
    const gone = cli(dataDir, 'create_journal_tag', { label: HOSTILE + '2', kind: 'mistake' });
    addTrade(dataDir, now, '09:30', -40, MISTAKE([tag.id]));
    addTrade(dataDir, now, '10:30', 30, { planFollowed: 'yes', mindset: 'calm' });
    addTrade(dataDir, now, '11:30', -25, MISTAKE([tag.id, 'moved-stop']));
    cli(dataDir, 'update_journal_tag', { id: gone.id, archived: true });
  });
  const id = await page.evaluate(() => journalTagsList().find((t) => t.custom && !t.archived).id);
  assert.equal(await page.textContent('.mk-table tbody tr:first-child .mk-name strong'), HOSTILE);
  assert.equal(await page.textContent(`[data-mk-toggle="${id}"] .mk-toggle-label`), HOSTILE);
  assert.equal(await page.textContent('.mk-archived'), `Archived: ${HOSTILE}2`);
  assert.equal(await page.textContent('.mk-cost .mc-legend-item .mc-legend-label'), HOSTILE);
  assert.equal(await page.textContent('.mk-cost .mc-card:first-child strong'), HOSTILE);
  await page.focus('.mk-cost .mc-arc');
  await page.waitForSelector('#mc-tip:not([hidden])');
  assert.equal(await page.textContent('#mc-tip strong'), HOSTILE);
  await page.click('.mk-cost .mc-legend-item');
  await page.waitForSelector('#widget-detail-dialog[open] .detail-table');
  assert.equal(await page.textContent('#widget-detail-dialog .mc-trades-title'), HOSTILE);
  assert.equal(await page.$$eval('#widget-detail-dialog .detail-table tbody tr', (trs) => trs.length), 2);
  await screenshot(page, 'mistakes-page-hostile');
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(await inlineHandlers(page), []);
  assert.deepEqual(problems.errors, []);
});
