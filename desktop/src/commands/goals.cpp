// The goal dialog's and the goals page's changes: saving, removing and ordering personal
// goals, and ticking a custom goal for one period; and the goals status and calendar they
// read.
#include <boost/json.hpp>

#include "core/clock.h"
#include "core/goals/calendar.h"
#include "core/goals/editing.h"
#include "core/goals/inputs.h"
#include "core/goals/status.h"
#include "desktop/dispatcher.h"

namespace quillmark::desktop::commands {

namespace {

// Gathers the arguments into one GoalSave and replies with the goal that the core returns, not a
// bare success. Optional arguments stay empty when absent, so the core can tell a weight that was
// not given from a weight of 0.
Answer save_personal_goal(Call& call) {
  core::goals::GoalSave save{.id = call.opt_text("id"),
                             .period = call.text("period"),
                             .label = call.text("label"),
                             .enabled = call.flag("enabled"),
                             .weight = call.opt_integer("weight"),
                             .suggestion = call.opt_text("suggestion"),
                             .starts = call.opt_text("starts"),
                             .ends = call.opt_text("ends")};
  auto goal = core::goals::save_personal_goal(call.state().db(), save, core::default_clock());
  if (!goal) return Answer::error(goal.error());
  return Answer::value(core::goals::goal_json(*goal));
}

Answer delete_personal_goal(Call& call) {
  // The clock is passed in, as for saving and ticking, so the core takes the current time from its
  // caller.
  auto done = core::goals::delete_personal_goal(call.state().db(), call.text("id"), core::default_clock());
  return done ? Answer::success() : Answer::error(done.error());
}

Answer reorder_personal_goals(Call& call) {
  // The list goes to the core in the order the page sent it, since that order is the new
  // arrangement. This is the one change here that takes no clock.
  auto done = core::goals::reorder_personal_goals(call.state().db(), call.texts("ids"));
  return done ? Answer::success() : Answer::error(done.error());
}

Answer set_goal_check(Call& call) {
  // `done` has three forms that reach the core distinct: true, false and not given. Defaulting it
  // to false here would merge the last two.
  auto done = core::goals::set_goal_check(call.state().db(), call.text("goalId"), call.text("periodKey"),
                                          call.opt_flag("done"), core::default_clock());
  return done ? Answer::success() : Answer::error(done.error());
}

Answer read_goals_calendar(Call& call) {
  // The database is read only in this step; the calendar is then computed from the loaded inputs
  // alone.
  auto inputs = core::goals::load_goal_inputs(call.state().db(), core::default_clock());
  if (!inputs) return Answer::error(inputs.error());
  // Kept in a named local because the string_view made from it below points into its characters; a
  // view of a temporary would dangle.
  const std::optional<std::string> month = call.opt_text("monthKey");
  auto calendar = core::goals::calendar(month ? std::optional<std::string_view>(*month) : std::nullopt, *inputs);
  if (!calendar) return Answer::error(calendar.error());
  return Answer::value(core::goals::calendar_json(*calendar));
}

Answer read_goals_status(Call& call) {
  // These three strings must outlive the build_goals_status call, which receives only views into
  // them.
  const std::optional<std::string> day = call.opt_text("dayKey");
  const std::optional<std::string> week = call.opt_text("weekKey");
  const std::optional<std::string> month = call.opt_text("monthKey");
  auto inputs = core::goals::load_goal_inputs(call.state().db(), core::default_clock());
  if (!inputs) return Answer::error(inputs.error());
  // Takes the key by reference on purpose: with a by-value parameter the returned view would point
  // into a copy destroyed on return. An absent key becomes nullopt, not an empty text.
  auto view = [](const std::optional<std::string>& key) {
    return key ? std::optional<std::string_view>(*key) : std::nullopt;
  };
  // The three keys share one type, so swapping two of them would still compile; the order is day,
  // week, month.
  auto status = core::goals::build_goals_status(*inputs, view(day), view(week), view(month));
  if (!status) return Answer::error(status.error());
  return Answer::value(std::move(*status));
}

}  // namespace

void register_goals(CommandTable& table) {
  // The two reading commands take the state lock as well, because load_goal_inputs uses the same
  // database as the changes.
  table.add({.name = "read_goals_status",
             .args = {{"dayKey", ArgKind::OptText}, {"weekKey", ArgKind::OptText}, {"monthKey", ArgKind::OptText}},
             .runs = Runs::Main,
             .state = StateUse::Lock,
             .owner = Owner::Goals,
             .body = read_goals_status});
  // Each name and kind here must match what the body asks for: `weight` is declared OptInteger
  // because save_personal_goal reads it with opt_integer.
  table.add({.name = "save_personal_goal",
             .args = {{"id", ArgKind::OptText},
                      {"period", ArgKind::Text},
                      {"label", ArgKind::Text},
                      {"enabled", ArgKind::Flag},
                      {"weight", ArgKind::OptInteger},
                      {"suggestion", ArgKind::OptText},
                      {"starts", ArgKind::OptText},
                      {"ends", ArgKind::OptText}},
             .runs = Runs::Main,
             .state = StateUse::Lock,
             .owner = Owner::Goals,
             .body = save_personal_goal});
  table.add({.name = "delete_personal_goal",
             .args = {{"id", ArgKind::Text}},
             .runs = Runs::Main,
             .state = StateUse::Lock,
             .owner = Owner::Goals,
             .body = delete_personal_goal});
  table.add({.name = "reorder_personal_goals",
             .args = {{"ids", ArgKind::TextList}},
             .runs = Runs::Main,
             .state = StateUse::Lock,
             .owner = Owner::Goals,
             .body = reorder_personal_goals});
  // OptFlag, unlike the plain Flag of `enabled` above, lets the page leave `done` out.
  table.add({.name = "set_goal_check",
             .args = {{"goalId", ArgKind::Text}, {"periodKey", ArgKind::Text}, {"done", ArgKind::OptFlag}},
             .runs = Runs::Main,
             .state = StateUse::Lock,
             .owner = Owner::Goals,
             .body = set_goal_check});
  table.add({.name = "read_goals_calendar",
             .args = {{"monthKey", ArgKind::OptText}},
             .runs = Runs::Main,
             .state = StateUse::Lock,
             .owner = Owner::Goals,
             .body = read_goals_calendar});
}

}  // namespace quillmark::desktop::commands
