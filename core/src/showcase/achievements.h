// Which achievements of the catalogue the record has earned, each with its unlock date
// and, for some, the trade or period that earned it: the 24 one-off achievements judged
// here, and the tiers of the eleven counted ones (core/showcase/counters.h).
//
// Pure: the caller loads the record; nothing is read or written here, nothing fails.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/showcase/card_data.h"
#include "core/showcase/counters.h"
#include "core/showcase/inputs.h"

namespace quillmark::core::showcase {

// What earned an achievement: a trade ("trade", its rowIndex in decimal), a week
// ("weekly", YYYY-Www) or a month ("monthly", YYYY-MM).
struct AchievementSource {
  std::string kind;
  std::string reference;
  bool operator==(const AchievementSource&) const = default;
};

struct EarnedAchievement {
  std::string id;        // an achievement key
  std::string unlocked;  // mostly YYYY-MM-DD; a copied stored text may be empty
  std::optional<AchievementSource> source;
  bool operator==(const EarnedAchievement&) const = default;
};

// Every earned one-off achievement and reached tier, in the order of achievement_keys().
std::vector<EarnedAchievement> evaluate_achievements(const ShowcaseInputs& inputs, const CardServices& services = {});

// One evaluation with what it was worked out from, for callers that show progress beside
// the unlocks: the day map (pointing into the inputs' trades, so the inputs must outlive
// it and keep their trades in place) and the tiered counts.
struct AchievementEvaluation {
  DayMap days;
  TierProgressMap tiers;
  std::vector<EarnedAchievement> earned;
};
AchievementEvaluation evaluate_achievement_progress(const ShowcaseInputs& inputs, const CardServices& services = {});

}  // namespace quillmark::core::showcase
