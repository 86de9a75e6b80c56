// Recaps as stored: the trader's written review of one period (a day, an ISO week or a
// month), one row per period in the recaps table, and the days of the journal table that
// stand in for a daily recap never written as one (legacy recaps, from before recaps were
// kept). This module owns the Recap record and reading it; saving and removing recaps
// build on the same record.
//
// Texts are stored and returned as written; nothing here trims or validates them except
// where a comment says so. Every loader runs on the caller's connection; the caller holds
// the state lock. Database failures come back unchanged (Database kind).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"

namespace quillmark::core {

class Database;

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
  std::optional<std::string> focus_check{};    // "yes", "partly" or "no"; never the empty text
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

}  // namespace goals
}  // namespace quillmark::core
