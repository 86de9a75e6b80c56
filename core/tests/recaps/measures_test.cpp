// The measures the recap stories are made of: the trades of a span and their order, the
// listed and the best trade, clean trades, the net result's colour and quick re-entries.
#include "core/recaps/measures.h"

#include <gtest/gtest.h>

#include "core/trade_measures.h"
#include "story_fixtures.h"

namespace quillmark::core::recaps {
namespace {

using testing::journalled;
using testing::json_is;
using testing::refs;
using testing::trade;
using testing::ymd;

std::vector<std::int64_t> rows(const TradeRefs& list) {
  std::vector<std::int64_t> out;
  for (const Trade* t : list) out.push_back(t->row_index);
  return out;
}

TEST(QuickReentries, CountsAnEntryFrom59SecondsBeforeToFiveWholeMinutesAfterALoss) {
  struct Case {
    const char* entry;
    std::size_t want;
  };
  for (const Case& c : {Case{"2024-03-05 10:05:59", 1}, Case{"2024-03-05 10:06:00", 0},
                        Case{"2024-03-05 09:59:01", 1}, Case{"2024-03-05 09:59:00", 0},
                        Case{"2024-03-05T10:03:30", 1}, Case{"2024-03-05 10:03:30.500", 0}}) {
    // (An open time with a fraction of a second has no time of day to enter at.)
    std::vector<Trade> trades = {trade(1, "2024-03-05 09:50:00", -10), trade(2, c.entry, 5)};
    trades[0].exit_time = " 2024-03-05 10:00:00 ";
    EXPECT_EQ(quick_reentries(refs(trades)), c.want) << c.entry;
  }
  // A close with a fraction: 5 minutes 59.5 seconds later is still 5 whole minutes.
  std::vector<Trade> trades = {trade(1, "2024-03-05 09:50:00", -10), trade(2, "2024-03-05 10:06:00", 5)};
  trades[0].exit_time = "2024-03-05 10:00:00.500";
  EXPECT_EQ(quick_reentries(refs(trades)), 1u);
}

TEST(QuickReentries, PairsEachLossOnlyWithTheTradeRightAfterIt) {
  // L1 and L2 are losses, each next trade entered a minute after the close before it; the
  // list is out of time order and is sorted first.
  std::vector<Trade> trades = {trade(3, "2024-03-05 10:04:00", 20), trade(1, "2024-03-05 10:00:00", -5),
                               trade(2, "2024-03-05 10:02:00", -5)};
  trades[1].exit_time = "2024-03-05 10:01:00";
  trades[2].exit_time = "2024-03-05 10:03:00";
  EXPECT_EQ(quick_reentries(refs(trades)), 2u);

  // A late next trade ends the loss's chance; a winner's close never counts.
  std::vector<Trade> split = {trade(1, "2024-03-05 10:00:00", -5), trade(2, "2024-03-05 10:10:00", 5),
                              trade(3, "2024-03-05 10:11:00", 5)};
  EXPECT_EQ(quick_reentries(refs(split)), 0u);
}

TEST(QuickReentries, MeasuresFromTheOpenTimeWithoutAnExitAndNeedsATimeOfDayToEnter) {
  // No exit time (or one too short to hold a time): the loss's own open time.
  std::vector<Trade> trades = {trade(1, "2024-03-05 10:00:00", -5), trade(2, "2024-03-05 10:05:00", 5)};
  EXPECT_EQ(quick_reentries(refs(trades)), 1u);
  trades[0].exit_time = "10:01";
  EXPECT_EQ(quick_reentries(refs(trades)), 1u);
  trades[0].exit_time = "2024-03-05 09:00:00";  // a recorded close is used as given
  EXPECT_EQ(quick_reentries(refs(trades)), 0u);

  // A next trade with a bare date never counts, even right at the loss's close.
  std::vector<Trade> dateless = {trade(1, "2024-03-04 23:58:00", -5), trade(2, "2024-03-05", 5)};
  dateless[0].exit_time = "2024-03-05 00:00:00";
  EXPECT_EQ(quick_reentries(refs(dateless)), 0u);
  EXPECT_EQ(quick_reentries(refs({trade(1, "2024-03-05 10:00:00", -5)})), 0u);
}

TEST(CombinedOutcome, WholeCentsAgainstTheSmallestBand) {
  struct Case {
    double pnl;
    const char* want;
  };
  std::vector<Trade> trades = {trade(1, "2024-03-05", 1), trade(2, "2024-03-05", 1)};
  trades[0].breakeven_band_cents = 500;
  trades[1].breakeven_band_cents = 900;
  for (const Case& c : {Case{4.99, "breakeven"}, Case{-5.00, "breakeven"}, Case{5.01, "win"}, Case{-5.01, "loss"}})
    EXPECT_EQ(outcome_label(combined_outcome(refs(trades), c.pnl)), c.want) << c.pnl;

  trades[1].breakeven_band_cents.reset();  // a trade without a band makes the band 0
  EXPECT_EQ(combined_outcome(refs(trades), 0.01), Outcome::Win);
  EXPECT_EQ(combined_outcome({}, 0.0), Outcome::Breakeven);
  EXPECT_EQ(combined_outcome({}, -0.004), Outcome::Breakeven);  // rounds to 0 cents
  EXPECT_EQ(combined_outcome({}, std::nan("")), Outcome::Breakeven);
  EXPECT_EQ(combined_outcome({}, -1e300), Outcome::Loss);
}

TEST(CleanTrades, CountsJournalledTradesWithThePlanFollowedAndNoMistakes) {
  auto counts = [](const std::vector<Trade>& trades) { return clean_counts_to_json(clean_trades(refs(trades))); };
  std::vector<Trade> three = {journalled(1, "2024-03-05", 1, "yes"), journalled(2, "2024-03-05", 1, "yes"),
                              journalled(3, "2024-03-05", 1, "no"), trade(4, "2024-03-05", 1)};
  EXPECT_TRUE(json_is(counts(three), R"({"clean":2,"journalled":3,"rate":67})"));

  std::vector<Trade> eight;
  for (int i = 0; i < 8; ++i) eight.push_back(journalled(i, "2024-03-05", 1, i == 0 ? "yes" : "partly"));
  EXPECT_TRUE(json_is(counts(eight), R"({"clean":1,"journalled":8,"rate":13})"));  // 12.5 rounds up
  EXPECT_TRUE(json_is(counts({trade(1, "2024-03-05", 1)}), R"({"clean":0,"journalled":0,"rate":null})"));

  Trade partly = journalled(1, "2024-03-05", 1, "partly");
  partly.risk_followed = true;  // the older flag never overrides an answer
  Trade older = trade(2, "2024-03-05", 1);
  older.risk_followed = true;  // no plan answer: the older flag decides
  Trade tagged = journalled(3, "2024-03-05", 1, "yes");
  tagged.mistakes = {"moved-stop"};
  EXPECT_TRUE(json_is(counts({partly, older, tagged}), R"({"clean":1,"journalled":3,"rate":33})"));
}

TEST(BestTrade, TheFirstOfTheHighestWinningPnl) {
  std::vector<Trade> trades = {trade(1, "2024-03-05 09:30:00", 120), trade(2, "2024-03-05 10:00:00", 120),
                               trade(3, "2024-03-05 11:00:00", -300), trade(4, "2024-03-05 12:00:00", std::nullopt)};
  trades[0].symbol = "MNQZ4";
  trades[0].side = "Sell Short";
  trades[0].qty = 2;
  trades[0].entry = 18000.25;
  trades[0].exit_time = "2024-03-05 09:41:10";
  trades[0].plan_followed = "yes";
  EXPECT_TRUE(json_is(best_trade(refs(trades)),
                      R"({"rowIndex":1,"date":"2024-03-05","time":"09:30","symbol":"MNQZ4","side":"Short",)"
                      R"("pnl":120.0,"qty":2.0,"sizeUnit":"contract","entry":18000.25,"exit":null,)"
                      R"("exitTime":"09:41","level":4})"));
  trades[1].net_pnl = 120.004;  // rounds to the same cent but is strictly greater
  EXPECT_EQ(best_trade(refs(trades)).at("rowIndex"), 2);
  EXPECT_TRUE(best_trade(refs({trade(1, "2024-03-05", -1)})).is_null());

  trades[1].symbol = "AAPL";
  trades[1].qty = std::numeric_limits<double>::infinity();
  auto second = best_trade(refs(trades));
  EXPECT_TRUE(second.at("sizeUnit").is_null());
  EXPECT_TRUE(second.at("qty").is_null());
}

TEST(TradeListItem, ListsTheDayClockAndLevelOfAJournalledTrade) {
  Trade t = journalled(7, "2024-03-04 19:00:00", -12.345, "yes");  // no mindset: 15 points
  t.day = "2024-03-05";
  t.symbol = "EURUSD";
  t.side = "B";
  EXPECT_TRUE(json_is(trade_list_item(t), R"({"rowIndex":7,"date":"2024-03-05","time":"19:00","symbol":"EURUSD",)"
                                          R"("side":"Long","pnl":-12.35,"outcome":"loss","level":4})"));
  Trade bare = trade(8, "2024-03-05", std::nullopt);
  bare.risk_followed = std::nullopt;
  EXPECT_TRUE(json_is(trade_list_item(bare), R"({"rowIndex":8,"date":"2024-03-05","time":"","symbol":"",)"
                                             R"("side":"","pnl":null,"outcome":null,"level":null})"));
}

TEST(ClockText, TakesBytes11To15OnlyAtCharacterBoundaries) {
  EXPECT_EQ(clock_text("2024-03-05 09:30:00"), "09:30");
  EXPECT_EQ(clock_text("2024-03-05T09:30"), "09:30");
  EXPECT_EQ(clock_text("2024-03-05 9:30"), "");  // 15 bytes
  EXPECT_EQ(clock_text("2024-03-05\u00e909:30"), "");  // byte 11 inside "é"
  EXPECT_EQ(clock_text("2024-03-05 09:3\u00e9"), "");  // byte 16 inside "é"
}

TEST(TradesInSpan, KeepsTheSpansDaysAndOrdersByTheStoredOpenTime) {
  std::vector<Trade> trades = {trade(1, "2024-03-05T09:30", 1), trade(2, "2024-03-05 10:00", 1),
                               trade(3, "2024-03-04 19:00:00", 1), trade(4, "2024-03-06 08:00:00", 1),
                               trade(5, "2024-03-05 10:00", 1), trade(6, "2024-3-5 11:00", 1)};
  trades[2].day = "2024-03-05";  // a trading day that began the evening before
  trades[3].entry_time = "2024-03-05 07:00:00";  // the day of the entry time, not of the date
  trades[3].day = "";
  EXPECT_EQ(rows(trades_in_span(refs(trades), ymd(2024, 3, 5), ymd(2024, 3, 5))),
            (std::vector<std::int64_t>{3, 4, 2, 5, 1}));  // " " sorts before "T"; equal texts by row
  EXPECT_EQ(rows(trades_in_span(std::span<const Trade>(trades), ymd(2024, 3, 6), ymd(2024, 3, 31))),
            (std::vector<std::int64_t>{}));

  // The time order of the stories' re-entries reads "T" as a space.
  EXPECT_TRUE(compare_trades_by_time(trades[0], trades[1]));
}

}  // namespace
}  // namespace quillmark::core::recaps
