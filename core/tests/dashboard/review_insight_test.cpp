// The review insight: groups whose win rate stands out from their comparison group.
#include "core/dashboard/review_insight.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "core/dashboard/calendar_days.h"
#include "core/json.h"
#include "core/trade.h"

namespace quillmark::core::dashboard {
namespace {

namespace bj = boost::json;

// Trades made from a template that the test changes between batches.
struct Book {
  std::vector<Trade> trades;
  // Every field set here stays for all later batches until a test changes or resets it, so the
  // order of the statements in a test decides what each batch holds.
  Trade next;
  Book() {
    next.date = "2025-03-03 09:00:00";  // a Monday, in the London session
    next.symbol = "ES";
    next.side = "Long";
  }
  // Swaps the first ten characters, the date, and keeps the time of day, so moving to another
  // weekday leaves the session as it was. The day must be written as YYYY-MM-DD.
  Book& on(std::string day) {
    next.date = day + next.date.substr(10);
    return *this;
  }
  // n trades of this P&L.
  Book& each(int n, double pnl) {
    for (int i = 0; i < n; ++i) {
      Trade t = next;
      // Rows are numbered from 1 without gaps across batches, which lets a test list the expected
      // row indices as a plain range.
      t.row_index = static_cast<std::int64_t>(trades.size()) + 1;
      t.net_pnl = pnl;
      trades.push_back(std::move(t));
    }
    return *this;
  }
  // Wins of +10, losses of -10, breakeven trades of 0.
  Book& add(int wins, int losses, int breakeven = 0) { return each(wins, 10).each(losses, -10).each(breakeven, 0); }
};

// Runs the steps in the order they depend on each other: references into `trades`, then the
// resolved day trades, then the insight. The returned object is parsed from finished text, so it
// can outlive the vector that was passed in.
bj::object insight_of(const std::vector<Trade>& trades, const mistakes::MistakeLabels& labels = {}) {
  const auto refs = metrics::trade_refs(trades);
  const auto resolved = resolved_day_trades(refs);
  const auto windows = metrics::default_session_windows();
  std::string text;
  json::Writer out(text);
  build_review_insight(out, resolved, labels, windows);
  return bj::parse(text).as_object();
}

// Gives an empty list when the insight has no `findings` member.
std::vector<std::string> finding_ids(const bj::object& insight) {
  std::vector<std::string> ids;
  if (const auto* findings = insight.if_contains("findings"))
    for (const auto& f : findings->as_array()) ids.emplace_back(f.at("id").as_string());
  return ids;
}

constexpr const char* kNothing =
    "Nothing stands out yet: no strategy, symbol, weekday, session, side or mistake tag differs from its comparison "
    "group by 10 or more win-rate points with 10+ trades on each side.";

TEST(ReviewInsight, WeekdayFinding) {
  Book b;
  // The 20 wins bring 1,400.80 and the 5 losses cost 200, so the net is 1,200.80, or 30.02 over
  // all 40 trades. The win rate leaves breakeven trades out: 20 of 25 is 80%.
  b.each(20, 70.04).each(5, -40).each(15, 0);  // Monday: 20 wins, 5 losses, 15 breakeven
  b.on("2025-03-04").add(8, 9, 3);
  b.on("2025-03-05").add(8, 9, 3);
  b.on("2025-03-06").add(8, 8, 4);
  auto insight = insight_of(b.trades);
  // Tuesday and Wednesday tie at 47% against 62%, so their ids set the order. Thursday, at 50%
  // against 61%, is also more than ten points off, but the list ends after three findings.
  EXPECT_EQ(finding_ids(insight), (std::vector<std::string>{"weekday:Monday", "weekday:Tuesday", "weekday:Wednesday"}));
  std::vector<std::string_view> keys;
  for (const auto& kv : insight) keys.push_back(kv.key());
  // Key order is checked on its own, because comparing two JSON objects ignores the order of their
  // members.
  EXPECT_EQ(keys.back(), "findings");
  // The strongest finding is written twice, as members of the insight itself and as the first
  // entry of `findings`. Taking out the list must leave exactly that entry.
  bj::object first = insight;
  first.erase("findings");
  EXPECT_EQ(insight.at("findings").at(0), first);

  // The row indices cover the whole group of 40, including the 15 breakeven trades that the win
  // rate leaves out.
  bj::array monday_rows;
  for (int row = 1; row <= 40; ++row) monday_rows.push_back(row);
  bj::object expected = {
      {"status", "ok"},
      {"id", "weekday:Monday"},
      {"kind", "weekday"},
      {"subject", "Monday"},
      {"title", "Monday trades won 80% of 25"},
      {"body", "Trades on other days in this view won 48% of 50. Net P&L: +$1,200.80 (+$30.02 per trade on "
               "average). This describes past results only."},
      {"sampleSize", 40},
      {"comparisonSize", 60},
      {"decided", 25},
      {"comparisonDecided", 50},
      {"totalTrades", 100},
      {"winRate", 80.0},
      {"comparisonWinRate", 48.0},
      {"difference", 32.0},
      {"netPnl", 1200.8},
      {"comparisonNetPnl", -20.0},
      {"rowIndices", monday_rows},
      {"minimumSample", 10},
      {"threshold", 10.0},
  };
  EXPECT_EQ(first, expected);
  // The threshold must keep its decimal point in the text and the minimum sample must stay an
  // integer.
  EXPECT_EQ(json::to_string(first.at("threshold")), "10.0");
  EXPECT_TRUE(first.at("minimumSample").is_int64());
}

TEST(ReviewInsight, TooFewTradesOrNothingStandsOut) {
  Book b;
  // These 19 trades are one short of two groups of 10, so the message is about the number of
  // trades, not about the results.
  b.add(10, 9);
  auto insight = insight_of(b.trades);
  EXPECT_EQ(json::to_string(insight),
            R"({"status":"insufficient","sampleSize":19,"minimumSample":10,"threshold":10.0,"message":)"
            R"("Review insights compare groups of at least 10 trades, so they need 20 trades with P&L. 19 match )"
            R"(the current filters."})");
  EXPECT_EQ(insight_of({}).at("message"),
            "Review insights compare groups of at least 10 trades, so they need 20 trades with P&L. 0 match the "
            "current filters.");
  // The twentieth trade meets the minimum, but all of them share one weekday, session, symbol and
  // side, so no group has another to be compared with. The status stays the same and the message
  // changes.
  b.add(1, 0);
  insight = insight_of(b.trades);
  EXPECT_EQ(insight.at("status"), "insufficient");
  EXPECT_EQ(insight.at("sampleSize"), 20);
  EXPECT_EQ(insight.at("message"), kNothing);
}

TEST(ReviewInsight, SampleAndGapLimits) {
  // Exactly ten points apart, ten decided on each side: the two weekdays mirror each other
  // and only the weaker one is reported.
  Book exact;
  exact.add(6, 4);
  exact.on("2025-03-04").add(5, 5);
  auto insight = insight_of(exact.trades);
  EXPECT_EQ(finding_ids(insight), (std::vector<std::string>{"weekday:Tuesday"}));
  // The difference is the group's rate minus that of its comparison, so the weaker side has a
  // negative one: 50 - 60. A gap of exactly ten points is enough.
  EXPECT_EQ(insight.at("difference"), -10.0);

  // 60.0 against 50.01: 9.99 points.
  Book close;
  close.add(6, 4);
  // 5001 wins of 10000 make 50.01%, so a gap rounded to whole points before the check would
  // wrongly pass as ten.
  close.on("2025-03-04").add(5001, 4999);
  EXPECT_EQ(insight_of(close.trades).at("message"), kNothing);

  // Nine decided trades however many breakeven ones.
  Book small;
  // The rates are 100% and 0%, the widest gap there can be, yet 9 decided trades among 39 are too
  // few.
  small.add(9, 0, 30);
  small.on("2025-03-04").add(0, 10);
  EXPECT_EQ(insight_of(small.trades).at("message"), kNothing);
}

TEST(ReviewInsight, SidesGiveOneFinding) {
  Book b;
  b.add(10, 5);
  // The word "sell" counts as Short. Long wins 10 of 15 and Short 3 of 15. Each side is the
  // other's comparison, so a second finding would say the same again.
  b.next.side = "sell";
  b.add(3, 12);
  auto insight = insight_of(b.trades);
  EXPECT_EQ(finding_ids(insight), (std::vector<std::string>{"side:Short"}));
  EXPECT_EQ(insight.at("subject"), "Short");
  EXPECT_EQ(insight.at("title"), "Short trades won 20% of 15");
  EXPECT_EQ(insight.at("body"), "Long trades in this view won 67% of 15. Net P&L: -$90.00 (-$6.00 per trade on "
                                "average). This describes past results only.");
}

TEST(ReviewInsight, RankingByGapThenId) {
  // ES trades all fall in London, NQ in New York and CL in Sydney: the symbol and session
  // groups tie, gap for gap.
  Book b;
  b.add(10, 0);
  b.next.symbol = "NQ";
  b.next.date = "2025-03-03 14:00:00";
  b.add(5, 5);
  b.next.symbol = "CL";
  b.next.date = "2025-03-03 02:00:00";
  b.add(5, 5);
  auto insight = insight_of(b.trades);
  // London and ES both stand at 100% against 50%. The two other symbols and two other sessions all
  // stand at 50% against 75%, and of those four the first id in order takes the last of the three
  // places.
  EXPECT_EQ(finding_ids(insight), (std::vector<std::string>{"session:London", "symbol:ES", "session:New York"}));
  EXPECT_EQ(insight.at("title"), "London session trades won 100% of 10");
  EXPECT_EQ(insight.at("findings").at(1).at("title"), "ES won 100% of 10");
  EXPECT_EQ(insight.at("findings").at(1).at("body"),
            "Trades in other symbols in this view won 50% of 20. Net P&L: +$100.00 (+$10.00 per trade on average). "
            "This describes past results only.");
  // The comparison of three groups sums the other two, group by group.
  EXPECT_EQ(insight.at("comparisonNetPnl"), 0.0);
  EXPECT_EQ(insight.at("findings").at(2).at("comparisonSize"), 20);
}

TEST(ReviewInsight, MistakeAgainstCleanTrades) {
  Book b;
  // The clean group is built in two batches, 5 wins and 4 losses here and one win with the older
  // answer below: 6 of 10, or 60%, with a net of 60 - 40 = 20.
  b.next.plan_followed = "yes";
  b.add(5, 4);
  b.next.plan_followed = "";
  b.next.risk_followed = true;  // the older answer, no mistakes: clean
  b.add(1, 0);
  b.next.risk_followed.reset();
  b.next.plan_followed = "partly";  // never clean
  // Ten wins in the comparison group by mistake would lift it to 16 of 20, or 80%, and the
  // expected 60% would fail.
  b.add(10, 0);
  b.next.plan_followed = "yes";
  // A tag listed twice on a trade counts that trade once: the sample is 10, not 20.
  b.next.mistakes = {"moved-stop", "moved-stop"};
  b.add(3, 7);
  // This tag has no entry in the labels, so its id is used as the text of the title.
  b.next.mistakes = {"c-0123456789ab"};
  b.add(0, 10);
  auto insight = insight_of(b.trades, {{"moved-stop", "Moved stop"}});
  // The gaps are 60 and 30 points below the clean trades, so the tag without a win comes first.
  EXPECT_EQ(finding_ids(insight), (std::vector<std::string>{"mistake:c-0123456789ab", "mistake:moved-stop"}));
  const auto& moved = insight.at("findings").at(1);
  EXPECT_EQ(moved.at("kind"), "mistake");
  EXPECT_EQ(moved.at("subject"), "Moved stop");
  EXPECT_EQ(moved.at("title"), "Trades tagged \u201cMoved stop\u201d won 30% (3 of 10)");
  EXPECT_EQ(moved.at("body"), "Plan-followed trades without mistakes won 60% of 10. Net P&L of the tagged trades: "
                              "-$40.00. This describes past results only.");
  EXPECT_EQ(moved.at("sampleSize"), 10);
  EXPECT_EQ(moved.at("comparisonSize"), 10);
  EXPECT_EQ(moved.at("comparisonNetPnl"), 20.0);
  EXPECT_EQ(insight.at("title"), "Trades tagged \u201c" "c-0123456789ab" "\u201d won 0% (0 of 10)");
}

TEST(ReviewInsight, StrategyTextsAndMoney) {
  Book b;
  b.next.setup = " Scalp ";
  // Ten wins of 6 and six losses of 10 cancel out, which checks that a net of zero is written with
  // a plus sign.
  b.each(10, 6).each(6, -10);  // 62.5% of 16, net 0
  b.next.setup = "";
  b.add(6, 10);  // the untagged trades are the comparison: 37.5% of 16
  auto insight = insight_of(b.trades);
  EXPECT_EQ(finding_ids(insight), (std::vector<std::string>{"strategy:Scalp"}));
  EXPECT_EQ(insight.at("winRate"), 62.5);
  EXPECT_EQ(insight.at("comparisonWinRate"), 37.5);
  // The texts round a half to the even number, so 62.5 becomes 62 and 37.5 becomes 38, while the
  // number members keep their decimal.
  EXPECT_EQ(insight.at("title"), "Scalp won 62% of 16 trades");
  EXPECT_EQ(insight.at("body"), "All other trades in this view won 38% of 16. Scalp net P&L: +$0.00 (+$0.00 per "
                                "trade on average). This describes past results only.");
  EXPECT_EQ(insight.at("comparisonNetPnl"), -40.0);
}

TEST(ReviewInsight, CountDecided) {
  Book b;
  b.add(2, 3, 4);
  const auto refs = metrics::trade_refs(b.trades);
  // Wins and losses are counted, 2 + 3, and the four breakeven trades are not.
  EXPECT_EQ(count_decided(resolved_day_trades(refs)), 5);
}

}  // namespace
}  // namespace quillmark::core::dashboard
