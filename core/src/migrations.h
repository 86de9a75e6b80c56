// The schema steps: the first layout and the migration of every older file, one step per
// version. open_database runs them; the test fixtures use them to build files as older
// releases left them. Application code opens files with open_database only.
#pragma once

#include <cstdint>
#include <filesystem>

#include "core/sql.h"

namespace quillmark::core {

// The schema version this release writes.
inline constexpr std::int64_t kSchemaVersion = 23;

// PRAGMA user_version of the connection, or SQLite's error.
Result<std::int64_t> schema_version(Database& db);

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
