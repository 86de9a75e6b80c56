/*
 * Checks which trades a strategy's page selects for a name and a set of picked confluences.
 * page_of writes the page as JSON and parses it back, add puts a numbered trade into the Book, and
 * selected returns the row indexes found in the page's points, so a test can compare plain
 * numbers.
 */
#include "core/strategies/page.h"

#include <gtest/gtest.h>

#include "row_fixture.h"

namespace quillmark::core::strategies {
namespace {

using namespace testing;

bj::object page_of(const Book& book, const std::vector<Strategy>& strategies, std::string_view name,
                   const std::vector<std::string>& confluences) {
  std::string text;
  // The writer fills text, which must therefore outlive it and be complete before it is parsed.
  json::Writer out(text);
  build_strategy_page(out, book.pairs, strategies, {}, metrics::default_session_windows(), name, confluences);
  return json::parse(text)->as_object();
}

// The row indexes of the view's trades.
std::vector<std::int64_t> selected(const bj::object& page) {
  std::vector<std::int64_t> out;
  for (const auto& p : page.at("row").at("points").as_array()) out.push_back(p.at("rowIndex").as_int64());
  return out;
}

// The row index identifies the trade in the selected lists. The returned reference lets a test
// change the stored trade afterwards.
Trade& add(Book& book, std::int64_t row, std::string setup, std::vector<std::string> confluences,
           std::string plan = "yes") {
  Trade t = answered(10, std::move(confluences), std::move(plan));
  t.row_index = row;
  t.setup = std::move(setup);
  return book.add(std::move(t));
}

TEST(StrategyPage, TrimmedNameExactSetAndAnsweredTrades) {
  Book book;
  add(book, 1, "Breakout ", {"A"});
  add(book, 2, "Breakout", {"A", "A"});
  add(book, 3, "Breakout", {"A", "B"});
  add(book, 4, "breakout", {"A"});
  add(book, 5, "Breakout", {"A"}, "Yes");  // not an answer
  // There is no plan text, so the old flag answers; false is an answer too, and the trade is
  // selected.
  add(book, 6, "Breakout", {"A"}, "").risk_followed = false;
  add(book, 7, "Breakout", {});
  // The two records differ in case and spaces. The trimmed name must match exactly, so the second
  // one is used, as its color shows.
  std::vector<Strategy> strategies{strategy("breakout", {"A", "B"}, "#0f0"), strategy(" Breakout", {"A", "B"}, "#f00")};
  auto page = page_of(book, strategies, " Breakout ", {"A", "A"});
  EXPECT_EQ(page.at("strategy"), "Breakout");
  // The picked names are returned as sent, repeat included, although the selection treats them as
  // a set.
  EXPECT_EQ(json::to_string(page.at("confluences")), R"(["A","A"])");
  // Row 3 ticked one name too many, 4 differs in case, 5 is unanswered and 7 ticked nothing.
  EXPECT_EQ(selected(page), (std::vector<std::int64_t>{1, 2, 6}));
  EXPECT_EQ(page.at("row").at("name"), "Breakout");
  EXPECT_EQ(page.at("row").at("color"), "#f00");
  EXPECT_EQ(page.at("row").at("journalled"), 3);
  // No confluence picked: the trades that ticked none of the strategy's.
  EXPECT_EQ(selected(page_of(book, strategies, "Breakout", {})), (std::vector<std::int64_t>{7}));
}

TEST(StrategyPage, NamesTheRecordNoLongerDefinesDoNotCount) {
  Book book;
  add(book, 1, "Breakout", {"A", "B", "X"});
  add(book, 2, "Breakout", {"A", "B", "C"});
  add(book, 3, "Breakout", {"Z", "A"});
  // "X" is not in the record, so row 1 reduces to A and B, in whatever order they are picked. Row
  // 2 also has "C", which the record defines, and stays out.
  EXPECT_EQ(selected(page_of(book, {strategy("Breakout", {"A", "B", "C"})}, "Breakout", {"B", "A"})),
            (std::vector<std::int64_t>{1}));
  // The picked names are not reduced: row 3 shrinks to "A" while the pick remains "A" and "Z", so
  // nothing matches.
  EXPECT_EQ(selected(page_of(book, {strategy("Breakout", {"A", "B"})}, "Breakout", {"A", "Z"})),
            (std::vector<std::int64_t>{}));
  // Without a record every ticked name counts.
  auto bare = page_of(book, {}, "Breakout", {"A", "Z"});
  EXPECT_EQ(selected(bare), (std::vector<std::int64_t>{3}));
  EXPECT_EQ(bare.at("row").at("defined"), false);
  EXPECT_EQ(bare.at("row").at("color"), "");
}

}  // namespace
}  // namespace quillmark::core::strategies
