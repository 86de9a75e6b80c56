import test from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './page-env.mjs';

// A bridge that records what it was sent and answers with `reply` (a function of the call).
function fakeBridge(reply = () => ({ ok: true })) {
  const calls = [];
  return {
    calls,
    invoke(command, args) {
      calls.push({ command, args });
      return Promise.resolve().then(() => reply(command, args));
    },
  };
}

const PREFS = 'quillmark.dashboard.v1';

test('invoke adds the stored account to account-scoped commands that name none', async () => {
  const cases = [
    // command, args, stored prefs text, accountId sent ('-' for none)
    ['dashboard', undefined, undefined, 'all'],
    ['dashboard', {}, JSON.stringify({ account: 'acc-7' }), 'acc-7'],
    ['read_trades', { limit: 5 }, JSON.stringify({ account: 'acc-7' }), 'acc-7'],
    ['pick_insight', { accountId: undefined }, JSON.stringify({ account: 'acc-7' }), 'acc-7'],
    ['dashboard', {}, JSON.stringify({ account: '' }), 'all'],
    ['dashboard', {}, JSON.stringify({ theme: 'dark' }), 'all'],
    ['dashboard', {}, '{not json', 'all'],
    ['dashboard', {}, 'null', 'all'],
    ['dashboard', { accountId: null }, JSON.stringify({ account: 'acc-7' }), null],
    ['dashboard', { accountId: 'x' }, JSON.stringify({ account: 'acc-7' }), 'x'],
    ['trade_summary', {}, JSON.stringify({ account: 'acc-7' }), '-'],
    ['save_user_setting', { key: 'k', value: 1 }, JSON.stringify({ account: 'acc-7' }), '-'],
  ];
  for (const [command, args, stored, want] of cases) {
    const bridge = fakeBridge();
    const storage = stored === undefined ? {} : { [PREFS]: stored };
    const page = loadPage(['desktop.js'], { bridge, storage });
    await page.run('desktop').invoke(command, args);
    const sent = bridge.calls[0].args;
    const label = `${command} ${JSON.stringify(args)} ${stored}`;
    if (want === '-') assert.equal('accountId' in sent, false, label);
    else assert.equal(sent.accountId, want, label);
  }
});

test('invoke leaves the caller\'s arguments alone and never reads storage when an account is named', async () => {
  const bridge = fakeBridge();
  const page = loadPage(['desktop.js'], { bridge, storage: { [PREFS]: JSON.stringify({ account: 'a' }) } });
  const desktop = page.run('desktop');
  const args = { filter: { range: 'all' } };
  await desktop.invoke('dashboard', args);
  assert.equal('accountId' in args, false);
  assert.deepEqual(JSON.parse(JSON.stringify(bridge.calls[0].args)), { filter: { range: 'all' }, accountId: 'a' });

  page.storageReads.length = 0;
  await desktop.invoke('read_trades', { accountId: 'b' });
  assert.deepEqual(page.storageReads, []);
});

test('raw bytes go to the bridge unchanged', async () => {
  const bridge = fakeBridge();
  const page = loadPage(['desktop.js'], { bridge });
  const bytes = new Uint8Array([80, 75, 3, 4]);
  await page.run('desktop').invoke('stage_backup', bytes);
  assert.equal(bridge.calls[0].args, bytes);
});

test('invoke answers with the reply and rejects with the backend text', async () => {
  const replies = {
    app_version: () => '0.9.8',
    busy: () => { throw 'Database is busy'; },
    thrown: () => { throw new Error('File error: gone'); },
    odd: () => { throw { code: 7 }; },
    empty: () => { throw null; },
  };
  const page = loadPage(['desktop.js'], { bridge: fakeBridge((command) => replies[command]()) });
  const desktop = page.run('desktop');
  assert.equal(await desktop.invoke('app_version'), '0.9.8');
  for (const [command, message] of [['busy', 'Database is busy'], ['thrown', 'File error: gone'],
    ['odd', 'Operation failed'], ['empty', 'Operation failed']]) {
    await assert.rejects(desktop.invoke(command), (error) => {
      assert.equal(error.constructor.name, 'Error');
      assert.equal(error.message, message);
      return true;
    });
  }
});

test('without the bridge every command fails with a plain message', async () => {
  const page = loadPage(['desktop.js']);
  await assert.rejects(page.run('desktop').invoke('app_version'), { message: 'Open Quillmark in the desktop application.' });
});

test('showError without dialog support falls back to alert with the message', () => {
  const page = loadPage(['desktop.js']);
  const desktop = page.run('desktop');
  assert.equal(desktop.dialogs(), false);
  desktop.showError(new Error('Database is busy'));
  desktop.showError('plain text');
  desktop.showError(42);
  assert.deepEqual(page.alerts, ['Database is busy', 'plain text', '42']);
});
