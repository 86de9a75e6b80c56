/*
 * Merges journal rows and daily recaps through a map keyed by date text, which leaves one entry
 * per date and sorts the result. Rows go in first so that recap notes overwrite theirs; loading
 * finishes both reads before merging and stops at the first error.
 */
#include "core/recaps/journal_days.h"

#include <map>
#include <string>

namespace quillmark::core::journal {

std::vector<JournalEntry> merge_journal_days(std::vector<JournalRow> rows, std::span<const goals::Recap> recaps) {
  std::map<std::string, JournalEntry, std::less<>> days;
  for (JournalRow& row : rows) {
    // Copied before the row is moved from, since its date goes with it.
    std::string key = row.date;
    days.insert_or_assign(std::move(key), std::move(row));
  }
  for (const goals::Recap& r : recaps) {
    if (r.period != "daily") continue;
    auto it = days.find(r.period_key);
    if (it == days.end()) it = days.emplace(r.period_key, JournalEntry{r.period_key, "", ""}).first;
    it->second.daily_notes = r.notes;
  }
  std::vector<JournalEntry> out;
  out.reserve(days.size());
  for (auto& [date, day] : days) out.push_back(std::move(day));
  return out;
}

Result<std::vector<JournalEntry>> load_journal_days(Database& db) {
  auto rows = load_journal_rows(db);
  if (!rows) return fail(std::move(rows.error()));
  auto recaps = goals::load_recap_rows(db);
  if (!recaps) return fail(std::move(recaps.error()));
  return merge_journal_days(std::move(*rows), *recaps);
}

}  // namespace quillmark::core::journal
