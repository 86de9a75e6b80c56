// A trading day's free-text notes and emotional state. A day keeps one set of notes: when
// the day has a daily recap, its notes go into that recap and the journal row keeps only
// the emotional state; otherwise both go to the day's journal row.
#pragma once

#include <string_view>

#include "core/clock.h"
#include "core/error.h"

namespace quillmark::core {

class Database;

namespace journal {

// Stores the day's notes and emotional state as sent (no trimming, empty texts allowed).
// With a daily recap of the day: its notes become `notes` and its update time now (UTC);
// its written date becomes today's local date only when the recap was untouched until now
// (no written date, no rating, empty answers, blank notes) and `notes` is not empty; the
// journal row takes only the emotional state (a new row gets empty notes). Without one:
// the journal row takes both. One immediate transaction; the caller holds the state lock
// and has none open.
// Fails with "A valid local YYYY-MM-DD date is required" (nothing written) unless
// `date_key` is a real calendar date "YYYY-MM-DD", or with the database error (rolled back).
Status save_daily_notes(Database& db, std::string_view date_key, std::string_view notes,
                        std::string_view emotional_state, const Clock& clock);

}  // namespace journal
}  // namespace quillmark::core
