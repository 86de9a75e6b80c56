/*
 * Checks the JSON record in which a preview keeps its staged rows, and the preview rows shown to
 * the trader. Records go through staged_to_json_text and back through staged_from_json_text, which
 * takes its own exact text by a quick pass and anything else by a general reader. Since one added
 * space is enough to reach the general reader, the tests read the same record both ways and demand
 * equal results, for whole records as well as damaged ones. Hand-written records then fix the
 * accepted shapes and the error messages with their positions.
 */
#include "core/import/preview_record.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <limits>

#include "core/import/staged_row.h"

namespace quillmark::core::import {
namespace {

TEST(PreviewRecord, WritesAndReadsBack) {
  Staged staged;
  Trade t;
  t.date = "2024-03-04 09:30";
  t.symbol = "ES";
  t.qty = 2;
  t.outcome = Outcome::Win;  // never read back
  // Like the outcome, the day is written but not read back, which is why both are cleared before
  // the comparison below.
  t.day = "2024-03-04";
  staged.trades = {t};
  staged.mapping = json::SharedValue(boost::json::value{{"date", 0}, {"manual", true}});
  staged.headers = {"Date", "Symbol"};
  staged.broker = "ninjatrader";
  staged.broker_zone = "America/Chicago";
  std::string text = staged_to_json_text(staged);
  // Only the end is compared, so the long trade row before it can gain fields without failing this
  // test.
  EXPECT_TRUE(text.ends_with(
      R"(],"fills":[],"mapping":{"date":0,"manual":true},"headers":["Date","Symbol"],"broker":"ninjatrader",)"
      R"("broker_zone":"America/Chicago","zone_fixed":false})"));
  // The added line break sends this text to the general reader.
  auto back = staged_from_json_text(text + "\n ");
  ASSERT_TRUE(back) << back.error().message;
  t.outcome.reset();
  t.day.clear();
  EXPECT_EQ(back->trades, std::vector<Trade>{t});
  EXPECT_EQ(back->mapping, staged.mapping);
  EXPECT_EQ(back->headers, staged.headers);
  EXPECT_EQ(back->broker, "ninjatrader");
  EXPECT_EQ(back->broker_zone, "America/Chicago");
  EXPECT_FALSE(back->zone_fixed);
}

// The record read back straight from its own written text holds what the general reader
// reads from the same record (reached here through white space after it); a written
// record that was damaged fails with the general reader's message and position.
TEST(PreviewRecord, ReadsItsOwnTextAsTheGeneralReaderDoes) {
  auto fill = [](std::string id, std::string time, bool buy) {
    Fill f;
    f.id = id;
    f.key = id;
    f.time = std::move(time);
    f.symbol = "NQ 03-25";
    f.account = "Sim101";
    f.buy = buy;
    f.qty = 2;
    f.fill_qty = 2;
    f.price = 18000.25;
    f.commission = 1.04;
    f.label = "Row 3";
    return f;
  };
  Trade t;
  t.date = "2024-03-04 09:30";
  t.symbol = "ES";
  t.qty = 2;
  // These fills stay raw JSON inside the trade, so the quick pass has to find where the nested
  // array ends.
  t.fills = json::SharedValue::from_text(R"([{"openFillId":"a"}])");
  // One record has only fills, one only trades and one nothing, so each list is read both filled
  // and empty.
  Staged fills_file;
  fills_file.fills = {fill("E1", "2024-03-04 09:30:00", true), fill("X1", "2024-03-04 09:31:00", false)};
  fills_file.fills[1].stop = 17990.5;
  fills_file.mapping = json::SharedValue(boost::json::value{{"format", "ninjatrader"}});
  // A letter of two bytes and escaped quotes make sure that headers are decoded and not just
  // copied between quotes.
  fills_file.headers = {"Instrument", "Action", "Quantité", "Say \"hi\""};
  fills_file.broker = "ninjatrader";
  fills_file.broker_zone = "America/New_York";
  fills_file.zone_fixed = true;
  Staged trades_file;
  trades_file.trades = {t, t};
  // The bracket inside the string must not be taken for the end of the array.
  trades_file.mapping = json::SharedValue(boost::json::value{{"date", 0}, {"nested", {{"a", {1, 2, "]"}}}}});
  Staged empty;
  for (const Staged* staged : {&fills_file, &trades_file, &empty}) {
    std::string text = staged_to_json_text(*staged);
    auto quick = staged_from_json_text(text);
    auto general = staged_from_json_text(text + " ");
    ASSERT_TRUE(quick) << quick.error().message;
    ASSERT_TRUE(general) << general.error().message;
    EXPECT_EQ(quick->trades, general->trades);
    EXPECT_EQ(quick->fills, general->fills);
    EXPECT_EQ(quick->fills, staged->fills);
    EXPECT_EQ(json::to_string(quick->mapping.get()), json::to_string(general->mapping.get()));
    EXPECT_EQ(quick->headers, general->headers);
    EXPECT_EQ(quick->headers, staged->headers);
    EXPECT_EQ(quick->broker, general->broker);
    EXPECT_EQ(quick->broker_zone, general->broker_zone);
    EXPECT_EQ(quick->zone_fixed, staged->zone_fixed);
    // Writing the record again must give the same bytes, so nothing is lost or reordered on the
    // way.
    EXPECT_EQ(staged_to_json_text(*quick), text);
  }

  Staged broken = fills_file;
  // NaN is written as null, which a price does not accept. The quick pass has to give way here so
  // that the message and column are the general reader's.
  broken.fills[1].price = std::numeric_limits<double>::quiet_NaN();
  auto refused = staged_from_json_text(staged_to_json_text(broken));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "invalid type: null, expected f64 at line 1 column 376");
  std::string text = staged_to_json_text(fills_file);
  // Without the closing brace the text ends inside the object, and the column reported is the
  // length of what is left.
  auto cut = staged_from_json_text(text.substr(0, text.size() - 1));
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().message, "EOF while parsing an object at line 1 column " + std::to_string(text.size() - 1));
}

// A written record with one byte cut, doubled or changed anywhere reads (or fails) the same
// whether the quick pass or the general reader takes it: the quick pass never accepts a
// text the general reader refuses, nor reads one otherwise.
TEST(PreviewRecord, DamagedRecordsReadAsTheGeneralReaderReadsThem) {
  Staged staged;
  Fill f;
  f.id = "E1";
  f.key = "E1";
  f.time = "2024-03-04 09:30:00";
  f.symbol = "NQ";
  f.buy = true;
  // The values vary in form on purpose: two digits, a negative fraction, a tiny number and a whole
  // number each break in their own way when a byte changes.
  f.qty = 12;
  f.fill_qty = 12;
  f.price = -0.5;
  f.commission = 1e-7;
  f.stop = 3;
  staged.fills = {f, f};
  staged.fills[1].file_account = "B";
  Trade t;
  t.symbol = "ES";
  // Closing brackets and braces inside strings, here and in the mapping, test that damage near
  // them does not shift where a value ends.
  t.fills = json::SharedValue::from_text(R"([{"a":"]"}])");
  Staged with_trades;
  with_trades.trades = {t};
  with_trades.mapping = json::SharedValue(boost::json::value{{"k", {1, "}"}}});
  with_trades.headers = {"A", "B"};
  with_trades.broker = "x";
  // Marks of JSON structure, parts of numbers, the start of null, a space, and a byte that opens a
  // two-byte UTF-8 character and is broken on its own.
  const char changes[] = {'"', '\\', ',', ':', '[', ']', '{', '}', '0', '-', '.', 'e', 'n', ' ', '\xc3'};
  for (const Staged* record : {&staged, &with_trades}) {
    const std::string text = staged_to_json_text(*record);
    std::size_t read = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
      // The first text loses the byte at this position, the second has it twice.
      std::vector<std::string> damaged = {text.substr(0, at) + text.substr(at + 1),
                                          text.substr(0, at + 1) + text.substr(at)};
      for (char c : changes) {
        damaged.push_back(text);
        damaged.back()[at] = c;
      }
      for (const auto& d : damaged) {
        auto quick = staged_from_json_text(d);
        auto general = staged_from_json_text(d + " ");
        // Both must agree on whether the text reads at all; the messages are not compared here.
        ASSERT_EQ(quick.has_value(), general.has_value()) << d;
        if (!quick) continue;
        ++read;
        EXPECT_EQ(quick->trades, general->trades) << d;
        EXPECT_EQ(quick->fills, general->fills) << d;
        EXPECT_EQ(json::to_string(quick->mapping.get()), json::to_string(general->mapping.get())) << d;
        EXPECT_EQ(quick->headers, general->headers) << d;
        EXPECT_EQ(quick->broker, general->broker) << d;
        EXPECT_EQ(quick->broker_zone, general->broker_zone) << d;
        EXPECT_EQ(quick->zone_fixed, general->zone_fixed) << d;
      }
    }
    // Each position gives 17 damaged texts, so this asks for more than one readable text per
    // position on average. Without it the loop could pass with nearly every text refused and no
    // values compared.
    EXPECT_GT(read, text.size());  // many damages still read (a digit changed, a space put in)
  }
}

TEST(PreviewRecord, ReadsItsRowsAndRefusesDamage) {
  struct Case {
    std::string_view text;
    std::string_view error;  // "" when it reads
  };
  // A record may be an object or an array in field order. The array needs its first four elements
  // and may leave out the last three; the object may leave out fills but not trades, mapping or
  // headers. Unknown keys are passed over, even repeated ones. The names id and tradeId fill the
  // same field, so using both counts as a duplicate, just as writing tradeId twice does.
  const Case cases[] = {
      {R"({"trades":[{"id":"x","lots":2}],"mapping":null,"headers":[],"other":{"a":1,"a":2}})", ""},
      {"[[],[],{},[]]", ""},
      {R"([[],[],{},[],"b","z",true,"extra"])", "invalid length 8, expected struct Staged with 7 elements at line 1 column 34"},
      {"[[],[],{}]", "invalid length 3, expected struct Staged with 7 elements at line 1 column 10"},
      {R"({"trades":[],"mapping":{}})", "missing field `headers` at line 1 column 26"},
      {R"({"mapping":{},"headers":[]})", "missing field `trades` at line 1 column 27"},
      {R"({"trades":[{"id":"x","tradeId":"y"}],"mapping":{},"headers":[]})",
       "duplicate field `tradeId` at line 1 column 30"},
      {R"({"trades":[{"tradeId":"x","tradeId":"y"}],"mapping":{},"headers":[]})",
       "duplicate field `tradeId` at line 1 column 35"},
      {R"({"trades":[{"rowIndex":3.0}],"mapping":{},"headers":[]})",
       "invalid type: floating point `3.0`, expected i64 at line 1 column 26"},
      {R"({"trades":[5],"mapping":{},"headers":[]})",
       "invalid type: integer `5`, expected struct Trade at line 1 column 12"},
      {R"({"trades":[],"fills":[{"qty":1,"qty":1}],"mapping":{},"headers":[]})",
       "duplicate field `qty` at line 1 column 36"},
      {R"({"trades":[],"trades":[],"mapping":{},"headers":[]})", "duplicate field `trades` at line 1 column 21"},
      {R"({"trades":[],"mapping":{},"headers":[1]})",
       "invalid type: integer `1`, expected a string at line 1 column 39"},
      {R"({"trades":[],"mapping":{},"headers":[]} {})", "trailing characters at line 1 column 41"},
      {"7", "invalid type: integer `7`, expected struct Staged at line 1 column 1"},
  };
  for (const auto& c : cases) {
    auto r = staged_from_json_text(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.text << ": " << r.error().message;
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error().message, c.error) << c.text;
      EXPECT_EQ(r.error().kind, ErrorKind::Json);
    }
  }
  // The other names id and lots land in trade_id and qty, and a null mapping stays null.
  auto lenient = staged_from_json_text(R"({"trades":[{"id":"x","lots":2}],"mapping":null,"headers":[]})");
  ASSERT_TRUE(lenient);
  ASSERT_EQ(lenient->trades.size(), 1u);
  EXPECT_EQ(lenient->trades[0].trade_id, "x");
  EXPECT_EQ(lenient->trades[0].qty, 2);
  EXPECT_TRUE(lenient->mapping.is_null());
  // The elements left out at the end take their defaults.
  auto short_array = staged_from_json_text("[[],[],{},[]]");
  ASSERT_TRUE(short_array);
  EXPECT_EQ(short_array->broker, "");
  EXPECT_FALSE(short_array->zone_fixed);
}

// The price difference of 1.5 times 2 lots times a multiplier of 1 gives the resolved P&L of 3.0,
// though the trade has no P&L of its own. The two marks come from the arguments, not from the
// trade.
TEST(StagedRow, PreviewRowAddsTheFourPreviewKeys) {
  Trade t;
  t.side = "Long";
  t.qty = 2;
  t.entry = 100;
  t.exit = 101.5;
  t.multiplier = 1;
  std::string text;
  json::Writer out(text);
  write_preview_row(out, t, false, true);
  EXPECT_TRUE(text.ends_with(R"("outcome":null,"day":"","lots":2.0,"_isDupe":false,"_possibleDupe":true,"resolvedPnl":3.0})"))
      << text;
  EXPECT_TRUE(text.starts_with(R"({"rowIndex":0,"tradeId":"",)"));
  // Without a quantity there is nothing to multiply, so the resolved P&L is null too. Empty
  // optionals are written as null and their keys stay, which keeps the row's shape the same.
  t.qty.reset();
  t.risk_followed.reset();
  text.clear();
  json::Writer again(text);
  write_preview_row(again, t, true, false);
  EXPECT_NE(text.find(R"("qty":null,)"), std::string::npos);
  EXPECT_NE(text.find(R"("riskFollowed":null,)"), std::string::npos);
  EXPECT_TRUE(text.ends_with(R"("lots":null,"_isDupe":true,"_possibleDupe":false,"resolvedPnl":null})")) << text;
}

}  // namespace
}  // namespace quillmark::core::import
