/*
 * Builds SQLite databases in chosen schema states, puts rows into them and renders their layout as
 * text. The openers differ in how much they run: one initialises a workspace in memory, one only
 * applies the connection settings, and one creates the version 1 layout and migrates it up to the
 * requested version. The row helpers run plain SQL on the connection they are given, so the tables
 * and columns they name must already exist there. The text functions read SQLite's own catalogue
 * in a sorted order, which makes two databases comparable as strings.
 */
#include "testing/db_fixtures.h"

#include <sqlite3.h>

#include <string>
#include <vector>

#include "core/migrations.h"

using namespace quillmark::core;

namespace quillmark::fixtures {

using core::Database;
using core::Result;
using core::Status;

Result<Database> open_memory_workspace() {
  auto db = open_connection(":memory:");
  if (!db) return db;
  // The connection is moved into init_database because a memory database lives only as long as its
  // connection; opening ":memory:" again would give another, empty one.
  return init_database(std::move(*db));
}

Result<Database> open_as_is(const std::filesystem::path& path) {
  auto db = open_connection(path);
  if (!db) return db;
  if (auto s = apply_connection_settings(*db); !s) return fail(std::move(s.error()));
  return db;
}

Result<Database> make_database_at_version(const std::filesystem::path& path, std::int64_t version) {
  if (version < 1 || version > kSchemaVersion) return invalid("version out of range");
  // Refused before the connection is opened, so a file left from elsewhere is neither changed nor
  // taken for a new fixture.
  if (std::filesystem::exists(path)) return invalid("fixture file exists already");
  auto db = open_as_is(path);
  if (!db) return db;
  if (auto s = create_version_one(*db); !s) return fail(std::move(s.error()));
  // The layout is grown, not written directly: for version 7 the version 1 tables come first and
  // the migration then runs with 7 as its target.
  if (auto s = migrate_database(*db, /*fresh=*/true, version); !s) return fail(std::move(s.error()));
  return db;
}

Status set_schema_version(Database& db, std::int64_t version) {
  return db.execute_batch("PRAGMA user_version=" + std::to_string(version) + ";");
}

namespace {
// Drops the number that execute returns and keeps only success or the error.
Status done(Result<std::int64_t> r) {
  if (!r) return fail(std::move(r.error()));
  return {};
}
}  // namespace

Status put_legacy_starting_balance(Database& db, std::string_view json_value) {
  return done(db.execute("INSERT OR REPLACE INTO settings(key,value) VALUES ('startingBalance',?1)", json_value));
}

Result<std::int64_t> add_trade(Database& db, std::optional<std::string_view> symbol,
                               std::optional<std::string_view> account_id) {
  auto r = db.execute("INSERT INTO trades(symbol,account_id) VALUES (?1,?2)", symbol, account_id);
  if (!r) return fail(std::move(r.error()));
  // SQLite keeps this value per connection, so it has to be read before another insert runs on
  // `db`.
  return db.last_insert_rowid();
}

Status add_account(Database& db, std::string_view account_id) {
  // The id is bound once and serves as the name too.
  return done(db.execute("INSERT INTO accounts(account_id,name) VALUES (?1,?1)", account_id));
}

Status add_personal_rule(Database& db, const PersonalRule& rule) {
  return done(db.execute(
      "INSERT INTO personal_rules(id,label,enabled,archived,position,created) VALUES (?1,?2,?3,?4,?5,?6)", rule.id,
      rule.label, rule.enabled, rule.archived, rule.position, rule.created));
}

Status add_recap(Database& db, std::string_view period, std::string_view period_key, std::string_view rules_kept) {
  // The fixed timestamp keeps the rows the same from run to run.
  return done(db.execute("INSERT INTO recaps(period,period_key,rules_kept,updated) VALUES (?1,?2,?3,?4)", period,
                         period_key, rules_kept, "2024-01-02T09:00:00+00:00"));
}

Status add_custom_goal(Database& db, std::string_view id, std::string_view period, std::int64_t position) {
  return done(db.execute(
      "INSERT INTO personal_goals(id,period,kind,label,enabled,position,created) VALUES (?1,?2,'custom',?1,1,?3,?4)", id,
      period, position, "2024-01-02T09:00:00+00:00"));
}

Status add_showcase_card(Database& db, std::string_view id, std::string_view kind) {
  // Lets the insert store a kind that the table's CHECK constraint would refuse.
  if (auto s = db.execute_batch("PRAGMA ignore_check_constraints=ON;"); !s) return s;
  auto r = db.execute("INSERT INTO showcase_cards(id,kind,reference,created) VALUES (?1,?2,?1,?3)", id, kind,
                      "2024-01-02T09:00:00+00:00");
  // Runs before the insert's result is looked at, so a failed insert does not leave the checks
  // switched off for later statements on this connection. The insert's error is reported ahead of
  // one from this reset.
  auto reset = db.execute_batch("PRAGMA ignore_check_constraints=OFF;");
  if (!r) return fail(std::move(r.error()));
  return reset;
}

namespace {

std::string value_text(const Statement& row, int i) {
  return row.column_is_null(i) ? std::string("NULL") : std::string(row.column_text(i));
}

}  // namespace

Result<std::string> layout_text(Database& db) {
  auto tables = db.query_list(
      "SELECT name FROM sqlite_master WHERE type='table' AND name<>'sqlite_sequence' ORDER BY name",
      [](const Statement& row) { return std::string(row.column_text(0)); });
  if (!tables) return fail(std::move(tables.error()));
  std::string out;
  for (const auto& t : *tables) {
    out += "table " + t + "\n";
    auto cols = db.query_list(
        "SELECT name,type,\"notnull\",dflt_value,pk FROM pragma_table_info(?1) ORDER BY cid",
        [](const Statement& row) {
          // A required text key prints as "column id TEXT NOT NULL default=NULL pk=1"; pk is 0 for
          // a column outside the primary key.
          return "  column " + value_text(row, 0) + " " + value_text(row, 1) +
                 (row.column_int64(2) ? " NOT NULL" : "") + " default=" + value_text(row, 3) +
                 " pk=" + value_text(row, 4) + "\n";
        },
        t);
    if (!cols) return fail(std::move(cols.error()));
    for (const auto& c : *cols) out += c;
    // A foreign key over several columns gives one line per column, kept together by id and in key
    // order by seq.
    auto fks = db.query_list(
        "SELECT \"from\",\"table\",\"to\",on_delete FROM pragma_foreign_key_list(?1) ORDER BY id,seq",
        [](const Statement& row) {
          return "  foreign key " + value_text(row, 0) + " -> " + value_text(row, 1) + "(" + value_text(row, 2) +
                 ") on delete " + value_text(row, 3) + "\n";
        },
        t);
    if (!fks) return fail(std::move(fks.error()));
    for (const auto& f : *fks) out += f;
    struct Index {
      std::string name, origin;
      bool unique;
    };
    // SQLite's origin is "c" for CREATE INDEX, "u" for a UNIQUE constraint and "pk" for a primary
    // key. Sorting by name hides the order in which the indexes were created.
    auto indexes = db.query_list("SELECT name,origin,\"unique\" FROM pragma_index_list(?1) ORDER BY name",
                                 [](const Statement& row) {
                                   return Index{value_text(row, 0), value_text(row, 1), row.column_int64(2) != 0};
                                 },
                                 t);
    if (!indexes) return fail(std::move(indexes.error()));
    for (const auto& ix : *indexes) {
      // Column order matters in an index, so it follows seqno. An indexed expression has no column
      // name and shows as NULL.
      auto cols_of = db.query_list("SELECT name FROM pragma_index_info(?1) ORDER BY seqno",
                                   [](const Statement& row) { return value_text(row, 0); }, ix.name);
      if (!cols_of) return fail(std::move(cols_of.error()));
      std::string list;
      for (const auto& c : *cols_of) list += (list.empty() ? "" : ",") + c;
      out += "  index " + ix.name + " " + ix.origin + (ix.unique ? " unique" : "") + " (" + list + ")\n";
    }
  }
  return out;
}

Result<std::string> schema_sql(Database& db) {
  auto rows = db.query_list(
      "SELECT name, COALESCE(sql,'') FROM sqlite_master WHERE name<>'sqlite_sequence' ORDER BY name",
      [](const Statement& row) { return value_text(row, 0) + ": " + value_text(row, 1) + "\n"; });
  if (!rows) return fail(std::move(rows.error()));
  std::string out;
  for (const auto& r : *rows) out += r;
  return out;
}

}  // namespace quillmark::fixtures
