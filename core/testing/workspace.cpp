#include "testing/workspace.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

#include "core/db.h"

namespace quillmark::fixtures {

core::Database memory_workspace() {
  sqlite3* raw = nullptr;
  if (sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "memory_workspace: cannot open an in-memory database\n");
    std::abort();
  }
  auto db = core::init_database(core::Database(raw));
  if (!db) {
    std::fprintf(stderr, "memory_workspace: %s\n", core::describe_error(db.error()).c_str());
    std::abort();
  }
  return std::move(*db);
}

}  // namespace quillmark::fixtures
