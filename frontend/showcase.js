/*
 * showcase.js: the Showcase page and the unlock celebration.
 *
 * The Showcase is the trader's gallery of cards worth sharing: weekly and monthly recaps arrive
 * by themselves, trades and lessons are added from a trade's share card, days from the recap's
 * share step. The backend decides which cards exist and computes every figure on them; this
 * script filters, sorts and groups the cards it is given, draws each card's image again from
 * current data, and sends the trader's pins, notes, options and removals.
 *
 * The same script celebrates every new achievement unlock and every new level once, wherever
 * the trader is: a queue of cards shown one at a time over the dimmed app, never over another
 * dialog. The goals screen pushes its finished-period cards on the same queue.
 */

var SC_FILTERS = [['all', 'All'], ['trade', 'Trades'], ['lesson', 'Lessons'], ['daily', 'Daily'], ['weekly', 'Weekly'],
  ['monthly', 'Monthly']];
var SC_SORTS = [['newest', 'Newest first'], ['oldest', 'Oldest first'], ['best', 'Best result'], ['worst', 'Worst result']];
var SC_KIND_LABELS = { trade: 'Trade', lesson: 'Lesson', daily: 'Daily', weekly: 'Weekly', monthly: 'Monthly' };
var SC_PREF_DEFAULTS = { filter: 'all', strategy: 'all', sort: 'newest' };
var SC_NOTE_LIMIT = 500;

// The achievement groups, shared with the achievements page; collector's icon stands in for any
// group without one of its own.
var SC_GROUPS = {
  start: { label: 'Getting started', icon: ['M5 19V5', 'M5 5h11l-2 4 2 4H5'] },
  trades: { label: 'Trades', icon: ['M3 17l6-6 4 4 7-7', 'M15 8h5v5'] },
  journal: { label: 'Journal', icon: ['M6 3h9l4 4v14H6z', 'M15 3v4h4', 'M9 12h7', 'M9 16h5'] },
  recaps: { label: 'Recaps', icon: ['M4 5h16v14H4z', 'M4 9h16', 'M8 3v4', 'M16 3v4', 'M8 13h3', 'M8 16h6'] },
  collector: { label: 'Collection', icon: ['M12 3l2.6 5.6 6 .7-4.5 4.1 1.2 6-5.3-3-5.3 3 1.2-6L3.4 9.3l6-.7z'] },
};

// The celebration's timings in milliseconds.
var SC_CELEBRATION = { autoClose: 9000, dialogWait: 600, tourWait: 800, gap: 120, fade: 150, xpDelay: 500 };
var LEVEL_SEEN_KEY = 'quillmark.levelSeen';

var showcase = {
  page: null,
  loading: null,
  error: '',
  recaps: new Map(),
  tiles: new Map(),
  detail: null,
  paint: 0,
  tilePaint: 0,
  celebrated: new Set(),
  finale: new Set(),
  queue: [],
  toast: null,
  wait: null,
  started: false,
  // The detail dialog's own moment: a pending second press, its status line and the tile that
  // opened it.
  confirm: null,
  status: null,
  opener: null,
  drawn: false,
  // The add dialog's trade row and the caller's report.
  adding: null,
};

// ---- Small helpers -------------------------------------------------------------------------------

function scText(value) {
  return value === null || value === undefined ? '' : String(value);
}

function scErrorText(error) {
  return error && error.message !== undefined ? String(error.message) : String(error);
}

function scIsObject(value) {
  return !!value && typeof value === 'object' && !Array.isArray(value);
}

function scIconSvg(paths, size) {
  var s = size || 24;
  return '<svg viewBox="0 0 24 24" width="' + s + '" height="' + s + '" aria-hidden="true" fill="none" stroke="currentColor"' +
    ' stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round">' +
    paths.map(function (d) { return '<path d="' + d + '"/>'; }).join('') + '</svg>';
}

function scGroupIcon(group, size) {
  var g = Object.prototype.hasOwnProperty.call(SC_GROUPS, group) ? SC_GROUPS[group] : SC_GROUPS.collector;
  return scIconSvg(g.icon, size);
}

// A click on a modal dialog's backdrop targets the dialog, and so does one on its padding: only
// the first lies outside its box.
function scBesideBox(dialog, event) {
  var box = dialog.getBoundingClientRect();
  return event.clientX < box.left || event.clientX > box.right || event.clientY < box.top || event.clientY > box.bottom;
}

function scMotionReduced() {
  return typeof reducedMotion === 'function' ? reducedMotion() : false;
}

// ---- Preferences -------------------------------------------------------------------------------

// The page's block of the device preferences, defaults merged under the saved values; a value the
// page does not know reads as its default.
function scPrefs() {
  var saved = scIsObject(prefs.showcase) ? prefs.showcase : {};
  var merged = Object.assign({}, SC_PREF_DEFAULTS, saved);
  if (!SC_FILTERS.some(function (f) { return f[0] === merged.filter; })) merged.filter = 'all';
  if (!SC_SORTS.some(function (s) { return s[0] === merged.sort; })) merged.sort = 'newest';
  if (typeof merged.strategy !== 'string') merged.strategy = 'all';
  prefs.showcase = merged;
  return merged;
}

function scSetPref(key, value) {
  scPrefs()[key] = value;
  savePrefs();
}

// ---- Card terms ----------------------------------------------------------------------------------

function scCards() {
  return showcase.page && Array.isArray(showcase.page.cards) ? showcase.page.cards : [];
}

function scCard(id) {
  var key = scText(id);
  var cards = scCards();
  for (var i = 0; i < cards.length; i++) if (cards[i] && cards[i].id === key) return cards[i];
  return null;
}

// The trade or lesson card of a trade, by its row index.
function scTradeCardFor(row) {
  var ref = scText(row);
  var cards = scCards();
  for (var i = 0; i < cards.length; i++) {
    var c = cards[i];
    if (c && (c.kind === 'trade' || c.kind === 'lesson') && c.reference === ref) return c;
  }
  return null;
}

function scSettings(card) {
  return card && scIsObject(card.settings) ? card.settings : {};
}

function scIsProcess(card) {
  return !!card && !!card.process && card.style === 'process';
}

// A card's result for sorting: its trade's P&L, else its period's, else 0.
function scResult(card) {
  if (card && card.trade && typeof card.trade.pnl === 'number') return card.trade.pnl;
  if (card && card.recap && typeof card.recap.pnl === 'number') return card.recap.pnl;
  return 0;
}

function scWhen(card) {
  if (card && card.trade) return scText(card.trade.date) + ' ' + scText(card.trade.time);
  if (card && card.recap) return scText(card.recap.start);
  return '';
}

function scOutcome(card) {
  if (card && card.trade) return card.trade.outcome;
  if (card && card.recap) return card.recap.outcome;
  return null;
}

function scTone(card) {
  if (scIsProcess(card)) return 'neutral';
  var outcome = scOutcome(card);
  return outcome === 'win' ? 'win' : outcome === 'loss' ? 'loss' : 'neutral';
}

function scKindLabel(card) {
  var label = SC_KIND_LABELS[card && card.kind] || scText(card && card.kind);
  if (card && card.recap) label += ' · ' + (card.style === 'process' ? 'Process' : 'Results');
  return label;
}

function scTitle(card) {
  if (card && card.trade) {
    var symbol = scText(card.trade.symbol) || 'Unknown';
    return card.trade.side ? symbol + ' ' + card.trade.side : symbol;
  }
  return card && card.recap ? scText(card.recap.label) : '';
}

function scResultText(card) {
  var hide = scSettings(card).hideMoney === true;
  if (card && card.trade) {
    if (card.trade.pnl === null || card.trade.pnl === undefined) return 'Needs review';
    if (hide) return fmtR(card.trade.realizedR) || 'Hidden';
    return fmtPnl(card.trade.pnl);
  }
  if (hide) return 'Hidden';
  return fmtPnl(card && card.recap ? card.recap.pnl : 0);
}

// ---- Filters, order and month sections -------------------------------------------------------------

function scVisibleCards(cards, filter, strategy) {
  return (Array.isArray(cards) ? cards : []).filter(function (card) {
    if (!card) return false;
    if (filter !== 'all' && card.kind !== filter) return false;
    if (strategy === 'all') return true;
    return !!card.trade && scText(card.trade.setup) === strategy;
  });
}

// A stable sort: cards with equal keys keep the state's order.
function scSortCards(cards, sort) {
  var list = cards.slice();
  if (sort === 'best') return list.sort(function (a, b) { return scResult(b) - scResult(a); });
  if (sort === 'worst') return list.sort(function (a, b) { return scResult(a) - scResult(b); });
  if (sort === 'oldest') return list.sort(function (a, b) { return scWhen(a).localeCompare(scWhen(b)); });
  return list.sort(function (a, b) { return scWhen(b).localeCompare(scWhen(a)); });
}

function scStrategies(cards) {
  var seen = new Set();
  (Array.isArray(cards) ? cards : []).forEach(function (card) {
    var setup = card && card.trade ? scText(card.trade.setup) : '';
    if (setup) seen.add(setup);
  });
  return Array.from(seen).sort(function (a, b) { return a.localeCompare(b); });
}

function scMonthTitle(key) {
  if (!key) return 'Undated';
  var m = /^(\d{4})-(\d{2})$/.exec(key);
  if (!m || Number(m[2]) < 1 || Number(m[2]) > 12) return key;
  return MONTHS[Number(m[2]) - 1] + ' ' + m[1];
}

// The sorted cards by month (newest month first, oldest first under the "oldest" sort; undated
// cards last, or first under "oldest"), each month in headed groups: trades, daily, weekly, then
// monthly with the results card before the process card.
function scMonthSections(cards, sort) {
  var byMonth = new Map();
  cards.forEach(function (card) {
    var key = typeof card.month === 'string' ? card.month : '';
    if (!byMonth.has(key)) byMonth.set(key, []);
    byMonth.get(key).push(card);
  });
  var oldest = sort === 'oldest';
  var keys = Array.from(byMonth.keys()).sort(function (a, b) {
    if (a === b) return 0;
    if (a === '') return oldest ? -1 : 1;
    if (b === '') return oldest ? 1 : -1;
    return oldest ? (a < b ? -1 : 1) : (a < b ? 1 : -1);
  });
  return keys.map(function (key) {
    var list = byMonth.get(key);
    var monthly = list.filter(function (c) { return c.kind === 'monthly'; });
    var groups = [
      ['Trades', list.filter(function (c) { return !!c.trade; })],
      ['Daily', list.filter(function (c) { return c.kind === 'daily'; })],
      ['Weekly', list.filter(function (c) { return c.kind === 'weekly'; })],
      ['Monthly', monthly.filter(function (c) { return c.style !== 'process'; })
        .concat(monthly.filter(function (c) { return c.style === 'process'; }))],
    ].filter(function (g) { return g[1].length > 0; }).map(function (g) { return { title: g[0], cards: g[1] }; });
    return { month: key, title: scMonthTitle(key), groups: groups };
  });
}

// ---- Achievement lookups ---------------------------------------------------------------------------

function scTierName(tier) {
  var t = scText(tier);
  return t ? t.charAt(0).toUpperCase() + t.slice(1) : '';
}

function scBadges() {
  if (showcase.page && Array.isArray(showcase.page.achievements)) return showcase.page.achievements;
  if (typeof ach === 'object' && ach && ach.data && Array.isArray(ach.data.achievements)) return ach.data.achievements;
  return [];
}

// The badge of an achievement id, or of a tier key ("journaler-silver") as a badge of that one
// tier: the family's title with the tier name, that tier, its unlock date and no tiers.
function scAchievement(id) {
  var key = scText(id);
  var badges = scBadges();
  for (var i = 0; i < badges.length; i++) {
    var badge = badges[i];
    if (!badge) continue;
    if (badge.id === key) return badge;
    var tiers = Array.isArray(badge.tiers) ? badge.tiers : [];
    for (var j = 0; j < tiers.length; j++) {
      var tier = tiers[j];
      if (tier && tier.id === key) {
        return Object.assign({}, badge, {
          id: key, family: badge.id, title: badge.title + ' ' + scTierName(tier.tier), tier: tier.tier,
          unlocked: tier.unlocked, hint: tier.hint || badge.hint, xp: tier.xp, tiers: [],
        });
      }
    }
  }
  return null;
}

function scNextTier(badge) {
  var tiers = badge && Array.isArray(badge.tiers) ? badge.tiers : [];
  for (var i = 0; i < tiers.length; i++) if (tiers[i] && !tiers[i].unlocked) return tiers[i];
  return null;
}

function scDone(badge) {
  if (!badge) return false;
  if (Array.isArray(badge.tiers) && badge.tiers.length) return !scNextTier(badge);
  return !!badge.unlocked;
}

// [unlocked, total] with every tier of a habit counted as a medal of its own.
function scMedalCount(badges) {
  var won = 0;
  var all = 0;
  (Array.isArray(badges) ? badges : []).forEach(function (badge) {
    if (!badge) return;
    if (Array.isArray(badge.tiers) && badge.tiers.length) {
      badge.tiers.forEach(function (tier) {
        all += 1;
        if (tier && tier.unlocked) won += 1;
      });
    } else {
      all += 1;
      if (badge.unlocked) won += 1;
    }
  });
  return [won, all];
}

function scRatio(progress) {
  var p = scIsObject(progress) ? progress : {};
  var target = Number(p.target);
  if (!isFinite(target) || target <= 0) return 0;
  var current = Number(p.current);
  return isFinite(current) ? current / target : 0;
}

// A progress bar filled to the whole percentage nearest to current / target.
function scBar(progress) {
  var pct = Math.max(0, Math.min(100, Math.round(scRatio(progress) * 100)));
  return '<span class="sc-bar" role="presentation"><i style="width:' + pct + '%"></i></span>';
}

// The three locked badges closest to done: the highest ratio first, ties by the larger target.
function scNextUp(badges) {
  return (Array.isArray(badges) ? badges : []).filter(function (b) { return b && !scDone(b); })
    .map(function (b, i) { return { b: b, i: i, r: scRatio(b.progress), t: Number(b.progress && b.progress.target) || 0 }; })
    .sort(function (x, y) { return y.r - x.r || y.t - x.t || x.i - y.i; })
    .slice(0, 3).map(function (x) { return x.b; });
}

function scMedalHtml(badge, size) {
  if (typeof achMedal === 'function') return achMedal(badge, size);
  var tier = badge && badge.tier ? badge.tier : 'gold';
  return '<span class="sc-medal sc-medal-' + escapeAttr(size || 'normal') + ' tier-' + escapeAttr(tier) + '">' +
    scGroupIcon(badge && badge.group, size === 'large' ? 48 : 20) + '</span>';
}

// What the badge was earned on ("ES Long · 2024-03-05", a recap's period), when known.
function scSourceLabel(badge) {
  var sources = badge && Array.isArray(badge.sources) ? badge.sources : [];
  for (var i = 0; i < sources.length; i++) {
    var s = sources[i];
    if (s && (!badge.tier || !s.tier || s.tier === badge.tier) && s.label) return String(s.label);
  }
  return '';
}

function scBadgeChips(card) {
  var keys = card && Array.isArray(card.badges) ? card.badges : [];
  var chips = keys.map(function (key) {
    var badge = scAchievement(key);
    if (!badge) return '';
    var tier = badge.tier || 'gold';
    var source = scSourceLabel(badge);
    return '<button type="button" class="sc-chip tier-' + escapeAttr(tier) + '" data-act="sc-badge" data-id="' + escapeAttr(key) +
      '"' + (source ? ' title="' + escapeAttr(source) + '"' : '') + '>★ ' + escapeHtml(badge.title) + '</button>';
  }).join('');
  return chips ? '<div class="sc-chips">' + chips + '</div>' : '';
}

function scOpenAchievements(id) {
  if (typeof openAchievementsPage === 'function') openAchievementsPage(id);
  else switchTab('achievements');
}

// ---- Loading -------------------------------------------------------------------------------------

// One read at a time; callers join the running one. The page is drawn again when it ends.
function loadShowcase() {
  if (showcase.loading) return showcase.loading;
  var load = desktop.invoke('read_showcase', {}).then(function (page) {
    showcase.error = '';
    applyShowcasePage(page);
  }, function (error) {
    showcase.error = scErrorText(error);
  }).then(function () {
    showcase.loading = null;
    if (state.tab === 'showcase') renderShowcasePage();
  });
  showcase.loading = load;
  return load;
}

// Adopts a showcase state; cached drawings belong to the old one. New unlocks go to the
// celebration.
function applyShowcasePage(page) {
  if (!scIsObject(page)) return;
  showcase.page = page;
  showcase.recaps.clear();
  showcase.tiles.clear();
  if (Array.isArray(page.new) && page.new.length) celebrateAchievements(page.new);
}

function openShowcase() {
  switchTab('showcase');
  return loadShowcase();
}

// ---- The page --------------------------------------------------------------------------------------

function scFiltersHtml(cards, p) {
  return '<div class="sc-filters" role="group" aria-label="Show cards">' + SC_FILTERS.map(function (f) {
    var n = f[0] === 'all' ? cards.length : cards.filter(function (c) { return c.kind === f[0]; }).length;
    return '<button type="button" class="sc-filter" data-act="sc-filter" data-id="' + f[0] + '" aria-pressed="' +
      (p.filter === f[0]) + '"><span class="sc-filter-label">' + f[1] + '</span><small class="sc-filter-count">' + n +
      '</small></button>';
  }).join('') + '</div>';
}

function scToolbarHtml(cards, p) {
  var strategies = scStrategies(cards);
  var options = '<option value="all">All strategies</option>' + strategies.map(function (s) {
    return '<option value="' + escapeAttr(s) + '"' + (p.strategy === s ? ' selected' : '') + '>' + escapeHtml(s) + '</option>';
  }).join('');
  var sorts = SC_SORTS.map(function (s) {
    return '<option value="' + s[0] + '"' + (p.sort === s[0] ? ' selected' : '') + '>' + s[1] + '</option>';
  }).join('');
  return '<div class="sc-toolbar">' + scFiltersHtml(cards, p) +
    '<label class="sc-select"><span>Strategy</span><select data-act="sc-strategy">' + options + '</select></label>' +
    '<label class="sc-select"><span>Sort</span><select data-act="sc-sort">' + sorts + '</select></label></div>';
}

function scEmptyHtml() {
  return '<div class="sc-empty"><h2>Your Showcase is empty</h2>' +
    '<p>The Showcase keeps the cards worth sharing, not every trade:</p><ul>' +
    '<li>Recaps arrive by themselves when you close a weekly or monthly recap.</li>' +
    '<li>Trades are added from a trade\'s share card, a losing one as a lesson with a note.</li>' +
    '<li>Achievements add their trade, with the badge on the card.</li></ul>' +
    '<button type="button" class="btn accent-btn" data-act="sc-go-trades">Go to Trades</button></div>';
}

function scProcessHtml(card) {
  var p = card.process || {};
  var streak = typeof p.journalStreak === 'number' ? fmtCount(p.journalStreak, 'day') : '—';
  var execution = typeof p.execution === 'number' ? p.execution + ' / 5' : '—';
  var discipline = '—';
  if (typeof p.disciplineChange === 'number') discipline = (p.disciplineChange > 0 ? '+' : '') + p.disciplineChange + ' vs before';
  else if (typeof p.discipline === 'number') discipline = p.discipline + '%';
  return '<dl class="sc-process"><div><dt>Journal streak</dt><dd>' + escapeHtml(streak) + '</dd></div>' +
    '<div><dt>Avg Execution</dt><dd>' + escapeHtml(execution) + '</dd></div>' +
    '<div><dt>Discipline</dt><dd>' + escapeHtml(discipline) + '</dd></div></dl>';
}

// The words of a card, shown until (or instead of) its image.
function scCardTextHtml(card) {
  var date = card.trade
    ? formatDate(card.trade.date) + (card.trade.time ? ' ' + card.trade.time : '')
    : fmtCount(Number(card.recap && card.recap.trades) || 0, 'trade');
  var body = scIsProcess(card) ? scProcessHtml(card)
    : '<span class="sc-result tone-' + scTone(card) + '">' + escapeHtml(scResultText(card)) + '</span>';
  var note = card.kind === 'lesson' && card.note ? '<span class="sc-note">' + escapeHtml(card.note) + '</span>' : '';
  return '<span class="sc-title">' + escapeHtml(scTitle(card)) + '</span><span class="sc-date">' + escapeHtml(date) + '</span>' +
    body + note;
}

function scTileHtml(card) {
  var tone = scIsProcess(card) ? 'accent' : scTone(card);
  return '<article class="sc-tile tone-' + tone + ' kind-' + escapeAttr(card.kind) + '">' +
    '<button type="button" class="sc-tile-open" data-act="sc-open" data-id="' + escapeAttr(card.id) + '">' +
    '<span class="sc-kind">' + escapeHtml(scKindLabel(card)) + (card.pinned ? ' <span class="sc-pin" aria-label="Pinned">📌</span>' : '') +
    '</span><span class="sc-art" data-sc-art="' + escapeAttr(card.id) + '"></span>' +
    '<span class="sc-tile-text">' + scCardTextHtml(card) + '</span></button>' + scBadgeChips(card) + '</article>';
}

function scGridHtml(cards) {
  return '<div class="sc-grid">' + cards.map(scTileHtml).join('') + '</div>';
}

function scBodyHtml() {
  if (!showcase.page) {
    return '<p class="sc-message' + (showcase.error ? ' is-error' : '') + '">' +
      escapeHtml(showcase.error || 'Loading your Showcase…') + '</p>';
  }
  var cards = scCards().filter(Boolean);
  if (!cards.length) return scEmptyHtml();
  var p = scPrefs();
  var visible = scSortCards(scVisibleCards(cards, p.filter, p.strategy), p.sort);
  var html = scToolbarHtml(cards, p);
  if (!visible.length) {
    return html + '<div class="sc-none"><p>No cards match these filters.</p>' +
      '<button type="button" class="btn" data-act="sc-show-all">Show all cards</button></div>';
  }
  var pinned = visible.filter(function (c) { return c.pinned; });
  if (pinned.length) html += '<section class="sc-section sc-pinned"><h2 class="sc-month">Pinned</h2>' + scGridHtml(pinned) + '</section>';
  scMonthSections(visible.filter(function (c) { return !c.pinned; }), p.sort).forEach(function (section) {
    html += '<section class="sc-section"><h2 class="sc-month">' + escapeHtml(section.title) + '</h2>' +
      section.groups.map(function (g) {
        return '<h3 class="sc-group">' + g.title + '</h3>' + scGridHtml(g.cards);
      }).join('') + '</section>';
  });
  return html;
}

function scPageHtml() {
  return '<div class="sc-page"><header class="sc-head"><h1>Showcase</h1>' +
    '<p>Your best trades, lessons and recaps, ready to share.</p></header>' + scBodyHtml() + '</div>';
}

function renderShowcasePage(focus) {
  if (state.tab !== 'showcase') return;
  var app = document.getElementById('app');
  if (!app) return;
  var active = document.activeElement;
  var again = focus || (active && app.contains(active) && active.getAttribute('data-act')
    ? '[data-act="' + active.getAttribute('data-act') + '"]' + (active.getAttribute('data-id') !== null
      ? '[data-id="' + cssEscapeValue(active.getAttribute('data-id')) + '"]' : '') : null);
  if (typeof destroyAllCharts === 'function') destroyAllCharts();
  app.innerHTML = (typeof headerHtml === 'function' ? headerHtml() : '') + '<main class="qx-main sc-main">' + scPageHtml() + '</main>';
  document.documentElement.setAttribute('data-tab', 'showcase');
  if (again) {
    var el = app.querySelector(again);
    if (el) el.focus({ preventScroll: true });
  }
  if (!showcase.page && !showcase.loading && !showcase.error) loadShowcase();
  scPaintTiles();
}

function cssEscapeValue(value) {
  return window.CSS && typeof CSS.escape === 'function' ? CSS.escape(value) : String(value).replace(/["\\]/g, '\\$&');
}

// ---- Card drawing --------------------------------------------------------------------------------

// A weekly or monthly card's figures (read_recap_card) or a day's recap (read_recap), read once per
// state and shared by tile and detail; a failed read is forgotten so the next drawing asks again.
function scRecapData(card) {
  var daily = card.kind === 'daily';
  var key = card.kind + ':' + card.reference;
  if (showcase.recaps.has(key)) return showcase.recaps.get(key);
  var read = daily
    ? desktop.invoke('read_recap', { period: 'daily', periodKey: card.reference })
    : desktop.invoke('read_recap_card', { period: card.kind, periodKey: card.reference });
  showcase.recaps.set(key, read);
  var recaps = showcase.recaps;
  read.catch(function () { if (recaps.get(key) === read) recaps.delete(key); });
  return read;
}

function scTradeOptions(card) {
  return Object.assign({ details: true, journal: true, shot: false, hideMoney: false }, scSettings(card));
}

function scCardShot(card, options) {
  var shots = typeof tradeShots === 'function' ? tradeShots(Number(card.reference)) : [];
  for (var i = 0; i < shots.length; i++) if (shots[i] && shots[i].id === options.shotId) return shots[i];
  return shots[0] || null;
}

// Draws a card into the canvas; true when it was drawn. Each drawing comes from the share screens'
// scripts; without them, or without the card's data, nothing is drawn.
async function scDrawCard(canvas, card) {
  try {
    if (card.kind === 'trade' || card.kind === 'lesson') {
      if (typeof tradeCardData !== 'function' || typeof drawTradeCard !== 'function') return false;
      var trade = typeof findTrade === 'function' ? findTrade(Number(card.reference)) : null;
      if (!trade) return false;
      if (typeof loadScreenshots === 'function') await loadScreenshots().catch(function () { return null; });
      var options = scTradeOptions(card);
      var extra = {
        execution: typeof tradeExecution === 'function' ? tradeExecution(trade) : undefined,
        shot: scCardShot(card, options),
        lesson: card.kind === 'lesson' ? card.note : undefined,
      };
      var data = tradeCardData(trade, options, extra);
      var assets = typeof tradeCardAssets === 'function' ? await tradeCardAssets(data) : undefined;
      return drawTradeCard(canvas, data, assets) !== false;
    }
    if (card.kind === 'daily') {
      if (typeof drawShareCard !== 'function' || typeof dayShareCardData !== 'function') return false;
      var day = await scRecapData(card);
      if (!day || !day.story) return false;
      var share = dayShareCardData({ period: 'daily', key: card.reference, data: day });
      if (typeof recapCardOptions === 'function') share = recapCardOptions(share, scSettings(card)) || share;
      return drawShareCard(canvas, share) !== false;
    }
    if (card.kind === 'weekly' || card.kind === 'monthly') {
      if (typeof drawRecapCard !== 'function') return false;
      var figures = await scRecapData(card);
      return drawRecapCard(canvas, figures, card.style, { hideMoney: scSettings(card).hideMoney === true, options: scSettings(card) }) !== false;
    }
  } catch (_) {
    return false;
  }
  return false;
}

function scTileKey(card) {
  return card.id + '|' + JSON.stringify(card.settings === undefined ? null : card.settings) + '|' + scText(card.note);
}

function scCopyCanvas(source) {
  var copy = document.createElement('canvas');
  copy.width = source.width;
  copy.height = source.height;
  copy.getContext('2d').drawImage(source, 0, 0);
  return copy;
}

// Draws the shown tiles one after another into off-screen canvases once the fonts are ready; a
// newer pass stops an older one. A drawn image is kept until the next state arrives.
async function scPaintTiles() {
  var pass = ++showcase.tilePaint;
  if (document.fonts && document.fonts.ready) await document.fonts.ready;
  var slots = Array.prototype.slice.call(document.querySelectorAll('#app [data-sc-art]'));
  for (var i = 0; i < slots.length; i++) {
    if (pass !== showcase.tilePaint) return;
    var slot = slots[i];
    if (!slot.isConnected) continue;
    var card = scCard(slot.getAttribute('data-sc-art'));
    if (!card) continue;
    var key = scTileKey(card);
    if (!showcase.tiles.has(key)) {
      var canvas = document.createElement('canvas');
      var drawn = await scDrawCard(canvas, card);
      showcase.tiles.set(key, drawn ? canvas : null);
    }
    if (pass !== showcase.tilePaint) return;
    var image = showcase.tiles.get(key);
    if (!image || !slot.isConnected) continue;
    slot.replaceChildren(scCopyCanvas(image));
    slot.closest('.sc-tile').classList.add('is-drawn');
  }
  if (pass === showcase.tilePaint) document.documentElement.setAttribute('data-sc-painted', String(pass));
}

// ---- The detail dialog ---------------------------------------------------------------------------

// Each of the page's dialogs is created once, on first use, and kept in the document.
function scMakeDialog(id, className, labelId) {
  var dialog = document.createElement('dialog');
  dialog.id = id;
  dialog.className = className;
  dialog.setAttribute('aria-labelledby', labelId);
  document.body.appendChild(dialog);
  return dialog;
}

function scDetailDialog() {
  var dialog = document.getElementById('sc-detail');
  if (dialog) return dialog;
  dialog = scMakeDialog('sc-detail', 'sc-detail-dialog', 'sc-detail-title');
  dialog.addEventListener('click', onScDetailClick);
  dialog.addEventListener('change', onScDetailChange);
  dialog.addEventListener('submit', onScDetailSubmit);
  dialog.addEventListener('close', function () {
    document.removeEventListener('paste', onScPaste);
    showcase.detail = null;
    showcase.confirm = null;
    showcase.status = null;
    showcase.paint += 1;
    var opener = showcase.opener;
    showcase.opener = null;
    var tile = opener ? document.querySelector('#app [data-act="sc-open"][data-id="' + cssEscapeValue(opener) + '"]') : null;
    if (tile) tile.focus({ preventScroll: true });
  });
  return dialog;
}

function openShowcaseCard(id) {
  var card = scCard(id);
  if (!card) return;
  var dialog = scDetailDialog();
  showcase.detail = card.id;
  showcase.opener = card.id;
  showcase.confirm = null;
  showcase.status = null;
  scRenderDetail();
  if (!dialog.open) dialog.showModal();
  if (card.kind === 'trade' || card.kind === 'lesson') document.addEventListener('paste', onScPaste);
  var close = dialog.querySelector('[data-act="sc-close"]');
  if (close) close.focus();
}

function scCardTrade(card) {
  if (!card || !(card.kind === 'trade' || card.kind === 'lesson') || typeof findTrade !== 'function') return null;
  return findTrade(Number(card.reference)) || null;
}

function scSwitchHtml(key, label, hint, on) {
  return '<label class="sc-switch"><span><strong>' + label + '</strong>' + (hint ? '<small>' + hint + '</small>' : '') +
    '</span><input type="checkbox" data-act="sc-recap-opt" data-id="' + key + '"' + (on ? ' checked' : '') + '></label>';
}

function scStyleKeys() {
  if (typeof TRADE_CARD_STYLES === 'undefined' || !TRADE_CARD_STYLES) return [];
  return Array.isArray(TRADE_CARD_STYLES) ? TRADE_CARD_STYLES.map(function (s) { return typeof s === 'string' ? s : s.key; })
    : Object.keys(TRADE_CARD_STYLES);
}

function scRecapOptionsHtml(card) {
  var s = scSettings(card);
  var process = card.style === 'process';
  var html = '<h3>Show on card</h3>';
  if (!process && card.kind !== 'daily') html += scSwitchHtml('money', 'Dollar amounts', '', s.hideMoney !== true);
  if (!process) {
    html += scSwitchHtml('best', 'Best trade', '', s.best !== false);
    html += scSwitchHtml('pills', 'Journal figures', 'Discipline and clean trades', s.pills !== false);
  }
  html += scSwitchHtml('name', 'Your name', 'From My workspace', s.name !== false);
  html += '<p class="sc-fixed"><span>Card</span><strong>' + (process ? 'Process' : 'Results') + ' · ' +
    escapeHtml(card.recap ? card.recap.label : '') + '</strong></p>';
  var styles = scStyleKeys();
  if (styles.length) {
    var chosen = typeof cardStyleKey === 'function' ? cardStyleKey(s) : (s.cardStyle || 'midnight');
    html += '<div class="sc-swatches" role="group" aria-label="Card style"><span>Card style</span>' + styles.map(function (key) {
      var entry = Array.isArray(TRADE_CARD_STYLES) ? null : TRADE_CARD_STYLES[key];
      var name = entry && entry.name ? entry.name : key;
      return '<button type="button" class="sc-swatch sc-swatch-' + escapeAttr(key) + '" data-act="sc-style" data-id="' +
        escapeAttr(key) + '" aria-pressed="' + (chosen === key) + '">' + escapeHtml(name) + '</button>';
    }).join('') + '</div>';
  }
  return html;
}

function scTradeSideHtml(card, trade) {
  var options = scTradeOptions(card);
  var html = '';
  if (typeof cardPanelHtml === 'function') html += '<div class="sc-card-panel">' + cardPanelHtml(trade, options) + '</div>';
  var confirmShot = showcase.confirm === 'shot';
  if (options.shot && scCardShot(card, options)) {
    html += '<div class="sc-shot-row"><button type="button" class="btn' + (confirmShot ? ' danger-btn danger-solid' : '') +
      '" data-act="sc-delete-shot">' + (confirmShot ? 'Delete it from the trade?' : 'Delete screenshot') + '</button>' +
      (confirmShot ? '<small>The screenshot is deleted from the trade as well.</small>' : '') + '</div>';
  } else {
    html += '<p class="sc-hint">Paste a screenshot with Ctrl+V to add it.</p>';
  }
  if (card.kind === 'lesson') {
    html += '<form class="sc-note-form" data-act="sc-note-form"><label for="sc-note">Lesson</label>' +
      '<textarea id="sc-note" name="note" maxlength="' + SC_NOTE_LIMIT + '" rows="3">' + escapeHtml(card.note) + '</textarea>' +
      '<button type="submit" class="btn">Save note</button></form>';
  }
  return html;
}

function scEarnedHtml(card) {
  var rows = (Array.isArray(card.badges) ? card.badges : []).map(function (key) {
    var badge = scAchievement(key);
    if (!badge) return '';
    return '<li><button type="button" class="sc-earned" data-act="sc-badge" data-id="' + escapeAttr(key) + '">' +
      scMedalHtml(badge, 'small') + '<span><strong>' + escapeHtml(badge.title) + '</strong><small>' +
      escapeHtml(badge.unlocked ? formatDate(String(badge.unlocked).slice(0, 10)) : '') + '</small></span></button></li>';
  }).join('');
  return rows ? '<h3>Earned here</h3><ul class="sc-earned-list">' + rows + '</ul>' : '';
}

function scOpenLabel(card) {
  if (card.trade) return 'Open trade';
  return 'Open ' + (SC_KIND_LABELS[card.kind] || card.kind).toLowerCase() + ' recap';
}

function scDetailHtml(card) {
  var trade = scCardTrade(card);
  var side = trade ? scTradeSideHtml(card, trade) : card.recap ? scRecapOptionsHtml(card) : '';
  side += scEarnedHtml(card);
  var removing = showcase.confirm === 'remove';
  var status = showcase.status;
  return '<div class="sc-detail-head"><div><p class="eyebrow">' + escapeHtml(scKindLabel(card).toUpperCase()) + '</p>' +
    '<h2 id="sc-detail-title">' + escapeHtml(scTitle(card)) + '</h2></div>' +
    '<button type="button" class="sc-x" data-act="sc-close" aria-label="Close">×</button></div>' +
    '<div class="sc-detail-body"><div class="sc-detail-art tone-' + scTone(card) + '">' +
    '<canvas class="sc-detail-canvas" hidden></canvas><p class="sc-detail-fail" hidden>The card cannot be drawn in this window.</p></div>' +
    '<div class="sc-detail-side">' + side + '</div></div>' +
    '<div class="sc-detail-foot"><button type="button" class="btn" data-act="sc-pin" aria-pressed="' + !!card.pinned + '">' +
    (card.pinned ? '📌 Pinned' : 'Pin') + '</button>' +
    '<button type="button" class="btn" data-act="sc-open-subject">' + escapeHtml(scOpenLabel(card)) + '</button>' +
    '<button type="button" class="btn' + (removing ? ' danger-btn danger-solid' : '') + '" data-act="sc-remove">' +
    (removing ? 'Remove card?' : 'Remove') + '</button>' +
    (removing ? '<small class="sc-remove-why">' + (card.auto ? 'Removed cards are not added again.' : 'You can add the trade again later.') +
      '</small>' : '') +
    '<p class="sc-status' + (status && status.error ? ' is-error' : '') + '" role="status">' + escapeHtml(status ? status.text : '') + '</p>' +
    '<button type="button" class="btn" data-act="sc-copy" disabled>Copy</button>' +
    '<button type="button" class="btn accent-btn" data-act="sc-save" disabled>Save PNG</button></div>';
}

// Draws the open card's dialog again, keeping the focus on the control that had it.
function scRenderDetail() {
  var dialog = document.getElementById('sc-detail');
  var card = scCard(showcase.detail);
  if (!dialog || !card) return;
  var active = document.activeElement;
  var again = active && dialog.contains(active) && active.getAttribute('data-act') ? active.getAttribute('data-act') : null;
  dialog.className = 'sc-detail-dialog tone-' + scTone(card);
  dialog.innerHTML = scDetailHtml(card);
  var trade = scCardTrade(card);
  var panel = dialog.querySelector('.sc-card-panel');
  if (panel && trade && typeof bindCardOptions === 'function') {
    bindCardOptions(panel, scTradeOptions(card), function (options) {
      scCardCommand('update_showcase_card', { id: card.id, settings: options }, 'Card updated.');
    }, function (file) { scAddShot(card, file); });
  }
  if (again) {
    var el = dialog.querySelector('[data-act="' + again + '"]');
    if (el) el.focus({ preventScroll: true });
  }
  scPaintDetail(card);
}

async function scPaintDetail(card) {
  var pass = ++showcase.paint;
  var dialog = document.getElementById('sc-detail');
  var canvas = dialog && dialog.querySelector('.sc-detail-canvas');
  if (!canvas) return;
  showcase.drawn = false;
  if (document.fonts && document.fonts.ready) await document.fonts.ready;
  var ok = await scDrawCard(canvas, card);
  if (pass !== showcase.paint || !canvas.isConnected) return;
  canvas.hidden = !ok;
  dialog.querySelector('.sc-detail-fail').hidden = ok;
  showcase.drawn = ok;
  dialog.querySelector('[data-act="sc-copy"]').disabled = !ok || typeof copyCardImage !== 'function';
  dialog.querySelector('[data-act="sc-save"]').disabled = !ok || typeof exportCardPng !== 'function';
}

function scSetStatus(text, error) {
  showcase.status = { text: text, error: !!error };
  var line = document.querySelector('#sc-detail .sc-status');
  if (!line) return;
  line.textContent = text;
  line.classList.toggle('is-error', !!error);
}

// Every card command from the dialog: a refusal shows in red and changes nothing; otherwise the
// reply becomes the state, the dialog closes (a removal) or is drawn again with the message, and
// the page is drawn again.
async function scCardCommand(command, args, message) {
  var reply;
  try {
    reply = await desktop.invoke(command, args);
  } catch (error) {
    scSetStatus(scErrorText(error), true);
    return false;
  }
  applyShowcasePage(reply);
  showcase.confirm = null;
  var dialog = document.getElementById('sc-detail');
  if (command === 'remove_showcase_card') {
    if (dialog && dialog.open) dialog.close();
  } else {
    showcase.status = { text: message, error: false };
    if (!scCard(showcase.detail) && dialog && dialog.open) dialog.close();
    else scRenderDetail();
  }
  if (state.tab === 'showcase') renderShowcasePage();
  return true;
}

function scShotName(card) {
  var trade = card.trade;
  var base = 'Quillmark ';
  if (trade) return base + (trade.symbol || 'trade') + ' ' + trade.date + (card.kind === 'lesson' ? ' lesson' : '');
  return base + (card.recap ? card.recap.label : card.reference) + (card.style === 'process' ? ' process' : '');
}

var SC_DETAIL_ACTIONS = {
  'sc-close': function (dialog) { dialog.close(); },
  'sc-pin': function (dialog, card) {
    var pin = !card.pinned;
    scCardCommand('update_showcase_card', { id: card.id, pinned: pin }, pin ? 'Pinned to the top of your Showcase.' : 'Unpinned.');
  },
  'sc-remove': function (dialog, card) {
    if (showcase.confirm !== 'remove') {
      showcase.confirm = 'remove';
      showcase.status = null;
      scRenderDetail();
      return;
    }
    scCardCommand('remove_showcase_card', { id: card.id });
  },
  'sc-open-subject': function (dialog, card) {
    dialog.close();
    if (card.trade) {
      if (typeof openTradeDetail === 'function') openTradeDetail(Number(card.reference));
    } else if (typeof openRecap === 'function') {
      openRecap(card.kind, card.reference);
    } else if (card.kind === 'daily' && typeof openDayRecap === 'function') {
      openDayRecap(card.reference);
    }
  },
  'sc-badge': function (dialog, card, el) {
    dialog.close();
    scOpenAchievements(el.getAttribute('data-id'));
  },
  'sc-style': function (dialog, card, el) {
    var settings = Object.assign({}, scSettings(card), { cardStyle: el.getAttribute('data-id') });
    scCardCommand('update_showcase_card', { id: card.id, settings: settings }, 'Card updated.');
  },
  'sc-delete-shot': function (dialog, card) {
    if (showcase.confirm !== 'shot') {
      showcase.confirm = 'shot';
      scRenderDetail();
      return;
    }
    scDeleteShot(card);
  },
  'sc-copy': async function (dialog) {
    var canvas = dialog.querySelector('.sc-detail-canvas');
    try {
      await copyCardImage(canvas);
      scSetStatus('Copied. Paste it into a post or chat.');
    } catch (error) {
      scSetStatus(scErrorText(error), true);
    }
  },
  'sc-save': async function (dialog, card, el) {
    var canvas = dialog.querySelector('.sc-detail-canvas');
    el.disabled = true;
    try {
      var saved = await exportCardPng(canvas.toDataURL('image/png'), scShotName(card));
      var where = saved && saved.folder ? saved.folder : 'Saved to Downloads';
      scSetStatus(where + ': ' + (saved && saved.name ? saved.name : ''));
    } catch (error) {
      scSetStatus(scErrorText(error), true);
    }
    el.disabled = false;
  },
};

function onScDetailClick(event) {
  var dialog = event.currentTarget;
  if (event.target === dialog) {
    if (scBesideBox(dialog, event)) dialog.close();
    return;
  }
  var el = event.target.closest('[data-act]');
  var card = scCard(showcase.detail);
  if (!el || el.disabled || !card || !Object.prototype.hasOwnProperty.call(SC_DETAIL_ACTIONS, el.getAttribute('data-act'))) return;
  SC_DETAIL_ACTIONS[el.getAttribute('data-act')](dialog, card, el);
}

function onScDetailChange(event) {
  var el = event.target;
  var card = scCard(showcase.detail);
  if (!card || !el || el.getAttribute('data-act') !== 'sc-recap-opt') return;
  var settings = Object.assign({}, scSettings(card));
  var key = el.getAttribute('data-id');
  var message = 'Card updated.';
  if (key === 'money') {
    settings.hideMoney = !el.checked;
    message = el.checked ? 'Dollar amounts shown.' : 'Dollar amounts hidden.';
  } else {
    settings[key] = el.checked;
  }
  scCardCommand('update_showcase_card', { id: card.id, settings: settings }, message);
}

function onScDetailSubmit(event) {
  var form = event.target;
  if (!form || form.getAttribute('data-act') !== 'sc-note-form') return;
  event.preventDefault();
  var card = scCard(showcase.detail);
  if (!card) return;
  scCardCommand('update_showcase_card', { id: card.id, note: form.elements.note.value }, 'Note saved.');
}

// ---- Screenshots on a trade card -------------------------------------------------------------------

async function scAddShot(card, file) {
  if (typeof prepareScreenshot !== 'function' || typeof saveScreenshotPayload !== 'function') return;
  scSetStatus('Saving screenshot…');
  var row = Number(card.reference);
  var before = new Set(typeof tradeShots === 'function' ? tradeShots(row).map(function (s) { return s.id; }) : []);
  var saved;
  try {
    var payload = await prepareScreenshot(file);
    saved = await saveScreenshotPayload(row, payload, false);
    await loadScreenshots(true);
  } catch (error) {
    scSetStatus(scErrorText(error), true);
    return;
  }
  var id = saved && saved.id;
  if (!id) {
    var added = tradeShots(row).filter(function (s) { return !before.has(s.id); });
    id = added.length ? added[added.length - 1].id : null;
  }
  var settings = Object.assign({}, scTradeOptions(card), { shot: true });
  if (id) settings.shotId = id;
  scCardCommand('update_showcase_card', { id: card.id, settings: settings }, 'Screenshot added to the card.');
}

async function scDeleteShot(card) {
  var options = scTradeOptions(card);
  var shot = scCardShot(card, options);
  if (!shot) return;
  try {
    await desktop.invoke('delete_trade_screenshot', { id: shot.id });
    await loadScreenshots(true);
  } catch (error) {
    showcase.confirm = null;
    scSetStatus(scErrorText(error), true);
    return;
  }
  var settings = Object.assign({}, scSettings(card));
  delete settings.shotId;
  scCardCommand('update_showcase_card', { id: card.id, settings: settings }, 'Screenshot deleted.');
}

// A pasted image goes on the open trade card, unless the paste lands in a text field.
function onScPaste(event) {
  var card = scCard(showcase.detail);
  if (!card || !(card.kind === 'trade' || card.kind === 'lesson')) return;
  var target = event.target;
  if (target && (target.tagName === 'INPUT' || target.tagName === 'TEXTAREA' || target.isContentEditable)) return;
  var items = event.clipboardData ? Array.prototype.slice.call(event.clipboardData.items || []) : [];
  var item = items.find(function (i) { return i.kind === 'file' && /^image\//.test(i.type); });
  var file = item ? item.getAsFile() : null;
  if (!file) return;
  event.preventDefault();
  scAddShot(card, file);
}

// ---- Add to Showcase -------------------------------------------------------------------------------

// Only a trade whose outcome is a loss can be a lesson: the backend refuses one for a trade
// without an outcome, whatever its P&L, so such a trade goes on a trade card at once.
function scIsLosing(trade) {
  return trade.outcome === 'loss';
}

// Puts a trade on a card. A losing trade asks first whether it is a lesson; any other is added
// at once as a trade card. `report` gets the outcome's words.
async function addToShowcase(row, settings, report) {
  var trade = typeof findTrade === 'function' ? findTrade(row) : null;
  if (!trade) return;
  var tell = typeof report === 'function' ? report : function () {};
  var options = settings === undefined ? null : settings;
  if (scIsLosing(trade)) {
    scOpenAddDialog(trade, options, tell);
    return;
  }
  try {
    applyShowcasePage(await desktop.invoke('add_to_showcase', { rowIndex: trade.rowIndex, kind: 'trade', settings: options, note: null }));
    tell('Added to your Showcase.');
    if (state.tab === 'showcase') renderShowcasePage();
  } catch (error) {
    tell(scErrorText(error));
  }
}

function scAddDialog() {
  var dialog = document.getElementById('sc-add');
  if (dialog) return dialog;
  dialog = scMakeDialog('sc-add', 'appearance-dialog sc-add-dialog', 'sc-add-title');
  dialog.addEventListener('click', function (event) {
    if (event.target === dialog) {
      if (scBesideBox(dialog, event)) dialog.close();
      return;
    }
    var el = event.target.closest('[data-act]');
    if (el && el.getAttribute('data-act') === 'sc-add-cancel') dialog.close();
  });
  dialog.addEventListener('change', function (event) {
    if (event.target.name !== 'sc-kind') return;
    dialog.querySelector('.sc-add-note').hidden = event.target.value !== 'lesson';
  });
  dialog.addEventListener('submit', onScAddSubmit);
  dialog.addEventListener('close', function () { showcase.adding = null; });
  return dialog;
}

function scOpenAddDialog(trade, settings, report) {
  var dialog = scAddDialog();
  var existing = scTradeCardFor(trade.rowIndex);
  var lesson = !(existing && existing.kind === 'trade');
  showcase.adding = { row: trade.rowIndex, settings: settings, report: report };
  var choice = function (value, title, hint, on) {
    return '<label class="sc-choice"><input type="radio" name="sc-kind" value="' + value + '"' + (on ? ' checked' : '') + '>' +
      '<span><strong>' + title + '</strong><small>' + hint + '</small></span></label>';
  };
  dialog.innerHTML = '<form method="dialog" class="sc-add-form"><div class="dialog-heading"><h2 id="sc-add-title">' +
    escapeHtml('Add ' + (trade.symbol || 'trade') + ' to your Showcase') + '</h2>' +
    '<button type="button" class="dialog-close" data-act="sc-add-cancel" aria-label="Close">×</button></div>' +
    '<fieldset><legend>Card</legend>' + choice('lesson', 'Lesson', 'A losing trade with what it taught you', lesson) +
    choice('trade', 'Trade card', 'The trade as shared, no note', !lesson) + '</fieldset>' +
    '<label class="sc-add-note"' + (lesson ? '' : ' hidden') + '><span>What did this trade teach you?</span>' +
    '<textarea name="note" maxlength="' + SC_NOTE_LIMIT + '" rows="3" placeholder="e.g. Wait for the retest before adding size">' +
    escapeHtml(existing ? existing.note : '') + '</textarea></label>' +
    '<p class="sc-status" role="status"></p><div class="dialog-actions">' +
    '<button type="button" class="btn" data-act="sc-add-cancel">Cancel</button>' +
    '<button type="submit" class="btn accent-btn">Add to Showcase</button></div></form>';
  if (!dialog.open) dialog.showModal();
  var first = dialog.querySelector(lesson ? 'textarea' : 'input[value="trade"]');
  if (first) first.focus();
}

async function onScAddSubmit(event) {
  event.preventDefault();
  var dialog = event.currentTarget;
  var adding = showcase.adding;
  if (!adding) return;
  var form = event.target;
  var kind = form.elements['sc-kind'].value === 'lesson' ? 'lesson' : 'trade';
  var note = kind === 'lesson' ? form.elements.note.value : null;
  var submit = form.querySelector('[type="submit"]');
  submit.disabled = true;
  try {
    var reply = await desktop.invoke('add_to_showcase', { rowIndex: adding.row, kind: kind, settings: adding.settings, note: note });
    applyShowcasePage(reply);
    dialog.close();
    adding.report(kind === 'lesson' ? 'Saved to your Showcase as a Lesson.' : 'Added to your Showcase.');
    if (state.tab === 'showcase') renderShowcasePage();
  } catch (error) {
    var line = form.querySelector('.sc-status');
    line.textContent = scErrorText(error);
    line.classList.add('is-error');
  }
  submit.disabled = false;
}

// ---- The page's controls -------------------------------------------------------------------------

var SC_PAGE_ACTIONS = {
  'sc-filter': function (el) {
    scSetPref('filter', el.getAttribute('data-id'));
    renderShowcasePage();
  },
  'sc-show-all': function () {
    var p = scPrefs();
    p.filter = 'all';
    p.strategy = 'all';
    savePrefs();
    renderShowcasePage('[data-act="sc-filter"][data-id="all"]');
  },
  'sc-go-trades': function () {
    if (typeof openTradesPage === 'function') openTradesPage();
    else switchTab('trades');
  },
  'sc-open': function (el) { openShowcaseCard(el.getAttribute('data-id')); },
  'sc-badge': function (el) { scOpenAchievements(el.getAttribute('data-id')); },
};

function onScPageClick(event) {
  var el = event.target && event.target.closest ? event.target.closest('#app [data-act]') : null;
  if (!el || el.disabled || !Object.prototype.hasOwnProperty.call(SC_PAGE_ACTIONS, el.getAttribute('data-act'))) return;
  SC_PAGE_ACTIONS[el.getAttribute('data-act')](el, event);
}

function onScPageChange(event) {
  var el = event.target;
  if (!el || !el.closest || !el.closest('#app')) return;
  var act = el.getAttribute('data-act');
  if (act === 'sc-strategy' || act === 'sc-sort') {
    scSetPref(act === 'sc-strategy' ? 'strategy' : 'sort', el.value);
    renderShowcasePage('[data-act="' + act + '"]');
  }
}

// ---- The celebration -------------------------------------------------------------------------------

function levelSeen() {
  try {
    var n = Number(window.localStorage.getItem(LEVEL_SEEN_KEY));
    return window.localStorage.getItem(LEVEL_SEEN_KEY) !== null && isFinite(n) && n > 0 ? n : null;
  } catch (_) {
    return null;
  }
}

// Raises the highest level celebrated; never lowers it.
function markLevelSeen(level) {
  var n = Number(level);
  if (!isFinite(n) || n <= 0) return;
  var seen = levelSeen();
  if (seen !== null && seen >= n) return;
  try {
    window.localStorage.setItem(LEVEL_SEEN_KEY, String(n));
  } catch (_) {
    // A refusing store keeps nothing; the next level is celebrated again.
  }
}

function scMarkShownInFinale(keys) {
  (Array.isArray(keys) ? keys : []).forEach(function (k) { showcase.finale.add(String(k)); });
}

function scScreenFree() {
  return !showcase.toast && !showcase.wait;
}

function celebrateAchievements(keys) {
  var fresh = [];
  (Array.isArray(keys) ? keys : []).forEach(function (key) {
    var k = scText(key);
    if (showcase.celebrated.has(k) || fresh.indexOf(k) !== -1 || !scAchievement(k)) return;
    fresh.push(k);
  });
  if (!fresh.length) return;
  fresh.forEach(function (k) { showcase.celebrated.add(k); });
  if (fresh.length >= 3) showcase.queue.push({ group: fresh });
  else fresh.forEach(function (k) { showcase.queue.push({ id: k }); });
  desktop.invoke('mark_achievements_seen', { ids: fresh }).catch(function () { return null; });
  if (scScreenFree()) nextToast();
}

var scCheckTimer = null;

function checkAchievements() {
  clearTimeout(scCheckTimer);
  scCheckTimer = setTimeout(function () {
    scCheckTimer = null;
    loadShowcase();
  }, 400);
}

function noteLevel(xp) {
  if (!xp || typeof xp.level !== 'number' || !isFinite(xp.level)) return;
  var level = xp.level;
  var seen = levelSeen();
  if (seen === null) {
    markLevelSeen(level);
    return;
  }
  if (level <= seen) return;
  setTimeout(function () {
    if ((levelSeen() || 0) >= level) return;
    var queued = showcase.queue.concat(showcase.toast ? [showcase.toast] : []).some(function (item) {
      return item.level !== undefined && item.level >= level;
    });
    if (queued) return;
    showcase.queue.push({ level: level, xp: xp });
    if (scScreenFree()) nextToast();
  }, 0);
}

// The next item worth showing, with finale-listed keys and seen levels skipped and a group that
// shrank below three split into single cards.
function scTakeItem() {
  while (showcase.queue.length) {
    var item = showcase.queue.shift();
    if (item.level !== undefined) {
      if ((levelSeen() || 0) >= item.level) continue;
      return item;
    }
    if (item.id !== undefined) {
      if (showcase.finale.has(item.id)) continue;
      return item;
    }
    if (item.group) {
      var left = item.group.filter(function (k) { return !showcase.finale.has(k); });
      if (!left.length) continue;
      if (left.length < 3) {
        showcase.queue.unshift.apply(showcase.queue, left.slice(1).map(function (k) { return { id: k }; }));
        return { id: left[0] };
      }
      return { group: left };
    }
    return item;
  }
  return null;
}

function nextToast() {
  if (showcase.wait) {
    clearTimeout(showcase.wait);
    showcase.wait = null;
  }
  if (showcase.toast) return;
  var item = scTakeItem();
  if (!item) return;
  var delay = 0;
  if (document.querySelector('dialog[open]:not(.qx-celebrate)')) delay = SC_CELEBRATION.dialogWait;
  else if (typeof tourState === 'object' && tourState && tourState.active) delay = SC_CELEBRATION.tourWait;
  if (delay) {
    showcase.queue.unshift(item);
    showcase.wait = setTimeout(function () {
      showcase.wait = null;
      nextToast();
    }, delay);
    return;
  }
  showcase.toast = item;
  if (item.level !== undefined) showLevelUp(item);
  else if (item.goals) showGoalsCard(item);
  else scShowUnlock(item);
}

function scCelebrateDialog() {
  var dialog = document.getElementById('qx-celebrate');
  if (dialog) return dialog;
  dialog = scMakeDialog('qx-celebrate', 'qx-celebrate', 'qx-cel-title');
  dialog.addEventListener('cancel', function (event) {
    event.preventDefault();
    scCloseToast(true);
  });
  dialog.addEventListener('click', function (event) {
    var el = event.target.closest('[data-act]');
    if (!el) {
      if (!event.target.closest('.qx-cel-card')) scCloseToast(true);
      return;
    }
    var act = el.getAttribute('data-act');
    if (act === 'cel-close') scCloseToast(true);
    if (act === 'cel-view') {
      var item = showcase.toast;
      showcase.queue.length = 0;
      scCloseToast(false);
      scOpenAchievements(item && item.id !== undefined ? item.id : undefined);
    }
  });
  dialog.addEventListener('pointerover', function (event) {
    if (event.target.closest && event.target.closest('.qx-cel-card')) {
      clearTimeout(dialog.__autoClose);
      dialog.__held = true;
    }
  });
  dialog.addEventListener('pointerout', function (event) {
    var to = event.relatedTarget;
    if (!dialog.__held || (to && to.closest && to.closest('.qx-cel-card'))) return;
    dialog.__held = false;
    scArmAutoClose(dialog);
  });
  // A dialog closed some other way (a script, the system) still lets the queue go on.
  dialog.addEventListener('close', function () {
    clearTimeout(dialog.__autoClose);
    if (showcase.toast) {
      showcase.toast = null;
      showcase.wait = setTimeout(function () {
        showcase.wait = null;
        nextToast();
      }, SC_CELEBRATION.gap);
    }
  });
  return dialog;
}

function scArmAutoClose(dialog) {
  clearTimeout(dialog.__autoClose);
  dialog.__autoClose = setTimeout(function () { scCloseToast(true); }, SC_CELEBRATION.autoClose);
}

// Fades the card out, closes the dialog and, unless told otherwise, shows the next item 120 ms later.
function scCloseToast(next) {
  var dialog = document.getElementById('qx-celebrate');
  if (!dialog || !dialog.open || dialog.__closing) return;
  clearTimeout(dialog.__autoClose);
  dialog.__closing = true;
  dialog.classList.add('is-closing');
  var fade = scMotionReduced() || dialog.classList.contains('still') ? 0 : SC_CELEBRATION.fade;
  setTimeout(function () {
    dialog.__closing = false;
    showcase.toast = null;
    if (next) {
      showcase.wait = setTimeout(function () {
        showcase.wait = null;
        nextToast();
      }, SC_CELEBRATION.gap);
    }
    dialog.close();
  }, fade);
}

function scCelebrationHtml(parts) {
  var dismiss = parts.dismiss ? '<button type="button" class="qx-cel-x" data-act="cel-close" aria-label="Dismiss">×</button>' : '';
  var view = parts.view ? '<button type="button" class="btn" data-act="cel-view">View</button>' : '';
  return '<div class="qx-cel-stage"><section class="qx-cel-card">' + dismiss +
    '<div class="qx-cel-art">' + parts.art + '<span class="qx-cel-burst" aria-hidden="true">' + new Array(13).join('<i></i>') + '</span></div>' +
    '<p class="qx-cel-eyebrow">' + escapeHtml(parts.eyebrow) + '</p><h2 id="qx-cel-title" class="qx-cel-title">' +
    escapeHtml(parts.title) + '</h2>' + (parts.line ? '<p class="qx-cel-line">' + escapeHtml(parts.line) + '</p>' : '') +
    (parts.extra || '') + '<div class="qx-cel-actions">' + view +
    '<button type="button" class="btn accent-btn" data-act="cel-close" data-nice>Nice!</button></div></section></div>';
}

function scOpenCelebration(dialog, classes, html) {
  dialog.className = 'qx-celebrate ' + classes + (scMotionReduced() ? ' still' : '');
  dialog.innerHTML = html;
  dialog.__held = false;
  if (!dialog.open) dialog.showModal();
  var nice = dialog.querySelector('[data-nice]');
  if (nice) nice.focus();
  scArmAutoClose(dialog);
}

// The XP an unlock earned: the achievements page's scene when it is there, else a count and bar.
function scXpHtml(reply) {
  if (!reply || !reply.xp) return '';
  if (typeof xpGainHtml === 'function') return xpGainHtml(reply);
  var gain = (Array.isArray(reply.fresh) ? reply.fresh : []).reduce(function (sum, e) { return sum + (Number(e.xp) || 0); }, 0);
  if (!gain) return '';
  if (reply.before && reply.xp.level > reply.before.level) markLevelSeen(reply.xp.level);
  var x = reply.xp;
  var pct = Math.round((Number(x.progress) || 0) * 100);
  return '<div class="sc-xp"><strong class="sc-xp-gain" data-gain="' + gain + '">+' + gain + ' XP</strong>' +
    '<span class="sc-bar"><i style="width:' + pct + '%"></i></span><small>' +
    escapeHtml(x.into + ' / ' + (x.nextAt - x.levelStart) + ' XP · ' + x.toNext + ' to Level ' + (x.level + 1)) + '</small></div>';
}

function scPlayXp(slot, still) {
  if (typeof playXp === 'function' && typeof xpGainHtml === 'function') {
    if (still) playXp(slot);
    else setTimeout(function () { playXp(slot); }, SC_CELEBRATION.xpDelay);
    return;
  }
  var figure = slot.querySelector('.sc-xp-gain');
  if (!figure || still) return;
  var gain = Number(figure.getAttribute('data-gain'));
  figure.textContent = '+0 XP';
  setTimeout(function () { countXpUp(figure, gain); }, SC_CELEBRATION.xpDelay);
}

// Counts "+{n} XP" up from 0 to the gain over 900 ms, easing out.
function countXpUp(figure, gain) {
  var began = performance.now();
  var step = function (now) {
    var t = Math.min(1, (now - began) / 900);
    figure.textContent = '+' + Math.round(gain * (1 - Math.pow(1 - t, 3))) + ' XP';
    if (t < 1 && figure.isConnected) requestAnimationFrame(step);
  };
  requestAnimationFrame(step);
}

function scFamilyBadge(badge) {
  return badge && badge.family ? scAchievement(badge.family) : null;
}

async function scShowUnlock(item) {
  var reply = null;
  try {
    reply = await desktop.invoke('sync_xp', { kinds: ['achievement', 'bonus'] });
  } catch (_) {
    reply = null;
  }
  if (showcase.toast !== item) return;
  var dialog = scCelebrateDialog();
  var xp = '<div class="qx-cel-xp">' + scXpHtml(reply) + '</div>';
  var parts;
  var classes;
  if (item.group) {
    var badges = item.group.map(scAchievement).filter(Boolean);
    parts = {
      eyebrow: 'New achievements',
      art: '<span class="qx-cel-medals">' + badges.map(function (b, i) {
        return '<span class="qx-cel-medal" style="animation-delay:' + (i * 90) + 'ms">' + scMedalHtml(b, 'normal') + '</span>';
      }).join('') + '</span>',
      title: item.group.length + ' achievements unlocked',
      line: badges.map(function (b) { return b.title; }).join(', '),
    };
    classes = 'is-group tier-gold';
  } else {
    var badge = scAchievement(item.id);
    if (!badge) {
      showcase.toast = null;
      nextToast();
      return;
    }
    var line = badge.hint;
    if (badge.tier) {
      var family = scFamilyBadge(badge);
      var next = scNextTier(family);
      line = next ? 'Next: ' + scTierName(next.tier) + ' · ' + Math.min(Number(family.progress && family.progress.current) || 0, next.target) +
        ' / ' + next.target : 'Every tier won';
    }
    parts = {
      eyebrow: badge.tier ? scTierName(badge.tier) + ' medal' : 'Achievement unlocked',
      art: '<span class="qx-cel-medal">' + scMedalHtml(badge, 'large') + '<span class="qx-cel-shine" aria-hidden="true"></span></span>',
      title: badge.title,
      line: line,
    };
    classes = 'group-' + (badge.group || 'collector') + ' tier-' + (badge.tier || 'gold');
  }
  parts.dismiss = true;
  parts.view = true;
  parts.extra = xp;
  scOpenCelebration(dialog, classes, scCelebrationHtml(parts));
  var slot = dialog.querySelector('.qx-cel-xp');
  if (slot) scPlayXp(slot, dialog.classList.contains('still'));
}

function showLevelUp(item) {
  var x = item.xp || {};
  var level = Number(item.level);
  markLevelSeen(level);
  var dialog = scCelebrateDialog();
  var span = Number(x.nextAt) - Number(x.levelStart);
  var pct = Math.max(0, Math.min(100, Math.round((Number(x.progress) || 0) * 100)));
  var extra = '<div class="qx-cel-level-bar"><span class="qx-cel-bar-label">XP toward Level ' + (level + 1) + '</span>' +
    '<span class="sc-bar" role="progressbar" aria-valuenow="' + pct + '" aria-valuemin="0" aria-valuemax="100"><i style="width:' + pct +
    '%"></i></span><small class="qx-cel-bar-figures">' + escapeHtml(x.into + ' / ' + span + ' XP') + '</small></div>';
  scOpenCelebration(dialog, 'is-level', scCelebrationHtml({
    eyebrow: 'Level up',
    art: '<span class="qx-cel-ring"><b>' + level + '</b></span>',
    title: 'Level ' + level,
    line: 'You reached a new level. ' + x.toNext + ' XP to Level ' + (level + 1) + '.',
    extra: extra,
    view: true,
  }));
}

function showGoalsCard(item) {
  var goals = item.goals || {};
  var p = goals.p || {};
  var finish = typeof goalsFinish === 'function' ? goalsFinish(p) : null;
  if (!finish) {
    showcase.toast = null;
    nextToast();
    return;
  }
  var period = scText(goals.period);
  var unit = typeof PERIOD_UNIT === 'object' && PERIOD_UNIT && PERIOD_UNIT[period] ? PERIOD_UNIT[period] : period;
  var perfect = finish === 'perfect';
  var n = Number(p.total) || 0;
  var noun = n === 1 ? 'goal' : 'goals';
  var count = (perfect ? 'All ' + n + ' ' + period + ' ' + noun + ' done' : (Number(p.done) || 0) + ' of ' + n + ' ' + period + ' ' + noun + ' done') +
    (Number(p.points) > 0 ? ' · +' + p.points + ' pts' : '');
  var list = (Array.isArray(p.goals) ? p.goals : []).map(function (g) {
    return typeof gcGoalHtml === 'function' ? gcGoalHtml(g) : '<li>' + escapeHtml(g && g.label) + '</li>';
  }).join('');
  var ringIcon = perfect ? (typeof trophyIcon !== 'undefined' ? trophyIcon : 'M8 4h8v5a4 4 0 0 1-8 0z') :
    (typeof finishIcon !== 'undefined' ? finishIcon : 'M5 12l4 4 10-10');
  var streak = perfect && Number(goals.streak) > 1
    ? '<p class="qx-cel-streak">' + scIconSvg([typeof flameIcon !== 'undefined' ? flameIcon : 'M12 3c1 4 5 5 5 10a5 5 0 0 1-10 0c0-3 2-4 2-6 2 1 3 2 3 4'], 18) +
      escapeHtml(goals.streak + '-' + unit + ' streak') + '</p>' : '';
  var dialog = scCelebrateDialog();
  scOpenCelebration(dialog, 'is-goals ' + (perfect ? 'is-perfect' : 'is-complete'), scCelebrationHtml({
    eyebrow: perfect ? 'Every goal done' : 'Every goal answered',
    art: '<span class="qx-cel-ring">' + scIconSvg([ringIcon], 48) + '</span>',
    title: perfect ? 'Perfect ' + unit : unit.charAt(0).toUpperCase() + unit.slice(1) + ' complete!',
    line: count,
    extra: (list ? '<ul class="qx-cel-goals">' + list + '</ul>' : '') + streak,
  }));
}

// ---- Wraps of earlier screens ----------------------------------------------------------------------

// The Showcase tab is drawn by this page; the first render with dashboard data starts one sync.
var renderDashboardBeforeShowcase = renderDashboard;
renderDashboard = function () {
  if (state.data && !showcase.started) {
    showcase.started = true;
    checkAchievements();
  }
  if (state.tab === 'showcase' && state.data) return renderShowcasePage();
  return renderDashboardBeforeShowcase.apply(this, arguments);
};

// Every refresh of the dashboard data may have earned something.
var refreshSnapshotBeforeShowcase = refreshSnapshot;
refreshSnapshot = function () {
  var result = refreshSnapshotBeforeShowcase.apply(this, arguments);
  Promise.resolve(result).then(function () { checkAchievements(); }, function () { return null; });
  return result;
};

if (typeof document.addEventListener === 'function' && document.documentElement) {
  document.addEventListener('click', onScPageClick);
  document.addEventListener('change', onScPageChange);
}
