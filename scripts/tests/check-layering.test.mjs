// The layering check on the project's own tree, and on small trees with the circles it
// exists to catch.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { layeringProblems } from '../check-layering.mjs';

const projectRoot = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', '..');

function tree(t, files) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'qm-layering-'));
  t.after(() => fs.rmSync(root, { recursive: true, force: true }));
  for (const [rel, includes] of Object.entries(files)) {
    const p = path.join(root, rel);
    fs.mkdirSync(path.dirname(p), { recursive: true });
    fs.writeFileSync(p, includes.map((i) => `#include "${i}"\n`).join('') + '#include <vector>\n');
  }
  return root;
}

test('the core and desktop sources keep their folders in one order', () => {
  assert.deepEqual(layeringProblems(projectRoot), []);
});

test('circles between core folders and core files that include the desktop are named', async (t) => {
  const cases = [
    {
      name: 'two folders using each other',
      files: {
        'core/src/trades/manual.cpp': ['core/import/dates.h'],
        'core/src/import/commit.cpp': ['core/trades/store.h'],
      },
      problems: ['core folders import/, trades/ include each other: ' +
        'core/src/import/commit.cpp includes core/trades/store.h; core/src/trades/manual.cpp includes core/import/dates.h'],
    },
    {
      name: 'a circle through a third folder',
      files: {
        'core/src/rules/json_forms.cpp': ['core/metrics/day_key.h'],
        'core/src/metrics/day_scores.cpp': ['core/dashboard/view.h'],
        'core/src/dashboard/view.cpp': ['core/rules/contexts.h'],
      },
      problems: [
        'core folders dashboard/, metrics/, rules/ include each other: core/src/dashboard/view.cpp includes core/rules/contexts.h; ' +
          'core/src/metrics/day_scores.cpp includes core/dashboard/view.h; core/src/rules/json_forms.cpp includes core/metrics/day_key.h',
      ],
    },
    {
      name: 'the foundation using a folder',
      files: {
        'core/src/migrations.cpp': ['core/accounts/account.h'],
        'core/src/accounts/account.cpp': ['core/sql.h'],
        'core/src/json/writer.cpp': ['core/json.h'],
      },
      problems: ['core folders accounts/, foundation/ include each other: ' +
        'core/src/accounts/account.cpp includes core/sql.h; core/src/migrations.cpp includes core/accounts/account.h'],
    },
    {
      name: 'a core file including the desktop',
      files: { 'core/src/backup/archive.cpp': ['desktop/app_state.h', 'core/db.h'], 'desktop/src/main.cpp': ['core/db.h'] },
      problems: ['core/src/backup/archive.cpp includes the desktop\'s desktop/app_state.h'],
    },
    {
      name: 'folders in order',
      files: {
        'core/src/import/commit.cpp': ['core/trades/store.h', 'core/accounts/account.h', 'core/db.h'],
        'core/src/trades/store.cpp': ['core/model.h'],
        'core/src/accounts/costs.cpp': ['core/trades/store.h'],
      },
      problems: [],
    },
  ];
  for (const c of cases) {
    await t.test(c.name, (tt) => {
      assert.deepEqual(layeringProblems(tree(tt, c.files)), c.problems);
    });
  }
});
