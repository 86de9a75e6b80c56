// Commands of the workspace backups: the folder of pre-migration copies and the export of
// the whole workspace as an archive (and, as they land, stage, apply and discard of backup
// archives and the workspace reset).
#include <boost/json.hpp>

#include <filesystem>

#include "core/atomic_file.h"
#include "core/backup/archive.h"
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
}

}  // namespace quillmark::desktop::commands
