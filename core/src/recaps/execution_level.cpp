/*
 * Yields closed daily recaps one per call; the caller keeps the position, which moves past each
 * recap examined, so a walk resumes without repeats.
 */
#include "core/recaps/execution_level.h"

namespace quillmark::core::recaps {

std::optional<std::string_view> next_written_daily_recap(std::span<const goals::Recap> recaps,
                                                         std::size_t& position) {
  while (position < recaps.size()) {
    const goals::Recap& r = recaps[position++];
    if (r.period == "daily" && r.is_closed()) return r.period_key;
  }
  return std::nullopt;
}

}  // namespace quillmark::core::recaps
