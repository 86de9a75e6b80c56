/*
 * Turns per-setup tallies, saved strategies and raw trades into JSON, with no state kept between
 * calls. The summary and the overview share one path: build rows as JSON objects, sort them by
 * P&L, then drop unselected rows only while writing, so figures taken from the rows beforehand
 * still cover them all. The summary starts from the saved strategies and looks each up among the
 * tallies; the overview starts from the tallies themselves. The options list bypasses rows and
 * tallies and counts the trades directly.
 */
#include "core/dashboard/strategy_views.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "core/dashboard/calendar_days.h"
#include "core/json.h"
#include "core/model.h"
#include "core/text.h"

namespace quillmark::core::dashboard {

namespace {

namespace bj = boost::json;

// The colour of a strategy saved without one.
constexpr std::string_view kDefaultColor = "#8e8e93";
constexpr std::string_view kUntaggedValue = "__untagged__";

// A missing, null or non-numeric member reads as 0, so a figure stored as null neither spoils a
// sum nor upsets the sort. JSON values hold doubles and both integer kinds separately, hence the
// three checks.
double member_float(const bj::object& row, std::string_view key) {
  const bj::value* v = row.if_contains(key);
  if (!v) return 0;
  if (v->is_double()) return v->get_double();
  if (v->is_int64()) return static_cast<double>(v->get_int64());
  if (v->is_uint64()) return static_cast<double>(v->get_uint64());
  return 0;
}

// Saturating conversion of a float count: below 0 or NaN gives 0.
std::uint64_t saturating_count(double d) {
  // Written as a negated comparison so that NaN, which fails every comparison, also ends here. The
  // bound below is 2^64: casting a double that large to 64 bits would be undefined.
  if (!(d > 0)) return 0;
  if (d >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(d);
}

// JSON has no NaN or infinity, so such a value is written as null.
void float_or_null(json::Writer& out, double v) {
  if (std::isfinite(v)) out.number(v);
  else out.null();
}

std::vector<bj::object> summary_rows(const std::map<std::string, metrics::TradeTally>& setups,
                                     std::span<const Strategy> strategies) {
  std::vector<bj::object> rows;
  rows.reserve(strategies.size());
  for (const Strategy& s : strategies) {
    bj::object row;
    row.reserve(7);
    row.emplace("name", s.name);
    row.emplace("color", s.color.empty() ? kDefaultColor : std::string_view(s.color));
    // The lookup takes the saved name exactly as stored, untrimmed. A strategy without a tally
    // still gets a row, with zero figures and a null win rate.
    auto found = setups.find(s.name);
    if (found == setups.end()) {
      row.emplace("pnl", 0.0);
      row.emplace("trades", 0.0);
      row.emplace("wins", 0.0);
      row.emplace("losses", 0.0);
      row.emplace("wr", nullptr);
    } else {
      bj::object breakdown = metrics::tally_to_json(found->second);
      for (std::string_view key : {"pnl", "trades", "wins", "losses"}) {
        double v = member_float(breakdown, key);
        if (std::isfinite(v)) row.emplace(key, v);
        else row.emplace(key, nullptr);
      }
      const bj::value* wr = breakdown.if_contains("wr");
      row.emplace("wr", wr ? *wr : bj::value(nullptr));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// With a choice in force, a row whose name is missing or not text is left out.
bool selected(const StrategySet& choice, const bj::object& row) {
  if (choice.empty()) return true;
  const bj::value* name = row.if_contains("name");
  const bj::string* text = name ? name->if_string() : nullptr;
  return text && strategy_row_selected(choice, std::string_view(*text));
}

void write_rows(json::Writer& out, const std::vector<bj::object>& rows, const StrategySet& choice) {
  out.begin_array();
  for (const bj::object& row : rows)
    if (selected(choice, row)) out.value(row);
  out.end_array();
}

}  // namespace

// Comparing total-order keys instead of the doubles keeps this a valid strict ordering even for
// NaN, which the sort requires.
bool compare_rows_by_pnl(const bj::object& a, const bj::object& b) {
  return total_order_key(member_float(a, "pnl")) > total_order_key(member_float(b, "pnl"));
}

void sort_rows_by_pnl(std::vector<bj::object>& rows) { std::stable_sort(rows.begin(), rows.end(), compare_rows_by_pnl); }

void build_strategy_summary(json::Writer& out, const std::map<std::string, metrics::TradeTally>& setups,
                            std::span<const Strategy> strategies, const StrategySet& choice) {
  std::vector<bj::object> rows = summary_rows(setups, strategies);
  // Negative zero is the neutral start of a float sum: -0.0 + -0.0 stays -0.0, while 0.0 + -0.0
  // gives 0.0. Without strategies the totals remain -0.0.
  double pnl = -0.0, trades = -0.0, wins = -0.0, losses = -0.0;
  for (const bj::object& row : rows) {
    pnl += member_float(row, "pnl");
    trades += member_float(row, "trades");
    wins += member_float(row, "wins");
    losses += member_float(row, "losses");
  }
  // Sorting comes after the sums, which are thus added in saved order, and before `best` is taken,
  // since that pointer into `rows` would name another row if they moved later.
  sort_rows_by_pnl(rows);
  const bj::object* best = nullptr;
  for (const bj::object& row : rows) {
    // Rows without trades are passed over: with P&L 0 on no trades and -50 on three, the best is
    // the -50 row.
    if (member_float(row, "trades") > 0) {
      best = &row;
      break;
    }
  }
  // Starting at 1 keeps the scale above zero when every P&L is 0 or there are no rows.
  double max_abs = 1.0;
  for (const bj::object& row : rows) {
    double a = std::fabs(member_float(row, "pnl"));
    if (!std::isnan(a)) max_abs = std::max(max_abs, a);
  }
  std::uint64_t w = saturating_count(wins), l = saturating_count(losses);

  out.begin_object();
  out.key("rows");
  write_rows(out, rows, choice);
  out.key("totalPnl");
  float_or_null(out, pnl);
  out.key("totalTrades");
  float_or_null(out, trades);
  out.key("totalWins");
  float_or_null(out, wins);
  out.key("totalLosses");
  float_or_null(out, losses);
  out.key("overallWr");
  // w + l wraps only past 2^64 trades; the sum as a float keeps the share meaningful.
  double decided = static_cast<double>(w) + static_cast<double>(l);
  // Only wins and losses count here, not the trade total: 3 wins and 1 loss among 5 trades give 3
  // / 4 * 100 = 75. With neither, the rate is null.
  if (decided > 0) out.number(static_cast<double>(w) / decided * 100);
  else out.null();
  out.key("best");
  if (best) out.value(*best);
  else out.null();
  out.key("maxAbs");
  float_or_null(out, max_abs);
  out.end_object();
}

void build_strategy_overview(json::Writer& out, const std::map<std::string, metrics::TradeTally>& setups,
                             const StrategySet& choice) {
  std::vector<bj::object> rows;
  rows.reserve(setups.size());
  for (const auto& [name, tally] : setups) {
    bj::object row = metrics::tally_to_json(tally);
    row["name"] = name;
    rows.push_back(std::move(row));
  }
  // The map yields setups in byte order of their names and the sort is stable, so equal P&L leaves
  // them in that order.
  sort_rows_by_pnl(rows);
  write_rows(out, rows, choice);
}

void build_strategy_options(json::Writer& out, std::span<const Trade> trades, std::string_view account_id,
                            std::span<const Strategy> strategies) {
  std::map<std::string, std::int64_t, std::less<>> counts;
  std::int64_t untagged = 0;
  for (const Trade& t : trades) {
    if (!matches_account(t, account_id)) continue;
    std::string_view setup = text::trim(t.setup);
    if (setup.empty()) {
      ++untagged;
      continue;
    }
    auto it = counts.find(setup);
    if (it == counts.end()) counts.emplace(std::string(setup), 1);
    else ++it->second;
  }
  out.begin_object();
  out.key("strategies").begin_array();
  for (const Strategy& s : strategies) {
    std::int64_t n = 0;
    if (auto it = counts.find(text::trim(s.name)); it != counts.end()) {
      n = it->second;
      // Taking the entry out leaves only setups without a saved strategy for the second loop. A
      // later strategy with the same trimmed name finds nothing and shows 0.
      counts.erase(it);
    }
    out.begin_object();
    out.key("name").string(s.name);
    out.key("trades").integer(n);
    out.key("color").string(s.color);
    out.key("defined").boolean(true);
    out.end_object();
  }
  for (const auto& [name, n] : counts) {
    out.begin_object();
    out.key("name").string(name);
    out.key("trades").integer(n);
    out.key("color").string("");
    out.key("defined").boolean(false);
    out.end_object();
  }
  out.end_array();
  out.key("untagged").integer(untagged);
  out.key("untaggedValue").string(kUntaggedValue);
  out.end_object();
}

}  // namespace quillmark::core::dashboard
