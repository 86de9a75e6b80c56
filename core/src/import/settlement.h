// The money of an imported trade, settled before a preview shows it and again when the
// commit writes it. A net P&L the file states stands; otherwise the file's gross, else a
// gross from prices, size and point value, less commission and fees plus swap, the
// commission coming from the file or from the account's rates. pnlSource says where the
// figure came from, and flags mark what needs a look.
#pragma once

#include "core/import/costs.h"

namespace quillmark::core {

struct Trade;

namespace import {

// Settles one trade in place with the costs of its account. `built_from_fills`: the trade
// was built from the import's fills, so its legs give the size that commission and gross
// are priced on (the stored quantity stays as built). Upper-cases the symbol, fills in an
// empty multiplier (1, flagged "point-value-unknown" for a contract the table lacks),
// computes grossPnl ("broker-gross" or "calculated" when pnlSource was empty) and netPnl
// in cents, and settles the review flags. A trade whose net P&L the file stated, or
// flagged "invalid-broker-net", keeps its money figures. Never fails.
void settle_trade(Trade& trade, const AccountCosts& costs, bool built_from_fills);

}  // namespace import
}  // namespace quillmark::core
