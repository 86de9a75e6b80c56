#include "core/trades/rows.h"

#include <cmath>

#include "core/json.h"
#include "core/large_text.h"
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

void write_trade_rows(std::string& text, const std::vector<Trade>& trades, std::string_view account_id) {
  const bool every = account_id == "all";
  json::Writer out(text);
  out.begin_array();
  // Once a sample of rows is written, room for the rest is taken at once rather than by
  // doubling, which would copy and touch every page of a reply of a hundred megabytes again.
  constexpr std::size_t kSample = 256;
  const std::size_t start = text.size();
  std::size_t written = 0;
  for (const Trade& t : trades) {
    if (!every && t.account != account_id) continue;
    write_trade_row(out, t);
    if (++written == kSample && trades.size() > kSample) {
      std::size_t per_row = (text.size() - start) / kSample + 1;
      reserve_large_text(text, text.size() + per_row * (trades.size() - kSample) * 11 / 10 + (std::size_t{1} << 16));
    }
  }
  out.end_array();
}

}  // namespace quillmark::core
