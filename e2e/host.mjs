// Shared by the browser tests: a browser host on a fresh data folder, and headless
// Chromium (Debian's, never a downloaded one) with a fresh profile.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
export const screenshotDir = path.join(root, 'e2e', 'screenshots');

export function buildDir() {
  return process.env.QUILLMARK_BUILD || path.join(root, 'build', 'e2e');
}

// Starts quillmark-browser-host. `prepare(dataDir)` may put files in the data folder
// first; `env` adds to the host's environment (the test hooks of a test build). Resolves to
// { url, origin, dataDir, stderr(), nextAddress(), stop() } once the address line has been
// printed. A host that restarts itself prints a new address: `nextAddress()` waits for it.
export async function startHost({ prepare, env } = {}) {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'qm-e2e-'));
  if (prepare) await prepare(dataDir);
  const exe = path.join(buildDir(), 'desktop', 'quillmark-browser-host');
  const child = spawn(exe, ['--data', dataDir], {
    stdio: ['ignore', 'pipe', 'pipe'],
    env: env ? { ...process.env, ...env } : process.env,
  });
  let err = '';
  child.stderr.on('data', (d) => { err += d; });
  const lines = readline.createInterface({ input: child.stdout });
  // Address lines are queued as they come, so one printed before anybody waits is not lost.
  const printed = [];
  let waiting = null;
  lines.on('line', (line) => {
    if (waiting) waiting(line.trim());
    else printed.push(line.trim());
  });
  const nextAddress = (timeout = 20000) => {
    if (printed.length > 0) return Promise.resolve(printed.shift());
    return new Promise((resolve, reject) => {
      const onExit = (code) => { done(); reject(new Error(`browser host exited ${code}: ${err}`)); };
      const timer = setTimeout(() => { done(); reject(new Error(`browser host printed no address; stderr: ${err}`)); }, timeout);
      function done() {
        clearTimeout(timer);
        waiting = null;
        child.off('exit', onExit);
      }
      waiting = (line) => { done(); resolve(line); };
      child.once('exit', onExit);
    });
  };
  const url = await nextAddress();
  return {
    url,
    origin: new URL(url).origin,
    dataDir,
    stderr: () => err,
    nextAddress,
    async stop() {
      if (child.exitCode === null) {
        const exited = new Promise((r) => child.once('exit', r));
        child.kill('SIGTERM');
        await exited;
      }
      fs.rmSync(dataDir, { recursive: true, force: true });
    },
  };
}

export async function launchBrowser() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--no-first-run'],
  });
}

export async function screenshot(page, name) {
  fs.mkdirSync(screenshotDir, { recursive: true });
  await page.screenshot({ path: path.join(screenshotDir, `${name}.png`) });
}
