// A workspace database for tests that need one but no file: in memory, created at the
// current schema version.
#pragma once

#include "core/sql.h"

namespace quillmark::fixtures {

// Aborts with a message when the schema cannot be built (nothing a test could go on with).
core::Database memory_workspace();

}  // namespace quillmark::fixtures
