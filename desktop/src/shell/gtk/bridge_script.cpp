// The script the window injects at document start into our own pages. It defines the one
// global the page uses to reach the native side, window.__QUILLMARK_BRIDGE__:
//   invoke(command, args)  promise of the reply value; rejects with the error text (a string)
//   listen(event, handler) promise of an unlisten function; handler gets {event, payload}
//   setZoom(factor)        zoom of the web view
// JSON commands travel through WebKit's script message handler with reply; a byte buffer as
// `args` goes as the body of a POST to the bridge scheme, and a reply of raw bytes is fetched
// from there by its one-time id. Every message carries the per-run token, which only this
// closure in our own top-level page knows.
#include "desktop/shell/gtk/bridge_script.h"
#include "core/text.h"

#include <string>
#include <string_view>

namespace quillmark::desktop::gtk {

namespace {

constexpr std::string_view kScript = R"JS((() => {
  'use strict';
  if (window.__QUILLMARK_BRIDGE__) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers['@CHANNEL@'];
  if (!channel) return;
  const token = '@TOKEN@';
  const base = '@BRIDGE_ORIGIN@/' + token + '/';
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
    return JSON.parse(reply[1]);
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

  // Called by the native side (evaluated in the page) for every event it sends.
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
})();
)JS";

}  // namespace

std::string bridge_script(std::string_view channel, std::string_view token, std::string_view bridge_origin) {
  std::string script = core::text::replace_all(kScript, "@CHANNEL@", channel);
  script = core::text::replace_all(script, "@TOKEN@", token);
  return core::text::replace_all(script, "@BRIDGE_ORIGIN@", bridge_origin);
}

std::string event_dispatch_script(std::string_view event_json, std::string_view payload_json) {
  std::string script = "(window.__QUILLMARK_BRIDGE__ && window.__QUILLMARK_BRIDGE__._emit(";
  script += event_json;
  script += ',';
  script += payload_json;
  script += "), undefined)";
  return script;
}

}  // namespace quillmark::desktop::gtk
