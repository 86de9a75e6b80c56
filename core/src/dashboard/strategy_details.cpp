#include "core/dashboard/strategy_details.h"

#include "core/dashboard/strategy_views.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/metrics/day_key.h"
#include "core/model.h"
#include "core/money.h"
#include "core/outcome.h"
#include "core/pnl.h"
#include "core/text.h"

namespace quillmark::core::dashboard {

namespace {

constexpr std::string_view kUntagged = "Untagged";

constexpr json::Key kRowIndex{"rowIndex"};
constexpr json::Key kDate{"date"};
constexpr json::Key kX{"x"};
constexpr json::Key kSymbol{"symbol"};
constexpr json::Key kSide{"side"};
constexpr json::Key kPnl{"pnl"};
constexpr json::Key kOutcome{"outcome"};
constexpr json::Key kCumulative{"cumulative"};

void number_or_null(json::Writer& out, double v) {
  if (std::isfinite(v)) out.number(v);
  else out.null();
}

struct Group {
  std::vector<metrics::TradePnl> trades;
  std::vector<double> running;  // the unrounded running sum after each trade
  std::int64_t wins = 0, losses = 0;
  double win_sum = 0, loss_sum = 0;
  double gross_win = 0, gross_loss = 0, net = 0;
  double best = std::numeric_limits<double>::quiet_NaN();
  double worst = std::numeric_limits<double>::quiet_NaN();
};

void tally(Group& g) {
  g.running.reserve(g.trades.size());
  for (const metrics::TradePnl& tp : g.trades) {
    double v = tp.pnl;
    if (auto o = trade_outcome(*tp.trade)) {
      if (*o == Outcome::Win) {
        ++g.wins;
        g.win_sum += v;
      } else if (*o == Outcome::Loss) {
        ++g.losses;
        g.loss_sum += v;
      }
    }
    if (v > 0) g.gross_win += v;
    else if (v <= 0) g.gross_loss -= v;
    g.net += v;
    g.running.push_back(g.net);
    if (!std::isnan(v)) {
      if (std::isnan(g.best) || v > g.best) g.best = v;
      if (std::isnan(g.worst) || v < g.worst) g.worst = v;
    }
  }
}

std::string_view color_of(std::string_view name, std::span<const Strategy> strategies) {
  for (const Strategy& s : strategies)
    if (text::trim(s.name) == name) return s.color;
  return {};
}

void write_row(json::Writer& out, std::string_view name, const Group& g, std::span<const Strategy> strategies) {
  const auto trades = static_cast<std::int64_t>(g.trades.size());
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
  out.key("series").begin_array();
  for (double r : g.running) number_or_null(out, round_places(r, 2));
  out.end_array();
  out.key("points").begin_array();
  for (std::size_t i = 0; i < g.trades.size(); ++i) {
    const Trade& t = *g.trades[i].trade;
    out.begin_object();
    out.key(kRowIndex).integer(t.row_index);
    out.key(kDate).string(metrics::trade_day_key(t));
    out.key(kX).string(t.entry_time.empty() ? std::string_view(t.date) : std::string_view(t.entry_time));
    out.key(kSymbol).string(t.symbol);
    out.key(kSide).string(normalize_side(t.side));
    out.key(kPnl);
    number_or_null(out, g.trades[i].pnl);
    out.key(kOutcome);
    if (auto o = trade_outcome(t)) out.string(outcome_label(*o));
    else out.null();
    out.key(kCumulative);
    number_or_null(out, round_places(g.running[i], 2));
    out.end_object();
  }
  out.end_array();
  out.end_object();
}

}  // namespace

void build_strategy_details(json::Writer& out, std::span<const metrics::TradePnl> trades,
                            std::span<const Strategy> strategies) {
  // Names are views into the trades' setups, which outlive the call.
  std::map<std::string_view, Group> groups;
  std::string_view last_name;
  Group* last = nullptr;  // the group of the trade before: setups come in runs
  for (const metrics::TradePnl& tp : trades) {
    std::string_view name = text::trim(tp.trade->setup);
    if (name.empty()) name = kUntagged;
    if (!last || name != last_name) {
      last = &groups[name];
      last_name = name;
    }
    last->trades.push_back(tp);
  }
  struct Entry {
    std::string_view name;
    Group* group;
    double net;  // as written: rounded, 0 when not finite
  };
  std::vector<Entry> rows;
  rows.reserve(groups.size());
  for (auto& [name, g] : groups) {
    tally(g);
    double net = round_places(g.net, 2);
    rows.push_back({name, &g, std::isfinite(net) ? net : 0.0});
  }
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Entry& a, const Entry& b) { return total_order_key(a.net) > total_order_key(b.net); });
  out.begin_array();
  for (const Entry& e : rows) write_row(out, e.name, *e.group, strategies);
  out.end_array();
}

}  // namespace quillmark::core::dashboard
