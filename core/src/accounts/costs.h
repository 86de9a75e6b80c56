// An account's costs as the accounts dialog and the dashboard see them: every account's
// stored costs at once, and the command form of one account's costs (its four keys
// commissionPerContract, commissionPerRoot, pointValues, commissionsSkipped) read from a
// command argument and written into replies. Checking and storing costs, and pricing
// saved trades again, are in core/accounts/account_costs.h.
#pragma once

#include <boost/json/fwd.hpp>

#include <expected>
#include <functional>
#include <map>
#include <string>

#include "core/error.h"
#include "core/accounts/account_costs.h"

namespace quillmark::core {

class Database;
namespace json {
class RepeatedKeys;
}

// Identifier -> stored costs of every accounts row whose costs are set (a default, a
// per-root rate, a point value or the skip mark), in identifier byte order; columns that
// are NULL or not JSON read as no costs. Fails with the database error.
Result<std::map<std::string, AccountCosts, std::less<>>> load_account_costs(Database& db);

// Reads the command form: an object with any of the four keys (absent ones take their
// defaults: no default commission, empty maps, not skipped; other keys are ignored; a key
// given twice is refused when `repeated` notes it), or an array of the four values in
// that order with trailing ones left out. commissionPerContract is a number or null, the
// two maps hold numbers, commissionsSkipped is a boolean. Fails with the JSON reader's
// text ("invalid type: ..., expected struct AccountCosts" for a value of another type).
std::expected<AccountCosts, std::string> read_account_costs_record(const boost::json::value& v,
                                                                           const json::RepeatedKeys* repeated = nullptr);

// {"commissionPerContract": number or null, "commissionPerRoot": {...}, "pointValues":
// {...}, "commissionsSkipped": boolean}, maps in key byte order.
boost::json::object account_costs_to_json(const AccountCosts& costs);

}  // namespace quillmark::core
