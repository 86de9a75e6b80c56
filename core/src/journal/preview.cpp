/*
 * Finds the trade being journalled by its row index, gathers its earlier look-alikes and sums up
 * the latest of them. The summary stays null when the trade is not found, has no usable side or
 * setup, or has too few matches. The grade is computed from the answers alone, so it is returned
 * in each of those cases.
 */
#include "core/journal/preview.h"

#include <algorithm>
#include <cmath>

#include <boost/json.hpp>

#include "core/money.h"
#include "core/pnl.h"
#include "core/text.h"
#include "core/trade_measures.h"

namespace quillmark::core::journal {

namespace bj = boost::json;

namespace {

// Fewer earlier trades than this say nothing yet; more than the most recent `kShown` are
// left out.
constexpr std::size_t kMinimum = 5;
constexpr std::size_t kShown = 10;

}  // namespace

std::vector<SimilarTrade> find_similar_trades(const std::vector<Trade>& trades, const Trade& current,
                                              std::string_view account_id, std::string_view side,
                                              std::string_view setup) {
  std::vector<SimilarTrade> out;
  const bool every_account = account_id == "all";
  const std::string_view symbol = text::trim(current.symbol);
  for (const Trade& t : trades) {
    // Cheapest tests first: the strategy alone leaves few of a long history.
    if (t.row_index == current.row_index) continue;
    if (!every_account && t.account != account_id) continue;
    // Unlike the symbol, the setup must match in letter case too. The caller passes it already
    // trimmed.
    if (text::trim(t.setup) != setup) continue;
    const std::string_view s = text::trim(t.symbol);
    if (s.size() != symbol.size() || !text::ascii_iequals(s, symbol)) continue;
    if (normalize_side(t.side) != side) continue;
    // Keeps only trades that sort before the current one, so later results do not leak into its
    // history.
    if (!recaps::compare_trades_by_time(t, current)) continue;
    const auto pnl = resolved_pnl(t);
    if (!pnl) continue;
    out.push_back({&t, *pnl});
  }
  return out;
}

bj::object build_journal_preview(const std::vector<Trade>& trades, const PreviewAnswers& answers) {
  bj::value similar = nullptr;
  auto found = std::lower_bound(trades.begin(), trades.end(), answers.row_index,
                                [](const Trade& t, std::int64_t row) { return t.row_index < row; });
  // lower_bound stops at the first row not below the one wanted, which may be a later trade, so
  // equality is checked as well.
  if (found != trades.end() && found->row_index == answers.row_index) {
    const std::string_view setup = text::trim(answers.setup);
    const std::string_view side = normalize_side(found->side);
    // An empty setup would otherwise match all trades that have no strategy recorded.
    if (!setup.empty() && !side.empty()) {
      auto earlier = find_similar_trades(trades, *found, answers.account_id, side, setup);
      if (earlier.size() >= kMinimum) {
        std::stable_sort(earlier.begin(), earlier.end(), [](const SimilarTrade& a, const SimilarTrade& b) {
          return recaps::compare_trades_by_time(*a.trade, *b.trade);
        });
        // The list now ascends by time, so the most recent sit at the end: of 14 matches, the walk
        // starts at index 4.
        const auto first = earlier.size() > kShown ? earlier.end() - kShown : earlier.begin();
        std::int64_t count = 0, wins = 0, losses = 0;
        double sum = 0;
        for (auto it = first; it != earlier.end(); ++it) {
          ++count;
          const auto outcome = trade_outcome(*it->trade);
          if (outcome == Outcome::Win) ++wins;
          else if (outcome == Outcome::Loss) ++losses;
          sum += it->pnl;
        }
        bj::object s;
        s["count"] = count;
        s["wins"] = wins;
        s["losses"] = losses;
        // Taken as the remainder, so a trade whose outcome is unknown also lands here: 10 trades
        // with 6 wins and 3 losses leave 1.
        s["breakeven"] = count - wins - losses;
        const double pnl = round_places(sum, 2);
        if (std::isfinite(pnl)) s["pnl"] = pnl;
        else s["pnl"] = nullptr;
        s["symbol"] = text::trim(found->symbol);
        s["side"] = side;
        s["setup"] = setup;
        similar = std::move(s);
      }
    }
  }
  bj::object out;
  out["grade"] = recaps::execution_level_to_json(
      recaps::execution_level(answers.plan, answers.mindset, answers.mistakes, answers.mindset_on));
  out["similar"] = std::move(similar);
  return out;
}

}  // namespace quillmark::core::journal
