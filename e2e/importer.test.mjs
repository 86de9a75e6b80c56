// The "Add trades" dialog in a real browser against the real backend: files go in through the
// dialog's file input as a user's choice would, every step is walked with the dialog's own
// controls, and what was stored is asked of the backend afterwards.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { openApp, screenshot, waitInPage, fakeCommands } from './app.mjs';
import { buildDir } from './host.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const fixture = (name) => path.join(root, 'tests', 'fixtures', 'importer', name);

// Pieces of the import that come with their own areas: a test of what needs one waits for it.
const has = (...files) => files.every((f) => fs.existsSync(path.join(root, f)));
const undoBuilt = has('core/src/import/undo.h');
const fillsBuilt = has('core/src/import/fills.h', 'tests/fixtures/brokers/ninjatrader-executions.csv');
const duplicatesBuilt = has('core/src/import/duplicates.h');
const costsBuilt = has('core/src/import/settlement.h');

async function bootedApp(t, options = {}) {
  const app = await openApp(t, options);
  // A fresh workspace opens its first-run setup after the first full draw; the importer is opened
  // over it only once that has happened, so the setup never lands on top of the importer.
  await waitInPage(app.page, () => window.state && state.data && ob.checked);
  return app;
}

async function openDialog(page, tab) {
  await page.evaluate((which) => openImporter(which), tab);
  await waitInPage(page, () => document.getElementById('importer-dialog')?.open);
}

const dialog = (page) => page.locator('#importer-dialog');
const status = (page) => page.locator('#importer-dialog .imp-status');

// Waits until the status line reads `text` and no command is running.
async function settled(page, text) {
  // A preview can take a while on a busy machine: wait longer than for a redraw.
  await page.waitForFunction((want) => {
    const d = document.getElementById('importer-dialog');
    const s = d && d.querySelector('.imp-status');
    return s && s.textContent === want && !d.hasAttribute('aria-busy');
  }, text, { timeout: 30000 });
}

async function chooseFile(page, file) {
  await page.locator('#importer-dialog input[type=file]').setInputFiles(file);
}

// A file of `size` bytes in a temporary folder, written from repeated `chunk()` texts.
function bigFile(t, name, size, chunk) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qm-import-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const file = path.join(dir, name);
  const fd = fs.openSync(file, 'w');
  let written = 0;
  while (written < size) {
    const piece = Buffer.from(chunk(written));
    const part = piece.subarray(0, Math.min(piece.length, size - written));
    fs.writeSync(fd, part);
    written += part.length;
  }
  fs.closeSync(fd);
  return file;
}

// What the backend holds now, asked through the page's own transport.
function storedTrades(page) {
  return page.evaluate(async () => {
    const snap = await desktop.invoke('dashboard', { accountId: 'all' });
    return snap.accounts.reduce((sum, a) => sum + a.tradeCount, 0);
  });
}

function settings(page) {
  return page.evaluate(async () => (await desktop.invoke('dashboard', { accountId: 'all' })).settings);
}

// Saves the dialog at the wide window and again at a narrow one.
async function shots(page, name) {
  await screenshot(page, `importer-${name}-1500`);
  await page.setViewportSize({ width: 700, height: 900 });
  await screenshot(page, `importer-${name}-700`);
  await page.setViewportSize({ width: 1500, height: 900 });
}

test('the dialog opens on the file tab with its steps, and nothing closes it while an import runs', async (t) => {
  const { page, problems } = await bootedApp(t, {
    init: [fakeCommands({ import_commit: 'await new Promise((r) => { window.__releaseCommit = r; }); return bridge.invoke("import_commit", args);' })],
  });
  await openDialog(page);
  const look = await page.evaluate(() => {
    const d = document.getElementById('importer-dialog');
    return {
      classes: d.className,
      eyebrow: d.querySelector('.eyebrow').textContent,
      title: d.querySelector('h2').textContent,
      labelledBy: document.getElementById(d.getAttribute('aria-labelledby')).textContent,
      tablist: d.querySelector('[role=tablist]').getAttribute('aria-label'),
      tabs: [...d.querySelectorAll('[role=tab]')].map((b) => [b.textContent, b.getAttribute('aria-selected')]),
      focused: document.activeElement.textContent,
      steps: [...d.querySelectorAll('.imp-step')].map((s) => s.textContent),
      current: d.querySelector('[aria-current=step]').textContent,
      drop: d.querySelector('.imp-drop').textContent,
      buttons: [...d.querySelectorAll('.imp-actions button')].map((b) => [b.textContent, b.disabled]),
      close: d.querySelector('.imp-close').getAttribute('aria-label'),
      width: d.offsetWidth,
    };
  });
  assert.deepEqual(look, {
    classes: 'widget-detail-dialog importer-dialog',
    eyebrow: 'ADD TRADES',
    title: 'Import from your broker',
    labelledBy: 'Import from your broker',
    tablist: 'How to add trades',
    tabs: [['Import file', 'true'], ['Enter manually', 'false']],
    focused: 'Import file',
    steps: ['1Upload', '2Map columns', '3Review', '4Done'],
    current: '1Upload',
    drop: 'Drop your export file here or choose one' +
      'CSV, Excel (.xlsx, .xls) or a MetaTrader 5 report. MT4/MT5, IBKR, Tradovate, TradeStation, NinjaTrader, Binance and most broker exports. Up to 50 MB.',
    buttons: [['Cancel', false], ['Continue', true]],
    close: 'Close',
    width: 820,
  });
  await shots(page, 'upload');

  // The arrow keys switch tabs; the title follows.
  await page.keyboard.press('ArrowRight');
  assert.equal(await dialog(page).locator('h2').textContent(), 'Enter a trade manually');
  await page.keyboard.press('ArrowLeft');
  assert.equal(await dialog(page).locator('h2').textContent(), 'Import from your broker');

  // Escape and the backdrop close an idle dialog.
  await page.keyboard.press('Escape');
  await waitInPage(page, () => !document.getElementById('importer-dialog').open);
  await openDialog(page);
  await page.mouse.click(20, 20);
  await waitInPage(page, () => !document.getElementById('importer-dialog').open);

  // While the commit is held back neither Escape, the backdrop nor the close button ends it.
  await openDialog(page);
  await chooseFile(page, fixture('aapl-two-rows.csv'));
  await settled(page, 'All required columns were recognised.');
  await dialog(page).getByRole('button', { name: 'Continue' }).click();
  await dialog(page).getByRole('button', { name: 'Import 2 trades' }).click();
  await waitInPage(page, () => typeof window.__releaseCommit === 'function');
  assert.equal(await status(page).textContent(), 'Importing…');
  for (let i = 0; i < 3; i += 1) await page.keyboard.press('Escape');
  await page.mouse.click(20, 20);
  assert.equal(await dialog(page).locator('.imp-close').isDisabled(), true);
  assert.equal(await page.evaluate(() => document.getElementById('importer-dialog').open), true);
  await page.evaluate(() => window.__releaseCommit());
  await waitInPage(page, () => document.querySelector('#importer-dialog .imp-done'));
  await page.keyboard.press('Escape');
  await waitInPage(page, () => !document.getElementById('importer-dialog').open);
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

// Walks a file that needs no matching from the file input to the Done step.
async function importStraight(page, file, button) {
  await chooseFile(page, file);
  await settled(page, 'All required columns were recognised.');
  await dialog(page).getByRole('button', { name: 'Continue' }).click();
  await dialog(page).getByRole('button', { name: button }).click();
  await waitInPage(page, () => document.querySelector('#importer-dialog .imp-done'));
}

test('a two-row file goes straight to Review and imports; only the first import is remembered', async (t) => {
  const { page, problems } = await bootedApp(t);
  // The account setup that follows a first import has tests of its own.
  await page.evaluate(() => { window.afterImporterClosed = (created, then) => { if (then) then(); }; });
  await openDialog(page);
  await chooseFile(page, fixture('aapl-two-rows.csv'));
  await settled(page, 'All required columns were recognised.');
  assert.equal(await dialog(page).locator('.imp-drop span').textContent(), '2 rows found');
  assert.equal(await dialog(page).locator('.imp-drop strong').textContent(), 'aapl-two-rows.csv');
  await shots(page, 'file-read');

  await dialog(page).getByRole('button', { name: 'Continue' }).click();
  await settled(page, '');
  const review = await page.evaluate(() => {
    const d = document.getElementById('importer-dialog');
    return {
      current: d.querySelector('[aria-current=step]').textContent,
      tiles: [...d.querySelectorAll('.imp-tile')].map((x) => [x.querySelector('strong').textContent, x.querySelector('span').textContent]),
      head: [...d.querySelectorAll('.imp-table th')].map((x) => x.textContent),
      rows: [...d.querySelectorAll('.imp-table tbody tr')].map((r) => [...r.cells].map((c) => c.textContent)),
      tableLabel: d.querySelector('.imp-table').getAttribute('aria-label'),
      buttons: [...d.querySelectorAll('.imp-actions button')].map((b) => [b.textContent, b.disabled]),
      picker: !!d.querySelector('[data-account-picker]'),
    };
  });
  assert.deepEqual(review, {
    current: '3Review',
    tiles: [['2', 'trades ready'], ['0', 'rows skipped'], ['0', 'duplicates']],
    head: ['Date', 'Symbol', 'Side', 'Qty', 'Entry', 'Exit', 'Gross P&L', 'Net P&L'],
    rows: [
      ['2024-03-04 09:30:00', 'AAPL', 'Long', '10', '100', '101', review.rows[0][6], '+$10.00'],
      ['2024-03-04 10:00:00', 'AAPL', 'Short', '5', '50', '49', review.rows[1][6], '+$5.00'],
    ],
    tableLabel: 'First trades in the file',
    buttons: [['Back', false], ['Import 2 trades', false]],
    picker: false,
  });
  await shots(page, 'review');

  await dialog(page).getByRole('button', { name: 'Import 2 trades' }).click();
  await waitInPage(page, () => document.querySelector('#importer-dialog .imp-done'));
  const done = await page.evaluate(() => {
    const d = document.getElementById('importer-dialog');
    return {
      heading: d.querySelector('.imp-done h3').textContent,
      text: d.querySelector('.imp-done p').textContent,
      buttons: [...d.querySelectorAll('.imp-actions button')].map((b) => b.textContent),
      focused: document.activeElement.textContent,
      steps: [...d.querySelectorAll('.imp-step-dot')].map((s) => s.textContent),
    };
  });
  assert.deepEqual(done, {
    heading: '2 trades imported',
    text: 'Saved to your local Quillmark data.',
    buttons: ['Undo import', 'Done', 'Journal these trades'],
    focused: 'Journal these trades',
    steps: ['✓', '✓', '✓', '4'],
  });
  assert.equal(await storedTrades(page), 2);
  assert.equal(await page.evaluate(() => state.data.accounts.reduce((s, a) => s + a.tradeCount, 0)), 2, 'snapshot refreshed');
  assert.equal(await page.evaluate(() => shotState.loaded), false);
  const first = (await settings(page)).firstImport;
  assert.match(first, /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/);
  await page.waitForTimeout(900); // the tick's pop and ring
  await shots(page, 'done');

  // "Done" closes; a later import into a workspace that has trades leaves the time alone.
  await dialog(page).getByRole('button', { name: 'Done' }).click();
  await waitInPage(page, () => !document.getElementById('importer-dialog').open);
  await openDialog(page);
  assert.equal(await dialog(page).locator('.imp-drop strong').textContent(), 'Drop your export file here or choose one', 'a fresh start');
  // Dates that read both ways: the import waits for the answer.
  await chooseFile(page, fixture('day-or-month.csv'));
  await settled(page, 'All required columns were recognised.');
  await dialog(page).getByRole('button', { name: 'Continue' }).click();
  await settled(page, '');
  const question = () => page.evaluate(() => {
    const d = document.getElementById('importer-dialog');
    const group = d.querySelector('.imp-date');
    return {
      text: [...group.querySelectorAll('p')].map((p) => p.textContent),
      choices: [...group.querySelectorAll('label')].map((l) => [l.textContent.trim(), l.querySelector('input').checked]),
      button: [d.querySelector('[data-act=import]').textContent, d.querySelector('[data-act=import]').disabled],
    };
  });
  assert.deepEqual(await question(), {
    text: [
      'Every date in this file could be read two ways, so Quillmark asks once and remembers the answer.',
      'Is 03/04/2024 March 4 or April 3?',
      'Choose one to continue. Quillmark remembers it for files like this.',
    ],
    choices: [['March 4 (month first)', false], ['April 3 (day first)', false]],
    button: ['Import 2 trades', true],
  });
  await shots(page, 'date-question');
  await dialog(page).getByLabel('April 3 (day first)').check();
  await settled(page, '');
  const answered = await question();
  assert.deepEqual(answered.choices, [['March 4 (month first)', false], ['April 3 (day first)', true]]);
  assert.deepEqual(answered.button, ['Import 2 trades', false]);
  assert.equal(answered.text.length, 2, 'the reminder is gone');
  assert.equal(await dialog(page).locator('.imp-table tbody tr td').first().textContent(), '2024-04-03 09:30');
  await dialog(page).getByRole('button', { name: 'Import 2 trades' }).click();
  await waitInPage(page, () => document.querySelector('#importer-dialog .imp-done'));
  assert.equal(await storedTrades(page), 4);
  assert.equal((await settings(page)).firstImport, first);
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

test('files the page or the backend refuses: size, type, and PDF statements with export help', async (t) => {
  const { page, problems } = await bootedApp(t, { init: [fakeCommands({})] });
  await openDialog(page);
  const sent = () => page.evaluate(() => window.__fakeCalls.filter((c) => c.command.startsWith('import_') && c.command !== 'import_fields')
    .map((c) => c.command));

  // A 60 MB file is refused before anything is read or sent.
  await chooseFile(page, bigFile(t, 'huge.csv', 60 * 1024 * 1024, () => 'x,'.repeat(4096)));
  await settled(page, 'huge.csv: The file is larger than the 50 MB import limit.');
  assert.equal(await page.evaluate(() => document.querySelector('#importer-dialog .imp-status').classList.contains('error')), true);
  await chooseFile(page, { name: 'notes.docx', mimeType: 'application/octet-stream', buffer: Buffer.from('PK\x03\x04') });
  await settled(page, 'notes.docx: This file type can’t be imported. Export as CSV, HTML or XLSX.');
  assert.deepEqual(await sent(), []);
  await shots(page, 'refused-type');

  // A PDF goes to the backend, which refuses it with the platform its name suggests.
  await chooseFile(page, { name: 'MT5 report.pdf', mimeType: 'application/pdf', buffer: Buffer.from('%PDF-1.7\n%\xe2\xe3\n') });
  await waitInPage(page, () => document.querySelector('#importer-dialog .imp-refusal'));
  const refusal = () => page.evaluate(() => {
    const r = document.querySelector('#importer-dialog .imp-refusal');
    const help = r.querySelector('details');
    return {
      role: r.getAttribute('role'),
      message: r.querySelector('p').textContent,
      open: help.open,
      summary: help.querySelector('summary').textContent,
      items: [...help.querySelectorAll('li strong')].map((s) => s.textContent),
      help: help.querySelector('p, li')?.textContent,
      wordMark: help.querySelector('b.qx-word')?.innerHTML,
      continue: document.querySelector('#importer-dialog [data-act=continue]').disabled,
    };
  });
  assert.deepEqual(await refusal(), {
    role: 'alert',
    message: 'PDF statements can\'t be imported reliably. Export as CSV or Excel instead.',
    open: true,
    summary: 'How to export from MetaTrader 4/5',
    items: [],
    help: 'In the terminal, open Account History, right-click and save the report, then export it as CSV. You map its columns once.',
    wordMark: undefined,
    continue: true,
  });
  assert.deepEqual(await sent(), ['import_read_file']);
  await shots(page, 'refused-mt5-pdf');

  await chooseFile(page, { name: 'statement.pdf', mimeType: 'application/pdf', buffer: Buffer.from('%PDF-1.4\n') });
  await waitInPage(page, () => document.querySelector('#importer-dialog .imp-refusal summary')?.textContent === 'How to export from your platform');
  const general = await refusal();
  assert.equal(general.open, false);
  assert.deepEqual(general.items, ['Tradovate:', 'MetaTrader 4/5:', 'TradingView:', 'NinjaTrader:', 'Other:']);
  assert.equal(general.wordMark, 'quill<span>mark</span>');
  await dialog(page).locator('.imp-refusal summary').click();
  await shots(page, 'refused-pdf-help');
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

test('columns that need matching, and a workbook with two sheets', async (t) => {
  const { page, problems } = await bootedApp(t);
  await openDialog(page);
  await chooseFile(page, fixture('two-weeks.xlsx'));
  await settled(page, 'Some columns need matching in the next step.');
  assert.equal(await dialog(page).locator('.imp-drop span').textContent(), '7 columns found');
  await dialog(page).getByRole('button', { name: 'Continue' }).click();
  const grid = () => page.evaluate(() => {
    const d = document.getElementById('importer-dialog');
    return {
      current: d.querySelector('[aria-current=step]').textContent,
      sheet: d.querySelector('[data-sheet-picker]') && [...d.querySelector('[data-sheet-picker]').options].map((o) => [o.textContent, o.selected]),
      sheetLabel: d.querySelector('.imp-sheet > span')?.textContent,
      help: d.querySelector('.imp-help-text').textContent,
      fields: [...d.querySelectorAll('.imp-map-grid label')].map((l) => [
        l.querySelector('span').textContent,
        l.querySelector('select').selectedOptions[0].textContent,
      ]),
      options: [...d.querySelector('.imp-map-grid select').options].map((o) => o.textContent),
    };
  });
  assert.deepEqual(await grid(), {
    current: '2Map columns',
    sheet: [['Week 1', true], ['Week 2', false]],
    sheetLabel: 'Sheet',
    help: 'Match your file’s columns to Quillmark fields. Required fields are marked. Leave the rest as “Not in file”.',
    fields: [
      ['Date / Time* (required)', 'Not in file'],
      ['Symbol* (required)', 'Not in file'],
      ['Side* (required)auto-detected', 'Side'],
      ['Lots / Qtyauto-detected', 'Size'],
      ['Entry Price* (required)', 'Not in file'],
      ['Exit Price* (required)', 'Not in file'],
      ['Fees', 'Not in file'],
      ['Net P&L', 'Not in file'],
      ['Stop', 'Not in file'],
      ['Target', 'Not in file'],
    ],
    options: ['Not in file', 'When', 'Product', 'Side', 'Size', 'Avg In', 'Avg Out', 'Net'],
  });
  await shots(page, 'mapping');

  // The other sheet is read and its columns proposed afresh.
  await dialog(page).locator('[data-sheet-picker]').selectOption('Week 2');
  await waitInPage(page, () => !document.getElementById('importer-dialog').hasAttribute('aria-busy') &&
    document.querySelector('#importer-dialog [data-sheet-picker]')?.value === 'Week 2');
  assert.deepEqual((await grid()).sheet, [['Week 1', false], ['Week 2', true]]);

  const pick = (label, column) => dialog(page).getByLabel(label).selectOption(column);
  await pick('Date / Time', 'When');
  await pick('Symbol', 'Product');
  await pick('Entry Price', 'Avg In');
  await pick('Exit Price', 'Avg Out');
  await pick('Net P&L', 'Net');
  await dialog(page).getByRole('button', { name: 'Review trades' }).click();
  await settled(page, '');
  const review = await page.evaluate(() => ({
    rows: [...document.querySelectorAll('#importer-dialog .imp-table tbody tr')].map((r) => [...r.cells].slice(0, 3).map((c) => c.textContent)),
    button: document.querySelector('#importer-dialog [data-act=import]').textContent,
  }));
  assert.deepEqual(review, {
    rows: [['2024-04-08 09:45', 'MNQ', 'Long'], ['2024-04-09 11:20', 'MNQ', 'Long'], ['2024-04-10 14:02', 'MNQ', 'Short']],
    button: 'Import 3 trades',
  });
  await shots(page, 'mapped-review');

  // Back returns to the matching step with the chosen columns kept.
  await dialog(page).getByRole('button', { name: 'Back' }).click();
  assert.equal((await grid()).fields[1][1], 'Product');
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

test('a hostile file: header and symbol show as text through every step and nothing runs', async (t) => {
  const { page, problems } = await bootedApp(t);
  const dialogs = [];
  page.on('dialog', (d) => { dialogs.push(d.message()); d.dismiss(); });
  const header = '<img src=x onerror="window.__pwned=1">';
  const symbol = '\');alert(1)//';
  const hostileName = '"><img src=x onerror=window.__pwned=2>.csv';
  await openDialog(page);
  await chooseFile(page, { name: hostileName, mimeType: 'text/csv', buffer: fs.readFileSync(fixture('hostile.csv')) });
  await settled(page, 'Some columns need matching in the next step.');
  assert.equal(await dialog(page).locator('.imp-drop strong').textContent(), hostileName);
  await dialog(page).getByRole('button', { name: 'Continue' }).click();
  const options = await dialog(page).getByLabel('Exit Price').locator('option').allTextContents();
  assert.deepEqual(options.slice(-1), [header]);
  await dialog(page).getByLabel('Exit Price').selectOption(header);
  await shots(page, 'hostile-mapping');
  await dialog(page).getByRole('button', { name: 'Review trades' }).click();
  await settled(page, '');
  // The import upper-cases symbols; the text is shown as the backend read it, never run.
  assert.equal(await dialog(page).locator('.imp-table tbody td').nth(1).textContent(), symbol.toUpperCase());
  await shots(page, 'hostile-review');
  await dialog(page).getByRole('button', { name: 'Import 1 trade' }).click();
  await waitInPage(page, () => document.querySelector('#importer-dialog .imp-done'));
  assert.equal(await dialog(page).locator('.imp-done h3').textContent(), '1 trade imported');
  const stored = await page.evaluate(async () => (await desktop.invoke('read_trades', { accountId: 'all' })));
  assert.equal(JSON.stringify(stored).includes(JSON.stringify(symbol.toUpperCase()).slice(1, -1)), true, 'the symbol is stored as read');
  await page.waitForTimeout(200);
  const ran = await page.evaluate(() => ({
    marker: window.__pwned,
    images: document.querySelectorAll('#importer-dialog img').length,
  }));
  assert.deepEqual(ran, { marker: undefined, images: 0 });
  assert.deepEqual(dialogs, []);
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

test('the account an import goes to, and what the dialog hands over when it closes', async (t) => {
  const { page, problems } = await bootedApp(t);
  await page.evaluate(() => {
    window.handedOver = [];
    window.afterImporterClosed = (created, then) => { handedOver.push({ created, then: typeof then }); if (then) then(); };
    window.quizzes = 0;
    window.launchQuiz = () => { quizzes += 1; };
  });

  // The first import makes the workspace's first account, which the account setup is told of.
  await openDialog(page);
  await importStraight(page, fixture('aapl-two-rows.csv'), 'Import 2 trades');
  const accounts = await page.evaluate(() => state.data.accounts.map((a) => [a.id, a.tradeCount]));
  assert.equal(accounts.length, 1);
  await dialog(page).getByRole('button', { name: 'Done' }).click();
  await waitInPage(page, () => handedOver.length === 1);
  assert.deepEqual(await page.evaluate(() => handedOver), [{ created: [accounts[0][0]], then: 'object' }]);

  // With one account there is nothing to choose; with two the picker names both.
  await openDialog(page);
  await chooseFile(page, fixture('day-or-month.csv'));
  await settled(page, 'All required columns were recognised.');
  await dialog(page).getByRole('button', { name: 'Continue' }).click();
  await settled(page, '');
  assert.equal(await dialog(page).locator('[data-account-picker]').count(), 0);
  await dialog(page).getByRole('button', { name: 'Close' }).click();

  const topstep = await page.evaluate(async () => {
    const reply = await desktop.invoke('create_account', { name: 'Topstep 50K', startingBalance: 50000 });
    await refreshSnapshot();
    return reply.accountId;
  });
  await openDialog(page);
  await chooseFile(page, fixture('day-or-month.csv'));
  await settled(page, 'All required columns were recognised.');
  await dialog(page).getByRole('button', { name: 'Continue' }).click();
  await settled(page, '');
  const picker = dialog(page).getByLabel('Import into');
  const names = await picker.locator('option').allTextContents();
  assert.deepEqual([names[0], names.slice(1).sort()], ['Default account', ['Account 1', 'Topstep 50K']]);
  assert.equal(await picker.inputValue(), '');
  await picker.selectOption({ label: 'Topstep 50K' });
  await settled(page, '');
  await dialog(page).getByLabel('March 4 (month first)').check();
  await settled(page, '');
  assert.equal(await dialog(page).getByLabel('Import into').inputValue(), topstep);
  await shots(page, 'review-accounts');
  await dialog(page).getByRole('button', { name: 'Import 2 trades' }).click();
  await waitInPage(page, () => document.querySelector('#importer-dialog .imp-done'));
  const counts = await page.evaluate(() => Object.fromEntries(state.data.accounts.map((a) => [a.name, a.tradeCount])));
  assert.deepEqual(counts, { 'Account 1': 2, 'Topstep 50K': 2 });

  // "Journal these trades" closes first, then opens the journal flow.
  await dialog(page).getByRole('button', { name: 'Journal these trades' }).click();
  await waitInPage(page, () => handedOver.length === 3);
  assert.deepEqual(await page.evaluate(() => [handedOver[1], handedOver[2], quizzes]),
    [{ created: [], then: 'object' }, { created: [], then: 'function' }, 1]);
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

const manualOnMain = await (async () => {
  // add_manual_trade comes with the manual trades of the trades area.
  const src = path.join(root, 'desktop', 'src', 'commands');
  return fs.readdirSync(src).some((f) => fs.readFileSync(path.join(src, f), 'utf8').includes('"add_manual_trade"'));
})();

test('the manual tab checks the form, adds a trade and keeps what the next one needs', {
  skip: manualOnMain ? false : 'the add_manual_trade command is not built yet',
}, async (t) => {
  const { page, problems } = await bootedApp(t);
  await page.evaluate(() => {
    window.journalled = [];
    window.openJournalCard = (row) => journalled.push(row);
  });
  await openDialog(page, 'manual');
  const form = await page.evaluate(() => {
    const d = document.getElementById('importer-dialog');
    return {
      title: d.querySelector('h2').textContent,
      selected: d.querySelector('[aria-selected=true]').textContent,
      steps: d.querySelectorAll('.imp-step').length,
      labels: [...d.querySelectorAll('.imp-manual label')].map((s) => s.textContent),
      hints: [...d.querySelectorAll('.imp-manual small')].map((s) => s.textContent),
      date: d.querySelector('#imp-m-date').value,
      multiplier: d.querySelector('#imp-m-multiplier').value,
      accounts: [...d.querySelectorAll('#imp-m-account option')].map((o) => o.textContent),
      sides: [...d.querySelectorAll('#imp-m-side option')].map((o) => o.textContent),
      buttons: [...d.querySelectorAll('.imp-actions button')].map((b) => b.textContent),
    };
  });
  assert.deepEqual(form, {
    title: 'Enter a trade manually',
    selected: 'Enter manually',
    steps: 0,
    labels: ['Date *', 'Entry time', 'Account', 'Symbol *', 'Side *', 'Quantity', 'Entry price', 'Exit price', 'Multiplier',
      'Fees', 'Net P&L', 'Strategy', 'Notes'],
    hints: ['Local time. Optional.', 'Value of one point per contract. Leave blank for a known contract’s point value (20 for NQ), else 1.',
      'Leave blank to calculate from prices, quantity, multiplier and fees.'],
    date: await page.evaluate(() => state.data.filter.today),
    multiplier: '',
    accounts: ['Default account'],
    sides: ['Long', 'Short'],
    buttons: ['Cancel', 'Add trade'],
  });
  await shots(page, 'manual');

  const d = dialog(page);
  await d.getByRole('button', { name: 'Add trade' }).click();
  assert.equal(await status(page).textContent(), 'Enter a symbol.');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'imp-m-symbol');
  await d.getByLabel('Symbol *', { exact: true }).fill('nq');
  await d.getByLabel('Date *', { exact: true }).fill('');
  await d.getByRole('button', { name: 'Add trade' }).click();
  assert.equal(await status(page).textContent(), 'Enter the trade date.');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'imp-m-date');
  await shots(page, 'manual-error');

  await d.getByLabel('Date *', { exact: true }).fill('2024-05-02');
  await d.getByLabel('Entry time', { exact: true }).fill('09:35');
  await d.getByLabel('Side *', { exact: true }).selectOption('Short');
  await d.getByLabel('Quantity', { exact: true }).fill('2');
  await d.getByLabel('Entry price', { exact: true }).fill('18000');
  await d.getByLabel('Exit price', { exact: true }).fill('17990');
  await d.getByLabel('Multiplier', { exact: true }).fill('20');
  await d.getByLabel('Fees', { exact: true }).fill('4');
  await d.getByLabel('Notes', { exact: true }).fill('<b>faded</b> the open');
  await d.getByLabel('Fees', { exact: true }).press('Enter');
  await waitInPage(page, () => document.querySelector('#importer-dialog .imp-saved'));
  const saved = await page.evaluate(() => {
    const dlg = document.getElementById('importer-dialog');
    return {
      banner: dlg.querySelector('.imp-saved > span').textContent,
      focused: document.activeElement.textContent,
      kept: ['#imp-m-date', '#imp-m-side', '#imp-m-multiplier', '#imp-m-symbol', '#imp-m-qty'].map((s) => dlg.querySelector(s).value),
    };
  });
  assert.deepEqual(saved, {
    banner: 'Saved NQ Short, +$396.00',
    focused: 'Journal this trade',
    kept: ['2024-05-02', 'Short', '20', '', ''],
  });
  assert.equal(await storedTrades(page), 1);
  await shots(page, 'manual-saved');

  const row = await page.evaluate(async () => (await desktop.invoke('read_trades', { accountId: 'all' })));
  await d.getByRole('button', { name: 'Journal this trade' }).click();
  await waitInPage(page, () => journalled.length === 1);
  const trades = Array.isArray(row) ? row : row.trades;
  assert.deepEqual(await page.evaluate(() => journalled), [trades[0].rowIndex]);
  assert.deepEqual(problems, { errors: [], failedRequests: [] });

  // The command itself, as a developer calls it.
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'qm-cli-'));
  t.after(() => fs.rmSync(dataDir, { recursive: true, force: true }));
  const cli = path.join(buildDir(), 'desktop', 'quillmark-cli');
  const out = execFileSync(cli, ['--data', dataDir, 'add_manual_trade',
    JSON.stringify({ trade: { date: '2024-05-02', symbol: 'es', side: 'Long', qty: 1, entry: 5000, exit: 5004, multiplier: 50 } })],
  { encoding: 'utf8' });
  const reply = JSON.parse(out);
  assert.deepEqual(Object.keys(reply), ['rowIndex', 'batchId', 'netPnl', 'account']);
  assert.match(reply.batchId, /^manual-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  assert.ok(Number.isInteger(reply.rowIndex) && reply.rowIndex > 0, `row ${reply.rowIndex}`);
  assert.deepEqual([reply.netPnl, reply.account], [200, '']);
});

// Every change of the status line and its bar, as the user would have seen them.
function recordProgress(page) {
  return page.evaluate(() => {
    window.__seen = [];
    const d = document.getElementById('importer-dialog');
    const note = () => {
      const bar = d.querySelector('.imp-progress');
      const entry = {
        text: d.querySelector('.imp-status')?.textContent,
        bar: bar ? (bar.classList.contains('indeterminate') ? 'busy' : Number(bar.getAttribute('aria-valuenow'))) : null,
        busy: d.getAttribute('aria-busy'),
      };
      const last = __seen[__seen.length - 1];
      if (!last || JSON.stringify(last) !== JSON.stringify(entry)) __seen.push(entry);
    };
    new MutationObserver(note).observe(d, { subtree: true, childList: true, attributes: true });
  });
}

test('a 40 MB fills file: the reading bar rises, then the preview and the import show they are working', {
  skip: fillsBuilt ? false : 'fills to trades are not built yet, so the file has nothing to import',
}, async (t) => {
  // About 4,000 fills of one contract each, every row padded with a long comment.
  const pad = 'x'.repeat(10000);
  let n = 0;
  const file = bigFile(t, 'executions.csv', 40 * 1024 * 1024, (at) => {
    if (at === 0) return 'Time,Symbol,Side,Qty,Fill Price,Exec ID,Comment\n';
    n += 1;
    const minute = String(Math.floor(n / 60) % 60).padStart(2, '0');
    const second = String(n % 60).padStart(2, '0');
    const day = String(1 + Math.floor(n / 3600) % 28).padStart(2, '0');
    return `2024-02-${day} 10:${minute}:${second},MES,${n % 2 ? 'Buy' : 'Sell'},1,${5000 + (n % 7)},E${n},${pad}\n`;
  });
  // The last row may be cut by the size: end it cleanly.
  fs.appendFileSync(file, '\n');
  const { page, problems } = await bootedApp(t, {
    init: [fakeCommands({
      import_preview: 'if (window.__holdPreview) await new Promise((r) => { window.__releasePreview = r; }); return bridge.invoke("import_preview", args);',
    })],
  });
  await page.evaluate(() => { window.__holdPreview = true; });
  await openDialog(page);
  await recordProgress(page);
  await chooseFile(page, file);
  // The first preview is held back long enough to be seen.
  await waitInPage(page, () => typeof window.__releasePreview === 'function');
  await screenshot(page, 'importer-progress-preview-1500');
  await page.evaluate(() => { window.__holdPreview = false; window.__releasePreview(); });
  await page.waitForFunction(() => document.querySelector('#importer-dialog .imp-drop span')?.textContent.endsWith('found'),
    null, { timeout: 120000 });
  const reading = await page.evaluate(() => __seen);
  const bars = reading.filter((e) => e.text === 'Reading file…').map((e) => e.bar);
  assert.ok(bars.some((v) => v > 0 && v < 100), `the bar stood between empty and full: ${bars}`);
  assert.deepEqual(bars, [...bars].sort((a, b) => a - b), 'it only rises');
  assert.ok(reading.every((e) => e.text !== 'Reading file…' || e.busy === 'true'));
  const preparing = reading.filter((e) => e.text === 'Preparing preview…');
  assert.ok(preparing.length && preparing.every((e) => e.bar === 'busy' && e.busy === 'true'));
  assert.equal(reading.at(-1).busy, null, 'aria-busy is gone once the file is read');

  await page.evaluate(() => { __seen.length = 0; });
  // The page sends the whole text again: the click returns once it is on its way.
  await dialog(page).getByRole('button', { name: 'Continue' }).click({ timeout: 120000 });
  await page.waitForFunction(() => document.querySelector('#importer-dialog .imp-tiles'), null, { timeout: 120000 });
  assert.deepEqual((await page.evaluate(() => __seen))[0], { text: 'Preparing preview…', bar: 'busy', busy: 'true' });
  await page.evaluate(() => { __seen.length = 0; });
  await dialog(page).locator('[data-act=import]').click({ timeout: 120000 });
  await page.waitForFunction(() => document.querySelector('#importer-dialog .imp-done'), null, { timeout: 120000 });
  assert.deepEqual((await page.evaluate(() => __seen))[0], { text: 'Importing…', bar: 'busy', busy: 'true' });
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});


test('a 20 MB NinjaTrader fills file imports end to end and leaves no stored preview behind', {
  skip: fillsBuilt ? false : 'fills to trades are not built yet, so the file has nothing to import',
  timeout: 900000,
}, async (t) => {
  // Round trips of 1 to 3 contracts on four instruments, 300 a day, every fill id unique.
  const instruments = ['ES 03-25', 'NQ 03-25', 'CL 04-25', 'GC 04-25'];
  const base = [5000, 20000, 70, 2600];
  let trip = 0;
  const clock = (day, s) => {
    const h = Math.floor(s / 3600), m = Math.floor(s / 60) % 60, sec = s % 60;
    const date = `${Math.floor(day / 28) % 12 + 1}/${day % 28 + 1}/${2023 + Math.floor(day / 336)}`;
    return `${date} ${h % 12 === 0 ? 12 : h % 12}:${String(m).padStart(2, '0')}:${String(sec).padStart(2, '0')} ${h < 12 ? 'AM' : 'PM'}`;
  };
  const id = (n) => String(n).padStart(10, '0');
  const file = bigFile(t, 'executions.csv', 20 * 1024 * 1024, (at) => {
    if (at === 0) return 'Instrument,Action,Quantity,Price,Time,ID,E/X,Position,Order ID,Account\n';
    const n = trip++, which = n % 4, qty = 1 + (n % 3), long = n % 2 === 0;
    const day = Math.floor(n / 300), second = 9 * 3600 + 30 * 60 + (n % 300) * 60;
    const entry = base[which] + (n % 40) * 0.25, exit = entry + (n % 5 === 0 ? -1.5 : 2.25);
    return `${instruments[which]},${long ? 'Buy' : 'Sell'},${qty},${entry},${clock(day, second)},E${id(2 * n)},Entry,${qty} ${long ? 'L' : 'S'},O${id(2 * n)},Sim101\n` +
      `${instruments[which]},${long ? 'Sell' : 'Buy'},${qty},${exit},${clock(day, second + 45)},X${id(2 * n + 1)},Exit,-,O${id(2 * n + 1)},Sim101\n`;
  });
  // The size cuts the last round trip: keep only whole ones, so every fill closes.
  const text = fs.readFileSync(file, 'utf8');
  const lines = text.split('\n');
  const whole = lines.slice(0, 1 + 2 * Math.floor((lines.length - 2) / 2)).join('\n') + '\n';
  fs.writeFileSync(file, whole);
  const trips = (whole.split('\n').length - 2) / 2;

  const { page, problems, host } = await bootedApp(t);
  const previewsLeft = () => Number(execFileSync('/usr/bin/sqlite3',
    [path.join(host.dataDir, 'quillmark.sqlite3'), 'SELECT count(*) FROM import_previews']).toString().trim());
  const started = Date.now();
  // Each step ends in its own view, or in an error shown in the status line.
  const step = async (reached) => {
    await page.waitForFunction((want) => {
      const d = document.getElementById('importer-dialog');
      if (d.querySelector('.imp-status.error')) return true;
      return want === 'learnt' ? d.querySelector('.imp-drop span')?.textContent.endsWith('found') : d.querySelector(want);
    }, reached, { timeout: 600000 });
    const error = await page.evaluate(() => document.querySelector('#importer-dialog .imp-status.error')?.textContent);
    assert.equal(error, undefined);
  };
  await openDialog(page);
  await chooseFile(page, file);
  await step('learnt');
  const learnt = Date.now();
  await dialog(page).getByRole('button', { name: 'Continue' }).click({ timeout: 600000 });
  await step('.imp-tiles');
  const reviewed = Date.now();
  assert.equal(previewsLeft(), 2, 'the preview that learnt the file and the one under review');
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
  await dialog(page).locator('[data-act=import]').click({ timeout: 600000 });
  await step('.imp-done');
  const done = Date.now();
  console.log(`20 MB fills file (${whole.length} bytes, ${trips} round trips): read and learnt ${learnt - started} ms, ` +
    `reviewed ${reviewed - learnt} ms, imported ${done - reviewed} ms, ${done - started} ms in all`);
  await screenshot(page, 'importer-twenty-megabytes-done-1500');
  assert.equal(await storedTrades(page), trips);
  assert.equal(previewsLeft(), 0, 'no stored preview of the import is left once it is committed');
  // The dashboard behind the dialog redraws with every one of the new trades, its charts too.
  await page.waitForFunction((n) => (state.data?.accounts || []).reduce((sum, a) => sum + (a.tradeCount || 0), 0) === n,
    trips, { timeout: 600000 });
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

test('"Undo import" removes the batch, and a preview whose batch was undone elsewhere is refused', {
  skip: undoBuilt ? false : 'undoing an import batch is not built yet',
}, async (t) => {
  const { page, problems } = await bootedApp(t);
  await openDialog(page);
  await importStraight(page, fixture('aapl-two-rows.csv'), 'Import 2 trades');
  await dialog(page).getByRole('button', { name: 'Undo import' }).click();
  await settled(page, '');
  const undone = await page.evaluate(() => [...document.querySelectorAll('#importer-dialog .imp-actions button')]
    .map((b) => [b.textContent, b.disabled]));
  assert.deepEqual(undone, [['Import undone', true], ['Done', false]]);
  // The headline tells what happened last, and the keyboard starts from it.
  assert.deepEqual(await page.evaluate(() => [document.querySelector('#importer-dialog .imp-done h3').textContent,
    document.activeElement.textContent]), ['Import undone: 2 trades removed', 'Import undone: 2 trades removed']);
  assert.equal(await storedTrades(page), 0);
  assert.equal(await page.evaluate(() => state.data.accounts.reduce((s, a) => s + a.tradeCount, 0)), 0, 'snapshot refreshed');
  await shots(page, 'undone');

  // The same preview committed and undone behind the dialog's back.
  await openDialog(page);
  await chooseFile(page, fixture('aapl-two-rows.csv'));
  await settled(page, 'All required columns were recognised.');
  await dialog(page).getByRole('button', { name: 'Continue' }).click();
  await settled(page, '');
  await page.evaluate(async () => {
    const receipt = await desktop.invoke('import_commit', { previewId: imp.preview.previewId, skipDuplicates: false });
    await desktop.invoke('undo_import_batch', { batchId: receipt.batchId });
  });
  await dialog(page).getByRole('button', { name: 'Import 2 trades' }).click();
  await settled(page, 'This import was undone. Choose the file again.');
  assert.equal(await dialog(page).locator('[aria-current=step]').textContent(), '3Review');
  assert.equal(await dialog(page).locator('.imp-status').getAttribute('class'), 'imp-status error');
  assert.equal(await storedTrades(page), 0);
  await shots(page, 'undone-receipt');
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

test('duplicates: exact ones are skipped unless the trader keeps them', {
  skip: duplicatesBuilt ? false : 'duplicate marks are not built yet',
}, async (t) => {
  const { page, problems } = await bootedApp(t, { init: [fakeCommands({})] });
  await openDialog(page);
  await importStraight(page, fixture('aapl-two-rows.csv'), 'Import 2 trades');
  await openDialog(page);
  await chooseFile(page, fixture('five-trades.csv'));
  await settled(page, 'All required columns were recognised.');
  await dialog(page).getByRole('button', { name: 'Continue' }).click();
  await settled(page, '');
  const look = () => page.evaluate(() => {
    const d = document.getElementById('importer-dialog');
    return {
      tiles: [...d.querySelectorAll('.imp-tile')].map((x) => [x.querySelector('strong').textContent, x.querySelector('span').textContent]),
      group: d.querySelector('.imp-dupes legend')?.textContent,
      choices: [...d.querySelectorAll('.imp-dupes label')].map((l) => [l.textContent.trim(), l.querySelector('input').checked]),
      dimmed: [...d.querySelectorAll('.imp-table tbody tr')].map((r) => r.classList.contains('dupe') ? r.cells[0].textContent : '').filter(Boolean),
      button: d.querySelector('[data-act=import]').textContent,
    };
  });
  assert.deepEqual(await look(), {
    tiles: [['5', 'trades ready'], ['0', 'rows skipped'], ['2', 'duplicates']],
    group: '2 trades already exist or repeat in this file',
    choices: [['Skip duplicates (recommended)', true], ['Import them anyway', false]],
    dimmed: ['2024-03-04 09:30:00 duplicate', '2024-03-04 10:00:00 duplicate'],
    button: 'Import 3 trades',
  });
  await shots(page, 'duplicates');
  await dialog(page).getByLabel('Import them anyway').check();
  assert.equal((await look()).button, 'Import 5 trades');
  await dialog(page).getByLabel('Skip duplicates (recommended)').check();
  await dialog(page).getByRole('button', { name: 'Import 3 trades' }).click();
  await waitInPage(page, () => document.querySelector('#importer-dialog .imp-done'));
  assert.equal(await dialog(page).locator('.imp-done p').textContent(), '2 duplicates skipped. Saved to your local Quillmark data.');
  const commit = await page.evaluate(() => window.__fakeCalls.filter((c) => c.command === 'import_commit').at(-1).args);
  assert.deepEqual([commit.skipDuplicates, commit.skipPossible], [true, false]);
  assert.equal(await storedTrades(page), 5);
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

test('fills: a time zone question, commissions to add, and a file that only opens a position', {
  skip: fillsBuilt && costsBuilt ? false : 'fills to trades and commissions are not built yet',
}, async (t) => {
  const { page, problems } = await bootedApp(t, { init: [fakeCommands({})] });
  await openDialog(page);
  await chooseFile(page, path.join(root, 'tests', 'fixtures', 'brokers', 'ninjatrader-executions.csv'));
  await waitInPage(page, () => /^Detected: NinjaTrader/.test(document.querySelector('#importer-dialog .imp-status')?.textContent || ''));
  await dialog(page).getByRole('button', { name: 'Continue' }).click();
  await settled(page, '');
  assert.equal(await dialog(page).locator('.imp-format span').first().textContent(), 'Detected: NinjaTrader');
  const zone = dialog(page).getByLabel('NinjaTrader doesn’t say which time zone its times are in');
  assert.equal(await zone.inputValue(), 'local');
  assert.deepEqual(await zone.locator('option').allTextContents(), ['This computer’s time', 'MetaTrader server time (UTC+2/+3)',
    'UTC', 'New York', 'Chicago', 'London', 'Frankfurt / Berlin', 'Tokyo', 'Sydney']);
  await zone.selectOption('America/Chicago');
  await settled(page, '');
  const previewArgs = () => page.evaluate(() => window.__fakeCalls.filter((c) => c.command === 'import_preview').at(-1).args);
  assert.equal((await previewArgs()).timezone, 'America/Chicago');
  assert.equal(await dialog(page).locator('.imp-commissions .imp-group-title').textContent(),
    'Your file has no commissions. Add a fee per contract?');
  await shots(page, 'fills-review');

  await dialog(page).getByRole('button', { name: 'Add', exact: true }).click();
  const fee = dialog(page).getByLabel('ES: fee per contract, round trip');
  await fee.fill('-1');
  await dialog(page).getByRole('button', { name: 'Apply fees' }).click();
  assert.equal(await status(page).textContent(), 'Enter a commission of 0 or more, for example 1.50.');
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'ES: fee per contract, round trip');
  await shots(page, 'fees-error');
  await fee.fill('1.50');
  await dialog(page).getByRole('button', { name: 'Apply fees' }).click();
  await settled(page, '');
  const sent = await previewArgs();
  assert.deepEqual([sent.commissions, sent.skipCommissions], [{ default: null, perRoot: { ES: 1.5 } }, false]);
  // 3/4/2025 reads both ways: the import waits for the answer, as for a mapped file.
  assert.equal(await dialog(page).locator('[data-act=import]').isDisabled(), true);
  await dialog(page).getByLabel('March 4 (month first)').check();
  await settled(page, '');
  assert.equal((await previewArgs()).mapping.dateOrder, 'mdy');
  await dialog(page).locator('[data-act=import]').click();
  await waitInPage(page, () => document.querySelector('#importer-dialog .imp-done'));
  const commit = await page.evaluate(() => window.__fakeCalls.filter((c) => c.command === 'import_commit').at(-1).args);
  assert.deepEqual([commit.timezone, commit.commissions], ['America/Chicago', { default: null, perRoot: { ES: 1.5 } }]);

  // Nothing closes: the position waits for a later file, and saving it is the one action.
  await openDialog(page);
  await chooseFile(page, fixture('one-open-fill.csv'));
  await waitInPage(page, () => document.querySelector('#importer-dialog [data-act=continue]:not([disabled])'));
  await dialog(page).getByRole('button', { name: 'Continue' }).click();
  await settled(page, '');
  const save = dialog(page).locator('[data-act=import]');
  assert.deepEqual([await save.textContent(), await save.isDisabled()], ['Save 1 open position', false]);
  await shots(page, 'open-position');
  await save.click();
  await waitInPage(page, () => document.querySelector('#importer-dialog .imp-done'));
  assert.equal(await dialog(page).locator('.imp-done h3').textContent(), '0 trades imported');
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

test('a file dropped on the zone is read; the web sample offers only the manual form', async (t) => {
  const { page, problems } = await bootedApp(t);
  await openDialog(page);
  const dropped = await page.evaluate(async () => {
    const zone = document.querySelector('#importer-dialog [data-drop]');
    const data = new DataTransfer();
    data.items.add(new File(['Date,Symbol,Side,Qty,Entry,Exit,Profit\n2024-03-04 09:30:00,ES,Buy,1,10,11,50\n'], 'dropped.csv'));
    data.items.add(new File(['ignored'], 'second.csv'));
    zone.dispatchEvent(new DragEvent('dragover', { dataTransfer: data, bubbles: true, cancelable: true }));
    const lit = zone.classList.contains('drag');
    const event = new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true });
    zone.dispatchEvent(event);
    return { lit, handled: event.defaultPrevented };
  });
  assert.deepEqual(dropped, { lit: true, handled: true });
  await settled(page, 'All required columns were recognised.');
  assert.deepEqual(await dialog(page).locator('.imp-drop').evaluate((z) => [z.querySelector('strong').textContent, z.querySelector('span').textContent]),
    ['dropped.csv', '1 row found']);
  await dialog(page).getByRole('button', { name: 'Cancel' }).click();
  await waitInPage(page, () => !document.getElementById('importer-dialog').open);

  await page.evaluate(() => { window.WEB_PREVIEW = true; });
  await openDialog(page);
  assert.equal(await dialog(page).locator('h2').textContent(), 'Enter a trade manually');
  await dialog(page).getByRole('tab', { name: 'Import file' }).click();
  assert.deepEqual(await dialog(page).locator('.imp-drop').evaluate((z) => [z.getAttribute('aria-disabled'), z.textContent]),
    ['true', 'Importing an export file runs in the Quillmark desktop app.This sample preview can’t read files. You can still add a trade manually.']);
  await shots(page, 'web-preview');
  await dialog(page).getByRole('button', { name: 'Enter a trade manually' }).click();
  assert.equal(await dialog(page).locator('h2').textContent(), 'Enter a trade manually');
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

// Files of the import checks: real exports' shapes that once lost or invented trades.
const checked = (name) => path.join(root, 'tests', 'fixtures', 'imports', name);

// The step that holds focus, as its chip reads; "body" when focus fell out of the dialog.
const focusedStep = (page) => page.evaluate(() => {
  const a = document.activeElement;
  if (!a || a === document.body) return 'body';
  return a.matches('[aria-current=step]') ? a.textContent : a.outerHTML.slice(0, 60);
});

test('real exports: a binary named .csv imports nothing, a refused file clears the last, and focus follows the steps', async (t) => {
  const { page, problems } = await bootedApp(t);
  await openDialog(page);
  // A picture renamed .csv: no column can be matched, so nothing can be imported.
  await chooseFile(page, checked('binary-named.csv'));
  await settled(page, 'Some columns need matching in the next step.');
  await dialog(page).getByRole('button', { name: 'Continue' }).click();
  assert.equal(await focusedStep(page), '2Map columns');
  await dialog(page).getByRole('button', { name: 'Review trades' }).click();
  await settled(page, 'No trades could be read with this mapping. Go back and check the required columns.');
  assert.equal(await focusedStep(page), '3Review');
  const importButton = dialog(page).locator('[data-act=import]');
  assert.deepEqual([await importButton.textContent(), await importButton.isDisabled()], ['Import 0 trades', true]);
  await shots(page, 'binary-csv');
  await dialog(page).getByRole('button', { name: 'Back' }).click();
  assert.equal(await focusedStep(page), '2Map columns');
  // The earlier steps' chips lead back; later ones are no links.
  assert.deepEqual(await dialog(page).locator('.imp-step-link').allTextContents(), ['✓Upload']);
  await dialog(page).locator('.imp-step-link').click();
  assert.equal(await focusedStep(page), '1Upload');

  // A good file, then one the page refuses: the refusal names it and the good one is gone.
  await chooseFile(page, fixture('aapl-two-rows.csv'));
  await settled(page, 'All required columns were recognised.');
  await chooseFile(page, { name: 'notes.docx', mimeType: 'application/octet-stream', buffer: Buffer.from('PK\x03\x04') });
  await settled(page, 'notes.docx: This file type can’t be imported. Export as CSV, HTML or XLSX.');
  assert.deepEqual(await dialog(page).locator('.imp-drop').evaluate((z) => [z.querySelector('strong').textContent,
    document.querySelector('#importer-dialog [data-act=continue]').disabled]), ['Drop your export file here or choose one', true]);
  assert.equal(await storedTrades(page), 0);
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

test('real exports: a workbook of several tables reads its first, Back reaches the mapping, and a second import finds every trade', async (t) => {
  const { page, problems } = await bootedApp(t);
  await page.evaluate(() => { window.afterImporterClosed = (created, then) => { if (then) then(); }; });
  await openDialog(page);
  await chooseFile(page, checked('two-tables.xlsx'));
  await settled(page, 'All required columns were recognised.');
  assert.equal(await dialog(page).locator('.imp-drop span').textContent(), '2 rows found');
  await dialog(page).getByRole('button', { name: 'Continue' }).click();
  await settled(page, '');
  assert.equal(await focusedStep(page), '3Review');
  const review = () => page.evaluate(() => {
    const d = document.getElementById('importer-dialog');
    return {
      tiles: [...d.querySelectorAll('.imp-tile')].map((x) => x.textContent),
      notes: [...d.querySelectorAll('.imp-notes li')].map((x) => x.textContent),
      rows: [...d.querySelectorAll('.imp-table tbody tr')].map((r) => [...r.cells].slice(0, 6).map((c) => c.textContent)),
      all: d.querySelector('.imp-all-imported')?.textContent,
      button: [d.querySelector('[data-act=import]').textContent, d.querySelector('[data-act=import]').disabled],
    };
  });
  assert.deepEqual(await review(), {
    tiles: ['2trades ready', '0rows skipped', '0duplicates'],
    notes: ['8 rows after the first table were left out.'],
    rows: [['2024-03-04 09:30:00', 'ES', 'Long', '1', '5000', '5002'], ['2024-03-04 11:00:00', 'ES', 'Short', '1', '5010', '5006']],
    all: undefined,
    button: ['Import 2 trades', false],
  });
  await shots(page, 'two-tables');

  // Every column was recognised, yet the mapping can still be corrected.
  await dialog(page).getByRole('button', { name: 'Back' }).click();
  assert.equal(await focusedStep(page), '2Map columns');
  assert.equal(await dialog(page).getByLabel('Exit Price').evaluate((s) => s.selectedOptions[0].textContent), 'Exit');
  await dialog(page).getByRole('button', { name: 'Review trades' }).click();
  await settled(page, '');
  assert.equal(await focusedStep(page), '3Review');
  assert.deepEqual(await dialog(page).locator('.imp-step-link').allTextContents(), ['✓Upload', '✓Map columns']);
  await dialog(page).locator('.imp-step-link', { hasText: 'Map columns' }).click();
  assert.equal(await focusedStep(page), '2Map columns');
  await dialog(page).getByRole('button', { name: 'Review trades' }).click();
  await settled(page, '');

  // At a phone's width the steps keep one line and the table scrolls sideways, every column kept.
  await page.setViewportSize({ width: 390, height: 844 });
  const narrow = await page.evaluate(() => {
    const d = document.getElementById('importer-dialog');
    const tops = [...d.querySelectorAll('.imp-step')].map((s) => s.getBoundingClientRect().top);
    const wrap = d.querySelector('.imp-table-wrap');
    return {
      oneLine: tops.every((top) => Math.abs(top - tops[0]) < 1),
      inside: [...d.querySelectorAll('.imp-step')].every((s) => s.getBoundingClientRect().right <= d.getBoundingClientRect().right),
      scrolls: wrap.scrollWidth > wrap.clientWidth,
      columns: d.querySelectorAll('.imp-table th').length,
      dialogFits: d.getBoundingClientRect().width <= 390,
    };
  });
  assert.deepEqual(narrow, { oneLine: true, inside: true, scrolls: true, columns: 8, dialogFits: true });
  await screenshot(page, 'importer-two-tables-390');
  await page.setViewportSize({ width: 1500, height: 900 });

  await dialog(page).getByRole('button', { name: 'Import 2 trades' }).click();
  await waitInPage(page, () => document.querySelector('#importer-dialog .imp-done'));
  assert.equal(await storedTrades(page), 2);
  await dialog(page).getByRole('button', { name: 'Done' }).click();
  await waitInPage(page, () => !document.getElementById('importer-dialog').open);

  // The same workbook again: every trade is already in the journal, and the review says so.
  await openDialog(page);
  await chooseFile(page, checked('two-tables.xlsx'));
  await settled(page, 'All required columns were recognised.');
  await dialog(page).getByRole('button', { name: 'Continue' }).click();
  await settled(page, '');
  const again = await review();
  assert.deepEqual([again.tiles, again.all, again.button], [['2trades ready', '0rows skipped', '2duplicates'],
    'Every trade in this file is already imported.', ['Import 0 trades', true]]);
  assert.equal(await dialog(page).locator('.imp-dupes legend').textContent(), '2 trades already exist or repeat in this file');
  await shots(page, 'all-imported');
  // One repeat reads in the singular; an average price shows as a price.
  assert.deepEqual(await page.evaluate(() => [
    new DOMParser().parseFromString(impDuplicatesHtml({ dupes: 1, possible: 0 }), 'text/html').querySelector('legend').textContent,
    impFigure(21539.0833333333), impFigure(1.085053), impFigure(0.1 + 0.2), impFigure(null),
  ]), ['1 trade already exists or repeats in this file', '21539.08', '1.08505', '0.3', '']);
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});
