// One trade as a share card on the real backend: the card's figures, the share dialog opened from
// the Trades page's "⋯" menu, the trade detail and the journal card, Save PNG into HOME/Downloads,
// the remembered options and the four card styles, the menu's keys and its place near the edges,
// and hostile text that stays text.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { openApp, cli, pastFirstRun, screenshot, waitInPage, fakeCommands, assertNothingRan } from './app.mjs';

const XSS = '"><img src=x onerror=__pwned=1>';
// A 2 × 1 PNG, red then blue.
const PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAIAAAB7QOjdAAAAEUlEQVR4nGP4z8DAwMDAwAAAFfABAcIJ6/EAAAAASUVORK5CYII=';

function homeWithDownloads(t) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'qm-share-home-'));
  fs.mkdirSync(path.join(home, 'Downloads'));
  t.after(() => fs.rmSync(home, { recursive: true, force: true }));
  return home;
}

function trade(dataDir, fields) {
  return cli(dataDir, 'add_manual_trade', { trade: { date: '2024-02-05', time: '09:30', symbol: 'ES', side: 'Long', ...fields } }).rowIndex;
}

async function open(t, { prepare, width = 1500, home, reducedMotion = 'reduce', fakes = {} } = {}) {
  const app = await openApp(t, {
    width, height: width < 600 ? 800 : 900, reducedMotion, init: [fakeCommands(fakes)],
    env: home ? { HOME: home, XDG_CONFIG_HOME: path.join(home, '.config') } : undefined,
    prepare(dataDir) { pastFirstRun(dataDir); if (prepare) prepare(dataDir); },
  });
  await waitInPage(app.page, () => typeof state === 'object' && state.data && typeof renderTradesPage === 'function');
  return app;
}

async function openTradesTab(page) {
  await page.evaluate(() => switchTab('trades'));
  await page.waitForSelector('.trades-page [data-ts-menu]');
}

const status = (page) => page.locator('#trade-share .tsh-status').textContent();
const painted = (page) => waitInPage(page, () => {
  const c = document.querySelector('#trade-share .tsh-canvas');
  return c && c.height > 10 && !c.hidden;
});

// ---- Figures of the card ------------------------------------------------------------------------

test('the trade card\'s result, sub line, notes cut and file name', async (t) => {
  const { page, problems } = await open(t, {});
  const card = (trade, options = {}) => page.evaluate(([tr, o]) => {
    const d = tradeCardData(tr, o, {});
    return { result: d.result, sub: d.sub, tone: d.tone, file: d.file, notes: d.journal && d.journal.notes, layout: d.layout, details: d.details };
  }, [trade, options]);
  const base = { rowIndex: 1, symbol: 'ES', side: 'Long', date: '2024-02-05T09:30:00', outcome: 'win' };

  for (const unit of ['money', 'r', 'pct']) {
    const r = await card({ ...base, pnl: null, outcome: null, entryPrice: 100, exitPrice: 101, realizedR: 1 }, { unit });
    assert.deepEqual([r.result, r.sub], ['Needs review', ''], unit);
  }
  const long = { ...base, pnl: 125, entryPrice: 100, exitPrice: 101.25 };
  assert.deepEqual(await card(long, { unit: 'r' }).then((r) => [r.result, r.sub]), ['+1.25%', '']);
  assert.deepEqual(await card({ ...long, initialRisk: 100 }, { unit: 'r' }).then((r) => [r.result, r.sub]), ['+1.25R', '+1.25% move']);
  assert.deepEqual(await card({ ...long, initialRisk: 100 }).then((r) => [r.result, r.sub]), ['+$125.00', '+1.25R']);
  assert.deepEqual(await card({ ...base, pnl: 50, entryPrice: null, exitPrice: null }, { unit: 'r' }).then((r) => r.result), '—');
  const short = { ...base, side: 'Short', pnl: 200, entryPrice: 100, exitPrice: 98 };
  assert.equal((await card(short, { unit: 'pct' })).result, '+2.00%');
  assert.equal((await card(short, { resultColor: 'plain' })).tone, 'result');
  assert.equal((await card({ ...base, outcome: null, pnl: -5 })).tone, 'red');

  // 300 characters: the last space after character 144 within the first 241 ends the text.
  const words = 'alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu, ';
  let note = '';
  while (note.length < 300) note += words;
  note = note.slice(0, 300);
  const cut = (await card({ ...base, pnl: 10, notes: note, setup: 'Breakout' }, { journal: true })).notes;
  const head = note.slice(0, 241);
  const expected = head.slice(0, head.lastIndexOf(' ')).replace(/[\s,.;:-]+$/, '') + '…';
  assert.equal(cut, expected);
  assert.ok(head.lastIndexOf(' ') > 144);
  assert.doesNotMatch(cut, /,…$/);
  const commaCut = await page.evaluate(() => tradeShareNotes('word '.repeat(28) + 'tail, ' + 'more '.repeat(40), 146));
  assert.match(commaCut, /tail…$/, 'a trailing comma is dropped');

  assert.equal((await card({ ...base, pnl: 1, symbol: 'ES/NQ' })).file, 'Quillmark ES/NQ 2024-02-05');
  assert.equal((await card({ ...base, pnl: 1, symbol: '' })).file, 'Quillmark trade 2024-02-05');
  assert.equal(await page.evaluate(() => [fmtSharePct(1.005), fmtSharePct(-2), fmtSharePct(0), fmtSharePct(12345.678)].join(' ')), '+1.01% −2.00% 0.00% +12,345.68%');
  // A stored unit that is not one of the three reads by hideMoney.
  assert.deepEqual(await page.evaluate(() => [tradeShareOptions({ unit: 'x', hideMoney: true }).unit, tradeShareOptions({ unit: 'x' }).unit,
    cardStyleKey({ cardStyle: 'neon' })]), ['r', 'money', 'midnight']);
  await assertNothingRan(page, problems);
});

// ---- The share dialog from the Trades page -----------------------------------------------------

for (const width of [1500, 390]) {
  test(`the share dialog at ${width} px: the "⋯" menu, Save PNG, R, the four styles`, async (t) => {
    const home = homeWithDownloads(t);
    const { page, problems } = await open(t, {
      width, home,
      prepare(dataDir) {
        trade(dataDir, { netPnl: 250, qty: 2, entry: 5000, exit: 5025 });
        const other = trade(dataDir, { date: '2024-02-06', symbol: 'ES/NQ', netPnl: 80, entry: 100, exit: 101 });
        cli(dataDir, 'add_trade_screenshot', { rowIndex: other, image: `data:image/png;base64,${PNG}`, thumb: `data:image/png;base64,${PNG}`, caption: XSS });
      },
    });
    await openTradesTab(page);
    const es = page.locator('.trades-page [data-row]').filter({ hasText: 'ES' }).filter({ hasNotText: 'ES/NQ' }).first();
    const button = es.locator('[data-ts-menu]');
    await es.hover();
    await button.click();
    const menu = page.getByRole('menu', { name: 'Actions for ES' });
    assert.deepEqual(await menu.getByRole('menuitem').allTextContents(), ['Open trade', 'Share trade…', 'Journal this trade']);
    assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Open trade');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Open trade', 'the arrows go round');
    await page.keyboard.press('ArrowUp');
    assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Journal this trade');
    await page.keyboard.press('Escape');
    assert.equal(await menu.count(), 0);
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'More actions');
    const b = await button.boundingBox();
    await button.click();
    const m = await menu.boundingBox();
    assert.ok(Math.abs(m.y - (b.y + b.height + 4)) < 1.5, 'under the button');
    assert.ok(Math.abs(m.x + m.width - (b.x + b.width)) < 1.5 || m.x === 8, 'aligned to its right edge');
    await menu.getByRole('menuitem', { name: 'Share trade…' }).click();

    const dialog = page.locator('#trade-share');
    await dialog.waitFor();
    await painted(page);
    assert.equal(await dialog.locator('.tsh-eyebrow').textContent(), 'SHARE TRADE');
    assert.equal(await dialog.locator('h2').textContent(), 'ES Long');
    assert.match(await dialog.locator('.tsh-canvas').getAttribute('aria-label'), /^Share card: ES Long, .*2024 · 09:30, \+\$250\.00$/);
    assert.equal(await dialog.locator('.tsh-canvas').evaluate((c) => c.width), 1080);
    await page.waitForTimeout(300);
    await screenshot(page, `trade-share-dialog-${width}`);

    await dialog.getByRole('button', { name: 'Save PNG' }).last().click();
    await waitInPage(page, () => /png$/.test(document.querySelector('#trade-share .tsh-status').textContent));
    assert.equal(await status(page), 'Saved to Downloads: Quillmark ES 2024-02-05.png');
    assert.ok(fs.existsSync(path.join(home, 'Downloads', 'Quillmark ES 2024-02-05.png')));

    // R needs a stop: this trade has none, so the choice is off; % move is stored as not money.
    assert.equal(await dialog.getByRole('radio', { name: 'R', exact: true }).isDisabled(), true);
    await dialog.locator('.tsh-seg-item', { hasText: '% move' }).click();
    await waitInPage(page, () => prefs.tradeShare.unit === 'pct');
    assert.deepEqual(await page.evaluate(() => {
      const p = JSON.parse(localStorage.getItem('quillmark.dashboard.v1')).tradeShare;
      return [p.unit, p.hideMoney];
    }), ['pct', true]);
    await painted(page);
    assert.match(await dialog.locator('.tsh-canvas').getAttribute('aria-label'), /, \+0\.50%$/);
    assert.equal(await page.evaluate(() => document.activeElement.value), 'pct', 'focus stays on the control used');

    // Each swatch repaints; Light draws the dark logo.
    for (const [name, key] of [['Light', 'light'], ['Navy', 'navy'], ['Violet', 'violet'], ['Midnight', 'midnight']]) {
      const before = await dialog.locator('.tsh-canvas').evaluate((c) => c.toDataURL());
      await dialog.getByRole('button', { name, exact: true }).click();
      await waitInPage(page, (k) => prefs.tradeShare.cardStyle === k, key);
      await waitInPage(page, (b) => document.querySelector('#trade-share .tsh-canvas').toDataURL() !== b, before);
      if (key === 'light') {
        const pixel = await dialog.locator('.tsh-canvas').evaluate((c) => Array.from(c.getContext('2d').getImageData(540, 20, 1, 1).data));
        assert.ok(pixel[0] > 200 && pixel[1] > 200 && pixel[2] > 200, `a light background (${pixel})`);
        await screenshot(page, `trade-share-light-${width}`);
      }
    }
    const logos = await page.evaluate(async () => {
      const data = tradeCardData(findTrade(tradeShare.row), Object.assign({}, prefs.tradeShare, { cardStyle: 'light' }), {});
      const assets = await tradeCardAssets(data);
      return assets.logos.map((img) => img && img.src.split('/').pop());
    });
    assert.deepEqual(logos, ['logo-mark-dark.png', 'logo-name-dark.png']);

    await dialog.getByRole('button', { name: 'Close share' }).click();
    assert.equal(await page.evaluate(() => tradeShare.row), null);

    // A symbol with a slash saves under a name that stays in Downloads.
    await page.evaluate(() => openTradeShare(allAccountTrades().find((x) => x.symbol === 'ES/NQ').rowIndex));
    await painted(page);
    assert.equal(await dialog.locator('.tsh-thumbs').count(), 0, 'one screenshot needs no picker');
    await dialog.locator('.tsh-foot').getByRole('button', { name: 'Save PNG' }).click();
    await waitInPage(page, () => /png$/.test(document.querySelector('#trade-share .tsh-status').textContent));
    assert.equal(await status(page), 'Saved to Downloads: Quillmark ESNQ 2024-02-06.png');
    assert.ok(fs.existsSync(path.join(home, 'Downloads', 'Quillmark ESNQ 2024-02-06.png')));
    await screenshot(page, `trade-share-shot-${width}`);
    await assertNothingRan(page, problems);
  });
}

test('choosing R stores unit r and hideMoney; Copy writes a PNG or says it cannot', async (t) => {
  const { page, problems, context } = await open(t, {
    prepare(dataDir) { trade(dataDir, { netPnl: 250, entry: 5000, exit: 5025 }); },
  });
  // The trade's risk as the page holds it once a stop is recorded: 250 over 125 is +2R.
  const row = await page.evaluate(() => {
    const r = allAccountTrades()[0].rowIndex;
    findTrade(r).initialRisk = 125;
    return r;
  });
  await page.evaluate((r) => openTradeShare(r), row);
  await painted(page);
  const dialog = page.locator('#trade-share');
  await dialog.locator('.tsh-seg-item', { hasText: /^R$/ }).click();
  await waitInPage(page, () => prefs.tradeShare.unit === 'r');
  assert.equal(await page.evaluate(() => prefs.tradeShare.hideMoney), true);
  await painted(page);
  assert.match(await dialog.locator('.tsh-canvas').getAttribute('aria-label'), /, \+2\.0R$/);

  await context.grantPermissions(['clipboard-read', 'clipboard-write']);
  await dialog.getByRole('button', { name: 'Copy image' }).click();
  await waitInPage(page, () => document.querySelector('#trade-share .tsh-status').textContent);
  assert.equal(await status(page), 'Copied. Paste it into a post or chat.');
  assert.deepEqual(await page.evaluate(async () => (await navigator.clipboard.read()).flatMap((i) => i.types)), ['image/png']);
  await page.evaluate(() => { delete window.ClipboardItem; });
  await dialog.getByRole('button', { name: 'Copy image' }).click();
  await waitInPage(page, () => /available/.test(document.querySelector('#trade-share .tsh-status').textContent));
  assert.equal(await status(page), 'Copying images isn’t available here. Use Save PNG instead.');
  await assertNothingRan(page, problems);
});

test('the menu near the bottom-right corner stays 8 px inside; a click on another "⋯" only closes it', async (t) => {
  const { page, problems } = await open(t, {
    prepare(dataDir) {
      trade(dataDir, { netPnl: 250 });
      trade(dataDir, { time: '10:00', symbol: 'NQ', netPnl: -40 });
    },
  });
  await openTradesTab(page);
  const card = page.locator('.trades-page [data-row]').first();
  await card.click({ button: 'right', position: { x: 5, y: 5 } });
  await page.getByRole('menu').waitFor();
  await screenshot(page, 'trade-share-menu');
  await page.keyboard.press('Escape');
  const size = page.viewportSize();
  await page.evaluate(([w, h]) => {
    const row = allAccountTrades()[0].rowIndex;
    openTradeMenu(row, null, w - 2, h - 2);
  }, [size.width, size.height]);
  const box = await page.getByRole('menu').boundingBox();
  assert.equal(Math.round(box.x + box.width), size.width - 8);
  assert.equal(Math.round(box.y + box.height), size.height - 8);
  const buttons = page.locator('.trades-page [data-ts-menu]');
  await buttons.nth(1).dispatchEvent('click');
  assert.equal(await page.getByRole('menu').count(), 0, 'the second button only closed the menu');
  await assertNothingRan(page, problems);
});

test('hostile symbol, notes and caption stay text; the trade detail and journal card open the dialog', async (t) => {
  const { page, problems } = await open(t, {
    reducedMotion: 'reduce',
    prepare(dataDir) {
      const row = trade(dataDir, { symbol: XSS, netPnl: 90, entry: 10, exit: 11 });
      cli(dataDir, 'save_trade_journal', { rowIndex: row, data: { notes: XSS, setup: XSS, planFollowed: 'yes' } });
      for (let i = 0; i < 2; i++) {
        cli(dataDir, 'add_trade_screenshot', { rowIndex: row, image: `data:image/png;base64,${PNG}`, thumb: `data:image/png;base64,${PNG}`, caption: XSS });
      }
      cli(dataDir, 'save_user_setting', { key: 'displayName', value: XSS });
    },
  });
  const row = await page.evaluate(() => allAccountTrades()[0].rowIndex);
  await page.evaluate((r) => openTradeDetail(r), row);
  const share = page.locator('#trade-detail-dialog [data-ts-open]');
  await share.waitFor();
  assert.equal(await share.textContent(), 'Share card');
  await share.click();
  await painted(page);
  const dialog = page.locator('#trade-share');
  await dialog.getByRole('switch', { name: /Journal notes/ }).check({ force: true });
  await waitInPage(page, () => prefs.tradeShare.journal === true);
  await painted(page);
  assert.equal(await dialog.locator('.tsh-thumb').count(), 2, 'two screenshots get a picker');
  assert.deepEqual(await dialog.locator('.tsh-thumb img').evaluateAll((imgs) => imgs.map((i) => i.alt)), [XSS, XSS]);
  await dialog.locator('.tsh-thumb').nth(1).click();
  await waitInPage(page, () => tradeShare.shot !== null);
  assert.equal(await dialog.locator('h2').textContent(), XSS.toUpperCase() + ' Long');
  await page.waitForTimeout(300);
  await screenshot(page, 'trade-share-hostile');
  // Kept in the Showcase; under reduced motion no card flies to the tab.
  await dialog.getByRole('button', { name: 'Add to Showcase' }).click();
  await waitInPage(page, () => /Added/.test(document.querySelector('#trade-share .tsh-status').textContent));
  assert.equal(await status(page), 'Added to your Showcase.');
  assert.equal(await dialog.locator('.tsh-sc-title').textContent(), '✓ In your Showcase');
  assert.equal(await page.locator('.tsh-flight').count(), 0);
  await dialog.getByRole('button', { name: 'Close share' }).click();

  // The journal card after a save links to the share dialog of the trade just saved.
  await page.evaluate((r) => { document.getElementById('trade-detail-dialog').close(); openJournalCard(r); }, row);
  await waitInPage(page, () => document.querySelector('.jc-status'));
  await page.evaluate((r) => { jc.shareRow = r; renderCard('Saved. Execution 4 of 5.'); }, row);
  const link = page.locator('.tsh-journal-share');
  assert.equal(await link.textContent(), `Share ${XSS.toUpperCase()} as an image`);
  await link.click();
  await painted(page);
  assert.equal(await page.evaluate(() => tradeShare.row), row);
  await assertNothingRan(page, problems);
});
