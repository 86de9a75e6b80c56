/*
 * Checks that MetaTrader 5 position files are recognised by their headers while the trades
 * themselves come from the general column mapping. Each test asks the detector for a score and
 * then confirms in the preview reply whether a format was detected.
 */
#include <gtest/gtest.h>

#include "core/import/brokers/formats.h"
#include "core/json.h"
#include "testing/import_files.h"

namespace quillmark::core::import {
namespace {

// Thirteen cells, matching the thirteen columns of both headers below.
constexpr std::string_view kRow =
    "2024.03.15 09:30:00,7001,EURUSD,buy,1.00,1.08500,1.08000,1.09500,2024.03.15 09:45:00,1.08600,-7.00,0.00,100.00\n";

TEST(MetaTraderPositions, RecognisedAndReadByTheColumnMapping) {
  const std::string csv =
      "open time,Ticket,Symbol,Type,Volume,Open Price,S / L,T / P,Close Time,Close Price,Commission,Swap,Profit\n" +
      std::string(kRow);
  auto table = fixtures::import_table(csv);
  // A lower-case "open time" still counts towards the score.
  EXPECT_EQ(mt5_format().detect(table), 0.9f);
  auto parse = mt5_format().parse(table);
  // The reader only identifies the file and hands back no records, so the trade found in the
  // preview must come from the mapping.
  EXPECT_TRUE(std::holds_alternative<NoRecords>(parse.records));
  EXPECT_TRUE(std::holds_alternative<ZoneUnstated>(parse.zone));

  Database db = fixtures::memory_workspace();
  auto reply = fixtures::preview_reply(db, csv);
  ASSERT_TRUE(std::holds_alternative<boost::json::object>(reply)) << std::get<std::string>(reply);
  const auto& v = std::get<boost::json::object>(reply);
  // The score is a float: 0.9f widened to double prints as 0.8999999761581421, so the text must
  // keep those digits.
  EXPECT_EQ(json::to_string(v.at("detected")),
            R"({"id":"mt5","name":"MetaTrader 5","confidence":0.8999999761581421,"beta":false})");
  EXPECT_TRUE(v.at("format").is_null());  // not read by a reader of its own
  ASSERT_EQ(v.at("rowCount").as_int64(), 1);
  const auto& trade = v.at("trades").as_array()[0].as_object();
  EXPECT_EQ(trade.at("symbol"), "EURUSD");
  EXPECT_EQ(trade.at("entry").to_number<double>(), 1.085);
  EXPECT_EQ(trade.at("exit").to_number<double>(), 1.086);
}

TEST(MetaTraderPositions, TwoOptionalColumnsAreNotEnough) {
  // T / P is left out and Note added, keeping thirteen columns. Cells after S / L therefore sit
  // under other headings, which does not matter because only detection is compared.
  const std::string csv =
      "Open Time,Ticket,Symbol,Type,Volume,Open Price,S / L,Close Time,Close Price,Commission,Swap,Profit,Note\n" +
      std::string(kRow);
  EXPECT_EQ(mt5_format().detect(fixtures::import_table(csv)), 0.0f);
  Database db = fixtures::memory_workspace();
  auto reply = fixtures::preview_reply(db, csv);
  ASSERT_TRUE(std::holds_alternative<boost::json::object>(reply)) << std::get<std::string>(reply);
  // An unrecognised file is not an error: the reply is still an object, with detected null.
  EXPECT_TRUE(std::get<boost::json::object>(reply).at("detected").is_null());
}

}  // namespace
}  // namespace quillmark::core::import
