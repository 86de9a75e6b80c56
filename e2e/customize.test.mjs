// Arranging the dashboard as a trader does it: customize mode and the widget library, dragging
// cards beside one another, into the activity sidebar and back onto the library, undo, named
// layouts and their dialog, the library's previews, and hostile layout and strategy names.
import test from 'node:test';
import assert from 'node:assert/strict';
import { openApp, cli, pastFirstRun, screenshot, waitInPage, inlineHandlers, threeTradingDays, seedDashboardPrefs as seedPrefs, layoutPrefs } from './app.mjs';

const PREFS_KEY = 'quillmark.dashboard.v1';
const HOSTILE = '<img src=x onerror=window.__pwned=1>';
// The three days' strategies: two named alike, one apart.
const SETUPS = ['Breakout', 'Pullback', 'Breakout'];

// Drawdown & recovery on top, Daily consistency under it, Today and This week, the calendar.
const ARRANGED = layoutPrefs([['drawdown'], ['consistency'], ['daily', 'weekly'], ['calendar']]);

// Reduced motion unless asked otherwise: the tests of arranging then need not wait for glides
// and view transitions (the first test goes through them).
async function open(t, { prefs = ARRANGED, prepare = (dir) => threeTradingDays(dir, SETUPS), reducedMotion = 'reduce', ...options } = {}) {
  const app = await openApp(t, { prepare, init: [seedPrefs(prefs)], reducedMotion, ...options });
  await waitInPage(app.page, () => document.querySelector('.dashboard-grid .qx-widget'));
  return app;
}

// The view transition in and out of customize mode has ended (slow on a loaded machine).
const settled = (page) => page.waitForFunction(() => !document.documentElement.classList.contains('customize-transition'),
  null, { timeout: 30000 });

async function customize(page) {
  await page.getByRole('button', { name: 'Customize' }).click();
  await waitInPage(page, () => document.querySelector('.sidebar-library') && document.querySelector('.qx-widget.is-editing'));
  await settled(page);
}

const storedPrefs = (page) => page.evaluate((key) => JSON.parse(localStorage.getItem(key)), PREFS_KEY);
const gridRows = (page) => page.evaluate(() => getWidgetRows());
const card = (page, id) => page.locator(`.dashboard-grid > .qx-widget[data-widget="${id}"]`);
const hint = (page) => page.locator('.widget-drag-hint').textContent();

// Presses the handle (or item), moves past the 6 px threshold, then to (x, y), and waits for the
// preview's throttle and retry to have run there.
async function dragTo(page, from, x, y) {
  await from.scrollIntoViewIfNeeded();
  const box = await from.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2 + 10, box.y + box.height / 2 + 4);
  await page.mouse.move(x, y);
  await page.waitForTimeout(220);
  await page.mouse.move(x + 1, y + 1);
  await page.waitForTimeout(220);
}

async function centreOf(locator, fx = 0.5, fy = 0.5) {
  const box = await locator.boundingBox();
  return [box.x + box.width * fx, box.y + box.height * fy];
}

test('customize mode: the library replaces the navigation; cards get handles; closing and leaving', async (t) => {
  const { page, problems } = await open(t, { prefs: layoutPrefs([['daily', 'weekly'], ['calendar']]), reducedMotion: 'no-preference' });
  assert.equal(await page.getByRole('button', { name: '⊞ Customize' }).count(), 1);
  await customize(page);
  assert.equal(await page.locator('nav[aria-label="Main navigation"]').count(), 0);
  const library = page.getByRole('region', { name: 'Widget library' });
  assert.deepEqual(await library.locator('.library-group h3').allTextContents(),
    ['P&L', 'Key stats', 'Calendar & trades', 'Performance', 'Risk & rules', 'Goals', 'Psychology', 'Journal']);
  const today = card(page, 'daily');
  assert.equal(await today.locator('.widget-drag-handle').textContent(), '⠿');
  await today.getByRole('button', { name: 'Move Today; drag or use left and right arrow keys' }).waitFor();
  await today.getByRole('button', { name: 'Remove Today' }).waitFor();
  const placed = library.getByRole('button', { name: 'Today, added' });
  assert.equal(await placed.isDisabled(), true);
  assert.equal(await library.getByRole('button', { name: 'Add This month' }).isDisabled(), false);
  await screenshot(page, 'customize-library-1500');

  // Closing the library keeps customize mode; Done leaves it.
  await page.getByRole('button', { name: 'Close widget library' }).click();
  await waitInPage(page, () => !document.querySelector('.sidebar-library'));
  await settled(page);
  assert.equal(await page.locator('.qx-widget.is-editing').count() > 0, true);
  await page.locator('nav[aria-label="Main navigation"]').waitFor();
  await page.getByRole('button', { name: '✓ Done editing' }).first().click();
  await waitInPage(page, () => !document.querySelector('.qx-widget.is-editing'));

  // A click outside the library, the cards and the dock ends customize mode.
  await customize(page);
  await page.locator('.qx-topbar .qx-greeting').click();
  await waitInPage(page, () => !document.querySelector('.qx-widget.is-editing') && !document.querySelector('.sidebar-library'));
  assert.deepEqual(await inlineHandlers(page), []);
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

test('with reduced motion customize mode applies at once, without a view transition', async (t) => {
  const { page } = await open(t, { reducedMotion: 'reduce' });
  const result = await page.evaluate(() => {
    const transition = setCustomizing(true);
    return { transition, editing: !!document.querySelector('.qx-widget.is-editing'),
      marked: document.documentElement.classList.contains('customize-transition') };
  });
  assert.deepEqual(result, { transition: null, editing: true, marked: false });
});

test('library search and adding: matches, the empty line, Escape, scroll and caret kept', async (t) => {
  const { page, problems } = await open(t, { width: 1500, height: 700 });
  await customize(page);
  const search = page.getByRole('searchbox', { name: 'Search widgets' });
  const visible = () => page.locator('.sidebar-library .library-item:visible .library-name').allTextContents();
  await search.fill('risk rules');
  assert.deepEqual(await visible(), ['Risk & reward', 'Drawdown & recovery', 'Account rules']);
  assert.deepEqual(await page.locator('.sidebar-library .library-group:visible h3').allTextContents(), ['Risk & rules']);
  await search.fill('zzz');
  await page.getByText('No widgets match your search.').waitFor();
  assert.deepEqual(await visible(), []);
  await search.press('Escape');
  assert.equal(await search.inputValue(), '');
  assert.equal(await page.locator('.library-empty').isHidden(), true);
  assert.equal(await page.locator('.qx-widget.is-editing').count() > 0, true, 'still customizing');

  // Add Streaks with the list scrolled and the field holding the focus: the list stays where it
  // was and the caret keeps its place.
  await search.fill('s');
  const groups = page.locator('.sidebar-library .library-groups');
  await groups.evaluate((el) => { el.scrollTop = el.scrollHeight; });
  const scrolled = await groups.evaluate((el) => el.scrollTop);
  assert.ok(scrolled > 0, 'the list scrolls');
  await page.evaluate(() => {
    const field = document.querySelector('.library-search');
    field.focus();
    field.setSelectionRange(1, 1);
    document.querySelector('.library-item[data-widget-id="streaks"]').click();
  });
  await waitInPage(page, () => document.querySelector('.library-item[data-widget-id="streaks"]')?.disabled);
  await page.waitForTimeout(100);
  assert.deepEqual((await gridRows(page))[0], ['streaks']);
  assert.equal(await page.locator('.sidebar-library .library-groups').evaluate((el) => el.scrollTop), scrolled);
  assert.deepEqual(await page.evaluate(() => [document.activeElement.className, document.activeElement.selectionStart,
    document.activeElement.value]), ['library-search', 1, 's']);
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

test('dragging cards: sharing a row, Escape puts it back, no click after a drag, arrow keys', async (t) => {
  const { page, problems } = await open(t);
  await customize(page);
  const handle = card(page, 'consistency').locator('.widget-drag-handle');

  // Escape mid-drag: the preview goes and nothing is stored.
  let [x, y] = await centreOf(card(page, 'drawdown'), 0.8, 0.5);
  await dragTo(page, handle, x, y);
  assert.equal(await hint(page), 'Sharing the dashboard row');
  assert.equal(await card(page, 'consistency').evaluate((el) => el.style.getPropertyValue('--widget-row')), '1');
  await page.keyboard.press('Escape');
  await page.mouse.up();
  await waitInPage(page, () => !document.body.classList.contains('widget-dragging'));
  assert.deepEqual(await gridRows(page), [['drawdown'], ['consistency'], ['daily', 'weekly'], ['calendar']]);
  assert.equal(await card(page, 'consistency').evaluate((el) => el.style.getPropertyValue('--widget-row')), '2');

  // Onto the right half of Drawdown & recovery: one row; the click ending the drag adds nothing.
  [x, y] = await centreOf(card(page, 'drawdown'), 0.8, 0.5);
  await dragTo(page, handle, x, y);
  assert.equal(await hint(page), 'Sharing the dashboard row');
  await screenshot(page, 'customize-drag-1500');
  await page.evaluate(() => document.addEventListener('pointerup', () => {
    document.querySelector('.library-item[data-widget-id="streaks"]').click();
  }, { once: true }));
  await page.mouse.up();
  await waitInPage(page, () => !document.body.classList.contains('widget-dragging'));
  await page.waitForTimeout(60);
  assert.deepEqual((await storedPrefs(page)).rows, [['drawdown', 'consistency'], ['daily', 'weekly'], ['calendar']]);
  assert.equal((await storedPrefs(page)).widgets.includes('streaks'), false, 'the click within 50 ms added nothing');

  // Right on a focused handle swaps the widget with the next one, and the handle keeps the focus.
  await card(page, 'daily').locator('.widget-drag-handle').focus();
  await page.keyboard.press('ArrowRight');
  assert.deepEqual((await gridRows(page))[1], ['weekly', 'daily']);
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('data-widget-id')), 'daily');
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

test('dragging onto the library removes; Ctrl+Z brings it back; undo rules', async (t) => {
  const { page, problems } = await open(t);
  await customize(page);
  const undo = page.locator('.edit-dock .undo-btn');
  assert.equal(await undo.isDisabled(), true);
  const [lx, ly] = await centreOf(page.locator('.sidebar-library .library-groups'));
  await dragTo(page, card(page, 'consistency').locator('.widget-drag-handle'), lx, ly);
  assert.equal(await hint(page), 'Release to remove Daily consistency');
  assert.equal(await page.locator('.sidebar-library').evaluate((el) => el.classList.contains('is-remove-target')), true);
  await page.mouse.up();
  await waitInPage(page, () => !document.body.classList.contains('widget-dragging'));
  assert.deepEqual((await storedPrefs(page)).rows, [['drawdown'], ['daily', 'weekly'], ['calendar']]);
  assert.equal(await undo.isDisabled(), false);

  await page.keyboard.press('Control+z');
  await waitInPage(page, () => document.querySelector('.dashboard-grid > [data-widget="consistency"]'));
  assert.deepEqual((await storedPrefs(page)).rows, [['drawdown'], ['consistency'], ['daily', 'weekly'], ['calendar']]);
  assert.equal(await page.locator('.edit-dock .undo-btn').isDisabled(), true);
  await page.keyboard.press('Control+z');
  assert.deepEqual(await gridRows(page), [['drawdown'], ['consistency'], ['daily', 'weekly'], ['calendar']]);

  // A change, then Ctrl+Z in the search field edits the text; Ctrl+Shift+Z does nothing.
  await card(page, 'weekly').getByRole('button', { name: 'Remove This week' }).click();
  await waitInPage(page, () => !document.querySelector('.dashboard-grid > [data-widget="weekly"]'));
  const search = page.getByRole('searchbox', { name: 'Search widgets' });
  await search.click();
  await page.keyboard.type('risk');
  await page.keyboard.press('Control+z');
  assert.notEqual(await search.inputValue(), 'risk');
  assert.equal((await storedPrefs(page)).widgets.includes('weekly'), false);
  await page.locator('.edit-dock').click({ position: { x: 4, y: 4 } });
  await page.keyboard.press('Control+Shift+z');
  assert.equal((await storedPrefs(page)).widgets.includes('weekly'), false);
  assert.equal(await page.locator('.edit-dock .undo-btn').isDisabled(), false);

  // Leaving and entering again starts with nothing to undo.
  await page.getByRole('button', { name: '✓ Done editing' }).first().click();
  await waitInPage(page, () => !document.querySelector('.qx-widget.is-editing'));
  await settled(page);
  await customize(page);
  assert.equal(await page.locator('.edit-dock .undo-btn').isDisabled(), true);
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

test('named layouts: the Save layout dialog, replacing, limits, deleting with its question', async (t) => {
  const { page, problems } = await open(t);
  await customize(page);
  await page.getByRole('button', { name: 'Save layout' }).click();
  const dialog = page.getByRole('dialog', { name: 'Save layout' });
  const field = dialog.getByLabel('Layout name');
  assert.equal(await field.inputValue(), 'Layout 1');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'layout-name');
  await dialog.getByText('No saved layouts yet.').waitFor();
  await field.fill('  My   layout ');
  await field.press('Enter');
  const status = dialog.locator('.layout-save-status');
  assert.equal(await status.textContent(), 'Saved "My layout".');
  await field.fill('MY LAYOUT');
  await dialog.getByRole('button', { name: 'Save layout' }).click();
  assert.equal(await status.textContent(), 'Replaced "MY LAYOUT".');
  assert.deepEqual((await storedPrefs(page)).savedLayouts.map((e) => e.name), ['MY LAYOUT']);
  assert.match(await dialog.locator('.saved-layout small').textContent(), /^6 widgets · saved /);
  await field.fill('x'.repeat(40));
  await field.press('Enter');
  assert.equal(await status.textContent(), `Saved "${'x'.repeat(40)}".`);
  await screenshot(page, 'customize-layouts-dialog-1500');
  await dialog.getByRole('button', { name: 'Close' }).click();

  // Twenty saved: a new name is refused, the focus back in the field.
  await page.evaluate(() => { for (let i = 3; i <= 20; i++) saveNamedLayout('Layout ' + i); renderDashboard(); });
  await page.getByRole('button', { name: 'Save layout' }).click();
  await field.fill('One more');
  await field.press('Enter');
  assert.equal(await status.textContent(), 'You can keep up to 20 layouts. Delete one to save another.');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'layout-name');
  await page.keyboard.press('Escape');

  // A choice's × asks first; Cancel keeps it, Delete layout removes it.
  const choices = page.getByRole('group', { name: 'Dashboard layout', exact: true });
  await choices.getByRole('button', { name: 'Delete MY LAYOUT' }).click();
  const question = page.getByRole('alertdialog', { name: 'Delete “MY LAYOUT”?' });
  await question.getByText('Are you sure? This removes the saved layout. Your current dashboard stays as it is.').waitFor();
  await question.getByRole('button', { name: 'Cancel' }).click();
  assert.equal((await storedPrefs(page)).savedLayouts.length, 20);
  await choices.getByRole('button', { name: 'Delete MY LAYOUT' }).click();
  await question.getByRole('button', { name: 'Delete layout' }).click();
  await waitInPage(page, () => JSON.parse(localStorage.getItem('quillmark.dashboard.v1')).savedLayouts.length === 19);
  assert.equal(await choices.getByRole('button', { name: 'MY LAYOUT', exact: true }).count(), 0);
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

test('a layout saved with equity opens in P&L without balances; a drag then presses no choice', async (t) => {
  const saved = { id: 'layout-eq', name: 'Equity view', savedAt: new Date().toISOString(), widgets: ['totalMini', 'daily', 'drawdown'],
    rows: [['totalMini'], ['daily'], ['drawdown']], sidebarWidgets: ['recent'], layout: 'balanced', totalMode: 'equity' };
  const { page, problems } = await open(t, {
    prefs: { ...ARRANGED, savedLayouts: [saved] },
    prepare(dir) {
      threeTradingDays(dir, SETUPS);
      cli(dir, 'save_user_setting', { key: 'equityMode', value: 'equity' });
    },
  });
  await customize(page);
  const choices = page.getByRole('group', { name: 'Dashboard layout', exact: true });
  await choices.getByRole('button', { name: 'Equity view', exact: true }).click();
  await waitInPage(page, () => document.querySelector('.dashboard-grid > [data-widget="totalMini"]'));
  assert.equal(await page.evaluate(() => state.equityMode), 'pnl');
  assert.equal(await choices.getByRole('button', { name: 'Equity view', exact: true }).getAttribute('aria-pressed'), 'true');
  await settled(page);
  const [x, y] = await centreOf(card(page, 'daily'), 0.8, 0.5);
  await dragTo(page, card(page, 'drawdown').locator('.widget-drag-handle'), x, y);
  await page.mouse.up();
  await waitInPage(page, () => !document.body.classList.contains('widget-dragging'));
  assert.deepEqual((await storedPrefs(page)).rows, [['totalMini'], ['daily', 'drawdown']]);
  assert.equal(await page.locator('.edit-dock .layout-choice[aria-pressed="true"]').count(), 0);
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

test('the activity sidebar: its stored list, the calendar refused, a widget moved in, hiding', async (t) => {
  const { page, problems } = await open(t, {
    prefs: { ...ARRANGED, sidebarWidgets: ['calendar', 'recent', 'recent', 'daily'] },
    width: 1400,
    reducedMotion: 'no-preference',
  });
  assert.deepEqual(await page.evaluate(() => prefs.sidebarWidgets), ['recent']);
  assert.deepEqual(await page.locator('.qx-rightbar .rail-widget').evaluateAll((els) => els.map((el) => el.dataset.widget)), ['recent']);
  await customize(page);
  await page.getByText('Drag smaller widgets here. Calendar and Total P&L stay on the dashboard.').waitFor();
  const rail = page.getByRole('complementary', { name: 'Trading activity' });
  const before = await storedPrefs(page);
  await card(page, 'calendar').locator('.widget-drag-handle').scrollIntoViewIfNeeded();
  let [x, y] = await centreOf(rail.locator('.rail-widget-list'));
  await dragTo(page, card(page, 'calendar').locator('.widget-drag-handle'), x, y);
  assert.equal(await hint(page), 'Calendar and Total P&L stay on the main dashboard');
  assert.equal(await rail.evaluate((el) => el.classList.contains('rail-drop-blocked')), true);
  await page.mouse.up();
  await waitInPage(page, () => !document.body.classList.contains('widget-dragging'));
  const after = await storedPrefs(page);
  assert.deepEqual([after.rows, after.sidebarWidgets], [before.rows, before.sidebarWidgets]);

  [x, y] = await centreOf(rail.locator('.rail-drop-area'));
  await dragTo(page, card(page, 'consistency').locator('.widget-drag-handle'), x, y);
  assert.equal(await hint(page), 'Move to the sidebar — matches the sidebar background');
  await page.mouse.up();
  await waitInPage(page, () => !document.body.classList.contains('widget-dragging'));
  const moved = await storedPrefs(page);
  assert.deepEqual([moved.rows, moved.sidebarWidgets], [[['drawdown'], ['daily', 'weekly'], ['calendar']], ['recent', 'consistency']]);
  await rail.locator('.rail-widget[data-widget="consistency"]').waitFor();
  await screenshot(page, 'customize-sidebar-1400');
  await page.getByRole('button', { name: '✓ Done editing' }).first().click();
  await waitInPage(page, () => !document.querySelector('.qx-widget.is-editing'));
  await settled(page);

  // Hiding: at 1400 px the page is drawn again after the slide, at 1000 px at once.
  const hideNow = () => page.evaluate(() => {
    document.querySelector('[aria-label="Hide activity sidebar"]').click();
    return { tab: !!document.querySelector('.rail-show'), hidden: document.body.classList.contains('rail-hidden') };
  });
  assert.deepEqual(await hideNow(), { tab: false, hidden: true });
  await page.getByRole('button', { name: 'Show activity sidebar' }).waitFor();
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Show activity sidebar');
  await page.getByRole('button', { name: 'Show activity sidebar' }).click();
  await page.getByRole('button', { name: 'Hide activity sidebar' }).waitFor();
  await page.setViewportSize({ width: 1000, height: 900 });
  assert.deepEqual(await hideNow(), { tab: true, hidden: true });
  assert.equal((await storedPrefs(page)).railHidden, true);
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

test('library previews: after a rest, switching at once, placed below near the top, hidden by a press, by keyboard', async (t) => {
  const { page, problems } = await open(t, { prefs: layoutPrefs([['daily'], ['calendar']]) });
  await customize(page);
  const card = page.locator('#widget-preview');
  const item = (name) => page.locator(`.library-item[data-widget-id="${name}"]`);
  // When the pointer arrived and when the card first showed, timed in the page.
  await page.evaluate(() => {
    window.__preview = {};
    document.addEventListener('pointerover', (event) => {
      if (event.target.closest('[data-widget-id="monthly"]') && !window.__preview.over) window.__preview.over = performance.now();
    }, true);
    const tick = () => {
      const shown = document.getElementById('widget-preview');
      if (shown && !shown.hidden) window.__preview.shown = performance.now();
      else requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
  await item('monthly').hover();
  await card.waitFor({ state: 'visible' });
  const waited = await page.evaluate(() => window.__preview.shown - window.__preview.over);
  assert.ok(waited >= 340, `shown after resting ${waited} ms`);
  assert.equal(await card.getAttribute('role'), 'tooltip');
  assert.equal(await card.locator('.widget-preview-title').textContent(), 'This month');
  assert.equal(await card.locator('.widget-preview-line').textContent(), 'Daily P&L across the current month.');
  assert.ok(await card.locator('svg rect').count() >= 20, 'the sketch draws its bars');
  assert.equal(await item('monthly').getAttribute('aria-describedby'), 'widget-preview');
  const itemBox = await item('monthly').boundingBox();
  const cardBox = await card.boundingBox();
  assert.ok(cardBox.y + cardBox.height <= itemBox.y, 'above an item with room over it');

  await item('totalMini').hover();
  assert.equal(await card.locator('.widget-preview-title').textContent(), 'Total P&L', 'the next item switches at once');
  assert.equal(await item('monthly').getAttribute('aria-describedby'), null);
  const top = await item('totalMini').boundingBox();
  assert.ok((await card.boundingBox()).y >= top.y + top.height, 'an item near the top gets the card below');
  await screenshot(page, 'customize-preview-1500');
  await page.evaluate(() => document.body.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true })));
  assert.equal(await card.isHidden(), true, 'a press hides it');
  await page.mouse.move(900, 500);

  await page.getByRole('searchbox', { name: 'Search widgets' }).focus();
  await page.keyboard.press('Tab');
  await page.keyboard.press('Tab');
  const focused = await page.evaluate(() => document.activeElement.getAttribute('data-widget-id'));
  assert.equal(await card.isHidden(), true);
  await card.waitFor({ state: 'visible' });
  assert.equal(await card.locator('.widget-preview-title').textContent(), await page.evaluate((id) => widgetCatalog[id], focused));
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

test('the sidebar Strategies card in percent mode without a starting balance shows "—"', async (t) => {
  const { page, problems } = await open(t, { prefs: { ...ARRANGED, sidebarWidgets: ['strategies', 'recent'], strategyMode: 'percent', strategyView: 'minimal' } });
  const strategies = page.locator('.qx-rightbar .rail-widget[data-widget="strategies"]');
  await strategies.locator('.strategy-mini-row').first().waitFor();
  assert.deepEqual(await strategies.locator('.strategy-mini-name').allTextContents(), ['Breakout', 'Pullback']);
  assert.deepEqual(await strategies.locator('.strategy-mini-value').allTextContents(), ['—', '—']);
  assert.equal(await strategies.locator('.widget-controls .rail-toggle').textContent(), '% return ⇄');
  assert.equal(await strategies.locator('.strategy-mini-head').count(), 0);
  await strategies.getByRole('button', { name: 'Switch strategy performance between P&L and percentage' }).click();
  await waitInPage(page, () => document.querySelector('.rail-widget .strategy-mini-value')?.textContent === '+$160.00');
  assert.equal((await storedPrefs(page)).strategyMode, 'pnl');
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

test('hostile names stay text: layout names and ids, a strategy in the sidebar; screenshots at 390 px', async (t) => {
  const oddId = 'layout-"odd\'id';
  const stored = { id: oddId, name: 'Stored "quoted" \'one\'', savedAt: new Date().toISOString(), widgets: ['daily'],
    rows: [['daily'], ['drawdown']], sidebarWidgets: ['strategies'], layout: 'rules' };
  const { page, problems } = await open(t, {
    prefs: { ...ARRANGED, sidebarWidgets: ['strategies', 'recent'], savedLayouts: [stored], strategyView: 'minimal' },
    prepare: (dir) => threeTradingDays(dir, [HOSTILE, 'Pullback', HOSTILE]),
  });
  await page.locator('.rail-widget .strategy-mini-name').first().waitFor();
  assert.deepEqual(await page.locator('.rail-widget .strategy-mini-name').allTextContents(), [HOSTILE, 'Pullback']);
  await customize(page);
  await page.getByRole('button', { name: 'Save layout' }).click();
  const dialog = page.getByRole('dialog', { name: 'Save layout' });
  await dialog.getByLabel('Layout name').fill(HOSTILE);
  await dialog.getByLabel('Layout name').press('Enter');
  assert.equal(await dialog.locator('.layout-save-status').textContent(), `Saved "${HOSTILE}".`);
  assert.deepEqual(await dialog.locator('.saved-layout strong').allTextContents(), [stored.name, HOSTILE]);
  // Apply the stored one from the list: its odd id still finds it.
  await dialog.locator('.saved-layout').first().getByRole('button', { name: 'Apply' }).click();
  await waitInPage(page, (id) => prefs.activeSavedLayout === id, oddId);
  assert.deepEqual(await gridRows(page), [['daily'], ['drawdown']]);
  const choices = page.getByRole('group', { name: 'Dashboard layout', exact: true });
  assert.equal(await choices.getByRole('button', { name: stored.name, exact: true }).getAttribute('aria-pressed'), 'true');
  assert.equal(await choices.getByRole('button', { name: HOSTILE, exact: true }).textContent(), HOSTILE);

  // Delete both through their confirmations; the names show as text there too.
  for (const name of [HOSTILE, stored.name]) {
    await choices.getByRole('button', { name: `Delete ${name}`, exact: true }).click();
    const question = page.getByRole('alertdialog', { name: `Delete “${name}”?` });
    await question.getByRole('button', { name: 'Delete layout' }).click();
    await question.waitFor({ state: 'detached' });
  }
  await waitInPage(page, () => JSON.parse(localStorage.getItem('quillmark.dashboard.v1')).savedLayouts.length === 0);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(await inlineHandlers(page), []);

  await page.setViewportSize({ width: 390, height: 844 });
  await page.waitForTimeout(200);
  await screenshot(page, 'customize-library-390');
  const sheet = await page.locator('.sidebar-library').boundingBox();
  assert.ok(sheet.y > 844 / 2 && Math.round(sheet.y + sheet.height) <= 844, 'the library is a bottom sheet on phones');
  await page.getByRole('button', { name: '✓ Done editing' }).first().click();
  await waitInPage(page, () => !document.querySelector('.qx-widget.is-editing'));
  await settled(page);
  await page.locator('.qx-rightbar').scrollIntoViewIfNeeded();
  await screenshot(page, 'customize-sidebar-390');
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});
