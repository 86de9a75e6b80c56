// What a workspace holds, counted for the trader: the eight figures a backup's manifest
// carries and the restore screens show, and the names of the screenshot files a backup
// takes along.
#pragma once

#include <boost/json/fwd.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/sql.h"

namespace quillmark::core::backup {

// The counts of one workspace, each read from the database by count_workspace.
struct WorkspaceSummary {
  std::int64_t trades = 0;
  std::int64_t journal_days = 0;
  std::int64_t recaps = 0;
  std::int64_t goals = 0;        // personal goals not deleted
  std::int64_t goal_checks = 0;
  std::int64_t strategies = 0;
  std::int64_t screenshots = 0;  // screenshot rows (each has an image and a preview file)
  std::int64_t showcase_cards = 0;  // cards not removed

  bool operator==(const WorkspaceSummary&) const = default;
};

// The summary as a JSON object with the keys "trades", "journalDays", "recaps", "goals",
// "goalChecks", "strategies", "screenshots", "showcaseCards", in that order.
boost::json::object summary_json(const WorkspaceSummary& summary);

// Runs `sql` (no parameters) and reads column 0 of its first row as a signed 64-bit
// integer. A statement with parameters fails with SQLite's parameter-count error, one
// without a row with the no-rows error; both Database kind.
Result<std::int64_t> query_integer(Database& db, std::string_view sql);

// The eight counts, queried in key order; the first failing query's error.
Result<WorkspaceSummary> count_workspace(Database& db);

// Every distinct screenshot and preview file name the screenshot rows name, as text, in
// the order SQLite yields them. A failing row read fails the whole list.
Result<std::vector<std::string>> list_screenshot_files(Database& db);

}  // namespace quillmark::core::backup
