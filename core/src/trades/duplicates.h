// Telling a trade that is already in the journal from a new one: the identity text of a
// trade (its fingerprint), the marks an import gives its trades against the saved ones and
// against earlier trades of the same file, the outcome a re-imported copy takes over from
// its saved twin, the groups of repeats among saved trades, and the fill ids a saved
// trade's legs name.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/error.h"

namespace quillmark::core {

class Database;
struct Trade;

namespace trades {

enum class DuplicateMark : std::uint8_t {
  New = 0,
  Duplicate = 1,  // the same trade is saved already, or comes earlier in the import
  Possible = 2,   // a saved trade close enough in time, size and prices to be this one
};

// The compact JSON array [time, SYMBOL, entry, exit, qty]: the entry time (else the date)
// untouched, the symbol trimmed with ASCII letters upper-cased, the numbers in shortest
// round-trip form and null when empty or not finite. Equal texts mean the same trade.
std::string trade_fingerprint(const Trade& trade);

// One mark per new trade, in order. A duplicate shares a ticket or (when it has an entry
// price) a fingerprint with a saved trade or an earlier new one; two trades whose tickets
// are both set and differ are never duplicates, whatever their fingerprints. A possible duplicate has a
// saved trade of the same symbol and side, not both with tickets, of the same absolute
// size, at most 60 s apart, and with entry and exit within half a tick (or 0.01 % of the
// price for symbols outside the contract table); the saved trades are the only ones
// searched for it. Linear in the number of trades apart from the trades of one symbol
// and side within a minute of each other.
std::vector<DuplicateMark> flag_duplicates(std::span<const Trade> new_trades, std::span<const Trade> saved);

// Which saved trades flag_duplicates, duplicate_override_keys and find_duplicate_override
// can use for a list of new trades: a saved trade sharing a new trade's ticket, or a new
// trade's time text (entry time, else date), or within 60 s of a new trade. Every other
// saved trade can be left out of them without changing a mark or an override, so a small
// import into a large journal reads only these. Holds views of the new trades' texts: they
// must outlive it.
class DuplicateReach {
 public:
  explicit DuplicateReach(std::span<const Trade> new_trades);
  // A saved trade's ticket (not empty).
  bool reaches_ticket(std::string_view ticket) const;
  // A saved trade's entry time and date.
  bool reaches_time(std::string_view entry_time, std::string_view date) const;

 private:
  // Each sorted. A time text that reads as a time is found through its seconds.
  std::vector<std::string_view> tickets_;
  std::vector<std::string_view> unread_times_;
  std::vector<std::int64_t> seconds_;
};

// The saved trades DuplicateReach picks for `new_trades`, read as read_trade_rows reads
// them (through the ticket and time indexes, only the picked rows whole); none from an
// empty journal. What flag_duplicates and duplicate_override_keys need of the journal.
Result<std::vector<Trade>> saved_trades_in_reach(Database& db, std::span<const Trade> new_trades);

// "ticket:{ticket}", or "" for a trade without a ticket.
std::string ticket_key(const Trade& trade);

// The outcome overrides the trader set on saved trades, by "ticket:{ticket}", by
// "sig:{fingerprint}" and, for saved trades without a ticket, by
// "unticketed:{fingerprint}"; the first saved trade to give a key keeps it.
using DuplicateOverrideKeys = std::unordered_map<std::string, std::string>;
DuplicateOverrideKeys duplicate_override_keys(std::span<const Trade> saved);

// The override a re-imported trade takes from its saved twin: by its ticket key, else (with
// an entry price) by its fingerprint, which for a ticketed trade only a saved trade
// without a ticket can give; none when neither is known.
std::optional<std::string> find_duplicate_override(const DuplicateOverrideKeys& keys, const Trade& trade);

// Saved trades that repeat each other within one account, by ticket or by fingerprint,
// as groups of row indices (ascending, two or more each) in the order the groups start
// when the trades are taken in row order. A trade joins the group of the first of its keys
// (ticket first) that an earlier trade holds, passing over a group that holds a different
// ticket than its own; groups are never merged.
std::vector<std::vector<std::int64_t>> find_duplicate_trades(std::span<const Trade* const> trades);
std::vector<std::vector<std::int64_t>> find_duplicate_trades(std::span<const Trade> trades);

// (account, fill id) for every fill that the trade's legs name and that has an id, in leg
// order; an id whose legs differ in time, price or side comes back once per difference.
std::vector<std::pair<std::string, std::string>> collect_trade_fill_ids(const Trade& trade);

}  // namespace trades
}  // namespace quillmark::core
