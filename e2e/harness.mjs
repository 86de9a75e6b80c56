// Browser-test harness: starts quillmark-browser-host on a temporary data folder, opens its page
// in Debian's Chromium (headless, through playwright-core, on a fresh profile), records
// what a user would not want to see (uncaught errors, failed requests), and saves screenshots
// under e2e/screenshots/ for a person to look at.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import { after } from 'node:test';
import { chromium } from 'playwright-core';

const HERE = path.dirname(fileURLToPath(import.meta.url));
export const SCREENSHOTS = path.join(HERE, 'screenshots');
const CHROMIUM = '/usr/bin/chromium';
const CHROMIUM_FLAGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--no-first-run'];

export function hostPath() {
  const build = process.env.QUILLMARK_BUILD;
  return build ? path.join(build, 'desktop', 'quillmark-browser-host') : '';
}

// A reason to skip browser tests on this build, or false when they can run.
export function skipReason() {
  const host = hostPath();
  if (!host) return 'QUILLMARK_BUILD is not set';
  if (!fs.existsSync(host)) return `no browser host at ${host}`;
  if (!fs.existsSync(CHROMIUM)) return `no browser at ${CHROMIUM}`;
  return false;
}

export function tempDir(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

// Starts the host on `dataDir` (a new empty folder when not given). Its first line of standard
// output is the address to open.
export async function startHost(t, { dataDir = tempDir('qm-data-') } = {}) {
  const child = spawn(hostPath(), ['--data', dataDir], { stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  const lines = readline.createInterface({ input: child.stdout });
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`browser host printed no address\n${stderr}`)), 15000);
    lines.once('line', (line) => { clearTimeout(timer); resolve(line.trim()); });
    child.once('exit', (code) => { clearTimeout(timer); reject(new Error(`browser host exited (${code})\n${stderr}`)); });
  });
  lines.on('line', () => {}); // keep draining
  t.after(async () => {
    if (child.exitCode === null) {
      child.kill('SIGTERM');
      await new Promise((resolve) => child.once('exit', resolve));
    }
    fs.rmSync(dataDir, { recursive: true, force: true });
  });
  return { url, dataDir, process: child, stderr: () => stderr };
}

// One Chromium per test file, started on first use on a fresh temporary profile (playwright
// makes a new user-data folder for every launch) and closed when the file's tests are done.
let browserStarted = null;
function sharedBrowser() {
  if (!browserStarted) browserStarted = chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_FLAGS });
  return browserStarted;
}
after(async () => {
  if (browserStarted) await (await browserStarted).close();
});

// Opens a page in a context of its own (its own storage, like a new profile). `init` scripts run
// before any page script.
export async function openBrowser(t, { width = 1500, height = 900, init = [] } = {}) {
  const browser = await sharedBrowser();
  const context = await browser.newContext({ viewport: { width, height } });
  t.after(() => context.close());
  for (const script of init) await context.addInitScript(script);
  const page = await context.newPage();
  const problems = { errors: [], failedRequests: [] };
  page.on('pageerror', (error) => problems.errors.push(String(error && error.message || error)));
  page.on('requestfailed', (request) => problems.failedRequests.push(`${request.url()} ${request.failure()?.errorText}`));
  page.on('response', (response) => {
    if (response.status() >= 400) problems.failedRequests.push(`${response.url()} ${response.status()}`);
  });
  return { context, page, problems };
}

// Starts a host and opens its page: the everyday case.
export async function openApp(t, options = {}) {
  const host = await startHost(t, options);
  const browser = await openBrowser(t, options);
  const target = options.path ? new URL(options.path, host.url).href : host.url;
  await browser.page.goto(target, { waitUntil: 'load' });
  return { host, ...browser };
}

export async function screenshot(page, name) {
  fs.mkdirSync(SCREENSHOTS, { recursive: true });
  await page.evaluate(() => document.fonts.ready);
  await page.screenshot({ path: path.join(SCREENSHOTS, `${name}.png`) });
}

// An init script that answers the named commands in the page itself and passes every other one
// to the real bridge: for backend features that a test cannot provoke. `fakes` maps a command
// name to the body of an async function of (args, bridge) run in the page.
export function fakeCommands(fakes) {
  const table = Object.entries(fakes).map(([name, body]) => `${JSON.stringify(name)}: async function (args, bridge) { ${body} }`).join(',\n');
  return `(() => {
    const fakes = {${table}};
    window.__fakeCalls = [];
    const wrap = (real) => {
      if (!real || real.__faked) return real;
      const wrapped = Object.create(real);
      wrapped.__faked = true;
      wrapped.invoke = (command, args) => {
        window.__fakeCalls.push({ command, args });
        return fakes[command] ? fakes[command](args, real) : real.invoke(command, args);
      };
      if (fakes.__listen) wrapped.listen = (event, handler) => fakes.__listen({ event, handler }, real);
      return wrapped;
    };
    let current = wrap(window.__QUILLMARK_BRIDGE__);
    Object.defineProperty(window, '__QUILLMARK_BRIDGE__', {
      configurable: true,
      get: () => current,
      set: (value) => { current = wrap(value); },
    });
  })();`;
}

// Resolves once `predicate` (run in the page) is true.
export function waitInPage(page, predicate, arg) {
  return page.waitForFunction(predicate, arg, { timeout: 10000 });
}
