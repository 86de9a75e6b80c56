// The Achievements and Getting started tabs over 100,000 trades, at 1500 by 900. Each figure runs
// from the input to the page painted (two frames later), the median of three runs:
// - opening Achievements: read_achievements (a full sync over every trade), then the page with
//   its medals and activity strip;
// - opening Getting started: the page from the held showcase state, then read_showcase again
//   (a step may just have been done) and the page drawn once more.
// No figure is asserted; they go into the change's notes.
import { RUNS, TRADES, openBench, commandTimes, callCount, median, roundTripFloor, sqliteFloor, report, mark, sinceMark,
  quietShowcase } from './browser.mjs';

const bench = await openBench();
const { page, host } = bench;


try {
  const roundTrip = await roundTripFloor(page);
  const bareRead = sqliteFloor(host.dataDir);
  await quietShowcase(page);
  await page.evaluate(() => {
    // The welcome guide would cover the page; this workspace has been welcomed.
    const s = (state.full || state.data).settings;
    s.gettingStarted = Object.assign({}, s.gettingStarted, { welcomed: new Date().toISOString() });
  });

  const achOpened = [];
  let from = await callCount(page);
  for (let i = 0; i < RUNS; i++) {
    await page.evaluate(() => { switchTab('overview'); ach.data = null; });
    await mark(page);
    await page.evaluate(() => { openAchievementsPage(); });
    await page.waitForFunction(() => document.querySelector('.ach-tile') && !ach.loading, null, { timeout: 300000 });
    achOpened.push(await sinceMark(page));
  }
  const achReads = await commandTimes(page, 'read_achievements', from);
  const tiles = await page.evaluate(() => document.querySelectorAll('.ach-tile').length);

  const gsFirst = [];
  const gsDone = [];
  from = await callCount(page);
  for (let i = 0; i < RUNS; i++) {
    await page.evaluate(() => { switchTab('overview'); });
    await mark(page);
    await page.evaluate(() => { window.__gsOpen = openGettingStarted(); });
    await page.waitForFunction(() => document.querySelector('.gs-rows'), null, { timeout: 300000 });
    gsFirst.push(await sinceMark(page));
    await page.evaluate(() => window.__gsOpen);
    gsDone.push(await sinceMark(page));
  }
  const showcaseReads = await commandTimes(page, 'read_showcase', from);

  report(`Achievements (${tiles} tiles) and Getting started over ${TRADES.toLocaleString('en-US')} trades (median of ${RUNS})`, [
    { name: 'read_achievements round trip', ms: median(achReads), floorName: 'sqlite3 read of all trades', floorMs: bareRead },
    { name: 'open Achievements to painted', ms: median(achOpened), floorName: 'sqlite3 read of all trades', floorMs: bareRead },
    { name: 'open Getting started to first paint', ms: median(gsFirst), floorName: 'bridge round trip', floorMs: roundTrip },
    { name: 'read_showcase round trip', ms: median(showcaseReads), floorName: 'sqlite3 read of all trades', floorMs: bareRead },
    { name: 'open Getting started to re-read and painted', ms: median(gsDone), floorName: 'sqlite3 read of all trades', floorMs: bareRead },
  ]);
  if (bench.errors.length) console.log('page errors:', bench.errors);
} finally {
  await bench.close();
}
