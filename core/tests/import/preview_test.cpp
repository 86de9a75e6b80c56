/*
 * Runs preview_import on CSV text against a workspace database in memory and checks both its JSON
 * reply and the rows it leaves in the tables. The fixture fixes the clock, passes options and an
 * optional column mapping, and counts table rows, so a test can show that a preview stores its own
 * record and nothing else. A derived fixture reads single fields of the reply for the tests on
 * costs, fills and review warnings. Where an import has to be finished, the reply's previewId goes
 * on to commit_import, and a later preview sees what was saved.
 */
#include "core/import/preview.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "core/clock.h"
#include "core/import/commit.h"
#include "core/import/preview_record.h"
#include "core/json.h"
#include "core/sql.h"
#include "testing/import_files.h"
#include "testing/workspace.h"

namespace quillmark::core::import {
namespace {

// The Profit column agrees with the prices: 10 shares from 100 to 101 make 10, and a short of 5
// from 50 to 49 makes 5. There is no account or commission column, so those come from the options
// and the workspace.
constexpr std::string_view kCsv =
    "Date,Symbol,Side,Qty,Entry,Exit,Profit\n2024-03-04 09:30:00,AAPL,Buy,10,100,101,10\n"
    "2024-03-04 10:00:00,AAPL,Sell,5,50,49,5";

class PreviewTest : public ::testing::Test {
 protected:
  // The default clock is shared by the whole process and here points into the fixture, so it has
  // to be put back before the fixture is destroyed.
  void SetUp() override { set_default_clock(&clock_); }
  void TearDown() override { set_default_clock(nullptr); }
  // An empty mapping text passes a null pointer, which leaves the columns to be mapped
  // automatically. The parsed value lives in this function, so the pointer holds for the whole
  // call. The mapping must be valid JSON, since the parse result is not checked.
  Result<std::string> preview(std::string_view csv, PreviewOptions options = {}, std::string_view mapping = "") {
    std::optional<boost::json::value> arg;
    if (!mapping.empty()) arg = *json::parse(mapping);
    return preview_import(db, csv, arg ? &*arg : nullptr, options);
  }
  // The counts stand in the order previews, trades, accounts, settings: "1|0|0|0" means one stored
  // preview and nothing else.
  std::string dump() {
    return *db.query_row(
        "SELECT (SELECT count(*) FROM import_previews)||'|'||(SELECT count(*) FROM trades)||'|'||"
        "(SELECT count(*) FROM accounts)||'|'||(SELECT count(*) FROM settings)",
        [](const Statement& r) { return std::string(r.column_text(0)); });
  }
  // Noon on 4 March 2024 UTC, the day of the trades in kCsv; the age of stored previews is
  // measured from here.
  FixedClock clock_{std::chrono::sys_days{std::chrono::year{2024} / 3 / 4} + std::chrono::hours{12}};
  Database db = fixtures::memory_workspace();
};

TEST_F(PreviewTest, RepliesEveryKeyAndStoresTheRowsAsRead) {
  auto reply = preview(kCsv);
  ASSERT_TRUE(reply) << reply.error().message;
  auto v = json::parse(*reply)->as_object();
  std::vector<std::string> keys;
  // Keys come back in the order they were written, so this comparison fixes their order as well as
  // their names.
  for (const auto& kv : v) keys.emplace_back(kv.key());
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "savedMapping", "mappingComplete", "detectedMt5", "previewId", "headers", "rowCount", "delimiter",
                      "autoMap", "trades", "warnings", "skipped", "duplicateCount", "possibleDuplicateCount",
                      "reviewCount", "format", "notes", "dateQuestion", "dateOrder", "commissionPrompt",
                      "beforeCommissions", "fillLevel", "openPositions", "detected", "suggestion", "summary",
                      "brokerTotal", "totalMatches", "timezoneQuestion", "fileTimezone"}));
  std::string id(v.at("previewId").as_string());
  EXPECT_EQ(id.size(), 36u);
  // The id differs on each run and the rows are long, so both are swapped for fixed words before
  // the rest is compared as one text. The rows are copied out first because they are checked
  // below.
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
  // Only the last six keys are named: outcome and day end the trade itself, and the other four are
  // added for the preview.
  EXPECT_EQ(std::vector<std::string>(tail.end() - 6, tail.end()),
            (std::vector<std::string>{"outcome", "day", "lots", "_isDupe", "_possibleDupe", "resolvedPnl"}));
  EXPECT_EQ(first.at("resolvedPnl"), 10.0);
  EXPECT_EQ(first.at("lots"), 10.0);
  EXPECT_EQ(first.at("side"), "Long");

  // The stored payload is read back by the same reader a record always goes through, so this
  // checks what is saved and not just what is shown. Sell has already become Short there.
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
  // A file with only its header row fails for want of data. A zone has to be a known name; one
  // shaped like a path gets the same message as any other unknown name.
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
    // Even the preview record is absent after a failure.
    EXPECT_EQ(dump(), "0|0|0|0");
  }
}

// The record is stored before the trades are built and checked against the journal; a
// failure there (a saved trade at the time of a new one that no longer reads) takes the
// record away again.
TEST_F(PreviewTest, AFailureAfterTheRecordIsStoredLeavesNoRecord) {
  // The saved trade has the time of the first row in kCsv, so the duplicate check has to read it
  // and fails on its flags.
  ASSERT_TRUE(db.execute_batch(
      "INSERT INTO trades (date_time,symbol,side,flags) VALUES ('2024-03-04 09:30:00','ES','long','not json')"));
  auto r = preview(kCsv);
  ASSERT_FALSE(r);
  // The 1 is the saved trade, which the failed preview leaves in place.
  EXPECT_EQ(dump(), "0|1|0|0");
  // With the journal readable again the same file previews and is stored once.
  ASSERT_TRUE(db.execute_batch("UPDATE trades SET flags='[]'"));
  ASSERT_TRUE(preview(kCsv));
  EXPECT_EQ(dump(), "1|1|0|0");
}

// A recognised layout is shown with its single-precision score widened as it is written;
// a layout below the detection threshold is only suggested.
TEST_F(PreviewTest, ShowsTheRecognisedOrSuggestedBrokerFormat) {
  struct Case {
    std::string_view csv;
    std::string detected;
    std::string suggestion;
  };
  // The MetaTrader layout scores 0.9 and is detected; the NinjaTrader header, with fewer of its
  // columns, scores 0.7 and is only suggested. The long decimals are those single-precision scores
  // seen as doubles.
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
    // A detected layout is not yet applied: the reply names it, while the format in use stays
    // null.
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
  // New York is five hours behind UTC on 4 March, before the clocks change, so 09:30 becomes
  // 14:30.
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

// A broker format that does not say its zone offers the zone the trader gave the import
// account, as a mapped file takes it; without one, the format's own guess.
TEST_F(PreviewTest, ABrokerFileWithoutAZoneOffersTheAccountsZone) {
  // One account has a zone and the other leaves it empty, which makes the format fall back to
  // "local".
  ASSERT_TRUE(db.execute_batch(
      "INSERT INTO accounts VALUES ('ny','NY','','America/New_York','','','USD','{}','{}','null','t');"
      "INSERT INTO accounts VALUES ('plain','Plain','','','','','USD','{}','{}','null','t');"));
  const std::string csv = fixtures::fixture_text("imports/ninjatrader-two-accounts.csv");
  struct Case {
    std::string account, offered;
  };
  for (const Case& c : {Case{"ny", "America/New_York"}, Case{"plain", "local"}}) {
    PreviewOptions options;
    options.account_id = c.account;
    auto r = preview(csv, options);
    ASSERT_TRUE(r) << r.error().message;
    auto v = json::parse(*r)->as_object();
    // The offered zone appears twice in the reply: as the default answer to the question and as
    // the file's zone in use.
    EXPECT_EQ(json::to_string(v.at("timezoneQuestion")), R"({"broker":"NinjaTrader","default":")" + c.offered + "\"}");
    EXPECT_EQ(v.at("fileTimezone"), c.offered.c_str());
  }
  PreviewOptions ny;
  ny.account_id = "ny";
  auto r = preview(csv, ny);
  ASSERT_TRUE(r);
  // 9:30 in New York is 13:30 UTC in March after the clocks went forward.
  EXPECT_EQ(json::parse(*r)->as_object().at("trades").as_array()[0].as_object().at("date"), "2025-03-14 13:30:00");
}

// Without a column for every required field no row can make a trade: a file that is no
// table at all (a picture named .csv) reads nothing, rather than a trade per line.
TEST_F(PreviewTest, AMappingWithoutItsRequiredColumnsReadsNoRows) {
  // As the page reads it: text, each byte that is no UTF-8 a replacement character.
  std::string binary;
  for (char c : fixtures::fixture_text("imports/binary-named.csv")) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and pass
    // as plain text.
    if (static_cast<unsigned char>(c) < 0x80) binary += c;
    else binary += "\xEF\xBF\xBD";
  }
  struct Case {
    std::string_view text, mapping;
  };
  // The table holds views into binary, which must not change from here on. The third mapping lacks
  // the exit; the fourth reads fills and lacks the lots.
  const Case cases[] = {
      {binary, ""},
      {binary, R"({"date":null,"symbol":null,"side":null,"entry":null,"exit":null})"},
      // A file of trades reads none of them either while a required column is unmapped.
      {kCsv, R"({"date":0,"symbol":1,"side":2,"entry":4})"},
      {kCsv, R"({"mode":"fills","date":0,"symbol":1,"side":2,"price":4})"},
  };
  // An incomplete mapping is no error: the preview succeeds with no rows, and the lines it did not
  // read are not counted as skipped.
  for (const auto& c : cases) {
    auto r = preview(c.text, {}, c.mapping);
    ASSERT_TRUE(r) << c.mapping << ": " << r.error().message;
    auto v = json::parse(*r)->as_object();
    EXPECT_EQ(v.at("rowCount"), 0) << c.mapping;
    EXPECT_EQ(v.at("mappingComplete"), false) << c.mapping;
    EXPECT_EQ(v.at("skipped"), 0) << c.mapping;
  }
}

// A statement with its orders and deals below the positions reads the positions only,
// and says how many rows it left out.
TEST_F(PreviewTest, ReadsTheFirstTableAndNotesWhatWasLeftOut) {
  // The mapping is given by column number, so the test depends on the layout of the first table
  // and not on the automatic choice of columns.
  auto r = preview(fixtures::fixture_text("imports/two-tables.csv"), {},
                   R"({"date":0,"symbol":2,"side":3,"lots":4,"entry":5,"exit":7,"netPnl":8})");
  ASSERT_TRUE(r) << r.error().message;
  auto v = json::parse(*r)->as_object();
  EXPECT_EQ(v.at("rowCount"), 2);
  EXPECT_EQ(v.at("skipped"), 0);
  EXPECT_EQ(json::to_string(v.at("notes")), R"(["7 rows after the first table were left out."])");
}

TEST_F(PreviewTest, ClearsPreviewsOlderThanADay) {
  // Against the fixed clock the first record is 48 hours old and the second one hour. The second
  // also carries a fraction of a second, which the comparison has to cope with.
  ASSERT_TRUE(db.execute_batch(
      "INSERT INTO import_previews VALUES ('old','{}','2024-03-02T12:00:00+00:00');"
      "INSERT INTO import_previews VALUES ('recent','{}','2024-03-04T11:00:00.5+00:00');"));
  ASSERT_TRUE(preview(kCsv));
  ASSERT_TRUE(preview(kCsv));  // a second preview of the same file is a row of its own
  auto ids = db.query_list("SELECT id FROM import_previews ORDER BY rowid",
                           [](const Statement& r) { return std::string(r.column_text(0)); });
  ASSERT_TRUE(ids);
  // The recent record and the two new previews remain, in the order they were stored.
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
  // The flag tells fills from trades. Trades need an exit and can do without lots; fills need lots
  // and a price, and no exit. A column counts only as a number, so null and "4" leave the mapping
  // incomplete, and so does anything but an object.
  EXPECT_TRUE(mapping_complete(m(R"({"date":0,"symbol":1,"side":2,"entry":3,"exit":4})"), false));
  EXPECT_FALSE(mapping_complete(m(R"({"date":0,"symbol":1,"side":2,"entry":3,"exit":null})"), false));
  EXPECT_TRUE(mapping_complete(m(R"({"date":0,"symbol":1,"side":2,"lots":3,"price":4})"), true));
  EXPECT_FALSE(mapping_complete(m(R"({"date":0,"symbol":1,"side":2,"lots":3,"price":"4"})"), true));
  EXPECT_FALSE(mapping_complete(m("[0]"), false));
}

}  // namespace
}  // namespace quillmark::core::import

namespace quillmark::core::import {
namespace {

// Costs, settlement and duplicate marks as the preview shows them.
class PreviewMoneyTest : public PreviewTest {
 protected:
  // ASSERT_TRUE would need a function without a result, so a failed preview is recorded here and
  // an empty object returned; looking up a key in it then throws and ends the test.
  boost::json::object reply(std::string_view csv, PreviewOptions options = {}) {
    auto r = preview(csv, std::move(options));
    EXPECT_TRUE(r) << r.error().message;
    return r ? json::parse(*r)->as_object() : boost::json::object();
  }
  // Values are compared as JSON text, so strings keep their quotes and a double shows its ".0".
  static std::string field(const boost::json::object& v, std::string_view key) { return json::to_string(v.at(key)); }
  // The row index starts at zero and follows the order of the trades in the reply.
  static std::string trade_field(const boost::json::object& v, std::size_t i, std::string_view key) {
    return json::to_string(v.at("trades").as_array().at(i).as_object().at(key));
  }
};

// The file has no profit or commission column, so P&L has to be calculated. Two spellings of one
// future test that symbols are brought to one form, and the stock stands for symbols outside the
// list of futures roots.
constexpr std::string_view kFuturesCsv =
    "Date,Symbol,Side,Qty,Entry,Exit\n2024-03-04 09:30:00,ESZ4,Buy,1,5000,5002\n"
    "2024-03-04 10:00:00,esz4,Sell,2,5010,5005\n2024-03-04 11:00:00,AAPL,Buy,10,100,101";

TEST_F(PreviewMoneyTest, AsksForCommissionRatesWhenTradesHaveNone) {
  auto v = reply(kFuturesCsv);
  // Both ES trades share one entry; the stock is only reported through hasOther, as it is covered
  // by the default rate.
  EXPECT_EQ(field(v, "commissionPrompt"), R"({"roots":[["ES",null]],"default":null,"hasOther":true})");
  EXPECT_EQ(field(v, "beforeCommissions"), "false");
  // One point of ES is worth 50, so the short of 2 over 5 points makes 5 times 2 times 50, or 500.
  EXPECT_EQ(trade_field(v, 0, "multiplier"), "50.0");
  EXPECT_EQ(trade_field(v, 1, "symbol"), "\"ESZ4\"");
  EXPECT_EQ(trade_field(v, 1, "grossPnl"), "500.0");  // a short of 2 from 5010 to 5005
  // The source says that no costs were known, and net equals gross.
  EXPECT_EQ(trade_field(v, 1, "pnlSource"), "\"calculated:none\"");
  EXPECT_EQ(trade_field(v, 1, "netPnl"), "500.0");

  // The trader's rates: priced, and still asked so they can be changed.
  PreviewOptions rated;
  rated.commissions.emplace();
  rated.commissions->default_rate = 2.5;
  // The rate is keyed by a contract in lower case and still applies to the root ES.
  rated.commissions->per_root = {{"esz4", 1}};
  v = reply(kFuturesCsv, rated);
  EXPECT_EQ(field(v, "commissionPrompt"), R"({"roots":[["ES",1.0]],"default":2.5,"hasOther":true})");
  // A rate of 1 for each of 2 contracts gives 2.0 and leaves 498.0 net. The stock has no rate of
  // its own, so its 10 shares cost the default 2.5 each, 25.0 in all.
  EXPECT_EQ(trade_field(v, 1, "commission"), "2.0");
  EXPECT_EQ(trade_field(v, 1, "netPnl"), "498.0");
  EXPECT_EQ(trade_field(v, 2, "commission"), "25.0");
  EXPECT_EQ(trade_field(v, 2, "pnlSource"), "\"calculated:rate\"");

  // Skipping commissions: no question, and the reply says the P&L is before commissions.
  PreviewOptions skip;
  // Skipping is what sets beforeCommissions; rates that are merely unknown leave it false, as the
  // first reply shows.
  skip.skip_commissions = true;
  v = reply(kFuturesCsv, skip);
  EXPECT_EQ(field(v, "commissionPrompt"), "null");
  EXPECT_EQ(field(v, "beforeCommissions"), "true");

  // A file with its own commission column is not asked about.
  v = reply("Date,Symbol,Side,Qty,Entry,Exit,Commission\n2024-03-04 09:30:00,ESZ4,Buy,1,5000,5002,1.00");
  EXPECT_EQ(field(v, "commissionPrompt"), "null");
  EXPECT_EQ(field(v, "beforeCommissions"), "false");
  // Two points at 50 make 100, less the 1.00 in the file. The source carries no suffix because the
  // costs are the file's own.
  EXPECT_EQ(trade_field(v, 0, "netPnl"), "99.0");
  EXPECT_EQ(trade_field(v, 0, "pnlSource"), "\"calculated\"");
  // Four replies left four preview records. The rates of the second were used for pricing but
  // saved nowhere.
  EXPECT_EQ(dump(), "4|0|0|0");  // a preview writes only itself
}

TEST_F(PreviewMoneyTest, TradesOfAnotherAccountUseThatAccountsSavedCosts) {
  // The second account has saved a rate of 3 for each contract, the first has none.
  ASSERT_TRUE(db.execute_batch(
      "INSERT INTO accounts VALUES ('a1','Main','','local','','','USD','{}','{}','null','t');"
      "INSERT INTO accounts VALUES ('a2','Other','','local','','','USD','{\"perContract\":3}','{}','null','t');"));
  PreviewOptions options;
  options.commissions.emplace();
  options.commissions->default_rate = 1;
  // The first row names a2 and takes that account's 3, although the options carry a rate of 1. The
  // second names no account, so the options' rate applies and its account stays blank in the row.
  auto v = reply("Date,Symbol,Side,Qty,Entry,Exit,Account\n2024-03-04 09:30:00,ESZ4,Buy,1,5000,5002,a2\n"
                 "2024-03-04 10:00:00,ESZ4,Buy,1,5000,5002,",
                 options);
  EXPECT_EQ(trade_field(v, 0, "commission"), "3.0");
  EXPECT_EQ(trade_field(v, 1, "commission"), "1.0");
  EXPECT_EQ(trade_field(v, 0, "account"), "\"a2\"");
  EXPECT_EQ(trade_field(v, 1, "account"), "\"\"");
}

TEST_F(PreviewMoneyTest, ReviewWarningsNameTheRow) {
  // The symbol looks like a future but its point value is unknown. The trade is still priced with
  // 1 per point, 10.0 for 10 points, and marked for review. The header is row 1, so the first
  // trade is row 2.
  auto v = reply("Date,Symbol,Side,Qty,Entry,Exit\n2024-03-04 09:30:00,XYZZ4,Buy,1,5000,5010");
  EXPECT_EQ(field(v, "warnings"), "[\"Row 2: review \u2014 point-value-unknown\"]");
  EXPECT_EQ(field(v, "reviewCount"), "1");
  EXPECT_EQ(trade_field(v, 0, "grossPnl"), "10.0");
}

}  // namespace
}  // namespace quillmark::core::import

namespace quillmark::core::import {
namespace {

std::string broker_fixture(std::string_view name) {
  // Binary mode keeps the line ends as they are in the file. A file that cannot be opened gives an
  // empty text, which shows up later as a failed preview.
  std::ifstream in(std::string(QUILLMARK_TEST_FIXTURES) + "/fixtures/brokers/" + std::string(name), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each line of a CSV text with one more cell.
std::string with_column(std::string_view csv, std::string_view header, std::string_view cell) {
  // The text is cut at line feeds alone, so it must not have line breaks inside quoted cells, and
  // a carriage return would end up before the added cell.
  std::string out;
  std::size_t at = 0;
  bool first = true;
  while (at < csv.size()) {
    std::size_t end = csv.find('\n', at);
    // The last line may lack its line feed; the result always has one.
    if (end == std::string_view::npos) end = csv.size();
    std::string_view line = csv.substr(at, end - at);
    // Empty lines are dropped, as a lone extra cell would turn them into rows.
    if (!line.empty()) out += std::string(line) + "," + std::string(first ? header : cell) + "\n";
    first = false;
    at = end + 1;
  }
  return out;
}

using FillsPreviewTest = PreviewMoneyTest;

TEST_F(FillsPreviewTest, FillsArePricedFromTheirLegsAndTheAccountsRates) {
  const std::string file = broker_fixture("ninjatrader-executions.csv");
  auto v = reply(file);
  // Without rates the net is the full 300.0, and the reply asks for the ES rate just as it does
  // for a file of trades.
  EXPECT_EQ(trade_field(v, 0, "netPnl"), "300.0");
  EXPECT_EQ(trade_field(v, 0, "pnlSource"), "\"calculated:none\"");
  EXPECT_EQ(field(v, "commissionPrompt"), R"({"roots":[["ES",null]],"default":null,"hasOther":false})");
  EXPECT_EQ(field(v, "beforeCommissions"), "false");

  PreviewOptions rated;
  rated.commissions.emplace();
  rated.commissions->default_rate = 2.5;
  v = reply(file, rated);
  // The default of 2.5 gives 5.0 for the trade, which leaves 295.0. The prompt keeps null for ES,
  // since no rate was set for that root itself.
  EXPECT_EQ(trade_field(v, 0, "commission"), "5.0");
  EXPECT_EQ(trade_field(v, 0, "netPnl"), "295.0");
  EXPECT_EQ(trade_field(v, 0, "pnlSource"), "\"calculated:rate\"");
  EXPECT_EQ(field(v, "commissionPrompt"), R"({"roots":[["ES",null]],"default":2.5,"hasOther":false})");

  PreviewOptions skip;
  skip.skip_commissions = true;
  v = reply(file, skip);
  EXPECT_EQ(field(v, "commissionPrompt"), "null");

  // With a cost on each line the trade takes its commission from its fills, 3.0 in all, and no
  // rate is involved.
  v = reply(with_column(file, "Commission", "1.00"));
  EXPECT_EQ(trade_field(v, 0, "commission"), "3.0");
  EXPECT_EQ(trade_field(v, 0, "netPnl"), "297.0");
  EXPECT_EQ(trade_field(v, 0, "pnlSource"), "\"calculated\"");

  // Committed with the rates: the account keeps them.
  v = reply(file, rated);
  CommitOptions commit;
  commit.preview_id = std::string(v.at("previewId").as_string());
  // The rates go to the commit as well as to the preview, and the commit is what saves them with
  // the account.
  commit.commissions = rated.commissions;
  auto receipt = commit_import(db, commit);
  ASSERT_TRUE(receipt) << receipt.error().message;
  // There was no account before, so the one row here was made by the commit. The saved trade has
  // the same net P&L that the preview showed.
  EXPECT_EQ(*db.query_row("SELECT commissions||'|'||(SELECT net_pnl FROM trades) FROM accounts",
                          [](const Statement& r) { return std::string(r.column_text(0)); }),
            R"({"perContract":2.5}|295.0)");
}

TEST_F(FillsPreviewTest, NotesOnFillsLeftOutContinuedAndStillOpen) {
  constexpr std::string_view kHeader = "Instrument,Action,Quantity,Price,Time,ID,E/X,Position,Order ID,Account\n";
  // A single buy opens a position and closes nothing, so the file holds no finished trade.
  const std::string opening = std::string(kHeader) + "ES 03-25,Buy,1,5000,3/4/2025 9:30:00 AM,201,Entry,1 L,1,Sim101\n";
  auto v = reply(opening);
  EXPECT_EQ(field(v, "rowCount"), "0");
  EXPECT_EQ(json::to_string(v.at("notes").as_array().back()),
            "\"1 open position (ES, 1 contract) will complete on a later import.\"");
  // The row names Sim101, yet the account of the open position is blank.
  std::string account_less = R"([{"account":"","symbol":"ES 03-25","long":true,"qty":1.0}])";
  EXPECT_EQ(field(v, "openPositions"), account_less);
  CommitOptions commit;
  commit.preview_id = std::string(v.at("previewId").as_string());
  // Committing a preview with no trades still matters: it keeps the open fill for the next file to
  // build on.
  auto receipt = commit_import(db, commit);
  ASSERT_TRUE(receipt) << receipt.error().message;

  // The next file repeats the opening fill and closes the position.
  v = reply(opening + "ES 03-25,Sell,1,5004,3/4/2025 9:50:00 AM,202,Exit,-,2,Sim101\n");
  auto notes = v.at("notes").as_array();
  // The first note is the general explanation that opens every fills import, so the two special
  // ones follow at 1 and 2.
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[1], "1 fill was already imported, so left out.");
  EXPECT_EQ(notes[2], "Continues 1 open position from an earlier import.");
  // Four points at 50 for 1 contract: the saved opening fill is used once, though the file repeats
  // it.
  EXPECT_EQ(trade_field(v, 0, "netPnl"), "200.0");
}

TEST_F(FillsPreviewTest, AFillClosingAPositionFromBeforeTheFileIsSkipped) {
  // The NQ fills make two round trips. The second buys 2 and sells them one at a time, so it ends
  // only with the sale at 9:34. The last row is marked as an exit while ES has no open position,
  // so it cannot start a trade.
  const std::string file =
      "Instrument,Action,Quantity,Price,Time,ID,E/X,Position,Order ID,Account\n"
      "NQ 03-25,Buy,1,20000,3/4/2025 9:30:00 AM,1,Entry,1 L,1,Sim101\n"
      "NQ 03-25,Sell,1,20010,3/4/2025 9:31:00 AM,2,Exit,-,2,Sim101\n"
      "NQ 03-25,Buy,2,20000,3/4/2025 9:32:00 AM,3,Entry,2 L,3,Sim101\n"
      "NQ 03-25,Sell,1,20010,3/4/2025 9:33:00 AM,4,Exit,1 L,4,Sim101\n"
      "NQ 03-25,Sell,1,20010,3/4/2025 9:34:00 AM,5,Exit,-,5,Sim101\n"
      "ES 03-25,Buy,1,5000,3/4/2025 9:35:00 AM,6,Exit,-,6,Sim101\n";
  auto v = reply(file);
  // The header counts as row 1, which makes the sixth fill row 7.
  EXPECT_EQ(field(v, "warnings"), R"(["Row 7: Opened before this file's date range"])");
  EXPECT_EQ(field(v, "skipped"), "1");
  // The skipped row appears once in the summary, with its reason, and the two NQ trades are
  // unaffected.
  EXPECT_EQ(json::to_string(v.at("summary")),
            R"({"trades":2,"skipped":[{"reason":"Opened before this file's date range","count":1}],"duplicates":0})");
}

}  // namespace
}  // namespace quillmark::core::import
