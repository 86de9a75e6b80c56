#include "core/dashboard/tag_lists.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "core/dashboard/calendar_days.h"
#include "core/json.h"
#include "core/model.h"
#include "core/pnl.h"

namespace quillmark::core::dashboard {
namespace {

namespace bj = boost::json;
using namespace std::chrono;

Trade dated(std::string day, double pnl, bool reviewed_mistake = false) {
  Trade t;
  t.date = std::move(day);
  t.symbol = "ES";
  t.net_pnl = pnl;
  t.breakeven_band_cents = 0;
  t.outcome = pnl::outcome(t, BreakevenSettings{});
  if (reviewed_mistake) {
    t.mistakes = {"oversized"};
    t.plan_followed = "no";
  }
  return t;
}

// The trend over all time, today 2025-03-05: the last 30 days against the 30 before, once
// the history reaches back to the start of the earlier window; from the stored trades and
// from the same in day order.
std::string all_time_trend(std::vector<Trade> trades) {
  for (std::size_t i = 0; i < trades.size(); ++i) trades[i].row_index = static_cast<std::int64_t>(i + 1);
  metrics::TradeRefs refs;
  for (const Trade& t : trades) refs.push_back(&t);
  sort_trades_by_day(refs);
  const std::vector<metrics::TradePnl> resolved = resolved_day_trades(refs);
  const StrategySet none;
  const mistakes::MistakeLabels labels = mistake_tag_labels({});
  MistakeCostInputs in;
  in.trades = trades;
  in.account_id = "all";
  in.choice = &none;
  in.today = year{2025} / March / 5;
  in.resolved = resolved;
  in.labels = &labels;
  std::string text;
  json::Writer out(text);
  build_mistake_cost(out, in);
  // The same from the trades in day order.
  in.day_ordered = &refs;
  std::string ordered;
  json::Writer again(ordered);
  build_mistake_cost(again, in);
  EXPECT_EQ(ordered, text);
  return json::to_string(bj::parse(text).at("trend"));
}

TEST(MistakeCostOverAllTime, TrendFromTheFirstDayThatReads) {
  const std::string compared =
      R"({"kind":"better","amount":30.0,"share":1.0,"previousShare":1.0,"oneIn":1,"previousOneIn":1,"window":"last30"})";
  const std::string not_enough = R"({"kind":"notEnough","window":"last30"})";
  // 2025-01-05 is the first day of the earlier window; a day that does not read (and sorts
  // before every date) starts no history.
  for (const char* odd : {"", "1/1/2020", "0000-00-00"}) {
    std::vector<Trade> trades = {dated("2025-03-04", -50, true), dated("2025-01-20", -80, true),
                                 dated("2025-01-05", 10)};
    if (*odd) trades.push_back(dated(odd, 5));
    EXPECT_EQ(all_time_trend(trades), compared) << odd;
    trades[2].date = "2025-01-06";
    EXPECT_EQ(all_time_trend(trades), not_enough) << odd;
  }
  // Trades before the earlier window and after today stay out of both; the windows meet
  // between 2025-02-03 and 2025-02-04. Days written without leading zeros count where
  // they fall, though their keys sort elsewhere.
  std::vector<Trade> trades = {dated("2024-01-01", 10),       dated("2025-03-06", -400, true),
                               dated("2025-01-04", -70, true), dated("2025-02-03", -50, true),
                               dated("2025-02-04", -50, true), dated("2025-01-20", -80, true)};
  EXPECT_EQ(all_time_trend(trades),
            R"({"kind":"better","amount":80.0,"share":1.0,"previousShare":1.0,"oneIn":1,"previousOneIn":1,)"
            R"("window":"last30"})");
  trades.push_back(dated("2025-2-3", -20, true));
  trades.push_back(dated("2025-3-4", -10, true));
  trades.push_back(dated("2025-1-4", -900, true));
  EXPECT_EQ(all_time_trend(trades),
            R"({"kind":"better","amount":90.0,"share":1.0,"previousShare":1.0,"oneIn":1,"previousOneIn":1,)"
            R"("window":"last30"})");
}

}  // namespace
}  // namespace quillmark::core::dashboard
