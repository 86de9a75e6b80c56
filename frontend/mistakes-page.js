/*
 * mistakes-page.js: the Mistakes page of the Analyze group. The cost-of-mistakes widget at a
 * fixed size, then a table with one row per mistake tag (its trades, cost and net in the
 * snapshot's period, the change in its trade count against the previous period, its uses over
 * all time) beside the list of mistakes offered on the journal card, with a field to add one.
 *
 * The page keeps no state: every change ends in a full render from the snapshot and the
 * settings. Tag labels come from the trader and are only inserted escaped; controls carry
 * data- attributes read by delegated listeners.
 */

function mkObject(value) {
  return value && typeof value === 'object' && !Array.isArray(value) ? value : {};
}

function mkSnapshot() {
  return typeof state === 'object' && state && state.data ? state.data : null;
}

function mkById(list, id) {
  for (var i = 0; i < list.length; i++) {
    if (list[i] && list[i].id === id) return list[i];
  }
  return null;
}

function mistakesPageData() {
  var snap = mkSnapshot() || {};
  var mc = mkObject(snap.mistakeCost);
  var donut = mkObject(mc.donut);
  var now = Array.isArray(donut.tags) ? donut.tags : [];
  var before = Array.isArray(mc.previousTags) ? mc.previousTags : null;
  var rows = journalTagsList().filter(function (t) { return t && typeof t === 'object'; }).map(function (t) {
    var row = Object.assign({}, t);
    row.now = mkById(now, t.id);
    row.before = before ? mkById(before, t.id) : undefined;
    return row;
  });
  var active = rows.filter(function (r) { return !r.archived; });
  var tagged = active.filter(function (r) { return r.now; }).map(function (r, i) { return { r: r, i: i }; }).sort(function (a, b) {
    return (Number(b.r.now.cost) || 0) - (Number(a.r.now.cost) || 0) || (Number(b.r.now.trades) || 0) - (Number(a.r.now.trades) || 0) || a.i - b.i;
  }).map(function (x) { return x.r; });
  var untagged = active.filter(function (r) { return !r.now; }).sort(function (a, b) {
    return (Number(b.uses) || 0) - (Number(a.uses) || 0) || String(a.label).localeCompare(String(b.label));
  });
  var period = mkObject(mc.period);
  return {
    rows: rows,
    active: active,
    tagged: tagged,
    untagged: untagged,
    archived: rows.filter(function (r) { return r.archived; }),
    previous: typeof period.previous === 'string' ? period.previous : '',
    mistakeCost: mc,
  };
}

function mkCount(row) {
  return row ? Number(row.trades) || 0 : 0;
}

function mistakeTrendHtml(t, previous) {
  if (t.before === undefined) return '<td class="mk-num mk-trend">—</td>';
  var diff = mkCount(t.now) - mkCount(t.before);
  if (diff === 0) return '<td class="mk-num mk-trend">Same</td>';
  var tip = mkCount(t.before) + ' ' + previous;
  return '<td class="mk-num mk-trend ' + (diff > 0 ? 'is-worse' : 'is-better') + '" title="' + escapeAttr(tip) + '">' +
    escapeHtml((diff > 0 ? '▲ ' : '▼ ') + Math.abs(diff)) + '</td>';
}

function mistakeRowHtml(t, previous) {
  var cost = t.now ? Number(t.now.cost) || 0 : 0;
  var net = t.now ? Number(t.now.net) || 0 : 0;
  var uses = Number(t.uses) || 0;
  return '<tr><th scope="row" class="mk-name"><strong>' + escapeHtml(t.label) + '</strong>' +
    (t.custom ? '' : ' <span class="mk-chip">Built-in</span>') + '</th>' +
    '<td class="mk-num">' + mkCount(t.now) + '</td>' +
    '<td class="mk-num' + (t.now && cost !== 0 ? ' negative' : '') + '">' + (t.now && cost !== 0 ? escapeHtml(fmtPnl(-cost)) : '—') + '</td>' +
    '<td class="mk-num' + (t.now && net !== 0 ? (net < 0 ? ' negative' : ' positive') : '') + '">' +
    (t.now && net !== 0 ? escapeHtml(fmtPnl(net)) : '—') + '</td>' +
    mistakeTrendHtml(t, previous) +
    '<td class="mk-num">' + uses + '</td>' +
    '<td class="mk-actions">' + (uses > 0 ? '<button type="button" class="text-link" data-mk-view="' + escapeAttr(t.id) + '">View trades</button>' : '') +
    '</td></tr>';
}

function mkTracked(id) {
  return typeof mistakeTracked === 'function' ? mistakeTracked(id) : true;
}

function mistakesPageHtml() {
  var d = mistakesPageData();
  var period = mkObject(d.mistakeCost.period).current;
  period = typeof period === 'string' && period ? period : 'this period';
  var snap = mkSnapshot() || {};
  var answered = Number(mkObject(snap.process).planAnswered) > 0;
  var cost = answered ? mistakeCostHtml() : noJournalYet();
  var rows = d.tagged.concat(d.untagged).map(function (t) { return mistakeRowHtml(t, d.previous); }).join('');
  var table = '<div class="mk-table-wrap"><table class="mk-table"><thead><tr><th scope="col">Mistake</th><th scope="col" class="mk-num">Trades</th>' +
    '<th scope="col" class="mk-num">Cost</th><th scope="col" class="mk-num">Net</th><th scope="col" class="mk-num">' +
    escapeHtml(d.previous ? 'vs ' + d.previous : 'Trend') + '</th><th scope="col" class="mk-num">All time</th>' +
    '<th scope="col" class="mk-actions"><span class="sr-only">Actions</span></th></tr></thead><tbody>' + rows + '</tbody></table></div>';
  var toggles = d.active.map(function (t) {
    var on = mkTracked(t.id);
    return '<button type="button" class="mk-toggle' + (on ? ' is-on' : '') + '" data-mk-toggle="' + escapeAttr(t.id) + '" aria-pressed="' +
      (on ? 'true' : 'false') + '"><span class="mk-check" aria-hidden="true">' + (on ? '✓' : '') + '</span><span class="mk-toggle-label">' +
      escapeHtml(t.label) + '</span></button>';
  }).join('');
  return '<div class="mk-page">' +
    '<header class="mk-head"><h1>Mistakes</h1><p>' + escapeHtml('What your tagged mistakes cost, ' + period + '. The period follows the dashboard filters.') + '</p></header>' +
    '<section class="mk-card mk-cost" aria-labelledby="mk-cost-title"><h2 id="mk-cost-title">Cost of mistakes</h2>' +
    '<div class="mk-cost-body">' + cost + '</div></section>' +
    '<div class="mk-grid">' +
    '<section class="mk-card mk-list" aria-labelledby="mk-list-title"><div class="mk-card-head"><h2 id="mk-list-title">By mistake</h2>' +
    '<button type="button" class="btn" data-mk-act="manage">Rename, merge or archive</button></div>' +
    (d.tagged.length ? '' : '<p class="mk-none">' + escapeHtml('No mistakes tagged ' + period + '.') + '</p>') + table +
    (d.archived.length ? '<p class="mk-archived">' + escapeHtml('Archived: ' + d.archived.map(function (t) { return t.label; }).join(', ')) + '</p>' : '') +
    '</section>' +
    '<section class="mk-card mk-track" aria-labelledby="mk-track-title"><h2 id="mk-track-title">Track on the journal card</h2>' +
    '<p class="mk-lead">The mistakes you can tag on each trade. You\u2019ll tag these when journalling, and Quillmark tracks what they cost you.</p>' +
    '<div class="mk-toggles" role="group" aria-label="Tracked mistakes">' + toggles + '</div>' +
    '<form class="mk-add" novalidate><label class="sr-only" for="mk-new">New mistake</label><input id="mk-new" type="text" maxlength="32"' +
    ' autocomplete="off" placeholder="Add your own, e.g. Moved my stop"><button type="submit" class="btn accent-btn">Add</button></form>' +
    '<p class="mk-status" role="status" aria-live="polite"></p></section></div></div>';
}

function mkFocusedControl(app) {
  var el = document.activeElement;
  if (!el || !app.contains(el) || !el.closest('.mk-page')) return '';
  if (el.id) return '#' + cssEscape(el.id);
  if (el.hasAttribute('data-mk-toggle')) return '[data-mk-toggle="' + cssEscape(el.getAttribute('data-mk-toggle')) + '"]';
  return '';
}

function renderMistakesPage(status, focus) {
  if (state.tab !== 'mistakes') return;
  var app = document.getElementById('app');
  if (!app || !mkSnapshot()) return;
  // A render that names no focus keeps it on the same control (another screen may redraw the
  // page while the trader types or tabs through the toggles).
  var typed = '';
  if (!focus) {
    focus = mkFocusedControl(app);
    var field = app.querySelector('#mk-new');
    typed = focus === '#mk-new' && field ? field.value : '';
  }
  if (typeof destroyAllCharts === 'function') destroyAllCharts();
  app.innerHTML = headerHtml() + '<main class="qx-main mk-main">' + mistakesPageHtml() + '</main>';
  document.documentElement.setAttribute('data-tab', 'mistakes');
  var line = app.querySelector('.mk-status');
  if (line) line.textContent = status || '';
  if (typed) app.querySelector('#mk-new').value = typed;
  if (focus) {
    var el = app.querySelector(focus);
    if (el) el.focus({ preventScroll: true });
  }
  requestAnimationFrame(function () {
    if (state.tab === 'mistakes') drawDashboardCharts();
  });
}

function mkStatus(text) {
  var line = document.querySelector('.mk-page .mk-status');
  if (line) line.textContent = text;
}

function mkMessage(error) {
  return String(error && error.message !== undefined ? error.message : error);
}

// Settings of the account snapshot and of the one on screen, where they exist.
function mkSettingsObjects() {
  var out = [];
  [typeof accountSnapshot === 'function' ? accountSnapshot() : null, mkSnapshot()].forEach(function (snap) {
    if (snap && snap.settings && typeof snap.settings === 'object' && out.indexOf(snap.settings) === -1) out.push(snap.settings);
  });
  return out;
}

async function saveTrackedMistakes(ids) {
  var all = journalTagsList().filter(function (t) { return t && !t.archived; }).map(function (t) { return t.id; });
  var kept = all.filter(function (id) { return ids.indexOf(id) !== -1; });
  var value = kept.length === all.length ? [] : kept;
  await desktop.invoke('save_user_setting', { key: 'trackedMistakes', value: value });
  mkSettingsObjects().forEach(function (settings) { settings.trackedMistakes = value.slice(); });
  if (typeof loadShowcase === 'function') {
    try {
      loadShowcase();
    } catch (_) {
      // The checklist catches up on its next load.
    }
  }
}

async function toggleTrackedMistake(id) {
  var d = mistakesPageData();
  var tracked = d.active.filter(function (t) { return mkTracked(t.id); }).map(function (t) { return t.id; });
  var at = tracked.indexOf(id);
  var on = at === -1;
  if (on) tracked.push(id);
  else tracked.splice(at, 1);
  if (!tracked.length) {
    mkStatus('Keep at least one mistake to track.');
    return;
  }
  var tag = mkById(d.rows, id);
  var label = tag ? tag.label : id;
  try {
    await saveTrackedMistakes(tracked);
  } catch (error) {
    mkStatus(mkMessage(error));
    return;
  }
  renderMistakesPage((on ? 'Tracking “' : 'No longer tracking “') + label + '”.', '[data-mk-toggle="' + cssEscape(id) + '"]');
}

async function addMistake(form) {
  var field = form.querySelector('input');
  var label = String(field.value || '').trim().replace(/\s+/g, ' ');
  if (!label) {
    field.focus();
    return;
  }
  var lower = label.toLowerCase();
  var clash = journalTagsList().some(function (t) { return t && String(t.label).trim().toLowerCase() === lower; });
  if (clash) {
    mkStatus('“' + label + '” is already on the list.');
    return;
  }
  var settings = typeof workspaceSettings === 'function' ? workspaceSettings() : {};
  var saved = Array.isArray(settings.trackedMistakes) ? settings.trackedMistakes.slice() : null;
  try {
    var created = await desktop.invoke('create_journal_tag', { label: label, kind: 'mistake' });
    await refreshSnapshot();
    var id = created && created.id;
    if (saved && saved.length) {
      await saveTrackedMistakes(saved.concat([id]));
    } else if (!saved) {
      var now = journalTagsList().filter(function (t) { return t && !t.archived && mistakeTracked(t.id); }).map(function (t) { return t.id; });
      if (now.indexOf(id) === -1) now.push(id);
      await saveTrackedMistakes(now);
    }
  } catch (error) {
    mkStatus(mkMessage(error));
    return;
  }
  renderMistakesPage('Added “' + label + '”, tracked on the journal card.', '#mk-new');
}

if (typeof document.addEventListener === 'function') {
  document.addEventListener('click', function (event) {
    var t = event.target;
    if (!t || !t.closest || !t.closest('.mk-page')) return;
    var toggle = t.closest('[data-mk-toggle]');
    if (toggle) {
      toggleTrackedMistake(toggle.getAttribute('data-mk-toggle'));
      return;
    }
    var view = t.closest('[data-mk-view]');
    if (view) {
      if (typeof openTradesPage === 'function') openTradesPage({ tag: view.getAttribute('data-mk-view') });
      return;
    }
    if (t.closest('[data-mk-act="manage"]') && typeof showTagManager === 'function') showTagManager('', 'mistake');
  });
  document.addEventListener('submit', function (event) {
    var form = event.target;
    if (!form || !form.classList || !form.classList.contains('mk-add')) return;
    event.preventDefault();
    addMistake(form);
  });
}

var mistakesRenderDashboard = renderDashboard;
renderDashboard = function () {
  if (state.tab === 'mistakes') {
    if (typeof filterActive === 'function' && filterActive() && !state.view && !state.filterError && !state.viewLoading) {
      loadView().then(function (current) { if (current && state.tab === 'mistakes') renderMistakesPage(); });
    }
    renderMistakesPage();
    return undefined;
  }
  return mistakesRenderDashboard.apply(this, arguments);
};
