// Which one-time tip shows for a trader's facts, and where it goes in the attention row.
import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { loadPage } from './page-env.mjs';

const SCRIPTS = ['desktop.js', 'dates.js', 'currency.js', 'app.js', 'dashboard.js', 'hints.js'];

function facts(extra) {
  return { snapshot: true, status: 'done', tab: 'overview', seen: {}, trades: 0, accounts: 0, breakeven: null,
    recap: false, daysSince: 0, ruleBroken: false, ...extra };
}

test('the tip chosen for the facts', () => {
  const p = loadPage(SCRIPTS);
  const pick = (extra) => {
    const h = p.call('currentHint', facts(extra));
    return h ? h.id : null;
  };
  const cases = [
    [{ status: null, trades: 30, accounts: 3 }, null, 'onboarding neither finished nor skipped'],
    [{ status: 'started', trades: 30, accounts: 3 }, null, ''],
    [{ snapshot: false, trades: 30 }, null, 'no snapshot yet'],
    [{ status: 'skipped', accounts: 2, trades: 5 }, 'accounts', 'two accounts come before widgets'],
    [{ accounts: 2, trades: 5, seen: { accounts: true } }, 'customize', ''],
    [{ tab: 'journal', accounts: 2, trades: 5 }, 'journal-page', 'the journal page tip leads there'],
    [{ tab: 'journal', ruleBroken: true, seen: { 'journal-page': true } }, 'rules', ''],
    [{ tab: 'journal', accounts: 2, seen: { 'journal-page': true } }, null, 'the accounts tip never shows on the Journal'],
    [{ ruleBroken: true, breakeven: { accountId: 'a' }, accounts: 2 }, 'rules', ''],
    [{ breakeven: { accountId: 'a' }, accounts: 2 }, 'breakeven', ''],
    [{ tab: 'journal', recap: true, seen: { 'journal-page': true } }, 'weekly-recap', ''],
    [{ tab: 'trades', trades: 20 }, 'strategies', ''],
    [{ tab: 'trades', trades: 19 }, null, ''],
    [{ trades: 3, daysSince: 7 }, 'backup', ''],
    [{ trades: 3, daysSince: 6 }, null, ''],
    [{ trades: 0, daysSince: 30 }, null, ''],
    [{ trades: 5, seen: ['customize'] }, 'customize', 'a seen list that is not an object reads as empty'],
  ];
  for (const [extra, id, why] of cases) assert.equal(pick(extra), id, `${JSON.stringify(extra)} ${why}`);
});

test('the tip leads the attention row, or makes a row of its own', () => {
  // A stand-in attention row and onboarding state, defined before the tips wrap the row.
  const p = loadPage(['desktop.js', 'dates.js', 'currency.js', 'app.js', 'dashboard.js']);
  p.run(`var row = ''; function attentionHtml() { return row; }
    function onboardingProfile() { return { status: 'done' }; }
    function workspaceTradeCount() { return 5; }
    state.data = state.full = { accounts: [{ id: 'a', tradeCount: 3 }, { id: 'b', tradeCount: 2 }], settings: {} };
    state.tab = 'overview';
    desktop.invoke = function () { return new Promise(function () {}); };`);
  p.run(readFileSync(new URL('../hints.js', import.meta.url), 'utf8'));
  let html = p.run('attentionHtml()');
  assert.match(html, /^<div class="attention-row" role="region" aria-label="Needs attention"><div class="qx-hint attention-item" role="note" data-hint="accounts">/);
  assert.match(html, /<h2>More than one account<\/h2>/);
  p.run(`row = '<div class="attention-row" role="region" aria-label="Needs attention"><div class="attention-item is-warning">x</div></div>'`);
  html = p.run('attentionHtml()');
  assert.equal((html.match(/attention-row/g) || []).length, 1);
  assert.ok(html.indexOf('data-hint="accounts"') < html.indexOf('is-warning'));
  p.run('dashboardUi.editing = true');
  assert.equal(p.run('attentionHtml()').indexOf('qx-hint'), -1, 'no tip while customizing');
});

test('tracked mistakes: never none, all of them stored as the empty list', () => {
  const p = loadPage(SCRIPTS);
  const flip = (tracked, id) => JSON.parse(p.run(`JSON.stringify(flippedMistakes(['a', 'b', 'c'], ${JSON.stringify(tracked)}, ${JSON.stringify(id)}))`));
  assert.equal(flip(['a'], 'a'), null, 'the last tracked one cannot be unticked');
  assert.deepEqual(flip(['a', 'b'], 'c'), [], 'ticking the last missing one stores the empty list');
  assert.deepEqual(flip(['a', 'c'], 'a'), ['c']);
  assert.deepEqual(flip(['c'], 'a'), ['a', 'c'], 'kept in the tags\' order');
});
