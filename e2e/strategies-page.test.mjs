// The Strategies tab in a real browser against the real backend: the list and its groups,
// sorting and ranges, the small-sample note, the confluence chips, the combinations card in both
// modes, compare mode, the count-up, the strategy builder from new to saved, editing with a
// rename, deleting, hostile names, and how it all looks at 1500 and 390 pixels.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { openApp, cli, pastFirstRun, screenshot, waitInPage, fakeCommands, inlineHandlers } from './app.mjs';

const HOSTILE = '"><img src=x onerror=__pwned=1>';

// Breakout: 14 journalled trades over the eight combinations of its three confluences, two with a
// mistake; Scalp: 15 winning trades without a strategy; Fade and News one trade each; two
// untagged trades; "Opening range" defined without trades.
const BREAKOUT = [
  [['Trend', 'Level', 'Volume'], 120], [['Trend', 'Level', 'Volume'], -40], [['Trend', 'Level', 'Volume'], 80],
  [['Trend', 'Level'], 60], [['Trend', 'Level'], -30], [['Trend'], 50], [['Trend'], -20], [['Level'], 40], [['Level'], -60],
  [['Volume'], 30], [['Trend', 'Volume'], -10], [['Level', 'Volume'], 25], [[], -15], [[], 10],
];

function day(i) {
  return `2024-03-${String(4 + (i % 20)).padStart(2, '0')}`;
}

function buildMain(dir) {
  pastFirstRun(dir);
  cli(dir, 'save_strategy', {
    name: 'Breakout', description: 'Break of a level', confluences: ['Trend', 'Level', 'Volume'], color: '#0a84ff',
    originalName: null, examples: ['ex1'],
  });
  cli(dir, 'save_strategy', { name: 'Opening range', description: '', confluences: [], color: '#ff9f0a' });
  BREAKOUT.forEach(([confluences, netPnl], i) => {
    const { rowIndex } = cli(dir, 'add_manual_trade', {
      trade: { date: day(i), time: `10:${String(i).padStart(2, '0')}`, symbol: i % 2 ? 'ES' : 'NQ', side: i % 3 ? 'Long' : 'Short', netPnl, setup: 'Breakout' },
    });
    const data = { planFollowed: i === 1 || i === 8 ? 'partly' : 'yes', confluences };
    if (i === 1 || i === 8) data.mistakes = ['moved-stop'];
    cli(dir, 'save_trade_journal', { rowIndex, data });
  });
  for (let i = 0; i < 15; i++) {
    cli(dir, 'add_manual_trade', { trade: { date: day(i + 3), time: '14:00', symbol: 'CL', side: 'Long', netPnl: 20 + i, setup: 'Scalp' } });
  }
  cli(dir, 'add_manual_trade', { trade: { date: day(2), time: '11:00', symbol: 'GC', side: 'Short', netPnl: -25, setup: 'Fade' } });
  cli(dir, 'add_manual_trade', { trade: { date: day(5), time: '12:00', symbol: 'GC', side: 'Long', netPnl: 15, setup: 'News' } });
  cli(dir, 'add_manual_trade', { trade: { date: day(6), time: '13:00', symbol: 'ZB', side: 'Long', netPnl: -5 } });
  cli(dir, 'add_manual_trade', { trade: { date: day(7), time: '13:30', symbol: 'ZB', side: 'Short', netPnl: 8 } });
}

// The workspace is built once with the command-line tool and copied for each test.
let template = null;
function mainWorkspace(dir) {
  if (!template) {
    template = fs.mkdtempSync(path.join(os.tmpdir(), 'qm-strategies-'));
    buildMain(template);
    process.on('exit', () => fs.rmSync(template, { recursive: true, force: true }));
  }
  fs.cpSync(template, dir, { recursive: true });
}

const RECORD = fakeCommands({});
// Range requests wait for window.__release() so the dimmed state can be seen.
const HOLD_RANGES = fakeCommands({
  dashboard: `if (args && args.filter && args.filter.range !== 'all' && !args.filter.confluenceView) {
      await new Promise((resolve) => { window.__release = resolve; });
    }
    return bridge.invoke('dashboard', args);`,
});

async function openStrategies(t, { prepare = mainWorkspace, width = 1500, height = 900, init = [RECORD], reducedMotion = 'reduce', storage } = {}) {
  const scripts = init.slice();
  if (storage) scripts.unshift(`localStorage.setItem('quillmark.dashboard.v1', ${JSON.stringify(JSON.stringify(storage))});`);
  const app = await openApp(t, { width, height, reducedMotion, init: scripts, prepare });
  const { page } = app;
  await waitInPage(page, () => typeof state === 'object' && state.data && typeof renderStrategiesPage === 'function');
  await page.locator('.qx-nav [data-tab="strategies"]').click();
  await page.waitForSelector('.sp-page');
  await page.mouse.move(width - 30, height - 30);
  return app;
}

function sent(page, command) {
  return page.evaluate((c) => window.__fakeCalls.filter((x) => x.command === c).map((x) => x.args), command);
}

const listNames = (page, group) => page.locator('.sp-group').filter({ has: page.locator('.sp-group-title', { hasText: group }) })
  .locator('.sp-row-name').evaluateAll((els) => els.map((e) => e.firstChild.textContent.trim()));

function comboDatasets(page) {
  return page.evaluate(() => {
    const chart = Chart.getChart(document.getElementById('sp-combo-chart'));
    return chart ? chart.data.datasets.map((d) => d.label ?? null) : null;
  });
}

test('list groups, sorting, the small-sample note and ranges loaded once per snapshot', async (t) => {
  const { page, problems } = await openStrategies(t, { init: [HOLD_RANGES] });
  assert.equal(await page.locator('.sp-page-title').textContent(), '2 strategies');
  assert.deepEqual(await page.locator('.sp-group-title').allTextContents(), ['Strategies', 'Tags without a strategy']);
  assert.deepEqual(await listNames(page, 'Strategies'), ['Breakout', 'Opening range']);
  assert.deepEqual(await listNames(page, 'Tags without a strategy'), ['Scalp', 'News', 'Fade']);
  const last = page.locator('.sp-list-scroll > .sp-group').last();
  assert.equal(await last.locator('.sp-group-title').count(), 0, 'the untagged row stands alone');
  assert.match(await last.textContent(), /Untagged2 trades · 50% win rate/);
  assert.equal(await page.locator('.sp-tagged').textContent(), '94% of 33 trades tagged with a strategy');
  assert.match(await page.locator('[data-sp-select="Opening range"]').textContent(), /No trades in this range—/);
  assert.equal(await page.locator('[data-sp-select="Scalp"] .sp-pill').textContent(), 'Not defined');

  // Breakout is selected (the first defined row): 14 trades is a small sample, Scalp's 15 is not.
  assert.equal(await page.locator('.sp-detail .sp-title-text').textContent(), 'Breakout');
  assert.equal(await page.locator('.sp-sample').textContent(), 'Small sample: 14 trades. The figures firm up as you log more.');
  assert.deepEqual(await page.locator('.sp-figure-label').allTextContents(), ['Net P&L', 'Win rate', 'Profit factor', 'Per trade']);
  assert.deepEqual(await page.locator('.sp-figure-value').allTextContents(), ['+$240', '57%', '2.37', '+$17']);
  assert.deepEqual(await page.locator('.sp-insight-title').allTextContents(), ['Biggest leak', 'Best edge', 'Best side']);
  assert.match(await page.locator('.sp-insight').first().textContent(), /Moved stop.*−?-?\$100 · 2 trades · 86% clean/);
  await screenshot(page, 'strategies-list-detail-1500');
  await page.locator('[data-sp-select="Scalp"]').click();
  assert.equal(await page.locator('.sp-sample').count(), 0);
  assert.equal(await page.locator('.sp-figure-value').nth(2).textContent(), 'No losses');
  assert.match(await page.locator('.sp-notice').textContent(), /^“Scalp” is on 15 trades but isn't a defined strategy\./);
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('data-sp-select')), 'Scalp');

  // Last traded: rows without a last date go last.
  await page.locator('[data-sp="sort"]').selectOption('recent');
  assert.deepEqual(await listNames(page, 'Strategies'), ['Breakout', 'Opening range']);
  assert.deepEqual(await listNames(page, 'Tags without a strategy'), ['Scalp', 'News', 'Fade']);
  assert.equal(await page.evaluate(() => prefs.strategyPage.sort), 'recent');

  // Month: one request, the list and detail dimmed until its reply; then all time and month again
  // cost nothing.
  await page.getByRole('button', { name: 'Month', exact: true }).click();
  const month = (await sent(page, 'dashboard')).filter((a) => a.filter);
  assert.deepEqual(month.map((a) => a.filter), [{ range: 'month', start: null, end: null, strategies: [] }]);
  assert.equal(await page.locator('.sp-list.is-updating').count(), 1);
  assert.equal(await page.locator('.sp-detail.is-updating').count(), 1);
  assert.equal(await page.locator('[data-sp="range"][data-sp-value="month"]').getAttribute('aria-pressed'), 'true');
  await page.evaluate(() => window.__release());
  await page.waitForSelector('.sp-layout .sp-list:not(.is-updating)');
  assert.equal(await page.locator('.is-updating').count(), 0);
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('data-sp-value')), 'month');
  assert.match(await page.locator('.sp-no-trades').textContent(), /in this range\. Tag trades with it/);
  await page.getByRole('button', { name: 'All time', exact: true }).click();
  await page.getByRole('button', { name: 'Month', exact: true }).click();
  assert.equal((await sent(page, 'dashboard')).filter((a) => a.filter).length, 1);
  assert.deepEqual(problems.errors, []);
});

test('confluence chips filter one strategy; the combinations card draws its groups in both modes', async (t) => {
  const { page, problems } = await openStrategies(t);
  assert.equal(await page.locator('.sp-pnl .sp-card-title').textContent(), 'Only trades with');
  assert.deepEqual(await page.locator('.sp-chip > span:first-child').allTextContents(), ['Trend', 'Level', 'Volume']);
  await page.locator('[data-sp-chip="Trend"]').click();
  const views = (await sent(page, 'dashboard')).filter((a) => a.filter && a.filter.confluenceView);
  assert.deepEqual(views.map((a) => a.filter), [{ range: 'all', start: null, end: null, strategies: [], confluenceView: { strategy: 'Breakout', confluences: ['Trend'] } }]);
  await page.waitForSelector('#sp-pnl-chart');
  assert.equal(await page.locator('[data-sp-chip="Trend"]').getAttribute('aria-pressed'), 'true');
  // Exactly Trend ticked: two trades, +50 and -20.
  assert.deepEqual(await page.locator('.sp-legend li').allTextContents(), ['Only Trend · 2 trades · +$30', 'All trades · 14 trades · +$240']);
  assert.equal(await page.evaluate(() => Chart.getChart(document.getElementById('sp-pnl-chart')).data.datasets.length), 2);
  assert.deepEqual(await page.evaluate(() => prefs.strategyPage.confluence), { key: 'Breakout', names: ['Trend'] });
  // Another strategy is not filtered.
  await page.locator('[data-sp-select="Scalp"]').click();
  assert.equal(await page.locator('.sp-pnl .sp-card-title').textContent(), 'Cumulative P&L');
  assert.equal((await sent(page, 'dashboard')).filter((a) => a.filter && a.filter.confluenceView).length, 1);
  await page.locator('[data-sp-select="Breakout"]').click();

  // Combinations: eight groups, the five most traded drawn by default, with the benchmark.
  const card = page.locator('[data-sp-combo-card]');
  assert.equal(await card.locator('.sp-combo').count(), 8);
  assert.equal(await card.locator('.sp-combo[aria-pressed="true"]').count(), 5);
  assert.equal(await card.locator('.sp-combo-label').first().textContent(), 'Trend + Level + Volume');
  assert.deepEqual((await comboDatasets(page)).length, 6);
  assert.equal(await card.locator('.sp-combo-bar > span').first().textContent(), '8 combinations · 14 trades · 5 shown');
  assert.match(await card.locator('.sp-caption').textContent(), /^“Few trades”: under 5 trades/);
  await card.scrollIntoViewIfNeeded();
  await screenshot(page, 'strategies-combos-cumulative-1500');
  await card.getByRole('button', { name: 'Show all' }).click();
  assert.equal((await comboDatasets(page)).length, 9);
  const stored = await page.evaluate(() => prefs.strategyPage.combos);
  assert.equal(stored.key, 'Breakout');
  assert.equal(stored.shown.length, 8);
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('data-sp-combos')), 'all');
  assert.deepEqual(await page.evaluate(() => comboShown(spUi.comboRow, 'Scalp').length), 5, 'another strategy shows its top 5');
  await card.getByRole('button', { name: 'Hide all' }).click();
  assert.deepEqual(await comboDatasets(page), ['All confluences'], 'cumulative with none shown keeps the benchmark');
  await page.locator('[data-sp-combo-mode="average"]').click();
  assert.equal(await page.locator('[data-sp-combo-card] .sp-chart-note').textContent(), 'Choose a combination below to draw it.');
  await page.locator('[data-sp-combos="top"]').click();
  assert.equal((await comboDatasets(page)).length, 1);
  assert.match(await page.locator('#sp-combo-chart').getAttribute('aria-label'), /^Average P&L per trade: .*All confluences/);
  await page.locator('[data-sp-combo="Trend\\a Level\\a Volume"]').click();
  assert.equal(await page.locator('[data-sp-combo-card] .sp-combo[aria-pressed="true"]').count(), 4);
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('data-sp-combo')), 'Trend\nLevel\nVolume');
  await page.locator('[data-sp-combo-card]').scrollIntoViewIfNeeded();
  await screenshot(page, 'strategies-combos-average-1500');
  await page.setViewportSize({ width: 390, height: 844 });
  await page.locator('[data-sp-combo-card]').scrollIntoViewIfNeeded();
  await screenshot(page, 'strategies-combos-average-390');
  assert.deepEqual(problems.errors, []);
});

test('compare mode: two rows to start, at most four, no losses ranks first, one row gives the hint', async (t) => {
  const { page, problems } = await openStrategies(t);
  await page.getByRole('button', { name: 'Compare', exact: true }).click();
  assert.equal(await page.getByRole('button', { name: 'Done', exact: true }).count(), 1);
  assert.deepEqual(await page.evaluate(() => prefs.strategyPage.compare), ['Breakout', 'Scalp']);
  assert.equal(await page.locator('.sp-compare-note').textContent(), 'Choose up to 4 strategies to compare · 2 chosen');
  assert.equal(await page.locator('[data-sp-compare="Opening range"]').isDisabled(), true, 'a row without trades cannot be ticked');
  await page.locator('[data-sp-compare="News"]').check();
  await page.locator('[data-sp-compare="Fade"]').check();
  assert.equal(await page.locator('[data-sp-compare="__untagged__"]').isDisabled(), true, 'a fifth box is disabled');
  assert.equal(await page.locator('.sp-compare .sp-sub').textContent(), '4 strategies · All time');
  const pf = page.locator('.sp-figures tbody tr').filter({ has: page.locator('th', { hasText: 'Profit factor' }) });
  assert.deepEqual(await pf.locator('td').allTextContents(), ['2.37', 'No losses', 'No losses', '0.00']);
  assert.deepEqual(await pf.locator('td').evaluateAll((tds) => tds.map((td) => td.classList.contains('is-best'))), [false, true, true, false]);
  const trades = page.locator('.sp-figures tbody tr').first();
  assert.equal(await trades.locator('.is-best').count(), 0, 'the trade count is not ranked');
  assert.equal(await page.evaluate(() => Chart.getChart(document.getElementById('sp-compare-chart')).data.datasets.length), 4);
  await screenshot(page, 'strategies-compare-1500');
  await page.setViewportSize({ width: 390, height: 844 });
  await screenshot(page, 'strategies-compare-390');
  await page.setViewportSize({ width: 1500, height: 900 });
  for (const key of ['Scalp', 'News', 'Fade']) await page.locator(`[data-sp-compare="${key}"]`).uncheck();
  assert.equal(await page.locator('.sp-hint').textContent(),
    'Tick two to 4 strategies in the list to see their P&L lines and figures side by side.');
  await page.getByRole('button', { name: 'Done', exact: true }).click();
  assert.equal(await page.locator('.sp-detail .sp-title-text').textContent(), 'Breakout');
  assert.deepEqual(problems.errors, []);
});

test('figures count up and end on their text; under reduced motion they show at once', async (t) => {
  const moving = await openStrategies(t, { reducedMotion: 'no-preference' });
  const samples = await moving.page.evaluate(async () => {
    const el = document.createElement('span');
    el.textContent = '+$1,234.50';
    document.body.appendChild(el);
    countUp(el, 700);
    const seen = [];
    for (let i = 0; i < 4; i++) {
      await new Promise((r) => setTimeout(r, 120));
      seen.push(el.textContent);
    }
    await new Promise((r) => setTimeout(r, 600));
    seen.push(el.textContent);
    return seen;
  });
  assert.ok(samples.slice(0, 4).some((s) => s !== '+$1,234.50' && /^\+\$[\d,]+\.\d\d$/.test(s)), samples.join(' '));
  assert.equal(samples[4], '+$1,234.50');
  const still = await openStrategies(t);
  assert.equal(await still.page.evaluate(() => {
    const el = document.createElement('span');
    el.textContent = '+$1,234.50';
    countUp(el, 700);
    return el.textContent;
  }), '+$1,234.50');
});

test('the builder: drafts kept, name checks, colours by keyboard, conditions, a new strategy added', async (t) => {
  const { page, problems } = await openStrategies(t);
  const dialog = page.locator('#sb-dialog');
  await page.getByRole('button', { name: '＋ New strategy' }).click();
  assert.equal(await dialog.locator('.eyebrow').textContent(), 'NEW STRATEGY');
  assert.equal(await dialog.locator('.sb-title').textContent(), 'New strategy');
  await page.locator('#sb-name').fill('Breakout');
  assert.equal(await dialog.locator('.sb-title').textContent(), 'Breakout');
  await screenshot(page, 'strategies-builder-name-1500');
  await dialog.getByRole('button', { name: 'Close' }).click();
  await page.waitForSelector('#sb-dialog', { state: 'detached' });
  await page.getByRole('button', { name: '＋ New strategy' }).click();
  assert.equal(await dialog.locator('.sb-restored').textContent(), 'Picked up where you left off.');
  assert.equal(await page.locator('#sb-name').inputValue(), 'Breakout');

  await page.locator('#sb-name').fill('breakout');
  await page.locator('#sb-name').press('Enter');
  assert.equal(await dialog.locator('.sb-error').textContent(), 'A strategy called “Breakout” already exists.');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'sb-name');

  // Colours: arrow keys move and choose, wrapping.
  await dialog.getByRole('radio', { name: 'Colour 8' }).click();
  await dialog.getByRole('radio', { name: 'Colour 8' }).press('ArrowRight');
  assert.equal(await dialog.getByRole('radio', { name: 'Colour 1' }).getAttribute('aria-checked'), 'true');
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Colour 1');

  await page.locator('#sb-name').fill('Retest');
  await dialog.getByRole('button', { name: 'Next' }).click();
  assert.equal(await dialog.locator('.sb-question').textContent(), 'What\'s your entry model?');
  assert.equal(await dialog.locator('.sb-restored').count(), 0, 'the note goes with the first move');
  assert.equal(await dialog.locator('.sb-primary').textContent(), 'Add without conditions');
  await page.locator('#sb-condition').fill('Retest holds');
  await page.locator('#sb-condition').press('Enter');
  await page.locator('#sb-condition').fill('retest holds');
  await page.locator('#sb-condition').press('Enter');
  assert.deepEqual(await dialog.locator('.sb-condition-text').allTextContents(), ['Retest holds']);
  await dialog.locator('.sb-suggestion').first().click();
  assert.deepEqual(await dialog.locator('.sb-condition-text').allTextContents(), ['Retest holds', 'HTF bias aligned']);
  await dialog.getByRole('button', { name: 'Move HTF bias aligned up' }).click();
  assert.deepEqual(await dialog.locator('.sb-condition-text').allTextContents(), ['HTF bias aligned', 'Retest holds']);
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Move HTF bias aligned down');
  assert.equal(await dialog.locator('.sb-primary').textContent(), 'Add strategy');
  await screenshot(page, 'strategies-builder-model-1500');
  await page.setViewportSize({ width: 390, height: 844 });
  await screenshot(page, 'strategies-builder-model-390');
  await dialog.getByRole('button', { name: 'Remove HTF bias aligned' }).click();
  await dialog.getByRole('button', { name: 'Remove Retest holds' }).click();
  assert.equal(await dialog.locator('.sb-primary').textContent(), 'Add without conditions');
  await dialog.getByRole('button', { name: 'Back' }).click();
  await screenshot(page, 'strategies-builder-name-390');
  await page.setViewportSize({ width: 1500, height: 900 });
  await page.keyboard.press('Control+Enter');
  await dialog.getByRole('button', { name: 'Add without conditions' }).click();
  await dialog.locator('.sb-pill').waitFor();
  assert.equal(await dialog.locator('.sb-pill').textContent(), 'Strategy added');
  await screenshot(page, 'strategies-builder-finale-1500');
  const saved = await sent(page, 'save_strategy');
  assert.deepEqual(saved, [{ name: 'Retest', description: '', confluences: [], color: '#30d158', originalName: 'Retest', examples: [] }]);
  await dialog.getByRole('button', { name: 'Done' }).click();
  await page.waitForSelector('#sb-dialog', { state: 'detached' });
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('data-sp-select')), 'Retest');
  assert.deepEqual(await listNames(page, 'Strategies'), ['Breakout', 'Opening range', 'Retest']);
  assert.deepEqual(problems.errors, []);
});

test('editing renames with the stored description and examples; deleting keeps the trades under their tag', async (t) => {
  const { page, problems } = await openStrategies(t);
  await page.evaluate(() => { window.__changed = 0; document.addEventListener('qx-strategies-changed', () => { window.__changed += 1; }); });
  await page.getByRole('button', { name: 'Edit', exact: true }).click();
  const dialog = page.locator('#sb-dialog');
  assert.equal(await dialog.locator('.eyebrow').textContent(), 'EDIT STRATEGY');
  assert.equal(await dialog.locator('.sb-question').textContent(), 'Your setup');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Save changes');
  await screenshot(page, 'strategies-builder-review-1500');
  await dialog.locator('.sb-review-name').click();
  await page.locator('#sb-name').fill('breakout');
  assert.equal(await dialog.locator('#sb-name-hint').textContent(), 'Renaming updates the tag on 14 trades.');
  await dialog.locator('.sb-primary').click();
  assert.equal(await dialog.locator('.sb-dot.is-current').getAttribute('aria-label'), 'Review (current)');
  await dialog.getByRole('button', { name: 'Save changes' }).click();
  await page.waitForSelector('#sb-dialog', { state: 'detached' });
  assert.deepEqual(await sent(page, 'save_strategy'), [{
    name: 'breakout', description: 'Break of a level', confluences: ['Trend', 'Level', 'Volume'], color: '#0a84ff',
    originalName: 'Breakout', examples: ['ex1'],
  }]);
  // The toast follows the page's refresh after the change.
  await waitInPage(page, (text) => document.getElementById('qx-toast')?.textContent === text, 'Strategy saved');
  assert.equal(await page.evaluate(() => window.__changed), 1);
  assert.deepEqual(await listNames(page, 'Strategies'), ['breakout', 'Opening range']);
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('data-sp-select')), 'breakout');

  await page.locator('.sp-more > summary').click();
  await page.getByRole('button', { name: 'Delete strategy' }).click();
  const del = page.locator('#sp-delete-dialog');
  assert.equal(await del.locator('h2').textContent(), 'Delete “breakout”?');
  assert.equal(await del.locator('p').textContent(), 'Its entry model and pinned examples are removed. Its 14 trades keep the “breakout” tag and show ' +
    'under Tags without a strategy, so you can define it again later.');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Cancel');
  await screenshot(page, 'strategies-delete-1500');
  await del.getByRole('button', { name: 'Delete strategy' }).click();
  await page.waitForSelector('#sp-delete-dialog', { state: 'detached' });
  assert.deepEqual(await sent(page, 'delete_strategy'), [{ name: 'breakout' }]);
  // The toast follows the page's refresh after the change.
  await waitInPage(page, (text) => document.getElementById('qx-toast')?.textContent === text, 'Strategy deleted');
  assert.deepEqual(await listNames(page, 'Strategies'), ['Opening range']);
  assert.deepEqual(await listNames(page, 'Tags without a strategy'), ['Scalp', 'breakout', 'News', 'Fade']);
  assert.equal(await page.evaluate(() => window.__changed), 2);

  // Defining the tag again from its row: the builder opens preset with its name.
  await page.locator('[data-sp-select="breakout"]').click();
  await page.getByRole('button', { name: 'Define strategy' }).click();
  assert.equal(await page.locator('#sb-name').inputValue(), 'breakout');
  assert.deepEqual(problems.errors, []);
});

test('the introduction and the list at 390 pixels', async (t) => {
  const empty = await openStrategies(t, { prepare: pastFirstRun });
  assert.equal(await empty.page.locator('.sp-intro h2').textContent(), 'Define the setups you trade');
  assert.equal(await empty.page.locator('.sp-intro .eyebrow').textContent(), 'YOUR SETUPS');
  assert.deepEqual(await empty.page.locator('.sp-intro-steps strong').allTextContents(), ['Name it', 'Set the entry model', 'Tag your trades']);
  await screenshot(empty.page, 'strategies-intro-1500');
  await empty.page.getByRole('button', { name: '＋ Create your first strategy' }).click();
  await empty.page.locator('#sb-dialog').waitFor();

  const { page, problems } = await openStrategies(t, { width: 390, height: 844 });
  await screenshot(page, 'strategies-list-390');
  await page.locator('.sp-detail').scrollIntoViewIfNeeded();
  await screenshot(page, 'strategies-detail-390');
  const overflow = await page.evaluate(() => document.documentElement.scrollWidth - innerWidth);
  assert.ok(overflow <= 0, `page is ${overflow}px wider than the window`);
  assert.deepEqual(problems.errors, []);
});

test('hostile names stay text in the list, detail, chips, combinations, comparison, builder and delete dialog', async (t) => {
  const { page, problems } = await openStrategies(t, {
    prepare: (dir) => {
      pastFirstRun(dir);
      cli(dir, 'save_strategy', { name: HOSTILE, description: '', confluences: [HOSTILE], color: '"><b>x</b>' });
      for (const [i, netPnl] of [[0, 40], [1, -10]]) {
        const { rowIndex } = cli(dir, 'add_manual_trade', { trade: { date: day(i), time: '10:00', symbol: 'ES', side: 'Long', netPnl, setup: HOSTILE } });
        cli(dir, 'save_trade_journal', { rowIndex, data: { planFollowed: 'yes', confluences: [HOSTILE] } });
      }
      cli(dir, 'add_manual_trade', { trade: { date: day(3), time: '10:00', symbol: 'ES', side: 'Long', netPnl: 5, setup: `${HOSTILE}2` } });
    },
  });
  assert.equal(await page.locator('.sp-detail .sp-title-text').textContent(), HOSTILE);
  assert.equal(await page.locator('.sp-chip > span:first-child').textContent(), HOSTILE);
  assert.equal(await page.locator('.sp-combo-label').first().textContent(), HOSTILE);
  await page.locator(`[data-sp-chip="${HOSTILE.replace(/"/g, '\\"')}"]`).click();
  await page.waitForSelector('#sp-pnl-chart');
  await page.getByRole('button', { name: 'Compare', exact: true }).click();
  assert.deepEqual(await page.locator('.sp-figures thead th').allTextContents(), ['Figure', HOSTILE, `${HOSTILE}2`]);
  await page.getByRole('button', { name: 'Done', exact: true }).click();
  await page.getByRole('button', { name: 'Edit', exact: true }).click();
  assert.equal(await page.locator('#sb-dialog .sb-title').textContent(), HOSTILE);
  assert.deepEqual(await page.locator('.sb-review-list li').allTextContents(), [HOSTILE]);
  await page.locator('#sb-dialog').getByRole('button', { name: 'Close' }).click();
  await page.locator('.sp-more > summary').click();
  await page.getByRole('button', { name: 'Delete strategy' }).click();
  assert.equal(await page.locator('#sp-delete-dialog h2').textContent(), `Delete “${HOSTILE}”?`);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(await inlineHandlers(page), []);
  assert.equal(await page.locator('.sp-page img, #sp-delete-dialog img').count(), 0);
  assert.deepEqual(problems.errors, []);
});
