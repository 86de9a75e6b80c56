#include "core/metrics/analytics.h"

#include <boost/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json.h"
#include "core/json/decimals.h"
#include "core/json/text_cursor.h"
#include "core/large_text.h"
#include "core/memory.h"
#include "core/metrics/day_key.h"
#include "core/metrics/day_outcome.h"
#include "core/metrics/money_text.h"
#include "core/metrics/r_figures.h"
#include "core/metrics/scores.h"
#include "core/metrics/trade_refs.h"
#include "core/metrics/trade_totals.h"
#include "core/metrics/windows.h"
#include "core/model.h"
#include "core/money.h"
#include "core/pnl.h"
#include "core/text.h"
#include "core/trade_fields.h"
#include "core/trade_journal.h"

namespace quillmark::core::metrics {

namespace bj = boost::json;
using std::chrono::sys_days;

namespace {

constexpr std::int64_t kNoBand = std::numeric_limits<std::int64_t>::max();

// What the payload derives from a trade once, before anything reads it.
struct TradeFacts {
  std::uint32_t day = 0;  // its group in first-seen order
  std::optional<std::chrono::year_month_day> date;
  std::optional<double> pnl;
  std::optional<Outcome> outcome;
  std::string_view side;           // "Long", "Short" or ""
  std::string_view setup;          // trimmed
  std::string_view emotion;        // the emotional state, trimmed
  std::vector<std::string> flags;  // resolve_pnl's, then "invalid-date" when the day is no date
  TradeScores scores;
  bool journalled = false;
  std::int64_t band = 0;  // its breakeven band in cents, 0 when none
  const int* decimals = nullptr;  // the price decimals of its trimmed symbol
  bool included() const { return pnl && date; }
};

// The trades of one day key, every trade included or not, in list order.
struct DayGroup {
  std::string_view key;
  std::vector<std::uint32_t> trades;
};

// The trades with what was derived from each, and their days.
struct Derived {
  TradeSpan trades;
  std::vector<TradeFacts> facts;
  std::vector<DayGroup> groups;        // first-seen order
  std::vector<std::uint32_t> by_key;   // group numbers in byte order of the day keys
};

void number_or_null(json::Writer& out, double v) {
  if (std::isfinite(v)) out.number(v);
  else out.null();
}

void optional_number(json::Writer& out, std::optional<double> v) {
  if (v) number_or_null(out, *v);
  else out.null();
}

// wins / (wins + losses) x 100 to one decimal; null without a decided trade.
void win_rate_one_decimal(json::Writer& out, std::uint64_t wins, std::uint64_t losses) {
  if (wins + losses == 0) return void(out.null());
  number_or_null(out, round_places(static_cast<double>(wins) / static_cast<double>(wins + losses) * 100.0, 1));
}

// Decimals to show per trimmed symbol: the most any of its prices needs (digits after the
// point of the shortest text that reads back as the price), held to 2..5. Keyed by views
// into the trades' symbols; a node keeps its place when the table grows.
using SymbolDecimals = std::unordered_map<std::string_view, int>;

// The table filled trade by trade, the trade's fact pointing at its symbol's entry.
struct SymbolDecimalsTable {
  SymbolDecimals table;
  std::string_view last_key;
  int* last = nullptr;

  void add(const Trade& t, TradeFacts& f) {
    int decimals = 0;
    for (const auto& p : {t.entry, t.exit, t.initial_stop, t.target})
      if (p && std::isfinite(*p)) decimals = std::max(decimals, json::display_decimals(*p));
    std::string_view key = text::trim(t.symbol);
    if (!last || key != last_key) {
      last = &table.try_emplace(key, 0).first->second;
      last_key = key;
    }
    *last = std::clamp(std::max(*last, decimals), 2, 5);
    f.decimals = last;
  }
};

// The running figures of the single pass over the included trades.
struct Totals {
  std::int64_t included = 0;
  std::vector<double> wins, losses;
  std::int64_t breakeven = 0;
  double total = 0, daily = 0, weekly = 0, monthly = 0;
  double gross_profit = 0, gross_loss = 0;
  double cumulative = 0, peak = 0, max_drawdown = 0;
  std::map<std::string, double> day_pnl;
  std::map<std::string, std::int64_t> day_band;
  TradeTally long_side, short_side;
  std::map<std::string, TradeTally> setups, symbols, emotions;
  std::string streak_type;
  std::int64_t streak = 0, longest_win = 0, longest_loss = 0;
  // The day of the last included trade (trades come day by day) and the tallies by name
  // found so far: entries of the maps above, which keep their place.
  std::string_view last_day;
  std::map<std::string, double>::iterator last_day_pnl;
  std::map<std::string, std::int64_t>::iterator last_day_band;
  std::unordered_map<std::string_view, TradeTally*> setup_of, symbol_of, emotion_of;
};

// The tally of `name` in `tallies`, found through `seen` (keyed by views into the trades).
TradeTally& named_tally(std::map<std::string, TradeTally>& tallies, std::unordered_map<std::string_view, TradeTally*>& seen,
                        std::string_view name) {
  auto [it, fresh] = seen.try_emplace(name, nullptr);
  if (fresh) it->second = &tallies[std::string(name)];
  return *it->second;
}

void count_included(Totals& s, const Trade& t, const TradeFacts& f, std::string_view day_key,
                    std::chrono::year_month_day today) {
  double p = *f.pnl;
  ++s.included;
  auto date = *f.date;
  if (date == today) s.daily += p;
  // Fewer than eight days back: today, the seven days before, and any later date.
  if ((sys_days(today) - sys_days(date)).count() < 8) s.weekly += p;
  if (date.year() == today.year() && date.month() == today.month()) s.monthly += p;

  if (s.included == 1 || day_key != s.last_day) {
    s.last_day_pnl = s.day_pnl.try_emplace(std::string(day_key), 0.0).first;
    s.last_day_band = s.day_band.try_emplace(s.last_day_pnl->first, kNoBand).first;
    s.last_day = day_key;
  }
  s.last_day_pnl->second += p;
  s.last_day_band->second = std::min(s.last_day_band->second, t.breakeven_band_cents.value_or(0));

  if (p > 0) s.gross_profit += p;
  else s.gross_loss -= p;
  if (f.outcome == Outcome::Win) s.wins.push_back(p);
  else if (f.outcome == Outcome::Loss) s.losses.push_back(p);
  else ++s.breakeven;

  std::string_view emotion = f.emotion;
  if (!emotion.empty()) add_trade_to_tally(named_tally(s.emotions, s.emotion_of, emotion), t, p);
  std::string_view setup = f.setup;
  add_trade_to_tally(named_tally(s.setups, s.setup_of, setup.empty() ? "(untagged)" : setup), t, p);
  add_trade_to_tally(named_tally(s.symbols, s.symbol_of, t.symbol.empty() ? "--" : std::string_view(t.symbol)), t, p);
  if (f.side == "Long") add_trade_to_tally(s.long_side, t, p);
  else if (f.side == "Short") add_trade_to_tally(s.short_side, t, p);

  s.total += p;
  s.cumulative += p;
  s.peak = std::max(s.peak, s.cumulative);
  s.max_drawdown = std::max(s.max_drawdown, s.peak - s.cumulative);

  if (f.outcome == Outcome::Win || f.outcome == Outcome::Loss) {
    std::string_view type = f.outcome == Outcome::Win ? "win" : "loss";
    if (s.streak_type == type) {
      ++s.streak;
    } else {
      s.streak_type = type;
      s.streak = 1;
    }
    auto& longest = f.outcome == Outcome::Win ? s.longest_win : s.longest_loss;
    longest = std::max(longest, s.streak);
  }
}

// The mean of a list summed in order from negative zero; nothing for an empty list.
std::optional<double> mean(const std::vector<double>& values) {
  if (values.empty()) return std::nullopt;
  double sum = -0.0;
  for (double v : values) sum += v;
  return sum / static_cast<double>(values.size());
}

std::string money_or_zero(std::optional<double> v) { return v ? format_money(*v) : "0.00"; }

void write_side(json::Writer& out, std::string_view prefix, const TradeTally& t) {
  std::string key(prefix);
  auto k = [&](std::string_view name) -> json::Writer& { return out.key(key + std::string(name)); };
  k("Trades").integer(static_cast<std::int64_t>(t.trades));
  k("Wins").integer(static_cast<std::int64_t>(t.wins));
  k("Pnl").string(format_money(t.pnl));
  k("WinRate");
  win_rate_one_decimal(out, t.wins, t.losses);
  k("Losses").integer(static_cast<std::int64_t>(t.losses));
}

void write_analytics(json::Writer& out, const Totals& s, std::size_t all_trades,
                     const std::map<std::string, Outcome>& outcomes) {
  auto count = [](auto n) { return static_cast<std::int64_t>(n); };
  std::int64_t green = 0, flat = 0, red = 0;
  for (const auto& [day, o] : outcomes) (o == Outcome::Win ? green : o == Outcome::Loss ? red : flat) += 1;

  out.begin_object();
  out.key("totalTrades").integer(s.included);
  out.key("allTrades").integer(count(all_trades));
  out.key("excludedTrades").integer(count(all_trades) - s.included);
  out.key("tradingDays").integer(count(s.day_pnl.size()));
  out.key("wins").integer(count(s.wins.size()));
  out.key("losses").integer(count(s.losses.size()));
  out.key("breakeven").integer(s.breakeven);
  out.key("greenDays").integer(green);
  out.key("flatDays").integer(flat);
  out.key("redDays").integer(red);

  double pf = s.gross_loss > 0 ? s.gross_profit / s.gross_loss : s.gross_profit > 0 ? 999.0 : 0.0;
  out.key("profitFactor");
  if (pf >= 999) out.string("\u221E");
  else number_or_null(out, round_places(pf, 1));

  out.key("avgWin").string(money_or_zero(mean(s.wins)));
  out.key("avgLoss").string(money_or_zero(mean(s.losses)));
  std::optional<double> largest_win, largest_loss, best_day, worst_day;
  if (!s.wins.empty()) largest_win = *std::max_element(s.wins.begin(), s.wins.end());
  if (!s.losses.empty()) largest_loss = *std::min_element(s.losses.begin(), s.losses.end());
  for (const auto& [day, p] : s.day_pnl) {
    best_day = best_day ? std::max(*best_day, p) : p;
    worst_day = worst_day ? std::min(*worst_day, p) : p;
  }
  out.key("largestWin").string(money_or_zero(largest_win));
  out.key("largestLoss").string(money_or_zero(largest_loss));
  out.key("grossProfit").string(format_money(s.gross_profit));
  out.key("grossLoss").string(format_money(s.gross_loss));
  out.key("maxDrawdown").string(format_money(s.max_drawdown));
  out.key("bestDay").string(money_or_zero(best_day));
  out.key("worstDay").string(money_or_zero(worst_day));
  out.key("avgGreenDay");
  optional_number(out, mean_by_day_outcome(s.day_pnl, outcomes, Outcome::Win));
  out.key("avgRedDay");
  optional_number(out, mean_by_day_outcome(s.day_pnl, outcomes, Outcome::Loss));
  out.key("currentStreak").integer(s.streak);
  out.key("currentStreakType").string(s.streak_type);
  out.key("longestWinStreak").integer(s.longest_win);
  out.key("longestLossStreak").integer(s.longest_loss);
  write_side(out, "long", s.long_side);
  write_side(out, "short", s.short_side);
  out.end_object();
}

// How a day row writes one member of the trade's object: as stored (by the member's type),
// or with the value shown in the day lists.
enum class RowValue : std::uint8_t {
  Integer, Text, Number, OptionalNumber, OptionalBoolean, TextList, SharedJson, OptionalText,  // stored
  Date, Side, Flags, Thesis
};

// The stored kinds above are numbered as the member variant's alternatives.
template <RowValue V, class T>
constexpr bool stored_as =
    std::is_same_v<std::variant_alternative_t<static_cast<std::size_t>(V), trade_fields::Member>, T Trade::*>;
static_assert(stored_as<RowValue::Integer, std::int64_t> && stored_as<RowValue::Text, std::string> &&
              stored_as<RowValue::Number, double> && stored_as<RowValue::OptionalNumber, std::optional<double>> &&
              stored_as<RowValue::OptionalBoolean, std::optional<bool>> &&
              stored_as<RowValue::TextList, std::vector<std::string>> &&
              stored_as<RowValue::SharedJson, json::SharedValue> &&
              stored_as<RowValue::OptionalText, std::optional<std::string>> &&
              std::variant_size_v<trade_fields::Member> == 8);

struct RowField {
  std::string key;  // the comma before it, the quoted name and the colon
  std::size_t offset = 0;  // of the member within the trade
  RowValue value = RowValue::Integer;
};

// The trade's members after the first, in the record's order, with their keys quoted once
// and where each member sits in the record.
const std::vector<RowField>& row_fields() {
  static const std::vector<RowField> fields = [] {
    static const Trade probe;
    const auto* base = reinterpret_cast<const char*>(&probe);
    std::vector<RowField> out;
    for (std::size_t i = 1; i < trade_fields::kFields.size(); ++i) {
      const auto& f = trade_fields::kFields[i];
      RowField field;
      field.key = ",";
      json::append_string(field.key, f.key);
      field.key += ':';
      field.offset = static_cast<std::size_t>(
          std::visit([&](auto member) { return reinterpret_cast<const char*>(&(probe.*member)) - base; }, f.member));
      field.value = f.key == "date"     ? RowValue::Date
                    : f.key == "side"   ? RowValue::Side
                    : f.key == "flags"  ? RowValue::Flags
                    : f.key == "thesis" ? RowValue::Thesis
                                        : static_cast<RowValue>(f.member.index());
      out.push_back(std::move(field));
    }
    return out;
  }();
  return fields;
}

template <class T>
const T& member_at(const Trade& t, std::size_t offset) {
  return *reinterpret_cast<const T*>(reinterpret_cast<const char*>(&t) + offset);
}

std::size_t most_list_chars(const std::vector<std::string>& list) {
  std::size_t n = 2;
  for (const auto& s : list) n += json::most_string_chars(s) + 1;
  return n;
}

// Writes one day row into room taken ahead: each value straight at the cursor, no checks of
// a growing string between them.
struct RowCursor {
  char* at;
  void raw(std::string_view s) {
    std::memcpy(at, s.data(), s.size());
    at += s.size();
  }
  void number(double d) { at = json::put_double(at, d); }
  void optional_number(const std::optional<double>& v) {
    if (v) number(*v);
    else raw("null");
  }
  void integer(std::int64_t v) { at = std::to_chars(at, at + 24, v).ptr; }
  void string(std::string_view s) { at = json::put_string(at, s); }
  void boolean(bool b) { raw(b ? "true" : "false"); }
  void strings(const std::vector<std::string>& list) {
    *at++ = '[';
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i) *at++ = ',';
      string(list[i]);
    }
    *at++ = ']';
  }
};

// The text a display value of a member shows.
std::string_view row_date(const Trade& t) { return t.entry_time.empty() ? t.date : t.entry_time; }
std::string_view row_thesis(const Trade& t) { return t.thesis.empty() ? t.entry_thesis : t.thesis; }

// The most characters the members in `fields` take in a row.
std::size_t most_fields_chars(const Trade& t, const TradeFacts& f, std::span<const RowField> fields) {
  std::size_t n = 0;
  for (const RowField& field : fields) {
    n += field.key.size();
    switch (field.value) {
      case RowValue::Text: n += json::most_string_chars(member_at<std::string>(t, field.offset)); break;
      case RowValue::TextList: n += most_list_chars(member_at<std::vector<std::string>>(t, field.offset)); break;
      case RowValue::OptionalText: {
        const auto& v = member_at<std::optional<std::string>>(t, field.offset);
        n += v ? json::most_string_chars(*v) : 4;
        break;
      }
      case RowValue::Date: n += json::most_string_chars(row_date(t)); break;
      case RowValue::Side: n += json::most_string_chars(f.side); break;
      case RowValue::Flags: n += most_list_chars(f.flags); break;
      case RowValue::Thesis: n += json::most_string_chars(row_thesis(t)); break;
      default: n += json::kMostDoubleChars;  // a number, a boolean or null
    }
  }
  return n;
}

void put_fields(RowCursor& c, const Trade& t, const TradeFacts& f, std::span<const RowField> fields) {
  for (const RowField& field : fields) {
    c.raw(field.key);
    switch (field.value) {
      case RowValue::Integer: c.integer(member_at<std::int64_t>(t, field.offset)); break;
      case RowValue::Text: c.string(member_at<std::string>(t, field.offset)); break;
      case RowValue::Number: c.number(member_at<double>(t, field.offset)); break;
      case RowValue::OptionalNumber: c.optional_number(member_at<std::optional<double>>(t, field.offset)); break;
      case RowValue::OptionalBoolean: {
        const auto& b = member_at<std::optional<bool>>(t, field.offset);
        c.raw(!b ? "null" : *b ? "true" : "false");
        break;
      }
      case RowValue::TextList: c.strings(member_at<std::vector<std::string>>(t, field.offset)); break;
      case RowValue::OptionalText: {
        const auto& v = member_at<std::optional<std::string>>(t, field.offset);
        if (v) c.string(*v);
        else c.raw("null");
        break;
      }
      case RowValue::Date: c.string(row_date(t)); break;
      case RowValue::Side: c.string(f.side); break;
      case RowValue::Flags: c.strings(f.flags); break;
      case RowValue::Thesis: c.string(row_thesis(t)); break;
      case RowValue::SharedJson: break;  // written apart (put_row)
    }
  }
}

// How many rows ahead of the one being written a trade's record, then its texts (which the
// record points to), are asked for.
constexpr std::size_t kRecordAhead = 8, kTextsAhead = 4;

// Asks for every cache line of a trade's record.
void prefetch_record(const Trade& t) {
  const char* p = reinterpret_cast<const char*>(&t);
  for (std::size_t at = 0; at < sizeof(Trade); at += 64) prefetch_line(p + at);
}

// Where the texts a day row writes sit in the record.
const std::vector<std::size_t>& row_text_offsets() {
  static const std::vector<std::size_t> offsets = [] {
    std::vector<std::size_t> out;
    for (const RowField& field : row_fields())
      if (field.value == RowValue::Text) out.push_back(field.offset);
    return out;
  }();
  return offsets;
}

// Asks for the start of each text a day row writes (where a text is short it lies in the
// record, asked for already).
void prefetch_row_texts(const Trade& t, const std::vector<std::size_t>& offsets) {
  for (std::size_t offset : offsets) prefetch_line(member_at<std::string>(t, offset).data());
}

// Appends what `put` writes, given room for at most `most` characters.
template <class Put>
void append_bounded(std::string& text, std::size_t most, Put put) {
  std::size_t from = text.size();
  text.resize_and_overwrite(from + most, [&](char* p, std::size_t) {
    RowCursor c{p + from};
    put(c);
    return static_cast<std::size_t>(c.at - p);
  });
}

// A trade's row for the day lists, appended to `text` as one value: its whole JSON object
// with the display values set in place or appended. Shared JSON members and the extras go
// through a writer of their own; everything else straight into room taken ahead.
void put_row(std::string& text, const Trade& t, const TradeFacts& f, const DayRowExtras& extras) {
  static constexpr std::string_view kOpen = "{\"rowIndex\":";
  const std::vector<RowField>& all = row_fields();
  std::span<const RowField> rest(all);
  bool first = true;
  while (!rest.empty() || first) {
    // The members up to the next shared JSON value.
    auto shared = std::find_if(rest.begin(), rest.end(), [](const RowField& r) { return r.value == RowValue::SharedJson; });
    std::span<const RowField> run(rest.begin(), shared);
    append_bounded(text, (first ? kOpen.size() + 24 : 0) + most_fields_chars(t, f, run), [&](RowCursor& c) {
      if (first) {
        c.raw(kOpen);
        c.integer(t.row_index);
      }
      put_fields(c, t, f, run);
    });
    first = false;
    if (shared == rest.end()) break;
    text += shared->key;
    json::Writer value(text);
    member_at<json::SharedValue>(t, shared->offset).write(value);
    rest = std::span<const RowField>(shared + 1, rest.end());
  }

  const TradeRFigures r = trade_r_for_trade(t);
  std::string_view outcome = f.outcome ? outcome_label(*f.outcome) : std::string_view();
  const std::size_t most = 1024 + json::most_string_chars(outcome) + json::most_string_chars(t.day) +
                           (r.stop_warning ? json::most_string_chars(*r.stop_warning) : 0);
  append_bounded(text, most, [&](RowCursor& c) {
    c.raw(",\"outcome\":");
    if (f.outcome) c.string(outcome);
    else c.raw("null");
    c.raw(",\"day\":");
    c.string(t.day);
    c.raw(",\"pnl\":");
    c.optional_number(f.pnl);
    c.raw(",\"size\":");
    c.optional_number(t.qty);
    c.raw(",\"entryPrice\":");
    c.optional_number(t.entry);
    c.raw(",\"exitPrice\":");
    c.optional_number(t.exit);
    c.raw(",\"scores\":{\"tiltScore\":");
    c.number(f.scores.tilt);
    c.raw(",\"disciplineScore\":");
    c.number(f.scores.discipline);
    c.raw(",\"overallScore\":");
    c.number(f.scores.overall);
    c.raw("},\"journalled\":");
    c.boolean(f.journalled);
    c.raw(",\"hasTime\":");
    c.boolean(trade_time_of_day(t).has_value());
    c.raw(",\"realizedR\":");
    c.optional_number(r.realized_r);
    c.raw(",\"plannedRR\":");
    c.optional_number(r.planned_rr);
    c.raw(",\"stopWarning\":");
    if (r.stop_warning) c.string(*r.stop_warning);
    else c.raw("null");
    c.raw(",\"priceDecimals\":");
    c.integer(*f.decimals);
  });
  if (extras) {
    // The extras' members follow a comma, placed only when they write any: the writer opens
    // an object of its own, whose brace becomes that comma.
    const std::size_t open = text.size();
    json::Writer more(text);
    more.begin_object();
    extras(more, t);
    if (text.size() > open + 1) text[open] = ',';
    else text.resize(open);
  }
  text += '}';
}

void write_strings(json::Writer& out, const std::vector<std::string>& list) {
  out.begin_array();
  for (const auto& s : list) out.string(s);
  out.end_array();
}

void write_review_row(json::Writer& out, const Trade& t, const TradeFacts& f, std::string_view day_key) {
  out.begin_object();
  out.key("rowIndex").integer(t.row_index);
  out.key("symbol").string(t.symbol);
  out.key("date").string(day_key);
  out.key("flags");
  write_strings(out, f.flags);
  out.key("pnl");
  optional_number(out, f.pnl);
  out.end_object();
}

// ---- strategies ------------------------------------------------------------------------

// The sum of the P&L of the trades at the given places, in order, from negative zero.
double total_pnl_at(const Derived& d, std::span<const std::uint32_t> places) {
  double sum = -0.0;
  for (auto i : places) sum += *d.facts[i].pnl;
  return sum;
}

// wins / (wins + losses) x 100 of the trades at the given places; none without a decided one.
std::optional<double> decided_win_rate_at(const Derived& d, std::span<const std::uint32_t> places) {
  std::uint64_t wins = 0, losses = 0;
  for (auto i : places) {
    if (d.facts[i].outcome == Outcome::Win) ++wins;
    else if (d.facts[i].outcome == Outcome::Loss) ++losses;
  }
  if (wins + losses == 0) return std::nullopt;
  return static_cast<double>(wins) / static_cast<double>(wins + losses) * 100;
}

// A strategy's figures over its trades (their places in the list, in order): setup trimmed
// equal to the name, P&L resolved and day a date (the included trades).
void write_strategy(json::Writer& out, const Derived& d, const Strategy& strategy,
                    std::span<const std::uint32_t> trades) {
  std::int64_t wins = 0, losses = 0;
  double win_sum = 0, loss_sum = 0, gross_profit = 0, gross_loss = 0;
  std::vector<std::uint32_t> longs, shorts;
  bool has_conf_data = false;
  // Which of the strategy's confluences each trade ticked, one bit each, read in the same
  // pass: the trade records lie far apart, so each is read once rather than once per
  // confluence. Beyond 64 confluences the lists are searched per confluence below.
  const std::vector<std::string>& confs = strategy.confluences;
  const bool by_mask = confs.size() <= 64;
  std::vector<std::uint64_t> ticked_mask(by_mask ? trades.size() : 0);
  for (std::size_t k = 0; k < trades.size(); ++k) {
    const auto i = trades[k];
    if (by_mask && !confs.empty())
      for (const std::string& c : d.trades[i]->confluences)
        for (std::size_t b = 0; b < confs.size(); ++b)
          if (confs[b] == c) ticked_mask[k] |= std::uint64_t{1} << b;
    const TradeFacts& f = d.facts[i];
    double p = *f.pnl;
    if (f.outcome == Outcome::Win) ++wins, win_sum += p;
    else if (f.outcome == Outcome::Loss) ++losses, loss_sum += p;
    if (p > 0) gross_profit += p;
    else gross_loss -= p;
    if (f.side == "Long") longs.push_back(i);
    else if (f.side == "Short") shorts.push_back(i);
    if (!d.trades[i]->confluences.empty()) has_conf_data = true;
  }
  auto n = static_cast<std::int64_t>(trades.size());
  double net = total_pnl_at(d, trades);

  out.begin_object();
  out.key("n").integer(n);
  out.key("wins").integer(wins);
  out.key("losses").integer(losses);
  out.key("be").integer(n - wins - losses);
  out.key("netPnl");
  number_or_null(out, net);
  out.key("pf");
  if (gross_loss > 0) number_or_null(out, gross_profit / gross_loss);
  else if (gross_profit > 0) out.string("\u221E");
  else out.integer(0);
  out.key("wr");
  if (wins + losses == 0) out.null();
  else number_or_null(out, static_cast<double>(wins) / static_cast<double>(wins + losses) * 100.0);
  out.key("avgWin");
  number_or_null(out, wins ? win_sum / static_cast<double>(wins) : 0.0);
  out.key("avgLoss");
  number_or_null(out, losses ? std::fabs(loss_sum) / static_cast<double>(losses) : 0.0);
  out.key("expectancy");
  number_or_null(out, n ? net / static_cast<double>(n) : 0.0);
  out.key("longPercent");
  number_or_null(out, n ? static_cast<double>(longs.size()) / static_cast<double>(n) * 100.0 : 0.0);
  out.key("longs").integer(static_cast<std::int64_t>(longs.size()));
  out.key("shorts").integer(static_cast<std::int64_t>(shorts.size()));
  out.key("longPnl");
  number_or_null(out, total_pnl_at(d, longs));
  out.key("shortPnl");
  number_or_null(out, total_pnl_at(d, shorts));
  out.key("confStats").begin_array();
  std::vector<std::uint32_t> with, without;
  for (std::size_t b = 0; b < confs.size(); ++b) {
    const std::string& conf = confs[b];
    with.clear();
    without.clear();
    for (std::size_t k = 0; k < trades.size(); ++k) {
      const auto i = trades[k];
      bool has;
      if (by_mask) {
        has = (ticked_mask[k] >> b) & 1;
      } else {
        const auto& ticked = d.trades[i]->confluences;
        has = std::find(ticked.begin(), ticked.end(), conf) != ticked.end();
      }
      (has ? with : without).push_back(i);
    }
    out.begin_object();
    out.key("name").string(conf);
    out.key("count").integer(static_cast<std::int64_t>(with.size()));
    out.key("lift");
    auto rate_with = decided_win_rate_at(d, with), rate_without = decided_win_rate_at(d, without);
    if (rate_with && rate_without) number_or_null(out, *rate_with - *rate_without);
    else out.null();
    out.end_object();
  }
  out.end_array();
  out.key("hasConfData").boolean(has_conf_data);
  out.end_object();
}

// One member per strategy name: a name given twice keeps its first place and takes the
// later strategy's statistics.
void write_strategy_stats(json::Writer& out, const Derived& d, std::span<const Strategy> strategies) {
  // The included trades of each strategy name, gathered in one pass over the list.
  std::unordered_map<std::string_view, std::vector<std::uint32_t>> trades_of;
  for (const Strategy& s : strategies) trades_of.try_emplace(s.name);
  if (!trades_of.empty())
    for (std::uint32_t i = 0; i < d.facts.size(); ++i)
      if (d.facts[i].included())
        if (auto it = trades_of.find(d.facts[i].setup); it != trades_of.end()) it->second.push_back(i);
  out.begin_object();
  for (std::size_t i = 0; i < strategies.size(); ++i) {
    const std::string& name = strategies[i].name;
    bool seen = false;
    for (std::size_t j = 0; j < i && !seen; ++j) seen = strategies[j].name == name;
    if (seen) continue;
    std::size_t last = i;
    for (std::size_t j = i + 1; j < strategies.size(); ++j)
      if (strategies[j].name == name) last = j;
    out.key(name);
    write_strategy(out, d, strategies[last], trades_of.at(name));
  }
  out.end_object();
}

// ---- journal ---------------------------------------------------------------------------

// The most frequent trimmed emotional state of the trades at the given places, first seen
// winning a tie; "" when none has one.
std::string_view dominant_emotion(const Derived& d, std::span<const std::uint32_t> places) {
  std::vector<std::pair<std::string_view, std::int64_t>> counts;
  for (auto i : places) {
    std::string_view e = d.facts[i].emotion;
    if (e.empty()) continue;
    auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == e; });
    if (it == counts.end()) counts.emplace_back(e, 1);
    else ++it->second;
  }
  std::string_view best;
  std::int64_t most = 0;
  for (const auto& [e, n] : counts)
    if (n > most) best = e, most = n;
  return best;
}

void write_emotion_stats(json::Writer& out, const std::map<std::string, TradeTally>& emotions,
                         std::vector<EmotionStat>& kept) {
  std::vector<bj::object> rows;
  for (const auto& [name, t] : emotions) {
    bj::object row;
    row["emotion"] = name;
    row["count"] = static_cast<std::int64_t>(t.trades);
    row["wins"] = static_cast<std::int64_t>(t.wins);
    row["losses"] = static_cast<std::int64_t>(t.losses);
    if (t.wins + t.losses == 0) row["winRate"] = nullptr;
    else row["winRate"] = round_places(static_cast<double>(t.wins) / static_cast<double>(t.wins + t.losses) * 100.0, 0);
    row["pnl"] = format_money(t.pnl);
    if (std::isfinite(t.pnl)) row["pnlRaw"] = t.pnl;
    else row["pnlRaw"] = nullptr;
    rows.push_back(std::move(row));
  }
  out.begin_array();
  for (const auto& row : sort_rows_by_count(std::move(rows))) {
    out.value(row);
    EmotionStat& stat = kept.emplace_back();
    stat.emotion = row.at("emotion").as_string();
    stat.count = static_cast<double>(row.at("count").as_int64());
    if (const double* rate = row.at("winRate").if_double()) stat.win_rate = *rate;
    const double* pnl = row.at("pnlRaw").if_double();
    stat.pnl = pnl ? *pnl : std::numeric_limits<double>::quiet_NaN();
  }
  out.end_array();
}

void write_scores(json::Writer& out, const TradeScores& s) { write_trade_scores(out, s); }

// mean_trade_scores of the trades from the scores their facts hold, summed in the same
// order (trade_scores is not worked out again).
template <class Facts>
TradeScores mean_scores(std::size_t count, Facts facts_of) {
  if (count == 0) return {};
  TradeScores sum;
  for (std::size_t i = 0; i < count; ++i) {
    const TradeScores& s = facts_of(i).scores;
    sum.tilt += s.tilt;
    sum.discipline += s.discipline;
    sum.overall += s.overall;
  }
  auto n = static_cast<double>(count);
  return {round_places(sum.tilt / n, 0), round_places(sum.discipline / n, 0), round_places(sum.overall / n, 0)};
}

// The mean scores of the trades at the given places in the list, in that order.
TradeScores mean_scores(const Derived& d, std::span<const std::uint32_t> places) {
  return mean_scores(places.size(), [&](std::size_t i) -> const TradeFacts& { return d.facts[places[i]]; });
}

// A period of the journal figures, each trade given by its place in the list.
void write_period(json::Writer& out, const Derived& d, std::span<const std::uint32_t> period,
                  std::span<const std::uint32_t> recent, std::span<const std::uint32_t> earlier) {
  out.begin_object();
  out.key("scores");
  write_scores(out, mean_scores(d, period));
  // The distinct days of the period in key order: its trades mark their day groups.
  std::vector<bool> marked(d.groups.size());
  for (auto i : period) marked[d.facts[i].day] = true;
  out.key("keys").begin_array();
  for (auto g : d.by_key)
    if (marked[g]) out.string(d.groups[g].key);
  out.end_array();
  out.key("trend");
  double diff = mean_scores(d, recent).overall - mean_scores(d, earlier).overall;
  if (recent.empty() || earlier.empty() || diff == 0) {
    out.null();
  } else {
    out.begin_object();
    out.key("diff");
    number_or_null(out, diff);
    out.key("up").boolean(diff > 0);
    out.end_object();
  }
  out.end_object();
}

// The places of the trades whose day falls in the window, in list order.
std::vector<std::uint32_t> places_in_window(const Derived& d, const std::optional<DayWindow>& window) {
  std::vector<std::uint32_t> out;
  if (!window) return out;
  for (std::uint32_t i = 0; i < d.facts.size(); ++i)
    if (const auto& date = d.facts[i].date; date && window->holds(sys_days(*date).time_since_epoch().count()))
      out.push_back(i);
  return out;
}

void write_journal_data(json::Writer& out, const Derived& d, TradeSpan all,
                        const std::map<std::string, TradeTally>& emotions, std::span<const JournalEntry> journal,
                        std::chrono::year_month_day today, AnalyticsRows& rows) {
  std::vector<const DayGroup*> days;
  days.reserve(d.by_key.size());
  for (auto g : d.by_key) days.push_back(&d.groups[g]);
  auto find_day = [&](std::string_view key) {
    auto it = std::lower_bound(days.begin(), days.end(), key,
                               [](const DayGroup* g, std::string_view k) { return g->key < k; });
    return it != days.end() && (*it)->key == key;
  };

  // A journal entry's texts go to the trade day of its date; other dates follow the trade
  // days in the journal's order. A date listed twice keeps its first place and its last
  // texts.
  std::map<std::string_view, const JournalEntry*> texts;
  std::vector<std::string_view> journal_only;
  for (const auto& entry : journal) {
    auto [it, fresh] = texts.insert_or_assign(entry.date, &entry);
    if (fresh && !find_day(entry.date)) journal_only.push_back(entry.date);
  }

  out.begin_object();
  out.key("dailyJournalMap").begin_object();
  for (const DayGroup* g : days) {
    TradeScores s = mean_scores(g->trades.size(), [&](std::size_t i) -> const TradeFacts& { return d.facts[g->trades[i]]; });
    auto entry = texts.find(g->key);
    out.key(g->key).begin_object();
    out.key("tiltScore").number(s.tilt);
    out.key("disciplineScore").number(s.discipline);
    out.key("overallScore").number(s.overall);
    rows.journal_scores.emplace_back(g->key, s.overall);
    out.key("dominantEmotion").string(dominant_emotion(d, g->trades));
    out.key("dailyNotes").string(entry == texts.end() ? "" : entry->second->daily_notes);
    out.key("dailyEmotionalState").string(entry == texts.end() ? "" : entry->second->emotional_state);
    out.key("tradeCount").integer(static_cast<std::int64_t>(g->trades.size()));
    out.end_object();
  }
  for (auto date : journal_only) {
    const JournalEntry& entry = *texts.at(date);
    out.key(date).begin_object();
    out.key("tiltScore").integer(0);
    out.key("disciplineScore").integer(0);
    out.key("overallScore").integer(0);
    rows.journal_scores.emplace_back(date, 0.0);
    out.key("dominantEmotion").string("");
    out.key("tradeCount").integer(0);
    out.key("dailyNotes").string(entry.daily_notes);
    out.key("dailyEmotionalState").string(entry.emotional_state);
    out.end_object();
  }
  out.end_object();

  out.key("emotionStats");
  write_emotion_stats(out, emotions, rows.emotion_stats);
  out.key("globalScores");
  write_scores(out, mean_scores(all.size(), [&](std::size_t i) -> const TradeFacts& { return d.facts[i]; }));

  out.key("periods").begin_object();
  {
    // The later half of the trading days (the middle one included) against the earlier:
    // every trade's day group is in one half or the other.
    std::vector<bool> later_group(d.groups.size());
    for (std::size_t i = days.size() / 2; i < days.size(); ++i) later_group[d.by_key[i]] = true;
    std::vector<std::uint32_t> every(all.size()), earlier, later;
    for (std::uint32_t i = 0; i < all.size(); ++i) {
      every[i] = i;
      (later_group[d.facts[i].day] ? later : earlier).push_back(i);
    }
    out.key("all");
    write_period(out, d, every, later, earlier);
  }
  for (std::int64_t n : {30, 90}) {
    const std::vector<std::uint32_t> period = places_in_window(d, period_window(n, today));
    out.key(std::to_string(n));
    write_period(out, d, period, period, places_in_window(d, previous_period_window(n, today)));
  }
  out.end_object();
  out.end_object();
}

}  // namespace

AnalyticsFigures write_analytics_members(json::Writer& out, TradeSpan trades, std::span<const JournalEntry> journal,
                                         std::span<const Strategy> strategies, std::chrono::year_month_day today,
                                         const DayRowExtras& extras, std::string* text, std::size_t room_after) {
  // The single pass: every trade's facts, its day group, and the figures of the included.
  Derived d{trades, std::vector<TradeFacts>(trades.size()), {}, {}};
  auto& facts = d.facts;
  SymbolDecimalsTable decimals;
  auto& groups = d.groups;
  std::map<std::string_view, std::uint32_t> group_of;
  Totals s;
  for (std::size_t i = 0; i < trades.size(); ++i) {
    if (i + kRecordAhead < trades.size()) prefetch_record(*trades[i + kRecordAhead]);
    const Trade& t = *trades[i];
    TradeFacts& f = facts[i];
    decimals.add(t, f);
    std::string_view key = trade_day_key(t);
    // Trades usually come day by day, so the last group is the first guess.
    bool same_day = !groups.empty() && groups[facts[i - 1].day].key == key;
    if (same_day) {
      f.day = facts[i - 1].day;
    } else {
      auto [it, fresh] = group_of.try_emplace(key, static_cast<std::uint32_t>(groups.size()));
      if (fresh) groups.push_back({key, {}});
      f.day = it->second;
    }
    groups[f.day].trades.push_back(static_cast<std::uint32_t>(i));

    PnlResolution r = resolve_pnl(t);
    f.pnl = r.pnl;
    f.flags = std::move(r.flags);
    f.date = same_day ? facts[i - 1].date : parse_date(key);
    if (!f.date && std::find(f.flags.begin(), f.flags.end(), "invalid-date") == f.flags.end())
      f.flags.emplace_back("invalid-date");
    f.outcome = trade_outcome(t);
    f.side = normalize_side(t.side);
    f.setup = text::trim(t.setup);
    f.emotion = text::trim(t.emotional_state);
    f.scores = trade_scores(t);
    f.journalled = is_journalled(t);
    f.band = t.breakeven_band_cents.value_or(0);
    if (f.included()) count_included(s, t, f, key, today);
  }

  d.by_key.resize(groups.size());
  for (std::uint32_t g = 0; g < groups.size(); ++g) d.by_key[g] = g;
  std::sort(d.by_key.begin(), d.by_key.end(),
            [&](std::uint32_t a, std::uint32_t b) { return groups[a].key < groups[b].key; });

  std::map<std::string, Outcome> outcomes;
  for (const auto& [day, pnl] : s.day_pnl) outcomes.emplace_hint(outcomes.end(), day, day_outcome(pnl, s.day_band[day]));

  out.key("locked").boolean(false);
  out.key("winRate");
  win_rate_one_decimal(out, s.wins.size(), s.losses.size());
  out.key("stats").begin_object();
  for (auto [k, v] : {std::pair{"total", s.total}, {"daily", s.daily}, {"weekly", s.weekly}, {"monthly", s.monthly}})
    out.key(k).string(format_money(v));
  out.end_object();
  out.key("statsRaw").begin_object();
  for (auto [k, v] : {std::pair{"total", s.total}, {"daily", s.daily}, {"weekly", s.weekly}, {"monthly", s.monthly}}) {
    out.key(k);
    number_or_null(out, v);
  }
  out.end_object();
  out.key("analytics");
  write_analytics(out, s, trades.size(), outcomes);

  out.key("calendarTrades").begin_object();
  for (const auto& [day, pnl] : s.day_pnl) {
    out.key(day);
    number_or_null(out, pnl);
  }
  out.end_object();
  out.key("dayOutcomes").begin_object();
  for (const auto& [day, o] : outcomes) out.key(day).string(outcome_label(o));
  out.end_object();

  // The day rows are nearly all of the text: once a sample of them is written, room for the
  // rest is taken at once rather than by doubling (each doubling copies and touches every page
  // again).
  constexpr std::size_t kSample = 256;
  std::size_t written = 0, rows_start = text ? text->size() : 0;
  AnalyticsFigures result;
  auto& daily = result.rows.daily_trades;
  daily.reserve(groups.size());
  // The rows in the order they are written, so that the records and texts of a trade some
  // rows ahead can be asked for while this one is written.
  std::vector<std::uint32_t> row_order;
  row_order.reserve(trades.size());
  for (const auto& g : groups) row_order.insert(row_order.end(), g.trades.begin(), g.trades.end());
  std::size_t next_row = 0;
  const std::vector<std::size_t>& text_offsets = row_text_offsets();
  out.key("dailyTrades").begin_object();
  for (const auto& g : groups) {
    out.key(g.key).begin_array();
    auto& list = daily.emplace_back(DayTradeList{std::string(g.key), {}});
    list.rows.reserve(g.trades.size());
    for (auto i : g.trades) {
      if (next_row + kRecordAhead < row_order.size()) prefetch_record(*trades[row_order[next_row + kRecordAhead]]);
      if (next_row + kTextsAhead < row_order.size())
        prefetch_row_texts(*trades[row_order[next_row + kTextsAhead]], text_offsets);
      ++next_row;
      const TradeFacts& f = facts[i];
      list.rows.push_back({trades[i], f.pnl && std::isfinite(*f.pnl) ? f.pnl : std::nullopt, f.outcome, f.scores});
      put_row(out.value_text(), *trades[i], facts[i], extras);
      if (++written == kSample && trades.size() > kSample && text) {
        std::size_t per_row = (text->size() - rows_start) / kSample + 1;
        reserve_large_text(*text, text->size() + per_row * (trades.size() - kSample) * 11 / 10 + room_after +
                                      (std::size_t{1} << 16));
      }
    }
    out.end_array();
  }
  out.end_object();
  out.key("reviewTrades").begin_array();
  for (std::size_t i = 0; i < trades.size(); ++i)
    if (!facts[i].flags.empty()) write_review_row(out, *trades[i], facts[i], groups[facts[i].day].key);
  out.end_array();

  result.setups = s.setups;
  out.key("breakdowns").begin_object();
  out.key("sm").value(tally_rows_to_json(std::move(s.setups)));
  out.key("sy").value(tally_rows_to_json(std::move(s.symbols)));
  out.end_object();
  out.key("strategyStats");
  write_strategy_stats(out, d, strategies);
  out.key("journalData");
  write_journal_data(out, d, trades, s.emotions, journal, today, result.rows);

  result.trade_days.resize(trades.size());
  for (std::size_t i = 0; i < trades.size(); ++i) {
    const TradeFacts& f = facts[i];
    result.trade_days[i] = {groups[f.day].key, f.date.has_value(), f.journalled, f.pnl, f.outcome, f.band};
  }
  result.total = s.total;
  result.calendar = std::move(s.day_pnl);
  result.rows.day_outcomes = std::move(outcomes);
  return result;
}

AnalyticsPayload build_analytics(std::span<const Trade> trades, std::span<const JournalEntry> journal,
                                 std::span<const Strategy> strategies, std::chrono::year_month_day today,
                                 const DayRowExtras& extras) {
  TradeRefs refs;
  refs.reserve(trades.size());
  for (const Trade& t : trades) refs.push_back(&t);
  AnalyticsPayload result;
  json::Writer out(result.json);
  out.begin_object();
  AnalyticsFigures figures = write_analytics_members(out, refs, journal, strategies, today, extras, &result.json);
  out.end_object();
  result.total = figures.total;
  result.calendar = std::move(figures.calendar);
  result.setups = std::move(figures.setups);
  result.rows = std::move(figures.rows);
  return result;
}

}  // namespace quillmark::core::metrics
