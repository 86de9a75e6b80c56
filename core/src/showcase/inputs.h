// Everything the achievements, their tiered counters, the showcase and the weekly and
// monthly card figures are worked out from: the goal inputs (every trade, personal goal,
// recap and goal answer, the mistake tag labels, today and the weekend switch) plus the
// strategies, the rule violations of all trades, the starting balances, the showcase
// cards, the settings and the number of stored screenshots. Callers load it once per
// reply; nothing below reads the database.
#pragma once

#include <boost/json/object.hpp>

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/goals/inputs.h"
#include "core/journal_rows.h"
#include "core/metrics/violation_index.h"
#include "core/showcase/store.h"

namespace quillmark::core::showcase {

struct ShowcaseInputs {
  goals::GoalInputs goal_inputs{};
  std::vector<Strategy> strategies{};
  metrics::RuleViolationIndex violations{};                  // of all trades, at the local time now
  std::map<std::string, double, std::less<>> starting_balances{};  // account id -> balance
  std::vector<ShowcaseCard> cards{};                         // every row, removed and automatic ones too
  boost::json::object settings{};
  std::size_t screenshots = 0;                               // stored screenshot records, all accounts
};

}  // namespace quillmark::core::showcase
