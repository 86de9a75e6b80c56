/*
 * Turns trade P&L into a running curve, splits it into episodes below the latest high and writes
 * the current drawdown, the deepest one and a point per curve value. Curve index 0 is the starting
 * value and index k is the value after trades[k - 1]; peaks, troughs and recoveries are all stored
 * as such curve indexes. The episodes are found first, since the status and both episode objects
 * are chosen from them. The series keeps its own running high and does not use the episodes.
 */
#include "core/dashboard/drawdown.h"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <compare>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/large_text.h"
#include "core/day_key.h"
#include "core/memory.h"
#include "core/metrics/day_key.h"
#include "core/metrics/money_text.h"
#include "core/model.h"
#include "core/money.h"
#include "core/wall_clock.h"

namespace quillmark::core::dashboard {

namespace {

// Below the high by less than this is still at the high.
constexpr double kTolerance = 1e-9;

void number_or_null(json::Writer& out, double v) {
  if (std::isfinite(v)) out.number(v);
  else out.null();
}

// Cents, without a negative zero.
double cents(double v) { return round_places(v, 2) + 0.0; }

// Takes a curve index of at least 1; index 0 has no trade, and the subtraction would wrap round.
std::string_view day_at(std::span<const metrics::TradePnl> trades, std::size_t index) {
  return metrics::trade_day_key(*trades[index - 1].trade);
}

// Index 0 stands for a value without a trade, which is the starting value or, from the episode
// writer, a recovery that has not happened.
void date_or_null(json::Writer& out, std::span<const metrics::TradePnl> trades, std::size_t index) {
  if (index > 0) out.string(day_at(trades, index));
  else out.null();
}

// part / whole x 100 in cents of a percent, for an equity curve with a positive whole.
void percent_or_null(json::Writer& out, std::string_view basis, double part, double whole) {
  if (basis == "equity" && whole > 0) number_or_null(out, cents(part / whole * 100));
  else out.null();
}

struct Scan {
  std::vector<DrawdownEpisode> episodes;  // in curve order
  double high = 0;
  std::size_t high_index = 0;
};

// Needs a curve of at least two values. For 0, 100, 40, 70, 120 it opens an episode at peak index
// 1 with its trough at index 2, leaves the trough alone at 70, and closes it with recovery index
// 4, where 120 becomes the new high.
Scan scan_episodes(const std::vector<double>& c) {
  Scan s;
  std::optional<DrawdownEpisode> open;
  const std::size_t n = c.size() - 1;
  // A first trade that holds the starting value moves the high to index 1, which has a date.
  // Otherwise an episode opens at once with the undated starting value as its peak.
  if (c[1] >= c[0] - kTolerance) {
    s.high = c[1];
    s.high_index = 1;
  } else {
    open = DrawdownEpisode{0, c[0], 1, c[1], std::nullopt};
    s.high = c[0];
    s.high_index = 0;
  }
  for (std::size_t k = 2; k <= n; ++k) {
    const double g = c[k];
    // Merely matching the high counts as recovery and moves the high to the later point. In 100,
    // 100, 50 the peak is therefore the second 100, and durations are counted from there.
    if (g >= s.high - kTolerance) {
      if (open) {
        open->recovery_index = k;
        s.episodes.push_back(*open);
        open.reset();
      }
      s.high = g;
      s.high_index = k;
    } else if (!open) {
      open = DrawdownEpisode{s.high_index, s.high, k, g, std::nullopt};
    } else if (g < open->trough_value) {
      open->trough_index = k;
      open->trough_value = g;
    }
  }
  // An episode still open at the end is stored last, so at most one is unrecovered and it is the
  // final entry.
  if (open) s.episodes.push_back(*open);
  return s;
}

// Fills days only when the peak belongs to a trade, the value has recovered and both dates can be
// read; in the other cases it stays empty.
std::string episode_note(const DrawdownEpisode& e, std::span<const double> curve,
                         std::span<const metrics::TradePnl> trades, std::optional<std::int64_t>& days) {
  days.reset();
  if (!e.recovery_index) {
    std::string where = e.peak_index > 0 ? fmt::format(" set on {}", day_at(trades, e.peak_index))
                                         : std::string(" at the start of this range");
    return fmt::format("Not recovered. The latest value is {} below the high of {}{}.",
                       metrics::format_money(e.peak_value - curve.back()), metrics::format_money(e.peak_value), where);
  }
  // Counts the trades after the peak up to and including the recovering one: peak index 1 and
  // recovery index 4 give 3.
  const std::size_t count = *e.recovery_index - e.peak_index;
  if (e.peak_index == 0)
    return fmt::format(
        "Recovered after {} trades. The high was the starting value of this range, so no calendar duration is shown.",
        count);
  auto peak = parse_date(day_at(trades, e.peak_index));
  auto recovery = parse_date(day_at(trades, *e.recovery_index));
  if (!peak || !recovery) return "Recovered; the dates are not readable, so no duration is shown.";
  // Calendar days, not trading days: 28 March to 2 April is 5. A recovery on the same day leaves 0
  // here, which is written as a number and not as null.
  days = (std::chrono::sys_days{*recovery} - std::chrono::sys_days{*peak}).count();
  if (*days != 0) return fmt::format("Recovered in {} calendar days ({} trades).", *days, count);
  return fmt::format("Recovered the same day, after {} trades.", count);
}

}  // namespace

void drawdown_points(json::Writer& out, std::span<const double> curve, std::span<const metrics::TradePnl> trades,
                     const WrittenSeries* heads) {
  // One point per trade, put together straight into the writer's text. The trades lie far
  // apart in memory: the members a point reads are asked for some trades ahead.
  constexpr std::size_t kAhead = 12;
  std::string& sink = out.value_text();
  sink += '[';
  // The 80 bytes per point are an estimate that avoids repeated growth of a long text; appending
  // still works when points are longer.
  if (std::size_t room = sink.size() + curve.size() * 80 + 2; sink.capacity() < room) reserve_large_text(sink, room);
  // Each point opens as the trade's point of the P&L list does, {"x":..,"date":..,"y":; when
  // that list was written from these trades its openings are copied from there (append reads
  // them before the text can move).
  const bool copy_heads = heads && heads->holds(trades) && curve.size() == trades.size() + 1;
  // Works in two stages, because the address of the entry time's characters can be read only from
  // the trade itself. The trade's members are requested first and the characters six steps later.
  // The bounds matter since the index runs past the last trade near the end.
  auto ask_ahead = [&](std::size_t i) {
    if (copy_heads) return;
    if (i < trades.size()) {
      const Trade& t = *trades[i].trade;
      prefetch_line(&t.entry_time);
      prefetch_line(&t.day);
    }
    if (i >= kAhead / 2 && i - kAhead / 2 < trades.size()) prefetch_line(trades[i - kAhead / 2].trade->entry_time.data());
  };
  // Covers indexes 0 to 11; the main loop continues with 12 at its first trade.
  for (std::size_t i = 0; i < kAhead; ++i) ask_ahead(i);
  double high = curve.empty() ? 0 : curve.front();
  for (std::size_t k = 0; k < curve.size(); ++k) {
    // This high is the exact running maximum, without the tolerance used for episodes, so even a
    // tiny dip is measured before rounding to cents.
    high = std::max(high, curve[k]);
    if (k == 0) {
      sink += R"({"x":"Start","date":null,"y":)";
    } else if (copy_heads) {
      // Curve value k belongs to trade k - 1, and so does its stored opening.
      const PointRuns& r = heads->runs[k - 1];
      sink += ',';
      sink.append(*heads->text, r.head, r.head_size);
    } else {
      ask_ahead(k - 1 + kAhead);
      const Trade& t = *trades[k - 1].trade;
      sink += R"(,{"x":)";
      json::append_string(sink, open_time_text(t));
      sink += R"(,"date":)";
      json::append_string(sink, metrics::trade_day_key(t));
      sink += R"(,"y":)";
    }
    json::append_double(sink, cents(curve[k] - high));  // null when not finite
    sink += k == 0 ? R"(,"start":true})" : R"(,"start":false})";
  }
  sink += ']';
}

void write_drawdown_episode(json::Writer& out, const DrawdownEpisode& e, std::span<const double> curve,
                            std::span<const metrics::TradePnl> trades, std::string_view basis) {
  std::optional<std::int64_t> days;
  // Must run before the fields are written, because it also sets the days used for recoveryDays.
  const std::string note = episode_note(e, curve, trades, days);
  const double depth = e.peak_value - e.trough_value;
  out.begin_object();
  out.key("depth");
  number_or_null(out, cents(depth));
  out.key("percent");
  percent_or_null(out, basis, depth, e.peak_value);
  out.key("peakValue");
  number_or_null(out, cents(e.peak_value));
  out.key("peakDate");
  date_or_null(out, trades, e.peak_index);
  out.key("troughValue");
  number_or_null(out, cents(e.trough_value));
  out.key("troughDate");
  date_or_null(out, trades, e.trough_index);
  out.key("recovered").boolean(e.recovery_index.has_value());
  out.key("recoveryDate");
  date_or_null(out, trades, e.recovery_index.value_or(0));
  out.key("recoveryDays");
  if (days) out.integer(*days);
  else out.null();
  out.key("recoveryTrades");
  if (e.recovery_index) out.integer(static_cast<std::int64_t>(*e.recovery_index - e.peak_index));
  else out.null();
  out.key("tradesSincePeak");
  // Trades closed after the peak: 10 trades with the peak at index 7 give 3. A peak at the
  // starting value gives all of them.
  if (!e.recovery_index) out.integer(static_cast<std::int64_t>(trades.size() - e.peak_index));
  else out.null();
  out.key("note").string(note);
  out.end_object();
}

void build_drawdown(json::Writer& out, std::span<const metrics::TradePnl> trades, std::string_view basis,
                    double base, const WrittenSeries* heads) {
  const std::size_t n = trades.size();
  out.begin_object();
  // Besides giving the reader a message, this early return guarantees the two curve values that
  // the scan reads without checking.
  if (n < 2) {
    out.key("status").string("insufficient");
    out.key("basis").string(basis);
    out.key("trades").integer(static_cast<std::int64_t>(n));
    out.key("message").string("Drawdown needs at least two trades with P&L in the current filters.");
    out.end_object();
    return;
  }
  std::vector<double> curve;
  curve.reserve(n + 1);
  // The curve has one value more than there are trades: a base of 1000 with results of 50 and -30
  // gives 1000, 1050, 1020.
  curve.push_back(base);
  for (const auto& t : trades) curve.push_back(curve.back() + t.pnl);

  const Scan scan = scan_episodes(curve);
  const double current = std::max(scan.high - curve.back(), 0.0);
  // The deepest episode, the first of equal depths.
  const DrawdownEpisode* deepest = nullptr;
  for (const DrawdownEpisode& e : scan.episodes) {
    // strong_order also ranks values that are not a number, which a plain comparison could not
    // order. Asking for strictly greater keeps the earlier of two equal depths.
    if (!deepest || std::strong_order(e.peak_value - e.trough_value, deepest->peak_value - deepest->trough_value) > 0)
      deepest = &e;
  }
  const char* status = "none";
  // The status describes the end of the curve, not the deepest episode. For 0, 100, 40, 120, 110
  // the deepest fall of 60 has recovered, yet the status is "unrecovered" because the curve ends
  // 10 below its high.
  if (deepest && deepest->peak_value - deepest->trough_value > kTolerance)
    status = current > kTolerance ? "unrecovered" : "recovered";
  const bool none = std::string_view(status) == "none";

  out.key("status").string(status);
  out.key("basis").string(basis);
  out.key("trades").integer(static_cast<std::int64_t>(n));
  out.key("current");
  number_or_null(out, cents(current));
  out.key("currentPercent");
  percent_or_null(out, basis, current, scan.high);
  out.key("currentPeakValue");
  number_or_null(out, cents(scan.high));
  out.key("currentPeakDate");
  date_or_null(out, trades, scan.high_index);
  out.key("max");
  if (!none) write_drawdown_episode(out, *deepest, curve, trades, basis);
  else out.null();
  out.key("currentEpisode");
  // Only the last episode can be open. When it is also the deepest, the same episode is written
  // under both max and currentEpisode.
  if (!scan.episodes.empty() && !scan.episodes.back().recovery_index)
    write_drawdown_episode(out, scan.episodes.back(), curve, trades, basis);
  else out.null();
  out.key("episodes").integer(static_cast<std::int64_t>(scan.episodes.size()));
  out.key("series");
  drawdown_points(out, curve, trades, heads);
  out.key("message").string(none ? "No drawdown: every trade closed at or above the previous high." : "");
  out.end_object();
}

}  // namespace quillmark::core::dashboard
