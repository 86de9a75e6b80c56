// Runs the browser test files two at a time, longest first, so that neither runner is left
// with a long file while the other has finished: the page bench smoke runs, then the other
// files largest first. The `node --test` command line would sort them by name.
// Usage: node e2e/run.mjs   (QUILLMARK_BUILD names the build, as for any browser test)
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { run } from 'node:test';
import { spec } from 'node:test/reporters';

const dir = path.dirname(fileURLToPath(import.meta.url));
const weight = (file) => (path.basename(file).startsWith('bench-smoke-') ? Number.MAX_SAFE_INTEGER : fs.statSync(file).size);
const files = fs.readdirSync(dir)
  .filter((name) => name.endsWith('.test.mjs'))
  .map((name) => path.join(dir, name))
  .sort((a, b) => weight(b) - weight(a) || a.localeCompare(b));

const stream = run({ files, concurrency: 2 });
stream.on('test:fail', () => { process.exitCode = 1; });
stream.compose(spec).pipe(process.stdout);
