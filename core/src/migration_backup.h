// Copies of the live database taken before a start migrates it to a newer layout: at most
// three are kept in `backups/`, and a copy is put back when the migration then fails, so
// a failed data update never leaves the trader with a half-migrated file. Every step
// writes one "[migration] " line to standard error; nothing is stored elsewhere.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db.h"
#include "core/error.h"

namespace quillmark::core {

// One file in the `backups` folder whose name begins "backup-" and ends ".db".
struct MigrationBackupEntry {
  std::string name;
  // Last modification time as seconds and nanoseconds; absent when unreadable.
  std::optional<std::pair<std::int64_t, std::int64_t>> modified;
  std::filesystem::path path;
};

// How the guarded open opens the file; open_database in the application, a stand-in in
// tests that need a failing migration.
using DatabaseOpener = std::function<Result<Database>(const std::filesystem::path&)>;

// The label of a copy: the trimmed content of `app-version` in `folder` when it is
// non-empty and made only of ASCII letters, digits and . - _ +; otherwise "unknown".
std::string read_version_label(const std::filesystem::path& folder);

// Copies the database at `db_path` to backups/backup-{label}-{version}-{stamp}.db when
// its schema version is 1 to 22, then prunes the folder to the three newest copies.
// Returns the copy's path, nothing when no copy was due (file missing, version 0, 23 or
// above), or the error that stopped it (Database kind for reading the version or the
// copy, Io kind for the folder, also when `backups` is a link or not a folder). The copy
// is written private (0600) under its name followed by ".partial" and renamed once it is
// complete and flushed, so a copy cut short never counts among the kept ones; one that
// fails part way is deleted.
Result<std::optional<std::filesystem::path>> backup_before_migration(const std::filesystem::path& db_path);

// Deletes every copy in `backups_dir` but the three newest (by sort_backups_by_time).
// Stops at the first deletion that fails (Io kind).
Status prune_migration_backups(const std::filesystem::path& backups_dir);

// Removes the -wal, -shm and -journal side files of `db_path`, then replaces it with a
// copy of `copy` in one rename (copy_file_atomically): a crash leaves the database either
// as it was or fully restored. Returns the first failure (Io kind).
Status restore_migration_backup(const std::filesystem::path& db_path, const std::filesystem::path& copy);

// The counting entries of `backups_dir` in listing order; Io kind when the folder cannot
// be opened. Entries that cannot be read are passed over.
Result<std::vector<MigrationBackupEntry>> list_migration_backups(const std::filesystem::path& backups_dir);

// Newest first: entries with a time before those without; later time first; then the
// greater name (byte order) first. Stable.
void sort_backups_by_time(std::vector<MigrationBackupEntry>& entries);

// The guarded open: clears what a crash of an earlier start left (temporary restore files,
// partial copies), creates a missing database file private to the user, then
// backup_before_migration, then `open`. When the open fails after a
// copy was made, the copy is restored and the error becomes the data-update failure
// message "Something went wrong updating your data. Nothing was lost. Please contact
// {support_email}." (Validation kind). Any other error is returned unchanged.
Result<Database> open_with_migration_backup(const std::filesystem::path& db_path, std::string_view support_email,
                                            const DatabaseOpener& open = open_database);

}  // namespace quillmark::core
