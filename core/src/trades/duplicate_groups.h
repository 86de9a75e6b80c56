// Saved trades stored more than once (a file imported twice, two files that overlap), as
// the import's duplicate rule sees them: groups of row indices within one account.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace quillmark::core {

class Database;

// The duplicate groups among the saved trades of one account (nothing or "all": of every
// account; "": of trades stored without one), each in ascending row index, the groups in
// the order their first members come. A group never spans two accounts, so an account's
// groups are the same whichever selection holds it. Reads only.
Result<std::vector<std::vector<std::int64_t>>> duplicate_groups(Database& db, std::optional<std::string_view> account);

}  // namespace quillmark::core
