// Commands of the strategy records: the list as stored, saving one from the strategy
// builder (a rename moves the strategy's trades with it) and deleting one by name.
#include "core/journal_rows.h"
#include "core/json.h"
#include "core/strategies/record.h"
#include "desktop/dispatcher.h"

namespace quillmark::desktop::commands {

namespace {

Answer read_strategies(Call& call) {
  auto list = core::load_strategies(call.state().db());
  if (!list) return Answer::error(list.error());
  std::string out;
  // The writer fills `out` directly, so the string is moved into the answer only after
  // write_strategies has finished. The list is sent as ready JSON text, with no value tree built
  // in between.
  core::json::Writer writer(out);
  core::strategies::write_strategies(writer, *list);
  return Answer::json_text(std::move(out));
}

Answer save_strategy(Call& call) {
  // The original name and the examples stay optional, so the store can tell a missing value from
  // an empty one. Confluences are a required list: a strategy without them has to send an empty
  // list and cannot leave the argument out.
  core::strategies::StrategyEdit edit{.name = call.text("name"),
                                      .description = call.text("description"),
                                      .confluences = call.texts("confluences"),
                                      .color = call.text("color"),
                                      .original_name = call.opt_text("originalName"),
                                      .examples = call.opt_texts("examples")};
  // The whole edit goes to the store in one call, the old name included, so a rename is not a
  // separate command that could be left half done by the page.
  auto saved = core::strategies::store_strategy(call.state().db(), edit);
  if (!saved) return Answer::error(saved.error());
  return Answer::success();
}

Answer delete_strategy(Call& call) {
  // Strategies are addressed by name and not by an id, so the page has to send the name as it is
  // currently stored.
  auto deleted = core::strategies::delete_strategy(call.state().db(), call.text("name"));
  if (!deleted) return Answer::error(deleted.error());
  return Answer::success();
}

// Gives the three rows the same owner and the lock, so reading the list cannot overlap a save or a
// delete.
CommandRow strategy_row(std::string name, std::vector<ArgSpec> args, Body body) {
  return locked_row(Owner::Strategies, std::move(name), std::move(args), std::move(body));
}

}  // namespace

// originalName and examples are declared with Opt kinds because save_strategy reads them with
// opt_text and opt_texts; the other arguments must be present, even if empty.
void register_strategies(CommandTable& table) {
  table.add(strategy_row("read_strategies", {}, read_strategies));
  table.add(strategy_row("save_strategy",
                         {{"name", ArgKind::Text},
                          {"description", ArgKind::Text},
                          {"confluences", ArgKind::TextList},
                          {"color", ArgKind::Text},
                          {"originalName", ArgKind::OptText},
                          {"examples", ArgKind::OptTextList}},
                         save_strategy));
  table.add(strategy_row("delete_strategy", {{"name", ArgKind::Text}}, delete_strategy));
}

}  // namespace quillmark::desktop::commands
