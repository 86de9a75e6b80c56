// The recap commands through the dispatcher, on a workspace whose clock stands at Friday
// 2024-02-09 12:00 UTC with trades on Monday 2024-02-05 (14:02 and 09:31) and Wednesday
// 2024-02-07: one period's recap with its story and additions, saving and removing a
// recap with the argument reader's refusals, the timeline, the recap card, and a poisoned
// state lock.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <chrono>

#include "core/clock.h"
#include "core/goals/periods.h"
#include "core/json.h"
#include "core/wall_clock.h"
#include "desktop_testing/workspace.h"
#include "testing/tz_guard.h"

namespace quillmark::desktop {
namespace {

namespace bj = boost::json;
using std::chrono::hours;
using std::chrono::sys_days;
using std::chrono::year;

// Drives the recap commands through run() over three trades and a fixed Friday. recap() and
// reply() turn successful answers into JSON objects so that tests can pick out single members,
// while refusals are compared as raw text. The expected due days, neighbours, totals and stamps
// all follow from the clock and the three trades, so changing either means working them out again.
class RecapCommandsTest : public testing::WorkspaceTest {
 protected:
  void SetUp() override {
    // Set before the workspace is built, because the default goals take their starting day from
    // this clock, and the recap card test relies on them starting on 2024-02-09.
    core::set_default_clock(&clock_);
    WorkspaceTest::SetUp();
    // The afternoon trade goes in before the morning one, so finding 09:31 first in the day's
    // recap shows sorting by time and not by insertion.
    trade("2024-02-05 14:02:00", "acc-a", 120);
    trade("2024-02-05 09:31:00", "acc-b", -40);
    trade("2024-02-07 10:00:00", "acc-a", 15);
  }
  void TearDown() override { core::set_default_clock(nullptr); }

  std::int64_t trade(std::string entry, std::string account, double pnl) {
    core::Trade t;
    t.account = std::move(account);
    // Copied before the move on the next line, which leaves entry unspecified.
    t.date = entry;
    t.entry_time = std::move(entry);
    t.symbol = "NQ";
    t.side = "Long";
    t.net_pnl = pnl;
    return insert(t);
  }
  bj::object reply(const std::string& name, const std::string& args) {
    std::string text = run(name, args);
    EXPECT_TRUE(text.starts_with("ok:")) << name << " " << args << " -> " << text;
    // Drops the three characters of "ok:" before parsing. A refusal is recorded as a failure and
    // yields an empty object, on which a later at() throws.
    return text.starts_with("ok:") ? bj::parse(text.substr(3)).as_object() : bj::object();
  }
  bj::object recap(std::string_view period, std::string_view key) {
    return reply("read_recap", R"({"period":")" + std::string(period) + R"(","periodKey":")" + std::string(key) +
                                   R"("})");
  }
  // Boost.JSON keeps members in the order they were parsed, so this gives the key order of the
  // reply itself.
  static std::vector<std::string> keys(const bj::object& o) {
    std::vector<std::string> out;
    for (const auto& kv : o) out.emplace_back(kv.key());
    return out;
  }
  void balance(std::string_view account, double amount) {
    execute("INSERT INTO account_balances(account_id,starting_balance,updated) VALUES ('" + std::string(account) +
            "'," + std::to_string(amount) + ",'2024-01-01T00:00:00+00:00')");
  }

  core::FixedClock clock_{sys_days{year{2024} / 2 / 9} + hours{12}};
  TzGuard tz_{"UTC"};
};

TEST_F(RecapCommandsTest, ReadADay) {
  const bj::object d = recap("daily", "2024-02-07");
  // The due day has passed, yet late is false while no recap has been written.
  EXPECT_EQ(d.at("late"), false);
  EXPECT_EQ(d.at("due"), "2024-02-08");
  EXPECT_EQ(core::json::to_string(d.at("recap")),
            R"({"period":"daily","periodKey":"2024-02-07","rating":null,"wentWell":"","improve":"","focus":"",)"
            R"("notes":"","focusCheck":null,"updated":"","written":null,"legacy":false,"legacyEmotionalState":""})");
  // Neighbouring days skip those without trades, so the 6th is passed over. The 8th is skipped
  // too, but today, the 9th, is offered although it has no trades, and nothing comes after it.
  EXPECT_EQ(d.at("previous"), "2024-02-05");
  EXPECT_EQ(d.at("next"), "2024-02-09");
  EXPECT_EQ(recap("daily", "2024-02-09").at("next"), nullptr);

  const bj::object monday = recap("daily", "2024-02-05");
  EXPECT_EQ(monday.at("previous"), nullptr);
  const bj::array& trades = monday.at("trades").as_array();
  ASSERT_EQ(trades.size(), 2u);
  EXPECT_EQ(trades[0].at("time"), "09:31");
  EXPECT_EQ(keys(trades[0].as_object()), (std::vector<std::string>{"rowIndex", "time", "symbol", "side", "accountId",
                                                                    "pnl", "outcome", "journalled", "plan"}));
  const bj::object& story = monday.at("story").as_object();
  EXPECT_EQ(story.at("period"), "daily");
  // A day's story ends with its scores; the weekly story below has none.
  EXPECT_EQ(keys(story).back(), "scores");
  EXPECT_EQ(keys(story.at("scores").as_object()).front(), "window");
}

TEST_F(RecapCommandsTest, ReadAWeekAndAMonth) {
  const bj::object week = recap("weekly", "2024-W06");
  // Week 6 runs from Monday 5 to Sunday 11 February and is due three days after it ends. The month
  // below follows the same rule: 29 February plus three days is 3 March.
  EXPECT_EQ(week.at("due"), "2024-02-14");
  // Single trades are listed for a day only; a week answers with an empty array although it has
  // three.
  EXPECT_EQ(week.at("trades"), bj::array());
  EXPECT_EQ(week.at("previousFocus"), nullptr);
  EXPECT_EQ(week.at("story").at("period"), "weekly");
  EXPECT_FALSE(week.at("story").as_object().contains("scores"));

  // The equity line starts from the balances of the accounts that traded; one without a
  // balance leaves it unknown.
  EXPECT_EQ(recap("monthly", "2024-02").at("story").at("equity").at("startingBalance"), nullptr);
  balance("acc-a", 10000);
  balance("acc-b", 5000);
  const bj::object month = recap("monthly", "2024-02");
  EXPECT_EQ(month.at("due"), "2024-03-03");
  // Unlike days, months are not skipped for lack of trades: January has none and is still offered.
  // February is the current month, so there is no next one.
  EXPECT_EQ(month.at("previous"), "2024-01");
  EXPECT_EQ(month.at("next"), nullptr);
  const bj::object& equity = month.at("story").at("equity").as_object();
  EXPECT_EQ(keys(equity).back(), "startingBalance");
  // 10000 plus 5000, compared as printed text so that the decimal form is checked as well.
  EXPECT_EQ(core::json::to_string(equity.at("startingBalance")), "15000.0");
  // A third account trades without a balance, and the start becomes unknown again instead of
  // staying at the sum of the other two.
  trade("2024-02-08 10:00:00", "acc-c", 1);
  EXPECT_EQ(recap("monthly", "2024-02").at("story").at("equity").at("startingBalance"), nullptr);

  EXPECT_EQ(run("read_recap", R"({"period":"Monthly","periodKey":"2024-02"})"),
            "error:Period must be daily, weekly or monthly");
}

TEST_F(RecapCommandsTest, SaveRefusals) {
  // These fail while the argument is being read, even 3.0, which is whole but written as a
  // fraction. A rating of 0 further down reads fine and is stopped by the range check, with a
  // different message.
  for (const char* rating : {"300", "-1", "2.5", "3.0"}) {
    const std::string text =
        run("save_recap", std::string(R"({"recap":{"period":"daily","periodKey":"2024-02-05","rating":)") + rating +
                              "}}");
    EXPECT_TRUE(text.starts_with("error:invalid args `recap` for command `save_recap`: ")) << rating << " " << text;
  }
  EXPECT_EQ(run("save_recap", R"({"recap":"x"})"),
            "error:invalid args `recap` for command `save_recap`: invalid type: string \"x\", expected struct Recap");
  for (const char* other : {"null", "true", "5"})
    EXPECT_TRUE(run("save_recap", std::string(R"({"recap":)") + other + "}").starts_with("error:invalid args `recap`"))
        << other;
  // A repeated key is refused; the later value does not quietly win.
  EXPECT_TRUE(run("save_recap", R"({"recap":{"notes":"a","notes":"b"}})").find("duplicate field `notes`") !=
              std::string::npos);
  EXPECT_TRUE(run("save_recap", R"({"recap":{"notes":5}})").starts_with("error:invalid args `recap`"));
  EXPECT_EQ(run("save_recap", R"({"recap":{"period":"daily","periodKey":"2024-02-05","rating":0}})"),
            "error:Rating must be from 1 to 5");
  // An empty recap can be read, since missing fields are allowed at that stage; the period is the
  // first rule it breaks.
  EXPECT_EQ(run("save_recap", R"({"recap":{}})"), "error:Period must be daily, weekly or monthly");
}

TEST_F(RecapCommandsTest, SaveReadAndDelete) {
  // The unknown key "extra" is ignored and fields that were not sent come back empty. Both stamps
  // come from the fixed clock: the recap for the 5th was due on the 6th and is written on the 9th,
  // so it reads back as late.
  EXPECT_EQ(run("save_recap", R"({"recap":{"period":"daily","periodKey":"2024-02-05","rating":4,"extra":1}})"),
            R"(ok:{"success":true,"recap":{"period":"daily","periodKey":"2024-02-05","rating":4,"wentWell":"",)"
            R"("improve":"","focus":"","notes":"","focusCheck":null,"updated":"2024-02-09T12:00:00+00:00",)"
            R"("written":"2024-02-09","legacy":false,"legacyEmotionalState":""}})");
  // Written four days after its due day.
  EXPECT_EQ(recap("daily", "2024-02-05").at("late"), true);

  // Notes in the older journal table, for a day without a recap. Deleting that day has to clear
  // them too, or reading it would still show "Choppy".
  execute("INSERT INTO journal(date,daily_notes,emotional_state) VALUES ('2024-02-06','Choppy','Calm')");
  EXPECT_EQ(run("delete_recap", R"({"period":"daily","periodKey":"2024-02-06"})"), R"(ok:{"success":true})");
  EXPECT_EQ(run("delete_recap", R"({"period":"daily","periodKey":"2024-02-05"})"), R"(ok:{"success":true})");
  // Reading a deleted recap gives a blank one, not an error.
  EXPECT_EQ(recap("daily", "2024-02-05").at("recap").at("rating"), nullptr);
  EXPECT_EQ(recap("daily", "2024-02-06").at("recap").at("notes"), "");
  // The week number needs two digits, as in 2024-W06.
  EXPECT_EQ(run("delete_recap", R"({"period":"weekly","periodKey":"2024-W6"})"),
            "error:Invalid weekly period: 2024-W6");
}

TEST_F(RecapCommandsTest, Timeline) {
  // Fills 45 days in a row, from 2023-12-02 to 2024-01-15, which is more than one page of 30 and
  // leaves 15 for the second.
  for (int d = 1; d <= 45; ++d) {
    const std::string key = core::format_date(core::goals::add_days(year{2023} / 12 / 1, d));
    EXPECT_TRUE(run("save_recap", R"({"recap":{"period":"daily","periodKey":")" + key + R"(","notes":"FOMO"}})")
                    .starts_with("ok:"));
  }
  const bj::object first = reply("list_recaps", "{}");
  EXPECT_EQ(first.at("rows").as_array().size(), 30u);
  EXPECT_EQ(first.at("total"), 45);
  EXPECT_EQ(first.at("hasMore"), true);
  EXPECT_EQ(reply("list_recaps", R"({"query":null})").at("total"), 45);
  // The search text is trimmed and matched without regard to case, so it finds all 45 "FOMO"
  // notes; skipping 30 leaves 15.
  EXPECT_EQ(reply("list_recaps", R"({"query":{"offset":30,"query":"  Fomo "}})").at("rows").as_array().size(), 15u);
  // The largest unsigned 64-bit number: adding a page size to it would wrap around to a small
  // offset. The reply must be an empty page that repeats the offset unchanged.
  EXPECT_EQ(run("list_recaps", R"({"query":{"offset":18446744073709551615}})"),
            R"(ok:{"rows":[],"total":45,"offset":18446744073709551615,"hasMore":false})");
  EXPECT_EQ(run("list_recaps", R"({"query":{"period":"Daily"}})"), "error:Period must be daily, weekly or monthly");
  // The offset must be a whole number that is not negative, and a repeated key is refused here as
  // well.
  for (const char* bad : {R"({"offset":1.0})", R"({"offset":-1})", R"({"limit":1,"limit":2})"})
    EXPECT_TRUE(run("list_recaps", std::string(R"({"query":)") + bad + "}")
                    .starts_with("error:invalid args `query` for command `list_recaps`: "))
        << bad;
}

TEST_F(RecapCommandsTest, RecapCard) {
  // The key is a valid day, so the refusal comes from the period alone.
  EXPECT_EQ(run("read_recap_card", R"({"period":"daily","periodKey":"2024-02-05"})"),
            "error:Recap cards are weekly or monthly");
  EXPECT_EQ(run("read_recap_card", R"({"period":"weekly","periodKey":"2024-W6"})"),
            "error:Invalid weekly period: 2024-W6");
  const bj::object card = reply("read_recap_card", R"({"period":"weekly","periodKey":"2024-W06"})");
  EXPECT_EQ(keys(card), (std::vector<std::string>{"period", "key", "label", "start", "end", "results", "process"}));
  // The week's story fills the best trade, the days and the clean trades.
  const bj::object& results = card.at("results").as_object();
  // All three trades fall in week 6. Monday nets 120 - 40 = 80 and Wednesday 15, which makes two
  // days, both green.
  EXPECT_EQ(results.at("trades"), 3);
  EXPECT_EQ(core::json::to_string(results.at("best").at("pnl")), "120.0");
  EXPECT_EQ(results.at("days").as_array().size(), 2u);
  EXPECT_EQ(results.at("greenDays"), 2);
  EXPECT_EQ(results.at("equity"), nullptr);
  EXPECT_TRUE(card.at("process").at("clean").is_object());
  // The default goals start today, which leaves the week without a Commitment score; in
  // effect since January, they give it one.
  EXPECT_EQ(card.at("process").at("scores").at("commitment").at("now"), nullptr);
  // Moves the goals' start back before the week, the one change between the two cards.
  execute("UPDATE goal_versions SET effective_from='2024-01-01'");
  const bj::object kept = reply("read_recap_card", R"({"period":"weekly","periodKey":"2024-W06"})");
  EXPECT_TRUE(kept.at("process").at("scores").at("commitment").at("now").is_int64())
      << core::json::to_string(kept.at("process"));
  // A month's story carries its equity line.
  EXPECT_TRUE(reply("read_recap_card", R"({"period":"monthly","periodKey":"2024-02"})")
                  .at("results").at("equity").is_object());
}

TEST_F(RecapCommandsTest, APoisonedLockAnswersBusy) {
  try {
    // The exception leaves the block while the guard is held, which poisons the lock. Catching it
    // does not undo that, so each later command finds the lock unusable.
    auto guard = app_.values().find<AppState>()->lock();
    throw std::runtime_error("fault");
  } catch (const std::runtime_error&) {
  }
  for (const char* command : {"read_recap", "delete_recap", "read_recap_card"})
    EXPECT_EQ(run(command, R"({"period":"weekly","periodKey":"2024-W06"})"), "error:Database is busy") << command;
  EXPECT_EQ(run("list_recaps", "{}"), "error:Database is busy");
  // An empty recap would otherwise be refused for its period; the busy reply shows that the lock
  // is tried before the recap is checked.
  EXPECT_EQ(run("save_recap", R"({"recap":{}})"), "error:Database is busy");
}

}  // namespace
}  // namespace quillmark::desktop
