// Corrections of saved trades: the P&L check's review, the trade editor and the bulk change.
// They differ only in the fields they let through and in how many trades they touch; the
// field rules and the transaction are the core's patch_trades.
#include <boost/json.hpp>

#include "core/trades/edit.h"
#include "desktop/dispatcher.h"

namespace quillmark::desktop::commands {

namespace {

Answer patch_one(Call& call, std::span<const std::string_view> fields) {
  const std::int64_t row = call.integer("rowIndex");
  auto done = core::patch_trades(call.state().db(), std::span(&row, 1), call.json("data"), fields);
  if (!done) return Answer::error(done.error());
  return Answer::success();
}

Answer review_trade(Call& call) { return patch_one(call, core::kReviewFields); }

Answer edit_trade(Call& call) { return patch_one(call, core::kEditFields); }

Answer bulk_edit_trades(Call& call) {
  auto updated = core::patch_trades(call.state().db(), call.integers("rowIndices"), call.json("data"),
                                    core::kBulkEditFields);
  if (!updated) return Answer::error(updated.error());
  boost::json::object reply;
  reply.emplace("success", true);
  reply.emplace("updated", *updated);
  return Answer::value(reply);
}

}  // namespace

void register_trade_edits(CommandTable& table) {
  table.add({.name = "review_trade",
             .args = {{"rowIndex", ArgKind::Integer}, {"data", ArgKind::Json}},
             .runs = Runs::Main,
             .state = StateUse::Lock,
             .owner = Owner::Trades,
             .body = review_trade});
  table.add({.name = "edit_trade",
             .args = {{"rowIndex", ArgKind::Integer}, {"data", ArgKind::Json}},
             .runs = Runs::Main,
             .state = StateUse::Lock,
             .owner = Owner::Trades,
             .body = edit_trade});
  table.add({.name = "bulk_edit_trades",
             .args = {{"rowIndices", ArgKind::IntegerList}, {"data", ArgKind::Json}},
             .runs = Runs::Main,
             .state = StateUse::Lock,
             .owner = Owner::Trades,
             .body = bulk_edit_trades});
}

}  // namespace quillmark::desktop::commands
