// The one SQLite database file of a workspace: opening it with its connection settings,
// refusing files written by a newer release, creating the first layout and migrating
// every older file step by step to the current schema version.
#pragma once

#include <cstdint>
#include <filesystem>

#include "core/error.h"
#include "core/migrations.h"
#include "core/sql.h"

namespace quillmark::core {

// Busy timeout 5000 ms, then "PRAGMA foreign_keys=ON; PRAGMA journal_mode=WAL;
// PRAGMA synchronous=FULL;".
Status apply_connection_settings(Database& db);

// Opens (creating when missing) the database file at `path` and brings it to
// kSchemaVersion (init_database). Returns the ready Database, or the open's SQLite error
// (Database kind), "Database is newer than this application. Please update Quillmark."
// (Validation) for a file above the current version, or the error of the migration step
// that failed (the file then stays at the last committed version).
Result<Database> open_database(const std::filesystem::path& path);

// Prepares an open connection (a file or ":memory:") for use: busy timeout 5000 ms,
// foreign keys on, WAL journal, synchronous FULL; refuses a newer schema, creates the
// first layout in an empty database and migrates it to kSchemaVersion. Takes the
// connection over: returns it ready, or closes it and returns the error.
Result<Database> init_database(Database db);

}  // namespace quillmark::core
