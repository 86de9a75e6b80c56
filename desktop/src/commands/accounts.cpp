// Commands of the trader's accounts: creating one, its starting balance, currency and
// costs (with pricing its rated trades again), deleting it with everything it owns, and
// repairing its trade times after an import in the wrong zone (with an undo).
#include <boost/json.hpp>

#include "core/accounts/changes.h"
#include "core/accounts/costs.h"
#include "core/accounts/time_shift.h"
#include "core/screenshots/files.h"
#include "desktop/dispatcher.h"

namespace quillmark::desktop::commands {

namespace {

// The balance is optional and is handed on as such, so an account can be requested without one.
// The reply carries the id that the insert returned, which the caller needs for the other account
// commands.
Answer create_account(Call& call) {
  auto id = core::insert_account(call.state().db(), call.text("name"), call.opt_number("startingBalance"));
  if (!id) return Answer::error(id.error());
  return Answer::value(boost::json::object{{"success", true}, {"accountId", *id}});
}

Answer save_account_settings(Call& call) {
  const std::string& account = call.text("accountId");
  auto balance = call.opt_number("startingBalance");
  if (auto saved = core::set_starting_balance(call.state().db(), account, balance); !saved)
    return Answer::error(saved.error());
  boost::json::object reply{{"success", true}, {"accountId", account}};
  // The key is present either way, with null when no balance was given, so the page can tell a
  // cleared balance from a reply that lacks the field.
  if (balance) reply.emplace("startingBalance", *balance);
  else reply.emplace("startingBalance", nullptr);
  return Answer::value(reply);
}

Answer save_account_currency(Call& call) {
  const std::string& account = call.text("accountId");
  auto code = core::save_account_currency(call.state().db(), account, call.text("currency"));
  if (!code) return Answer::error(code.error());
  // Replies with the code that the save returned, not the text that was sent, so the page should
  // show this one.
  return Answer::value(boost::json::object{{"success", true}, {"accountId", account}, {"currency", *code}});
}

Answer delete_account(Call& call) {
  auto deleted = core::delete_account_rows(call.state().db(), call.text("accountId"));
  if (!deleted) return Answer::error(deleted.error());
  // Only now that the rows are gone for good: a failed deletion never loses an image of a
  // trade that still exists.
  core::screenshots::remove_screenshot_files(call.state().data_dir() / "screenshots", deleted->screenshot_files);
  // No outcome of the file removal is looked at: once the rows are deleted the reply is a success.
  // An image left behind is dealt with by the orphan clean-up in setup_app at a later start.
  return Answer::value(boost::json::object{{"success", true}, {"deletedTrades", deleted->trades}});
}

Answer reinterpret_account_times(Call& call) {
  auto shift = core::reinterpret_times(call.state().db(), call.text("accountId"), call.text("timezone"));
  if (!shift) return Answer::error(shift.error());
  // Both the count and the zone come from the shift's own result, so the zone in the reply is the
  // one the core reports rather than an echo of the argument.
  return Answer::value(boost::json::object{{"success", true}, {"count", shift->count}, {"zone", shift->zone}});
}

// Takes no account: the database is the only input, so what there is to undo must be recorded
// there by the earlier shift.
Answer undo_reinterpret_times(Call& call) {
  auto count = core::undo_time_shift(call.state().db());
  if (!count) return Answer::error(count.error());
  return Answer::value(boost::json::object{{"success", true}, {"count", *count}});
}

Answer save_account_costs(Call& call) {
  const std::string& account = call.text("accountId");
  // The type and the name "costs" must agree with the ArgSpec::record entry in register_accounts,
  // which supplies the reader for this argument. The reply is built from the stored result, not
  // from the argument.
  auto stored =
      core::store_account_costs(call.state().db(), account, call.record<core::AccountCosts>("costs"));
  if (!stored) return Answer::error(stored.error());
  return Answer::value(boost::json::object{
      {"success", true}, {"accountId", account}, {"costs", core::account_costs_to_json(*stored)}});
}

Answer recalculate_account_commissions(Call& call) {
  const std::string& account = call.text("accountId");
  // Only the account is passed, so the prices rest on costs already in the database. New costs
  // have to go through save_account_costs first.
  auto count = core::reapply_account_costs(call.state().db(), account);
  if (!count) return Answer::error(count.error());
  return Answer::value(boost::json::object{{"success", true}, {"accountId", account}, {"count", *count}});
}

// Gives each account command the same owner and the locked kind of row. The handlers above use
// call.state() without taking a lock themselves, so adding one through an unlocked row would break
// what they count on.
CommandRow account_row(std::string name, std::vector<ArgSpec> args, Body body) {
  return locked_row(Owner::Trades, std::move(name), std::move(args), std::move(body));
}

}  // namespace

// Ties each command name to its arguments and handler. The argument names are plain strings
// repeated in the handlers, as are the kinds implied by text() and opt_number(), so the compiler
// will not notice a mismatch: renaming "accountId" here means renaming it in each handler that
// reads it, and in the page's calls.
void register_accounts(CommandTable& table) {
  table.add(account_row("create_account", {{"name", ArgKind::Text}, {"startingBalance", ArgKind::OptNumber}},
                        create_account));
  table.add(account_row("delete_account", {{"accountId", ArgKind::Text}}, delete_account));
  table.add(account_row("save_account_settings",
                        {{"accountId", ArgKind::Text}, {"startingBalance", ArgKind::OptNumber}},
                        save_account_settings));
  table.add(account_row("save_account_currency", {{"accountId", ArgKind::Text}, {"currency", ArgKind::Text}},
                        save_account_currency));
  table.add(account_row("save_account_costs",
                        {{"accountId", ArgKind::Text},
                         ArgSpec::record<core::AccountCosts>("costs", "AccountCosts",
                                                                     core::read_account_costs_record)},
                        save_account_costs));
  table.add(account_row("recalculate_account_commissions", {{"accountId", ArgKind::Text}},
                        recalculate_account_commissions));
  table.add(account_row("reinterpret_account_times", {{"accountId", ArgKind::Text}, {"timezone", ArgKind::Text}},
                        reinterpret_account_times));
  // The empty list matches the handler, which reads no arguments.
  table.add(account_row("undo_reinterpret_times", {}, undo_reinterpret_times));
}

}  // namespace quillmark::desktop::commands
