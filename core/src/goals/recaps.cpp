#include "core/goals/recaps.h"

#include <set>
#include <string_view>

#include "core/journal_rows.h"
#include "core/sql.h"
#include "core/text.h"
#include "core/wall_clock.h"

namespace quillmark::core::goals {

namespace {

bool blank(std::string_view s) { return text::trim(s).empty(); }

Result<std::optional<std::string>> read_optional_text(const Statement& row, int index) {
  if (row.column_is_null(index)) return std::optional<std::string>();
  auto text = row.read_text(index);
  if (!text) return fail(std::move(text.error()));
  return std::optional<std::string>(std::string(*text));
}

Result<Recap> read_recap(const Statement& row) {
  Recap r;
  for (auto [index, field] : {std::pair{0, &r.period}, std::pair{1, &r.period_key}, std::pair{3, &r.went_well},
                              std::pair{4, &r.improve}, std::pair{5, &r.focus}, std::pair{6, &r.notes},
                              std::pair{7, &r.updated}}) {
    auto text = row.read_text(index);
    if (!text) return fail(std::move(text.error()));
    *field = *text;
  }
  if (!row.column_is_null(2)) {
    auto rating = row.read_int64(2);
    if (!rating) return fail(std::move(rating.error()));
    r.rating = *rating;
  }
  auto written = read_optional_text(row, 8);
  if (!written) return fail(std::move(written.error()));
  r.written = std::move(*written);
  auto focus_check = read_optional_text(row, 9);
  if (!focus_check) return fail(std::move(focus_check.error()));
  if (*focus_check && !(*focus_check)->empty()) r.focus_check = std::move(*focus_check);
  return r;
}

}  // namespace

bool Recap::is_closed() const {
  return rating.has_value() || !blank(went_well) || !blank(improve) || !blank(focus) || !blank(notes) ||
         written.has_value();
}

Result<std::vector<Recap>> load_recap_rows(Database& db) {
  return db.query_list(
      "SELECT period,period_key,rating,went_well,improve,focus,notes,updated,written,focus_check FROM recaps "
      "ORDER BY period,period_key",
      read_recap);
}

Result<std::vector<Recap>> load_recaps(Database& db) {
  auto recaps = load_recap_rows(db);
  if (!recaps) return fail(std::move(recaps.error()));
  auto rows = load_journal_rows(db);
  if (!rows) return fail(std::move(rows.error()));
  std::set<std::string_view> daily_keys;
  for (const Recap& r : *recaps)
    if (r.period == "daily") daily_keys.insert(r.period_key);
  std::vector<Recap> legacy;
  for (JournalRow& row : *rows) {
    if (daily_keys.contains(row.date) || !parse_date(row.date)) continue;
    if (blank(row.daily_notes) && blank(row.emotional_state)) continue;
    Recap r;
    r.period = "daily";
    r.period_key = std::move(row.date);
    r.notes = std::move(row.daily_notes);
    r.legacy = true;
    r.legacy_emotional_state = std::move(row.emotional_state);
    legacy.push_back(std::move(r));
  }
  // daily_keys views the stored recaps and is done with before the list grows.
  recaps->insert(recaps->end(), std::make_move_iterator(legacy.begin()), std::make_move_iterator(legacy.end()));
  return recaps;
}

}  // namespace quillmark::core::goals
