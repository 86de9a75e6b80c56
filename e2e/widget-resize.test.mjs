// Sizing widgets as a trader does it in customize mode: the handle between two widgets of a row
// (keys and drags), the handle under a row, rows that fit their content, the heights added and
// moved widgets start with, and the Recent trades card in the activity sidebar.
import test from 'node:test';
import assert from 'node:assert/strict';
import { openApp, cli, pastFirstRun, screenshot, waitInPage, inlineHandlers, threeTradingDays, seedDashboardPrefs as seedPrefs, layoutPrefs } from './app.mjs';

const PREFS_KEY = 'quillmark.dashboard.v1';

const ROWS = [['daily', 'weekly'], ['calendar', 'tradeWinRate'], ['monthly', 'totalMini', 'avgRR', 'profitFactor']];

async function open(t, { prefs = layoutPrefs(ROWS), editing = true, width = 1500, height = 900 } = {}) {
  const app = await openApp(t, { prepare: threeTradingDays, init: [seedPrefs(prefs)], reducedMotion: 'reduce', width, height });
  await waitInPage(app.page, () => document.querySelector('.dashboard-grid .qx-widget'));
  if (editing) {
    await app.page.evaluate(() => setCustomizing(true));
    await waitInPage(app.page, () => document.querySelector('.qx-widget.is-editing'));
  }
  return app;
}

const stored = (page) => page.evaluate((key) => JSON.parse(localStorage.getItem(key)), PREFS_KEY);
const card = (page, id) => page.locator(`.dashboard-grid > .qx-widget[data-widget="${id}"]`);
const cardHeight = (page, id) => page.evaluate((w) => document.querySelector(`.dashboard-grid > [data-widget="${w}"]`).offsetHeight, id);
const resized = (page) => page.evaluate(() => {
  window.__resized = 0;
  document.addEventListener('widget-resized', () => { window.__resized += 1; });
});

async function dragBy(page, handle, dx, dy) {
  // Centred in the window, so the customize toolbar pinned at the top cannot cover the grip.
  await handle.evaluate((el) => el.scrollIntoView({ block: 'center' }));
  const box = await handle.boundingBox();
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + dx / 2, y + dy / 2, { steps: 3 });
  await page.mouse.move(x + dx, y + dy, { steps: 3 });
  await page.mouse.up();
}

test('width handles: named by the two widgets, keys store the row, drags move whole columns', async (t) => {
  const { page, problems } = await open(t);
  const handle = page.getByRole('separator', { name: 'Resize Trading calendar and Trade win %; use left and right arrow keys' });
  await handle.waitFor();
  assert.deepEqual(await handle.evaluate((el) => [el.getAttribute('aria-valuemin'), el.getAttribute('aria-valuemax'),
    el.getAttribute('aria-valuenow'), el.getAttribute('aria-valuetext'), el.title]),
  ['6', '9', '8', 'Trading calendar 8 of 12 columns, Trade win % 4', 'Drag to resize']);
  assert.equal(await page.locator('.span-resizer[data-left="monthly"], .span-resizer[data-left="totalMini"], .span-resizer[data-left="avgRR"]').count(), 0,
    'four widgets at their minimum cannot move an edge');
  await screenshot(page, 'resize-handles-1500');

  await handle.focus();
  await page.keyboard.press('Home');
  await waitInPage(page, () => JSON.parse(localStorage.getItem('quillmark.dashboard.v1')).sizes.calendar === 'span-6');
  const after = await stored(page);
  assert.deepEqual([after.sizes.calendar, after.sizes.tradeWinRate], ['span-6', 'span-6']);
  assert.equal(await page.evaluate(() => document.activeElement.matches('.span-resizer[data-left="calendar"]')), true);
  await page.keyboard.press('ArrowRight');
  await waitInPage(page, () => JSON.parse(localStorage.getItem('quillmark.dashboard.v1')).sizes.calendar === 'span-7');
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-valuenow')), '7');

  // A drag of two columns to the right, then one away and back again.
  await resized(page);
  const columns = await page.evaluate(() => (document.querySelector('.dashboard-grid').clientWidth + 16) / 12);
  const todayEdge = page.locator('.span-resizer[data-left="daily"]');
  await dragBy(page, todayEdge, columns * 2, 0);
  await waitInPage(page, () => JSON.parse(localStorage.getItem('quillmark.dashboard.v1')).sizes.daily === 'span-8');
  assert.deepEqual([(await stored(page)).sizes.weekly, await page.evaluate(() => window.__resized)], ['span-4', 1]);
  const before = JSON.stringify(await stored(page));
  const box = await page.locator('.span-resizer[data-left="daily"]').boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2 + columns, box.y + box.height / 2, { steps: 3 });
  await waitInPage(page, () => document.querySelector('.span-resizer.is-dragging')?.getAttribute('data-label') === '9 | 3');
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2, { steps: 3 });
  await page.mouse.up();
  assert.equal(JSON.stringify(await stored(page)), before, 'away and back stores nothing');
  assert.equal(await page.evaluate(() => window.__resized), 2);

  // Escape mid-drag puts the row back as stored.
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2 - columns * 2, box.y + box.height / 2, { steps: 3 });
  await page.keyboard.press('Escape');
  await page.mouse.up();
  assert.equal(JSON.stringify(await stored(page)), before);
  assert.equal(await card(page, 'daily').evaluate((el) => el.style.getPropertyValue('--widget-span')), '8');
  assert.deepEqual(await inlineHandlers(page), []);
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

test('height handles: drags round to 20 px, keys step, rows keep their minimums', async (t) => {
  const { page, problems } = await open(t);
  assert.equal(await cardHeight(page, 'daily'), 240);
  // The calendar row starts at 600 px; a month whose weeks need more raises it just enough.
  const calendar = await page.evaluate(() => {
    const el = document.querySelector('.dashboard-grid > [data-widget="calendar"]');
    const body = el.querySelector('.widget-body');
    return { height: el.offsetHeight, cut: body.scrollHeight - body.clientHeight };
  });
  assert.ok(calendar.height >= 600 && calendar.height <= 680 && calendar.cut <= 1, JSON.stringify(calendar));
  const row = page.getByRole('separator', { name: 'Row height for Today, This week; use up and down arrow keys' });
  assert.deepEqual(await row.evaluate((el) => [el.getAttribute('aria-valuemin'), el.getAttribute('aria-valuemax'),
    el.getAttribute('aria-valuenow'), el.getAttribute('aria-valuetext'), el.title]), ['140', '800', '240', '240 pixels', 'Drag to change the row height']);
  await resized(page);
  await dragBy(page, row, 0, 197);
  await waitInPage(page, () => JSON.parse(localStorage.getItem('quillmark.dashboard.v1')).heightPx.daily === 440);
  let prefs = await stored(page);
  assert.deepEqual([prefs.heightPx.weekly, prefs.heights.daily, prefs.heights.weekly], [440, 'normal', 'normal']);
  assert.equal(await page.evaluate(() => window.__resized), 1);
  await dragBy(page, page.locator('.row-resizer[data-resize="daily"]'), 0, -138);
  await waitInPage(page, () => JSON.parse(localStorage.getItem('quillmark.dashboard.v1')).heightPx.daily === 300);
  assert.equal((await stored(page)).heights.weekly, 'compact');
  assert.equal(await cardHeight(page, 'weekly'), 300);
  await screenshot(page, 'resize-row-handles-1500');

  const focused = page.locator('.row-resizer[data-resize="daily"]');
  await focused.focus();
  await page.keyboard.press('ArrowDown');
  await waitInPage(page, () => JSON.parse(localStorage.getItem('quillmark.dashboard.v1')).heightPx.daily === 320);
  assert.equal(await page.evaluate(() => document.activeElement.matches('.row-resizer[data-resize="daily"]')), true);
  await page.keyboard.press('End');
  await waitInPage(page, () => JSON.parse(localStorage.getItem('quillmark.dashboard.v1')).heightPx.daily === 800);
  await page.keyboard.press('Home');
  await waitInPage(page, () => JSON.parse(localStorage.getItem('quillmark.dashboard.v1')).heightPx.daily === 140);

  // The calendar's row goes no lower than the calendar's minimum.
  const calendarHandle = page.locator('.row-resizer[data-resize="calendar"]');
  await calendarHandle.evaluate((el) => el.scrollIntoView({ block: 'end' }));
  await page.evaluate(() => window.scrollBy(0, 80));
  await dragBy(page, calendarHandle, 0, -260);
  await waitInPage(page, () => JSON.parse(localStorage.getItem('quillmark.dashboard.v1')).heightPx.calendar === 400);
  assert.equal(await cardHeight(page, 'calendar'), 400);
  prefs = await stored(page);
  assert.equal(prefs.heightPx.tradeWinRate, 400);
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

test('added and moved widgets, and Recent trades in the activity sidebar', async (t) => {
  const { page, problems } = await open(t, { prefs: layoutPrefs(ROWS.slice(0, 2), {
    heightPx: { daily: 300, weekly: 300 }, heights: { daily: 'compact', weekly: 'compact' },
    chartHidden: { monthly: true }, frameless: { monthly: true }, types: { monthly: 'bar' } }) });
  await page.locator('.sidebar-library').getByRole('button', { name: 'Add This month' }).click();
  await waitInPage(page, () => document.querySelector('.dashboard-grid > [data-widget="monthly"]'));
  let prefs = await stored(page);
  assert.deepEqual([prefs.heightPx.monthly, prefs.types.monthly, !!prefs.chartHidden.monthly, !!prefs.frameless.monthly], [260, 'line', false, false]);
  assert.equal(await cardHeight(page, 'monthly'), 260);
  assert.equal(await card(page, 'monthly').locator('canvas').count(), 1, 'drawn as a chart');

  // This week goes beside the calendar: it drops its stored height, the row is the calendar's.
  await page.evaluate(() => {
    dragSession = { id: 'weekly', origin: getWidgetRows(), preview: placementRows(getWidgetRows(), 'weekly', 'calendar', 'right'),
      active: true, pointerId: 1 };
    finishWidgetPointer({ pointerId: 1 });
  });
  prefs = await stored(page);
  assert.deepEqual(prefs.rows.find((r) => r.includes('calendar')), ['calendar', 'weekly', 'tradeWinRate']);
  assert.deepEqual([prefs.heightPx.weekly, prefs.heights.weekly, prefs.heightPx.daily], [undefined, undefined, 300]);
  assert.equal(await cardHeight(page, 'weekly'), await cardHeight(page, 'calendar'));
  assert.ok(await cardHeight(page, 'weekly') >= 600);

  // Recent trades: 320 px until set; End on its handle stores the most.
  const rail = page.locator('.qx-rightbar .rail-widget[data-widget="recent"]');
  assert.equal(await rail.evaluate((el) => el.offsetHeight), 320);
  const handle = page.getByRole('separator', { name: 'Height of Recent trades; use up and down arrow keys' });
  await handle.focus();
  await page.keyboard.press('End');
  await waitInPage(page, () => (JSON.parse(localStorage.getItem('quillmark.dashboard.v1')).sidebarHeightPx || {}).recent === 800);
  assert.equal(await page.locator('.qx-rightbar .rail-widget[data-widget="recent"]').evaluate((el) => el.offsetHeight), 800);
  assert.equal(await page.evaluate(() => document.activeElement.matches('.rail-resizer[data-resize="recent"]')), true);
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

test('rows fit their content: a figure-only card, and a Review insight across its filters', async (t) => {
  const { page, problems } = await open(t, { editing: false, prefs: layoutPrefs([['daily'], ['insight'], ['calendar']], {
    chartHidden: { daily: true }, heightPx: { daily: 600 } }) });
  const daily = await page.evaluate(() => {
    const el = document.querySelector('.dashboard-grid > [data-widget="daily"]');
    const body = el.querySelector('.widget-body');
    return { height: el.offsetHeight, overflow: body.scrollHeight - body.clientHeight, row: rowHeight(['daily']) };
  });
  assert.ok(daily.height < 240, `as tall as its figure, not 600: ${daily.height}`);
  assert.equal(daily.height, daily.row);
  assert.ok(daily.overflow <= 1, 'nothing cut off');
  const heights = [];
  for (const filter of ['all', 'strengths', 'leaks', 'all']) {
    await page.evaluate((f) => { prefs.insightFilter = f; renderDashboard(); }, filter);
    heights.push(await cardHeight(page, 'insight'));
  }
  assert.equal(new Set(heights).size, 1, heights.join(', '));
  await screenshot(page, 'resize-content-rows-1500');
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

test('handles at a narrow window sit in the gaps and follow the layout', async (t) => {
  const { page, problems } = await open(t, { width: 390, height: 844 });
  await page.evaluate(() => setCustomizing(true, false));
  await waitInPage(page, () => !document.querySelector('.sidebar-library') && document.querySelector('.row-resizer'));
  await page.locator('.dashboard-grid').evaluate((el) => el.scrollIntoView());
  // One widget to a line: every handle under a card lies in the gap below it, none over a card.
  const overlaps = await page.evaluate(() => {
    const cards = Array.from(document.querySelectorAll('.dashboard-grid > .qx-widget')).map((c) => c.getBoundingClientRect());
    return Array.from(document.querySelectorAll('.row-resizer')).filter((h) => {
      const r = h.getBoundingClientRect();
      const mid = r.top + r.height / 2;
      return cards.some((c) => mid > c.top + 2 && mid < c.bottom - 2 && r.left < c.right && r.right > c.left);
    }).length;
  });
  assert.equal(overlaps, 0);
  await screenshot(page, 'resize-handles-390');
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});
