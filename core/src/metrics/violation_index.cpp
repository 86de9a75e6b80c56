/*
 * Walks the accounts, finds the earliest date of each one's limits and gathers the rows that broke
 * a rule into one set. Accounts without a limit are passed over before any evaluation.
 */
#include "core/metrics/violation_index.h"

#include <boost/json.hpp>

#include <algorithm>

#include "core/rules/evaluation.h"

namespace quillmark::core::metrics {

RuleViolationIndex collect_rule_violations(const std::vector<Trade>& trades, const RuleContexts& contexts,
                                           const boost::json::object& settings, const WallClock& now) {
  RuleViolationIndex index;
  if (const auto* fields = settings.if_contains("journalCardFields"); fields && fields->is_object()) {
    const auto* confluences = fields->get_object().if_contains("confluences");
    // Only an explicit false switches the checklist off; a missing member or another type leaves
    // it on.
    index.checklist_off = confluences && confluences->is_bool() && !confluences->get_bool();
  }
  std::vector<std::int64_t> rows;
  for (const auto& [account, context] : contexts) {
    // Points into the contexts instead of copying the date; null means no limit has been found.
    const std::string* since = nullptr;
    for (const auto& v : context.versions) {
      if (!v.definition || v.definition->severity == "goal") continue;
      // Dates are compared as text, so the earliest is the smallest string.
      if (!since || v.effective_from < *since) since = &v.effective_from;
    }
    if (!since) continue;
    index.rules_since.emplace(account, *since);
    collect_broken_rows(account, trades, context.starting_balance, context.settings, context.versions, now, rows);
  }
  // Sorted first, the set is built in one pass.
  std::sort(rows.begin(), rows.end());
  // std::unique drops only neighbouring duplicates, so it relies on the sort: 7, 3, 7 becomes 3,
  // 7, 7 and then 3, 7.
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  index.violated_rows = std::set<std::int64_t>(rows.begin(), rows.end());
  return index;
}

}  // namespace quillmark::core::metrics
