// Small rules about a single trade that the journal, analysis, mistakes, strategy, goals
// and showcase screens share, so that they all count the same trades: the time of day a
// trade was opened, whether it has been journalled,
// its mindset, and the wording of tag-list errors in the trade edit.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/wall_clock.h"

namespace quillmark::core {

struct Trade;

// Whether the trader has journalled the trade: a plan answer or mindset, any written
// reflection that is not blank, a rating or the risk answer.
bool is_journalled(const Trade& trade);

// The time of day the trade was opened, by its entryTime (else its date): the text after
// the date and one separator read as "%H:%M:%S" or "%H:%M". None when it has no such time,
// and for a manually entered trade at exactly midnight (entered without a time).
std::optional<TimeOfDay> trade_time_of_day(const Trade& trade);

// "calm", "hesitant", "impulsive" or "tilted": the trade's mindset, or the one its older
// emotion word stands for; none otherwise.
std::optional<std::string_view> trade_mindset(const Trade& trade);

// The text with its first character in upper case (full mapping: "ß" gives "SS").
std::string capitalize_first(std::string_view words);

// Validation error "{Kind} tags must be a list" for the tag kind "mistake" or
// "market condition".
CoreError tags_not_list_error(std::string_view kind);

}  // namespace quillmark::core
