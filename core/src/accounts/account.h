// Accounts as the journal stores them: the account record and the lookups of account
// identifiers that imports, trades and figures share.
#pragma once

#include <string>

#include "core/error.h"
#include "core/sql.h"

namespace quillmark::core {

// Column 0 of an account-identifier query row as the account identifier. A NULL or any
// other non-text value fails with the column type error (Database kind).
Result<std::string> read_account_id_row(const Statement& row);


}  // namespace quillmark::core
