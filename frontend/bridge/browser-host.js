// The browser host's page bridge: the same window.__QUILLMARK_BRIDGE__ as the window's
// (invoke, listen, setZoom) over plain HTTP on the host's own origin. The host puts this
// file first in <head> of every page it serves, so it exists before any page script runs.
//   invoke  POST /__bridge/invoke/COMMAND with JSON, or raw bytes as
//           application/octet-stream; the X-Quillmark-Reply header says json, bytes or error
//   listen  one EventSource on /__bridge/events, opened on the first listen
//   setZoom the document's zoom
// The per-run token travels in the host's HttpOnly cookie; this script never sees it.
(function () {
  'use strict';
  if (window.__QUILLMARK_BRIDGE__) return;
  function isRaw(v) {
    return v instanceof ArrayBuffer || ArrayBuffer.isView(v) || (typeof Blob !== 'undefined' && v instanceof Blob);
  }
  // Arguments past this many characters (an import file) go as a Blob. Chromium copies a
  // string or buffer body across to its network process before the request even connects,
  // seconds for tens of megabytes; a Blob's bytes are already there.
  var LARGE_ARGUMENTS = 1 << 20;
  // A file's text is escaped this many characters at a time. One JSON.stringify of the
  // whole arguments builds a string as large as the file, and the Blob then copies it again;
  // small pieces reuse the same memory and cost a third as long for a 20 MB file.
  var TEXT_SLICE = 1 << 16;
  function pushEscaped(parts, text) {
    parts.push('"');
    for (var at = 0; at < text.length;) {
      var end = Math.min(at + TEXT_SLICE, text.length);
      // A surrogate pair stays in one piece, so it is written as it is, never as two escapes.
      var unit = text.charCodeAt(end - 1);
      if (end < text.length && unit >= 0xD800 && unit <= 0xDBFF) end--;
      var json = JSON.stringify(text.slice(at, end));
      parts.push(json.slice(1, json.length - 1));
      at = end;
    }
    parts.push('"');
  }
  // The JSON of the arguments as Blob parts when a plain object holds a long text (an import
  // file); the same bytes JSON.stringify would give. Null for anything else.
  function largeParts(args) {
    if (!args || typeof args !== 'object' || Array.isArray(args) || typeof args.toJSON === 'function') return null;
    var proto = Object.getPrototypeOf(args);
    if (proto !== null && Object.getPrototypeOf(proto) !== null) return null;
    var keys = Object.keys(args);
    var values = keys.map(function (key) { return args[key]; });
    var large = values.some(function (v) { return typeof v === 'string' && v.length > LARGE_ARGUMENTS; });
    if (!large) return null;
    var parts = ['{'];
    var members = 0;
    keys.forEach(function (key, i) {
      var value = values[i];
      if (typeof value === 'string' && value.length > LARGE_ARGUMENTS) {
        parts.push((members++ ? ',' : '') + JSON.stringify(key) + ':');
        pushEscaped(parts, value);
        return;
      }
      // One member as JSON.stringify writes it inside its object ("" when it is left out).
      var one = Object.create(null);
      one[key] = value;
      var member = JSON.stringify(one);
      if (member.length > 2) parts.push((members++ ? ',' : '') + member.slice(1, member.length - 1));
    });
    parts.push('}');
    return parts;
  }
  // JSON replies are read as bytes and decoded here: Chromium's text() decodes as the reply
  // arrives and slows the whole transfer, several seconds for a large import preview.
  var utf8 = new TextDecoder();
  // A large JSON reply (an import preview) is an object holding one long array of rows, sent
  // in pieces as the host writes it: the head up to the rows' opening bracket, pieces of
  // whole rows (a comma leading all but the first), and the rest from the closing bracket.
  // The rows are parsed piece by piece while the others are still on their way; the head and
  // the rest then parse as the object with no rows, whose array the rows take the place of.
  function rowsOf(text) {
    return JSON.parse('[' + (text.charAt(0) === ',' ? text.slice(1) : text) + ']');
  }
  function withRows(head, rows, rest) {
    var value = JSON.parse(head + rest);
    var key = /"((?:[^"\\]|\\.)*)":\[$/.exec(head);
    if (key) value[JSON.parse('"' + key[1] + '"')] = [].concat.apply([], rows);
    return value;
  }
  // The host's frames: a letter (h head, r rows, t the rest), the text's length in bytes, a
  // line break, the text.
  function readFrames(body) {
    var reader = body.getReader();
    var chunks = [];
    var held = 0;
    var head = null;
    var rows = [];
    var value;
    var ended = false;
    function take(n) {
      held -= n;
      if (chunks[0].length >= n) {
        var whole = chunks[0].subarray(0, n);
        if (whole.length === chunks[0].length) chunks.shift();
        else chunks[0] = chunks[0].subarray(n);
        return whole;
      }
      var out = new Uint8Array(n);
      for (var at = 0; at < n;) {
        var chunk = chunks[0];
        var used = Math.min(chunk.length, n - at);
        out.set(chunk.subarray(0, used), at);
        at += used;
        if (used === chunk.length) chunks.shift();
        else chunks[0] = chunk.subarray(used);
      }
      return out;
    }
    // The next whole frame in hand, or null.
    function nextFrame() {
      if (!held) return null;
      var line = chunks[0].indexOf(10);
      // A header split between chunks is joined first.
      while (line < 0 && chunks.length > 1) {
        var joined = new Uint8Array(chunks[0].length + chunks[1].length);
        joined.set(chunks[0]);
        joined.set(chunks[1], chunks[0].length);
        chunks.splice(0, 2, joined);
        line = joined.indexOf(10);
      }
      if (line < 0) return null;
      var header = utf8.decode(chunks[0].subarray(0, line));
      var length = Number(header.slice(1));
      if (held < line + 1 + length) return null;
      take(line + 1);
      return { kind: header.charAt(0), text: utf8.decode(take(length)) };
    }
    function next() {
      return reader.read().then(function (step) {
        if (!step.done) {
          chunks.push(step.value);
          held += step.value.length;
        }
        for (var frame = nextFrame(); frame; frame = nextFrame()) {
          if (ended) throw new Error('The reply came in an unknown form');
          if (frame.kind === 'h') head = frame.text;
          else if (frame.kind === 'r') rows.push(rowsOf(frame.text));
          else if (frame.kind === 't' && head !== null) {
            value = withRows(head, rows, frame.text);
            ended = true;
          } else throw new Error('The reply came in an unknown form');
        }
        // The reply is read to its end, so the request finishes rather than being cut off.
        if (step.done) {
          if (!ended || held) throw new Error('The reply broke off');
          return value;
        }
        return next();
      });
    }
    return next();
  }
  function invoke(command, args) {
    var raw = isRaw(args);
    var parts = raw ? null : largeParts(args);
    var body = raw ? args : parts ? new Blob(parts) : JSON.stringify(args === undefined ? {} : args);
    if (typeof body === 'string' && body.length > LARGE_ARGUMENTS) body = new Blob([body]);
    return fetch('/__bridge/invoke/' + encodeURIComponent(String(command)), {
      method: 'POST',
      credentials: 'same-origin',
      headers: { 'Content-Type': raw ? 'application/octet-stream' : 'application/json' },
      body: body
    }).then(function (response) {
      var kind = response.headers.get('X-Quillmark-Reply');
      if (kind === 'bytes') return response.arrayBuffer();
      if (kind === 'json-frames') return readFrames(response.body);
      if (kind === 'json') return response.arrayBuffer().then(function (bytes) { return JSON.parse(utf8.decode(bytes)); });
      return response.text().then(function (text) {
        throw text || ('Request failed with status ' + response.status);
      });
    }, function (err) {
      // No answer at all: the host is gone (it may be restarting into an update).
      var lost = new Error(String(err && err.message ? err.message : err));
      lost.connectionLost = true;
      throw lost;
    });
  }
  var source = null;
  var connected = null;
  var handlers = {};
  var nextId = 1;
  // The event stream, opened on the first listen. Resolves once the host has the stream, so
  // a listener is in place before the caller starts what sends the events; a stream that
  // cannot connect resolves it too (the events are lost, the caller goes on).
  function ensureSource() {
    if (source) return connected;
    source = new EventSource('/__bridge/events');
    connected = new Promise(function (resolve) {
      source.addEventListener('open', function () { resolve(); }, { once: true });
      source.addEventListener('error', function () { resolve(); }, { once: true });
    });
    source.onmessage = function (message) {
      var data;
      try { data = JSON.parse(message.data); } catch (e) { return; }
      var list = handlers[data.event];
      if (!list) return;
      Object.keys(list).forEach(function (id) {
        try { list[id]({ event: data.event, payload: data.payload }); } catch (e) { setTimeout(function () { throw e; }); }
      });
    };
    return connected;
  }
  function listen(event, handler) {
    var ready = ensureSource();
    var id = nextId++;
    (handlers[event] = handlers[event] || {})[id] = handler;
    return ready.then(function () {
      return function unlisten() {
        if (handlers[event]) delete handlers[event][id];
      };
    });
  }
  function setZoom(factor) {
    document.documentElement.style.zoom = String(factor);
    return Promise.resolve();
  }
  Object.defineProperty(window, '__QUILLMARK_BRIDGE__', {
    value: Object.freeze({ invoke: invoke, listen: listen, setZoom: setZoom }),
    writable: false, configurable: false
  });
})();
