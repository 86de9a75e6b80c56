// One trading day of the journal session: which trades it holds and in what order, their
// rows and warning flags, and the day's figures and flags.
#include "core/journal/day.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "core/json.h"
#include "testing/rule_fixtures.h"

namespace quillmark::core::journal {
namespace {

namespace bj = boost::json;
using fixtures::local_time;

// A closed ES trade of account "A" with a broker net P&L, entered (and closed) at saved
// times; no exit time when `exit` is empty.
Trade trade(std::int64_t row, std::string entry, std::optional<double> pnl, std::string exit = "",
            std::string account = "A") {
  Trade t;
  t.row_index = row;
  t.symbol = "ES";
  t.side = "Buy";
  t.account = std::move(account);
  t.net_pnl = pnl;
  // The date is copied before the next line moves `entry` away. In the other order it would be
  // assigned from a moved-from string.
  t.date = entry;
  t.entry_time = std::move(entry);
  t.exit_time = std::move(exit);
  return t;
}

// Defaults to noon on 2024-03-05 as the current local time, no rule contexts, the account choice
// "all", which spans accounts, and the mindset question on.
bj::object day(const std::vector<Trade>& trades, std::string_view date, const char* now = "2024-03-05 12:00:00",
               const RuleContexts& contexts = {}, std::string_view account = "all", bool mindset_on = true) {
  // The account goes before the date here, the reverse of this helper's own parameters. Both are
  // string views, so a swap would still compile and simply select the wrong trades.
  return build_journal_day(trades, account, date, contexts, local_time(now), mindset_on);
}

// The labels of a trade row's flags, or of the day's.
std::vector<std::string> labels(const bj::value& flags) {
  std::vector<std::string> out;
  for (const auto& f : flags.as_array()) out.emplace_back(f.at("label").as_string());
  return out;
}

TEST(JournalDay, AnEmptyDayAndWhetherItIsRecent) {
  // The one trade is on the 2nd, so the 1st is empty although the list is not. The whole JSON text
  // is compared, which also fixes the key order, the null mistake and a P&L written as 0.0 while
  // counts are written as 0.
  EXPECT_EQ(json::to_string(day({trade(1, "2024-03-02 10:00:00", -5)}, "2024-03-01")),
            R"({"date":"2024-03-01","today":false,"recent":false,"pnl":0.0,"outcome":"breakeven","count":0,)"
            R"("journalled":0,"clean":0,"costliestMistake":null,"trades":[],"flags":[]})");
  struct Case {
    const char* date;
    bool today, recent;
  };
  // Recent means today or yesterday: with now on the 5th, the 4th counts, but the 3rd and the
  // coming 6th do not. "2024-3-5" is read as a date and so is recent, yet it is not today because
  // its text differs from "2024-03-05". "soon" is no date and is neither.
  for (const Case& c : {Case{"2024-03-05", true, true}, Case{"2024-03-04", false, true}, Case{"2024-03-03", false, false},
                        Case{"2024-03-06", false, false}, Case{"2024-3-5", false, true}, Case{"soon", false, false}}) {
    auto d = day({}, c.date);
    EXPECT_EQ(d.at("today").as_bool(), c.today) << c.date;
    EXPECT_EQ(d.at("recent").as_bool(), c.recent) << c.date;
  }
  // Across a month and a year end.
  EXPECT_TRUE(day({}, "2023-12-31", "2024-01-01 00:00:01").at("recent").as_bool());
}

TEST(JournalDay, PicksTheDaysTradesOfTheAccountInTimeOrder) {
  // Row 2 separates date and time with a T, which sorts after a space as plain text and would put
  // it behind rows 1 and 4. Expecting it first shows that the separator does not affect the order.
  // Rows 1 and 4 share a time and keep their input order.
  std::vector<Trade> trades{trade(1, "2024-03-01 10:00:00", 5), trade(2, "2024-03-01T09:30:00", 5, "", "B"),
                            trade(3, "2024-03-02 09:00:00", 5), trade(4, "2024-03-01 10:00:00", 5),
                            trade(5, "2024-03-01 08:00:00", 5)};
  trades[4].day = "2024-02-29";  // its trading day, from a late session start, wins over the date
  trades[2].day = "2024-03-01";
  auto rows = [](const bj::object& d) {
    std::vector<std::int64_t> out;
    for (const auto& r : d.at("trades").as_array()) out.push_back(r.at("rowIndex").as_int64());
    return out;
  };
  // By time, whatever the trading day: the trade opened on the 2nd comes last.
  EXPECT_EQ(rows(day(trades, "2024-03-01")), (std::vector<std::int64_t>{2, 1, 4, 3}));
  EXPECT_EQ(rows(day(trades, "2024-03-01", "2024-03-05 12:00:00", {}, "A")), (std::vector<std::int64_t>{1, 4, 3}));
  // Account names match case-sensitively, so "a" selects nothing from account "A".
  EXPECT_EQ(rows(day(trades, "2024-03-01", "2024-03-05 12:00:00", {}, "a")), std::vector<std::int64_t>{});
}

TEST(JournalDay, WritesEachTradeRow) {
  // From 09:05:30 to 09:06:59.5 is 89.5 seconds, written as 89. The row keeps the P&L unrounded at
  // -12.345, the trailing space of the symbol and the repeated mistake tag.
  Trade t = trade(7, "2024-03-01 09:05:30", -12.345, "2024-03-01 09:06:59.5");
  t.symbol = "NQ ";
  t.entry = 100.25;
  t.exit = 99.5;
  t.qty = 2;
  t.outcome_override = "not_breakeven";
  t.plan_followed = "partly";
  t.mindset = "calm";
  t.mistakes = {"late", "late"};
  // Passed second but expected first: with no entry time it sorts ahead of 09:05, and its 08:00
  // exit is not used as the row's time. Its side "?" is written as an empty string, where "Buy"
  // becomes "Long".
  Trade bare = trade(8, "", std::nullopt, "2024-03-01 08:00:00");  // no P&L, no time of day
  bare.date = "2024-03-01";
  bare.side = "?";
  EXPECT_EQ(json::to_string(day({t, bare}, "2024-03-01").at("trades")),
            R"([{"rowIndex":8,"time":"","symbol":"ES","side":"","account":"A","pnl":null,"outcome":null,)"
            R"("outcomeOverride":null,"entry":null,"exit":null,"qty":null,"heldSeconds":null,"journalled":false,)"
            R"("plan":null,"mistakes":[],"grade":null,"flags":[]},)"
            R"({"rowIndex":7,"time":"09:05","symbol":"NQ ","side":"Long","account":"A","pnl":-12.345,)"
            R"("outcome":"loss","outcomeOverride":"not_breakeven","entry":100.25,"exit":99.5,"qty":2.0,)"
            R"("heldSeconds":89,"journalled":true,"plan":"partly","mistakes":["late","late"],)"
            R"("grade":{"level":2,"score":55,"provisional":false,"hint":"Following your plan fully lifts it"},"flags":[]}])");
}

TEST(JournalDay, GapAfterALoss) {
  // `minutes` is the number expected inside the trade's flag; -1 goes with the cases that expect
  // no flag.
  struct Case {
    const char* entry;
    std::vector<std::string> trade_flags, day_flags;
    std::int64_t minutes;
  };
  // The loss closes at 10:00:00 and the gap is cut to whole minutes towards zero. So 10:15:59 is
  // 15 and still flagged, while 10:16:00 is 16 and not. An entry shortly before the close also
  // counts: 09:59:01 is -59 seconds, giving 0, but 09:58:30 is -90 seconds, giving -1 and no flag.
  // The day's flag has a tighter limit: 5 minutes raises it and 8 does not.
  const Case cases[] = {
      {"2024-03-01 10:04:30", {"4 min after a loss"}, {"2nd trade within 4 min of a loss"}, 4},
      {"2024-03-01 10:00:20", {"0 min after a loss"}, {"2nd trade within 1 min of a loss"}, 0},
      {"2024-03-01 10:08:00", {"8 min after a loss"}, {}, 8},
      {"2024-03-01 10:15:59", {"15 min after a loss"}, {}, 15},
      {"2024-03-01 10:05:59", {"5 min after a loss"}, {"2nd trade within 5 min of a loss"}, 5},
      // A fraction of a second leaves the open time without a time of day: nothing is measured.
      {"2024-03-01 10:01:00.5", {}, {}, -1},
      {"2024-03-01 09:59:30", {"0 min after a loss"}, {"2nd trade within 1 min of a loss"}, 0},
      {"2024-03-01 09:59:01", {"0 min after a loss"}, {"2nd trade within 1 min of a loss"}, 0},
      {"2024-03-01 10:16:00", {}, {}, -1},
      {"2024-03-01 09:58:30", {}, {}, -1},
  };
  for (const Case& c : cases) {
    auto d = day({trade(1, "2024-03-01 09:50:00", -20, "2024-03-01 10:00:00"), trade(2, c.entry, 5)}, "2024-03-01");
    // The loss is entered at 09:50, before the entry in each case, so the trade under test stays
    // at index 1 even when it opens before the loss closes.
    const auto& second = d.at("trades").as_array()[1].as_object();
    EXPECT_EQ(labels(second.at("flags")), c.trade_flags) << c.entry;
    EXPECT_EQ(labels(d.at("flags")), c.day_flags) << c.entry;
    // The trade's flag carries the true count, so a gap under a minute has minutes 0 here, while
    // the day's label for the same gap says "within 1 min".
    if (c.minutes >= 0 && !c.trade_flags.empty()) {
      EXPECT_EQ(json::to_string(second.at("flags").as_array()[0]),
                R"({"kind":"afterLoss","minutes":)" + std::to_string(c.minutes) + R"(,"label":")" + c.trade_flags[0] + "\"}");
    }
    // A failed EXPECT_EQ does not end the test, so the array is checked again before its first
    // element is read.
    if (!c.day_flags.empty() && !d.at("flags").as_array().empty()) {
      EXPECT_EQ(json::to_string(d.at("flags").as_array()[0]),
                R"({"kind":"quickReentry","rowIndex":2,"label":")" + c.day_flags[0] + "\"}");
    }
  }
  // After a win or a breakeven nothing; a loss without a recorded exit counts from its entry,
  // unless it has no time of day either; a next trade without a time of day never counts.
  auto second_flags = [](std::vector<Trade> trades) {
    return labels(day(trades, "2024-03-01").at("trades").as_array()[1].at("flags"));
  };
  EXPECT_TRUE(second_flags({trade(1, "2024-03-01 09:50:00", 20, "2024-03-01 10:00:00"), trade(2, "2024-03-01 10:01:00", 5)}).empty());
  EXPECT_TRUE(second_flags({trade(1, "2024-03-01 09:50:00", 0, "2024-03-01 10:00:00"), trade(2, "2024-03-01 10:01:00", 5)}).empty());
  // The exit "10:00" has no date and is not used. The gap runs from the 09:58 entry to 10:01,
  // which is 3 minutes; measured from 10:00 it would be 1.
  EXPECT_EQ(second_flags({trade(1, "2024-03-01 09:58:00", -5, "10:00"), trade(2, "2024-03-01 10:01:00", 5)}),
            std::vector<std::string>{"3 min after a loss"});
  // The next trade opens at 00:01, so taking the missing time as midnight would wrongly flag it as
  // 1 minute after a loss.
  Trade undated = trade(1, "", -5, "");
  undated.date = "2024-03-01";
  EXPECT_TRUE(second_flags({undated, trade(2, "2024-03-01 00:01:00", 5)}).empty());
  Trade no_time = trade(2, "", 5);
  no_time.date = "2024-03-01 later";
  EXPECT_TRUE(second_flags({trade(1, "2024-03-01 00:00:00", -5, "2024-03-01 00:01:00"), no_time}).empty());
  // The trade just before may be of another account.
  auto mixed = day({trade(1, "2024-03-01 09:50:00", -20, "2024-03-01 10:00:00", "B"), trade(2, "2024-03-01 10:02:00", 5)},
                   "2024-03-01");
  EXPECT_EQ(labels(mixed.at("flags")), std::vector<std::string>{"2nd trade within 2 min of a loss"});
}

TEST(JournalDay, TradeCountsAndLossRuns) {
  std::vector<Trade> trades;
  // Trades 1 to 9 fall at 10:15 to 10:55, 10 to 19 at 11:10 to 11:55, and 20 to 22 at 12:10 to
  // 12:20. Times therefore rise with the row number, and index i in the day is trade i + 1. All
  // are wins, so no loss flag mixes with the count flags.
  for (int i = 1; i <= 22; ++i) trades.push_back(trade(i, "2024-03-05 1" + std::to_string(i / 10) + ":" +
                                                           std::to_string(10 + i % 10 * 5) + ":00", 10));
  auto flags_of = [](const bj::object& d, std::size_t i) { return labels(d.at("trades").as_array()[i].at("flags")); };
  auto today = day(trades, "2024-03-05");
  EXPECT_TRUE(flags_of(today, 2).empty());
  EXPECT_EQ(flags_of(today, 3), std::vector<std::string>{"4th trade today"});
  EXPECT_EQ(flags_of(today, 10), std::vector<std::string>{"11th trade today"});
  EXPECT_EQ(json::to_string(today.at("trades").as_array()[3].at("flags")),
            R"([{"kind":"tradeCount","label":"4th trade today"}])");
  // Only the entry time is moved and `date` still says the 5th. The trades are nevertheless found
  // on the 1st, so the entry time decides the day ahead of `date`. Since the 1st is not the
  // current day, the label changes from "today" to "of the day".
  for (auto& t : trades) t.entry_time.replace(0, 10, "2024-03-01");
  EXPECT_EQ(flags_of(day(trades, "2024-03-01"), 21), std::vector<std::string>{"22nd trade of the day"});

  // Trades are an hour apart, beyond the reach of the after-loss flags, so only the run of losses
  // can show. The hour is a "0" followed by one digit, so a list may hold at most nine values.
  auto streak = [](std::vector<std::optional<double>> pnls) {
    std::vector<Trade> ts;
    for (std::size_t i = 0; i < pnls.size(); ++i)
      ts.push_back(trade(static_cast<std::int64_t>(i + 1), "2024-03-01 0" + std::to_string(i + 1) + ":00:00", pnls[i]));
    return labels(day(ts, "2024-03-01").at("flags"));
  };
  // A breakeven neither counts nor ends a run: the losses on either side of the 0 add up to 3.
  EXPECT_EQ(streak({-5, -5, 0, -5}), std::vector<std::string>{"3 losses in a row"});
  EXPECT_TRUE(streak({-5, -5, 5, -5}).empty());
  // A trade without a P&L does end the run. Were it skipped like a breakeven, this would be 3
  // losses in a row.
  EXPECT_TRUE(streak({-5, std::nullopt, -5, -5}).empty());
  // With runs of 4 and 3 losses, one flag is given, for the longest.
  EXPECT_EQ(streak({5, -5, -5, -5, -5, 5, -5, -5, -5}), std::vector<std::string>{"4 losses in a row"});
}

TEST(JournalDay, Ordinals) {
  // The last two digits decide before the last one: 11 to 13, and likewise 111 and 112, take "th",
  // while 21, 22, 101 and 123 follow their last digit.
  const std::pair<std::int64_t, const char*> cases[] = {{1, "1st"},     {2, "2nd"},     {3, "3rd"},    {4, "4th"},
                                                         {11, "11th"},  {12, "12th"},   {13, "13th"},  {21, "21st"},
                                                         {22, "22nd"},  {101, "101st"}, {111, "111th"}, {112, "112th"},
                                                         {123, "123rd"}};
  for (const auto& [n, text] : cases) EXPECT_EQ(ordinal(n), text);
}

TEST(JournalDay, RuleBreaksBecomeTradeAndDayFlags) {
  // With a limit of one trade, the second and third trades of the day both break it. The window
  // ends at 10:15, so only the 10:30 trade of the 1st is outside it.
  Rule max_trades{"maxTradesPerDay", 1, "amount", "hard", "", {}, 0};
  Rule hours{"tradingHours", 1, "amount", "hard", "", {{"09:00", "10:15"}}, 0};
  RuleContexts contexts;
  // Both versions are dated earlier than any trade here, so they are in force for the day tested.
  contexts["A"].versions = {{"maxTradesPerDay", "0000-01-01", max_trades}, {"tradingHours", "0000-01-01", hours}};
  std::vector<Trade> trades{trade(1, "2024-03-01 09:30:00", 5), trade(2, "2024-03-01 10:00:00", 5),
                            trade(3, "2024-03-01 10:30:00", 5), trade(4, "2024-03-02 11:00:00", 5)};
  auto d = day(trades, "2024-03-01", "2024-03-05 12:00:00", contexts);
  const auto& rows = d.at("trades").as_array();
  EXPECT_EQ(json::to_string(rows[0].at("flags")), "[]");
  EXPECT_EQ(json::to_string(rows[1].at("flags")),
            R"([{"kind":"rule","rule":"maxTradesPerDay","label":"Broke a rule: Max trades per day"}])");
  EXPECT_EQ(json::to_string(rows[2].at("flags")),
            R"([{"kind":"rule","rule":"maxTradesPerDay","label":"Broke a rule: Max trades per day"},)"
            R"({"kind":"rule","rule":"tradingHours","label":"Outside your trading hours"}])");
  // Two trades broke the maximum but the day carries one flag for it, and the trading hours break
  // stays on its trade row.
  EXPECT_EQ(json::to_string(d.at("flags")), R"([{"kind":"rule","label":"Broke a rule: Max trades per day"}])");

  // A daily loss broken twice flags the day once; a goal-severity rule never flags; the
  // rules of every account of the day are read, each with its own context. Account "B" has
  // no context and gives nothing.
  Rule daily{"dailyLossLimit", 5, "amount", "hard", "", {}, 0};
  Rule streak{"lossStreak", 1, "amount", "goal", "", {}, 0};
  // This replaces the two earlier rules of account "A", so neither the trade maximum nor the hours
  // apply below.
  contexts["A"].versions = {{"dailyLossLimit", "0000-01-01", daily}, {"lossStreak", "0000-01-01", streak}};
  contexts["C"].versions = {{"maxLossPerTrade", "2024-01-01", Rule{"maxLossPerTrade", 1, "amount", "soft", "", {}, 0}}};
  // Account "A" stands at -4 after its first trade, within the limit of 5, then at -8 and -12, so
  // its second and third trades break the daily loss limit. The "C" trade loses 4 against a limit
  // of 1 per trade.
  std::vector<Trade> losses{trade(1, "2024-03-01 09:30:00", -4, "2024-03-01 09:31:00"),
                            trade(2, "2024-03-01 09:40:00", -4, "2024-03-01 09:41:00"),
                            trade(3, "2024-03-01 09:50:00", -4, "2024-03-01 09:51:00"),
                            trade(4, "2024-03-01 09:55:00", -4, "2024-03-01 09:56:00", "C"),
                            trade(5, "2024-03-01 09:57:00", -4, "2024-03-01 09:58:00", "B")};
  d = day(losses, "2024-03-01", "2024-03-05 12:00:00", contexts);
  std::vector<std::vector<std::string>> rule_labels;
  // These rows also carry after-loss and trade-count flags, so only the flags of kind "rule" are
  // collected.
  for (const auto& r : d.at("trades").as_array()) {
    std::vector<std::string> ls;
    for (const auto& f : r.at("flags").as_array())
      if (f.at("kind").as_string() == "rule") ls.emplace_back(f.at("label").as_string());
    rule_labels.push_back(ls);
  }
  EXPECT_EQ(rule_labels, (std::vector<std::vector<std::string>>{{},
                                                                {"Broke a rule: Daily loss limit"},
                                                                {"Broke a rule: Daily loss limit"},
                                                                {"Broke a rule: Max loss per trade"},
                                                                {}}));
  // Re-entry and loss runs ignore accounts, unlike the rules. The 09:55 trade follows the 09:51
  // close by 4 minutes and the 09:57 trade follows the 09:56 close by 1, while the earlier gaps
  // are 9 minutes and raise nothing. The run of 5 spans all three accounts. Rule flags come last.
  EXPECT_EQ(labels(d.at("flags")),
            (std::vector<std::string>{"4th trade within 4 min of a loss", "5th trade within 1 min of a loss",
                                      "5 losses in a row", "Broke a rule: Daily loss limit",
                                      "Broke a rule: Max loss per trade"}));
}

TEST(JournalDay, DayFiguresAndCostliestMistake) {
  auto figures = [](std::vector<Trade> trades) {
    auto d = day(trades, "2024-03-01");
    return json::to_string(d.at("pnl")) + " " + std::string(d.at("outcome").as_string());
  };
  // The sum is 10.004, shown as 10.0: the day's P&L is rounded to cents, unlike the P&L of a trade
  // row.
  EXPECT_EQ(figures({trade(1, "2024-03-01 09:00:00", 10.005), trade(2, "2024-03-01 09:10:00", -0.001)}), "10.0 win");
  auto banded = [](double pnl, std::int64_t band) {
    Trade t = trade(1, "2024-03-01 09:00:00", pnl);
    t.breakeven_band_cents = band;
    Trade unresolved = trade(2, "2024-03-01 09:10:00", std::nullopt);
    unresolved.breakeven_band_cents = 0;  // no P&L: its band does not count
    return std::vector<Trade>{t, unresolved};
  };
  // The band is in cents and includes its edge on both sides: 0.10 with a band of 10 is breakeven,
  // and one cent more is a win or a loss.
  EXPECT_EQ(figures(banded(0.10, 10)), "0.1 breakeven");
  EXPECT_EQ(figures(banded(0.11, 10)), "0.11 win");
  EXPECT_EQ(figures(banded(-0.11, 10)), "-0.11 loss");
  EXPECT_EQ(figures(banded(-0.10, 10)), "-0.1 breakeven");

  // Costs are summed per tag: "oversized" has -50 twice and "moved-stop" has -100 once. The totals
  // tie, and the tag seen first, which also has more trades, is reported.
  Trade a = trade(1, "2024-03-01 09:00:00", -50), b = trade(2, "2024-03-01 09:10:00", -50),
        c = trade(3, "2024-03-01 09:20:00", -100);
  a.mistakes = b.mistakes = {"oversized"};
  c.mistakes = {"moved-stop"};
  EXPECT_EQ(json::to_string(day({a, b, c}, "2024-03-01").at("costliestMistake")),
            R"({"tag":"oversized","pnl":-100.0,"trades":2})");

  // Held time: from entry to exit with fractions, null when the exit comes first or is
  // not a full date and time.
  auto held = [](std::string entry, std::string exit) {
    return json::to_string(day({trade(1, entry, 5, exit)}, "2024-03-01").at("trades").as_array()[0].at("heldSeconds"));
  };
  // The 59.7 seconds are cut to 59, not rounded up to 60.
  EXPECT_EQ(held("2024-03-01 09:00:00", "2024-03-01 09:00:59.7"), "59");
  EXPECT_EQ(held("2024-03-01 09:00:00", "2024-03-01 09:00:00"), "0");
  EXPECT_EQ(held("2024-03-01 09:00:00", "2024-03-01 08:59:59"), "null");
  EXPECT_EQ(held("2024-03-01 09:00:00", "09:30"), "null");
  EXPECT_EQ(held("2024-03-01 09:00:00", "2024-03-02"), "null");
  // Spaces around the time are ignored and seconds may be left out. From 09:00 to the next
  // midnight is 15 hours, or 54000 seconds.
  EXPECT_EQ(held("2024-03-01 09:00:00", " 2024-03-02 00:00 "), "54000");
}

TEST(JournalDay, PlanAnswersCountsAndGrades) {
  // "maybe" is not a plan answer the row accepts, so the older `risk_followed` value supplies it
  // and the plan reads "yes".
  Trade legacy = trade(1, "2024-03-01 09:00:00", 5);
  legacy.plan_followed = "maybe";
  legacy.risk_followed = true;
  Trade tagged = trade(2, "2024-03-01 09:10:00", -5);
  tagged.plan_followed = "no";
  tagged.mistakes = {"late"};
  Trade noted = trade(3, "2024-03-01 09:20:00", 5);
  noted.notes = "Waited for the retest";  // journalled without a plan answer
  Trade untouched = trade(4, "2024-03-01 09:30:00", 5);
  // An empty mindset counts as no answer, so this trade is left out of the journalled count of 3.
  untouched.mindset = "";
  auto d = day({legacy, tagged, noted, untouched}, "2024-03-01");
  EXPECT_EQ(d.at("count").as_int64(), 4);
  EXPECT_EQ(d.at("journalled").as_int64(), 3);
  EXPECT_EQ(d.at("clean").as_int64(), 1);
  const auto& rows = d.at("trades").as_array();
  EXPECT_EQ(rows[0].at("plan").as_string(), "yes");
  // The grade is provisional because the mindset is still missing. The same trade scores 100 at
  // level 5 below, where that question is off, against 85 at level 4 here.
  EXPECT_EQ(json::to_string(rows[0].at("grade")),
            R"({"level":4,"score":85,"provisional":true,"hint":"Add mindset to lock it in"})");
  EXPECT_EQ(rows[1].at("plan").as_string(), "no");
  EXPECT_EQ(rows[1].at("grade").at("score").as_int64(), 25);
  EXPECT_TRUE(rows[2].at("plan").is_null());
  // Notes alone make a trade journalled, but without a plan answer it gets no grade.
  EXPECT_TRUE(rows[2].at("grade").is_null());
  EXPECT_TRUE(rows[3].at("grade").is_null());
  // With the mindset question off the same answers lock in.
  auto off = build_journal_day({legacy}, "all", "2024-03-01", {}, local_time("2024-03-05 12:00:00"), false);
  EXPECT_EQ(json::to_string(off.at("trades").as_array()[0].at("grade")),
            R"({"level":5,"score":100,"provisional":false,"hint":"Clean execution"})");
}

}  // namespace
}  // namespace quillmark::core::journal
