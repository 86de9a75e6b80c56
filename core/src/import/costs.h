// The import's names for account costs, which live in core/accounts/account_costs.h.
#pragma once

#include "core/accounts/account_costs.h"

namespace quillmark::core::import {
using core::CommissionRates;
using core::AccountCosts;
using core::read_commission_rates;
using core::parse_account_costs;
using core::commissions_text;
using core::symbol_mappings_text;
using core::read_account_costs;
using core::write_account_costs;
using core::validate_account_costs;
using core::store_account_costs;
using core::overlay_commission_rates;
using core::commission_rate;
using core::symbol_point_value;
using core::reprice_trade;
using core::reprice_rated_trade;
using core::reapply_account_costs;
}  // namespace quillmark::core::import
