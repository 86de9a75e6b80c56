// Helpers for the page's browser tests, on top of host.mjs: one Chromium per test file, a
// fresh context (its own storage) per test, a host on a fresh data folder, a record of what a
// user should never meet (uncaught script errors, failed requests), and answers faked in the
// page for backend features a test cannot provoke.
import { after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { startHost, launchBrowser, screenshot as saveScreenshot, buildDir } from './host.mjs';

let browserStarted = null;
after(async () => {
  if (browserStarted) await (await browserStarted).close();
});

// Starts a host (`prepare(dataDir)` may fill its data folder first, `env` adds to its
// environment), opens its address, which sets the host's token cookie and lands on the page
// the window would show, then `path` when given. `init` scripts run before any page script.
// `timezoneId` and `reducedMotion` set the browser context's zone and motion preference;
// `clockTime` fixes the page's current time (timers keep running); `installClock` puts the page's
// timers under the context's clock (context.clock.runFor and the like move them).
// Every page starts under fakeCommands({}), so a test that fakes nothing still meets no unlock
// celebration (see fakeCommands).
export async function openApp(t, {
  width = 1500, height = 900, init = [], path, prepare, env, timezoneId, reducedMotion, clockTime, installClock,
} = {}) {
  const host = await startHost({ prepare, env });
  t.after(() => host.stop());
  browserStarted ??= launchBrowser();
  const options = { viewport: { width, height } };
  if (timezoneId) options.timezoneId = timezoneId;
  if (reducedMotion) options.reducedMotion = reducedMotion;
  const context = await (await browserStarted).newContext(options);
  t.after(() => context.close());
  if (clockTime) await context.clock.setFixedTime(clockTime);
  if (installClock) await context.clock.install();
  // `prepare` may still have added scripts to `init` (with ids it created), so it is read here.
  for (const script of [fakeCommands({}), ...init]) await context.addInitScript(script);
  const page = await context.newPage();
  const problems = { errors: [], failedRequests: [] };
  page.on('pageerror', (error) => problems.errors.push(String(error?.message ?? error)));
  page.on('requestfailed', (request) => problems.failedRequests.push(`${request.url()} ${request.failure()?.errorText}`));
  page.on('response', (response) => {
    if (response.status() >= 400) problems.failedRequests.push(`${response.url()} ${response.status()}`);
  });
  await page.goto(host.url, { waitUntil: 'load' });
  if (path) await page.goto(new URL(path, host.origin).href, { waitUntil: 'load' });
  return { host, context, page, problems };
}

// Runs one command on a data folder with quillmark-cli (before the host starts) and returns its
// reply.
export function cli(dataDir, command, args = {}) {
  const exe = path.join(buildDir(), 'desktop', 'quillmark-cli');
  return JSON.parse(execFileSync(exe, ['--data', dataDir, command, JSON.stringify(args)]).toString());
}

// A `prepare` for workspaces past their first-run setup, so the page boots without the setup
// dialog over it.
export function pastFirstRun(dataDir) {
  cli(dataDir, 'save_user_setting', { key: 'onboarding', value: { status: 'skipped' } });
}

// The device's calendar day `offset` days from today, as "YYYY-MM-DD".
export function dayKey(offset = 0) {
  const d = new Date();
  d.setDate(d.getDate() + offset);
  const pad = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

// A workspace past its first run with three trading days up to today: ES +100, NQ −40 and CL +60,
// tagged with `setups` (one each; undefined leaves a trade untagged).
export function threeTradingDays(dataDir, setups = ['Breakout', 'Breakout', 'Breakout']) {
  pastFirstRun(dataDir);
  [[-2, 'ES', 100], [-1, 'NQ', -40], [0, 'CL', 60]].forEach(([offset, symbol, netPnl], i) => {
    cli(dataDir, 'add_manual_trade', { trade: { date: dayKey(offset), time: `1${i}:30`, symbol, side: 'Long', netPnl, setup: setups[i] } });
  });
}

// An init script that stores the dashboard's device preferences once, before the page's scripts
// read them; a reload keeps what the page has saved since.
export function seedDashboardPrefs(prefs) {
  return `(() => {
    if (sessionStorage.getItem('qm-seeded')) return;
    sessionStorage.setItem('qm-seeded', '1');
    localStorage.setItem('quillmark.dashboard.v1', ${JSON.stringify(JSON.stringify(prefs))});
  })();`;
}

// Dashboard preferences holding exactly these rows, the activity sidebar with Recent trades.
export function layoutPrefs(rows, more = {}) {
  return { version: 2, layout: 'balanced', rows, widgets: rows.flat(), sizes: {}, heights: {}, heightPx: {}, types: {},
    sidebarWidgets: ['recent'], ...more };
}

// Saves e2e/screenshots/NAME.png once the page's fonts have loaded.
export async function screenshot(page, name) {
  await page.evaluate(() => document.fonts.ready);
  await saveScreenshot(page, name);
}

// Reads the page sends on its own (snapshot refreshes, the goals and showcase syncs, the rules
// tip's status after a quiet spell); a test that checks what an action sent leaves them out.
export const BACKGROUND_READS = ['dashboard', 'read_goals_status', 'read_showcase', 'read_all_account_rule_status'];

// Resolves once `predicate` (run in the page) holds.
export function waitInPage(page, predicate, arg) {
  return page.waitForFunction(predicate, arg, { timeout: 10000 });
}

// An init script that records every command the page sends in window.__fakeCalls, answers the
// named ones in the page and passes the rest to the real bridge. `fakes` maps a command name to
// the body of an async function of (args, bridge); the key __listen replaces the bridge's
// listen, with args { event, handler }. A real showcase state reaches the page with an empty
// "new" list, so unlocks the test's data earns raise no celebration over the screen under test;
// a test that wants them fakes the command or sets window.__celebrations.
export function fakeCommands(fakes) {
  const table = Object.entries(fakes)
    .map(([name, body]) => `${JSON.stringify(name)}: async function (args, bridge) { ${body} }`).join(',\n');
  return `(() => {
    const fakes = {${table}};
    window.__fakeCalls = [];
    const wrap = (real) => {
      if (!real || real.__faked) return real;
      return Object.freeze({
        __faked: true,
        invoke(command, args) {
          window.__fakeCalls.push({ command, args });
          const reply = fakes[command] ? fakes[command](args, real) : real.invoke(command, args).then((reply) => {
            const showcaseState = reply && typeof reply === 'object' && Array.isArray(reply.new) && Array.isArray(reply.cards);
            if (showcaseState && !window.__celebrations) reply.new = [];
            return reply;
          });
          // Commands still waiting for their reply, so a test can let them land before a reload.
          window.__inFlight = (window.__inFlight || 0) + 1;
          const landed = () => { window.__inFlight -= 1; };
          Promise.resolve(reply).then(landed, landed);
          return reply;
        },
        listen(event, handler) {
          return fakes.__listen ? fakes.__listen({ event, handler }, real) : real.listen(event, handler);
        },
        setZoom(factor) { return real.setZoom(factor); },
      });
    };
    // The bridge arrives either by assignment or by Object.defineProperty on window.
    const define = Object.defineProperty;
    Object.defineProperty = function (target, key, descriptor) {
      if (target === window && key === '__QUILLMARK_BRIDGE__' && descriptor && 'value' in descriptor) {
        descriptor = Object.assign({}, descriptor, { value: wrap(descriptor.value) });
      }
      return define.call(Object, target, key, descriptor);
    };
    let current;
    define(window, '__QUILLMARK_BRIDGE__', {
      configurable: true,
      get: () => current,
      set: (value) => { current = wrap(value); },
    });
  })();`;
}

// The ids of elements that carry an inline event handler attribute (on…); none should.
export function inlineHandlers(page) {
  return page.evaluate(() => Array.from(document.querySelectorAll('*'))
    .filter((el) => Array.from(el.attributes).some((a) => /^on/i.test(a.name)))
    .map((el) => el.outerHTML.slice(0, 80)));
}

// Fails unless hostile text ran nothing: no flag set by an injected handler, no element with an
// "on…" attribute, no page error and no failed request.
export async function assertNothingRan(page, problems) {
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.equal(await page.evaluate(() => window.__PWNED), undefined);
  assert.deepEqual(await inlineHandlers(page), []);
  assert.deepEqual(problems.errors, []);
  assert.deepEqual(problems.failedRequests, []);
}
