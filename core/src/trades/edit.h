// Editing saved trades. Every correction of a trade's fields, whoever sends it (the P&L
// check, the trade editor, a bulk change, the journal), passes the one set of field rules
// here and is written in one transaction: either every listed trade changes or none does.
#pragma once

#include <boost/json/fwd.hpp>

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/error.h"

namespace quillmark::core {

class Database;

// The keys each caller lets through, in their fixed order.
inline constexpr std::array<std::string_view, 10> kReviewFields{
    "symbol", "side", "entry", "exit", "qty", "multiplier", "netPnl", "entryTime", "date", "currency"};
inline constexpr std::array<std::string_view, 14> kEditFields{
    "symbol", "side",     "entry",     "exit", "qty",      "multiplier", "netPnl",
    "entryTime", "date", "currency", "fees", "exitTime", "setup",      "notes"};
inline constexpr std::array<std::string_view, 3> kBulkEditFields{"setup", "side", "multiplier"};
// The journal's answers about a trade; prices, times and the P&L stay as imported.
inline constexpr std::array<std::string_view, 19> kJournalFields{
    "setup",         "notes",       "thesis",      "entryThesis", "exitThesis",     "execution", "emotionalState",
    "entryQuality",  "exitQuality", "riskFollowed", "confluences", "planFollowed",  "mistakes",  "mindset",
    "initialStop",   "target",      "exitReason",  "context",     "outcomeOverride"};

// Lays the edit object (trade JSON keys -> new values; null clears) over each listed trade
// and rewrites its row. For every key in the edit's order: refused with "Field not
// editable: {key}" unless it is one of `editable`, then checked and normalised by its field
// rule. The rebuilt trade then gets the after-edit rules: plan "yes" with mistake tags is
// refused; review flags are settled again ("invalid-broker-net" stays unless netPnl was
// edited) and "missing-symbol" added for a blank symbol; an edited netPnl sets the P&L
// source ("manual-net", or "" once cleared); a set entry time becomes the date; an edited
// setup or confluence list grades the setup against its strategy ("A+", "B" or "").
//
// Fails with "Select at least one trade" for no row index, "Expected a journal object" for
// an edit that is no object, "Trade no longer exists" for a row that is missing or listed
// twice, a field rule's message, "Invalid data: ..." for a value of the wrong type, or the
// database error. Runs its own immediate transaction (the caller holds the state lock and
// has none open); on failure it is rolled back and no trade has changed. Returns the
// number of row indices given.
Result<std::int64_t> patch_trades(Database& db, std::span<const std::int64_t> row_indices,
                                  const boost::json::value& edit, std::span<const std::string_view> editable);

}  // namespace quillmark::core
