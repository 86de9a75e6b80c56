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
  // JSON replies are read as bytes and decoded here: Chromium's text() decodes as the reply
  // arrives and slows the whole transfer, several seconds for a large import preview.
  var utf8 = new TextDecoder();
  function invoke(command, args) {
    var raw = isRaw(args);
    var body = raw ? args : JSON.stringify(args === undefined ? {} : args);
    if (typeof body === 'string' && body.length > LARGE_ARGUMENTS) body = new Blob([body]);
    return fetch('/__bridge/invoke/' + encodeURIComponent(String(command)), {
      method: 'POST',
      credentials: 'same-origin',
      headers: { 'Content-Type': raw ? 'application/octet-stream' : 'application/json' },
      body: body
    }).then(function (response) {
      var kind = response.headers.get('X-Quillmark-Reply');
      if (kind === 'bytes') return response.arrayBuffer();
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
