// Moved to core/day_key.h; this header keeps the old names reachable in the metrics namespace.
#pragma once

#include "core/day_key.h"

namespace quillmark::core::metrics {
using core::trade_day_key;
using core::trade_day_date;
}  // namespace quillmark::core::metrics
