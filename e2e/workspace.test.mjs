// "My workspace" as a trader uses it: the name and greeting, the trading day, the journal card
// fields, exporting a backup into Downloads, restoring it by merge or by replace, refusing a
// damaged file, and the reset; then the dashboard heading's review notice, the calendar's gear
// panel and colours, hidden strategies, and hostile names that must stay text.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { openApp, cli, pastFirstRun, screenshot, waitInPage, inlineHandlers, fakeCommands, dayKey } from './app.mjs';

// The optional journal card fields, for a page whose journal card does not list them yet.
const FIELDS = `if (!window.JOURNAL_CARD_FIELDS) window.JOURNAL_CARD_FIELDS = [
  ['note', 'Note', 'One line on what to repeat or avoid'], ['screenshot', 'Screenshot', 'Add or open the trade chart'],
  ['confluences', 'Confluences', 'The strategy checklist'], ['risk', 'Risk (stop/target)', 'Stop and target prices, with R'],
  ['exitReason', 'Exit reason', 'Why the trade closed'], ['context', 'Market condition', 'Trending, ranging, news day and your own tags']];`;

// Every text a status line shows, in order, kept in session storage so that a reload keeps it.
const STATUSES = `(() => {
  const read = () => { try { return JSON.parse(sessionStorage.getItem('__statuses') || '[]'); } catch (_) { return []; } };
  Object.defineProperty(window, '__statuses', { get: read });
  new MutationObserver((records) => {
    for (const r of records) {
      const el = r.target.nodeType === 1 ? r.target : r.target.parentElement;
      const status = el && el.closest && el.closest('[role="status"]');
      if (status && status.textContent) sessionStorage.setItem('__statuses', JSON.stringify(read().concat([status.textContent])));
    }
  }).observe(document, { subtree: true, childList: true, characterData: true });
})();`;

const PNG = Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), Buffer.from('chart')]).toString('base64');
const JPEG = Buffer.concat([Buffer.from([0xff, 0xd8, 0xff, 0xe0]), Buffer.from('preview')]).toString('base64');

function twoTrades(dataDir) {
  pastFirstRun(dataDir);
  const a = cli(dataDir, 'add_manual_trade', { trade: { date: dayKey(-1), time: '10:30', symbol: 'ES', side: 'Long', netPnl: 100 } });
  cli(dataDir, 'add_manual_trade', { trade: { date: dayKey(0), time: '11:30', symbol: 'NQ', side: 'Short', netPnl: -40 } });
  cli(dataDir, 'add_trade_screenshot', { rowIndex: a.rowIndex, image: `data:image/png;base64,${PNG}`, thumb: `data:image/jpeg;base64,${JPEG}` });
}

// The sidebar widens under the pointer first; the gear is pressed once it stands still.
async function openWorkspace(page) {
  await page.locator('.qx-sidebar .qx-user').hover();
  await waitInPage(page, () => document.querySelector('.qx-sidebar').getBoundingClientRect().width >= 200 &&
    !document.querySelector('.qx-sidebar').getAnimations().length);
  await page.getByRole('button', { name: 'My workspace settings' }).click();
  await page.locator('#workspace-dialog[open]').waitFor();
  return page.locator('#workspace-dialog');
}

function statusOf(dialog, name) {
  return dialog.locator(`[data-ws-status="${name}"]`);
}

// Waits until the section's status line equals `text`, or starts or ends with it (`how`).
async function waitStatus(page, name, text, how = 'equals') {
  await page.waitForFunction(([n, want, mode]) => {
    const el = document.querySelector(`#workspace-dialog [data-ws-status="${n}"]`);
    const got = el ? el.textContent : '';
    if (mode === 'startsWith') return got.startsWith(want);
    if (mode === 'endsWith') return got.endsWith(want);
    return got === want;
  }, [name, text, how], { timeout: 15000 });
}

async function readTrades(page) {
  return page.evaluate(async () => {
    const reply = await desktop.invoke('read_trades', { accountId: 'all' });
    const list = Array.isArray(reply) ? reply : reply.trades;
    return list.map((t) => t.symbol).sort();
  });
}

test('My workspace: sections in order, keyboard reach, name, trading day and journal fields', async (t) => {
  const { page, problems } = await openApp(t, { prepare: pastFirstRun, init: [FIELDS, fakeCommands({})] });
  await waitInPage(page, () => document.querySelector('.dashboard-grid'));
  const dialog = await openWorkspace(page);
  assert.equal(await dialog.locator('h2').first().textContent(), 'My workspace');
  assert.deepEqual(await dialog.locator('.ws-section h3, .about-section h3').allTextContents(),
    ['Your name', 'Settings', 'Trading day', 'Journal card fields', 'Back up your data', 'Reset Quillmark', 'About']);
  assert.deepEqual(await dialog.locator('.ws-link strong').allTextContents(), ['Trading accounts', 'Personal goals', 'Mistake tags',
    'Market condition tags', 'Exit reasons', 'Appearance', 'Revisit setup', 'Getting started']);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'ws-name');

  // Tab visits every control that can take the focus.
  const reach = await page.evaluate(() => {
    const d = document.getElementById('workspace-dialog');
    return Array.from(d.querySelectorAll('button, input, [tabindex="0"]'))
      .filter((el) => !el.disabled && el.tabIndex >= 0 && el.getClientRects().length).length;
  });
  const seen = new Set();
  for (let i = 0; i < reach + 6; i++) {
    seen.add(await page.evaluate(() => {
      const el = document.activeElement;
      return el.closest('#workspace-dialog') ? Array.from(document.querySelectorAll('#workspace-dialog *')).indexOf(el) : -1;
    }));
    await page.keyboard.press('Tab');
  }
  seen.delete(-1);
  assert.ok(seen.size >= reach, `Tab reached ${seen.size} of ${reach} controls`);

  // The name: normalised, greeted, initialled; spaces only remove it; 41 characters are refused unsent.
  const name = dialog.locator('#ws-name');
  await name.fill('  Ann   Lee  ');
  await name.press('Enter');
  await waitStatus(page, 'name', 'Saved. Welcome back, Ann Lee.');
  assert.equal(await dialog.locator('.ws-avatar').textContent(), 'AL');
  await waitInPage(page, () => document.querySelector('.qx-greeting-title').textContent === 'Welcome back, Ann Lee');
  assert.equal(await page.locator('.qx-sidebar .qx-avatar').textContent(), 'AL');
  await name.fill('   ');
  await dialog.getByRole('button', { name: 'Save' }).click();
  await waitStatus(page, 'name', 'Name removed.');
  const before = await page.evaluate(() => window.__fakeCalls.length);
  await page.evaluate(() => { document.getElementById('ws-name').value = 'a'.repeat(41); });
  await name.press('Enter');
  await waitStatus(page, 'name', 'Use up to 40 characters.');
  // Background reads (the showcase's sync) may come and go; nothing is saved.
  assert.deepEqual(await page.evaluate((n) => window.__fakeCalls.slice(n).map((c) => c.command).filter((c) => !c.startsWith('read_')), before),
    [], 'no command sent');

  // The trading day.
  const time = dialog.locator('#ws-day-start');
  await time.fill('17:00');
  await waitStatus(page, 'day', 'Saved. Trading days start at 17:00.');
  await time.evaluate((el) => { el.value = ''; el.dispatchEvent(new Event('change', { bubbles: true })); });
  await waitStatus(page, 'day', 'Saved. Days follow the calendar.');
  const saved = await page.evaluate(() => window.__fakeCalls.filter((c) => c.command === 'save_user_setting').map((c) => c.args));
  assert.deepEqual(saved.slice(-2), [{ key: 'tradingDayStart', value: '17:00' }, { key: 'tradingDayStart', value: '00:00' }]);

  // A journal field: all boxes go as one object.
  assert.deepEqual(await dialog.locator('.ws-field strong').allTextContents(),
    ['Note', 'Screenshot', 'Confluences', 'Risk (stop/target)', 'Exit reason', 'Market condition']);
  await dialog.locator('[data-journal-field="note"]').uncheck();
  await waitStatus(page, 'fields', 'Note hidden from the journal card.');
  const fields = await page.evaluate(() => window.__fakeCalls.filter((c) => c.args && c.args.key === 'journalCardFields').pop().args.value);
  assert.deepEqual(fields, { note: false, screenshot: true, confluences: true, risk: true, exitReason: false, context: false });
  await screenshot(page, 'workspace-dialog-1500');

  // × closes; so does a click on the backdrop.
  await dialog.getByRole('button', { name: 'Close workspace settings' }).click();
  await waitInPage(page, () => !document.getElementById('workspace-dialog'));
  await openWorkspace(page);
  await page.mouse.click(5, 5);
  await waitInPage(page, () => !document.getElementById('workspace-dialog'));

  // "What you journal" saves its switches the same way.
  await page.evaluate(() => openJournalFieldsDialog());
  const journal = page.locator('#journal-fields-dialog');
  assert.deepEqual(await journal.locator('.jf-chip').allTextContents(),
    ['Strategy', 'Did you follow your plan?', 'How did you feel?', 'Mistakes']);
  await journal.getByRole('switch', { name: /Exit reason/ }).check();
  await waitInPage(page, () => document.querySelector('.jf-status').textContent === 'Exit reason shown on the journal card.');
  assert.ok(await journal.locator('.jf-card.is-on').filter({ hasText: 'Exit reason' }).isVisible());
  await journal.getByRole('button', { name: 'Edit exit reasons' }).waitFor();
  await journal.getByRole('button', { name: 'Done' }).click();
  await waitInPage(page, () => !document.querySelector('#journal-fields-dialog[open]'));
  assert.deepEqual(await inlineHandlers(page), []);
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

test('export into Downloads, restore by merge, then by replace', async (t) => {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'qm-home-'));
  t.after(() => fs.rmSync(home, { recursive: true, force: true }));
  const layout = JSON.stringify({ version: 2, layout: null, widgets: ['calendar'], rows: [['calendar']], sidebarWidgets: [] });
  const { page, host, problems } = await openApp(t, {
    prepare: twoTrades, env: { HOME: home, XDG_CONFIG_HOME: path.join(home, '.config') }, init: [STATUSES],
  });
  await waitInPage(page, () => document.querySelector('.dashboard-grid'));
  await page.evaluate((value) => localStorage.setItem('quillmark.dashboard.v1', value), layout);
  let dialog = await openWorkspace(page);

  await dialog.getByRole('button', { name: 'Export all data' }).click();
  await waitStatus(page, 'backup', 'Exported ', 'startsWith');
  const today = dayKey(0);
  const archive = path.join(home, 'Downloads', `Quillmark backup ${today}.zip`);
  assert.equal(await statusOf(dialog, 'backup').textContent(),
    `Exported 2 trades, 1 screenshot, 5 goals to ${archive} Show in folder`);
  assert.ok(await page.evaluate(() => window.__statuses.includes('Exporting…')));
  assert.ok(fs.existsSync(archive));

  // The workspace moves on: one trade deleted, a third added.
  await page.evaluate(async (day) => {
    const reply = await desktop.invoke('read_trades', { accountId: 'all' });
    const list = Array.isArray(reply) ? reply : reply.trades;
    const nq = list.find((x) => x.symbol === 'NQ');
    await desktop.invoke('delete_trades', { rowIndices: [nq.rowIndex] });
    await desktop.invoke('add_manual_trade', { trade: { date: day, time: '12:30', symbol: 'CL', side: 'Long', netPnl: 5 } });
    localStorage.setItem('quillmark.dashboard.v1', JSON.stringify({ version: 2, widgets: ['recent'], rows: [['recent']] }));
  }, today);
  assert.deepEqual(await readTrades(page), ['CL', 'ES']);

  // Merge, keeping what is in the app.
  await dialog.locator('[data-ws-file]').setInputFiles(archive);
  await dialog.locator('.ws-restore-summary').waitFor();
  assert.ok(await page.evaluate(() => window.__statuses.includes('Checking the backup…')));
  assert.ok((await dialog.locator('.ws-restore-summary').textContent()).startsWith(`Quillmark backup ${today}.zip, exported `));
  const existing = await dialog.locator('.ws-restore-existing').textContent();
  assert.ok(existing.startsWith('Already in the app: 1 trade') && existing.endsWith(' New: 1 trade.'), existing);
  assert.ok(await dialog.locator('input[value="keep"]').isChecked());
  assert.equal(await page.evaluate(() => document.activeElement.value), 'keep');
  await screenshot(page, 'workspace-restore-confirm-1500');
  await dialog.getByRole('button', { name: 'Import', exact: true }).click();
  await waitStatus(page, 'backup', 'Added ', 'startsWith');
  const merged = await statusOf(dialog, 'backup').textContent();
  assert.ok(merged.startsWith('Added 1 trade') && merged.includes(' Kept 1 trade'), merged);
  assert.deepEqual(await readTrades(page), ['CL', 'ES', 'NQ']);
  assert.ok(await dialog.getByRole('button', { name: 'Export all data' }).isVisible());

  // Replace with the same file: the page starts again on the backup's trades and layout.
  await dialog.locator('[data-ws-file]').setInputFiles(archive);
  await dialog.locator('.ws-restore-summary').waitFor();
  await dialog.locator('input[value="replace"]').check();
  const reloaded = page.waitForEvent('load');
  await dialog.getByRole('button', { name: 'Import', exact: true }).click();
  await reloaded;
  assert.ok((await page.evaluate(() => window.__statuses)).includes('Imported 2 trades, 1 screenshot, 5 goals. Restarting…'));
  await waitInPage(page, () => typeof desktop === 'object' && document.querySelector('.dashboard-grid'));
  assert.deepEqual(await readTrades(page), ['ES', 'NQ']);
  assert.ok(fs.existsSync(path.join(host.dataDir, 'quillmark.before-restore.sqlite3')));
  const stored = JSON.parse(await page.evaluate(() => localStorage.getItem('quillmark.dashboard.v1')));
  assert.deepEqual(stored.rows, [['calendar']]);
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

test('a damaged file changes nothing; Cancel discards a staged backup', async (t) => {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'qm-home-'));
  t.after(() => fs.rmSync(home, { recursive: true, force: true }));
  const { page, problems } = await openApp(t, { prepare: twoTrades, env: { HOME: home }, init: [fakeCommands({})] });
  await waitInPage(page, () => document.querySelector('.dashboard-grid'));
  const dialog = await openWorkspace(page);
  const input = dialog.locator('[data-ws-file]');
  const random = Buffer.alloc(1000);
  for (let i = 0; i < random.length; i++) random[i] = (i * 7919 + 13) % 251;
  await input.setInputFiles({ name: 'b.zip', mimeType: 'application/zip', buffer: random });
  await waitStatus(page, 'backup', 'This file is not a Quillmark backup');
  assert.ok(await dialog.getByRole('button', { name: 'Restore from backup…' }).isVisible());
  assert.equal(await input.evaluate((el) => el.value), '');
  assert.deepEqual(await readTrades(page), ['ES', 'NQ']);

  // A real backup, then Cancel.
  await dialog.getByRole('button', { name: 'Export all data' }).click();
  await waitStatus(page, 'backup', 'Exported ', 'startsWith');
  await input.setInputFiles(path.join(home, 'Downloads', `Quillmark backup ${dayKey(0)}.zip`));
  await dialog.locator('.ws-restore-summary').waitFor();
  assert.ok((await dialog.locator('.ws-restore-existing').textContent()).endsWith('Nothing new to add.'));
  await dialog.locator('[data-act="ws-restore-cancel"]').click();
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Restore from backup…');
  await waitInPage(page, () => window.__fakeCalls.some((c) => c.command === 'discard_backup'));
  assert.equal(await statusOf(dialog, 'backup').textContent(), '');
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

test('reset after typing the word: the page starts again at first-run setup', async (t) => {
  const { page, host, problems } = await openApp(t, { prepare: twoTrades, init: [STATUSES] });
  await waitInPage(page, () => document.querySelector('.dashboard-grid'));
  const dialog = await openWorkspace(page);
  await dialog.getByRole('button', { name: 'Clear all data…' }).click();
  const word = dialog.getByLabel('Type RESET to confirm');
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Type RESET to confirm');
  const go = dialog.getByRole('button', { name: 'Delete everything and restart' });
  assert.ok(await go.isDisabled());
  await word.fill('RESETX');
  assert.ok(await go.isDisabled());
  await word.fill(' reset ');
  assert.ok(await go.isEnabled());
  await screenshot(page, 'workspace-reset-1500');
  const reloaded = page.waitForEvent('load');
  await word.press('Enter');
  await reloaded;
  const statuses = await page.evaluate(() => window.__statuses);
  assert.ok(statuses.includes('Done. Restarting…'), JSON.stringify(statuses));
  await waitInPage(page, () => document.querySelector('#onboarding[open]'));
  assert.ok(fs.existsSync(path.join(host.dataDir, 'quillmark.before-reset.sqlite3')));
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

// Two days of this month: the larger +500, the other a fifth of it; and a calendar-led layout.
function calendarMonth(dataDir) {
  pastFirstRun(dataDir);
  const first = new Date();
  const day = (n) => `${first.getFullYear()}-${String(first.getMonth() + 1).padStart(2, '0')}-${String(n).padStart(2, '0')}`;
  cli(dataDir, 'add_manual_trade', { trade: { date: day(1), time: '10:00', symbol: 'ES', side: 'Long', netPnl: 500, setup: 'Breakout' } });
  cli(dataDir, 'add_manual_trade', {
    trade: { date: day(2), time: '10:00', symbol: 'NQ', side: 'Long', netPnl: 100, setup: '<img src=x onerror=__pwned=2>' },
  });
}

const STORED = `if (!sessionStorage.getItem('seeded')) {
  sessionStorage.setItem('seeded', '1');
  localStorage.setItem('quillmark.dashboard.v1', JSON.stringify({ version: 2, layout: null,
    widgets: ['strategies', 'calendar'], rows: [['strategies'], ['calendar']], heights: { strategies: 'normal', calendar: 'normal' },
    sidebarWidgets: [], calendarTone: 'loud', calendarColors: { pos: '#12345', neg: '#ef8993' } }));
}`;

const REVIEW = fakeCommands({
  dashboard: 'const r = await bridge.invoke("dashboard", args); r.reviewTrades = [{ pnl: null }, { pnl: 4 }, { pnl: -2 }]; return r;',
});

test('heading notice, calendar panel and colours, hidden strategies', async (t) => {
  const { page, problems } = await openApp(t, { prepare: calendarMonth, init: [STORED, REVIEW] });
  await waitInPage(page, () => document.querySelector('.dashboard-grid .widget-calendar .cal-grid'));
  // The P&L check's notice; the journal reminder may stand beside it.
  assert.equal(await page.locator('.attention-item.is-warning .attention-text').textContent(),
    '1 trade needs a P&L check before counting in totals, and 2 more are missing details');
  await page.locator('.attention-item.is-warning').getByRole('button', { name: 'Review' }).waitFor();
  assert.deepEqual(await page.evaluate(() => [prefs.calendarTone, prefs.calendarColors.pos]), ['standard', '#76dab3']);
  assert.equal(await page.locator('.workspace-tools').getAttribute('aria-label'), 'Dashboard filters and layout');
  assert.equal((await page.locator('.workspace-customize').textContent()).trim(), '⊞ Customize');

  // The calendar's gear near the window's bottom opens its panel above it, inside the window.
  const gear = page.locator('.widget-calendar .widget-gear');
  const panel = page.locator('#calendar-settings');
  // Scroll until the gear stays near the bottom, then open its panel. A late redraw can still
  // grow the page or scroll it back; when one moved the gear away from the bottom while the
  // panel opened, the panel rightly opens below it, so the panel is closed and opened again.
  let box;
  for (let attempt = 0; attempt < 3; attempt++) {
    await waitInPage(page, () => {
      const g = document.querySelector('.widget-calendar .widget-gear').getBoundingClientRect();
      if (g.bottom < window.innerHeight - 100) window.scrollBy(0, g.bottom - (window.innerHeight - 60));
      return g.bottom >= window.innerHeight - 100;
    });
    await gear.hover();
    await gear.click();
    await panel.waitFor();
    box = await page.evaluate(() => {
      const p = document.getElementById('calendar-settings').getBoundingClientRect();
      const g = document.querySelector('.widget-calendar .widget-gear').getBoundingClientRect();
      return { top: p.top, bottom: p.bottom, left: p.left, right: p.right, gearTop: g.top, gearBottom: g.bottom,
        w: innerWidth, h: innerHeight };
    });
    if (box.gearBottom >= box.h - 100) break;
    // The gear closes its own panel; a click elsewhere could land on a strategy card and open its chart.
    await gear.click();
    await waitInPage(page, () => document.getElementById('calendar-settings').hidden);
  }
  assert.ok(box.bottom <= box.gearTop, `panel ${JSON.stringify(box)} opens above the gear`);
  assert.ok(box.top >= 8 && box.left >= 8 && box.right <= box.w - 8 && box.bottom <= box.h - 8, JSON.stringify(box));
  assert.equal(await page.evaluate(() => document.activeElement.closest('#calendar-settings') !== null), true);
  await screenshot(page, 'workspace-calendar-panel-1500');

  // Stronger colour on bigger days: 1.00 for the month's largest day, 0.48 for a fifth of it.
  await panel.getByLabel('Stronger colour on bigger days').check();
  await waitInPage(page, () => document.querySelector('.cal-colors.scaled'));
  const strengths = await page.evaluate(() => Array.from(document.querySelectorAll('.cal-cell.profit-day'))
    .map((c) => c.style.getPropertyValue('--strength')));
  assert.deepEqual(strengths, ['1.00', '0.48']);
  assert.ok(await page.locator('#calendar-settings').isVisible(), 'the panel stays open');
  await gear.click();
  await waitInPage(page, () => document.getElementById('calendar-settings').hidden);

  // Hiding every strategy.
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.locator('.widget-strategies').hover();
  await page.locator('.widget-strategies .widget-gear').click();
  const boxes = page.locator('#strategies-settings [data-act="ws-strategy-visible"]');
  assert.equal(await boxes.count(), 2);
  await boxes.nth(0).uncheck();
  await boxes.nth(1).uncheck();
  await waitInPage(page, () => /All strategies are hidden/.test(document.querySelector('.widget-strategies .widget-body').textContent));
  assert.equal(await page.locator('.widget-strategies .widget-empty').textContent(),
    'All strategies are hidden. Choose which to show in the widget settings.');
  assert.equal(await page.evaluate(() => state.data.strategyOverview.length), 2, 'the strategies themselves stay listed');
  await page.locator('#strategies-settings').getByRole('button', { name: 'Show all' }).click();
  await waitInPage(page, () => document.querySelectorAll('.widget-strategies .strat-card').length === 2);
  await screenshot(page, 'workspace-strategies-1500');
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(await inlineHandlers(page), []);
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

test('hostile names stay text; narrow window; panels without a fade under reduced motion', async (t) => {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'qm-home-'));
  t.after(() => fs.rmSync(home, { recursive: true, force: true }));
  const hostileName = '"><img src=x onerror=__pwned=1>';
  assert.equal(hostileName.length, 31);
  const { page, problems } = await openApp(t, {
    width: 390, height: 844, reducedMotion: 'reduce', env: { HOME: home },
    prepare: (dir) => {
      calendarMonth(dir);
      cli(dir, 'save_user_setting', { key: 'displayName', value: hostileName });
    },
  });
  await waitInPage(page, () => document.querySelector('.dashboard-grid'));
  assert.equal(await page.locator('.qx-sidebar .qx-user strong').textContent(), hostileName);
  assert.ok(!(await page.locator('.qx-greeting').isVisible()), 'no greeting under 720 px');

  const dialog = await page.evaluate(() => { showWorkspaceSettings(); return true; }) && page.locator('#workspace-dialog');
  assert.equal(await dialog.locator('#ws-name').inputValue(), hostileName);
  const columns = await page.evaluate(() => new Set(Array.from(document.querySelectorAll('.ws-link')).map((el) => el.getBoundingClientRect().left)).size);
  assert.equal(columns, 1, 'one column of link cards');
  await dialog.getByRole('button', { name: 'Export all data' }).click();
  await waitStatus(page, 'backup', 'Exported ', 'startsWith');
  const archive = path.join(home, 'Downloads', `Quillmark backup ${dayKey(0)}.zip`);
  await dialog.locator('[data-ws-file]').setInputFiles({
    name: '"><img src=x onerror=__pwned=3>.zip', mimeType: 'application/zip', buffer: fs.readFileSync(archive),
  });
  await dialog.locator('.ws-restore-summary').waitFor();
  assert.ok((await dialog.locator('.ws-restore-summary').textContent()).startsWith('"><img src=x onerror=__pwned=3>.zip, exported '));
  await screenshot(page, 'workspace-dialog-390');
  await dialog.locator('[data-act="ws-restore-cancel"]').click();
  await page.keyboard.press('Escape');
  await waitInPage(page, () => !document.querySelector('#workspace-dialog[open]'));

  // Under reduced motion a panel opens without its fade.
  await page.locator('.widget-calendar .widget-gear').click();
  await page.locator('#calendar-settings').waitFor();
  assert.equal(await page.evaluate(() => document.getElementById('calendar-settings').getAnimations().length), 0);
  await screenshot(page, 'workspace-dashboard-390');
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(await inlineHandlers(page), []);
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});
