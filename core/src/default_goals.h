// The five built-in goals every workspace has. Migrations seed and restore them; the
// goals module knows them by identifier and kind. Order matters: positions within a
// period follow it.
#pragma once

#include <array>
#include <string_view>

namespace quillmark::core {

struct DefaultGoal {
  std::string_view id;
  std::string_view kind;
  std::string_view period;  // "daily", "weekly" or "monthly"
  std::string_view label;
};

inline constexpr std::array<DefaultGoal, 5> kDefaultGoals{{
    {"auto-journal", "journal", "daily", "Journal today's trades"},
    {"auto-daily-recap", "dailyRecap", "daily", "Daily recap"},
    {"auto-weekly-recap", "weeklyRecap", "weekly", "Weekly recap"},
    {"auto-review-losses", "reviewLosses", "weekly", "Review all losing trades"},
    {"auto-monthly-review", "monthlyReview", "monthly", "Monthly review"},
}};

}  // namespace quillmark::core
