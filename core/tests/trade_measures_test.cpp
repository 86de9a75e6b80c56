// The time order of trades and the costliest mistake tag of a group of trades. (The
// Execution level itself is tested with the recaps that first used it.)
#include "core/trade_measures.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>

#include "core/json.h"
#include "core/trade.h"

namespace quillmark::core::recaps {
namespace {

Trade at(std::int64_t row, std::string entry_time, std::string date = "") {
  Trade t;
  t.row_index = row;
  t.entry_time = std::move(entry_time);
  t.date = std::move(date);
  return t;
}

std::vector<std::int64_t> sorted_rows(std::vector<Trade> trades) {
  std::stable_sort(trades.begin(), trades.end(), compare_trades_by_time);
  std::vector<std::int64_t> rows;
  for (const Trade& t : trades) rows.push_back(t.row_index);
  return rows;
}

TEST(CompareTradesByTime, OrdersByTrimmedTimeKeyThenRow) {
  // "T" reads as a space, so 09:30 written with T comes before 10:00 written with a space;
  // white space around the text is ignored; the date stands in for a missing entry time;
  // a key that is a prefix of another comes first; equal keys fall back to the row.
  EXPECT_EQ(sorted_rows({at(1, "2024-03-05 10:00"), at(2, "2024-03-05T09:30"), at(3, "  2024-03-05 09:45\t"),
                         at(4, "", "2024-03-05 09:40"), at(5, "2024-03-05 09:30:00"), at(6, "2024-03-05"),
                         at(0, "2024-03-05 10:00")}),
            (std::vector<std::int64_t>{6, 2, 5, 4, 3, 0, 1}));
  EXPECT_FALSE(compare_trades_by_time(at(1, "2024-03-05 10:00"), at(1, "2024-03-05T10:00")));
  // Byte order: upper-case before lower-case, and a multi-byte character after ASCII.
  EXPECT_TRUE(compare_trades_by_time(at(9, "2024-03-05 Z"), at(1, "2024-03-05 a")));
  EXPECT_TRUE(compare_trades_by_time(at(9, "2024-03-05 z"), at(1, "2024-03-05 \xC3\xA9")));
}

Trade tagged(std::optional<double> pnl, std::vector<std::string> mistakes) {
  Trade t;
  t.net_pnl = pnl;
  t.mistakes = std::move(mistakes);
  return t;
}

std::string costliest(const std::vector<Trade>& trades) {
  std::vector<const Trade*> refs;
  for (const Trade& t : trades) refs.push_back(&t);
  return json::to_string(costliest_mistake_to_json(tag_totals(refs)));
}

TEST(TagTotals, PicksTheLowestTotalThenMoreTradesThenTheFirstId) {
  EXPECT_EQ(costliest({tagged(-50, {"oversized"}), tagged(-50, {"oversized"}), tagged(-100, {"moved-stop"})}),
            R"({"tag":"oversized","pnl":-100.0,"trades":2})");
  EXPECT_EQ(costliest({tagged(-50, {"b"}), tagged(-50, {"a"})}), R"({"tag":"a","pnl":-50.0,"trades":1})");
  EXPECT_EQ(costliest({tagged(-20, {"a"}), tagged(-30, {"b"}), tagged(-40, {"a"})}),
            R"({"tag":"a","pnl":-60.0,"trades":2})");
  // A tag listed twice on one trade counts it once; unresolved trades are left out; the
  // total is written to the cent.
  EXPECT_EQ(costliest({tagged(-10.005, {"late", "late"}), tagged(std::nullopt, {"late"}), tagged(-0.001, {"late"})}),
            R"({"tag":"late","pnl":-10.01,"trades":2})");
}

TEST(TagTotals, NothingBelowZeroGivesNull) {
  EXPECT_EQ(costliest({}), "null");
  EXPECT_EQ(costliest({tagged(-40, {"a"}), tagged(40, {"a"}), tagged(0, {"b"}), tagged(-5, {})}), "null");
}

}  // namespace
}  // namespace quillmark::core::recaps
