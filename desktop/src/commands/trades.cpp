// Commands of the saved trades. For now the risk figures that the journal card asks for
// while the trader types a stop and a target.
#include <boost/json.hpp>

#include "core/metrics/trade_risk.h"
#include "desktop/dispatcher.h"

namespace quillmark::desktop::commands {

namespace {

// Realised R, planned reward to risk and the stop warning of one saved trade for the
// typed stop and target; nothing is saved.
Answer trade_risk(Call& call) {
  auto figures = core::metrics::compute_trade_risk(call.state().db(), call.integer("rowIndex"),
                                                   call.opt_number("stop"), call.opt_number("target"));
  if (!figures) return Answer::error(figures.error());
  return Answer::value(core::metrics::r_figures_to_json(*figures));
}

}  // namespace

void register_trades(CommandTable& table) {
  table.add({.name = "trade_risk",
             .args = {{"rowIndex", ArgKind::Integer}, {"stop", ArgKind::OptNumber}, {"target", ArgKind::OptNumber}},
             .runs = Runs::Main,
             .state = StateUse::Lock,
             .owner = Owner::Trades,
             .body = trade_risk});
}

}  // namespace quillmark::desktop::commands
