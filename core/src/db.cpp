#include "db.h"

#include <sqlite3.h>

namespace quillmark::core {

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    if (db_) sqlite3_close_v2(db_);
    db_ = other.db_;
    other.db_ = nullptr;
  }
  return *this;
}

Database::~Database() {
  if (db_) sqlite3_close_v2(db_);
}

// Placeholder until the schema and migrations land: opens the file, nothing more.
Result<Database> open_database(const std::filesystem::path& path) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  Database db(raw);
  if (rc != SQLITE_OK) return fail(CoreError::database(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
  return db;
}

Result<std::int64_t> schema_version(Database& db) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db.handle(), "PRAGMA user_version", -1, &st, nullptr) != SQLITE_OK)
    return fail(CoreError::database(sqlite3_errmsg(db.handle())));
  std::int64_t v = 0;
  if (sqlite3_step(st) == SQLITE_ROW) v = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  return v;
}

}  // namespace quillmark::core
