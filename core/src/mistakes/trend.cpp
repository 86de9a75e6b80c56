/*
 * Compares what the mistake trades of two periods cost and writes the verdict as JSON.
 * mistake_trend reduces each list to Counts in one pass, then derives the verdict, the shares and
 * the one-in figures from those counts alone. Costs are compared in whole cents, so Same means
 * equal to the cent. write_mistake_trend chooses its keys by the kind; it also accepts NotEnough
 * and a window, which mistake_trend itself never sets.
 */
#include "core/mistakes/trend.h"

#include <algorithm>

#include "core/json.h"
#include "core/model.h"
#include "core/money.h"

namespace quillmark::core::mistakes {

namespace {

// A trade with mistakes is counted in with_mistakes whether or not it was reviewed, so that count
// can exceed `reviewed`.
struct Counts {
  std::uint64_t reviewed = 0;
  std::uint64_t with_mistakes = 0;
  double mistake_net = 0;
};

Counts count(std::span<const PricedTrade> trades) {
  Counts c;
  for (std::size_t i = 0; i < trades.size(); ++i) {
    if (i + kPrefetchAhead < trades.size()) {
      // The members the loop reads once it reaches that trade.
      const Trade& ahead = *trades[i + kPrefetchAhead].trade;
      prefetch_members(ahead.plan_followed, ahead.risk_followed, ahead.mistakes);
    }
    const auto& [trade, pnl] = trades[i];
    if (is_reviewed(*trade)) ++c.reviewed;
    if (trade->mistakes.empty()) continue;
    ++c.with_mistakes;
    c.mistake_net += pnl;
  }
  return c;
}

double share_of(const Counts& c) {
  // Only the current period can come here with nothing reviewed: mistake_trend returns early for
  // such a previous one.
  return c.reviewed == 0 ? 0.0 : static_cast<double>(c.with_mistakes) / static_cast<double>(c.reviewed);
}

// reviewed / with mistakes, halves up (both are counts), at least 1.
std::optional<std::uint64_t> one_in(const Counts& c) {
  if (c.with_mistakes == 0) return std::nullopt;
  // 7 reviewed and 2 with mistakes give (14 + 2) / 4 = 4, up from 3.5; 10 and 3 give 23 / 6 = 3.
  // With 1 and 4 the division gives 0, which the lower bound lifts to 1.
  return std::max<std::uint64_t>(1, (2 * c.reviewed + c.with_mistakes) / (2 * c.with_mistakes));
}

std::string_view kind_text(MistakeTrend::Kind kind) {
  switch (kind) {
    case MistakeTrend::Kind::None: return "none";
    case MistakeTrend::Kind::First: return "first";
    case MistakeTrend::Kind::NotEnough: return "notEnough";
    case MistakeTrend::Kind::Worse: return "worse";
    case MistakeTrend::Kind::Better: return "better";
    case MistakeTrend::Kind::Same: return "same";
  }
  return "none";
}

void count_or_null(json::Writer& out, std::optional<std::uint64_t> n) {
  if (n) out.integer(static_cast<std::int64_t>(*n));
  else out.null();
}

}  // namespace

bool is_reviewed(const Trade& trade) {
  const std::string& plan = trade.plan_followed;
  return plan == "yes" || plan == "partly" || plan == "no" || trade.risk_followed.has_value();
}

MistakeTrend mistake_trend(std::span<const PricedTrade> current,
                           std::optional<std::span<const PricedTrade>> previous) {
  MistakeTrend trend;
  if (!previous) return trend;
  const Counts before = count(*previous);
  // An empty previous list ends here, and so does one whose trades were not reviewed, even if they
  // carry mistakes.
  if (before.reviewed == 0) {
    trend.kind = MistakeTrend::Kind::First;
    return trend;
  }
  const Counts now = count(current);
  // What the mistakes cost is the negated net: a period whose mistake trades won costs less.
  const std::int64_t cost_now = to_cents(-now.mistake_net);
  const std::int64_t cost_before = to_cents(-before.mistake_net);
  // Both may sit at the int64 ends; the difference is taken wide.
  const __int128 difference = static_cast<__int128>(cost_now) - cost_before;
  // Mistake nets of -150 now and -100 before cost 15000 and 10000 cents, so the difference of 5000
  // is Worse. A net of +20 would cost -2000.
  trend.kind = difference > 0   ? MistakeTrend::Kind::Worse
               : difference < 0 ? MistakeTrend::Kind::Better
                                : MistakeTrend::Kind::Same;
  const __int128 magnitude = difference < 0 ? -difference : difference;
  // Costs at opposite int64 ends differ by about twice INT64_MAX, so the amount is held at that
  // limit.
  trend.amount = magnitude > INT64_MAX ? INT64_MAX : static_cast<std::int64_t>(magnitude);
  trend.share = share_of(now);
  trend.previous_share = share_of(before);
  trend.one_in = one_in(now);
  trend.previous_one_in = one_in(before);
  return trend;
}

void write_mistake_trend(json::Writer& out, const MistakeTrend& trend) {
  out.begin_object();
  out.key("kind").string(kind_text(trend.kind));
  switch (trend.kind) {
    case MistakeTrend::Kind::Worse:
    case MistakeTrend::Kind::Better:
    case MistakeTrend::Kind::Same:
      out.key("amount").number(static_cast<double>(trend.amount) / 100.0);
      out.key("share").number(trend.share);
      out.key("previousShare").number(trend.previous_share);
      out.key("oneIn");
      count_or_null(out, trend.one_in);
      out.key("previousOneIn");
      count_or_null(out, trend.previous_one_in);
      break;
    // The other kinds carry no figures, so a reader cannot take the default zeros for a result.
    default: break;
  }
  if (trend.window) out.key("window").string(*trend.window);
  out.end_object();
}

}  // namespace quillmark::core::mistakes
