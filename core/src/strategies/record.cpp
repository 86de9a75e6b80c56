/*
 * Saves, deletes and lists strategy records, finding stored rows by the lower-cased, trimmed name.
 * A save settles the examples and checks the input first, then in one transaction deletes the old
 * row, inserts the new one under the same rowid and moves the trades if the name changed.
 * Confluences and examples are each stored as the text of a JSON array in one column.
 */
#include "core/strategies/record.h"

#include <algorithm>

#include "core/json.h"
#include "core/sql.h"
#include "core/text.h"

namespace quillmark::core::strategies {

namespace {

constexpr std::size_t kMaxDescription = 2000;
constexpr std::size_t kMaxExamples = 6;

std::string list_text(const std::vector<std::string>& list) {
  std::string out;
  json::Writer w(out);
  w.begin_array();
  for (const auto& item : list) w.string(item);
  w.end_array();
  return out;
}

// The examples worth pinning: not blank, each exact text once, in the order sent.
std::vector<std::string> kept_examples(const std::vector<std::string>& examples) {
  std::vector<std::string> out;
  for (const auto& e : examples) {
    if (text::trim(e).empty()) continue;
    // The first copy of a text keeps its place; the linear search also runs over kept entries
    // only, so blanks never enter it.
    if (std::find(out.begin(), out.end(), e) == out.end()) out.push_back(e);
  }
  return out;
}

struct StoredRow {
  std::string name;
  std::string created;
  std::int64_t rowid = 0;
};

}  // namespace

std::string strategy_lookup_name(std::string_view name) { return text::to_lower(text::trim(name)); }

Status store_strategy(Database& db, const StrategyEdit& edit, const Clock& clock) {
  const std::string key = strategy_lookup_name(edit.original_name ? *edit.original_name : edit.name);
  auto stored = load_strategies(db);
  if (!stored) return fail(stored.error());
  auto previous = std::find_if(stored->begin(), stored->end(),
                               [&](const Strategy& s) { return strategy_lookup_name(s.name) == key; });

  // An edit without examples takes over the stored ones here, because the old row is deleted below
  // and its examples would go with it. A strategy with no stored record starts with none.
  std::vector<std::string> examples;
  if (edit.examples) {
    examples = *edit.examples;
  } else if (previous != stored->end()) {
    examples = previous->examples;
  }

  const std::string name(text::trim(edit.name));
  if (name.empty()) return invalid("Name required");
  const std::string description(text::trim(edit.description));
  // The limit applies to the trimmed text, so surrounding white space does not count towards it.
  if (text::char_count(description) > kMaxDescription)
    return invalid("A strategy description can be up to " + std::to_string(kMaxDescription) + " characters");
  examples = kept_examples(examples);
  // Counted after blanks and repeats are dropped: seven sent examples with one exact repeat leave
  // six and pass.
  if (examples.size() > kMaxExamples) return invalid("Pin up to " + std::to_string(kMaxExamples) + " examples");

  // The delete, the insert and the update of the trades stand or fall together: each early return
  // below skips the commit.
  auto tx = Transaction::begin(db);
  if (!tx) return fail(tx.error());
  const std::string lookup = strategy_lookup_name(name);
  // Searched by the original name when there is one, since a renamed strategy is still stored
  // under its old lookup name. Without one, saving a name that already exists replaces that
  // record.
  auto found = db.query_list(
      "SELECT name,created,rowid FROM strategies WHERE lookup_name=?1",
      [](const Statement& row) {
        return StoredRow{std::string(row.column_text(0)), std::string(row.column_text(1)), row.column_int64(2)};
      },
      edit.original_name ? strategy_lookup_name(*edit.original_name) : lookup);
  if (!found) return fail(found.error());

  // An edited record is written again under the same rowid, so it keeps its place.
  std::optional<std::int64_t> rowid;
  std::string created;
  if (!found->empty()) {
    const StoredRow& row = found->front();
    // The old row must go before the insert, which reuses its rowid and may reuse its name.
    if (auto r = db.execute("DELETE FROM strategies WHERE name=?1", row.name); !r) return fail(r.error());
    rowid = row.rowid;
    created = row.created;
  } else {
    created = rfc3339_utc(clock.now());
  }
  // When no record was found rowid is empty, and SQLite assigns a new one for a NULL rowid.
  auto inserted = db.execute(
      "INSERT INTO strategies(rowid,name,lookup_name,description,confluences,color,created,examples) "
      "VALUES (?1,?2,?3,?4,?5,?6,?7,?8)",
      rowid, name, lookup, description, list_text(edit.confluences), edit.color, created, list_text(examples));
  if (!inserted) return fail(inserted.error());

  if (edit.original_name) {
    // Trades name their strategy by text; SQL's trim takes spaces only, as trades were
    // always matched.
    const std::string_view original = text::trim(*edit.original_name);
    // Compared byte for byte, not by lookup name: changing "breakout" to "Breakout" keeps the same
    // lookup name but still moves the trades, whose setups are matched by exact bytes.
    if (original != name) {
      auto moved = db.execute("UPDATE trades SET setup=?1 WHERE trim(setup)=?2", name, original);
      if (!moved) return fail(moved.error());
    }
  }
  return tx->commit();
}

Status delete_strategy(Database& db, std::string_view name) {
  auto deleted = db.execute("DELETE FROM strategies WHERE lookup_name=?1", strategy_lookup_name(name));
  if (!deleted) return fail(deleted.error());
  return {};
}

void write_strategies(json::Writer& out, const std::vector<Strategy>& strategies) {
  out.begin_array();
  for (const auto& s : strategies) {
    out.begin_object();
    out.key("name").string(s.name);
    out.key("description").string(s.description);
    out.key("confluences").begin_array();
    for (const auto& c : s.confluences) out.string(c);
    out.end_array();
    out.key("color").string(s.color);
    out.key("created").string(s.created);
    out.key("examples").begin_array();
    for (const auto& e : s.examples) out.string(e);
    out.end_array();
    out.end_object();
  }
  out.end_array();
}

}  // namespace quillmark::core::strategies
