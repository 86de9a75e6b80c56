// The Showcase in a real browser against the real backend: the empty page, cards added with
// add_to_showcase on seeded trades, filters, sorts and month sections, pins, removal, the add
// dialog, the unlock, level-up cards of the celebration, and hostile trade texts.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { openApp, screenshot, fakeCommands, waitInPage, cli, pastFirstRun, inlineHandlers } from './app.mjs';

// read_showcase stays real; a test may set window.__newKeys (the next reply's "new" list) and
// window.__badges (extra fields laid over named badges and cards). sync_xp answers the XP of
// one achievement when window.__xpReply is set.
const WRAP = fakeCommands({
  read_showcase: `
    const reply = await bridge.invoke('read_showcase', args);
    if (window.__newKeys) { reply.new = window.__newKeys; window.__newKeys = null; }
    const extra = window.__badges || {};
    for (const b of reply.achievements) if (extra[b.id]) Object.assign(b, extra[b.id]);
    for (const c of reply.cards) if (extra[c.id]) Object.assign(c, extra[c.id]);
    return reply;`,
  sync_xp: `return window.__xpReply ? window.__xpReply : bridge.invoke('sync_xp', args);`,
});

// Marks every unlock the seeded data earned as seen, so no celebration covers the page.
function quiet(dataDir) {
  const state = cli(dataDir, 'read_showcase');
  cli(dataDir, 'mark_achievements_seen', { ids: state.new });
}

function addTrade(dataDir, trade) {
  return cli(dataDir, 'add_manual_trade', { trade: { qty: 1, ...trade } }).rowIndex;
}

// A winning ES trade (Breakout) as a trade card and a losing NQ trade (Fade) as a lesson, both of
// March 2024; `more` adds further trade cards.
function twoCards(more = 0) {
  return (dataDir) => {
    pastFirstRun(dataDir);
    const es = addTrade(dataDir, { date: '2024-03-05', time: '09:30', symbol: 'ES', side: 'Long', entry: 5000, exit: 5010, setup: 'Breakout' });
    const nq = addTrade(dataDir, { date: '2024-03-06', time: '10:15', symbol: 'NQ', side: 'Long', entry: 18000, exit: 17990, setup: 'Fade' });
    cli(dataDir, 'add_to_showcase', { rowIndex: es, kind: 'trade', settings: null });
    cli(dataDir, 'add_to_showcase', { rowIndex: nq, kind: 'lesson', settings: null, note: 'Wait for the retest' });
    for (let i = 0; i < more; i++) {
      const row = addTrade(dataDir, { date: `2024-04-0${i + 1}`, time: '11:00', symbol: 'CL', side: 'Short', entry: 80, exit: 79 - i / 10, setup: 'Trend' });
      cli(dataDir, 'add_to_showcase', { rowIndex: row, kind: 'trade', settings: null });
    }
    fs.writeFileSync(path.join(dataDir, 'rows.json'), JSON.stringify({ es, nq }));
    quiet(dataDir);
  };
}

async function openShowcasePage(t, options = {}) {
  const app = await openApp(t, { reducedMotion: 'reduce', ...options, init: [WRAP, ...(options.init || [])] });
  const rows = path.join(app.host.dataDir, 'rows.json');
  app.rows = fs.existsSync(rows) ? JSON.parse(fs.readFileSync(rows, 'utf8')) : {};
  await waitInPage(app.page, () => typeof state === 'object' && state.data && typeof openShowcase === 'function');
  await app.page.click('.qx-nav-item[data-tab="showcase"]');
  // The pointer leaves the sidebar, which widens over the page while it is there.
  await app.page.mouse.move(900, 700);
  await waitInPage(app.page, () => showcase.page && document.querySelector('.sc-page') && !showcase.loading);
  return app;
}

function sent(page, command) {
  return page.evaluate((c) => window.__fakeCalls.filter((x) => x.command === c).map((x) => x.args), command);
}

function detailStatus(page, text) {
  return waitInPage(page, (want) => document.querySelector('#sc-detail .sc-status')?.textContent === want, text);
}

test('with no cards the page explains itself and offers the trades page, without a toolbar', async (t) => {
  const { page, problems } = await openShowcasePage(t, { prepare: pastFirstRun });
  const view = await page.evaluate(() => ({
    heading: document.querySelector('.sc-head h1').textContent,
    lead: document.querySelector('.sc-head p').textContent,
    empty: document.querySelector('.sc-empty h2').textContent,
    points: document.querySelectorAll('.sc-empty li').length,
    toolbar: !!document.querySelector('.sc-toolbar'),
  }));
  assert.deepEqual(view, { heading: 'Showcase', lead: 'Your best trades, lessons and recaps, ready to share.',
    empty: 'Your Showcase is empty', points: 3, toolbar: false });
  await page.getByRole('button', { name: 'Go to Trades' }).click();
  await waitInPage(page, () => state.tab === 'trades');
  assert.deepEqual(problems.errors, []);
});

test('filters count the cards, month sections group them, and filters that match nothing can be reset', async (t) => {
  const { page, problems } = await openShowcasePage(t, { prepare: twoCards() });
  const filters = await page.$$eval('.sc-filter', (els) => els.map((e) => [e.querySelector('.sc-filter-label').textContent,
    e.querySelector('.sc-filter-count').textContent]));
  assert.deepEqual(filters, [['All', '2'], ['Trades', '1'], ['Lessons', '1'], ['Daily', '0'], ['Weekly', '0'], ['Monthly', '0']]);
  const sections = await page.$$eval('.sc-section', (els) => els.map((s) => [s.querySelector('.sc-month').textContent,
    [...s.querySelectorAll('.sc-group')].map((g) => g.textContent)]));
  assert.deepEqual(sections, [['March 2024', ['Trades']]]);
  // Newest first: the NQ lesson of 6 March, then the ES trade.
  const tiles = await page.$$eval('.sc-tile', (els) => els.map((e) => [e.querySelector('.sc-kind').textContent,
    e.querySelector('.sc-title').textContent, e.querySelector('.sc-note')?.textContent ?? null]));
  assert.deepEqual(tiles, [['Lesson', 'NQ Long', 'Wait for the retest'], ['Trade', 'ES Long', null]]);
  assert.deepEqual(await page.$$eval('[data-act="sc-strategy"] option', (o) => o.map((x) => x.textContent)),
    ['All strategies', 'Breakout', 'Fade']);

  await page.click('.sc-filter[data-id="lesson"]');
  await page.selectOption('[data-act="sc-strategy"]', 'Breakout');
  assert.equal(await page.textContent('.sc-none p'), 'No cards match these filters.');
  await page.getByRole('button', { name: 'Show all cards' }).click();
  assert.deepEqual(await page.evaluate(() => [prefs.showcase.filter, prefs.showcase.strategy, document.querySelectorAll('.sc-tile').length]),
    ['all', 'all', 2]);
  assert.deepEqual(problems.errors, []);
});

test('a pin moves the card to Pinned and back; the sort and filter survive a reload', async (t) => {
  const { page, rows, problems } = await openShowcasePage(t, { prepare: twoCards() });
  await page.click(`[data-act="sc-open"][data-id="trade-${rows.es}"]`);
  await page.click('#sc-detail [data-act="sc-pin"]');
  await detailStatus(page, 'Pinned to the top of your Showcase.');
  assert.equal(await page.textContent('#sc-detail [data-act="sc-pin"]'), '📌 Pinned');
  const sections = await page.$$eval('.sc-section', (els) => els.map((s) => [s.querySelector('.sc-month').textContent,
    [...s.querySelectorAll('[data-act="sc-open"]')].map((b) => b.getAttribute('data-id'))]));
  assert.deepEqual(sections, [['Pinned', [`trade-${rows.es}`]], ['March 2024', [`trade-${rows.nq}`]]]);
  assert.match(await page.textContent('.sc-pinned .sc-kind'), /📌/);
  await page.click('#sc-detail [data-act="sc-pin"]');
  await detailStatus(page, 'Unpinned.');
  assert.equal(await page.$('.sc-pinned'), null);
  await page.keyboard.press('Escape');

  await page.selectOption('[data-act="sc-sort"]', 'oldest');
  await page.click('.sc-filter[data-id="trade"]');
  await page.reload({ waitUntil: 'load' });
  await waitInPage(page, () => typeof state === 'object' && state.data);
  await page.click('.qx-nav-item[data-tab="showcase"]');
  await waitInPage(page, () => document.querySelector('.sc-toolbar'));
  assert.equal(await page.inputValue('[data-act="sc-sort"]'), 'oldest');
  assert.equal(await page.getAttribute('.sc-filter[data-id="trade"]', 'aria-pressed'), 'true');
  assert.equal(await page.locator('.sc-tile').count(), 1);
  assert.deepEqual(problems.errors, []);
});

test('Remove asks once before it removes; Escape and a click beside the dialog close it and focus returns to the tile', async (t) => {
  const { page, rows, problems } = await openShowcasePage(t, { prepare: twoCards() });
  const tile = `[data-act="sc-open"][data-id="trade-${rows.es}"]`;
  await page.click(tile);
  // The trade card is drawn by the share card's drawing; Copy and Save are on.
  await waitInPage(page, () => showcase.drawn === true);
  assert.equal(await page.locator('#sc-detail .sc-detail-fail').isHidden(), true);
  assert.deepEqual(await page.$$eval('#sc-detail [data-act="sc-copy"], #sc-detail [data-act="sc-save"]', (b) => b.map((x) => x.disabled)), [false, false]);
  await page.keyboard.press('Escape');
  await waitInPage(page, () => !document.getElementById('sc-detail').open);
  assert.equal(await page.evaluate((sel) => document.activeElement === document.querySelector(sel), tile), true);

  await page.click(tile);
  await page.mouse.click(5, 5);
  await waitInPage(page, () => !document.getElementById('sc-detail').open);
  assert.equal(await page.evaluate((sel) => document.activeElement === document.querySelector(sel), tile), true);

  await page.click(tile);
  await page.click('#sc-detail [data-act="sc-remove"]');
  assert.equal(await page.textContent('#sc-detail [data-act="sc-remove"]'), 'Remove card?');
  assert.equal(await page.textContent('#sc-detail .sc-remove-why'), 'You can add the trade again later.');
  assert.deepEqual(await sent(page, 'remove_showcase_card'), []);
  assert.equal(await page.locator('.sc-tile').count(), 2);
  await page.click('#sc-detail [data-act="sc-remove"]');
  await waitInPage(page, () => !document.getElementById('sc-detail').open);
  assert.deepEqual(await page.$$eval('[data-act="sc-open"]', (b) => b.map((x) => x.getAttribute('data-id'))), [`trade-${rows.nq}`]);
  assert.deepEqual(problems.errors, []);
});

test('a refused card command keeps the state and the dialog open with the error in red', async (t) => {
  const refuse = fakeCommands({ update_showcase_card: `throw new Error('This card is no longer in your Showcase');` });
  const { page, rows, problems } = await openShowcasePage(t, { prepare: twoCards(), init: [refuse] });
  const before = await page.evaluate(() => showcase.page);
  await page.click(`[data-act="sc-open"][data-id="trade-${rows.es}"]`);
  await page.click('#sc-detail [data-act="sc-pin"]');
  await detailStatus(page, 'This card is no longer in your Showcase');
  const view = await page.evaluate(() => {
    const line = document.querySelector('#sc-detail .sc-status');
    const probe = document.createElement('span');
    probe.style.color = 'var(--red)';
    document.body.appendChild(probe);
    const red = getComputedStyle(probe).color;
    probe.remove();
    return { open: document.getElementById('sc-detail').open, color: getComputedStyle(line).color, red, pin: document.querySelector('#sc-detail [data-act="sc-pin"]').textContent };
  });
  assert.deepEqual(view, { open: true, color: view.red, red: view.red, pin: 'Pin' });
  assert.deepEqual(await page.evaluate(() => showcase.page), before);
  assert.deepEqual(problems.errors, []);
});

test('Add to Showcase: a winner at once, a loser through the Lesson dialog, a long note refused in the dialog', async (t) => {
  const prepare = (dataDir) => {
    pastFirstRun(dataDir);
    const es = addTrade(dataDir, { date: '2024-03-05', time: '09:30', symbol: 'ES', side: 'Long', entry: 5000, exit: 5010 });
    const nq = addTrade(dataDir, { date: '2024-03-06', time: '10:15', symbol: 'NQ', side: 'Long', entry: 18000, exit: 17990 });
    fs.writeFileSync(path.join(dataDir, 'rows.json'), JSON.stringify({ es, nq }));
    quiet(dataDir);
  };
  const { page, rows, problems } = await openShowcasePage(t, { prepare });
  await page.evaluate(() => { window.__dismiss = () => desktop.invoke('read_showcase').then((s) => desktop.invoke('mark_achievements_seen', { ids: s.new })); });
  const winner = await page.evaluate((row) => new Promise((resolve) => addToShowcase(row, null, resolve)), rows.es);
  assert.equal(winner, 'Added to your Showcase.');
  assert.equal(await page.evaluate(() => document.getElementById('sc-add')?.open ?? false), false);

  await page.evaluate((row) => { window.__report = []; addToShowcase(row, null, (m) => window.__report.push(m)); }, rows.nq);
  await page.waitForSelector('#sc-add[open]');
  const dialog = await page.evaluate(() => ({
    title: document.getElementById('sc-add-title').textContent,
    lesson: document.querySelector('#sc-add input[value="lesson"]').checked,
    ask: document.querySelector('#sc-add .sc-add-note span').textContent,
  }));
  assert.deepEqual(dialog, { title: 'Add NQ to your Showcase', lesson: true, ask: 'What did this trade teach you?' });

  await page.evaluate(() => {
    const note = document.querySelector('#sc-add textarea');
    note.removeAttribute('maxlength');
    note.value = 'x'.repeat(501);
  });
  await page.click('#sc-add [type="submit"]');
  await waitInPage(page, () => document.querySelector('#sc-add .sc-status').textContent !== '');
  const refused = await page.evaluate(() => {
    const line = document.querySelector('#sc-add .sc-status');
    return { text: line.textContent, red: line.classList.contains('is-error'), open: document.getElementById('sc-add').open };
  });
  assert.deepEqual(refused, { text: 'Keep the note under 500 characters', red: true, open: true });

  await page.fill('#sc-add textarea', 'Wait for the retest');
  await page.click('#sc-add [type="submit"]');
  await waitInPage(page, () => window.__report.length === 1);
  assert.deepEqual(await page.evaluate(() => window.__report), ['Saved to your Showcase as a Lesson.']);
  assert.equal(await page.evaluate(() => document.getElementById('sc-add').open), false);
  const added = (await sent(page, 'add_to_showcase')).map((a) => [a.kind, a.note]);
  assert.deepEqual(added, [['trade', null], ['lesson', 'x'.repeat(501)], ['lesson', 'Wait for the retest']]);
  assert.deepEqual(problems.errors, []);
});

test('1500 and 390 pixels: four columns, then one column with the detail stacked', async (t) => {
  const { page, rows, problems } = await openShowcasePage(t, { prepare: twoCards(4) });
  const columns = await page.evaluate(() => getComputedStyle(document.querySelector('.sc-grid')).gridTemplateColumns.split(' ').length);
  assert.equal(columns, 4);
  await screenshot(page, 'showcase-1500');
  await page.setViewportSize({ width: 390, height: 844 });
  assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('.sc-grid')).gridTemplateColumns.split(' ').length), 1);
  await screenshot(page, 'showcase-390');
  await page.click(`[data-act="sc-open"][data-id="trade-${rows.nq}"]`);
  const stacked = await page.evaluate(() => {
    const art = document.querySelector('.sc-detail-art').getBoundingClientRect();
    const side = document.querySelector('.sc-detail-side').getBoundingClientRect();
    return side.top >= art.bottom;
  });
  assert.equal(stacked, true);
  await screenshot(page, 'showcase-390-detail');
  assert.deepEqual(problems.errors, []);
});

// ---- The celebration ---------------------------------------------------------------------------

const XP_REPLY = {
  xp: { total: 95, level: 2, rank: 'Rookie', levelStart: 50, nextAt: 125, into: 45, toNext: 30, progress: 0.6 },
  before: { total: 45, level: 1, rank: 'Rookie', levelStart: 0, nextAt: 50, into: 45, toNext: 5, progress: 0.9 },
  fresh: [{ key: 'achievement:first-card', kind: 'achievement', xp: 50, date: '2024-03-05', label: 'First Card', reference: 'first-card' }],
};

function celebrate(page, keys) {
  return page.evaluate((k) => { window.__newKeys = k; return loadShowcase(); }, keys);
}

function card(page) {
  return page.evaluate(() => {
    const d = document.getElementById('qx-celebrate');
    if (!d || !d.open) return null;
    return {
      eyebrow: d.querySelector('.qx-cel-eyebrow').textContent,
      title: d.querySelector('.qx-cel-title').textContent,
      line: d.querySelector('.qx-cel-line')?.textContent ?? null,
      focus: document.activeElement.textContent,
    };
  });
}

async function nextCard(page, title) {
  await waitInPage(page, (want) => {
    const d = document.getElementById('qx-celebrate');
    return d && d.open && !d.classList.contains('is-closing') && d.querySelector('.qx-cel-title').textContent === want;
  }, title);
  return card(page);
}

test('two unlocks show one after another and are marked seen once; three share one card', async (t) => {
  const { page, problems } = await openShowcasePage(t, { prepare: twoCards(), reducedMotion: 'no-preference' });
  await page.evaluate((xp) => { window.__xpReply = xp; }, XP_REPLY);
  await celebrate(page, ['first-card', 'journaler-bronze']);
  const first = await nextCard(page, 'First Card');
  assert.deepEqual(first, { eyebrow: 'Achievement unlocked', title: 'First Card', line: first.line, focus: 'Nice!' });
  assert.ok(first.line.length > 0);
  await waitInPage(page, () => document.querySelector('#qx-celebrate .xp-gain')?.textContent === '+50 XP');
  await screenshot(page, 'showcase-celebration');
  await page.click('#qx-celebrate [data-nice]');
  const second = await nextCard(page, 'Journaler Bronze');
  assert.equal(second.eyebrow, 'Bronze medal');
  assert.match(second.line, /^Next: (Bronze|Silver) · \d+ \/ \d+$/);
  assert.deepEqual(await sent(page, 'mark_achievements_seen'), [{ ids: ['first-card', 'journaler-bronze'] }]);
  await page.keyboard.press('Escape');
  await waitInPage(page, () => !document.getElementById('qx-celebrate').open && !showcase.toast && !showcase.wait);

  await celebrate(page, ['first-import', 'first-strategy', 'goal-setter']);
  const group = await nextCard(page, '3 achievements unlocked');
  assert.equal(group.eyebrow, 'New achievements');
  assert.equal(await page.locator('#qx-celebrate .qx-cel-medal').count(), 3);
  assert.deepEqual(problems.errors, []);
});

test('View on the first of two drops the queue and opens the achievements tab', async (t) => {
  const { page, problems } = await openShowcasePage(t, { prepare: twoCards() });
  await celebrate(page, ['first-card', 'journaler-bronze']);
  await nextCard(page, 'First Card');
  await page.click('#qx-celebrate [data-act="cel-view"]');
  await waitInPage(page, () => state.tab === 'achievements' && !document.getElementById('qx-celebrate').open);
  await page.waitForTimeout(500);
  assert.equal(await page.evaluate(() => document.getElementById('qx-celebrate').open), false);
  assert.equal(await page.evaluate(() => showcase.queue.length), 0);
  assert.deepEqual(problems.errors, []);
});

test('a card left alone closes after 9 seconds; under the pointer it stays', async (t) => {
  const { page, problems } = await openShowcasePage(t, { prepare: twoCards(), installClock: true });
  await celebrate(page, ['first-card']);
  await nextCard(page, 'First Card');
  await page.hover('#qx-celebrate .qx-cel-title');
  await page.clock.runFor(12000);
  assert.equal(await page.evaluate(() => document.getElementById('qx-celebrate').open), true);
  await page.mouse.move(5, 5);
  await page.clock.runFor(8500);
  assert.equal(await page.evaluate(() => document.getElementById('qx-celebrate').open), true);
  await page.clock.runFor(1000);
  await waitInPage(page, () => !document.getElementById('qx-celebrate').open);
  assert.deepEqual(problems.errors, []);
});

test('an unlock waits for another dialog to close; levels: the first is stored, the next one shows its card', async (t) => {
  const { page, rows, problems } = await openShowcasePage(t, { prepare: twoCards() });
  await page.click(`[data-act="sc-open"][data-id="trade-${rows.es}"]`);
  await celebrate(page, ['first-card']);
  await page.waitForTimeout(1300);
  assert.equal(await page.evaluate(() => document.getElementById('qx-celebrate')?.open ?? false), false);
  await page.keyboard.press('Escape');
  await nextCard(page, 'First Card');
  await page.click('#qx-celebrate [data-nice]');
  await waitInPage(page, () => !document.getElementById('qx-celebrate').open && !showcase.toast && !showcase.wait);

  await page.evaluate(() => localStorage.removeItem('quillmark.levelSeen'));
  await page.evaluate(() => noteLevel({ total: 40, level: 1, rank: 'Rookie', levelStart: 0, nextAt: 50, into: 40, toNext: 10, progress: 0.8 }));
  await page.waitForTimeout(300);
  assert.equal(await page.evaluate(() => localStorage.getItem('quillmark.levelSeen')), '1');
  assert.equal(await page.evaluate(() => document.getElementById('qx-celebrate').open), false);

  await page.evaluate(() => noteLevel({ total: 60, level: 2, rank: 'Rookie', levelStart: 50, nextAt: 125, into: 10, toNext: 65, progress: 0.133 }));
  const level = await nextCard(page, 'Level 2');
  assert.equal(level.eyebrow, 'Level up');
  assert.equal(level.line, 'You reached a new level. 65 XP to Level 3.');
  const bar = await page.evaluate(() => ({
    label: document.querySelector('#qx-celebrate .qx-cel-bar-label').textContent,
    width: document.querySelector('#qx-celebrate .qx-cel-level-bar .sc-bar i').style.width,
    figures: document.querySelector('#qx-celebrate .qx-cel-bar-figures').textContent,
    seen: localStorage.getItem('quillmark.levelSeen'),
  }));
  assert.deepEqual(bar, { label: 'XP toward Level 3', width: '13%', figures: '10 / 75 XP', seen: '2' });
  await screenshot(page, 'showcase-level-up');
  assert.deepEqual(problems.errors, []);
});

test('with reduced motion the celebration shows its final state at once', async (t) => {
  const { page, problems } = await openShowcasePage(t, { prepare: twoCards() });
  await page.evaluate((xp) => { window.__xpReply = xp; }, XP_REPLY);
  await celebrate(page, ['first-card']);
  await nextCard(page, 'First Card');
  const still = await page.evaluate(() => {
    const d = document.getElementById('qx-celebrate');
    return {
      still: d.classList.contains('still'),
      gain: d.querySelector('.xp-gain').textContent,
      rise: getComputedStyle(d.querySelector('.qx-cel-card')).animationName,
      pop: getComputedStyle(d.querySelector('.qx-cel-medal')).animationName,
    };
  });
  assert.deepEqual(still, { still: true, gain: '+50 XP', rise: 'none', pop: 'none' });
  assert.deepEqual(problems.errors, []);
});

// ---- Hostile texts -------------------------------------------------------------------------------

test('hostile setup, symbol, note and source label show as text and run nothing', async (t) => {
  const prepare = (dataDir) => {
    pastFirstRun(dataDir);
    const row = addTrade(dataDir, { date: '2024-03-06', time: '10:15', symbol: '"><img src=x onerror=__pwned=2>', side: 'Long',
      entry: 100, exit: 90, setup: '<img src=x onerror=__pwned=1>' });
    cli(dataDir, 'add_to_showcase', { rowIndex: row, kind: 'lesson', settings: null, note: '"><img src=x onerror=__pwned=3>' });
    fs.writeFileSync(path.join(dataDir, 'rows.json'), JSON.stringify({ row }));
    quiet(dataDir);
  };
  const hostileLabel = '"><img src=x onerror=__pwned=4> Long · 2024-03-06';
  const init = `window.__badges = { sniper: { unlocked: '2024-03-06', sources: [{ kind: 'trade', reference: '1', label: ${JSON.stringify(hostileLabel)} }] } };`;
  const { page, rows, problems } = await openShowcasePage(t, { prepare, init: [init] });
  // The card carries the badge earned on its trade.
  await page.evaluate((id) => { window.__badges[id] = { badges: ['sniper'] }; showcase.page = null; return loadShowcase(); }, `trade-${rows.row}`);
  await waitInPage(page, () => document.querySelector('.sc-chip'));
  const symbol = '"><IMG SRC=X ONERROR=__PWNED=2>';
  const view = await page.evaluate(() => ({
    title: document.querySelector('.sc-title').textContent,
    note: document.querySelector('.sc-note').textContent,
    option: [...document.querySelectorAll('[data-act="sc-strategy"] option')].map((o) => o.textContent),
    chip: document.querySelector('.sc-chip').getAttribute('title'),
  }));
  assert.deepEqual(view, { title: `${symbol} Long`, note: '"><img src=x onerror=__pwned=3>',
    option: ['All strategies', '<img src=x onerror=__pwned=1>'], chip: hostileLabel });
  await page.click('.sc-tile-open');
  assert.equal(await page.textContent('#sc-detail-title'), `${symbol} Long`);
  await page.keyboard.press('Escape');
  await page.evaluate((row) => addToShowcase(row, null, () => {}), rows.row);
  await page.waitForSelector('#sc-add[open]');
  assert.equal(await page.textContent('#sc-add-title'), `Add ${symbol} to your Showcase`);
  assert.equal(await page.inputValue('#sc-add textarea'), '"><img src=x onerror=__pwned=3>');
  await page.waitForTimeout(300);
  assert.deepEqual(await page.evaluate(() => [typeof window.__pwned, typeof window.__PWNED, document.querySelectorAll('img[src="x"]').length]),
    ['undefined', 'undefined', 0]);
  assert.deepEqual(await inlineHandlers(page), []);
  assert.deepEqual(problems.errors, []);
});
