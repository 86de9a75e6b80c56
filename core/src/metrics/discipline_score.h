// The discipline score: on a 0 to 100 scale, how well a set of trades kept to the
// trader's process (plan followed 40, rules kept 30, no mistakes 20, strategy checklist
// 10), weighted over the parts that have trades. Also the 30-day window of trades that
// every 30-day score shares.
#pragma once

#include <boost/json/fwd.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/journal_rows.h"
#include "core/metrics/trade_refs.h"
#include "core/metrics/violation_index.h"

namespace quillmark::core::metrics {

// The trades, in their order, whose day key is a date from end - 29 days to end.
TradeRefs trades_in_window(TradeSpan trades, std::chrono::year_month_day end);

struct DisciplinePart {
  std::string_view key;    // "plan", "rules", "mistakes", "checklist"
  std::string_view label;  // "Plan followed", "Rules kept", "No mistakes", "Checklist"
  double weight = 0;       // 40, 30, 20, 10
  std::uint64_t trades = 0;
  std::optional<double> value;  // rate x 100, one decimal; none without trades
  std::optional<double> share;  // weight as a whole percentage of the weights in play
};

struct DisciplineScore {
  std::optional<double> score;  // one decimal; none when no part has trades
  std::array<DisciplinePart, 4> parts;
};

// What one trade adds to each part. A trade without a plan answer adds nothing at all.
struct DisciplineMarks {
  bool answered = false;
  double plan = 0;          // 1 yes, 0.5 partly, 0 no
  std::int8_t rules = -1;   // 1 kept, 0 broken, -1 not counted
  bool clean = false;       // no mistake tagged
  std::int8_t checklist = -1;  // 1 every confluence ticked, 0 not, -1 not counted
};

// The strategy checklists and the rule-violation index of one request, from which each
// trade's marks follow.
class DisciplineRules {
 public:
  DisciplineRules(const std::vector<Strategy>& strategies, const RuleViolationIndex& index);
  // Trades with the account or the setup of the trade before are looked up once per run of
  // them (the last ones are kept), so one set of rules is used by one thread at a time.
  DisciplineMarks marks(const Trade& trade) const;

 private:
  using Checklists = std::map<std::string, const std::vector<std::string>*, std::less<>>;
  bool broke_a_rule(std::int64_t row_index) const;

  Checklists checklists_;
  const RuleViolationIndex& index_;
  // After enough look-ups, the rows that broke a rule as one bit per row index from the
  // smallest, when they lie close enough together; until then, and else, the index's own
  // set is asked.
  mutable std::uint32_t set_lookups_ = 0;
  mutable std::int64_t first_violated_ = 0;
  mutable std::vector<bool> violated_bits_;
  mutable bool use_bits_ = false;
  // The last account and setup looked up, with what they gave.
  mutable bool account_primed_ = false;
  mutable std::string last_account_;
  mutable const std::string* last_since_ = nullptr;
  mutable bool setup_primed_ = false;
  mutable std::string last_setup_;
  mutable const std::vector<std::string>* last_checklist_ = nullptr;
};

// Running sums of marks.
class DisciplineTally {
 public:
  void add(const DisciplineMarks& marks);
  DisciplineScore score() const;

 private:
  std::array<double, 4> sums_{};
  std::array<std::uint64_t, 4> trades_{};
};

// The discipline score of the trades (their order does not matter).
DisciplineScore discipline_score(TradeSpan trades, const std::vector<Strategy>& strategies,
                                 const RuleViolationIndex& index);

// {score, parts: [{key, label, weight, trades, value, share}]}.
boost::json::object discipline_score_to_json(const DisciplineScore& score);

}  // namespace quillmark::core::metrics
