// The first-run setup's own reckoning: prop firm suggestions, where a saved profile resumes,
// which layout an answer names, when setup opens, and how a layout preset becomes the device's
// layout. The screens themselves are driven in the browser tests.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadPage, settle } from './page-env.mjs';

const SCRIPTS = ['desktop.js', 'currency.js', 'app.js', 'dashboard.js', 'account-setup.js', 'tour.js', 'onboarding.js'];

function page(snapshot, extra = '') {
  const p = loadPage(SCRIPTS);
  p.run(`state.data = ${JSON.stringify(snapshot)}; ${extra}`);
  return p;
}

const plain = (value) => JSON.parse(JSON.stringify(value));

test('prop firm suggestions follow the account size and nothing is suggested without one', () => {
  const p = page({});
  const table = [[25000, 500, 1000, 1500], [50000, 1000, 2000, 3000], [100000, 2000, 4000, 6000],
    [150000, 3000, 6000, 9000], [300000, 6000, 12000, 18000], [12345, 247, 494, 741]];
  for (const [size, daily, drawdown, target] of table) {
    const rules = plain(p.call('propRules', size));
    assert.deepEqual(Object.keys(rules), ['dailyLossLimit', 'maxDrawdown', 'profitTarget']);
    assert.deepEqual([rules.dailyLossLimit.limit, rules.maxDrawdown.limit, rules.profitTarget.limit], [daily, drawdown, target]);
    assert.deepEqual(Object.values(rules).map((r) => r.unit), ['amount', 'amount', 'amount']);
    assert.deepEqual([rules.maxDrawdown.mode, rules.maxDrawdown.buffer, rules.profitTarget.severity], ['static', 100, 'goal']);
  }
  for (const none of [null, 0, -5, NaN]) assert.deepEqual(plain(p.call('propRules', none)), {});
});

test('a saved step resumes on its question, old screens through the resume map', () => {
  const cases = [
    [undefined, 'begin'], ['markets', 'markets'], ['platform', 'accountName'], ['weekends', 'rules'],
    ['tradingDay', 'rules'], ['costs', 'breakeven'], ['import', 'layout'], ['journal', 'layout'],
    ['timezone', 'begin'], ['begin', 'begin'], ['nonsense', 'begin'],
  ];
  for (const [step, expected] of cases) {
    const p = page({ settings: { onboarding: step === undefined ? {} : { step } } });
    assert.equal(p.call('onboardingFirstStep'), expected, String(step));
  }
  const zones = page({ settings: { onboarding: { step: 'timezone' } } }, 'var IMPORT_ZONES = [["local", "This computer\'s time"]];');
  assert.equal(zones.call('onboardingFirstStep'), 'timezone', 'with the importer\'s zones the timezone screen exists');
  const preview = page({ settings: { onboarding: { step: 'timezone' } } }, 'window.WEB_PREVIEW = true;');
  assert.equal(preview.call('onboardingFirstStep'), 'name');
  assert.deepEqual(plain(preview.call('onboardingQuestions')),
    ['name', 'markets', 'accountName', 'accountType', 'balance', 'rules', 'breakeven', 'layout']);
});

test('the layout answer reads presets and old focus answers', () => {
  const p = page({});
  const cases = [[['progress'], 'progress'], [['risk'], 'rules'], [['routine', 'balanced'], 'progress'],
    [['x', 'analytics'], 'balanced'], [[], ''], ['rules', ''], [null, '']];
  for (const [focus, expected] of cases) assert.equal(p.call('savedLayoutChoice', focus), expected, JSON.stringify(focus));
});

test('setup opens on a first run only: no trades and no finished or skipped profile', () => {
  const cases = [
    [{ accounts: [], settings: {} }, true],
    [{ accounts: [{ id: 'a', tradeCount: 0 }], settings: { onboarding: { step: 'rules', accountId: 'a' } } }, true],
    [{ accounts: [{ id: 'a', tradeCount: 0 }, { id: 'b', tradeCount: 2 }], settings: {} }, false],
    [{ accounts: [], settings: { onboarding: { status: 'skipped' } } }, false],
    [{ accounts: [], settings: { onboarding: 'done' } }, true],
  ];
  for (const [snapshot, expected] of cases) assert.equal(page(snapshot).call('isFirstRun'), expected, JSON.stringify(snapshot));
  assert.equal(loadPage(SCRIPTS).call('isFirstRun'), false, 'no snapshot yet');
});

test('a preset replaces the layout of the preferences and shares nothing with the preset', async () => {
  const p = page({});
  p.run(`prefs.types = { weekly: 'bar' }; prefs.chartHidden = { daily: true }; prefs.breaks = { calendar: true };
    prefs.sizes = { calendar: 'full' }; prefs.sidebarWidgets = ['recent', 'calendar', 'avgRR'];`);
  p.run(`var custom = { rows: [['daily', 'nope', 'daily'], ['nope'], ['calendar', 'weekly']], stacks: { daily: ['avgRR'] } };
    presetIntoPrefs(custom, 'custom'); prefs.stacks.daily.push('x');`);
  assert.deepEqual(plain(p.run('[prefs.layout, prefs.widgets, prefs.rows, prefs.types, prefs.chartHidden, prefs.breaks, prefs.sizes]')),
    ['custom', ['daily', 'calendar', 'weekly'], [['daily'], ['calendar', 'weekly']], {}, {}, {}, {}]);
  assert.deepEqual(plain(p.run('custom.stacks')), { daily: ['avgRR'] }, 'the preset keeps its own stacks');

  p.call('applyOnboardingLayout', 'unknown');
  assert.deepEqual(plain(p.run('[prefs.layout, prefs.rows, prefs.sidebarWidgets, prefs.activeSavedLayout]')),
    ['balanced', [['totalMini'], ['daily', 'weekly'], ['calendar', 'tradeWinRate'], ['consistency'], ['drawdown']], ['recent'], null]);
  assert.equal(JSON.parse(p.context.localStorage.getItem('quillmark.dashboard.v1')).layout, 'balanced');
  await settle();
});
