#include "core/strategies/table.h"

#include <gtest/gtest.h>

#include "row_fixture.h"

namespace quillmark::core::strategies {
namespace {

using namespace testing;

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
  EXPECT_EQ(rows(table), (Rows{{"Breakout", 3, true}, {"A", 1, false}, {"Scalp", 2, false}, {"b", 1, false},
                               {"breakout", 1, false}}));
  EXPECT_EQ(table.at("rows").at(0).at("color"), "#f00");
  EXPECT_EQ(table.at("rows").at(2).at("color"), "");
  const auto& untagged = table.at("untagged");
  EXPECT_EQ(untagged.at("name"), "Untagged");
  EXPECT_EQ(untagged.at("trades"), 2);
  EXPECT_EQ(untagged.at("defined"), false);
  EXPECT_EQ(json::to_string(table.at("totals")), R"({"trades":10,"tagged":8,"taggedPercent":80.0,"net":85.0})");
}

TEST(StrategyTable, TaggedShare) {
  Book book;
  for (const char* setup : {"Breakout", "Breakout", "Breakout", "Scalp", "Scalp", ""}) book.add(trade(1)).setup = setup;
  auto table = table_of(book, {strategy("Breakout", {})});
  EXPECT_EQ(rows(table), (Rows{{"Breakout", 3, true}, {"Scalp", 2, false}}));
  EXPECT_EQ(table.at("untagged").at("trades"), 1);
  EXPECT_EQ(table.at("totals").at("tagged"), 5);
  EXPECT_EQ(table.at("totals").at("taggedPercent"), 83.3);
}

}  // namespace
}  // namespace quillmark::core::strategies
