// Whether mistakes cost more or less than in the period before, and how often a reviewed
// trade carries one: the money lost on trades with mistakes (their net P&L, wins included)
// of two periods side by side. Pure; never fails.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/mistakes/tag_slices.h"

namespace quillmark::core::mistakes {

// Whether the trader answered the trade's review: the plan question exactly "yes", "partly"
// or "no", or else the older risk answer, either way.
bool is_reviewed(const Trade& trade);

struct MistakeTrend {
  // None: no previous period; First: the previous period has no reviewed trade; NotEnough:
  // the history is too short for the comparison its caller wanted.
  enum class Kind { None, First, NotEnough, Worse, Better, Same };
  Kind kind = Kind::None;
  // Worse, Better and Same only:
  std::int64_t amount = 0;  // cents, the absolute change of the mistake cost
  double share = 0;         // trades with mistakes per reviewed trade, now
  double previous_share = 0;
  std::optional<std::uint64_t> one_in;  // one trade in this many carries a mistake; none without one
  std::optional<std::uint64_t> previous_one_in;
  // The window the comparison spans, written last when set ("last30").
  std::optional<std::string_view> window;
};

// The current trades against the previous ones. An absent previous list (the period has
// none before it) differs from an empty one.
MistakeTrend mistake_trend(std::span<const PricedTrade> current,
                           std::optional<std::span<const PricedTrade>> previous);

// Writes {kind} or {kind, amount, share, previousShare, oneIn, previousOneIn}, then the
// window when set.
void write_mistake_trend(json::Writer& out, const MistakeTrend& trend);

}  // namespace quillmark::core::mistakes
