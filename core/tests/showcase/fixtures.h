// Small records for the achievement, counter and card tests: trades on given days with a
// P&L, journalled or not, and recaps.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "core/goals/recaps.h"
#include "core/showcase/inputs.h"
#include "core/trade.h"

namespace quillmark::core::showcase::testing {

inline std::chrono::year_month_day ymd(int y, unsigned m, unsigned d) {
  return std::chrono::year{y} / std::chrono::month{m} / std::chrono::day{d};
}

// A trade on `day` at 10:00 with the P&L as its net, a zero breakeven band and, when
// journalled, the plan answered "yes".
inline Trade trade(std::string day, double pnl, std::int64_t row, bool journalled = true) {
  Trade t;
  t.row_index = row;
  t.account = "acc";
  t.day = day;
  t.date = day + " 10:00:00";
  t.net_pnl = pnl;
  t.outcome = pnl > 0 ? Outcome::Win : pnl < 0 ? Outcome::Loss : Outcome::Breakeven;
  t.breakeven_band_cents = 0;
  if (journalled) t.plan_followed = "yes";
  return t;
}

inline goals::Recap recap(std::string period, std::string key, std::optional<std::string> written = std::nullopt,
                          std::optional<std::string> focus = std::nullopt) {
  goals::Recap r;
  r.period = std::move(period);
  r.period_key = std::move(key);
  r.notes = "notes";
  r.written = std::move(written);
  r.focus_check = std::move(focus);
  return r;
}

}  // namespace quillmark::core::showcase::testing
