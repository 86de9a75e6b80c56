// Moved to core/csv_writer.h; this header keeps the old names reachable in the import namespace.
#pragma once

#include "core/csv_writer.h"

namespace quillmark::core::import {
using core::append_csv_record;
using core::append_csv_field;
}  // namespace quillmark::core::import
