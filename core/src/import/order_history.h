// Stops and targets of order histories. Platforms that export every order rather than
// every execution also export the protective stop and the target orders of each position,
// filled, cancelled or still working. match_order_history gives the opening fill of each
// position (one symbol from flat back to flat) the first stop and the first limit order
// placed on the other side while the position was open.
#pragma once

#include <string>
#include <vector>

#include "core/import/fill.h"
#include "core/import/numbers.h"

namespace quillmark::core::import {

// Sets `stop` and `target` of the fills that open a position, in place; nothing else of
// any fill changes and the fills keep their order. `placed_times` runs beside the fills
// (the time each fill's order was placed, normalised, or "" when unknown; it may be
// shorter than the fills). A position's window runs from the placing of its opening order
// (or its fill, when the placing is unknown or later) to its closing fill, and never
// reaches back before the previous position of the symbol closed. Of the orders on the
// other side placed within it, the first stop counts when it lies on the losing side of
// the entry, and the first limit when it lies on the winning side. A position still open
// at the end gets neither. Symbols are compared exactly.
void match_order_history(std::vector<Fill>& fills, const std::vector<std::string>& placed_times,
                         const std::vector<BracketOrder>& brackets);

}  // namespace quillmark::core::import
