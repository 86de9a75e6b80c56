// Saving the workspace's breakeven rules: the default rule and the rules of single
// accounts, kept together in the setting "breakeven" (read by load_breakeven_settings).
#pragma once

#include <optional>
#include <string_view>

#include "core/error.h"
#include "core/pnl.h"

namespace quillmark::core {

class Database;

// Refuses a rule outside its bounds: "The breakeven amount must be zero or more" for an
// amount that is not finite or outside 0..1,000,000, else "The breakeven R must be between
// 0 and 1" for such an r.
Status check_breakeven_rule(const BreakevenRule& rule);

// Sets or removes one rule and stores the whole setting. `account_id` is trimmed of white
// space; nothing, blank or exactly "all" addresses the default rule (no rule resets it to
// the built-in rule), any other text that account's rule (no rule removes it). Stored rules
// that broke their bounds are written back as the built-in rule. The account need not
// exist. One upsert of the settings row, in the caller's transaction if any. Returns the
// stored value; on failure nothing is written.
Result<BreakevenSettings> save_breakeven_rule(Database& db, std::optional<std::string_view> account_id,
                                              const std::optional<BreakevenRule>& rule);

}  // namespace quillmark::core
