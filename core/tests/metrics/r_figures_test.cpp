/*
 * Checks the realised and planned ratios of a trade to its initial risk, and the warning given
 * when the stop is not on the losing side of the entry. A table drives trade_r with plain prices,
 * then a second test goes through a Trade and both JSON forms. A warning and the ratios exclude
 * each other here: a misplaced stop leaves no risk to divide by.
 */
#include "core/metrics/r_figures.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/json.h"

using namespace quillmark::core;
using namespace quillmark::core::metrics;

namespace {

constexpr std::string_view kAtEntry =
    "Stop is at the entry price. If this is a trailed stop, enter your initial stop for an accurate R.";
constexpr std::string_view kLong =
    "Stop is above entry for a long. If this is a trailed stop, enter your initial stop for an accurate R.";
constexpr std::string_view kShort =
    "Stop is below entry for a short. If this is a trailed stop, enter your initial stop for an accurate R.";

using Opt = std::optional<double>;
const Opt none;

}  // namespace

TEST(TradeR, FiguresAndWarnings) {
  struct Case {
    const char* side;
    Opt entry, stop, exit, target;
    // Empty braces mean no ratios and no warning, the result for a side, entry or stop that cannot
    // be used.
    TradeRFigures want;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Risk is the distance from entry to stop. Long from 100 with stop 95 risks 5, so an exit at 110
  // gives 10 / 5 = 2 and a target at 115 gives 15 / 5 = 3. The realised figure keeps its sign, as
  // in -2.5 / 5 = -0.5, while the planned one uses the plain distance. Results are rounded to two
  // decimals.
  const Case cases[] = {
      {"Long", 100, 95, 110, 115, {2.0, 3.0, {}}},
      {"Short", 100, 105, 90, 85, {2.0, 3.0, {}}},
      {"Long", 100, 95, 97.5, none, {-0.5, none, {}}},
      {"Long", 100, 97, 101, none, {0.33, none, {}}},
      {"Long", 100, 97, 102, none, {0.67, none, {}}},
      {"Long", 100, 95, none, 90, {none, 2.0, {}}},  // target on the wrong side still gives a ratio
      {"Long", 100, 95, 0, 115, {none, 3.0, {}}},    // an exit of 0 is no exit
      {"Long", 100, 100.5, 110, 115, {none, none, kLong}},
      {"Short", 100, 99.5, 90, 85, {none, none, kShort}},
      {"Long", 100, 100, 110, 115, {none, none, kAtEntry}},
      {"Short", 100, 100, 90, 85, {none, none, kAtEntry}},
      {"buy", 100, 95, 110, 115, {2.0, 3.0, {}}},
      {"", 100, 95, 110, 115, {}},
      {"Flat", 100, 95, 110, 115, {}},
      {"Long", 100, none, 110, 115, {}},
      {"Long", 100, 0, 110, 115, {}},
      {"Long", 100, -5, 110, 115, {}},
      {"Long", 100, inf, 110, 115, {}},
      {"Long", none, 95, 110, 115, {}},
      {"Long", 0, 95, 110, 115, {}},
  };
  for (const auto& c : cases) {
    // The argument order differs from the table: trade_r takes the exit before the stop. All are
    // optional doubles, so a swap would still compile.
    TradeRFigures got = trade_r(c.side, c.entry, c.exit, c.stop, c.target);
    EXPECT_EQ(got, c.want) << c.side << " entry " << c.entry.value_or(-1) << " stop " << c.stop.value_or(-1)
                           << " exit " << c.exit.value_or(-1);
  }
}

TEST(TradeR, FromTheTradeAndAsJson) {
  Trade t;
  t.side = "Long";
  t.entry = 100;
  t.exit = 110;
  t.initial_stop = 95;
  t.target = 115;
  TradeRFigures f = trade_r_for_trade(t);
  EXPECT_EQ(json::to_string(r_figures_to_json(f)), R"({"realizedR":2.0,"plannedRR":3.0,"stopWarning":null})");

  // The stop is now above the entry of a long, so both ratios turn null and the warning is filled
  // in.
  t.initial_stop = 105;
  f = trade_r_for_trade(t);
  std::string streamed;
  json::Writer w(streamed);
  w.begin_object();
  write_r_figure_fields(w, f);
  w.end_object();
  EXPECT_EQ(streamed, json::to_string(r_figures_to_json(f)));
  EXPECT_EQ(streamed, std::string(R"({"realizedR":null,"plannedRR":null,"stopWarning":")") + std::string(kLong) + "\"}");
}
