// The update prompt. First with the backend's update commands and progress events answered in
// the page, so every state of the dialog can be reached; then against the real backend, with a
// signed release served from a loopback update server.
import test from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { openApp, screenshot, fakeCommands, waitInPage } from './app.mjs';

// check_update offers what window.__offer holds; install_update waits for the test to end it;
// progress handlers are kept for the test to call.
const UPDATE_FAKES = fakeCommands({
  dashboard: 'return {};', // a snapshot, so no boot error lies over the offer
  check_update: 'return window.__offer === undefined ? { version: "1.0.0", notes: "Faster imports.\\n<b>Not bold</b>" } : window.__offer;',
  install_update: 'return new Promise((resolve, reject) => { window.__install = { resolve, reject }; });',
  export_backup: 'window.__backupArgs = args; return { success: true, path: "/home/trader/Downloads/Quillmark backup.zip", summary: {} };',
  show_in_folder: 'throw "Only files saved to Downloads can be shown";',
  __listen: 'window.__progress = args.handler; window.__listenedTo = args.event; return () => { window.__unlistened = true; };',
});

function dialogState(page) {
  return page.evaluate(() => {
    const d = document.getElementById('update-dialog');
    if (!d) return null;
    const bar = d.querySelector('progress');
    return {
      open: d.open,
      title: d.querySelector('h2').textContent,
      text: [...d.querySelectorAll(':scope > p')].map((p) => p.textContent),
      notes: d.querySelector('.update-notes')?.textContent ?? null,
      status: d.querySelector('.update-status').textContent,
      bar: bar.hidden ? 'hidden' : bar.hasAttribute('value') ? `${bar.value}/${bar.max}` : 'indeterminate',
      disabled: [...d.querySelectorAll('button')].filter((b) => b.disabled).map((b) => b.textContent),
    };
  });
}

test('a found update is offered once, and an install shows its download progress', async (t) => {
  const { page, problems } = await openApp(t, { init: [UPDATE_FAKES] });
  await waitInPage(page, () => document.getElementById('update-dialog')?.open);
  let state = await dialogState(page);
  assert.equal(state.title, 'Quillmark 1.0.0 is available');
  assert.equal(state.text[0], 'You have 0.9.8.');
  assert.equal(state.notes, 'Faster imports.\n<b>Not bold</b>');
  assert.equal(await page.locator('.update-notes b').count(), 0, 'notes are text, not markup');
  await screenshot(page, 'update-offer');

  // "Later" closes it; a later check that finds the same version offers nothing.
  await page.getByRole('button', { name: 'Later' }).click();
  await page.evaluate(() => updater.silentCheck());
  await page.waitForTimeout(100);
  assert.equal((await dialogState(page)).open, false);

  // A newer version found later is offered again.
  await page.evaluate(() => { window.__offer = { version: '1.0.1', notes: null }; return updater.silentCheck(); });
  await waitInPage(page, () => document.getElementById('update-dialog').open);
  state = await dialogState(page);
  assert.equal(state.title, 'Quillmark 1.0.1 is available');
  assert.equal(state.notes, null);

  await page.getByRole('button', { name: 'Update now' }).click();
  await waitInPage(page, () => typeof window.__progress === 'function' && window.__install);
  assert.equal(await page.evaluate(() => window.__listenedTo), 'update-progress');
  state = await dialogState(page);
  assert.deepEqual([state.status, state.bar], ['Downloading…', 'indeterminate']);
  assert.deepEqual(state.disabled, ['Export a backup', 'Update now', 'Later']);

  const progress = (downloaded, total) => page.evaluate(([d, tt]) => window.__progress({ event: 'update-progress', payload: { downloaded: d, total: tt } }), [downloaded, total]);
  await progress(500, null);
  await progress(700, 0);
  state = await dialogState(page);
  assert.deepEqual([state.status, state.bar], ['Downloading…', 'indeterminate'], 'no size, no percentage');
  await progress(1000, 3000);
  state = await dialogState(page);
  assert.deepEqual([state.status, state.bar], ['Downloading… 33%', '1000/3000']);
  await screenshot(page, 'update-progress');

  await page.keyboard.press('Escape');
  await page.waitForTimeout(100);
  assert.equal((await dialogState(page)).open, true, 'an install cannot be dismissed');

  await progress(3000, 3000);
  assert.equal((await dialogState(page)).status, 'Installing… Quillmark will restart.');

  // The install fails: the dialog becomes usable again and the listener goes.
  await page.evaluate(() => window.__install.reject('No update to install. Check for updates first.'));
  await waitInPage(page, () => !window.updater.installing);
  state = await dialogState(page);
  assert.deepEqual([state.status, state.bar, state.disabled], ['No update to install. Check for updates first.', 'hidden', []]);
  assert.equal(await page.evaluate(() => window.__unlistened), true);
  await page.keyboard.press('Escape');
  await waitInPage(page, () => !document.getElementById('update-dialog').open);
  assert.deepEqual(problems.errors, []);
});

test('export a backup from the offer, and the About section checks by hand', async (t) => {
  const { page } = await openApp(t, { init: [UPDATE_FAKES] });
  await waitInPage(page, () => document.getElementById('update-dialog')?.open);

  await page.getByRole('button', { name: 'Export a backup' }).click();
  await waitInPage(page, () => document.querySelector('.update-backup-status button'));
  const backup = await page.evaluate(() => ({
    status: document.querySelector('.update-backup-status').textContent,
    args: window.__backupArgs,
  }));
  assert.equal(backup.status, 'Saved the backup to /home/trader/Downloads/Quillmark backup.zip. Show in folder');
  assert.match(backup.args.fileName, /^Quillmark backup \d{4}-\d{2}-\d{2}$/);
  // The backup carries this device's own preferences, and nothing else of the page's storage.
  assert.ok(Object.keys(backup.args.device).length > 0);
  assert.ok(Object.keys(backup.args.device).every((key) => key.startsWith('quillmark.')));
  await page.getByRole('button', { name: 'Show in folder' }).click();
  await waitInPage(page, () => document.querySelector('.update-backup-status').textContent === 'Only files saved to Downloads can be shown');
  await page.getByRole('button', { name: 'Later' }).click();

  // The About section as the workspace settings show it.
  await page.evaluate(() => {
    const d = document.createElement('dialog');
    d.className = 'appearance-dialog';
    d.innerHTML = updater.settingsSectionHtml();
    document.body.appendChild(d);
    updater.bindSettings(d);
    d.showModal();
  });
  assert.equal(await page.locator('.about-section p').first().textContent(), 'quillmark version 0.9.8');
  await page.evaluate(() => { window.__offer = null; });
  await page.getByRole('button', { name: 'Check for updates' }).click();
  await waitInPage(page, () => document.querySelector('.about-status').textContent !== '');
  assert.equal(await page.locator('.about-status').textContent(), "You're up to date.");

  await page.evaluate(() => { window.__offer = { version: '1.0.0', notes: '' }; });
  await page.getByRole('button', { name: 'Check for updates' }).click();
  await waitInPage(page, () => document.getElementById('update-dialog').open);
  assert.equal(await page.locator('.about-status').textContent(), '');
  await screenshot(page, 'update-from-about');
});

// ---- Against the real backend ----------------------------------------------------------------

const signingDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', 'tests', 'fixtures', 'update-signing');

// A minisign signature file of `bytes` made with the test key: the pre-hashed form (Ed25519 over
// the BLAKE2b-512 digest), and the trusted comment signed over the file signature and the comment.
function minisign(bytes) {
  const { keyId, secretKey } = JSON.parse(fs.readFileSync(path.join(signingDir, 'secret-key.json'), 'utf8'));
  const secret = Buffer.from(secretKey, 'base64');
  const key = crypto.createPrivateKey({
    format: 'jwk',
    key: { kty: 'OKP', crv: 'Ed25519', d: secret.subarray(0, 32).toString('base64url'), x: secret.subarray(32).toString('base64url') },
  });
  const signature = crypto.sign(null, crypto.createHash('blake2b512').update(bytes).digest(), key);
  const comment = 'timestamp:1767225600\tfile:quillmark-1.0.0';
  const global = crypto.sign(null, Buffer.concat([signature, Buffer.from(comment)]), key);
  return [
    'untrusted comment: signature from minisign secret key',
    Buffer.concat([Buffer.from('ED'), Buffer.from(keyId, 'hex'), signature]).toString('base64'),
    `trusted comment: ${comment}`,
    global.toString('base64'),
    '',
  ].join('\n');
}

// A loopback update server: the manifest at the address the backend asks for, offering 1.0.0
// with `signature`, and the release `body` with its Content-Length, sent in `chunks`. With
// `gated`, each chunk waits for `release.send()`, so the test sees every step of the download.
async function updateServer(t, { body, signature, chunks, gated = false }) {
  const requests = [];
  let sendNext;
  let downloadStarted;
  const started = new Promise((resolve) => { downloadStarted = resolve; });
  const server = http.createServer((req, res) => {
    requests.push(req.url);
    if (req.url === '/v1/linux-x86_64.json') {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify({
        version: '1.0.0',
        notes: 'Faster imports.',
        pub_date: '2026-01-01T00:00:00Z',
        platforms: {
          'linux-x86_64': {
            url: `http://127.0.0.1:${server.address().port}/releases/quillmark-1.0.0`,
            signature: Buffer.from(signature).toString('base64'),
          },
        },
      }));
    } else if (req.url === '/releases/quillmark-1.0.0') {
      res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': body.length });
      res.flushHeaders();
      const parts = [];
      let at = 0;
      for (const size of chunks) { parts.push(body.subarray(at, at + size)); at += size; }
      const writeOne = () => {
        const part = parts.shift();
        if (parts.length === 0) res.end(part);
        else res.write(part);
      };
      if (gated) {
        sendNext = writeOne;
      } else {
        // Pauses between the chunks so each reaches the backend on its own.
        const timer = setInterval(() => { writeOne(); if (parts.length === 0) clearInterval(timer); }, 30);
      }
      downloadStarted();
    } else {
      res.writeHead(404).end();
    }
  });
  server.keepAliveTimeout = 100;
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  t.after(() => { server.closeAllConnections(); return new Promise((resolve) => server.close(resolve)); });
  return {
    endpoint: `http://127.0.0.1:${server.address().port}/v1/{{target}}-{{arch}}.json`,
    requests,
    started,
    send: () => sendNext(),
  };
}

// The program an install replaces: a stand-in file in a folder of its own, never the built host.
function installTarget(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qm-e2e-install-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const file = path.join(dir, 'quillmark');
  fs.writeFileSync(file, 'the installed 0.9.8\n', { mode: 0o755 });
  return { dir, file };
}

// The boot's dashboard is not what these tests are about; everything else goes to the backend.
const REAL_UPDATES = fakeCommands({ dashboard: 'return {};' });

test('a release from the update server is offered, downloaded with progress and installed', async (t) => {
  const release = crypto.randomBytes(3500);
  const server = await updateServer(t, { body: release, signature: minisign(release), chunks: [1000, 2000, 500], gated: true });
  const target = installTarget(t);
  const { host, page, problems } = await openApp(t, {
    init: [REAL_UPDATES],
    env: { QUILLMARK_UPDATE_ENDPOINT: server.endpoint, QUILLMARK_UPDATE_EXECUTABLE: target.file },
  });

  // The start-up check finds 1.0.0 and offers it.
  await waitInPage(page, () => document.getElementById('update-dialog')?.open);
  let state = await dialogState(page);
  assert.equal(state.title, 'Quillmark 1.0.0 is available');
  assert.equal(state.text[0], 'You have 0.9.8.');
  assert.equal(state.notes, 'Faster imports.');
  assert.deepEqual(server.requests, ['/v1/linux-x86_64.json']);

  await page.getByRole('button', { name: 'Update now' }).click();
  await server.started;
  state = await dialogState(page);
  assert.deepEqual([state.status, state.bar], ['Downloading…', 'indeterminate']);

  // Each chunk the backend receives moves the bar.
  const steps = [
    ['Downloading… 28%', '1000/3500'],
    ['Downloading… 85%', '3000/3500'],
    ['Installing… Quillmark will restart.', '3500/3500'],
  ];
  for (const [status, bar] of steps) {
    server.send();
    await waitInPage(page, (text) => document.querySelector('#update-dialog .update-status').textContent === text, status);
    state = await dialogState(page);
    assert.deepEqual([state.status, state.bar], [status, bar]);
    if (bar === '3000/3500') await screenshot(page, 'update-real-progress');
  }
  assert.deepEqual(state.disabled, ['Export a backup', 'Update now', 'Later']);

  // The verified release replaces the program, and the application restarts.
  await host.nextAddress();
  assert.deepEqual(fs.readFileSync(target.file), release);
  assert.equal(fs.statSync(target.file).mode & 0o777, 0o755);
  assert.deepEqual(fs.readdirSync(target.dir), ['quillmark'], 'no temporary file left beside it');
  assert.deepEqual(server.requests, ['/v1/linux-x86_64.json', '/releases/quillmark-1.0.0']);
  assert.deepEqual(problems.errors, []);
});

test('a release whose signature does not verify is not installed', async (t) => {
  const release = crypto.randomBytes(3500);
  const tampered = Buffer.from(release);
  tampered[1234] ^= 1;
  const server = await updateServer(t, { body: tampered, signature: minisign(release), chunks: [1000, 2000, 500] });
  const target = installTarget(t);
  const { page, problems } = await openApp(t, {
    init: [REAL_UPDATES],
    env: { QUILLMARK_UPDATE_ENDPOINT: server.endpoint, QUILLMARK_UPDATE_EXECUTABLE: target.file },
  });

  await waitInPage(page, () => document.getElementById('update-dialog')?.open);
  await page.getByRole('button', { name: 'Update now' }).click();
  await waitInPage(page, () => !window.updater.installing);
  let state = await dialogState(page);
  assert.deepEqual([state.status, state.bar, state.disabled],
    ['The update could not be downloaded: The update signature is not valid', 'hidden', []]);
  await screenshot(page, 'update-real-bad-signature');
  assert.equal(fs.readFileSync(target.file, 'utf8'), 'the installed 0.9.8\n');
  assert.deepEqual(fs.readdirSync(target.dir), ['quillmark']);

  // The failed install used up the found update: trying again asks for a new check first.
  await page.getByRole('button', { name: 'Update now' }).click();
  await waitInPage(page, () => !window.updater.installing);
  state = await dialogState(page);
  assert.equal(state.status, 'No update to install. Check for updates first.');
  assert.deepEqual(problems.errors, []);
});
