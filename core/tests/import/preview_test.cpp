#include "core/import/preview.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/import/preview_record.h"
#include "core/json.h"
#include "core/sql.h"
#include "testing/workspace.h"

namespace quillmark::core::import {
namespace {

constexpr std::string_view kCsv =
    "Date,Symbol,Side,Qty,Entry,Exit,Profit\n2024-03-04 09:30:00,AAPL,Buy,10,100,101,10\n"
    "2024-03-04 10:00:00,AAPL,Sell,5,50,49,5";

class PreviewTest : public ::testing::Test {
 protected:
  void SetUp() override { set_default_clock(&clock_); }
  void TearDown() override { set_default_clock(nullptr); }
  Result<std::string> preview(std::string_view csv, PreviewOptions options = {}, std::string_view mapping = "") {
    std::optional<boost::json::value> arg;
    if (!mapping.empty()) arg = *json::parse(mapping);
    return preview_import(db, csv, arg ? &*arg : nullptr, options);
  }
  std::string dump() {
    return *db.query_row(
        "SELECT (SELECT count(*) FROM import_previews)||'|'||(SELECT count(*) FROM trades)||'|'||"
        "(SELECT count(*) FROM accounts)||'|'||(SELECT count(*) FROM settings)",
        [](const Statement& r) { return std::string(r.column_text(0)); });
  }
  FixedClock clock_{std::chrono::sys_days{std::chrono::year{2024} / 3 / 4} + std::chrono::hours{12}};
  Database db = fixtures::memory_workspace();
};

TEST_F(PreviewTest, RepliesEveryKeyAndStoresTheRowsAsRead) {
  auto reply = preview(kCsv);
  ASSERT_TRUE(reply) << reply.error().message;
  auto v = json::parse(*reply)->as_object();
  std::vector<std::string> keys;
  for (const auto& kv : v) keys.emplace_back(kv.key());
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "savedMapping", "mappingComplete", "detectedMt5", "previewId", "headers", "rowCount", "delimiter",
                      "autoMap", "trades", "warnings", "skipped", "duplicateCount", "possibleDuplicateCount",
                      "reviewCount", "format", "notes", "dateQuestion", "dateOrder", "commissionPrompt",
                      "beforeCommissions", "fillLevel", "openPositions", "detected", "suggestion", "summary",
                      "brokerTotal", "totalMatches", "timezoneQuestion", "fileTimezone"}));
  std::string id(v.at("previewId").as_string());
  EXPECT_EQ(id.size(), 36u);
  v["previewId"] = "id";
  auto trades = v.at("trades").as_array();
  v["trades"] = "rows";
  EXPECT_EQ(json::to_string(v),
            R"({"savedMapping":null,"mappingComplete":true,"detectedMt5":false,"previewId":"id",)"
            R"("headers":["Date","Symbol","Side","Qty","Entry","Exit","Profit"],"rowCount":2,"delimiter":",",)"
            R"("autoMap":{"date":0,"symbol":1,"side":2,"lots":3,"entry":4,"exit":5,"fees":null,"netPnl":6,)"
            R"("initialStop":null,"target":null},"trades":"rows","warnings":[],"skipped":0,"duplicateCount":0,)"
            R"("possibleDuplicateCount":0,"reviewCount":0,"format":null,"notes":[],"dateQuestion":null,)"
            R"("dateOrder":null,"commissionPrompt":null,"beforeCommissions":false,"fillLevel":false,)"
            R"("openPositions":[],"detected":null,"suggestion":null,"summary":{"trades":2,"skipped":[],"duplicates":0},)"
            R"("brokerTotal":null,"totalMatches":null,"timezoneQuestion":null,"fileTimezone":null})");
  ASSERT_EQ(trades.size(), 2u);
  const auto& first = trades[0].as_object();
  std::vector<std::string> tail;
  for (const auto& kv : first) tail.emplace_back(kv.key());
  EXPECT_EQ(tail.size(), 52u);
  EXPECT_EQ(std::vector<std::string>(tail.end() - 6, tail.end()),
            (std::vector<std::string>{"outcome", "day", "lots", "_isDupe", "_possibleDupe", "resolvedPnl"}));
  EXPECT_EQ(first.at("resolvedPnl"), 10.0);
  EXPECT_EQ(first.at("lots"), 10.0);
  EXPECT_EQ(first.at("side"), "Long");

  auto payload = db.query_row("SELECT payload FROM import_previews WHERE id=?1",
                              [](const Statement& r) { return std::string(r.column_text(0)); }, id);
  ASSERT_TRUE(payload);
  auto staged = staged_from_json_text(*payload);
  ASSERT_TRUE(staged) << staged.error().message;
  ASSERT_EQ(staged->trades.size(), 2u);
  EXPECT_EQ(staged->trades[1].date, "2024-03-04 10:00:00");
  EXPECT_EQ(staged->trades[1].side, "Short");
  EXPECT_EQ(staged->headers[6], "Profit");
  EXPECT_EQ(dump(), "1|0|0|0");
}

TEST_F(PreviewTest, FailuresWriteNothing) {
  struct Case {
    std::string_view csv;
    std::optional<std::string> timezone;
    std::string error;
  };
  const Case cases[] = {
      {"Date,Symbol,Side,Qty,Entry,Exit,Profit", std::nullopt,
       "File must have at least a header row and one data row."},
      {kCsv, "Mars/Base", "Unknown time zone: Mars/Base"},
      {kCsv, "../../etc/passwd", "Unknown time zone: ../../etc/passwd"},
  };
  for (const auto& c : cases) {
    PreviewOptions options;
    options.timezone = c.timezone;
    auto r = preview(c.csv, options);
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error(), CoreError::validation(c.error));
    EXPECT_EQ(dump(), "0|0|0|0");
  }
}

// A recognised layout is shown with its single-precision score widened as it is written;
// a layout below the detection threshold is only suggested.
TEST_F(PreviewTest, ShowsTheRecognisedOrSuggestedBrokerFormat) {
  struct Case {
    std::string_view csv;
    std::string detected;
    std::string suggestion;
  };
  const Case cases[] = {
      {"Open Time,Ticket,Symbol,Type,Volume,Open Price,S / L,T / P,Close Time,Close Price,Swap,Profit\n"
       "2024.03.04 09:30:00,1,EURUSD,buy,1,1.1,,,2024.03.04 10:00:00,1.2,0,10",
       R"({"id":"mt5","name":"MetaTrader 5","confidence":0.8999999761581421,"beta":false})", "null"},
      {"Instrument,Action,Quantity,Price,Time,E/X\nES 03-25,Buy,1,5000,3/4/2025 9:30:00 AM,Entry", "null",
       R"({"id":"ninjatrader","name":"NinjaTrader","confidence":0.699999988079071})"},
  };
  for (const auto& c : cases) {
    auto reply = preview(c.csv);
    ASSERT_TRUE(reply) << reply.error().message;
    auto v = json::parse(*reply)->as_object();
    EXPECT_EQ(json::to_string(v.at("detected")), c.detected);
    EXPECT_EQ(json::to_string(v.at("suggestion")), c.suggestion);
    EXPECT_TRUE(v.at("format").is_null());
  }
}

TEST_F(PreviewTest, ChoosesTheAccountAndItsZone) {
  ASSERT_TRUE(db.execute_batch(
      "INSERT INTO accounts VALUES ('a1','Main','','Mars/Base','','','USD','{}','{}','null','t');"
      "INSERT INTO accounts VALUES ('a2','NY','','America/New_York','','','USD','{}','{}','null','t');"));
  // The first account's stored zone no longer parses: local time, no zone shown.
  for (std::string_view id : {"", "all", "  a1 "}) {
    PreviewOptions options;
    if (!id.empty()) options.account_id = std::string(id);
    auto r = preview(kCsv, options);
    ASSERT_TRUE(r) << r.error().message;
    auto v = json::parse(*r)->as_object();
    EXPECT_TRUE(v.at("fileTimezone").is_null());
    EXPECT_EQ(v.at("trades").as_array()[0].as_object().at("date"), "2024-03-04 09:30:00") << id;
  }
  // The chosen account's zone converts the times into this computer's (UTC).
  PreviewOptions ny;
  ny.account_id = "a2";
  auto r = preview(kCsv, ny);
  ASSERT_TRUE(r);
  EXPECT_EQ(json::parse(*r)->as_object().at("trades").as_array()[0].as_object().at("date"), "2024-03-04 14:30:00");
  // A zone the trader picks wins; a mapped file still shows no zone of its own.
  ny.timezone = "Europe/London";
  r = preview(kCsv, ny);
  ASSERT_TRUE(r);
  auto v = json::parse(*r)->as_object();
  EXPECT_EQ(v.at("trades").as_array()[0].as_object().at("date"), "2024-03-04 09:30:00");
  EXPECT_TRUE(v.at("fileTimezone").is_null());
}

TEST_F(PreviewTest, ClearsPreviewsOlderThanADay) {
  ASSERT_TRUE(db.execute_batch(
      "INSERT INTO import_previews VALUES ('old','{}','2024-03-02T12:00:00+00:00');"
      "INSERT INTO import_previews VALUES ('recent','{}','2024-03-04T11:00:00.5+00:00');"));
  ASSERT_TRUE(preview(kCsv));
  ASSERT_TRUE(preview(kCsv));  // a second preview of the same file is a row of its own
  auto ids = db.query_list("SELECT id FROM import_previews ORDER BY rowid",
                           [](const Statement& r) { return std::string(r.column_text(0)); });
  ASSERT_TRUE(ids);
  ASSERT_EQ(ids->size(), 3u);
  EXPECT_EQ((*ids)[0], "recent");
}

TEST(PreviewChecks, MetaTraderLayoutAndCompleteMappings) {
  struct Case {
    std::vector<std::string> headers;
    std::string_view text;
    bool mt5;
  };
  const Case cases[] = {
      {{"Time"}, "\xEF\xBB\xBF  Time\r\n2024.01.15 10:00:00,1", true},
      {{"Time"}, "Time\n2024-01-15 10:00:00,1", false},
      {{"Close Time"}, "Close Time", true},
      {{"Time"}, "Time\n1.2.3.4", false},
      {{"Time"}, "Time", false},
  };
  for (const auto& c : cases) EXPECT_EQ(detect_mt5_layout(c.headers, c.text), c.mt5) << c.text;

  auto m = [](std::string_view t) { return *json::parse(t); };
  EXPECT_TRUE(mapping_complete(m(R"({"date":0,"symbol":1,"side":2,"entry":3,"exit":4})"), false));
  EXPECT_FALSE(mapping_complete(m(R"({"date":0,"symbol":1,"side":2,"entry":3,"exit":null})"), false));
  EXPECT_TRUE(mapping_complete(m(R"({"date":0,"symbol":1,"side":2,"lots":3,"price":4})"), true));
  EXPECT_FALSE(mapping_complete(m(R"({"date":0,"symbol":1,"side":2,"lots":3,"price":"4"})"), true));
  EXPECT_FALSE(mapping_complete(m("[0]"), false));
}

}  // namespace
}  // namespace quillmark::core::import
