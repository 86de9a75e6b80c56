// The trader's own changes to the showcase cards: putting a trade on a trade or lesson
// card, a trading day on a daily results card, pinning a card or changing its note or
// display settings, and taking a card out. A card row is never deleted: removing sets its
// removed flag, and adding its trade or day again brings it back.
//
// Every change is checked first (a refused change writes nothing) and then made by one
// statement in SQLite's autocommit mode. The caller runs the showcase sync afterwards.
#pragma once

#include <boost/json/fwd.hpp>

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/clock.h"
#include "core/error.h"

namespace quillmark::core {

class Database;

namespace showcase {

// The longest note a card takes, in characters (Unicode scalar values) before trimming.
inline constexpr std::size_t kCardNoteLimit = 500;

// Puts the trade on its card "trade-{rowIndex}" as a "trade" card (no note) or, for a
// losing trade, a "lesson" card with the note trimmed. The card of a trade is one row
// whichever kind it is: adding again changes its kind, settings and note and makes it the
// trader's own; a visible own card keeps its pin and creation time, an automatic or
// removed one is dated now. `settings` is stored as compact JSON text as given.
Status add_trade_card(Database& db, std::int64_t row_index, std::string_view kind, const boost::json::value& settings,
                      std::optional<std::string_view> note, const Clock& clock);

// Puts a trading day ("YYYY-MM-DD") with trades on its daily results card. A card the day
// already has becomes the trader's own and visible again, with its settings, note, pin and
// creation time as they were.
Status add_day_card(Database& db, std::string_view date, const Clock& clock);

// Pins or unpins a visible card, or replaces its note (trimmed) or settings; what is not
// given stays as stored.
Status update_card(Database& db, std::string_view id, std::optional<bool> pinned, std::optional<std::string_view> note,
                   const boost::json::value* settings);

// Takes a card out of the showcase (and unpins it). Taking out a card already taken out
// succeeds; an id that no card has does not.
Status remove_card(Database& db, std::string_view id);

}  // namespace showcase
}  // namespace quillmark::core
