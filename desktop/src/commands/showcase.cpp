// The showcase, XP and achievements commands: reading the showcase (after a sync) with the
// XP level, the achievements screen's data, the XP events the page has not shown yet,
// marking unlocks as celebrated, and the trader's card changes, each answered with the
// state of the sync that follows it.
#include <boost/json.hpp>

#include <algorithm>

#include "core/clock.h"
#include "core/settings.h"
#include "core/showcase/card_edits.h"
#include "core/showcase/store.h"
#include "core/showcase/sync.h"
#include "core/showcase/xp.h"
#include "core/trading_day.h"
#include "desktop/dispatcher.h"

namespace quillmark::desktop::commands {

namespace {

namespace json = boost::json;
namespace showcase = core::showcase;

// A card change is answered with the state of the sync after it. The change is committed
// first: when the sync fails the reply is its error, and the next read shows the card.
Answer after_change(Call& call, const core::Status& changed) {
  // The callers write the change as the argument of this function, so it has already run when the
  // body starts. A failed change is answered with its own error and no sync follows.
  if (!changed) return Answer::error(changed.error());
  auto state = showcase::sync_showcase(call.state().db(), core::default_clock());
  if (!state) return Answer::error(state.error());
  return Answer::value(*state);
}

Answer read_showcase(Call& call) {
  core::Database& db = call.state().db();
  auto state = showcase::sync_showcase(db, core::default_clock());
  if (!state) return Answer::error(state.error());
  // Listed after the sync, so events that the sync records are counted in the total. The level is
  // then added to the sync's own state object, and the page gets both in one reply.
  auto events = showcase::list_xp_events(db);
  if (!events) return Answer::error(events.error());
  (*state)["xp"] = showcase::xp_level(showcase::xp_total(*events));
  return Answer::value(*state);
}

// The sync comes first and the events are listed after it, so the total, the recent list and the
// activity all rest on the same up-to-date list.
Answer read_achievements(Call& call) {
  core::Database& db = call.state().db();
  auto state = showcase::sync_showcase(db, core::default_clock());
  if (!state) return Answer::error(state.error());
  auto events = showcase::list_xp_events(db);
  if (!events) return Answer::error(events.error());
  auto settings = core::load_settings(db);
  if (!settings) return Answer::error(settings.error());
  // The trading day depends on the settings, which is why they are loaded here; it can differ from
  // the calendar date.
  const auto today = core::current_trading_day(*settings, core::default_clock());

  json::array recent;
  // At most eight events are shown: 3 events give 3, and 20 give 8. The type is spelled out
  // because std::min needs both arguments to have one type.
  const std::size_t shown = std::min<std::size_t>(events->size(), 8);
  // Walks back from the end of the list: with 20 events it takes indexes 19 down to 12. As i stays
  // below the size, the unsigned subtraction cannot wrap, and an empty list never enters the loop.
  for (std::size_t i = 0; i < shown; ++i) recent.emplace_back(showcase::xp_event_json((*events)[events->size() - 1 - i]));

  // A key missing from the sync's state becomes a JSON null, so the reply has the same keys
  // whatever the state holds. The value is copied and the state stays as it was.
  auto copied = [&](std::string_view key) {
    const json::value* v = state->if_contains(key);
    return v ? *v : json::value(nullptr);
  };
  json::object reply;
  reply["achievements"] = copied("achievements");
  reply["new"] = copied("new");
  reply["streak"] = copied("streak");
  reply["xp"] = showcase::xp_level(showcase::xp_total(*events));
  reply["recent"] = std::move(recent);
  reply["activity"] = showcase::xp_activity(*events, today);
  return Answer::value(reply);
}

Answer sync_xp(Call& call) {
  core::Database& db = call.state().db();
  // Absent kinds become an empty list, so the store sees no difference between a missing argument
  // and an empty one.
  const std::vector<std::string> kinds = call.opt_texts("kinds").value_or(std::vector<std::string>{});
  auto state = showcase::sync_showcase(db, core::default_clock());
  if (!state) return Answer::error(state.error());
  // Runs after the sync, so that events it has just recorded can be among the fresh ones.
  auto fresh = showcase::take_unshown_xp_events(db, kinds);
  if (!fresh) return Answer::error(fresh.error());
  auto events = showcase::list_xp_events(db);
  if (!events) return Answer::error(events.error());
  const std::int64_t total = showcase::xp_total(*events);
  const std::int64_t fresh_total = showcase::xp_total(*fresh);

  json::array fresh_json;
  for (const showcase::XpEvent& e : *fresh) fresh_json.emplace_back(showcase::xp_event_json(e));
  json::object reply;
  reply["xp"] = showcase::xp_level(total);
  // The level before the fresh events is worked out by subtraction: a total of 500 with 40 fresh
  // gives the level for 460 as `before` and for 500 as `xp`. This relies on the fresh events also
  // being in the full list. With none fresh, both levels are equal.
  reply["before"] = showcase::xp_level(total - fresh_total);
  reply["fresh"] = std::move(fresh_json);
  return Answer::value(reply);
}

// Answers with plain success and runs no sync, unlike the card changes below.
Answer mark_achievements_seen(Call& call) {
  auto done = showcase::mark_achievements_seen(call.state().db(), call.texts("ids"));
  return done ? Answer::success() : Answer::error(done.error());
}

Answer add_to_showcase(Call& call) {
  // A named local, because the view handed to add_trade_card points into it. An absent note is
  // passed as nullopt and stays distinct from an empty one.
  const std::optional<std::string> note = call.opt_text("note");
  return after_change(call, showcase::add_trade_card(call.state().db(), call.integer("rowIndex"), call.text("kind"),
                                                     call.json("settings"),
                                                     note ? std::optional<std::string_view>(*note) : std::nullopt,
                                                     core::default_clock()));
}

Answer add_day_to_showcase(Call& call) {
  return after_change(call, showcase::add_day_card(call.state().db(), call.text("date"), core::default_clock()));
}

Answer update_showcase_card(Call& call) {
  const std::optional<std::string> note = call.opt_text("note");
  // Pinned, note and settings may each be absent, and the absence is passed on, so a request that
  // just pins a card does not send an empty note or empty settings with it.
  return after_change(call, showcase::update_card(call.state().db(), call.text("id"), call.opt_flag("pinned"),
                                                  note ? std::optional<std::string_view>(*note) : std::nullopt,
                                                  call.opt_json("settings")));
}

Answer remove_showcase_card(Call& call) {
  return after_change(call, showcase::remove_card(call.state().db(), call.text("id")));
}

// All the showcase rows take the state lock, the reading ones too, because reading starts with a
// sync that works on the database.
CommandRow row(std::string name, std::vector<ArgSpec> args, Body body) {
  return {.name = std::move(name),
          .args = std::move(args),
          .runs = Runs::Main,
          .state = StateUse::Lock,
          .owner = Owner::Showcase,
          .body = std::move(body)};
}

}  // namespace

// Settings are required when a trade card is added but optional when a card is updated, matching
// json() and opt_json() in the two bodies. The four card changes answer through after_change.
void register_showcase(CommandTable& table) {
  table.add(row("read_showcase", {}, read_showcase));
  table.add(row("add_to_showcase",
                {{"rowIndex", ArgKind::Integer},
                 {"kind", ArgKind::Text},
                 {"settings", ArgKind::Json},
                 {"note", ArgKind::OptText}},
                add_to_showcase));
  table.add(row("add_day_to_showcase", {{"date", ArgKind::Text}}, add_day_to_showcase));
  table.add(row("update_showcase_card",
                {{"id", ArgKind::Text},
                 {"pinned", ArgKind::OptFlag},
                 {"note", ArgKind::OptText},
                 {"settings", ArgKind::OptJson}},
                update_showcase_card));
  table.add(row("remove_showcase_card", {{"id", ArgKind::Text}}, remove_showcase_card));
  table.add(row("read_achievements", {}, read_achievements));
  table.add(row("mark_achievements_seen", {{"ids", ArgKind::TextList}}, mark_achievements_seen));
  table.add(row("sync_xp", {{"kinds", ArgKind::OptTextList}}, sync_xp));
}

}  // namespace quillmark::desktop::commands
