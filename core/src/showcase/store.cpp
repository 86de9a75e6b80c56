/*
 * Reads the showcase tables into structs and writes unlock flags and XP events back. Each select
 * pairs a column list with a row reader that picks columns by position, and an error from a column
 * ends the read. The writes run inside a Transaction and return before the commit when a step
 * fails, so a batch takes effect as a whole or not at all. Errors are passed up as results by
 * moving them along.
 */
#include "core/showcase/store.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "core/json.h"
#include "core/sql.h"

namespace quillmark::core::showcase {

namespace {

// read_card picks these columns by index, so a change of order or a new column in the middle must
// be made there too.
constexpr std::string_view kCardColumns = "id,kind,style,reference,settings,note,pinned,auto,removed,created";
// The same holds for read_xp_event, where xp is index 2 and the only integer.
constexpr std::string_view kXpColumns = "key,kind,xp,date,label,reference";

Status read_text_into(const Statement& row, int index, std::string& out) {
  auto text = row.read_text(index);
  if (!text) return fail(std::move(text.error()));
  // Copies the text, so the field does not depend on the statement's current row.
  out.assign(*text);
  return {};
}

Status read_flag_into(const Statement& row, int index, bool& out) {
  auto value = row.read_int64(index);
  if (!value) return fail(std::move(value.error()));
  // Any integer other than 0 reads as true.
  out = *value != 0;
  return {};
}

Result<ShowcaseCard> read_card(const Statement& row) {
  ShowcaseCard card;
  std::string settings;
  // Column 4 goes into a local string first, because the settings still have to be parsed.
  for (auto [index, field] : {std::pair{0, &card.id}, std::pair{1, &card.kind}, std::pair{2, &card.style},
                              std::pair{3, &card.reference}, std::pair{4, &settings}, std::pair{5, &card.note},
                              std::pair{9, &card.created}}) {
    if (auto s = read_text_into(row, index, *field); !s) return fail(std::move(s.error()));
  }
  for (auto [index, field] : {std::pair{6, &card.pinned}, std::pair{7, &card.automatic}, std::pair{8, &card.removed}}) {
    if (auto s = read_flag_into(row, index, *field); !s) return fail(std::move(s.error()));
  }
  // Settings that no longer read as JSON must not hide the card: they read as null.
  if (auto parsed = json::parse(settings)) card.settings = std::move(*parsed);
  return card;
}

Result<XpEvent> read_xp_event(const Statement& row) {
  XpEvent e;
  for (auto [index, field] : {std::pair{0, &e.key}, std::pair{1, &e.kind}, std::pair{3, &e.date},
                              std::pair{4, &e.label}, std::pair{5, &e.reference}}) {
    if (auto s = read_text_into(row, index, *field); !s) return fail(std::move(s.error()));
  }
  auto xp = row.read_int64(2);
  if (!xp) return fail(std::move(xp.error()));
  e.xp = *xp;
  return e;
}

Result<AchievementUnlock> read_unlock(const Statement& row) {
  AchievementUnlock u;
  // The indexes follow the column order written out in list_achievement_unlocks.
  if (auto s = read_text_into(row, 0, u.id); !s) return fail(std::move(s.error()));
  if (auto s = read_text_into(row, 1, u.unlocked); !s) return fail(std::move(s.error()));
  if (auto s = read_flag_into(row, 2, u.seen); !s) return fail(std::move(s.error()));
  return u;
}

// Nothing is put between the two parts, so rest must begin with a space.
std::string select_from(std::string_view columns, std::string_view rest) {
  std::string sql = "SELECT ";
  sql += columns;
  sql += rest;
  return sql;
}

}  // namespace

Result<std::vector<ShowcaseCard>> list_showcase_cards(Database& db) {
  // One sync gives all its new cards the same created time, so the id is needed to keep their
  // order fixed.
  static const std::string sql = select_from(kCardColumns, " FROM showcase_cards ORDER BY created, id");
  return db.query_list(sql, read_card);
}

Result<std::optional<ShowcaseCard>> get_showcase_card(Database& db, std::string_view id) {
  static const std::string sql = select_from(kCardColumns, " FROM showcase_cards WHERE id=?1");
  auto stmt = db.prepare(sql);
  if (!stmt) return fail(std::move(stmt.error()));
  if (auto b = stmt->bind_text(1, id); !b) return fail(std::move(b.error()));
  auto row = stmt->step();
  if (!row) return fail(std::move(row.error()));
  // No row is a success with an empty optional, which callers can tell apart from a failed query.
  if (!*row) return std::optional<ShowcaseCard>();
  auto card = read_card(*stmt);
  if (!card) return fail(std::move(card.error()));
  return std::optional<ShowcaseCard>(std::move(*card));
}

Result<std::vector<AchievementUnlock>> list_achievement_unlocks(Database& db) {
  return db.query_list("SELECT id,unlocked,seen FROM showcase_achievements ORDER BY unlocked, id", read_unlock);
}

Result<std::vector<XpEvent>> list_xp_events(Database& db) {
  static const std::string sql = select_from(kXpColumns, " FROM xp_events ORDER BY date, awarded, key");
  return db.query_list(sql, read_xp_event);
}

Result<std::vector<XpEvent>> take_unshown_xp_events(Database& db, std::span<const std::string> kinds) {
  static const std::string sql = select_from(kXpColumns, " FROM xp_events WHERE shown=0 ORDER BY date, awarded, key");
  auto events = db.query_list(sql, read_xp_event);
  if (!events) return fail(std::move(events.error()));
  if (!kinds.empty()) {
    // Dropped before the update loop, which marks exactly the events that are left and returned.
    std::erase_if(*events, [&](const XpEvent& e) { return std::find(kinds.begin(), kinds.end(), e.kind) == kinds.end(); });
  }
  auto tx = Transaction::begin(db);
  if (!tx) return fail(std::move(tx.error()));
  for (const XpEvent& e : *events) {
    if (auto r = db.execute("UPDATE xp_events SET shown=1 WHERE key=?1", e.key); !r) return fail(std::move(r.error()));
  }
  if (auto s = tx->commit(); !s) return fail(std::move(s.error()));
  return events;
}

Result<std::int64_t> insert_xp_events(Database& db, std::span<const XpEvent> events, const Clock& clock) {
  auto tx = Transaction::begin(db);
  if (!tx) return fail(std::move(tx.error()));
  // Taken once for the batch, so rows of one date added together sort by key in the ledger.
  const std::string awarded = rfc3339_utc(clock.now());
  // A sync hands in every event of the record, and nearly all of them are stored already.
  // Reading the stored keys once, in index order, and inserting only the others gives the
  // same rows as inserting every event and letting the key ignore the known ones, without
  // a lookup per event that jumps across the whole index (trade ids are random).
  auto stored = db.query_list("SELECT key FROM xp_events", [](const Statement& row) {
    // Only a TEXT key can equal an event's key; another storage class never conflicts.
    return row.column_type(0) == ColumnType::Text ? std::string(row.column_text(0)) : std::string();
  });
  if (!stored) return fail(std::move(stored.error()));
  // Holds views into the strings of stored, which must stay alive and unchanged while the new
  // events are picked out.
  std::unordered_set<std::string_view> known;
  known.reserve(stored->size());
  // Keys that were not text came back as empty strings and are left out here.
  for (const std::string& key : *stored)
    if (!key.empty()) known.insert(key);
  // New events in key order, so that even a first sync of a long record appends to the
  // index in order. The sort is stable: of two events with one key the first given stays.
  std::vector<const XpEvent*> order;
  // Collects pointers, not copies, so the caller's events must stay in place until the inserts are
  // done.
  for (const XpEvent& e : events)
    if (!known.contains(e.key)) order.push_back(&e);
  std::stable_sort(order.begin(), order.end(), [](const XpEvent* a, const XpEvent* b) { return a->key < b->key; });
  std::int64_t added = 0;
  {
    // Prepared once and reused for each event; the enclosing block ends the statement before the
    // commit. known is not extended while filtering, so a key repeated in the batch gets this far
    // and is dropped by OR IGNORE.
    auto stmt = db.prepare(
        "INSERT OR IGNORE INTO xp_events(key,kind,xp,date,label,reference,shown,awarded) "
        "VALUES (?1,?2,?3,?4,?5,?6,0,?7)");
    if (!stmt) return fail(std::move(stmt.error()));
    for (const XpEvent* event : order) {
      const XpEvent& e = *event;
      if (auto b = stmt->bind_all(e.key, e.kind, e.xp, e.date, e.label, e.reference, awarded); !b)
        return fail(std::move(b.error()));
      auto more = stmt->step();
      if (!more) return fail(std::move(more.error()));
      // An ignored insert changes 0 rows. With key b stored and events b, a, a, the filter leaves
      // a, a; the inserts add 1 and 0, and the result is 1.
      added += db.changes();
      // SQLite refuses new bindings on a statement that has been stepped until it is reset.
      stmt->reset();
    }
  }
  if (auto s = tx->commit(); !s) return fail(std::move(s.error()));
  return added;
}

Status mark_achievements_seen(Database& db, std::span<const std::string> ids) {
  auto tx = Transaction::begin(db);
  if (!tx) return fail(std::move(tx.error()));
  for (const std::string& id : ids) {
    // An update that matches no row is not an error, which is how a key without an unlock is
    // passed over.
    if (auto r = db.execute("UPDATE showcase_achievements SET seen=1 WHERE id=?1", id); !r)
      return fail(std::move(r.error()));
  }
  return tx->commit();
}

// A validation error with a message worded for the trader, not a database error.
CoreError card_not_saved_error() { return CoreError::validation("The card could not be saved"); }

CoreError card_missing_error() { return CoreError::validation("This card is no longer in your Showcase"); }

}  // namespace quillmark::core::showcase
