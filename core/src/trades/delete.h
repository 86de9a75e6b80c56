// Deleting saved trades with everything that hangs on them: their screenshots (rows, and
// the files once the deletion is committed), the broker fill ids that only they used (so a
// later import of those fills builds the trades again), and the outcome decision a trader
// made on a deleted copy, which passes to the surviving copies of the same trade.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/error.h"

namespace quillmark::core {

class Database;

// Deletes the trades of these row indices (an index twice counts once, one that names no
// trade counts nothing) in one transaction, then removes their screenshot files from
// `screenshots_folder`; a file that cannot be removed is passed over. Before the rows go:
// in every duplicate group holding a listed trade with an outcome override, the first such
// override (by row index) is written on each surviving member that has none; and each
// (account, fill id) pair of a listed trade is released from import_fill_ids unless a
// surviving trade still names it. Returns the number of trades deleted. An empty list is
// refused with "Select at least one trade" before anything is read; any database failure
// rolls the whole deletion back and removes no file.
//
// The trades that can share a group or a fill with the listed ones are found either by
// reading every trade, or by reading only the rows that share a ticket or an entry time with
// them (through the table's indexes) and the rows whose stored legs spell one of their fill
// ids. Both give the same result; `Auto` reads only those rows for a short list and
// everything for a long one, where one pass over the table is cheaper than many lookups.
enum class DeleteReading { Auto, Everything, Related };
Result<std::int64_t> delete_trades(Database& db, const std::filesystem::path& screenshots_folder,
                                   const std::vector<std::int64_t>& row_indices,
                                   DeleteReading reading = DeleteReading::Auto);

}  // namespace quillmark::core
