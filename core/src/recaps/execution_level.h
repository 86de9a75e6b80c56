// The Execution level as the recap stories read it (the level itself, trade_level, the
// time order of trades and the costliest mistake live in core/trade_measures.h, which this
// header brings in), and the walk over the recap list that yields the days with a written
// daily recap.
//
// Everything here is pure and never fails; nothing reads the database.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "core/goals/recaps.h"
#include "core/trade_measures.h"

namespace quillmark::core::recaps {

// A step over a recap list: from `position` on, the first daily recap that is closed
// (Recap::is_closed; legacy recaps count by the same rule). Returns its period key and
// moves `position` past it; none, with `position` at the end, when no such recap is left.
// The view points into the list.
std::optional<std::string_view> next_written_daily_recap(std::span<const goals::Recap> recaps,
                                                         std::size_t& position);

}  // namespace quillmark::core::recaps
