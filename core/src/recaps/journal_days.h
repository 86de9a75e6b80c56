// Journal days: the one list of days the journal reads, merged from the journal table (a
// day's notes and emotional state) and the daily recaps. A day's notes come from its daily
// recap whenever one is stored, even an empty one; its emotional state only ever comes from
// the journal row. Weekly and monthly recaps never reach the journal.
#pragma once

#include <span>
#include <vector>

#include "core/error.h"
#include "core/goals/recaps.h"
#include "core/journal_rows.h"

namespace quillmark::core {

class Database;

namespace journal {

// One day per distinct date, ascending by date text (byte order): every journal row as
// stored (both texts empty included), its notes replaced by those of a daily recap of the
// same key, and a day with empty emotional state for each daily recap without a row.
// Nothing is trimmed or validated. Pure; `recaps` in any order (a later daily recap of a key
// wins).
std::vector<JournalEntry> merge_journal_days(std::vector<JournalRow> rows, std::span<const goals::Recap> recaps);

// merge_journal_days of load_journal_rows and load_recap_rows. Read only. Either read's
// database error is returned and no list.
Result<std::vector<JournalEntry>> load_journal_days(Database& db);

}  // namespace journal
}  // namespace quillmark::core
