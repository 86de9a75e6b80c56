// scripts/run-app on a machine without a display: it starts the browser host and says in
// one line where the app is served and how to stop it; a build without the host is refused.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';

const runApp = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'run-app');

function fakeBuild(files) {
  const build = fs.mkdtempSync(path.join(os.tmpdir(), 'qm-run-'));
  fs.mkdirSync(path.join(build, 'desktop'));
  for (const [name, script] of Object.entries(files)) {
    fs.writeFileSync(path.join(build, 'desktop', name), `#!/bin/sh\n${script}\n`, { mode: 0o755 });
  }
  return build;
}

const noDisplay = (home) => {
  const env = { ...process.env, HOME: home, XDG_DATA_HOME: path.join(home, 'share') };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  return env;
};

test('without a display the browser host starts and its address is announced with how to stop', async () => {
  const build = fakeBuild({
    'quillmark': 'echo window; exit 3',
    'quillmark-browser-host': 'echo "$2" > "$(dirname "$0")/data-arg"; echo "http://127.0.0.1:4123/?token=abc"; exec sleep 30',
  });
  const child = spawn(runApp, [build], { env: noDisplay(build), stdio: ['ignore', 'pipe', 'pipe'] });
  try {
    const line = await new Promise((resolve, reject) => {
      readline.createInterface({ input: child.stdout }).once('line', resolve);
      child.once('exit', (code) => reject(new Error(`run-app exited ${code}`)));
    });
    assert.equal(line, 'No display here: Quillmark is served at http://127.0.0.1:4123/?token=abc '
      + '(open it in a browser on this computer). Press Ctrl+C to stop.');
    assert.equal(fs.readFileSync(path.join(build, 'desktop', 'data-arg'), 'utf8').trim(),
      path.join(build, 'share', 'com.quillmark.journal'));
  } finally {
    const exited = new Promise((r) => child.once('exit', r));
    child.kill('SIGTERM');
    await exited;
    fs.rmSync(build, { recursive: true, force: true });
  }
});

test('a build folder without the browser host starts nothing', () => {
  const build = fakeBuild({ 'quillmark-dbinfo': 'echo dbinfo' });
  try {
    const run = spawnSync(runApp, [build], { env: noDisplay(build), encoding: 'utf8' });
    assert.equal(run.status, 1);
    assert.equal(run.stdout, '');
    assert.match(run.stderr, /nothing to start/);
  } finally {
    fs.rmSync(build, { recursive: true, force: true });
  }
});
