#include "core/metrics/violation_index.h"

#include <boost/json.hpp>

#include "core/rules/evaluation.h"

namespace quillmark::core::metrics {

RuleViolationIndex collect_rule_violations(const std::vector<Trade>& trades, const RuleContexts& contexts,
                                           const boost::json::object& settings, const WallClock& now) {
  RuleViolationIndex index;
  if (const auto* fields = settings.if_contains("journalCardFields"); fields && fields->is_object()) {
    const auto* confluences = fields->get_object().if_contains("confluences");
    index.checklist_off = confluences && confluences->is_bool() && !confluences->get_bool();
  }
  for (const auto& [account, context] : contexts) {
    const std::string* since = nullptr;
    for (const auto& v : context.versions) {
      if (!v.definition || v.definition->severity == "goal") continue;
      if (!since || v.effective_from < *since) since = &v.effective_from;
    }
    if (!since) continue;
    index.rules_since.emplace(account, *since);
    collect_broken_rows(account, trades, context.starting_balance, context.settings, context.versions, now,
                        index.violated_rows);
  }
  return index;
}

}  // namespace quillmark::core::metrics
