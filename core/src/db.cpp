/*
 * Makes a SQLite connection ready for use: settings first, then the version check, then creation
 * and migration. Ownership of the connection passes through the calls, and the first failing step
 * ends the sequence with its error.
 */
#include "core/db.h"

#include <sqlite3.h>

namespace quillmark::core {

// ---- Opening --------------------------------------------------------------------------

Status apply_connection_settings(Database& db) {
  if (sqlite3_busy_timeout(db.handle(), 5000) != SQLITE_OK) return fail(CoreError::database(sqlite3_errmsg(db.handle())));
  return db.execute_batch("PRAGMA foreign_keys=ON; PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;");
}

Result<Database> open_database(const std::filesystem::path& path) {
  auto db = open_connection(path);
  if (!db) return db;
  return init_database(std::move(*db));
}

Result<Database> init_database(Database db) {
  // Any early return drops `db`, which closes the connection.
  if (!db) return fail(CoreError::database("no open connection"));
  // SQLite ignores a foreign_keys change inside a transaction, so the settings come before any
  // schema work.
  if (auto s = apply_connection_settings(db); !s) return fail(std::move(s.error()));
  auto version = schema_version(db);
  if (!version) return fail(std::move(version.error()));
  if (*version > kSchemaVersion)
    return invalid("Database is newer than this application. Please update Quillmark.");
  // Tells migrate_database that this call has just created the first layout.
  bool fresh = false;
  if (*version == 0) {
    if (auto s = create_version_one(db); !s) return fail(std::move(s.error()));
    fresh = true;
  }
  if (auto s = migrate_database(db, fresh); !s) return fail(std::move(s.error()));
  return db;
}

}  // namespace quillmark::core
