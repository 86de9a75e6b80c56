// index.html lists only the style sheets and scripts that exist so far; whatever it lists must
// stand in the one valid load order of the whole page, since later scripts wrap earlier globals.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { FRONTEND } from './page-env.mjs';

const HEAD = [
  'css:vendor/fonts.css',
  'js:desktop.js', 'js:dates.js', 'js:updater.js', 'js:currency.js',
  'base', 'meta:charset', 'meta:viewport', 'title',
  'js:vendor/chart.umd.js',
  'style',
  ...['dashboard.css', 'details.css', 'sidebar-layout.css', 'dashboard-v3.css', 'trades.css',
    'journal-card.css', 'workspace-v4.css', 'polish-v5.css', 'goals.css', 'journal-session.css',
    'journal-page.css', 'trade-review.css', 'trades-page.css', 'analysis-widgets.css',
    'widget-enter.css', 'onboarding.css', 'widget-header.css', 'strategies-page.css',
    'trade-share.css', 'showcase.css', 'achievements.css', 'getting-started.css',
    'mistakes-page.css', 'day-overview.css', 'widget-settings.css'].map((f) => `css:${f}`),
  'meta:description', 'icon:favicon.png',
];

// Items that must be present now: the shell's own and what the shell cannot run without.
const HEAD_REQUIRED = ['css:vendor/fonts.css', 'js:desktop.js', 'js:dates.js', 'js:updater.js',
  'js:currency.js', 'base', 'meta:charset', 'meta:viewport', 'title', 'js:vendor/chart.umd.js',
  'style', 'css:dashboard.css', 'meta:description', 'icon:favicon.png'];

const BODY_SCRIPTS = [
  'overview/charts/equity_chart.js', 'overview/charts/daily_chart.js', 'overview/charts/weekly_chart.js',
  'overview/charts/monthly_chart.js', 'overview/calendar.js', 'insights.js', 'drawer.js', 'journal.js',
  'journal-quiz.js', 'app.js', 'dashboard.js', 'details.js', 'sidebar-layout.js', 'dashboard-filters.js',
  'dashboard-widgets.js', 'appearance.js', 'dashboard-layouts.js', 'trades.js', 'journal-card.js',
  'workspace-v4.js', 'importer.js', 'journal-workspace.js', 'day-notes.js', 'goals.js',
  'journal-summary.js', 'recap-flow.js', 'recap-card.js', 'journal-page.js', 'widget-resize.js',
  'widget-preview.js', 'trade-review.js', 'trades-page.js', 'strategies-page.js', 'trade-share.js',
  'showcase.js', 'achievements.js', 'mistakes-page.js', 'day-overview.js', 'analysis-widgets.js',
  'widget-header.js', 'stat-widgets.js', 'widget-enter.js', 'account-setup.js', 'tour.js',
  'onboarding.js', 'hints.js', 'layout-undo.js', 'getting-started.js', 'widget-settings.js',
].map((f) => `js:${f}`);
const BODY = ['div#app', 'div#drawer-overlay', 'div#day-drawer', ...BODY_SCRIPTS];

function attr(tag, name) {
  const m = new RegExp(`\\s${name}\\s*=\\s*"([^"]*)"`, 'i').exec(tag) || new RegExp(`\\s${name}(?=[\\s>/])`, 'i').exec(tag);
  return m ? (m[1] ?? '') : null;
}

// The page's own items in document order, named as in the lists above.
function items(html) {
  const out = [];
  const re = /<(link|script|base|meta|title|style|div)\b[^>]*>/gi;
  let m;
  while ((m = re.exec(html))) {
    const tag = m[0];
    const name = m[1].toLowerCase();
    if (name === 'script') {
      const src = attr(tag, 'src');
      out.push(src === null ? 'inline-script' : `js:${src}`);
    } else if (name === 'link') {
      const rel = attr(tag, 'rel');
      out.push(rel === 'icon' ? `icon:${attr(tag, 'href')}` : `css:${attr(tag, 'href')}`);
    } else if (name === 'meta') {
      if (attr(tag, 'charset') !== null) out.push('meta:charset');
      else out.push(`meta:${attr(tag, 'name')}`);
    } else if (name === 'div') {
      const id = attr(tag, 'id');
      if (id) out.push(`div#${id}`);
    } else {
      out.push(name);
    }
  }
  return out;
}

function assertInOrder(listed, full, where) {
  let at = -1;
  for (const item of listed) {
    const i = full.indexOf(item);
    assert.notEqual(i, -1, `${where}: ${item} has no place in the page order`);
    assert.ok(i > at, `${where}: ${item} is listed after ${full[at]}, but must come before it`);
    at = i;
  }
}

const html = fs.readFileSync(path.join(FRONTEND, 'index.html'), 'utf8');
const [headHtml, bodyHtml] = html.split(/<\/head>/i);

test('head lists its items in the page order, the shell\'s own all present', () => {
  const head = items(headHtml);
  assertInOrder(head, HEAD, 'head');
  for (const item of HEAD_REQUIRED) assert.ok(head.includes(item), `head misses ${item}`);
  assert.equal(head.filter((i) => i === 'style').length, 1, 'one inline style block');
  assert.match(headHtml, /<base target="_top">/);
  assert.match(headHtml, /<meta charset="UTF-8">/);
  assert.match(headHtml, /<meta name="viewport" content="width=device-width, initial-scale=1.0">/);
  assert.match(headHtml, /<title>Quillmark<\/title>/);
  assert.match(headHtml, /<meta name="description" content="Quillmark — your customizable trading workspace.">/);
});

test('body holds the drawing element, the drawer and the scripts in the page order', () => {
  const body = items(bodyHtml).filter((i) => !i.startsWith('div#') || BODY.includes(i));
  assertInOrder(body, BODY, 'body');
  for (const item of ['div#app', 'div#drawer-overlay', 'div#day-drawer', 'js:app.js']) {
    assert.ok(body.includes(item), `body misses ${item}`);
  }
  assert.match(bodyHtml, /<div id="drawer-overlay">/);
  assert.doesNotMatch(html, /\son[a-z]+\s*=/i, 'no inline handler');
  assert.match(bodyHtml, /id="drawer-content"/);
  assert.doesNotMatch(bodyHtml, /<script>/, 'no inline body script');
});

test('every listed file exists in the page or among the vendor files', () => {
  const vendor = JSON.parse(fs.readFileSync(path.join(FRONTEND, 'vendor-files.json'), 'utf8'));
  const files = items(html).filter((i) => /^(js|css|icon):/.test(i)).map((i) => i.replace(/^\w+:/, ''));
  for (const file of files) {
    assert.ok(fs.existsSync(path.join(FRONTEND, file)) || file in vendor, `${file} is missing`);
  }
});

test('the order check itself refuses swapped and unknown items', () => {
  assert.throws(() => assertInOrder(['js:dashboard.js', 'js:app.js'], BODY, 'body'), /must come before/);
  assert.throws(() => assertInOrder(['js:extra.js'], BODY, 'body'), /no place/);
});

// The page scripts share one global scope: a second top-level declaration of a name silently
// replaces the first script's function and breaks whatever called it. Wrappers reassign a
// global (`name = function …`), they never declare it again.
test('no two page scripts declare the same global', () => {
  const seen = new Map();
  const clashes = [];
  const scripts = fs.readdirSync(FRONTEND).filter((f) => f.endsWith('.js')).sort();
  for (const file of scripts) {
    const text = fs.readFileSync(path.join(FRONTEND, file), 'utf8');
    const names = new Set([...text.matchAll(/^(?:async )?(?:function\*? ?|var |let |const |class )([A-Za-z_$][\w$]*)/gm)].map((m) => m[1]));
    for (const name of names) {
      if (seen.has(name)) clashes.push(`${name}: ${seen.get(name)} and ${file}`);
      else seen.set(name, file);
    }
  }
  assert.deepEqual(clashes, []);
});
