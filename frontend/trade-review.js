/*
 * trade-review.js: the P&L check. The backend flags trades it cannot count (no usable P&L) and
 * trades that count but miss a side, a symbol or a readable date; this dialog lists them one
 * editable row each, previews the P&L the typed figures would give, and saves each row on its
 * own. The flagged list comes from the snapshot (reviewTrades); the editable values come from
 * read_trades, reloaded at every opening and after every save.
 *
 * Every value from data is escaped where it lands; controls carry data- attributes read by
 * listeners bound once on the dialog.
 */

var REVIEW_ISSUES = {
  'pnl-review-required': 'P&L missing',
  'invalid-broker-net': 'Broker P&L unreadable',
  'unknown-side': 'Side missing',
  'missing-symbol': 'Symbol missing',
  'invalid-date': 'Date unreadable',
};

var REVIEW_ISSUE_FIELDS = {
  'pnl-review-required': ['side', 'entry', 'exit', 'qty', 'multiplier', 'netPnl'],
  'invalid-broker-net': ['netPnl'],
  'unknown-side': ['side'],
  'missing-symbol': ['symbol'],
  'invalid-date': ['entryTime'],
};

var REVIEW_NUMBERS = ['entry', 'exit', 'qty', 'multiplier', 'netPnl'];
var REVIEW_FIELDS = ['symbol', 'entryTime', 'side'].concat(REVIEW_NUMBERS);

// The names the status line uses for an input.
var REVIEW_LABELS = {
  symbol: 'Symbol',
  entryTime: 'Entry time',
  side: 'Side',
  entry: 'Entry price',
  exit: 'Exit price',
  qty: 'Quantity',
  multiplier: 'Multiplier',
  netPnl: 'Net P&L',
};

var pnlReview = null;

// ---- Data --------------------------------------------------------------------------------------

function reviewEntries() {
  var snapshot = accountSnapshot();
  var list = snapshot && Array.isArray(snapshot.reviewTrades) ? snapshot.reviewTrades : [];
  return list.filter(function (entry) { return entry && typeof entry === 'object'; });
}

// "excluded": left out of every total (no P&L); "counted": in the totals, missing details.
function reviewGroups() {
  var groups = { excluded: [], counted: [] };
  reviewEntries().forEach(function (entry) {
    (entry.pnl === null || entry.pnl === undefined ? groups.excluded : groups.counted).push(entry);
  });
  return groups;
}

function reviewTradeMap(reply) {
  var map = {};
  (Array.isArray(reply) ? reply : []).forEach(function (trade) {
    if (trade && typeof trade === 'object') map[trade.rowIndex] = trade;
  });
  return map;
}

async function loadReviewTrades() {
  var reply = await desktop.invoke('read_trades');
  pnlReview.trades = reviewTradeMap(reply);
}

// The preview P&L of typed figures. Texts convert as they stand: an empty text or one with
// thousands commas gives no preview, though saving accepts commas.
function reviewCalcPnl(values) {
  var v = values || {};
  if (v.side !== 'Long' && v.side !== 'Short') return null;
  var number = function (value) {
    if (typeof value === 'number') return value;
    if (value === null || value === undefined) return NaN;
    var text = String(value).trim();
    return text === '' ? NaN : Number(text);
  };
  var entry = number(v.entry);
  var exit = number(v.exit);
  var qty = number(v.qty);
  var multiplier = number(v.multiplier);
  if (![entry, exit, qty, multiplier].every(isFinite)) return null;
  var pnl = (exit - entry) * qty * multiplier;
  if (v.side === 'Short') pnl = -pnl;
  return isFinite(pnl) ? pnl : null;
}

// ---- The dialog --------------------------------------------------------------------------------

function reviewDialog() {
  return document.getElementById('pnl-review-dialog');
}

function createReviewDialog() {
  var dialog = document.createElement('dialog');
  dialog.id = 'pnl-review-dialog';
  dialog.className = 'widget-detail-dialog pnl-review-dialog';
  dialog.setAttribute('aria-labelledby', 'pnl-review-title');
  dialog.addEventListener('click', function (event) {
    if (event.target === dialog) {
      dialog.close();
      return;
    }
    var control = event.target.closest ? event.target.closest('[data-rv]') : null;
    if (!control || !dialog.contains(control)) return;
    var act = control.getAttribute('data-rv');
    if (act === 'close') {
      dialog.close();
    } else if (act === 'tab') {
      var tab = control.getAttribute('data-tab');
      if (tab !== pnlReview.tab) {
        pnlReview.tab = tab;
        renderPnlReview();
        var again = dialog.querySelector('[data-rv="tab"][data-tab="' + tab + '"]');
        if (again) again.focus();
      }
    } else if (act === 'save') {
      var row = control.closest('tr[data-row]');
      if (row) saveReviewRow(row);
    }
  });
  var reEvaluate = function (event) {
    var row = event.target.closest ? event.target.closest('tr[data-row]') : null;
    if (row && dialog.contains(row)) reviewRowChanged(row);
  };
  dialog.addEventListener('input', reEvaluate);
  dialog.addEventListener('change', reEvaluate);
  dialog.addEventListener('keydown', function (event) {
    if (event.key !== 'Enter' || event.isComposing) return;
    var el = event.target;
    if (!el || el.tagName !== 'INPUT' || !el.classList.contains('review-input')) return;
    var row = el.closest('tr[data-row]');
    if (!row) return;
    event.preventDefault();
    saveReviewRow(row);
  });
  document.body.appendChild(dialog);
  return dialog;
}

function focusReviewStart(dialog) {
  var target = dialog.querySelector('.rv-table input, .rv-table select') || dialog.querySelector('[data-rv="close"]');
  if (target) target.focus();
}

async function openPnlReview() {
  var reply;
  try {
    reply = await desktop.invoke('read_trades');
  } catch (error) {
    desktop.showError(error);
    return;
  }
  pnlReview = { trades: reviewTradeMap(reply), tab: pnlReview && pnlReview.tab ? pnlReview.tab : 'excluded' };
  var dialog = reviewDialog() || createReviewDialog();
  renderPnlReview();
  if (!dialog.open) dialog.showModal();
  focusReviewStart(dialog);
}

function reviewTitle(groups) {
  var total = groups.excluded.length + groups.counted.length;
  return total ? fmtCount(total, 'trade') + ' to check' : 'All trades checked';
}

function reviewTabHtml(tab, label, count) {
  var on = pnlReview.tab === tab;
  return '<button type="button" role="tab" class="rv-tab' + (on ? ' is-active' : '') + '" data-rv="tab" data-tab="' + tab +
    '" aria-selected="' + on + '">' + escapeHtml(label) + ' <span class="rv-tab-count" data-count="' + tab + '">' +
    count + '</span></button>';
}

var REVIEW_HINTS = {
  excluded: 'These trades are left out of your totals. Fill in side, entry, exit, quantity and multiplier to calculate the P&amp;L, or enter the Net P&amp;L your broker reported. A Net P&amp;L of 0 counts as breakeven.',
  counted: 'These trades already count in your totals but are missing details. Their P&amp;L does not change unless you edit the Net P&amp;L.',
};

// Newest first by the date text; equal texts keep the snapshot's order.
function reviewSorted(entries) {
  return entries.slice().sort(function (a, b) {
    var x = String(a.date === null || a.date === undefined ? '' : a.date);
    var y = String(b.date === null || b.date === undefined ? '' : b.date);
    return x < y ? 1 : x > y ? -1 : 0;
  });
}

function renderPnlReview() {
  var dialog = reviewDialog();
  if (!dialog || !pnlReview) return;
  var groups = reviewGroups();
  if (pnlReview.tab !== 'excluded' && pnlReview.tab !== 'counted') pnlReview.tab = 'excluded';
  if (!groups[pnlReview.tab].length) pnlReview.tab = groups.excluded.length ? 'excluded' : 'counted';
  var total = groups.excluded.length + groups.counted.length;
  var body;
  if (total) {
    var both = groups.excluded.length > 0 && groups.counted.length > 0;
    body =
      (both ? '<div class="rv-tabs" role="tablist" aria-label="Trades to check">' +
        reviewTabHtml('excluded', 'Not in totals', groups.excluded.length) +
        reviewTabHtml('counted', 'Missing details', groups.counted.length) + '</div>' : '') +
      '<p class="rv-hint">' + REVIEW_HINTS[pnlReview.tab] + '</p>' +
      '<div class="rv-table-wrap"><table class="rv-table">' +
        '<thead><tr><th class="rv-col-trade">Trade</th><th class="rv-col-side">Side</th><th class="rv-col-num">Entry</th>' +
        '<th class="rv-col-num">Exit</th><th class="rv-col-num">Qty</th><th class="rv-col-num">Multiplier</th>' +
        '<th class="rv-col-net">Net P&amp;L</th><th class="rv-col-save"></th></tr></thead>' +
        '<tbody>' + reviewSorted(groups[pnlReview.tab]).map(reviewRowHtml).join('') + '</tbody>' +
      '</table></div>';
  } else {
    body = '<div class="rv-done"><p>Every trade has a usable P&amp;L and the details it needs.</p>' +
      '<button type="button" class="btn accent-btn" data-rv="close">Close</button></div>';
  }
  dialog.innerHTML =
    '<div class="rv-shell">' +
      '<div class="rv-head">' +
        '<div><p class="eyebrow">P&amp;L check</p><h2 id="pnl-review-title">' + escapeHtml(reviewTitle(groups)) + '</h2></div>' +
        '<button type="button" class="rv-close" data-rv="close" aria-label="Close P&amp;L check">\u00d7</button>' +
      '</div>' +
      body +
      '<p class="review-status" role="status" aria-live="polite"></p>' +
    '</div>';
  dialog.querySelectorAll('tr[data-row]').forEach(reviewRowChanged);
}

function reviewInputHtml(key, rowIndex, value, placeholder) {
  var text = value === null || value === undefined ? '' : String(value);
  var number = REVIEW_NUMBERS.indexOf(key) !== -1;
  return '<input type="text" class="review-input" name="' + key + '" id="rv-' + key + '-' + escapeAttr(String(rowIndex)) +
    '" data-original="' + escapeAttr(text) + '" value="' + escapeAttr(text) + '" placeholder="' + escapeAttr(placeholder) +
    '" aria-label="' + escapeAttr(REVIEW_LABELS[key]) + '" autocomplete="off" spellcheck="false"' +
    (number ? ' inputmode="decimal"' : '') + '>';
}

function reviewDayText(trade, entry) {
  var source = String(trade.entryTime || trade.date || entry.date || '');
  var text = /^\d{4}-\d{2}-\d{2}/.test(source) ? formatDate(source.slice(0, 10)) : source.slice(0, 16);
  if (prefs.account === 'all' && trade.account) text += ' \u00b7 ' + accountDisplayName(trade.account);
  return text;
}

function reviewRowHtml(entry) {
  var rowIndex = entry.rowIndex;
  var trade = (pnlReview && pnlReview.trades[rowIndex]) || {};
  var flags = Array.isArray(entry.flags) ? entry.flags.map(String) : [];
  var side = trade.side === 'Long' || trade.side === 'Short' ? trade.side : '';
  var sideId = 'rv-side-' + escapeAttr(String(rowIndex));
  var number = function (key) {
    return '<td class="rv-num">' + reviewInputHtml(key, rowIndex, trade[key], REVIEW_LABELS[key].replace(' price', '')) + '</td>';
  };
  return '<tr class="review-row" data-row="' + escapeAttr(String(rowIndex)) + '" data-flags="' + escapeAttr(flags.join(' ')) + '">' +
    '<td class="rv-trade">' +
      reviewInputHtml('symbol', rowIndex, trade.symbol, 'Symbol') +
      (flags.indexOf('invalid-date') !== -1
        ? reviewInputHtml('entryTime', rowIndex, trade.entryTime, 'YYYY-MM-DD HH:MM')
        : '<span class="rv-when">' + escapeHtml(reviewDayText(trade, entry)) + '</span>') +
      (flags.length ? '<span class="rv-chips">' + flags.map(function (flag) {
        return '<span class="rv-chip">' + escapeHtml(REVIEW_ISSUES[flag] || flag) + '</span>';
      }).join('') + '</span>' : '') +
    '</td>' +
    '<td class="rv-side"><select class="review-input" name="side" id="' + sideId + '" data-original="' + escapeAttr(side) +
      '" aria-label="Side">' +
      '<option value=""' + (side === '' ? ' selected' : '') + '>\u2014</option>' +
      '<option value="Long"' + (side === 'Long' ? ' selected' : '') + '>Long</option>' +
      '<option value="Short"' + (side === 'Short' ? ' selected' : '') + '>Short</option>' +
    '</select></td>' +
    number('entry') + number('exit') + number('qty') + number('multiplier') +
    '<td class="rv-net">' + reviewInputHtml('netPnl', rowIndex, trade.netPnl, 'Net P&L') + '<span class="rv-calc"></span></td>' +
    '<td class="rv-save-cell"><button type="button" class="rv-save" data-rv="save" disabled>Save</button></td>' +
  '</tr>';
}

function reviewControls(row) {
  return Array.prototype.filter.call(row.querySelectorAll('input[name], select[name]'), function (el) {
    return REVIEW_FIELDS.indexOf(el.name) !== -1;
  });
}

// The row's values by key, trimmed.
function reviewRowValues(row) {
  var values = {};
  reviewControls(row).forEach(function (el) { values[el.name] = String(el.value).trim(); });
  return values;
}

function reviewOriginal(el) {
  return String(el.getAttribute('data-original') || '').trim();
}

function reviewRowChanged(row) {
  var values = reviewRowValues(row);
  var controls = reviewControls(row);
  var changed = controls.some(function (el) { return values[el.name] !== reviewOriginal(el); });
  var saving = row.classList.contains('is-saving');
  var button = row.querySelector('.rv-save');
  if (button) button.disabled = !changed || saving;
  row.classList.toggle('is-changed', changed);

  var preview = reviewCalcPnl(values);
  var typedNet = values.netPnl !== undefined && values.netPnl !== '';
  var resolved = typedNet || preview !== null;
  var outlined = {};
  String(row.getAttribute('data-flags') || '').split(' ').forEach(function (flag) {
    if (!flag || (flag === 'pnl-review-required' && resolved)) return;
    (REVIEW_ISSUE_FIELDS[flag] || []).forEach(function (key) { outlined[key] = true; });
  });
  controls.forEach(function (el) {
    el.classList.toggle('is-missing', !!outlined[el.name] && values[el.name] === '');
  });

  var net = row.querySelector('input[name="netPnl"]');
  if (net) net.placeholder = preview !== null ? fmtPnlRaw(preview) : 'Net P&L';
  var calc = row.querySelector('.rv-calc');
  if (calc) {
    calc.textContent = typedNet ? '' : preview !== null ? 'Calculated' : 'Needs all fields';
    var tone = !typedNet && preview !== null ? pnlTone(preview) : '';
    calc.className = 'rv-calc' + (tone ? ' ' + tone : '');
  }
}

function reviewStatus(text) {
  var dialog = reviewDialog();
  var line = dialog && dialog.querySelector('.review-status');
  if (line) line.textContent = text === null || text === undefined ? '' : String(text);
}

async function saveReviewRow(row) {
  var button = row.querySelector('.rv-save');
  if (!button || button.disabled) return;
  var data = {};
  var controls = reviewControls(row);
  for (var i = 0; i < controls.length; i++) {
    var el = controls[i];
    var value = String(el.value).trim();
    if (value === reviewOriginal(el)) continue;
    if (REVIEW_NUMBERS.indexOf(el.name) !== -1) {
      if (value === '') {
        data[el.name] = null;
      } else {
        var n = Number(value.replace(/,/g, ''));
        if (!isFinite(n)) {
          el.focus();
          reviewStatus('Enter a number for ' + REVIEW_LABELS[el.name] + '.');
          return;
        }
        data[el.name] = n;
      }
    } else {
      data[el.name] = value;
    }
  }
  var rowIndex = Number(row.getAttribute('data-row'));
  var stored = pnlReview.trades[rowIndex] || {};
  row.classList.add('is-saving');
  button.disabled = true;
  button.textContent = 'Saving\u2026';
  try {
    await desktop.invoke('review_trade', { rowIndex: rowIndex, data: data });
  } catch (error) {
    row.classList.remove('is-saving');
    button.textContent = 'Save';
    reviewRowChanged(row);
    reviewStatus(errorText(error));
    return;
  }
  // The trade is saved; what follows only brings the dialog and the page up to date.
  var problem = null;
  try {
    await loadReviewTrades();
  } catch (error) {
    problem = error;
  }
  try {
    await refreshSnapshot();
    renderDashboard();
  } catch (error) {
    problem = problem || error;
  }
  reviewAfterSave(row, rowIndex);
  var symbol = data.symbol || stored.symbol || 'trade';
  var still = reviewEntries().some(function (entry) { return Number(entry.rowIndex) === rowIndex; });
  reviewStatus('Saved ' + symbol + '.' + (still ? ' It still needs a check.' : ''));
  if (problem) desktop.showError(problem);
}

// Brings the dialog up to date after a save, keeping what was typed in the other rows.
function reviewAfterSave(row, rowIndex) {
  var dialog = reviewDialog();
  if (!dialog || !pnlReview) return;
  var groups = reviewGroups();
  var both = groups.excluded.length > 0 && groups.counted.length > 0;
  var hasSwitch = !!dialog.querySelector('.rv-tabs');
  if (!groups[pnlReview.tab].length || both !== hasSwitch || !row.isConnected) {
    renderPnlReview();
    focusReviewStart(dialog);
    return;
  }
  var entry = null;
  groups[pnlReview.tab].forEach(function (e) { if (Number(e.rowIndex) === rowIndex) entry = e; });
  var focus = null;
  if (entry) {
    var holder = document.createElement('tbody');
    holder.innerHTML = reviewRowHtml(entry);
    var fresh = holder.firstElementChild;
    row.replaceWith(fresh);
    reviewRowChanged(fresh);
    focus = fresh.querySelector('input, select');
  } else {
    var next = row.nextElementSibling || row.previousElementSibling;
    row.remove();
    focus = next ? next.querySelector('input, select') : null;
  }
  var title = dialog.querySelector('#pnl-review-title');
  if (title) title.textContent = reviewTitle(groups);
  dialog.querySelectorAll('.rv-tab-count').forEach(function (count) {
    var list = groups[count.getAttribute('data-count')];
    count.textContent = list ? String(list.length) : '0';
  });
  (focus || dialog.querySelector('[data-rv="close"]')).focus();
}
