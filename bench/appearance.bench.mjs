// Appearance on a large workspace (the dashboard bench's 100,000 trades), in a real browser on the
// bench build at 1500 by 900: the dashboard's first paint (its reply until interactive) with the
// Aurora background and glass on, and a theme change (a full render with every chart redrawn)
// from the call until interactive again. Each figure is the median of three runs; none is asserted.
//
// Run: QUILLMARK_BUILD=build/bench node bench/appearance.bench.mjs (make bench does).
import { startHost, launchBrowser } from '../e2e/host.mjs';
import { RUNS, median, sqliteFloor, watchPageErrors } from './browser.mjs';
import { seedWorkspace, dashboardProbe, INTERACTIVE } from './dashboard.bench.mjs';

const GLASS_PREFS = `(() => {
  if (sessionStorage.getItem('seeded')) return;
  sessionStorage.setItem('seeded', '1');
  localStorage.setItem('quillmark.dashboard.v1', JSON.stringify({ version: 2, backdrop: 'aurora' }));
})();`;

async function main() {
  const host = await startHost({ prepare: (dir) => { seedWorkspace(dir); } });
  const base = sqliteFloor(host.dataDir, RUNS);
  const browser = await launchBrowser();
  const figures = { paint: [], theme: [] };
  try {
    const context = await browser.newContext({ viewport: { width: 1500, height: 900 } });
    await context.addInitScript(dashboardProbe(false));
    await context.addInitScript(GLASS_PREFS);
    const page = await context.newPage();
    watchPageErrors(page);
    for (let run = 0; run < RUNS; run++) {
      if (run === 0) await page.goto(host.url, { waitUntil: 'load' });
      else await page.reload({ waitUntil: 'load' });
      await page.waitForFunction(() => window.__bench && window.__bench.calls.length > 0, null, { timeout: 120000 });
      const done = await page.evaluate(INTERACTIVE);
      const glass = await page.evaluate(() => document.documentElement.hasAttribute('data-glass') &&
        document.documentElement.getAttribute('data-backdrop') === 'aurora');
      if (!glass) throw new Error('the background and glass are not on');
      figures.paint.push(done - await page.evaluate(() => window.__bench.calls[0].answered));
      figures.theme.push(await page.evaluate(`(() => {
        const began = performance.now();
        chooseTheme(prefs.preset === 'daylight' ? 'midnight' : 'daylight');
        return ${INTERACTIVE}.then((t) => t - began);
      })()`));
    }
    await context.close();
  } finally {
    await browser.close();
    await host.stop();
  }
  const ms = (v) => `${v.toFixed(0)} ms (${(v / base).toFixed(1)}x the floor)`;
  console.log(`  floor, the sqlite3 shell reading every trade: ${base.toFixed(0)} ms`);
  console.log(`appearance, dashboard page with Aurora and glass, 1500x900, median of ${RUNS}`);
  console.log(`  first paint (reply to interactive): ${ms(median(figures.paint))}`);
  console.log(`  theme change to interactive (full render, charts redrawn): ${ms(median(figures.theme))}`);
  console.log(`  runs: ${JSON.stringify(Object.fromEntries(Object.entries(figures).map(([k, v]) => [k, v.map(Math.round)])))}`);
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
