// The two page bridges of frontend/bridge/, run as their shells run them, against fake
// native sides: the window's WebKit message handler and bridge scheme, and the browser
// host's HTTP endpoints and event stream.
import test from 'node:test';
import assert from 'node:assert/strict';
import vm from 'node:vm';
import fs from 'node:fs';
import path from 'node:path';
import { FRONTEND, settle } from './page-env.mjs';

const source = (name) => fs.readFileSync(path.join(FRONTEND, 'bridge', name), 'utf8');

// A Response-like answer of the fake servers.
function response(status, body, headers = {}) {
  const lower = Object.fromEntries(Object.entries(headers).map(([k, v]) => [k.toLowerCase(), v]));
  return {
    ok: status >= 200 && status < 300,
    status,
    headers: { get: (name) => lower[name.toLowerCase()] ?? null },
    text: async () => body,
    arrayBuffer: async () => new TextEncoder().encode(body).buffer,
  };
}

// ---- The window's bridge --------------------------------------------------------------

const SETTINGS = { channel: 'quillmark', token: 'tok-123', bridgeOrigin: 'ipc://localhost' };

// Runs window.js as the window does: `(FILE)(settings)` at document start. `reply(message)`
// answers each posted message (a value, or a thrown error text); `serve(url, init)` answers
// each fetch to the bridge scheme.
function loadWindow({ reply = () => ['ok', 'null'], serve = () => response(200, 'null'), withChannel = true } = {}) {
  const posted = [];
  const fetched = [];
  const timers = [];
  const window = { setTimeout: (fn) => timers.push(fn), console, Blob };
  if (withChannel) {
    window.webkit = {
      messageHandlers: {
        [SETTINGS.channel]: {
          postMessage(message) {
            posted.push(JSON.parse(JSON.stringify(message)));
            try {
              return Promise.resolve(reply(message));
            } catch (e) {
              return Promise.reject(e);
            }
          },
        },
      },
    };
  }
  window.fetch = async (url, init) => {
    fetched.push({ url, method: init.method, body: init.body });
    return serve(url, init);
  };
  window.window = window;
  const context = vm.createContext(window);
  vm.runInContext(`(\n${source('window.js')}\n)(${JSON.stringify(SETTINGS)});`, context, { filename: 'window.js' });
  return { bridge: window.__QUILLMARK_BRIDGE__, posted, fetched, timers, run: (code) => vm.runInContext(code, context) };
}

test('window bridge: JSON commands go through the message handler with the token', async () => {
  const replies = {
    app_version: ['ok', '"0.9.8"'],
    dashboard: ['ok', '{"trades":[1,2]}'],
    busy: ['error', 'Database is busy'],
  };
  const page = loadWindow({ reply: (m) => replies[m.command] });
  assert.equal(await page.bridge.invoke('app_version'), '0.9.8');
  assert.equal(JSON.stringify(await page.bridge.invoke('dashboard', { accountId: 'a' })), '{"trades":[1,2]}');
  await assert.rejects(page.bridge.invoke('busy', {}), (e) => e === 'Database is busy');
  assert.deepEqual(page.posted, [
    { kind: 'invoke', command: 'app_version', args: '{}', token: 'tok-123' },
    { kind: 'invoke', command: 'dashboard', args: '{"accountId":"a"}', token: 'tok-123' },
    { kind: 'invoke', command: 'busy', args: '{}', token: 'tok-123' },
  ]);
});

// A reply in pieces as the native side cuts it: the head up to the rows' bracket, rows (a
// comma leading all but the first piece), and the rest from the closing bracket.
const PIECES = ['{"q\\"":"a\\"","trades":[', '{"n":"Café ✓"},{"n":2}', ',{"n":3}', ',{"n":[4]}', '],"after":{"x":[]}}'];
const WHOLE = JSON.parse(PIECES.join(''));

test('window bridge: a reply in pieces is asked for piece by piece and parsed as the whole', async () => {
  const answers = [['part', PIECES[1]], ['part', PIECES[2]], ['part', PIECES[3]], ['end', PIECES[4]]];
  const page = loadWindow({
    reply: (m) => (m.kind === 'invoke' ? ['parts', 'r-1', PIECES[0]] : m.id === 'r-1' ? answers.shift() : ['error', 'no']),
  });
  const value = await page.bridge.invoke('import_preview', { csvText: 'x' });
  assert.deepEqual(JSON.parse(JSON.stringify(value)), WHOLE);
  assert.deepEqual(Object.keys(value), ['q"', 'trades', 'after']);
  assert.deepEqual(page.posted.slice(1), Array(4).fill({ kind: 'part', id: 'r-1', token: 'tok-123' }));

  // A reply broken off after its first pieces rejects with the native side's text.
  const broken = [['part', PIECES[1]], ['error', 'Out of memory']];
  const again = loadWindow({ reply: (m) => (m.kind === 'invoke' ? ['parts', 'r-2', PIECES[0]] : broken.shift()) });
  await assert.rejects(again.bridge.invoke('import_preview', {}), (e) => e === 'Out of memory');
});

test('window bridge: failures reject with a text, whatever the native side threw', async () => {
  const cases = [
    // what the message handler does, the rejection the page sees
    [() => { throw 'plain text'; }, 'plain text'],
    [() => { throw new Error('Refused: the bridge answers only the application\'s own page'); },
      'Refused: the bridge answers only the application\'s own page'],
    [() => { throw { code: 7 }; }, '[object Object]'],
  ];
  for (const [reply, text] of cases) {
    const page = loadWindow({ reply });
    await assert.rejects(page.bridge.invoke('x', {}), (e) => e === text, text);
  }
  // Arguments that cannot be written as JSON never reach the native side.
  const page = loadWindow();
  const cyclic = page.run('const o = {}; o.self = o; o');
  await assert.rejects(page.bridge.invoke('x', cyclic), (e) => typeof e === 'string' && /circular/i.test(e));
  assert.deepEqual(page.posted, []);
});

test('window bridge: raw bytes travel through the bridge scheme both ways', async () => {
  const page = loadWindow({
    reply: (m) => (m.command === 'read_trade_screenshot' ? ['raw', 'r 1'] : ['ok', 'null']),
    serve: (url) => {
      if (url.endsWith('/reply/r%201')) return response(200, 'PNG', { 'Content-Type': 'application/octet-stream' });
      if (url.endsWith('/invoke/stage_backup')) return response(200, '{"success":true}', { 'Content-Type': 'application/json' });
      return response(500, 'Only raw replies are fetched');
    },
  });
  const image = await page.bridge.invoke('read_trade_screenshot', { id: 'i' });
  assert.equal(new TextDecoder().decode(image), 'PNG');
  const bytes = page.run('new Uint8Array([80, 75, 3, 4])');
  assert.equal(JSON.stringify(await page.bridge.invoke('stage_backup', bytes)), '{"success":true}');
  await assert.rejects(page.bridge.invoke('other', page.run('new ArrayBuffer(2)')), (e) => e === 'Only raw replies are fetched');
  assert.deepEqual(page.fetched.map((f) => [f.url, f.method]), [
    ['ipc://localhost/tok-123/reply/r%201', 'POST'],
    ['ipc://localhost/tok-123/invoke/stage_backup', 'POST'],
    ['ipc://localhost/tok-123/invoke/other', 'POST'],
  ]);
  assert.equal(page.fetched[1].body, bytes);
});

test('window bridge: events reach the listeners of their name until unlistened', async () => {
  const page = loadWindow();
  const seen = [];
  const stop = await page.bridge.listen('update-progress', (e) => seen.push(['a', e]));
  await page.bridge.listen('update-progress', () => { throw new Error('a faulty handler'); });
  await page.bridge.listen('update-progress', (e) => seen.push(['c', e.payload.downloaded]));
  await page.bridge.listen('other', () => seen.push(['other']));
  page.bridge._emit('update-progress', { downloaded: 1000, total: null });
  stop();
  page.bridge._emit('update-progress', { downloaded: 3000, total: null });
  page.bridge._emit('nobody-listens', {});
  // A throwing handler is reported later, on its own: the others still get the event.
  const thrown = [];
  for (const fn of page.timers) {
    try { fn(); } catch (e) { thrown.push(e.message); }
  }
  assert.deepEqual(JSON.parse(JSON.stringify(seen)), [
    ['a', { event: 'update-progress', payload: { downloaded: 1000, total: null } }],
    ['c', 1000],
    ['c', 3000],
  ]);
  assert.deepEqual(thrown, ['a faulty handler', 'a faulty handler']);
  await assert.rejects(page.bridge.listen('x', 'not a function'), (e) => e === 'listen needs a handler function');
});

test('window bridge: setZoom, a frozen global that hides the token, and no bridge without the handler', async () => {
  const page = loadWindow();
  assert.equal(await page.bridge.setZoom('1.25'), undefined);
  assert.deepEqual(page.posted, [{ kind: 'zoom', factor: 1.25, token: 'tok-123' }]);
  assert.ok(Object.isFrozen(page.bridge));
  assert.deepEqual(Object.keys(page.bridge).sort(), ['invoke', 'listen', 'setZoom']);
  assert.equal(JSON.stringify(page.bridge).includes('tok-123'), false);
  assert.equal(page.run('Object.keys(window).includes("__QUILLMARK_BRIDGE__")'), false);
  assert.equal(loadWindow({ withChannel: false }).bridge, undefined);
});

// ---- The browser host's bridge --------------------------------------------------------

// Runs browser-host.js as the host serves it, with fetch and EventSource faked.
function loadHost(serve) {
  const fetched = [];
  const sources = [];
  class FakeEventSource {
    constructor(url) {
      this.url = url;
      this.listeners = {};
      sources.push(this);
    }
    addEventListener(type, fn) { (this.listeners[type] = this.listeners[type] || []).push(fn); }
    fire(type) { for (const fn of this.listeners[type] || []) fn({}); this.listeners[type] = []; }
  }
  const style = {};
  const window = {
    setTimeout,
    console,
    Blob,
    TextDecoder,
    EventSource: FakeEventSource,
    document: { documentElement: { style } },
    fetch: async (url, init) => {
      fetched.push({ url, ...init });
      return serve(url, init);
    },
  };
  window.window = window;
  const context = vm.createContext(window);
  vm.runInContext(source('browser-host.js'), context, { filename: 'browser-host.js' });
  return { bridge: window.__QUILLMARK_BRIDGE__, fetched, sources, style, run: (code) => vm.runInContext(code, context) };
}

test('host bridge: invoke posts JSON or raw bytes and reads the reply kind', async () => {
  const replies = {
    '/__bridge/invoke/app_version': response(200, '"0.9.8"', { 'X-Quillmark-Reply': 'json' }),
    '/__bridge/invoke/pick_backdrop_image': response(200, 'GIF89a', { 'X-Quillmark-Reply': 'bytes' }),
    '/__bridge/invoke/busy': response(200, 'Database is busy', { 'X-Quillmark-Reply': 'error' }),
    '/__bridge/invoke/refused': response(403, '', {}),
    '/__bridge/invoke/a%2Fb%20c': response(200, 'null', { 'X-Quillmark-Reply': 'json' }),
  };
  const page = loadHost((url) => {
    if (url === '/__bridge/invoke/offline') throw new Error('Failed to fetch');
    return replies[url];
  });
  assert.equal(await page.bridge.invoke('app_version'), '0.9.8');
  assert.equal(new TextDecoder().decode(await page.bridge.invoke('pick_backdrop_image', {})), 'GIF89a');
  await assert.rejects(page.bridge.invoke('busy', {}), (e) => e === 'Database is busy');
  await assert.rejects(page.bridge.invoke('refused', {}), (e) => e === 'Request failed with status 403');
  // No answer at all is marked, so an install can tell the restart from a refusal.
  await assert.rejects(page.bridge.invoke('offline', {}), (e) => e.message === 'Failed to fetch' && e.connectionLost === true);
  assert.equal(await page.bridge.invoke('a/b c', { n: 1 }), null);
  const bytes = page.run('new Uint8Array([1, 2, 3])');
  await page.bridge.invoke('app_version', bytes);

  const sent = page.fetched.map((f) => [f.url, f.headers['Content-Type'], f.body]);
  assert.deepEqual(sent.slice(0, 2), [
    ['/__bridge/invoke/app_version', 'application/json', '{}'],
    ['/__bridge/invoke/pick_backdrop_image', 'application/json', '{}'],
  ]);
  assert.deepEqual(sent[5], ['/__bridge/invoke/a%2Fb%20c', 'application/json', '{"n":1}']);
  assert.deepEqual(sent[6], ['/__bridge/invoke/app_version', 'application/octet-stream', bytes]);
  assert.ok(page.fetched.every((f) => f.method === 'POST' && f.credentials === 'same-origin'));
});

// The host's frames of PIECES (h, r..., t), cut into chunks at awkward places: inside frame
// headers and inside multi-byte characters.
function framedResponse(pieces, { cut = 5, drop = 0 } = {}) {
  const encoder = new TextEncoder();
  const kinds = pieces.map((_, i) => (i === 0 ? 'h' : i === pieces.length - 1 ? 't' : 'r'));
  const bytes = Buffer.concat(pieces.map((p, i) => {
    const text = encoder.encode(p);
    return Buffer.concat([encoder.encode(kinds[i] + text.length + '\n'), text]);
  }));
  const sent = bytes.subarray(0, bytes.length - drop);
  const body = new ReadableStream({
    start(controller) {
      for (let at = 0; at < sent.length; at += cut) controller.enqueue(new Uint8Array(sent.subarray(at, at + cut)));
      controller.close();
    },
  });
  return { ok: true, status: 200, headers: { get: (n) => (n.toLowerCase() === 'x-quillmark-reply' ? 'json-frames' : null) }, body };
}

test('host bridge: a reply in frames is parsed piece by piece as the whole, and a cut one rejects', async () => {
  for (const cut of [1, 3, 7, 1000]) {
    const page = loadHost(() => framedResponse(PIECES, { cut }));
    const value = await page.bridge.invoke('import_preview', {});
    assert.deepEqual(JSON.parse(JSON.stringify(value)), WHOLE, 'chunks of ' + cut);
    assert.deepEqual(Object.keys(value), ['q"', 'trades', 'after']);
  }
  const cutShort = loadHost(() => framedResponse(PIECES, { drop: 4 }));
  await assert.rejects(cutShort.bridge.invoke('import_preview', {}), /broke off/);
});

test('host bridge: an import-sized argument goes as a Blob of the same JSON, a reply decodes as UTF-8', async () => {
  const page = loadHost(() => response(200, '{"name":"Café ✓","rows":[1]}', { 'X-Quillmark-Reply': 'json' }));
  const csvText = 'Instrument,Action\n' + 'ES 03-25,Buy "é"\n'.repeat(70000);
  const reply = await page.bridge.invoke('import_preview', { csvText });
  assert.equal(JSON.stringify(reply), '{"name":"Café ✓","rows":[1]}');
  await page.bridge.invoke('app_version', { small: 'x' });
  const [large, small] = page.fetched;
  assert.ok(large.body instanceof Blob);
  assert.equal(large.headers['Content-Type'], 'application/json');
  assert.equal(await large.body.text(), JSON.stringify({ csvText }));
  assert.equal(small.body, '{"small":"x"}');
});

test('host bridge: a long text among the arguments is sent in escaped pieces, the same JSON byte for byte', async () => {
  const page = loadHost(() => response(200, 'null', { 'X-Quillmark-Reply': 'json' }));
  // Seven code units a round, so the pieces' edges fall inside surrogate pairs and escapes.
  const awkward = 'é😀"\\\n\u0001'.repeat(160000);
  const cases = [
    { csvText: awkward, mapping: null, accountId: 'acc-1', commissions: { ES: 1.5 }, skip: undefined, when: new Date(0) },
    { a: 1, csvText: 'x'.repeat((1 << 20) + 1), b: awkward.slice(0, 900), list: [undefined, () => 1] },
    { first: awkward, second: '\ud800' + 'y'.repeat(1 << 20) + '\udfff', fn: () => 1 },
    { ['__proto__']: { p: 1 }, text: awkward },
  ];
  assert.deepEqual(Object.keys(cases[3]), ['__proto__', 'text']);
  for (const args of cases) {
    await page.bridge.invoke('import_preview', args);
    const sent = page.fetched.at(-1).body;
    assert.ok(sent instanceof Blob);
    assert.equal(await sent.text(), JSON.stringify(args), Object.keys(args).join());
  }
  // A class instance, an array or a short text goes through JSON.stringify as ever.
  class Args { constructor() { this.csvText = awkward; } toJSON() { return { n: 1 }; } }
  await page.bridge.invoke('x', new Args());
  assert.equal(page.fetched.at(-1).body, '{"n":1}');
  await page.bridge.invoke('x', [awkward.slice(0, 7)]);
  assert.equal(page.fetched.at(-1).body, JSON.stringify([awkward.slice(0, 7)]));
});

test('host bridge: one event stream, listeners ready once it is open, bad data ignored', async () => {
  const page = loadHost(() => response(200, 'null', { 'X-Quillmark-Reply': 'json' }));
  const seen = [];
  let ready = false;
  const first = page.bridge.listen('update-progress', (e) => seen.push(e)).then((stop) => { ready = true; return stop; });
  const second = page.bridge.listen('other', (e) => seen.push(e));
  assert.equal(page.sources.length, 1);
  assert.equal(page.sources[0].url, '/__bridge/events');
  await settle();
  assert.equal(ready, false, 'not ready before the stream is open');
  page.sources[0].fire('open');
  const stop = await first;
  await second;

  const source = page.sources[0];
  source.onmessage({ data: '{"event":"update-progress","payload":{"downloaded":1}}' });
  source.onmessage({ data: 'not json' });
  source.onmessage({ data: '{"event":"unknown","payload":1}' });
  stop();
  source.onmessage({ data: '{"event":"update-progress","payload":{"downloaded":2}}' });
  source.onmessage({ data: '{"event":"other","payload":null}' });
  assert.deepEqual(JSON.parse(JSON.stringify(seen)), [
    { event: 'update-progress', payload: { downloaded: 1 } },
    { event: 'other', payload: null },
  ]);

  // A stream that cannot connect does not leave the caller waiting.
  const offline = loadHost(() => response(200, 'null'));
  const waiting = offline.bridge.listen('x', () => {});
  offline.sources[0].fire('error');
  assert.equal(typeof (await waiting), 'function');
});

test('host bridge: setZoom zooms the document and the global is fixed', async () => {
  const page = loadHost(() => response(200, 'null'));
  await page.bridge.setZoom(1.5);
  assert.equal(page.style.zoom, '1.5');
  assert.ok(Object.isFrozen(page.bridge));
  assert.throws(() => page.run('"use strict"; window.__QUILLMARK_BRIDGE__ = null'), /read only/);
  // A second run of the script keeps the first bridge.
  const before = page.bridge;
  page.run(source('browser-host.js'));
  assert.equal(page.run('window.__QUILLMARK_BRIDGE__'), before);
});
