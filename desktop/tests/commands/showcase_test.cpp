// The showcase, XP and achievement commands through the dispatcher, on a workspace whose
// clock stands at Saturday 2025-03-01 12:00 UTC: the sync every read starts with, the XP
// the page is handed once, the unlocks it marks seen and the card changes.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <chrono>

#include "core/clock.h"
#include "core/json.h"
#include "desktop_testing/workspace.h"
#include "testing/tz_guard.h"

namespace quillmark::desktop {
namespace {

namespace bj = boost::json;
using std::chrono::hours;
using std::chrono::sys_days;
using std::chrono::year;

// Drives the showcase, XP and achievement commands against a real database under a fixed clock, so
// dates and stamps can be compared exactly. Tests seed rows by SQL or by inserting trades, call a
// command, then check both the JSON reply and the stored tables. A read is not passive here: it
// first syncs, which can add unlocks, cards and XP events, so several tests read twice to show
// that nothing is added again. XP events, unlocks and removed cards each carry a flag in their
// row, and that flag is what later calls go by.
class ShowcaseCommandsTest : public testing::WorkspaceTest {
 protected:
  // The clock is installed before the workspace is set up, so nothing done during setup can see
  // the real time.
  void SetUp() override {
    core::set_default_clock(&clock_);
    WorkspaceTest::SetUp();
  }
  // The default clock is a global pointer to a member of this fixture, so it must be cleared
  // before the fixture is destroyed.
  void TearDown() override { core::set_default_clock(nullptr); }

  // The reply's JSON value; fails the test on an error reply.
  bj::value reply(const std::string& name, const std::string& args = "{}") {
    std::string text = run(name, args);
    EXPECT_TRUE(text.starts_with("ok:")) << name << " " << args << " -> " << text;
    // The failed expectation does not stop the test, so an error reply yields a JSON null; a
    // caller that goes on to as_object() then throws.
    return text.starts_with("ok:") ? bj::parse(text.substr(3)) : bj::value();
  }
  std::string get(const bj::value& v) { return core::json::to_string(v); }
  // Reads the first column alone and ends each row with a newline, so callers join several columns
  // with || in the SQL. The state lock is held until the function returns.
  std::string rows(const std::string& sql) {
    auto guard = app_.values().find<AppState>()->lock();
    auto list = guard->db().query_list(sql, [](const core::Statement& r) { return std::string(r.column_text(0)); });
    std::string out;
    for (const auto& row : *list) out += row + "\n";
    return out;
  }
  // Fills in the plan and mindset fields as well as the result, so the trade counts as journalled
  // and not merely imported.
  std::int64_t journalled_trade(std::string day, double pnl) {
    core::Trade t;
    t.account = "acc";
    t.date = day + " 10:00:00";
    t.symbol = "NQ";
    t.side = "Long";
    t.net_pnl = pnl;
    t.plan_followed = "yes";
    t.mindset = "calm";
    return insert(t);
  }

  core::FixedClock clock_{sys_days{year{2025} / 3 / 1} + hours{12}};
  TzGuard tz_{"UTC"};
};

TEST_F(ShowcaseCommandsTest, AnEmptyWorkspaceReadsEveryBadgeLockedAndNoXp) {
  bj::object s = reply("read_showcase").as_object();
  std::vector<std::string> keys;
  for (const auto& kv : s) keys.emplace_back(kv.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"achievements", "cards", "new", "streak", "xp"}));
  EXPECT_EQ(get(s["cards"]), "[]");
  EXPECT_EQ(get(s["new"]), "[]");
  EXPECT_EQ(get(s["streak"]), "0");
  EXPECT_EQ(s["achievements"].as_array().size(), 35u);
  EXPECT_EQ(s["xp"].at("total"), 0);
  // UNION ALL keeps both counts; a plain UNION would merge the two equal zeros into one row. The
  // read has stored neither a locked badge nor an event.
  EXPECT_EQ(rows("SELECT count(*) FROM showcase_achievements UNION ALL SELECT count(*) FROM xp_events"), "0\n0\n");

  bj::object a = reply("read_achievements").as_object();
  keys.clear();
  for (const auto& kv : a) keys.emplace_back(kv.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"achievements", "new", "streak", "xp", "recent", "activity"}));
  EXPECT_EQ(a["xp"].at("level"), 1);
  EXPECT_EQ(get(a["recent"]), "[]");
  // 364 days are 52 full weeks. The last entry, at index 363, is today by the fixed clock.
  EXPECT_EQ(a["activity"].at("days").as_array().size(), 364u);
  EXPECT_EQ(a["activity"].at("days").at(363).at("date"), "2025-03-01");
  EXPECT_EQ(a["activity"].at("week"), 0);
}

TEST_F(ShowcaseCommandsTest, AWeeklyRecapUnlocksWeekOneAndMakesItsCardsOnce) {
  execute("INSERT INTO recaps(period,period_key,rating,updated) VALUES ('weekly','2025-W07',3,'2025-03-01')");
  bj::object s = reply("read_showcase").as_object();
  // The unlock is dated by the recap's week, not by when it was written: ISO week 7 of 2025 runs
  // from 10 to 16 February, so the date is the 16th although the row was updated on 1 March. The
  // final 0 means not yet seen.
  EXPECT_EQ(rows("SELECT id||'|'||unlocked||'|'||seen FROM showcase_achievements"), "week-one|2025-02-16|0\n");
  // The digits 010 are pinned, auto and removed in that order: an automatic card, neither pinned
  // nor removed. The created stamp is the fixed clock's time.
  EXPECT_EQ(rows("SELECT id||'|'||kind||'|'||style||'|'||reference||'|'||settings||'|'||note||'|'||pinned||auto||removed"
                 "||'|'||created FROM showcase_cards ORDER BY id"),
            "weekly-process-2025-W07|weekly|process|2025-W07|{\"hideMoney\":false}||010|2025-03-01T12:00:00+00:00\n"
            "weekly-results-2025-W07|weekly|results|2025-W07|{\"hideMoney\":false}||010|2025-03-01T12:00:00+00:00\n");
  ASSERT_EQ(s["cards"].as_array().size(), 2u);
  for (const bj::value& card : s["cards"].as_array()) {
    EXPECT_EQ(get(card.at("badges")), R"(["week-one"])");
    EXPECT_EQ(card.at("month"), "2025-02");
  }
  EXPECT_EQ(get(s["new"]), R"(["week-one"])");
  // Level 2 spans 50 to 125 XP. A total of 75 is 25 into it with 50 to go, and 25 / 75 rounds to
  // 0.333.
  EXPECT_EQ(get(s["xp"]), R"({"total":75,"level":2,"rank":"Rookie","levelStart":50,"nextAt":125,"into":25,)"
                          R"("toNext":50,"progress":0.333})");
  // The counts are taken before a second read and must be the same after it.
  const std::string stored = rows("SELECT count(*) FROM showcase_cards UNION ALL SELECT count(*) FROM xp_events");
  reply("read_showcase");
  EXPECT_EQ(rows("SELECT count(*) FROM showcase_cards UNION ALL SELECT count(*) FROM xp_events"), stored);

  // A removed automatic card is never made again; seen unlocks leave "new".
  bj::object after = reply("remove_showcase_card", R"({"id":"weekly-process-2025-W07"})").as_object();
  EXPECT_FALSE(after.contains("xp"));
  EXPECT_EQ(after["cards"].as_array().size(), 1u);
  reply("read_showcase");
  EXPECT_EQ(reply("read_showcase").at("cards").as_array().size(), 1u);
  // Removal keeps the row and sets its flag; the card merely disappears from the replies.
  EXPECT_EQ(rows("SELECT removed FROM showcase_cards WHERE id='weekly-process-2025-W07'"), "1\n");

  // An empty list marks nothing, and the reads so far have not marked the unlock either: "new"
  // changes only once its key is sent. The unknown key in the next call is ignored.
  EXPECT_EQ(run("mark_achievements_seen", R"({"ids":[]})"), R"(ok:{"success":true})");
  EXPECT_EQ(get(reply("read_showcase").at("new")), R"(["week-one"])");
  EXPECT_EQ(run("mark_achievements_seen", R"({"ids":["week-one","not-a-key"]})"), R"(ok:{"success":true})");
  EXPECT_EQ(get(reply("read_showcase").at("new")), "[]");
  EXPECT_EQ(run("mark_achievements_seen", "{}"),
            "error:invalid args `ids` for command `mark_achievements_seen`: command mark_achievements_seen missing "
            "required key ids");
}

TEST_F(ShowcaseCommandsTest, SyncXpHandsEachEventOutOnceByKind) {
  journalled_trade("2025-02-27", 40);
  // The filter limits what is handed out. Events of other kinds stay unclaimed, which is why the
  // unfiltered call below still gets the trade and day events.
  bj::object first = reply("sync_xp", R"({"kinds":["goal","recap"]})").as_object();
  for (const bj::value& e : first["fresh"].as_array()) EXPECT_TRUE(e.at("kind") == "goal" || e.at("kind") == "recap");

  bj::object second = reply("sync_xp", "{}").as_object();
  std::vector<std::string> kinds;
  for (const bj::value& e : second["fresh"].as_array()) kinds.emplace_back(e.at("kind").as_string());
  EXPECT_NE(std::find(kinds.begin(), kinds.end(), "trade"), kinds.end()) << get(second["fresh"]);
  EXPECT_NE(std::find(kinds.begin(), kinds.end(), "day"), kinds.end());
  // Stops the test here if the list is empty, because the next line reads its first element.
  ASSERT_FALSE(second["fresh"].as_array().empty());
  EXPECT_EQ(get(second["fresh"].at(0)).rfind(R"({"key":)", 0), 0u);

  // A null filter means the same as none. The call before took everything left, so nothing is
  // fresh and the XP before equals the XP now.
  bj::object third = reply("sync_xp", R"({"kinds":null})").as_object();
  EXPECT_EQ(get(third["fresh"]), "[]");
  EXPECT_EQ(third["before"], third["xp"]);
  EXPECT_EQ(run("sync_xp", R"({"kinds":"trade"})").rfind("error:invalid args `kinds` for command `sync_xp`", 0), 0u);
}

TEST_F(ShowcaseCommandsTest, SyncXpComparesTheLevelBeforeTheFreshEvents) {
  // The seventh value tells whether an event was already handed out: 1 for a, 0 for b. Only b is
  // fresh, so "before" is 45 XP, level 1 with 5 to go to 50, and "xp" is 55, level 2 with 5 gained
  // in it.
  execute("INSERT INTO xp_events VALUES ('a','bonus',45,'2025-02-01','','',1,'2025-02-01T00:00:00+00:00');"
          "INSERT INTO xp_events VALUES ('b','bonus',10,'2025-02-02','','',0,'2025-02-02T00:00:00+00:00');");
  bj::object r = reply("sync_xp").as_object();
  EXPECT_EQ(get(r["fresh"]), R"([{"key":"b","kind":"bonus","xp":10,"date":"2025-02-02","label":"","reference":""}])");
  EXPECT_EQ(r["before"].at("level"), 1);
  EXPECT_EQ(r["before"].at("toNext"), 5);
  EXPECT_EQ(r["xp"].at("level"), 2);
  EXPECT_EQ(r["xp"].at("into"), 5);
}

TEST_F(ShowcaseCommandsTest, RecentAchievementsAreTheLastEightOfTheLedger) {
  std::string sql;
  // Keys and dates rise together from k100 to k119, so the newest eight are k119 down to k112,
  // newest first. The XP total still counts all 20 events at 1 XP each.
  for (int i = 0; i < 20; ++i)
    sql += "INSERT INTO xp_events VALUES ('k" + std::to_string(100 + i) + "','bonus',1,'2025-02-" +
           std::to_string(10 + i) + "','','',1,'2025-02-01T00:00:00+00:00');";
  execute(sql);
  bj::object a = reply("read_achievements").as_object();
  ASSERT_EQ(a["recent"].as_array().size(), 8u);
  EXPECT_EQ(a["recent"].at(0).at("key"), "k119");
  EXPECT_EQ(a["recent"].at(7).at("key"), "k112");
  EXPECT_EQ(a["xp"].at("total"), 20);
}

TEST_F(ShowcaseCommandsTest, CardCommandsWriteThenAnswerTheSyncedState) {
  const std::int64_t win = journalled_trade("2025-02-27", 40);
  // Left without its closing brace, which each call below adds after its own keys.
  const std::string args = R"({"rowIndex":)" + std::to_string(win);
  // The trade made 40, so it cannot be a lesson. The null settings pass the argument check here,
  // while the next call shows that leaving the key out does not.
  EXPECT_EQ(run("add_to_showcase", args + R"(,"kind":"lesson","settings":null})"),
            "error:Only losing trades can be saved as a Lesson");
  EXPECT_EQ(run("add_to_showcase", args + R"(,"kind":"trade"})"),
            "error:invalid args `settings` for command `add_to_showcase`: command add_to_showcase missing required key "
            "settings");
  bj::object s = reply("add_to_showcase", args + R"(,"kind":"trade","settings":{"unit":"r","b":1},"note":"x"})")
                     .as_object();
  EXPECT_FALSE(s.contains("xp"));
  std::string id = "trade-" + std::to_string(win);
  bj::value card;
  // Looks the card up by id, since the sync can place other cards in the list.
  for (const bj::value& c : s["cards"].as_array())
    if (c.at("id").as_string() == id) card = c;
  ASSERT_TRUE(card.is_object()) << get(s["cards"]);
  EXPECT_EQ(get(card.at("settings")), R"({"unit":"r","b":1})");
  EXPECT_EQ(card.at("note"), "");
  // The trade was stored with a time of 10:00:00; the card shows the day alone.
  EXPECT_EQ(card.at("trade").at("date"), "2025-02-27");
  // The trader's first own card unlocks "first-card".
  EXPECT_NE(get(s["new"]).find("first-card"), std::string::npos) << get(s["new"]);

  // 30 February is not a calendar date and is refused as such; 26 February is a real day that has
  // no trades.
  EXPECT_EQ(run("add_day_to_showcase", R"({"date":"2025-02-30"})"), "error:Invalid daily period: 2025-02-30");
  EXPECT_EQ(run("add_day_to_showcase", R"({"date":"2025-02-26"})"), "error:This day has no trades to put on a card");
  reply("add_day_to_showcase", R"({"date":"2025-02-27"})");
  bj::object pinned = reply("update_showcase_card", R"({"id":"daily-results-2025-02-27","pinned":true,"note":null,)"
                                                    R"("settings":null})")
                          .as_object();
  // The nulls sent for note and settings mean "leave as it is": the pin is set and the default
  // settings survive.
  EXPECT_EQ(rows("SELECT pinned||settings||note FROM showcase_cards WHERE id='daily-results-2025-02-27'"),
            "1{\"hideMoney\":false}\n");
  EXPECT_EQ(pinned["cards"].as_array().size(), 2u);
  reply("remove_showcase_card", R"({"id":"daily-results-2025-02-27"})");
  // Removing a card a second time is not an error.
  reply("remove_showcase_card", R"({"id":"daily-results-2025-02-27"})");
  // Removal also clears the pin: 0 for pinned, 1 for removed.
  EXPECT_EQ(rows("SELECT pinned||removed FROM showcase_cards WHERE id='daily-results-2025-02-27'"), "01\n");
  EXPECT_EQ(run("update_showcase_card", R"({"id":"daily-results-2025-02-27","pinned":false})"),
            "error:This card is no longer in your Showcase");
}

}  // namespace
}  // namespace quillmark::desktop
