// The showcase state: badges with tiers, progress, XP and sources; the visible cards; the
// unseen unlocks; the journal streak.
#include "core/showcase/state.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "core/json.h"
#include "fixtures.h"

namespace quillmark::core::showcase {
namespace {

namespace bj = boost::json;
using testing::recap;
using testing::trade;
using testing::ymd;

// Builds the whole showcase state from inputs and stored unlocks, and checks the JSON it returns.
// Two sources meet in a badge: the stored unlocks decide its date, tier and XP, while the current
// data decides its progress and sources, so the two may disagree once trades or recaps are gone.
// Tests fill in_ and unlocks_ and read one badge through badge() or progress(). Each of these
// calls builds the state afresh, so a change to the fixture shows up at once. Today is 1 March
// 2025.
class State : public ::testing::Test {
 protected:
  bj::object state() { return showcase_state(in_, unlocks_); }
  bj::object badge(std::string_view id) {
    // The state is kept in a local because the loop walks an array inside it; the badge is
    // returned as a copy. An unknown id records a failure and gives an empty object, on which a
    // following at() throws.
    const bj::object s = state();
    for (const bj::value& b : s.at("achievements").as_array())
      if (b.at("id").as_string() == id) return b.as_object();
    ADD_FAILURE() << "no badge " << id;
    return {};
  }
  std::string progress(std::string_view id) { return json::to_string(badge(id).at("progress")); }
  void unlock(std::string id, std::string date, bool seen = true) { unlocks_.push_back({std::move(id), std::move(date), seen}); }
  void own_card(std::string kind, std::string reference, std::string created, bool automatic = false,
                bool removed = false) {
    ShowcaseCard c;
    // The id is built before reference is moved from. It starts with "trade-" for lessons too,
    // since a trade has one card id whatever its kind.
    c.id = "trade-" + reference;
    c.kind = std::move(kind);
    c.reference = std::move(reference);
    c.settings = bj::object();
    c.automatic = automatic;
    c.removed = removed;
    c.created = std::move(created);
    in_.cards.push_back(std::move(c));
  }

  ShowcaseInputs in_{.goal_inputs = {.today = ymd(2025, 3, 1)}};
  std::vector<AchievementUnlock> unlocks_;
};

TEST_F(State, EmptyWorkspaceShowsEveryBadgeLocked) {
  bj::object s = state();
  std::vector<std::string> keys;
  for (const auto& kv : s) keys.emplace_back(kv.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"achievements", "cards", "new", "streak"}));
  EXPECT_EQ(s.at("achievements").as_array().size(), 35u);
  EXPECT_EQ(json::to_string(s.at("cards")), "[]");
  EXPECT_EQ(json::to_string(s.at("new")), "[]");
  EXPECT_EQ(s.at("streak"), 0u);
  // A tiered badge lists its tiers with an XP value for each and aims at bronze first. The
  // untiered badge below has an empty tier list and a single reward instead. In both, xp is what
  // has been earned, 0 while locked.
  EXPECT_EQ(json::to_string(badge("journaler")),
            R"({"id":"journaler","group":"journal","title":"Journaler","hint":"Journal 25 trades","tiers":[)"
            R"({"tier":"bronze","id":"journaler-bronze","target":25,"hint":"Journal 25 trades","unlocked":null,"xp":25,"source":null},)"
            R"({"tier":"silver","id":"journaler-silver","target":100,"hint":"Journal 100 trades","unlocked":null,"xp":75,"source":null},)"
            R"({"tier":"gold","id":"journaler-gold","target":500,"hint":"Journal 500 trades","unlocked":null,"xp":150,"source":null}],)"
            R"("tier":null,"unlocked":null,"progress":{"current":0,"target":25},"xp":0,"sources":[]})");
  EXPECT_EQ(json::to_string(badge("first-card")),
            R"({"id":"first-card","group":"start","title":"First Card","hint":"Make a trading card for your Showcase",)"
            R"("tiers":[],"tier":null,"unlocked":null,"progress":{"current":0,"target":1},"xp":0,"reward":20,"sources":[]})");
  EXPECT_EQ(progress("collector"), R"({"current":0,"target":25})");
  // The shown hint has the target of the next tier, here bronze with 25, in place of the {n} in
  // the description.
  EXPECT_EQ(badge("clean-execution").at("hint"), "Rate Execution 4 or 5 on 25 trades");
}

TEST_F(State, TiersShowTheHighestUnlockAndAimAtTheNext) {
  for (int i = 0; i < 30; ++i) in_.goal_inputs.trades.push_back(trade("2025-01-06", 1, i + 1));
  unlock("journaler-bronze", "2025-01-06");
  unlock("journaler-silver", "2025-02-01");
  bj::object j = badge("journaler");
  EXPECT_EQ(j.at("tier"), "silver");
  EXPECT_EQ(j.at("unlocked"), "2025-02-01");
  // The XP of the stored tiers adds up, 25 + 75. Silver counts although only 30 trades are left of
  // the 100 it asks for, because a stored unlock is not taken back.
  EXPECT_EQ(j.at("xp"), 100);
  EXPECT_EQ(j.at("hint"), "Journal 500 trades");
  EXPECT_EQ(json::to_string(j.at("progress")), R"({"current":30,"target":500})");
  EXPECT_EQ(json::to_string(j.at("tiers").at(2)),
            R"({"tier":"gold","id":"journaler-gold","target":500,"hint":"Journal 500 trades","unlocked":null,"xp":150,"source":null})");
  EXPECT_EQ(json::to_string(j.at("tiers").at(1).at("hint")), R"("Journal 100 trades")");

  // Every tier unlocked while the count has fallen below silver: the table's own target.
  unlock("journaler-gold", "2025-02-20");
  j = badge("journaler");
  EXPECT_EQ(j.at("tier"), "gold");
  EXPECT_EQ(j.at("xp"), 250);
  // With no tier left to aim at, the progress is shown as full, 100 of 100, although 30 trades are
  // counted.
  EXPECT_EQ(json::to_string(j.at("progress")), R"({"current":100,"target":100})");
}

TEST_F(State, SourcesNameTheWeekOrTradeBehindAnUnlock) {
  in_.goal_inputs.recaps = {recap("weekly", "2025-W07")};
  Trade t = trade("2025-02-12", -10, 41);
  t.symbol = "ES";
  t.side = "Short";
  in_.goal_inputs.trades = {t};
  EXPECT_EQ(json::to_string(badge("week-one").at("sources")),
            R"([{"kind":"weekly","reference":"2025-W07","label":"Week 7 · 10–16 Feb 2025"}])");
  // An untiered badge names its source as soon as the data earns it. It stays locked all the same,
  // because the date is read from the stored unlocks and none is stored here.
  EXPECT_TRUE(badge("week-one").at("unlocked").is_null());

  // An unlock that the data no longer earns keeps its date and XP, and shows no source.
  unlock("month-one", "2025-01-31");
  bj::object m = badge("month-one");
  EXPECT_EQ(m.at("unlocked"), "2025-01-31");
  EXPECT_EQ(m.at("xp"), 50);
  // No recaps cover the month, but a stored unlock shows its progress as complete.
  EXPECT_EQ(json::to_string(m.at("progress")), R"({"current":1,"target":1})");
  EXPECT_EQ(json::to_string(m.at("sources")), "[]");

  // A tier's source appears only once the tier is stored; a trade source is labelled.
  in_.goal_inputs.recaps.clear();
  // Weeks 1 to 4 make an unbroken run of four, and the fourth is the week named as the source of
  // bronze once that tier is stored.
  for (int w = 1; w <= 4; ++w) in_.goal_inputs.recaps.push_back(recap("weekly", "2025-W0" + std::to_string(w)));
  EXPECT_EQ(json::to_string(badge("recap-ritual").at("sources")), "[]");
  unlock("recap-ritual-bronze", "2025-01-26");
  EXPECT_EQ(json::to_string(badge("recap-ritual").at("sources")),
            R"([{"kind":"weekly","reference":"2025-W04","label":"Week 4 · 20–26 Jan 2025","tier":"bronze"}])");
}

TEST_F(State, OwnCardsCountForTheCollectorAndEveryVisibleCardIsShown) {
  in_.goal_inputs.trades = {trade("2025-02-03", 5, 1)};
  // The remainder keeps the day between 1 and 9, so the date text stays valid with its single
  // leading zero.
  for (int i = 0; i < 30; ++i) own_card("trade", "1", "2025-02-0" + std::to_string(i % 9 + 1) + "T00:00:00+00:00");
  EXPECT_EQ(progress("collector"), R"({"current":25,"target":25})");
  // Progress stops at the target of 25, but that limit does not shorten the list of cards.
  EXPECT_EQ(state().at("cards").as_array().size(), 30u);

  in_.cards.clear();
  own_card("trade", "1", "2025-02-03T00:00:00+00:00", /*automatic=*/true);
  own_card("lesson", "1", "2025-02-03T00:00:00+00:00", false, /*removed=*/true);
  own_card("lesson", "1", "2025-02-04T00:00:00+00:00");
  own_card("trade", "99", "2025-02-05T00:00:00+00:00");  // its trade is gone
  EXPECT_EQ(progress("collector"), R"({"current":2,"target":25})");
  // Two lesson cards are stored and one of them is removed, so one counts.
  EXPECT_EQ(progress("lesson-learned"), R"({"current":1,"target":5})");
  auto cards = state().at("cards").as_array();
  ASSERT_EQ(cards.size(), 2u);  // the automatic one and the visible lesson
  EXPECT_EQ(cards[0].at("auto"), true);
  EXPECT_EQ(cards[1].at("kind"), "lesson");
}

TEST_F(State, CleanWeekCountsFiveCleanDaysOnlyInAWeekWithoutGaps) {
  // Monday to Friday journalled, Saturday holding a trade not journalled.
  for (int d = 3; d <= 7; ++d) in_.goal_inputs.trades.push_back(trade("2025-02-0" + std::to_string(d), 1, d));
  EXPECT_EQ(progress("clean-week"), R"({"current":5,"target":5})");
  in_.goal_inputs.trades.push_back(trade("2025-02-08", 1, 8, /*journalled=*/false));
  // Five days are still clean, but the open trade on Saturday holds the count at 4, so the badge
  // can't look complete while the week has a gap.
  EXPECT_EQ(progress("clean-week"), R"({"current":4,"target":5})");
  EXPECT_TRUE(badge("clean-week").at("unlocked").is_null());
  // Four clean days and a day with an unjournalled trade count 4; a mistake counts 0.
  in_.goal_inputs.trades.erase(in_.goal_inputs.trades.begin());
  EXPECT_EQ(progress("clean-week"), R"({"current":4,"target":5})");
  in_.goal_inputs.trades.pop_back();
  // Monday and Saturday are gone by now, so index 0 is Tuesday the 4th. Its one mistake takes the
  // week to 0, not down to the three days that are still clean.
  in_.goal_inputs.trades[0].mistakes = {"oversized"};
  EXPECT_EQ(progress("clean-week"), R"({"current":0,"target":5})");
}

TEST_F(State, FocusRunsAndTheUnseenUnlocks) {
  auto daily = [](std::string key, std::optional<std::string> focus) {
    return recap("daily", std::move(key), std::nullopt, std::move(focus));
  };
  in_.goal_inputs.recaps = {daily("2025-02-03", "yes"), daily("2025-02-04", "yes"), daily("2025-02-05", std::nullopt),
                            daily("2025-02-06", "yes")};
  // The recap without an answer is passed over: it neither adds to the run nor ends it, so the
  // three "yes" answers make 3.
  EXPECT_EQ(progress("focus-kept"), R"({"current":3,"target":5})");
  in_.goal_inputs.recaps = {daily("2025-02-03", "yes"), daily("2025-02-04", "partly"), daily("2025-02-05", "yes")};
  // A "partly" does end the run, which leaves single days of "yes" on both sides.
  EXPECT_EQ(progress("focus-kept"), R"({"current":1,"target":5})");

  unlock("first-import", "2025-01-02", /*seen=*/false);
  unlock("retired-badge", "2025-01-03", false);
  unlock("week-one", "2025-01-04", true);
  unlock("streak-bronze", "2025-01-05", false);
  // Of the four stored unlocks, week-one was already seen and retired-badge is not in the
  // catalogue, so both are left out. A tiered unlock is listed under its full key, tier included.
  EXPECT_EQ(json::to_string(state().at("new")), R"(["first-import","streak-bronze"])");
}

}  // namespace
}  // namespace quillmark::core::showcase
