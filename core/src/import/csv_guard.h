// Moved to core/csv_guard.h; this header keeps the old names reachable in the import namespace.
#pragma once

#include "core/csv_guard.h"

namespace quillmark::core::import {
using core::guard_csv_cell;
}  // namespace quillmark::core::import
