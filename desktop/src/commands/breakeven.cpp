// The breakeven rule of the account settings dialog: how close to zero a trade's P&L must
// be to count as breakeven, for every account or for one.
#include <boost/json.hpp>

#include "core/accounts/breakeven.h"
#include "desktop/dispatcher.h"

namespace quillmark::desktop::commands {

namespace {

Answer save_breakeven_rule(Call& call) {
  const auto* rule = call.opt_record<core::BreakevenRule>("rule");
  auto account = call.opt_text("accountId");
  auto saved = core::save_breakeven_rule(call.state().db(), account ? std::optional<std::string_view>(*account)
                                                                    : std::nullopt,
                                         rule ? std::optional(*rule) : std::nullopt);
  if (!saved) return Answer::error(saved.error());
  boost::json::object reply;
  reply.emplace("success", true);
  reply.emplace("breakeven", core::breakeven_settings_to_json(*saved));
  return Answer::value(reply);
}

}  // namespace

void register_breakeven(CommandTable& table) {
  table.add({.name = "save_breakeven_rule",
             .args = {{"accountId", ArgKind::OptText},
                      ArgSpec::record<core::BreakevenRule>("rule", "BreakevenRule", core::read_breakeven_rule,
                                                           /*optional=*/true)},
             .runs = Runs::Main,
             .state = StateUse::Lock,
             .owner = Owner::Trades,
             .body = save_breakeven_rule});
}

}  // namespace quillmark::desktop::commands
