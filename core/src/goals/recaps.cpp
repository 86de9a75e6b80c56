/*
 * Reads, saves and removes the reviews of single periods and derives short texts from them.
 * Loading merges the stored rows with recaps made from journal days that have no stored daily one.
 * Saving validates first, looks up the stored row to settle the written date, upserts, and returns
 * what the database then holds. Removing a day also empties its journal texts, because loading
 * would otherwise make a recap from them again.
 */
#include "core/goals/recaps.h"

#include <boost/json.hpp>
#include <fmt/format.h>

#include <set>
#include <string_view>

#include "core/goals/periods.h"
#include "core/goals/stored_text.h"
#include "core/journal_rows.h"
#include "core/json.h"
#include "core/sql.h"
#include "core/clock.h"
#include "core/text.h"
#include "core/wall_clock.h"

namespace quillmark::core::goals {

namespace {

bool blank(std::string_view s) { return text::trim(s).empty(); }

// The fields of the page's recap, in the order of its JSON form.
constexpr std::string_view kRecapFields[] = {"period",  "periodKey",  "rating",  "wentWell",
                                             "improve", "focus",      "notes",   "focusCheck",
                                             "updated", "written",    "legacy",  "legacyEmotionalState"};
// An index into the list above is also a case number in value() and text_slot(), so a field
// inserted in the middle shifts the cases in both.
constexpr std::size_t kRecapFieldCount = std::size(kRecapFields);

// key() or element() picks the index of a field and value() stores what follows under it. A field
// that never arrives keeps the default it has in Recap.
class RecapVisitor final : public json::RecordVisitor {
 public:
  Verdict scalar(const boost::json::value& v) override { return json::invalid_type(v, "struct Recap"); }
  std::expected<json::Take, std::string> key(std::string_view k) override {
    in_object_ = true;
    for (std::size_t i = 0; i < kRecapFieldCount; ++i)
      if (kRecapFields[i] == k) {
        field_ = i;
        return json::Take::whole();
      }
    return json::Take::skip();
  }
  std::expected<json::Take, std::string> element() override {
    field_ = position_++;
    return field_ < kRecapFieldCount ? json::Take::whole() : json::Take::skip();
  }
  Verdict value(const boost::json::value& v) override {
    switch (field_) {
      case 2: return read_rating(v);
      case 7: return read_optional_text(v, recap.focus_check);
      case 9: return read_optional_text(v, recap.written);
      case 10: {
        auto flag = json::read_bool(v);
        if (!flag) return std::move(flag.error());
        recap.legacy = *flag;
        return std::nullopt;
      }
      // Indexes 0, 1, 3 to 6, 8 and 11 are required to be strings when present; text_slot() gives
      // the member for each.
      default: {
        auto s = json::read_string(v);
        if (!s) return std::move(s.error());
        *text_slot() = std::move(*s);
        return std::nullopt;
      }
    }
  }
  Verdict end(std::size_t count) override {
    // An array may stop early but not run past the twelve fields; surplus keys of an object were
    // already skipped.
    if (!in_object_ && count > kRecapFieldCount) return json::too_many_elements(count);
    return std::nullopt;
  }

  Recap recap;

 private:
  // Reached only from the default case of value(), so the default here stands for index 11 alone.
  std::string* text_slot() {
    switch (field_) {
      case 0: return &recap.period;
      case 1: return &recap.period_key;
      case 3: return &recap.went_well;
      case 4: return &recap.improve;
      case 5: return &recap.focus;
      case 6: return &recap.notes;
      case 8: return &recap.updated;
      default: return &recap.legacy_emotional_state;
    }
  }
  // A byte-sized whole number; the range 1 to 5 is the save's to check.
  Verdict read_rating(const boost::json::value& v) {
    if (v.is_null()) {
      recap.rating.reset();
      return std::nullopt;
    }
    if (v.is_int64() || v.is_uint64()) {
      // The unsigned test must come first, since get_int64() throws on a value of that kind. The
      // parser uses it just for numbers above the signed range, which cannot fit anyway. So 300 is
      // an invalid value, while 3.0, a double, ends below as an invalid type.
      if (v.is_uint64() || v.get_int64() < 0 || v.get_int64() > 255) return json::invalid_value(v, "u8");
      recap.rating = v.get_int64();
      return std::nullopt;
    }
    return json::invalid_type(v, "u8");
  }

  std::size_t field_ = 0;
  std::size_t position_ = 0;
  bool in_object_ = false;
};

// Reads by column number in the order of kRecapColumns, which is not the order of the JSON form:
// focus_check is last here. The legacy members keep their defaults.
Result<Recap> read_recap(const Statement& row) {
  Recap r;
  for (auto [index, field] : {std::pair{0, &r.period}, std::pair{1, &r.period_key}, std::pair{3, &r.went_well},
                              std::pair{4, &r.improve}, std::pair{5, &r.focus}, std::pair{6, &r.notes},
                              std::pair{7, &r.updated}}) {
    auto text = row.read_text(index);
    if (!text) return fail(std::move(text.error()));
    *field = *text;
  }
  // A NULL rating stays none, so that it cannot be taken for a number.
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
  // The insert in upsert_recap stores '' for a missing answer; here that text becomes none again.
  if (*focus_check && !(*focus_check)->empty()) r.focus_check = std::move(*focus_check);
  return r;
}

// The column order is a contract with read_recap. The space at the end is needed because callers
// append WHERE or ORDER BY directly.
constexpr const char* kRecapColumns =
    "SELECT period,period_key,rating,went_well,improve,focus,notes,updated,written,focus_check FROM recaps ";

// The stored recap of one period, if any.
Result<std::optional<Recap>> load_stored_recap(Database& db, std::string_view period, std::string_view key) {
  // The upsert's conflict target requires period and period_key to be unique together, so at most
  // one row comes back.
  auto rows = db.query_list(std::string(kRecapColumns) + "WHERE period=?1 AND period_key=?2", read_recap, period, key);
  if (!rows) return fail(std::move(rows.error()));
  if (rows->empty()) return std::optional<Recap>();
  return std::optional<Recap>(std::move(rows->front()));
}

// The order of the checks decides which message is given: a weekly recap rated 9 is told about the
// range, one rated 4 that ratings are for daily recaps.
Status check_recap(const Recap& recap) {
  auto span = period_span(recap.period, recap.period_key);
  if (!span) return fail(std::move(span.error()));
  const bool daily = recap.period == "daily";
  if (recap.rating) {
    if (*recap.rating < 1 || *recap.rating > 5) return fail(CoreError::validation("Rating must be from 1 to 5"));
    if (!daily) return fail(CoreError::validation("Ratings apply to daily recaps"));
  }
  // An empty answer passes for every kind, because it is the request to clear the stored one.
  if (recap.focus_check && !recap.focus_check->empty()) {
    if (!daily) return fail(CoreError::validation("Focus answers apply to daily recaps"));
    const std::string& a = *recap.focus_check;
    if (a != "yes" && a != "partly" && a != "no")
      return fail(CoreError::validation("Focus answer must be yes, partly or no"));
  }
  for (const std::string* answer : {&recap.went_well, &recap.improve, &recap.focus, &recap.notes})
    if (text::char_count(*answer) > kMaxRecapFieldChars)
      return fail(CoreError::validation(fmt::format("Recap fields are limited to {} characters", kMaxRecapFieldChars)));
  return {};
}

}  // namespace

// A focus answer or a legacy emotional state does not count by itself. A written date does, even
// when every answer is blank.
bool Recap::is_closed() const {
  return rating.has_value() || !blank(went_well) || !blank(improve) || !blank(focus) || !blank(notes) ||
         written.has_value();
}

Result<std::vector<Recap>> load_recap_rows(Database& db) {
  return db.query_list(std::string(kRecapColumns) + "ORDER BY period,period_key", read_recap);
}

Result<std::vector<Recap>> load_recaps(Database& db) {
  auto recaps = load_recap_rows(db);
  if (!recaps) return fail(std::move(recaps.error()));
  auto rows = load_journal_rows(db);
  if (!rows) return fail(std::move(rows.error()));
  // Holds views into the strings of the loaded recaps, so those must not move while the set is in
  // use.
  std::set<std::string_view> daily_keys;
  for (const Recap& r : *recaps)
    if (r.period == "daily") daily_keys.insert(r.period_key);
  std::vector<Recap> legacy;
  for (JournalRow& row : *rows) {
    // A stored daily recap hides the journal day even if its own answers are blank. Both tests
    // need the date, which is moved out further down.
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

std::expected<Recap, std::string> read_recap_record(const boost::json::value& v, const json::RepeatedKeys* repeated) {
  RecapVisitor visitor;
  if (auto e = json::read_record(v, visitor, repeated)) return std::unexpected(std::move(*e));
  return std::move(visitor.recap);
}

boost::json::object recap_to_json(const Recap& recap) {
  namespace bj = boost::json;
  bj::object o;
  o["period"] = recap.period;
  o["periodKey"] = recap.period_key;
  // Both branches are wrapped in a JSON value because the conditional operator needs a common
  // type, and an integer and nullptr have none.
  o["rating"] = recap.rating ? bj::value(*recap.rating) : bj::value(nullptr);
  o["wentWell"] = recap.went_well;
  o["improve"] = recap.improve;
  o["focus"] = recap.focus;
  o["notes"] = recap.notes;
  o["focusCheck"] = recap.focus_check && !recap.focus_check->empty() ? bj::value(*recap.focus_check)
                                                                     : bj::value(nullptr);
  o["updated"] = recap.updated;
  o["written"] = recap.written ? bj::value(*recap.written) : bj::value(nullptr);
  o["legacy"] = recap.legacy;
  o["legacyEmotionalState"] = recap.legacy_emotional_state;
  return o;
}

// Validation comes before any database access, so a refused recap leaves the stored row as it was.
Result<Recap> upsert_recap(Database& db, const Recap& recap, std::chrono::year_month_day today, const Clock& clock) {
  if (auto checked = check_recap(recap); !checked) return fail(std::move(checked.error()));
  const std::string updated = rfc3339_utc(clock.now());
  // Must be read before the write, which replaces the date it supplies. A recap first written on
  // 2024-03-04 and saved again on 2024-03-09 keeps 2024-03-04; a closed one without a date stays
  // without; one that is new or not closed gets today.
  auto stored = load_stored_recap(db, recap.period, recap.period_key);
  if (!stored) return fail(std::move(stored.error()));
  // A recap once closed keeps the day it was first written, so lateness stays as it was.
  const std::optional<std::string> written =
      *stored && (*stored)->is_closed() ? (*stored)->written : std::optional<std::string>(format_date(today));
  // The focus answer is bound once and used twice. On insert, NULL becomes ''. On update, NULL
  // keeps the stored answer and '' overwrites it. The update cannot use excluded.focus_check,
  // because there NULL has already been turned into '' and would erase the answer.
  auto saved = db.execute(
      "INSERT INTO recaps(period,period_key,rating,went_well,improve,focus,notes,updated,written,focus_check)\n"
      "  VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,COALESCE(?10,''))\n"
      "  ON CONFLICT(period,period_key) DO UPDATE SET rating=excluded.rating,went_well=excluded.went_well,\n"
      "  improve=excluded.improve,focus=excluded.focus,notes=excluded.notes,updated=excluded.updated,\n"
      "  written=excluded.written,focus_check=COALESCE(?10,recaps.focus_check)",
      recap.period, recap.period_key, recap.rating, recap.went_well, recap.improve, recap.focus, recap.notes, updated,
      written, recap.focus_check);
  if (!saved) return fail(std::move(saved.error()));
  // The caller's record may lack the focus answer that was kept and does not hold the new dates,
  // so the result is taken from the table.
  auto read_back = load_stored_recap(db, recap.period, recap.period_key);
  if (!read_back) return fail(std::move(read_back.error()));
  if (!*read_back) return fail(CoreError::validation("Recap could not be read back"));
  return std::move(**read_back);
}

Status remove_recap(Database& db, std::string_view period, std::string_view period_key) {
  auto span = period_span(period, period_key);
  if (!span) return fail(std::move(span.error()));
  // Both statements must take effect together: with the recap deleted but the journal texts left,
  // the day would come back as a legacy recap. An early return below leaves the transaction
  // uncommitted.
  auto tx = Transaction::begin(db);
  if (!tx) return fail(std::move(tx.error()));
  // Deleting no row is not an error, so a day known only from the journal goes on to the update
  // below.
  auto removed = db.execute("DELETE FROM recaps WHERE period=?1 AND period_key=?2", period, period_key);
  if (!removed) return fail(std::move(removed.error()));
  if (period == "daily") {
    auto cleared = db.execute("UPDATE journal SET daily_notes='',emotional_state='' WHERE date=?1", period_key);
    if (!cleared) return fail(std::move(cleared.error()));
  }
  return tx->commit();
}

std::optional<PreviousFocus> previous_focus(std::span<const Recap> recaps, std::string_view date,
                                            bool weekends_allowed) {
  auto day = parse_date(date);
  if (!day) return std::nullopt;
  // With weekends off, Monday 2024-05-13 steps back over the 12th and 11th to Friday the 10th, and
  // the window covers all three days. With weekends allowed it is the 12th alone.
  auto earliest = add_days(*day, -1);
  if (!weekends_allowed)
    while (is_weekend(earliest)) earliest = add_days(earliest, -1);
  const std::string from = format_date(earliest);
  const Recap* latest = nullptr;
  for (const Recap& r : recaps) {
    // Keys written as YYYY-MM-DD sort as text in date order, so no key is parsed here.
    if (r.period != "daily" || r.period_key < from || r.period_key >= date) continue;
    // Keeps the greatest key seen, so the list need not be sorted; the equal case lets a later
    // entry replace an earlier one.
    if (!latest || r.period_key >= latest->period_key) latest = &r;
  }
  if (!latest || text::trim(latest->focus).empty()) return std::nullopt;
  return PreviousFocus{latest->period_key, std::string(text::trim(latest->focus))};
}

boost::json::value previous_focus_json(const std::optional<PreviousFocus>& focus) {
  if (!focus) return nullptr;
  return boost::json::object{{"from", focus->from}, {"text", focus->text}};
}

// The separator is added only before a further answer, so "a", "" and " b " give "a" and "b" on
// two lines with no empty one between.
std::string recap_text(const Recap& recap) {
  std::string out;
  for (const std::string* answer : {&recap.went_well, &recap.improve, &recap.focus, &recap.notes}) {
    std::string_view trimmed = text::trim(*answer);
    if (trimmed.empty()) continue;
    if (!out.empty()) out += '\n';
    out += trimmed;
  }
  return out;
}

std::string recap_snippet(std::string_view text) {
  std::string joined;
  while (!text.empty()) {
    // Without a further line feed, end is npos: the line takes all that is left and the text
    // becomes empty, which ends the loop.
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (blank(line)) continue;
    if (!joined.empty()) joined += '\n';
    joined += line;
  }
  constexpr std::size_t kSnippetChars = 200;
  if (text::char_count(joined) <= kSnippetChars) return joined;
  // One character is kept free for the ellipsis: 250 characters become 199 plus one, or fewer when
  // the cut leaves white space at the end. Counting characters instead of bytes keeps a multi-byte
  // one whole.
  std::string snippet(text::trim_end(text::char_prefix(joined, kSnippetChars - 1)));
  snippet += "\u2026";
  return snippet;
}

}  // namespace quillmark::core::goals
