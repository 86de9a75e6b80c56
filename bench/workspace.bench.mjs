// The workspace screens on a large workspace, in a real browser on the bench build: the
// workspace of the dashboard bench (100,000 trades in two accounts). At 1500 by 900 it logs the
// time from the `dashboard` reply to the first paint of the heading and the grid, the click on
// the sidebar gear until "My workspace" is drawn, the export of the whole workspace, and the
// choice of that archive in the restore picker until the confirmation shows (the staging and the
// dry-run merge of every trade). Each figure is the median of three runs; none is asserted.
//
// Run: QUILLMARK_BUILD=build/bench node bench/workspace.bench.mjs (make bench does).
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { startHost, launchBrowser } from '../e2e/host.mjs';
import { seedWorkspace, PROBE } from './dashboard.bench.mjs';
import { RUNS, median, sqliteFloor, watchPageErrors } from './browser.mjs';

// When heading and grid were first painted (the dashboard bench's probe times the `dashboard` reply).
const PAINTED = `(() => {
  const watch = () => {
    if (document.querySelector('.workspace-heading') && document.querySelector('.dashboard-grid .qx-widget')) {
      requestAnimationFrame(() => { window.__painted = performance.now(); });
      return;
    }
    requestAnimationFrame(watch);
  };
  requestAnimationFrame(watch);
})();`;

const frames = 'new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))';

async function main() {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'qm-bench-home-'));
  const host = await startHost({ prepare: (dir) => seedWorkspace(dir), env: { HOME: home } });
  const base = sqliteFloor(host.dataDir, RUNS);
  const browser = await launchBrowser();
  const figures = { paint: [], dialog: [], exported: [], confirm: [] };
  try {
    const context = await browser.newContext({ viewport: { width: 1500, height: 900 } });
    await context.addInitScript(PROBE);
    await context.addInitScript(PAINTED);
    const page = await context.newPage();
    watchPageErrors(page);
    for (let run = 0; run < RUNS; run++) {
      if (run === 0) await page.goto(host.url, { waitUntil: 'load' });
      else await page.reload({ waitUntil: 'load' });
      await page.waitForFunction(() => window.__painted && window.__bench.calls.length > 0, null, { timeout: 180000 });
      figures.paint.push(await page.evaluate(() => window.__painted - window.__bench.calls[0].answered));

      figures.dialog.push(await page.evaluate(`(async () => {
        const began = performance.now();
        document.querySelector('[data-act="workspace-settings"]').click();
        await ${frames};
        if (!document.querySelector('#workspace-dialog[open]')) throw new Error('no dialog');
        return performance.now() - began;
      })()`));

      const began = Date.now();
      await page.locator('#workspace-dialog [data-act="ws-export"]').click();
      await page.waitForFunction(() => /^Exported /.test(document.querySelector('[data-ws-status="backup"]').textContent), null,
        { timeout: 600000 });
      figures.exported.push(Date.now() - began);
      const archive = fs.readdirSync(path.join(home, 'Downloads')).filter((f) => f.endsWith('.zip')).sort().pop();

      await page.evaluate(() => { window.__chosen = 0; document.querySelector('[data-ws-file]').addEventListener('change', () => { window.__chosen = performance.now(); }, { once: true }); });
      await page.locator('[data-ws-file]').setInputFiles(path.join(home, 'Downloads', archive));
      await page.waitForSelector('.ws-restore-summary', { timeout: 600000 });
      figures.confirm.push(await page.evaluate(`${frames}.then(() => performance.now() - window.__chosen)`));
      await page.evaluate(() => desktop.invoke('discard_backup'));
    }
    await context.close();
  } finally {
    await browser.close();
    await host.stop();
    fs.rmSync(home, { recursive: true, force: true });
  }
  const ms = (v) => `${v.toFixed(0)} ms (${(v / base).toFixed(1)}x the floor)`;
  console.log(`  floor, the sqlite3 shell reading every trade: ${base.toFixed(0)} ms`);
  console.log(`workspace screens, ${process.env.QUILLMARK_BENCH_TRADES || 100000} trades, 1500x900, median of ${RUNS}`);
  console.log(`  dashboard reply to first paint of heading and grid: ${ms(median(figures.paint))}`);
  console.log(`  sidebar gear to "My workspace" drawn: ${ms(median(figures.dialog))}`);
  console.log(`  "Export all data" to its status line: ${ms(median(figures.exported))}`);
  console.log(`  archive chosen to the restore confirmation: ${ms(median(figures.confirm))}`);
  console.log(`  runs: ${JSON.stringify(Object.fromEntries(Object.entries(figures).map(([k, v]) => [k, v.map(Math.round)])))}`);
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) {
  main().catch((error) => {
    console.error(error);
    process.exitCode = 1;
  });
}
