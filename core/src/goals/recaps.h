// Recaps as stored: the trader's written review of one period (a day, an ISO week or a
// month), one row per period in the recaps table, and the days of the journal table that
// stand in for a daily recap never written as one (legacy recaps, from before recaps were
// kept). This module owns the Recap record and its JSON form, reading, saving and removing
// recaps, and the small views other screens build from them: the answers as one text, a
// short snippet, and the focus the next daily recap asks about.
//
// Texts are stored and returned as written; nothing here trims or validates them except
// where a comment says so. Every operation runs on the caller's connection; the caller
// holds the state lock. Database failures come back unchanged (Database kind).
#pragma once

#include <boost/json/fwd.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace quillmark::core {

class Clock;
class Database;

namespace json {
class RepeatedKeys;
}

namespace goals {

// One recap, fields in the order of its JSON form.
struct Recap {
  std::string period{};                        // "daily", "weekly" or "monthly"
  std::string period_key{};                    // YYYY-MM-DD, YYYY-Www or YYYY-MM
  std::optional<std::int64_t> rating{};        // 1 to 5; daily recaps only
  std::string went_well{};
  std::string improve{};
  std::string focus{};
  std::string notes{};
  // "yes", "partly" or "no"; a loaded recap never holds the empty text. In a recap to
  // save, the empty text clears the stored answer and none keeps it.
  std::optional<std::string> focus_check{};
  std::string updated{};                       // RFC 3339 UTC of the last save; "" for a legacy recap
  std::optional<std::string> written{};        // YYYY-MM-DD of the first save; none on older rows
  bool legacy = false;                         // made from a journal row, never stored as a recap
  std::string legacy_emotional_state{};        // that row's emotional state; "" otherwise

  // Whether the recap counts as written: a rating, a went-well, improve, focus or notes
  // answer holding something other than white space (Unicode), or a written date.
  bool is_closed() const;

  bool operator==(const Recap&) const = default;
};

// Every stored recap, ordered by period then period key (SQLite text order), each with
// `legacy` false. A NULL rating or written date reads as none, a NULL or empty focus
// answer as none. A row that does not read (a text column holding another type) fails the
// whole load with the database error; no partial list.
Result<std::vector<Recap>> load_recap_rows(Database& db);

// The list every goal, recap and dashboard figure receives: the stored recaps (as
// load_recap_rows orders them), then one legacy daily recap per journal row, in date
// order, for each row whose date reads as a date, that has no stored daily recap of the
// same key, and whose notes or emotional state is not blank. A legacy recap carries the
// row's notes and emotional state as stored, no rating, answers, focus answer or written
// date, and an empty `updated`. Fails only with the database error of either read.
Result<std::vector<Recap>> load_recaps(Database& db);

// The recap as the page reads it, keys in this order: "period", "periodKey", "rating"
// (null when none), "wentWell", "improve", "focus", "notes", "focusCheck" (null when
// none or empty), "updated", "written" (null when none), "legacy", "legacyEmotionalState".
boost::json::object recap_to_json(const Recap& recap);

// Reads a recap as the page sends it, by key or by position in the order of its JSON form.
// Every field is optional: a missing text is empty, a missing or null rating, focus answer
// or written date none, a missing legacy flag false; unknown keys are skipped. The rating
// is a whole number from 0 to 255 (its range is checked when saving); a field given twice
// or a value of another type is refused with the reader's text, and a value that is no
// object or array with one naming "struct Recap".
std::expected<Recap, std::string> read_recap_record(const boost::json::value& v,
                                                    const json::RepeatedKeys* repeated = nullptr);

// The longest answer a recap keeps, in characters.
inline constexpr std::size_t kMaxRecapFieldChars = 5000;

// Saves the recap of its period (one per period) and returns it as read back.
// Refused before anything is written, in this order: the period's own error
// (core/goals/periods.h); "Rating must be from 1 to 5"; "Ratings apply to daily recaps";
// for a focus answer that is not empty, "Focus answer must be yes, partly or no" (daily)
// or "Focus answers apply to daily recaps" (weekly, monthly); "Recap fields are limited
// to 5000 characters" for any answer longer than that (characters, not bytes).
// `updated` is the clock's present moment. `written` stays as stored once the stored
// recap is closed (even when it has none), else becomes `today`; the record's own written,
// updated and legacy fields are ignored. A focus answer of none keeps the stored one.
// One statement, no transaction of its own. "Recap could not be read back" when the row
// is not found after the write.
Result<Recap> upsert_recap(Database& db, const Recap& recap, std::chrono::year_month_day today, const Clock& clock);

// Removes the recap of a period, in one transaction; for a day it also empties that date's
// journal notes and emotional state, so that no journal day stands in for the removed
// recap. A recap that was never saved is removed with success (the journal row is still
// emptied). Fails with the period's own error before anything is written, or with the
// database error after rolling back.
Status remove_recap(Database& db, std::string_view period, std::string_view period_key);

// The focus that the recap of a day follows up on.
struct PreviousFocus {
  std::string from;  // the period key of the daily recap that set it
  std::string text;  // its focus, trimmed
  bool operator==(const PreviousFocus&) const = default;
};

// The focus set by the latest daily recap of the days before `date` back to the trading
// day before it: the day before, or with weekends off the Friday before a Monday (Saturday
// and Sunday recaps in between still count). None when `date` is no date, when no daily
// recap falls in that window, or when the latest one's focus is blank (an earlier recap's
// focus does not stand in). Among recaps of one key, the later in the list counts.
std::optional<PreviousFocus> previous_focus(std::span<const Recap> recaps, std::string_view date,
                                            bool weekends_allowed);

// {"from", "text"}, or null.
boost::json::value previous_focus_json(const std::optional<PreviousFocus>& focus);

// The recap's went-well, improve, focus and notes answers, each trimmed, the empty ones
// left out, joined by line feeds; "" when none is left.
std::string recap_text(const Recap& recap);

// A short form of a text for lists and cards: its non-blank lines (a line's "\r" end
// dropped) joined by single line feeds; beyond 200 characters, the first 199 with white
// space trimmed from their end, then "…".
std::string recap_snippet(std::string_view text);

}  // namespace goals
}  // namespace quillmark::core
