// The backup staged for restoring: built by `stage_backup`, consumed by `apply_backup`,
// cleared by `discard_backup`. The application state holds at most one.
#pragma once

#include <filesystem>

#include "core/backup/summary.h"
#include "core/json.h"

namespace quillmark::desktop {

struct StagedBackup {
  std::filesystem::path database;     // "quillmark.restoring.sqlite3" in the data folder
  std::filesystem::path screenshots;  // "screenshots.restoring" in the data folder
  core::json::SharedValue exported;   // the manifest's "exported", null when it has none
  core::backup::WorkspaceSummary summary;  // of the staged database, brought up to date
  core::json::SharedValue device;     // the manifest's "device", null when it has none
};

}  // namespace quillmark::desktop
