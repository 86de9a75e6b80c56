// Colour arithmetic, the stored appearance fields and the surface and text colours of each theme,
// run in a VM with a stand-in root element.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './page-env.mjs';

const SCRIPTS = ['desktop.js', 'dates.js', 'currency.js', 'app.js', 'dashboard.js', 'appearance.js'];

function page(prefs) {
  const storage = prefs === undefined ? {} : { 'quillmark.dashboard.v1': JSON.stringify(prefs) };
  const p = loadPage(SCRIPTS, { storage });
  // A root element with inline style properties and attributes, enough for the theme code.
  p.run(`document.documentElement = (function () {
    var props = {}; var attrs = {};
    return {
      style: { setProperty: function (k, v) { props[k] = String(v); }, removeProperty: function (k) { delete props[k]; },
        getPropertyValue: function (k) { return props[k] || ''; } },
      setAttribute: function (k, v) { attrs[k] = String(v); }, removeAttribute: function (k) { delete attrs[k]; },
      getAttribute: function (k) { return k in attrs ? attrs[k] : null; }, hasAttribute: function (k) { return k in attrs; },
      toggleAttribute: function (k, on) { if (on) attrs[k] = ''; else delete attrs[k]; return !!on; },
      props: props, attrs: attrs,
    };
  })();`);
  return p;
}

test('colour arithmetic', () => {
  const p = page();
  const near = (a, b) => assert.ok(Math.abs(a - b) < 1e-4, `${a} ≠ ${b}`);
  near(p.call('relLum', '#ffffff'), 1);
  near(p.call('relLum', '#000000'), 0);
  near(p.call('relLum', '#808080'), 0.21586);
  assert.equal(p.call('relLum', '#fff'), 0, 'three digits are not a colour');
  assert.equal(p.call('relLum', 'red'), 0);
  near(p.call('contrastRatio', '#000000', '#ffffff'), 21);
  near(p.call('contrastRatio', '#ffffff', '#000000'), 21);
  for (const [colour, ink] of [['#ffffff', '#10161f'], ['#9bc9ee', '#10161f'], ['#397caf', '#ffffff'], ['#000000', '#ffffff'], ['bad', '#ffffff']]) {
    assert.equal(p.call('inkOn', colour), ink, colour);
  }
  assert.equal(p.call('mixHex', '#ffffff', '#000000', 0.5), '#808080');
  assert.equal(p.call('mixHex', '#ff0000', '#0000ff', 0.25), '#4000bf');
  assert.equal(p.call('mixHex', '#12345', '#0000ff', 0.5), '#0000ff', 'an invalid colour gives b');
  assert.equal(p.call('darkenHex', '#15803d'), '#116631');
  assert.equal(p.call('darkenHex', '#ffffff', 0.5), '#808080');
  assert.equal(p.call('darkenHex', 'nope'), 'nope');
  for (const [h, s, l, hex] of [[0, 1, 0.5, '#ff0000'], [120, 1, 0.5, '#00ff00'], [240, 1, 0.5, '#0000ff'], [60, 1, 0.25, '#808000'],
    [0, 0, 1, '#ffffff'], [360, 1, 0.5, '#ff0000'], [210, 0.5, 0.4, '#336699']]) {
    assert.equal(p.call('hslToHex', h, s, l), hex, `${h} ${s} ${l}`);
  }
  const hsl = p.call('hexToHsl', '#336699');
  assert.deepEqual([Math.round(hsl.h), Math.round(hsl.s * 100), Math.round(hsl.l * 100)], [210, 50, 40]);
  assert.equal(p.call('pairTooAlike', '#00ff00', '#10f010'), true);
  assert.equal(p.call('pairTooAlike', '#4ade80', '#f87171'), false);
  assert.equal(p.call('contrastLine', '#ffffff', '#000000'), '✓ Readable on your theme (21.0:1)');
  assert.equal(p.call('contrastLine', '#666666', '#000000'), 'Readable for large figures only (3.7:1)');
  assert.equal(p.call('contrastLine', '#222222', '#000000').startsWith('⚠ Low contrast on your theme ('), true);
});

test('stored appearance fields load valid or fall back', () => {
  const cases = [
    [{ accent: 'custom', accentCustom: '#12345' }, { accent: null }],
    [{ accent: 'custom', accentCustom: '#12345A' }, { accent: 'custom' }],
    [{ accent: 'ice' }, { accent: null }],
    [{ accent: 'gold' }, { accent: 'gold' }],
    [{ font: 'comic', scale: 1.5 }, { font: 'outfit', scale: 1 }],
    [{ font: 'mono', scale: 1.25 }, { font: 'mono', scale: 1.25 }],
    [{ pnlPreset: 'custom', pnlCustom: { pos: '#00ff00' } }, { pnlPreset: 'theme' }],
    [{ pnlPreset: 'neon' }, { pnlPreset: 'theme' }],
    [{ backdrop: 'beach', backdropDim: 95, backdropBlur: 14, glassBlur: 0 }, { backdrop: null, backdropDim: null, backdropBlur: 10, glassBlur: null }],
    [{ backdrop: 'aurora', backdropDim: '50', backdropBlur: -3, glassBlur: 4 }, { backdrop: 'aurora', backdropDim: null, backdropBlur: 0, glassBlur: 4 }],
    [{ backdropDim: 45.5, backdropBlur: 'x' }, { backdropDim: null, backdropBlur: 0 }],
    [{ backdropDim: 90 }, { backdropDim: 90 }],
  ];
  for (const [stored, expected] of cases) {
    const p = page({ version: 2, ...stored, pnlColors: {}, glassOpacity: 0.4 });
    const got = JSON.parse(p.run('JSON.stringify(prefs)'));
    for (const [key, value] of Object.entries(expected)) assert.deepEqual(got[key], value, `${JSON.stringify(stored)} → ${key}`);
    assert.equal('pnlColors' in got, false);
    assert.equal('glassOpacity' in got, false);
  }
});

test('theme surfaces: plain themes stay plain, the others take their own accent whatever the chosen one', () => {
  const daylight = page({ version: 2, preset: 'daylight' });
  daylight.call('applyTheme');
  const d = daylight.run('document.documentElement.props');
  assert.deepEqual([d['--bg-card'], d['--bg-elevated'], d['--bg-card-hover'], d['--solid-tint']], ['#ffffff', '#e7edf5', '#eef3f9', '#ffffff']);
  assert.equal(d['--accent'], '#397caf');
  assert.equal(daylight.run('document.documentElement.attrs')['data-theme'], 'light');

  const ember = page({ version: 2, preset: 'ember', accent: 'blue' });
  ember.call('applyTheme');
  const e = ember.run('document.documentElement.props');
  const raised = ember.call('mixHex', '#f2a65a', '#1d1510', 0.13);
  assert.equal(e['--bg-card'], raised);
  assert.equal(e['--bg-elevated'], raised);
  assert.equal(e['--bg-card-hover'], ember.call('mixHex', '#f2a65a', '#18110d', 0.13));
  assert.equal(e['--solid-tint'], '#f2a65a');
  assert.equal(e['--accent'], '#9bc9ee', 'the chosen accent still colours buttons');
});

test('gain and loss colours: chosen pairs, light glass and the custom accent', () => {
  const classic = page({ version: 2, preset: 'daylight', pnlPreset: 'classic' });
  classic.run("document.documentElement.setAttribute('data-glass', '')");
  classic.call('applyTheme');
  const c = classic.run('document.documentElement.props');
  assert.equal(c['--green'], '#116631');
  assert.equal(c['--red'], classic.call('darkenHex', '#b91c1c'));
  assert.equal(c['--green-soft'], '#1166310c');
  assert.equal(c['--green-border'], '#11663130');
  assert.equal(c['--accent'], classic.call('darkenHex', '#397caf'));

  const plain = page({ version: 2, preset: 'midnight' });
  plain.call('applyTheme');
  const m = plain.run('document.documentElement.props');
  assert.equal('--green' in m, false, 'no pair and no light glass leave the sheet colours');

  const glassOnly = page({ version: 2, preset: 'sage' });
  glassOnly.run("document.documentElement.setAttribute('data-glass', '')");
  glassOnly.call('applyTheme');
  const g = glassOnly.run('document.documentElement.props');
  assert.equal(g['--green'], glassOnly.call('darkenHex', '#167b58'));
  assert.equal('--green-soft' in g, false, 'soft forms come only with a chosen pair');

  const custom = page({ version: 2, preset: 'midnight', accent: 'custom', accentCustom: '#FFCC00' });
  assert.deepEqual(JSON.parse(custom.run('JSON.stringify(themeAccent())')), { accent: '#ffcc00', ink: '#10161f' });
  assert.deepEqual(JSON.parse(custom.run("JSON.stringify(pnlPair('colourblind', true))")), { pos: '#1d64c2', neg: '#c2410c' });
});

test('picture types are told by their first bytes', () => {
  const p = page();
  const riff = [0x52, 0x49, 0x46, 0x46, 1, 2, 3, 4, 0x57, 0x45, 0x42, 0x50];
  for (const [bytes, type] of [[[0x89, 0x50, 0x4e, 0x47, 13], 'image/png'], [[0xff, 0xd8, 0xff, 0xe0], 'image/jpeg'],
    [[0x47, 0x49, 0x46, 0x38, 0x39], 'image/gif'], [riff, 'image/webp'], [riff.slice(0, 11), null],
    [[0x52, 0x49, 0x46, 0x46, 0, 0, 0, 0, 0x57, 0x41, 0x56, 0x45], null], [[0x48, 0x65, 0x6c], null], [[], null]]) {
    assert.equal(p.call('sniffImageType', new Uint8Array(bytes)), type, JSON.stringify(bytes));
  }
});

test('the feedback address check and counter', () => {
  const p = page();
  for (const [address, ok] of [['a&b\'c@example.io', true], ['  me@site.org  ', true], ['a@b', false], ['@b.c', false],
    ['a@.c', false], ['a@b.', false], ['a b@c.d', false], ['a@b@c.d', false], ['<a>@b.c', false], ['"a"@b.c', false], ['', false]]) {
    assert.equal(p.call('feedbackEmailValid', address), ok, address);
  }
  assert.equal(p.call('feedbackCounterText', 1234), '1,234 / 5,000');
  assert.equal(p.call('feedbackCounterText', 0), '0 / 5,000');
});
