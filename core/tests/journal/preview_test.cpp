// The journal card's live preview: the grade of the answers typed so far and the record of
// earlier trades of the same symbol, side and strategy.
#include "core/journal/preview.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>

#include "core/json.h"

namespace quillmark::core::journal {
namespace {

namespace bj = boost::json;

// Builds a long ES trade whose date and entry_time hold the same text. The date has to be copied
// from entry before entry is moved into entry_time; in the other order it would take whatever the
// move left behind.
Trade es(std::int64_t row, std::string entry, std::optional<double> pnl, std::string setup = "Breakout",
         std::string account = "A") {
  Trade t;
  t.row_index = row;
  t.symbol = "ES";
  t.side = "Long";
  t.setup = std::move(setup);
  t.account = std::move(account);
  t.net_pnl = pnl;
  t.date = entry;
  t.entry_time = std::move(entry);
  return t;
}

// `earlier` trades before the one being journalled (row 1000, the last of the list).
std::vector<Trade> history(int earlier) {
  std::vector<Trade> out;
  // Rows count up from 1 and entry times rise with them, five a day one minute apart: i = 7 is row
  // 8 at 2024-03-02 10:02:00. Trades with i divisible by 3 lose 10 and the others win 20, so
  // history(5) holds two losses and three wins, 60 - 20 = 40.
  for (int i = 0; i < earlier; ++i)
    out.push_back(es(i + 1, "2024-03-0" + std::to_string(1 + i / 5) + " 10:0" + std::to_string(i % 5) + ":00",
                     i % 3 == 0 ? -10.0 : 20.0));
  // The journalled trade has no P&L and enters after the earlier ones for the small counts used
  // here, so it can't add to its own record.
  out.push_back(es(1000, "2024-03-09 10:00:00", std::nullopt));
  return out;
}

PreviewAnswers answers(std::string_view setup = "Breakout", std::string_view account = "all", std::int64_t row = 1000) {
  return {.account_id = account, .row_index = row, .setup = setup, .plan = "yes", .mindset = "calm",
          .mistakes = 0, .mindset_on = true};
}

// Serialises just the "similar" member, so an absent record shows up as the plain text null and a
// present one can be compared whole, member order included.
std::string similar(const std::vector<Trade>& trades, const PreviewAnswers& a = answers()) {
  return json::to_string(build_journal_preview(trades, a).at("similar"));
}

TEST(JournalPreview, NeedsFiveEarlierTradesAndShowsTheLatestTen) {
  EXPECT_EQ(similar(history(4)), "null");
  EXPECT_EQ(similar(history(5)),
            R"({"count":5,"wins":3,"losses":2,"breakeven":0,"pnl":40.0,"symbol":"ES","side":"Long","setup":"Breakout"})");
  // Fourteen: the ten most recent (rows 5 to 14): losses at rows 7, 10, 13.
  auto trades = history(14);
  // With row 10 at zero, rows 5 to 14 hold losses at 7 and 13 and seven wins: 7 * 20 - 2 * 10 =
  // 120. A zero result counts as neither a win nor a loss.
  trades[9].net_pnl = 0;  // row 10 breaks even
  EXPECT_EQ(similar(trades),
            R"({"count":10,"wins":7,"losses":2,"breakeven":1,"pnl":120.0,"symbol":"ES","side":"Long","setup":"Breakout"})");
}

TEST(JournalPreview, WhatCountsAsSimilar) {
  // Four earlier trades are one short of the five needed, so the single trade passed to `with`
  // decides the outcome: a record appears if it counts as similar, and null stays if it doesn't.
  auto base = history(4);
  auto with = [&](Trade t) {
    auto trades = base;
    trades.push_back(std::move(t));
    // Restores row order after the push, so a row 50 trade lands before the journalled row 1000
    // and a row 1500 trade after it.
    std::stable_sort(trades.begin(), trades.end(), [](const Trade& a, const Trade& b) { return a.row_index < b.row_index; });
    return similar(trades) != "null";
  };
  EXPECT_TRUE(with(es(50, "2024-03-08 10:00:00", 5)));
  Trade lower = es(50, "2024-03-08 10:00:00", 5);
  // Symbols match regardless of case and surrounding space, but the contract name ESM4 is not
  // taken as ES.
  lower.symbol = "es ";
  EXPECT_TRUE(with(lower));
  lower.symbol = "ESM4";
  EXPECT_FALSE(with(lower));
  // The setup is trimmed before comparing but keeps its case, unlike the symbol.
  EXPECT_FALSE(with(es(50, "2024-03-08 10:00:00", 5, "breakout")));
  EXPECT_TRUE(with(es(50, "2024-03-08 10:00:00", 5, " Breakout ")));
  Trade sold = es(50, "2024-03-08 10:00:00", 5);
  sold.side = "Sell";
  EXPECT_FALSE(with(sold));
  // Sides are compared by meaning, not by text: "B" counts as Long.
  sold.side = "B";
  EXPECT_TRUE(with(sold));
  EXPECT_FALSE(with(es(50, "2024-03-09 10:00:01", 5)));         // later
  EXPECT_FALSE(with(es(1500, "2024-03-09T10:00:00", 5)));       // same time, higher row
  // The T form and the space form name the same moment, so the lower row decides. Compared as
  // plain text, T sorts after a space and this trade would wrongly be later.
  EXPECT_TRUE(with(es(999, "2024-03-09T10:00:00", 5)));         // same time, lower row
  EXPECT_FALSE(with(es(50, "2024-03-08 10:00:00", std::nullopt)));  // no P&L
  EXPECT_TRUE(with(es(50, "2024-03-08 10:00:00", 5, "Breakout", "B")));

  // The account argument decides, not the journalled trade's own account.
  auto mixed = history(5);
  // Five earlier trades in B and the journalled one in A: asking for B finds five, asking for A
  // finds none.
  for (auto& t : mixed) t.account = "B";
  mixed.back().account = "A";
  EXPECT_NE(similar(mixed, answers("Breakout", "B")), "null");
  EXPECT_EQ(similar(mixed, answers("Breakout", "A")), "null");
}

TEST(JournalPreview, NoSimilarRecordWithoutSetupSideOrTrade) {
  // Six earlier trades are enough for a record, so each null below comes from the argument or side
  // being tested, not from too few trades.
  auto trades = history(6);
  EXPECT_EQ(similar(trades, answers("  ")), "null");
  EXPECT_EQ(similar(trades, answers("Breakout", "all", 999)), "null");
  EXPECT_EQ(similar(trades, answers("Breakout", "all", 0)), "null");
  trades.back().side = "flat";
  EXPECT_EQ(similar(trades), "null");
  // The setup argument is trimmed and shown as such.
  trades.back().side = "Long";
  EXPECT_NE(similar(trades, answers(" Breakout")).find(R"("setup":"Breakout")"), std::string::npos);
}

TEST(JournalPreview, GradeComesFromTheAnswersAlone) {
  // history(2) is too short for a similar record, which keeps the grade independent of past
  // trades.
  auto grade = [](std::string_view plan, std::string_view mindset, std::size_t mistakes, std::int64_t row) {
    PreviewAnswers a = answers();
    a.plan = plan;
    a.mindset = mindset;
    a.mistakes = mistakes;
    a.row_index = row;
    return json::to_string(build_journal_preview(history(2), a).at("grade"));
  };
  EXPECT_EQ(grade("yes", "calm", 0, 1000), R"({"level":5,"score":100,"provisional":false,"hint":"Clean execution"})");
  EXPECT_EQ(grade("", "calm", 0, 1000),
            R"({"level":null,"score":null,"provisional":true,"hint":"Answer the plan question to see it"})");
  // Row 77 is not in the list; the answers are still graded and just the similar record is
  // missing.
  EXPECT_EQ(json::to_string(build_journal_preview(history(2), answers("Breakout", "all", 77))),
            R"({"grade":{"level":5,"score":100,"provisional":false,"hint":"Clean execution"},"similar":null})");
  EXPECT_EQ(grade("partly", "hesitant", 1, 1000),
            R"({"level":2,"score":50,"provisional":false,"hint":"Following your plan fully lifts it"})");
}

TEST(JournalPreview, SumsToTheCent) {
  auto trades = history(5);
  // In binary, 0.1 + 0.2 gives 0.30000000000000004. The comma in the searched text matters, since
  // it rules out such a longer number that also starts with 0.3.
  for (std::size_t i = 0; i < 5; ++i) trades[i].net_pnl = i == 0 ? 0.1 : i == 1 ? 0.2 : 0.0;
  EXPECT_NE(similar(trades).find(R"("pnl":0.3,)"), std::string::npos) << similar(trades);
}

TEST(JournalPreview, FindSimilarTradesKeepsListOrderWithPnl) {
  auto trades = history(3);
  std::swap(trades[0], trades[2]);  // rows 3, 2, 1 in the list
  // The lookup itself has no five-trade minimum: three matches come back, in the order of the list
  // rather than by time or row.
  auto found = find_similar_trades(trades, trades.back(), "all", "Long", "Breakout");
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].trade->row_index, 3);
  EXPECT_EQ(found[0].pnl, 20.0);
  EXPECT_EQ(found[2].trade->row_index, 1);
  EXPECT_EQ(found[2].pnl, -10.0);
}

}  // namespace
}  // namespace quillmark::core::journal
