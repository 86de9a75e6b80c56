// Merging a restored backup into the live workspace instead of replacing it: the rows of the
// backup's database are copied table by table, in a fixed order, inside one transaction of
// the live connection. A row whose key the live workspace already has is left alone (keep)
// or takes the backup's values (overwrite). What the two workspaces name differently is
// translated first: an account matched by name, a tag matched by label, a custom goal
// matched by period and label and a trade recognised as one the journal already holds all
// keep their live ids, and every backup row that points at them is rewritten to match.
// Screenshot files are copied only once every row is written, just before the commit, and
// the files of replaced screenshots are deleted only after it.
//
// The same code runs as a dry run that writes inside the transaction, counts, and rolls
// back, so the restore screen can say what a merge would add before the trader chooses.
#pragma once

#include <boost/json/fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/error.h"

namespace quillmark::core {
class Database;
}

namespace quillmark::core::backup {

// Added and existing rows of one kind ("trades", "screenshots", "journalDays", "recaps",
// "goals", "goalChecks", "strategies", "accounts", "tags", "settings", "showcaseCards").
struct MergeCount {
  std::uint64_t added = 0;
  std::uint64_t existing = 0;
  bool operator==(const MergeCount&) const = default;
};
using MergeCounts = std::map<std::string, MergeCount, std::less<>>;

// Adds one to the kind's existing or added counter.
void add_merge_count(MergeCounts& counts, std::string_view kind, bool existing);

// The eleven kinds in their fixed order, each {"added":n,"existing":m}; a kind no step
// counted is {"added":0,"existing":0}.
boost::json::object merge_counts_json(const MergeCounts& counts);

// A backup id and the live id it stands for. A lookup of an id the map doesn't hold gives
// the id itself.
using IdMap = std::unordered_map<std::string, std::string>;
const std::string& translate(const IdMap& map, const std::string& id);

// One screenshot file to bring over: a file of the staged screenshots folder and its path
// in the live one.
struct FileCopy {
  std::filesystem::path source;
  std::filesystem::path target;
};

struct MergeOutcome {
  std::vector<FileCopy> copies;            // in the order their rows were merged
  std::vector<std::string> removed_files;  // names in the live folder, deleted after the commit
};

// Runs every step of the merge on the live connection, inside the transaction its caller
// opened, reading from `backup`; adds to `counts`. Writes no file: the outcome says what
// to copy and delete. The first failing step ends it with its error.
Result<MergeOutcome> merge_database(Database& live, Database& backup, const std::filesystem::path& staged_screenshots,
                                    const std::filesystem::path& live_screenshots, bool overwrite,
                                    MergeCounts& counts);

// Merges the backup database file at `staged_database` (same schema version, opened
// read-only as untrusted) into `live`, with its screenshots from `staged_screenshots` into
// `live_screenshots`; keeps live rows unless `overwrite`. A dry run rolls back and touches
// no file. Otherwise the screenshot files are copied (each through a temporary name),
// flushed to the disk, and the transaction committed; the files of replaced live
// screenshots are then deleted, except any that a screenshot row still names. Returns
// merge_counts_json of what was (or would be) merged. On any failure the live database and
// both folders are as they were: the copies made are deleted and the transaction rolled
// back; the error is the failing step's (an unreadable TEXT cell gives "Invalid data:
// ...", a copy "File error: ...", a statement "Database error: ...").
// The caller holds the state lock.
Result<boost::json::object> merge_backup_database(Database& live, const std::filesystem::path& staged_database,
                                                  const std::filesystem::path& staged_screenshots,
                                                  const std::filesystem::path& live_screenshots, bool overwrite,
                                                  bool dry_run);

// For tests: called once per screenshot copy with its index in the copy list and its
// target, after the bytes are written to the temporary file and before it takes the live
// name; a nonzero errno makes that copy fail with it. Empty in the app.
using MergeCopyFault = std::function<int(std::size_t index, const std::filesystem::path& target)>;
void set_merge_copy_fault(MergeCopyFault fault);

}  // namespace quillmark::core::backup
