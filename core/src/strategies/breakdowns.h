// The breakdowns of a strategy row: how its trades did by side, weekday, trading session
// and symbol, which mistakes it suffered most, how many journalled trades were clean, and
// how it did by plan answer. Each entry is a stats group object (metrics/stats_group.h)
// with its own keys after the group's ten.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/metrics/sessions.h"
#include "core/metrics/stats_group.h"
#include "core/strategies/row.h"

namespace quillmark::core::strategies {

// The side, weekday, session and symbol groups of a row's pairs, filled in the row's one
// pass over its trades and written as the members `sides` (Long, Short), `weekdays` (Mon
// to Fri always, Sat and Sun when they hold a trade), `sessions` (every window in list
// order, named as stored, then "Outside sessions" when a timed trade fell in no window)
// and `symbols` (the five with the most trades, ties in byte order; blank symbols under
// "—"). A trade's day that does not read and a trade without a time of day stay out of
// the weekday and session groups; a side other than Long or Short is in neither side.
class TradeBreakdowns {
 public:
  explicit TradeBreakdowns(std::span<const metrics::SessionWindow> session_windows);
  TradeBreakdowns(const TradeBreakdowns&) = delete;
  TradeBreakdowns& operator=(const TradeBreakdowns&) = delete;
  // `side` is the trade's side as normalize_side gives it, `outcome` its trade_outcome.
  void add(const Trade& trade, double pnl, std::string_view side, std::optional<Outcome> outcome);
  // Into the object that `out` has open.
  void write(json::Writer& out) const;

 private:
  std::span<const metrics::SessionWindow> windows_;
  std::vector<metrics::SessionSpan> spans_;
  metrics::StatsGroup long_, short_;
  std::array<metrics::StatsGroup, 7> weekdays_{};  // Monday first
  std::vector<metrics::StatsGroup> sessions_;
  metrics::StatsGroup outside_;
  // The symbol groups in the order first met, keys viewing into the trades, found by hash.
  std::vector<std::pair<std::string_view, metrics::StatsGroup>> symbols_;
  std::unordered_map<std::string_view, std::size_t> symbol_index_;
  std::size_t last_symbol_ = 0;  // the group added to last, when symbols_ holds one
  // The last day key read and its weekday (0 Monday; -1 when it does not read): a row's
  // trades come day by day, so most trades repeat the day before them.
  std::string_view last_day_;
  int last_weekday_ = -2;  // -2 before the first trade
};

// Writes the members `mistakes` (the five ids on the most answered trades, ties in byte
// order, each with its label, the id itself when unlabelled, and its share of the answered
// trades), `cleanPercent` (share of answered trades without a mistake; null without any)
// and `plan` (yes, partly, no) into the open object. A trade counts once per distinct id.
void write_answer_breakdowns(json::Writer& out, std::span<const RowTrade> answered,
                             const MistakeLabels& mistake_labels);

}  // namespace quillmark::core::strategies
