// Making the page one's own: the theme dialog, accents and gain/loss colours, font and scale,
// backgrounds with frosted glass, the user's own picture, and the rules every screen shares.
import test from 'node:test';
import assert from 'node:assert/strict';
import { openApp, cli, pastFirstRun, screenshot, waitInPage, inlineHandlers, fakeCommands, dayKey, threeTradingDays, seedDashboardPrefs } from './app.mjs';

// Stored device preferences, written once before the page first reads them.
const storedPrefs = (prefs) => seedDashboardPrefs({ version: 2, ...prefs });

const REDUCED_TRANSPARENCY = `(() => {
  const real = window.matchMedia.bind(window);
  window.matchMedia = (query) => /reduced-transparency/.test(query)
    ? { matches: true, media: query, addEventListener() {}, removeEventListener() {}, addListener() {}, removeListener() {} }
    : real(query);
})();`;

async function openDashboard(t, options = {}) {
  const app = await openApp(t, { prepare: threeTradingDays, ...options });
  await waitInPage(app.page, () => document.querySelector('.dashboard-grid .qx-widget'));
  return app;
}

async function openAppearance(page) {
  await page.getByRole('button', { name: 'Appearance' }).click();
  const dialog = page.locator('#appearance-dialog');
  await dialog.waitFor();
  return dialog;
}

const rootVar = (page, name) => page.evaluate((n) => document.documentElement.style.getPropertyValue(n).trim(), name);
const rootAttr = (page, name) => page.evaluate((n) => document.documentElement.getAttribute(n), name);
const stored = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('quillmark.dashboard.v1')));

test('the theme dialog: ten themes, Daylight, the sections, font, scale and tinting', async (t) => {
  const { page, problems } = await openDashboard(t);
  await screenshot(page, 'appearance-midnight-1500');
  const dialog = await openAppearance(page);
  assert.equal(await dialog.locator('h2').first().textContent(), 'Choose your atmosphere');
  assert.deepEqual(await dialog.locator('.theme-tile .theme-name').allTextContents(),
    ['Midnight', 'Obsidian', 'Emerald', 'Amethyst', 'Ember', 'Daylight', 'Lilac', 'Coral', 'Sage', 'Paper']);
  await dialog.getByRole('button', { name: 'Done' }).waitFor();
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('appearance-dialog')).animationName), 'qx-dialog-open');

  await dialog.locator('[data-theme-tile="daylight"]').click();
  assert.equal(await dialog.locator('[data-theme-tile="daylight"]').getAttribute('aria-pressed'), 'true');
  assert.equal(await dialog.locator('[data-theme-tile="midnight"]').getAttribute('aria-pressed'), 'false');
  assert.equal(await rootAttr(page, 'data-theme'), 'light');
  assert.equal(await rootVar(page, '--accent'), '#397caf');
  assert.equal((await stored(page)).preset, 'daylight');
  assert.deepEqual(await dialog.locator('.font-section h3').allTextContents(),
    ['Accent colour', 'Profit & loss colours', 'Background', 'Interface scale', 'Interface font']);
  assert.equal(await rootVar(page, '--bg-card'), '#ffffff', 'Daylight never tints its cards');
  await page.waitForTimeout(350);
  await screenshot(page, 'appearance-dialog-1500');

  await dialog.getByRole('button', { name: /JetBrains Mono/ }).click();
  const mono = "'JetBrains Mono', ui-monospace, monospace";
  assert.equal(await rootAttr(page, 'data-font'), 'mono');
  assert.equal(await rootVar(page, '--font'), mono);
  assert.equal(await page.evaluate(() => Chart.defaults.font.family), mono);
  assert.equal(await dialog.getByRole('button', { name: /JetBrains Mono/ }).getAttribute('aria-pressed'), 'true');

  await dialog.getByRole('button', { name: /Larger/ }).click();
  assert.equal(await page.evaluate(() => document.documentElement.style.zoom), '1.25');
  assert.equal((await stored(page)).scale, 1.25);
  await dialog.getByRole('button', { name: /Default/ }).click();

  // Ember tints with its own orange even under the Blue accent.
  await dialog.getByRole('button', { name: 'Blue accent' }).click();
  await dialog.locator('[data-theme-tile="ember"]').click();
  const expected = await page.evaluate(() => [mixHex('#f2a65a', '#1d1510', 0.13), mixHex('#f2a65a', '#18110d', 0.13)]);
  assert.deepEqual([await rootVar(page, '--bg-card'), await rootVar(page, '--bg-card-hover')], expected);
  assert.equal(await rootVar(page, '--accent'), '#9bc9ee');
  await dialog.getByRole('button', { name: 'Done' }).click();
  await dialog.waitFor({ state: 'detached' });

  await page.evaluate(() => { prefs.font = 'outfit'; applyFont(); chooseTheme('daylight'); });
  await waitInPage(page, () => document.querySelector('.dashboard-grid .qx-widget'));
  await page.waitForTimeout(300);
  await screenshot(page, 'appearance-daylight-1500');
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

test('accents and gain/loss colours: fallbacks, reset, the picker and its warnings', async (t) => {
  const { page, problems } = await openDashboard(t, { init: [storedPrefs({ accent: 'custom', accentCustom: '#12345' })] });
  assert.equal((await page.evaluate(() => prefs.accent)), null, 'five digits are not a colour: Auto');
  const dialog = await openAppearance(page);
  const accent = dialog.locator('.accent-section');
  assert.equal(await accent.getByRole('button', { name: 'Auto accent' }).getAttribute('aria-pressed'), 'true');
  assert.equal(await accent.getByText('Reset to theme default').count(), 0);
  await accent.getByRole('button', { name: 'Gold accent' }).click();
  assert.equal(await rootVar(page, '--accent'), '#e6c66e');
  await dialog.locator('.accent-section').getByText('Reset to theme default').click();
  assert.equal((await stored(page)).accent, null);
  assert.equal(await rootVar(page, '--accent'), '#9bc9ee');

  // The pair picker starts from the colourblind pair of a dark theme.
  await dialog.getByRole('button', { name: 'Custom pair…' }).click();
  assert.deepEqual((await stored(page)).pnlCustom, { pos: '#6cb4ff', neg: '#f4a261' });
  assert.equal((await stored(page)).pnlPreset, 'custom');
  const picker = dialog.locator('.color-picker');
  await picker.locator('[data-appear-input="hex"]').fill('00ff00');
  await picker.locator('[data-appear-input="hex"]').press('Tab');
  await dialog.locator('.picker-tab', { hasText: 'Negative' }).click();
  await dialog.locator('.color-picker [data-appear-input="hex"]').fill('#10f010');
  await dialog.locator('.color-picker [data-appear-input="hex"]').press('Tab');
  assert.deepEqual((await stored(page)).pnlCustom, { pos: '#00ff00', neg: '#10f010' });
  assert.match(await dialog.locator('.picker-contrast').textContent(), /⚠ Positive and negative look too alike$/);
  assert.equal(await rootVar(page, '--green'), '#00ff00');
  await dialog.getByRole('button', { name: 'Done', exact: true }).first().click();

  // Classic under a light theme with glass: the light gain darkened by a fifth.
  await dialog.locator('[data-theme-tile="daylight"]').click();
  await dialog.locator('.pnl-card[data-value="classic"]').click();
  await dialog.locator('[data-appear-input="glass"]').check();
  assert.equal(await rootAttr(page, 'data-backdrop'), 'glow');
  assert.equal(await rootVar(page, '--green'), '#116631');
  await dialog.locator('.pnl-color-section').getByText('Reset to theme default').click();
  assert.equal((await stored(page)).pnlPreset, 'theme');
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

test('backgrounds and glass: a built-in picture, the glow, and the shared glass rules', async (t) => {
  const { page, problems } = await openDashboard(t);
  const dialog = await openAppearance(page);
  await dialog.getByRole('button', { name: 'Aurora' }).click();
  assert.equal(await rootAttr(page, 'data-backdrop'), 'aurora');
  assert.equal(await rootAttr(page, 'data-backdrop-tone'), 'dark');
  assert.equal(await rootAttr(page, 'data-frame-glass'), '');
  assert.equal(await rootAttr(page, 'data-glass'), '');
  assert.equal(await dialog.getByRole('switch').isChecked(), true);
  await dialog.getByText('Background dim').waitFor();
  await dialog.locator('[data-appear-input="dim"]').evaluate((el) => {
    el.value = '70';
    el.dispatchEvent(new Event('input', { bubbles: true }));
    el.dispatchEvent(new Event('change', { bubbles: true }));
  });
  assert.equal(await rootVar(page, '--backdrop-dim'), '70%');
  assert.equal(await dialog.locator('[data-appear-output="dim"]').textContent(), '70%');
  await dialog.locator('.backdrop-section').getByRole('button', { name: 'Reset' }).click();
  assert.equal(await rootVar(page, '--backdrop-dim'), '');
  assert.equal((await stored(page)).backdropDim, null);
  await dialog.getByRole('button', { name: 'Done' }).last().click();
  await waitInPage(page, () => !document.getElementById('appearance-dialog'));

  // Inside a glass surface a card has no blur of its own; a menu over glass is opaque.
  const blur = await page.evaluate(() => {
    const outer = document.querySelector('.dashboard-grid > .qx-widget:not(.is-frameless)');
    const inner = document.createElement('section');
    inner.className = 'qx-widget';
    outer.querySelector('.widget-body').appendChild(inner);
    const result = [getComputedStyle(outer).backdropFilter, getComputedStyle(inner).backdropFilter];
    inner.remove();
    return result;
  });
  assert.match(blur[0], /blur\(3px\)/);
  assert.equal(blur[1], 'none');
  await page.locator('[data-act="ws-range-menu"]').click();
  const menuBg = await page.evaluate(() => getComputedStyle(document.getElementById('ws-range-menu')).backgroundColor);
  assert.match(menuBg, /^rgb\(/, 'the menu is opaque');
  await page.evaluate(() => closeFilterMenus());
  await screenshot(page, 'appearance-aurora-glass-1500');
  assert.deepEqual(await inlineHandlers(page), []);

  // Glass without a picture: the glow, never dimmed.
  const again = await openAppearance(page);
  await again.getByRole('button', { name: 'None' }).click();
  assert.equal(await rootAttr(page, 'data-backdrop'), null);
  await again.locator('[data-appear-input="glass"]').check();
  assert.equal(await rootAttr(page, 'data-backdrop'), 'glow');
  assert.equal(await rootVar(page, '--backdrop-dim'), '');
  assert.equal(await rootAttr(page, 'data-glass'), '');
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

test('with reduced transparency the picture shows without glass', async (t) => {
  const { page } = await openDashboard(t, { init: [REDUCED_TRANSPARENCY], reducedMotion: 'reduce' });
  const dialog = await openAppearance(page);
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('appearance-dialog')).animationName), 'none');
  await dialog.getByRole('button', { name: 'Dusk' }).click();
  assert.equal(await rootAttr(page, 'data-backdrop'), 'dusk');
  assert.equal(await rootAttr(page, 'data-glass'), null);
  assert.equal(await rootAttr(page, 'data-frame-glass'), null);
  assert.equal(await dialog.getByRole('switch').isDisabled(), true);
  await dialog.getByText('Not available: transparency is reduced on this device').waitFor();
});

test('the user\'s own picture: shrunk and stored, refusals, cancel and removal', async (t) => {
  const pick = fakeCommands({ pick_backdrop_image: 'return window.__nextPick || new ArrayBuffer(0);' });
  const { page, problems } = await openDashboard(t, { init: [pick] });
  const dialog = await openAppearance(page);
  const upload = dialog.getByRole('button', { name: 'Your own' });

  // Cancelling the panel changes nothing and shows nothing.
  await upload.click();
  await page.waitForTimeout(200);
  assert.equal(await page.locator('.app-message-dialog').count(), 0);
  assert.equal(await rootAttr(page, 'data-backdrop'), null);

  const refusals = [
    ['gif', 'That GIF is too large. Try one under 30 MB.'],
    ['text', 'That file is not an image Quillmark can use. Try a JPG, PNG, WebP or GIF.'],
  ];
  for (const [kind, message] of refusals) {
    await page.evaluate((k) => {
      if (k === 'gif') {
        const bytes = new Uint8Array(31 * 1024 * 1024);
        bytes.set([0x47, 0x49, 0x46, 0x38, 0x39, 0x61]);
        window.__nextPick = bytes.buffer;
      } else {
        window.__nextPick = new TextEncoder().encode('just some words').buffer;
      }
    }, kind);
    await dialog.getByRole('button', { name: 'Your own' }).click();
    const error = page.locator('.app-message-dialog');
    await error.waitFor();
    assert.equal(await error.locator('p').textContent(), message);
    await error.getByRole('button', { name: 'OK' }).click();
    await error.waitFor({ state: 'detached' });
  }

  await page.evaluate(async () => {
    const canvas = new OffscreenCanvas(4000, 3000);
    const ctx = canvas.getContext('2d');
    const g = ctx.createLinearGradient(0, 0, 4000, 3000);
    g.addColorStop(0, '#f4e9d8');
    g.addColorStop(1, '#c9d8e8');
    ctx.fillStyle = g;
    ctx.fillRect(0, 0, 4000, 3000);
    window.__nextPick = await (await canvas.convertToBlob({ type: 'image/png' })).arrayBuffer();
  });
  await page.evaluate(() => {
    window.__toasts = [];
    const show = showToast;
    showToast = (text, duration) => { window.__toasts.push(text); return show(text, duration); };
  });
  await dialog.getByRole('button', { name: 'Your own' }).click();
  // Decoding and shrinking a photo this size takes a while on a busy machine.
  await page.waitForFunction(() => window.__toasts.length > 0, null, { timeout: 60000 });
  assert.deepEqual(await page.evaluate(() => window.__toasts), ['Background set']);
  assert.equal(await rootAttr(page, 'data-backdrop'), 'custom');
  assert.equal(await rootAttr(page, 'data-backdrop-tone'), 'light');
  const record = await page.evaluate(() => new Promise((resolve, reject) => {
    const open = indexedDB.open('quillmark-backdrop', 1);
    open.onerror = () => reject(open.error);
    open.onsuccess = () => {
      const get = open.result.transaction('images').objectStore('images').get('custom');
      get.onsuccess = async () => {
        const r = get.result;
        const bitmap = await createImageBitmap(new Blob([r.data], { type: r.type }));
        resolve({ type: r.type, tone: r.tone, width: bitmap.width, height: bitmap.height, jpeg: new Uint8Array(r.data)[0] === 0xff });
      };
    };
  }));
  assert.deepEqual(record, { type: 'image/jpeg', tone: 'light', width: 2560, height: 1920, jpeg: true });
  assert.match(await page.evaluate(() => customBackdrop()), /^(blob|data):/);
  await dialog.getByRole('button', { name: 'Replace' }).waitFor();

  // Empty bytes change nothing.
  await page.evaluate(() => { window.__nextPick = new ArrayBuffer(0); });
  await dialog.getByRole('button', { name: 'Replace' }).click();
  await page.waitForTimeout(200);
  assert.equal(await rootAttr(page, 'data-backdrop'), 'custom');

  await dialog.getByRole('button', { name: 'Remove your image' }).click();
  await waitInPage(page, () => !document.documentElement.hasAttribute('data-backdrop'));
  assert.equal((await stored(page)).backdrop, null);
  await dialog.getByRole('button', { name: 'Your own' }).waitFor();
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

test('phone width: the dialog and a background with glass', async (t) => {
  const { page, problems } = await openDashboard(t, { width: 390, height: 844, init: [storedPrefs({ backdrop: 'meadow', preset: 'sage' })] });
  assert.equal(await rootAttr(page, 'data-backdrop'), 'meadow');
  assert.equal(await rootAttr(page, 'data-glass'), '');
  await screenshot(page, 'appearance-meadow-glass-390');
  await openAppearance(page);
  await page.waitForTimeout(350);
  await screenshot(page, 'appearance-dialog-390');
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

test('hostile names with a background and glass on run nothing', async (t) => {
  const hostile = '"><img src=x onerror=__pwned=1>';
  const { page, problems } = await openApp(t, {
    init: [storedPrefs({ backdrop: 'dusk', preset: 'coral' })],
    prepare(dataDir) {
      pastFirstRun(dataDir);
      const id = cli(dataDir, 'create_account', { name: hostile }).accountId;
      for (const [offset, netPnl] of [[0, 25], [-1, 0]]) {
        cli(dataDir, 'add_manual_trade', {
          trade: { date: dayKey(offset), time: '10:15', account: id, symbol: "');window.__pwned=2//", side: 'Long', netPnl, setup: '<img src=x onerror=__pwned=3>' },
        });
      }
    },
  });
  await waitInPage(page, () => document.querySelector('.dashboard-grid .qx-widget'));
  assert.equal(await rootAttr(page, 'data-glass'), '');
  await openAppearance(page);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(await inlineHandlers(page), []);
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});
