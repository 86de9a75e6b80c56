// The journal card's plain functions without a browser: typed prices, held times, the optional
// fields and tracked mistakes from the workspace settings, the answers a stored trade opens with,
// and what Save sends under each field switch.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './page-env.mjs';

const SCRIPTS = ['desktop.js', 'dates.js', 'currency.js', 'journal-quiz.js', 'app.js', 'dashboard.js',
  'dashboard-filters.js', 'trades.js', 'journal-card.js'];

const plain = (value) => JSON.parse(JSON.stringify(value));

function page(snapshot = {}) {
  const p = loadPage(SCRIPTS, { bridge: { invoke: () => new Promise(() => {}) } });
  p.run(`state.data = ${JSON.stringify(snapshot)};`);
  return p;
}

test('typed prices: commas dropped, empty is null, anything else stays text for the backend to refuse', () => {
  const p = page();
  const cases = [['20,212.5', 20212.5], ['  1.25 ', 1.25], ['', null], ['   ', null], ['abc', 'abc'],
    ['0x10', '0x10'], ['1.2.3', '1.2.3'], ['.5', 0.5], ['-3', -3]];
  for (const [typed, want] of cases) assert.equal(p.call('parsePriceInput', typed), want, typed);
  assert.equal(p.call('priceInputText', 20212.5, 2), '20212.50');
  assert.equal(p.call('priceInputText', 1.123456, 9), '1.12346');
  assert.equal(p.call('priceInputText', null, 2), '');
});

test('held times and Execution characters', () => {
  const p = page();
  const held = [[0, '0s'], [59, '59s'], [60, '1m'], [150, '3m'], [3599, '60m'], [3600, '1h 00m'], [3720, '1h 02m'],
    [90061, '25h 01m'], [null, ''], [-5, '']];
  for (const [s, want] of held) assert.equal(p.call('heldText', s), want, String(s));
  assert.equal(p.call('execText', 3), '●●●○○');
  assert.equal(p.call('execText', null), '');
  assert.match(p.call('execDots', 4, 'x'), /is-good x" role="img" aria-label="Execution 4 of 5"/);
  assert.match(p.call('execDots', 0), /Execution not rated yet/);
});

test('optional fields follow the saved switches; exit reason and market condition start off', () => {
  const off = page();
  assert.deepEqual(['note', 'screenshot', 'confluences', 'risk', 'exitReason', 'context', 'mindset']
    .map((k) => off.call('journalFieldOn', k)), [true, true, true, true, false, false, true]);
  const on = page({ settings: { journalCardFields: { exitReason: true, note: false, mindset: false, risk: 'no' } } });
  assert.deepEqual(['note', 'risk', 'exitReason', 'context', 'mindset'].map((k) => on.call('journalFieldOn', k)),
    [false, true, true, false, true]);
  assert.deepEqual(['mindset', 'risk', 'other'].map((k) => on.call('journalFieldLabel', k)), ['Mindset', 'Risk (stop/target)', 'other']);
});

test('tracked mistakes: a saved list names them, an empty one offers all, none offers three built-ins and every custom tag', () => {
  const tags = [{ id: 'a', custom: false }, { id: 'b', custom: false, archived: true }, { id: 'c', custom: false },
    { id: 'd', custom: false }, { id: 'e', custom: false }, { id: 'x', custom: true }, { id: 'y', custom: true, archived: true }];
  const ids = ['a', 'b', 'c', 'd', 'e', 'x', 'y'];
  const tracked = (settings) => {
    const p = page({ journalTags: tags, settings });
    return ids.filter((id) => p.call('mistakeTracked', id));
  };
  assert.deepEqual(tracked(undefined), ['a', 'c', 'd', 'x']);
  assert.deepEqual(tracked({ trackedMistakes: [] }), ids);
  assert.deepEqual(tracked({ trackedMistakes: ['e'] }), ['e']);
});

test('a stored trade opens with its answers; older plan and mood fields are read', () => {
  const p = page();
  const open = (t) => plain(p.call('initialAnswers', t));
  assert.equal(open({ riskFollowed: false }).plan, 'no');
  assert.equal(open({ riskFollowed: true, planFollowed: 'maybe' }).plan, 'yes');
  assert.equal(open({ planFollowed: 'partly', riskFollowed: true }).plan, 'partly');
  assert.equal(open({}).plan, '');
  assert.equal(open({ emotionalState: ' FOMO ' }).mindset, 'impulsive');
  assert.equal(open({ emotionalState: 'Frustrated', mindset: 'calm' }).mindset, 'calm');
  assert.equal(open({ emotionalState: 'Bored' }).mindset, '');
  const full = open({ setup: 'ORB', initialStop: 4990.5, target: 5010, priceDecimals: 2, outcomeOverride: 'breakeven', mistakes: ['m'] });
  assert.deepEqual([full.setup, full.setupSet, full.stop, full.target, full.outcome, full.mistakes], ['ORB', true, '4990.50', '5010.00', 'breakeven', ['m']]);
});

test('Save sends only the fields that are on, and the result only when it changed', () => {
  const data = (settings, t, answers) => {
    const p = page({ settings, strategies: [{ name: 'ORB', confluences: ['Trend', 'Volume'] }] });
    p.run('state.strategies = state.data.strategies;');
    const a = Object.assign(plain(p.call('initialAnswers', t)), answers);
    return plain(p.call('cardData', t, a));
  };
  const t = { rowIndex: 1, pnl: 0.004, outcome: 'breakeven', outcomeOverride: '', setup: 'ORB', confluences: ['Trend', 'Old'] };
  const base = data(undefined, t, { plan: 'yes', mistakes: ['late'], notes: '  keep  ', stop: '20,212.5', target: '' });
  assert.deepEqual(base, { setup: 'ORB', planFollowed: 'yes', mistakes: [], mindset: '', confluences: ['Trend'], notes: 'keep',
    initialStop: 20212.5, target: null });
  const some = data({ journalCardFields: { exitReason: true, context: true, risk: false, note: false, confluences: false } }, t,
    { plan: 'no', mistakes: ['late'], exitReason: 'stop', context: ['news-day'], outcome: 'not_breakeven' });
  assert.deepEqual(some, { setup: 'ORB', planFollowed: 'no', mistakes: ['late'], mindset: '', exitReason: 'stop', context: ['news-day'],
    outcomeOverride: 'not_breakeven' });
  assert.equal('outcomeOverride' in data(undefined, { ...t, outcomeOverride: 'breakeven' }, { plan: 'yes' }), false);
  assert.equal(data(undefined, { ...t, outcomeOverride: 'breakeven' }, { plan: 'yes', outcome: '' }).outcomeOverride, null);
  assert.equal('outcomeOverride' in data(undefined, { ...t, pnl: null }, { plan: 'yes', outcome: 'breakeven' }), false);
});
