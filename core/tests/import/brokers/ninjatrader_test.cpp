/*
 * Tests how a NinjaTrader executions export becomes trades. The text is read into a table,
 * ninjatrader_format().parse turns its rows into fills and warnings, and build_trades pairs fills
 * into trades and open positions; some tests check these steps alone, others run a whole preview
 * and read its JSON reply. Row numbers in warnings count the header as row 1, so the first data
 * row is Row 2. Each preview test opens its own in-memory workspace.
 */
#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/import/brokers/formats.h"
#include "core/import/csv_table.h"
#include "core/import/fills.h"
#include "core/import/preview.h"
#include "core/json.h"
#include "testing/import_files.h"
#include "testing/workspace.h"

namespace quillmark::core::import {
namespace {

// Binary mode keeps the line endings as they are on disk. A file that cannot be opened gives an
// empty string, not an error, so a wrong name only shows up later in the calling test.
std::string fixture(std::string_view name) {
  std::ifstream in(std::string(QUILLMARK_TEST_FIXTURES) + "/fixtures/brokers/" + std::string(name), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(NinjaTrader, ExecutionsPreviewAsTrades) {
  Database db = fixtures::memory_workspace();
  auto reply = preview_import(db, fixture("ninjatrader-executions.csv"), nullptr, {});
  ASSERT_TRUE(reply) << reply.error().message;
  // The object is copied out, because the parse result is a temporary that ends with this
  // statement.
  auto v = json::parse(*reply)->as_object();
  EXPECT_EQ(v.at("format"), "NinjaTrader");
  EXPECT_EQ(v.at("fillLevel"), true);
  // Four of the seven optional columns are present, so the score is 0.7 + 0.3 * 4/7, about 0.871.
  // The sum is done in float and then widened: the same sum in double would differ in the last
  // digits and fail the exact comparison.
  EXPECT_EQ(v.at("detected").as_object().at("confidence"), static_cast<double>(0.7f + 0.3f * (4.0f / 7.0f)));
  EXPECT_EQ(json::to_string(v.at("timezoneQuestion")), R"({"broker":"NinjaTrader","default":"local"})");
  auto warnings = v.at("warnings").as_array();
  EXPECT_EQ(warnings.at(0), "Row 5: No buy or sell");
  EXPECT_EQ(warnings.at(1), "Row 6: Quantity or price could not be read");
  // rowCount counts the trades built, not the rows read: the two fills, in at 5000 and out at
  // 5003, make one.
  ASSERT_EQ(v.at("rowCount"), 1);
  const auto& t = v.at("trades").as_array()[0].as_object();
  EXPECT_EQ(t.at("side"), "Long");
  EXPECT_EQ(t.at("qty"), 2.0);
  EXPECT_EQ(t.at("entry"), 5000.0);
  EXPECT_EQ(t.at("exit"), 5003.0);
  EXPECT_EQ(t.at("symbol"), "ES");
  EXPECT_EQ(t.at("symbolRaw"), "ES 03-25");
  EXPECT_EQ(t.at("fills").as_array().size(), 2u);
  EXPECT_TRUE(t.at("commission").is_null());  // no Commission column
}

TEST(NinjaTrader, RowsToFills) {
  auto table = read_import_table(
      "Instrument,Action,Quantity,Price,Time,ID,E/X,Commission\n"
      "NQ,BUY TO COVER,1,100,3/4/2025 9:30:00 AM,7,Exit,-$2.04\n"
      "NQ,Sell Short,1,100,3/4/2025 9:30:00 AM,,,\n"
      "NQ,Buy Limit,1,100,3/4/2025 9:30:00 AM,8,Entry,1\n"
      "NQ,Buy,-1,100,3/4/2025 9:30:00 AM,9,Entry,1\n"
      ",Buy,1,x,3/4/2025 9:30:00 AM,10,Entry,1\n"
      ",Buy,1,100,3/4/2025 9:30:00 AM,11,Entry,1\n"
      "NQ,Buy,1,100,3/4/2025,12,Entry,1\n");
  ASSERT_TRUE(table);
  auto p = ninjatrader_format().parse(table->table);
  // A refused row gives one warning, from the first check it fails: side, then quantity and price,
  // then symbol and time. Row 6 has neither a symbol nor a readable price and reports only the
  // price. Row 5 shows that a negative quantity is refused, row 8 that a date without a time is
  // not enough.
  EXPECT_EQ(p.warnings, (std::vector<RowWarning>{{"Row 4", "No buy or sell"},
                                                 {"Row 5", "Quantity or price could not be read"},
                                                 {"Row 6", "Quantity or price could not be read"},
                                                 {"Row 7", "No symbol or readable time"},
                                                 {"Row 8", "No symbol or readable time"}}));
  const auto& fills = std::get<std::vector<Fill>>(p.records);
  ASSERT_EQ(fills.size(), 2u);
  EXPECT_TRUE(fills[0].buy);
  // The ID column is the key when it is filled. Row 3 has no ID, so its key is the signature made
  // from the fill itself.
  EXPECT_EQ(fills[0].key, "7");
  EXPECT_EQ(fills[0].direction, "out");
  // The cell holds -$2.04: the currency sign is dropped and the cost is kept as a positive amount.
  // An empty cell, as in row 3, leaves the commission unset instead of zero.
  EXPECT_EQ(fills[0].commission, 2.04);
  EXPECT_EQ(fills[0].time, "2025-03-04 09:30:00");
  EXPECT_EQ(fills[0].label, "Row 2");
  EXPECT_EQ(fills[0].fill_qty, 1.0);
  EXPECT_FALSE(fills[1].buy);
  EXPECT_EQ(fills[1].direction, "");
  EXPECT_FALSE(fills[1].commission);
  EXPECT_EQ(fills[1].key, fill_signature(fills[1]));
}

// A copy-trading export of two accounts: the same fills in each never net into one
// position twice the size; both trades land in the import's account.
TEST(NinjaTrader, FillsOfTwoAccountsNeverNet) {
  Database db = fixtures::memory_workspace();
  auto reply = preview_import(db, fixtures::fixture_text("imports/ninjatrader-two-accounts.csv"), nullptr, {});
  ASSERT_TRUE(reply) << reply.error().message;
  auto v = json::parse(*reply)->as_object();
  ASSERT_EQ(v.at("rowCount"), 2);
  for (const auto& t : v.at("trades").as_array()) {
    EXPECT_EQ(t.at("qty"), 1.0);
    EXPECT_EQ(t.at("grossPnl"), 200.0);  // 10 points of NQ at 20 a point
    EXPECT_EQ(t.at("account"), "");
  }
  EXPECT_EQ(v.at("openPositions").as_array().size(), 0u);

  // One account's half left open stays that account's position.
  auto fills = std::get<std::vector<Fill>>(
      ninjatrader_format()
          .parse(fixtures::import_table(fixtures::fixture_text("imports/ninjatrader-two-accounts.csv")))
          .records);
  ASSERT_EQ(fills.size(), 4u);
  EXPECT_EQ(fills[0].file_account, "Copy-A");
  EXPECT_EQ(fills[1].file_account, "Copy-B");
  // Three fills remain. Copy-B's entry and exit still close into one trade, while Copy-A's single
  // contract has nothing to close it and stays open.
  fills.erase(fills.begin() + 2);  // Copy-A's exit
  auto built = build_trades({}, fills);
  ASSERT_EQ(built.trades.size(), 1u);
  ASSERT_EQ(built.open_positions.size(), 1u);
  EXPECT_EQ(built.open_positions[0].fills[0].file_account, "Copy-A");
  EXPECT_EQ(built.open_positions[0].qty, 1.0);

  // A file of one account keeps no name: it nets as before, with earlier files' positions.
  auto single = std::get<std::vector<Fill>>(
      ninjatrader_format().parse(fixtures::import_table(fixtures::fixture_text("brokers/ninjatrader-executions.csv"))).records);
  for (const auto& f : single) EXPECT_EQ(f.file_account, "");
}

// 3/4/2025 is March 4 or April 3: the review asks, and the answer is read back.
TEST(NinjaTrader, AFileThatCannotTellItsDateOrderAsks) {
  Database db = fixtures::memory_workspace();
  const std::string csv = fixtures::fixture_text("imports/ninjatrader-day-or-month.csv");
  struct Case {
    std::string_view mapping, order, date;
  };
  // Without an answer the date is read month first, the same as mdy. The order column holds JSON
  // text, which is why dmy and mdy carry their own quotes and null has none.
  const Case cases[] = {
      {"", "null", "2025-03-04 09:30:00"},
      {R"({"format":"ninjatrader","dateOrder":"dmy"})", R"("dmy")", "2025-04-03 09:30:00"},
      {R"({"format":"ninjatrader","dateOrder":"mdy"})", R"("mdy")", "2025-03-04 09:30:00"},
  };
  for (const auto& c : cases) {
    auto reply = fixtures::preview_reply(db, csv, c.mapping, "UTC");
    ASSERT_TRUE(std::holds_alternative<boost::json::object>(reply)) << std::get<std::string>(reply);
    const auto& v = std::get<boost::json::object>(reply);
    EXPECT_EQ(v.at("format"), "NinjaTrader");
    // The question stays in the reply even when the mapping already answers it.
    ASSERT_TRUE(v.at("dateQuestion").is_string()) << c.mapping;
    EXPECT_NE(std::string(v.at("dateQuestion").as_string()).find("3/4/2025"), std::string::npos);
    EXPECT_EQ(json::to_string(v.at("dateOrder")), c.order) << c.mapping;
    // data() is good as a C string only because each date comes from a literal and so ends in a
    // null character.
    EXPECT_EQ(v.at("trades").as_array()[0].at("date"), c.date.data()) << c.mapping;
  }
  // A file whose dates tell their order asks nothing.
  auto reply = fixtures::preview_reply(db, fixtures::fixture_text("imports/ninjatrader-two-accounts.csv"), "", "UTC");
  ASSERT_TRUE(std::holds_alternative<boost::json::object>(reply));
  EXPECT_TRUE(std::get<boost::json::object>(reply).at("dateQuestion").is_null());
}

}  // namespace
}  // namespace quillmark::core::import
