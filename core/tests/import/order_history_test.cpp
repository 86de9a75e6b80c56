/*
 * Checks how match_order_history finds the stop and target a trader first set for each position,
 * from stop and limit orders that stand beside the fills in an order history. Each case gives
 * fills, optional placing times of their orders and the bracket orders; the marks come back on the
 * fill that opened the position, and the other fills stay without. The whole table runs through
 * one loop, which also checks that the match touches nothing else in a fill.
 */
#include "core/import/order_history.h"

#include <gtest/gtest.h>

namespace quillmark::core::import {
namespace {

// Times are given as hour and minute on one fixed day, so they compare in order as text. The
// quantity goes into both qty and fill_qty, as for a fill that has not been split.
Fill fill(std::string time, bool buy, double qty, double price, std::string symbol = "ES") {
  Fill f;
  f.time = "2024-03-04 " + time;
  f.symbol = std::move(symbol);
  f.buy = buy;
  f.qty = qty;
  f.fill_qty = qty;
  f.price = price;
  return f;
}

// The last value tells the two helpers apart: true makes a stop, false a limit.
BracketOrder stop(std::string time, bool buy, double price, std::string symbol = "ES") {
  return {std::move(symbol), "2024-03-04 " + time, price, buy, true};
}
BracketOrder limit(std::string time, bool buy, double price, std::string symbol = "ES") {
  return {std::move(symbol), "2024-03-04 " + time, price, buy, false};
}

struct Marks {
  std::optional<double> stop, target;
  bool operator==(const Marks&) const = default;
};

// An order belongs to a position when it was placed between the placing of the entry order, or the
// entry fill if no earlier placing time is known, and the closing fill. The close of the position
// before also bounds the start: with a second entry placed at 09:30 and a first close at 09:45, a
// stop of 09:31 is the first position's alone. Both ends are inclusive, so a stop placed at 09:45
// counts for both.
TEST(OrderHistory, GivesEachPositionItsFirstStopAndTarget) {
  constexpr bool kBuy = true, kSell = false;
  struct Case {
    std::string name;
    std::vector<Fill> fills;
    // Runs parallel to the fills by index; an empty list or an empty string means the placing time
    // is unknown.
    std::vector<std::string> placed;
    std::vector<BracketOrder> brackets;
    std::vector<Marks> marks;  // per fill, in file order
  };
  // The stop carries the same minute as the entry fill and must still count.
  const std::vector<BracketOrder> bracket_pair = {stop("09:30", kSell, 95), limit("09:31", kSell, 110)};
  // The first order of a kind settles the matter even when it is no use: a long from 100 with a
  // first stop at 102 gets no stop, though 95 follows. In the reversal, selling 2 against 1 turns
  // long into short without being flat, so the position lasts until 09:45 and keeps its opening
  // side: the sell limit at 104 counts and the buy stop at 103 does not.
  const Case cases[] = {
      {"stop and target of a long",
       {fill("09:30", kBuy, 2, 100), fill("09:45", kSell, 2, 95)}, {}, bracket_pair,
       {{95, 110}, {}}},
      {"the fills need not be in time order",
       {fill("09:45", kSell, 2, 95), fill("09:30", kBuy, 2, 100)}, {}, bracket_pair,
       {{}, {95, 110}}},
      {"only the first stop counts",
       {fill("09:30", kBuy, 2, 100), fill("09:45", kSell, 2, 95)}, {},
       {stop("09:31", kSell, 102), stop("09:32", kSell, 95)},
       {{}, {}}},
      {"the first stop by placing time, not by file order",
       {fill("09:30", kBuy, 2, 100), fill("09:45", kSell, 2, 95)}, {},
       {stop("09:32", kSell, 102), stop("09:31", kSell, 95)},
       {{95, std::nullopt}, {}}},
      {"a limit at the entry price is no target",
       {fill("09:30", kBuy, 1, 100), fill("09:45", kSell, 1, 100)}, {}, {limit("09:31", kSell, 100)},
       {{}, {}}},
      {"orders on the opening side never count",
       {fill("09:30", kBuy, 1, 100), fill("09:45", kSell, 1, 100)}, {},
       {stop("09:31", kBuy, 95), limit("09:31", kBuy, 110)},
       {{}, {}}},
      {"a short takes stops above and targets below",
       {fill("09:30", kSell, 1, 100), fill("09:45", kBuy, 1, 90)}, {},
       {stop("09:31", kBuy, 105), limit("09:31", kBuy, 90)},
       {{105, 90}, {}}},
      {"placed before the entry order was placed",
       {fill("09:30", kBuy, 1, 100), fill("09:45", kSell, 1, 95)}, {"2024-03-04 09:25", ""},
       {stop("09:24", kSell, 95)},
       {{}, {}}},
      {"placed between the entry order's placing and its fill",
       {fill("09:30", kBuy, 1, 100), fill("09:45", kSell, 1, 95)}, {"2024-03-04 09:25", ""},
       {stop("09:26", kSell, 95)},
       {{95, std::nullopt}, {}}},
      {"a placing time after the fill is ignored",
       {fill("09:30", kBuy, 1, 100), fill("09:45", kSell, 1, 95)}, {"2024-03-04 09:40", ""},
       {stop("09:29", kSell, 94), stop("09:35", kSell, 95)},
       {{95, std::nullopt}, {}}},
      {"a second position does not see the first one's orders",
       {fill("09:30", kBuy, 1, 100), fill("09:45", kSell, 1, 95), fill("09:46", kBuy, 1, 100),
        fill("10:00", kSell, 1, 101)},
       {"", "", "2024-03-04 09:30", ""},
       {stop("09:31", kSell, 95), limit("09:50", kSell, 105)},
       {{95, std::nullopt}, {}, {std::nullopt, 105}, {}}},
      {"an order placed as the first position closes counts for both",
       {fill("09:30", kBuy, 1, 100), fill("09:45", kSell, 1, 95), fill("09:46", kBuy, 1, 100),
        fill("10:00", kSell, 1, 101)},
       {"", "", "2024-03-04 09:30", ""},
       {stop("09:45", kSell, 95)},
       {{95, std::nullopt}, {}, {95, std::nullopt}, {}}},
      {"a reversal inside one fill stays one position",
       {fill("09:30", kBuy, 1, 100), fill("09:35", kSell, 2, 101), fill("09:45", kBuy, 1, 99)}, {},
       {stop("09:31", kSell, 98), stop("09:36", kBuy, 103), limit("09:37", kSell, 104)},
       {{98, 104}, {}, {}}},
      {"an open position gets neither",
       {fill("09:30", kBuy, 2, 100), fill("09:45", kSell, 1, 95)}, {}, bracket_pair,
       {{}, {}}},
      {"symbols are compared exactly",
       {fill("09:30", kBuy, 2, 100, "ESH4"), fill("09:45", kSell, 2, 95, "ESH4")}, {},
       {stop("09:31", kSell, 95, "esh4"), limit("09:31", kSell, 110, "ES")},
       {{}, {}}},
      {"each symbol has its own positions",
       {fill("09:30", kBuy, 1, 100, "ES"), fill("09:31", kSell, 1, 50, "NQ"), fill("09:45", kSell, 1, 95, "ES"),
        fill("09:50", kBuy, 1, 45, "NQ")},
       {},
       {stop("09:32", kSell, 95, "ES"), stop("09:32", kBuy, 55, "NQ")},
       {{95, std::nullopt}, {55, std::nullopt}, {}, {}}},
  };
  for (const auto& c : cases) {
    // The match writes into the fills it is given, so it works on a copy and the case keeps the
    // originals for comparison.
    auto fills = c.fills;
    match_order_history(fills, c.placed, c.brackets);
    std::vector<Marks> marks;
    for (const auto& f : fills) marks.push_back({f.stop, f.target});
    EXPECT_EQ(marks, c.marks) << c.name;
    for (std::size_t i = 0; i < fills.size(); ++i) {
      // With both marks taken off, each fill must equal its input, in the same place.
      Fill unmarked = fills[i];
      unmarked.stop.reset();
      unmarked.target.reset();
      EXPECT_EQ(unmarked, c.fills[i]) << c.name << ": nothing else of a fill changes";
    }
  }
}

}  // namespace
}  // namespace quillmark::core::import
