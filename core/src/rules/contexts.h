// Everything needed to evaluate one account's rules, read for every account at once, and
// the rules result of one account as the rule commands reply with it.
#pragma once

#include <boost/json/fwd.hpp>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/rules/records.h"
#include "core/wall_clock.h"

namespace quillmark::core {

class Database;

// One account's rule inputs besides its trades.
struct RuleContext {
  std::optional<double> starting_balance;  // absent when the account has none
  AccountRuleSettings settings;
  std::vector<RuleVersion> versions;  // as stored: by effective date, then kind
};

// By account identifier in byte order.
using RuleContexts = std::map<std::string, RuleContext, std::less<>>;

// The context of every known account: each account row and each account a trade carries
// (the empty identifier for trades without one). The first failing read is returned; no
// partial map.
Result<RuleContexts> load_rule_contexts(Database& db);

// The rules result of one account as of the local time `now` (evaluate_account_rules over
// every trade), with "accountName" added last: the account's stored name, or its
// identifier when it has no row or an empty name. Fails with the first failing read.
Result<boost::json::object> build_rules_payload(Database& db, std::string_view account_id, const WallClock& now);

}  // namespace quillmark::core
