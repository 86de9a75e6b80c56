// Moved to core/contracts.h; this header keeps the old names reachable in the import namespace.
#pragma once

#include "core/contracts.h"

namespace quillmark::core::import {
using core::Contract;
using core::is_continuous_symbol;
using core::strip_contract_month;
using core::futures_root;
using core::find_contract;
using core::instrument_unit;
using core::check_contract_root;
using core::normalize_contract_symbol;
}  // namespace quillmark::core::import
