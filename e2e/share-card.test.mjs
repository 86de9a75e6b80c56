// The recap's share card on the real backend: the finale of a daily recap draws the day's card,
// Download saves it into HOME/Downloads (a clash gets " (2)"), Show in folder, Copy with and
// without image clipboard support; a week's Results and Process cards, the remembered style and
// "Hide $ amounts"; the figures a card is built from and where the drawing puts them.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { openApp, cli, pastFirstRun, screenshot, waitInPage, fakeCommands, assertNothingRan } from './app.mjs';

const XSS = '"><img src=x onerror=__pwned=1>';
const FRIDAY = new Date('2024-05-17T18:00:00');

function trade(dataDir, date, time, netPnl, extra = {}) {
  return cli(dataDir, 'add_manual_trade', { trade: { date, time, symbol: 'ES', side: 'Long', netPnl, ...extra } }).rowIndex;
}

function homeWithDownloads(t) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'qm-share-home-'));
  fs.mkdirSync(path.join(home, 'Downloads'));
  t.after(() => fs.rmSync(home, { recursive: true, force: true }));
  return home;
}

async function open(t, { prepare, width = 1500, home, reducedMotion, now = FRIDAY, fakes = {} } = {}) {
  const opened = await openApp(t, {
    width, height: width < 600 ? 800 : 900, reducedMotion, installClock: true,
    init: [fakeCommands(fakes)],
    env: home ? { HOME: home, XDG_CONFIG_HOME: path.join(home, '.config') } : undefined,
    prepare(dataDir) { pastFirstRun(dataDir); if (prepare) prepare(dataDir); },
  });
  await opened.page.clock.setSystemTime(now);
  return opened;
}

const calls = (page, command) => page.evaluate((c) => window.__fakeCalls.filter((x) => x.command === c).map((x) => x.args), command);
const stepOf = (page) => page.evaluate(() => (recapFlow && recapFlow.view === 'steps' ? recapFlow.steps[recapFlow.i] : recapFlow && recapFlow.view));
const waitStep = (page, name) => waitInPage(page, (n) => recapFlow && (recapFlow.view === 'steps' ? recapFlow.steps[recapFlow.i] : recapFlow.view) === n &&
  document.querySelector(`.rf-scene[data-scene="${n}"]`), name);

// Records what the page draws on card canvases (1080 wide): texts with their place and alignment,
// pictures. The dashboard's charts draw on canvases of their own, which are left out.
async function recordCanvas(page) {
  await page.evaluate(() => {
    if (window.__canvasOps) { window.__canvasOps.length = 0; return; }
    const ops = [];
    window.__canvasOps = ops;
    const P = CanvasRenderingContext2D.prototype;
    const fillText = P.fillText;
    P.fillText = function (text, x, y) {
      if (this.canvas && this.canvas.width === 1080) ops.push({ op: 'text', text: String(text), x, y, align: this.textAlign, font: this.font, fill: String(this.fillStyle), width: this.measureText(String(text)).width });
      return fillText.apply(this, arguments);
    };
    const drawImage = P.drawImage;
    P.drawImage = function (img, x, y, w, h) {
      if (img && img.src && this.canvas && this.canvas.width === 1080) ops.push({ op: 'image', src: img.src, x, y, w, h });
      return drawImage.apply(this, arguments);
    };
  });
}

// A share section mounted on its own, for a flow built from the real `read_recap` reply.
async function mountShare(page, period, key) {
  await page.evaluate(async ([p, k]) => {
    const reply = await desktop.invoke('read_recap', { period: p, periodKey: k });
    window.__flow = { period: p, key: k, data: reply };
    let host = document.getElementById('share-test');
    if (!host) {
      host = document.createElement('div');
      host.id = 'share-test';
      host.style.cssText = 'position:fixed;inset:0;z-index:9999;background:#0b1017;overflow:auto;padding:16px';
      document.body.appendChild(host);
    }
    host.innerHTML = shareCardHtml(window.__flow, 'finale');
    paintShareCard(host, window.__flow);
  }, [period, key]);
  await waitInPage(page, () => document.querySelector('#share-test canvas') && document.querySelector('#share-test canvas').__cardFrame);
  return page.locator('#share-test [data-share]');
}

// ---- A day's card in the finale -------------------------------------------------------------------

for (const width of [1500, 390]) {
  test(`a day's finale at ${width} px: the card, Download into Downloads, Show in folder, Copy`, async (t) => {
    const home = homeWithDownloads(t);
    // At the narrow width the day's file is already there: the save gets " (2)".
    if (width === 390) fs.writeFileSync(path.join(home, 'Downloads', 'Quillmark 2024-05-17.png'), 'older');
    const { page, problems, context } = await open(t, {
      width, home,
      fakes: { show_in_folder: 'return null;' },
      prepare(dataDir) {
        trade(dataDir, '2024-05-17', '09:30', 120);
        trade(dataDir, '2024-05-17', '10:15', -45, { symbol: XSS, side: 'Short' });
        trade(dataDir, '2024-05-17', '11:00', 0);
        cli(dataDir, 'save_user_setting', { key: 'displayName', value: XSS });
      },
    });
    await page.clock.pauseAt(await page.evaluate(() => Date.now() + 3000));
    await page.evaluate(() => openRecap('daily', '2024-05-17'));
    await waitStep(page, 'net');
    await page.clock.runFor(12000);
    const flow = page.locator('#recap-dialog .rf-host');
    await waitStep(page, 'rating');
    await flow.getByRole('button', { name: 'Skip', exact: true }).click();
    for (const step of ['wentWell', 'improve', 'focus']) {
      await waitStep(page, step);
      await flow.getByRole('button', { name: 'Next', exact: true }).click();
    }
    await waitStep(page, 'notes');
    await flow.getByRole('button', { name: 'Close the day' }).click();
    await waitStep(page, 'finale');
    await page.clock.runFor(3000);
    const section = flow.locator('[data-share]');
    await section.waitFor();
    await waitInPage(page, () => document.querySelector('[data-share] canvas').__cardFrame);
    const canvas = section.locator('canvas');
    assert.deepEqual(await canvas.evaluate((c) => [c.width, c.height]), [1080, 1350]);
    assert.match(await canvas.getAttribute('aria-label'), /^day in review card: Friday, May 17, 2024, \+\$75\.00$/);
    assert.equal(await section.getByRole('group', { name: 'Card type' }).count(), 0, 'a day has only a Results card');
    assert.equal(await section.locator('.share-card-hint').count(), 0, 'a name is set');
    const box = await canvas.boundingBox();
    assert.ok(box.width > 100 && Math.abs(box.width / box.height - 1080 / 1350) < 0.02, `the card keeps its shape (${box.width} × ${box.height})`);
    await page.waitForTimeout(600);
    await screenshot(page, `share-card-day-finale-${width}`);

    await section.getByRole('button', { name: 'Download' }).click();
    const saved = width === 390 ? 'Quillmark 2024-05-17 (2).png' : 'Quillmark 2024-05-17.png';
    await waitInPage(page, () => !document.querySelector('[data-share-act="download"]') || document.querySelector('[data-share-act="download"]').hidden);
    assert.equal(await section.locator('.share-card-saved .share-saved-text').textContent(), 'Saved to Downloads');
    assert.equal(await section.locator('.share-card-frame.is-sheen').count(), 1, 'the sheen runs');
    assert.equal(await section.locator('.share-card-status').textContent(), saved);
    const file = path.join(home, 'Downloads', saved);
    assert.equal(await section.locator('.share-card-status').getAttribute('title'), file);
    assert.deepEqual([...fs.readFileSync(file).subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    await section.getByRole('button', { name: 'Show in folder' }).click();
    await waitInPage(page, () => window.__fakeCalls.some((c) => c.command === 'show_in_folder'));
    assert.deepEqual(await calls(page, 'show_in_folder'), [{ path: file }]);
    // The story did not move on under the section's clicks.
    assert.equal(await stepOf(page), 'finale');

    await context.grantPermissions(['clipboard-read', 'clipboard-write']);
    await section.getByRole('button', { name: 'Copy' }).click();
    await waitInPage(page, () => /Copied/.test(document.querySelector('.share-card-status').textContent));
    assert.equal(await section.locator('.share-card-status').textContent(), 'Copied. Paste it into a post or chat.');
    assert.equal(await section.locator('.share-card-copy').textContent(), 'Copied');
    const types = await page.evaluate(async () => (await navigator.clipboard.read()).flatMap((item) => item.types));
    assert.deepEqual(types, ['image/png']);
    await screenshot(page, `share-card-day-saved-${width}`);
    await assertNothingRan(page, problems);
  });
}

test('copying where the window has no image clipboard says so; a failed save shows its error', async (t) => {
  const { page, problems } = await open(t, {
    fakes: { export_image: 'throw new Error("Only PNG images can be saved");' },
    prepare(dataDir) { trade(dataDir, '2024-05-17', '09:30', 120); },
  });
  const section = await mountShare(page, 'daily', '2024-05-17');
  await page.evaluate(() => { delete window.ClipboardItem; });
  await section.getByRole('button', { name: 'Copy' }).click();
  await waitInPage(page, () => document.querySelector('.share-card-status').textContent);
  assert.equal(await section.locator('.share-card-status').textContent(), 'Copying images isn’t available here. Use Save PNG instead.');
  assert.equal(await section.locator('.share-card-status').getAttribute('class'), 'share-card-status is-error');
  assert.equal(await section.locator('.share-card-hint').textContent(), 'Add your name in My workspace to show it on the card.');
  await section.getByRole('button', { name: 'Download' }).click();
  await waitInPage(page, () => /PNG images/.test(document.querySelector('.share-card-status').textContent));
  const download = section.getByRole('button', { name: 'Download' });
  assert.equal(await download.isEnabled(), true);
  assert.equal(await download.isVisible(), true);
  await assertNothingRan(page, problems);
});

// ---- A week: Results and Process -----------------------------------------------------------------

test('a week: Process saves " process.png" and is remembered; Hide $ amounts without stops; a day never adds " process"', async (t) => {
  const home = homeWithDownloads(t);
  const { page, problems } = await open(t, {
    home, now: new Date('2024-05-19T18:00:00'), reducedMotion: 'reduce',
    prepare(dataDir) {
      trade(dataDir, '2024-05-13', '09:30', 80);
      trade(dataDir, '2024-05-14', '10:00', -30);
      trade(dataDir, '2024-05-16', '11:05', 55);
    },
  });
  await recordCanvas(page);
  let section = await mountShare(page, 'weekly', '2024-W20');
  assert.deepEqual(await section.locator('.share-card-style').allTextContents(), ['Results', 'Process']);
  assert.equal(await section.locator('[data-share-style="results"]').getAttribute('aria-pressed'), 'true');
  assert.match(await section.locator('canvas').getAttribute('aria-label'), /^week in review card: May 13 – May 19, 2024, \+\$105\.00$/);

  await section.getByRole('button', { name: 'Process' }).click();
  await waitInPage(page, () => /^weekly process card/.test(document.querySelector('#share-test canvas').getAttribute('aria-label')));
  assert.equal(await calls(page, 'read_recap_card').then((c) => c.length), 1);
  assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem('quillmark.dashboard.v1')).recapShare.style), 'process');
  const drawn = await page.evaluate(() => window.__canvasOps.filter((o) => o.op === 'text').map((o) => o.text));
  for (const label of ['GOALS HIT', 'AVG EXECUTION', 'JOURNALLED DAYS', 'MINDSET', 'TRADING', 'DISCIPLINE', 'COMMITMENT']) {
    assert.ok(drawn.includes(label), `${label} is drawn`);
  }
  assert.ok(drawn.includes('NO MISTAKES TAGGED'));
  await screenshot(page, 'share-card-week-process');
  await section.getByRole('button', { name: 'Download' }).click();
  await waitInPage(page, () => /\.png$/.test(document.querySelector('.share-card-status').textContent));
  assert.equal(await section.locator('.share-card-status').textContent(), 'Quillmark week of 2024-05-13 process.png');
  assert.equal(await section.locator('.share-card-frame.is-sheen').count(), 0, 'no sheen under reduced motion');
  assert.ok(fs.existsSync(path.join(home, 'Downloads', 'Quillmark week of 2024-05-13 process.png')));

  // After a reload the style is still Process; Results with the money hidden asks the card once.
  await page.reload();
  await recordCanvas(page);
  section = await mountShare(page, 'weekly', '2024-W20');
  assert.equal(await section.locator('[data-share-style="process"]').getAttribute('aria-pressed'), 'true');
  await section.getByRole('button', { name: 'Results' }).click();
  await waitInPage(page, () => /^week in review/.test(document.querySelector('#share-test canvas').getAttribute('aria-label')));
  await page.evaluate(() => { window.__canvasOps.length = 0; });
  await section.getByLabel('Hide $ amounts').check();
  await waitInPage(page, () => window.__canvasOps.some((o) => o.text === 'TOTAL R'));
  const ops = await page.evaluate(() => window.__canvasOps.filter((o) => o.op === 'text'));
  const at = (text) => ops.findIndex((o) => o.text === text);
  assert.equal(ops[at('TOTAL R') + 1].text, '—');
  assert.equal(ops[at('TOTAL R') + 2].text, 'No stops recorded');
  // Without a starting balance the hidden P&L line has nothing to show.
  const big = ops.find((o) => o.y === 392);
  assert.equal(big.text, '—');
  assert.deepEqual(ops.filter((o) => /\$/.test(o.text)).map((o) => o.text), [], 'no amount shows');
  assert.equal(await calls(page, 'read_recap_card').then((c) => c.length), 1);
  await screenshot(page, 'share-card-week-hidden');

  // The stored style is Process, yet a day's file has no " process".
  await page.evaluate(() => { prefs.recapShare.style = 'process'; });
  section = await mountShare(page, 'daily', '2024-05-16');
  await section.getByRole('button', { name: 'Download' }).click();
  await waitInPage(page, () => /\.png$/.test(document.querySelector('.share-card-status').textContent));
  assert.equal(await section.locator('.share-card-status').textContent(), 'Quillmark 2024-05-16.png');
  await assertNothingRan(page, problems);
});

// ---- Figures --------------------------------------------------------------------------------------

test('a day\'s figures: win rate without breakevens, profit factor decimals, trades without P&L', async (t) => {
  const { page, problems } = await open(t, {});
  const day = (trades, extra = {}) => page.evaluate(([list, more]) => {
    const d = dayShareCardData({ period: 'daily', key: '2024-05-17', data: { story: { trades: list, pnl: 0, outcome: 'win', ...more } } });
    return { stats: d.stats.map((s) => ({ label: s.label, value: s.value, sub: s.sub, parts: s.parts && s.parts.map((p) => p.text) })), sub: d.sub, bars: d.chart.bars.length, best: d.chart.best, file: d.file, title: d.title };
  }, [trades, extra]);
  const t1 = (pnl, outcome, time = '09:30') => ({ rowIndex: 1, time, symbol: 'ES', side: 'Long', pnl, outcome });

  const mixed = await day([t1(50, 'win'), t1(40, 'win', '10:00'), t1(-20, 'loss'), t1(0, 'breakeven')]);
  assert.deepEqual(mixed.stats[1], { label: 'Win rate', value: '67%', sub: '2 of 3 trades', parts: undefined });
  assert.equal(mixed.stats[0].value, '4');
  assert.equal(mixed.sub, '2 of 3 trades won');
  assert.equal(mixed.best, 0, 'the first highest bar is the best');
  assert.equal(mixed.title, 'Friday, May 17, 2024');
  assert.equal(mixed.file, 'Quillmark 2024-05-17');

  for (const [won, expected] of [[99.96, '10.00'], [123.4, '12.3'], [25, '2.50']]) {
    const pf = await day([t1(won, 'win'), t1(-10, 'loss')]);
    assert.equal(pf.stats[2].value, expected, `${won} over 10`);
  }
  assert.equal((await day([t1(30, 'win')])).stats[2].value, '∞');

  const blank = await day([t1(null, null), t1(null, null), t1(null, null)], { pnl: null, outcome: 'breakeven' });
  assert.equal(blank.stats[0].value, '3');
  assert.deepEqual(blank.stats.slice(1).map((s) => s.value || s.parts.join('')), ['—', '—', '— / —']);
  assert.deepEqual(blank.stats.slice(1).map((s) => s.sub), ['', '', '']);
  assert.equal(blank.bars, 0);
  assert.equal(blank.sub, '0 trades');

  // The drawn card shows the same figures.
  await recordCanvas(page);
  await page.evaluate(async () => {
    const c = document.createElement('canvas');
    const t = (pnl, outcome) => ({ time: '09:30', symbol: 'ES', side: 'Long', pnl, outcome });
    await drawShareCard(c, dayShareCardData({ period: 'daily', key: '2024-05-17', data: { story: { trades: [t(50, 'win'), t(40, 'win'), t(-20, 'loss'), t(0, 'breakeven')], pnl: 70, outcome: 'win' } } }));
  });
  const texts = await page.evaluate(() => window.__canvasOps.map((o) => o.text));
  assert.ok(texts.includes('67%') && texts.includes('2 of 3 trades'));
  await assertNothingRan(page, problems);
});

test('where the card puts things: the eyebrow pill, the logo, the P&L and the centred credit', async (t) => {
  const { page, problems } = await open(t, {});
  await recordCanvas(page);
  const frame = await page.evaluate(async () => {
    const c = document.createElement('canvas');
    const reply = {
      period: 'weekly', key: '2024-W20', label: 'Week 20', start: '2024-05-13', end: '2024-05-19',
      results: { pnl: 250, outcome: 'win', trades: 5, resolved: 4, wins: 3, losses: 1, winRate: 75, won: 300, lost: 50, avgWin: 100, avgLoss: -50,
        rTotal: 2.5, rTrades: 3, pct: 1.25, best: { symbol: 'ES', side: 'Long', date: '2024-05-14', time: '10:00', pnl: 150, realizedR: 1.5 },
        days: [{ date: '2024-05-13', pnl: 100, outcome: 'win' }, { date: '2024-05-14', pnl: 200, outcome: 'win' }, { date: '2024-05-15', pnl: -50, outcome: 'loss' }],
        equity: null, greenDays: 2 },
      process: { scores: { discipline: { now: 80, previous: 70, change: 10 } }, clean: { rate: 60 } },
    };
    await drawRecapCard(c, reply, 'results', { hideMoney: false });
    return c.__cardFrame.pill;
  });
  assert.equal(frame.x + frame.w, 1000);
  assert.deepEqual([frame.y, frame.h], [70, 48]);
  const ops = await page.evaluate(() => window.__canvasOps);
  const mark = ops.find((o) => o.op === 'image' && /logo-mark\.png$/.test(o.src));
  assert.deepEqual([mark.x, mark.y, mark.h], [80, 72, 44]);
  const pnl = ops.find((o) => o.text === '+$250.00');
  assert.deepEqual([pnl.x, pnl.y, pnl.align], [540, 392, 'center']);
  assert.ok(ops.some((o) => o.text === 'BEST DAY' && o.y === 828));
  assert.ok(ops.some((o) => o.text === 'Discipline  ') && ops.some((o) => o.text === '  +10 vs last week'));
  const credit = ops.filter((o) => o.op === 'text' && o.y === 1350 - 88);
  assert.deepEqual(credit.map((o) => o.text), ['Journalled with ', 'quill', 'mark']);
  const left = credit[0].x;
  const right = credit[2].x + credit[2].width;
  assert.ok(Math.abs((left + right) / 2 - 540) < 1, `the credit is centred (${left}–${right})`);
  await assertNothingRan(page, problems);
});
