// The page entrance's arithmetic: the reveal easing, when each bar of a bar chart grows, and the
// text a counting figure shows on its way to the final one.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './page-env.mjs';

const SCRIPTS = ['desktop.js', 'dates.js', 'currency.js', 'overview/charts/equity_chart.js', 'app.js', 'dashboard.js',
  'dashboard-layouts.js', 'widget-enter.js'];

function page() {
  return loadPage(SCRIPTS, { storage: { 'quillmark.dashboard.v1': '{"version":2}' }, bridge: { invoke: () => new Promise(() => {}) } });
}

test('revealEase: ends close to 0 and 1, rising in between, ahead of linear early on', () => {
  const p = page();
  const ease = (t) => p.call('revealEase', t);
  assert.ok(Math.abs(ease(0)) < 0.00001, String(ease(0)));
  assert.ok(Math.abs(ease(1) - 1) < 0.00001, String(ease(1)));
  let last = -1;
  for (let t = 0; t <= 1.0001; t += 0.05) {
    const v = ease(t);
    assert.ok(v > last, `rises at ${t}`);
    last = v;
  }
  assert.ok(ease(0.25) > 0.5, 'a quick start that settles');
  assert.equal(ease(-3), ease(0));
  assert.equal(ease(7), ease(1));
});

test('bar schedule: the last bar ends as the bar entrance does', () => {
  const p = page();
  const five = JSON.parse(JSON.stringify(p.call('barSchedule', 5)));
  assert.deepEqual(five.map((b) => b.start), [0, 187.5, 375, 562.5, 750]);
  assert.equal(five[4].end, 1100);
  assert.ok(five.every((b) => b.end - b.start === 350));
  assert.deepEqual(JSON.parse(JSON.stringify(p.call('barSchedule', 1))), [{ start: 0, end: 350 }]);
  assert.deepEqual(JSON.parse(JSON.stringify(p.call('barSchedule', 0))), []);
});

test('counted figures keep sign, currency and decimals around the number', () => {
  const p = page();
  const cases = [
    ['+$1,234.50', 0, '+$0.00'],
    ['+$1,234.50', 617.25, '+$617.25'],
    ['+$1,234.50', 1234.5, '+$1,234.50'],
    ['-€12,000', 5432.4, '-€5,432'],
    ['42 trades', 10.6, '11 trades'],
    ['n/a', 3, 'n/a'],
  ];
  for (const [final, value, shown] of cases) assert.equal(p.call('countedText', final, value), shown, `${final} at ${value}`);
});

test('no entrance with reduced motion', () => {
  const p = page();
  p.run(`document.documentElement = { classList: { add() { throw new Error('moved'); }, toggle() { throw new Error('moved'); } } };
    window.matchMedia = function () { return { matches: true }; };`);
  p.call('beginEnter');
  assert.equal(p.run('enter.start'), 0);
  assert.equal(p.call('enterRunning'), false);
});

test('the score radar grows corner by corner only early in an entrance', () => {
  const p = page();
  const delays = (age) => p.run(`(function () { var a = radarAnimation(${age}, false); return a ? [a.duration, a.easing, [0, 1, 4].map(function (i) { return a.delay({ type: 'data', dataIndex: i }); }), a.delay({ type: 'dataset' })] : a; })()`);
  assert.deepEqual(JSON.parse(JSON.stringify(delays(0))), [800, 'easeOutCubic', [250, 390, 810], 0]);
  assert.deepEqual(JSON.parse(JSON.stringify(delays(100)))[2], [150, 290, 710]);
  assert.deepEqual(JSON.parse(JSON.stringify(delays(399)))[2], [0, 140, 560]);
  for (const age of [400, 2000, -1]) assert.equal(delays(age), false, `age ${age}`);
  assert.equal(p.run('radarAnimation(0, true)'), false);
});
