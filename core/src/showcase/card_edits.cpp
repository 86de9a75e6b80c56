/*
 * Adding and updating follow one path: load what the change depends on, make every check, run one
 * statement, then read the row back to confirm it is there. A card's id is built from its trade
 * row or its day, so adding the same subject again meets the same row through ON CONFLICT, and the
 * update list of that statement decides what survives. Removal skips the loading and relies on the
 * number of changed rows instead.
 */
#include "core/showcase/card_edits.h"

#include <boost/json.hpp>

#include <algorithm>
#include <string>

#include "core/day_key.h"
#include "core/goals/periods.h"
#include "core/json.h"
#include "core/model.h"
#include "core/pnl.h"
#include "core/showcase/card_data.h"
#include "core/showcase/store.h"
#include "core/sql.h"
#include "core/text.h"

namespace quillmark::core::showcase {

namespace {

// The note as it is stored: at most the limit in characters, trimmed.
Result<std::string> checked_note(std::string_view note) {
  // The raw text is measured, before trimming: 499 characters followed by two spaces make 501 and
  // are refused, even though only 499 would be stored.
  if (text::char_count(note) > kCardNoteLimit)
    return invalid("Keep the note under " + std::to_string(kCardNoteLimit) + " characters");
  return std::string(text::trim(note));
}

// Keeps two outcomes of a read-back apart: a failed query passes on its own error, while a query
// that ran but found no row becomes `missing`, which the caller picks.
Status saved_or(Result<std::optional<ShowcaseCard>> card, CoreError missing) {
  if (!card) return fail(std::move(card.error()));
  if (!*card) return fail(std::move(missing));
  return {};
}

}  // namespace

Status add_trade_card(Database& db, std::int64_t row_index, std::string_view kind, const boost::json::value& settings,
                      std::optional<std::string_view> note, const Clock& clock) {
  auto trades = load_trades(db);
  if (!trades) return fail(std::move(trades.error()));
  auto trade = std::find_if(trades->begin(), trades->end(), [&](const Trade& t) { return t.row_index == row_index; });
  if (trade == trades->end()) return invalid("This trade no longer exists");
  if (kind == "lesson") {
    // The outcome can be absent; an absent one does not equal Loss, so a trade without an outcome
    // is refused as well.
    if (trade_outcome(*trade) != Outcome::Loss) return invalid("Only losing trades can be saved as a Lesson");
  } else if (kind != "trade") {
    return invalid("Choose a trade or a lesson card");
  }
  // The note is checked for both kinds, so an overlong one refuses a trade card too, but only a
  // lesson stores it. Adding a lesson's trade again as a trade card therefore blanks the note.
  auto checked = checked_note(note.value_or(""));
  if (!checked) return fail(std::move(checked.error()));
  const std::string stored_note = kind == "lesson" ? std::move(*checked) : std::string();

  const std::string id = "trade-" + std::to_string(row_index);
  auto existing = get_showcase_card(db, id);
  if (!existing) return fail(std::move(existing.error()));
  // A visible card of the trader's own keeps its place in the order; an automatic or
  // removed one moves to now.
  const bool keeps_place = *existing && !(*existing)->automatic && !(*existing)->removed;
  const std::string created = keeps_place ? (*existing)->created : rfc3339_utc(clock.now());

  // The update list leaves out pinned, style and reference, so an existing row keeps them. A
  // removed card comes back unpinned because remove_card has already cleared its pin.
  auto written = db.execute(
      "INSERT INTO showcase_cards(id,kind,style,reference,settings,note,pinned,auto,removed,created) "
      "VALUES (?1,?2,'',?3,?4,?5,0,0,0,?6)\n"
      "ON CONFLICT(id) DO UPDATE SET kind=excluded.kind,settings=excluded.settings,note=excluded.note,auto=0,"
      "removed=0,created=excluded.created",
      id, kind, std::to_string(row_index), json::to_string(settings), stored_note, created);
  if (!written) return fail(std::move(written.error()));
  return saved_or(get_showcase_card(db, id), card_not_saved_error());
}

Status add_day_card(Database& db, std::string_view date, const Clock& clock) {
  // Reading the date as a daily period turns away text that is no day, and writing the span's
  // start back gives the one spelling that the comparison, the id and the reference share.
  auto span = goals::period_span("daily", date);
  if (!span) return fail(std::move(span.error()));
  const std::string day = date_text(span->start);
  auto trades = load_trades(db);
  if (!trades) return fail(std::move(trades.error()));
  if (std::none_of(trades->begin(), trades->end(), [&](const Trade& t) { return trade_day_key(t) == day; }))
    return invalid("This day has no trades to put on a card");

  const std::string id = "daily-results-" + day;
  // On a conflict only the two flags change; the settings, empty note and time bound here reach
  // the table for a new row only.
  auto written = db.execute(
      "INSERT INTO showcase_cards(id,kind,style,reference,settings,note,pinned,auto,removed,created) "
      "VALUES (?1,'daily','results',?2,?3,'',0,0,0,?4)\n"
      "ON CONFLICT(id) DO UPDATE SET auto=0,removed=0",
      id, day, std::string_view(R"({"hideMoney":false})"), rfc3339_utc(clock.now()));
  if (!written) return fail(std::move(written.error()));
  return saved_or(get_showcase_card(db, id), card_not_saved_error());
}

Status update_card(Database& db, std::string_view id, std::optional<bool> pinned, std::optional<std::string_view> note,
                   const boost::json::value* settings) {
  auto card = get_showcase_card(db, id);
  if (!card) return fail(std::move(card.error()));
  // A removed card counts as missing here, so it has to be added again before it can be edited.
  if (!*card || (*card)->removed) return fail(card_missing_error());
  std::string stored_note = (*card)->note;
  if (note) {
    auto checked = checked_note(*note);
    if (!checked) return fail(std::move(checked.error()));
    stored_note = std::move(*checked);
  }
  // Values not given are filled in from the loaded card, so one fixed statement can write all
  // three columns.
  const bool stored_pin = pinned.value_or((*card)->pinned);
  const std::string stored_settings = json::to_string(settings ? *settings : (*card)->settings);

  auto written = db.execute("UPDATE showcase_cards SET pinned=?2,note=?3,settings=?4 WHERE id=?1", id,
                            std::int64_t{stored_pin}, stored_note, stored_settings);
  if (!written) return fail(std::move(written.error()));
  return saved_or(get_showcase_card(db, id), card_missing_error());
}

Status remove_card(Database& db, std::string_view id) {
  // SQLite counts a matched row as changed even when its values stay the same, so a second removal
  // still reports one row, and zero means that no card has this id.
  auto changed = db.execute("UPDATE showcase_cards SET removed=1,pinned=0 WHERE id=?1", id);
  if (!changed) return fail(std::move(changed.error()));
  if (*changed == 0) return fail(card_missing_error());
  return {};
}

}  // namespace quillmark::core::showcase
