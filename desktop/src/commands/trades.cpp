// Commands of the saved trades: the rows of the P&L check, and the risk figures that the
// journal card asks for while the trader types a stop and a target.
#include <boost/json.hpp>

#include "core/metrics/trade_risk.h"
#include "core/model.h"
#include "core/trades/rows.h"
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

// Every saved trade of one account ("all": of every account) with its resolved P&L, review
// flags and whether it has a time of day; streamed, never built as one document.
Answer read_trades(Call& call) {
  auto trades = core::load_trades(call.state().db());
  if (!trades) return Answer::error(trades.error());
  auto account = call.opt_text("accountId");
  std::string out;
  core::write_trade_rows(out, *trades, account ? std::string_view(*account) : std::string_view("all"));
  return Answer::json_text(std::move(out));
}

void register_trade_rows(CommandTable& table) {
  table.add({.name = "read_trades",
             .args = {{"accountId", ArgKind::OptText}},
             .runs = Runs::Main,
             .state = StateUse::Lock,
             .owner = Owner::Trades,
             .body = read_trades});
}

}  // namespace

void register_trades(CommandTable& table) {
  register_trade_rows(table);
  table.add({.name = "trade_risk",
             .args = {{"rowIndex", ArgKind::Integer}, {"stop", ArgKind::OptNumber}, {"target", ArgKind::OptNumber}},
             .runs = Runs::Main,
             .state = StateUse::Lock,
             .owner = Owner::Trades,
             .body = trade_risk});
}

}  // namespace quillmark::desktop::commands
