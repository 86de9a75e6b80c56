// Undoing an import batch: the batch's trades go (their screenshots' rows with them), the
// fill ids it recorded are forgotten so the same fills can be imported again, the pending
// positions it wrote get their earlier state back, and its receipt is marked undone. The
// screenshot files themselves are the caller's to remove once this has committed.
#pragma once

#include <cstdint>
#include <string>

#include "core/error.h"

namespace quillmark::core {

class Database;

namespace import {

// Undoes the batch `batch_id` (used as given, not trimmed) in one transaction and returns
// the number of trades deleted; a batch that names nothing deletes 0. Fails with "Import
// batch ID required" for an empty identifier, or with a database error after rolling
// everything back.
Result<std::int64_t> undo_import(Database& db, const std::string& batch_id);

}  // namespace import
}  // namespace quillmark::core
