// The window's page bridge. The window runs this file at document start in its own top-level
// pages as `(FILE)(settings)`, with settings {channel, token, bridgeOrigin}: the name of the
// script message handler, the per-run secret every message carries (only this closure knows
// it) and the origin of the raw-bytes scheme. It defines the one global the page uses to
// reach the native side, window.__QUILLMARK_BRIDGE__:
//   invoke(command, args)  promise of the reply value; rejects with the error text (a string)
//   listen(event, handler) promise of an unlisten function; handler gets {event, payload}
//   setZoom(factor)        zoom of the web view
// JSON commands travel through WebKit's script message handler with reply, a large JSON
// reply in pieces the page asks for one by one; a byte buffer as `args` goes as the body of a
// POST to the bridge scheme, and a reply of raw bytes is fetched from there by its one-time
// id. The native side hands events over by calling _emit.
function installQuillmarkBridge(settings) {
  'use strict';
  if (window.__QUILLMARK_BRIDGE__) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers[settings.channel];
  if (!channel) return;
  const token = settings.token;
  const base = settings.bridgeOrigin + '/' + token + '/';
  const listeners = new Map();
  let nextListener = 1;

  const asText = (e) => {
    if (typeof e === 'string') return e;
    if (e && typeof e.message === 'string') return e.message;
    return String(e);
  };
  const post = (message) => {
    message.token = token;
    return channel.postMessage(message).catch((e) => { throw asText(e); });
  };
  const isBytes = (v) => v instanceof ArrayBuffer || ArrayBuffer.isView(v) ||
    (typeof Blob !== 'undefined' && v instanceof Blob);

  // Replies of the bridge scheme: JSON text, raw bytes, or an error text with a failing status.
  const readResponse = async (response) => {
    if (!response.ok) throw await response.text();
    const type = response.headers.get('Content-Type') || '';
    if (type.startsWith('application/octet-stream')) return await response.arrayBuffer();
    return JSON.parse(await response.text());
  };
  const fetchBridge = (path, body) =>
    fetch(base + path, { method: 'POST', body, cache: 'no-store' })
      .then(readResponse, (e) => { throw asText(e); });

  const invoke = async (command, args) => {
    command = String(command);
    if (isBytes(args)) {
      const body = args instanceof Blob ? await args.arrayBuffer() : args;
      return fetchBridge('invoke/' + encodeURIComponent(command), body);
    }
    let text;
    try {
      text = JSON.stringify(args === undefined ? {} : args);
    } catch (e) {
      throw asText(e);
    }
    const reply = await post({ kind: 'invoke', command, args: text === undefined ? 'null' : text });
    if (reply[0] === 'error') throw reply[1];
    if (reply[0] === 'raw') return fetchBridge('reply/' + encodeURIComponent(reply[1]));
    if (reply[0] === 'parts') return readParts(reply[1], reply[2]);
    return JSON.parse(reply[1]);
  };

  // A large reply (an import preview) is an object holding one long array of rows, and comes
  // in pieces: the head up to the rows' opening bracket answers the call, pieces of whole rows
  // (a comma leading all but the first) follow, and the rest from the closing bracket ends it.
  // The next piece is asked for before this one's rows are parsed, so the native side sends
  // it meanwhile; the head and the rest then parse as the object with no rows, whose array
  // the rows take the place of.
  const rowsOf = (text) => JSON.parse('[' + (text.charAt(0) === ',' ? text.slice(1) : text) + ']');
  const withRows = (head, rows, rest) => {
    const value = JSON.parse(head + rest);
    const key = /"((?:[^"\\]|\\.)*)":\[$/.exec(head);
    if (key) value[JSON.parse('"' + key[1] + '"')] = [].concat(...rows);
    return value;
  };
  const readParts = async (id, head) => {
    const rows = [];
    let asked = post({ kind: 'part', id });
    for (;;) {
      const next = await asked;
      if (next[0] === 'error') throw next[1];
      if (next[0] === 'end') return withRows(head, rows, next[1]);
      asked = post({ kind: 'part', id });
      rows.push(rowsOf(next[1]));
    }
  };

  const listen = (event, handler) => {
    event = String(event);
    if (typeof handler !== 'function') return Promise.reject('listen needs a handler function');
    const id = nextListener++;
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, handler);
    return Promise.resolve(() => {
      const set = listeners.get(event);
      if (set) set.delete(id);
    });
  };

  const setZoom = (factor) => post({ kind: 'zoom', factor: Number(factor) }).then(() => undefined);

  // Called by the native side (evaluated in the page) for every event it sends. A handler
  // that throws does not keep the others from their event.
  const emit = (event, payload) => {
    const set = listeners.get(event);
    if (!set) return;
    for (const handler of Array.from(set.values())) {
      try {
        handler({ event, payload });
      } catch (e) {
        setTimeout(() => { throw e; });
      }
    }
  };

  const bridge = { invoke, listen, setZoom };
  Object.defineProperty(bridge, '_emit', { value: emit });
  Object.freeze(bridge);
  Object.defineProperty(window, '__QUILLMARK_BRIDGE__', { value: bridge, enumerable: false });
}
