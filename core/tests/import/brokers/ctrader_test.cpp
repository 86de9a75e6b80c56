/*
 * Checks how cTrader deal rows become trades, first on the reader's own result and then on the
 * preview reply built from the same file. CSV text becomes a table, the reader turns it into
 * trades, row warnings, an optional file total and a zone, and the preview carries these into
 * JSON. The two fixture files cover complete statements, and the last test isolates single row
 * rules with small inline tables.
 */
#include <gtest/gtest.h>

#include "core/import/brokers/formats.h"
#include "testing/import_files.h"
#include "testing/workspace.h"

namespace quillmark::core::import {
namespace {

// Throws std::bad_variant_access if the reader returned another kind of record. The reference
// points into the parse, which must therefore outlive it.
const std::vector<Trade>& trades_of(const BrokerParse& parse) { return std::get<std::vector<Trade>>(parse.records); }

// The table is a temporary destroyed at the end of this statement, so the returned parse has to
// own its texts.
BrokerParse parse_csv(std::string_view csv) { return ctrader_format().parse(fixtures::import_table(csv)); }

TEST(CTraderStatement, MergesPartialClosesAndKeepsTheTotal) {
  auto parse = parse_csv(fixtures::fixture_text("brokers/ctrader-statement.csv"));
  EXPECT_TRUE(parse.warnings.empty());
  // The statement's own total, kept apart from the trades; here it equals the net of the one
  // merged trade.
  EXPECT_EQ(parse.file_total, 7.78);
  EXPECT_TRUE(std::holds_alternative<ZoneFixed>(parse.zone));
  auto trades = trades_of(parse);
  ASSERT_EQ(trades.size(), 1u);
  const Trade& t = trades[0];
  EXPECT_EQ(t.date, "2024-03-15 09:30:05");
  EXPECT_EQ(t.entry_time, "2024-03-15 09:30:05");
  EXPECT_EQ(t.exit_time, "2024-03-15 10:15:00");
  EXPECT_EQ(t.qty, 2);
  EXPECT_EQ(t.entry, 100);
  EXPECT_EQ(t.exit, 105);
  EXPECT_EQ(t.net_pnl, 7.78);
  // The amounts agree with each other: 11.03 gross - 2 commission - 1.25 swap = 7.78 net.
  // Commission is held as a positive cost, while swap keeps its sign.
  EXPECT_EQ(t.gross_pnl, 11.03);
  EXPECT_EQ(t.commission, 2);
  EXPECT_EQ(t.swap, -1.25);  // the first deal has none
  EXPECT_EQ(t.currency, "USD");
  EXPECT_EQ(t.ticket, "ctrader:1001");
  EXPECT_EQ(t.side, "Long");
  EXPECT_EQ(t.pnl_source, "broker-net");
}

TEST(CTraderStatement, PreviewsWithTheStatementsZoneAndTotal) {
  Database db = fixtures::memory_workspace();
  auto reply = fixtures::preview_reply(db, fixtures::fixture_text("brokers/ctrader-statement.csv"));
  // The streamed message is evaluated only when the assertion fails, which is when the variant
  // holds the error text; std::get<std::string> on a good reply would throw.
  ASSERT_TRUE(std::holds_alternative<boost::json::object>(reply)) << std::get<std::string>(reply);
  const auto& v = std::get<boost::json::object>(reply);
  EXPECT_EQ(v.at("format"), "cTrader");
  EXPECT_EQ(v.at("fileTimezone"), "UTC");
  // The reader reports a fixed zone, so the user is not asked for one.
  EXPECT_TRUE(v.at("timezoneQuestion").is_null());
  ASSERT_EQ(v.at("rowCount").as_int64(), 1);
  const auto& trade = v.at("trades").as_array()[0].as_object();
  // to_number accepts any JSON number kind, whereas as_double would throw if a whole value such as
  // 2 were parsed as an integer.
  EXPECT_EQ(trade.at("qty").to_number<double>(), 2);
  EXPECT_EQ(trade.at("exit").to_number<double>(), 105);
  EXPECT_EQ(trade.at("netPnl").to_number<double>(), 7.78);
  EXPECT_EQ(trade.at("currency"), "USD");
  EXPECT_EQ(v.at("brokerTotal").to_number<double>(), 7.78);
  // Ties the two figures together: the broker's 7.78 is matched by the net of the trades in the
  // preview.
  EXPECT_EQ(v.at("totalMatches"), true);
}

TEST(CTraderStatement, ReadsThePlatformsMonthNamesAndDealsWithoutIds) {
  auto parse = parse_csv(fixtures::fixture_text("brokers/ctrader-statement-month-names.csv"));
  // A time written year first is refused.
  ASSERT_EQ(parse.warnings, (std::vector<RowWarning>{{"Row 4", "Opening or closing time could not be read"}}));
  auto trades = trades_of(parse);
  ASSERT_EQ(trades.size(), 2u);
  EXPECT_EQ(trades[0].entry_time, "2026-08-07 21:50:45");
  EXPECT_EQ(trades[0].exit_time, "2026-08-07 22:05:10");
  // The second position closes after midnight, so the date has to come from the closing cell and
  // not from the opening one.
  EXPECT_EQ(trades[1].exit_time, "2026-08-08 00:10:00");
  for (const auto& t : trades) {
    EXPECT_EQ(t.symbol, "EURUSD");
    // The broker's spelling is kept beside the cleaned symbol, which loses the _SB suffix.
    EXPECT_EQ(t.symbol_raw, "EURUSD_SB");
    EXPECT_EQ(t.side, "Short");
    EXPECT_EQ(t.currency, "EUR");
    EXPECT_EQ(t.ticket, "");  // no shared "ctrader:" that would make the second a duplicate
  }
  EXPECT_FALSE(trades[0].gross_pnl);  // no Gross EUR column

  Database db = fixtures::memory_workspace();
  auto reply = fixtures::preview_reply(db, fixtures::fixture_text("brokers/ctrader-statement-month-names.csv"));
  ASSERT_TRUE(std::holds_alternative<boost::json::object>(reply)) << std::get<std::string>(reply);
  const auto& v = std::get<boost::json::object>(reply);
  EXPECT_EQ(v.at("rowCount").as_int64(), 2);
  // With no ids, the two trades must still count as separate ones, both as certain and as possible
  // duplicates.
  EXPECT_EQ(v.at("duplicateCount").as_int64(), 0);
  EXPECT_EQ(v.at("possibleDuplicateCount").as_int64(), 0);
}

TEST(CTraderStatement, RowRules) {
  // The header counts as row 1, so the first line of a case is reported as Row 2. Net USD is the
  // last column, the one the totals rows below fill.
  const std::string header =
      "ID,Symbol,Opening Direction,Opening Time,Closing Direction,Closing Time,Entry Price,Closing Price,"
      "Closing Quantity,Swap,Commission,Net USD\n";
  struct Case {
    std::string name, rows;
    std::vector<RowWarning> warnings;
    std::size_t trades;
    std::optional<double> total;
  };
  // Dates are day first, so 02/13/2024 would need a month 13 and is refused. A totals row is known
  // by its word in any letter case, and the cases place it in the first, second and eleventh
  // columns; it yields neither a trade nor a warning. The last such row decides: a total of 5
  // followed by a totals row with an empty net leaves no total.
  const Case cases[] = {
      {"directions in any case", "1,ES,BUY,01/02/2024 10:00:00,x,01/02/2024 11:00:00,1,2,1,,,1\n"
                                 "2,ES,sell,01/02/2024 10:00:00,x,01/02/2024 11:00:00,1,2,1,,,1\n",
       {}, 2, std::nullopt},
      {"no direction", "1,ES,Long,01/02/2024 10:00:00,x,01/02/2024 11:00:00,1,2,1,,,1\n",
       {{"Row 2", "No opening direction"}}, 0, std::nullopt},
      {"month first does not read", "1,ES,Buy,02/13/2024 10:00:00,x,02/13/2024 11:00:00,1,2,1,,,1\n",
       {{"Row 2", "Opening or closing time could not be read"}}, 0, std::nullopt},
      {"a fraction that is not digits stays",
       "1,ES,Buy,01/02/2024 10:00:00.1x,x,01/02/2024 11:00:00,1,2,1,,,1\n",
       {{"Row 2", "Opening or closing time could not be read"}}, 0, std::nullopt},
      {"unreadable net", "1,ES,Buy,01/02/2024 10:00:00,x,01/02/2024 11:00:00,1,2,1,,,n/a\n",
       {{"Row 2", "Quantity, prices or net P&L could not be read"}}, 0, std::nullopt},
      {"different entry prices stay apart", "1,ES,Buy,01/02/2024 10:00:00,x,01/02/2024 11:00:00,1,2,1,,,1\n"
                                            "2,ES,Buy,01/02/2024 10:00:00,x,01/02/2024 11:00:00,1.5,2,1,,,1\n",
       {}, 2, std::nullopt},
      {"a later totals row replaces the total", ",TOTALS,,,,,,,,,,5\n,,,,,,,,,,totals,\n", {}, 0, std::nullopt},
      {"a totals row", "Totals\n", {}, 0, std::nullopt},
      {"totals in capitals", ",,,,,,,,,,TOTALS,12.5\n", {}, 0, 12.5},
  };
  for (const auto& c : cases) {
    auto parse = parse_csv(header + c.rows);
    EXPECT_EQ(parse.warnings, c.warnings) << c.name;
    EXPECT_EQ(trades_of(parse).size(), c.trades) << c.name;
    EXPECT_EQ(parse.file_total, c.total) << c.name;
  }
}

}  // namespace
}  // namespace quillmark::core::import
