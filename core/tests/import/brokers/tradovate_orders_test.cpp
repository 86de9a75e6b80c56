/*
 * Checks how the Tradovate orders format turns a table of orders into fills, and when those fills
 * carry a stop and a target. The tests build a table from CSV text and hand it straight to detect
 * and parse; the last one sends the text through a preview, where the fills come back joined into
 * a trade. Two tests rename the Timestamp column of the same fixture, which takes away the placing
 * times that stops and targets depend on.
 */
#include <gtest/gtest.h>

#include "core/import/brokers/formats.h"
#include "testing/import_files.h"

namespace quillmark::core::import {
namespace {

// std::get throws when the parse holds another kind of record, so a wrong kind fails the test. The
// reference points into the parse, which must outlive it.
const std::vector<Fill>& fills_of(const BrokerParse& parse) { return std::get<std::vector<Fill>>(parse.records); }

TEST(TradovateOrders, FilledOrdersWithTheirBrackets) {
  auto table = fixtures::import_table(fixtures::fixture_text("brokers/tradovate-orders.csv"));
  EXPECT_EQ(tradovate_orders_format().detect(table), 1.0f);
  auto parse = tradovate_orders_format().parse(table);
  // Labels count the header as row 1, so the first order is "Row 2".
  EXPECT_EQ(parse.warnings, (std::vector<RowWarning>{{"Row 3", "Order not filled (Canceled)"},
                                                     {"Row 6", "Order not filled (Canceled)"},
                                                     {"Row 7", "No buy or sell"}}));
  EXPECT_TRUE(std::holds_alternative<ZoneUnstated>(parse.zone));
  auto fills = fills_of(parse);
  ASSERT_EQ(fills.size(), 3u);  // the order cancelled after filling 1 gives no fill
  EXPECT_EQ(fills[0].id, "501");
  EXPECT_EQ(fills[0].time, "2024-03-04 09:30:00");
  EXPECT_EQ(fills[0].symbol, "MNQH4");
  EXPECT_EQ(fills[0].price, 17000);
  // The stop and the target lie on either side of the 17000 fill price, 20 points below and 40
  // above.
  EXPECT_EQ(fills[0].stop, 16980);
  EXPECT_EQ(fills[0].target, 17040);
  // The second position is still open at the end of the file: no stop, though a stop was placed.
  EXPECT_EQ(fills[2].label, "Row 5");
  EXPECT_FALSE(fills[2].stop);
  EXPECT_FALSE(fills[2].target);
}

TEST(TradovateOrders, WithoutPlacingTimesNoFillGetsAStopOrTarget) {
  std::string csv = fixtures::fixture_text("brokers/tradovate-orders.csv");
  // 9 is the length of "Timestamp". Only its first occurrence changes, and the rows under it stay
  // as they are.
  csv.replace(csv.find("Timestamp"), 9, "Placed");
  auto table = fixtures::import_table(csv);
  // Detection drops from 1 to 0, yet parse can still be called directly and finds the same three
  // fills.
  EXPECT_EQ(tradovate_orders_format().detect(table), 0.0f);
  // The fills are copied here, before the temporary parse they belong to is destroyed.
  auto fills = fills_of(tradovate_orders_format().parse(table));
  ASSERT_EQ(fills.size(), 3u);
  for (const auto& f : fills) {
    EXPECT_FALSE(f.stop) << f.label;
    EXPECT_FALSE(f.target) << f.label;
  }
}

TEST(TradovateOrders, RowRules) {
  const std::string header = "Order ID,B/S,Contract,Status,Fill Time,Timestamp,Type,Filled Qty,Avg Fill Price\n";
  struct Case {
    std::string name, row;
    // Without a warning the row must come through as exactly one fill.
    std::optional<std::string> warning;
  };
  const Case cases[] = {
      {"long is no side", "1,Long,ES,Filled,03/04/2024 09:30,03/04/2024 09:30,Market,1,1", "No buy or sell"},
      {"no side", "1,,ES,Filled,03/04/2024 09:30,03/04/2024 09:30,Market,1,1", "No buy or sell"},
      {"no status", "1,B,ES,,03/04/2024 09:30,03/04/2024 09:30,Market,1,1", "Order not filled (no status)"},
      {"nothing filled", "1,S,ES,Filled,03/04/2024 09:30,03/04/2024 09:30,Market,0,1",
       "Filled quantity or price could not be read"},
      {"no price", "1,SELL,ES,Filled,03/04/2024 09:30,03/04/2024 09:30,Market,1,", "Filled quantity or price could not be read"},
      {"no fill time", "1,B,ES,Filled,,03/04/2024 09:30,Market,1,1", "No symbol or readable time"},
      {"no contract", "1,B,,Filled,03/04/2024 09:30,03/04/2024 09:30,Market,1,1", "No symbol or readable time"},
      {"filled in any case, no order id, no placing time", ",buy,ES,FILLED,03/04/2024 09:30,soon,Market,1,1",
       std::nullopt},
  };
  for (const auto& c : cases) {
    // With one row under the header, a warning can only name "Row 2".
    auto parse = tradovate_orders_format().parse(fixtures::import_table(header + c.row));
    if (c.warning) {
      EXPECT_EQ(parse.warnings, (std::vector<RowWarning>{{"Row 2", *c.warning}})) << c.name;
      EXPECT_TRUE(fills_of(parse).empty()) << c.name;
    } else {
      EXPECT_TRUE(parse.warnings.empty()) << c.name;
      ASSERT_EQ(fills_of(parse).size(), 1u) << c.name;
      const Fill& f = fills_of(parse)[0];
      EXPECT_TRUE(f.buy);
      EXPECT_EQ(f.id, "");
      // Without an order id the fill is still told apart by its key: the time rewritten year
      // first, the contract, "buy" shortened to B, and the filled quantity and price, both 1 here.
      // The unreadable placing time "soon" costs no warning.
      EXPECT_EQ(f.key, "2024-03-04 09:30|ES|B|1|1");
    }
  }
}

TEST(TradovateOrders, FileWithoutPlacingTimesPreviewsOnlyWhenNamed) {
  std::string csv = fixtures::fixture_text("brokers/tradovate-orders.csv");
  csv.replace(csv.find("Timestamp"), 9, "Placed");
  Database db = fixtures::memory_workspace();
  // The format has to be named, because detection gives this header 0.
  auto reply = fixtures::preview_reply(db, csv, R"({"format":"tradovate-orders"})");
  ASSERT_TRUE(std::holds_alternative<boost::json::object>(reply)) << std::get<std::string>(reply);
  const auto& v = std::get<boost::json::object>(reply);
  EXPECT_EQ(v.at("format"), "Tradovate orders");
  // Three fills make a single row: the second position never closes, so it yields no trade.
  ASSERT_EQ(v.at("rowCount").as_int64(), 1);
  const auto& trade = v.at("trades").as_array()[0].as_object();
  EXPECT_TRUE(trade.at("initialStop").is_null());
  EXPECT_TRUE(trade.at("target").is_null());

  auto unnamed = fixtures::preview_reply(db, csv);
  ASSERT_TRUE(std::holds_alternative<boost::json::object>(unnamed)) << std::get<std::string>(unnamed);
  // An unrecognised header is no error: the reply is still an object, with a null format.
  EXPECT_TRUE(std::get<boost::json::object>(unnamed).at("format").is_null());
}

}  // namespace
}  // namespace quillmark::core::import
