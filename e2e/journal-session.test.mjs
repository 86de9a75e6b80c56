// The journal session in a real browser against the real backend: one day's trades in the
// timeline with the backend's grades and flags, the card's keys, answers and Save, the live risk
// figures, tags and strategies made on the card, moving on to the next day, the journal facts of
// the trade detail, the narrow layout and hostile names.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { openApp, screenshot, fakeCommands, waitInPage, cli, pastFirstRun, inlineHandlers, BACKGROUND_READS } from './app.mjs';

// Records every command; `journal_session` waits while window.__holdSession is set.
const RECORD = fakeCommands({
  journal_session: `
    if (window.__holdSession) await new Promise((resolve) => { window.__releaseSession = resolve; });
    return bridge.invoke('journal_session', args);`,
});
const EN_US = "Object.defineProperty(navigator, 'language', { get: () => 'en-US' });";
const HOSTILE = '"><img src=x onerror=__pwned=1>';

function addTrade(dataDir, date, time, extra = {}) {
  const trade = { date, symbol: 'AAA', side: 'Long', qty: 1, entry: 5000, exit: 4990, ...extra };
  if (time) trade.time = time;
  return cli(dataDir, 'add_manual_trade', { trade }).rowIndex;
}

function saveRows(dataDir, rows) {
  fs.writeFileSync(path.join(dataDir, 'rows.json'), JSON.stringify(rows));
}

// 5 March 2024: three losing trades, the first journalled.
function threeTrades(dataDir) {
  pastFirstRun(dataDir);
  const rows = [addTrade(dataDir, '2024-03-05', '09:31'), addTrade(dataDir, '2024-03-05', '10:05'),
    addTrade(dataDir, '2024-03-05', '13:40')];
  cli(dataDir, 'save_trade_journal', { rowIndex: rows[0], data: { planFollowed: 'yes', mindset: 'calm' } });
  saveRows(dataDir, rows);
}

async function openJournal(t, prepare, options = {}) {
  const app = await openApp(t, { reducedMotion: 'reduce', prepare, ...options, init: [EN_US, RECORD, ...(options.init || [])] });
  app.rows = JSON.parse(fs.readFileSync(path.join(app.host.dataDir, 'rows.json'), 'utf8'));
  await waitInPage(app.page, () => typeof state === 'object' && state.data && document.querySelector('.qx-main'));
  return app;
}

function sent(page, command) {
  return page.evaluate((c) => window.__fakeCalls.filter((x) => x.command === c).map((x) => x.args), command);
}

function clearSent(page) {
  return page.evaluate(() => { window.__fakeCalls.length = 0; });
}

const dialog = '#journal-card-dialog';

function waitStatus(page, pattern) {
  return waitInPage(page, (source) => {
    const line = document.querySelector('#journal-card-dialog .jc-status');
    return line && new RegExp(source).test(line.textContent);
  }, pattern.source);
}

// Saving a day's last trade ends in the day summary, which under reduced motion replaces the
// card (and its status line) as soon as it has loaded; either one shows the save went through.
function waitSavedOrSummary(page) {
  return waitInPage(page, () => {
    const line = document.querySelector('#journal-card-dialog .jc-status');
    return (line && /^Saved/.test(line.textContent)) || (jc.summary && jc.saved === 0);
  });
}

function focused(page) {
  return page.evaluate(() => {
    const el = document.activeElement;
    return el ? (el.getAttribute('data-jc-plan') || el.getAttribute('data-jc-mind') || el.id || el.textContent) : null;
  });
}

function timeline(page) {
  return page.evaluate(() => [...document.querySelectorAll('#journal-card-dialog .jc-tl-item[data-jc-row]')].map((b) => ({
    time: b.querySelector('.jc-tl-time').textContent,
    pnl: b.querySelector('.jc-tl-pnl').textContent,
    dots: !!b.querySelector('.exec-dots'),
    badge: b.querySelector('.jc-tl-badge').textContent,
  })));
}

test('a day opens on its first open trade, fills in the backend\'s grades and flags, saves and moves on', async (t) => {
  const { page, rows, problems } = await openJournal(t, threeTrades);
  await page.evaluate(() => { window.__holdSession = true; openJournalSession('2024-03-05'); });
  await page.waitForSelector(`${dialog}[open] .jc-card`);
  assert.equal(await page.evaluate(() => document.getElementById('journal-card-dialog').matches(':modal')), true);
  assert.equal(await page.textContent('#jc-title'), 'Session · Tue, Mar 5 · trade 2 of 3');
  assert.equal(await focused(page), 'yes');
  // From the snapshot: no grades, the journalled first trade ticked.
  assert.deepEqual((await timeline(page)).map((r) => [r.time, r.dots]), [['09:31', false], ['10:05', false], ['13:40', false]]);
  assert.equal(await page.locator(`${dialog} .jc-day-flags`).count(), 0);
  assert.equal(await page.textContent(`${dialog} [data-jc-save]`), 'Save & next');

  await page.evaluate(() => { window.__holdSession = false; window.__releaseSession(); });
  await page.waitForSelector(`${dialog} .jc-day-flags li`);
  assert.equal(await page.textContent(`${dialog} .jc-day-flags li`), '3 losses in a row');
  assert.equal(await page.locator(`${dialog} .jc-day-flags li svg.jc-warn`).count(), 1);
  assert.equal((await timeline(page))[0].dots, true);
  assert.equal(await focused(page), 'yes');
  await screenshot(page, 'journal-session-1500');

  await clearSent(page);
  await page.click(`${dialog} [data-jc-plan="yes"]`);
  await page.click(`${dialog} [data-jc-mind="calm"]`);
  await waitInPage(page, () => /Execution 5 of 5/.test(document.querySelector('#journal-card-dialog .jc-exec').textContent));
  await page.click(`${dialog} [data-jc-save]`);
  await waitStatus(page, /^Saved\. Execution 5 of 5\.$/);
  const order = await page.evaluate(() => window.__fakeCalls.map((c) => c.command).filter((c) => c === 'save_trade_journal' || c === 'journal_session'));
  assert.deepEqual(order.slice(0, 2), ['save_trade_journal', 'journal_session']);
  const [save] = await sent(page, 'save_trade_journal');
  assert.equal(save.rowIndex, rows[1]);
  assert.deepEqual([save.data.planFollowed, save.data.mindset, save.data.mistakes], ['yes', 'calm', []]);
  assert.equal(await page.textContent('#jc-title'), 'Session · Tue, Mar 5 · trade 3 of 3');
  assert.equal(await focused(page), 'yes');
  assert.equal(await page.textContent(`${dialog} [data-jc-save]`), 'Save');

  // Closing after one save refreshes the page once.
  await clearSent(page);
  await page.click(`${dialog} [data-jc-close]`);
  await waitInPage(page, () => window.__fakeCalls.some((c) => c.command === 'dashboard'));
  await page.waitForTimeout(300);
  assert.equal((await sent(page, 'dashboard')).length, 1);
  assert.deepEqual(problems.errors, []);
});

test('keys answer the card; Enter saves except on buttons other than chips; Enter in the note saves', async (t) => {
  const { page, rows } = await openJournal(t, threeTrades);
  await page.evaluate(() => openJournalSession('2024-03-05'));
  await page.waitForSelector(`${dialog}[open] .jc-card`);
  await page.keyboard.press('Y');
  assert.equal(await page.getAttribute(`${dialog} [data-jc-plan="yes"]`, 'aria-checked'), 'true');
  await page.keyboard.press('2');
  assert.equal(await page.getAttribute(`${dialog} [data-jc-mind="hesitant"]`, 'aria-checked'), 'true');
  // Typing in the note answers nothing.
  await page.focus('#jc-note');
  await page.keyboard.type('Np1');
  assert.equal(await page.getAttribute(`${dialog} [data-jc-plan="yes"]`, 'aria-checked'), 'true');
  await clearSent(page);
  await page.focus(`${dialog} [data-jc-skip]`);
  await page.keyboard.press('Enter');
  await waitInPage(page, () => /trade 3 of 3/.test(document.getElementById('jc-title').textContent));
  assert.equal((await sent(page, 'save_trade_journal')).length, 0);
  // Back on the skipped trade its typed note is still there; Enter in it saves.
  await page.click(`${dialog} [data-jc-row="${rows[1]}"]`);
  assert.equal(await page.inputValue('#jc-note'), 'Np1');
  await page.focus('#jc-note');
  await page.keyboard.press('Enter');
  await waitStatus(page, /^Saved\./);
  const [save] = await sent(page, 'save_trade_journal');
  assert.deepEqual([save.rowIndex, save.data.planFollowed, save.data.mindset, save.data.notes], [rows[1], 'yes', 'hesitant', 'Np1']);
});

test('older answers open as they were stored; Yes clears ticked mistakes from the preview and the save', async (t) => {
  const { page, rows } = await openJournal(t, (dataDir) => {
    pastFirstRun(dataDir);
    const r = [addTrade(dataDir, '2024-03-05', '09:31'), addTrade(dataDir, '2024-03-05', '10:05')];
    cli(dataDir, 'save_trade_journal', { rowIndex: r[0], data: { riskFollowed: false } });
    cli(dataDir, 'save_trade_journal', { rowIndex: r[1], data: { emotionalState: 'FOMO' } });
    saveRows(dataDir, r);
  });
  await page.evaluate((r) => openJournalCard(r), rows[0]);
  await page.waitForSelector(`${dialog}[open] .jc-card`);
  assert.equal(await page.getAttribute(`${dialog} [data-jc-plan="no"]`, 'aria-checked'), 'true');
  assert.equal(await page.textContent(`${dialog} #jc-sub-mistakes`), 'What went wrong?');
  await page.click(`${dialog} [data-jc-row="${rows[1]}"]`);
  assert.equal(await page.getAttribute(`${dialog} [data-jc-mind="impulsive"]`, 'aria-checked'), 'true');
  await page.keyboard.press('P');
  const tags = page.locator(`${dialog} [data-jc-kind="mistake"]`);
  await tags.nth(0).click();
  await tags.nth(1).click();
  await waitInPage(page, () => window.__fakeCalls.some((c) => c.command === 'journal_preview' && c.args.mistakes.length === 2));
  await clearSent(page);
  await page.click(`${dialog} [data-jc-plan="yes"]`);
  await waitInPage(page, () => window.__fakeCalls.some((c) => c.command === 'journal_preview'));
  assert.deepEqual((await sent(page, 'journal_preview'))[0].mistakes, []);
  await page.click(`${dialog} [data-jc-save]`);
  await waitSavedOrSummary(page);
  assert.deepEqual((await sent(page, 'save_trade_journal'))[0].data.mistakes, []);
});

test('hidden fields stay out of the save, Auto again sends no result, Not breakeven previews by whole cents', async (t) => {
  const { page, rows } = await openJournal(t, (dataDir) => {
    pastFirstRun(dataDir);
    cli(dataDir, 'save_user_setting', { key: 'journalCardFields', value: { exitReason: false } });
    saveRows(dataDir, [addTrade(dataDir, '2024-03-05', '09:31', { netPnl: 0.004 })]);
  });
  await page.evaluate((r) => { findTrade(r).pnl = 0.004; openJournalCard(r); }, rows[0]);
  await page.waitForSelector(`${dialog}[open] .jc-card`);
  assert.equal(await page.locator(`${dialog} [data-step="exitReason"]`).count(), 0);
  await page.click(`${dialog} [data-jc-outcome="not_breakeven"]`);
  assert.equal(await page.textContent(`${dialog} .jc-outcome`), 'Breakeven');
  await page.click(`${dialog} [data-jc-outcome="breakeven"]`);
  await page.click(`${dialog} [data-jc-outcome=""]`);
  await page.click(`${dialog} [data-jc-plan="partly"]`);
  await page.click(`${dialog} [data-jc-save]`);
  await waitSavedOrSummary(page);
  const [save] = await sent(page, 'save_trade_journal');
  assert.equal('exitReason' in save.data, false);
  assert.equal('outcomeOverride' in save.data, false);
});

test('a typed stop asks for R 150 ms after the last key; text is refused by the backend on save', async (t) => {
  const { page } = await openJournal(t, (dataDir) => {
    pastFirstRun(dataDir);
    saveRows(dataDir, [addTrade(dataDir, '2024-03-05', '09:31', { symbol: 'CCC', entry: 20250, exit: 20300 })]);
  }, { init: [] });
  await page.evaluate(() => openJournalSession('2024-03-05'));
  await page.waitForSelector(`${dialog}[open] .jc-card`);
  assert.equal(await page.textContent(`${dialog} .jc-risk-out`), 'Add your stop to track R');
  await clearSent(page);
  await page.fill('#jc-stop', '20,212.5');
  assert.equal((await sent(page, 'trade_risk')).length, 0);
  await waitInPage(page, () => window.__fakeCalls.some((c) => c.command === 'trade_risk'));
  const [risk] = await sent(page, 'trade_risk');
  assert.equal(risk.stop, 20212.5);
  await waitInPage(page, () => /Result/.test(document.querySelector('#journal-card-dialog .jc-risk-out').textContent));
  await clearSent(page);
  await page.fill('#jc-stop', 'abc');
  assert.equal(await page.textContent(`${dialog} .jc-risk-out`), 'Enter prices as numbers, for example 20212.50');
  await page.waitForTimeout(300);
  assert.equal((await sent(page, 'trade_risk')).length, 0);
  await page.click(`${dialog} [data-jc-plan="yes"]`);
  await page.click(`${dialog} [data-jc-save]`);
  await waitStatus(page, /prices above zero/);
  assert.equal((await sent(page, 'save_trade_journal'))[0].data.initialStop, 'abc');
  assert.equal(await page.isEnabled(`${dialog} [data-jc-save]`), true);
});

test('a strategy made on the card selects the stored one of the same name; a new tag is added and ticked', async (t) => {
  const { page } = await openJournal(t, (dataDir) => {
    pastFirstRun(dataDir);
    cli(dataDir, 'save_strategy', { name: 'Opening range', description: '', confluences: [], color: '#30d158', originalName: null });
    saveRows(dataDir, [addTrade(dataDir, '2024-03-05', '09:31')]);
  });
  await page.evaluate(() => openJournalSession('2024-03-05'));
  await page.waitForSelector(`${dialog}[open] .jc-card`);
  await clearSent(page);
  await page.click(`${dialog} [data-jc-new-strategy]`);
  await page.fill('#jc-strategy-name', '  opening   RANGE ');
  await page.click(`${dialog} [data-jc-strategy-save]`);
  await waitStatus(page, /already exists/);
  assert.equal(await page.textContent(`${dialog} .jc-status`), '“Opening range” already exists, so it is selected.');
  assert.equal(await page.getAttribute(`${dialog} [data-jc-strategy="Opening range"]`, 'aria-checked'), 'true');
  // Nothing is saved: only the card's own reads and the page's background reads go out.
  assert.deepEqual((await page.evaluate(() => window.__fakeCalls.map((c) => c.command)))
    .filter((c) => !['journal_preview', 'journal_session', ...BACKGROUND_READS].includes(c)), []);

  await page.keyboard.press('N');
  await page.click(`${dialog} [data-jc-add="mistake"]`);
  await page.fill('#jc-new-mistake', 'Late entry');
  await page.keyboard.press('Enter');
  await waitStatus(page, /Added tag/);
  assert.equal(await page.textContent(`${dialog} .jc-status`), 'Added tag “Late entry”.');
  assert.deepEqual((await sent(page, 'create_journal_tag'))[0], { label: 'Late entry', kind: 'mistake' });
  const chip = await page.evaluate(() => ({ text: document.activeElement.textContent, on: document.activeElement.getAttribute('aria-pressed') }));
  assert.deepEqual(chip, { text: 'Late entry', on: 'true' });
});

test('skipping a day\'s last open trade opens the oldest other open day, never a skipped one again', async (t) => {
  const { page } = await openJournal(t, (dataDir) => {
    pastFirstRun(dataDir);
    saveRows(dataDir, [addTrade(dataDir, '2024-03-04', '09:31'), addTrade(dataDir, '2024-03-05', '09:31'),
      addTrade(dataDir, '2024-03-06', '09:31')]);
  });
  await page.evaluate(() => openJournalSession('2024-03-05'));
  await page.waitForSelector(`${dialog}[open] .jc-card`);
  assert.match(await page.textContent(`${dialog} .jc-counter`), /^Day 2 of 3 · 0\/3 trades$/);
  await clearSent(page);
  await page.click(`${dialog} [data-jc-skip]`);
  await waitInPage(page, () => /Mon, Mar 4/.test(document.getElementById('jc-title').textContent));
  assert.equal(await focused(page), 'yes');
  await page.click(`${dialog} [data-jc-skip]`);
  await waitInPage(page, () => /Wed, Mar 6/.test(document.getElementById('jc-title').textContent));
  await page.click(`${dialog} [data-jc-skip]`);
  await waitInPage(page, () => !document.getElementById('journal-card-dialog').open);
  assert.equal((await sent(page, 'dashboard')).length, 0);
});

test('the trade detail shows the journal facts and opens the card; narrow windows get the picker and details first', async (t) => {
  const { page, rows } = await openJournal(t, (dataDir) => {
    pastFirstRun(dataDir);
    const r = [addTrade(dataDir, '2024-03-06', '', { exit: 5020 }), addTrade(dataDir, '2024-03-06', '10:15'),
      addTrade(dataDir, '2024-03-06', '11:00')];
    cli(dataDir, 'save_trade_journal', { rowIndex: r[0], data: { planFollowed: 'partly', mindset: 'hesitant', mistakes: ['moved-stop'],
      initialStop: 4995, target: 5030, notes: 'Held the runner' } });
    saveRows(dataDir, r);
  });
  await page.evaluate((r) => { findTrade(r[2]).pnl = null; openTradeDetail(r[0]); }, rows);
  await waitInPage(page, () => /Edit journal/.test(document.querySelector('#trade-detail-dialog .td-actions')?.textContent));
  const facts = await page.evaluate(() => Object.fromEntries([...document.querySelectorAll('#trade-detail-dialog .td-fact')]
    .map((f) => [f.querySelector('dt').textContent, f.querySelector('dd').textContent])));
  assert.equal(facts['Plan followed'], 'Partly Moved stop');
  assert.equal(facts.Mindset, 'Hesitant');
  assert.deepEqual([facts.Stop, facts.Target, facts.R, facts['Planned R:R']], ['4,995.00', '5,030.00', '+4.0R', '1 : 6.0']);
  assert.equal(facts.Entry, '5,000.00');
  await screenshot(page, 'journal-trade-detail');
  await page.evaluate(() => { window.__holdSession = true; });
  await page.click('#trade-detail-dialog [data-jc-open]');
  await page.waitForSelector(`${dialog}[open] .jc-card[data-row="${rows[0]}"]`);
  assert.equal(await page.evaluate(() => document.getElementById('trade-detail-dialog').open), false);
  const before = await timeline(page);
  assert.deepEqual(before.map((r) => r.time), ['--:--', '10:15', '11:00']);
  assert.deepEqual([before[0].pnl, before[2].pnl], ['+$20.00', 'Needs review']);
  await page.evaluate(() => { window.__holdSession = false; window.__releaseSession(); });

  await page.setViewportSize({ width: 390, height: 844 });
  await page.waitForTimeout(100);
  const narrow = await page.evaluate(() => {
    const d = document.getElementById('journal-card-dialog');
    const visible = (el) => !!el && getComputedStyle(el).display !== 'none';
    return {
      picker: visible(d.querySelector('.jc-picker-wrap')),
      timeline: visible(d.querySelector('.jc-timeline')),
      detailsFirst: d.querySelector('.jc-details').getBoundingClientRect().top < d.querySelector('.jc-steps').getBoundingClientRect().top,
      options: [...d.querySelectorAll('#jc-picker option')].map((o) => o.textContent),
      width: d.getBoundingClientRect().width,
    };
  });
  assert.deepEqual([narrow.picker, narrow.timeline, narrow.detailsFirst, narrow.width], [true, false, true, 390]);
  assert.equal(narrow.options.length, 3);
  await page.selectOption('#jc-picker', String(rows[1]));
  await page.waitForSelector(`${dialog} .jc-card[data-row="${rows[1]}"]`);
  await screenshot(page, 'journal-session-390');
});

test('hostile names of strategies, tags and notes show as text on the card, the timeline and the trade detail', async (t) => {
  const { page, rows } = await openJournal(t, (dataDir) => {
    pastFirstRun(dataDir);
    cli(dataDir, 'save_user_setting', { key: 'journalCardFields', value: { context: true, exitReason: true } });
    cli(dataDir, 'save_strategy', { name: HOSTILE, description: '', confluences: [HOSTILE], color: '#30d158', originalName: null });
    const mistake = cli(dataDir, 'create_journal_tag', { label: HOSTILE, kind: 'mistake' }).id;
    const context = cli(dataDir, 'create_journal_tag', { label: HOSTILE, kind: 'context' }).id;
    const r = [addTrade(dataDir, '2024-03-05', '09:31', { symbol: 'BBB' }), addTrade(dataDir, '2024-03-05', '09:40')];
    cli(dataDir, 'save_trade_journal', { rowIndex: r[0], data: { setup: HOSTILE, confluences: [HOSTILE], planFollowed: 'no',
      mistakes: [mistake], context: [context], notes: HOSTILE } });
    saveRows(dataDir, r);
  });
  assert.equal(HOSTILE.length, 31);
  await page.evaluate((r) => openJournalCard(r), rows[0]);
  await page.waitForSelector(`${dialog}[open] .jc-card`);
  await waitInPage(page, () => jc.sessions['2024-03-05']);
  const shown = await page.evaluate((h) => {
    const d = document.getElementById('journal-card-dialog');
    const texts = [...d.querySelectorAll('.jc-chip')].map((c) => c.textContent);
    return {
      strategy: texts.filter((x) => x === h).length,
      note: d.querySelector('#jc-note').value,
      attrs: [...d.querySelectorAll('*')].flatMap((el) => [...el.attributes].map((a) => a.name)).filter((n) => /^on/i.test(n)),
      images: d.querySelectorAll('img:not([data-shot])').length,
    };
  }, HOSTILE);
  assert.equal(shown.strategy, 4, 'strategy, confluence, mistake and market condition chips');
  assert.equal(shown.note, HOSTILE);
  assert.deepEqual(shown.attrs, []);
  assert.equal(shown.images, 0);
  await page.click(`${dialog} [data-jc-close]`);
  await page.evaluate((r) => openTradeDetail(r), rows[0]);
  await page.waitForSelector('#trade-detail-dialog [data-jc-open]');
  assert.match(await page.textContent('#trade-detail-dialog .td-facts'), /onerror=__pwned=1/);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(await inlineHandlers(page), []);
});

test('screenshots on the card: a paste without an image, a dropped chart saved and shown, then removed', async (t) => {
  const { page, rows, problems } = await openJournal(t, (dataDir) => {
    pastFirstRun(dataDir);
    saveRows(dataDir, [addTrade(dataDir, '2024-03-05', '09:31')]);
  });
  await page.evaluate(() => openJournalSession('2024-03-05'));
  await page.waitForSelector(`${dialog}[open] .jc-drop`);
  await clearSent(page);
  await page.evaluate(() => {
    const data = new DataTransfer();
    data.setData('text/plain', 'not a picture');
    document.querySelector('#journal-card-dialog .jc-card').dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true }));
  });
  await waitStatus(page, /^The clipboard has no image\. Copy a screenshot first, then paste\.$/);
  await page.evaluate(async () => {
    const canvas = document.createElement('canvas');
    canvas.width = 800;
    canvas.height = 450;
    const ctx = canvas.getContext('2d');
    ctx.fillStyle = '#1d3557';
    ctx.fillRect(0, 0, 800, 450);
    const blob = await new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
    const data = new DataTransfer();
    data.items.add(new File([blob], 'chart.png', { type: 'image/png' }));
    document.querySelector('#journal-card-dialog .jc-drop').dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
  });
  await waitStatus(page, /^Screenshot saved\.$/);
  assert.equal((await sent(page, 'add_trade_screenshot'))[0].rowIndex, rows[0]);
  await waitInPage(page, () => document.querySelector('#journal-card-dialog .jc-thumb img[src^="data:image/"]'));
  assert.equal(await page.textContent(`${dialog} .jc-drop-title`), 'Add another screenshot');
  await page.click(`${dialog} [aria-label="Remove screenshot 1"]`);
  await waitStatus(page, /^Screenshot removed\.$/);
  assert.equal(await page.locator(`${dialog} .jc-thumb`).count(), 0);
  assert.equal((await sent(page, 'delete_trade_screenshot')).length, 1);
  assert.deepEqual(problems.errors, []);
});
