#include "core/dashboard/strategy_details.h"

#include "core/dashboard/strategy_views.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/memory.h"
#include "core/metrics/day_key.h"
#include "core/model.h"
#include "core/money.h"
#include "core/outcome.h"
#include "core/pnl.h"
#include "core/strategies/point_text.h"
#include "core/strategies/row.h"
#include "core/text.h"

namespace quillmark::core::dashboard {

namespace {

constexpr std::string_view kUntagged = "Untagged";

// Rough size of one point, to take the text's room at once.
constexpr std::size_t kPointBytes = 160;

void number_or_null(json::Writer& out, double v) {
  if (std::isfinite(v)) out.number(v);
  else out.null();
}

// One setup's figures, running line and points, filled trade by trade in list order. The
// series and the points run to one entry per trade: each is appended to its own text as the
// trade is added (the running sum is known then) and handed to the writer whole.
struct Group {
  std::int64_t trades = 0;
  std::int64_t wins = 0, losses = 0;
  double win_sum = 0, loss_sum = 0;
  double gross_win = 0, gross_loss = 0, net = 0;
  double best = std::numeric_limits<double>::quiet_NaN();
  double worst = std::numeric_limits<double>::quiet_NaN();
  std::string series = "[";
  std::string points = "[";
  // Where each point's head and pnl lie in `points`, when asked for.
  std::vector<strategies::PointSpans>* spans = nullptr;

  void add(const Trade& t, double v) {
    const std::optional<Outcome> o = trade_outcome(t);
    if (o == Outcome::Win) {
      ++wins;
      win_sum += v;
    } else if (o == Outcome::Loss) {
      ++losses;
      loss_sum += v;
    }
    if (v > 0) gross_win += v;
    else if (v <= 0) gross_loss -= v;
    net += v;
    if (!std::isnan(v)) {
      if (std::isnan(best) || v > best) best = v;
      if (std::isnan(worst) || v < worst) worst = v;
    }
    if (trades++) {
      series += ',';
      points += ',';
    }
    // The running sum's text, formatted once for the line and the point.
    const std::size_t at = series.size();
    strategies::point_text::rounded(series, net, 2);
    strategies::PointSpans where;
    strategies::append_trade_point(points, t, v, normalize_side(t.side), o, std::string_view(series).substr(at),
                                   spans ? &where : nullptr);
    if (spans) spans->push_back(where);
  }
};

// Adds a trade whose point of the P&L list lies written at `head` of `text`: its values are
// copied from there rather than read from the trade again, into a point of the same bytes.
void add_written(Group& g, std::string_view text, std::size_t head, const PointFields& f, double v) {
  const std::optional<Outcome> o =
      f.outcome < 0 ? std::nullopt : std::optional<Outcome>(static_cast<Outcome>(f.outcome));
  if (o == Outcome::Win) {
    ++g.wins;
    g.win_sum += v;
  } else if (o == Outcome::Loss) {
    ++g.losses;
    g.loss_sum += v;
  }
  if (v > 0) g.gross_win += v;
  else if (v <= 0) g.gross_loss -= v;
  g.net += v;
  if (!std::isnan(v)) {
    if (std::isnan(g.best) || v > g.best) g.best = v;
    if (std::isnan(g.worst) || v < g.worst) g.worst = v;
  }
  if (g.trades++) {
    g.series += ',';
    g.points += ',';
  }
  const std::size_t at = g.series.size();
  strategies::point_text::rounded(g.series, g.net, 2);
  const std::string_view cumulative = std::string_view(g.series).substr(at);
  auto part = [&](std::uint32_t from, std::uint32_t to) { return text.substr(head + from, to - from); };
  strategies::point_text::Staged staged(g.points);
  strategies::PointSpans where;
  where.head_at = staged.size();
  staged.raw(R"({"rowIndex":)");
  staged.raw(part(f.row_at, f.row_end));
  staged.raw(R"(,"date":)");
  staged.raw(part(f.x_end + 8, f.date_end));
  staged.raw(R"(,"x":)");
  staged.raw(part(5, f.x_end));
  where.head_end = staged.size();
  staged.raw(R"(,"symbol":)");
  staged.raw(part(f.symbol_at, f.symbol_end));
  staged.raw(f.side == 1 ? R"(,"side":"Long","pnl":)" : f.side == 2 ? R"(,"side":"Short","pnl":)" : R"(,"side":"","pnl":)");
  where.pnl_at = staged.size();
  staged.raw(part(f.pnl_at, f.pnl_end));
  where.pnl_end = staged.size();
  strategies::point_text::stage_point_tail(staged, o, cumulative);
  if (g.spans) g.spans->push_back(where);
}

// Trade records lie far apart and each point reads a dozen members of one: the members of a
// trade further on are asked for while this one is added, its entry time's text later.
void prefetch_ahead(std::span<const metrics::TradePnl> trades, std::size_t i) {
  constexpr std::size_t kAhead = 16;
  if (i + 2 * kAhead < trades.size()) {
    const Trade& t = *trades[i + 2 * kAhead].trade;
    prefetch_members(t.row_index, t.date, t.symbol, t.side, t.setup, t.entry_time, t.outcome, t.day,
                                     t.breakeven_band_cents);
  }
  if (i + kAhead < trades.size()) prefetch_line(trades[i + kAhead].trade->entry_time.data());
}

std::string_view color_of(std::string_view name, std::span<const Strategy> strategies) {
  for (const Strategy& s : strategies)
    if (text::trim(s.name) == name) return s.color;
  return {};
}

void write_row(json::Writer& out, std::string_view name, Group& g, std::span<const Strategy> strategies,
               strategies::WrittenLines* written) {
  const std::int64_t trades = g.trades;
  out.begin_object();
  out.key("name").string(name);
  out.key("color").string(color_of(name, strategies));
  out.key("trades").integer(trades);
  out.key("wins").integer(g.wins);
  out.key("losses").integer(g.losses);
  out.key("breakeven").integer(trades - g.wins - g.losses);
  out.key("winRate");
  if (g.wins + g.losses > 0)
    number_or_null(out, round_places(static_cast<double>(g.wins) / static_cast<double>(g.wins + g.losses) * 100, 1));
  else out.null();
  out.key("net");
  number_or_null(out, round_places(g.net, 2));
  out.key("grossWin");
  number_or_null(out, round_places(g.gross_win, 2));
  out.key("grossLoss");
  number_or_null(out, round_places(g.gross_loss, 2));
  out.key("profitFactor");
  if (g.gross_loss > 0) number_or_null(out, round_places(g.gross_win / g.gross_loss, 2));
  else out.null();
  out.key("noLosses").boolean(g.gross_win > 0 && g.gross_loss == 0);
  out.key("avgWin");
  if (g.wins > 0) number_or_null(out, round_places(g.win_sum / static_cast<double>(g.wins), 2));
  else out.null();
  out.key("avgLoss");
  if (g.losses > 0) number_or_null(out, round_places(g.loss_sum / static_cast<double>(g.losses), 2));
  else out.null();
  out.key("expectancy");
  number_or_null(out, round_places(g.net / static_cast<double>(trades), 2));
  out.key("best");
  number_or_null(out, g.best);
  out.key("worst");
  number_or_null(out, g.worst);
  g.series += ']';
  g.points += ']';
  out.key("series");
  std::string& text = out.value_text();
  const std::size_t series_at = text.size();
  text += g.series;
  out.key("points");
  const std::size_t points_at = out.value_text().size();
  text += g.points;
  out.end_object();
  if (written) {
    // The spans are the points' own: moved to where the points now lie in the text.
    written->text = &text;
    written->trades = static_cast<std::size_t>(trades);
    written->series_at = series_at;
    written->series_size = g.series.size();
    written->points_at = points_at;
    written->points_size = g.points.size();
    for (strategies::PointSpans& p : written->spans) {
      p.head_at += points_at;
      p.head_end += points_at;
      p.pnl_at += points_at;
      p.pnl_end += points_at;
    }
  }
}

}  // namespace

void build_strategy_details(json::Writer& out, std::span<const metrics::TradePnl> trades,
                            std::span<const Strategy> strategies, strategies::SetupLineTexts* written,
                            const WrittenSeries* series) {
  if (written) {
    written->trades = trades;
    written->setups.clear();
  }
  // Names are views into the trades' setups, which outlive the call.
  std::map<std::string_view, Group> groups;
  auto group_of = [&](std::string_view name) -> Group* {
    Group* g = &groups[name];
    if (written && !g->spans) g->spans = &written->setups[name].spans;
    return g;
  };
  if (series && series->holds(trades) && series->fields.size() == trades.size()) {
    // Every point of the P&L list of these trades lies written: the cards are put together
    // from it, and a trade is read only for the name of a setup not met before (by its
    // quoted text, one per name).
    const std::string_view text = *series->text;
    std::vector<std::pair<std::string_view, Group*>> seen;
    std::size_t last = 0;
    for (std::size_t i = 0; i < trades.size(); ++i) {
      const PointRuns& r = series->runs[i];
      const PointFields& f = series->fields[i];
      const std::string_view quoted = text.substr(r.head + f.setup_at, f.setup_end - f.setup_at);
      if (seen.empty() || seen[last].first != quoted) {
        last = 0;
        while (last < seen.size() && seen[last].first != quoted) ++last;
        if (last == seen.size()) {
          std::string_view name = text::trim(trades[i].trade->setup);
          if (name.empty()) name = kUntagged;
          seen.emplace_back(quoted, group_of(name));
        }
      }
      add_written(*seen[last].second, text, r.head, f, trades[i].pnl);
    }
  } else {
    std::string_view last_name;
    Group* last = nullptr;  // the group of the trade before: setups come in runs
    for (std::size_t i = 0; i < trades.size(); ++i) {
      prefetch_ahead(trades, i);
      const metrics::TradePnl& tp = trades[i];
      std::string_view name = text::trim(tp.trade->setup);
      if (name.empty()) name = kUntagged;
      if (!last || name != last_name) {
        last = group_of(name);
        last_name = name;
      }
      last->add(*tp.trade, tp.pnl);
    }
  }
  struct Entry {
    std::string_view name;
    Group* group;
    double net;  // as written: rounded, 0 when not finite
  };
  std::vector<Entry> rows;
  rows.reserve(groups.size());
  for (auto& [name, g] : groups) {
    double net = round_places(g.net, 2);
    rows.push_back({name, &g, std::isfinite(net) ? net : 0.0});
  }
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Entry& a, const Entry& b) { return total_order_key(a.net) > total_order_key(b.net); });
  out.begin_array();
  for (const Entry& e : rows)
    write_row(out, e.name, *e.group, strategies, written ? &written->setups[e.name] : nullptr);
  out.end_array();
}

}  // namespace quillmark::core::dashboard
