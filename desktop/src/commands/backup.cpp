// Commands of the workspace backups: the folder of pre-migration copies, the export of the
// whole workspace as an archive, staging a backup file for restoring, applying it (merge
// or replace) or discarding it, and the workspace reset.
#include <boost/json.hpp>

#include <filesystem>
#include <span>

#include "core/atomic_file.h"
#include "core/backup/archive.h"
#include "core/backup/merge.h"
#include "core/backup/restore.h"
#include "core/backup/staging.h"
#include "desktop/dispatcher.h"
#include "desktop/services/export_target.h"

namespace quillmark::desktop::commands {

namespace {

// Works without the application state (the start-failure page offers it after a failed
// setup): the data folder comes from the shell's path service.
Answer show_backup_folder(Call& call) {
  auto data_dir = call.shell().data_dir();
  if (!data_dir) return Answer::error("The data folder could not be found");
  std::filesystem::path folder = *data_dir / "backups";
  // Private like every folder of the workspace; a link planted at its name is refused.
  if (auto made = core::create_private_folder(folder); !made) return Answer::error(made.error().message);
  auto opened = call.shell().open(folder.string());
  if (!opened) return Answer::error(opened.error());
  return Answer::null();
}

// The whole workspace as one archive in Downloads. The state lock is held from the
// snapshot to the finished archive, so nothing changes the workspace in between.
Answer export_backup(Call& call) {
  auto target = resolve_export_path(call.shell(), call.text("fileName"), "zip");
  if (!target) return Answer::error(target.error());
  auto& state = call.state();
  const std::filesystem::path data_dir = state.data_dir();
  auto summary = core::backup::write_backup_archive(
      state.db(), {.screenshots = data_dir / "screenshots", .snapshot_dir = data_dir}, *target, call.json("device"));
  if (!summary) return Answer::error(summary.error());
  boost::json::object o;
  o["success"] = true;
  o["path"] = path_text(*target);
  o["summary"] = core::backup::summary_json(*summary);
  return Answer::value(o);
}

// The restore and reset swaps answer this when no workspace could be opened again.
Answer swap_failed(Call& call, core::backup::SwapFailure failure) {
  if (failure.reopened) return Answer::error(failure.error);
  call.state()->lost = true;
  return Answer::error(std::string(AppState::kLost));
}

// Checks the chosen file's bytes and prepares them beside the live data; the reply says
// what the backup holds and what a merge would add.
Answer stage_backup(Call& call) {
  auto& state = call.state();
  state.staged().reset();
  const std::filesystem::path data_dir = state.data_dir();
  const Bytes& body = call.bytes();
  auto staged = core::backup::stage_backup(state.db(), data_dir, std::as_bytes(std::span(body.data(), body.size())));
  if (!staged) return Answer::error(staged.error());
  state.staged() = StagedBackup{.database = data_dir / core::backup::kStagedDatabaseName,
                                .screenshots = data_dir / core::backup::kStagedScreenshotsName,
                                .exported = core::json::SharedValue(staged->exported),
                                .summary = staged->summary,
                                .device = core::json::SharedValue(staged->device)};
  boost::json::object o;
  o["exported"] = staged->exported;
  o["summary"] = core::backup::summary_json(staged->summary);
  o["merge"] = std::move(staged->merge);
  return Answer::value(o);
}

// Merges the staged backup into the live workspace (keep, overwrite) or puts it in the
// workspace's place (replace). The staged files are gone afterwards whatever happened.
Answer apply_backup(Call& call) {
  const std::string& mode = call.text("mode");
  if (mode != "keep" && mode != "overwrite" && mode != "replace") return Answer::error("Unknown import choice");
  auto& state = call.state();
  if (!state.staged()) return Answer::error("Choose the backup file again");
  const StagedBackup staged = std::move(*state.staged());
  state.staged().reset();
  const std::filesystem::path data_dir = state.data_dir();
  struct Discard {
    std::filesystem::path dir;
    ~Discard() { (void)core::backup::discard_staged_files(dir); }
  } discard{data_dir};

  boost::json::object o;
  if (mode == "replace") {
    auto swapped = core::backup::swap_workspace(state.db(), data_dir, core::backup::SwapKind::replace);
    if (!swapped) return swap_failed(call, std::move(swapped.error()));
    o["summary"] = core::backup::summary_json(staged.summary);
    o["device"] = staged.device.get();
  } else {
    auto merged = core::backup::merge_backup_database(state.db(), staged.database, staged.screenshots,
                                                      data_dir / "screenshots", mode == "overwrite", false);
    if (!merged) return Answer::error(merged.error());
    auto summary = core::backup::count_workspace(state.db());
    if (!summary) return Answer::error(summary.error());
    o["merge"] = std::move(*merged);
    o["summary"] = core::backup::summary_json(*summary);
  }
  o["backup"] = core::backup::kBeforeRestoreDatabase;
  return Answer::value(o);
}

Answer discard_backup(Call& call) {
  auto& state = call.state();
  state.staged().reset();
  if (auto s = core::backup::discard_staged_files(state.data_dir()); !s) return Answer::error(s.error());
  return Answer::success();
}

// Starts the workspace afresh; the old database and screenshots stay aside until the next
// reset. A staged backup stays staged.
Answer reset_workspace(Call& call) {
  auto& state = call.state();
  auto swapped = core::backup::swap_workspace(state.db(), state.data_dir(), core::backup::SwapKind::reset);
  if (!swapped) return swap_failed(call, std::move(swapped.error()));
  boost::json::object o;
  o["success"] = true;
  o["backup"] = core::backup::kBeforeResetDatabase;
  return Answer::value(o);
}

}  // namespace

void register_backup(CommandTable& table) {
  table.add({.name = "show_backup_folder",
             .args = {},
             .runs = Runs::Main,
             .state = StateUse::None,
             .owner = Owner::Backup,
             .body = show_backup_folder});
  table.add({.name = "export_backup",
             .args = {{"fileName", ArgKind::Text}, {"device", ArgKind::Json}},
             .runs = Runs::Main,
             .state = StateUse::Lock,
             .owner = Owner::Backup,
             .body = export_backup});
  table.add({.name = "stage_backup",
             .args = {{"", ArgKind::Bytes}},
             .runs = Runs::Main,
             .state = StateUse::Lock,
             .owner = Owner::Backup,
             .body = stage_backup});
  table.add({.name = "apply_backup",
             .args = {{"mode", ArgKind::Text}},
             .runs = Runs::Main,
             .state = StateUse::Lock,
             .owner = Owner::Backup,
             .body = apply_backup});
  table.add({.name = "discard_backup",
             .args = {},
             .runs = Runs::Main,
             .state = StateUse::Lock,
             .owner = Owner::Backup,
             .body = discard_backup});
  table.add({.name = "reset_workspace",
             .args = {},
             .runs = Runs::Main,
             .state = StateUse::Lock,
             .owner = Owner::Backup,
             .body = reset_workspace});
}

}  // namespace quillmark::desktop::commands
