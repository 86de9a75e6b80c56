// The dashboard snapshot: the one JSON object that the page keeps as its current data and
// that nearly every screen draws from. It holds the saved strategies, the account list of
// the account picker (names, trade counts, starting balances, currencies, file time
// zones), the account selection, the filter with today's trading day, and the workspace
// settings. The performance figures, charts and journal views join it as they are built.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/dashboard/filter.h"
#include "core/error.h"

namespace quillmark::core {
class Database;
}

namespace quillmark::core::dashboard {

// Builds the snapshot for the account selection ("all" for every account, any other text
// for the trades whose account equals it byte for byte) and the filter (the default
// filter when none). Returns the snapshot as compact JSON text with its keys in order:
// strategies, accounts, selectedAccount, filter, settings. Only reads; a failing read
// returns its error. The caller holds the state lock; "today" comes from `clock`.
Result<std::string> build_dashboard(Database& db, std::string_view account_id,
                                    const std::optional<DashboardFilter>& filter,
                                    const Clock& clock = default_clock());

// The name the account picker shows for an account: its stored name when that has text
// other than white space, else the identifier, else "Unassigned" for the empty identifier.
std::string account_name_or_id(std::string_view stored_name, std::string_view id);

}  // namespace quillmark::core::dashboard
