/*
 * Adds trades one by one to running totals, then turns finished totals into JSON rows. Rates and
 * the breakeven count are derived only when a row is built, so a group must have received its last
 * trade by then. Ordering works on rows already in JSON form and reads back their "count" member,
 * so it needs no tally.
 */
#include "core/metrics/tally.h"

#include <boost/json.hpp>

#include <algorithm>
#include <cmath>

#include "core/pnl.h"

namespace quillmark::core::metrics {

namespace {

// A finite number, else null.
boost::json::value figure(double v) {
  if (!std::isfinite(v)) return nullptr;
  return v;
}

std::uint64_t row_count(const boost::json::object& row) {
  const boost::json::value* c = row.if_contains("count");
  if (!c) return 0;
  if (c->is_uint64()) return c->get_uint64();
  // Parsed JSON holds a small non-negative integer as int64, while a row built here holds uint64,
  // so both kinds are accepted.
  if (c->is_int64() && c->get_int64() >= 0) return static_cast<std::uint64_t>(c->get_int64());
  return 0;
}

}  // namespace

void add_trade_to_tally(TradeTally& tally, const Trade& trade, double pnl) {
  ++tally.trades;
  auto outcome = trade_outcome(trade);
  if (outcome == Outcome::Win) ++tally.wins;
  else if (outcome == Outcome::Loss) ++tally.losses;
  tally.pnl += pnl;
  // Decided apart from the outcome: a breakeven trade with a P&L of 5 raises gross_win but not
  // wins.
  if (pnl > 0) tally.gross_win += pnl;
  else tally.gross_loss += std::fabs(pnl);
}

boost::json::object tally_to_json(const TradeTally& t) {
  boost::json::object row;
  row.emplace("trades", t.trades);
  row.emplace("count", t.trades);
  row.emplace("wins", t.wins);
  row.emplace("losses", t.losses);
  // The unsigned subtraction cannot wrap, as a trade raises at most one of wins and losses: 4
  // trades with 2 wins and 1 loss leave 1.
  row.emplace("breakeven", t.trades - t.wins - t.losses);
  row.emplace("pnl", figure(t.pnl));
  row.emplace("gw", figure(t.gross_win));
  row.emplace("gl", figure(t.gross_loss));
  std::uint64_t decided = t.wins + t.losses;
  if (decided == 0) row.emplace("wr", nullptr);
  else row.emplace("wr", static_cast<double>(t.wins) / static_cast<double>(decided) * 100);
  if (t.gross_loss > 0) row.emplace("pf", figure(t.gross_win / t.gross_loss));
  else if (t.gross_win > 0) row.emplace("pf", "∞");
  else row.emplace("pf", 0);
  return row;
}

boost::json::object tally_rows_to_json(std::map<std::string, TradeTally>&& groups) {
  boost::json::object out;
  out.reserve(groups.size());
  for (auto& [name, tally] : groups) out.emplace(name, tally_to_json(tally));
  groups.clear();
  return out;
}

std::vector<boost::json::object> sort_rows_by_count(std::vector<boost::json::object> rows) {
  std::stable_sort(rows.begin(), rows.end(), [](const boost::json::object& a, const boost::json::object& b) {
    return row_count(a) > row_count(b);
  });
  return rows;
}

}  // namespace quillmark::core::metrics
