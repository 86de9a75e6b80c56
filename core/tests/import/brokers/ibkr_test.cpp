/*
 * Checks how Interactive Brokers executions are read as fills and then joined into a trade by the
 * preview. A fixture re-saved in Excel covers the id fallback, the note to the user and the
 * default time zone, while small inline rows cover side, quantity, time and code rules. The last
 * test sends the same fixture through the preview, where the notes, the zone and both fills come
 * together in one reply.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/import/brokers/formats.h"
#include "core/json.h"
#include "testing/import_files.h"

namespace quillmark::core::import {
namespace {

const std::vector<Fill>& fills_of(const BrokerParse& parse) { return std::get<std::vector<Fill>>(parse.records); }

TEST(IbkrTrades, ExecutionsOfAFileResavedInExcel) {
  auto table = fixtures::import_table(fixtures::fixture_text("brokers/ibkr-trades.csv"));
  EXPECT_EQ(ibkr_format().detect(table), 1.0f);
  auto parse = ibkr_format().parse(table);
  EXPECT_TRUE(parse.warnings.empty());
  EXPECT_EQ(parse.notes, (std::vector<std::string>{
                             "This file was re-saved in Excel. Export it again from IBKR for reliable duplicate detection."}));
  // A default is only a suggestion: the preview test below finds this zone offered inside a
  // question, not applied silently as fixed.
  ASSERT_TRUE(std::holds_alternative<ZoneDefault>(parse.zone));
  EXPECT_EQ(std::get<ZoneDefault>(parse.zone).zone, "America/New_York");
  auto fills = fills_of(parse);
  ASSERT_EQ(fills.size(), 2u);
  // The rewritten TradeID identifies nothing: the execution id stands in.
  EXPECT_EQ(fills[0].id, "0000e0d5.65e6f1a1.01.01");
  EXPECT_EQ(fills[0].key, fills[0].id);
  EXPECT_EQ(fills[0].time, "2024-03-05 14:30:00");
  EXPECT_TRUE(fills[0].buy);
  EXPECT_EQ(fills[0].direction, "in");
  EXPECT_EQ(fills[0].commission, 1.05);
  EXPECT_FALSE(fills[1].buy);
  EXPECT_EQ(fills[1].qty, 10);
  EXPECT_EQ(fills[1].fill_qty, 10);
  EXPECT_EQ(fills[1].price, 101);
  // An empty direction means the row carries no opening or closing code; the side alone does not
  // set it.
  EXPECT_EQ(fills[1].direction, "");
}

TEST(IbkrTrades, RowRules) {
  const std::string header = "Symbol,Buy/Sell,Quantity,Price,Date/Time,TradeID,ExecID,Code\n";
  struct Case {
    std::string name, row;
    // When set, the row must yield no fill, and the expected values after it are not compared.
    std::optional<std::string> warning;
    bool buy = false;
    double qty = 0;
    std::string direction = "", id = "";
  };
  // Quantities end up positive, and the sign supplies the side only when the side cell is empty: a
  // blank side with -3 is a sale of 3. A price of 0 is accepted but an empty one is not. Codes are
  // split at semicolons, trimmed and read in any case, and closing beats opening, so O;C gives
  // out. E1 becomes the id because TradeID is empty.
  const Case cases[] = {
      {"sell with a negative quantity", "AAPL,SELL,-2,1,20240305;143000,7,,", {}, false, 2, "", "7"},
      {"side from the quantity", "AAPL,,-3,1,20240305 143000,,,", {}, false, 3},
      {"bought", "AAPL,BOT,3,1,\"2024-03-05, 14:30:00\",,,", {}, true, 3},
      {"a price of 0", "AAPL,SLD,1,0,2024-03-05 14:30:00,,,", {}, false, 1},
      {"no side and no quantity", "AAPL,,0,1,20240305;143000,,,", "No buy or sell"},
      {"a side but no quantity", "AAPL,BUY,0,1,20240305;143000,,,", "Quantity or price could not be read"},
      {"no price", "AAPL,BUY,1,,20240305;143000,,,", "Quantity or price could not be read"},
      {"month first", "AAPL,BUY,1,1,03/05/2024 14:30,,,", "Time could not be read"},
      {"no symbol", ",BUY,1,1,20240305;143000,,,", "No symbol"},
      {"opening and closing codes", "AAPL,BUY,1,1,20240305;143000,,E1,O;C", {}, true, 1, "out", "E1"},
      {"a closing code", "AAPL,BUY,1,1,20240305;143000,,,c ; p", {}, true, 1, "out"},
      {"an opening code", "AAPL,BUY,1,1,20240305;143000,,,O", {}, true, 1, "in"},
      {"other codes", "AAPL,BUY,1,1,20240305;143000,,,P", {}, true, 1, ""},
  };
  for (const auto& c : cases) {
    auto parse = ibkr_format().parse(fixtures::import_table(header + c.row));
    // A refused row must leave exactly one warning and no fill; the loop then moves on, as there
    // is no fill to inspect.
    if (c.warning) {
      EXPECT_EQ(parse.warnings, (std::vector<RowWarning>{{"Row 2", *c.warning}})) << c.name;
      EXPECT_TRUE(fills_of(parse).empty()) << c.name;
      continue;
    }
    EXPECT_TRUE(parse.warnings.empty()) << c.name;
    // Must be fatal, since the next line indexes the first fill.
    ASSERT_EQ(fills_of(parse).size(), 1u) << c.name;
    const Fill& f = fills_of(parse)[0];
    EXPECT_EQ(f.buy, c.buy) << c.name;
    EXPECT_EQ(f.qty, c.qty) << c.name;
    EXPECT_EQ(f.direction, c.direction) << c.name;
    EXPECT_EQ(f.id, c.id) << c.name;
    // One constant serves every accepted case because their differing date spellings all name the
    // same moment.
    EXPECT_EQ(f.time, "2024-03-05 14:30:00") << c.name;
    // An ordinary or missing TradeID must not raise the Excel note.
    EXPECT_TRUE(parse.notes.empty()) << c.name;
  }
}

TEST(IbkrTrades, PreviewsOneTradeAfterCommissions) {
  Database db = fixtures::memory_workspace();
  auto reply = fixtures::preview_reply(db, fixtures::fixture_text("brokers/ibkr-trades.csv"));
  ASSERT_TRUE(std::holds_alternative<boost::json::object>(reply)) << std::get<std::string>(reply);
  const auto& v = std::get<boost::json::object>(reply);
  EXPECT_EQ(core::json::to_string(v.at("timezoneQuestion")),
            R"({"broker":"Interactive Brokers","default":"America/New_York"})");
  const auto& warnings = v.at("warnings").as_array();
  // The reader's note reaches the user among the preview's warnings. Searching for it keeps the
  // test independent of its position there.
  EXPECT_NE(std::find(warnings.begin(), warnings.end(),
                      boost::json::value(
                          "This file was re-saved in Excel. Export it again from IBKR for reliable duplicate detection.")),
            warnings.end());
  // The opening and closing fills of 10 pair into a single trade.
  ASSERT_EQ(v.at("rowCount").as_int64(), 1);
  const auto& trade = v.at("trades").as_array()[0].as_object();
  EXPECT_EQ(trade.at("qty").to_number<double>(), 10);
  EXPECT_EQ(trade.at("commission").to_number<double>(), 2.1);
  // 10 gross less the 2.1 commission of both fills, of which the opening one paid 1.05.
  EXPECT_EQ(trade.at("netPnl").to_number<double>(), 7.9);
}

}  // namespace
}  // namespace quillmark::core::import
