/*
 * Compares the mistakes of one period with those of the one before and checks the trend as written
 * JSON. Period turns three numbers into a list of trades, trend_text() prices one or two of them
 * and passes them to mistake_trend, and write_mistake_trend gives the text to compare.
 * is_reviewed, which decides what counts in the divisor of the shares, is tested by itself.
 */
#include "core/mistakes/trend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json.h"
#include "core/model.h"

namespace quillmark::core::mistakes {
namespace {

// Trades of one period built from counts: `reviewed` answered the plan question, `mistakes`
// of all of them carry a tag (the first ones reviewed, the rest not), each mistake trade
// making `each` of the mistake net.
struct Period {
  std::vector<Trade> trades;
  Period(int reviewed, int mistakes, double mistake_net = 0) {
    // Reviewed and tagged trades overlap from the front, so the larger count is enough: (2, 3)
    // makes three trades, two of them reviewed and three tagged.
    const int n = std::max(reviewed, mistakes);
    for (int i = 0; i < n; ++i) {
      Trade& t = trades.emplace_back();
      t.row_index = i + 1;
      if (i < reviewed) t.plan_followed = "yes";
      if (i < mistakes) t.mistakes = {"oversized"};
      // The division runs only for a tagged trade, so `mistakes` is never zero there. Untagged
      // trades get 5, which must not show up in the amounts.
      t.net_pnl = i < mistakes ? mistake_net / mistakes : 5.0;
    }
  }
  // The P&L can be read without a check because the constructor sets it on each trade. The result
  // points into this Period, which has to outlive it.
  std::vector<PricedTrade> priced() const {
    std::vector<PricedTrade> out;
    for (const Trade& t : trades) out.push_back({&t, *t.net_pnl});
    return out;
  }
};

std::string trend_text(const Period& now, const Period* before) {
  std::string text;
  json::Writer out(text);
  const std::vector<PricedTrade> current = now.priced();
  // Declared outside the branch because the span refers to its storage until the trend has been
  // computed.
  std::vector<PricedTrade> earlier;
  std::optional<std::span<const PricedTrade>> previous;
  // No earlier period and an empty earlier period are different inputs: the first gives "none",
  // the second "first".
  if (before) {
    earlier = before->priced();
    previous = std::span<const PricedTrade>(earlier);
  }
  write_mistake_trend(out, mistake_trend(current, previous));
  return text;
}

TEST(MistakeTrend, AgainstThePreviousPeriod) {
  struct Case {
    Period now;
    std::optional<Period> before;
    const char* want;
  };
  // "amount" is the difference in cost after rounding to cents: 120.004 against 80 gives 40.0.
  // "share" is mistakes over reviewed trades, 3 / 10, and 0.0 when nothing was reviewed. "oneIn"
  // is the inverse, rounded and at least 1: 10 / 3 gives 3, 5 / 2 gives 3 and 2 / 3 gives 1. It is
  // null when there were no mistakes.
  const Case cases[] = {
      {Period(3, 2, -50), std::nullopt, R"({"kind":"none"})"},
      // Mistakes before, but nothing reviewed to compare with.
      {Period(3, 2, -50), Period(0, 4, -100), R"({"kind":"first"})"},
      {Period(0, 0), Period(0, 0), R"({"kind":"first"})"},
      {Period(10, 3, -120.004), Period(4, 1, -80),
       R"({"kind":"worse","amount":40.0,"share":0.3,"previousShare":0.25,"oneIn":3,"previousOneIn":4})"},
      {Period(0, 2, -10), Period(1, 1, -30),
       R"({"kind":"better","amount":20.0,"share":0.0,"previousShare":1.0,"oneIn":1,"previousOneIn":1})"},
      // More trades with mistakes than reviewed ones; a winning mistake lowers the cost.
      {Period(2, 3, 15), Period(2, 0),
       R"({"kind":"better","amount":15.0,"share":1.5,"previousShare":0.0,"oneIn":1,"previousOneIn":null})"},
      {Period(5, 2, -10), Period(3, 1, -10),
       R"({"kind":"same","amount":0.0,"share":0.4,"previousShare":0.3333333333333333,"oneIn":3,"previousOneIn":3})"},
      {Period(4, 0), Period(3, 2, -1),
       R"({"kind":"better","amount":1.0,"share":0.0,"previousShare":0.6666666666666666,"oneIn":null,"previousOneIn":2})"},
  };
  for (const Case& c : cases) EXPECT_EQ(trend_text(c.now, c.before ? &*c.before : nullptr), c.want);
}

TEST(MistakeTrend, ReviewedMeansAnExactPlanAnswerOrTheRiskAnswer) {
  Trade t;
  for (const char* plan : {"yes", "partly", "no"}) {
    t.plan_followed = plan;
    EXPECT_TRUE(is_reviewed(t)) << plan;
  }
  t.plan_followed = "Yes";
  EXPECT_FALSE(is_reviewed(t));
  // A "no" to the risk question is still an answer, so what counts is that a value is set. The
  // steps share one trade, and each relies on what the one before left.
  t.risk_followed = false;
  EXPECT_TRUE(is_reviewed(t));
  t.plan_followed.clear();
  EXPECT_TRUE(is_reviewed(t));
  t.risk_followed.reset();
  EXPECT_FALSE(is_reviewed(t));
}

TEST(MistakeTrend, AWindowIsWrittenLast) {
  MistakeTrend trend;
  trend.kind = MistakeTrend::Kind::NotEnough;
  trend.window = "last30";
  std::string text;
  json::Writer out(text);
  write_mistake_trend(out, trend);
  EXPECT_EQ(text, R"({"kind":"notEnough","window":"last30"})");
}

}  // namespace
}  // namespace quillmark::core::mistakes
