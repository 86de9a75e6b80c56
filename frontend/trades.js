/*
 * trades.js: the trade screens' shared state. The screenshot cache lives here: other screens
 * set shotState.loaded to false after a change (an import, a deleted account) so the trades
 * screen lists the screenshots again.
 */

var shotState = {
  account: null,
  byRow: {},
  loaded: false,
  thumbs: new Map(),
  loading: null,
};
