// Every page bench (bench/*.bench.mjs) run once on a small workspace, so a change to the page
// or the host that breaks a bench fails here instead of on the next `make bench`. The figures
// of these runs mean nothing and are not read. The benches are shared among a few test files
// (bench-smoke-N.test.mjs), so the runner can run them side by side.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildDir } from './host.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const benches = fs.readdirSync(path.join(root, 'bench')).filter((name) => name.endsWith('.bench.mjs')).sort();

function run(file) {
  return new Promise((resolve) => {
    const child = spawn(process.execPath, [path.join(root, 'bench', file)], {
      cwd: root,
      env: { ...process.env, QUILLMARK_BENCH_SMOKE: '1', QUILLMARK_BUILD: buildDir() },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let output = '';
    child.stdout.on('data', (chunk) => { output += chunk; });
    child.stderr.on('data', (chunk) => { output += chunk; });
    child.on('close', (code, signal) => resolve({ code, signal, output }));
  });
}

// Registers the smoke runs of every `of`-th bench, starting at `part`.
export function smokeBenches(part, of) {
  for (const file of benches.filter((_, i) => i % of === part)) {
    test(`the page bench ${file} runs once on a small workspace`, { timeout: 600_000 }, async () => {
      const { code, signal, output } = await run(file);
      assert.equal(code, 0, `${file} exited with ${code ?? signal}:\n${output.slice(-4000)}`);
    });
  }
}
