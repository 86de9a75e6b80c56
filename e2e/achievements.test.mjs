// The Achievements page, the level badge and the XP scene in a real browser against the real
// backend: a workspace past its first run with no trades, the filter and its memory, a medal's
// detail with its stops, action and keyboard, the XP scene of a journal finale (sync_xp faked),
// and hostile texts in the Related list.
import test from 'node:test';
import assert from 'node:assert/strict';
import { openApp, screenshot, fakeCommands, waitInPage, cli, pastFirstRun, inlineHandlers } from './app.mjs';

// read_achievements stays real; window.__sources lays extra sources over named badges, and
// sync_xp answers window.__xpReply when set.
const WRAP = fakeCommands({
  read_achievements: `
    const reply = await bridge.invoke('read_achievements', args);
    const extra = window.__sources || {};
    for (const b of reply.achievements) if (extra[b.id]) b.sources = b.sources.concat(extra[b.id]);
    reply.new = [];
    return reply;`,
  sync_xp: `return window.__xpReply ? window.__xpReply : bridge.invoke('sync_xp', args);`,
});

async function openAchievements(t, options = {}) {
  const app = await openApp(t, { reducedMotion: 'reduce', prepare: pastFirstRun, ...options, init: [WRAP, ...(options.init || [])] });
  await waitInPage(app.page, () => typeof state === 'object' && state.data && headerXp);
  return app;
}

async function toPage(page) {
  await page.click('.qx-level');
  // The pointer leaves the sidebar, which widens over the page while it is there.
  await page.mouse.move(900, 700);
  await waitInPage(page, () => document.querySelector('.ach-page .ach-head') && !ach.loading);
}

const text = (page, selector) => page.locator(selector).first().textContent();

test('with no trades: Level 1 in the header and on the page, no medal yet, and the first steps to take', async (t) => {
  const { page, problems } = await openAchievements(t);
  const badge = page.locator('.qx-level');
  assert.equal(await badge.getAttribute('aria-label'), 'Level 1: 0 of 50 XP to Level 2. Open achievements');
  assert.equal(await text(page, '.qx-level-text strong'), 'Level 1');
  assert.equal(await text(page, '.qx-level-text small'), '0 / 50 XP');
  // The badge is the first of the top bar's actions.
  assert.equal(await page.evaluate(() => document.querySelector('.qx-topbar-actions').firstElementChild.className), 'qx-level');

  await toPage(page);
  const head = await page.evaluate(() => ({
    title: document.querySelector('.ach-level-text h1').firstChild.textContent.trim(),
    rank: document.querySelector('.ach-rank').textContent,
    line: document.querySelector('.ach-level-line').textContent,
    figures: [...document.querySelectorAll('.ach-figures div')].map((d) => [d.querySelector('dt').textContent, d.querySelector('dd').textContent]),
    recent: document.querySelector('.ach-recent p').textContent,
    start: document.querySelector('.ach-start p').textContent,
    next: document.querySelector('.ach-start-next').textContent,
    groups: [...document.querySelectorAll('.ach-group')].map((g) => g.dataset.group),
    tiles: document.querySelectorAll('.ach-tile').length,
    titled: [...document.querySelectorAll('.ach-strip-cells i')].every((c) => /^\d{4}-\d\d-\d\d: 0 XP$/.test(c.title)),
    summary: document.querySelector('.ach-strip-summary').textContent,
  }));
  assert.deepEqual(head, {
    title: 'Level progress', rank: 'Rookie', line: '0 / 50 XP · 50 to Level 2',
    figures: [['Medals', '0/57'], ['XP this week', '0'], ['Journal streak', '0 days'], ['Gold medals', '0']],
    recent: 'Your first medal is close: see Getting started.',
    start: '0 of 9 done · 20 XP each, +50 for all', next: 'Next: Finish account setup',
    // The first steps stay out of the grid while their card is open.
    groups: ['trades', 'journal', 'recaps', 'collector'], tiles: 27, titled: true,
    summary: 'XP in the last 6 months: 0',
  });
  assert.deepEqual(problems.errors, []);
  await screenshot(page, 'achievements-empty-1500');

  await page.setViewportSize({ width: 1000, height: 900 });
  assert.equal(await page.locator('.qx-level-text').isVisible(), false);
  assert.equal(await page.locator('.qx-level-ring').isVisible(), true);
  await page.setViewportSize({ width: 390, height: 844 });
  await page.evaluate(() => window.scrollTo(0, 0));
  await screenshot(page, 'achievements-empty-390');
  assert.equal(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth + 1), true);
});

test('the filter empties honestly and survives a reload; a habit\'s detail shows its stops and what to do', async (t) => {
  const { page, problems } = await openAchievements(t);
  await toPage(page);
  await page.getByRole('button', { name: 'Unlocked', exact: true }).click();
  assert.equal(await text(page, '.ach-none'), 'Nothing here yet with this filter.');
  assert.equal(await page.evaluate(() => prefs.achievements.filter), 'unlocked');
  await page.reload({ waitUntil: 'load' });
  await waitInPage(page, () => typeof state === 'object' && state.data && headerXp);
  await toPage(page);
  assert.equal(await page.getAttribute('.ach-filter[data-id="unlocked"]', 'aria-pressed'), 'true');
  await page.getByRole('button', { name: 'All', exact: true }).click();

  const tile = page.locator('.ach-tile[data-ach="journaler"]');
  assert.equal(await tile.getAttribute('aria-label'), 'Journaler, locked. Bronze · 0 / 25');
  await tile.click();
  const detail = await page.evaluate(() => {
    const d = document.getElementById('ach-detail');
    return {
      open: d.open,
      title: d.querySelector('h2').textContent,
      stops: [...d.querySelectorAll('.ach-stop')].map((s) => [s.querySelector('b').textContent, s.querySelector('small').textContent]),
      status: d.querySelector('.ach-detail-status').textContent,
      action: d.querySelector('.ach-detail-action')?.textContent,
      foot: d.querySelector('.ach-detail-foot').textContent,
    };
  });
  assert.deepEqual(detail, {
    open: true, title: 'Journaler', stops: [['25', '+25 XP'], ['100', '+75 XP'], ['500', '+150 XP']],
    status: '0 / 25 to Bronze · 25 to go', action: 'Journal a trade', foot: 'XP from this medal: 0 / 250',
  });
  await screenshot(page, 'achievements-detail');
  await page.keyboard.press('Escape');
  await waitInPage(page, () => !document.getElementById('ach-detail').open);
  assert.equal(await page.evaluate(() => document.activeElement.dataset.ach), 'journaler');

  await page.click('.ach-tile[data-ach="comeback"]');
  assert.equal(await page.locator('#ach-detail .ach-detail-action').count(), 0);
  assert.equal(await text(page, '#ach-detail .ach-detail-status'), '0 / 1 · 1 to go');
  // A click beside the dialog closes it too.
  await page.mouse.click(1450, 450);
  await waitInPage(page, () => !document.getElementById('ach-detail').open);
  assert.equal(await page.evaluate(() => document.activeElement.dataset.ach), 'comeback');

  // Tab walks every tile.
  await page.locator('.ach-filter[data-id="progress"]').focus();
  const all = await page.locator('.ach-tile').count();
  const seen = new Set();
  for (let i = 0; i < all + 8 && seen.size < all; i++) {
    await page.keyboard.press('Tab');
    const id = await page.evaluate(() => document.activeElement.classList.contains('ach-tile') ? document.activeElement.dataset.ach : null);
    if (id) seen.add(id);
  }
  assert.equal(seen.size, all);
  // "Journal a trade" goes to the Journal.
  await page.click('.ach-tile[data-ach="journaler"]');
  await page.click('#ach-detail .ach-detail-action');
  await waitInPage(page, () => state.tab === 'journal');
  assert.deepEqual(problems.errors, []);
});

// A journal finale's XP: before 40 XP, two trades and a full day; the level rises to 2.
const LEVEL = (total, level, start, next) => ({ total, level, rank: level === 1 ? 'Rookie' : 'Apprentice', levelStart: start, nextAt: next,
  into: total - start, toNext: next - total, progress: Math.round((total - start) / (next - start) * 1000) / 1000 });
const XP_REPLY = {
  before: LEVEL(40, 1, 0, 50), xp: LEVEL(60, 2, 50, 125),
  fresh: [
    { key: 'trade:1', kind: 'trade', xp: 5, date: '2024-03-05', label: 'ES Long journalled', reference: '1' },
    { key: 'trade:2', kind: 'trade', xp: 5, date: '2024-03-05', label: 'NQ Long journalled', reference: '2' },
    { key: 'day:2024-03-05', kind: 'day', xp: 10, date: '2024-03-05', label: 'Full day', reference: '2024-03-05' },
  ],
};

for (const motion of ['no-preference', 'reduce']) {
  test(`the XP scene of a finale counts the gain and its level up (${motion})`, async (t) => {
    const { page, problems } = await openAchievements(t, { reducedMotion: motion,
      init: [`localStorage.setItem('quillmark.levelSeen', '1'); window.__xpReply = ${JSON.stringify(XP_REPLY)};`] });
    const reply = await page.evaluate(() => {
      const slot = document.createElement('div');
      slot.setAttribute('data-xp-slot', '');
      slot.style.cssText = 'position:fixed;left:420px;top:120px;width:360px;padding:16px;background:var(--bg-card);z-index:5';
      document.body.appendChild(slot);
      window.__slot = slot;
      return fillXpSlot(slot, XP_JOURNAL_KINDS).then((r) => !!r);
    });
    assert.equal(reply, true);
    if (motion === 'reduce') {
      assert.equal(await page.evaluate(() => __slot.querySelector('.xp-scene').classList.contains('is-final')), true);
    }
    await waitInPage(page, () => __slot.querySelector('.xp-gain').textContent === '+20 XP' &&
      getComputedStyle(__slot.querySelector('.xp-levelup')).visibility === 'visible');
    const scene = await page.evaluate(() => ({
      level: __slot.querySelector('.xp-level').textContent,
      lines: [...__slot.querySelectorAll('.xp-lines li')].map((li) => [li.querySelector('span').textContent, li.querySelector('b').textContent]),
      next: __slot.querySelector('.xp-next').textContent,
      up: __slot.querySelector('.xp-levelup').textContent,
      seen: localStorage.getItem('quillmark.levelSeen'),
      asked: window.__fakeCalls.filter((c) => c.command === 'sync_xp').map((c) => c.args),
    }));
    assert.deepEqual(scene, {
      level: 'Level 2', lines: [['2 trades journalled', '+10'], ['Full day', '+10']], next: '10 / 75 XP · 65 to Level 3',
      up: 'Level up! You reached Level 2', seen: '2', asked: [{ kinds: ['trade', 'day', 'achievement', 'bonus'] }],
    });
    // A level set afterwards finds the level seen: no level-up card follows.
    await page.evaluate((x) => setHeaderXp(x), XP_REPLY.xp);
    await page.waitForTimeout(400);
    assert.equal(await page.evaluate(() => !!document.querySelector('#qx-celebrate[open]')), false);
    if (motion === 'no-preference') await screenshot(page, 'achievements-xp-scene');
    assert.deepEqual(problems.errors, []);
  });
}

test('hostile source labels in Related show as text', async (t) => {
  const { page, problems } = await openAchievements(t, {
    prepare: (dir) => {
      pastFirstRun(dir);
      cli(dir, 'save_user_setting', { key: 'displayName', value: '"><img src=x onerror=__pwned=1>' });
    },
    init: [`window.__sources = { journaler: [{ kind: 'trade', reference: '7', label: '"><img src=x onerror=__pwned=2>', tier: 'bronze' }],
      comeback: [{ kind: 'weekly', reference: '2024-W10', label: '<b onmouseover=__PWNED=1>wk</b>', tier: null }] };`],
  });
  await toPage(page);
  await page.click('.ach-tile[data-ach="journaler"]');
  assert.equal(await text(page, '#ach-detail .ach-related button'), 'Trade: "><img src=x onerror=__pwned=2> · Bronze');
  await page.keyboard.press('Escape');
  await page.click('.ach-tile[data-ach="comeback"]');
  assert.equal(await text(page, '#ach-detail .ach-related button'), 'Weekly recap: <b onmouseover=__PWNED=1>wk</b>');
  await page.hover('#ach-detail .ach-related button');
  assert.deepEqual(await page.evaluate(() => [typeof window.__pwned, typeof window.__PWNED]), ['undefined', 'undefined']);
  assert.deepEqual(await inlineHandlers(page), []);
  assert.deepEqual(problems.errors, []);
});
