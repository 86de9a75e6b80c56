// The start-failure page: what it says, the reason setup gave, and its two ways out.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { openApp, screenshot, fakeCommands, waitInPage } from './app.mjs';

const REASON = 'Database is newer than this application. Please update Quillmark.';
const failurePage = (reason) => `/migration-error.html?reason=${encodeURIComponent(reason)}`;

// A data folder whose database comes from a newer Quillmark (schema version 24): setup refuses
// it and the window shows the start-failure page.
function newerDatabase(dataDir) {
  execFileSync('sqlite3', [path.join(dataDir, 'quillmark.sqlite3'), 'PRAGMA user_version = 24;']);
}

function readPage(page) {
  return page.evaluate(() => ({
    title: document.title,
    heading: document.querySelector('main.card h1').textContent,
    text: document.querySelector('main.card p').textContent.replace(/\s+/g, ' ').trim(),
    support: { text: document.getElementById('support').textContent, href: document.getElementById('support').href },
    reason: document.getElementById('reason').hidden ? null : document.getElementById('reason').textContent,
    button: document.getElementById('folder').textContent,
    note: document.getElementById('note').textContent,
    noteRole: document.getElementById('note').getAttribute('role'),
    images: [...document.querySelectorAll('.brand img')].map((img) => [img.getAttribute('src'), img.alt, img.naturalWidth > 0, Math.round(img.getBoundingClientRect().height)]),
    font: document.fonts.check('15px Outfit'),
    background: getComputedStyle(document.body).backgroundColor,
  }));
}

test('after a failed start the page shows its text, the reason, the support link and the folder button', async (t) => {
  const { page, host, problems } = await openApp(t, { prepare: newerDatabase, width: 1000, height: 700 });
  assert.equal(new URL(page.url()).pathname, '/migration-error.html');
  await page.evaluate(() => document.fonts.ready);
  const shown = await readPage(page);
  assert.deepEqual(shown, {
    title: 'Quillmark',
    heading: "We couldn't update your data",
    text: 'Something went wrong updating your data. Nothing was lost. Please contact support@quillmark.app.',
    support: { text: 'support@quillmark.app', href: 'mailto:support@quillmark.app?subject=Quillmark%20data%20update%20failed' },
    reason: REASON,
    button: 'Show backup folder',
    note: '',
    noteRole: 'status',
    images: [['logo-mark.png', 'Quillmark', true, 37], ['logo-name.png', '', true, 37]],
    font: true,
    background: 'rgb(10, 10, 15)',
  });
  await screenshot(page, 'migration-error');

  await page.getByRole('button', { name: 'Show backup folder' }).click();
  const backups = path.join(host.dataDir, 'backups');
  for (let i = 0; i < 50 && !fs.existsSync(backups); i++) await page.waitForTimeout(100);
  assert.ok(fs.statSync(backups).isDirectory(), 'the backups folder was created');
  await page.waitForTimeout(100);
  assert.equal(await page.locator('#note').textContent(), '');
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

test('a backup folder that cannot be opened says so, and a second try clears the line first', async (t) => {
  const prepare = (dataDir) => {
    newerDatabase(dataDir);
    fs.writeFileSync(path.join(dataDir, 'backups'), 'not a folder');
  };
  const { page } = await openApp(t, { prepare, init: [fakeCommands({})] });
  const button = page.getByRole('button', { name: 'Show backup folder' });
  await button.click();
  await waitInPage(page, () => document.getElementById('note').textContent !== '');
  assert.equal(await page.locator('#note').textContent(), 'The backup folder could not be opened.');

  // The second click empties the line at once, then reports the failure again.
  const cleared = await page.evaluate(() => {
    document.getElementById('folder').click();
    return document.getElementById('note').textContent;
  });
  assert.equal(cleared, '');
  await waitInPage(page, () => document.getElementById('note').textContent !== '');
  assert.equal(await page.locator('#note').textContent(), 'The backup folder could not be opened.');
  const calls = await page.evaluate(() => window.__fakeCalls.map((c) => [c.command, c.args]));
  assert.deepEqual(calls, [['show_backup_folder', {}], ['show_backup_folder', {}]]);
  await screenshot(page, 'migration-error-folder-failed');
});

test('the support link asks the backend to open the mail, and a hostile reason stays text', async (t) => {
  const hostile = '<img src=x onerror="window.__ran=1"><b>bold</b>';
  const { page, problems } = await openApp(t, { path: failurePage(hostile), init: [fakeCommands({})] });
  const before = page.url();
  await page.getByRole('link', { name: 'support@quillmark.app' }).click();
  await waitInPage(page, () => window.__fakeCalls.length > 0);
  assert.deepEqual(await page.evaluate(() => window.__fakeCalls.map((c) => [c.command, c.args])),
    [['open_feedback', { target: 'migration' }]]);
  assert.equal(page.url(), before, 'the page stays where it is');

  const reason = await page.evaluate(() => ({
    text: document.getElementById('reason').textContent,
    elements: document.getElementById('reason').children.length,
    ran: window.__ran,
  }));
  assert.deepEqual(reason, { text: hostile, elements: 0, ran: undefined });
  assert.deepEqual(problems.errors, []);

  await page.goto(new URL('/migration-error.html', page.url()).href);
  assert.equal(await page.locator('#reason').isHidden(), true, 'no reason, no reason line');
});
