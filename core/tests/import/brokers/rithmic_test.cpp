/*
 * Tests the reading of Rithmic order exports. rithmic_format().parse makes fills of the filled
 * orders, warns about the rows it leaves out, takes stops and targets from bracket orders, and
 * picks the file's time zone from the update time heading. A zone is either fixed by the heading
 * or only a default, and the preview test shows the effect: a fixed zone is used as it is, a
 * default makes the preview ask.
 */
#include <gtest/gtest.h>

#include "core/import/brokers/formats.h"
#include "testing/import_files.h"

namespace quillmark::core::import {
namespace {

// The reference points into parse, which must outlive it. std::get throws if the parse holds
// anything other than fills.
const std::vector<Fill>& fills_of(const BrokerParse& parse) { return std::get<std::vector<Fill>>(parse.records); }

TEST(RithmicOrders, FilledOrdersWithTheirBrackets) {
  auto table = fixtures::import_table(fixtures::fixture_text("brokers/rithmic-orders.csv"));
  EXPECT_EQ(rithmic_format().detect(table), 0.9f);
  auto parse = rithmic_format().parse(table);
  EXPECT_EQ(parse.warnings, (std::vector<RowWarning>{{"Row 3", "Order not filled (Cancelled)"},
                                                     {"Row 4", "Order not filled (Cancelled)"},
                                                     {"Row 6", "No buy or sell"}}));
  auto fills = fills_of(parse);
  ASSERT_EQ(fills.size(), 2u);
  EXPECT_EQ(fills[0].id, "R1");
  EXPECT_EQ(fills[0].time, "2024-03-04 09:30:01");
  EXPECT_EQ(fills[0].symbol, "ESH4");
  EXPECT_EQ(fills[0].commission, 2.5);
  // Without a Stop/Trigger Price column the stop that was hit stops at its fill price; the
  // cancelled stop has no price and protects nothing.
  EXPECT_EQ(fills[0].stop, 4990);
  EXPECT_EQ(fills[0].target, 5020);
  EXPECT_FALSE(fills[1].buy);
  EXPECT_FALSE(fills[1].commission);  // "n/a"
}

TEST(RithmicOrders, ZoneFromTheUpdateTimeHeading) {
  struct Case {
    std::string heading;
    FileZone zone;
  };
  // Central and Eastern abbreviations map to a region, so CDT and CST give the same zone. Case,
  // inner blanks and a doubled bracket do not matter. PST is not among the known abbreviations and
  // falls back to the New York default, just like a heading with no zone or a missing update time
  // column.
  const Case cases[] = {
      {"Update Time (CDT)", ZoneFixed{"America/Chicago"}}, {"Update Time (CST)", ZoneFixed{"America/Chicago"}},
      {"update time (ct))", ZoneFixed{"America/Chicago"}}, {"Update Time ( EDT )", ZoneFixed{"America/New_York"}},
      {"Update Time (GMT)", ZoneFixed{"UTC"}},            {"Update Time (UTC)", ZoneFixed{"UTC"}},
      {"Update Time (PST)", ZoneDefault{"America/New_York"}}, {"Update Time", ZoneDefault{"America/New_York"}},
      {"Last Change", ZoneDefault{"America/New_York"}},
  };
  for (const auto& c : cases) {
    auto parse = rithmic_format().parse(fixtures::import_table("Status,Buy/Sell," + c.heading + "\nFilled,B,x\n"));
    const auto* fixed = std::get_if<ZoneFixed>(&parse.zone);
    const auto* want_fixed = std::get_if<ZoneFixed>(&c.zone);
    // Checks that both are the same kind of zone before want_fixed is read, since it is null for a
    // default.
    ASSERT_EQ(fixed != nullptr, want_fixed != nullptr) << c.heading;
    if (fixed) {
      EXPECT_EQ(fixed->zone, want_fixed->zone) << c.heading;
    } else {
      EXPECT_EQ(std::get<ZoneDefault>(parse.zone).zone, "America/New_York") << c.heading;
    }
  }
}

TEST(RithmicOrders, PreviewAsksForTheZoneOnlyWhenTheHeadingNamesNone) {
  std::string csv = fixtures::fixture_text("brokers/rithmic-orders.csv");
  Database db = fixtures::memory_workspace();
  auto chicago = fixtures::preview_reply(db, csv);
  ASSERT_TRUE(std::holds_alternative<boost::json::object>(chicago)) << std::get<std::string>(chicago);
  EXPECT_EQ(std::get<boost::json::object>(chicago).at("fileTimezone"), "America/Chicago");
  EXPECT_TRUE(std::get<boost::json::object>(chicago).at("timezoneQuestion").is_null());

  // Both texts are five characters long. If the fixture lost its "(CDT)", find would return npos
  // and replace would throw.
  csv.replace(csv.find("(CDT)"), 5, "(PST)");
  auto pacific = fixtures::preview_reply(db, csv);
  ASSERT_TRUE(std::holds_alternative<boost::json::object>(pacific)) << std::get<std::string>(pacific);
  EXPECT_EQ(core::json::to_string(std::get<boost::json::object>(pacific).at("timezoneQuestion")),
            R"({"broker":"Rithmic R | Trader Pro","default":"America/New_York"})");
}

TEST(RithmicOrders, RowRules) {
  const std::string header =
      "Status,Buy/Sell,Symbol,Price Type,Stop/Trigger Price,Avg Fill Price,Qty Filled,Order Number,Create Time,"
      "Update Time (ET)\n";
  struct Case {
    std::string name, row;
    std::optional<std::string> warning;
  };
  // Each row differs from a good one in the cell its name tells. The status is trimmed before it
  // goes into the warning, so " Working " reads as Working. A quantity of zero counts as
  // unreadable. The create time never stands in for a missing update time, and a date alone is not
  // taken as midnight.
  const Case cases[] = {
      {"no status column value", ",B,ES,Market,,1,1,1,2024-03-04 09:30,2024-03-04 09:30", "Order not filled (no status)"},
      {"not filled yet", " Working ,B,ES,Limit,,1,1,1,2024-03-04 09:30,2024-03-04 09:30", "Order not filled (Working)"},
      {"no quantity", "Filled,B,ES,Market,,1,0,1,2024-03-04 09:30,2024-03-04 09:30",
       "Filled quantity or price could not be read"},
      {"no update time", "Filled,B,ES,Market,,1,1,1,2024-03-04 09:30,", "No symbol or readable time"},
      {"a date without a time", "Filled,B,ES,Market,,1,1,1,2024-03-04 09:30,2024-03-04", "No symbol or readable time"},
      {"no order number", "Filled,BUY,ES,Market,,1,1,,2024-03-04 09:30,2024-03-04 09:30", std::nullopt},
  };
  for (const auto& c : cases) {
    auto parse = rithmic_format().parse(fixtures::import_table(header + c.row));
    if (c.warning) {
      EXPECT_EQ(parse.warnings, (std::vector<RowWarning>{{"Row 2", *c.warning}})) << c.name;
      EXPECT_TRUE(fills_of(parse).empty()) << c.name;
    } else {
      ASSERT_EQ(fills_of(parse).size(), 1u) << c.name;
      // With no order number the key falls back to the signature made from the fill.
      EXPECT_EQ(fills_of(parse)[0].key, fill_signature(fills_of(parse)[0])) << c.name;
    }
  }
  // A trigger price column gives every stop its price, hit or not; a file without a create
  // time has no brackets at all.
  const std::string orders =
      "Filled,B,ES,Market,,100,1,1,2024-03-04 09:30,2024-03-04 09:30\n"
      "Cancelled,S,ES,Stop Market,95,,0,2,2024-03-04 09:31,2024-03-04 09:40\n"
      "Filled,S,ES,Market,,101,1,3,2024-03-04 09:40,2024-03-04 09:40\n";
  // The parse is a temporary that lives to the end of this statement, so the reference from
  // fills_of is still good while it is compared.
  EXPECT_EQ(fills_of(rithmic_format().parse(fixtures::import_table(header + orders)))[0].stop, 95);
  std::string no_create = header;
  // Only the heading is renamed, over the 11 characters of "Create Time"; the cells stay in their
  // columns, so the lost stop comes from the missing heading alone.
  no_create.replace(no_create.find("Create Time"), 11, "Created");
  EXPECT_FALSE(fills_of(rithmic_format().parse(fixtures::import_table(no_create + orders)))[0].stop);
}

}  // namespace
}  // namespace quillmark::core::import
