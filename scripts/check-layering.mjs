#!/usr/bin/env node
// The core's folders stand in one order: the foundation (the files directly in core/src and
// its json/ helpers), then accounts/ and trades/, then the import, screenshots, rules,
// metrics, the dashboard and the later subsystems. A folder may include from those below it,
// never from one that (through any chain) includes it back, and no core file includes a
// desktop one. This reads the `#include "core/..."` and `#include "desktop/..."` lines of
// core/src and desktop/src and names every file behind a broken rule.
//
//   node scripts/check-layering.mjs [ROOT]   exits 1 and lists the problems, if any
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const SOURCE = /\.(h|hpp|cpp|cc)$/;
const INCLUDE = /^\s*#\s*include\s+"((core|desktop)\/[^"]+)"/gm;

function walk(dir, out = []) {
  if (!fs.existsSync(dir)) return out;
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const p = path.join(dir, entry.name);
    if (entry.isDirectory()) walk(p, out);
    else if (SOURCE.test(entry.name)) out.push(p);
  }
  return out;
}

// The folder a core path belongs to: its first directory below core/src, or the foundation.
// The foundation's json/ helpers are part of it.
export function coreFolder(rel) {
  const parts = rel.split('/');
  if (parts.length === 1 || parts[0] === 'json') return 'foundation';
  return parts[0];
}

// Every problem of the tree at `root`, as text lines (none when the layering holds).
export function layeringProblems(root) {
  const problems = [];
  const coreSrc = path.join(root, 'core', 'src');
  // folder -> folder -> the first include that joins them, for the message
  const edges = new Map();
  for (const file of walk(coreSrc)) {
    const rel = path.relative(coreSrc, file).split(path.sep).join('/');
    const from = coreFolder(rel);
    const text = fs.readFileSync(file, 'utf8');
    for (const m of text.matchAll(INCLUDE)) {
      const target = m[1];
      if (target.startsWith('desktop/')) {
        problems.push(`core/src/${rel} includes the desktop's ${target}`);
        continue;
      }
      const to = coreFolder(target.slice('core/'.length));
      if (to === from) continue;
      if (!edges.has(from)) edges.set(from, new Map());
      const out = edges.get(from);
      if (!out.has(to)) out.set(to, `core/src/${rel} includes ${target}`);
    }
  }

  // Folders that reach each other form a circle: each circle is reported once, with the
  // includes that join its folders (Tarjan's strongly connected components).
  const folders = [...new Set([...edges.keys(), ...[...edges.values()].flatMap((m) => [...m.keys()])])].sort();
  const index = new Map();
  const low = new Map();
  const onStack = new Set();
  const stack = [];
  const circles = [];
  let counter = 0;
  const visit = (f) => {
    index.set(f, counter);
    low.set(f, counter);
    counter += 1;
    stack.push(f);
    onStack.add(f);
    for (const to of [...(edges.get(f) ?? new Map()).keys()].sort()) {
      if (!index.has(to)) {
        visit(to);
        low.set(f, Math.min(low.get(f), low.get(to)));
      } else if (onStack.has(to)) {
        low.set(f, Math.min(low.get(f), index.get(to)));
      }
    }
    if (low.get(f) === index.get(f)) {
      const members = [];
      let m;
      do {
        m = stack.pop();
        onStack.delete(m);
        members.push(m);
      } while (m !== f);
      if (members.length > 1) circles.push(members.sort());
    }
  };
  for (const f of folders) if (!index.has(f)) visit(f);
  for (const members of circles.sort((x, y) => x[0].localeCompare(y[0]))) {
    const inside = new Set(members);
    const joins = [];
    for (const from of members) {
      for (const [to, how] of [...(edges.get(from) ?? new Map()).entries()].sort()) {
        if (inside.has(to)) joins.push(how);
      }
    }
    problems.push(`core folders ${members.map((m) => m + '/').join(', ')} include each other: ${joins.join('; ')}`);
  }
  return problems;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const root = path.resolve(process.argv[2] ?? path.join(path.dirname(fileURLToPath(import.meta.url)), '..'));
  const problems = layeringProblems(root);
  for (const p of problems) console.error(p);
  process.exit(problems.length ? 1 : 0);
}
