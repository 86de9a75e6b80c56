// Database files as older releases left them, for tests: any schema version from 1 to
// 22 built from the version-1 layout and the real migration steps, and helpers that put
// data where a step's data work looks for it. Also a text form of a file's layout so
// tests can compare files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/db.h"

namespace quillmark::fixtures {

using core::Database;
using core::Result;
using core::Status;

// Creates the file at `path` (which must not exist yet) at schema `version` (1 to 23), as
// a release of that version would have created it new. Returns the open connection with
// the usual settings; it has not been through open_database, so closing it and calling
// open_database later migrates it.
Result<Database> make_database_at_version(const std::filesystem::path& path, std::int64_t version);

// A new workspace database in memory at the current schema version, ready for use.
Result<Database> open_memory_workspace();

// Opens a file with the usual connection settings but no version check or migration, to
// look at or change a file as it is.
Result<Database> open_as_is(const std::filesystem::path& path);

// Sets PRAGMA user_version, as a file written by another release would read.
Status set_schema_version(Database& db, std::int64_t version);

// Data that the migration steps convert. Each needs the tables of the version at which
// early releases wrote it.

// The workspace-wide balance of early releases: settings key "startingBalance" with
// `json_value` as its text (version 1 on).
Status put_legacy_starting_balance(Database& db, std::string_view json_value);

// A trade with only a symbol and an account (either may be NULL); returns its row_index
// (version 1 on).
Result<std::int64_t> add_trade(Database& db, std::optional<std::string_view> symbol,
                               std::optional<std::string_view> account_id);

// A row of the accounts table (version 1 on).
Status add_account(Database& db, std::string_view account_id);

// A legacy personal rule (version 6 on).
struct PersonalRule {
  std::string id;
  std::string label;
  bool enabled = true;
  bool archived = false;
  std::int64_t position = 0;
  std::string created = "2024-01-02T09:00:00+00:00";
};
Status add_personal_rule(Database& db, const PersonalRule& rule);

// A recap with its legacy rules_kept text (version 6 on).
Status add_recap(Database& db, std::string_view period, std::string_view period_key, std::string_view rules_kept);

// A custom goal (version 6 to 7: the columns of step 6 only).
Status add_custom_goal(Database& db, std::string_view id, std::string_view period, std::int64_t position);

// A showcase card as an early release may have written it: its kind is not checked
// (version 18 to 21).
Status add_showcase_card(Database& db, std::string_view id, std::string_view kind);

// Every table (sqlite_sequence aside) with its columns (name, type, not-null, default,
// primary-key position), foreign keys and indexes (name, unique, origin, columns), one
// item per line in a fixed order.
Result<std::string> layout_text(Database& db);

// The CREATE statements SQLite keeps for the tables and indexes, sorted by name, one per
// line: shows CHECK constraints, which layout_text does not.
Result<std::string> schema_sql(Database& db);

}  // namespace quillmark::fixtures
