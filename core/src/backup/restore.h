// Replacing the live workspace with a staged backup, and resetting it to a new one, so that
// a kill or a power cut at any moment leaves either the old or the new workspace whole.
//
// Both set the live database and screenshots folder aside under fixed names first
// ("quillmark.before-restore.sqlite3" and "screenshots.before-restore", or the
// "before-reset" pair), keeping one copy of the workspace as it was. The order:
//   1. the live connection is closed cleanly (its log copied into the file) with an empty
//      in-memory database standing in, and the new data flushed to the disk;
//   2. a marker file "workspace-swap" records the kind, which live parts exist and the
//      phase "set-aside";
//   3. the live parts are renamed aside (an older copy of that name deleted first);
//   4. the marker moves to the phase "move-in";
//   5. the staged parts are renamed in (replace), or a new screenshots folder and database
//      are made (reset);
//   6. the marker is deleted.
// recover_workspace_swap, run at start-up before the database opens, finishes or undoes a
// swap a kill interrupted, as its marker says. A failure part way undoes the swap in the
// process and reopens the old workspace; when even that reopen fails the stand-in stays,
// set to take no writes, and the caller must refuse database work until a restart.
#pragma once

#include <filesystem>
#include <expected>
#include <functional>
#include <string_view>

#include "core/error.h"
#include "core/migration_backup.h"
#include "core/sql.h"

namespace quillmark::core::backup {

inline constexpr std::string_view kSwapMarkerName = "workspace-swap";
inline constexpr std::string_view kBeforeRestoreDatabase = "quillmark.before-restore.sqlite3";
inline constexpr std::string_view kBeforeRestoreScreenshots = "screenshots.before-restore";
inline constexpr std::string_view kBeforeResetDatabase = "quillmark.before-reset.sqlite3";
inline constexpr std::string_view kBeforeResetScreenshots = "screenshots.before-reset";

// What a swap puts in place of the live workspace.
enum class SwapKind {
  replace,  // the staged backup (staging.h)
  reset,    // a new, empty workspace
};

// How a failed swap ended.
struct SwapFailure {
  CoreError error;
  bool reopened = true;  // false: the old workspace could not be opened again
};

// Swaps the workspace of `data_dir`, whose open connection is `live`. On success `live`
// is the new workspace's connection (opened with `open`, which migrates an older staged
// schema). On failure the old workspace is back under its live names and `live` is open
// on it again, or, when that reopen failed, `live` is an in-memory stand-in that refuses
// writes (reopened false). A live log that can't be checkpointed stops the swap before
// anything moves. The caller holds the state lock.
std::expected<void, SwapFailure> swap_workspace(Database& live, const std::filesystem::path& data_dir, SwapKind kind,
                                                const DatabaseOpener& open = open_database);

// At start-up, before the live database is opened: finishes or undoes a swap that the
// marker in `data_dir` says a kill interrupted, deletes the marker, and deletes any staged
// backup (no staging outlives the run that made it). Errors are ignored: the next start
// tries again, and the live names are only ever filled from the copies the marker names.
void recover_workspace_swap(const std::filesystem::path& data_dir);

// For tests and the kill test. `after_step` runs after each numbered step of a swap
// (1 to 6); `rename_fault`, given a rename's target, returns a nonzero errno to make it
// fail. Empty in the app.
struct SwapHooks {
  std::function<void(int step)> after_step;
  std::function<int(const std::filesystem::path& to)> rename_fault;
};
void set_swap_hooks(SwapHooks hooks);

}  // namespace quillmark::core::backup
