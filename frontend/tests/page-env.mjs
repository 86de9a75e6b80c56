// Runs page scripts the way the browser does (classic scripts, one shared global scope) inside a
// Node VM context with just enough of window, document and storage for the code under test.
import vm from 'node:vm';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const FRONTEND = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

export function loadPage(files, options = {}) {
  const {
    language = 'en-GB',
    platform = 'Linux x86_64',
    storage = {},
    bridge,
    readyState = 'loading',
  } = options;

  const store = new Map(Object.entries(storage));
  const storageReads = [];
  const localStorage = {
    getItem(key) {
      storageReads.push(key);
      return store.has(key) ? store.get(key) : null;
    },
    setItem(key, value) { store.set(key, String(value)); },
    removeItem(key) { store.delete(key); },
  };

  const docListeners = new Map();
  const alerts = [];
  const document = {
    readyState,
    addEventListener(type, fn) {
      if (!docListeners.has(type)) docListeners.set(type, []);
      docListeners.get(type).push(fn);
    },
    getElementById() { return null; },
  };

  const sandbox = {
    document,
    navigator: { language, platform, userAgent: '' },
    localStorage,
    console,
    setTimeout,
    clearTimeout,
    setInterval,
    clearInterval,
    // No frames are painted here: a frame callback never runs.
    requestAnimationFrame: () => 0,
    cancelAnimationFrame() {},
    alert: (text) => alerts.push(text),
    confirm: () => true,
    addEventListener() {},
  };
  if (bridge) sandbox.__QUILLMARK_BRIDGE__ = bridge;
  sandbox.window = sandbox;
  const context = vm.createContext(sandbox);

  for (const file of files) {
    const source = fs.readFileSync(path.join(FRONTEND, file), 'utf8');
    vm.runInContext(source, context, { filename: file });
  }

  return {
    context,
    alerts,
    storageReads,
    // Evaluates an expression in the page's global scope (reaches top-level let/const too).
    run(code) { return vm.runInContext(code, context); },
    // Calls a page global with arguments passed from the test.
    call(name, ...args) {
      const fn = vm.runInContext(name, context);
      return fn(...args);
    },
    fire(type) {
      document.readyState = type === 'DOMContentLoaded' ? 'interactive' : document.readyState;
      for (const fn of docListeners.get(type) || []) fn({ type });
    },
  };
}

// Lets pending promise callbacks and zero-delay timers run.
export function settle(ms = 40) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}
