// The strategy table: one strategy row for each saved strategy, for each setup written on
// trades that no strategy defines, and for the untagged trades, with how much of the
// trading carries a setup. The dashboard snapshot carries it for the strategies page.
#pragma once

#include <cstdint>
#include <span>

#include "core/strategies/row.h"

namespace quillmark::core::strategies {

// A row with fewer trades than this is marked as a small sample by the screens.
inline constexpr std::int64_t kSmallSample = 15;

// Writes the members `rows`, `untagged`, `totals` and `smallSample` into the object that
// `out` has open. A trade belongs to the setup of its `setup` text without surrounding
// white space (exact bytes, case kept); blank means untagged. `rows` holds the saved
// strategies in list order (each by its trimmed name, with the trades of exactly that
// setup, none when there are none), then every other setup in byte order; `untagged` is
// the row "Untagged", null without such trades. `totals` counts the trades, the tagged
// ones, their share and the net of all. `pairs` keep the caller's order in every row.
// `written`, when given, holds the setups' lines written from `pairs` already: a row copies
// its series and points from there.
void build_strategy_table(json::Writer& out, std::span<const TradePnl> pairs, std::span<const Strategy> strategies,
                          const MistakeLabels& mistake_labels,
                          std::span<const metrics::SessionWindow> session_windows,
                          const SetupLineTexts* written = nullptr);

}  // namespace quillmark::core::strategies
