// A workspace database in memory for tests, and short forms of checking a result.
#pragma once

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <string>
#include <utility>

#include "core/db.h"
#include "core/sql.h"

namespace quillmark::fixtures {

// A new SQLite database in memory, with nothing in it.
inline core::Database empty_memory_db() {
  sqlite3* raw = nullptr;
  EXPECT_EQ(sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
  return core::Database(raw);
}

// A new workspace database in memory, at the current schema version.
inline core::Database fresh_db() {
  auto db = core::init_database(empty_memory_db());
  EXPECT_TRUE(db) << core::describe_error(db.error());
  return std::move(*db);
}

// The value of a result that must have succeeded (a default value, and a failed check,
// when it did not).
template <class T>
T value_of(core::Result<T> r) {
  EXPECT_TRUE(r) << core::describe_error(r.error());
  return r ? std::move(*r) : T{};
}

// The trader's text of a failed result, or "(ok)".
inline std::string error_of(const auto& r) { return r ? std::string("(ok)") : core::describe_error(r.error()); }

}  // namespace quillmark::fixtures
