/*
 * journal-card.js: the journal card of one trade. For now the two small marks every trade list
 * shares: the Execution level as five dots, and realized R with its sign.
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
