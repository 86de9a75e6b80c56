// Commands of the workspace backups: the folder of pre-migration copies (and, as they
// land, export, stage, apply and discard of backup archives and the workspace reset).
#include <filesystem>
#include <system_error>

#include "desktop/dispatcher.h"
#include "core/error.h"

namespace quillmark::desktop::commands {

namespace {

// Works without the application state (the start-failure page offers it after a failed
// setup): the data folder comes from the shell's path service.
Answer show_backup_folder(Call& call) {
  auto data_dir = call.shell().data_dir();
  if (!data_dir) return Answer::error("The data folder could not be found");
  std::filesystem::path folder = *data_dir / "backups";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return Answer::error(core::os_error_text(ec.value()));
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
