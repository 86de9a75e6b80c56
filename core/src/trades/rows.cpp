#include "core/trades/rows.h"

#include <cmath>

#include "core/json.h"
#include "core/model.h"
#include "core/pnl.h"
#include "core/trade_journal.h"

namespace quillmark::core {

void write_trade_row(json::Writer& out, const Trade& trade) {
  PnlResolution resolution = resolve_pnl(trade);
  out.begin_object();
  write_trade_members(out, trade, [&](std::string_view key) {
    if (key != "flags") return false;
    out.begin_array();
    for (const auto& flag : resolution.flags) out.string(flag);
    out.end_array();
    return true;
  });
  out.key("pnl");
  if (resolution.pnl && std::isfinite(*resolution.pnl)) out.number(*resolution.pnl);
  else out.null();
  out.key("hasTime").boolean(trade_time_of_day(trade).has_value());
  out.end_object();
}

void write_trade_rows(json::Writer& out, const std::vector<Trade>& trades, std::string_view account_id) {
  const bool every = account_id == "all";
  out.begin_array();
  for (const Trade& t : trades)
    if (every || t.account == account_id) write_trade_row(out, t);
  out.end_array();
}

}  // namespace quillmark::core
