// What the page's benches (bench/*.bench.mjs) share: a workspace of 100,000 imported trades
// over five accounts, the browser host and Chromium on the bench build, a timer around every
// command the page sends, and the floors each figure is set against, measured in the same run:
// a bare bridge round trip and the sqlite3 shell reading every trade.
//
// The workspace is a generated broker CSV imported with quillmark-cli (import_preview, then
// import_commit), as a trader's file would be. It is built once and kept under the bench build
// folder; each bench works on a copy.
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startHost, launchBrowser, buildDir } from '../e2e/host.mjs';

// `make test` runs every bench once on a small workspace (QUILLMARK_BENCH_SMOKE=1), so none can
// rot unnoticed; the figures of such a run mean nothing.
export const SMOKE = process.env.QUILLMARK_BENCH_SMOKE === '1';
export const TRADES = SMOKE ? 1_000 : 100_000;
export const RUNS = SMOKE ? 1 : 3;
const ACCOUNTS = ['Alpha', 'Bravo', 'Charlie', 'Delta', 'Echo'];
const SYMBOLS = ['AAPL', 'MSFT', 'NVDA', 'TSLA', 'AMZN', 'META', 'SPY', 'QQQ'];
// Bump when the generated file changes, so a kept workspace is rebuilt.
const WORKSPACE_VERSION = '1';

function cliPath() {
  return path.join(buildDir(), 'desktop', 'quillmark-cli');
}

function cli(dataDir, command, args) {
  const out = execFileSync(cliPath(), ['--data', dataDir, command, '-'], {
    input: JSON.stringify(args), maxBuffer: 1 << 30,
  }).toString();
  if (out.startsWith('error: ')) throw new Error(`${command}: ${out.trim()}`);
  return JSON.parse(out);
}

// A deterministic broker export: one trade every few minutes of the trading day, accounts taken
// in turn, every 50th trade without an exit (no P&L: the P&L check lists it).
const PER_DAY = 40;
const FIRST_DAY = Date.UTC(2019, 0, 2);

// The last trading day of the generated export of TRADES trades, as "YYYY-MM-DD".
export const LAST_DAY = new Date(FIRST_DAY + Math.floor((TRADES - 1) / PER_DAY) * 86400000).toISOString().slice(0, 10);

export function generatedCsv(count = TRADES) {
  let seed = 20240304;
  const random = () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
  };
  const lines = ['Date,Account,Symbol,Side,Qty,Entry,Exit,Profit'];
  const perDay = PER_DAY;
  const start = FIRST_DAY;
  for (let i = 0; i < count; i++) {
    const day = new Date(start + Math.floor(i / perDay) * 86400000);
    const minute = 9 * 60 + 30 + (i % perDay) * 9;
    const date = `${day.toISOString().slice(0, 10)} ${String(Math.floor(minute / 60)).padStart(2, '0')}:${String(minute % 60).padStart(2, '0')}:${String(i % 60).padStart(2, '0')}`;
    const long = random() < 0.55;
    const qty = 1 + Math.floor(random() * 20);
    const entry = Math.round((50 + random() * 400) * 100) / 100;
    const move = Math.round((random() - 0.45) * 4 * 100) / 100;
    const exit = Math.round((entry + move) * 100) / 100;
    const profit = Math.round((long ? exit - entry : entry - exit) * qty * 100) / 100;
    const open = i % 50 === 49;
    lines.push([date, ACCOUNTS[i % ACCOUNTS.length], SYMBOLS[i % SYMBOLS.length], long ? 'Buy' : 'Sell', qty, entry,
      open ? '' : exit, open ? '' : profit].join(','));
  }
  return `${lines.join('\n')}\n`;
}

// The kept workspace, built when missing or from an older generator. Several benches may start
// at once (the smoke runs of `make test`): each builds in a folder of its own and moves it into
// place, and one that finds a ready workspace there uses it.
export function benchWorkspace() {
  const dir = path.join(buildDir(), SMOKE ? 'bench-workspace-smoke' : 'bench-workspace');
  const ready = () => {
    const marker = path.join(dir, 'ready');
    return fs.existsSync(marker) && fs.readFileSync(marker, 'utf8') === WORKSPACE_VERSION;
  };
  if (ready()) return dir;
  const building = `${dir}.${process.pid}`;
  fs.rmSync(building, { recursive: true, force: true });
  fs.mkdirSync(building, { recursive: true });
  const began = performance.now();
  cli(building, 'save_user_setting', { key: 'onboarding', value: { status: 'skipped' } });
  const preview = cli(building, 'import_preview', { csvText: generatedCsv() });
  const commit = cli(building, 'import_commit', { previewId: preview.previewId, skipDuplicates: true });
  const seconds = (performance.now() - began) / 1000;
  console.log(`workspace: ${TRADES} trades imported in ${seconds.toFixed(1)} s (${JSON.stringify(commit).slice(0, 80)})`);
  fs.writeFileSync(path.join(building, 'ready'), WORKSPACE_VERSION);
  if (!ready()) fs.rmSync(dir, { recursive: true, force: true });
  try {
    fs.renameSync(building, dir);
  } catch (error) {
    if (!ready()) throw error;
  }
  fs.rmSync(building, { recursive: true, force: true });
  return dir;
}

// A copy of the workspace (the shared one unless another folder is given) under the host, the
// page opened on it and booted, every command timed (window.__benchCalls: {command, ms}).
// `prepare` may add to the copy before the host starts.
export async function openBench({ width = 1500, height = 900, workspace = benchWorkspace(), prepare } = {}) {
  const host = await startHost({
    prepare(dataDir) {
      fs.cpSync(workspace, dataDir, { recursive: true });
      fs.rmSync(path.join(dataDir, 'ready'), { force: true });
      if (prepare) prepare(dataDir);
    },
  });
  const browser = await launchBrowser();
  const context = await browser.newContext({ viewport: { width, height }, reducedMotion: 'reduce' });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error?.message ?? error)));
  await page.goto(host.url, { waitUntil: 'load' });
  await page.waitForFunction(() => typeof state === 'object' && state.data && state.data.dailyTrades, null, { timeout: 300000 });
  await page.evaluate(() => {
    window.__benchCalls = [];
    const invoke = desktop.invoke;
    desktop.invoke = async function (command, args) {
      const began = performance.now();
      try {
        return await invoke.call(desktop, command, args);
      } finally {
        window.__benchCalls.push({ command, ms: performance.now() - began });
      }
    };
  });
  return {
    page,
    host,
    errors,
    async close() {
      await browser.close();
      await host.stop();
      if (SMOKE && errors.length) throw new Error(`page errors: ${errors.join('; ')}`);
    },
  };
}

// Milliseconds of the commands of that name sent since `from` (an index into the call list).
export async function commandTimes(page, command, from = 0) {
  return page.evaluate(([c, f]) => window.__benchCalls.slice(f).filter((x) => x.command === c).map((x) => x.ms), [command, from]);
}

export async function callCount(page) {
  return page.evaluate(() => window.__benchCalls.length);
}

// Marks the moment of an input; sinceMark resolves, two frames after it is called, to the time
// from that mark to the page painted.
export async function mark(page) {
  await page.evaluate(() => { window.__benchStart = performance.now(); });
}

export function sinceMark(page) {
  return page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => {
    resolve(performance.now() - window.__benchStart);
  }))));
}

// Waits for the boot's own showcase read and puts away the celebration of what the generated
// workspace earned, so the runs start on a clear screen.
export async function quietShowcase(page) {
  await page.waitForFunction(() => showcase.page && !showcase.loading, null, { timeout: 300000 });
  await page.evaluate(() => {
    showcase.celebrated = new Set(showcase.page.new);
    const d = document.getElementById('qx-celebrate');
    if (d && d.open) d.close();
    showcase.queue.length = 0;
  });
}

// Resolves after the next two frames: what was drawn before is on screen.
export function painted(page) {
  return page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
}

// Gives the page two helpers: __frames() resolves after the next two frames, and __until(test)
// once test() holds, failing the run after a minute without it instead of hanging it.
export function addPageWaits(page) {
  return page.evaluate(() => {
    window.__frames = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    window.__until = async (test) => {
      const end = performance.now() + 60000;
      while (!test()) {
        if (performance.now() > end) throw new Error(`the page never reached: ${test}`);
        await new Promise((resolve) => setTimeout(resolve, 1));
      }
    };
  });
}

export function median(values) {
  const sorted = values.slice().sort((a, b) => a - b);
  return sorted.length ? sorted[Math.floor(sorted.length / 2)] : NaN;
}

// The floor of any command: a bridge round trip of a command that does nothing.
export async function roundTripFloor(page, runs = 5) {
  const times = [];
  for (let i = 0; i < runs; i++) {
    times.push(await page.evaluate(async () => {
      const began = performance.now();
      await desktop.invoke('app_version');
      return performance.now() - began;
    }));
  }
  return median(times);
}

// The floor of reading every trade: the sqlite3 shell printing all columns of the trades table.
export function sqliteFloor(dataDir, runs = 3) {
  const db = path.join(dataDir, 'quillmark.sqlite3');
  const sink = path.join(os.tmpdir(), `qm-bench-${process.pid}.txt`);
  const times = [];
  for (let i = 0; i < runs; i++) {
    const began = performance.now();
    const fd = fs.openSync(sink, 'w');
    const run = spawnSync('sqlite3', ['-readonly', db, 'SELECT * FROM trades ORDER BY row_index'], { stdio: ['ignore', fd, 'inherit'] });
    fs.closeSync(fd);
    if (run.status !== 0) throw new Error('sqlite3 shell failed');
    times.push(performance.now() - began);
  }
  fs.rmSync(sink, { force: true });
  return median(times);
}

// A page error is logged; in a smoke run it fails the run.
export function watchPageErrors(page) {
  page.on('pageerror', (error) => {
    console.error('page error:', error.message);
    if (SMOKE) process.exitCode = 1;
  });
}

// One line per figure: its median, the floor it is set against and the ratio.
export function report(title, rows) {
  console.log(`\n${title}`);
  const fmt = (ms) => `${ms.toFixed(1)} ms`;
  for (const { name, ms, floorName, floorMs } of rows) {
    const ratio = floorMs ? ` = ${(ms / floorMs).toFixed(1)} x ${floorName} (${fmt(floorMs)})` : '';
    console.log(`  ${name.padEnd(52)} ${fmt(ms).padStart(11)}${ratio}`);
  }
}
