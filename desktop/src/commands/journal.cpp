// Commands of an account's trading rules: the rules result of one account or of every
// account, saving a rule (a new dated version, or a change for the whole history), the
// account's rule settings (trading-day start and stage) and the reset that makes the rules
// count again from today's trading day.
#include <boost/json.hpp>

#include "core/accounts/account.h"
#include "core/clock.h"
#include "core/rules/contexts.h"
#include "core/rules/json_forms.h"
#include "core/rules/saving.h"
#include "core/rules/storage.h"
#include "core/rules/trading_day_of.h"
#include "core/sql.h"
#include "desktop/dispatcher.h"

namespace quillmark::desktop::commands {

namespace {

// The trader's local date and time, taken once the lock is held.
core::WallClock local_now() { return core::local_wall_clock(core::default_clock().now()); }

Answer read_account_rules(Call& call) {
  auto payload = core::build_rules_payload(call.state().db(), call.text("accountId"), local_now());
  if (!payload) return Answer::error(payload.error());
  return Answer::value(*payload);
}

// One rules result per known account (trades without an account included, under ""), in
// identifier order. Each account is evaluated at its own current time; the first failure
// fails the whole list.
Answer read_all_account_rule_status(Call& call) {
  auto& db = call.state().db();
  auto ids = core::list_account_ids(db);
  if (!ids) return Answer::error(ids.error());
  boost::json::array out;
  out.reserve(ids->size());
  for (const auto& id : *ids) {
    auto payload = core::build_rules_payload(db, id, local_now());
    if (!payload) return Answer::error(payload.error());
    out.emplace_back(std::move(*payload));
  }
  return Answer::value(out);
}

// Makes the account's rules count from today's trading day (by the account's own day
// start), or with `undo` clears that date; replies with the account's rules result after
// the change. The date is committed before the result is built, so a failing result leaves
// the reset in place.
Answer reset_account_rules(Call& call) {
  auto& db = call.state().db();
  const std::string account = call.text("accountId");
  const auto now = local_now();
  std::string from;
  if (!call.flag("undo")) {
    auto settings = core::read_account_rule_settings(db, account);
    if (!settings) return Answer::error(settings.error());
    from = core::trading_day_of(now, settings->trading_day_start);
  }
  auto tx = core::Transaction::begin(db);
  if (!tx) return Answer::error(tx.error());
  if (auto stored = core::set_rules_reset_from(db, account, from); !stored) return Answer::error(stored.error());
  if (auto done = tx->commit(); !done) return Answer::error(done.error());
  auto payload = core::build_rules_payload(db, account, now);
  if (!payload) return Answer::error(payload.error());
  return Answer::value(*payload);
}

Answer save_account_rule(Call& call) {
  const auto* rule = call.opt_record<core::Rule>("rule");
  auto version = core::store_account_rule(call.state().db(), call.text("accountId"), call.text("kind"),
                                          rule ? std::optional(*rule) : std::nullopt, call.flag("applyAllHistory"),
                                          local_now());
  if (!version) return Answer::error(version.error());
  return Answer::value(boost::json::object{{"success", true}, {"rule", core::rule_version_to_value(*version)}});
}

Answer save_account_rule_settings(Call& call) {
  auto settings = core::store_account_rule_settings(call.state().db(), call.text("accountId"),
                                                    call.text("tradingDayStart"), call.text("stage"));
  if (!settings) return Answer::error(settings.error());
  return Answer::value(
      boost::json::object{{"success", true}, {"settings", core::rule_settings_to_value(*settings)}});
}

std::expected<core::Rule, std::string> decode_rule(const boost::json::value& v, const core::json::RepeatedKeys* repeated) {
  auto rule = core::rule_from_value(v, repeated);
  if (!rule) return std::unexpected(std::move(rule.error().message));
  return std::move(*rule);
}

CommandRow rules_row(std::string name, std::vector<ArgSpec> args, Body body) {
  return locked_row(Owner::Journal, std::move(name), std::move(args), std::move(body));
}

}  // namespace

void register_journal(CommandTable& table) {
  table.add(rules_row("read_account_rules", {{"accountId", ArgKind::Text}}, read_account_rules));
  table.add(rules_row("read_all_account_rule_status", {}, read_all_account_rule_status));
  table.add(rules_row("reset_account_rules", {{"accountId", ArgKind::Text}, {"undo", ArgKind::Flag}},
                      reset_account_rules));
  table.add(rules_row("save_account_rule",
                      {{"accountId", ArgKind::Text},
                       {"kind", ArgKind::Text},
                       ArgSpec::record<core::Rule>("rule", "Rule", decode_rule, /*optional=*/true),
                       {"applyAllHistory", ArgKind::Flag}},
                      save_account_rule));
  table.add(rules_row("save_account_rule_settings",
                      {{"accountId", ArgKind::Text}, {"tradingDayStart", ArgKind::Text}, {"stage", ArgKind::Text}},
                      save_account_rule_settings));
}

}  // namespace quillmark::desktop::commands
