import test from 'node:test';
import assert from 'node:assert/strict';
import { loadPage, settle } from './page-env.mjs';

const SCRIPTS = ['desktop.js', 'dates.js', 'updater.js', 'currency.js', 'app.js'];

function bridgeAnswering(replies) {
  const calls = [];
  return {
    calls,
    invoke(command, args) {
      calls.push({ command, args });
      const reply = replies[command];
      if (reply instanceof Error) return Promise.reject(reply.message);
      if (reply === undefined) return Promise.reject(`Command ${command} not found`);
      return Promise.resolve(typeof reply === 'function' ? reply(args) : reply);
    },
  };
}

// Counts calls of the render chain by wrapping it, the way a screen script would.
function countRenders(page) {
  page.run('var renders = 0; var appBaseRender = renderDashboard; renderDashboard = function () { renders++; return appBaseRender.apply(this, arguments); };');
}

test('boot stores the snapshot and renders once, after the document has loaded', async () => {
  const snapshot = {
    strategies: [{ name: 'Breakout' }],
    settings: { startingBalance: 25000, equityMode: 'equity' },
    calendarTrades: { '2026-03-31': {}, '2026-05-02': {}, '2026-04-30': {} },
  };
  const bridge = bridgeAnswering({ dashboard: snapshot });
  const page = loadPage(SCRIPTS, { bridge });
  countRenders(page);
  await settle();
  assert.equal(page.run('renders'), 0, 'no render before DOMContentLoaded');
  assert.equal(page.run('state.startingBalance'), 25000);
  assert.equal(page.run('state.equityMode'), 'equity');
  assert.equal(page.run('state.strategies[0].name'), 'Breakout');
  assert.equal(page.run('state.currentDate.getFullYear() * 10000 + (state.currentDate.getMonth() + 1) * 100 + state.currentDate.getDate()'), 20260502);
  assert.equal(page.run('state.currentDate.getHours()'), 12);
  assert.equal(bridge.calls[0].command, 'dashboard');
  assert.equal(bridge.calls[0].args.accountId, 'all');

  page.fire('DOMContentLoaded');
  await settle();
  assert.equal(page.run('renders'), 1);
  assert.deepEqual(page.alerts, []);
});

test('boot defaults and a snapshot without calendar days keep today', async () => {
  const page = loadPage(SCRIPTS, { bridge: bridgeAnswering({ dashboard: { settings: {}, calendarTrades: {} } }) });
  const before = new Date();
  page.fire('DOMContentLoaded');
  await settle();
  assert.equal(page.run('state.startingBalance'), 10000);
  assert.equal(page.run('state.equityMode'), 'pnl');
  assert.equal(page.run('state.currentDate.toDateString()'), before.toDateString());
});

test('a failed boot shows the backend text and leaves the page unrendered', async () => {
  const page = loadPage(SCRIPTS, { bridge: bridgeAnswering({}) });
  countRenders(page);
  page.fire('DOMContentLoaded');
  await settle();
  assert.equal(page.run('state.data'), null);
  assert.equal(page.run('renders'), 0);
  assert.deepEqual(page.alerts, ['Command dashboard not found']);
});

test('an error in the first render reaches the error dialog', async () => {
  const page = loadPage(SCRIPTS, { bridge: bridgeAnswering({ dashboard: {} }) });
  page.run('renderDashboard = function () { throw new Error("Chart failed"); };');
  page.fire('DOMContentLoaded');
  await settle();
  assert.deepEqual(page.alerts, ['Chart failed']);
});

test('amount helpers read numbers and comma texts', () => {
  const page = loadPage(SCRIPTS);
  page.run('state.data = { accounts: [{ id: "a", currency: "USD", tradeCount: 1 }] };');
  const table = [
    ['1,234.5', '+$1,234.50', 1234.5],
    ['-1,234.5', '-$1,234.50', -1234.5],
    ['', '$0.00', 0],
    [undefined, '$0.00', 0],
    [null, '$0.00', 0],
    [12, '+$12.00', 12],
    ['abc', '$0.00', 0],
  ];
  for (const [value, shown, number] of table) {
    assert.equal(page.call('fmtPnl', value), shown, String(value));
    assert.equal(page.call('raw', value), number, String(value));
  }
  assert.equal(page.call('fmtPnlRaw', -3.2), '-$3.20');
});

test('tradeDayKey prefers the trading day the backend set', () => {
  const page = loadPage(SCRIPTS);
  assert.equal(page.call('tradeDayKey', { day: '2026-03-02', date: '2026-03-01T23:10:00' }), '2026-03-02');
  assert.equal(page.call('tradeDayKey', { date: '2026-03-01T23:10:00' }), '2026-03-01');
  assert.equal(page.call('tradeDayKey', { date: '2026-03-01 23:10' }), '2026-03-01');
  assert.equal(page.call('tradeDayKey', {}), '');
});

test('navigation: tabs, months and the equity switch', async () => {
  const bridge = bridgeAnswering({ dashboard: {}, save_user_setting: { success: true } });
  const page = loadPage(SCRIPTS, { bridge });
  countRenders(page);
  page.call('switchTab', 'journal');
  assert.equal(page.run('state.tab'), 'journal');

  page.run('state.currentDate = new Date(2026, 0, 31, 9)');
  page.call('changeMonth', 1);
  assert.equal(page.run('state.currentDate.toDateString()'), 'Sun Feb 01 2026');
  page.call('changeMonth', -1);
  page.call('changeMonth', -1);
  assert.equal(page.run('state.currentDate.toDateString()'), 'Mon Dec 01 2025');

  page.call('toggleEquityMode');
  assert.equal(page.run('state.equityMode'), 'equity');
  page.call('toggleEquityMode');
  assert.equal(page.run('state.equityMode'), 'pnl');
  await settle();
  const saves = bridge.calls.filter((c) => c.command === 'save_user_setting').map((c) => c.args);
  assert.deepEqual(JSON.parse(JSON.stringify(saves)), [
    { key: 'equityMode', value: 'equity' },
    { key: 'equityMode', value: 'pnl' },
  ]);
  assert.equal(page.run('renders'), 6);
});

test('a failed equity save keeps the new view and shows the error', async () => {
  const page = loadPage(SCRIPTS, { bridge: bridgeAnswering({ dashboard: {}, save_user_setting: new Error('Database is busy') }) });
  await settle(); // the boot's snapshot first
  page.call('toggleEquityMode');
  await settle();
  assert.equal(page.run('state.equityMode'), 'equity');
  assert.deepEqual(page.alerts, ['Database is busy']);
});
