/*
 * Picks where a day's notes belong by first reading the day's daily recap, then writing. With a
 * recap, its row is updated before the journal row; without one, a single journal upsert takes
 * both texts. The lookup and the writes share one transaction, so the branch chosen still matches
 * the stored data when the writes run. Every error returns before the commit at the end.
 */
#include "core/journal/daily_notes.h"

#include <optional>
#include <string>

#include "core/sql.h"
#include "core/text.h"
#include "core/wall_clock.h"

namespace quillmark::core::journal {

Status save_daily_notes(Database& db, std::string_view date_key, std::string_view notes,
                        std::string_view emotional_state, const Clock& clock) {
  if (!parse_date(date_key)) return invalid("A valid local YYYY-MM-DD date is required");
  const TimePoint now = clock.now();

  auto tx = Transaction::begin(db);
  if (!tx) return fail(std::move(tx.error()));
  // Per daily recap of the day (at most one): whether nothing was written, rated or
  // answered in it yet.
  auto untouched = db.query_list(
      "SELECT rating,went_well,improve,focus,notes,written FROM recaps WHERE period='daily' AND period_key=?1",
      [](const Statement& row) -> Result<bool> {
        std::string_view answers[4];
        // The SELECT puts the rating in column 0, the four answers in 1 to 4 and the written date
        // in 5. Changing its order means changing these indexes.
        for (int i = 0; i < 4; ++i) {
          auto text = row.read_text(i + 1);
          if (!text) return fail(std::move(text.error()));
          answers[i] = *text;
        }
        // Only the notes are trimmed: notes of spaces still count as untouched, but a single space
        // in another answer does not.
        return row.column_is_null(5) && row.column_is_null(0) && answers[0].empty() && answers[1].empty() &&
               answers[2].empty() && text::trim(answers[3]).empty();
      },
      date_key);
  if (!untouched) return fail(std::move(untouched.error()));

  Result<std::int64_t> written;
  if (!untouched->empty()) {
    // The recap first gets content now: that is the day it was written.
    std::optional<std::string> first_written;
    // Left unset, this binds as NULL and COALESCE keeps the stored written date.
    if (untouched->front() && !notes.empty()) first_written = local_date(now);
    written = db.execute(
        "UPDATE recaps SET notes=?2,updated=?3,written=COALESCE(?4,written) WHERE period='daily' AND period_key=?1",
        date_key, notes, rfc3339_utc(now), first_written);
    if (written)
      written = db.execute(
          "INSERT INTO journal(date,daily_notes,emotional_state) VALUES (?1,'',?2) "
          "ON CONFLICT(date) DO UPDATE SET emotional_state=excluded.emotional_state",
          date_key, emotional_state);
  } else {
    written = db.execute(
        "INSERT INTO journal(date,daily_notes,emotional_state) VALUES (?1,?2,?3) "
        "ON CONFLICT(date) DO UPDATE SET daily_notes=excluded.daily_notes,emotional_state=excluded.emotional_state",
        date_key, notes, emotional_state);
  }
  if (!written) return fail(std::move(written.error()));
  return tx->commit();
}

}  // namespace quillmark::core::journal
