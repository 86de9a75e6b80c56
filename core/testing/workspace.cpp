/*
 * Unwraps the result of open_memory_workspace for tests, printing the error to stderr and aborting
 * the process if opening failed.
 */
#include "testing/workspace.h"

#include <cstdio>
#include <cstdlib>

#include "core/error.h"
#include "testing/db_fixtures.h"

namespace quillmark::fixtures {

core::Database memory_workspace() {
  auto db = open_memory_workspace();
  if (!db) {
    std::fprintf(stderr, "memory_workspace: %s\n", core::describe_error(db.error()).c_str());
    std::abort();
  }
  return std::move(*db);
}

}  // namespace quillmark::fixtures
