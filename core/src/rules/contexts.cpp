/*
 * Gathers the stored rule inputs from the database and, for a single account, runs the evaluation
 * on them. The map loader reads the starting balances once, then the settings and versions of each
 * account in turn. The payload builder reads the same inputs for one account plus the trades,
 * evaluates them and turns the status into JSON. Both stop at the first failed read.
 */
#include "core/rules/contexts.h"

#include <boost/json.hpp>

#include "core/accounts/account.h"
#include "core/model.h"
#include "core/rules/evaluation.h"
#include "core/rules/storage.h"

namespace quillmark::core {

namespace {

// Keeps a missing balance distinct from a stored 0. The map's transparent comparison allows the
// lookup by string_view without building a string.
std::optional<double> balance_of(const std::map<std::string, double, std::less<>>& balances, std::string_view id) {
  auto it = balances.find(id);
  if (it == balances.end()) return std::nullopt;
  return it->second;
}

}  // namespace

Result<RuleContexts> load_rule_contexts(Database& db) {
  auto balances = load_starting_balances(db);
  if (!balances) return fail(std::move(balances.error()));
  auto ids = list_account_ids(db);
  if (!ids) return fail(std::move(ids.error()));
  RuleContexts contexts;
  for (auto& id : *ids) {
    RuleContext c;
    c.starting_balance = balance_of(*balances, id);
    auto settings = read_account_rule_settings(db, id);
    if (!settings) return fail(std::move(settings.error()));
    auto versions = read_account_rule_versions(db, id);
    if (!versions) return fail(std::move(versions.error()));
    c.settings = std::move(*settings);
    c.versions = std::move(*versions);
    // The identifier is moved into the map only here, because the balance lookup and both reads
    // above still use it.
    contexts.emplace(std::move(id), std::move(c));
  }
  return contexts;
}

Result<boost::json::object> build_rules_payload(Database& db, std::string_view account_id, const WallClock& now) {
  auto trades = load_trades(db);
  if (!trades) return fail(std::move(trades.error()));
  auto balances = load_starting_balances(db);
  if (!balances) return fail(std::move(balances.error()));
  auto settings = read_account_rule_settings(db, account_id);
  if (!settings) return fail(std::move(settings.error()));
  auto versions = read_account_rule_versions(db, account_id);
  if (!versions) return fail(std::move(versions.error()));
  auto status =
      evaluate_account_rules(account_id, *trades, balance_of(*balances, account_id), *settings, *versions, now);
  auto names = load_account_names(db);
  if (!names) return fail(std::move(names.error()));
  auto payload = rule_status_to_json(status);
  auto name = names->find(account_id);
  payload.emplace("accountName", name != names->end() && !name->second.empty() ? std::string_view(name->second)
                                                                                  : account_id);
  return payload;
}

}  // namespace quillmark::core
