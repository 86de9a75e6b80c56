// The page shell in a real browser: loading, the boot, the transport, message dialogs and the
// page frame at several window widths.
import test from 'node:test';
import assert from 'node:assert/strict';
import { openApp, screenshot, fakeCommands, waitInPage, pastFirstRun } from './app.mjs';


// The boot has stored the first dashboard snapshot.
async function waitForBoot(page) {
  await waitInPage(page, () => window.state && state.data);
}

// Each message dialog on the page: its heading, paragraphs (as HTML) and buttons.
function readDialogs(page) {
  return page.evaluate(() => [...document.querySelectorAll('dialog[open]')].map((d) => ({
    title: d.querySelector('h2')?.textContent,
    paragraphs: [...d.querySelectorAll('p')].map((p) => p.innerHTML),
    buttons: [...d.querySelectorAll('button')].map((b) => ({
      text: b.textContent, className: b.className, focused: document.activeElement === b,
    })),
  })));
}

test('the page boots on the backend\'s snapshot, and a failed boot shows the backend text in the error dialog', async (t) => {
  const { page, problems } = await openApp(t, { width: 1500, height: 900, prepare: pastFirstRun });
  await waitForBoot(page);
  await waitInPage(page, () => document.querySelector('#app .dashboard-grid'));
  await page.evaluate(() => document.fonts.ready);

  assert.equal(await page.title(), 'Quillmark');
  assert.equal(await page.locator('dialog').count(), 0, 'a booted page shows no error');
  const look = await page.evaluate(async () => {
    // Nothing is written yet, so the font is fetched on request.
    await document.fonts.load('16px Outfit');
    return {
      pageBackground: getComputedStyle(document.body).backgroundColor,
      dashboard: !!document.querySelector('#app .dashboard-grid'),
      bodyFont: getComputedStyle(document.body).fontFamily,
      outfitLoaded: document.fonts.check('16px Outfit'),
      chart: typeof Chart === 'function',
      globals: ['desktop', 'updater', 'state', 'formatDate', 'formatMoney', 'renderDashboard']
        .filter((name) => window[name] === undefined),
      snapshot: { accounts: state.data.accounts, selected: state.data.selectedAccount },
    };
  });
  assert.deepEqual(look, {
    pageBackground: 'rgb(3, 5, 7)',
    dashboard: true,
    bodyFont: 'Outfit, system-ui, sans-serif',
    outfitLoaded: true,
    chart: true,
    globals: [],
    snapshot: { accounts: [], selected: 'all' },
  });
  await screenshot(page, 'boot-empty-layer');
  assert.deepEqual(problems, { errors: [], failedRequests: [] });

  const failed = await openApp(t, { prepare: pastFirstRun, init: [fakeCommands({ dashboard: "throw new Error('Database is busy');" })] });
  await waitInPage(failed.page, () => document.querySelector('dialog[open]'));
  const dialogs = await readDialogs(failed.page);
  assert.equal(dialogs.length, 1);
  assert.equal(dialogs[0].title, 'Something went wrong');
  assert.deepEqual(dialogs[0].paragraphs, ['Database is busy']);
  assert.deepEqual(dialogs[0].buttons.map((b) => [b.text, b.focused]), [['OK', true]]);
  await screenshot(failed.page, 'boot-error-dialog');
  await failed.page.getByRole('button', { name: 'OK', exact: true }).click();
  // The dialog leaves after its closing transition; a loaded machine may take a moment.
  await failed.page.locator('dialog').first().waitFor({ state: 'detached', timeout: 5000 }).catch(() => {});
  assert.equal(await failed.page.locator('dialog').count(), 0, 'OK closes and removes the dialog');
  assert.deepEqual(failed.problems.errors, []);
});

test('invoke adds the stored account for account commands and passes the backend text on', async (t) => {
  const { page, problems } = await openApp(t, { prepare: pastFirstRun, init: [fakeCommands({})] });
  await waitForBoot(page);
  const result = await page.evaluate(async () => {
    const bootArgs = window.__fakeCalls.find((c) => c.command === 'dashboard').args;
    const sent = async (command, args) => {
      window.__fakeCalls.length = 0;
      let outcome;
      try {
        outcome = { value: await desktop.invoke(command, args) };
      } catch (error) {
        outcome = { error: error.message, isError: error instanceof Error };
      }
      return { ...outcome, args: window.__fakeCalls.find((c) => c.command === command).args };
    };
    localStorage.setItem('quillmark.dashboard.v1', JSON.stringify({ account: 'acc-1' }));
    return {
      bootArgs,
      stored: await sent('dashboard'),
      explicitNull: await sent('dashboard', { accountId: null }),
      named: await sent('read_trades', { accountId: 'acc-2' }),
      other: await sent('app_version'),
      unknown: await sent('no_such_command'),
    };
  });
  assert.deepEqual(result.bootArgs, { accountId: 'all' });
  assert.deepEqual(result.stored.args, { accountId: 'acc-1' });
  assert.equal(result.stored.value.selectedAccount, 'acc-1');
  assert.deepEqual(result.explicitNull.args, { accountId: null });
  assert.deepEqual(result.named.args, { accountId: 'acc-2' });
  assert.deepEqual(result.other, { value: '0.9.8', args: {} });
  assert.deepEqual(result.unknown, { error: 'Command no_such_command not found', isError: true, args: {} });
  assert.deepEqual(problems.errors, []);
});

// The platform text decides whether the page handles Escape itself (macOS) or leaves it to the
// browser; both must close only the topmost dialog.
for (const platform of ['MacIntel', '']) {
  const label = platform ? 'with the page\'s own Escape handling' : 'with the browser\'s Escape handling';
  const init = platform ? [`Object.defineProperty(Navigator.prototype, 'platform', { get: () => ${JSON.stringify(platform)} });`] : [];

  test(`Escape closes only the upper of two dialogs, ${label}`, async (t) => {
    const { page } = await openApp(t, { prepare: pastFirstRun, init });
    await waitForBoot(page);

    await page.evaluate(() => {
      window.answers = [];
      desktop.dialog({ title: 'Lower', text: 'first', ok: 'OK', cancel: 'Cancel' }).then((a) => answers.push(['Lower', a]));
      desktop.dialog({ title: 'Upper', text: 'second', ok: 'OK', cancel: 'Cancel' }).then((a) => answers.push(['Upper', a]));
    });
    assert.deepEqual((await readDialogs(page)).map((d) => d.title), ['Lower', 'Upper']);
    await page.keyboard.press('Escape');
    await waitInPage(page, () => document.querySelectorAll('dialog').length === 1);
    assert.deepEqual((await readDialogs(page)).map((d) => d.title), ['Lower']);
    assert.deepEqual(await page.evaluate(() => answers), [['Upper', false]]);

    await page.keyboard.press('Escape');
    await waitInPage(page, () => document.querySelectorAll('dialog').length === 0);
    assert.deepEqual(await page.evaluate(() => answers), [['Upper', false], ['Lower', false]]);

    if (platform) {
      // The page's own handling honours a dialog that refuses its cancel event.
      await page.evaluate(() => {
        desktop.dialog({ title: 'Busy', text: 'Working', ok: 'OK' });
        document.querySelector('dialog').addEventListener('cancel', (e) => e.preventDefault());
      });
      await page.keyboard.press('Escape');
      await page.waitForTimeout(100);
      assert.equal(await page.locator('dialog[open]').count(), 1);
    }
  });
}

test('message dialogs: paragraphs, hostile text, danger confirmation and the toast', async (t) => {
  const { page, problems } = await openApp(t, { prepare: pastFirstRun });
  await waitForBoot(page);

  await page.evaluate(() => desktop.showError(new Error('Line one\nline two\n\nThird line')));
  assert.deepEqual((await readDialogs(page))[0].paragraphs, ['Line one<br>line two', 'Third line']);
  await page.keyboard.press('Enter'); // OK has focus
  await waitInPage(page, () => !document.querySelector('dialog'));

  const hostile = '"><img src=x onerror="window.__ran=1">\');window.__ran=2;//';
  await page.evaluate((text) => desktop.showError(text), hostile);
  const shown = await page.evaluate(() => ({
    text: document.querySelector('dialog p').textContent,
    images: document.querySelectorAll('dialog img').length,
  }));
  assert.deepEqual(shown, { text: hostile, images: 0 });
  await page.waitForTimeout(50);
  assert.equal(await page.evaluate(() => window.__ran), undefined);
  await page.getByRole('button', { name: 'OK', exact: true }).click();

  const answer = page.evaluate(() => desktop.confirm('Delete the account "Main"?', { title: 'Delete account', ok: 'Delete', danger: true }));
  await waitInPage(page, () => document.querySelector('dialog[open]'));
  const [confirmDialog] = await readDialogs(page);
  assert.equal(confirmDialog.title, 'Delete account');
  assert.deepEqual(confirmDialog.buttons, [
    { text: 'Cancel', className: 'btn', focused: true },
    { text: 'Delete', className: 'btn danger-btn danger-solid', focused: false },
  ]);
  await screenshot(page, 'confirm-danger');
  await page.getByRole('button', { name: 'Cancel' }).click();
  assert.equal(await answer, false);

  const yes = page.evaluate(() => desktop.confirm('Sure?'));
  await page.getByRole('button', { name: 'OK', exact: true }).click();
  assert.equal(await yes, true);

  await page.evaluate(() => showToast('Background set', 300));
  await waitInPage(page, () => document.querySelector('#qx-toast.show')?.textContent === 'Background set');
  await waitInPage(page, () => !document.querySelector('#qx-toast.show'));
  assert.deepEqual(problems.errors, []);
});

// A frame skeleton as the dashboard draws it, so the frame's rules can be seen and measured.
async function drawFrame(page) {
  await page.evaluate(() => {
    const tab = (icon, label, active) => `<button type="button" class="qx-tab${active ? ' active' : ''}" style="display:flex;align-items:center;gap:12px;width:100%;padding:10px 14px;border-radius:8px;border:1px solid ${active ? 'color-mix(in srgb, var(--accent) 20%, transparent)' : 'transparent'};background:${active ? 'color-mix(in srgb, var(--accent) 10%, transparent)' : 'none'};color:${active ? 'var(--accent)' : 'var(--text-secondary)'};font-size:15px"><span style="width:19px;text-align:center">${icon}</span><span class="qx-nav-label">${label}</span></button>`;
    document.getElementById('app').innerHTML = `
      <aside class="qx-sidebar">
        <div style="display:flex;align-items:center;gap:.39em;font-size:24px;padding:0 10px 24px"><img src="logo-mark.png" alt="Quillmark" style="height:1.1em"><img class="qx-nav-label" src="logo-name.png" alt="" style="height:1.1em"></div>
        <nav aria-label="Main navigation" style="display:grid;gap:4px">${tab('▦', 'Dashboard', true)}${tab('✎', 'Journal')}${tab('≡', 'Trades')}${tab('◎', 'Strategies')}</nav>
      </aside>
      <header class="qx-topbar"><span style="color:var(--text-secondary)">Workspace / Dashboard</span>
        <span style="margin-left:auto;display:flex;gap:10px"><button class="btn" type="button">◐ Appearance</button><button class="btn accent-btn" type="button">+ Import trades</button></span></header>
      <aside class="qx-rightbar" aria-label="Trading activity">
        <section style="background:var(--bg-card);border:1px solid var(--border);border-radius:12px;padding:18px"><p class="eyebrow">RECENT TRADES</p><p style="margin-top:8px">${formatMoney(1234.5, { sign: true })}</p></section>
        <section style="background:var(--bg-card);border:1px solid var(--border);border-radius:12px;padding:18px"><p class="eyebrow">WIN RATE</p><p style="margin-top:8px">${fmtWinRate(54.54)}</p></section>
      </aside>
      <main style="display:grid;grid-template-columns:repeat(12,1fr);gap:18px">
        <section style="grid-column:span 8;height:220px;background:var(--bg-card);border:1px solid var(--border);border-radius:12px;padding:23px"><h2 style="font-size:14px;font-weight:500">Total P&amp;L</h2><p style="font-size:34px;margin-top:12px;color:var(--green)">${formatMoney(12480.5, { sign: true })}</p><p style="color:var(--text-secondary)">${formatDate('2026-08', 'monthYear')}</p></section>
        <section style="grid-column:span 4;height:220px;background:var(--bg-card);border:1px solid var(--border);border-radius:12px;padding:23px"><h2 style="font-size:14px;font-weight:500">Calendar</h2><p style="margin-top:12px;color:var(--red)">${formatMoney(-320, { sign: true })}</p></section>
      </main>`;
  });
  await page.evaluate(() => document.fonts.ready);
}

function frameBoxes(page) {
  return page.evaluate(() => {
    const box = (sel) => {
      const el = document.querySelector(sel);
      const r = el.getBoundingClientRect();
      return { x: Math.round(r.x), y: Math.round(r.y), w: Math.round(r.width), h: Math.round(r.height), position: getComputedStyle(el).position };
    };
    const b = getComputedStyle(document.body);
    return {
      sidebar: box('.qx-sidebar'),
      topbar: box('.qx-topbar'),
      rightbar: box('.qx-rightbar'),
      content: box('#app > main'),
      padding: [b.paddingTop, b.paddingRight, b.paddingBottom, b.paddingLeft].join(' '),
      label: getComputedStyle(document.querySelector('.qx-nav-label')).opacity,
    };
  });
}

test('the page frame at desktop, laptop, tablet and phone widths', async (t) => {
  const { page, problems } = await openApp(t, { width: 1800, height: 900, prepare: pastFirstRun });
  await waitForBoot(page);
  await drawFrame(page);

  let f = await frameBoxes(page);
  assert.equal(f.padding, '108px 340px 24px 250px');
  assert.deepEqual([f.sidebar.w, f.topbar.x, f.topbar.h, f.rightbar.w, f.rightbar.y], [204, 204, 78, 306, 78]);
  await screenshot(page, 'frame-1800');

  await page.setViewportSize({ width: 1500, height: 900 });
  await page.mouse.move(900, 500);
  await page.waitForTimeout(400); // the sidebar narrows with its transition
  f = await frameBoxes(page);
  assert.equal(f.padding, '108px 308px 24px 96px');
  assert.deepEqual([f.sidebar.w, f.topbar.x, f.rightbar.w, f.label], [72, 72, 280, '0']);
  await screenshot(page, 'frame-1500');

  await page.mouse.move(30, 300); // onto the collapsed sidebar: it widens after a short delay
  assert.match(await page.evaluate(() => getComputedStyle(document.querySelector('.qx-sidebar')).transitionDelay), /^0\.12s/);
  await page.waitForTimeout(600);
  f = await frameBoxes(page);
  assert.deepEqual([f.sidebar.w, f.label], [236, '1']);
  await screenshot(page, 'frame-1500-sidebar-open');
  await page.mouse.move(900, 500);
  await page.waitForTimeout(400);
  assert.equal((await frameBoxes(page)).sidebar.w, 72, 'narrows again');

  await page.setViewportSize({ width: 1000, height: 900 });
  f = await frameBoxes(page);
  assert.equal(f.padding, '108px 24px 24px 96px');
  assert.equal(f.rightbar.position, 'static');
  assert.ok(f.rightbar.y > f.content.y + f.content.h, 'the activity sidebar follows the content');
  await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
  await screenshot(page, 'frame-1000');
  await page.evaluate(() => window.scrollTo(0, 0));

  await page.setViewportSize({ width: 600, height: 900 });
  f = await frameBoxes(page);
  assert.equal(f.padding, '168px 16px 24px 16px');
  assert.deepEqual([f.sidebar.w, f.sidebar.h, f.topbar.y, f.topbar.h], [600, 68, 68, 72]);
  await screenshot(page, 'frame-600');

  // Under a light theme the logo images show their dark versions.
  await page.setViewportSize({ width: 1800, height: 700 });
  await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'light'));
  const content = await page.evaluate(() => [...document.querySelectorAll('.qx-sidebar img')].map((img) => getComputedStyle(img).content));
  assert.match(content[0], /logo-mark-dark\.png/);
  assert.match(content[1], /logo-name-dark\.png/);
  await page.waitForTimeout(300);
  await screenshot(page, 'frame-light');
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});
