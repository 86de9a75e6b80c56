/*
 * Writes the tail of the dashboard's selection as a JSON array, one object per trade, last trade
 * first. build_recent_trades walks the selection backwards and looks up each trade's row index in
 * the full trade list for its execution level. That list must be ordered by row index, while the
 * selection keeps its own order. No state is kept between calls.
 */
#include "core/dashboard/recent_trades.h"

#include <algorithm>
#include <cmath>

#include <boost/json.hpp>
#include <fmt/format.h>

#include "core/json.h"
#include "core/metrics/day_key.h"
#include "core/metrics/r_figures.h"
#include "core/model.h"
#include "core/pnl.h"
#include "core/recaps/execution_level.h"
#include "core/text.h"
#include "core/trade_journal.h"

namespace quillmark::core::dashboard {

namespace {

constexpr std::size_t kRows = 30;

void write_number(json::Writer& out, std::optional<double> v) {
  // JSON has no NaN or infinity, so a non-finite figure is written as null, like a missing one.
  if (v && std::isfinite(*v)) out.number(*v);
  else out.null();
}

}  // namespace

bool journal_mindset_on(const boost::json::object& settings) {
  // Each lookup hands a null on to the next, so a missing or mistyped setting leaves the switch
  // on.
  const auto* fields = settings.if_contains("journalCardFields");
  const auto* object = fields ? fields->if_object() : nullptr;
  const auto* mindset = object ? object->if_contains("mindset") : nullptr;
  return !(mindset && mindset->is_bool() && !mindset->get_bool());
}

std::optional<std::int64_t> add_recent_executions(std::span<const Trade> all_trades, std::int64_t row_index,
                                                  bool mindset_on) {
  auto it = std::lower_bound(all_trades.begin(), all_trades.end(), row_index,
                             [](const Trade& t, std::int64_t row) { return t.row_index < row; });
  // The search stops at the first row not below the one asked for: with rows 3 and 7, asking for 5
  // lands on 7, which the equality test rejects.
  if (it == all_trades.end() || it->row_index != row_index || !is_journalled(*it)) return std::nullopt;
  auto level = recaps::trade_level(*it, mindset_on);
  if (!level || !level->level) return std::nullopt;
  return *level->level;
}

void build_recent_trades(json::Writer& out, metrics::TradeSpan selected, std::span<const Trade> all_trades,
                         bool mindset_on) {
  out.begin_array();
  const std::size_t n = std::min(selected.size(), kRows);
  for (std::size_t i = 0; i < n; ++i) {
    // With 45 selected trades, i = 0 reads index 44 and i = 29 reads index 15; an empty selection
    // skips the loop, so the subtraction cannot wrap.
    const Trade& t = *selected[selected.size() - 1 - i];
    out.begin_object();
    out.key("rowIndex").integer(t.row_index);
    out.key("date").string(metrics::trade_day_key(t));
    out.key("timestamp").string(!t.entry_time.empty() ? t.entry_time : t.date);
    out.key("symbol").string(t.symbol);
    out.key("side").string(normalize_side(t.side));
    out.key("pnl");
    write_number(out, resolved_pnl(t));
    write_outcome_field(out, trade_outcome(t));
    out.key("accountId").string(t.account);
    out.key("setup").string(text::trim(t.setup));
    out.key("time");
    if (auto time = trade_time_of_day(t)) out.string(fmt::format("{:02}:{:02}", time->hour, time->minute));
    else out.null();
    out.key("realizedR");
    write_number(out, metrics::trade_r_for_trade(t).realized_r);
    out.key("journalled").boolean(is_journalled(t));
    // The key is already out, so both branches must write a value, null included, to keep the
    // object valid.
    out.key("execution");
    if (auto level = add_recent_executions(all_trades, t.row_index, mindset_on)) out.integer(*level);
    else out.null();
    out.end_object();
  }
  out.end_array();
}

}  // namespace quillmark::core::dashboard
