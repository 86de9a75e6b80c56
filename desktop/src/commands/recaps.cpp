// The recap screens' commands: one period's recap with its figures and story, saving and
// removing a recap, the searchable timeline of written recaps, and the figures of a weekly
// or monthly recap card.
#include <boost/json.hpp>

#include "core/accounts/account.h"
#include "core/clock.h"
#include "core/goals/inputs.h"
#include "core/goals/recap_list.h"
#include "core/goals/recaps.h"
#include "core/recaps/recap_payload.h"
#include "core/showcase/card_data.h"
#include "core/showcase/sync.h"
#include "core/wall_clock.h"
#include "desktop/dispatcher.h"

namespace quillmark::desktop::commands {

namespace {

namespace goals = core::goals;

// Starting balances and goal inputs are both loaded before the payload is put together, and a
// failure in either ends the command with that error. The payload step also gets the database
// itself, so it has to run under the same lock as the loads.
Answer read_recap(Call& call) {
  core::Database& db = call.state().db();
  auto balances = core::load_starting_balances(db);
  if (!balances) return Answer::error(balances.error());
  auto inputs = goals::load_goal_inputs(db, core::default_clock());
  if (!inputs) return Answer::error(inputs.error());
  auto payload = core::recaps::recap_payload(db, *inputs, *balances, call.text("period"), call.text("periodKey"));
  if (!payload) return Answer::error(payload.error());
  return Answer::value(*payload);
}

Answer save_recap(Call& call) {
  // The day the recap is written: the computer's calendar date, whatever the trading day.
  const core::Clock& clock = core::default_clock();
  // The date is formatted as text and parsed back into a date value. If parsing fails the command
  // stops here, before the recap is written.
  auto today = core::parse_date(core::local_date(clock.now()));
  if (!today) return Answer::error("The computer's date could not be read");
  auto saved = goals::upsert_recap(call.state().db(), call.record<goals::Recap>("recap"), *today, clock);
  if (!saved) return Answer::error(saved.error());
  boost::json::object reply;
  reply["success"] = true;
  // The page gets back the recap that the upsert returned and not the one it sent, so it can
  // replace its own copy with the stored form.
  reply["recap"] = goals::recap_to_json(*saved);
  return Answer::value(reply);
}

Answer delete_recap(Call& call) {
  auto done = goals::remove_recap(call.state().db(), call.text("period"), call.text("periodKey"));
  return done ? Answer::success() : Answer::error(done.error());
}

Answer list_recaps(Call& call) {
  auto inputs = goals::load_goal_inputs(call.state().db(), core::default_clock());
  if (!inputs) return Answer::error(inputs.error());
  // An absent query comes back as a null pointer. It is turned into an empty optional below, and a
  // present one is copied into the optional, so the pointer is never dereferenced when null.
  const goals::RecapQuery* query = call.opt_record<goals::RecapQuery>("query");
  auto page = goals::list_recaps_page(*inputs, query ? std::optional(*query) : std::nullopt);
  if (!page) return Answer::error(page.error());
  return Answer::value(*page);
}

Answer read_recap_card(Call& call) {
  // The card is built from the showcase record and not from the goal inputs that read_recap uses.
  // No sync is called here, unlike in the commands that read the showcase.
  auto inputs = core::showcase::load_showcase_record(call.state().db(), core::default_clock());
  if (!inputs) return Answer::error(inputs.error());
  auto card = core::showcase::build_recap_card(*inputs, call.text("period"), call.text("periodKey"),
                                               core::showcase::recap_card_services());
  if (!card) return Answer::error(card.error());
  return Answer::value(*card);
}

// Shared by reading, deleting and the card, whose bodies all fetch both values under these two
// names. Each call returns a new vector, so a row can take it over without affecting the others.
std::vector<ArgSpec> period_args() { return {{"period", ArgKind::Text}, {"periodKey", ArgKind::Text}}; }

}  // namespace

void register_recaps(CommandTable& table) {
  table.add(locked_row(Owner::Recaps, "read_recap", period_args(), read_recap));
  // A record argument carries its own reader, and its type has to match the one the body asks for.
  // The optional mark goes with opt_record in list_recaps; save_recap reads with record, so its
  // argument below is declared without the mark.
  table.add(locked_row(Owner::Recaps, "list_recaps",
                       {ArgSpec::record<goals::RecapQuery>("query", "RecapQuery", goals::read_recap_query,
                                                           /*optional=*/true)},
                       list_recaps));
  table.add(locked_row(Owner::Recaps, "save_recap",
                       {ArgSpec::record<goals::Recap>("recap", "Recap", goals::read_recap_record)},
                       save_recap));
  table.add(locked_row(Owner::Recaps, "delete_recap", period_args(), delete_recap));
  table.add(locked_row(Owner::Recaps, "read_recap_card", period_args(), read_recap_card));
}

}  // namespace quillmark::desktop::commands
