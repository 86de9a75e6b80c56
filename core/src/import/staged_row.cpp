/*
 * Writes trades as JSON through a streaming writer, either as bare stored rows or as preview rows
 * that add keys to the same trade members.
 */
#include "core/import/staged_row.h"

#include <cmath>

#include "core/json.h"
#include "core/pnl.h"

namespace quillmark::core::import {

void write_stored_rows(json::Writer& out, const std::vector<Trade>& trades) {
  out.begin_array();
  for (const auto& t : trades) write_trade(out, t);
  out.end_array();
}

void write_preview_row(json::Writer& out, const Trade& trade, bool duplicate, bool possible_duplicate) {
  out.begin_object();
  write_trade_members(out, trade);
  out.key("lots");
  // JSON has no form for NaN or infinity, so such a quantity is written as null, like a missing
  // one.
  if (trade.qty && std::isfinite(*trade.qty)) out.number(*trade.qty);
  else out.null();
  out.key("_isDupe").boolean(duplicate);
  out.key("_possibleDupe").boolean(possible_duplicate);
  out.key("resolvedPnl");
  auto pnl = resolve_pnl(trade).pnl;
  if (pnl && std::isfinite(*pnl)) out.number(*pnl);
  else out.null();
  out.end_object();
}

}  // namespace quillmark::core::import
