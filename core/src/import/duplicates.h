// Moved to core/trades/duplicates.h; this header keeps the old names reachable in the import namespace.
#pragma once

#include "core/trades/duplicates.h"

namespace quillmark::core::import {
using trades::DuplicateMark;
using trades::trade_fingerprint;
using trades::flag_duplicates;
using trades::ticket_key;
using trades::DuplicateOverrideKeys;
using trades::duplicate_override_keys;
using trades::find_duplicate_override;
using trades::DuplicateReach;
using trades::saved_trades_in_reach;
using trades::find_duplicate_trades;
using trades::collect_trade_fill_ids;
}  // namespace quillmark::core::import
