// The import commit: a stored preview becomes saved trades in one transaction, under one
// new import batch, with a receipt that makes committing the same preview again return
// the first result and change nothing. The commit remembers the column mapping and the
// zone of the file, and converts the trades' times as read, not as the preview showed them.
#pragma once

#include <optional>
#include <string>

#include "core/error.h"
#include "core/import/costs.h"

namespace quillmark::core {

class Database;

namespace import {

struct CommitOptions {
  std::string preview_id;
  bool skip_duplicates = false;
  bool skip_possible = false;
  std::optional<std::string> account_id;  // trimmed; "" or "all" means the first account
  std::optional<std::string> timezone;
  std::optional<CommissionRates> commissions;
  bool skip_commissions = false;
};

// Commits a stored preview and returns the receipt as compact JSON text ({"success",
// "count", "skippedDuplicates", "skippedPossibleDuplicates", "batchId"}, with
// "openPositions" for a file of fills), or the receipt stored by an earlier commit of the
// same preview. Fails with "Unknown time zone: {}", "That account no longer exists. Choose
// another account.", "Import preview has expired. Preview the file again.", an invalid-data
// error for an unreadable stored preview, receipt or importMappings setting, or a database
// error; every failure after the transaction began rolls it back.
Result<std::string> commit_import(Database& db, const CommitOptions& options);

}  // namespace import
}  // namespace quillmark::core
