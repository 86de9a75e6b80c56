// The dashboard's entrance as a trader sees it when the page opens: cards rising one after
// another, figures counting up to their final text, renders mid-entrance that carry on, the
// activity sidebar playing only once, nothing moving with reduced motion, and hostile names
// staying text while it plays.
import test from 'node:test';
import assert from 'node:assert/strict';
import { openApp, cli, pastFirstRun, screenshot, waitInPage, inlineHandlers, dayKey, seedDashboardPrefs, layoutPrefs } from './app.mjs';

const TWELVE = [['totalMini', 'daily', 'weekly'], ['calendar', 'tradeWinRate'], ['monthly', 'avgRR', 'profitFactor'],
  ['dayWinRate', 'avgWinLoss', 'streaks'], ['direction']];

function workspace(dataDir) {
  pastFirstRun(dataDir);
  cli(dataDir, 'add_manual_trade', { trade: { date: dayKey(-1), time: '10:30', symbol: 'NQ', side: 'Long', netPnl: -40, setup: 'Breakout' } });
  cli(dataDir, 'add_manual_trade', { trade: { date: dayKey(0), time: '11:30', symbol: 'ES', side: 'Long', netPnl: 1234.5, setup: 'Breakout' } });
}

const prefsScript = (rows, more = {}) => seedDashboardPrefs(layoutPrefs(rows, more));

// Records when the root gains and loses is-entering, and every text Today's figure shows.
const RECORDER = `(() => {
  window.__enter = { on: [], off: [], texts: [] };
  const start = () => {
    let was = false;
    new MutationObserver(() => {
      const now = document.documentElement.classList.contains('is-entering');
      if (now && !was) window.__enter.on.push(performance.now());
      if (!now && was) window.__enter.off.push(performance.now());
      was = now;
    }).observe(document.documentElement, { attributes: true, attributeFilter: ['class'] });
    const record = () => {
      const el = document.querySelector('.dashboard-grid .widget-daily .chart-figure');
      const text = el ? el.textContent : null;
      const list = window.__enter.texts;
      if (text && list[list.length - 1] !== text) list.push(text);
      requestAnimationFrame(record);
    };
    requestAnimationFrame(record);
  };
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start); else start();
})();`;

// Opens the page again and holds every entrance animation at `ms` after the entrance began, so
// a screenshot shows that frame however slowly the machine drew the page.
function freezeEntranceAt(page, ms) {
  return page.evaluate((at) => {
    enter.tab = null;
    renderDashboard();
    document.getAnimations().forEach((a) => {
      const el = a.effect && a.effect.target;
      const holder = el && el.closest ? el.closest('[style*="--enter-age"]') : null;
      const age = holder ? -parseFloat(holder.style.getPropertyValue('--enter-age')) : 0;
      a.pause();
      a.currentTime = at - age;
    });
  }, ms);
}

async function open(t, { reducedMotion = 'no-preference', width = 1500, height = 900, rows = TWELVE, prepare = workspace, more } = {}) {
  const app = await openApp(t, { prepare, init: [prefsScript(rows, more), RECORDER], reducedMotion, width, height });
  await waitInPage(app.page, () => document.querySelector('.dashboard-grid .qx-widget'));
  return app;
}

test('with reduced motion the dashboard appears at once, charts drawn and figures final', async (t) => {
  const { page, problems } = await open(t, { reducedMotion: 'reduce' });
  await waitInPage(page, () => window.Chart && Chart.getChart(document.querySelector('#widget-chart-daily')));
  const seen = await page.evaluate(() => ({
    entering: document.documentElement.classList.contains('is-entering') || window.__enter.on.length,
    moving: Array.from(document.querySelectorAll('.qx-widget')).some((el) => el.getAnimations().length),
    texts: window.__enter.texts,
    opacity: getComputedStyle(document.querySelector('#widget-chart-daily')).opacity,
  }));
  assert.deepEqual(seen, { entering: 0, moving: false, texts: ['+$1,234.50'], opacity: '1' });
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

test('the entrance: staggered cards, a render mid-way carries on, figures count to their text', async (t) => {
  const { page, problems } = await open(t);
  // The opening entrance has played; the page is opened again in one task, so a busy machine
  // cannot eat into the entrance before the test looks at it.
  await page.waitForFunction(() => !document.documentElement.classList.contains('is-entering'), null, { timeout: 20000 });
  const { began, delays } = await page.evaluate(() => {
    window.__enter.texts = [];
    window.__enter.off = [];
    enter.tab = null;
    renderDashboard();
    // Every widget card of the page in document order (the activity sidebar's too).
    return { began: enter.start, delays: Array.from(document.querySelectorAll('#app .qx-widget[data-widget]')).map((card) => {
      const a = card.getAnimations().find((x) => x.animationName === 'qx-card-rise');
      return a ? Math.round(a.effect.getTiming().delay) : null;
    }) };
  });
  assert.ok(began > 0);
  // The activity sidebar (first on the page) has played already; the grid's cards follow it, the
  // tenth card of the page and later ones with the ninth.
  assert.equal(delays.length, 13);
  assert.equal(delays[0], null);
  const grid = delays.slice(1);
  assert.ok(grid.every((d) => d !== null), grid.join(','));
  assert.deepEqual(grid.map((d) => d - grid[0]), [0, 55, 110, 165, 220, 275, 330, 385, 385, 385, 385, 385]);

  // Data arriving 800 ms in: cards already in place stay there.
  const after = await page.evaluate(() => new Promise((resolve) => {
    setTimeout(() => {
      const since = performance.now() - enter.start;
      renderDashboard();
      const first = document.querySelector('.dashboard-grid > .qx-widget');
      const a = first.getAnimations().find((x) => x.animationName === 'qx-card-rise');
      resolve({ since, age: first.style.getPropertyValue('--enter-age'), opacity: Number(getComputedStyle(first).opacity),
        progress: a ? a.effect.getComputedTiming().progress : 1 });
    }, Math.max(0, 800 - (performance.now() - enter.start)));
  }));
  assert.ok(after.since < 3000, `rendered ${after.since} ms in`);
  assert.match(after.age, /^-\d+ms$/);
  assert.ok(Number(after.age.slice(1, -2)) >= 800, after.age);
  assert.ok(after.opacity > 0.95 && after.progress > 0.95, JSON.stringify(after));

  await page.waitForFunction(() => window.__enter.off.length > 0, null, { timeout: 10000 });
  const timing = await page.evaluate(() => ({ on: window.__enter.on, off: window.__enter.off, texts: window.__enter.texts }));
  const length = timing.off[0] - began;
  // A timer on a busy machine may fire late, never early.
  assert.ok(length >= 3390 && length < 5000, `entering for ${length} ms`);
  assert.equal(timing.texts[0], '+$0.00');
  assert.equal(timing.texts[timing.texts.length - 1], '+$1,234.50');
  assert.ok(timing.texts.length >= 2, timing.texts.join(' '));
  assert.ok(timing.texts.every((text) => /^\+\$\d{1,3}(,\d{3})*\.\d{2}$/.test(text)), timing.texts.join(' '));
  const values = timing.texts.map((text) => Number(text.replace(/[^\d.]/g, '')));
  assert.ok(values.every((v, i) => i === 0 || v >= values[i - 1]), 'only counts up');
  assert.equal(await page.locator('.widget-daily .chart-figure').evaluate((el) => el.style.width), '', 'width released');

  // Another tab and back: the grid plays again, the activity sidebar does not.
  await page.evaluate(() => { switchTab('trades'); switchTab('overview'); });
  const again = await page.evaluate(() => ({
    root: ['is-entering', 'rail-entered'].map((c) => document.documentElement.classList.contains(c)),
    grid: document.querySelector('.dashboard-grid > .qx-widget').getAnimations().length > 0,
    rail: Array.from(document.querySelectorAll('.qx-rightbar .qx-widget, .qx-rightbar .qx-widget *')).some((el) => el.getAnimations().length),
  }));
  assert.deepEqual(again, { root: [true, true], grid: true, rail: false });
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

test('a bar chart grows and is shown at the end; a phone-wide entrance', async (t) => {
  const { page, problems } = await open(t, { width: 390, height: 844, more: { types: { weekly: 'bar' } } });
  await page.waitForFunction(() => !document.documentElement.classList.contains('is-entering'), null, { timeout: 20000 });
  await freezeEntranceAt(page, 420);
  await screenshot(page, 'enter-mid-390');
  await page.evaluate(() => document.getAnimations().forEach((a) => a.play()));
  await page.waitForFunction(() => !document.documentElement.classList.contains('is-entering'), null, { timeout: 10000 });
  await page.waitForTimeout(300);
  const bar = await page.evaluate(() => {
    const canvas = document.querySelector('#widget-chart-weekly');
    const chart = Chart.getChart(canvas);
    return { grown: canvas.classList.contains('is-bar') && canvas.classList.contains('is-grown'),
      visible: getComputedStyle(canvas).visibility, data: chart.data.datasets[0].data.filter((v) => typeof v === 'number').length > 0,
      final: JSON.stringify(chart.data.datasets[0].data) === JSON.stringify(weeklyChartSeries().map((p) => p.y)) };
  });
  assert.deepEqual(bar, { grown: true, visible: 'visible', data: true, final: true });
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

test('a frame mid-entrance at a desktop width', async (t) => {
  const { page, problems } = await open(t);
  await page.waitForFunction(() => !document.documentElement.classList.contains('is-entering'), null, { timeout: 20000 });
  await freezeEntranceAt(page, 420);
  await screenshot(page, 'enter-mid-1500');
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

test('hostile names opened with the entrance playing stay text', async (t) => {
  const hostileAccount = '"><img src=x onerror=__pwned=1>';
  const { page, problems } = await open(t, {
    prepare(dataDir) {
      pastFirstRun(dataDir);
      const id = cli(dataDir, 'create_account', { name: hostileAccount }).accountId;
      for (const [offset, netPnl] of [[0, 25], [-1, -10]]) {
        cli(dataDir, 'add_manual_trade', {
          trade: { date: dayKey(offset), time: '10:15', account: id, symbol: "');window.__pwned=2//", side: 'Long', netPnl, setup: '<img src=x onerror=window.__pwned=3>' },
        });
      }
    },
  });
  assert.equal(await page.evaluate(() => window.__enter.on.length), 1, 'opened with the entrance playing');
  await page.waitForFunction(() => !document.documentElement.classList.contains('is-entering'), null, { timeout: 10000 });
  assert.equal(await page.locator('img[src="x"]').count(), 0);
  assert.equal(await page.locator('.recent-strategy').first().textContent(), '<img src=x onerror=window.__pwned=3>');
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(await inlineHandlers(page), []);
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});
