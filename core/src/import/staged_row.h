// The two JSON forms of an imported trade before it is saved: the stored row, kept
// inside a stored import preview until the commit reads it back (the trade's own 48-key
// object), and the preview row the importer shows (the stored row and four keys of the
// preview: lots, _isDupe, _possibleDupe, resolvedPnl).
#pragma once

#include <memory>
#include <vector>

#include "core/model.h"

namespace quillmark::core {
namespace json {
class Writer;
class RecordVisitor;
}  // namespace json

namespace import {

// The trades as one JSON array of stored rows.
void write_stored_rows(json::Writer& out, const std::vector<Trade>& trades);

// One preview row: the stored row, then "lots" (the quantity), "_isDupe",
// "_possibleDupe" and "resolvedPnl" (the P&L as resolve_pnl gives it, null when none).
void write_preview_row(json::Writer& out, const Trade& trade, bool duplicate, bool possible_duplicate);

}  // namespace import
}  // namespace quillmark::core
