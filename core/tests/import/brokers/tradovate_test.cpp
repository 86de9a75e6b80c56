/*
 * Checks the Tradovate performance format, in which a row pairs one buy fill with one sell fill
 * and pairs that overlap are merged into one trade. Most tests parse a small table and compare the
 * trades, covering direction, grouping, average prices, tickets and refused rows. The others send
 * the same kind of file through a preview on an in-memory workspace, to see what becomes of
 * tickets, duplicates and the commission prompt after parsing.
 */
#include <gtest/gtest.h>

#include "core/import/brokers/formats.h"
#include "core/json.h"
#include "testing/import_files.h"

namespace quillmark::core::import {
namespace {

// The reference points into the parse, so callers keep the parse in a variable for as long as they
// use the trades.
const std::vector<Trade>& trades_of(const BrokerParse& parse) { return std::get<std::vector<Trade>>(parse.records); }

// Puts the header in front of the given rows, so the first of them is labelled "Row 2".
BrokerParse parse_rows(std::string_view rows) {
  return tradovate_format().parse(fixtures::import_table(
      "symbol,buyFillId,sellFillId,qty,buyPrice,sellPrice,pnl,boughtTimestamp,soldTimestamp\n" + std::string(rows)));
}

TEST(TradovatePerformance, OverlappingPairsAreOnePosition) {
  auto table = fixtures::import_table(fixtures::fixture_text("brokers/tradovate-performance.csv"));
  EXPECT_EQ(tradovate_format().detect(table), 1.0f);
  auto parse = tradovate_format().parse(table);
  EXPECT_TRUE(parse.warnings.empty());
  EXPECT_TRUE(std::holds_alternative<ZoneUnstated>(parse.zone));
  const auto& trades = trades_of(parse);
  ASSERT_EQ(trades.size(), 1u);
  const Trade& t = trades[0];
  EXPECT_EQ(t.qty, 2);
  // Equal quantities give plain means: (17000 + 17005) / 2 = 17002.5 on entry and (17010 + 17020)
  // / 2 = 17015 on exit. The profits add up, 20 + 30 = 50.
  EXPECT_EQ(t.entry, 17002.5);
  EXPECT_EQ(t.exit, 17015);
  EXPECT_EQ(t.gross_pnl, 50);
  // The file's profit counts as gross, so the net figure stays empty at this stage.
  EXPECT_FALSE(t.net_pnl);
  EXPECT_EQ(t.side, "Long");
  EXPECT_EQ(t.date, "2024-03-04 09:30:00");
  EXPECT_EQ(t.entry_time, "2024-03-04 09:30:00");
  EXPECT_EQ(t.exit_time, "2024-03-04 09:40:00");
  // The ticket joins 100 and 103, the two ends of the position's run of fill ids.
  EXPECT_EQ(t.ticket, "tradovate:100:103");
  EXPECT_EQ(t.symbol, "MNQ");
  EXPECT_EQ(t.symbol_raw, "MNQH4");
  EXPECT_EQ(t.currency, "USD");
  EXPECT_EQ(t.pnl_source, "tradovate-gross");
  // Compared as text, so member order and number form count too: ids stay strings, while
  // quantities and prices are written as decimals. The two pairs overlap from 09:31 to 09:35,
  // which is what joins them.
  EXPECT_EQ(json::to_string(t.fills.get()),
            R"([{"buyFillId":"100","sellFillId":"101","qty":1.0,"entry":17000.0,"exit":17010.0,"pnl":20.0,)"
            R"("opened":"2024-03-04 09:30:00","closed":"2024-03-04 09:35:00"},)"
            R"({"buyFillId":"102","sellFillId":"103","qty":1.0,"entry":17005.0,"exit":17020.0,"pnl":30.0,)"
            R"("opened":"2024-03-04 09:31:00","closed":"2024-03-04 09:40:00"}])");
}

TEST(TradovatePerformance, DirectionAndPositions) {
  struct Case {
    std::string name, rows;
    std::vector<std::tuple<std::string, double, double, double>> trades;  // side, qty, entry, exit
  };
  // The earlier side gives the direction; within the same second the fill ids decide, and equal
  // ids count as long. A short enters at its sell price. Where one pair closes in the second
  // another opens, ids decide again: buy 4 comes before sell 5, so the position never went flat
  // and both pairs average to 101 and 102. Pairs of opposite direction stay apart even when their
  // times overlap. The last case weights by quantity, (1 + 2 x 1.0000001) / 3, which rounds to
  // exactly 1.
  const Case cases[] = {
      {"bought first is long", "ES,1,2,1,100,101,50,03/04/2024 09:30:00,03/04/2024 09:31:00\n",
       {{"Long", 1, 100, 101}}},
      {"sold first is short", "ES,1,2,1,100,101,-50,03/04/2024 09:31:00,03/04/2024 09:30:00\n",
       {{"Short", 1, 101, 100}}},
      {"same second, buy id not greater", "ES,2,2,1,100,101,50,03/04/2024 09:30:00,03/04/2024 09:30:00\n",
       {{"Long", 1, 100, 101}}},
      {"same second, buy id greater", "ES,3,2,1,100,101,-50,03/04/2024 09:30:00,03/04/2024 09:30:00\n",
       {{"Short", 1, 101, 100}}},
      {"a negative quantity", "ES,1,2,-3,100,101,50,03/04/2024 09:30:00,03/04/2024 09:31:00\n",
       {{"Long", 3, 100, 101}}},
      {"one second after the close is the next position",
       "ES,1,2,1,100,101,50,03/04/2024 09:30:00,03/04/2024 09:31:00\n"
       "ES,3,4,1,102,103,50,03/04/2024 09:31:01,03/04/2024 09:32:00\n",
       {{"Long", 1, 100, 101}, {"Long", 1, 102, 103}}},
      {"at the close, by fill id",
       "ES,1,5,1,100,101,50,03/04/2024 09:30:00,03/04/2024 09:31:00\n"
       "ES,4,6,1,102,103,50,03/04/2024 09:31:00,03/04/2024 09:32:00\n",
       {{"Long", 2, 101, 102}}},
      {"long and short apart", "ES,1,2,1,100,101,50,03/04/2024 09:30:00,03/04/2024 09:35:00\n"
                               "ES,4,3,1,102,103,50,03/04/2024 09:33:00,03/04/2024 09:31:00\n",
       {{"Long", 1, 100, 101}, {"Short", 1, 103, 102}}},
      {"means rounded to 6 places", "ES,1,2,1,1,1,0,03/04/2024 09:30:00,03/04/2024 09:35:00\n"
                                    "ES,3,4,2,1.0000001,1,0,03/04/2024 09:31:00,03/04/2024 09:36:00\n",
       {{"Long", 3, 1, 1}}},
  };
  for (const auto& c : cases) {
    auto parse = parse_rows(c.rows);
    EXPECT_TRUE(parse.warnings.empty()) << c.name;
    std::vector<std::tuple<std::string, double, double, double>> got;
    for (const auto& t : trades_of(parse)) got.emplace_back(t.side, *t.qty, *t.entry, *t.exit);
    // Compares the order of the trades as well, and the prices exactly, without a tolerance.
    EXPECT_EQ(got, c.trades) << c.name;
  }
}

TEST(TradovatePerformance, TicketsAndWarnings) {
  // Three good rows, one empty record, then three rows that are each refused for a different gap:
  // an unreadable price, no symbol, and a bought time without a time of day.
  auto parse = parse_rows(
      "ES,A1,B1,1,100,101,50,03/04/2024 09:30:00,03/04/2024 09:31:00\n"
      "ES,A2,B2,1,100,101,50,03/04/2024 10:30:00,03/04/2024 10:31:00\n"
      "ES,x,103,1,100,101,50,03/04/2024 11:30:00,03/04/2024 11:31:00\n"
      ",,,,,,,,\n"
      ",1,2,1,n/a,101,50,03/04/2024 09:30:00,03/04/2024 09:31:00\n"
      ",1,2,1,100,101,50,03/04/2024 09:30:00,03/04/2024 09:31:00\n"
      "ES,1,2,1,100,101,50,03/04/2024,03/04/2024 09:31:00\n");
  const auto& trades = trades_of(parse);
  ASSERT_EQ(trades.size(), 3u);
  // Fill ids in letters read as 0: no shared "tradovate:0:0" ticket.
  EXPECT_EQ(trades[0].ticket, "");
  EXPECT_EQ(trades[1].ticket, "");
  // One readable id is enough for a ticket; the unreadable "x" counts as 0.
  EXPECT_EQ(trades[2].ticket, "tradovate:0:103");
  // The fill itself keeps the id as written, even where the ticket could not use it.
  EXPECT_EQ(json::to_string(trades[0].fills.get().as_array()[0].as_object().at("buyFillId")), R"("A1")");
  // Labels count the rows of the table, so a dropped empty record shifts them below the
  // numbers a spreadsheet shows.
  EXPECT_EQ(parse.warnings, (std::vector<RowWarning>{{"Row 5", "quantity, prices or P&L could not be read"},
                                                     {"Row 6", "symbol or time missing"},
                                                     {"Row 7", "symbol or time missing"}}));

  Database db = fixtures::memory_workspace();
  auto reply = fixtures::preview_reply(
      db, "symbol,buyFillId,sellFillId,qty,buyPrice,sellPrice,pnl,boughtTimestamp,soldTimestamp\n"
          "ES,A1,B1,1,100,101,50,03/04/2024 09:30:00,03/04/2024 09:31:00\n"
          "ES,A2,B2,1,100,101,50,03/04/2024 10:30:00,03/04/2024 10:31:00\n");
  ASSERT_TRUE(std::holds_alternative<boost::json::object>(reply)) << std::get<std::string>(reply);
  // Two trades with empty tickets must stay two rows, neither taken for a duplicate of the other.
  EXPECT_EQ(std::get<boost::json::object>(reply).at("rowCount").as_int64(), 2);
  EXPECT_EQ(std::get<boost::json::object>(reply).at("duplicateCount").as_int64(), 0);
}

TEST(TradovatePerformance, PreviewAsksForTheCommissionOfItsRoot) {
  Database db = fixtures::memory_workspace();
  auto reply = fixtures::preview_reply(db, fixtures::fixture_text("brokers/tradovate-performance.csv"));
  ASSERT_TRUE(std::holds_alternative<boost::json::object>(reply)) << std::get<std::string>(reply);
  const auto& v = std::get<boost::json::object>(reply);
  ASSERT_EQ(v.at("rowCount").as_int64(), 1);
  const auto& trade = v.at("trades").as_array()[0].as_object();
  // The parser's "tradovate-gross" gains ":none" in the preview, as this new workspace holds no
  // commission rate.
  EXPECT_EQ(trade.at("pnlSource"), "tradovate-gross:none");
  EXPECT_EQ(trade.at("ticket"), "tradovate:100:103");
  EXPECT_EQ(trade.at("fills").as_array().size(), 2u);
  // The prompt asks by root, MNQ, and not by the contract MNQH4 that the file names.
  EXPECT_EQ(json::to_string(v.at("commissionPrompt").as_object().at("roots")), R"([["MNQ",null]])");
}

}  // namespace
}  // namespace quillmark::core::import
