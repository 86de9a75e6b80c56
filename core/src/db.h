// The one SQLite database file of a workspace: opening it with its connection settings,
// refusing files written by a newer release, creating the first layout and migrating
// every older file step by step to the current schema version.
#pragma once

#include <cstdint>
#include <filesystem>

#include "error.h"

struct sqlite3;

namespace quillmark::core {

inline constexpr std::int64_t kSchemaVersion = 23;

// Owns exactly one SQLite connection. Move-only; dropping it closes the connection.
// The connection is opened without SQLite's own mutex: never use one Database from two
// threads at once (the application state's lock guarantees this for the live file).
class Database {
 public:
  Database() = default;
  explicit Database(sqlite3* handle) : db_(handle) {}
  Database(Database&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  sqlite3* handle() const noexcept { return db_; }
  explicit operator bool() const noexcept { return db_ != nullptr; }

 private:
  sqlite3* db_ = nullptr;
};

// Opens (creating when missing) the database file at `path` and brings it to
// kSchemaVersion. Returns the ready Database, or the open's SQLite error (Database kind),
// "Database is newer than this application. Please update Quillmark." (Validation) for a
// file above the current version, or the error of the migration step that failed (the
// file then stays at the last committed version).
Result<Database> open_database(const std::filesystem::path& path);

// PRAGMA user_version of the connection.
Result<std::int64_t> schema_version(Database& db);

}  // namespace quillmark::core
