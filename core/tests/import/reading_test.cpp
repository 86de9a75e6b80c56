/*
 * Checks how CSV text becomes trades or fills through read_import, and which column mapping wins:
 * the one passed in, a saved manual one, or the one found from the headers. The fixture's read
 * helper passes an optional mapping along with an in-memory database, and saved mappings reach the
 * reader through the importMappings setting in that database. Settings last for the length of one
 * test, so the order of saves and reads within a test matters.
 */
#include "core/import/reading.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "core/json.h"
#include "core/settings.h"
#include "testing/workspace.h"

namespace quillmark::core::import {
namespace {

class ImportReadingTest : public ::testing::Test {
 protected:
  // An empty mapping text becomes a null pointer, meaning that the caller gave none. Other texts
  // must be valid JSON, because the parse result is used unchecked. The optional keeps the value
  // alive during the call.
  Result<ImportReading> read(std::string_view csv, std::string_view mapping = "") {
    std::optional<boost::json::value> arg;
    if (!mapping.empty()) arg = *json::parse(mapping);
    return read_import(db, csv, arg ? &*arg : nullptr);
  }
  Database db = fixtures::memory_workspace();
};

// Both dates can be read day first or month first, so the file itself cannot settle the order.
constexpr std::string_view kTrades =
    "Date,Symbol,Side,Qty,Entry,Exit,Profit\n"
    "03/04/2024 09:30,AAPL,Buy,10,100,101,10\n"
    "05/04/2024 10:00,AAPL,Sell,5,50,49,5";

TEST_F(ImportReadingTest, ReadsAMappedFileWithItsSavedMapping) {
  auto r = read(kTrades);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->delimiter, ',');
  EXPECT_TRUE(r->saved_mapping.is_null());
  EXPECT_FALSE(r->manual);
  EXPECT_FALSE(r->fills_mode);
  // The first ambiguous date is handed back as the question to ask. With no order known, month
  // first is used, so 03/04/2024 becomes 4 March.
  EXPECT_EQ(r->date_question, "03/04/2024");
  EXPECT_EQ(r->date_order, std::nullopt);
  EXPECT_EQ(json::to_string(r->mapping),
            R"({"date":0,"symbol":1,"side":2,"lots":3,"entry":4,"exit":5,"fees":null,"netPnl":6,"initialStop":null,"target":null})");
  ASSERT_EQ(r->trades.size(), 2u);
  EXPECT_EQ(r->trades[0].date, "2024-03-04 09:30");
  // Labels count lines of the file, and the header is row 1.
  EXPECT_EQ(r->labels, (std::vector<std::string>{"Row 2", "Row 3"}));

  // A saved mapping that is not manual only lends its date order; a manual one is applied.
  ASSERT_TRUE(save_setting(db, "importMappings",
                           *json::parse(R"({"[\"date\",\"symbol\",\"side\",\"qty\",\"entry\",\"exit\",\"profit\"]":)"
                                        R"({"date":0,"symbol":1,"side":2,"entry":5,"exit":4,"dateOrder":"dmy"}})")));
  // The saved mapping has entry and exit swapped. An entry of 100 shows that the columns came from
  // the headers, while the date, now 3 April, shows that dmy was taken over.
  r = read(kTrades);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->trades[0].date, "2024-04-03 09:30");
  EXPECT_EQ(r->trades[0].entry, 100);
  EXPECT_EQ(r->date_order, DateOrder::DayFirst);
  EXPECT_EQ(r->saved_mapping.as_object().at("dateOrder"), "dmy");

  ASSERT_TRUE(save_setting(db, "importMappings",
                           *json::parse(R"({"[\"date\",\"symbol\",\"side\",\"qty\",\"entry\",\"exit\",\"profit\"]":)"
                                        R"({"date":0,"symbol":1,"side":2,"entry":5,"exit":4,"manual":true}})")));
  r = read(kTrades);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->manual);
  // Column 5 holds 101, so the swapped columns are now in force.
  EXPECT_EQ(r->trades[0].entry, 101);
  EXPECT_EQ(json::to_string(r->mapping), R"({"date":0,"symbol":1,"side":2,"entry":5,"exit":4,"manual":true})");

  // The user's mapping wins over the saved one.
  r = read(kTrades, R"({"date":0,"symbol":1,"side":2,"entry":4,"exit":5,"dateOrder":"mdy"})");
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->manual);
  EXPECT_EQ(r->trades[0].entry, 100);
  EXPECT_EQ(r->trades[0].date, "2024-03-04 09:30");
}

TEST_F(ImportReadingTest, ReadsAFillsFile) {
  auto r = read("Time,Symbol,Side,Qty,Fill Price\n2024-03-04 09:30,ES,Buy,1,5000\n2024-03-04 09:31,ES,Sell,1,5001");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_TRUE(r->fills_mode);
  EXPECT_EQ(r->fills.size(), 2u);
  EXPECT_TRUE(r->trades.empty());
  EXPECT_TRUE(r->labels.empty());
}

TEST_F(ImportReadingTest, RefusesWhatCannotBeRead) {
  struct Case {
    std::string_view csv, mapping, error;
  };
  // The header row has columns 0 to 6, so index 7 is the first one out of range. In the fills case
  // the mapping is complete and the time "soon" is what makes the row unreadable.
  const Case cases[] = {
      {"Date,Symbol,Side,Qty,Entry,Exit,Profit", "", "File must have at least a header row and one data row."},
      {" \n ", "", "Empty CSV"},
      {kTrades, R"({"date":7})", "Column mapping index out of range"},
      {kTrades, "[0]", "Column mapping must be an object"},
      {"Time,Symbol,Side,Qty,Price\nsoon,ES,Buy,1,5000", R"({"mode":"fills","date":0,"symbol":1,"side":2,"lots":3,"price":4})",
       "No fills could be read. Check the time, symbol, side, quantity and price columns."},
  };
  for (const auto& c : cases) {
    auto r = read(c.csv, c.mapping);
    ASSERT_FALSE(r) << c.csv << " with " << c.mapping;
    // Compares the whole error with a validation error, not just the message text.
    EXPECT_EQ(r.error(), CoreError::validation(std::string(c.error))) << c.csv;
  }
  // A mapping of "format" alone reads like no mapping.
  EXPECT_TRUE(read(kTrades, R"({"format":"nobody"})"));
  // Without entry and exit columns no row is read: nothing to import, and no error either.
  auto unmapped = read("Date,Symbol,Side\n2024-03-04,ES,deposit", "");
  ASSERT_TRUE(unmapped);
  EXPECT_TRUE(unmapped->mapping_incomplete);
  EXPECT_TRUE(unmapped->trades.empty());
  // Likewise a fills mapping without its symbol, side, size and price columns.
  auto fills = read(kTrades, R"({"mode":"fills","date":0})");
  // An incomplete mapping is reported by a flag in a successful result, so callers have to check
  // mapping_incomplete before they trust an empty list.
  ASSERT_TRUE(fills) << fills.error().message;
  EXPECT_TRUE(fills->mapping_incomplete);
  EXPECT_TRUE(fills->fills.empty());
}

}  // namespace
}  // namespace quillmark::core::import
