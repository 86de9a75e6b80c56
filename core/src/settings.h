// Workspace settings: the settings table, one row per key holding a JSON value as JSON
// text (the trading-day start, session windows, breakeven rules, journal card choices,
// saved import mappings and the like). The core reads them as one JSON object and writes
// them one key at a time. Device preferences (layout, theme) are not kept here.
#pragma once

#include <boost/json/fwd.hpp>

#include <string_view>

#include "core/error.h"

namespace quillmark::core {

class Database;

// Key to parsed value, in the order the keys were first stored.
using SettingsMap = boost::json::object;

// The longest key, in UTF-8 bytes.
inline constexpr std::size_t kMaxSettingsKeyBytes = 200;

// Every setting except "timeShiftUndo" (the time-shift undo record, read only by its
// owner). A stored value that is not valid JSON fails the whole read with the invalid-data
// kind. An empty table gives an empty object.
Result<SettingsMap> load_settings(Database& db);

// Stores `value` under `key` as compact JSON text, replacing an earlier value in place (the
// key keeps its position). The key is taken exactly as given; an empty key or one longer
// than 200 bytes fails with "Invalid settings key" and nothing is written. Opens no
// transaction: a caller changing more than one thing wraps the calls in its own.
Status save_setting(Database& db, std::string_view key, const boost::json::value& value);

}  // namespace quillmark::core
