// The layout of the database file at the current version: a new file and files migrated
// from older versions must match the list below, column order included.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/db.h"
#include "testing/db_fixtures.h"
#include "testing/temp_dir.h"

using namespace quillmark::core;
namespace fx = quillmark::fixtures;

namespace {

// The lists below fill these fields by position, so a new field belongs at the end, with a
// default.
struct Column {
  const char* name;
  const char* type;
  bool not_null = false;
  const char* dflt = nullptr;  // as SQLite reports the default: '' quoted, numbers bare
  int pk = 0;                  // position in the primary key
};
// There is no field for the delete action, because golden_text() writes CASCADE for each key.
struct ForeignKey {
  const char* from;
  const char* table;
  const char* to;
};
struct Index {
  // A std::string, because the names of automatic indexes are put together at run time.
  std::string name;
  const char* origin;  // c: created, pk: primary key, u: UNIQUE
  const char* columns;
};
struct Table {
  const char* name;
  std::vector<Column> columns;
  std::vector<ForeignKey> foreign_keys = {};
  std::vector<Index> indexes = {};
};

Column text(const char* n) { return {n, "TEXT"}; }
Column real(const char* n) { return {n, "REAL"}; }
Column integer(const char* n) { return {n, "INTEGER"}; }
// The default is given as SQL text, quotes included: an empty string is "''", while nullptr means
// the column has no default.
Column text_nn(const char* n, const char* d = nullptr) { return {n, "TEXT", true, d}; }
Column int_nn(const char* n, const char* d = nullptr) { return {n, "INTEGER", true, d}; }
// not_null stays false, because SQLite reports NOT NULL only where it is declared, and a TEXT
// primary key does not imply it.
Column text_pk(const char* n) { return {n, "TEXT", false, nullptr, 1}; }
// For keys of several columns: pk counts from 1 in key order, and each part is declared NOT NULL.
Column key_part(const char* n, int pk) { return {n, "TEXT", true, nullptr, pk}; }
// SQLite names the indexes it makes itself sqlite_autoindex_<table>_<n>. The primary key has
// number 1 in the tables here, and the UNIQUE column of strategies follows with 2.
Index pk_index(const char* table, const char* columns) {
  return {std::string("sqlite_autoindex_") + table + "_1", "pk", columns};
}

// Tables may stand in any order, since golden_text() sorts them, but columns must stand as in the
// file. ALTER TABLE ADD COLUMN appends, so a column added by such a migration belongs at the end
// of its table, and new files must create it there too.
std::vector<Table> golden() {
  // Shared by journal_tags, context_tags and exit_reason_tags, so a change here applies to all
  // three.
  const std::vector<Column> tag_columns = {text_pk("id"), text_nn("label"), int_nn("archived", "0"),
                                           text_nn("created")};
  // trades has no primary key index in its list: an INTEGER PRIMARY KEY is the rowid itself, so
  // SQLite builds no separate index for it.
  return {
      {"trades",
       {{"row_index", "INTEGER", false, nullptr, 1},
        text("date_time"), text("symbol"), text("side"), real("quantity"), real("entry_price"), real("exit_price"),
        real("fees"), real("net_pnl"), text("setup"), text("notes"), text("emotional_state"), text("thesis"),
        text("entry_thesis"), text("exit_thesis"), text("execution"), real("entry_quality"), real("exit_quality"),
        integer("risk_followed"), text("confluences"), text("trade_id"), text("import_batch"), text("account_id"),
        text("entry_time"), text("exit_time"), text("symbol_raw"), real("multiplier"), text("currency"),
        real("gross_pnl"), real("commission"), real("swap"), text("ticket"), text("session"), text("flags"),
        text("pnl_source"), text("fills"), text("screenshot"),
        text_nn("plan_followed", "''"), text_nn("mistakes", "'[]'"), text_nn("mindset", "''"),
        real("initial_stop"), real("target"), text_nn("exit_reason", "''"), text_nn("context", "'[]'"),
        text("outcome_override"), text_nn("setup_grade", "''")},
       {},
       {{"trades_batch", "c", "import_batch"},
        {"trades_date", "c", "entry_time,date_time"},
        {"trades_ticket", "c", "account_id,ticket"}}},
      {"accounts",
       {text_pk("account_id"), text("name"), text("broker"), text("file_timezone"), text("date_kind"),
        text("number_format"), text("default_currency"), text("commissions"), text("symbol_mappings"),
        text("column_mapping"), text("created")},
       {},
       {pk_index("accounts", "account_id")}},
      {"journal",
       {text_pk("date"), text_nn("daily_notes"), text_nn("emotional_state")},
       {},
       {pk_index("journal", "date")}},
      {"strategies",
       {text_pk("name"), text_nn("lookup_name"), text_nn("description"), text_nn("confluences"), text_nn("color"),
        text_nn("created"), text_nn("examples", "'[]'")},
       {},
       {pk_index("strategies", "name"), {"sqlite_autoindex_strategies_2", "u", "lookup_name"}}},
      {"settings", {text_pk("key"), text_nn("value")}, {}, {pk_index("settings", "key")}},
      {"import_previews",
       {text_pk("id"), text_nn("payload"), text_nn("created")},
       {},
       {pk_index("import_previews", "id")}},
      {"import_receipts",
       {text_pk("preview_id"), text_nn("batch_id"), text_nn("result")},
       {},
       {pk_index("import_receipts", "preview_id")}},
      {"account_balances",
       {text_pk("account_id"), {"starting_balance", "REAL", true}, text_nn("updated")},
       {},
       {pk_index("account_balances", "account_id")}},
      {"trade_screenshots",
       {text_pk("id"), int_nn("row_index"), text_nn("file_name"), text_nn("thumb_name"), text_nn("mime"),
        int_nn("bytes"), integer("width"), integer("height"), text_nn("caption", "''"), text_nn("created"),
        int_nn("position", "0")},
       {{"row_index", "trades", "row_index"}},
       {pk_index("trade_screenshots", "id"), {"trade_screenshots_row", "c", "row_index"}}},
      {"journal_tags", tag_columns, {}, {pk_index("journal_tags", "id")}},
      {"account_rule_versions",
       {key_part("account_id", 1), key_part("rule_type", 2), key_part("effective_from", 3), text("definition")},
       {},
       {pk_index("account_rule_versions", "account_id,rule_type,effective_from")}},
      {"account_rule_settings",
       {text_pk("account_id"), text_nn("trading_day_start", "'00:00'"), text_nn("stage", "'none'"),
        text_nn("reset_from", "''")},
       {},
       {pk_index("account_rule_settings", "account_id")}},
      {"personal_goals",
       {text_pk("id"), text_nn("period"), text_nn("kind"), text_nn("label"), int_nn("enabled", "1"),
        int_nn("position", "0"), text_nn("created"), int_nn("weight", "2"), text("suggestion"), text("deleted")},
       {},
       {pk_index("personal_goals", "id")}},
      {"goal_checks",
       {key_part("goal_id", 1), key_part("period_key", 2), int_nn("done"), text_nn("updated")},
       {{"goal_id", "personal_goals", "id"}},
       {pk_index("goal_checks", "goal_id,period_key")}},
      {"personal_rules",
       {text_pk("id"), text_nn("label"), int_nn("enabled", "1"), int_nn("archived", "0"), int_nn("position", "0"),
        text_nn("created")},
       {},
       {pk_index("personal_rules", "id")}},
      {"recaps",
       {key_part("period", 1), key_part("period_key", 2), integer("rating"), text_nn("went_well", "''"),
        text_nn("improve", "''"), text_nn("focus", "''"), text_nn("notes", "''"), text_nn("rules_kept", "'{}'"),
        text_nn("updated"), text("written"), text_nn("focus_check", "''")},
       {},
       {pk_index("recaps", "period,period_key")}},
      {"goal_versions",
       {key_part("goal_id", 1), key_part("effective_from", 2), int_nn("enabled"), int_nn("weight")},
       {{"goal_id", "personal_goals", "id"}},
       {pk_index("goal_versions", "goal_id,effective_from")}},
      {"context_tags", tag_columns, {}, {pk_index("context_tags", "id")}},
      {"exit_reason_tags", tag_columns, {}, {pk_index("exit_reason_tags", "id")}},
      {"pending_fills",
       {key_part("account_id", 1), key_part("symbol", 2), text_nn("fills"), text("batch_id"), text("previous")},
       {},
       {pk_index("pending_fills", "account_id,symbol")}},
      {"import_fill_ids",
       {key_part("account_id", 1), key_part("fill_id", 2), text_nn("batch_id")},
       {},
       {pk_index("import_fill_ids", "account_id,fill_id")}},
      {"showcase_cards",
       {text_pk("id"), text_nn("kind"), text_nn("style", "''"), text_nn("reference"), text_nn("settings", "'{}'"),
        text_nn("note", "''"), int_nn("pinned", "0"), int_nn("auto", "0"), int_nn("removed", "0"),
        text_nn("created")},
       {},
       {pk_index("showcase_cards", "id")}},
      {"showcase_achievements",
       {text_pk("id"), text_nn("unlocked"), int_nn("seen", "0")},
       {},
       {pk_index("showcase_achievements", "id")}},
      {"xp_events",
       {text_pk("key"), text_nn("kind"), int_nn("xp"), text_nn("date"), text_nn("label", "''"),
        text_nn("reference", "''"), int_nn("shown", "0"), text_nn("awarded")},
       {},
       {pk_index("xp_events", "key")}},
      {"builtin_tag_state",
       {key_part("kind", 1), key_part("id", 2), int_nn("archived", "0"), int_nn("removed", "0")},
       {},
       {pk_index("builtin_tag_state", "kind,id")}},
  };
}

// The golden list in the form layout_text() writes.
std::string golden_text() {
  auto tables = golden();
  // One side is made a std::string so that the names are compared as text; two plain char pointers
  // would be compared by address.
  std::sort(tables.begin(), tables.end(), [](const Table& a, const Table& b) { return std::string(a.name) < b.name; });
  std::string out;
  // Not const, because the indexes are sorted in place below; this changes only the local copy.
  for (auto& t : tables) {
    out += std::string("table ") + t.name + "\n";
    // Columns are written unsorted, so a column in the wrong place shows up as a difference. The
    // label of a tag table gives "column label TEXT NOT NULL default=NULL pk=0", indented by two
    // spaces.
    for (const auto& c : t.columns)
      out += std::string("  column ") + c.name + " " + c.type + (c.not_null ? " NOT NULL" : "") +
             " default=" + (c.dflt ? c.dflt : "NULL") + " pk=" + std::to_string(c.pk) + "\n";
    // Foreign keys are not sorted either; no table in the list has more than one, so their order
    // does not matter yet.
    for (const auto& f : t.foreign_keys)
      out += std::string("  foreign key ") + f.from + " -> " + f.table + "(" + f.to + ") on delete CASCADE\n";
    // Sorted by name so that the place in the golden list does not count, as with the tables.
    std::sort(t.indexes.begin(), t.indexes.end(),
              [](const Index& a, const Index& b) { return a.name < b.name; });
    // Primary key and UNIQUE indexes are written as unique, created ones are not: trades_ticket
    // becomes "index trades_ticket c (account_id,ticket)". A created unique index would need a
    // field of its own.
    for (const auto& i : t.indexes)
      out += "  index " + i.name + " " + i.origin + (std::string(i.origin) == "c" ? "" : " unique") +
             " (" + i.columns + ")\n";
  }
  return out;
}

// A failed read is reported here and gives an empty text, so the test goes on and the comparison
// with the golden text fails too.
std::string layout_of(Database& db) {
  auto t = fx::layout_text(db);
  EXPECT_TRUE(t) << describe_error(t.error());
  return t.value_or("");
}

// Two failed reads would both give an empty text and compare equal, so the EXPECT here is what
// makes such a failure visible.
std::string sql_of(Database& db) {
  auto t = fx::schema_sql(db);
  EXPECT_TRUE(t) << describe_error(t.error());
  return t.value_or("");
}

}  // namespace

// A new file is checked against the golden list first. Migrated files are then checked against the
// same list and against the SQL of the new file, so both ways of reaching the current version must
// agree.
TEST(Schema, NewAndMigratedFilesHaveTheGoldenLayout) {
  fx::TempDir dir;
  auto fresh = open_database(dir / "new.sqlite3");
  ASSERT_TRUE(fresh) << describe_error(fresh.error());
  const std::string golden = golden_text();
  EXPECT_EQ(layout_of(*fresh), golden);
  // The stored CREATE texts carry the CHECK constraints; they must agree as well.
  const std::string sql = sql_of(*fresh);

  // Each pass migrates its own file up to the current version. Later steps run in several passes,
  // but the earliest ones only in the pass that starts from 1.
  for (std::int64_t from : {1, 5, 9, 13, 16, 21}) {
    SCOPED_TRACE("migrated from version " + std::to_string(from));
    auto path = dir / ("v" + std::to_string(from) + ".sqlite3");
    {
      // The enclosing block ends the life of this connection before open_database() opens the same
      // path again.
      auto old = fx::make_database_at_version(path, from);
      ASSERT_TRUE(old) << describe_error(old.error());
      // Shows that the file really starts at the old version; otherwise the checks below could
      // pass without any migration. A failed read becomes 0, which matches none of the starting
      // versions.
      EXPECT_EQ(schema_version(*old).value_or(0), from);
    }
    auto db = open_database(path);
    ASSERT_TRUE(db) << describe_error(db.error());
    EXPECT_EQ(schema_version(*db).value_or(0), kSchemaVersion);
    EXPECT_EQ(layout_of(*db), golden);
    EXPECT_EQ(sql_of(*db), sql);
  }
}

// The cases run in order on one database, and accepted rows stay in it. A new database already
// holds the goal auto-journal, which the UPDATE and the cascade check below rely on.
TEST(Schema, ConstraintsAndCascadesHold) {
  fx::TempDir dir;
  auto db = open_database(dir / "q.sqlite3");
  ASSERT_TRUE(db);
  struct Case {
    const char* sql;
    const char* error;  // nullptr: accepted
  };
  // A refused insert leaves no row, so the same key can be used again by the accepted case after
  // it, as with account A at 0 and then 0.01. A NULL rating passes because a CHECK fails only when
  // its expression is false, not when it is NULL. The foreign key errors also show that
  // enforcement is on for this connection, which SQLite by default leaves off.
  const Case cases[] = {
      {"INSERT INTO account_balances VALUES ('A', 0, 't')",
       "Database error: CHECK constraint failed: starting_balance > 0"},
      {"INSERT INTO account_balances VALUES ('A', 0.01, 't')", nullptr},
      {"UPDATE personal_goals SET weight=4 WHERE id='auto-journal'",
       "Database error: CHECK constraint failed: weight BETWEEN 1 AND 3"},
      {"INSERT INTO personal_goals(id,period,kind,label,created) VALUES ('g','yearly','custom','x','t')",
       "Database error: CHECK constraint failed: period IN ('daily','weekly','monthly')"},
      {"INSERT INTO recaps(period,period_key,rating,updated) VALUES ('daily','2024-03-05',6,'t')",
       "Database error: CHECK constraint failed: rating BETWEEN 1 AND 5"},
      {"INSERT INTO recaps(period,period_key,rating,updated) VALUES ('daily','2024-03-05',NULL,'t')", nullptr},
      {"INSERT INTO showcase_cards(id,kind,reference,created) VALUES ('c','quarterly','r','t')",
       "Database error: CHECK constraint failed: kind IN ('trade','lesson','daily','weekly','monthly')"},
      {"INSERT INTO showcase_cards(id,kind,reference,created) VALUES ('c','lesson','r','t')", nullptr},
      {"INSERT INTO goal_checks VALUES ('no-such-goal','2024-03-05',1,'t')",
       "Database error: FOREIGN KEY constraint failed"},
      {"INSERT INTO trade_screenshots(id,row_index,file_name,thumb_name,mime,bytes,created) "
       "VALUES ('s',99,'f','t','image/png',1,'t')",
       "Database error: FOREIGN KEY constraint failed"},
  };
  for (const auto& c : cases) {
    auto r = db->execute(c.sql);
    if (c.error) {
      // ASSERT rather than EXPECT, because the next line reads the error, which exists only if the
      // statement failed.
      ASSERT_FALSE(r) << c.sql;
      EXPECT_EQ(describe_error(r.error()), c.error);
    } else {
      EXPECT_TRUE(r) << c.sql << ": " << describe_error(r.error());
    }
  }

  // The screenshot needs a real trade as its parent, so the row number returned here is bound
  // below. The table above shows that an unknown row is refused.
  auto row = fx::add_trade(*db, "NQ", "A");
  ASSERT_TRUE(row);
  ASSERT_TRUE(db->execute("INSERT INTO trade_screenshots(id,row_index,file_name,thumb_name,mime,bytes,created) "
                          "VALUES ('s',?1,'f','t','image/png',1,'t')",
                          *row));
  ASSERT_TRUE(db->execute("INSERT INTO goal_checks VALUES ('auto-journal','2024-03-05',1,'t')"));
  // With a screenshot still pointing at the trade, this succeeds only because the foreign key
  // cascades; without an action on delete it would be refused.
  ASSERT_TRUE(db->execute("DELETE FROM trades"));
  ASSERT_TRUE(db->execute("DELETE FROM personal_goals WHERE id='auto-journal'"));
  // Counts cannot be negative, so a sum of 0 proves that all three are 0. goal_versions is counted
  // for this goal only, since rows of other goals may stay.
  auto left = db->query_row(
      "SELECT (SELECT COUNT(*) FROM trade_screenshots) + (SELECT COUNT(*) FROM goal_checks) + "
      "(SELECT COUNT(*) FROM goal_versions WHERE goal_id='auto-journal')",
      [](const Statement& r) { return r.column_int64(0); });
  // A failed query gives -1, so it cannot pass for an empty result.
  EXPECT_EQ(left.value_or(-1), 0);
}
