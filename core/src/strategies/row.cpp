#include "core/strategies/row.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "core/json.h"
#include "core/memory.h"
#include "core/metrics/day_key.h"
#include "core/metrics/r_figures.h"
#include "core/metrics/stats_group.h"
#include "core/money.h"
#include "core/pnl.h"
#include "core/strategies/breakdowns.h"
#include "core/strategies/confluences.h"
#include "core/strategies/point_text.h"
#include "core/trade.h"
#include "core/trade_journal.h"

namespace quillmark::core::strategies {

namespace {

// The keys written once per point and per recent trade.
constexpr json::Key kRowIndex{"rowIndex"};
constexpr json::Key kDate{"date"};
constexpr json::Key kSymbol{"symbol"};
constexpr json::Key kSide{"side"};
constexpr json::Key kPnl{"pnl"};
constexpr json::Key kOutcome{"outcome"};
constexpr json::Key kTime{"time"};
constexpr json::Key kRealizedR{"realizedR"};
constexpr json::Key kJournalled{"journalled"};

constexpr std::size_t kRecentTrades = 10;
// Rough size of one point, to take the text's room at once.
constexpr std::size_t kPointBytes = 160;

// symbol, side, pnl and outcome of a recent trade.
void write_trade_result(json::Writer& out, const Trade& t, double pnl) {
  out.key(kSymbol).string(t.symbol);
  out.key(kSide).string(normalize_side(t.side));
  out.key(kPnl);
  write_figure(out, pnl);
  out.key(kOutcome);
  if (auto o = trade_outcome(t)) out.string(outcome_label(*o));
  else out.null();
}

void write_day_or_null(json::Writer& out, std::span<const TradePnl> pairs, bool last) {
  if (pairs.empty()) out.null();
  else out.string(metrics::trade_day_key(*(last ? pairs.back() : pairs.front()).trade));
}

// A trade record spans many cache lines and the row reads a dozen of its members, so the
// members of a trade a few places ahead are asked for while this one is worked on; the
// entry time's own text, a further load away, a little later.
void prefetch_ahead(std::span<const TradePnl> pairs, std::size_t i) {
  constexpr std::size_t kAhead = 16;
  if (i + 2 * kAhead < pairs.size()) {
    const Trade& t = *pairs[i + 2 * kAhead].trade;
    prefetch_members(t.row_index, t.symbol, t.side, t.entry, t.exit, t.initial_stop, t.target, t.risk_followed,
                     t.entry_time, t.plan_followed, t.outcome, t.day, t.breakeven_band_cents);
  }
  if (i + kAhead < pairs.size()) {
    const Trade& t = *pairs[i + kAhead].trade;
    prefetch_line(t.entry_time.data());
    prefetch_line(t.day.data());
  }
}

// The latest trades, the last pair first.
void write_recent(json::Writer& out, std::span<const TradePnl> pairs) {
  out.begin_array();
  std::size_t n = std::min(pairs.size(), kRecentTrades);
  for (std::size_t i = 0; i < n; ++i) {
    const auto& [trade, pnl] = pairs[pairs.size() - 1 - i];
    const Trade& t = *trade;
    out.begin_object();
    out.key(kRowIndex).integer(t.row_index);
    out.key(kDate).string(metrics::trade_day_key(t));
    out.key(kTime);
    if (auto time = trade_time_of_day(t)) {
      char hhmm[5] = {static_cast<char>('0' + time->hour / 10), static_cast<char>('0' + time->hour % 10), ':',
                      static_cast<char>('0' + time->minute / 10), static_cast<char>('0' + time->minute % 10)};
      out.string(std::string_view(hhmm, sizeof hhmm));
    } else {
      out.null();
    }
    write_trade_result(out, t, pnl);
    out.key(kRealizedR);
    if (auto r = metrics::trade_r_for_trade(t).realized_r) write_figure(out, *r);
    else out.null();
    out.key(kJournalled).boolean(is_journalled(t));
    out.end_object();
  }
  out.end_array();
}

}  // namespace

std::string_view time_axis_text(const Trade& trade) {
  return trade.entry_time.empty() ? std::string_view(trade.date) : std::string_view(trade.entry_time);
}

namespace {

void stage_point_head(point_text::Staged& text, const Trade& t) {
  text.raw(R"({"rowIndex":)");
  text.integer(t.row_index);
  text.raw(R"(,"date":)");
  text.string(metrics::trade_day_key(t));
  text.raw(R"(,"x":)");
  text.string(time_axis_text(t));
}

}  // namespace

void append_point_head(std::string& text, const Trade& t) {
  point_text::Staged staged(text);
  stage_point_head(staged, t);
}

// Appends the point of one trade: {rowIndex, date, x, symbol, side, pnl, outcome,
// cumulative}, `cumulative` the text of the running sum through it.
void append_trade_point(std::string& text, const Trade& t, double pnl, std::string_view side,
                        std::optional<Outcome> outcome, std::string_view cumulative, PointSpans* spans) {
  point_text::Staged staged(text);
  const std::size_t head_at = staged.size();
  stage_point_head(staged, t);
  const std::size_t head_end = staged.size();
  staged.raw(R"(,"symbol":)");
  staged.string(t.symbol);
  staged.raw(R"(,"side":)");
  staged.string(side);
  staged.raw(R"(,"pnl":)");
  const std::size_t pnl_at = staged.size();
  staged.number_or_null(pnl);
  if (spans) *spans = {head_at, head_end, pnl_at, staged.size()};
  point_text::stage_point_tail(staged, outcome, cumulative);
}

void write_figure(json::Writer& out, double value) {
  if (std::isfinite(value)) out.number(value);
  else out.null();
}

void write_rounded(json::Writer& out, double value, int places) { write_figure(out, round_places(value, places)); }

const WrittenLines* SetupLineTexts::find(std::span<const TradePnl> all, std::string_view key,
                                         std::size_t count) const {
  if (all.data() != trades.data() || all.size() != trades.size()) return nullptr;
  auto it = setups.find(key.empty() ? std::string_view("Untagged") : key);
  // A blank setup and one written "Untagged" share one card: its lines are another row's
  // trades then, and the counts differ.
  if (it == setups.end() || !it->second.text || it->second.trades != count || it->second.spans.size() != count)
    return nullptr;
  return &it->second;
}

void build_strategy_row(json::Writer& out, std::string_view name, const Strategy* strategy,
                        std::span<const TradePnl> pairs, const MistakeLabels& mistake_labels,
                        std::span<const metrics::SessionWindow> session_windows, const WrittenLines* written) {
  // Lines written already are copied from the text that holds them, and never when they
  // are not this row's.
  if (written && (!written->text || written->trades != pairs.size() || written->spans.size() != pairs.size()))
    written = nullptr;
  const std::string* written_text = written ? written->text : nullptr;
  // One pass over the trades for every figure and the points: a trade record is large, and
  // a row can hold every trade of the history. What the later parts read again is kept.
  metrics::StatsGroup all;
  TradeBreakdowns breakdowns(session_windows);
  // The running line: each point's cumulative P&L, carried unrounded and rounded as written
  // (a P&L that is not a number spoils its point and every later one). Its text is the
  // point's `cumulative`, formatted once for both.
  std::string series;
  std::string cumulative;
  std::vector<RowTrade> answered;
  std::string points;
  if (!written) {
    series.reserve(pairs.size() * 10 + 2);
    points.reserve(pairs.size() * kPointBytes + 2);
  }
  series += '[';
  std::string heads;
  points += '[';
  double sum = 0;
  double best = std::nan(""), worst = std::nan("");
  double r_sum = 0;
  std::int64_t r_trades = 0;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    prefetch_ahead(pairs, i);
    const TradePnl& pair = pairs[i];
    const Trade& t = *pair.trade;
    const double pnl = pair.pnl;
    const std::optional<Outcome> outcome = trade_outcome(t);
    add_to_group(all, pnl, outcome);
    sum += pnl;
    // fmax and fmin pass over a NaN operand, so values that are not a number are skipped.
    best = std::fmax(best, pnl);
    worst = std::fmin(worst, pnl);
    const std::string_view side = normalize_side(t.side);
    if (auto r = metrics::trade_r(side, t.entry, t.exit, t.initial_stop, t.target).realized_r) {
      r_sum += *r;
      ++r_trades;
    }
    breakdowns.add(t, pnl, side, outcome);
    PointSpans spans;
    const std::string* point_text = written_text;
    if (written) {
      spans = written->spans[i];
    } else {
      cumulative.clear();
      point_text::rounded(cumulative, sum, 2);
      if (i) series += ',';
      series += cumulative;
      if (points.size() > 1) points += ',';
      append_trade_point(points, t, pnl, side, outcome, cumulative, &spans);
      point_text = &points;
    }
    if (auto answer = plan_answer(t)) {
      // The series of the confluence analysis show the answered trades again, head and
      // pnl: copied now, while the point is at hand, into one text read in list order.
      const std::size_t at = heads.size();
      heads.append(*point_text, spans.head_at, spans.head_end - spans.head_at);
      heads += R"(,"pnl":)";
      heads.append(*point_text, spans.pnl_at, spans.pnl_end - spans.pnl_at);
      answered.push_back({&t, pnl, outcome, *answer, at, heads.size()});
    }
  }
  points += ']';
  series += ']';
  const double count = static_cast<double>(pairs.size());

  out.begin_object();
  metrics::write_stats_group_fields(out, all);
  out.key("name").string(name);
  out.key("defined").boolean(strategy != nullptr);
  out.key("color").string(strategy ? std::string_view(strategy->color) : std::string_view());
  out.key("net");
  write_rounded(out, sum, 2);
  out.key("expectancy");
  if (pairs.empty()) out.null();
  else write_rounded(out, sum / count, 2);
  out.key("best");
  write_figure(out, best);
  out.key("worst");
  write_figure(out, worst);
  out.key("avgR");
  if (r_trades == 0) out.null();
  else write_rounded(out, r_sum / static_cast<double>(r_trades), 2);
  out.key("rTrades").integer(r_trades);
  out.key("firstDate");
  write_day_or_null(out, pairs, false);
  out.key("lastDate");
  write_day_or_null(out, pairs, true);
  if (written) {
    // Copied within the one text: append reads the source before the text can move.
    out.key("series");
    out.value_text().append(*written->text, written->series_at, written->series_size);
    out.key("points");
    out.value_text().append(*written->text, written->points_at, written->points_size);
  } else {
    out.key("series").raw(series);
    out.key("points").raw(points);
  }
  breakdowns.write(out);
  out.key("journalled").integer(static_cast<std::int64_t>(answered.size()));
  write_answer_breakdowns(out, answered, mistake_labels);
  write_confluence_analysis(out, answered, strategy, heads);
  out.key("recent");
  write_recent(out, pairs);
  out.end_object();
}

}  // namespace quillmark::core::strategies
