// The cost members of each account entry of the dashboard: the saved commission per
// contract and per symbol root, whether commissions are skipped, the point values, and how
// many of the account's trades still lack commissions or took them from a rate.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "core/accounts/account.h"
#include "core/accounts/costs.h"

namespace quillmark::core::json {
class Writer;
}

namespace quillmark::core::dashboard {

using SavedCosts = std::map<std::string, AccountCosts, std::less<>>;
using CostMarkerCounts = std::map<std::string, CostMarkers, std::less<>>;

// Appends commissionPerContract, commissionPerRoot, commissionsSkipped, pointValues,
// tradesBeforeCommissions and tradesWithRateCommissions to the open account entry.
void add_account_costs(json::Writer& out, std::string_view account_id, const SavedCosts& costs,
                         const CostMarkerCounts& markers);

}  // namespace quillmark::core::dashboard
