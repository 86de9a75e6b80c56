// The showcase as the page sees it at this moment, in one object: every achievement badge
// of the catalogue with its tiers, progress, XP and what earned it, every visible card
// with its tile's figures, the unlocks the trader has not seen yet and the journal streak
// that ends today. Rebuilt from scratch at every sync from loaded records; nothing of it
// is stored. Whether a badge shows unlocked depends only on the stored unlocks, so an
// unlock stays shown when the data that earned it changes later.
//
// Pure: reads and writes nothing, never fails.
#pragma once

#include <boost/json/object.hpp>

#include <cstdint>
#include <span>
#include <vector>

#include "core/showcase/achievements.h"
#include "core/showcase/card_data.h"
#include "core/showcase/inputs.h"
#include "core/showcase/store.h"

namespace quillmark::core::showcase {

// The state, keys in this order: "achievements" (35 badges in catalogue order), "cards"
// (the views of the cards not removed, in card order), "new" (unseen unlocked keys of the
// catalogue, in unlock order), "streak".
boost::json::object showcase_state(const ShowcaseInputs& inputs, std::span<const AchievementUnlock> unlocks);

// The same from an evaluation of these inputs already made. Only the trader's own cards
// and the data feed the evaluation, so one made before automatic cards or unlocks were
// added still holds.
boost::json::object showcase_state(const ShowcaseInputs& inputs, std::span<const AchievementUnlock> unlocks,
                                   const AchievementEvaluation& evaluation);

// How many days of one ISO week (its days of the day map, ascending) count towards a
// clean week: 0 when any trade of the week carries a mistake; else the days whose every
// trade is journalled, at most 4 when some trade of the week is not journalled (such a
// week can never be a clean week).
std::uint64_t clean_week_days(std::span<const DayMap::const_iterator> week);

}  // namespace quillmark::core::showcase
