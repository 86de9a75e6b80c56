/*
 * Reads the journal and strategies tables through Database::query_list, which is given a query and
 * a callback that turns a row into a struct. A column that cannot be read as text makes the
 * callback return that error in place of the struct. Strategies take a further step: two of their
 * columns hold JSON text and are decoded into string lists, one strictly and one leniently.
 */
#include "core/journal_rows.h"

#include <boost/json.hpp>

#include "core/sql.h"
#include "core/json.h"

namespace quillmark::core {

Result<std::vector<JournalRow>> load_journal_rows(Database& db) {
  return db.query_list("SELECT date,daily_notes,emotional_state FROM journal ORDER BY date",
                       [](const Statement& row) -> Result<JournalRow> {
                         JournalRow out;
                         // The indexes follow the order of the SELECT list, so a change to the
                         // query must be matched here.
                         for (auto [index, field] : {std::pair{0, &out.date}, std::pair{1, &out.daily_notes},
                                                     std::pair{2, &out.emotional_state}}) {
                           auto text = row.read_text(index);
                           if (!text) return fail(text.error());
                           *field = *text;
                         }
                         return out;
                       });
}


Result<std::vector<Strategy>> load_strategies(Database& db) {
  return db.query_list(
      "SELECT name,description,confluences,color,created,examples FROM strategies ORDER BY rowid",
      [](const Statement& row) -> Result<Strategy> {
        // These views own nothing; what is kept is copied or parsed into the Strategy before the
        // callback returns.
        std::string_view cells[6];
        for (int i = 0; i < 6; ++i) {
          auto text = row.read_text(i);
          if (!text) return fail(text.error());
          cells[i] = *text;
        }
        Strategy out;
        out.name = cells[0];
        out.description = cells[1];
        auto confluences = json::read_string_list_text(cells[2]);
        if (!confluences) return fail(CoreError::json(confluences.error()));
        out.confluences = std::move(*confluences);
        out.color = cells[3];
        out.created = cells[4];
        // Examples are a convenience; a damaged list must not hide the strategy.
        if (auto examples = json::read_string_list_text(cells[5])) out.examples = std::move(*examples);
        return out;
      });
}

}  // namespace quillmark::core
