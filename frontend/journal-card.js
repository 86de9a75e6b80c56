/*
 * journal-card.js: the journal card of one trade. For now what every trade list shares: the
 * Execution level as five dots, the number texts of prices, sizes, R and planned reward to risk,
 * the mindset choices, and the labels of the journal's tag lists (mistakes, market conditions,
 * exit reasons) as the snapshot carries them.
 */

function execDots(level) {
  var n = Math.round(Number(level));
  if (!isFinite(n) || n < 1 || n > 5) {
    return '<span class="exec-dots is-unrated" role="img" aria-label="Execution not rated yet">' +
      '<i></i><i></i><i></i><i></i><i></i></span>';
  }
  var dots = '';
  for (var i = 1; i <= 5; i++) dots += '<i' + (i <= n ? ' class="on"' : '') + '></i>';
  return '<span class="exec-dots" role="img" aria-label="Execution ' + n + ' of 5">' + dots + '</span>';
}

// "+1.5R", "−0.75R"; the empty text when R is not known.
function fmtR(r) {
  if (r === null || r === undefined || r === '') return '';
  var n = Number(r);
  if (!isFinite(n)) return '';
  var text = Math.abs(n).toFixed(2).replace(/0$/, '');
  return (n < 0 ? '−' : n > 0 ? '+' : '') + text + 'R';
}

// "1 : 2.5"; the empty text when the ratio is not known.
function fmtRR(rr) {
  if (rr === null || rr === undefined || rr === '') return '';
  var n = Number(rr);
  if (!isFinite(n)) return '';
  return '1 : ' + numberText(n, 1, 2);
}

var numberTextCache = new Map();

// en-US grouping with between min and max fraction digits.
function numberText(n, min, max) {
  var key = min + ':' + max;
  var format = numberTextCache.get(key);
  if (!format) {
    format = new Intl.NumberFormat('en-US', { minimumFractionDigits: min, maximumFractionDigits: max });
    numberTextCache.set(key, format);
  }
  return format.format(n);
}

function finiteOrNull(value) {
  if (value === null || value === undefined || value === '' || typeof value === 'boolean') return null;
  var n = Number(value);
  return isFinite(n) ? n : null;
}

// A price with the instrument's decimals (2 to 5; 2 when the trade names none).
function fmtPrice(value, decimals) {
  var n = finiteOrNull(value);
  if (n === null) return '';
  var d = Math.round(Number(decimals));
  if (!isFinite(d)) d = 2;
  d = Math.min(5, Math.max(2, d));
  return numberText(n, d, d);
}

// A position size: fractional lots keep up to four decimals.
function fmtSize(value) {
  var n = finiteOrNull(value);
  return n === null ? '' : numberText(n, 0, 4);
}

var MINDSET_OPTIONS = [['calm', 'Calm'], ['hesitant', 'Hesitant'], ['impulsive', 'Impulsive'], ['tilted', 'Tilted']];

// The tag lists of the snapshot (each entry {id, label}); empty until the snapshot carries them.
function snapshotTagList(key) {
  var snap = typeof accountSnapshot === 'function' ? accountSnapshot() : null;
  var list = snap && Array.isArray(snap[key]) ? snap[key] : null;
  return list || [];
}

function journalTagsList() { return snapshotTagList('journalTags'); }
function contextTagsList() { return snapshotTagList('contextTags'); }
function exitReasonsList() { return snapshotTagList('exitReasons'); }

// id -> label of one list, built once per list object (lists are asked per trade row).
var tagLabelMaps = new WeakMap();

function labelFrom(list, id) {
  var map = tagLabelMaps.get(list);
  if (!map) {
    map = new Map();
    for (var i = 0; i < list.length; i++) {
      var tag = list[i];
      if (tag && typeof tag === 'object' && !map.has(String(tag.id))) map.set(String(tag.id), String(tag.label));
    }
    tagLabelMaps.set(list, map);
  }
  var key = id === null || id === undefined ? '' : String(id);
  return map.has(key) ? map.get(key) : key;
}

function tagLabel(id) { return labelFrom(journalTagsList(), id); }
function contextLabel(id) { return labelFrom(contextTagsList(), id); }

function exitReasonLabel(id) {
  if (id === null || id === undefined || id === '') return '';
  return labelFrom(exitReasonsList(), id);
}
