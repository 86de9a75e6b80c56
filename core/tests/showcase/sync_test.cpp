// The showcase sync: which unlocks and automatic cards it adds, that it adds each once,
// and that a failed write stores none of them.
#include "core/showcase/sync.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "core/json.h"
#include "core/model.h"
#include "core/sql.h"
#include "fixtures.h"
#include "testing/memory_db.h"
#include "testing/tz_guard.h"
#include "testing/workspace.h"

namespace quillmark::core::showcase {
namespace {

namespace bj = boost::json;
using fixtures::error_of;
using fixtures::value_of;
using testing::recap;
using testing::trade;
using testing::ymd;

// The 589 milliseconds are there to show that a card's created text keeps the fraction of a
// second.
const TimePoint kNow = std::chrono::sys_days{ymd(2025, 3, 1)} + std::chrono::hours{9} + std::chrono::milliseconds{589};

std::vector<std::string> ids_of(const std::vector<ShowcaseCard>& cards) {
  std::vector<std::string> out;
  for (const ShowcaseCard& c : cards) out.push_back(c.id);
  return out;
}

// Builds a card as if stored a month before kNow. Fields not set here keep their defaults, which
// is enough because the tests use these cards just to block new ones.
ShowcaseCard stored_card(std::string id, std::string kind, std::string style, std::string reference, bool removed) {
  ShowcaseCard c;
  c.id = std::move(id);
  c.kind = std::move(kind);
  c.style = std::move(style);
  c.reference = std::move(reference);
  c.removed = removed;
  c.created = "2025-02-01T00:00:00+00:00";
  return c;
}

// Two red days, then a green day won by a 3R trade at Execution 5: "comeback" and
// "sniper" both name trade 3.
std::vector<Trade> comeback_trades() {
  // The day totals are -50, -50 and +6, and the last argument is the number that the achievements
  // and the card refer to.
  std::vector<Trade> trades = {trade("2025-02-03", -50, 1), trade("2025-02-04", -50, 2), trade("2025-02-05", 6, 3)};
  Trade& best = trades[2];
  best.side = "Long";
  best.qty = 1;
  // Entry 100 with a stop at 98 risks 2, and the exit at 106 gains 6, so 6 / 2 gives the 3R.
  // Changing one of these prices can lose the "sniper" unlock.
  best.entry = 100;
  best.exit = 106;
  best.initial_stop = 98;
  best.mindset = "calm";
  return trades;
}

TEST(ShowcaseDecision, PeriodCardsComeMonthlyFirstAndEachRecapStyleOnce) {
  ShowcaseInputs in{.goal_inputs = {.today = ymd(2025, 3, 1)}};
  // The weekly recap is listed before the monthly one to show that the output order does not
  // follow the input. The third key names no period and must yield no card.
  in.goal_inputs.recaps = {recap("weekly", "2025-W07"), recap("monthly", "2025-01"), recap("weekly", "bad-key")};
  ShowcaseDecision d = build_showcase_cards(in, {}, kNow);
  // Two usable recaps times two styles, results and process, make the four cards.
  EXPECT_EQ(ids_of(d.changes.cards),
            (std::vector<std::string>{"monthly-results-2025-01", "monthly-process-2025-01", "weekly-results-2025-W07",
                                      "weekly-process-2025-W07"}));
  for (const ShowcaseCard& c : d.changes.cards) {
    EXPECT_TRUE(c.automatic);
    EXPECT_EQ(c.created, "2025-03-01T09:00:00.589+00:00");
    EXPECT_EQ(json::to_string(c.settings), R"({"hideMoney":false})");
  }
  ASSERT_EQ(d.changes.unlocks.size(), 2u);
  // The unlock is dated 2025-02-16, the Sunday that ends week 7, and not the day of the sync.
  EXPECT_EQ(d.changes.unlocks[0], (AchievementUnlock{"week-one", "2025-02-16", false}));

  // Any stored card blocks its automatic one, a removed one too; a stored unlock keeps its
  // own date and is not added again.
  in.cards = {stored_card("x", "weekly", "process", "2025-W07", /*removed=*/true)};
  // The stored date differs from the computed 2025-02-16, so adding the unlock again would show up
  // as a second entry in the changes.
  std::vector<AchievementUnlock> stored = {{"week-one", "2025-02-20", true}};
  d = build_showcase_cards(in, stored, kNow);
  EXPECT_EQ(ids_of(d.changes.cards), (std::vector<std::string>{"monthly-results-2025-01", "monthly-process-2025-01",
                                                               "weekly-results-2025-W07"}));
  ASSERT_EQ(d.changes.unlocks.size(), 1u);
  EXPECT_EQ(d.changes.unlocks[0].id, "month-one");
}

TEST(ShowcaseDecision, ATradeThatEarnedAchievementsGetsOneCardUnlessItHasOne) {
  ShowcaseInputs in{.goal_inputs = {.today = ymd(2025, 3, 1)}};
  in.goal_inputs.trades = comeback_trades();
  ShowcaseDecision d = build_showcase_cards(in, {}, kNow);
  std::vector<std::string> sourced;
  // The source is optional, so it is tested before its kind is read.
  for (const EarnedAchievement& e : d.evaluation.earned)
    if (e.source && e.source->kind == "trade") sourced.push_back(e.id + ":" + e.source->reference);
  EXPECT_EQ(sourced, (std::vector<std::string>{"sniper:3", "comeback:3"}));
  // Both achievements point to trade 3, yet they share a single card.
  ASSERT_EQ(ids_of(d.changes.cards), (std::vector<std::string>{"trade-3"}));
  EXPECT_EQ(json::to_string(d.changes.cards[0].settings),
            R"({"details":true,"journal":true,"shot":true,"hideMoney":false})");
  EXPECT_EQ(d.changes.cards[0].reference, "3");
  EXPECT_EQ(d.changes.cards[0].style, "");

  // The stored card is a "lesson" and was removed by the user, yet no new card appears for trade
  // 3. Its id and its reference both match those of the automatic card.
  in.cards = {stored_card("trade-3", "lesson", "", "3", /*removed=*/true)};
  EXPECT_TRUE(build_showcase_cards(in, {}, kNow).changes.cards.empty());
}

// GoogleTest builds a new fixture object for each test, so each one starts with its own database
// and the counts do not depend on the order of the tests.
class ShowcaseSync : public ::testing::Test {
 protected:
  std::int64_t count(std::string_view table) {
    // A table name cannot be bound as an SQL parameter, so it is joined into the text. The query
    // gives one row, and at(0) throws if there is none.
    return value_of(db_.query_list(std::string("SELECT count(*) FROM ") + std::string(table),
                                   [](const Statement& r) { return r.column_int64(0); }))
        .at(0);
  }
  Database db_ = fixtures::memory_workspace();
  FixedClock clock_{kNow};
  TzGuard tz_{"UTC"};
};

TEST_F(ShowcaseSync, StoresEachUnlockAndCardOnceAndBuildsTheState) {
  ASSERT_TRUE(db_.execute("INSERT INTO recaps(period,period_key,rating,updated) VALUES ('weekly','2025-W07',4,'x')"));
  bj::object state = value_of(sync_showcase(db_, clock_));
  EXPECT_EQ(json::to_string(state.at("new")), R"(["week-one"])");
  // One weekly recap gives two cards, one for each recap style.
  ASSERT_EQ(state.at("cards").as_array().size(), 2u);
  EXPECT_EQ(json::to_string(state.at("cards").at(0).at("badges")), R"(["week-one"])");
  // The month comes from the recap's week: the clock stands in March, but week 7 lies in February.
  EXPECT_EQ(state.at("cards").at(0).at("month"), "2025-02");
  EXPECT_EQ(count("showcase_achievements"), 1);
  EXPECT_EQ(count("showcase_cards"), 2);
  const std::int64_t events = count("xp_events");
  EXPECT_EQ(events, 2);  // the weekly recap and the unlock

  // The same records at the same time must produce nothing new in all three tables. This rests on
  // stored unlocks and cards being skipped and on ledger keys being inserted once.
  value_of(sync_showcase(db_, clock_));
  EXPECT_EQ(count("showcase_achievements"), 1);
  EXPECT_EQ(count("showcase_cards"), 2);
  EXPECT_EQ(count("xp_events"), events);
}

TEST_F(ShowcaseSync, AFailedWriteStoresNoUnlockAndNoCard) {
  ASSERT_TRUE(db_.execute("INSERT INTO recaps(period,period_key,rating,updated) VALUES ('weekly','2025-W07',4,'x')"));
  // With query_only on, SQLite still answers reads but refuses writes, so the sync can gather its
  // inputs and fails when it first tries to store something.
  ASSERT_TRUE(db_.execute("PRAGMA query_only=ON"));
  EXPECT_EQ(error_of(sync_showcase(db_, clock_)), "Database error: attempt to write a readonly database");
  ASSERT_TRUE(db_.execute("PRAGMA query_only=OFF"));
  EXPECT_EQ(count("showcase_achievements"), 0);
  EXPECT_EQ(count("showcase_cards"), 0);
  // The ledger is checked as well, since XP for an unlock that was not stored would have no record
  // behind it.
  EXPECT_EQ(count("xp_events"), 0);
}

}  // namespace
}  // namespace quillmark::core::showcase
