// The account rule commands through the dispatcher: saving rules as dated versions, the
// rule settings, the rules result that reads them back (one account or all), and the reset.
#include <gtest/gtest.h>

#include <chrono>

#include "core/clock.h"
#include "desktop_testing/workspace.h"
#include "testing/tz_guard.h"

namespace quillmark::desktop {
namespace {

// Pins both the clock and the time zone, because the dates these commands write depend on the
// current trading day. With UTC the calendar date is 2024-03-05 on any machine.
class RuleCommandsTest : public testing::WorkspaceTest {
 protected:
  // The base class sets up the workspace first, and the fixed clock takes over afterwards.
  void SetUp() override {
    WorkspaceTest::SetUp();
    core::set_default_clock(&clock_);
  }
  // The default clock is a plain pointer to a member of this fixture, so it has to be cleared
  // before the fixture is destroyed, or later tests would read a dead object.
  void TearDown() override { core::set_default_clock(nullptr); }

  // The rule is inserted as raw JSON, not as a string, so passing "null" sends a JSON null, which
  // asks for the rule to be removed. The kind is sent twice, beside the rule and inside it, and
  // the two have to agree.
  std::string save(const std::string& kind, const std::string& rule, bool all = false) {
    return run("save_account_rule", R"({"accountId":"A","kind":")" + kind + R"(","rule":)" + rule +
                                        R"(,"applyAllHistory":)" + (all ? "true" : "false") + "}");
  }

  // 2024-03-05 19:30 UTC.
  core::FixedClock clock_{std::chrono::sys_days{std::chrono::year{2024} / 3 / 5} + std::chrono::hours{19} +
                          std::chrono::minutes{30}};
  TzGuard tz_{"UTC"};
};

// The first text is what is sent and the second what comes back: the limit is written as a double
// (1000 becomes 1000.0) and the members left out are filled with empty or zero values.
const std::string kLoss = R"({"kind":"dailyLossLimit","limit":1000,"unit":"amount","severity":"hard"})";
const std::string kLossDef =
    R"({"kind":"dailyLossLimit","limit":1000.0,"unit":"amount","severity":"hard","mode":"","windows":[],"buffer":0.0})";

// The steps build on each other in one workspace. The first save is dated 0000-01-01 although
// applyAllHistory is false, because there is no earlier version for it to follow.
TEST_F(RuleCommandsTest, RulesAreSavedAsVersionsAndReadBack) {
  // The first save covers the whole history.
  EXPECT_EQ(save("dailyLossLimit", kLoss),
            R"(ok:{"success":true,"rule":{"kind":"dailyLossLimit","effectiveFrom":"0000-01-01","definition":)" +
                kLossDef + "}}");
  // The saved rule is in force in the next rules result.
  EXPECT_NE(run("read_account_rules", R"({"accountId":"A"})")
                .find(R"("rules":[{"kind":"dailyLossLimit","rule":)" + kLossDef + R"(,"used":)"),
            std::string::npos);
  // A later change takes effect from today's trading day, which the day start moves.
  EXPECT_EQ(run("save_account_rule_settings", R"({"accountId":"A","tradingDayStart":"18:00","stage":"funded"})"),
            R"(ok:{"success":true,"settings":{"tradingDayStart":"18:00","stage":"funded","resetFrom":""}})");
  // Unit and severity are left out here and come back as "amount" and "hard". At 19:30 the clock
  // is past the 18:00 start just saved, so "today" is already the trading day 2024-03-06.
  const std::string doubled = R"({"kind":"dailyLossLimit","limit":2000})";
  EXPECT_EQ(save("dailyLossLimit", doubled),
            R"(ok:{"success":true,"rule":{"kind":"dailyLossLimit","effectiveFrom":"2024-03-06","definition":)"
            R"({"kind":"dailyLossLimit","limit":2000.0,"unit":"amount","severity":"hard","mode":"","windows":[],)"
            R"("buffer":0.0}}})");
  // Removal from today, then for the whole history.
  EXPECT_EQ(save("dailyLossLimit", "null"),
            R"(ok:{"success":true,"rule":{"kind":"dailyLossLimit","effectiveFrom":"2024-03-06","definition":null}})");

  // The doubled limit is gone: the removal carried the same effective date and replaced it, so a
  // kind has one version per date. The null definition is kept as a version of its own, which ends
  // the rule from that day while the first version still covers the days before.
  std::string payload = run("read_account_rules", R"({"accountId":"A"})");
  EXPECT_NE(payload.find(R"("versions":[{"kind":"dailyLossLimit","effectiveFrom":"0000-01-01","definition":)" +
                         kLossDef + R"(},{"kind":"dailyLossLimit","effectiveFrom":"2024-03-06","definition":null}])"),
            std::string::npos)
      << payload;
  EXPECT_NE(payload.find(R"("settings":{"tradingDayStart":"18:00","stage":"funded","resetFrom":""},"accountName":"A"})"),
            std::string::npos)
      << payload;
  // rfind with position 0 can only match at the start, so comparing with 0 is a prefix test. The
  // tests below use the same form.
  EXPECT_EQ(payload.rfind(R"(ok:{"accountId":"A",)", 0), 0u) << payload;

  // Leaving out the rule key counts as null. With applyAllHistory true the removal drops all the
  // versions of the kind, and the list read back next is empty, with no null version left behind.
  EXPECT_EQ(run("save_account_rule", R"({"accountId":"A","kind":"dailyLossLimit","applyAllHistory":true})"),
            R"(ok:{"success":true,"rule":{"kind":"dailyLossLimit","effectiveFrom":"0000-01-01","definition":null}})");
  EXPECT_NE(run("read_account_rules", R"({"accountId":"A"})").find(R"("versions":[])"), std::string::npos);
  // Once no version is left there is nothing to remove. An unknown kind gets the same answer, not
  // "Unknown account rule type", when the rule is null.
  EXPECT_EQ(save("dailyLossLimit", "null"), "error:Account rule does not exist");
  EXPECT_EQ(save("madeUp", "null"), "error:Account rule does not exist");
}

TEST_F(RuleCommandsTest, RulesAreCheckedBeforeAnythingIsWritten) {
  struct Case {
    std::string kind;
    std::string rule;
    std::string reply;  // "" when accepted
  };
  // The cases pin both sides of the limits: an amount must stay below 1e13, so 9999999999999
  // passes, while a count may be exactly 100000 and a percentage exactly 1000. A profit target
  // without a severity is refused because the default is "hard". Windows may be pairs or objects,
  // and a whole rule may be an array in the order kind, limit, unit, severity.
  const Case cases[] = {
      {"dailyLossLimit", "{}", "Rule type does not match the selected account rule"},
      {"madeUp", R"({"kind":"madeUp","limit":1})", "Unknown account rule type"},
      {"dailyLossLimit", R"({"kind":"dailyLossLimit","limit":1,"severity":"mild"})", "Unknown rule severity"},
      {"profitTarget", R"({"kind":"profitTarget","limit":1})", "Goal rules must use Goal severity"},
      {"maxLossPerTrade", R"({"kind":"maxLossPerTrade","limit":1,"severity":"goal"})",
       "Only profit target and minimum trading days can be goals"},
      {"dailyLossLimit", R"({"kind":"dailyLossLimit","limit":0})", "Rule limit must be a positive amount"},
      {"dailyLossLimit", R"({"kind":"dailyLossLimit","limit":1e13})", "Rule limit must be a positive amount"},
      {"dailyLossLimit", R"({"kind":"dailyLossLimit","limit":9999999999999})", ""},
      {"maxTradesPerDay", R"({"kind":"maxTradesPerDay","limit":3.5})", "Count limits must be whole numbers"},
      {"maxTradesPerDay", R"({"kind":"maxTradesPerDay","limit":100001})", "Count limits must be whole numbers"},
      {"maxTradesPerDay", R"({"kind":"maxTradesPerDay","limit":100000})", ""},
      {"dailyLossLimit", R"({"kind":"dailyLossLimit","limit":5,"unit":"points"})", "Unknown rule unit"},
      {"lossStreak", R"({"kind":"lossStreak","limit":3,"unit":"percent"})",
       "This rule uses a count or time window, not a percentage"},
      {"maxLossPerTrade", R"({"kind":"maxLossPerTrade","limit":1000.5,"unit":"percent"})",
       "Percentage limit is too large"},
      {"maxLossPerTrade", R"({"kind":"maxLossPerTrade","limit":1000,"unit":"percent"})", ""},
      {"maxDrawdown", R"({"kind":"maxDrawdown","limit":2000})", "Choose a drawdown mode"},
      {"maxDrawdown", R"({"kind":"maxDrawdown","limit":2000,"mode":"trailingUntilBuffer","buffer":-1})",
       "The buffer must be zero or a positive amount"},
      {"maxDrawdown", R"({"kind":"maxDrawdown","limit":2000,"mode":"trailingUntilBuffer","buffer":0})", ""},
      {"tradingHours", R"({"kind":"tradingHours","limit":0,"windows":[]})", "Add between one and twelve trading windows"},
      {"tradingHours", R"({"kind":"tradingHours","windows":[["09:00","09:00"]]})",
       "Trading windows cannot start and end at the same time"},
      {"tradingHours", R"({"kind":"tradingHours","windows":[{"start":"25:00","end":"10:00"}]})", "Time must use HH:MM"},
      {"tradingHours", R"({"kind":"tradingHours","windows":[{"start":"9:30","end":"16:00"}]})", ""},
      {"profitTarget", R"(["profitTarget",3000,"amount","goal"])", ""},
  };
  for (const auto& c : cases) {
    std::string reply = save(c.kind, c.rule);
    // An accepted rule is compared only up to its kind, as the effective date and the filled-in
    // definition are covered by the test above.
    if (c.reply.empty()) EXPECT_EQ(reply.rfind(R"(ok:{"success":true,"rule":{"kind":")" + c.kind, 0), 0u) << c.rule << reply;
    else EXPECT_EQ(reply, "error:" + c.reply) << c.rule;
  }
  // The lambda is called on the spot and joins thirteen windows, one more than allowed. With the
  // empty list in the table, both ends of the range are covered.
  EXPECT_EQ(save("tradingHours", R"({"kind":"tradingHours","windows":[)" + [] {
              std::string w;
              for (int i = 0; i < 13; ++i) w += std::string(i ? "," : "") + R"(["09:00","10:00"])";
              return w;
            }() + "]}"),
            "error:Add between one and twelve trading windows");
  // The rule is null and none is stored, so this message instead of "Account rule does not exist"
  // shows that the identifier is checked before the lookup.
  EXPECT_EQ(run("save_account_rule", R"({"accountId":")" + std::string(201, 'a') +
                                         R"(","kind":"lossStreak","rule":null,"applyAllHistory":false})"),
            "error:Invalid account rule");
  // The frame refuses a rule it cannot read, and a repeated key.
  EXPECT_EQ(save("dailyLossLimit", R"({"kind":"dailyLossLimit","limit":null})")
                .rfind("error:invalid args `rule` for command `save_account_rule`: ", 0),
            0u);
  // The repeated key is refused even though both values are equal.
  EXPECT_EQ(save("dailyLossLimit", R"({"kind":"dailyLossLimit","kind":"dailyLossLimit","limit":1})"),
            "error:invalid args `rule` for command `save_account_rule`: duplicate field `kind`");
}

TEST_F(RuleCommandsTest, SettingsAreCheckedAndKeepTheResetDate) {
  // The settings command takes no reset date, so the row is written directly. Its last column must
  // survive the saves below.
  execute("INSERT INTO account_rule_settings VALUES ('A','00:00','none','2024-02-01')");
  const std::string base = R"({"accountId":"A","tradingDayStart":")";
  // "9:5" is accepted and kept exactly as typed, without padding to 09:05, so whatever reads this
  // setting must cope with the short form.
  EXPECT_EQ(run("save_account_rule_settings", base + R"(9:5","stage":"challenge"})"),
            R"(ok:{"success":true,"settings":{"tradingDayStart":"9:5","stage":"challenge","resetFrom":"2024-02-01"}})");
  // An hour beyond the day and a time with seconds are both refused. The read at the end still
  // shows "9:5" and "challenge", so the refused saves changed nothing.
  EXPECT_EQ(run("save_account_rule_settings", base + R"(25:00","stage":"none"})"), "error:Time must use HH:MM");
  EXPECT_EQ(run("save_account_rule_settings", base + R"(09:00:00","stage":"none"})"), "error:Time must use HH:MM");
  EXPECT_EQ(run("save_account_rule_settings", base + R"(09:00","stage":"prop"})"), "error:Unknown account stage");
  EXPECT_EQ(run("save_account_rule_settings", R"({"accountId":")" + std::string(201, 'a') +
                                                  R"(","tradingDayStart":"09:00","stage":"none"})"),
            "error:Invalid account");
  EXPECT_NE(run("read_account_rules", R"({"accountId":"A"})")
                .find(R"("settings":{"tradingDayStart":"9:5","stage":"challenge","resetFrom":"2024-02-01"})"),
            std::string::npos);
}

TEST_F(RuleCommandsTest, AllAccountsGetOneResultEachInIdentifierOrder) {
  EXPECT_EQ(run("read_all_account_rule_status"), "ok:[]");
  // The trade with a NULL account is reported under the empty identifier. B has an account row but
  // no trades, and still gets a result of its own.
  execute(
      "INSERT INTO accounts(account_id,name) VALUES ('B','Second');"
      "INSERT INTO trades(date_time,symbol,side,net_pnl,account_id,entry_quality,exit_quality,confluences,multiplier,"
      "flags,fills,mistakes,context) VALUES "
      "('2024-03-05 10:00:00','ES','Long',10,'A',0,0,'[]',1,'[]','null','[]','[]'),"
      "('2024-03-05 11:00:00','NQ','Long',-5,NULL,0,0,'[]',1,'[]','null','[]','[]');");
  ASSERT_EQ(save("dailyLossLimit", kLoss).rfind("ok:", 0), 0u);
  const std::string all = run("read_all_account_rule_status");
  // "" (the trades without an account), then A, then B, each a whole rules result.
  const auto loose = all.find(R"({"accountId":"",)");
  // find gives npos, the largest value, when the text is missing, so a lost "A" entry would fail
  // the comparison with B instead of passing unnoticed.
  const auto a = all.find(R"({"accountId":"A",)");
  const auto b = all.find(R"({"accountId":"B",)");
  // The offset 4 is the length of "ok:[", which makes this entry the first in the array.
  EXPECT_EQ(loose, 4u) << all;
  EXPECT_LT(loose, a);
  EXPECT_LT(a, b);
  EXPECT_NE(all.find(R"("accountName":""})"), std::string::npos) << all;
  EXPECT_NE(all.find(R"("accountName":"Second"})"), std::string::npos) << all;
  EXPECT_NE(all.find(R"("rules":[{"kind":"dailyLossLimit")"), std::string::npos) << all;
}

TEST_F(RuleCommandsTest, ResetCountsFromTodaysTradingDayAndUndoClearsIt) {
  const auto reset = [&](const std::string& id, bool undo) {
    return run("reset_account_rules", R"({"accountId":")" + id + R"(","undo":)" + (undo ? "true" : "false") + "}");
  };
  // Without settings the day is the calendar date, and a settings row appears.
  EXPECT_NE(reset("A", false).find(R"("settings":{"tradingDayStart":"00:00","stage":"none","resetFrom":"2024-03-05"})"),
            std::string::npos);
  // 19:30 is past an 18:00 start: the trading day is already the next one.
  ASSERT_EQ(run("save_account_rule_settings", R"({"accountId":"A","tradingDayStart":"18:00","stage":"funded"})")
                .rfind("ok:", 0),
            0u);
  std::string after = reset("A", false);
  EXPECT_EQ(after.rfind(R"(ok:{"accountId":"A",)", 0), 0u) << after;
  EXPECT_NE(after.find(R"("resetFrom":"2024-03-06"})"), std::string::npos) << after;
  // A second reset on the same trading day gives the same date, so repeating it is harmless.
  EXPECT_NE(reset("A", false).find(R"("resetFrom":"2024-03-06"})"), std::string::npos);
  // The undo empties only the reset date; the day start and the stage keep their saved values.
  EXPECT_NE(reset("A", true).find(R"("settings":{"tradingDayStart":"18:00","stage":"funded","resetFrom":""})"),
            std::string::npos);
  // An undo on an account never reset writes the empty date.
  EXPECT_NE(reset("fresh", true).find(R"("resetFrom":"")"), std::string::npos);

  EXPECT_EQ(reset(std::string(201, 'a'), false), "error:Invalid account rules reset");
  // Reading does not apply the length check that saving and resetting do: the same identifier gets
  // a normal result here.
  EXPECT_EQ(run("read_account_rules", R"({"accountId":")" + std::string(201, 'a') + R"("})").rfind("ok:", 0), 0u);
  EXPECT_EQ(run("reset_account_rules", R"({"accountId":"A"})"),
            "error:invalid args `undo` for command `reset_account_rules`: command reset_account_rules missing required key undo");
}

TEST_F(RuleCommandsTest, ResetBeforeTheMorningStartBelongsToThePreviousDay) {
  // The default clock points at this member, so setting it moves the time the commands see. At
  // 08:00 the 09:30 start has not come yet, so the trading day is the one that began on 2024-03-04
  // and carries that date. An 18:00 start instead names the day after the date it begins on, as
  // the test above shows: 19:30 on 5 March counts as 2024-03-06.
  clock_.set(std::chrono::sys_days{std::chrono::year{2024} / 3 / 5} + std::chrono::hours{8});
  ASSERT_EQ(run("save_account_rule_settings", R"({"accountId":"A","tradingDayStart":"09:30","stage":"none"})")
                .rfind("ok:", 0),
            0u);
  EXPECT_NE(run("reset_account_rules", R"({"accountId":"A","undo":false})").find(R"("resetFrom":"2024-03-04"})"),
            std::string::npos);
}

}  // namespace
}  // namespace quillmark::desktop
