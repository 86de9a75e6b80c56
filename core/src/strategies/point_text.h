// Appending the values of a per-trade point straight to JSON text. A strategy row writes a
// point for every trade it holds, and a history of 100,000 trades makes tens of megabytes of
// them: the points are appended to one text with their keys quoted once and handed to the
// writer whole, rather than key by key through it. The text is the writer's, byte for byte.
#pragma once

#include <string>
#include <string_view>

#include "core/json.h"
#include "core/money.h"

namespace quillmark::core::strategies::point_text {

// The value rounded to `places` decimals; null when not finite.
inline void rounded(std::string& text, double v, int places) {
  json::append_number_or_null(text, round_places(v, places));
}

}  // namespace quillmark::core::strategies::point_text
