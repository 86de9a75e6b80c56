/*
 * Checks the strategy table: rows by setup, a separate row for trades without one, and totals over
 * the whole list. Trades are grouped by their setup text and matched to the defined strategies by
 * name, and table_of parses the result for lookups. The last test also covers the shared path,
 * where the strategy cards, written first, fill a set of line texts that the table then takes
 * over.
 */
#include "core/strategies/table.h"

#include <gtest/gtest.h>

#include "core/dashboard/strategy_details.h"

#include "row_fixture.h"

namespace quillmark::core::strategies {
namespace {

using namespace testing;

// The table writer adds its keys to an object that is already open, so the braces are written
// here.
bj::object table_of(const Book& book, const std::vector<Strategy>& strategies) {
  std::string text;
  json::Writer out(text);
  out.begin_object();
  build_strategy_table(out, book.pairs, strategies, {}, metrics::default_session_windows());
  out.end_object();
  return json::parse(text)->as_object();
}

// name, trades and defined of each row.
std::vector<std::tuple<std::string, std::int64_t, bool>> rows(const bj::object& table) {
  std::vector<std::tuple<std::string, std::int64_t, bool>> out;
  for (const auto& r : table.at("rows").as_array())
    out.emplace_back(r.at("name").as_string(), r.at("trades").as_int64(), r.at("defined").as_bool());
  return out;
}

using Rows = std::vector<std::tuple<std::string, std::int64_t, bool>>;

// Defined strategies get a row even without trades, under the trimmed name. The percent is null
// because there is nothing to divide by.
TEST(StrategyTable, NoTrades) {
  auto table = table_of(Book{}, {strategy("Breakout", {}), strategy(" Scalp ", {})});
  EXPECT_EQ(rows(table), (Rows{{"Breakout", 0, true}, {"Scalp", 0, true}}));
  EXPECT_TRUE(table.at("untagged").is_null());
  EXPECT_EQ(json::to_string(table.at("totals")), R"({"trades":0,"tagged":0,"taggedPercent":null,"net":0.0})");
  EXPECT_EQ(table.at("smallSample"), 15);
}

TEST(StrategyTable, RowsBySetupKey) {
  Book book;
  for (const char* setup : {"Breakout", " Breakout\t", "Scalp", "Breakout", "Scalp", " ", "breakout", "b", "A"})
    book.add(trade(10)).setup = setup;
  book.add(trade(-5)).setup = "";
  auto table = table_of(book, {strategy("Breakout", {"Trend"}, "#f00")});
  // Setups are trimmed but keep their case, so Breakout gathers three trades and breakout stands
  // alone. The defined strategy comes first; the others follow in byte order, capitals before
  // small letters, whatever their number of trades.
  EXPECT_EQ(rows(table), (Rows{{"Breakout", 3, true}, {"A", 1, false}, {"Scalp", 2, false}, {"b", 1, false},
                               {"breakout", 1, false}}));
  EXPECT_EQ(table.at("rows").at(0).at("color"), "#f00");
  EXPECT_EQ(table.at("rows").at(2).at("color"), "");
  const auto& untagged = table.at("untagged");
  EXPECT_EQ(untagged.at("name"), "Untagged");
  EXPECT_EQ(untagged.at("trades"), 2);
  EXPECT_EQ(untagged.at("defined"), false);
  // The blank and the empty setup are the two untagged trades, so 10 - 2 = 8 are tagged, 80
  // percent. Net is 9 * 10 - 5 = 85.
  EXPECT_EQ(json::to_string(table.at("totals")), R"({"trades":10,"tagged":8,"taggedPercent":80.0,"net":85.0})");
}

TEST(StrategyTable, TaggedShare) {
  Book book;
  for (const char* setup : {"Breakout", "Breakout", "Breakout", "Scalp", "Scalp", ""}) book.add(trade(1)).setup = setup;
  auto table = table_of(book, {strategy("Breakout", {})});
  EXPECT_EQ(rows(table), (Rows{{"Breakout", 3, true}, {"Scalp", 2, false}}));
  EXPECT_EQ(table.at("untagged").at("trades"), 1);
  EXPECT_EQ(table.at("totals").at("tagged"), 5);
  // 5 of 6 is 83.33, given to one decimal.
  EXPECT_EQ(table.at("totals").at("taggedPercent"), 83.3);
}

// The table written after the strategy cards of the same trades copies the rows' lines from
// them: byte for byte the table written alone, also where a blank setup and one written
// "Untagged" share a card (those rows write their own lines).
TEST(StrategyTable, CopiesTheCardsLinesByteForByte) {
  for (bool untagged_name : {false, true}) {
    Book book;
    const char* setups[] = {"Breakout", " Scalp ", "", "Breakout", "Fade \"A\"", "", "Scalp", "Breakout"};
    for (std::size_t i = 0; i < std::size(setups); ++i) {
      Trade t = i % 3 ? answered(10.0 * static_cast<double>(i) - 35, {"Trend"}, i % 2 ? "yes" : "no")
                      : trade(-12.5 + static_cast<double>(i));
      t.row_index = static_cast<std::int64_t>(i + 1);
      t.setup = setups[i];
      t.entry_time = "2024-03-0" + std::to_string(i % 9 + 1) + " 1" + std::to_string(i % 10) + ":15:00";
      book.add(std::move(t));
    }
    if (untagged_name) book.add(trade(7, 20)).setup = "Untagged";
    // Joins the group of " Scalp " and "Scalp" and brings a NaN amount into the lines that are
    // compared.
    book.add(trade(std::nan("")), std::nan("")).setup = "Scalp";
    const std::vector<Strategy> strategies = {strategy("Breakout", {"Trend"}), strategy("Untagged", {})};

    std::string alone;
    json::Writer a(alone);
    a.begin_object();
    build_strategy_table(a, book.pairs, strategies, {}, metrics::default_session_windows());
    a.end_object();

    std::string text;
    json::Writer out(text);
    out.begin_object();
    out.key("cards");
    SetupLineTexts lines;
    // The cards must be written first: this call fills the lines that the table reads below, and
    // both get the same vector of pairs.
    dashboard::build_strategy_details(out, book.pairs, strategies, &lines);
    const std::size_t at = text.size();
    out.key("table").begin_object();
    build_strategy_table(out, book.pairs, strategies, {}, metrics::default_session_windows(), &lines);
    out.end_object();
    out.end_object();
    // The position was taken before the key, so skipping the nine characters of ,"table": lands on
    // the table's opening brace.
    EXPECT_EQ(text.substr(at + std::string_view(R"(,"table":)").size(), alone.size()), alone) << untagged_name;
    // Lines of another list of trades are not taken.
    std::vector<TradePnl> copy = book.pairs;
    // The copied vector holds the same pointers and amounts, so this table has to read the same as
    // the one written alone.
    std::string other;
    json::Writer o(other);
    o.begin_object();
    build_strategy_table(o, copy, strategies, {}, metrics::default_session_windows(), &lines);
    o.end_object();
    EXPECT_EQ(other, alone);
  }
}

}  // namespace
}  // namespace quillmark::core::strategies
