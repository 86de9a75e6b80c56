/*
 * achievements.js: the Achievements page, the level badge of the header and the XP scene.
 *
 * Every figure here comes from the backend: the level and its progress, the medals with their
 * tiers, unlock dates and counts, and the XP of each day. The page only arranges them: medals by
 * group with a filter, the closest medals as "Next up", the newest unlocks, an activity strip of
 * the XP earned per day, and a detail dialog per medal that says what to do next.
 *
 * The XP scene is the count-up shown when a journal session, a recap or an unlock earns XP; the
 * journal and recap finales and the unlock card draw it into a slot of their own.
 */

var ACH_GROUPS = ['start', 'trades', 'journal', 'recaps', 'collector'];
var ACH_GROUP_LABELS = { start: 'Getting started', trades: 'Trades', journal: 'Journal', recaps: 'Recaps', collector: 'Collection' };
var ACH_TIERS = ['bronze', 'silver', 'gold'];
var ACH_TIER_TAGS = { bronze: 'I', silver: 'II', gold: 'III' };
// Top and bottom of each fill's gradient: the metals of a habit's tiers, and a group's colour for
// its single medals.
var ACH_METALS = { bronze: ['#f0bf93', '#9b5a2c'], silver: ['#f4f6f9', '#8e98a4'], gold: ['#ffe49a', '#cf8c22'] };
var ACH_GROUP_FILLS = {
  start: ['#9fd0ff', '#3d7bc0'], trades: ['#9ff0c4', '#2e9763'], journal: ['#d3c2ff', '#7056cc'],
  recaps: ['#ffd29b', '#cc7426'], collector: ['#ffb3cf', '#c24d7a'],
};
var ACH_SIZES = { normal: 56, small: 40, xs: 24, large: 96, track: 32 };
var ACH_FILTERS = [['all', 'All'], ['unlocked', 'Unlocked'], ['progress', 'In progress']];
var ACH_WEEKDAYS = ['Mondays', 'Tuesdays', 'Wednesdays', 'Thursdays', 'Fridays', 'Saturdays', 'Sundays'];
var ACH_CELEBRATE_MS = { normal: 4500, reduced: 2500 };

var XP_JOURNAL_KINDS = ['trade', 'day', 'achievement', 'bonus'];
var XP_RECAP_KINDS = ['recap', 'achievement', 'bonus'];
var XP_UNLOCK_KINDS = ['achievement', 'bonus'];

// One 24 by 24 line drawing per medal of the catalogue; a medal without one uses the collector's.
var ACH_ICONS = {
  'first-import': ['M12 4v11', 'M7.5 10.5L12 15l4.5-4.5', 'M4 17v3h16v-3'],
  'make-it-yours': ['M4 4h7v7H4z', 'M13 4h7v4h-7z', 'M13 10h7v10h-7z', 'M4 13h7v7H4z'],
  'first-strategy': ['M5 19c3-8 6-3 9-10', 'M14 5h5v5', 'M5 5h3', 'M5 9h2'],
  'goal-setter': ['M12 3a9 9 0 1 0 0 18 9 9 0 0 0 0-18z', 'M12 8a4 4 0 1 0 0 8 4 4 0 0 0 0-8z', 'M12 12l6-6'],
  'mistake-tags': ['M3 12V4h8l9 9-8 8z', 'M7.5 7.5h.01', 'M10 12l4 4', 'M14 12l-4 4'],
  'first-entry': ['M5 20l1-4L16 6l3 3-10 10z', 'M14 8l3 3', 'M4 21h16'],
  'day-one': ['M4 5h16v15H4z', 'M4 9h16', 'M8 3v4', 'M16 3v4', 'M9 15l2 2 4-4'],
  'first-card': ['M5 3h14v18H5z', 'M8 7h8v6H8z', 'M8 16h8', 'M8 18.5h5'],
  sniper: ['M12 3v4', 'M12 17v4', 'M3 12h4', 'M17 12h4', 'M12 6a6 6 0 1 0 0 12 6 6 0 0 0 0-12z', 'M12 11.5v1'],
  comeback: ['M3 8l5 5 3-3 4 5', 'M15 15l6-8', 'M17 7h4v4'],
  'clean-execution': ['M12 3l7 3v6c0 4-3 7-7 9-4-2-7-5-7-9V6z', 'M8.5 12l2.5 2.5 4.5-5'],
  'stop-respecter': ['M8 3h8l5 5v8l-5 5H8l-5-5V8z', 'M8 12h8'],
  'strategy-builder': ['M4 20h16', 'M6 20v-6h3v6', 'M11 20V9h3v11', 'M16 20V4h3v16'],
  journaler: ['M6 3h10l3 3v15H6z', 'M9 8h7', 'M9 12h7', 'M9 16h4'],
  'plan-follower': ['M4 6h2', 'M4 12h2', 'M4 18h2', 'M9 6h11', 'M9 12h11', 'M9 18h7'],
  streak: ['M12 3c1 4 6 6 6 11a6 6 0 0 1-12 0c0-3 2-5 3-6 1 2 2 3 3 3 0-3-1-5 0-8z'],
  'rule-keeper': ['M12 3l8 4v5c0 5-4 8-8 9-4-1-8-4-8-9V7z', 'M12 8v5', 'M12 16v.5'],
  'mistake-hunter': ['M11 4a7 7 0 1 0 0 14 7 7 0 0 0 0-14z', 'M16 16l5 5', 'M11 8v4', 'M11 14.5v.5'],
  'screenshot-pro': ['M3 7h4l2-3h6l2 3h4v13H3z', 'M12 10a3.5 3.5 0 1 0 0 7 3.5 3.5 0 0 0 0-7z'],
  'picture-this': ['M3 5h18v14H3z', 'M3 16l5-5 4 4 3-3 6 6', 'M15.5 8.5h.01'],
  'clean-week': ['M3 6h18v13H3z', 'M3 10h18', 'M7 14h2', 'M11 14h2', 'M15 14h2'],
  'recap-ritual': ['M20 12a8 8 0 1 1-3-6.2', 'M20 4v4h-4', 'M12 8v4l3 2'],
  'goal-getter': ['M6 21V4', 'M6 4h11l-2 4 2 4H6', 'M4 21h5'],
  'week-one': ['M4 5h16v15H4z', 'M4 9h16', 'M11 12h2v5', 'M10 17h4'],
  'month-one': ['M4 5h16v15H4z', 'M4 9h16', 'M8 13h2', 'M12 13h2', 'M16 13h.01', 'M8 16h2', 'M12 16h2'],
  'all-done': ['M4 12l4 4L18 6', 'M9 12l4 4 8-8'],
  'plan-ahead': ['M4 12h13', 'M13 7l5 5-5 5', 'M20 5v14'],
  'monthly-closer': ['M4 5h16v15H4z', 'M4 9h16', 'M8 15l3 3 5-6'],
  'green-month': ['M4 19V5', 'M4 19h16', 'M7 15l4-4 3 3 5-6'],
  'disciplined-month': ['M12 3v18', 'M5 7h14', 'M5 7l-3 7h6z', 'M19 7l-3 7h6z', 'M9 21h6'],
  'focus-kept': ['M2 12s4-7 10-7 10 7 10 7-4 7-10 7S2 12 2 12z', 'M12 9a3 3 0 1 0 0 6 3 3 0 0 0 0-6z'],
  'level-up': ['M12 20V5', 'M6 11l6-6 6 6', 'M5 20h14'],
  'red-but-ready': ['M4 6l6 7 4-3 6 8', 'M12 3l2 2-2 2', 'M4 21h16'],
  'lesson-learned': ['M4 6c3-1.5 5.5-1.5 8 0v14c-2.5-1.5-5-1.5-8 0z', 'M12 6c2.5-1.5 5-1.5 8 0v14c-3-1.5-5.5-1.5-8 0z'],
  collector: ['M12 3l2.6 5.6 6 .7-4.5 4.1 1.2 6-5.3-3-5.3 3 1.2-6L3.4 9.3l6-.7z'],
};

// The medal shapes in a 64 by 64 box centred on (32, 32).
var ACH_SHAPES = (function () {
  var rosette = [];
  for (var k = 0; k < 24; k++) {
    var a = (-90 + 15 * k) * Math.PI / 180;
    var r = k % 2 === 0 ? 30 : 26.5;
    rosette.push((k ? 'L' : 'M') + (32 + r * Math.cos(a)).toFixed(2) + ' ' + (32 + r * Math.sin(a)).toFixed(2));
  }
  return {
    start: 'M3 32a29 29 0 1 0 58 0a29 29 0 1 0-58 0z',
    trades: 'M32 3L57.1 17.5L57.1 46.5L32 61L6.9 46.5L6.9 17.5Z',
    journal: 'M32 3L55 10.5V30C55 44 45 54.5 32 61C19 54.5 9 44 9 30V10.5Z',
    recaps: rosette.join('') + 'Z',
    collector: 'M32 2.5L61.5 32L32 61.5L2.5 32Z',
  };
})();

var ach = {
  data: null,
  loading: null,
  error: '',
  selected: null,
  // The getting-started completion while its card shows.
  celebrating: false,
  weeks: 0,
  opener: null,
  medalSeq: 0,
  resizeTimer: 0,
  xpSeq: 0,
  xpReplies: new Map(),
};

var headerXp = null;

// ---- Small helpers -------------------------------------------------------------------------------

function achIsObject(value) {
  return !!value && typeof value === 'object' && !Array.isArray(value);
}

function achNum(value) {
  var n = Number(value);
  return isFinite(n) ? n : 0;
}

function achThousands(n) {
  return Math.round(achNum(n)).toLocaleString('en-US');
}

function achMotionReduced() {
  if (typeof prefersReducedMotion === 'function') return prefersReducedMotion();
  return typeof reducedMotion === 'function' ? reducedMotion() : false;
}

function achTierName(tier) {
  var t = tier === null || tier === undefined ? '' : String(tier);
  return t ? t.charAt(0).toUpperCase() + t.slice(1) : '';
}

function achDate(date) {
  if (!date) return '';
  var text = String(date).slice(0, 10);
  return typeof formatDate === 'function' ? formatDate(text) : text;
}

function achPrefs() {
  var saved = achIsObject(prefs.achievements) ? prefs.achievements : {};
  var merged = Object.assign({ filter: 'all' }, saved);
  if (!ACH_FILTERS.some(function (f) { return f[0] === merged.filter; })) merged.filter = 'all';
  prefs.achievements = merged;
  return merged;
}

function achBadges() {
  return ach.data && Array.isArray(ach.data.achievements) ? ach.data.achievements.filter(Boolean) : [];
}

function achTiers(badge) {
  return badge && Array.isArray(badge.tiers) ? badge.tiers.filter(Boolean) : [];
}

function achIsHabit(badge) {
  return achTiers(badge).length > 0;
}

function achNextTier(badge) {
  var tiers = achTiers(badge);
  for (var i = 0; i < tiers.length; i++) if (!tiers[i].unlocked) return tiers[i];
  return null;
}

function achComplete(badge) {
  return achIsHabit(badge) ? !achNextTier(badge) : !!(badge && badge.unlocked);
}

function achWon(badge) {
  return achIsHabit(badge) ? !!badge.tier : !!(badge && badge.unlocked);
}

// The family of an unlock id ("journaler-silver" is "journaler"), or the id itself.
function achFamily(id) {
  var key = id === null || id === undefined ? '' : String(id);
  var m = /^(.+)-(bronze|silver|gold)$/.exec(key);
  return m ? m[1] : key;
}

function achById(id) {
  var list = achBadges();
  for (var i = 0; i < list.length; i++) if (list[i].id === id) return list[i];
  return null;
}

// ---- Medals and icons ----------------------------------------------------------------------------

function achIcon(id, size) {
  var key = achFamily(id);
  var paths = Object.prototype.hasOwnProperty.call(ACH_ICONS, key) ? ACH_ICONS[key] : ACH_ICONS.collector;
  var s = size || 24;
  return '<svg class="ach-icon" viewBox="0 0 24 24" width="' + s + '" height="' + s + '" aria-hidden="true" fill="none"' +
    ' stroke="currentColor" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round">' +
    paths.map(function (d) { return '<path d="' + d + '"/>'; }).join('') + '</svg>';
}

// A hex colour darkened toward black by `share` (0 to 1).
function achShade(hex, share) {
  var n = parseInt(String(hex).slice(1), 16);
  var part = function (v) { return Math.round(v * (1 - share)).toString(16).padStart(2, '0'); };
  return '#' + part((n >> 16) & 255) + part((n >> 8) & 255) + part(n & 255);
}

// The medal of an achievement record (a habit, a single medal, or one tier of a habit as
// scAchievement gives it). `options.outlineTier` outlines a locked medal in that tier's colour.
function achMedal(record, size, options) {
  var badge = record || {};
  var o = options || {};
  var key = Object.prototype.hasOwnProperty.call(ACH_SIZES, size) ? size : 'normal';
  var px = ACH_SIZES[key];
  var group = Object.prototype.hasOwnProperty.call(ACH_SHAPES, badge.group) ? badge.group : 'collector';
  var shape = ACH_SHAPES[group];
  var habit = achIsHabit(badge);
  var tier = ACH_TIERS.indexOf(badge.tier) !== -1 ? badge.tier : null;
  var won = habit ? !!tier : !!badge.unlocked;
  var fill = tier ? ACH_METALS[tier] : ACH_GROUP_FILLS[group];
  var next = habit ? achNextTier(badge) : null;
  var tagTier = tier || (next ? next.tier : null);
  var id = 'achg-' + (++ach.medalSeq);
  var inner = 'matrix(.84 0 0 .84 5.12 5.12)';
  var body;
  if (won) {
    body = '<defs><linearGradient id="' + id + '" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="' + fill[0] + '"/>' +
      '<stop offset="1" stop-color="' + fill[1] + '"/></linearGradient></defs>' +
      '<path d="' + shape + '" fill="url(#' + id + ')" stroke="' + achShade(fill[1], 0.25) + '" stroke-width="2"/>' +
      '<path d="' + shape + '" transform="' + inner + '" fill="none" stroke="rgba(255,255,255,.55)" stroke-width="1.2"/>' +
      '<g transform="translate(19 19) scale(1.0833)" color="' + achShade(fill[1], 0.45) + '">' + achIconPaths(badge.family || badge.id) + '</g>';
  } else {
    var outline = o.outlineTier && ACH_METALS[o.outlineTier] ? ACH_METALS[o.outlineTier][1] : 'currentColor';
    body = '<path d="' + shape + '" fill="none" stroke="' + outline + '" stroke-width="2" class="ach-medal-edge"/>';
    var current = achNum(badge.progress && badge.progress.current);
    if (habit && next && current > 0) {
      var pct = Math.max(0, Math.min(100, Math.round(Math.min(current, next.target) / Math.max(1, achNum(next.target)) * 100)));
      body += '<path d="' + shape + '" fill="none" stroke="' + ACH_METALS[next.tier][0] + '" stroke-width="2.6" pathLength="100"' +
        ' stroke-dasharray="' + pct + ' 100" class="ach-medal-trace"/>';
    }
    body += '<g transform="translate(19 19) scale(1.0833)" class="ach-medal-dim">' + achIconPaths(badge.family || badge.id) + '</g>';
  }
  if (habit && tagTier && key !== 'small' && key !== 'xs') {
    var tagFill = ACH_METALS[tagTier];
    body += '<g class="ach-medal-tag"><circle cx="32" cy="56" r="7" fill="' + (won ? tagFill[1] : 'var(--ach-tag-bg, #1d2430)') +
      '" stroke="' + tagFill[0] + '" stroke-width="1"/><text x="32" y="58.6" text-anchor="middle" font-size="7.5" font-weight="700"' +
      ' fill="' + (won ? '#fff' : tagFill[0]) + '">' + ACH_TIER_TAGS[tagTier] + '</text></g>';
  }
  return '<span class="ach-medal size-' + key + ' group-' + group + (tier ? ' tier-' + tier : '') + (won ? ' is-won' : ' is-locked') +
    '" style="--s:' + px + 'px" aria-hidden="true"><svg viewBox="0 0 64 64" width="' + px + '" height="' + px + '">' + body +
    '</svg><span class="ach-shine"></span></span>';
}

function achIconPaths(id) {
  var key = achFamily(id);
  var paths = Object.prototype.hasOwnProperty.call(ACH_ICONS, key) ? ACH_ICONS[key] : ACH_ICONS.collector;
  return '<g fill="none" stroke="currentColor" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round">' +
    paths.map(function (d) { return '<path d="' + d + '"/>'; }).join('') + '</g>';
}

// ---- Figures of the page -------------------------------------------------------------------------

// Weeks of the activity strip that fit a width: 13 px cells with 3 px gaps, less the row labels.
function achWeeksThatFit(width) {
  var n = Math.floor((achNum(width) - 30 + 3) / 16);
  return Math.max(26, Math.min(52, n));
}

function achWeekday(date) {
  var p = String(date).split('-');
  var d = new Date(Date.UTC(Number(p[0]), Number(p[1]) - 1, Number(p[2])));
  return (d.getUTCDay() + 6) % 7;
}

// The days of whole weeks shown: the last day's week is partial, the others complete.
function achShownDays(days, weeks) {
  var list = Array.isArray(days) ? days.filter(function (d) { return d && d.date; }) : [];
  if (!list.length) return [];
  var lead = achWeekday(list[list.length - 1].date);
  var n = Math.min(list.length, (weeks - 1) * 7 + lead + 1);
  return list.slice(list.length - n);
}

// Shade 0 to 4 of each day's XP against the trader's own quartiles.
function achShades(xps) {
  var sorted = xps.map(achNum).filter(function (x) { return x > 0; }).sort(function (a, b) { return a - b; });
  var n = sorted.length;
  var q = function (f) { return sorted[Math.min(n - 1, Math.floor(f * n))]; };
  return xps.map(function (raw) {
    var x = achNum(raw);
    if (x <= 0) return 0;
    if (x >= q(0.75)) return 4;
    if (x >= q(0.5)) return 3;
    if (x >= q(0.25)) return 2;
    return 1;
  });
}

function achActivitySummary(days) {
  var list = (Array.isArray(days) ? days : []).slice(-182);
  var total = 0;
  var sums = [0, 0, 0, 0, 0, 0, 0];
  list.forEach(function (d) {
    var x = achNum(d && d.xp);
    total += x;
    if (d && d.date) sums[achWeekday(d.date)] += x;
  });
  var text = 'XP in the last 6 months: ' + achThousands(total);
  if (total === 0) return text;
  var best = 0;
  for (var i = 1; i < 7; i++) if (sums[i] > sums[best]) best = i;
  return text + ' · Most active: ' + ACH_WEEKDAYS[best];
}

// Every won tier of a habit and every won single medal, newest first, then by unlock id.
function achUnlocks(badges) {
  var out = [];
  (Array.isArray(badges) ? badges : []).forEach(function (b) {
    if (!b) return;
    if (achIsHabit(b)) {
      achTiers(b).forEach(function (t) {
        if (t.unlocked) out.push({ id: t.id, family: b, tier: t.tier, title: b.title + ' ' + achTierName(t.tier), date: String(t.unlocked), xp: achNum(t.xp) });
      });
    } else if (b.unlocked) {
      out.push({ id: b.id, family: b, tier: null, title: b.title, date: String(b.unlocked), xp: achNum(b.reward) });
    }
  });
  return out.sort(function (x, y) {
    if (x.date !== y.date) return x.date < y.date ? 1 : -1;
    return x.id < y.id ? -1 : x.id > y.id ? 1 : 0;
  });
}

// The three medals outside the first steps closest to their next target.
function achNextUpList(badges) {
  var list = (Array.isArray(badges) ? badges : []).filter(function (b) { return b && b.group !== 'start'; });
  return typeof scNextUp === 'function' ? scNextUp(list) : list.filter(function (b) { return !achComplete(b); }).slice(0, 3);
}

// The fill of a habit's detail track: a third per tier, each filled from the previous target.
function achTrackFill(badge) {
  var tiers = achTiers(badge);
  if (!tiers.length) return 0;
  var current = achNum(badge.progress && badge.progress.current);
  if (!achNextTier(badge)) return 1;
  var prev = 0;
  var sum = 0;
  tiers.forEach(function (t) {
    var target = achNum(t.target);
    var part = t.unlocked ? 1 : (target > prev ? (current - prev) / (target - prev) : 0);
    sum += Math.max(0, Math.min(1, part));
    prev = target;
  });
  return sum / tiers.length;
}

// [won, all] with every tier of a habit counted as one medal.
function achMedalCount(badges) {
  var won = 0;
  var all = 0;
  (Array.isArray(badges) ? badges : []).forEach(function (b) {
    if (!b) return;
    if (achIsHabit(b)) achTiers(b).forEach(function (t) { all += 1; if (t.unlocked) won += 1; });
    else { all += 1; if (b.unlocked) won += 1; }
  });
  return [won, all];
}

function achGoldCount(badges) {
  return (Array.isArray(badges) ? badges : []).reduce(function (n, b) {
    return n + achTiers(b).filter(function (t) { return t.tier === 'gold' && t.unlocked; }).length;
  }, 0);
}

function achProgressText(badge) {
  var p = badge.progress || {};
  if (achIsHabit(badge)) {
    var next = achNextTier(badge);
    if (!next) return 'Gold · complete';
    return achTierName(next.tier) + ' · ' + Math.min(achNum(p.current), achNum(next.target)) + ' / ' + achNum(next.target);
  }
  if (badge.unlocked) return 'Unlocked ' + achDate(badge.unlocked);
  return achNum(p.current) + ' / ' + achNum(p.target);
}

function achFiltered(badges, filter) {
  return badges.filter(function (b) {
    if (filter === 'unlocked') return achWon(b);
    if (filter === 'progress') return !achComplete(b) && (achWon(b) || achNum(b.progress && b.progress.current) > 0);
    return true;
  });
}

// ---- The steps of the getting-started checklist --------------------------------------------------

function achStartSteps() {
  if (typeof gsSteps === 'function') {
    var steps = gsSteps(achBadges());
    if (Array.isArray(steps)) return steps;
  }
  return achBadges().filter(function (b) { return b.group === 'start'; }).map(function (b) {
    return { id: b.id, title: b.title, label: b.title, done: !!b.unlocked };
  });
}

function achStartOpen() {
  return achBadges().some(function (b) { return b.group === 'start' && !b.unlocked; });
}

// ---- The XP activity strip -----------------------------------------------------------------------

function achActivityHtml(activity, weeks) {
  var all = activity && Array.isArray(activity.days) ? activity.days : [];
  var days = achShownDays(all, weeks);
  var shades = achShades(days.map(function (d) { return d.xp; }));
  var first = days.length ? achWeekday(days[0].date) : 0;
  var columns = Math.ceil((first + days.length) / 7) || 1;
  var months = [];
  var lastMonth = null;
  for (var c = 0; c < columns; c++) {
    var i = Math.max(0, c * 7 - first);
    var day = days[i];
    if (!day) continue;
    var month = String(day.date).slice(0, 7);
    if (lastMonth !== null && month !== lastMonth) months.push([c, month]);
    lastMonth = month;
  }
  if (!months.length && days.length) months.push([columns - 1, String(days[days.length - 1].date).slice(0, 7)]);
  var monthHtml = months.map(function (m) {
    var parts = m[1].split('-');
    var name = new Date(Date.UTC(Number(parts[0]), Number(parts[1]) - 1, 15)).toLocaleString('en-US', { month: 'short', timeZone: 'UTC' });
    return '<span style="--c:' + m[0] + '">' + escapeHtml(name) + '</span>';
  }).join('');
  var cells = days.map(function (d, k) {
    return '<i class="shade-' + shades[k] + '"' + (k === 0 ? ' style="grid-row:' + (first + 1) + '"' : '') + ' title="' +
      escapeAttr(d.date + ': ' + achNum(d.xp) + ' XP') + '"></i>';
  }).join('');
  return '<div class="ach-strip" style="--weeks:' + columns + '"><div class="ach-strip-months">' + monthHtml + '</div>' +
    '<div class="ach-strip-days" aria-hidden="true"><span></span><span>Mon</span><span></span><span>Wed</span><span></span><span>Fri</span><span></span></div>' +
    '<div class="ach-strip-cells" role="img" aria-label="' + escapeAttr(achActivitySummary(all)) + '">' + cells + '</div></div>' +
    '<div class="ach-strip-foot"><p class="ach-strip-summary">' + escapeHtml(achActivitySummary(all)) + '</p>' +
    '<span class="ach-legend" aria-hidden="true">Less <i class="shade-0"></i><i class="shade-1"></i><i class="shade-2"></i><i class="shade-3"></i><i class="shade-4"></i> More</span></div>';
}

function fitAchActivity() {
  var box = document.querySelector('.ach-activity');
  if (!box || !ach.data) return;
  var weeks = achWeeksThatFit(box.clientWidth);
  if (weeks === ach.weeks && box.querySelector('.ach-strip')) return;
  ach.weeks = weeks;
  var body = box.querySelector('.ach-activity-body');
  if (body) body.innerHTML = achActivityHtml(ach.data.activity, weeks);
}

// ---- The page --------------------------------------------------------------------------------------

function achLevelSpan(xp) {
  return achNum(xp.nextAt) - achNum(xp.levelStart);
}

function achLevelLine(xp) {
  return achNum(xp.into) + ' / ' + achLevelSpan(xp) + ' XP · ' + achNum(xp.toNext) + ' to Level ' + (achNum(xp.level) + 1);
}

function achPct(fraction) {
  return Math.max(0, Math.min(100, Math.round(achNum(fraction) * 1000) / 10));
}

function achHeaderCardHtml(data) {
  var xp = achIsObject(data.xp) ? data.xp : { level: 1, rank: '', into: 0, levelStart: 0, nextAt: 0, toNext: 0, progress: 0 };
  var badges = achBadges();
  var count = achMedalCount(badges);
  var activity = achIsObject(data.activity) ? data.activity : {};
  var streak = achNum(data.streak);
  var ring = 2 * Math.PI * 32;
  var figures = [
    ['Medals', count[0] + '/' + count[1]],
    ['XP this week', achThousands(activity.week)],
    ['Journal streak', streak + ' ' + (streak === 1 ? 'day' : 'days')],
    ['Gold medals', String(achGoldCount(badges))],
  ];
  var unlocks = achUnlocks(badges).slice(0, 3);
  var recent = unlocks.length ? '<ul class="ach-recent-list">' + unlocks.map(function (u) {
    var record = Object.assign({}, u.family, { tier: u.tier, unlocked: u.date, tiers: u.tier ? u.family.tiers : [], family: u.family.id });
    return '<li><button type="button" class="ach-recent-item" data-act="ach-open" data-ach="' + escapeAttr(u.family.id) + '">' +
      achMedal(record, 'small') + '<span class="ach-recent-text"><strong>' + escapeHtml(u.title) + '</strong><small>' +
      escapeHtml(achDate(u.date)) + '</small></span><b class="ach-xp-chip">+' + u.xp + ' XP</b></button></li>';
  }).join('') + '</ul>' : '<p class="ach-muted">Your first medal is close: see Getting started.</p>';
  return '<section class="ach-card ach-head"><div class="ach-head-main">' +
    '<div class="ach-level"><svg class="ach-level-ring" viewBox="0 0 76 76" width="76" height="76" aria-hidden="true">' +
    '<circle cx="38" cy="38" r="32" class="ach-ring-track"/><circle cx="38" cy="38" r="32" class="ach-ring-fill" stroke-dasharray="' +
    (ring * achNum(xp.progress)).toFixed(1) + ' ' + ring.toFixed(1) + '" transform="rotate(-90 38 38)"/></svg>' +
    '<b class="ach-level-n">' + escapeHtml(String(achNum(xp.level))) + '</b></div>' +
    '<div class="ach-level-text"><h1>Level progress <span class="ach-rank">' + escapeHtml(String(xp.rank || '')) + '</span></h1>' +
    '<span class="ach-bar" role="presentation"><i style="width:' + achPct(xp.progress) + '%"></i></span>' +
    '<p class="ach-level-line">' + escapeHtml(achLevelLine(xp)) + '</p></div>' +
    '<dl class="ach-figures">' + figures.map(function (f) {
      return '<div><dt>' + escapeHtml(f[0]) + '</dt><dd>' + escapeHtml(f[1]) + '</dd></div>';
    }).join('') + '</dl>' +
    '<section class="ach-activity" aria-label="XP activity"><h2>XP activity</h2><div class="ach-activity-body">' +
    achActivityHtml(data.activity, ach.weeks || 26) + '</div></section></div>' +
    '<aside class="ach-recent"><h2>Recent unlocks</h2>' + recent + '</aside></section>';
}

function achStartCardHtml() {
  var steps = achStartSteps();
  if (ach.celebrating) {
    return '<section class="ach-card ach-start is-complete" role="status"><span class="ach-burst" aria-hidden="true">' +
      new Array(13).join('<i></i>') + '</span><h2>Getting started complete</h2><p>' +
      escapeHtml('All ' + steps.length + ' first steps done. +50 XP bonus') + '</p></section>';
  }
  if (!achStartOpen()) return '';
  var done = steps.filter(function (s) { return s.done; }).length;
  var next = steps.filter(function (s) { return !s.done; })[0];
  var pct = steps.length ? Math.round(done / steps.length * 100) : 0;
  return '<section class="ach-card ach-start"><div class="ach-start-text"><h2>Getting started</h2>' +
    '<span class="ach-bar" role="presentation"><i style="width:' + pct + '%"></i></span>' +
    '<p>' + escapeHtml(done + ' of ' + steps.length + ' done · 20 XP each, +50 for all') + '</p>' +
    (next ? '<p class="ach-start-next">' + escapeHtml('Next: ' + next.title) + '</p>' : '') + '</div>' +
    '<button type="button" class="btn accent-btn" data-act="ach-gs">Open Getting started</button></section>';
}

// Sets startDone once every first step is won and plays the completion card.
function achMaybeCelebrateStart() {
  var p = achPrefs();
  if (p.startDone || !ach.data || !achBadges().some(function (b) { return b.group === 'start'; }) || achStartOpen()) return;
  p.startDone = true;
  savePrefs();
  ach.celebrating = true;
  setTimeout(function () {
    ach.celebrating = false;
    if (state.tab === 'achievements') renderAchievementsPage();
  }, achMotionReduced() ? ACH_CELEBRATE_MS.reduced : ACH_CELEBRATE_MS.normal);
}

function achNextUpHtml(badges) {
  var list = achNextUpList(badges);
  if (!list.length) return '';
  return '<section class="ach-nextup"><h2>Next up</h2><div class="ach-nextup-list">' + list.map(function (b) {
    var next = achNextTier(b);
    var p = b.progress || {};
    var pct = achNum(p.target) > 0 ? Math.round(Math.min(1, achNum(p.current) / achNum(p.target)) * 100) : 0;
    return '<button type="button" class="ach-card ach-next" data-act="ach-open" data-ach="' + escapeAttr(b.id) + '">' +
      achMedal(b, 'small') + '<span class="ach-next-text"><strong>' + escapeHtml(b.title) + '</strong>' +
      (next ? '<small class="ach-next-tier">' + escapeHtml(achTierName(next.tier)) + '</small>' : '') +
      '<span class="ach-next-count">' + escapeHtml(achNum(p.current) + ' / ' + achNum(p.target)) + '</span>' +
      '<span class="ach-bar" role="presentation"><i style="width:' + pct + '%"></i></span>' +
      '<small class="ach-next-hint">' + escapeHtml(b.hint || '') + '</small></span></button>';
  }).join('') + '</div></section>';
}

function achTrackHtml(badge) {
  var p = badge.progress || {};
  if (!achIsHabit(badge)) {
    return '<span class="ach-track"><i style="width:' + (badge.unlocked ? 100 : 0) + '%"></i></span>';
  }
  var current = achNum(p.current);
  var open = false;
  return '<span class="ach-track is-tiers">' + achTiers(badge).map(function (t) {
    var width = 0;
    if (t.unlocked) width = 100;
    else if (!open) {
      open = true;
      width = Math.max(0, Math.min(100, Math.round(current / Math.max(1, achNum(t.target)) * 100)));
    }
    return '<i class="tier-' + escapeAttr(t.tier) + '"><b style="width:' + width + '%"></b></i>';
  }).join('') + '</span>';
}

function achTileHtml(badge) {
  var text = achProgressText(badge);
  var state = achIsHabit(badge) ? (badge.tier ? achTierName(badge.tier) : 'locked') : (badge.unlocked ? 'unlocked' : 'locked');
  return '<button type="button" class="ach-tile' + (achWon(badge) ? ' is-won' : '') + '" data-act="ach-open" data-ach="' +
    escapeAttr(badge.id) + '" aria-label="' + escapeAttr(badge.title + ', ' + state + '. ' + text) + '">' + achMedal(badge, 'normal') +
    '<span class="ach-tile-title">' + escapeHtml(badge.title) + '</span>' + achTrackHtml(badge) +
    '<span class="ach-tile-progress">' + escapeHtml(text) + '</span></button>';
}

function achGridHtml(badges) {
  var filter = achPrefs().filter;
  var hideStart = achStartOpen() || ach.celebrating;
  var shown = achFiltered(badges, filter);
  var count = achMedalCount(badges);
  var toolbar = '<div class="ach-toolbar"><div class="ach-filters" role="group" aria-label="Show medals">' +
    ACH_FILTERS.map(function (f) {
      return '<button type="button" class="ach-filter" data-act="ach-filter" data-id="' + f[0] + '" aria-pressed="' +
        (filter === f[0]) + '">' + f[1] + '</button>';
    }).join('') + '</div><span class="ach-count">' + escapeHtml(count[0] + ' of ' + count[1] + ' medals') + '</span></div>';
  var groups = ACH_GROUPS.filter(function (g) { return !(g === 'start' && hideStart); }).map(function (g) {
    var all = badges.filter(function (b) { return b.group === g; });
    var list = shown.filter(function (b) { return b.group === g; });
    if (!list.length) return '';
    var c = achMedalCount(all);
    return '<section class="ach-group" data-group="' + g + '"><h2>' + escapeHtml(ACH_GROUP_LABELS[g]) +
      ' <span class="ach-group-count">' + c[0] + ' / ' + c[1] + '</span></h2><div class="ach-grid">' +
      list.map(achTileHtml).join('') + '</div></section>';
  }).join('');
  return toolbar + (groups || '<p class="ach-none">Nothing here yet with this filter.</p>');
}

function achievementsPageHtml() {
  if (!ach.data) {
    return '<div class="ach-page"><p class="ach-loading" role="status">' + escapeHtml(ach.error || 'Loading your achievements…') + '</p></div>';
  }
  var badges = achBadges();
  return '<div class="ach-page">' + achHeaderCardHtml(ach.data) + achStartCardHtml() + achNextUpHtml(badges) +
    achGridHtml(badges) + '</div>';
}

function loadAchievements() {
  if (ach.loading) return ach.loading;
  var load = desktop.invoke('read_achievements', {}).then(function (reply) {
    if (!achIsObject(reply)) throw new Error('The achievements could not be read.');
    ach.data = reply;
    ach.error = '';
    if (reply.xp) setHeaderXp(reply.xp);
    if (Array.isArray(reply.new) && reply.new.length && typeof celebrateAchievements === 'function') celebrateAchievements(reply.new);
  }, function (error) {
    ach.error = error && error.message !== undefined ? String(error.message) : String(error);
  }).then(function () {
    ach.loading = null;
    if (state.tab === 'achievements') renderAchievementsPage();
  });
  ach.loading = load;
  return load;
}

function renderAchievementsPage() {
  if (state.tab !== 'achievements') return;
  var app = document.getElementById('app');
  if (!app) return;
  if (typeof destroyAllCharts === 'function') destroyAllCharts();
  achMaybeCelebrateStart();
  var active = document.activeElement;
  var again = active && app.contains(active) && active.getAttribute('data-act') === 'ach-filter' ? active.getAttribute('data-id') : null;
  app.innerHTML = headerHtml() + '<main class="qx-main ach-main">' + achievementsPageHtml() + '</main>';
  document.documentElement.setAttribute('data-tab', 'achievements');
  if (again) {
    var el = app.querySelector('[data-act="ach-filter"][data-id="' + again + '"]');
    if (el) el.focus({ preventScroll: true });
  }
  if (!ach.data && !ach.loading && !ach.error) loadAchievements();
  fitAchActivity();
  var dialog = document.getElementById('ach-detail');
  if (ach.selected && ach.data && !(dialog && dialog.open)) {
    var id = ach.selected;
    ach.selected = null;
    var tile = app.querySelector('.ach-tile[data-ach="' + cssEscapeValue(id) + '"]');
    if (tile) tile.scrollIntoView({ block: 'center' });
    openAchievementDetail(id, tile);
  }
}

function openAchievementsPage(id) {
  if (id !== undefined && id !== null && id !== '') ach.selected = achFamily(id);
  if (state.tab !== 'achievements') switchTab('achievements');
  else renderAchievementsPage();
  return loadAchievements();
}

// ---- The detail ----------------------------------------------------------------------------------

// The latest trading day: the last day of the snapshot's daily trades, else today's local date.
function achLatestDay() {
  var snap = state.data || state.full;
  var days = snap && achIsObject(snap.dailyTrades) ? Object.keys(snap.dailyTrades).sort() : [];
  if (days.length) return days[days.length - 1];
  var d = new Date();
  return d.getFullYear() + '-' + String(d.getMonth() + 1).padStart(2, '0') + '-' + String(d.getDate()).padStart(2, '0');
}

function achJournal() {
  switchTab('journal');
  if (typeof launchQuiz === 'function') launchQuiz();
}

function achRecap(period) {
  var day = achLatestDay();
  var key = period === 'weekly' ? (typeof weekKeyOfDay === 'function' ? weekKeyOfDay(day) : day) : period === 'monthly' ? day.slice(0, 7) : day;
  if (typeof openRecap === 'function') openRecap(period, key);
}

var ACH_ACTIONS = [
  [['sniper', 'clean-execution', 'stop-respecter', 'journaler', 'plan-follower', 'streak', 'clean-week'], 'Journal a trade', achJournal],
  [['strategy-builder'], 'Open Strategies', function () { switchTab('strategies'); }],
  [['rule-keeper'], 'Open account rules', function () { if (typeof openAccountRulesDetail === 'function') openAccountRulesDetail(); }],
  [['mistake-hunter'], 'Open Mistakes', function () { switchTab('mistakes'); }],
  [['screenshot-pro', 'picture-this'], 'Add a screenshot', function () {
    if (typeof openTradesPage === 'function') openTradesPage(); else switchTab('trades');
  }],
  [['recap-ritual', 'week-one'], 'Write a weekly recap', function () { achRecap('weekly'); }],
  [['monthly-closer', 'month-one'], 'Write a monthly recap', function () { achRecap('monthly'); }],
  [['focus-kept', 'plan-ahead'], 'Write a daily recap', function () { achRecap('daily'); }],
  [['goal-getter'], 'Open weekly goals', function () { if (typeof openGoalsDialog === 'function') openGoalsDialog('weekly'); }],
  [['all-done'], "Open today's goals", function () {
    switchTab('journal');
    if (typeof openGoalsDialog === 'function') openGoalsDialog('daily');
  }],
  [['first-card'], 'Add a trade to your Showcase', function () {
    if (typeof openTradesPage === 'function') openTradesPage(); else switchTab('trades');
  }],
  [['lesson-learned'], 'Save a lesson', function () {
    if (typeof openTradesPage === 'function') openTradesPage(); else switchTab('trades');
  }],
  [['collector'], 'Open your Showcase', function () {
    if (typeof openShowcase === 'function') openShowcase(); else switchTab('showcase');
  }],
];

// The one action of a medal that is not complete: {label, run}, or null.
function achAction(badge) {
  if (!badge || achComplete(badge)) return null;
  if (badge.group === 'start' && typeof GS_STEPS !== 'undefined' && Array.isArray(GS_STEPS)) {
    var step = GS_STEPS.filter(function (s) { return s.id === badge.id; })[0];
    if (step) return { label: step.label, run: function () { if (typeof gsStart === 'function') gsStart(step.id); } };
  }
  for (var i = 0; i < ACH_ACTIONS.length; i++) {
    if (ACH_ACTIONS[i][0].indexOf(badge.id) !== -1) return { label: ACH_ACTIONS[i][1], run: ACH_ACTIONS[i][2] };
  }
  return null;
}

function achSourceHtml(source) {
  if (!achIsObject(source)) return '';
  var kinds = { trade: 'Trade', weekly: 'Weekly recap', monthly: 'Monthly recap' };
  if (!Object.prototype.hasOwnProperty.call(kinds, source.kind)) return '';
  var label = source.label ? String(source.label) : String(source.reference || '');
  var tier = source.tier ? ' · ' + achTierName(source.tier) : '';
  return '<li><button type="button" class="text-link" data-act="ach-source" data-kind="' + escapeAttr(source.kind) +
    '" data-ref="' + escapeAttr(String(source.reference === undefined || source.reference === null ? '' : source.reference)) + '">' +
    escapeHtml(kinds[source.kind] + ': ' + label + tier) + '</button></li>';
}

function achDetailHtml(badge) {
  var habit = achIsHabit(badge);
  var next = achNextTier(badge);
  var tiers = achTiers(badge);
  var p = badge.progress || {};
  var current = achNum(p.current);
  var description = habit ? (next || tiers[tiers.length - 1]).hint || badge.hint : badge.hint;
  var medal = achMedal(badge, 'large', { outlineTier: habit && !badge.tier && next ? next.tier : null });
  var body;
  if (habit) {
    var fill = achTrackFill(badge);
    body = '<div class="ach-detail-track"><span class="ach-detail-bar"><i style="width:' + Math.round(fill * 1000) / 10 + '%"></i></span>' +
      '<ol class="ach-stops">' + tiers.map(function (t) {
        var record = Object.assign({}, badge, { tier: t.unlocked ? t.tier : null, tiers: [], unlocked: t.unlocked });
        return '<li class="ach-stop tier-' + escapeAttr(t.tier) + (t.unlocked ? ' is-won' : '') + '">' +
          achMedal(Object.assign(record, { group: badge.group, id: badge.id }), 'track', { outlineTier: t.tier }) +
          '<b>' + achNum(t.target) + '</b><small>+' + achNum(t.xp) + ' XP</small></li>';
      }).join('') + '</ol></div>' +
      '<p class="ach-detail-status">' + escapeHtml(next ? Math.min(current, achNum(next.target)) + ' / ' + achNum(next.target) + ' to ' +
        achTierName(next.tier) + ' · ' + Math.max(0, achNum(next.target) - current) + ' to go' : 'All tiers unlocked') + '</p>';
  } else if (badge.unlocked) {
    body = '<p class="ach-detail-status">' + escapeHtml('Unlocked on ' + achDate(badge.unlocked)) + '</p>';
  } else {
    var pct = achNum(p.target) > 0 ? Math.round(Math.min(1, current / achNum(p.target)) * 100) : 0;
    body = '<span class="ach-bar" role="presentation"><i style="width:' + pct + '%"></i></span><p class="ach-detail-status">' +
      escapeHtml(current + ' / ' + achNum(p.target) + ' · ' + Math.max(0, achNum(p.target) - current) + ' to go') + '</p>';
  }
  var action = achAction(badge);
  var sources = (Array.isArray(badge.sources) ? badge.sources : []).map(achSourceHtml).join('');
  var wonTiers = habit ? tiers.filter(function (t) { return t.unlocked; }).map(function (t) {
    return achTierName(t.tier) + ' ' + achDate(t.unlocked);
  }).join(' · ') : '';
  var total = habit ? tiers.reduce(function (s, t) { return s + achNum(t.xp); }, 0) : achNum(badge.reward);
  return '<div class="ach-detail-card"><button type="button" class="ach-detail-x" data-act="ach-close" aria-label="Close">×</button>' +
    '<div class="ach-detail-medal">' + medal + '</div><h2 id="ach-detail-title">' + escapeHtml(badge.title) + '</h2>' +
    '<p class="ach-detail-hint">' + escapeHtml(description || '') + '</p>' + body +
    (action ? '<button type="button" class="btn accent-btn ach-detail-action" data-act="ach-action" data-ach="' + escapeAttr(badge.id) + '">' +
      escapeHtml(action.label) + '</button>' : '') +
    (sources ? '<div class="ach-related"><h3>Related</h3><ul>' + sources + '</ul></div>' : '') +
    '<footer class="ach-detail-foot">' + (wonTiers ? '<span>' + escapeHtml(wonTiers) + '</span>' : '') +
    '<span>' + escapeHtml('XP from this medal: ' + achNum(badge.xp) + ' / ' + total) + '</span></footer></div>';
}

function achDetailDialog() {
  return pageDialog('ach-detail', 'ach-detail', 'ach-detail-title', function (dialog) {
    dialog.addEventListener('click', function (event) {
      if (event.target === dialog && scBesideBox(dialog, event)) {
        dialog.close();
        return;
      }
      var el = event.target.closest ? event.target.closest('[data-act]') : null;
      if (!el) return;
      var act = el.getAttribute('data-act');
      if (act === 'ach-close') dialog.close();
      if (act === 'ach-action') {
        var action = achAction(achById(el.getAttribute('data-ach')));
        ach.opener = null;
        dialog.close();
        if (action) action.run();
      }
      if (act === 'ach-source') {
        var kind = el.getAttribute('data-kind');
        var ref = el.getAttribute('data-ref');
        ach.opener = null;
        dialog.close();
        if (kind === 'trade' && typeof openTradeDetail === 'function') openTradeDetail(Number(ref));
        else if ((kind === 'weekly' || kind === 'monthly') && typeof openRecap === 'function') openRecap(kind, ref);
      }
    });
    dialog.addEventListener('close', function () {
      var opener = ach.opener;
      ach.opener = null;
      if (!opener) return;
      var id = opener.getAttribute('data-ach');
      var tile = opener.isConnected ? opener : document.querySelector('.ach-tile[data-ach="' + cssEscapeValue(id) + '"]');
      if (tile) tile.focus();
    });
  });
}

function openAchievementDetail(id, opener) {
  var badge = achById(achFamily(id));
  if (!badge) return;
  var dialog = achDetailDialog();
  ach.opener = opener || document.querySelector('.ach-tile[data-ach="' + cssEscapeValue(badge.id) + '"]');
  dialog.innerHTML = achDetailHtml(badge);
  if (!dialog.open) dialog.showModal();
  var action = dialog.querySelector('.ach-detail-action') || dialog.querySelector('.ach-detail-x');
  if (action) action.focus();
}

// ---- The header badge ----------------------------------------------------------------------------

function levelBadgeHtml(xp) {
  var n = achNum(xp.level);
  var span = achLevelSpan(xp);
  var into = achNum(xp.into);
  return '<button type="button" class="qx-level" data-act="ach-level" style="--p:' + achPct(xp.progress) + '" title="' +
    escapeAttr(into + ' / ' + span + ' XP · ' + achNum(xp.toNext) + ' to Level ' + (n + 1)) + '" aria-label="' +
    escapeAttr('Level ' + n + ': ' + into + ' of ' + span + ' XP to Level ' + (n + 1) + '. Open achievements') + '">' +
    '<span class="qx-level-ring" aria-hidden="true"><b>' + n + '</b></span><span class="qx-level-text" aria-hidden="true">' +
    '<strong>Level ' + n + '</strong><small>' + into + ' / ' + span + ' XP</small></span></button>';
}

function achPlaceBadge(xp) {
  var old = document.querySelector('.qx-level');
  var html = levelBadgeHtml(xp);
  if (old) {
    old.outerHTML = html;
    return document.querySelector('.qx-level');
  }
  var box = document.querySelector('.qx-topbar-actions');
  if (!box) return null;
  box.insertAdjacentHTML('afterbegin', html);
  return box.firstElementChild;
}

function setHeaderXp(xp) {
  if (!achIsObject(xp) || typeof xp.level !== 'number' || !isFinite(xp.level)) return;
  headerXp = xp;
  if (typeof noteLevel === 'function') noteLevel(xp);
  achPlaceBadge(xp);
  if (typeof refreshSidebarUser === 'function') refreshSidebarUser();
}

// Shows a level on the badge in place, so a running transition of its ring goes on.
function achShowOnBadge(el, xp) {
  var box = document.createElement('div');
  box.innerHTML = levelBadgeHtml(xp);
  var fresh = box.firstElementChild;
  el.title = fresh.title;
  el.setAttribute('aria-label', fresh.getAttribute('aria-label'));
  el.querySelector('.qx-level-ring b').textContent = fresh.querySelector('.qx-level-ring b').textContent;
  el.querySelector('.qx-level-text').innerHTML = fresh.querySelector('.qx-level-text').innerHTML;
  el.style.setProperty('--p', String(achPct(xp.progress)));
}

function animateHeaderXp(before, after) {
  if (!achIsObject(after)) return;
  var gain = achIsObject(before) ? achNum(after.total) - achNum(before.total) : 0;
  if (!document.querySelector('.qx-level') || !achIsObject(before) || gain <= 0 || achMotionReduced()) {
    setHeaderXp(after);
    return;
  }
  var el = achPlaceBadge(before);
  if (!el) {
    setHeaderXp(after);
    return;
  }
  // A redraw meanwhile shows the new level at once.
  headerXp = after;
  var levelUp = achNum(after.level) > achNum(before.level);
  var chip = document.createElement('span');
  chip.className = 'qx-level-chip';
  chip.setAttribute('aria-hidden', 'true');
  chip.textContent = '+' + gain + ' XP';
  el.appendChild(chip);
  el.classList.add('is-gaining');
  requestAnimationFrame(function () {
    requestAnimationFrame(function () {
      if (!levelUp) {
        achShowOnBadge(el, after);
        return;
      }
      el.style.setProperty('--p', '100');
      setTimeout(function () {
        el.classList.add('no-ease');
        el.style.setProperty('--p', '0');
        void el.offsetWidth;
        el.classList.remove('no-ease');
        el.classList.add('is-level-up');
        achShowOnBadge(el, after);
      }, 700);
    });
  });
  setTimeout(function () {
    chip.remove();
    el.classList.remove('is-gaining', 'is-level-up');
    setHeaderXp(after);
  }, 2200);
}

// ---- The XP scene ----------------------------------------------------------------------------------

// The breakdown of a sync_xp reply as [label, xp] lines.
function xpLines(reply) {
  var fresh = reply && Array.isArray(reply.fresh) ? reply.fresh.filter(Boolean) : [];
  var of = function (kind) { return fresh.filter(function (e) { return e.kind === kind; }); };
  var sum = function (list) { return list.reduce(function (s, e) { return s + achNum(e.xp); }, 0); };
  var lines = [];
  var trades = of('trade');
  if (trades.length) lines.push([trades.length + (trades.length === 1 ? ' trade journalled' : ' trades journalled'), sum(trades)]);
  var days = of('day');
  if (days.length) lines.push([days.length === 1 ? 'Full day' : days.length + ' full days', sum(days)]);
  of('recap').forEach(function (e) { lines.push([String(e.label || '').split(':')[0], achNum(e.xp)]); });
  var medals = of('achievement');
  if (medals.length) lines.push([medals.length === 1 ? String(medals[0].label || '') : medals.length + ' medals', sum(medals)]);
  of('bonus').forEach(function (e) { lines.push([String(e.label || ''), achNum(e.xp)]); });
  return lines;
}

function xpGainHtml(reply) {
  if (!achIsObject(reply) || !achIsObject(reply.xp)) return '';
  var fresh = Array.isArray(reply.fresh) ? reply.fresh.filter(Boolean) : [];
  var gain = fresh.reduce(function (s, e) { return s + achNum(e.xp); }, 0);
  if (!gain) return '';
  var medals = fresh.filter(function (e) { return e.kind === 'achievement'; });
  if (typeof scMarkShownInFinale === 'function') {
    scMarkShownInFinale(medals.map(function (e) { return String(e.reference || e.key || ''); }));
  }
  var xp = reply.xp;
  var before = achIsObject(reply.before) ? reply.before : xp;
  var levelUp = achNum(xp.level) > achNum(before.level);
  if (levelUp && typeof markLevelSeen === 'function') markLevelSeen(xp.level);
  var seq = ++ach.xpSeq;
  ach.xpReplies.set(seq, reply);
  if (ach.xpReplies.size > 20) ach.xpReplies.delete(ach.xpReplies.keys().next().value);
  var played = reply.__played === true;
  var medalHtml = medals.map(function (e) {
    var id = String(e.reference || '');
    var badge = typeof scAchievement === 'function' ? scAchievement(id) : null;
    var m = /-(bronze|silver|gold)$/.exec(id);
    var record = Object.assign({ group: 'collector', id: id }, badge || {}, { tier: m ? m[1] : 'gold', unlocked: e.date || true, tiers: m ? [{ tier: m[1], unlocked: true }] : [] });
    return '<span class="xp-medal" title="' + escapeAttr(String(e.label || '')) + '">' + achMedal(record, 'small') + '</span>';
  }).join('');
  return '<div class="xp-scene' + (played ? ' is-final' : '') + (levelUp ? ' is-level-up' : '') + '" data-xp-scene="' + seq + '">' +
    '<div class="xp-top"><strong class="xp-gain">+' + gain + ' XP</strong><span class="xp-level">Level ' + achNum(xp.level) + '</span></div>' +
    '<ul class="xp-lines">' + xpLines(reply).map(function (l, i) {
      return '<li style="--i:' + i + '"><span>' + escapeHtml(l[0]) + '</span><b>+' + l[1] + '</b></li>';
    }).join('') + '</ul>' +
    '<span class="xp-bar" role="presentation"><i style="width:' + achPct(played ? xp.progress : before.progress) + '%"></i></span>' +
    '<small class="xp-next">' + escapeHtml(achLevelLine(xp)) + '</small>' +
    (levelUp ? '<p class="xp-levelup"><span class="ach-burst" aria-hidden="true">' + new Array(13).join('<i></i>') + '</span>' +
      escapeHtml('Level up! You reached Level ' + achNum(xp.level)) + '</p>' : '') +
    (medalHtml ? '<div class="xp-medals"><span class="xp-medals-label">Unlocked</span>' + medalHtml + '</div>' : '') + '</div>';
}

// Plays the scene in the container once.
function playXp(container) {
  var scene = container && container.querySelector ? container.querySelector('.xp-scene') : null;
  if (!scene || scene.classList.contains('is-playing') || scene.classList.contains('is-final')) return;
  var reply = ach.xpReplies.get(Number(scene.getAttribute('data-xp-scene')));
  if (!reply) {
    scene.classList.add('is-final');
    return;
  }
  reply.__played = true;
  var xp = reply.xp;
  var before = achIsObject(reply.before) ? reply.before : xp;
  var levelUp = achNum(xp.level) > achNum(before.level);
  var bar = scene.querySelector('.xp-bar i');
  var figure = scene.querySelector('.xp-gain');
  var gain = (reply.fresh || []).reduce(function (s, e) { return s + achNum(e && e.xp); }, 0);
  if (achMotionReduced()) {
    scene.classList.add('is-final');
    if (bar) bar.style.width = achPct(xp.progress) + '%';
    return;
  }
  scene.classList.add('is-playing');
  figure.textContent = '+0 XP';
  countXpUp(figure, gain);
  setTimeout(function () {
    if (bar) bar.style.width = (levelUp ? 100 : achPct(xp.progress)) + '%';
  }, 350);
  if (levelUp) {
    setTimeout(function () {
      scene.classList.add('show-level-up');
      if (!bar) return;
      bar.classList.add('no-ease');
      bar.style.width = '0%';
      requestAnimationFrame(function () {
        requestAnimationFrame(function () {
          bar.classList.remove('no-ease');
          bar.style.width = achPct(xp.progress) + '%';
        });
      });
    }, 1500);
  }
}

function fillXpSlot(slot, kinds) {
  var args = Array.isArray(kinds) ? { kinds: kinds.slice() } : {};
  return desktop.invoke('sync_xp', args).then(function (reply) {
    if (slot && slot.isConnected) {
      slot.innerHTML = xpGainHtml(reply);
      playXp(slot);
    }
    return reply || null;
  }, function () { return null; });
}

// ---- Events ----------------------------------------------------------------------------------------

PAGE_ACTIONS['ach-level'] = function () { openAchievementsPage(); };
PAGE_ACTIONS['ach-open'] = function (el) { openAchievementDetail(el.getAttribute('data-ach'), el); };
PAGE_ACTIONS['ach-filter'] = function (el) {
  achPrefs().filter = el.getAttribute('data-id');
  savePrefs();
  renderAchievementsPage();
};
PAGE_ACTIONS['ach-gs'] = function () {
  if (typeof openGettingStarted === 'function') openGettingStarted();
  else switchTab('getting-started');
};

if (typeof window.addEventListener === 'function') {
  window.addEventListener('resize', function () {
    clearTimeout(ach.resizeTimer);
    ach.resizeTimer = setTimeout(function () {
      if (state.tab === 'achievements') fitAchActivity();
    }, 150);
  });
}

// ---- Wraps of earlier screens ----------------------------------------------------------------------

var renderDashboardBeforeAchievements = renderDashboard;
renderDashboard = function () {
  if (state.tab === 'achievements' && state.data) return renderAchievementsPage();
  return renderDashboardBeforeAchievements.apply(this, arguments);
};

var headerHtmlBeforeAchievements = headerHtml;
headerHtml = function () {
  var html = headerHtmlBeforeAchievements.apply(this, arguments);
  if (!headerXp) return html;
  var mark = '<div class="qx-topbar-actions">';
  var at = html.indexOf(mark);
  return at === -1 ? html : html.slice(0, at + mark.length) + levelBadgeHtml(headerXp) + html.slice(at + mark.length);
};

var applyShowcasePageBeforeAchievements = applyShowcasePage;
applyShowcasePage = function (page) {
  var result = applyShowcasePageBeforeAchievements.apply(this, arguments);
  if (achIsObject(page) && achIsObject(page.xp)) setHeaderXp(page.xp);
  return result;
};
