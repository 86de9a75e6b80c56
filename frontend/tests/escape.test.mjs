import test from 'node:test';
import assert from 'node:assert/strict';
import vm from 'node:vm';
import { loadPage } from './page-env.mjs';

const HOSTILE = [
  '"><img src=x onerror=alert(1)>',
  "');alert(1)//",
  "\\');alert(1)//",
  '</script><script>alert(1)</script>',
  "O'Brien & \"Sons\" <b>",
  'line one\nline two\r\n\'end\'',
];

// What the HTML parser does to an attribute value before a script sees it.
function decodeAttribute(text) {
  return text.replace(/&(amp|lt|gt|quot|#39);/g, (_, name) => (
    { amp: '&', lt: '<', gt: '>', quot: '"', '#39': "'" }[name]));
}

function page() {
  return loadPage(['desktop.js', 'dates.js', 'updater.js', 'currency.js', 'app.js']);
}

test('escape helpers leave no markup character and decode back to the original', () => {
  const p = page();
  const escapers = { 'desktop.escape': p.run('desktop.escape'), escapeHtml: p.run('escapeHtml'), escapeAttr: p.run('escapeAttr') };
  for (const [name, escape] of Object.entries(escapers)) {
    for (const text of HOSTILE) {
      const out = escape(text);
      assert.doesNotMatch(out, /[<>"']/, `${name} ${text}`);
      assert.equal(decodeAttribute(out), text, `${name} ${text}`);
    }
  }
  const esc = p.run('desktop.escape');
  assert.equal(esc('<a href="x">'), '&lt;a href=&quot;x&quot;&gt;');
  assert.equal(esc(null), '');
  assert.equal(esc(undefined), '');
  assert.equal(esc(0), '0');
  assert.equal(esc(false), 'false');
  const escapeHtml = p.run('escapeHtml');
  for (const falsy of ['', 0, false, null, undefined]) assert.equal(escapeHtml(falsy), '', String(falsy));
  assert.equal(escapeHtml(12), '12');
});

test('escapeJs keeps a hostile name inside the text literal of an inline handler', () => {
  const p = page();
  const escapeJs = p.run('escapeJs');
  for (const name of HOSTILE) {
    const attribute = `pick('${escapeJs(name)}')`;
    assert.doesNotMatch(attribute.slice(6, -2), /["<>]/, name);
    // The browser decodes the attribute, then runs it as script.
    const picked = [];
    const ran = [];
    vm.runInNewContext(decodeAttribute(attribute), {
      pick: (value) => picked.push(value),
      alert: (value) => ran.push(value),
    });
    assert.deepEqual(picked, [name], name);
    assert.deepEqual(ran, [], name);
  }
  for (const falsy of ['', 0, false, null, undefined]) assert.equal(escapeJs(falsy), '', String(falsy));
});
