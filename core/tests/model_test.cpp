/*
 * Pins how a Trade moves between the C++ record, its JSON forms and the trades table. The first
 * part checks the column table, the object and text writers, the two readers with their exact
 * error texts, and the values meant for SQLite. The second part stores trades in a fresh in-memory
 * workspace through insert_trade or TradeInserter and reads them back, either as stored with
 * read_trade_rows or with outcome, band and day settled by load_trades. Key order, error wording
 * and storage classes are treated as fixed.
 */
#include "core/model.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cmath>
#include <limits>
#include <set>

#include "core/pnl.h"
#include "core/settings.h"
#include "core/sql.h"
#include "core/trade_rows.h"
#include "testing/memory_db.h"
#include "testing/workspace.h"

namespace bj = boost::json;
using namespace quillmark::core;
using quillmark::fixtures::error_of;
using quillmark::fixtures::memory_workspace;
using quillmark::fixtures::value_of;

namespace {

// Tests use this order by position: the first two entries are rowIndex and tradeId, the last two
// are the derived outcome and day. A new field has to go in at its place in the record, and the
// numeric positions used further down move with it.
const char* const kRecordKeys[] = {
    "rowIndex",  "tradeId",       "date",        "symbol",   "side",        "qty",        "entry",
    "exit",      "fees",          "netPnl",      "setup",    "notes",       "emotionalState", "thesis",
    "entryThesis", "exitThesis",  "execution",   "entryQuality", "exitQuality", "riskFollowed", "confluences",
    "importBatch", "account",     "entryTime",   "exitTime", "symbolRaw",   "multiplier", "currency",
    "grossPnl",  "commission",    "swap",        "ticket",   "session",     "flags",      "pnlSource",
    "fills",     "screenshot",    "planFollowed", "mistakes", "mindset",    "initialStop", "target",
    "exitReason", "context",      "outcomeOverride", "setupGrade", "outcome", "day"};

// A trade with every field set to something other than its default.
Trade full_trade() {
  Trade t;
  t.row_index = 7;
  t.trade_id = "5f0c7a8e-1111-4222-8333-444455556666";
  t.date = "2024-03-05 09:30:00";
  t.symbol = "ES";
  t.side = "Long";
  t.qty = 2;
  t.entry = 5000.25;
  t.exit = 5004.5;
  t.fees = 4.1;
  t.net_pnl = 420.9;
  t.setup = "Opening drive";
  t.notes = "waited for the pullback";
  t.emotional_state = "Calm";
  t.thesis = "trend day";
  t.entry_thesis = "reclaim of VWAP";
  t.exit_thesis = "target hit";
  t.execution = "clean";
  t.entry_quality = 4;
  t.exit_quality = 3;
  // An explicit false, so that a writer or reader that confuses "no" with "not answered" shows up.
  t.risk_followed = false;
  t.confluences = {"VWAP", "Trend"};
  t.import_batch = "batch-1";
  // Two bytes of UTF-8 for one letter, which must pass through the writers and readers unchanged.
  t.account = "acc-\xc3\xa9";
  t.entry_time = "2024-03-05 09:30:00";
  t.exit_time = "2024-03-05 10:02:11";
  t.symbol_raw = "ESH4";
  t.multiplier = 50;
  t.currency = "USD";
  t.gross_pnl = 425;
  t.commission = 2.5;
  t.swap = -0.5;
  t.ticket = "T-1";
  t.session = "RTH";
  t.flags = {"invalid-broker-net", "custom"};
  t.pnl_source = "broker-net";
  // Mixes an integer, a fraction, a text and a null, so nested values of several kinds have to
  // survive.
  t.fills = json::SharedValue(bj::value{{"a", 1}, {"b", bj::array{1.5, "x", nullptr}}});
  t.screenshot = "shot.png";
  t.plan_followed = "partly";
  t.mistakes = {"m1"};
  t.mindset = "calm";
  t.initial_stop = 4998;
  t.target = 5010;
  t.exit_reason = "r1";
  t.context = {"c1", "c2"};
  // Set but empty, which is not the same as absent: it must come back as an empty text and not as
  // null.
  t.outcome_override = "";
  t.setup_grade = "A";
  // outcome, day and breakeven_band_cents stay unset. Reading JSON does not fill them, so setting
  // one here would break the equality in the round trip.
  return t;
}

// Gives the described error, or "(read)" when the value was accepted, so an unexpected success
// shows as a plain text difference.
std::string read_error(const bj::value& v) {
  auto r = trade_from_json(v);
  return r ? std::string("(read)") : describe_error(r.error());
}

// The same for JSON text. This path reads without an object in between, so it can also report line
// and column.
std::string text_error(std::string_view text) {
  auto r = trade_from_json_text(text);
  return r ? std::string("(read)") : describe_error(r.error());
}

}  // namespace

TEST(TradeColumns, TableMatchesTheRecord) {
  // Column table order = record order without rowIndex, outcome and day, except tradeId.
  std::vector<std::string> expected(std::begin(kRecordKeys) + 2, std::end(kRecordKeys) - 2);
  // With the two leading keys gone, position 19 lies between "confluences" and "importBatch". That
  // makes 48 - 4 + 1 = 45 columns, and it moves "account" from 20 to 21.
  expected.insert(expected.begin() + 19, "tradeId");
  ASSERT_EQ(kTradeColumns.size(), expected.size());
  int text = 0, real = 0, boolean = 0, js = 0;
  for (std::size_t i = 0; i < kTradeColumns.size(); ++i) {
    EXPECT_EQ(kTradeColumns[i].key, expected[i]) << i;
    switch (kTradeColumns[i].tag) {
      case ColumnTag::Text: ++text; break;
      case ColumnTag::Real: ++real; break;
      case ColumnTag::Boolean: ++boolean; break;
      case ColumnTag::Json: ++js; break;
    }
  }
  // The four counts add up to the 45 columns, so a column whose tag changes moves two of them.
  EXPECT_EQ(text, 26);
  EXPECT_EQ(real, 13);
  EXPECT_EQ(boolean, 1);
  EXPECT_EQ(js, 5);
  // The SQL name may differ from the JSON key: "qty" is stored as quantity and "account" as
  // account_id.
  EXPECT_EQ(kTradeColumns[3].column, "quantity");
  EXPECT_EQ(kTradeColumns[21].column, "account_id");
  EXPECT_EQ(column_tag_name(kTradeColumns[17].tag), "BOOLEAN");
}

TEST(TradeJson, WritesAllKeysInRecordOrder) {
  Trade t = full_trade();
  t.outcome = Outcome::Win;
  t.day = "2024-03-05";
  // The band is set to show that it has no key of its own; the list of keys still matches.
  t.breakeven_band_cents = 250;
  bj::object o = trade_to_json(t);
  std::vector<std::string> keys;
  for (const auto& m : o) keys.emplace_back(m.key());
  EXPECT_EQ(keys, std::vector<std::string>(std::begin(kRecordKeys), std::end(kRecordKeys)));
  EXPECT_EQ(o.at("outcome"), "win");
  EXPECT_EQ(o.at("riskFollowed"), false);
  // The streamed form is the same object.
  EXPECT_EQ(json::to_string(o), trade_to_json_text(t));

  // A default trade still writes each key. Absent numbers, the risk answer, the override and the
  // fills are null, texts are empty, lists are [], and the two ratings are 0.0 because they have
  // no absent state.
  bj::object d = trade_to_json(Trade{});
  EXPECT_EQ(d.size(), 48u);
  EXPECT_EQ(json::to_string(d),
            "{\"rowIndex\":0,\"tradeId\":\"\",\"date\":\"\",\"symbol\":\"\",\"side\":\"\",\"qty\":null,\"entry\":null,"
            "\"exit\":null,\"fees\":null,\"netPnl\":null,\"setup\":\"\",\"notes\":\"\",\"emotionalState\":\"\","
            "\"thesis\":\"\",\"entryThesis\":\"\",\"exitThesis\":\"\",\"execution\":\"\",\"entryQuality\":0.0,"
            "\"exitQuality\":0.0,\"riskFollowed\":null,\"confluences\":[],\"importBatch\":\"\",\"account\":\"\","
            "\"entryTime\":\"\",\"exitTime\":\"\",\"symbolRaw\":\"\",\"multiplier\":null,\"currency\":\"\","
            "\"grossPnl\":null,\"commission\":null,\"swap\":null,\"ticket\":\"\",\"session\":\"\",\"flags\":[],"
            "\"pnlSource\":\"\",\"fills\":null,\"screenshot\":\"\",\"planFollowed\":\"\",\"mistakes\":[],"
            "\"mindset\":\"\",\"initialStop\":null,\"target\":null,\"exitReason\":\"\",\"context\":[],"
            "\"outcomeOverride\":null,\"setupGrade\":\"\",\"outcome\":null,\"day\":\"\"}");
  EXPECT_EQ(json::to_string(d), trade_to_json_text(Trade{}));
}

TEST(TradeJson, RoundTripGivesTheSameRecord) {
  // Both ways back are checked, through the object and through the text, since they use separate
  // entry points.
  Trade t = full_trade();
  auto back = trade_from_json(trade_to_json(t));
  ASSERT_TRUE(back) << describe_error(back.error());
  EXPECT_EQ(*back, t);
  auto text = trade_from_json_text(trade_to_json_text(t));
  ASSERT_TRUE(text) << describe_error(text.error());
  EXPECT_EQ(*text, t);

  // outcome, day and the band never come back.
  t.outcome = Outcome::Loss;
  t.day = "2024-03-05";
  t.breakeven_band_cents = 5;
  back = trade_from_json(trade_to_json(t));
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->outcome);
  EXPECT_EQ(back->day, "");
  EXPECT_FALSE(back->breakeven_band_cents);

  // Non-finite numbers are written as null and read back absent.
  Trade odd;
  odd.qty = std::numeric_limits<double>::infinity();
  odd.net_pnl = std::nan("");
  odd.entry_quality = std::numeric_limits<double>::infinity();
  bj::object o = trade_to_json(odd);
  EXPECT_TRUE(o.at("qty").is_null());
  EXPECT_TRUE(o.at("netPnl").is_null());
  EXPECT_TRUE(o.at("entryQuality").is_null());
  // A null rating is refused on reading, unlike a null in qty or netPnl, so the key has to go
  // before the rest can be read.
  o.erase("entryQuality");
  back = trade_from_json(o);
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->qty);
  EXPECT_FALSE(back->net_pnl);
}

TEST(TradeJson, ReadsDefaultsAliasesAndIgnoresUnknownKeys) {
  auto empty = trade_from_json(bj::object{});
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, Trade{});
  EXPECT_TRUE(empty->fills.is_null());

  // outcome and day are written but ignored on reading, so a caller cannot bring in a derived
  // value.
  auto ignored = trade_from_json(bj::value{{"outcome", "win"}, {"day", "2024-01-01"}, {"extra", {{"x", 1}}}});
  ASSERT_TRUE(ignored);
  EXPECT_EQ(*ignored, Trade{});

  // "id" stands for "tradeId" and "lots" for "qty".
  auto id = trade_from_json(bj::value{{"id", "a1"}});
  ASSERT_TRUE(id);
  EXPECT_EQ(id->trade_id, "a1");
  auto lots = trade_from_json(bj::value{{"lots", 2}});
  ASSERT_TRUE(lots);
  EXPECT_EQ(lots->qty, 2.0);

  // Null means absent for the optional fields, a negative row is accepted, and the whole number 4
  // becomes the double 4.0.
  auto values = trade_from_json(bj::value{{"rowIndex", -3}, {"qty", nullptr}, {"riskFollowed", nullptr},
                                          {"outcomeOverride", nullptr}, {"entryQuality", 4}, {"fills", {1, 2}}});
  ASSERT_TRUE(values);
  EXPECT_EQ(values->row_index, -3);
  EXPECT_FALSE(values->qty);
  EXPECT_FALSE(values->risk_followed);
  EXPECT_FALSE(values->outcome_override);
  EXPECT_EQ(values->entry_quality, 4.0);
  EXPECT_EQ(json::to_string(values->fills.get()), "[1,2]");

  // An alias leads to the position of its field: "lots" gives 5, the place of qty. The last
  // readable field is 45. Names match by exact case, and derived fields have no position.
  EXPECT_EQ(trade_field_index("id"), trade_field_index("tradeId"));
  EXPECT_EQ(trade_field_index("lots"), 5u);
  EXPECT_EQ(trade_field_index("setupGrade"), 45u);
  EXPECT_FALSE(trade_field_index("outcome"));
  EXPECT_FALSE(trade_field_index("Symbol"));
  EXPECT_FALSE(trade_field_index("accountId"));
}

TEST(TradeJson, RefusesWrongTypesWithExactTexts) {
  struct Case {
    const char* json;
    const char* error;
  };
  // 9223372036854775808 is one above the largest 64-bit signed integer, so it is a wrong value and
  // not a wrong type, while 1e3 counts as floating point although it is whole. An alias and its
  // field together are a repeat, but a wrong type in the first of them is reported before the
  // repeat is reached.
  const Case cases[] = {
      {R"({"symbol":5})", "invalid type: integer `5`, expected a string"},
      {R"({"symbol":null})", "invalid type: null, expected a string"},
      {R"({"qty":"2"})", "invalid type: string \"2\", expected f64"},
      {R"({"entryQuality":null})", "invalid type: null, expected f64"},
      {R"({"riskFollowed":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"flags":null})", "invalid type: null, expected a sequence"},
      {R"({"flags":["a",3]})", "invalid type: integer `3`, expected a string"},
      {R"({"mistakes":{}})", "invalid type: map, expected a sequence"},
      {R"({"context":[2.5]})", "invalid type: floating point `2.5`, expected a string"},
      {R"({"rowIndex":2.0})", "invalid type: floating point `2.0`, expected i64"},
      {R"({"rowIndex":1e3})", "invalid type: floating point `1000.0`, expected i64"},
      {R"({"rowIndex":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"rowIndex":"1"})", "invalid type: string \"1\", expected i64"},
      {R"({"outcomeOverride":true})", "invalid type: boolean `true`, expected a string"},
      {R"({"side":["Long"]})", "invalid type: sequence, expected a string"},
      {R"({"id":"a","tradeId":"b"})", "duplicate field `tradeId`"},
      {R"({"tradeId":5,"id":"b"})", "invalid type: integer `5`, expected a string"},
      {R"({"qty":1,"lots":2})", "duplicate field `qty`"},
      {R"("a \"q\"")", "invalid type: string \"a \\\"q\\\"\", expected struct Trade"},
      {R"(12)", "invalid type: integer `12`, expected struct Trade"},
      {R"(null)", "invalid type: null, expected struct Trade"},
      // Reading stops at the first bad entry, in the object's order.
      {R"({"notes":1,"symbol":2})", "invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) {
    auto v = json::parse(c.json);
    // The text itself must parse, so the error checked next comes from reading the trade.
    ASSERT_TRUE(v) << c.json;
    EXPECT_EQ(read_error(*v), std::string("Invalid data: ") + c.error) << c.json;
  }
}

TEST(TradeJson, ArrayFormFillsFieldsByPosition) {
  // Six elements fill the first six fields in record order and the remaining fields keep their
  // defaults, so a short array is fine.
  auto t = trade_from_json(bj::value{3, "t-1", "2024-01-02", "NQ", "Short", 1.5});
  ASSERT_TRUE(t);
  EXPECT_EQ(t->row_index, 3);
  EXPECT_EQ(t->trade_id, "t-1");
  EXPECT_EQ(t->symbol, "NQ");
  EXPECT_EQ(t->qty, 1.5);
  EXPECT_FALSE(t->entry);

  // 46 elements cover rowIndex to setupGrade. Null is valid for the optional fields and the fills;
  // the loops below replace it where a text, a list or a rating is required. The positions are
  // those of kRecordKeys, for example 20 for confluences and 45 for setupGrade.
  bj::array full(46, nullptr);
  full[0] = 1;
  for (std::size_t i : {1u, 2u, 3u, 4u}) full[i] = "";
  full[17] = 0;
  full[18] = 0;
  for (std::size_t i : {20u, 33u, 38u, 43u}) full[i] = bj::array{};
  for (std::size_t i : {10u, 11u, 12u, 13u, 14u, 15u, 16u, 21u, 22u, 23u, 24u, 25u, 27u, 31u, 32u, 34u, 36u, 37u,
                        39u, 42u, 45u})
    full[i] = "";
  EXPECT_TRUE(trade_from_json(full)) << read_error(full);
  full.push_back("extra");
  EXPECT_EQ(read_error(full), "Invalid data: invalid length 47, expected fewer elements in array");
  // Element errors come before the length check.
  full[3] = 9;
  EXPECT_EQ(read_error(full), "Invalid data: invalid type: integer `9`, expected a string");
}

TEST(TradeJson, TextReaderRefusesRepeatsAndSaysWhere) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Lines count from 1. A wrong value is placed at its last character, so the 5 in the first case
  // is column 11. A repeat is placed at the closing quote of the second key, column 22 in the
  // second case. Empty text gives column 0.
  const Case cases[] = {
      {R"({"symbol":5})", "invalid type: integer `5`, expected a string at line 1 column 11"},
      {R"({"symbol":"a","symbol":"b"})", "duplicate field `symbol` at line 1 column 22"},
      {R"({"id":"a","tradeId":"b"})", "duplicate field `tradeId` at line 1 column 19"},
      {"{\n\"qty\":1,\n\"lots\":2}", "duplicate field `qty` at line 3 column 6"},
      {R"({"symbol":"a")", "EOF while parsing an object at line 1 column 13"},
      {R"({"x":1,"x":2})", "(read)"},  // unknown keys may repeat
      {R"("ES")", "invalid type: string \"ES\", expected struct Trade at line 1 column 4"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& c : cases) {
    std::string got = text_error(c.text);
    // The "(read)" case carries no "Invalid data: " prefix, so the prefix is added for real errors
    // alone.
    std::string want = std::string(c.error) == "(read)" ? "(read)" : std::string("Invalid data: ") + c.error;
    EXPECT_EQ(got, want) << c.text;
  }
  // 47 valid elements: the length is refused after the closing bracket.
  bj::array elements{1, "", "", "", ""};
  for (int i = 5; i < 47; ++i) elements.push_back(nullptr);
  for (int i : {10, 11, 12, 13, 14, 15, 16, 21, 22, 23, 24, 25, 27, 31, 32, 34, 36, 37, 39, 42, 45}) elements[i] = "";
  elements[17] = 0;
  elements[18] = 0;
  for (int i : {20, 33, 38, 43}) elements[i] = bj::array{};
  std::string long_array = json::to_string(elements);
  // The closing bracket is the last character of a single line, so its column equals the length of
  // the text.
  EXPECT_EQ(text_error(long_array), "Invalid data: invalid length 47, expected fewer elements in array at line 1 column " +
                                        std::to_string(long_array.size()));
}

TEST(TradeJson, FlagsAfterAnEdit) {
  // Four of these flags go after an edit of the notes alone. "invalid-broker-net" goes when the
  // edit names netPnl, even with a null value, and stays otherwise. Other flags stay, and the
  // match is by exact case, so "Unknown-Side" is just another custom flag.
  bj::object notes_edit{{"notes", "x"}};
  bj::object pnl_edit{{"netPnl", nullptr}};
  EXPECT_FALSE(keep_flag_after_edit(notes_edit, "unknown-side"));
  EXPECT_FALSE(keep_flag_after_edit(notes_edit, "pnl-review-required"));
  EXPECT_FALSE(keep_flag_after_edit(notes_edit, "invalid-date"));
  EXPECT_FALSE(keep_flag_after_edit(notes_edit, "missing-symbol"));
  EXPECT_TRUE(keep_flag_after_edit(notes_edit, "invalid-broker-net"));
  EXPECT_FALSE(keep_flag_after_edit(pnl_edit, "invalid-broker-net"));
  EXPECT_TRUE(keep_flag_after_edit(pnl_edit, "my-flag"));
  EXPECT_TRUE(keep_flag_after_edit(notes_edit, "Unknown-Side"));
}

TEST(TradeStoring, ColumnValuesByTag) {
  // Starts from a full trade and clears some fields, so that absent and present values can be
  // compared side by side.
  Trade t = full_trade();
  t.risk_followed = true;
  t.qty.reset();
  t.flags.clear();
  t.fills = json::SharedValue();
  t.outcome_override.reset();
  auto values = trade_column_values(t);
  ASSERT_TRUE(values);
  ASSERT_EQ(values->size(), 45u);
  // Looks a value up by its JSON key, since kTradeColumns and the values share their positions. It
  // captures `values` by reference, so after the reassignment below it reads the new ones. An
  // unknown key throws instead of comparing against nothing.
  auto at = [&](std::string_view key) -> const SqlValue& {
    for (std::size_t i = 0; i < kTradeColumns.size(); ++i)
      if (kTradeColumns[i].key == key) return (*values)[i];
    throw std::logic_error("no column");
  };
  EXPECT_EQ(at("riskFollowed"), SqlValue{std::int64_t{1}});
  EXPECT_EQ(at("qty"), SqlValue{});
  EXPECT_EQ(at("entryQuality"), SqlValue{4.0});
  EXPECT_EQ(at("flags"), SqlValue{std::string("[]")});
  // Absent fills are stored as the JSON text null, not as SQL NULL, unlike the absent quantity
  // above.
  EXPECT_EQ(at("fills"), SqlValue{std::string("null")});
  EXPECT_EQ(at("confluences"), SqlValue{std::string("[\"VWAP\",\"Trend\"]")});
  EXPECT_EQ(at("outcomeOverride"), SqlValue{});
  EXPECT_EQ(at("tradeId"), SqlValue{t.trade_id});
  t.risk_followed = false;
  t.outcome_override = "";
  values = trade_column_values(t);
  ASSERT_TRUE(values);
  EXPECT_EQ(at("riskFollowed"), SqlValue{std::int64_t{0}});
  // An empty override is stored as an empty text and an absent one as NULL, which keeps the two
  // apart in the table.
  EXPECT_EQ(at("outcomeOverride"), SqlValue{std::string()});

  // A plain column never takes an array or object.
  bj::object o{{"symbol", bj::array{}}};
  // Position 1 is the symbol. A list there is refused instead of being stored as JSON text.
  auto bad = trade_sql_value(o, kTradeColumns[1]);
  ASSERT_FALSE(bad);
  EXPECT_EQ(describe_error(bad.error()), "Unexpected trade field");
  // A key missing from the object gives NULL and no error.
  auto missing = trade_sql_value(bj::object{}, kTradeColumns[1]);
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing, SqlValue{});
  // The column is a real one, so the integer 3 is stored as 3.0.
  auto integer = trade_sql_value(bj::object{{"qty", 3}}, kTradeColumns[3]);
  ASSERT_TRUE(integer);
  EXPECT_EQ(*integer, SqlValue{3.0});
}

// The values stored are those of the trade's JSON object, column by column, whatever the
// fields hold: set, absent, not finite, lists and JSON values.
TEST(TradeStoring, ColumnValuesAgreeWithTheJsonObject) {
  Trade set = full_trade();
  Trade unset;
  // Infinity and NaN have no JSON form and become null in the object, so the direct path has to
  // give NULL for them too.
  unset.entry = std::numeric_limits<double>::infinity();
  unset.exit_quality = std::nan("");
  // These fills start from text and not from a parsed value, so the stored text has to agree with
  // what the object path writes for them.
  unset.fills = json::SharedValue::from_text(R"([{"qty":1.0,"entry":5000.25}])");
  for (const Trade& t : {set, unset}) {
    auto values = trade_column_values(t);
    ASSERT_TRUE(values);
    bj::object object = trade_to_json(t);
    for (std::size_t i = 0; i < kTradeColumns.size(); ++i) {
      // The slower way through the JSON object serves as the reference for the direct one, column
      // by column.
      auto expected = trade_sql_value(object, kTradeColumns[i]);
      ASSERT_TRUE(expected);
      EXPECT_EQ((*values)[i], *expected) << kTradeColumns[i].key;
    }
  }
}

// ---- Storing and reading the trades table ---------------------------------------------

namespace {

// One cell of the last stored trade: its SQLite type and its text.
std::string cell(Database& db, std::string_view column, std::int64_t row) {
  // A column name cannot be bound as a parameter, so it is joined into the statement, while the
  // row is bound. quote() puts texts in quotes, which tells an empty text '' from NULL and the
  // text 'null' from both.
  return value_of(db.query_row("SELECT typeof(" + std::string(column) + ")||':'||quote(" + std::string(column) +
                                   ") FROM trades WHERE row_index=?1",
                               [](const Statement& r) { return std::string(r.column_text(0)); }, row));
}

// 8-4-4-4-12 lower-case hex digits, version 4, RFC 9562 variant.
bool is_uuid4(const std::string& s) {
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash != (s[i] == '-')) return false;
    // The cast matters because isdigit is undefined for negative char values. Capital letters are
    // refused.
    if (!dash && !std::isdigit(static_cast<unsigned char>(s[i])) && (s[i] < 'a' || s[i] > 'f')) return false;
  }
  // Character 14 opens the third group and holds the version; character 19 opens the fourth and
  // holds the variant, one of 8, 9, a or b.
  return s[14] == '4' && std::string_view("89ab").find(s[19]) != std::string_view::npos;
}

// Has neither a trade id nor an entry time, so storing it must create an identity and keep the
// date as given. Tests that need either one set it themselves.
Trade sample() {
  Trade t;
  t.date = "2024-05-02";
  t.symbol = "ES";
  t.side = "Long";
  t.qty = 2;
  t.entry = 100;
  t.exit = 101;
  t.multiplier = 50;
  t.account = "A";
  t.flags = {"custom"};
  t.fills = json::SharedValue(bj::value{{{"id", "f1"}, {"qty", 2}, {"price", 100.25}}});
  t.mistakes = {"late"};
  t.entry_quality = 3;
  t.risk_followed = true;
  return t;
}

// Applies to each row of the table unless the assignment brings its own WHERE. A failed ASSERT
// leaves just this helper, and the calling test goes on.
void set_column(Database& db, std::string_view assignment) {
  ASSERT_TRUE(db.execute_batch("UPDATE trades SET " + std::string(assignment)));
}

}  // namespace

TEST(TradeStore, InsertGivesIdentityAndAlignsTheDate) {
  Database db = memory_workspace();
  Trade t = sample();
  // The row number of the record is ignored on insert; the table hands out its own, 2 and then 3.
  t.row_index = 99;
  ASSERT_TRUE(insert_trade(db, t));
  EXPECT_EQ(db.last_insert_rowid(), 2);  // the first trade ever stored
  // Storing the same record twice must give two different identities, as the comparison of the ids
  // below requires.
  ASSERT_TRUE(insert_trade(db, t));
  EXPECT_EQ(t.trade_id, "");  // the caller's record is unchanged
  auto trades = value_of(read_trade_rows(db));
  ASSERT_EQ(trades.size(), 2u);
  EXPECT_TRUE(is_uuid4(trades[0].trade_id)) << trades[0].trade_id;
  EXPECT_TRUE(is_uuid4(trades[1].trade_id)) << trades[1].trade_id;
  EXPECT_NE(trades[0].trade_id, trades[1].trade_id);
  EXPECT_EQ(trades[0].row_index, 2);
  EXPECT_EQ(trades[1].row_index, 3);
  EXPECT_EQ(trades[0].date, "2024-05-02");  // no entryTime: date as given

  Trade timed = sample();
  // A blank is not empty, so this id is kept as it is and no new one is made.
  timed.trade_id = " ";
  // The entry time lies a day before the date of the sample. It replaces the date in date_time, so
  // the two cannot disagree in the table.
  timed.entry_time = "2024-05-01 09:30:00";
  ASSERT_TRUE(insert_trade(db, timed));
  std::int64_t row = db.last_insert_rowid();
  EXPECT_EQ(cell(db, "date_time", row), "text:'2024-05-01 09:30:00'");
  EXPECT_EQ(cell(db, "trade_id", row), "text:' '");
}

TEST(TradeStore, StoresEachValueInItsForm) {
  Database db = memory_workspace();
  Trade t = sample();
  // Three rows come from one record that is changed between inserts: first with values absent,
  // then with false, an empty override and an infinite P&L, then with true and a real override.
  // What is not reset carries over to the next row.
  t.risk_followed.reset();
  t.qty.reset();
  t.flags.clear();
  t.fills = json::SharedValue();
  ASSERT_TRUE(insert_trade(db, t));
  // The row number has to be fetched before the next insert replaces it.
  std::int64_t a = db.last_insert_rowid();
  t.risk_followed = false;
  t.outcome_override = "";
  t.net_pnl = std::numeric_limits<double>::infinity();
  ASSERT_TRUE(insert_trade(db, t));
  std::int64_t b = db.last_insert_rowid();
  t.risk_followed = true;
  t.outcome_override = "breakeven";
  ASSERT_TRUE(insert_trade(db, t));
  std::int64_t c = db.last_insert_rowid();

  // The risk answer has three states in the table: NULL for unanswered, 0 for no and 1 for yes.
  EXPECT_EQ(cell(db, "risk_followed", a), "null:NULL");
  EXPECT_EQ(cell(db, "risk_followed", b), "integer:0");
  EXPECT_EQ(cell(db, "risk_followed", c), "integer:1");
  EXPECT_EQ(cell(db, "quantity", a), "null:NULL");
  EXPECT_EQ(cell(db, "net_pnl", b), "null:NULL");
  // The rating 3 is stored as a real number, so a reader finds the same storage class whether or
  // not the rating is whole.
  EXPECT_EQ(cell(db, "entry_quality", a), "real:3.0");
  EXPECT_EQ(cell(db, "flags", a), "text:'[]'");
  EXPECT_EQ(cell(db, "fills", a), "text:'null'");
  EXPECT_EQ(cell(db, "mistakes", a), "text:'[\"late\"]'");
  EXPECT_EQ(cell(db, "outcome_override", a), "null:NULL");
  EXPECT_EQ(cell(db, "outcome_override", b), "text:''");
  EXPECT_EQ(cell(db, "notes", a), "text:''");
}

TEST(TradeStore, ReadsBackWhatWasStored) {
  Database db = memory_workspace();
  Trade t = sample();
  t.trade_id = "t-1";
  // Without seconds on purpose: the times are kept as text and must not be completed or rewritten.
  t.entry_time = "2024-05-01 09:30";
  t.exit_time = "2024-05-01 10:00";
  t.notes = "caf\xC3\xA9";
  t.outcome_override = "not_breakeven";
  ASSERT_TRUE(insert_trade(db, t));
  auto back = value_of(read_trade_rows(db));
  ASSERT_EQ(back.size(), 1u);
  // Two fields differ from what was passed in: the row number given by the table and the date,
  // which takes over the entry time.
  Trade expected = t;
  expected.row_index = 2;
  expected.date = t.entry_time;
  EXPECT_EQ(back[0], expected);
  // read_trade_rows does not settle outcome or band; load_trades does that.
  EXPECT_FALSE(back[0].outcome);
  EXPECT_FALSE(back[0].breakeven_band_cents);
}

// One inserter reuses its statement and its texts from row to row: every row must come
// back as the row itself, whatever the row before it held.
TEST(TradeStore, OneInserterStoresEveryRowAsItsOwn) {
  Database db = memory_workspace();
  Trade full = sample();
  full.trade_id = "t-1";
  full.entry_time = "2024-05-01 09:30";
  // The long text is followed by a single letter in the next row, so leftovers of a reused buffer
  // would show.
  full.notes = std::string(300, 'n');
  full.outcome_override = "breakeven";
  full.risk_followed = true;
  full.fills = json::SharedValue(bj::value{bj::object{{"openFillId", "101"}, {"qty", 2}}});
  Trade bare = sample();  // no id, no entry time, shorter texts, values absent
  bare.notes = "n";
  // Absent values follow present ones, so a parameter still bound from the row before would show
  // up as a quantity of 2.
  bare.qty.reset();
  bare.risk_followed.reset();
  bare.mistakes.clear();
  bare.fills = json::SharedValue(bj::value(bj::array{}));
  std::vector<Trade> rows{full, bare, full, bare};
  // The third row equals the first except for its id, which has to be made new and must not be
  // carried over from "t-1".
  rows[2].trade_id.clear();
  {
    // The block ends the inserter, and with it the statement it holds, before the table is read.
    TradeInserter inserter(db);
    for (const auto& t : rows) ASSERT_TRUE(inserter.insert(t));
  }
  auto back = value_of(read_trade_rows(db));
  ASSERT_EQ(back.size(), rows.size());
  std::set<std::string> ids;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // The expected record is the input with the changes that storing makes: the row number, the
    // date taken from the entry time, and an id where none was given.
    Trade expected = rows[i];
    expected.row_index = back[i].row_index;
    if (!expected.entry_time.empty()) expected.date = expected.entry_time;
    if (expected.trade_id.empty()) {
      // A generated id cannot be known beforehand, so its form is checked and it is then copied
      // over for the comparison.
      EXPECT_TRUE(is_uuid4(back[i].trade_id)) << back[i].trade_id;
      expected.trade_id = back[i].trade_id;
    }
    ids.insert(back[i].trade_id);
    EXPECT_EQ(back[i], expected) << "row " << i;
  }
  EXPECT_EQ(ids.size(), rows.size());
  EXPECT_EQ(cell(db, "quantity", back[1].row_index), "null:NULL");
  EXPECT_EQ(cell(db, "fills", back[3].row_index), "text:'[]'");
}

// Picking rows by ticket or by time gives each picked trade exactly as the whole read
// gives it, in row order, whether a few rows are looked up or most of the table is walked.
TEST(TradeStore, ReadsOnlyTheRowsPickedByTicketOrTime) {
  Database db = memory_workspace();
  {
    TradeInserter inserter(db);
    // Rows 0, 3, 6 and 9 have no entry time, and rows 0, 4 and 8 have a ticket. Row 7 enters at
    // 09:17. The dates repeat every four rows, so row 3 falls on 2024-05-04.
    for (int i = 0; i < 12; ++i) {
      Trade t = sample();
      t.trade_id = "t-" + std::to_string(i);
      t.entry_time = i % 3 == 0 ? "" : "2024-05-01 09:" + std::to_string(10 + i);
      t.date = "2024-05-0" + std::to_string(1 + i % 4);
      t.ticket = i % 4 == 0 ? "T" + std::to_string(i) : "";
      ASSERT_TRUE(inserter.insert(t));
    }
  }
  // One ticket is NULL instead of empty, and the row must still read and be picked by its time.
  ASSERT_TRUE(db.execute("UPDATE trades SET ticket=NULL WHERE trade_id='t-1'"));
  const auto all = value_of(read_trade_rows(db));
  struct Case {
    std::set<std::string> tickets, times;  // a time: the entry time, else the date
  };
  // The second case finds row 7 by its entry time and row 3 by its date. The third picks 0 and 8
  // by ticket and 1, 2, 4, 5 and 10 by time, which is seven of the twelve rows.
  const Case cases[] = {
      {{"T4"}, {}},                                                // one row, looked up
      {{}, {"2024-05-01 09:17", "2024-05-04"}},                    // by entry time, by date alone
      {{"T0", "T8"}, {"2024-05-01 09:11", "2024-05-01 09:12", "2024-05-01 09:14", "2024-05-01 09:15",
                      "2024-05-01 09:20"}},                         // most rows, walked
      {{""}, {}},                                                  // an empty ticket picks nothing
  };
  for (std::size_t c = 0; c < std::size(cases); ++c) {
    const Case& k = cases[c];
    // The first function is asked about a ticket, the second about an entry time and a date. A row
    // is picked when either accepts it.
    auto picked = read_trade_rows_if(
        db, [&](std::string_view ticket) { return k.tickets.contains(std::string(ticket)); },
        [&](std::string_view entry_time, std::string_view date) {
          return k.times.contains(std::string(entry_time.empty() ? date : entry_time));
        });
    ASSERT_TRUE(picked) << "case " << c;
    // The expected rows are filtered out of the full read, which fixes both their contents and
    // their order.
    std::vector<Trade> expected;
    for (const auto& t : all)
      if ((!t.ticket.empty() && k.tickets.contains(t.ticket)) ||
          k.times.contains(t.entry_time.empty() ? t.date : t.entry_time))
        expected.push_back(t);
    EXPECT_EQ(*picked, expected) << "case " << c;
  }
}

TEST(TradeStore, FillsComeBackAsStoredOrInTheWritersForm) {
  struct Case { const char* stored; const char* written; };
  // Text already in compact form comes back byte for byte, even with the repeated key "a". Spaces
  // or a number such as 1E2 make it go through the writer, which gives 100.0.
  const Case cases[] = {
      {R"([{"id":"f 1","qty":2,"price":100.25,"key":{"a":1,"a":2}}])",
       R"([{"id":"f 1","qty":2,"price":100.25,"key":{"a":1,"a":2}}])"},  // kept as stored
      {R"( [ {"qty": 2 ,"price":1E2} ] )", R"([{"qty":2,"price":100.0}])"},
      {"null", "null"},
  };
  Database db = memory_workspace();
  ASSERT_TRUE(insert_trade(db, sample()));
  for (const auto& c : cases) {
    ASSERT_TRUE(db.execute("UPDATE trades SET fills=?1", c.stored));
    auto t = value_of(load_trades(db));
    ASSERT_EQ(t.size(), 1u);
    std::string text;
    json::Writer w(text);
    // Both uses of the fills are checked: writing them straight out, and get(), which has to match
    // a parse of the stored text.
    t[0].fills.write(w);
    EXPECT_EQ(text, c.written) << c.stored;
    EXPECT_EQ(json::to_string(t[0].fills.get()), json::to_string(value_of(json::parse(c.stored)))) << c.stored;
  }
}

TEST(TradeStore, ReadsCellsByStorageClassAndTag) {
  Database db = memory_workspace();
  ASSERT_TRUE(insert_trade(db, sample()));
  // SQLite reads 1e999 as infinity, which comes back as absent, with either sign. Any nonzero
  // integer, here 7, reads as a yes, and an entry price cast to integer still reads as 3.0.
  set_column(db, "risk_followed=7, exit_price=1e999, fees=-1e999, entry_price=CAST(3 AS INTEGER), "
                 "notes=CAST(x'6361ff' AS TEXT)");
  auto t = value_of(read_trade_rows(db));
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].risk_followed, true);
  EXPECT_FALSE(t[0].exit);
  EXPECT_FALSE(t[0].fees);
  EXPECT_EQ(t[0].entry, 3.0);
  EXPECT_EQ(t[0].notes, "ca\xEF\xBF\xBD");  // invalid UTF-8 becomes U+FFFD
  set_column(db, "risk_followed=0");
  EXPECT_EQ(value_of(read_trade_rows(db))[0].risk_followed, false);
  set_column(db, "risk_followed=NULL");
  EXPECT_FALSE(value_of(read_trade_rows(db))[0].risk_followed);
}

// An older release or a restored workspace may hold NULL where this system writes text or
// a rating: the row still reads, with the field's default, and so do the rows around it.
TEST(TradeStore, NullTextAndJsonCellsReadAsDefaults) {
  Database db = memory_workspace();
  Trade t = sample();
  t.outcome_override = "breakeven";
  ASSERT_TRUE(insert_trade(db, t));
  ASSERT_TRUE(insert_trade(db, sample()));
  // Every text or JSON column that the schema lets hold NULL.
  auto nullable = db.query_list("SELECT name FROM pragma_table_info('trades') WHERE \"notnull\"=0 AND type='TEXT'",
                                [](const Statement& r) { return std::string(r.column_text(0)); });
  ASSERT_TRUE(nullable);
  // Guards against a query that finds almost nothing and would let the test pass without testing.
  ASSERT_GT(nullable->size(), 20u);
  // And the two ratings, which read as not rated.
  std::string nulls = "entry_quality=NULL,exit_quality=NULL,";
  for (const auto& column : *nullable) nulls += column + "=NULL,";
  // Drops the comma left by the last column, which would be a syntax error before WHERE.
  nulls.pop_back();
  // Row 2 is the first trade stored. Row 3 stays whole, so the test can see that the row next to
  // it is not disturbed.
  set_column(db, nulls + " WHERE row_index=2");
  for (const auto& list : {value_of(read_trade_rows(db)), value_of(load_trades(db))}) {
    ASSERT_EQ(list.size(), 2u);
    const Trade& odd = list[0];
    EXPECT_EQ(odd.symbol, "");
    EXPECT_EQ(odd.account, "");
    EXPECT_EQ(odd.trade_id, "");
    EXPECT_EQ(odd.flags, std::vector<std::string>{});
    EXPECT_EQ(odd.confluences, std::vector<std::string>{});
    EXPECT_TRUE(odd.fills.is_null());
    EXPECT_FALSE(odd.outcome_override);  // NULL stays "no override"
    EXPECT_EQ(odd.entry_quality, 0.0);
    EXPECT_EQ(odd.exit_quality, 0.0);
    EXPECT_EQ(odd.qty, sample().qty);    // the other cells as stored
    EXPECT_EQ(list[1].symbol, sample().symbol);
  }
  EXPECT_EQ(value_of(read_trade_row(db, 2)).value().symbol, "");
}

TEST(TradeStore, RefusesRowsItCannotRead) {
  struct Case {
    const char* assignment;
    const char* error;
  };
  // Two kinds of failure are listed: a cell whose storage class or JSON cannot be used, and a
  // value that reads but has the wrong type for its field. Positions such as column 9 count within
  // the text of the cell and not within the row.
  const Case cases[] = {
      {"flags=''", "Invalid data: EOF while parsing a value at line 1 column 0"},
      {"screenshot=x'00'", "Unexpected database value"},
      {"quantity='abc'", "Invalid data: invalid type: string \"abc\", expected f64"},
      {"context='[1]'", "Invalid data: invalid type: integer `1`, expected a string"},
      {"mistakes='{}'", "Invalid data: invalid type: map, expected a sequence"},
      {"risk_followed='yes'", "Invalid data: invalid type: string \"yes\", expected a boolean"},
      // A column that does not even parse wins over a value of the wrong type before it.
      {"symbol=NULL, flags='[1,'", "Invalid data: EOF while parsing a value at line 1 column 3"},
      {"symbol=NULL, fills=x'01'", "Unexpected database value"},
      {"fills='[{\"qty\":1'", "Invalid data: EOF while parsing an object at line 1 column 9"},
      {"fills='[1e999]'", "Invalid data: number out of range at line 1 column 6"},
      // Among values of the wrong type the first column wins.
      {"quantity='x', risk_followed='yes'", "Invalid data: invalid type: string \"x\", expected f64"},
  };
  Database db = memory_workspace();
  ASSERT_TRUE(insert_trade(db, sample()));
  ASSERT_TRUE(insert_trade(db, sample()));
  for (const auto& c : cases) {
    // `damage` is destroyed at the end of each pass and undoes the update. Without that, the
    // damage of one case would still be there in the next and could decide its error.
    auto damage = Transaction::begin(db);  // rolled back after each case
    ASSERT_TRUE(damage);
    // Row 3 alone is damaged, yet both reads fail as a whole: a bad row is neither skipped nor
    // returned half read.
    ASSERT_TRUE(db.execute_batch("UPDATE trades SET " + std::string(c.assignment) + " WHERE row_index=3"));
    EXPECT_EQ(error_of(read_trade_rows(db)), c.error) << c.assignment;
    EXPECT_EQ(error_of(load_trades(db)), c.error) << c.assignment;
  }
  // Both rows read again, which shows that the rollback left nothing behind.
  EXPECT_EQ(value_of(read_trade_rows(db)).size(), 2u);
}

TEST(TradeList, SettlesOutcomeBandAndDay) {
  Database db = memory_workspace();
  // The amounts become bands in cents: 1 gives 100 as the default, 2.5 gives 250 for A, 0.004
  // rounds to 0 for B, and R has 700 from its amount of 7.
  ASSERT_TRUE(save_setting(db, "breakeven",
                           value_of(json::parse(R"({"default":{"amount":1},"accounts":{"A":{"amount":2.5},
                                                   "B":{"amount":0.004},"R":{"mode":"r","r":0.1,"amount":7}}})"))));
  ASSERT_TRUE(save_setting(db, "tradingDayStart", "18:00"));
  struct Row {
    const char* account;
    double pnl;
    const char* time;
    std::int64_t band;
    const char* outcome;
    const char* day;
  };
  // A P&L equal to the band is still breakeven, as 2.5 is for A, while -1.01 lies one cent outside
  // the default. Account names match by exact case, so "a" gets the default and not the band of A.
  // With a day starting at 18:00, that very moment belongs to the next day, 17:59:59 does not, and
  // late on December 31 moves into the next year. A date without a time gives no day.
  const Row rows[] = {
      {"A", 2.5, "2024-03-05 18:00:00", 250, "breakeven", "2024-03-06"},
      {"B", 0.01, "2024-03-05 17:59:59", 0, "win", "2024-03-05"},
      {"a", 0.99, "2024-12-31 23:00", 100, "breakeven", "2025-01-01"},
      {"", -1.01, "2024-03-05", 100, "loss", ""},
      {"R", 7, "2024-03-05T22:15:00.000Z", 700, "breakeven", "2024-03-06"},
  };
  for (const auto& r : rows) {
    Trade t;
    t.account = r.account;
    t.side = "Short";
    t.net_pnl = r.pnl;
    t.entry_time = r.time;
    ASSERT_TRUE(insert_trade(db, t));
  }
  // Has no P&L and no prices, so no outcome can be told, but the band and the day do not depend on
  // that and are still filled in.
  Trade unresolved;
  unresolved.account = "A";
  unresolved.entry_time = "2024-03-05 09:00";
  ASSERT_TRUE(insert_trade(db, unresolved));

  auto list = value_of(load_trades(db));
  ASSERT_EQ(list.size(), 6u);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(list[i].breakeven_band_cents, rows[i].band) << i;
    ASSERT_TRUE(list[i].outcome) << i;
    EXPECT_EQ(outcome_label(*list[i].outcome), rows[i].outcome) << i;
    EXPECT_EQ(list[i].day, rows[i].day) << i;
  }
  EXPECT_FALSE(list[5].outcome);
  EXPECT_EQ(list[5].breakeven_band_cents, 250);
  EXPECT_EQ(list[5].day, "2024-03-05");

  // Read as stored, the built-in rule decides; from the list, the stored rule.
  auto plain = value_of(read_trade_rows(db));
  // The same stored row, with a P&L of 2.5, is a win by its sign and breakeven once the band of
  // 250 cents is attached. Code that reads rows directly therefore sees other outcomes than code
  // that uses the list.
  EXPECT_EQ(outcome_label(*trade_outcome(plain[0])), "win");
  EXPECT_EQ(outcome_label(*trade_outcome(list[0])), "breakeven");

  // Calendar days leave every day empty.
  ASSERT_TRUE(save_setting(db, "tradingDayStart", "00:00"));
  for (const auto& t : value_of(load_trades(db))) EXPECT_EQ(t.day, "");
}

TEST(TradeList, EmptyTableStillReadsTheSettings) {
  Database db = memory_workspace();
  EXPECT_TRUE(value_of(read_trade_rows(db)).empty());
  EXPECT_TRUE(value_of(load_trades(db)).empty());
  // The value is not valid JSON. read_trade_rows does not look at the settings and succeeds, while
  // load_trades reports the error even though there is no trade to apply a setting to.
  ASSERT_TRUE(db.execute("INSERT INTO settings VALUES ('x','{oops')"));
  EXPECT_EQ(error_of(read_trade_rows(db)), "(ok)");
  EXPECT_EQ(error_of(load_trades(db)), "Invalid data: key must be a string at line 1 column 2");
}
