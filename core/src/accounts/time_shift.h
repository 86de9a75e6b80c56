// Repairing an account's trade times after an import read them in the wrong zone: every
// date and time text of the account's trades is read again as written in a zone the trader
// names and rewritten as this computer's local time, the zone becomes the account's file
// zone, and one undo record (setting "timeShiftUndo") keeps what the last repair changed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"

namespace quillmark::core {

class Database;

struct TimeShift {
  std::int64_t count = 0;  // trades whose times changed
  std::string zone;        // the zone's name as stored: "mt-server" or the IANA name
};

// Converts the times of the trades whose account is exactly `account_id` from `zone`
// (parse_file_zone: trimmed, "mt-server" or an exact IANA name) to local time. Refuses,
// before anything is read: an unknown zone ("Unknown time zone: {zone}"), the local zone
// ("Choose the time zone the trades were written in"), and "all", "" or an unknown
// account ("That account no longer exists"; the identifier is not trimmed). In one
// transaction it saves the changed trades, sets the account's file zone and replaces the
// undo record with the texts it changed, even when no trade changed.
Result<TimeShift> reinterpret_times(Database& db, std::string_view account_id, std::string_view zone);

// Puts back the texts the undo record holds (for trades that still exist, whatever their
// account) and the account's previous zone, then drops the record; returns how many trades
// were written. "There is nothing to undo" without a record; a record that is not JSON
// fails with the invalid-data error and stays. One transaction.
Result<std::int64_t> undo_time_shift(Database& db);

}  // namespace quillmark::core
