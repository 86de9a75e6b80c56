/*
 * Scores priced trades in two stages: one pass gathers gross sums, outcome counts and a net per
 * day, then these become parts that are averaged. A part that cannot be worked out stays empty and
 * drops out of the divisor, so it does not pull the mean down. The mean uses unrounded parts, and
 * rounding happens only for the figures handed out. The JSON step adds no calculation and only
 * decides which members appear and which are null.
 */
#include "core/metrics/trading_score.h"

#include <boost/json.hpp>

#include <algorithm>
#include <cmath>
#include <map>

#include "core/memory.h"
#include "core/metrics/day_key.h"
#include "core/metrics/short_text.h"
#include "core/money.h"
#include "core/pnl.h"

namespace quillmark::core::metrics {

namespace bj = boost::json;

namespace {

struct Day {
  double net = 0;
  std::int64_t band = 0;
  // Tells whether a trade has set the band yet; a band of 0 cannot say so, because 0 is a real
  // value.
  bool any = false;
};

std::optional<double> finite_or_none(double v) {
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace

std::string_view score_label(std::int64_t score) {
  if (score >= 90) return "Excellent";
  if (score >= 75) return "Strong";
  if (score >= 50) return "Building";
  return "Slipping";
}

TradingScore trading_score(std::span<const TradePnl> trades, std::optional<double> discipline) {
  TradingScore out;
  if (trades.empty()) return out;
  out.empty = false;
  double gross_win = 0, gross_loss = 0, win_sum = 0, loss_sum = 0;
  std::uint64_t wins = 0, losses = 0;
  // The keys are views, not copies, so the text behind them must stay in place until the days have
  // been counted.
  std::map<std::string_view, Day> days;
  // Trades mostly come by day: the day just used is kept for the next trade.
  auto day = days.end();
  // The members each trade is read for, asked for some trades ahead.
  constexpr std::size_t kAhead = 10;
  // The main loop asks only for the trade ten places ahead, so the first ten are asked for here.
  for (std::size_t i = 0; i < kAhead && i < trades.size(); ++i) {
    const Trade& t = *trades[i].trade;
    prefetch_members(t.outcome, t.breakeven_band_cents, t.day);
  }
  for (std::size_t i = 0; i < trades.size(); ++i) {
    if (i + kAhead < trades.size()) {
      const Trade& t = *trades[i + kAhead].trade;
      prefetch_members(t.outcome, t.breakeven_band_cents, t.day);
    }
    const auto& [trade, pnl] = trades[i];
    // Gross sums follow the sign of the P&L, while win_sum and loss_sum follow the outcome. A
    // breakeven trade with a P&L of 3 therefore counts towards the profit factor but not towards
    // the average win.
    if (pnl > 0) gross_win += pnl;
    else if (pnl < 0) gross_loss += -pnl;
    auto outcome = trade_outcome(*trade);
    if (outcome == Outcome::Win) {
      ++wins;
      win_sum += pnl;
    } else if (outcome == Outcome::Loss) {
      ++losses;
      loss_sum += std::fabs(pnl);
    }
    const std::string_view key = trade_day_key(*trade);
    // The end test comes first because the end iterator must not be dereferenced. When a day comes
    // up again later, try_emplace returns its existing entry, so trades out of day order still add
    // up correctly.
    if (day == days.end() || !same_text(day->first, key)) day = days.try_emplace(key).first;
    Day& d = day->second;
    d.net += pnl;
    std::int64_t band = trade->breakeven_band_cents.value_or(0);
    // The first trade sets the band and later ones can only lower it: 500 then 200 gives 200. A
    // trade without a band counts as 0.
    d.band = d.any ? std::min(d.band, band) : band;
    d.any = true;
  }
  std::uint64_t green = 0, red = 0;
  for (const auto& [key, d] : days) {
    std::int64_t c = to_cents(d.net);
    // |c| without overflow at the smallest integer.
    std::uint64_t magnitude = c < 0 ? 0 - static_cast<std::uint64_t>(c) : static_cast<std::uint64_t>(c);
    // The sign is tested before the cast, since a negative band would become a huge unsigned
    // number and make the day flat. With a band of 200, a net of -150 cents is flat and one of
    // -201 is red.
    if (d.band >= 0 && magnitude <= static_cast<std::uint64_t>(d.band)) continue;
    if (c > 0) ++green;
    else if (c < 0) ++red;
  }

  std::array<std::optional<double>, 5> parts;
  if (wins + losses > 0) parts[0] = static_cast<double>(wins) / static_cast<double>(wins + losses) * 100.0;
  // A factor of 3 earns the full 100, and 1.5 earns 50. Without a gross loss, 4.0 is used because
  // it lies above that cap.
  double profit_factor = gross_loss > 0 ? gross_win / gross_loss : (gross_win > 0 ? 4.0 : 0.0);
  parts[1] = std::min(profit_factor / 3.0 * 100.0, 100.0);
  double average_win = wins > 0 ? win_sum / static_cast<double>(wins) : 0.0;
  if (losses > 0) {
    // If the losing trades sum to 0 and the average win is positive, the ratio is infinite: the
    // part is capped at 100 and the reported ratio is none.
    double ratio = average_win / (loss_sum / static_cast<double>(losses));
    parts[2] = std::min(ratio / 3.0 * 100.0, 100.0);
    out.ratio = finite_or_none(round_places(ratio, 2));
  } else if (wins > 0) {
    // Wins without a loss: the reward side is as good as it gets, and there is no ratio.
    parts[2] = 100.0;
  } else {
    parts[2] = 0.0;
    out.ratio = 0.0;
  }
  if (green + red > 0) parts[3] = static_cast<double>(green) / static_cast<double>(green + red) * 100.0;
  parts[4] = discipline;

  double sum = 0;
  int present = 0;
  for (const auto& p : parts) {
    if (!p) continue;
    sum += *p;
    ++present;
  }
  // The divisor is at least 2, because the profit factor and reward parts are set on every path.
  // Parts 60, 50, 100 and 75 without discipline give 285 / 4 = 71.25, so 71.
  double mean = std::round(sum / present);
  // Converting a non-finite double to an integer is undefined, so the score stays empty then.
  if (std::isfinite(mean)) out.score = static_cast<std::int64_t>(mean);
  for (std::size_t i = 0; i < parts.size(); ++i)
    if (parts[i]) out.values[i] = finite_or_none(round_places(*parts[i], 1));
  out.consistency = out.values[3];
  return out;
}

namespace {

bj::value optional_number(const std::optional<double>& v) { return v ? bj::value(*v) : bj::value(nullptr); }

}  // namespace

bj::object trading_score_to_json(const TradingScore& score) {
  bj::array values;
  // Empty parts are written as null, not left out, so each part keeps its position in the array.
  for (const auto& v : score.values) values.push_back(optional_number(v));
  bj::object o;
  if (score.empty) {
    o.emplace("score", nullptr);
    o.emplace("values", std::move(values));
    o.emplace("ratio", 0);
    o.emplace("consistency", nullptr);
    return o;
  }
  if (score.score) {
    o.emplace("score", *score.score);
    o.emplace("label", score_label(*score.score));
  } else {
    o.emplace("score", nullptr);
  }
  o.emplace("values", std::move(values));
  o.emplace("ratio", optional_number(score.ratio));
  o.emplace("consistency", optional_number(score.consistency));
  return o;
}

}  // namespace quillmark::core::metrics
