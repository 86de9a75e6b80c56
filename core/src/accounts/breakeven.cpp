/*
 * Folds one breakeven rule into the stored setting: it loads every rule, changes one entry and
 * writes them all back. Saves must not overlap, since each writes back the other rules as its own
 * load saw them.
 */
#include "core/accounts/breakeven.h"

#include <boost/json.hpp>

#include "core/settings.h"
#include "core/text.h"

namespace quillmark::core {

Status check_breakeven_rule(const BreakevenRule& rule) {
  // NaN compares false with both bounds, so without the finiteness test it would pass as in range.
  if (!std::isfinite(rule.amount) || rule.amount < 0 || rule.amount > 1'000'000)
    return invalid("The breakeven amount must be zero or more");
  if (!std::isfinite(rule.r) || rule.r < 0 || rule.r > 1) return invalid("The breakeven R must be between 0 and 1");
  return {};
}

Result<BreakevenSettings> save_breakeven_rule(Database& db, std::optional<std::string_view> account_id,
                                              const std::optional<BreakevenRule>& rule) {
  if (rule)
    if (auto ok = check_breakeven_rule(*rule); !ok) return fail(ok.error());
  auto stored = load_settings(db);
  if (!stored) return fail(stored.error());
  BreakevenSettings settings = load_breakeven_settings(*stored);

  std::string_view account = account_id ? text::trim(*account_id) : std::string_view();
  if (account.empty() || account == "all") {
    settings.default_rule = rule.value_or(BreakevenRule{});
  } else if (rule) {
    settings.accounts.insert_or_assign(std::string(account), *rule);
  } else if (auto it = settings.accounts.find(account); it != settings.accounts.end()) {
    settings.accounts.erase(it);
  }

  // Reached even when there was no rule to remove, so the setting is still rewritten.
  if (auto saved = save_setting(db, "breakeven", breakeven_settings_to_json(settings)); !saved)
    return fail(saved.error());
  return settings;
}

}  // namespace quillmark::core
