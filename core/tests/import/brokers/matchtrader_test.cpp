/*
 * Checks how Match-Trader closed positions become trades, from merging partial closes to choosing
 * the date order. The first test runs a fixture through the whole preview and reads the JSON
 * reply; the others build CSV text under one shared header and inspect the reader's result
 * directly. Date order is settled for a file as a whole, so a row's meaning can depend on the rows
 * after it.
 */
#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/import/brokers/formats.h"
#include "core/import/csv_table.h"
#include "core/import/preview.h"
#include "core/json.h"
#include "testing/workspace.h"

namespace quillmark::core::import {
namespace {

// Inline rows below follow this column order; changing it means changing them all.
constexpr std::string_view kHeader =
    "ID,Symbol,Open time,Volume,Side,Close time,Open price,Close Price,Swap,Commission,Profit\n";

// Binary mode keeps the file's line endings as stored. A file that cannot be opened yields an
// empty string, so the failure shows up later, in the preview.
std::string fixture(std::string_view name) {
  std::ifstream in(std::string(QUILLMARK_TEST_FIXTURES) + "/fixtures/brokers/" + std::string(name), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

BrokerParse parse(std::string_view csv) {
  auto table = read_import_table(csv);
  EXPECT_TRUE(table) << table.error().message;
  // The table is local and gone after the return, so the parse must own what it keeps.
  return matchtrader_format().parse(table->table);
}

const std::vector<Trade>& trades_of(const BrokerParse& p) { return std::get<std::vector<Trade>>(p.records); }

TEST(MatchTrader, PartialClosesPreviewAsOneTrade) {
  Database db = fixtures::memory_workspace();
  auto reply = preview_import(db, fixture("matchtrader-closed-positions.csv"), nullptr, {});
  ASSERT_TRUE(reply) << reply.error().message;
  // auto copies the object out of the temporary parse result; a reference would dangle after this
  // line.
  auto v = json::parse(*reply)->as_object();
  EXPECT_EQ(v.at("format"), "Match-Trader");
  EXPECT_EQ(json::to_string(v.at("timezoneQuestion")), R"({"broker":"Match-Trader","default":"UTC"})");
  // These rows describe closed positions, not single executions.
  EXPECT_EQ(v.at("fillLevel"), false);
  ASSERT_EQ(v.at("rowCount"), 2);
  const auto& t = v.at("trades").as_array()[0].as_object();
  // Closes sharing position id 7 add up to one quantity, and the id survives in the ticket checked
  // below.
  EXPECT_EQ(t.at("qty"), 3.0);
  EXPECT_EQ(t.at("exit"), 12.0);
  EXPECT_EQ(t.at("netPnl"), 7.01);
  EXPECT_EQ(t.at("commission"), 0.5);
  EXPECT_EQ(t.at("ticket"), "matchtrader:7");
  EXPECT_EQ(t.at("side"), "Long");
  EXPECT_EQ(t.at("pnlSource"), "broker-net");
  // The later close time, and dates read day first because the file writes 25/03.
  EXPECT_TRUE(t.at("exitTime").as_string().starts_with("2026-03-26")) << t.at("exitTime");
  const auto& short_trade = v.at("trades").as_array()[1].as_object();
  EXPECT_TRUE(short_trade.at("entryTime").as_string().starts_with("2026-04-10")) << short_trade.at("entryTime");
  EXPECT_EQ(short_trade.at("side"), "Short");
  EXPECT_EQ(short_trade.at("grossPnl"), 6.5);  // 4.75 + 0.25 commission - (-1.5) swap
  EXPECT_EQ(short_trade.at("swap"), -1.5);
}

TEST(MatchTrader, DateOrderComesFromTheFile) {
  struct Case {
    std::string_view dates;  // open and close cells of two rows
    std::string_view first_open;
  };
  // A number above 12 can only be a day. In the first case 25/03 in the second row makes the file
  // day first, so the earlier 10/04 is 10 April; in the second case 03/25 makes 04/10 the same
  // day. The reader must therefore look at all rows before it fixes the first date.
  const Case cases[] = {
      {"10/04/2026 08:00:00,10/04/2026 09:00:00|25/03/2026 08:00:00,25/03/2026 09:00:00", "2026-04-10 08:00:00"},
      {"04/10/2026 08:00:00,04/10/2026 09:00:00|03/25/2026 08:00:00,03/25/2026 09:00:00", "2026-04-10 08:00:00"},
      // A file that cannot tell is read month first.
      {"10/04/2026 08:00:00,10/04/2026 09:00:00|10/04/2026 10:00:00,10/04/2026 11:00:00", "2026-10-04 08:00:00"},
  };
  for (const auto& c : cases) {
    std::string csv(kHeader);
    std::string_view dates = c.dates;
    // Distinct ids keep the two rows from being merged as partial closes of one position.
    int id = 1;
    while (!dates.empty()) {
      // Without a bar, find returns npos: substr then takes the whole remainder, and dates is
      // emptied below to end the loop.
      auto bar = dates.find('|');
      std::string_view row = dates.substr(0, bar);
      auto comma = row.find(',');
      csv += std::to_string(id++) + ",EURUSD," + std::string(row.substr(0, comma)) + ",1,Buy," +
             std::string(row.substr(comma + 1)) + ",1,2,0,0,1\n";
      dates = bar == std::string_view::npos ? std::string_view() : dates.substr(bar + 1);
    }
    auto p = parse(csv);
    ASSERT_EQ(trades_of(p).size(), 2u) << c.dates;
    EXPECT_EQ(trades_of(p)[0].entry_time, c.first_open) << c.dates;
  }
}

TEST(MatchTrader, RowsLeftOut) {
  // Row numbers count the header as 1. The second data row has both a bad time and a bad volume
  // but gets only the volume warning, so numbers are judged before times. " Sell " passes as a
  // side after trimming, while "buy now" does not, and a date without a time is refused.
  auto p = parse(std::string(kHeader) +
                 "1,EURUSD,01/02/2026 08:00:00,1,buy now,01/02/2026 09:00:00,1,2,0,0,1\n"
                 "2,EURUSD,not a time,x,Buy,01/02/2026 09:00:00,1,2,0,0,1\n"
                 "3,EURUSD,01/02/2026,1, Sell ,01/02/2026 09:00:00,1,2,,,1\n"
                 ",EURUSD,01/02/2026 08:00:00,1,Buy,01/02/2026 09:00:00,1,2,,,1\n"
                 ",EURUSD,01/02/2026 08:00:00,1,Buy,01/02/2026 09:00:00,1,2,,,1\n");
  EXPECT_EQ(p.warnings, (std::vector<RowWarning>{{"Row 2", "No buy or sell"},
                                                 {"Row 3", "Volume, prices or profit could not be read"},
                                                 {"Row 4", "Open or close time could not be read"}}));
  // Rows without a position id are never merged.
  ASSERT_EQ(trades_of(p).size(), 2u);
  // Both trades come from identical lines: a quantity of 1 each shows that they were not summed,
  // and empty swap and commission cells read as 0.
  for (const auto& t : trades_of(p)) {
    EXPECT_EQ(t.ticket, "");
    EXPECT_EQ(t.qty, 1.0);
    EXPECT_EQ(t.swap, 0.0);
    EXPECT_EQ(t.commission, 0.0);
  }
}

}  // namespace
}  // namespace quillmark::core::import
