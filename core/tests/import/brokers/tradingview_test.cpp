/*
 * Tests the reading of TradingView order exports. tradingview_format().parse makes fills of the
 * filled orders and warns about the others, but an order that was never filled can still give a
 * fill its stop or target. The file names no zone, so parse offers UTC as a default and the
 * preview asks unless it is given one. The preview tests follow the same rows through to a
 * finished trade.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/import/brokers/formats.h"
#include "core/json.h"
#include "testing/import_files.h"

namespace quillmark::core::import {
namespace {

// The reference points into parse, which must outlive it. std::get throws if the records are not
// fills.
const std::vector<Fill>& fills_of(const BrokerParse& parse) { return std::get<std::vector<Fill>>(parse.records); }

TEST(TradingViewOrders, FilledOrdersWithTheirBrackets) {
  auto table = fixtures::import_table(fixtures::fixture_text("brokers/tradingview-orders.csv"));
  EXPECT_GT(tradingview_format().detect(table), 0.8f);
  auto parse = tradingview_format().parse(table);
  EXPECT_EQ(parse.warnings, (std::vector<RowWarning>{{"Row 3", "Order not filled (Cancelled)"}}));
  ASSERT_TRUE(std::holds_alternative<ZoneDefault>(parse.zone));
  EXPECT_EQ(std::get<ZoneDefault>(parse.zone).zone, "UTC");
  auto fills = fills_of(parse);
  ASSERT_EQ(fills.size(), 2u);
  const Fill& open = fills[0];
  // The fill keeps the symbol as the file has it; the preview later shortens ES1! to ES and keeps
  // the long form as symbolRaw.
  EXPECT_EQ(open.symbol, "ES1!");
  EXPECT_EQ(open.id, "1001");
  EXPECT_EQ(open.key, "1001");
  EXPECT_EQ(open.time, "2024-03-04 09:30:00");
  EXPECT_TRUE(open.buy);
  EXPECT_EQ(open.qty, 2);
  EXPECT_EQ(open.fill_qty, 2);
  EXPECT_EQ(open.price, 100);
  EXPECT_EQ(open.label, "Row 2");
  EXPECT_EQ(open.stop, 95);  // the cancelled stop still protected the position
  EXPECT_EQ(open.target, 110);
  EXPECT_FALSE(fills[1].buy);
  // The stop and target go to the fill that opens the position, never to the one that closes it
  // here.
  EXPECT_FALSE(fills[1].stop);
  EXPECT_FALSE(fills[1].target);
}

TEST(TradingViewOrders, RowRules) {
  const std::string header = "Symbol,Side,Type,Qty,Fill Price,Status,Commission,Placing Time,Closing Time,Order ID\n";
  struct Case {
    std::string name, row;
    std::optional<std::string> warning;
  };
  // Each row breaks one rule, and its warning names that rule. Status and side are read without
  // regard to case, but Long does not count as a buy. A quantity of zero is refused like an empty
  // price. A placing time does not make up for a missing closing time. The last row is good: its
  // commission of -1.2 becomes a cost of 1.2, and with no order id its key is the signature.
  const Case cases[] = {
      {"rejected", "NQ,Buy,Market,1,1,Rejected,,2024-03-04 09:30,2024-03-04 09:30,1", "Order not filled (Rejected)"},
      {"no status", "NQ,Buy,Market,1,1,,,2024-03-04 09:30,2024-03-04 09:30,1", "Order not filled (no status)"},
      {"a side that is no side", "NQ,Long,Market,1,1,Filled,,2024-03-04 09:30,2024-03-04 09:30,1", "No buy or sell"},
      {"no quantity", "NQ,Buy,Market,0,1,Filled,,2024-03-04 09:30,2024-03-04 09:30,1",
       "Quantity or fill price could not be read"},
      {"no fill price", "NQ,Buy,Market,1,,Filled,,2024-03-04 09:30,2024-03-04 09:30,1",
       "Quantity or fill price could not be read"},
      {"no closing time", "NQ,Buy,Market,1,1,Filled,,2024-03-04 09:30,,1", "No symbol or readable time"},
      {"no symbol", ",Buy,Market,1,1,Filled,,2024-03-04 09:30,2024-03-04 09:30,1", "No symbol or readable time"},
      {"sides in capitals", "NQ,BUY,Market,1,1,FILLED,-1.2,2024-03-04 09:30,2024-03-04 09:30,", std::nullopt},
  };
  for (const auto& c : cases) {
    // The header already ends its line, so the one row below it is Row 2 in the warnings.
    auto parse = tradingview_format().parse(fixtures::import_table(header + c.row));
    if (c.warning) {
      EXPECT_EQ(parse.warnings, (std::vector<RowWarning>{{"Row 2", *c.warning}})) << c.name;
      EXPECT_TRUE(fills_of(parse).empty()) << c.name;
    } else {
      EXPECT_TRUE(parse.warnings.empty()) << c.name;
      ASSERT_EQ(fills_of(parse).size(), 1u) << c.name;
      const Fill& f = fills_of(parse)[0];
      EXPECT_EQ(f.commission, 1.2) << c.name;
      EXPECT_EQ(f.key, fill_signature(f)) << c.name;
    }
  }
  // Only the part after the last colon names the instrument, for fills and brackets alike.
  auto parse = tradingview_format().parse(fixtures::import_table(
      "Symbol,Side,Type,Qty,Fill Price,Stop Price,Status,Placing Time,Closing Time\n"
      "A:B:MNQ1!,Buy,Market,1,100,,Filled,2024-03-04 09:30,2024-03-04 09:30\n"
      "X:MNQ1!,Long,Stop,1,,96,Working,2024-03-04 09:31,\n"
      "MNQ1!,Sell,Market,1,99,,Filled,2024-03-04 09:40,2024-03-04 09:40\n"));
  auto fills = fills_of(parse);
  ASSERT_EQ(fills.size(), 2u);
  EXPECT_EQ(fills[0].symbol, "MNQ1!");
  // A side other than buy makes a sell bracket: the stop of the long.
  EXPECT_EQ(fills[0].stop, 96);
  EXPECT_EQ(parse.warnings, (std::vector<RowWarning>{{"Row 3", "Order not filled (Working)"}}));
}

TEST(TradingViewOrders, PreviewsOneTradeWithItsStopAndTarget) {
  Database db = fixtures::memory_workspace();
  auto reply = fixtures::preview_reply(db, fixtures::fixture_text("brokers/tradingview-orders.csv"));
  ASSERT_TRUE(std::holds_alternative<boost::json::object>(reply)) << std::get<std::string>(reply);
  const auto& v = std::get<boost::json::object>(reply);
  EXPECT_EQ(v.at("format"), "TradingView");
  // No zone is passed to this preview, so the reply asks for one and offers the format's default.
  EXPECT_EQ(core::json::to_string(v.at("timezoneQuestion")), R"({"broker":"TradingView","default":"UTC"})");
  const auto& warnings = v.at("warnings").as_array();
  // Looks for the warning anywhere in the list, so the test does not depend on its place or on
  // other warnings. The preview puts the row label and a colon before the text.
  EXPECT_NE(std::find(warnings.begin(), warnings.end(), boost::json::value("Row 3: Order not filled (Cancelled)")),
            warnings.end());
  ASSERT_EQ(v.at("rowCount").as_int64(), 1);
  const auto& trade = v.at("trades").as_array()[0].as_object();
  // to_number takes the value whether the JSON number was stored as an integer or as a double;
  // as_double would throw on an integer.
  EXPECT_EQ(trade.at("initialStop").to_number<double>(), 95);
  EXPECT_EQ(trade.at("target").to_number<double>(), 110);
  EXPECT_EQ(trade.at("symbol"), "ES");
  EXPECT_EQ(trade.at("symbolRaw"), "ES1!");
  EXPECT_EQ(trade.at("side"), "Long");
  EXPECT_EQ(trade.at("qty").to_number<double>(), 2);
}

// Newer exports name the quantity "Quantity": still TradingView, read by its own rules
// (the fill time is the closing time, not the placing time).
TEST(TradingViewOrders, NewerExportsNameTheQuantityInFull) {
  const std::string csv = fixtures::fixture_text("imports/tradingview-quantity.csv");
  // The same lower bound as for the older export, so the longer heading must not cost the format
  // its match.
  EXPECT_GT(tradingview_format().detect(fixtures::import_table(csv)), 0.8f);
  Database db = fixtures::memory_workspace();
  auto reply = fixtures::preview_reply(db, csv, "", "UTC");
  ASSERT_TRUE(std::holds_alternative<boost::json::object>(reply)) << std::get<std::string>(reply);
  const auto& v = std::get<boost::json::object>(reply);
  EXPECT_EQ(v.at("format"), "TradingView");
  ASSERT_EQ(v.at("rowCount").as_int64(), 1);
  const auto& trade = v.at("trades").as_array()[0].as_object();
  EXPECT_EQ(trade.at("qty").to_number<double>(), 2);
  // Both times come from the closing time column: each is when an order was filled, not when it
  // was placed.
  EXPECT_EQ(trade.at("entryTime"), "2024-03-04 09:30:00");
  EXPECT_EQ(trade.at("exitTime"), "2024-03-04 09:45:00");
  EXPECT_EQ(trade.at("target").to_number<double>(), 18010);
}

}  // namespace
}  // namespace quillmark::core::import
