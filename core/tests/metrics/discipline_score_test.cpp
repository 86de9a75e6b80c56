/*
 * Checks how a list of trades becomes a discipline score of four weighted parts, and how single
 * trades are marked. Small builders make trades and strategies, and score_of passes them on with
 * an index of rule violations. Parts are read by position: 0 is the plan, 1 the rules, 2 the
 * mistakes, 3 the checklist. A part that no trade counts in gets no share, and the remaining
 * weights are scaled up to fill the score. The last test reads many trades through one
 * DisciplineRules object, so anything it carried over from one trade to the next would show as a
 * difference.
 */
#include "core/metrics/discipline_score.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <set>

#include "core/json.h"
#include "testing/rule_fixtures.h"

using namespace quillmark::core;
using namespace quillmark::core::metrics;
using namespace std::chrono;

namespace {

// The plan answer is stored as given, so a test can pass text that is not a valid answer. The
// default day is also the first rule day of account a in later tests, so a default trade sits on
// the earliest day that counts.
Trade answered(std::int64_t row, const char* plan, const char* day = "2024-03-05") {
  Trade t = quillmark::fixtures::rule_trade(row, "a", 10, std::string(day) + " 10:00:00");
  t.plan_followed = plan;
  return t;
}

// With the default arguments there are no strategies and no rule days, so only the plan and
// mistakes parts can count a trade.
DisciplineScore score_of(const std::vector<Trade>& trades, const std::vector<Strategy>& strategies = {},
                         const RuleViolationIndex& index = {}) {
  return discipline_score(trade_refs(trades), strategies, index);
}

// Keeps a missing share as nullopt, so one comparison checks both the numbers and which parts were
// left out.
std::vector<std::optional<double>> shares(const DisciplineScore& s) {
  std::vector<std::optional<double>> out;
  for (const auto& p : s.parts) out.push_back(p.share);
  return out;
}

Strategy strategy(const char* name, std::vector<std::string> confluences) {
  Strategy s;
  s.name = name;
  s.confluences = std::move(confluences);
  return s;
}

}  // namespace

// Partly is worth half. Only plan (40) and mistakes (20) count, so the score is (40 x 0.5 + 20 x
// 1) / 60 = 66.7, and the shares are 40 / 60 and 20 / 60 as whole percents, 67 and 33.
TEST(DisciplineScore, OnePartlyTrade) {
  EXPECT_EQ(json::to_string(discipline_score_to_json(score_of({answered(1, "partly")}))),
            R"({"score":66.7,"parts":[{"key":"plan","label":"Plan followed","weight":40.0,"trades":1,"value":50.0,)"
            R"("share":67.0},{"key":"rules","label":"Rules kept","weight":30.0,"trades":0,"value":null,"share":null},)"
            R"({"key":"mistakes","label":"No mistakes","weight":20.0,"trades":1,"value":100.0,"share":33.0},)"
            R"({"key":"checklist","label":"Checklist","weight":10.0,"trades":0,"value":null,"share":null}]})");
}

TEST(DisciplineScore, WhichTradesCountInWhichPart) {
  // No plan answer at all ("Yes" is not one): the trade counts nowhere, mistakes or not.
  Trade capital = answered(1, "Yes");
  capital.mistakes = {"late"};
  Trade legacy_no = answered(2, "");
  // With an empty plan answer, a risk answer of false is taken as a plan that was not followed.
  legacy_no.risk_followed = false;
  auto s = score_of({capital});
  EXPECT_FALSE(s.score);
  for (const auto& p : s.parts) EXPECT_EQ(p.trades, 0u) << p.key;
  s = score_of({capital, legacy_no});
  // Only the second trade counts. The mistake on the first one is ignored with it, which is why
  // the mistakes part still reads 100.
  EXPECT_EQ(s.parts[0].trades, 1u);
  EXPECT_EQ(s.parts[0].value, 0.0);
  EXPECT_EQ(s.parts[2].value, 100.0);

  // Rules count from the account's first rule day; a broken trade counts 0.
  RuleViolationIndex index;
  index.rules_since = {{"a", "2024-03-05"}};
  index.violated_rows = {3};
  // Row 1 is a day before the rules of account a begin and row 4 moves to account b, which has
  // none. That leaves rows 2 and 3 for the rules part, and row 3 is broken, so the value is 50.
  std::vector<Trade> trades{answered(1, "yes", "2024-03-04"), answered(2, "yes"), answered(3, "no"),
                            answered(4, "yes", "2024-03-06")};
  trades[3].account = "b";
  trades[3].mistakes = {"fomo"};
  s = score_of(trades, {}, index);
  EXPECT_EQ(s.parts[1].trades, 2u);
  EXPECT_EQ(s.parts[1].value, 50.0);
  EXPECT_EQ(s.parts[2].value, 75.0);
  // Each share is rounded by itself: 40, 30 and 20 out of 90 give 44, 33 and 22, which add up to
  // 99 and not 100.
  EXPECT_EQ(shares(s), (std::vector<std::optional<double>>{44.0, 33.0, 22.0, std::nullopt}));
  // (40 x 0.75 + 30 x 0.5 + 20 x 0.75) / 90
  EXPECT_EQ(s.score, 66.7);
}

TEST(DisciplineScore, StrategyChecklist) {
  // The spaces around the two Reversal names are deliberate: both trim to the same name but ask
  // for different confluences, so the result tells which one was used.
  const std::vector<Strategy> strategies{strategy("Breakout", {"Trend", "Volume"}), strategy("Fade", {}),
                                         strategy(" Reversal", {"A"}), strategy("Reversal ", {"B"})};
  struct Case {
    const char* setup;
    std::vector<std::string> ticked;
    std::uint64_t counted;
    double value;
  };
  // Setup names match after trimming but with case kept. Order and extra ticks do no harm, while
  // one missing tick gives 0 and not a half. A strategy without confluences has nothing to tick,
  // so its trade is not counted.
  const Case cases[] = {
      {" Breakout\t", {"Volume", "Extra", "Trend"}, 1, 100.0},
      {"Breakout", {"Trend"}, 1, 0.0},
      {"Breakout", {}, 1, 0.0},
      {"breakout", {"Trend", "Volume"}, 0, 0.0},
      {"Fade", {}, 0, 0.0},
      {"Reversal", {"B"}, 1, 100.0},  // the later of two names equal once trimmed
  };
  for (const auto& c : cases) {
    Trade t = answered(1, "yes");
    t.setup = c.setup;
    t.confluences = c.ticked;
    auto s = score_of({t}, strategies);
    EXPECT_EQ(s.parts[3].trades, c.counted) << c.setup;
    // A part without trades has a null value, so comparing it with the 0.0 in the table would
    // fail.
    if (c.counted) {
      EXPECT_EQ(s.parts[3].value, c.value) << c.setup;
    }
    RuleViolationIndex off;
    // The switch wins over a matching strategy: even the cases counted above must drop to no
    // trades.
    off.checklist_off = true;
    EXPECT_EQ(score_of({t}, strategies, off).parts[3].trades, 0u) << c.setup;
  }

  // All four parts: shares 40, 30, 20, 10.
  Trade t = answered(1, "yes");
  t.setup = "Breakout";
  t.confluences = {"Trend", "Volume"};
  RuleViolationIndex index;
  // A first rule day this early puts the trade under the rules. All weights then count and add up
  // to 100, so each share equals its weight.
  index.rules_since = {{"a", "0000-01-01"}};
  auto s = score_of({t}, strategies, index);
  EXPECT_EQ(shares(s), (std::vector<std::optional<double>>{40.0, 30.0, 20.0, 10.0}));
  EXPECT_EQ(s.score, 100.0);
}

// The window includes both ends: 2 March to 31 March is thirty days, so 1 March and 1 April fall
// just outside. The date with slashes names a day inside the window but is left out because of its
// form.
TEST(ScoreWindow, ThirtyDaysEndingOnTheDay) {
  std::vector<Trade> trades;
  for (const char* key : {"2024-03-01", "2024-03-02", "2024-03-31", "2024-04-01", "03/15/2024", "2024-03-15"}) {
    Trade t;
    t.row_index = static_cast<std::int64_t>(trades.size() + 1);
    t.date = key;
    trades.push_back(t);
  }
  std::vector<std::int64_t> rows;
  // The window holds pointers into trades, so the list must stay alive and unchanged while they
  // are read.
  for (const Trade* t : trades_in_window(trade_refs(trades), 2024y / March / 31)) rows.push_back(t->row_index);
  EXPECT_EQ(rows, (std::vector<std::int64_t>{2, 3, 6}));
}

TEST(DisciplineScore, OneSetOfRulesAcrossManyTrades) {
  // Marks of trades read one after another by one set of rules, with accounts, setups and
  // broken rows that change from trade to trade, equal those of a fresh set for each trade.
  const std::vector<Strategy> strategies{strategy("Breakout", {"Trend", "Volume"}), strategy("Fade", {"VWAP"})};
  std::vector<Trade> trades;
  const char* const accounts[] = {"a", "b", "a", "a", "c", "b"};
  const char* const setups[] = {"Breakout", "Breakout", " Fade", "", "Fade", "Breakout "};
  // The index is row % 6, so row 1 takes the second entry of each table and row 6 the first. Every
  // third row falls on 2024-03-01, before the rules of account a start.
  for (std::int64_t row = 1; row <= 12; ++row) {
    Trade t = answered(row, row % 4 == 0 ? "partly" : "yes", row % 3 == 0 ? "2024-03-01" : "2024-03-09");
    t.account = accounts[row % 6];
    t.setup = setups[row % 6];
    if (row % 2 == 0) t.confluences = {"Volume", "Trend", "VWAP"};
    trades.push_back(t);
  }
  auto same = [](const DisciplineMarks& a, const DisciplineMarks& b) {
    return a.answered == b.answered && a.plan == b.plan && a.rules == b.rules && a.clean == b.clean &&
           a.checklist == b.checklist;
  };
  // Broken rows close together, and so far apart that they are looked up one by one.
  // Account b has rules from the start, a from 2024-03-05 (rows on 2024-03-01 do not count),
  // c none.
  const std::pair<std::set<std::int64_t>, std::vector<std::int8_t>> cases[] = {
      {{2, 5, 9}, {1, 0, -1, -1, 0, -1, 1, 1, -1, -1, 1, -1}},
      {{5, std::int64_t{1} << 40}, {1, 1, -1, -1, 0, -1, 1, 1, -1, -1, 1, -1}},
  };
  // In the expected marks 1 is kept, 0 is broken and -1 is not counted. Row 9 is listed as broken
  // in the first case but still gets -1, as it belongs to account a on 2024-03-01.
  for (const auto& [broken, expected] : cases) {
    RuleViolationIndex index;
    index.rules_since = {{"a", "2024-03-05"}, {"b", "0000-01-01"}};
    index.violated_rows = broken;
    std::vector<DisciplineMarks> fresh;
    // A new object for each trade has seen no other trade, which makes its marks the reference for
    // the shared one.
    for (const Trade& t : trades) fresh.push_back(DisciplineRules(strategies, index).marks(t));
    // Enough rounds that the broken rows are looked up both ways.
    const DisciplineRules shared(strategies, index);
    for (int round = 0; round < 1000; ++round)
      for (std::size_t i = 0; i < trades.size(); ++i)
        ASSERT_TRUE(same(shared.marks(trades[i]), fresh[i])) << round << " " << i;
    std::vector<std::int8_t> rules;
    // The fresh marks are enough here, because the loop above has already shown the shared ones to
    // be equal.
    for (const DisciplineMarks& m : fresh) rules.push_back(m.rules);
    EXPECT_EQ(rules, expected);
  }
}
