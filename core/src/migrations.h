// Inside the database module: the pieces open_database and init_database are built
// from, exposed for the test fixtures that build files as older releases left them.
// Application code opens files with open_database only.
#pragma once

#include <cstdint>
#include <filesystem>

#include "db.h"

namespace quillmark::core {

// Opens the file read-write (created when missing), URI names on, without SQLite's
// per-connection mutex. No pragma, no version check. On failure the connection is closed
// and SQLite's error returned.
Result<Database> open_connection(const std::filesystem::path& path);

// Busy timeout 5000 ms, then "PRAGMA foreign_keys=ON; PRAGMA journal_mode=WAL;
// PRAGMA synchronous=FULL;".
Status apply_connection_settings(Database& db);

// Creates the version-1 layout in one DEFERRED transaction, ending at user_version 1.
// On failure the transaction is rolled back (the file stays at version 0).
Status create_version_one(Database& db);

// The step runner: reads the version once, then runs steps max(version + 1, 2) to
// `target` in order, each in its own BEGIN IMMEDIATE transaction that reads the version
// again and runs the body only while the version is below the step's number. `fresh` is
// true when this same open created version 1 (step 8 reads it). Stops at the first
// failing step, rolled back, and returns its error; earlier steps stay committed.
Status migrate_database(Database& db, bool fresh, std::int64_t target = kSchemaVersion);

}  // namespace quillmark::core
