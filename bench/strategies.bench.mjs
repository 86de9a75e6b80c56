// The Strategies tab over 100,000 trades with 6 strategies, in a real browser on the bench build,
// 1500 by 900. Each figure runs from the input until two frames after the page settled, the
// median of three runs:
// - opening the tab (no command: all time comes with the snapshot) until list, detail and charts
//   are drawn;
// - "Month" until redrawn, with the `dashboard` round trip shown apart and taken off;
// - a confluence chip (its `dashboard` with `confluenceView`) until the filtered chart is drawn,
//   likewise;
// - compare mode with 4 rows until the comparison is drawn.
// No figure is asserted; they go into the change's notes.
//
// Run: QUILLMARK_BUILD=build/bench node bench/strategies.bench.mjs (make bench does).
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { buildDir } from '../e2e/host.mjs';
import { seedWorkspace } from './dashboard.bench.mjs';
import { SMOKE, RUNS, TRADES, openBench, commandTimes, callCount, painted, median, roundTripFloor, sqliteFloor, report } from './browser.mjs';

const STRATEGIES = ['Breakout', 'Pullback', 'Reversal', 'Opening range', 'VWAP bounce', 'Scalp'];
const CONFLUENCES = ['Trend', 'Level', 'Volume', 'Session'];
const WORKSPACE_VERSION = '1';

function cli(dataDir, command, args) {
  const exe = path.join(buildDir(), 'desktop', 'quillmark-cli');
  return JSON.parse(execFileSync(exe, ['--data', dataDir, command, JSON.stringify(args)]).toString());
}

// The dashboard bench's three years of trades, spread over six strategies (one trade in seven
// untagged), two in three journalled with one of five confluence combinations.
function strategiesWorkspace() {
  const dir = path.join(buildDir(), SMOKE ? 'bench-strategies-smoke' : 'bench-strategies');
  const marker = path.join(dir, 'ready');
  if (fs.existsSync(marker) && fs.readFileSync(marker, 'utf8') === WORKSPACE_VERSION) return dir;
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  seedWorkspace(dir);
  STRATEGIES.forEach((name, i) => {
    cli(dir, 'save_strategy', { name, description: '', confluences: CONFLUENCES, color: ['#30d158', '#0a84ff', '#ff9f0a', '#ff453a', '#bf5af2', '#64d2ff'][i] });
  });
  const setups = STRATEGIES.map((name, i) => `WHEN ${i} THEN '${name}'`).join(' ');
  execFileSync('sqlite3', [path.join(dir, 'quillmark.sqlite3')], { input: `
    UPDATE trades SET
      setup = CASE row_index % 7 ${setups} ELSE '' END,
      plan_followed = CASE WHEN row_index % 3 = 0 THEN '' ELSE 'yes' END,
      confluences = CASE row_index % 5 WHEN 0 THEN '["Trend","Level"]' WHEN 1 THEN '["Trend"]' WHEN 2 THEN '["Level","Volume"]'
        WHEN 3 THEN '[]' ELSE '["Trend","Level","Volume","Session"]' END;` });
  fs.writeFileSync(marker, WORKSPACE_VERSION);
  return dir;
}

const bench = await openBench({ workspace: strategiesWorkspace() });
const { page, host } = bench;

// Milliseconds from just before `act` until two frames after it and `settled` (run in the page)
// hold.
async function timed(act, settled) {
  await page.evaluate(() => { window.__benchStart = performance.now(); });
  await page.evaluate(act);
  return page.evaluate((check) => new Promise((resolve) => {
    const done = () => requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now() - window.__benchStart)));
    const tick = () => {
      const ready = check === 'compare' ? !!document.querySelector('#sp-compare-chart') && Chart.getChart(document.getElementById('sp-compare-chart'))
        : !document.querySelector('.is-updating') && !/Filtering/.test(document.querySelector('.sp-pnl')?.textContent || '') &&
          !!document.querySelector('#sp-pnl-chart') && !!Chart.getChart(document.getElementById('sp-pnl-chart'));
      if (ready) done();
      else requestAnimationFrame(tick);
    };
    tick();
  }), settled);
}

try {
  const roundTrip = await roundTripFloor(page);
  const bareRead = sqliteFloor(host.dataDir);

  const opens = [];
  for (let i = 0; i < RUNS; i++) {
    await page.evaluate(() => switchTab('overview'));
    await painted(page);
    opens.push(await timed(() => { switchTab('strategies'); }, 'detail'));
  }
  const rows = await page.evaluate(() => document.querySelectorAll('.sp-row').length);

  // Month: a fresh snapshot object each run, so the range is asked again.
  const months = [];
  let from = await callCount(page);
  for (let i = 0; i < RUNS; i++) {
    await page.evaluate(() => { state.data = Object.assign({}, state.data); prefs.strategyPage.range = 'all'; renderStrategiesPage(); });
    await painted(page);
    months.push(await timed(() => { document.querySelector('[data-sp="range"][data-sp-value="month"]').click(); }, 'detail'));
  }
  const monthReplies = await commandTimes(page, 'dashboard', from);
  await page.evaluate(() => { prefs.strategyPage.range = 'all'; renderStrategiesPage(); });

  const chips = [];
  from = await callCount(page);
  for (let i = 0; i < RUNS; i++) {
    await page.evaluate(() => { state.data = Object.assign({}, state.data); prefs.strategyPage.confluence = null; renderStrategiesPage(); });
    await painted(page);
    chips.push(await timed(() => { document.querySelector('[data-sp-chip="Trend"]').click(); }, 'detail'));
  }
  const chipReplies = await commandTimes(page, 'dashboard', from);

  const compares = [];
  for (let i = 0; i < RUNS; i++) {
    await page.evaluate(() => {
      prefs.strategyPage.comparing = false;
      prefs.strategyPage.compare = ['Breakout', 'Pullback', 'Reversal', 'Scalp'];
      renderStrategiesPage();
    });
    await painted(page);
    compares.push(await timed(() => { document.querySelector('[data-sp="compare"]').click(); }, 'compare'));
  }
  const compared = await page.evaluate(() => prefs.strategyPage.compare.length);

  const apart = (totals, replies) => median(totals.map((t, i) => t - (replies[i] || 0)));
  report(`Strategies page over ${TRADES.toLocaleString('en-US')} trades, 6 strategies, 1500 x 900 (median of ${RUNS})`, [
    { name: `open the tab, ${rows} rows, detail and charts drawn`, ms: median(opens), floorName: 'bridge round trip', floorMs: roundTrip },
    { name: '"Month" to redrawn, dashboard round trip apart', ms: apart(months, monthReplies), floorName: 'bridge round trip', floorMs: roundTrip },
    { name: '  dashboard reply, Month', ms: median(monthReplies), floorName: 'sqlite3 shell SELECT', floorMs: bareRead },
    { name: 'chip "Trend" to chart drawn, round trip apart', ms: apart(chips, chipReplies), floorName: 'bridge round trip', floorMs: roundTrip },
    { name: '  dashboard reply with confluenceView, all time', ms: median(chipReplies), floorName: 'sqlite3 shell SELECT', floorMs: bareRead },
    { name: `compare mode with ${compared} rows drawn`, ms: median(compares), floorName: 'bridge round trip', floorMs: roundTrip },
  ]);
  if (bench.errors.length) console.log(`  page errors: ${bench.errors.join('; ')}`);
} finally {
  await bench.close();
}
