// Commands of the saved trades: the rows of the P&L check, and the risk figures that the
// journal card asks for while the trader types a stop and a target.
#include <boost/json.hpp>

#include "core/metrics/trade_risk.h"
#include "core/model.h"
#include "core/screenshots/files.h"
#include "core/trades/delete.h"
#include "core/trades/duplicate_groups.h"
#include "core/trades/export_csv.h"
#include "core/import/manual.h"
#include "core/trades/rows.h"
#include "desktop/dispatcher.h"
#include "desktop/services/export_target.h"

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

// ---- manual trades ----------------------------------------------------------------------

// Stores one trade typed in by hand as a batch of its own.
Answer add_manual_trade(Call& call) {
  auto stored = core::insert_manual_trade(call.state().db(), call.record<core::ManualTrade>("trade"));
  if (!stored) return Answer::error(stored.error());
  return Answer::value(core::manual_trade_reply_json(*stored));
}

void register_manual_trades(CommandTable& table) {
  table.add({.name = "add_manual_trade",
             .args = {ArgSpec::record<core::ManualTrade>("trade", "ManualTrade", core::read_manual_trade)},
             .runs = Runs::Main,
             .state = StateUse::Lock,
             .owner = Owner::Trades,
             .body = add_manual_trade});
}

// ---- exports to the Downloads folder ----------------------------------------------------

Answer saved(const core::Result<std::string>& path) {
  if (!path) return Answer::error(path.error());
  boost::json::object o;
  o["success"] = true;
  o["path"] = *path;
  return Answer::value(o);
}

// A CSV text the page built, saved byte for byte.
Answer export_trades(Call& call) {
  return saved(save_export_file(call.shell(), call.text("fileName"), "csv", call.text("contents")));
}

// Every saved trade in the journal's CSV layout.
Answer export_trades_csv(Call& call) {
  auto trades = core::load_trades(call.state().db());
  if (!trades) return Answer::error(trades.error());
  auto path = save_export_file(call.shell(), call.text("fileName"), "csv", core::trades_csv(*trades));
  if (!path) return Answer::error(path.error());
  boost::json::object o;
  o["success"] = true;
  o["count"] = static_cast<std::int64_t>(trades->size());
  o["path"] = *path;
  return Answer::value(o);
}

// A PNG the page drew (share cards); the media type the data URL names is not trusted.
Answer export_image(Call& call) {
  auto bytes = core::screenshots::decode_data_url(call.text("dataUrl"));
  if (!bytes) return Answer::error(bytes.error());
  auto kind = core::screenshots::image_kind(*bytes);
  if (!kind || kind->extension != "png") return Answer::error("Only PNG images can be saved");
  return saved(save_export_file(call.shell(), call.text("fileName"), "png", *bytes));
}

void register_exports(CommandTable& table) {
  auto add = [&](std::string name, std::vector<ArgSpec> args, Body body) {
    table.add({.name = std::move(name),
               .args = std::move(args),
               .runs = Runs::Main,
               .state = StateUse::Lock,
               .owner = Owner::Trades,
               .body = std::move(body)});
  };
  add("export_trades", {{"fileName", ArgKind::Text}, {"contents", ArgKind::Text}}, export_trades);
  add("export_trades_csv", {{"fileName", ArgKind::Text}}, export_trades_csv);
  add("export_image", {{"fileName", ArgKind::Text}, {"dataUrl", ArgKind::Text}}, export_image);
}

// ---- duplicates and deleting ----------------------------------------------------------

// The groups of saved trades stored more than once, of one account or of all.
Answer duplicate_trades(Call& call) {
  auto account = call.opt_text("accountId");
  auto groups = core::duplicate_groups(call.state().db(),
                                       account ? std::optional<std::string_view>(*account) : std::nullopt);
  if (!groups) return Answer::error(groups.error());
  boost::json::array out;
  out.reserve(groups->size());
  for (const auto& g : *groups) out.emplace_back(boost::json::array(g.begin(), g.end()));
  return Answer::value(out);
}

// Deletes the chosen trades; their screenshot files go once the deletion is committed.
Answer delete_trades(Call& call) {
  auto deleted =
      core::delete_trades(call.state().db(), call.state().data_dir() / "screenshots", call.integers("rowIndices"));
  if (!deleted) return Answer::error(deleted.error());
  boost::json::object o;
  o["success"] = true;
  o["deleted"] = *deleted;
  return Answer::value(o);
}

void register_removals(CommandTable& table) {
  table.add({.name = "duplicate_trades",
             .args = {{"accountId", ArgKind::OptText}},
             .runs = Runs::Main,
             .state = StateUse::Lock,
             .owner = Owner::Trades,
             .body = duplicate_trades});
  table.add({.name = "delete_trades",
             .args = {{"rowIndices", ArgKind::IntegerList}},
             .runs = Runs::Main,
             .state = StateUse::Lock,
             .owner = Owner::Trades,
             .body = delete_trades});
}

}  // namespace

void register_trades(CommandTable& table) {
  register_trade_rows(table);
  register_manual_trades(table);
  register_exports(table);
  register_removals(table);
  table.add({.name = "trade_risk",
             .args = {{"rowIndex", ArgKind::Integer}, {"stop", ArgKind::OptNumber}, {"target", ArgKind::OptNumber}},
             .runs = Runs::Main,
             .state = StateUse::Lock,
             .owner = Owner::Trades,
             .body = trade_risk});
}

}  // namespace quillmark::desktop::commands
