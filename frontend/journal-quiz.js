/*
 * journal-quiz.js: whether a trade still waits for its journal entry. Many screens ask this of
 * the snapshot's trade entries (badges, reminders, the trade detail), so it loads early.
 */

// The backend marks each entry `journalled`; entries without that key count as journalled once
// they carry an emotional state.
function needsJournal(trade) {
  if (!trade || typeof trade !== 'object') return true;
  if (Object.prototype.hasOwnProperty.call(trade, 'journalled')) return !trade.journalled;
  var state = trade.emotionalState;
  return state === null || state === undefined || String(state) === '';
}
