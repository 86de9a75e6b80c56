/*
 * Tests the reading of TopstepX trade exports, whose rows are finished trades and not fills.
 * topstepx_format().parse turns each readable row into a Trade with its times moved to UTC by the
 * offset in the cell, and fixes the file's zone as UTC. The parse leaves the net result empty; the
 * preview test shows it filled in from gross and commission.
 */
#include <gtest/gtest.h>

#include "core/import/brokers/formats.h"
#include "testing/import_files.h"

namespace quillmark::core::import {
namespace {

// The reference points into parse, so parse must outlive it. std::get throws if the records are
// not trades.
const std::vector<Trade>& trades_of(const BrokerParse& parse) { return std::get<std::vector<Trade>>(parse.records); }

TEST(TopstepXTrades, ReadsTradesInUtc) {
  auto table = fixtures::import_table(fixtures::fixture_text("brokers/topstepx-trades.csv"));
  EXPECT_EQ(topstepx_format().detect(table), 1.0f);
  auto parse = topstepx_format().parse(table);
  EXPECT_EQ(parse.warnings, (std::vector<RowWarning>{{"Row 6", "Entry or exit time could not be read"},
                                                     {"Row 7", "No long or short"}}));
  ASSERT_TRUE(std::holds_alternative<ZoneFixed>(parse.zone));
  EXPECT_EQ(std::get<ZoneFixed>(parse.zone).zone, "UTC");
  const auto& trades = trades_of(parse);
  ASSERT_EQ(trades.size(), 4u);
  const Trade& first = trades[0];
  EXPECT_EQ(first.date, "2024-03-15 23:30:00");
  EXPECT_EQ(first.entry_time, "2024-03-15 23:30:00");
  EXPECT_EQ(first.exit_time, "2024-03-15 23:45:00");
  EXPECT_EQ(first.symbol, "MNQ");
  EXPECT_EQ(first.symbol_raw, "MNQH4");
  EXPECT_EQ(first.side, "Long");
  EXPECT_EQ(first.qty, 2);
  EXPECT_EQ(first.entry, 17000);
  EXPECT_EQ(first.exit, 17010);
  // 10 points on 2 contracts of MNQ at 2 dollars a point.
  EXPECT_EQ(first.gross_pnl, 40);
  EXPECT_EQ(first.commission, 1.24);
  EXPECT_FALSE(first.net_pnl);
  EXPECT_EQ(first.currency, "USD");
  // The id from the file is stored with the format's id in front.
  EXPECT_EQ(first.ticket, "topstepx:9001");
  EXPECT_EQ(first.pnl_source, "broker-gross");
  // Across midnight in UTC.
  EXPECT_EQ(trades[1].entry_time, "2024-03-16 04:30:00");
  EXPECT_EQ(trades[1].side, "Short");
  EXPECT_EQ(trades[1].commission, 1.24);
  // Trades without ids are all kept, each without a ticket, an empty Fees cell costs nothing.
  EXPECT_EQ(trades[2].ticket, "");
  EXPECT_EQ(trades[3].ticket, "");
  EXPECT_EQ(trades[2].commission, 0);
}

TEST(TopstepXTrades, TimeRules) {
  struct Case {
    std::string_view entered;
    std::optional<std::string> utc;
  };
  // The offset is subtracted: 18:30 at -05:00 is 23:30 in UTC, and 01:00 at +05:30 is 19:30 the
  // day before. The date can roll over a day or a year. A time without an offset, a year-first
  // date, an offset of 24 hours and a plain Z are all refused.
  const Case cases[] = {
      {"03/15/2024 18:30:00 -05:00", "2024-03-15 23:30:00"},
      {"03/15/2024 23:30:00 -05:00", "2024-03-16 04:30:00"},
      {"03/16/2024 01:00:00 +05:30", "2024-03-15 19:30:00"},
      {"12/31/2024 23:00:00 -01:00", "2025-01-01 00:00:00"},
      {"03/15/2024 18:30:00", std::nullopt},
      {"2024-03-15 18:30:00 -05:00", std::nullopt},
      {"03/15/2024 18:30:00 -24:00", std::nullopt},
      {"03/15/2024 18:30:00 Z", std::nullopt},
  };
  for (const auto& c : cases) {
    // The exit is the same in each case, even before the December entry, so parse does not compare
    // the two times. The file has no ContractName or Fees column either, and its row is still
    // read.
    auto parse = topstepx_format().parse(fixtures::import_table(
        "Id,EnteredAt,ExitedAt,EntryPrice,ExitPrice,PnL,Size,Type\n1,\"" + std::string(c.entered) +
        "\",03/17/2024 00:00:00 +00:00,1,1,1,1,Long\n"));
    if (c.utc) {
      ASSERT_EQ(trades_of(parse).size(), 1u) << c.entered;
      EXPECT_EQ(trades_of(parse)[0].entry_time, *c.utc) << c.entered;
    } else {
      EXPECT_EQ(parse.warnings, (std::vector<RowWarning>{{"Row 2", "Entry or exit time could not be read"}}))
          << c.entered;
    }
  }
  // An empty P&L cell refuses the row, while an empty Fees cell counts as zero.
  auto unreadable = topstepx_format().parse(fixtures::import_table(
      "Id,EnteredAt,ExitedAt,EntryPrice,ExitPrice,PnL,Size,Type\n"
      "1,03/17/2024 00:00:00 +00:00,03/17/2024 00:00:00 +00:00,1,1,,1,Long\n"));
  EXPECT_EQ(unreadable.warnings, (std::vector<RowWarning>{{"Row 2", "Size, prices or P&L could not be read"}}));
}

TEST(TopstepXTrades, PreviewsEveryTradeWithItsZone) {
  Database db = fixtures::memory_workspace();
  auto reply = fixtures::preview_reply(db, fixtures::fixture_text("brokers/topstepx-trades.csv"), "", "Asia/Tokyo");
  ASSERT_TRUE(std::holds_alternative<boost::json::object>(reply)) << std::get<std::string>(reply);
  const auto& v = std::get<boost::json::object>(reply);
  EXPECT_EQ(v.at("format"), "TopstepX");
  EXPECT_EQ(v.at("fileTimezone"), "UTC");  // the zone chosen in the importer does not replace it
  ASSERT_EQ(v.at("rowCount").as_int64(), 4);
  // Trades without ids are all kept: none is a duplicate of another.
  EXPECT_EQ(v.at("duplicateCount").as_int64(), 0);
  EXPECT_EQ(v.at("possibleDuplicateCount").as_int64(), 0);
  const auto& first = v.at("trades").as_array()[0].as_object();
  // The gross 40 less the commission of 1.24. The source stays broker-gross, because only the
  // gross figure came from the file.
  EXPECT_EQ(first.at("netPnl").to_number<double>(), 38.76);
  EXPECT_EQ(first.at("pnlSource"), "broker-gross");
}

}  // namespace
}  // namespace quillmark::core::import
