// Which trades broke an account rule, from which day each account has rules at all, and
// whether the trader switched the strategy checklist off: gathered once per request for
// every discipline score of that request.
#pragma once

#include <boost/json/fwd.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "core/metrics/trade_refs.h"
#include "core/rules/contexts.h"
#include "core/wall_clock.h"

namespace quillmark::core::metrics {

struct RuleViolationIndex {
  std::set<std::int64_t> violated_rows;  // row index of every trade that broke a limit (not a goal)
  // Account -> the earliest effective date of its limits (not goals); accounts with only
  // goals have no entry.
  std::map<std::string, std::string, std::less<>> rules_since;
  bool checklist_off = false;  // journalCardFields.confluences is the boolean false
};

// Evaluates the rules of every account of `contexts` that has a limit (not only goals)
// over `trades` as of the local time `now`. Reads nothing from the database.
RuleViolationIndex collect_rule_violations(const std::vector<Trade>& trades, const RuleContexts& contexts,
                                           const boost::json::object& settings, const WallClock& now);

}  // namespace quillmark::core::metrics
