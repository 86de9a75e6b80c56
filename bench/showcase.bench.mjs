// The Showcase tab over 100,000 trades and 200 trade cards, at 1500 by 900. Each figure runs from
// the input to the page painted (two frames later), the median of three runs:
// - opening the tab without a loaded state: read_showcase (a full sync over every trade), the
//   page with its 200 tiles, and then the end of the tile drawing pass;
// - a filter change with the state held.
// No figure is asserted; they go into the change's notes.
import { spawnSync } from 'node:child_process';
import path from 'node:path';
import { RUNS, TRADES, openBench, commandTimes, callCount, median, roundTripFloor, sqliteFloor, report, mark, sinceMark,
  quietShowcase } from './browser.mjs';

const CARDS = 200;

// Trader's own trade cards on every 500th trade, written straight into the copy.
function withCards(dataDir) {
  const sql = `INSERT INTO showcase_cards(id,kind,style,reference,settings,note,pinned,auto,removed,created)
    SELECT 'trade-'||row_index,'trade','',CAST(row_index AS TEXT),'null','',0,0,0,'2024-01-01T00:00:00+00:00'
    FROM trades WHERE row_index % 500 = 0 ORDER BY row_index LIMIT ${CARDS};`;
  const run = spawnSync('sqlite3', [path.join(dataDir, 'quillmark.sqlite3'), sql], { stdio: 'inherit' });
  if (run.status !== 0) throw new Error('sqlite3 shell failed');
}

const bench = await openBench({ prepare: withCards });
const { page, host } = bench;


try {
  const roundTrip = await roundTripFloor(page);
  const bareRead = sqliteFloor(host.dataDir);
  await quietShowcase(page);

  const opened = [];
  const drawn = [];
  const from = await callCount(page);
  for (let i = 0; i < RUNS; i++) {
    await page.evaluate(() => { switchTab('overview'); showcase.page = null; });
    await mark(page);
    await page.evaluate(() => { switchTab('showcase'); });
    await page.waitForFunction(() => document.querySelectorAll('.sc-tile').length > 0, null, { timeout: 300000 });
    opened.push(await sinceMark(page));
    const pass = await page.evaluate(() => showcase.tilePaint);
    await page.waitForFunction((p) => document.documentElement.getAttribute('data-sc-painted') === String(p), pass, { timeout: 300000 });
    drawn.push(await sinceMark(page));
  }
  const reads = await commandTimes(page, 'read_showcase', from);
  const tiles = await page.evaluate(() => document.querySelectorAll('.sc-tile').length);

  const filters = [];
  for (const key of ['trade', 'lesson', 'all']) {
    await mark(page);
    await page.evaluate((k) => document.querySelector(`.sc-filter[data-id="${k}"]`).click(), key);
    filters.push(await sinceMark(page));
  }

  report(`Showcase: ${tiles} tiles over ${TRADES.toLocaleString('en-US')} trades (median of ${RUNS})`, [
    { name: 'read_showcase round trip', ms: median(reads), floorName: 'sqlite3 read of all trades', floorMs: bareRead },
    { name: 'open the tab to the tiles painted', ms: median(opened), floorName: 'sqlite3 read of all trades', floorMs: bareRead },
    { name: 'open the tab to the drawing pass done', ms: median(drawn), floorName: 'sqlite3 read of all trades', floorMs: bareRead },
    { name: 'filter change to painted', ms: median(filters), floorName: 'bridge round trip', floorMs: roundTrip },
  ]);
  if (bench.errors.length) console.log('page errors:', bench.errors);
} finally {
  await bench.close();
}
