#include "core/recaps/execution_level.h"

#include <algorithm>

#include <boost/json.hpp>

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

  int mindset_points = 30;
  bool provisional = false;
  if (mindset_on) {
    if (mindset == "calm") mindset_points = 30;
    else if (mindset == "hesitant") mindset_points = 15;
    else if (mindset == "impulsive") mindset_points = 5;
    else if (mindset == "tilted") mindset_points = 0;
    else {
      mindset_points = 15;
      provisional = mindset.empty();
    }
  }
  const int points = plan_points + mindset_points - 10 * static_cast<int>(std::min<std::size_t>(mistakes, 3));
  const int level = points >= 90 ? 5 : points >= 80 ? 4 : points >= 65 ? 3 : points >= 45 ? 2 : 1;

  std::string_view hint;
  if (provisional) hint = "Add mindset to lock it in";
  else if (level == 5) hint = "Clean execution";
  else if (plan == "yes") hint = mistakes == 0 ? "Mindset held it back" : "Mistake tags lower it";
  else hint = "Following your plan fully lifts it";
  return {level, std::max(points, 0), provisional, hint};
}

std::optional<ExecutionLevel> trade_level(const Trade& trade, bool mindset_on) {
  std::string_view plan = trade.plan_followed;
  if (plan != "yes" && plan != "partly" && plan != "no") {
    if (!trade.risk_followed) return std::nullopt;
    plan = *trade.risk_followed ? "yes" : "no";
  }
  return execution_level(plan, trade_mindset(trade).value_or(""), trade.mistakes.size(), mindset_on);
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

std::optional<std::string_view> next_written_daily_recap(std::span<const goals::Recap> recaps,
                                                         std::size_t& position) {
  while (position < recaps.size()) {
    const goals::Recap& r = recaps[position++];
    if (r.period == "daily" && r.is_closed()) return r.period_key;
  }
  return std::nullopt;
}

}  // namespace quillmark::core::recaps
