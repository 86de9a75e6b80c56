// The update prompt, page side: the backend's update commands and progress events are answered in
// the page here, so the dialog can be driven through a whole install without a real release.
import test from 'node:test';
import assert from 'node:assert/strict';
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
  assert.deepEqual(backup.args.device, {});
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
