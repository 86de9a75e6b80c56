// node stress/preview_speed.mjs [BUILD_DIR] [--megabytes N] [--runs N]
//
// The speed of the browser host's transport, as a trader's browser meets it:
//   - a fills preview of a 20 MB NinjaTrader executions file through the page's bridge in
//     headless Chromium, against the same preview through quillmark-cli (which pays for
//     its own start); the host must take at most 1.2 times as long. The page's time runs
//     from desktop.invoke to the reply in hand as a value (the reply the CLI prints as
//     text), nothing drawn; the CLI's from its start to the last byte of its reply. The
//     two are run in turns (--runs, 3 by default) and their medians compared, so a burst of
//     load on the machine falls on one run rather than on one side;
//   - the page's chart script arrives Brotli-encoded from the packed bytes, its first byte
//     within 50 ms of the request.
// Run on demand (`make stress-host` runs it after the attack); prints the figures and exits
// 1 when a promise is broken. BUILD_DIR defaults to build/stress.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startHost, launchBrowser } from '../e2e/host.mjs';
import { executionsFile } from './executions_file.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const args = process.argv.slice(2);
const option = (name, fallback) => Number(args.includes(name) ? args[args.indexOf(name) + 1] : fallback);
const megabytes = option('--megabytes', 20);
const runs = Math.max(1, option('--runs', 3));
const build = args.find((a, i) => !a.startsWith('--') && !['--megabytes', '--runs'].includes(args[i - 1]))
  || path.join(root, 'build', 'stress');
process.env.QUILLMARK_BUILD = path.resolve(build);

const csvText = executionsFile(megabytes * 1000 * 1000);
const problems = [];

const cliExe = path.join(build, 'desktop', 'quillmark-cli');
const argsText = JSON.stringify({ csvText });
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];

// Through quillmark-cli: arguments on standard input, reply on standard output.
function throughCli() {
  const data = fs.mkdtempSync(path.join(os.tmpdir(), 'qm-speed-cli-'));
  try {
    execFileSync(cliExe, ['--data', data, 'app_version']);
    const t0 = performance.now();
    const reply = execFileSync(cliExe, ['--data', data, 'import_preview', '-'], { input: argsText, maxBuffer: 1 << 30 });
    return { seconds: (performance.now() - t0) / 1000, bytes: reply.length };
  } finally {
    fs.rmSync(data, { recursive: true, force: true });
  }
}

// Through the browser host, from a fresh page (the token's cookie is in `context`), all on
// one host, as a trader previews a file again after a change of mapping: the first run
// meets a host that has not yet held a preview's memory, the later ones one that has.
// Beside the whole, where the time went: the arguments made ready, the request sent and
// its first bytes back (the host's work up to its trade rows), the reply's transfer (the
// host sends the rows in chunks as it writes them) and the last of its reading into a
// value.
async function throughPage(context, url) {
  const page = await context.newPage();
  try {
    await page.goto(url, { waitUntil: 'load' });
    const r = await page.evaluate(async (text) => {
      performance.clearResourceTimings();
      const start = performance.now();
      const reply = await desktop.invoke('import_preview', { csvText: text });
      const end = performance.now();
      // The request's timing entry is filed a moment after its body has been read.
      for (let wait = 0; wait < 20 && !performance.getEntriesByType('resource').some((x) => x.name.endsWith('/__bridge/invoke/import_preview')); wait++) {
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
      const e = performance.getEntriesByType('resource').find((x) => x.name.endsWith('/__bridge/invoke/import_preview'));
      return {
        ms: end - start,
        size: JSON.stringify(reply).length,
        phases: e && [e.startTime - start, e.responseStart - e.startTime, e.responseEnd - e.responseStart, end - e.responseEnd],
      };
    }, csvText);
    return { seconds: r.ms / 1000, bytes: r.size, phases: r.phases };
  } finally {
    await page.close();
  }
}

const host = await startHost();
const browser = await launchBrowser();
const cliTimes = [], hostTimes = [];
let cliBytes = 0, replyBytes = 0, chart = null;
try {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(host.url, { waitUntil: 'load' });
  chart = await page.evaluate(async () => {
    const entry = performance.getEntriesByType('resource').find((e) => e.name.endsWith('/vendor/chart.umd.js'));
    const res = await fetch('/vendor/chart.umd.js', { cache: 'no-store' });
    return entry && {
      firstByteMs: entry.responseStart - entry.requestStart,
      encoded: entry.encodedBodySize,
      decoded: entry.decodedBodySize,
      encoding: res.headers.get('content-encoding'),
    };
  });
  await page.close();
  for (let run = 1; run <= runs; run++) {
    const cli = throughCli();
    const viaHost = await throughPage(context, `${host.origin}/`);
    cliTimes.push(cli.seconds);
    hostTimes.push(viaHost.seconds);
    cliBytes = cli.bytes;
    replyBytes = viaHost.bytes;
    const p = viaHost.phases ? viaHost.phases.map((ms) => (ms / 1000).toFixed(2)) : ['?', '?', '?', '?'];
    console.log(`run ${run}: quillmark-cli ${cli.seconds.toFixed(2)} s, browser host ${viaHost.seconds.toFixed(2)} s `
      + `(arguments ${p[0]} s, first bytes ${p[1]} s, rows written and sent ${p[2]} s, read ${p[3]} s); `
      + `load ${os.loadavg()[0].toFixed(1)}`);
  }
} finally {
  await browser.close();
  await host.stop();
}

const cliSeconds = median(cliTimes), hostSeconds = median(hostTimes);
const ratio = hostSeconds / cliSeconds;
console.log(`preview of ${(csvText.length / 1e6).toFixed(1)} MB of fills, medians of ${runs}: quillmark-cli ${cliSeconds.toFixed(2)} s `
  + `(reply ${(cliBytes / 1e6).toFixed(1)} MB), browser host ${hostSeconds.toFixed(2)} s `
  + `(reply ${(replyBytes / 1e6).toFixed(1)} MB), ratio ${ratio.toFixed(2)}`);
if (ratio > 1.2) problems.push(`the browser host took ${ratio.toFixed(2)} times as long as quillmark-cli`);
if (!chart) {
  problems.push('the page did not load vendor/chart.umd.js');
} else {
  console.log(`chart.umd.js: first byte after ${chart.firstByteMs.toFixed(1)} ms, ${chart.encoded} bytes sent for `
    + `${chart.decoded}, content-encoding ${chart.encoding}`);
  if (chart.encoding !== 'br' || !(chart.encoded < chart.decoded)) problems.push('chart.umd.js did not arrive Brotli-encoded');
  if (!(chart.firstByteMs < 50)) problems.push('the first byte of chart.umd.js took 50 ms or more');
}
for (const p of problems) console.log(`FAILED: ${p}`);
if (problems.length === 0) console.log('passed');
process.exit(problems.length ? 1 : 0);
