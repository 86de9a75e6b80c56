/*
 * Scores how a trade was executed, orders trades by time and totals losses by mistake tag. For a
 * saved trade, trade_level settles the plan answer first, then passes it with the mindset and
 * mistake count to execution_level, which does all the scoring. The tag totals are separate and
 * rest on each trade's resolved P&L. The JSON writers only turn finished results into objects,
 * with null for what is absent.
 */
#include "core/trade_measures.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include <boost/json.hpp>

#include "core/money.h"
#include "core/pnl.h"
#include "core/text.h"
#include "core/trade.h"
#include "core/trade_journal.h"

namespace quillmark::core::recaps {

ExecutionLevel execution_level(std::string_view plan, std::string_view mindset, std::size_t mistakes,
                               bool mindset_on) {
  int plan_points;
  if (plan == "no") plan_points = 20;
  else if (plan == "partly") plan_points = 45;
  else if (plan == "yes") plan_points = 70;
  else return {std::nullopt, std::nullopt, true, "Answer the plan question to see it"};

  // With the mindset question off, full mindset points are given, so a followed plan can still
  // reach 100.
  int mindset_points = 30;
  bool provisional = false;
  if (mindset_on) {
    if (mindset == "calm") mindset_points = 30;
    else if (mindset == "hesitant") mindset_points = 15;
    else if (mindset == "impulsive") mindset_points = 5;
    else if (mindset == "tilted") mindset_points = 0;
    else {
      mindset_points = 15;
      // An unknown word scores like a missing one but counts as an answer, so only the empty text
      // is provisional.
      provisional = mindset.empty();
    }
  }
  // The count is capped before the cast, so a huge list cannot overflow the int. Plan "yes",
  // "calm" and two mistakes give 70 + 30 - 20 = 80, level 4.
  const int points = plan_points + mindset_points - 10 * static_cast<int>(std::min<std::size_t>(mistakes, 3));
  const int level = points >= 90 ? 5 : points >= 80 ? 4 : points >= 65 ? 3 : points >= 45 ? 2 : 1;

  std::string_view hint;
  // Order matters: a missing mindset is reported before anything else. Level 5 needs plan "yes",
  // as "partly" reaches at most 75, and it still allows one mistake (90).
  if (provisional) hint = "Add mindset to lock it in";
  else if (level == 5) hint = "Clean execution";
  else if (plan == "yes") hint = mistakes == 0 ? "Mindset held it back" : "Mistake tags lower it";
  else hint = "Following your plan fully lifts it";
  // Plan "no", "tilted" and three mistakes give 20 + 0 - 30 = -10, shown as 0.
  return {level, std::max(points, 0), provisional, hint};
}

std::optional<std::string_view> plan_answer(const Trade& trade) {
  const std::string_view plan = trade.plan_followed;
  if (plan == "yes" || plan == "partly" || plan == "no") return plan;
  // Reached also when the plan text is some other word, not only when it is empty.
  if (trade.risk_followed) return *trade.risk_followed ? "yes" : "no";
  return std::nullopt;
}

std::optional<ExecutionLevel> trade_level(const Trade& trade, bool mindset_on) {
  const auto plan = plan_answer(trade);
  if (!plan) return std::nullopt;
  // A mindset that trade_mindset does not recognise arrives as "", so it is provisional here. The
  // list's full length counts, repeated tags included, unlike in tag_totals.
  return execution_level(*plan, trade_mindset(trade).value_or(""), trade.mistakes.size(), mindset_on);
}

boost::json::object execution_level_to_json(const ExecutionLevel& level) {
  boost::json::object out;
  if (level.level) out["level"] = *level.level;
  else out["level"] = nullptr;
  if (level.score) out["score"] = *level.score;
  else out["score"] = nullptr;
  out["provisional"] = level.provisional;
  out["hint"] = level.hint;
  return out;
}

bool compare_trades_by_time(const Trade& a, const Trade& b) {
  // Compared in place rather than through rewritten copies: a day's trades are sorted on
  // every journal call, and the similar-trades walk compares every stored trade.
  const std::string_view ka = text::trim(a.entry_time.empty() ? a.date : a.entry_time);
  const std::string_view kb = text::trim(b.entry_time.empty() ? b.date : b.entry_time);
  const std::size_t n = std::min(ka.size(), kb.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Unsigned bytes keep the order the same whether or not the platform's char is signed. Without
    // the "T" swap, "2024-03-05T09:30" would sort after "2024-03-05 10:00".
    const auto ca = static_cast<unsigned char>(ka[i] == 'T' ? ' ' : ka[i]);
    const auto cb = static_cast<unsigned char>(kb[i] == 'T' ? ' ' : kb[i]);
    if (ca != cb) return ca < cb;
  }
  if (ka.size() != kb.size()) return ka.size() < kb.size();
  return a.row_index < b.row_index;
}

std::optional<CostliestMistake> tag_totals(std::span<const Trade* const> trades) {
  struct Total {
    double pnl = 0;
    std::int64_t trades = 0;
  };
  // The keys are views into the trades' own tag texts, so the trades must stay unchanged until the
  // winner is copied out.
  std::map<std::string_view, Total> totals;
  std::vector<std::string_view> seen;
  for (const Trade* t : trades) {
    if (t->mistakes.empty()) continue;
    const auto pnl = resolved_pnl(*t);
    if (!pnl) continue;
    seen.clear();
    for (const std::string& id : t->mistakes) {
      if (std::find(seen.begin(), seen.end(), id) != seen.end()) continue;  // listed twice counts once
      seen.push_back(id);
      Total& total = totals[id];
      // Each tag takes the whole P&L: a trade at -50 with two tags adds -50 to both, so the totals
      // can add up to more than the group lost.
      total.pnl += *pnl;
      ++total.trades;
    }
  }
  const std::pair<const std::string_view, Total>* best = nullptr;
  for (const auto& entry : totals) {
    const Total& t = entry.second;
    // Written as a negation so that a NaN total is passed over as well.
    if (!(t.pnl < 0)) continue;
    // Ids come in byte order, so a later id wins only by a lower total or more trades.
    if (!best || t.pnl < best->second.pnl || (t.pnl == best->second.pnl && t.trades > best->second.trades))
      best = &entry;
  }
  if (!best) return std::nullopt;
  return CostliestMistake{std::string(best->first), best->second.pnl, best->second.trades};
}

boost::json::value costliest_mistake_to_json(const std::optional<CostliestMistake>& costliest) {
  if (!costliest) return nullptr;
  boost::json::object out;
  out["tag"] = costliest->tag;
  const double pnl = round_places(costliest->pnl, 2);
  // JSON has no infinity or NaN, so such a total is written as null.
  if (std::isfinite(pnl)) out["pnl"] = pnl;
  else out["pnl"] = nullptr;
  out["trades"] = costliest->trades;
  return out;
}

}  // namespace quillmark::core::recaps
