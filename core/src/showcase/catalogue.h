// The achievement catalogue: the fixed table of the 35 achievements the trader can earn
// (24 one-off, 11 with a bronze, silver and gold tier), the keys their unlocks are stored
// under in showcase_achievements, and the XP each key is worth.
//
// Keys are stored in traders' databases for good: a one-off achievement is stored under its
// id, a tier under "{id}-bronze", "{id}-silver" or "{id}-gold". The table's order is the
// order every list of achievements follows.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillmark::core::showcase {

// One achievement. A tiered row's description holds "{n}", replaced by a tier's
// threshold when shown; a one-off row has thresholds 0, 0, 0.
struct AchievementDef {
  bool tiered = false;
  std::uint32_t bronze = 0;
  std::uint32_t silver = 0;
  std::uint32_t gold = 0;
  std::string_view id;
  std::string_view category;  // "start", "trades", "journal", "recaps" or "collector"
  std::string_view title;
  std::string_view description;
};

inline constexpr std::array<std::string_view, 3> kTierNames = {"bronze", "silver", "gold"};

// The getting-started list: the achievements of this category earn less XP, and
// unlocking all of them earns the getting-started bonus.
inline constexpr std::string_view kStartCategory = "start";

// The 35 achievements in catalogue order.
std::span<const AchievementDef> achievements();

// The 57 achievement keys in catalogue order: each one-off id, and each tiered id's three
// tier keys in tier order.
std::span<const std::string> achievement_keys();

struct AchievementReward {
  std::uint32_t xp = 0;
  std::string label;  // the title, with " Bronze", " Silver" or " Gold" for a tier
  bool operator==(const AchievementReward&) const = default;
};

// The XP a stored key earns: 20 for a getting-started achievement, 50 for any other
// one-off, 25, 75 or 150 for a bronze, silver or gold tier. None for any text that is not
// one of achievement_keys() exactly (a tiered id without its tier, a tier word in another
// case, the empty text).
std::optional<AchievementReward> achievement_xp(std::string_view key);

}  // namespace quillmark::core::showcase
