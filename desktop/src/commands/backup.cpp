// Commands of the workspace backups: the folder of pre-migration copies (and, as they
// land, export, stage, apply and discard of backup archives and the workspace reset).
#include <filesystem>

#include "core/atomic_file.h"
#include "desktop/dispatcher.h"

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

}  // namespace

void register_backup(CommandTable& table) {
  table.add({.name = "show_backup_folder",
             .args = {},
             .runs = Runs::Main,
             .state = StateUse::None,
             .owner = Owner::Backup,
             .body = show_backup_folder});
}

}  // namespace quillmark::desktop::commands
