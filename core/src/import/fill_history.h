// The fill history of the imports: which fill ids each account has already imported, and
// per account and instrument the fills of the position still open after the last commit
// (the pending fills). A file's fills are built into trades against this history, so an
// overlapping file adds nothing twice and a position opened in one file is closed by the
// next. The preview only reads it; the commit records it under its batch, keeping for each
// pending row the state it replaced so that undoing the batch can put it back.
#pragma once

#include <boost/json/fwd.hpp>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/import/fill.h"
#include "core/import/fills.h"
#include "core/model.h"

namespace quillmark::core {

class Database;

namespace import {

// An account and an instrument: the account text and the symbol trimmed and upper-cased.
using PositionKey = std::pair<std::string, std::string>;

// A pending row as it was before the import.
struct PendingState {
  std::string fills;                    // its fills text
  std::optional<std::string> batch;     // the batch that wrote it
  std::optional<std::string> previous;  // the state it replaced, as stored
};

struct ImportFills {
  std::vector<Trade> trades;
  std::vector<OpenPosition> open_positions;
  std::vector<std::string> warnings;
  std::string account;                 // the import account, for fills that name none
  std::vector<std::size_t> used;       // positions in the file's fills of the fills used
  std::vector<PositionKey> keys;       // of the fills used, in order of first appearance
  std::map<PositionKey, PendingState> previous;  // keys that had a pending row
  std::size_t already_imported = 0;    // file fills left out as imported before
  std::size_t continued = 0;           // keys whose pending row held a position
  std::vector<Fill> carried;           // the pending fills the file continued
};

// Builds the trades of a file's fills against the history: fills whose id the account has
// imported before are left out, pending positions of the file's instruments are continued,
// a fill repeating a carried one is left out, and fills without ids that would stay open
// but repeat a saved trade's fill (same side and size, within half a tick and 60 seconds)
// are left out and the trades built again. A fill without an account belongs to
// `account`. Only reads. Fails with a database error, or "Invalid data: {}" when a
// pending row does not read as a list of fills. `file` must outlive the result.
Result<ImportFills> build_import_trades(Database& db, const std::vector<Fill>& file, const std::string& account);

// Finishes trades built from fills: with a mapping that names a broker format, futures
// symbols become their contract root (the file's symbol kept in symbolRaw); a trade takes
// the stop and target of its first opening fill in the file unless it has its own.
void complete_fill_trades(const boost::json::value& mapping, std::vector<Trade>& trades, const std::vector<Fill>& file);

// Records the history of a committed import under `batch`: the ids of the fills used, and
// for each instrument of the file its pending row (its open fills, or "[]" once flat),
// keeping the state it replaced. `file` is the list build_import_trades was given. Fails
// with a database error.
Status save_fill_state(Database& db, const std::vector<Fill>& file, const ImportFills& fills, const std::string& batch);

// The `previous` text of a pending row that replaces `old`: the earlier fills with the
// batch that wrote them and its own earlier state, so that undoing one batch after another
// walks back through them; a state written by no batch is kept as its fills text alone.
std::string previous_state_text(const PendingState& old);

// A `previous` text read back: the state to restore. A text that is not of the form above
// is a fills text of its own, restored without a batch or an earlier state.
PendingState read_previous_state(std::string_view text);

}  // namespace import
}  // namespace quillmark::core
