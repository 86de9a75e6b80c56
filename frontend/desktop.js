/*
 * desktop.js: the page's only way to the backend, the escaping used for every value that goes
 * into markup, and the in-page message dialogs that stand in for alert() and confirm().
 *
 * The native side injects window.__QUILLMARK_BRIDGE__ before any script runs. Without it the page
 * is running outside the desktop app and every command fails with a plain message.
 */
var desktop = (function () {
  'use strict';

  var PREFS_KEY = 'quillmark.dashboard.v1';
  // Commands that read one account's trades; a caller that names no account gets the one the
  // user selected last (or every account).
  var ACCOUNT_SCOPED = ['dashboard', 'read_trades', 'pick_insight'];

  function bridge() {
    var b = window.__QUILLMARK_BRIDGE__;
    return b && typeof b.invoke === 'function' ? b : null;
  }

  function storedAccount() {
    try {
      var raw = window.localStorage.getItem(PREFS_KEY);
      if (!raw) return 'all';
      var prefs = JSON.parse(raw);
      var account = prefs && typeof prefs === 'object' ? prefs.account : undefined;
      return typeof account === 'string' && account !== '' ? account : 'all';
    } catch (_) {
      return 'all';
    }
  }

  function isPlainObject(value) {
    return value !== null && typeof value === 'object' && !Array.isArray(value) &&
      !(value instanceof ArrayBuffer) && !ArrayBuffer.isView(value);
  }

  function toError(reason) {
    if (typeof reason === 'string') return new Error(reason);
    if (reason && typeof reason.message === 'string' && reason.message !== '') {
      var error = new Error(reason.message);
      if (reason.connectionLost) error.connectionLost = true;
      return error;
    }
    return new Error('Operation failed');
  }

  async function invoke(command, args) {
    var payload = args === undefined || args === null ? {} : args;
    if (ACCOUNT_SCOPED.indexOf(command) !== -1 && isPlainObject(payload) && payload.accountId === undefined) {
      payload = Object.assign({}, payload, { accountId: storedAccount() });
    }
    var b = bridge();
    if (!b) throw new Error('Open Quillmark in the desktop application.');
    try {
      return await b.invoke(command, payload);
    } catch (reason) {
      throw toError(reason);
    }
  }

  var ENTITIES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

  function escape(value) {
    if (value === null || value === undefined) return '';
    return String(value).replace(/[&<>"']/g, function (ch) { return ENTITIES[ch]; });
  }

  function dialogs() {
    return typeof HTMLDialogElement === 'function' &&
      typeof HTMLDialogElement.prototype.showModal === 'function';
  }

  // Blank lines separate paragraphs; a single line break stays a break inside its paragraph.
  function paragraphsHtml(text) {
    return String(text).split(/(?:\r\n|\r|\n){2,}/).map(function (para) {
      return '<p>' + para.split(/\r\n|\r|\n/).map(escape).join('<br>') + '</p>';
    }).join('');
  }

  function dialog(options) {
    var o = options || {};
    return new Promise(function (resolve) {
      var answer = false;
      var el = document.createElement('dialog');
      el.className = 'appearance-dialog delete-account-dialog app-message-dialog';
      el.setAttribute('role', 'alertdialog');
      el.setAttribute('aria-labelledby', 'app-message-title');
      var hasCancel = o.cancel !== undefined && o.cancel !== null && o.cancel !== '';
      el.innerHTML =
        '<h2 id="app-message-title">' + escape(o.title) + '</h2>' +
        paragraphsHtml(o.text === undefined || o.text === null ? '' : o.text) +
        '<div class="dialog-actions">' +
        (hasCancel ? '<button type="button" class="btn" data-cancel>' + escape(o.cancel) + '</button>' : '') +
        '<button type="button" class="btn' + (o.danger ? ' danger-btn danger-solid' : '') + '" data-ok>' +
        escape(o.ok === undefined || o.ok === null ? 'OK' : o.ok) + '</button>' +
        '</div>';
      var okButton = el.querySelector('[data-ok]');
      var cancelButton = el.querySelector('[data-cancel]');
      okButton.addEventListener('click', function () {
        answer = true;
        el.close();
      });
      if (cancelButton) cancelButton.addEventListener('click', function () { el.close(); });
      el.addEventListener('close', function () {
        el.remove();
        resolve(answer);
      });
      document.body.appendChild(el);
      el.showModal();
      (cancelButton || okButton).focus();
    });
  }

  function showError(error) {
    var text = error !== null && error !== undefined && error.message !== undefined && error.message !== null
      ? String(error.message)
      : String(error);
    if (dialogs()) {
      dialog({ title: 'Something went wrong', text: text, ok: 'OK' });
    } else {
      window.alert(text);
    }
  }

  function confirm(text, options) {
    var o = options || {};
    if (dialogs()) {
      return dialog({
        title: o.title === undefined ? 'Are you sure?' : o.title,
        text: text,
        ok: o.ok === undefined ? 'OK' : o.ok,
        cancel: 'Cancel',
        danger: !!o.danger,
      });
    }
    // The shell's own confirm() may answer with a promise; either form becomes one.
    return Promise.resolve(window.confirm(text)).then(function (yes) { return !!yes; });
  }

  function openReview() {
    if (typeof openPnlReview === 'function') return openPnlReview();
  }

  // On macOS the window takes an unhandled Escape as "leave full screen". Handling it here, after
  // every other listener had its chance, closes the topmost dialog or popover instead.
  function isMac() {
    var platform = (navigator.platform || '') || (navigator.userAgent || '');
    return /mac/i.test(platform);
  }

  function openPopovers() {
    return Array.prototype.filter.call(document.querySelectorAll('[popover]'), function (el) {
      try { return el.matches(':popover-open'); } catch (_) { return false; }
    });
  }

  function onEscape(event) {
    if (event.key !== 'Escape' || event.defaultPrevented || event.isComposing) return;
    event.preventDefault();
    var open = document.querySelectorAll('dialog[open]');
    if (open.length) {
      var top = open[open.length - 1];
      var cancel = new Event('cancel', { cancelable: true });
      if (top.dispatchEvent(cancel)) top.close();
      return;
    }
    var popovers = openPopovers();
    if (popovers.length) popovers[popovers.length - 1].hidePopover();
  }

  if (isMac()) window.addEventListener('keydown', onEscape);

  return {
    invoke: invoke,
    escape: escape,
    showError: showError,
    confirm: confirm,
    dialogs: dialogs,
    dialog: dialog,
    openReview: openReview,
  };
})();
