#include "core/dashboard/trade_series.h"

#include <cmath>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/large_text.h"
#include "core/memory.h"
#include "core/metrics/day_key.h"
#include "core/model.h"
#include "core/money.h"
#include "core/pnl.h"
#include "core/text.h"
#include "core/wall_clock.h"

namespace quillmark::core::dashboard {

namespace {

// Rough size of one point, to take a list's room at once.
constexpr std::size_t kPointBytes = 200;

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

// The quoted side: normalize_side gives one of three texts.
std::string_view quoted_side(std::string_view side) {
  if (side == "Long") return R"("Long")";
  if (side == "Short") return R"("Short")";
  return R"("")";
}

// Appends a point after the comma that separates it from the one before, straight into the
// text (its keys are fixed and quoted once), and says where its fixed runs are and, when
// asked, where its values are.
PointRuns append_point(std::string& text, std::string_view x, const Trade& t, double pnl, double running,
                       PointFields* fields) {
  PointRuns runs;
  runs.head = text.size();
  auto here = [&] { return static_cast<std::uint32_t>(text.size() - runs.head); };
  text += R"({"x":)";
  json::append_string(text, x);
  if (fields) fields->x_end = here();
  text += R"(,"date":)";
  json::append_string(text, metrics::trade_day_key(t));
  if (fields) fields->date_end = here();
  text += R"(,"y":)";
  runs.head_size = text.size() - runs.head;
  json::append_number_or_null(text, round_places(running, 2));
  runs.tail = text.size();
  text += R"(,"pnl":)";
  if (fields) fields->pnl_at = here();
  json::append_number_or_null(text, pnl);
  if (fields) fields->pnl_end = here();
  if (auto o = trade_outcome(t)) {
    text += R"(,"outcome":")";
    text += outcome_label(*o);
    text += R"(","rowIndex":)";
    if (fields) fields->outcome = static_cast<std::int8_t>(*o);
  } else {
    text += R"(,"outcome":null,"rowIndex":)";
  }
  if (fields) fields->row_at = here();
  json::append_integer(text, t.row_index);
  if (fields) fields->row_end = here();
  text += R"(,"symbol":)";
  if (fields) fields->symbol_at = here();
  json::append_string(text, t.symbol);
  if (fields) fields->symbol_end = here();
  text += R"(,"side":)";
  const std::string_view side = normalize_side(t.side);
  text += quoted_side(side);
  if (fields) fields->side = side == "Long" ? 1 : side == "Short" ? 2 : 0;
  text += R"(,"setup":)";
  if (fields) fields->setup_at = here();
  json::append_string(text, text::trim(t.setup));
  if (fields) fields->setup_end = here();
  text += R"(,"accountId":)";
  json::append_string(text, t.account);
  text += '}';
  runs.tail_size = text.size() - runs.tail;
  return runs;
}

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

std::string first_day(std::span<const metrics::TradePnl> trades, std::optional<Date> start) {
  return start ? format_date(*start) : std::string(metrics::trade_day_key(*trades.front().trade));
}

// Appends the list from `base` to `text`, each point written in full; the places of its
// fixed runs in `text` go to `runs` when given.
void append_series(std::string& text, std::span<const metrics::TradePnl> trades, const std::string& first,
                   double base, std::vector<PointRuns>* runs, std::vector<PointFields>* fields = nullptr) {
  json::Writer out(text);
  out.begin_array();
  if (!trades.empty()) {
    if (std::size_t room = text.size() + trades.size() * kPointBytes; text.capacity() < room) text.reserve(room);
    // The start point goes through the writer; the points after it each open with a comma.
    write_start_point(out, "Start", &first, base, false);
    double running = base;
    // The members a point reads, asked for some trades ahead (the texts of the time a few
    // places nearer, once their trade's record has arrived).
    constexpr std::size_t kAhead = 12;
    auto ask_ahead = [&](std::size_t i) {
      if (i < trades.size()) {
        const Trade& t = *trades[i].trade;
        prefetch_members(t.row_index, t.symbol, t.side, t.setup, t.account, t.entry_time, t.outcome, t.day,
                                 t.breakeven_band_cents);
      }
      if (i >= kAhead / 2 && i - kAhead / 2 < trades.size()) prefetch_line(trades[i - kAhead / 2].trade->entry_time.data());
    };
    for (std::size_t i = 0; i < kAhead; ++i) ask_ahead(i);
    for (std::size_t i = 0; i < trades.size(); ++i) {
      ask_ahead(i + kAhead);
      const auto& [trade, pnl] = trades[i];
      running += pnl;
      text += ',';
      PointFields f;
      PointRuns r = append_point(text, entry_or_date(*trade), *trade, pnl, running, fields ? &f : nullptr);
      if (runs) runs->push_back(r);
      if (fields) fields->push_back(f);
    }
  }
  out.end_array();
}

// Appends the same list from another base to `text`, which holds the list already written:
// only the running values are written again, every other run is copied from the places
// `runs` gives.
void append_repeated_series(std::string& text, std::span<const metrics::TradePnl> trades, const std::string& first,
                            double base, std::span<const PointRuns> runs) {
  json::Writer out(text);
  out.begin_array();
  if (!trades.empty()) {
    const std::size_t written = runs.back().tail + runs.back().tail_size - runs.front().head;
    if (std::size_t room = text.size() + written + 64; text.capacity() < room) text.reserve(room);
    write_start_point(out, "Start", &first, base, false);
    double running = base;
    for (std::size_t i = 0; i < trades.size(); ++i) {
      running += trades[i].pnl;
      const PointRuns& r = runs[i];
      text += ',';
      // The runs lie earlier in this same text: append copies them before any move.
      text.append(text, r.head, r.head_size);
      json::append_number_or_null(text, round_places(running, 2));
      text.append(text, r.tail, r.tail_size);
    }
  }
  out.end_array();
}

}  // namespace

void per_trade_point(json::Writer& out, const Trade& trade, double pnl, double running) {
  write_point(out, entry_or_date(trade), trade, pnl, running);
}

void per_trade_series(json::Writer& out, std::span<const metrics::TradePnl> trades, std::optional<Date> start,
                      double base) {
  append_series(out.value_text(), trades, trades.empty() ? std::string() : first_day(trades, start), base, nullptr);
}

void pnl_and_equity_series(json::Writer& out, std::span<const metrics::TradePnl> trades, std::optional<Date> start,
                           std::optional<double> equity_base, WrittenSeries* written) {
  const std::string first = trades.empty() ? std::string() : first_day(trades, start);
  std::vector<PointRuns> runs;
  const bool keep_runs = equity_base || written;
  if (keep_runs) runs.reserve(trades.size());
  std::vector<PointFields> fields;
  if (written) fields.reserve(trades.size());
  // Both lists go straight into the writer's text; the second copies the runs of the first
  // from their places in it.
  out.key("tradePnl");
  std::string& text = out.value_text();
  append_series(text, trades, first, 0, keep_runs ? &runs : nullptr, written ? &fields : nullptr);
  out.key("tradeEquity");
  if (!equity_base) out.begin_array().end_array();
  else append_repeated_series(out.value_text(), trades, first, *equity_base, runs);
  if (written) {
    written->text = &text;
    written->trades = trades;
    written->runs = std::move(runs);
    written->fields = std::move(fields);
  }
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
