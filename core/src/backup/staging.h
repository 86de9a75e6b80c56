// Staging a backup the trader chose for restoring: the file's bytes are checked and
// unpacked beside the live workspace ("quillmark.restoring.sqlite3" and the folder
// "screenshots.restoring" in the data folder), the staged database is checked thoroughly,
// brought up to the current schema and counted, and a dry-run merge says what a merge
// would add. Nothing of the live workspace changes while a backup is staged.
//
// Two forms are read, told apart by their content: the backup archive (a ZIP file, see
// archive.h) and the older JSON form, one object carrying the manifest's keys, the
// database as Base64 text and optionally an object of screenshot files as Base64 text.
//
// What a hostile file can do is bounded before a byte is written: every screenshot name
// is checked before it is joined to the folder, no link is followed, an entry over its
// cap (15 MiB per screenshot, 4 GiB for the database) is refused rather than cut, and the
// sizes an archive declares are summed and must stay within 4 GiB plus the file's own
// size and fit the free space.
#pragma once

#include <boost/json/fwd.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "core/backup/summary.h"
#include "core/error.h"
#include "core/sql.h"

namespace quillmark::core::backup {

// The staging places in the data folder.
inline constexpr std::string_view kStagedDatabaseName = "quillmark.restoring.sqlite3";
inline constexpr std::string_view kStagedScreenshotsName = "screenshots.restoring";

// The largest backup file accepted (exactly 4 GiB is).
inline constexpr std::uint64_t kMaxBackupFileBytes = 4'294'967'296;

// Where the unpacked parts of a backup go: files in the staging places, or memory.
class StagingSink {
 public:
  virtual ~StagingSink() = default;
  // Called once before anything is written, with the most bytes that will be written.
  virtual Status reserve(std::uint64_t total) = 0;
  // Starts the database file, or a screenshot file of a checked name; the bytes that
  // follow go to it. A name given twice replaces the earlier file.
  virtual Status start_database() = 0;
  virtual Status start_screenshot(const std::string& name) = 0;
  virtual Status write(std::string_view bytes) = 0;
  // Ends the file being written.
  virtual Status finish() = 0;
};

// Unpacks a backup archive held in `body` into `sink` and returns its manifest (already
// passed by check_backup_manifest). Failures: "This file is not a Quillmark backup" (no
// archive, no manifest or database entry, a manifest that is not JSON), the newer-version
// text, "The backup file is damaged" (an entry that can't be opened or named, an entry
// over its cap, declared sizes over the bound), "Invalid screenshot file", or a file error
// ("File error: ...": reading an entry, a manifest that is not UTF-8, the sink's own).
Result<boost::json::value> unpack_backup_zip(std::span<const std::byte> body, StagingSink& sink);

// Unpacks the JSON backup form in `body` into `sink` and returns the parsed object, which
// serves as the manifest. Failures as above; Base64 that is not strict standard Base64
// (padding required) is "This file is not a Quillmark backup".
Result<boost::json::value> unpack_backup_json(std::span<const std::byte> body, StagingSink& sink);

// Checks "format", "formatVersion" (an integer, at most 2) and "schemaVersion" (an
// integer, at most the current schema version) and returns the schema version. Not an
// object or another format: "This file is not a Quillmark backup"; missing, fractional or
// too high versions: "This backup was made by a newer version of Quillmark. Please update
// Quillmark first."
Result<std::int64_t> check_backup_manifest(const boost::json::value& manifest);

// Checks the unpacked database file without running anything its schema holds: the SQLite
// header, "PRAGMA integrity_check" ("The database in this backup is damaged"), a version
// no newer than ours, one trades table, no trigger and no view, a version of at least 1.
Status check_staged_database(const std::filesystem::path& path);

// What a staging found.
struct StagedContents {
  boost::json::value exported;  // the manifest's "exported", null when it has none
  boost::json::value device;    // the manifest's "device", null when it has none
  WorkspaceSummary summary;     // of the staged database, migrated
  boost::json::object merge;    // merge_counts_json of a dry-run keep merge
};

// Stages `body` in `data_dir` for restoring into `live`: deletes an earlier staging, then
// unpacks, checks, migrates (the staged connection refuses anything its schema would run)
// and counts the staged database, closes it cleanly and runs the dry-run merge. On any
// failure the staging is deleted again and the error returned; the live workspace is never
// written. The caller holds the state lock.
Result<StagedContents> stage_backup(Database& live, const std::filesystem::path& data_dir,
                                    std::span<const std::byte> body);

// Deletes the staged database with its "-wal", "-shm" and "-journal" files, in that
// order, and then the staged screenshots folder. Missing ones are fine; the first other
// error is returned at once.
Status discard_staged_files(const std::filesystem::path& data_dir);

}  // namespace quillmark::core::backup
