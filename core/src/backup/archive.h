// The backup archive: the whole workspace in one ZIP file that any unzip tool and our
// restore read back. Its entries, in order: "backup.json" (the manifest, deflated),
// "quillmark.sqlite3" (a consistent snapshot of the database, deflated) and one stored
// "screenshots/{name}" per screenshot or preview file.
//
// The archive is written under a hidden temporary name in the target's folder, flushed to
// the disk and only then given its name, never over an entry that appeared meanwhile: a
// crash, a kill or a failure leaves nothing under the chosen name, and the temporary file
// is deleted on every failure. The database snapshot is a private file in the data folder
// for the length of the export; one that a kill left behind is removed at the next start.
#pragma once

#include <boost/json/fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/backup/summary.h"
#include "core/clock.h"
#include "core/error.h"
#include "core/json.h"
#include "core/sql.h"

namespace quillmark::core::backup {

// The content of "backup.json".
struct BackupManifest {
  std::string exported;  // rfc3339_utc of the export
  std::int64_t schema_version = 0;
  WorkspaceSummary summary;
  json::SharedValue device;  // the page's device preferences, any JSON value, kept as sent
};

inline constexpr std::string_view kBackupFormat = "quillmark-backup";
inline constexpr std::int64_t kBackupFormatVersion = 2;

// The manifest as written: keys "format", "formatVersion", "exported", "schemaVersion",
// "summary", "device" in that order, pretty-printed (json::to_pretty_string).
std::string manifest_text(const BackupManifest& manifest);

// Where an export reads from.
struct BackupSources {
  std::filesystem::path screenshots;   // the workspace's screenshots folder
  std::filesystem::path snapshot_dir;  // the data folder: the snapshot is made here
};

// Writes the whole workspace of `db` as an archive to `target` (a free name, as
// resolve_export_path gives it) and returns the summary. The caller holds the state lock
// for the whole call, so the snapshot, the counts and the screenshot list describe one
// state. Failures, with nothing left under `target` and no snapshot:
//   - the temporary file, reading the snapshot or a screenshot file, copying their bytes,
//     syncing or placing the archive: Io kind ("File error: File exists (os error 17)"
//     when `target` came into being meanwhile, which is left untouched);
//   - the snapshot, counting, the schema version or the screenshot list: Database kind;
//   - a header or the central directory could not be written: "The backup file is damaged";
//   - a stored screenshot name that is no plain file name: "Invalid screenshot file";
//   - more than a restore accepts (see zip_reader.h): "The backup file is too large".
// A screenshot file that can't be opened (deleted meanwhile) is left out silently.
Result<WorkspaceSummary> write_backup_archive(Database& db, const BackupSources& sources,
                                              const std::filesystem::path& target, const boost::json::value& device,
                                              const Clock& clock = default_clock());

// Deletes the snapshots (and their journals) that an export killed part way left in the
// data folder `dir`. Errors are ignored: a leftover only takes space until the next start.
void remove_leftover_snapshots(const std::filesystem::path& dir);

}  // namespace quillmark::core::backup
