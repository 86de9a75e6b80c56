#include "core/dashboard/trade_series.h"

#include <cmath>

#include "core/json.h"
#include "core/large_text.h"
#include "core/metrics/day_key.h"
#include "core/model.h"
#include "core/money.h"
#include "core/pnl.h"
#include "core/text.h"
#include "core/wall_clock.h"

namespace quillmark::core::dashboard {

namespace {

// The keys of a point, written once per trade.
constexpr json::Key kX{"x"};
constexpr json::Key kDate{"date"};
constexpr json::Key kY{"y"};
constexpr json::Key kPnl{"pnl"};
constexpr json::Key kOutcome{"outcome"};
constexpr json::Key kRowIndex{"rowIndex"};
constexpr json::Key kSymbol{"symbol"};
constexpr json::Key kSide{"side"};
constexpr json::Key kSetup{"setup"};
constexpr json::Key kAccountId{"accountId"};
constexpr json::Key kStart{"start"};

void number_or_null(json::Writer& out, double v) {
  if (std::isfinite(v)) out.number(v);
  else out.null();
}

std::string_view entry_or_date(const Trade& t) { return t.entry_time.empty() ? std::string_view(t.date) : t.entry_time; }

void write_point(json::Writer& out, std::string_view x, const Trade& t, double pnl, double running) {
  out.begin_object();
  out.key(kX).string(x);
  out.key(kDate).string(metrics::trade_day_key(t));
  out.key(kY);
  number_or_null(out, round_places(running, 2));
  out.key(kPnl);
  number_or_null(out, pnl);
  out.key(kOutcome);
  if (auto o = trade_outcome(t)) out.string(outcome_label(*o));
  else out.null();
  out.key(kRowIndex).integer(t.row_index);
  out.key(kSymbol).string(t.symbol);
  out.key(kSide).string(normalize_side(t.side));
  out.key(kSetup).string(text::trim(t.setup));
  out.key(kAccountId).string(t.account);
  out.end_object();
}

// {x, [date,] y, start true}.
void write_start_point(json::Writer& out, std::string_view x, const std::string* date, double y, bool integer_zero) {
  out.begin_object();
  out.key(kX).string(x);
  if (date) out.key(kDate).string(*date);
  out.key(kY);
  if (integer_zero) out.integer(0);
  else number_or_null(out, round_places(y, 2));
  out.key(kStart).boolean(true);
  out.end_object();
}

}  // namespace

void per_trade_point(json::Writer& out, const Trade& trade, double pnl, double running) {
  write_point(out, entry_or_date(trade), trade, pnl, running);
}

void per_trade_series(json::Writer& out, std::span<const metrics::TradePnl> trades, std::optional<Date> start,
                      double base) {
  out.begin_array();
  if (!trades.empty()) {
    std::string first = start ? format_date(*start) : std::string(metrics::trade_day_key(*trades.front().trade));
    write_start_point(out, "Start", &first, base, false);
    double running = base;
    for (const auto& [trade, pnl] : trades) {
      running += pnl;
      write_point(out, entry_or_date(*trade), *trade, pnl, running);
    }
  }
  out.end_array();
}

void intraday_series(json::Writer& out, std::span<const metrics::TradePnl> trades, Date today) {
  const std::string key = format_date(today);
  out.begin_array();
  write_start_point(out, "Start", nullptr, 0, true);
  double running = 0;
  bool any = false;
  std::string x;
  for (const auto& [trade, pnl] : trades) {
    if (metrics::trade_day_key(*trade) != key) continue;
    running += pnl;
    std::string_view when = entry_or_date(*trade);
    auto space = when.find(' ');
    std::string_view label = space == std::string_view::npos ? std::string_view() : text::char_prefix(when.substr(space + 1), 5);
    x.assign(trade->symbol);
    x += ' ';
    x += label;
    write_point(out, text::trim(x), *trade, pnl, running);
    any = true;
  }
  if (!any) write_start_point(out, "End", nullptr, 0, true);
  out.end_array();
}

}  // namespace quillmark::core::dashboard
